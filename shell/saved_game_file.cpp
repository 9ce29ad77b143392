/*
 * Turns the client's half of a saved game into bytes and back, and checks a whole save before
 * handing its contents on. When saving, a ClientState becomes a registry tree, the tree and the
 * other blocks become one buffer, and that buffer is appended behind the server's part in a
 * temporary file. Reading walks the blocks in the same order, each starting where the one before
 * it ended, so the two directions must change together. Two tables pair registry names with struct
 * fields and serve both the writer and the reader.
 */
#include "shell/saved_game_file.h"

#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/registry.h"
#include "server/save_game.h"

namespace shell::savegame {
namespace {

// The pointer to member lets one loop write or read fields by table row, so a new plain int
// setting needs only a row here and a field in ClientState.
struct IntKey {
    const char* section;
    const char* key;
    int32_t ClientState::*field;
};
// The always-written int keys, in the tree's order.
constexpr IntKey kIntKeys[] = {
    {"GameOptions", "Wimpy", &ClientState::wimpy},          {"GameOptions", "ShowHP", &ClientState::showHP},
    {"GameOptions", "FlyingHP", &ClientState::flyingHP},    {"GameOptions", "Formation", &ClientState::formation},
    {"GameOptions", "Speed", &ClientState::speed},          {"GameOptions", "ShowTimeFlow", &ClientState::showTimeFlow},
    {"View", "X", &ClientState::viewX},                     {"View", "Y", &ClientState::viewY},
    {"SpellBook", "IsOpen", &ClientState::spellOpen},       {"SpellBook", "Pressed", &ClientState::spellPressed},
    {"Inventory", "IsOpen", &ClientState::inventoryOpen},
};

// There is no section name here, unlike IntKey, because each projectile has its own section, built
// from its id by SectionOf.
struct ProjectileKey {
    const char* key;
    int32_t SavedProjectile::*field;
};
constexpr ProjectileKey kProjectileKeys[] = {
    {"x", &SavedProjectile::x},
    {"y", &SavedProjectile::y},
    {"z", &SavedProjectile::z},
    {"picture", &SavedProjectile::picture},
    {"dir", &SavedProjectile::dir},
    {"phase", &SavedProjectile::phase},
    {"lastaction", &SavedProjectile::lastAction},
    {"action", &SavedProjectile::action},
    {"actiondir", &SavedProjectile::actionDir},
    {"actiontarget", &SavedProjectile::actionTarget},
    {"actionx", &SavedProjectile::actionX},
    {"actiony", &SavedProjectile::actionY},
    {"actionz", &SavedProjectile::actionZ},
    {"actionphase", &SavedProjectile::actionPhase},
    {"actionsegments", &SavedProjectile::actionSegments},
    {"actionspell", &SavedProjectile::actionSpell},
};

// Registry arrays hold 32-bit ints; widening from unsigned 16 bits keeps 0xFFFF as 65535, which
// Ids accepts again.
std::vector<int32_t> Ints(const std::vector<uint16_t>& ids) { return {ids.begin(), ids.end()}; }

// Ids outside 16 bits are no object's: they are dropped.
std::vector<uint16_t> Ids(CRegistry& tree, const char* section, const char* key) {
    std::vector<int32_t> raw;
    tree.GetIntArray(section, key, raw);
    std::vector<uint16_t> ids;
    for (int32_t v : raw)
        if (v >= 0 && v <= 0xFFFF) ids.push_back(static_cast<uint16_t>(v));
    return ids;
}

// Id 12 gives "Prj12". The writer and the reader both go through here, so the names cannot drift
// apart.
std::string SectionOf(uint16_t id) { return "Prj" + std::to_string(id); }

// Returns false so that a check can set the error and leave in one statement.
bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

}  // namespace

void WriteClientTree(const ClientState& s, CRegistry& tree) {
    tree.SetInt("CurrentState", "InBattle", s.inBattle);
    tree.SetString("Character", "Name", s.name.c_str());
    for (const IntKey& k : kIntKeys) {
        // This key is written after the Objects section instead, to keep the tree's order. It
        // stays in the table because the reader's loop uses the same rows.
        if (k.field == &ClientState::inventoryOpen) continue;
        tree.SetInt(k.section, k.key, s.*k.field);
    }
    // Only an empty array goes here; the shortcuts themselves are stored as records at the end of
    // the client part, and ReadClientTree does not read this key.
    tree.SetIntArray("SpellBook", "Shortcuts", std::vector<int32_t>{});
    tree.SetIntArray("Objects", "Selection", Ints(s.selection));
    // An empty group leaves no key in the tree.
    for (int g = 0; g < kGroups; ++g)
        if (!s.groups[g].empty()) tree.SetIntArray("Objects", ("Group" + std::to_string(g)).c_str(), Ints(s.groups[g]));
    tree.SetInt("Inventory", "IsOpen", s.inventoryOpen);
    // Projectile and fog keys exist only for a mission; ReadClientTree stops at the same point.
    if (!s.inBattle) return;
    tree.SetInt("Projectiles", "FreeIndex", s.freeIndex);
    std::vector<int32_t> ids;
    for (const SavedProjectile& p : s.projectiles) {
        const std::string section = SectionOf(p.id);
        for (const ProjectileKey& k : kProjectileKeys) tree.SetInt(section.c_str(), k.key, p.*k.field);
        // The reader finds the per-projectile sections through this list alone, so an id left out
        // of it would lose its projectile.
        ids.push_back(p.id);
    }
    tree.SetIntArray("Projectiles", "IDs", ids);
    tree.SetInt("Fog", "FirstState", s.fogFirst);
    tree.SetIntArray("Fog", "Data", s.fogRuns);
}

ClientState ReadClientTree(CRegistry& tree, const ClientState& defaults) {
    ClientState s = defaults;
    // A tree without this flag counts as saved in a mission, whatever defaults says.
    s.inBattle = tree.GetInt("CurrentState", "InBattle", 1);
    s.name = tree.GetString("Character", "Name", "No name");
    if (s.name.size() > kMaxNameChars) s.name.resize(kMaxNameChars);
    for (const IntKey& k : kIntKeys) s.*k.field = tree.GetInt(k.section, k.key, defaults.*k.field);
    // Panels open only as the file says.
    s.spellOpen = tree.GetInt("SpellBook", "IsOpen", 0);
    s.inventoryOpen = tree.GetInt("Inventory", "IsOpen", 0);
    s.selection = Ids(tree, "Objects", "Selection");
    for (int g = 0; g < kGroups; ++g) s.groups[g] = Ids(tree, "Objects", ("Group" + std::to_string(g)).c_str());
    // The copy of defaults may carry the present game's projectiles and fog; clearing them keeps a
    // save made outside a mission from inheriting them.
    s.freeIndex = 0;
    s.projectiles.clear();
    s.fogFirst = 0;
    s.fogRuns.clear();
    if (!s.inBattle) return s;
    s.freeIndex = tree.GetInt("Projectiles", "FreeIndex", 0);
    for (uint16_t id : Ids(tree, "Projectiles", "IDs")) {
        SavedProjectile p;
        p.id = id;
        const std::string section = SectionOf(id);
        for (const ProjectileKey& k : kProjectileKeys) p.*k.field = tree.GetInt(section.c_str(), k.key, 0);
        s.projectiles.push_back(p);
    }
    // Any non-zero value becomes the fog bit, the same form EncodeFog produces.
    s.fogFirst = tree.GetInt("Fog", "FirstState", 0) ? kFogBit : 0;
    tree.GetIntArray("Fog", "Data", s.fogRuns);
    return s;
}

// Only bit 15 is looked at. Six tiles with that bit 0,0,1,1,1,0 give first 0 and runs 2,3,1;
// states alternate, so only the first is stored. A count of zero gives first 0 and no runs.
void EncodeFog(const uint16_t* tiles, size_t count, int32_t& first, std::vector<int32_t>& runs) {
    runs.clear();
    first = count ? (tiles[0] & kFogBit) : 0;
    size_t i = 0;
    while (i < count) {
        const uint16_t state = tiles[i] & kFogBit;
        // Tile i always matches its own state, so each run is at least 1 and the outer loop moves
        // on.
        size_t j = i;
        while (j < count && (tiles[j] & kFogBit) == state) ++j;
        runs.push_back(static_cast<int32_t>(j - i));
        i = j;
    }
}

// Works in two passes: the runs are summed and checked before a tile is written, which is what
// leaves the tiles untouched on failure.
bool DecodeFog(int32_t first, const std::vector<int32_t>& runs, uint16_t* tiles, size_t count, std::string& error) {
    // Summed in 64 bits, because a few runs near 2147483647 would wrap a 32-bit sum and could
    // match count by accident.
    uint64_t sum = 0;
    for (int32_t n : runs) {
        if (n < 0) return Fail(error, "a negative fog run");
        sum += static_cast<uint64_t>(n);
    }
    if (sum != count)
        return Fail(error, "fog runs cover " + std::to_string(sum) + " tiles of a map of " + std::to_string(count));
    uint16_t state = first ? kFogBit : 0;
    size_t at = 0;
    for (int32_t n : runs) {
        // With first 0 and runs 2,3,1 only tiles 2 to 4 get the bit. A run of 0 writes nothing but
        // still flips the state.
        for (int32_t k = 0; k < n; ++k) tiles[at++] |= state;
        state ^= kFogBit;
    }
    return true;
}

// At most 255 bytes are copied into a zeroed array, so a title of 300 bytes keeps its first 255
// and the last byte stays zero.
std::array<char, kTitleBytes> StoredTitle(const std::string& title) {
    std::array<char, kTitleBytes> out{};
    std::memcpy(out.data(), title.data(), std::min(title.size(), kTitleBytes - 1));
    return out;
}

// ReadSavedGame relies on exactly this order. No block lengths are added between the blocks here,
// so each reader has to tell where its own block ends.
std::vector<uint8_t> BuildClientPart(const std::string& title, CRegistry& tree, const std::vector<uint8_t>& docs,
                                     const std::function<void(CFile&)>& writeScenario,
                                     const std::array<CShortcut, kShortcuts>& shortcuts) {
    CMemFile out;
    const auto stored = StoredTitle(title);
    out.Write(stored.data(), kTitleBytes);
    tree.Write(out);
    out.Write(docs.data(), static_cast<uint32_t>(docs.size()));
    if (writeScenario) writeScenario(out);
    for (const CShortcut& s : shortcuts) s.Write(out);
    return out.Detach();
}

// Fills out as the checks pass, so its contents count only when the result is true. The readers
// passed in do their work during the check: whatever readScenario changes stays changed even if a
// later block is refused.
bool ReadSavedGame(const std::vector<uint8_t>& file, const std::string& name, const ClientState& defaults,
                   const DocsReader& readDocs, const ScenarioReader& readScenario, SavedGame& out, std::string& error) {
    out = SavedGame{};
    if (file.size() < 8) return Fail(error, name + ": too short for a saved game");
    if (platform::LoadLE32(file.data()) != kSignature) return Fail(error, name + ": not a saved game");
    const uint32_t length = platform::LoadLE32(file.data() + 4);
    // Added in 64 bits: a length of 0xFFFFFF80 plus 256 would wrap to 128 in 32 bits and pass.
    // This check also guarantees the bytes at offset 12 exist, since the file then holds at least
    // 256.
    if (length < savefile::kHeaderBytes || uint64_t{length} + kTitleBytes > file.size())
        return Fail(error, name + ": the server part's length " + std::to_string(length) + " does not fit the file of " +
                               std::to_string(file.size()) + " bytes");
    if (uint64_t{savefile::kHeaderBytes} + platform::LoadLE32(file.data() + 12) != length)
        return Fail(error, name + ": the server part's lengths disagree");
    {
        const std::vector<uint8_t> serverPart(file.begin(), file.begin() + length);
        savefile::SaveFileInfo info;
        std::vector<uint8_t> image;
        if (!savefile::ReadSaveImage(serverPart, name, info, image, &error)) return false;
    }
    out.serverLength = length;
    // The scan stops after 255 bytes, so a title field without a zero does not run on into the
    // tree.
    const char* title = reinterpret_cast<const char*>(file.data() + length);
    out.title.assign(title, strnlen(title, kTitleBytes - 1));

    CMemFile memory(file);
    memory.SetFilePath(name);
    try {
        CRegistry tree;
        tree.Read(memory, int64_t{length} + int64_t{kTitleBytes});
        out.state = ReadClientTree(tree, defaults);
    } catch (const CException& e) {
        return Fail(error, name + ": the client state: " + e.what());
    } catch (const CRegException& e) {
        return Fail(error, name + ": the client state: " + e.what());
    }
    // The docs block has no stored offset; it begins where reading the tree left the position.
    out.docsAt = static_cast<size_t>(memory.GetPosition());
    std::string why;
    if (!readDocs(file.data() + out.docsAt, file.size() - out.docsAt, out.docsBytes, why))
        return Fail(error, name + ": the docs block: " + why);
    // readDocs worked on the raw bytes and did not move this file, so the position is set past the
    // bytes it reported.
    memory.Seek(static_cast<int64_t>(out.docsAt + out.docsBytes), CFile::begin);
    try {
        if (!readScenario(memory)) return Fail(error, name + ": the campaign block is damaged");
    } catch (const CException& e) {
        return Fail(error, name + ": the campaign block: " + e.what());
    }
    const uint8_t* cursor = file.data() + memory.GetPosition();
    const uint8_t* end = file.data() + file.size();
    for (CShortcut& s : out.shortcuts)
        if (!s.Load(cursor, end, name)) return Fail(error, name + ": a shortcut record runs past the end");
    // Leftover bytes are refused too, which also catches an earlier block that was measured too
    // short.
    if (cursor != end) return Fail(error, name + ": " + std::to_string(end - cursor) + " bytes after the last record");
    return true;
}

// Reads just the 8-byte head and the title and checks only the signature and that the title fits,
// so a save damaged elsewhere still yields its title. On false, title is left as it was.
bool ReadSaveTitle(const std::string& path, std::string& title) {
    CFile f;
    if (!f.Open(path.c_str(), CFile::modeRead)) return false;
    try {
        uint8_t head[8];
        if (f.Read(head, 8) != 8 || platform::LoadLE32(head) != kSignature) return false;
        const uint32_t length = platform::LoadLE32(head + 4);
        if (uint64_t{length} + kTitleBytes > f.GetLength()) return false;
        char text[kTitleBytes] = {};
        f.Seek(length, CFile::begin);
        if (f.Read(text, kTitleBytes) != kTitleBytes) return false;
        title.assign(text, strnlen(text, kTitleBytes - 1));
        return true;
    } catch (const CException&) {
        return false;
    }
}

bool WriteSavedGame(const std::string& path, const std::function<bool(const std::string& temp)>& writeServerPart,
                    const std::vector<uint8_t>& clientPart, std::string& error, int stopAfter) {
    const std::string target = platform::ResolvePath(path);
    const std::string temp = target + ".part";
    // A save that was cut short can leave its temporary file behind.
    platform::DeleteFile(temp);
    if (!writeServerPart(temp)) {
        platform::DeleteFile(temp);
        return Fail(error, path + ": the server could not write its part");
    }
    if (stopAfter == static_cast<int>(SaveStep::ServerPart)) return Fail(error, path + ": stopped");
    try {
        CFile f;
        CFileException e;
        // Throwing sends a failed open through the same handler as a failed write, which deletes
        // the temporary file.
        if (!f.Open(temp.c_str(), CFile::modeReadWrite | CFile::modeNoTruncate, &e))
            throw CFileException(e);
        // The file opens with the server's part kept; without this seek the client part would
        // overwrite its start.
        f.SeekToEnd();
        f.Write(clientPart.data(), static_cast<uint32_t>(clientPart.size()));
        f.Flush();
        f.Close();
    } catch (const CException& e) {
        platform::DeleteFile(temp);
        return Fail(error, path + ": cannot be written (" + e.what() + ")");
    }
    if (stopAfter == static_cast<int>(SaveStep::ClientPart)) return Fail(error, path + ": stopped");
    // Up to here only the temporary file has been written, so every earlier failure leaves the old
    // save in place.
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        platform::DeleteFile(temp);
        return Fail(error, path + ": cannot be replaced");
    }
    return true;
}

}  // namespace shell::savegame
