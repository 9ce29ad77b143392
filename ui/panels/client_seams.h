#pragma once
// The panels' road to the game view's orders: each call is shown to the
// watcher, when one is set (tests), and then passed on to the view.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/orders/shortcut.h"

class CGameView;
class CVisualObject;

// ---- the game view's requests and orders (watched, then passed on) ----

struct SeamCall {
    std::string name;
    std::vector<int> args;
    bool operator==(const SeamCall&) const = default;
};
// Sees every call below in order; none is kept without one (the program).
void SetSeamWatcher(std::function<void(const SeamCall&)> watcher);

// CGameView::SendItemMove, watched.
void SendItemMove(CGameView* view, int sourceKind, int sourceIndex, int targetKind, int targetIndex, int count);
// CGameView::SetCommandMode, watched.
void SetCommandMode(CGameView* view, int button);
// CGameView::UseSpellBarEntry, watched.
void UseSpellBarEntry(CGameView* view, int entry);
// CGameView::SendUnitMode, watched.
void SendUnitMode(CGameView* view, int spellId);
// CGameView::UpdateSelection, watched.
void UpdateSelection(CGameView* view);
// Whether the spell bar or the inventory bar is open: the bar is then a child of the view.
bool IsSpellBarOpen(CGameView* view);
bool IsInventoryOpen(CGameView* view);
// The orders of CGameView, watched.
void OrderMove(CGameView* view, int x, int y);
void OrderSwarm(CGameView* view, int x, int y);
void OrderPatrol(CGameView* view, int x, int y);
void OrderAttack(CGameView* view, uint16_t id);
void OrderDefend(CGameView* view, uint16_t id);
void OrderCastAtUnit(CGameView* view, uint16_t id, int entry);
void OrderCastAtCell(CGameView* view, int x, int y, int entry);

// The view's hover flags, each the quest the hovered object is to that
// quest: its target (a unit; by id, or by tag for a group's kinds), the
// building it leads to, the inn that gave it.
enum HoverQuestFlag : int { kHoverTarget = 0, kHoverDestination = 1, kHoverGiver = 2, kHoverTaggedTarget = 3 };
int HoverFlag(CGameView* view, int i);

// The spell id of spell-bar entry 0..23.
int SpellIdOfEntry(int entry);

// ---- quick-slot records ----

// The nine records of F4..F12: the profile's once the shell set them,
// else the panels' own.
CShortcut* Shortcuts();
// Watched, then the shell's write of the records (the profile's).
void ReportShortcuts();
// Null records restore the panels' own and an empty write.
void SetShortcutStore(CShortcut* records, std::function<void()> report);

// ---- the shop screen and the amount popup, which the shell builds ----

// The shop screen (root child 1000 while a shop is up) as the info window
// and the spell bar inside it reach it.
class IShopDropTarget {
public:
    virtual ~IShopDropTarget() = default;
    // The carried item back into the shop panel it came from.
    virtual void UpdateDragSource() = 0;
    // May the carried item be dropped where the pointer is now.
    virtual bool AllowsDrop() const = 0;
};
// The shop screen under the root screen; null when none is up.
IShopDropTarget* ShownShop();
CVisualObject* ShownShopScreen();

// The amount popup the inventory bar opens on money: the shell's show
// (empty where no shell runs, which leaves the money where it is).
std::function<void(int index)>& AmountPopup();
