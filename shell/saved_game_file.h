#pragma once
// The file of a single-player saved game: the server's part, the 256-byte
// title, the client's state as a registry tree, the docs block, the
// campaign library's block and the nine shortcut records. Reading checks the
// whole file before anyone applies any of it; writing goes to a temporary
// file that one rename puts in place.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/orders/shortcut.h"

class CFile;
class CRegistry;

namespace shell::savegame {

constexpr uint32_t kSignature = 0x26677342u;
constexpr size_t kTitleBytes = 256;
constexpr int kShortcuts = 9;
constexpr int kGroups = 10;
constexpr size_t kMaxNameChars = 31;
constexpr uint16_t kFogBit = 0x8000;

struct SavedProjectile {
    uint16_t id = 0;
    int32_t x = 0, y = 0, z = 0, picture = 0, dir = 0, phase = 0, lastAction = 0;
    int32_t action = 0, actionDir = 0, actionTarget = 0;
    int32_t actionX = 0, actionY = 0, actionZ = 0, actionPhase = 0, actionSegments = 0, actionSpell = 0;
    bool operator==(const SavedProjectile&) const = default;
};

// What the client keeps of a game, as the registry tree holds it.
struct ClientState {
    int32_t inBattle = 0;
    std::string name = "No name";
    int32_t wimpy = 0, showHP = 0, flyingHP = 1, formation = 1, speed = 4, showTimeFlow = 0;
    int32_t viewX = 8, viewY = 8;
    int32_t spellOpen = 0, spellPressed = -1;
    std::vector<uint16_t> selection;
    std::array<std::vector<uint16_t>, kGroups> groups;
    int32_t inventoryOpen = 0;
    // Only in a mission:
    int32_t freeIndex = 0;
    std::vector<SavedProjectile> projectiles;
    int32_t fogFirst = 0;
    std::vector<int32_t> fogRuns;
    bool operator==(const ClientState&) const = default;
};

void WriteClientTree(const ClientState& state, CRegistry& tree);
// Keys that are missing take their value from defaults; the mission-only
// keys are read only when the tree says it was saved in a mission. A key of
// the wrong type throws CRegException.
ClientState ReadClientTree(CRegistry& tree, const ClientState& defaults);

// Fog as run lengths of equal bit 15 over the tile words in row order.
void EncodeFog(const uint16_t* tiles, size_t count, int32_t& first, std::vector<int32_t>& runs);
// ORs the runs' bits into the tiles; false (tiles untouched) when the runs
// are negative or do not add up to count.
bool DecodeFog(int32_t first, const std::vector<int32_t>& runs, uint16_t* tiles, size_t count, std::string& error);

// The title as it is stored: zero-padded, and always ending in a zero.
std::array<char, kTitleBytes> StoredTitle(const std::string& title);

// The client's part, written behind the server's: title, tree, docs block,
// the campaign block (by the writer given) and the shortcut records.
std::vector<uint8_t> BuildClientPart(const std::string& title, CRegistry& tree, const std::vector<uint8_t>& docs,
                                     const std::function<void(CFile&)>& writeScenario,
                                     const std::array<CShortcut, kShortcuts>& shortcuts);

// A save read and checked whole.
struct SavedGame {
    uint32_t serverLength = 0;
    std::string title;
    ClientState state;
    size_t docsAt = 0, docsBytes = 0;
    std::array<CShortcut, kShortcuts> shortcuts;
};

// Reads the campaign block at the file's position, moving past it; false
// when it is refused.
using ScenarioReader = std::function<bool(CFile&)>;
// The whole file is checked: the server part (signature, lengths, its
// check value), the title, the tree, the docs block (through readDocs,
// which reports the bytes it took), the campaign block (through
// readScenario) and the nine shortcut records, with nothing left over.
// defaults give the values of missing keys. False with error naming the
// file and the fault.
using DocsReader = std::function<bool(const uint8_t*, size_t, size_t& used, std::string& error)>;
bool ReadSavedGame(const std::vector<uint8_t>& file, const std::string& name, const ClientState& defaults,
                   const DocsReader& readDocs, const ScenarioReader& readScenario, SavedGame& out, std::string& error);

// The title at the head of a file: false when the file is no save.
bool ReadSaveTitle(const std::string& path, std::string& title);

// The steps of a save; a cut after any of them leaves the old file whole.
enum class SaveStep { ServerPart, ClientPart, Rename };
// The server writes its part into a temporary file beside path, the client
// part is appended and flushed, and one rename replaces path. stopAfter
// ends the save there as a crash would (for tests). False with error.
bool WriteSavedGame(const std::string& path, const std::function<bool(const std::string& temp)>& writeServerPart,
                    const std::vector<uint8_t>& clientPart, std::string& error, int stopAfter = -1);

}  // namespace shell::savegame
