/*
 * Reads the unit registry into two lists, sprite files by file number and kinds by ID, and turns
 * the raw side palettes into drawable ones. LoadUnitRegistry fills the file list first, because
 * reading a kind looks up its sprite file to find the palette folder. Kinds are then read in
 * section order, so a Parent is found among those already stored. Kind palettes are kept raw and
 * built on demand, while side palettes are built at load and again by BuildSidePalette.
 */
#include "media/unit_registry.h"

#include <algorithm>
#include <cstring>

#include "media/mouse_pointer.h"
#include "media/sprite_registry.h"
#include "platform/cstring.h"
#include "platform/exceptions.h"
#include "platform/log.h"
#include "resources/registry.h"
#include "resources/res_file.h"

std::vector<std::unique_ptr<CUnitSpriteFile>> g_unitSpriteFiles;
std::vector<std::unique_ptr<CUnitKind>> g_unitKinds;
uint8_t g_humanPalettes[kSidePalettes][1024];
std::vector<std::unique_ptr<CGamePalette>> g_unitPalettes;
uint16_t g_playerTextColours[kSidePalettes][16];

// The kind keeps ownership of the result. A palette that was freed after a tint change is not
// built any more, so the next call builds it again from the raw bytes.
CGamePalette* CUnitKind::GetPalette(int i) {
    if (i < 0 || i >= kMaxUnitPalettes || !palettes[static_cast<size_t>(i)]) return nullptr;
    CGamePalette* palette = palettes[static_cast<size_t>(i)].get();
    if (!palette->IsBuilt()) palette->Build(rawPalettes[static_cast<size_t>(i)].get(), 16, kRampShaded2, true);
    return palette;
}

const uint8_t* CUnitKind::GetRawPalette(int i) const {
    if (i < 0 || i >= kMaxUnitPalettes) return nullptr;
    return rawPalettes[static_cast<size_t>(i)].get();
}

// With 8 move, 6 attack and 4 dying phases and the others 0, a kind without Flip needs 16 + 8 * 18
// = 160 frames and one with Flip 9 + 5 * 18 = 99. Counts of -1 add nothing, BonePhases is left
// out, and the 64-bit sum is capped so that huge counts from the file cannot overflow.
int32_t CUnitKind::FramesNeeded() const {
    const int64_t standing = Flip ? 9 : 16;
    const int64_t directions = Flip ? 5 : 8;
    auto count = [](int32_t phases) { return phases > 0 ? int64_t{phases} : 0; };
    const int64_t total = standing + directions * (count(MoveBeginPhases) + count(MovePhases) +
                                                   count(AttackPhases) + count(DyingPhases) + count(IdlePhases));
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

namespace {

// "palette.pal" for slot 0, "palette2.pal" ... "palette8.pal" after it, in
// the folder of the sprite file.
std::string UnitPaletteName(const std::string& spritePath, int slot) {
    const size_t cut = spritePath.rfind('\\');
    const std::string folder = cut == std::string::npos ? std::string() : spritePath.substr(0, cut);
    const std::string file = slot == 0 ? "palette" : StringPrintf("palette%d", slot + 1);
    return folder + "\\" + file + ".pal";
}

// The kind is stored as the last step, so one with an unusable ID, or one whose palette file
// throws, leaves no entry behind.
void ReadUnitKind(CRegistry& registry, int32_t n) {
    const std::string s = StringPrintf("Unit%d", n);
    auto kind = std::make_unique<CUnitKind>();
    // A value of the wrong type takes its default: the other kinds still load.
    auto setting = [&](const char* key, int32_t def) {
        return GetIntSetting(registry, kUnitRegistryFile, s.c_str(), key, def);
    };
    kind->ID = setting("ID", -1);
    if (!RegistryIdUsable(kind->ID, kUnitRegistryFile, s)) return;
    // The section number is separate from the ID. Children need it to name this section when they
    // read its strings and lists.
    kind->section = n;
    const int32_t parentId = setting("Parent", -1);
    const CUnitKind* parent = nullptr;
    if (parentId != -1) {
        parent = GetUnitKind(parentId);
        if (!parent)
            platform::LogWarning(StringPrintf("%s: %s names Parent %d, which is no earlier ID; ignored",
                                              kUnitRegistryFile, s.c_str(), parentId));
    }
    const std::string p = parent ? StringPrintf("Unit%d", parent->section) : std::string();
    // The default is the parent's finished field, not its registry entry, so a number passes down
    // through several generations.
    auto inherited = [&](const char* key, int32_t CUnitKind::*field, int32_t def) {
        kind.get()->*field = setting(key, parent ? parent->*field : def);
    };
    inherited("File", &CUnitKind::File, -1);
    inherited("Index", &CUnitKind::Index, -1);
    inherited("MovePhases", &CUnitKind::MovePhases, -1);
    inherited("MoveBeginPhases", &CUnitKind::MoveBeginPhases, -1);
    inherited("AttackPhases", &CUnitKind::AttackPhases, -1);
    inherited("DyingPhases", &CUnitKind::DyingPhases, -1);
    inherited("BonePhases", &CUnitKind::BonePhases, -1);
    inherited("IdlePhases", &CUnitKind::IdlePhases, 0);
    inherited("Width", &CUnitKind::Width, -1);
    inherited("Height", &CUnitKind::Height, -1);
    inherited("CenterX", &CUnitKind::CenterX, -1);
    inherited("CenterY", &CUnitKind::CenterY, -1);
    inherited("SelectionX1", &CUnitKind::SelectionX1, -1);
    inherited("SelectionY1", &CUnitKind::SelectionY1, -1);
    inherited("SelectionX2", &CUnitKind::SelectionX2, -1);
    inherited("SelectionY2", &CUnitKind::SelectionY2, -1);
    inherited("Dying", &CUnitKind::Dying, 0);
    inherited("Palette", &CUnitKind::Palette, 0);
    registry.GetAsString(s.c_str(), "DescText", "", kind->DescText, sizeof kind->DescText);

    // The count drives a loop over arrays of kMaxUnitPalettes slots, so it must stay in range: 12
    // becomes 8 and -5 becomes 0.
    if (kind->Palette < 0 || kind->Palette > kMaxUnitPalettes) {
        const int32_t bounded = std::clamp(kind->Palette, 0, kMaxUnitPalettes);
        platform::LogWarning(StringPrintf("%s: %s has Palette %d outside 0 .. %d; using %d", kUnitRegistryFile,
                                          s.c_str(), kind->Palette, kMaxUnitPalettes, bounded));
        kind->Palette = bounded;
    }
    // The palette files lie beside the sprite file, so without one there are none.
    const CUnitSpriteFile* file = GetUnitSpriteFile(*kind);
    if (kind->Palette > 0 && !file) {
        platform::LogWarning(StringPrintf("%s: %s has palettes but File %d names no sprite file; no palettes",
                                          kUnitRegistryFile, s.c_str(), kind->File));
        // With the count at 0 the loop below does not run and the null file is not dereferenced.
        kind->Palette = 0;
    }
    for (int j = 0; j < kind->Palette; ++j) {
        // Left unbuilt here; GetPalette does the conversion when the slot is first asked for.
        kind->palettes[static_cast<size_t>(j)] = std::make_unique<CGamePalette>();
        auto raw = std::make_unique<uint8_t[]>(1024);
        ReadPaletteFile(UnitPaletteName(file->GetPath(), j), raw.get());
        kind->rawPalettes[static_cast<size_t>(j)] = std::move(raw);
    }

    inherited("Flip", &CUnitKind::Flip, 0);
    kind->Sound = ReadListOrParent(registry, kUnitRegistryFile, s, p, "Sound");
    inherited("TileSize", &CUnitKind::TileSize, 1);
    inherited("Projectile", &CUnitKind::Projectile, 0);
    registry.GetAsString(s.c_str(), "InfoPicture", "", kind->InfoPicture, sizeof kind->InfoPicture);
    // An empty name counts as missing, so a kind cannot blank out its parent's picture.
    if (parent && !kind->InfoPicture[0])
        registry.GetAsString(p.c_str(), "InfoPicture", "", kind->InfoPicture, sizeof kind->InfoPicture);
    inherited("ShootDelay", &CUnitKind::ShootDelay, 0);
    inherited("AttackDelay", &CUnitKind::AttackDelay, 0);
    inherited("Z", &CUnitKind::Z, 0);
    kind->ShootOffset = ReadListOrParent(registry, kUnitRegistryFile, s, p, "ShootOffset");

    const std::string what = std::string(kUnitRegistryFile) + ": " + s;
    // Times and frames are looked up separately, each with the parent's section to fall back on.
    // The length must match the expanded sequence, so it is set here together with it.
    auto animation = [&](const char* timeKey, const char* frameKey, std::vector<int32_t>& out, int32_t& length) {
        out = ExpandAnimation(ReadListOrParent(registry, kUnitRegistryFile, s, p, timeKey),
                              ReadListOrParent(registry, kUnitRegistryFile, s, p, frameKey), what);
        length = static_cast<int32_t>(out.size());
    };
    animation("MoveAnimTime", "MoveAnimFrame", kind->walk, kind->walkLength);
    animation("IdleAnimTime", "IdleAnimFrame", kind->idle, kind->idleLength);
    animation("AttackAnimTime", "AttackAnimFrame", kind->attack, kind->attackLength);

    // Copied first, because the order in which arguments are evaluated is not fixed and the kind
    // may already have been moved from.
    const int32_t id = kind->ID;
    StoreKindById(g_unitKinds, id, std::move(kind));
}

}  // namespace

// Expects i from 0 to 15, unchecked. The text table takes colour 164 from rows 15 down to 8, each
// twice: row 15 fills entries 0 and 1, row 8 entries 14 and 15.
void BuildSidePalette(int i) {
    auto palette = std::make_unique<CGamePalette>();
    palette->Build(g_humanPalettes[i], 16, kRampShaded2, true);
    for (int k = 0; k < 8; ++k) {
        const uint16_t colour = palette->GetRow(15 - k)[164];
        g_playerTextColours[i][2 * k] = colour;
        g_playerTextColours[i][2 * k + 1] = colour;
    }
    // Grows the list but does not shrink it, so redoing a side keeps the entries after it.
    if (g_unitPalettes.size() <= static_cast<size_t>(i)) g_unitPalettes.resize(static_cast<size_t>(i) + 1);
    g_unitPalettes[static_cast<size_t>(i)] = std::move(palette);
}

void LoadUnitRegistry() {
    {
        CRegistry registry;
        registry.Open(kUnitRegistryFile);
        const int32_t fileCount = ReadRegistryCount(registry, kUnitRegistryFile, "Global", "FileCount");
        const int32_t unitCount = ReadRegistryCount(registry, kUnitRegistryFile, "Global", "UnitCount");
        // Names are appended, so the list must be empty on entry for a kind's File number to match
        // its place.
        for (const std::string& name : ReadRegistryFileNames(registry, fileCount))
            g_unitSpriteFiles.push_back(std::make_unique<CUnitSpriteFile>(name.c_str()));
        for (int32_t n = 0; n < unitCount; ++n) {
            g_mousePointer.Update();
            ReadUnitKind(registry, n);
        }
    }
    {
        CResFile file(kHumanPaletteFile, CFile::modeRead);
        if (file.Read(g_humanPalettes, sizeof g_humanPalettes) != sizeof g_humanPalettes)
            throw CFileException(CFileException::endOfFile, kHumanPaletteFile, "side palettes cut short");
    }
    // Starting from an empty list makes the grey palette pushed after the 16 sides land at entry
    // 16.
    g_unitPalettes.clear();
    for (int i = 0; i < kSidePalettes; ++i) BuildSidePalette(i);
    auto grey = std::make_unique<CGamePalette>();
    grey->Build(g_humanPalettes[0], 16, kRampGrey, false);
    g_unitPalettes.push_back(std::move(grey));
}

// The kinds own their palettes, so pointers from GetPalette and GetRawPalette end here too.
void FreeUnitRegistry() {
    g_unitSpriteFiles.clear();
    g_unitKinds.clear();
    g_unitPalettes.clear();
}

// An ID within the list may still give null, where no kind took that number.
CUnitKind* GetUnitKind(int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= g_unitKinds.size()) return nullptr;
    return g_unitKinds[static_cast<size_t>(id)].get();
}

CUnitSpriteFile* GetUnitSpriteFile(const CUnitKind& kind) {
    if (kind.File < 0 || static_cast<size_t>(kind.File) >= g_unitSpriteFiles.size()) return nullptr;
    return g_unitSpriteFiles[static_cast<size_t>(kind.File)].get();
}
