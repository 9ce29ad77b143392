// The server-message dispatcher: one segment of reports per call, each
// handed to its family, and the small game-control reports of its own.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

#include "client/effects/flying_number.h"
#include "client/effects/message_log.h"
#include "client/objects/game_object.h"
#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/sfx_registry.h"
#include "media/text_colors.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/visual_object.h"

// Takes server messages off the driver's queue one by one and routes each by its command byte
// through a table of 256 handlers. A handler answers kGoOn to continue or a stop value that
// DispatchServerMessages hands straight to its caller. Control reports are answered here, mostly
// by sending or posting messages to the main window and updating g_reportShell; the other families
// have handlers of their own. The reports_client helpers give those families shared ways to log,
// show text, play sounds and refuse bad input. The clock reading is shared by the reports of a
// segment and renewed when a new one starts.
bool g_bPacketTrace = false;
ReportShellState g_reportShell;
std::string g_downloadDirectory;
ReportHooks g_reportHooks;

namespace {

void SendToRoot(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    UiMainWindow().SendMessage(message, wParam, lParam);
}
void PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    UiMainWindow().PostMessage(message, wParam, lParam);
}

}  // namespace

namespace reports_client {

// Shows text only while packet tracing is on and the view has a message log, so callers need not
// test either.
void Trace(CGameView& view, const std::string& text, uint32_t lifetime) {
    if (g_bPacketTrace && view.messageLog) view.messageLog->AddText(text.c_str(), g_DefaultTextColors, lifetime);
}

// Writes to the log in every case, but on screen only through Trace. The line is cut to fit its
// buffer if the field name is long.
void Refuse(CGameView& view, int command, const char* field, long value) {
    char line[160];
    std::snprintf(line, sizeof line, "Report %d refused: %s %ld", command, field, value);
    platform::LogWarning(line);
    Trace(view, line, 5000);
}

void Notice(CGameView& view, const std::string& text, int colour, uint32_t lifetime) {
    if (!view.messageLog) return;
    // A colour outside 0 to 5, or one whose ramp is missing, falls back to the default colours.
    const uint16_t* ramp = colour >= 0 && colour < 6 ? g_messageColorRamps[colour] : nullptr;
    view.messageLog->AddText(text.c_str(), ramp ? ramp : g_DefaultTextColors, lifetime);
}

// Gives an empty string when the table is not loaded or n is out of range, so a line number taken
// from a report needs no check by the caller.
const char* MainLine(int n) { return g_mainText.IsLoaded() && n >= 0 && n < g_mainText.GetLineCount() ? g_mainText.GetLine(n) : ""; }
const char* PatchLine(int n) {
    return g_patchText.IsLoaded() && n >= 0 && n < g_patchText.GetLineCount() ? g_patchText.GetLine(n) : "";
}

void PlaySound(int n, int volume, int pan, int priority) {
    // The priority is narrowed to a byte, so callers must keep it within 0 to 255.
    if (CSoundEffect* effect = SoundEffectNumber(n)) effect->Play(volume, pan, false, static_cast<uint8_t>(priority), 0);
}

void PlayNotice() { PlaySound(15, g_nSfxVolume, 0, 100); }

void SendTo(CVisualObject* panel, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (panel) panel->OnMessage(message, wParam, lParam);
}

void RedrawInfoPanels(CGameView& view) {
    SendTo(view.panels.infoWindow, 1032, 0, 0);
    SendTo(view.panels.extraInfo, 1032, 0, 0);
}

uint32_t ScreenFlags() { return UiMainWindow().GetScreenFlags(); }

// Accepts names made of plain parts, such as "maps/a.alm". Both kinds of slash separate parts on
// every platform, and a colon anywhere is refused, which also rules out drive letters.
bool IsSafeRelativePath(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    if (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos) return false;
    size_t start = 0;
    // The bound includes the end itself, so that a trailing slash is noticed: "maps/" leaves an
    // empty last part there and is refused, as is "a//b". Without a trailing slash, start ends one
    // past the length and the loop is over.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace reports_client

using namespace reports_client;

// Returns when nothing is queued, with any stop kind: a caller that found
// a segment waiting gets all of it, and no call spins on an empty queue.
int CGameView::DispatchServerMessages(uint8_t stopKind) {
    reportTimeRead = false;
    while (NetMessage* m = g_clientDriver.Receive()) {
        // Copied before handling, because the handler gets the message by reference and may write
        // to it or receive further ones.
        const uint8_t command = m->command;
        const int step = HandleServerMessage(*m);
        if (step != kGoOn) return step;
        // The message of the stop kind has already been handled here; the stop comes after it, not
        // before.
        if (command == stopKind) return 1;
    }
    return 0;
}

// Reads the clock on the first request and repeats that value until the flag is cleared, so
// reports handled together work from one time.
uint32_t CGameView::ReportTime() {
    if (!reportTimeRead) {
        reportTime = platform::TimeMs();
        reportTimeRead = true;
    }
    return reportTime;
}

// Frees the object, which the map owns, after clearing the view's other pointers to it and the
// flying numbers aimed at it. A new field that keeps an object pointer must be cleared here too,
// or it would dangle after the delete. An unknown id does nothing.
void CGameView::DeleteObject(uint16_t id) {
    auto it = objects.find(id);
    if (it == objects.end()) return;
    CGameObject* object = it->second;
    objects.erase(it);
    if (object->selected) commandMode = 0;
    if (ownHero && object == static_cast<CGameObject*>(ownHero)) ownHero = nullptr;
    if (object == hoveredObject) hoveredObject = nullptr;
    if (object == firstSelected) firstSelected = nullptr;
    CFlyingNumberList::RemoveTarget(flyingNumbers, object);
    delete object;
    UpdateSelection();
}

namespace {

// The game-control reports the dispatcher answers itself.
int ControlReport(CGameView& view, NetMessage& m) {
    switch (m.command) {
        case GM_EntryComplete:
            return CGameView::kGoOn;
        case GM_ConnectionNotice: {
            // The flag is merged into the code, so the session error also shows that the server's
            // notice set it.
            g_sessionError = static_cast<MsgParams&>(m).value1 | kServerNoticeFlag;
            if (ScreenFlags() & 1) {
                SendToRoot(platform::UM_CANCEL, 0, 0);
                PostToMain(platform::UM_CONNECTION_LOST, 0, 0);
                return CGameView::kGoOn;
            }
            // Without that screen flag, whatever is still queued is thrown away and dispatching
            // ends with 0.
            while (g_clientDriver.Receive()) {
            }
            return CGameView::kStopWith0;
        }
        case GM_Hello:
            g_reportShell.serverId = static_cast<MsgNewSegment&>(m).value;
            view.serverHello = static_cast<int32_t>(g_reportShell.serverId);
            view.helloReceived = true;
            return CGameView::kGoOn;
        case GM_ReportNewSegment:
            g_currentSegment = static_cast<MsgNewSegment&>(m).value;
            // Several segments can pass in one dispatch; clearing the flag gives each its own
            // clock reading.
            view.reportTimeRead = false;
            return CGameView::kGoOn;
        case GM_ReportEnteredShop:
            PostToMain(platform::UM_SHOW_SHOP, static_cast<MsgParams&>(m).value1, 0);
            return CGameView::kGoOn;
        case GM_ReportEnteredInn:
            PostToMain(platform::UM_SHOW_INN, static_cast<MsgParams&>(m).value1, 0);
            return CGameView::kGoOn;
        case GM_ReportHeroTile: {
            // While a save is loading, the view is not moved to the hero.
            if (g_reportShell.loadingSave) return CGameView::kGoOn;
            const auto& p = static_cast<MsgParams&>(m);
            // The tile is the server's word: the centring must not overflow (the scroll keeps to the map).
            const auto centred = [](uint32_t tile, int32_t span) {
                // Tile 50 in a view 20 wide gives a left edge of 40. A tile value of 0x80000000
                // becomes the lowest 32-bit number, and taking 10 from it fits only in 64 bits;
                // the clamp then brings it back into range.
                const int64_t v = int64_t(static_cast<int32_t>(tile)) - span / 2;
                return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
            };
            view.OnMessage(platform::UM_SCROLL_TO, static_cast<uintptr_t>(centred(p.value1, view.viewTilesW)),
                           centred(p.value2, view.viewTilesH));
            return CGameView::kGoOn;
        }
        case GM_ReportConsoleText: {
            auto& t = static_cast<MsgText&>(m);
            // The length comes from the message, so the terminator's place is capped at the last
            // byte of the buffer.
            t.text[std::min<size_t>(t.length, MsgText::kCapacity - 1)] = 0;
            // The parameter points into the message itself, so it must be used before that message
            // goes away; this is why it is sent, not posted.
            SendToRoot(platform::UM_CONSOLE_TEXT, reinterpret_cast<uintptr_t>(t.text), 0);
            return CGameView::kGoOn;
        }
        case GM_ReportShutdown:
            // Acted on only in the client role; in any other role the report has no effect.
            if (Role() != NetworkRole::kClient) return CGameView::kGoOn;
            SendToRoot(platform::UM_CANCEL, 0, 0);
            PostToMain(platform::UM_CONNECTION_LOST, 0, 0);
            return CGameView::kStopWith1;
        case GM_ReportMissionFailed:
            // A failure uses the same window message as an ordinary event, with 255 in the first
            // parameter and the report's value in the second. An event puts its own value in the
            // first.
            PostToMain(platform::UM_MISSION_EVENT, 255, static_cast<intptr_t>(static_cast<MsgParams&>(m).value1));
            return CGameView::kGoOn;
        case GM_ReportMissionComplete:
            PostToMain(platform::UM_MISSION_WON, 0, 0);
            return CGameView::kGoOn;
        case GM_ReportEvent:
            PostToMain(platform::UM_MISSION_EVENT, static_cast<MsgParams&>(m).value1, 0);
            return CGameView::kGoOn;
        case GM_ReportMapLoaded:
            if (Role() != NetworkRole::kClient) return CGameView::kGoOn;
            g_reportShell.betweenMissions = true;
            PostToMain(platform::UM_BETWEEN_MISSIONS, 0, 0);
            return CGameView::kGoOn;
        case GM_ReportMapUnloaded:
            if (Role() != NetworkRole::kClient) return CGameView::kGoOn;
            // The shop and inn hooks run before the cancel goes out. Each is optional, and the
            // flags are read again for the inn because the shop's hook may have changed them.
            if ((ScreenFlags() & 2) && g_reportHooks.leaveShop) g_reportHooks.leaveShop();
            if ((ScreenFlags() & 4) && g_reportHooks.leaveInn) g_reportHooks.leaveInn();
            SendToRoot(platform::UM_CANCEL, 0, 0);
            g_reportShell.betweenMissions = false;
            PostToMain(platform::UM_SESSION_RESTART, 0, 0);
            return CGameView::kGoOn;
        default:
            return CGameView::kGoOn;
    }
}

// Every command's handler in one table: a segment is mostly unit reports,
// and each finds its family in one look.
using Family = int (*)(CGameView&, NetMessage&);
// Wraps a view method that returns nothing as a plain function fit for the table. Handlers bound
// this way always continue the dispatch and cannot stop it.
template <void (CGameView::*handle)(NetMessage&)>
int Apply(CGameView& view, NetMessage& m) {
    (view.*handle)(m);
    return CGameView::kGoOn;
}
int Ignore(CGameView&, NetMessage&) { return CGameView::kGoOn; }
// Passes the result on, unlike Apply: a file report can end the dispatch, as when no map could be
// loaded.
int FileReport(CGameView& view, NetMessage& m) { return view.HandleFileReport(m); }

constexpr std::array<Family, 256> Families() {
    std::array<Family, 256> f{};
    // Filling first leaves no null entry, so a command without a handler is quietly dropped. The
    // assignments below overwrite the default; if a command were listed twice, the later one would
    // win.
    f.fill(&Ignore);
    for (int c : {GM_EntryComplete, GM_ConnectionNotice, GM_Hello, GM_ReportNewSegment, GM_ReportEnteredShop,
                  GM_ReportEnteredInn, GM_ReportHeroTile, GM_ReportConsoleText, GM_ReportShutdown,
                  GM_ReportMissionFailed, GM_ReportMissionComplete, GM_ReportEvent, GM_ReportMapLoaded,
                  GM_ReportMapUnloaded})
        f[size_t(c)] = &ControlReport;
    for (int c : {GM_ReportUnitShown, GM_ReportObjectRemoved, GM_ReportUnitHidden, GM_ReportBuildingState})
        f[size_t(c)] = &Apply<&CGameView::HandleUnitCommandReport>;
    for (int c : {GM_ReportUnitMove, GM_ReportUnitTurn, GM_ReportUnitAttack}) f[size_t(c)] = &UnitStepReport;
    f[GM_ReportRangedAttack] = &RangedAttackReport;
    f[GM_ReportUnitDamaged] = &DamageReport;
    for (int c : {GM_ReportUnitChange, GM_ReportUnitChange8, GM_ReportUnitChange16, GM_ReportUnitChange24})
        f[size_t(c)] = &UnitChangeReport;
    for (int c : {GM_ReportItemList, GM_ReportSack, GM_ReportEnemyEquipment})
        f[size_t(c)] = &Apply<&CGameView::HandleItemReport>;
    for (int c : {GM_ReportEffect, GM_ReportAreaEffect, GM_ReportEffectHang, GM_ReportEffectGone,
                  GM_ReportEffectMultiTarget, GM_ReportEffectFrom, GM_ReportEffectMultiFrom})
        f[size_t(c)] = &Apply<&CGameView::HandleEffectReport>;
    for (int c : {GM_ReportText, GM_ReportNewPlayer, GM_ReportDeletePlayer, GM_ReportDiplomacy})
        f[size_t(c)] = &Apply<&CGameView::HandlePlayerReport>;
    for (int c : {GM_LoadMap, GM_MapCheck, GM_FileChunk}) f[size_t(c)] = &FileReport;
    for (int c : {GM_ReportMoney, GM_ReportNotice, GM_ReportPlayerKicked, GM_ReportKill, GM_ReportStructures,
                  GM_ReportShowMap, GM_ReportKindKnowledge, GM_ReportCreatureKnowledge, GM_ReportPlayerQuests,
                  GM_ReportInnQuests})
        f[size_t(c)] = &Apply<&CGameView::HandleProgressReport>;
    return f;
}
constexpr std::array<Family, 256> kFamilies = Families();

}  // namespace

// The command is a single byte and the table has 256 entries, so the index needs no bounds check.
int CGameView::HandleServerMessage(NetMessage& m) { return kFamilies[m.command](*this, m); }
