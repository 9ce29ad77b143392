#pragma once
// The player's hero as the main window keeps it: name, kind, statistics,
// the nine quick-slot shortcuts, and the character files ("<low>_<high>.k2c"
// in the working directory) from which a network game's hero is chosen. The
// files are read and written with the hero-file codec; in single player no
// file is used.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/orders/shortcut.h"

class CGameView;
class CUnit;
class Human;

namespace shell {

class CCharacterProfile {
public:
    static constexpr int kShortcuts = 9;
    static constexpr uint32_t kStateNew = 0x1;       // the file has no statistics yet
    static constexpr uint32_t kStateFinished = 0x4;  // made in the hero creation screen
    static constexpr uint32_t kMage = 0x40, kFemale = 0x80;
    static constexpr uint32_t kStatsInterval = 15000;  // ms between two throttled writes
    // What the preview unit's name and clan fields hold.
    static constexpr size_t kUnitNameChars = 11;
    static constexpr int32_t kNewHeroMoney = 1000;

    CCharacterProfile();

    // "<low>_<high>.k2c" of a hero id, both halves in unsigned decimal.
    static std::string FileNameOf(uint64_t heroId);

    // The names and file names of the character files of this server, newest
    // first, then the new-hero entry; selects entry 0. Lists no file in
    // single player.
    void ListFiles();
    // Selects an entry and shows its file's hero in the preview; false for a
    // file the codec or the checks refuse, which changes nothing (logged).
    bool SelectHero(int32_t index);
    // A new entry before the new-hero entry, with a file name from a fresh id.
    void AddNewHero(uint32_t flags, const char* name);
    void DeleteCurrentFile();
    // "Name" or "Name:n" (n a clan number 1-16, else 0); the name is cut to
    // what the unit's clan field holds. Rewrites the file's header.
    void SetClan(const std::string& text);
    void WriteNewHeroFile();
    // Sends the hero to the server and waits until the server placed it: 1,
    // or 0 with the session error set.
    int WaitForServer();
    void SetResult(int32_t body, int32_t reaction, int32_t mind, int32_t spirit, int32_t skill);
    void ResetAttributes();
    void BuildPreview();
    // The writes of the running game, into the current entry's file.
    void ReportStatsThrottled();
    void ReportStats();
    void ReportShortcuts();
    void ReportState();

    // Where the role and the hello value of the server the client is
    // connected to are read; unset, the main window's interface and the
    // game view's, which own them.
    std::function<bool()> isSinglePlayer;
    std::function<uint32_t()> serverHello;
    // The view whose preview unit (its own hero object) shows the hero;
    // null: the game view of the program, when there is one.
    CGameView* view = nullptr;

    uint64_t heroId = 0;
    std::string heroName = "Self";  // at most 31 characters
    uint32_t stateFlags = 0;
    uint32_t heroFlags = 0;
    int32_t money = 0;
    std::array<int32_t, 4> counters{};
    // Body, reaction, mind, spirit; body 0 takes the template's.
    std::array<int32_t, 4> attributes{};
    int32_t startingSkill = 1;
    int32_t portrait = 0;
    uint32_t serverId = 0;
    int32_t clanNumber = 0;
    // The file's spell mask, auto spell and skill experience, written back
    // unchanged when no unit tells better.
    uint32_t spellMask = 0, autoSpell = 0;
    std::array<int32_t, 5> skillExperience{};
    std::array<CShortcut, kShortcuts> shortcuts;
    std::vector<std::string> names;
    // Set from the own player's first report on each join: a new player is
    // not asked whether his hero may go to the server.
    int32_t playerInfoFlag = 0;
    uint32_t lastStatsWrite = 0;
    std::vector<std::string> fileNames;
    int32_t currentIndex = -1;

private:
    static constexpr uint32_t kNoPreviewKind = UINT32_MAX;
    // The hero flags the preview was last built for.
    uint32_t previewKind_ = kNoPreviewKind;

    CGameView* View() const;
    bool SinglePlayer() const;
    uint32_t Hello() const;
    CUnit* Preview() const;
    CUnit* EnsurePreview();
    bool HasCurrentFile() const;
    const std::string& CurrentFile() const { return fileNames[static_cast<size_t>(currentIndex)]; }
    // Builds the preview from a human and reads the attributes back.
    void ShowHuman(Human& human);
    std::vector<uint8_t> StoredShortcuts() const;
    // The header and statistics records of the profile as it stands.
    struct Records;
    Records MakeRecords() const;
};

}  // namespace shell
