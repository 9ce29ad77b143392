/*
 * Paints the server's tables and log and feeds typed lines to a callback. Draw calls RefreshRows
 * first, which copies the driver's connection statistics, sorts them and has TableRows turn them
 * into rows_; TextShown later reports those same rows without refreshing them. Keys and characters
 * are routed to the edit field, and Return passes the cleaned line to onLine. The check box and
 * the server's noHeroFiles have opposite senses, so the value is inverted in both directions.
 */
#include "shell/screens/server_console_screen.h"

#include <algorithm>

#include "client/effects/message_log.h"
#include "client/objects/text_ramps.h"
#include "client/reports/reports.h"
#include "media/font.h"
#include "media/primitives.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "platform/input.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "shell/core/command_line.h"
#include "shell/server_console.h"
#include "ui/toolkit/edit_field.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/option_group.h"
#include "ui/toolkit/ui_host.h"
#include "world/player.h"

namespace {

// These lines are read through PatchLine, while the two below index g_dialogsText. The eight
// column captions take consecutive lines, 58 to 65.
constexpr int kTitleLine = 57, kFirstCaptionLine = 58, kHeroesBoxLine = 56;
constexpr int kOkLine = 14, kEndMissionLine = 42;
constexpr uint16_t kRuleColour = 0xFFFF;
constexpr int32_t kRuleYs[] = {16, 32, 200, 216};
// Sixteen rows fit above the rule at 200: the last one starts at 36 + 15 * 10 = 186.
constexpr int32_t kCaptionY = 20, kFirstRowY = 36, kRowStep = 10, kStateY = 204;
// Each centre but the last lies midway between its rules, such as 72 between 24 and 120. The last
// column runs on to the screen's edge, yet its centre stays 12 pixels right of its rule.
constexpr int32_t kColumnCentres[] = {12, 72, 156, 216, 264, 312, 360, 396};
constexpr int32_t kColumnRules[] = {0, 24, 120, 192, 240, 288, 336, 384};

const char* DialogText(int n) { return g_dialogsText.GetLine(n); }

// A player's colour ramp; the white one before the unit registry built them.
const uint16_t* RampOf(int32_t colour) {
    const uint16_t* ramp = g_playerTextColours[colour & 15];
    // Entry 0 is left out of the test, so a ramp with nothing but zeros after it counts as not
    // built.
    for (int i = 1; i < 16; ++i)
        if (ramp[i]) return ramp;
    return WhiteTextRamp();
}

// The order and number of the cells must match kColumnCentres, because Draw uses a cell's index as
// its column.
std::vector<std::string> Cells(const CServerConsoleScreen::Row& r) {
    return {std::to_string(r.playerId), r.name, r.connected, std::to_string(r.last), std::to_string(r.average),
            std::to_string(r.maximum), std::to_string(r.kills), std::to_string(r.heroKills)};
}

}  // namespace

// With 20 entries, first at 0 and one player missing among the first 16, the result has 15 rows:
// entry 17 isn't pulled up to fill the gap.
std::vector<CServerConsoleScreen::Row> CServerConsoleScreen::TableRows(
    const std::vector<StatsEntry>& stats, size_t first,
    const std::function<const Player*(uint32_t connectionId)>& playerOf) {
    std::vector<Row> rows;
    size_t index = 0, looked = 0;
    for (const auto& [connection, s] : stats) {
        if (index++ < first) continue;
        if (looked++ >= kMaxRows) break;
        const Player* p = playerOf ? playerOf(connection) : nullptr;
        if (!p) continue;
        Row r;
        r.playerId = p->id;
        r.name = p->name;
        // The count is shown as seconds of connection and also divides the sum; a count of 0 gives
        // an average of 0 instead of a division by zero.
        r.connected = shell::ClockText(s.count);
        r.last = s.last;
        r.average = s.count > 0 ? s.sum / s.count : 0;
        r.maximum = s.maximum;
        r.kills = p->kills;
        r.heroKills = p->heroKills;
        r.colour = p->id & 15;
        rows.push_back(std::move(r));
    }
    return rows;
}

// The state line must stay the last element, since Draw hides it by leaving off the end of the
// list. Without g_font2 text widths and the line height count as 0.
std::vector<CServerConsoleScreen::PlacedText> CServerConsoleScreen::HeaderTexts(int32_t width, const std::string& state) {
    const int32_t height = g_font2 ? g_font2->GetLineHeight() : 0;
    const auto textWidth = [](const std::string& t) { return g_font2 ? g_font2->GetTextWidth(t.c_str()) : 0; };
    // A box lies between the rules around it, and a pixel of black away from
    // the column rules beside it.
    std::vector<PlacedText> out;
    // The title's shadow lies one pixel right of and below it.
    const std::string title = reports_client::PatchLine(kTitleLine);
    out.push_back({title, CRect{0, 0, width, kRuleYs[0]}, {0, 0, textWidth(title) + 1, height + 1}, true});
    for (size_t c = 0; c < std::size(kColumnCentres); ++c) {
        const std::string caption = reports_client::PatchLine(kFirstCaptionLine + static_cast<int>(c));
        // A caption 41 pixels wide around centre 72 starts at 72 - 20 = 52 and ends at 93.
        const int32_t w = textWidth(caption), left = kColumnCentres[c] - (w >> 1);
        // The last caption has no rule after it, so the closing line that Draw puts at width - 1
        // bounds it.
        const int32_t nextRule = c + 1 < std::size(kColumnRules) ? kColumnRules[c + 1] : width - 1;
        out.push_back({caption, CRect{kColumnRules[c] + 2, kRuleYs[0] + 1, nextRule - 1, kRuleYs[1]},
                       {left, kCaptionY, left + w, kCaptionY + height}});
    }
    out.push_back({state, CRect{0, kRuleYs[2] + 1, width, kRuleYs[3]}, {0, kStateY, textWidth(state), kStateY + height}});
    return out;
}

CServerConsoleScreen::CServerConsoleScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                           CMessageLog* log)
    : CDialogScreen(id, left, top, right, bottom, nullptr), log_(log) {
    CServerConsoleScreen::OnCreate();
}

void CServerConsoleScreen::OnCreate() {
    const int32_t w = m_rect.Width(), h = m_rect.Height();
    // The controls are built anew on each call, so earlier ones with these ids have to go first.
    for (int32_t id : {kOkId, kEndMissionId, kHeroesBoxId, kCommandId}) DeleteChildById(id);
    auto* edit = new CEditField(kCommandId, 4, h - 56, w - 4, h - 40, g_font2, WhiteTextRamp(), nullptr);
    AddChild(edit);
    AddChild(new CPushButton(kOkId, 320, h - 30, 420, h - 12, DialogText(kOkLine), g_font2, 0, platform::UM_OK, 0,
                             nullptr));
    // This button sends UM_CANCEL, which OnMessage turns into the end of the mission.
    AddChild(new CPushButton(kEndMissionId, 440, h - 30, 540, h - 12, DialogText(kEndMissionLine), g_font2, 0,
                             platform::UM_CANCEL, 0, nullptr));
    auto* box = new CCheckBoxGroupB(kHeroesBoxId, 0, h - 28, 300, h - 12, g_font2, nullptr, nullptr);
    box->AppendItem(reports_client::PatchLine(kHeroesBoxLine));
    AddChild(box);
    if (g_gameServer) {
        const shell::CCommandLine& line = shell::TheCommandLine();
        // Either switch forces hero files on before the box is filled, so the box shows the forced
        // value.
        if (line.Has("-saveonserver") || line.Has("-internetserver")) g_gameServer->noHeroFiles = 0;
        const int32_t on = g_gameServer->noHeroFiles == 0 ? 1 : 0;
        box->SetData(&on);
    }
}

void CServerConsoleScreen::Show() {
    CDialogScreen::Show();
    if (CEditField* edit = CommandLine()) SetFocusChild(edit, 1);
}

CEditField* CServerConsoleScreen::CommandLine() const {
    // The result is null when the child is missing or isn't an edit field, so callers test it
    // before use.
    return dynamic_cast<CEditField*>(const_cast<CServerConsoleScreen*>(this)->FindChild(kCommandId));
}

void CServerConsoleScreen::RefreshRows() {
    std::vector<StatsEntry> stats;
    for (const CBufferManager* link : g_serverDriver.ActiveConnections())
        if (const CHLDriver::ConnectionStats* s = g_serverDriver.GetConnectionStats(link->GetConnectionId()))
            stats.emplace_back(link->GetConnectionId(), *s);
    // Sorting by connection id keeps the rows in a steady order, whatever order the driver lists
    // its connections in.
    std::sort(stats.begin(), stats.end(), [](const StatsEntry& a, const StatsEntry& b) { return a.first < b.first; });
    // A null from this lookup, as when the link or the player list is gone, makes TableRows pass
    // over the entry.
    rows_ = TableRows(stats, firstRow_, [](uint32_t connection) -> const Player* {
        CBufferManager* link = g_serverDriver.FindByConnectionId(connection);
        return link && g_playerList ? g_playerList->FindById(link->GetPlayerId()) : nullptr;
    });
    state_ = stateLine ? stateLine() : std::string();
}

void CServerConsoleScreen::DrawBackground(const CRect& area) { FillRect(area.left, area.top, area.right, area.bottom, 0); }

void CServerConsoleScreen::Draw() {
    // The rows and the state line are gathered before the back buffer is locked, so the stateLine
    // callback runs outside the lock.
    RefreshRows();
    const CRect r = ScreenRect();
    const int32_t w = r.Width();
    LockBackBuffer();
    // The base class draws first, so the rules and texts below land on top of what it paints.
    CDialogScreen::Draw();
    const uint16_t* white = WhiteTextRamp();
    for (int32_t y : kRuleYs) FillRect(r.left, r.top + y, r.left + w, r.top + y + 1, kRuleColour);
    // An empty table shows no column rules, only the four horizontal ones.
    if (!rows_.empty()) {
        for (int32_t x : kColumnRules) DrawLine(r.left + x, r.top + 16, r.left + x, r.top + 200, kRuleColour);
        DrawLine(r.left + w - 1, r.top + 16, r.left + w - 1, r.top + 200, kRuleColour);
    }
    if (g_font2) {
        const std::vector<PlacedText> header = HeaderTexts(w, state_);
        // The state line is the last and shows only while a map runs.
        const size_t shown = g_gameServer && g_gameServer->mapLoaded ? header.size() : header.size() - 1;
        for (size_t i = 0; i < shown; ++i) {
            const PlacedText& t = header[i];
            if (t.shadowed)
                g_font2->DrawShadowed(r.left + t.extent.left, r.top + t.extent.top, t.text.c_str(), 0, white, 1);
            else
                g_font2->DrawString(r.left + t.extent.left, r.top + t.extent.top, t.text.c_str(), 0, white);
        }
        int32_t y = kFirstRowY;
        for (const Row& row : rows_) {
            const std::vector<std::string> cells = Cells(row);
            for (size_t c = 0; c < cells.size(); ++c)
                g_font2->DrawString(r.left + kColumnCentres[c], r.top + y, cells[c].c_str(), kAlignCentre,
                                    RampOf(row.colour));
            y += kRowStep;
        }
    }
    if (log_) log_->Draw();
    UnlockBackBuffer();
}

// The state line is included even when no map is loaded, unlike in Draw.
std::string CServerConsoleScreen::TextShown() const {
    std::string text = std::string(reports_client::PatchLine(kTitleLine)) + "\n";
    for (const Row& row : rows_) {
        std::string line;
        for (const std::string& cell : Cells(row)) line += (line.empty() ? "" : " ") + cell;
        text += line + "\n";
    }
    text += state_ + "\n";
    if (log_)
        for (const std::string& line : log_->lines) text += line + "\n";
    if (const CEditField* edit = CommandLine()) text += "> " + edit->GetEditText() + "\n";
    return text;
}

// Return empties the field even if the line is blank after cleaning, but only a line with text
// left reaches onLine. Other keys go to the edit field, and 0 comes back if there is none.
int CServerConsoleScreen::OnKeyDown(uint32_t key) {
    CEditField* edit = CommandLine();
    if (!edit) return 0;
    if (key != platform::VK_RETURN) return edit->OnKeyDown(key);
    // The text has to be copied out before SetData clears the field.
    const std::string line = shell::CleanConsoleLine(edit->GetEditText());
    const char empty = 0;
    edit->SetData(&empty);
    edit->Update();
    if (!line.empty() && onLine) onLine(line);
    return 1;
}

int CServerConsoleScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        // Keys and typing belong to the command line whatever has the focus.
        case platform::WM_KEYDOWN: return OnKeyDown(static_cast<uint32_t>(wParam));
        case platform::WM_CHAR:
            if (CEditField* edit = CommandLine()) {
                // Typing brings the focus back to the command line, for example after a click on
                // the check box.
                if (!(edit->TestFlags(VOF_FOCUSED))) SetFocusChild(edit, 1);
                return edit->OnChar(static_cast<uint32_t>(wParam));
            }
            return 0;
        case platform::UM_CANCEL:
            // A cancel that arrives while the screen isn't shown is swallowed, so it can't end a
            // mission.
            if (m_bShown) {
                CDialogScreen::OnMessage(msg, wParam, lParam);
                UiMainWindow().PostMessage(platform::UM_MISSION_END, 0, 0);
            }
            return 1;
        case platform::UM_VALUE_CHANGED:
            // Bit 0 of lParam is the box's state: checked stores 0 in noHeroFiles, unchecked
            // stores 1.
            if (wParam == kHeroesBoxId && g_gameServer) g_gameServer->noHeroFiles = (lParam & 1) ? 0 : 1;
            return 1;
        default: return CDialogScreen::OnMessage(msg, wParam, lParam);
    }
}
