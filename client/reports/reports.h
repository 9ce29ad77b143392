#pragma once
// What the server-report handlers share besides the view: the main window's
// state they write, the neighbours they call (null until the shell wires
// them), and the checks every report passes before it changes anything.
#include <cstdint>
#include <array>
#include <functional>
#include <string>

#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "ui/toolkit/ui_host.h"

class CClientItem;
class Item;
class MsgItemList;
class QuestList;

// The -trace switch: diagnostics of the dispatcher go to the message log.
extern bool g_bPacketTrace;

// The main window's state the reports write (the shell reads it).
struct ReportShellState {
    uint32_t serverId = 0;
    bool betweenMissions = false;
    bool loadingSave = false;  // command 171 is ignored while a save loads
    uint32_t fileCurrent = 0;
    uint32_t downloading = 0;
    // Set when a transfer gave up (kTransferNotWritable, kTransferNotRenamed),
    // with the name of the file the server sent.
    uint32_t transferError = 0;
    std::string transferFile;
    // The server said it runs no map yet: its offer comes once one loads.
    bool mapPending = false;
    std::string characterFile;  // the hero file in use
};
extern ReportShellState g_reportShell;

// The session errors of a transfer that gave up: apart from the join's
// codes, as the box names the file (g_reportShell.transferFile).
constexpr uint32_t kTransferErrorFlag = 0x2000;
constexpr uint32_t kTransferNotWritable = kTransferErrorFlag | 1, kTransferNotRenamed = kTransferErrorFlag | 2;

// Where downloaded files go; empty: the data directory (the current one).
extern std::string g_downloadDirectory;

// Neighbours reached through hooks: each is empty until the shell, the hero
// files or the campaign screens wire it; an empty hook does nothing.
struct ReportHooks {
    std::function<void(int index, int value)> setScenarioVar;
    std::function<void()> reportStats;
    // The own hero's four statistics, as the profile's counters 0 to 3.
    std::function<void(const std::array<int32_t, 4>& counters)> heroStatistics;
    // Bit 25 of the own player's first report: the server takes it as a new
    // player (the profile's player-info flag).
    std::function<void(uint32_t flag)> playerInfo;
    std::function<void()> reportStatsThrottled;
    std::function<void()> reportState;
    std::function<void()> refreshPlayerList;
    // Hero-file mirror (network roles): one record decoded into a world item
    // (the cursor moved past it), and the rewritten list as the file's
    // equipment block (true) or backpack block (false).
    std::function<Item*(const uint8_t*& cursor, const uint8_t* end)> heroItemDecode;
    std::function<void(const std::string& file, const MsgItemList& block, bool equipment)> writeHeroFile;
    std::function<void(CUnit* unit)> attachInventoryUnit;
    std::function<void()> releaseSpellBarItem;
    // Leaving the shop and the inn screens when the server ends the mission.
    std::function<void()> leaveShop;
    std::function<void()> leaveInn;
    // A unit of a hostile player fell: the campaign's score counts it.
    std::function<void()> addKill;
    std::function<void(CClientItem* item)> addInnItem;  // the inn screen takes it
    std::function<QuestList*()> innQuests;
    // The progress text of a download (percentage, -1 the first chunk's title).
    std::function<void(const std::string& file, int percent)> showProgress;
};
extern ReportHooks g_reportHooks;
// Binds the hero-file mirror hooks to the hero files of the server library
// (network roles keep the hero file in step with the server's reports).
void InstallHeroFileMirror();

namespace reports_client {

// A refused report: one log line naming the command and the field, also in
// the message log under -trace.
void Refuse(CGameView& view, int command, const char* field, long value);
// A trace line of the message log (only under -trace).
void Trace(CGameView& view, const std::string& text, uint32_t lifetime);
// A line in one of the six message colours.
void Notice(CGameView& view, const std::string& text, int colour, uint32_t lifetime);
// Line n of the main or the patch text table, "" when there is none.
const char* MainLine(int n);
const char* PatchLine(int n);
void PlaySound(int n, int volume, int pan, int priority);
// The notice sound (15).
void PlayNotice();
// A unit's run-time class (CUnit or one derived from it).
inline bool IsUnitClass(const CRuntimeClass* cls) {
    // The two unit classes answer at once; only other classes walk the bases.
    return cls == RUNTIME_CLASS(CUnit) || cls == RUNTIME_CLASS(CAirUnit) ||
           (cls && cls->IsDerivedFrom(RUNTIME_CLASS(CUnit)));
}
// The unit of an id, null when the id names none or another class.
inline CUnit* FindUnit(CGameView& view, uint16_t id) {
    // The class the index took when the object was stored: no look into it.
    const ObjectMap::Found found = view.objects.Lookup(id);
    return found.object && IsUnitClass(found.cls) ? static_cast<CUnit*>(found.object) : nullptr;
}
// The handlers of the commonest reports, which the dispatcher's table calls
// straight; each answers CGameView::kGoOn.
int UnitStepReport(CGameView& view, NetMessage& m);  // a move, turn or melee attack
int RangedAttackReport(CGameView& view, NetMessage& m);
int DamageReport(CGameView& view, NetMessage& m);
int UnitChangeReport(CGameView& view, NetMessage& m);
// A message to a panel that may be absent.
void SendTo(CVisualObject* panel, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The first selected object changed what it shows: the info panels redraw.
void RedrawInfoPanels(CGameView& view);
inline void RefreshInfoPanels(CGameView& view, const CGameObject* object) {
    if (object && object == view.firstSelected) RedrawInfoPanels(view);
}
// Screen flags and role of the main window.
uint32_t ScreenFlags();
inline NetworkRole Role() { return UiMainWindow().GetNetworkRole(); }
// A bare file name or a relative path inside the game directory.
bool IsSafeRelativePath(const std::string& name);

}  // namespace reports_client
