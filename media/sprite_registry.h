#pragma once
// What the four sprite registries (objects, units, projectiles, structures)
// share: animation lists expanded into frame sequences, the bounds a
// registry's counts and IDs must keep, and the palette files read past
// their 54-byte header.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/picture.h"
#include "platform/object.h"

class CRegistry;

// The two .256 sets of a registry entry, path + ".256" and path + "b.256",
// read on first use and kept until Unload. With tintedFirstSet the first set
// gets its 16-row ramp 2 palette with the ambient tint; units are painted
// through other palettes and build none.
class CSpriteSetPair : public CObject {
public:
    CSpriteSetPair(std::string path, bool tintedFirstSet) : m_path(std::move(path)), m_tinted(tintedFirstSet) {}
    ~CSpriteSetPair() override { Unload(); }

    CSprite256* GetSprites();
    CSprite256* GetSpritesB();
    void Load();
    void Unload();
    bool IsLoaded() const { return m_loaded != 0; }
    const std::string& GetPath() const { return m_path; }
    // Frees and builds again the first set's palette with the current tint.
    void RebuildPalette();

private:
    std::unique_ptr<CSprite256> m_sprites;
    std::unique_ptr<CSprite256> m_spritesB;
    std::string m_path;
    bool m_tinted;
    int32_t m_loaded = 0;
};

// Counts and IDs above this are damage, not data: no map numbers more kinds.
inline constexpr int32_t kMaxRegistryCount = 32767;
// A sequence longer than this is cut, logged: durations come from the file.
inline constexpr size_t kMaxAnimationLength = 65536;

// While both lists hold values: the first frame as many times as the first
// duration, then both first values dropped; what is left of the longer list
// is ignored. `what` names the kind in the log when the sequence is cut.
std::vector<int32_t> ExpandAnimation(const std::vector<int32_t>& times, const std::vector<int32_t>& frames,
                                     const std::string& what);

// The int list `key` of `section`, or of `parentSection` when that is not
// empty and the own list is. A list of another type is logged naming file,
// and read as absent.
std::vector<int32_t> ReadListOrParent(CRegistry& registry, const char* file, const std::string& section,
                                      const std::string& parentSection, const char* key);

// A registry count bounded to 0 .. kMaxRegistryCount, logged when it was not
// (or when it is not an int, which counts as 0).
int32_t ReadRegistryCount(CRegistry& registry, const char* file, const char* section, const char* key);

// The names of the "Files" section, File0 .. File<count - 1>.
std::vector<std::string> ReadRegistryFileNames(CRegistry& registry, int32_t count);

// True for an ID a kinds table can be indexed by; otherwise logs the skip.
bool RegistryIdUsable(int32_t id, const char* file, const std::string& section);

// Stores `kind` at index `id`, growing the table with nulls; a later kind
// with the same ID replaces the earlier one.
template <class Table, class Kind>
void StoreKindById(Table& table, int32_t id, Kind kind) {
    if (table.size() <= static_cast<size_t>(id)) table.resize(static_cast<size_t>(id) + 1);
    table[static_cast<size_t>(id)] = std::move(kind);
}

// The 1024 palette bytes after a 54-byte header. A missing or short file
// raises CFileException naming it.
void ReadPaletteFile(const std::string& name, uint8_t* out1024);
