#pragma once
// Saved-game files made in memory the way the shell writes them: a server
// part with its check value, the client tree, a docs block, an eight-byte
// campaign block of made-up bytes and nine shortcut records.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "platform/file.h"
#include "resources/registry.h"
#include "resources/rle.h"
#include "shell/core/player_records.h"
#include "shell/saved_game_file.h"

namespace saved_game_fixture {
using namespace shell::savegame;

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// A server part as the server writes one: header, then the image with its
// check value packed as words.
inline std::vector<uint8_t> ServerPart() {
    std::vector<uint8_t> image(40, 7);
    Put32(image, platform::Crc32(image.data(), image.size()));
    std::vector<uint16_t> words(image.size() / 2);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
    const std::vector<uint8_t> packed = PackRleWords(words.data(), words.size());
    std::vector<uint8_t> file;
    Put32(file, kSignature);
    Put32(file, static_cast<uint32_t>(16 + packed.size()));
    Put32(file, 0x0BAD0002u);
    Put32(file, static_cast<uint32_t>(packed.size()));
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

// The campaign block stands in as eight bytes "CAMPAIGN".
inline constexpr char kScenarioBlock[] = "CAMPAIGN";
inline void WriteScenario(CFile& f) { f.Write(kScenarioBlock, 8); }
inline bool ReadScenario(CFile& f) {
    char b[8];
    return f.Read(b, 8) == 8 && std::equal(b, b + 8, kScenarioBlock);
}
inline bool ReadDocs(const uint8_t* data, size_t size, size_t& used, std::string& error) {
    shell::CPlayerRecords r;
    return r.ReadDocs(data, size, used, error);
}

inline ClientState MissionState() {
    ClientState s;
    s.inBattle = 1;
    s.name = "Bridge keeper";
    s.wimpy = 2, s.showHP = 1, s.flyingHP = 0, s.formation = 3, s.speed = 6, s.showTimeFlow = 1;
    s.viewX = 20, s.viewY = 31;
    s.spellOpen = 1, s.spellPressed = 5, s.inventoryOpen = 0;
    s.selection = {4, 9};
    s.groups[2] = {4};
    s.groups[9] = {9, 12};
    s.freeIndex = 77;
    SavedProjectile p;
    p.id = 76, p.x = 1000, p.y = 2000, p.picture = 3, p.action = -1, p.actionDir = -3, p.actionTarget = 9;
    p.actionSegments = 4;
    s.projectiles = {p};
    s.fogFirst = kFogBit;
    s.fogRuns = {2, 1};
    return s;
}

inline std::vector<uint8_t> WholeSave(const ClientState& state, const std::string& title = "Bridge") {
    CRegistry tree;
    WriteClientTree(state, tree);
    shell::CPlayerRecords records;
    records.AddDocPage(4);
    std::array<CShortcut, kShortcuts> shortcuts;
    shortcuts[0].SetId(7);
    std::vector<uint8_t> file = ServerPart();
    const std::vector<uint8_t> client = BuildClientPart(title, tree, records.WriteDocs(), WriteScenario, shortcuts);
    file.insert(file.end(), client.begin(), client.end());
    return file;
}

}  // namespace saved_game_fixture
