// libs: resources platform
// Arbitrary bytes as a .reg: either refused with CRegException, or every
// getter on every section and key is safe, and so are edits and a rewrite.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "resources/registry.h"

namespace {
void ReadEverything(CRegistry& reg) {
    std::vector<std::string> sections;
    reg.GetChildNames(sections);
    char names[24];
    reg.GetChildNames(names, sizeof names);
    for (const auto& s : sections) {
        RegEntry* sec = reg.FindChild(&reg.Root(), s.c_str());
        if (!sec || !sec->IsDirectory() || uint64_t{sec->first} + sec->count > reg.EntryCount()) continue;
        std::vector<std::string> keys;
        for (uint32_t i = 0; i < sec->count; ++i)
            keys.emplace_back(reg.Entries()[sec->first + i].name);
        for (const auto& k : keys) {
            auto guard = [](auto&& f) {
                try {
                    f();
                } catch (const CRegException&) {
                }
            };
            const char* a = s.c_str();
            const char* b = k.c_str();
            char small[7], big[300];
            std::vector<uint8_t> bytes;
            std::vector<uint16_t> words;
            std::vector<uint32_t> dwords;
            std::vector<int32_t> ints;
            std::vector<double> doubles;
            std::vector<std::string> strings;
            RegRect rect;
            guard([&] { reg.GetInt(a, b, 0); });
            guard([&] { reg.GetDouble(a, b, 0); });
            guard([&] { reg.GetAsString(a, b, "", small, sizeof small); });
            guard([&] { reg.GetAsString(a, b, "", big, sizeof big); });
            guard([&] { reg.GetString(a, b, ""); });
            guard([&] { reg.GetIntArray(a, b, bytes); });
            guard([&] { reg.GetIntArray(a, b, words); });
            guard([&] { reg.GetIntArray(a, b, dwords); });
            guard([&] { reg.GetIntArray(a, b, ints); });
            guard([&] { reg.GetDoubleArray(a, b, doubles); });
            guard([&] { reg.GetStringArray(a, b, strings); });
            guard([&] { reg.GetRect(a, b, rect); });
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemFile file(std::vector<uint8_t>(data, data + size));
    CRegistry reg;
    try {
        reg.Read(file);
    } catch (const CRegException&) {
        return 0;
    }
    ReadEverything(reg);
    // Edits and a rewrite move every value through rebuild and compaction.
    try {
        reg.SetString("fuzz", "added", "value");
        std::vector<std::string> sections;
        reg.GetChildNames(sections);
        if (!sections.empty()) reg.SetInt(sections[0].c_str(), "added", 1);
    } catch (const CRegException&) {
    }
    CMemFile out;
    reg.Write(out);
    out.SeekToBegin();
    CRegistry again;
    again.Read(out);  // what was written must read back
    ReadEverything(again);
    return 0;
}
