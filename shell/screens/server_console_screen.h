#pragma once
// The dedicated server's console drawn full screen on the game's display:
// a title, the connected players with their traffic, the server's state
// line, its message log, a command line, the keep-heroes box and two
// buttons. A typed line goes to the main window, which sends it to every
// player or runs it as a '#' command, as the terminal consoles do.
#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "net/hl_driver.h"
#include "ui/toolkit/dialog_screen.h"

class CEditField;
class CMessageLog;
class Player;

class CServerConsoleScreen : public CDialogScreen {
public:
    static constexpr int32_t kOkId = 99, kEndMissionId = 100, kHeroesBoxId = 101, kCommandId = 104;
    static constexpr size_t kMaxRows = 16;

    // One row of the players' table.
    struct Row {
        int32_t playerId = 0;
        std::string name;
        std::string connected;  // h:mm:ss
        int32_t last = 0, average = 0, maximum = 0, kills = 0, heroKills = 0;
        int32_t colour = 0;     // the player id's low four bits
    };
    // The rows of the statistics entries in their order: at most kMaxRows
    // entries are looked at from the first one shown, and an entry whose
    // player is gone is passed over though it counts.
    using StatsEntry = std::pair<uint32_t, CHLDriver::ConnectionStats>;  // by connection id
    static std::vector<Row> TableRows(const std::vector<StatsEntry>& stats, size_t first,
                                      const std::function<const Player*(uint32_t connectionId)>& playerOf);

    // A text of the header (the title, a column caption, the state line)
    // where Draw puts it: the box the rules leave it and the extent it
    // covers in g_font2, both relative to the screen.
    struct PlacedText {
        std::string text;
        CRect box, extent;
        bool shadowed = false;
    };
    static std::vector<PlacedText> HeaderTexts(int32_t width, const std::string& state);

    CServerConsoleScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CMessageLog* log);

    void OnCreate() override;
    void Show() override;
    void Draw() override;
    void DrawBackground(const CRect& area) override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnKeyDown(uint32_t key) override;

    // Where a typed line goes, and where the state line comes from.
    std::function<void(const std::string&)> onLine;
    std::function<std::string()> stateLine;

    // The table, the state line and the log as text, for scripts.
    std::string TextShown() const;
    const std::vector<Row>& Rows() const { return rows_; }

private:
    void RefreshRows();
    CEditField* CommandLine() const;

    CMessageLog* log_ = nullptr;  // the game view's
    size_t firstRow_ = 0;
    std::vector<Row> rows_;
    std::string state_;
};
