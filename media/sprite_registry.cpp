/*
 * Reads registry values that come from files and keeps them within limits before they size a table
 * or a sequence. Bad counts, IDs and durations are logged or dropped and loading goes on, while a
 * short palette file throws. CSpriteSetPair loads its two sets on the first request; m_loaded
 * tells Unload and RebuildPalette whether there is anything to act on.
 */
#include "media/sprite_registry.h"

#include <algorithm>

#include "platform/cstring.h"
#include "platform/exceptions.h"
#include "platform/log.h"
#include "resources/registry.h"
#include "resources/res_file.h"

std::vector<int32_t> ExpandAnimation(const std::vector<int32_t>& times, const std::vector<int32_t>& frames,
                                     const std::string& what) {
    std::vector<int32_t> sequence;
    const size_t pairs = std::min(times.size(), frames.size());
    for (size_t i = 0; i < pairs; ++i) {
        // Never wraps, because the sequence is not allowed to grow past the maximum.
        const size_t room = kMaxAnimationLength - sequence.size();
        // A zero or negative duration drops its frame: times 2, 0, 3 with frames 5, 6, 7 give 5 5
        // 7 7 7.
        const size_t n = times[i] > 0 ? static_cast<size_t>(times[i]) : 0;
        if (n > room) {
            platform::LogWarning(StringPrintf("%s: animation longer than %zu frames; cut", what.c_str(),
                                              kMaxAnimationLength));
            sequence.insert(sequence.end(), room, frames[i]);
            break;
        }
        sequence.insert(sequence.end(), n, frames[i]);
    }
    return sequence;
}

std::vector<int32_t> ReadListOrParent(CRegistry& registry, const char* file, const std::string& section,
                                      const std::string& parentSection, const char* key) {
    std::vector<int32_t> list;
    GetIntArraySetting(registry, file, section.c_str(), key, list);
    // An empty own list counts as absent, so a section cannot use one to cancel its parent's list.
    if (list.empty() && !parentSection.empty()) GetIntArraySetting(registry, file, parentSection.c_str(), key, list);
    return list;
}

int32_t ReadRegistryCount(CRegistry& registry, const char* file, const char* section, const char* key) {
    const int32_t count = GetIntSetting(registry, file, section, key, 0);
    if (count >= 0 && count <= kMaxRegistryCount) return count;
    const int32_t bounded = std::clamp(count, 0, kMaxRegistryCount);
    platform::LogWarning(
        StringPrintf("%s: %s %d is outside 0 .. %d; using %d", file, key, count, kMaxRegistryCount, bounded));
    return bounded;
}

bool RegistryIdUsable(int32_t id, const char* file, const std::string& section) {
    // The upper bound is included, so a table indexed by these IDs can grow to 32768 entries.
    if (id >= 0 && id <= kMaxRegistryCount) return true;
    platform::LogWarning(StringPrintf("%s: %s has ID %d outside 0 .. %d; skipped", file, section.c_str(), id,
                                      kMaxRegistryCount));
    return false;
}

void ReadPaletteFile(const std::string& name, uint8_t* out1024) {
    CResFile file(name.c_str(), CFile::modeRead);
    file.Seek(54, CFile::begin);
    if (file.Read(out1024, 1024) != 1024)
        throw CFileException(CFileException::endOfFile, name, "palette cut short");
}

CSprite256* CSpriteSetPair::GetSprites() {
    // The pair keeps ownership: the pointer is good until Unload, or until a direct call of Load
    // replaces the set.
    if (!m_loaded) Load();
    return m_sprites.get();
}

CSprite256* CSpriteSetPair::GetSpritesB() {
    if (!m_loaded) Load();
    return m_spritesB.get();
}

void CSpriteSetPair::Load() {
    m_sprites = std::make_unique<CSprite256>((m_path + ".256").c_str());
    m_spritesB = std::make_unique<CSprite256>((m_path + "b.256").c_str());
    if (m_tinted) m_sprites->BuildPalette(16, kRampShaded2, true);
    // Set last, so that an exception while reading leaves the pair unloaded and the next request
    // tries again.
    m_loaded = 1;
}

void CSpriteSetPair::Unload() {
    if (!m_loaded) return;
    m_sprites.reset();
    m_spritesB.reset();
    m_loaded = 0;
}

void CSpriteSetPair::RebuildPalette() {
    // An unloaded pair needs no work, since Load builds the palette anyway.
    if (!m_loaded || !m_tinted) return;
    m_sprites->GetPalette().Free();
    m_sprites->BuildPalette(16, kRampShaded2, true);
}

std::vector<std::string> ReadRegistryFileNames(CRegistry& registry, int32_t count) {
    std::vector<std::string> names;
    for (int32_t n = 0; n < count; ++n) {
        char name[256];
        registry.GetAsString("Files", StringPrintf("File%d", n).c_str(), "", name, sizeof name);
        // A missing entry is stored as an empty name rather than left out, so index n in the
        // result stays File n.
        names.emplace_back(name);
    }
    return names;
}
