#pragma once
// The panels' road to the game view's orders, recorded so tests can read
// back what was asked, and stand-ins for what the main window does not
// offer yet (carried item, role, panel pointers, the profile's records).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/orders/shortcut.h"

class CAnimatedCursor;
class CClientItem;
class CGameView;
class CVisualObject;

// ---- the game view's requests and orders (recorded, then passed on) ----

struct SeamCall {
    std::string name;
    std::vector<int> args;
    bool operator==(const SeamCall&) const = default;
};
// Every stand-in call in order; tests clear it.
extern std::vector<SeamCall> g_seamCalls;

// CGameView::SendItemMove, recorded.
void SendItemMove(CGameView* view, int sourceKind, int sourceIndex, int targetKind, int targetIndex, int count);
// CGameView::SetCommandMode, recorded.
void SetCommandMode(CGameView* view, int button);
// Stand-in for CGameView::UseSpellBarEntry: recorded only.
void UseSpellBarEntry(CGameView* view, int entry);
// CGameView::SendUnitMode, recorded.
void SendUnitMode(CGameView* view, int spellId);
// CGameView::UpdateSelection, recorded.
void UpdateSelection(CGameView* view);
// Stand-ins for CGameView::IsSpellBarOpen and IsInventoryOpen: the bar is a child of the view.
bool IsSpellBarOpen(CGameView* view);
bool IsInventoryOpen(CGameView* view);
// The orders of CGameView, recorded.
void OrderMove(CGameView* view, int x, int y);
void OrderSwarm(CGameView* view, int x, int y);
void OrderPatrol(CGameView* view, int x, int y);
void OrderAttack(CGameView* view, uint16_t id);
void OrderDefend(CGameView* view, uint16_t id);
void OrderCastAtUnit(CGameView* view, uint16_t id, int entry);
void OrderCastAtCell(CGameView* view, int x, int y, int entry);

// The view's hover flags: 0, 1 of a unit, 2, 3 of a structure.
int HoverFlag(CGameView* view, int i);

// The spell id of spell-bar entry 0..23.
int SpellIdOfEntry(int entry);

// ---- quick-slot records ----

// Stand-in for the profile's nine records (F4..F12).
CShortcut* Shortcuts();
// Stand-in for CCharacterProfile::ReportShortcuts.
void ReportShortcuts();

// ---- the main window's carried item and role (stand-ins for CMainWindow) ----

struct CarriedItem {
    CClientItem* item = nullptr;
    int index = -1;
    int kind = -1;
    std::string cursorName;
    CAnimatedCursor* cursor = nullptr;  // owned
};
CarriedItem& Carried();
// Stand-in for CMainWindow::SetCarriedItem: the cursor is a 40 x 40 picture of the item.
void SetCarriedItem(CClientItem* item, int index, const char* pictureName, int kind);
// Stand-in for CMainWindow::ClearCarriedItem: forgets the item, does not delete it.
void ClearCarriedItem();
// The carried item's cursor, null when nothing is carried.
CAnimatedCursor* CarriedCursor();
// Stand-in for the main window's network role (2 single player).
int& NetworkRole();
// Stand-in for g_bCtrlDown.
bool& CtrlDown();
// Stand-in for the shop screen (panel 1000): what it was asked.
struct ShopScreenFake {
    int takenBack = 0;       // UpdateDragSource calls
    bool allowsDrop = false;  // the answer to "may the carried item go here"
};
ShopScreenFake& ShopScreen();
// Stand-in for the amount popup the inventory bar opens on money.
struct AmountPopupFake {
    int shownForIndex = -1;
};
AmountPopupFake& AmountPopup();

// Stand-in for the main window's panel pointers.
class CInventoryBar;
class CSpellBar;
class CInfoWindowPanel;
class CExtraInfoPanel;
class CCommandPanel;
class CMiniMapPanel;
struct PanelPointers {
    CVisualObject* root = nullptr;
    CGameView* view = nullptr;
    CInventoryBar* inventoryBar = nullptr;
    CSpellBar* spellBar = nullptr;
    CInfoWindowPanel* infoWindow = nullptr;
    CExtraInfoPanel* extraInfo = nullptr;
    CCommandPanel* commandPanel = nullptr;
    CMiniMapPanel* miniMap = nullptr;
};
PanelPointers& Panels();
// Sends to the root screen when there is one.
void SendToRoot(uint32_t msg, uintptr_t wParam, intptr_t lParam);
