// InitGameTables reads the material registry; kept apart from the other
// tables so that a program using only those does not need the registry store.
#include <cstdio>

#include "platform/cstring.h"
#include "resources/game_tables.h"
#include "resources/registry.h"
#include "resources/res_file.h"

namespace {
uint32_t DetectCpuFlags() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("mmx")) return kCpuMmx;
#endif
    return 0;
}

std::vector<uint8_t> ReadLanguageFile() {
    CResFile file(kLanguageFile, CFile::modeRead | CFile::shareDenyNone);
    // Room for the 79 bytes that ReadLanguageNumber looks at; resizing to what Read returned drops
    // the zero padding left by a shorter file.
    std::vector<uint8_t> text(79);
    text.resize(file.Read(text.data(), static_cast<uint32_t>(text.size())));
    file.Close();
    return text;
}
}  // namespace

void ReadMaterialPaths(CRegistry& registry) {
    // Starting from empty keeps index i equal to material i when the tables are made again.
    g_materialPaths.clear();
    for (int i = 0; i < 16; ++i) {
        const std::string section = StringPrintf("Material%d", i);
        g_materialPaths.push_back(registry.GetString(section.c_str(), "Path", "heroes"));
    }
}

void InitGameTables() {
    g_cpuFlags = DetectCpuFlags();
    FillSquaredDistance();
    // A missing language file throws here, before the graphics tables are made; a missing material
    // registry throws after that, leaving them for FreeGameTables to release.
    g_oemTextFlag = ReadLanguageNumber(ReadLanguageFile());
    MakeGraphicsTables();
    CRegistry registry;
    registry.Open(kMaterialRegistryFile);
    ReadMaterialPaths(registry);
    registry.Free();
}

void FreeGameTables() {
    FreeGraphicsTables();
    g_materialPaths.clear();
}
