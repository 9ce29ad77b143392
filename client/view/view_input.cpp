// The mission screen's tick, its message table, and its mouse and keys.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "client/objects/client_item.h"
#include "client/objects/unit.h"
#include "client/orders/shortcut.h"
#include "client/orders/view_panels.h"
#include "client/orders/view_sounds.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/messages.h"
#include "resources/game_tables.h"
#include "ui/toolkit/ui_host.h"

namespace {

constexpr int kSoundCommandButton = 8;

// The flags must equal 1 exactly, so a further bit set for another screen turns mission input off.
// The sound message in OnMessage tests only the bit.
bool MissionMode() { return UiMainWindow().GetScreenFlags() == 1; }

// Accepts null and returns null for it, as for objects that are not units and units that are not
// heroes, so one test of the result covers all these cases.
const CUnit* AsHero(const CGameObject* o) {
    const CUnit* u = o && o->IsKindOf(RUNTIME_CLASS(CUnit)) ? static_cast<const CUnit*>(o) : nullptr;
    return u && u->IsHero() ? u : nullptr;
}

// The pointer follows the platform cursor once a frame; a click made before
// the next frame is read where the button went, not where the pointer was.
void PointerToClick(int32_t x, int32_t y) {
    if (g_mousePointer.GetX() != x || g_mousePointer.GetY() != y) g_mousePointer.MoveTo(x, y);
}

// True inside a square of five by five tiles around either object, diagonals included. Neither
// pointer is checked here, so callers must have done it.
bool Near(const CGameObject* a, const CGameObject* b) {
    return std::abs(a->tileX - b->tileX) <= 2 && std::abs(a->tileY - b->tileY) <= 2;
}

// A band without width or height counts as not shown, so a plain press that hasn't moved keeps its
// normal cursor.
bool BandShown() {
    if (!g_mousePointer.IsRubberBandActive()) return false;
    const ClipRect r = g_mousePointer.GetRubberBandRect();
    return r.right != r.left && r.bottom != r.top;
}

void Tell(CVisualObject* panel, uint32_t msg) {
    if (panel) panel->OnMessage(msg, 0, 0);
}

CAnimatedCursor* CursorSprite(CGameView::Cursor c) {
    using C = CGameView::Cursor;
    switch (c) {
        case C::kMove: return g_cursorMove;
        case C::kSwarm: return g_cursorSwarm;
        case C::kAttack: return g_cursorAttack;
        case C::kDefend: return g_cursorDefend;
        case C::kSelect: return g_cursorSelect;
        case C::kPatrol: return g_cursorPatrol;
        case C::kCast: return g_cursorCast;
        case C::kPickup: return g_cursorPickup;
        case C::kTown: return g_cursorTown;
        default: return g_cursorDefault;
    }
}

// Comparing the sprites first means that calling this every frame doesn't select the same cursor
// again. A null cursor leaves the current one in place.
void Show(CAnimatedCursor* cursor) {
    if (cursor && g_mousePointer.GetSprite() != cursor->GetSprites()) cursor->Select();
}

}  // namespace

int CGameView::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // The base class sees each message first, and a nonzero result from it ends the handling.
    if (const int result = CVisualObject::OnMessage(msg, wParam, lParam)) return result;
    switch (msg) {
        case platform::UM_TICK:
            Tick();
            TickMessageLog();
            ++gameTime;
            UpdateTimeOfDay(0);
            return 0;
        case platform::UM_FRAME:
            DrawFrame();
            return 0;
        case platform::UM_VIEW_CANCEL:
            CancelOrDeselect();
            return 1;
        case platform::UM_SCROLL_TO:
            ScrollTo(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
            return 1;
        case platform::UM_COMMAND_BUTTON:
            PlayInterfaceSound(kSoundCommandButton);
            // Buttons count from 0 and command modes from 1, because mode 0 stands for no command:
            // button 0 selects mode 1.
            SetCommandMode(static_cast<int>(wParam) + 1);
            return 1;
        case platform::UM_TOGGLE_INVENTORY:
        case platform::UM_TOGGLE_SPELLS:
            if (msg == platform::UM_TOGGLE_INVENTORY)
                IsInventoryOpen() ? CloseInventory() : OpenInventory();
            else
                IsSpellBarOpen() ? CloseSpellBar() : OpenSpellBar();
            // Opening or closing a bar during a drag finishes the drag as if the button had been
            // released at the pointer. The later real release then finds no active band and
            // doesn't click a second time.
            if (g_mousePointer.IsRubberBandActive()) {
                g_mousePointer.EndRubberBand();
                UiMainWindow().RestoreClipCursor();
                BringCursorUpToDate();
                HandleClick(g_mousePointer.GetX() - ScreenRect().left, g_mousePointer.GetY() - ScreenRect().top);
            }
            return 1;
        case platform::UM_UPDATE_SOUNDS:
            if (UiMainWindow().GetScreenFlags() & 1) {
                ambientScrollX = ambientScrollY = -1;
                UpdateAmbientSound();
            }
            return 0;
        default:
            return 0;
    }
}

void CGameView::Tick() {
    ++tickCount;
    StepFlyingNumbers();
    if (!wholeMapSight && tickCount % 32 == 0) RefreshVision();
    if (tickCount % 16 == 0 && g_viewSettings.music && ownHero) PickMusicZone(ownHero->x, ownHero->y);
    bool selectionChanged = TickObjects();
    AgeFlashes();
    // UpdateObjectsFog stands on the left of the || on purpose: with the operands swapped, a
    // change already found by TickObjects would skip the call. UpdateSelection then runs once for
    // both.
    selectionChanged = UpdateObjectsFog() || selectionChanged;
    if (selectionChanged) UpdateSelection();
    TickEffects();
}

// A flash is removed when its age reaches 22, after the eleven two-tick steps of its light table.
// The loop continues from the iterator erase returns, since the erased one is no longer valid.
void CGameView::AgeFlashes() {
    for (auto it = flashTiles.begin(); it != flashTiles.end();) {
        if (++it->second >= 22)
            it = flashTiles.erase(it);
        else
            ++it;
    }
}

int CGameView::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    if (!(keys & 2)) return CVisualObject::OnMouseMove(keys, x, y);
    const int32_t dx = x - g_mousePointer.GetX(), dy = y - g_mousePointer.GetY();
    if (dx == 0 && dy == 0) return CVisualObject::OnMouseMove(keys, x, y);
    // Eight pixels of right-button drag scroll one tile. The division cuts towards zero, so 7
    // pixels do nothing and -15 scroll one tile back.
    const int32_t tx = dx / 8, ty = dy / 8;
    if (tx != 0 || ty != 0) {
        // A negative x survives the unsigned parameter because the handler casts it back to
        // int32_t.
        OnMessage(platform::UM_SCROLL_TO, static_cast<uintptr_t>(scrollX + tx), scrollY + ty);
        // Tells OnRButtonUp that this press was a drag, so its release doesn't cancel the command
        // or the selection.
        rightDragged = 1;
    }
    return 1;
}

// The cursor of the frame, then the one a click acts by (read back from it).
void CGameView::BringCursorUpToDate() {
    UpdateCursor();
    clickCursor = ChooseCursor(ObjectUnderCursor());
}

// Later tests override earlier ones: Alt wins over Ctrl, Ctrl over Shift, and enter over
// everything. A pickup only replaces a move cursor, never a cast or an attack.
CGameView::Cursor CGameView::SpellBarCursor(uint32_t hover, bool pickup, bool enter) const {
    const IUiMainWindow& main = UiMainWindow();
    const bool ctrl = main.IsCtrlDown(), shift = main.IsShiftDown(), alt = main.IsAltDown();
    const ISpellBar* bar = panels.spellBarState;
    // False when there is no bar, and this is what lets the enemy-only test below use bar without
    // checking it again.
    const bool needsUnit = bar && bar->GetCurrentTargetFlag() != 0;
    const bool unitUnder = (hover & 3) != 0;  // a flying unit is a unit too
    // With an entry that needs a unit, empty ground gives the move cursor and a unit under the
    // pointer gives the cast cursor. The cast can still be taken back below if hover bit 4 is
    // missing.
    Cursor cursor = (hover & 0x400) || (needsUnit && !unitUnder) ? Cursor::kMove : Cursor::kCast;
    if (alt) cursor = Cursor::kMove;
    else if (ctrl) cursor = unitUnder ? Cursor::kAttack : Cursor::kSwarm;
    else if (!(hover & 0x24) && shift) cursor = Cursor::kSelect;
    if (pickup && cursor == Cursor::kMove) cursor = Cursor::kPickup;
    // A spell for enemies only is not offered at a friend.
    if (cursor == Cursor::kCast && needsUnit && !(hover & 4) && bar->ItemSource() < 0 && bar->HostileOnly())
        cursor = Cursor::kMove;
    if (enter) cursor = Cursor::kTown;
    return cursor;
}

// The cases are tried by rank: a carried item, then the screen edges, then the command mode, the
// spell bar's entry and at last the plain selection. The first three groups of tests return as
// soon as they have settled the cursor.
void CGameView::UpdateCursor() {
    if (!MissionMode()) return;
    const CRect screen = ScreenRect();
    const int32_t px = g_mousePointer.GetX(), py = g_mousePointer.GetY();
    if (!screen.Contains(px, py)) {
        // The result is dropped: outside the view the call is made only for its effect on the
        // hover state.
        ObjectUnderCursor();
        return;
    }
    const IUiMainWindow& main = UiMainWindow();
    const bool ctrl = main.IsCtrlDown(), alt = main.IsAltDown();
    const CarriedItem& carried = main.GetCarriedItem();
    if (carried.item) {
        const uint32_t hover = ObjectUnderCursor();
        CAnimatedCursor* cursor = carried.cursor;
        // The backpack cursor needs a single selected hero of the own player and a pointer within
        // two tiles of it. Otherwise the item keeps its own cursor.
        const CUnit* hero = selectedCount == 1 ? AsHero(firstSelected) : nullptr;
        if (hero && ownPlayer && hero->owner == ownPlayer && (hover & 1) && std::abs(cursorCellX - hero->tileX) <= 2 &&
            std::abs(cursorCellY - hero->tileY) <= 2)
            cursor = g_cursorBackpack;
        Show(cursor);
        return;
    }
    const int32_t w = g_screenRect.right, h = g_screenRect.bottom;
    CAnimatedCursor* const arrows[8] = {g_cursorArrow0, g_cursorArrow1, g_cursorArrow2, g_cursorArrow3,
                                        g_cursorArrow4, g_cursorArrow5, g_cursorArrow6, g_cursorArrow7};
    // Arrows are numbered clockwise from the top edge: 0 top, 1 top right, 2 right, on to 7 top
    // left. The right and bottom edges are two pixels deep: on a 1024 by 768 screen, 1022,0 gives
    // 1 and 0,766 gives 5.
    int arrow = -1;
    if (px == 0) arrow = py == 0 ? 7 : py >= h - 2 ? 5 : 6;
    else if (px >= w - 2) arrow = py == 0 ? 1 : py >= h - 2 ? 3 : 2;
    else if (py == 0) arrow = 0;
    else if (py >= h - 2) arrow = 4;
    if (arrow >= 0) {
        Show(arrows[arrow]);
        return;
    }
    CAnimatedCursor* cursor = nullptr;
    const uint32_t hover = ObjectUnderCursor();
    const bool single = selectedCount == 1 && (commandFlags & 1);
    const bool hero = single && AsHero(firstSelected);
    // The hover value must be exactly 0x40, with one exception: when the hovered object is the
    // selected hero itself, the bit may come with others.
    const bool pickup = hero && (hover == 0x40 || (hoveredObject == firstSelected && (hover & 0x40)));
    const bool enter = hero && (hover & 0x800);
    ISpellBar* bar = panels.spellBarState;
    const int entry = bar && IsSpellBarOpen() ? bar->CurrentEntry() : -1;
    // A mode without a case here, such as 3 or 7, leaves cursor null, and Show then keeps the
    // current one unless the band or a bar sets the default below.
    if (commandMode != 0) {
        switch (commandMode) {
            case 1: cursor = g_cursorAttack; break;
            case 2: cursor = g_cursorMove; break;
            case 4: cursor = g_cursorDefend; break;
            case 5: cursor = (hover & 0x400) ? g_cursorMove : g_cursorCast; break;
            case 6: cursor = g_cursorSwarm; break;
            case 8: cursor = g_cursorPatrol; break;
            default: break;
        }
    } else if (entry >= 0 && (knownEntries || itemEntries) && !(commandFlags & 4)) {
        cursor = CursorSprite(SpellBarCursor(hover, pickup, enter));
    } else if (selectedCount == 0 || (commandFlags & 0x24)) {
        cursor = (hover & 0x23) ? g_cursorSelect : g_cursorDefault;
    } else if (hover & 4) {
        cursor = alt ? g_cursorMove : (hover & 0x20) ? g_cursorSelect : ctrl ? g_cursorSwarm : g_cursorAttack;
    } else if (hover & 0x23) {
        cursor = alt ? g_cursorMove : ctrl ? g_cursorAttack : pickup ? g_cursorPickup : enter ? g_cursorTown
                                                                                             : g_cursorSelect;
    } else {
        cursor = ctrl ? g_cursorSwarm : alt ? g_cursorMove : pickup ? g_cursorPickup : g_cursorMove;
    }
    // These two tests come last because a visible rubber band or an open bar under the pointer
    // overrides whatever the selection would show.
    if (BandShown()) cursor = g_cursorDefault;
    for (CVisualObject* barPanel : {FindChild(2), FindChild(3)})
        if (barPanel && barPanel->ScreenRect().Contains(px, py)) cursor = g_cursorDefault;
    Show(cursor);
}

int CGameView::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (!MissionMode()) return 0;
    PointerToClick(x, y);
    // A second press during a band doesn't restart it. The cursor stays confined to the view until
    // the band ends, so each path that ends the band has to call RestoreClipCursor.
    if (!g_mousePointer.IsRubberBandActive()) {
        UiMainWindow().ClipCursorToView();
        g_mousePointer.BeginRubberBand(x, y);
    }
    return 1;
}

// The second press of a double click arrives as this message. Treating it as a press starts a
// band, without which its release would not count as a click.
int CGameView::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) { return OnLButtonDown(keys, x, y); }

int CGameView::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!MissionMode()) return 0;
    PointerToClick(x, y);
    if (g_mousePointer.IsRubberBandActive()) {
        g_mousePointer.EndRubberBand();
        UiMainWindow().RestoreClipCursor();
        // The cursor is refreshed before the click is handled, since the click acts on the object
        // and cursor under the pointer at this moment.
        BringCursorUpToDate();
        HandleClick(x - ScreenRect().left, y - ScreenRect().top);
    }
    IUiMainWindow& main = UiMainWindow();
    const CarriedItem& carried = main.GetCarriedItem();
    if (!carried.item) return 1;
    if (selectedCount == 1 && firstSelected) {
        const CGameObject* target = firstSelected;
        // A hero under the pointer receives the item if it is within two tiles of the selected
        // one; otherwise the item goes to the selected object's own tile. AsHero rejects a null
        // hoveredObject before Near reads it.
        if (AsHero(hoveredObject) && Near(hoveredObject, firstSelected)) target = hoveredObject;
        // The tile is packed with x in the low byte: x 10, y 3 gives 778.
        const int cell = target->tileX + target->tileY * 256;
        if (carried.item->IsMoney())
            SendItemOrder35(static_cast<uint32_t>(carried.item->count), static_cast<uint32_t>(cell));
        else
            SendItemMove(carried.kind, carried.index, 3, cell, carried.item->count);
        // carried refers to the main window's record, so the pointer is copied before
        // ClearCarriedItem empties it. The view then owns the item and deletes it.
        CClientItem* dropped = carried.item;
        main.ClearCarriedItem();
        delete dropped;
    } else {
        // No drop order takes it: it goes back rather than vanishing.
        main.ReturnCarriedItem();
    }
    Show(g_cursorDefault);
    return 1;
}

int CGameView::OnRButtonDown(uint32_t, int32_t, int32_t) {
    if (!TestFlags(VOF_ACTIVE)) SetActive(1);
    return 1;
}

// The flag is cleared on every release, whether or not it was a drag; left set, it would swallow
// the next plain right click.
int CGameView::OnRButtonUp(uint32_t, int32_t, int32_t) {
    if (MissionMode() && rightDragged == 0) OnMessage(platform::UM_VIEW_CANCEL, 0, 0);
    rightDragged = 0;
    if (TestFlags(VOF_ACTIVE)) SetActive(0);
    return 1;
}

int CGameView::OnChar(uint32_t) { return (UiMainWindow().GetScreenFlags() & 8) ? 0 : 1; }

// F4 to F12: a spell record goes to the spell bar, an item record to the
// inventory bar; Ctrl binds to the spell bar, Shift to the inventory bar.
void CGameView::UseShortcut(int k) {
    const bool ctrl = UiMainWindow().IsCtrlDown(), shift = UiMainWindow().IsShiftDown();
    const CShortcut* record = shortcuts ? &shortcuts[k] : nullptr;
    const int kind = record ? record->kind : CShortcut::kFree;
    // Without modifiers a spell record reaches only the spell bar, an item record only the
    // inventory bar, and a free one both. Ctrl alone limits the key to the spell bar, Shift alone
    // to the inventory bar, and with both held neither gets it.
    if ((kind != CShortcut::kItem || ctrl) && !shift && panels.spellBar)
        panels.spellBar->OnMessage(platform::UM_SHORTCUT_KEY, static_cast<uintptr_t>(k), ctrl ? 1 : 0);
    if ((kind != CShortcut::kSpell || shift) && !ctrl && panels.inventoryBar)
        panels.inventoryBar->OnMessage(platform::UM_SHORTCUT_KEY, static_cast<uintptr_t>(k), shift ? 1 : 0);
    // With the spell bar closed the command mode has to carry the spell: 9 for an entry the bar
    // knows, 10 for one that is only enabled.
    if (kind == CShortcut::kSpell && !IsSpellBarOpen() && panels.spellBarState) {
        if (panels.spellBarState->KnowsEntry(record->id))
            SetCommandMode(9);
        else if (panels.spellBarState->EntryEnabled(record->id))
            SetCommandMode(10);
    }
}

int CGameView::OnKeyDown(uint32_t key) {
    // Outside the mission only B and Q work, and only while flag 2 is set. The shop screen is told
    // as well, so that it follows the toggled bar.
    if (!MissionMode()) {
        if ((UiMainWindow().GetScreenFlags() & 2) && (key == 'B' || key == 'Q')) {
            Tell(panels.sideBar, platform::UM_TOGGLE_SPELLS);
            OnMessage(platform::UM_TOGGLE_SPELLS, 0, 0);
            Tell(panels.shopScreen, platform::UM_TOGGLE_SPELLS);
        }
        return 0;
    }
    if (chatOpen) return 0;
    const IUiMainWindow& main = UiMainWindow();
    const bool ctrl = main.IsCtrlDown(), shift = main.IsShiftDown(), alt = main.IsAltDown();
    if (key >= '0' && key <= '9') {
        const int32_t n = static_cast<int32_t>(key - '0');
        // Ctrl with Shift must be tested before Ctrl alone, which would otherwise overwrite the
        // group instead of adding to it.
        if (ctrl && shift)
            AddSelectionToGroup(n);
        else if (ctrl)
            AssignGroup(n);
        else if (alt)
            SelectGroupAndCenter(n);
        else
            SelectGroup(n);
        return 1;
    }
    // These letters give orders only without Ctrl and with a selection that can be commanded. C, L
    // and T have a second use with Ctrl in the switch further down, which is why Ctrl skips this
    // block.
    if (!ctrl && selectedCount > 0 && (commandFlags & 0x24) == 0) {
        int32_t mode = 0;
        switch (key) {
            case 'A': mode = 1; break;
            case 'M': mode = 2; break;
            case 'G': mode = 3; break;
            case 'D': mode = 4; break;
            // With the spell bar open the mode stays 0, so the key falls through to the later
            // switch, where C does nothing without Ctrl.
            case 'C': mode = FindChild(3) ? 0 : 5; break;
            case 'S': mode = 6; break;
            case 'T': mode = 7; break;
            case 'R': mode = 8; break;
            case 'P': OrderCommand19(); return 1;
            case 'L': OrderCommand18(); return 1;
            default: break;
        }
        if (mode != 0) {
            SetCommandMode(mode);
            return 1;
        }
    }
    switch (key) {
        case platform::VK_BACK: ClearMessageLog(); break;
        case platform::VK_RETURN:
            if (panels.chatState) panels.chatState->Open();
            break;
        case platform::VK_LEFT: ScrollX(-1); break;
        case platform::VK_UP: ScrollY(-1); break;
        case platform::VK_RIGHT: ScrollX(1); break;
        case platform::VK_DOWN: ScrollY(1); break;
        case 'E': SelectAllOwnUnits(); break;
        case platform::VK_SPACE:
            if (ownHero && ownHero->hitPoints <= -40) {
                SendRequest75();
            } else {
                // Space opens both bars if neither is open; otherwise it closes those that are.
                // none is taken before the first toggle, because opening the inventory changes
                // what IsInventoryOpen returns and the spell bar would then stay closed.
                const bool none = !IsInventoryOpen() && !IsSpellBarOpen();
                if (none || IsInventoryOpen()) Tell(panels.sideBar, platform::UM_TOGGLE_INVENTORY), OnMessage(platform::UM_TOGGLE_INVENTORY, 0, 0);
                if (none || IsSpellBarOpen()) Tell(panels.sideBar, platform::UM_TOGGLE_SPELLS), OnMessage(platform::UM_TOGGLE_SPELLS, 0, 0);
            }
            break;
        case 'I':
        case platform::VK_OEM_3:
            Tell(panels.sideBar, platform::UM_TOGGLE_INVENTORY);
            OnMessage(platform::UM_TOGGLE_INVENTORY, 0, 0);
            break;
        case 'B':
        case 'Q':
            Tell(panels.sideBar, platform::UM_TOGGLE_SPELLS);
            OnMessage(platform::UM_TOGGLE_SPELLS, 0, 0);
            break;
        case 'W':
            if (ctrl) {
                // The mode changes first, so the line shown, 94 plus the new value, names the
                // state just reached. The other Ctrl toggles that show a line follow the same
                // order.
                CycleWimpy();
                ShowMessageLine(94 + wimpyMode);
            } else {
                UiMainWindow().PostMessage(platform::UM_TOGGLE_OBJECTIVES, 0, 0);
            }
            break;
        case 'F':
            if (ctrl) {
                CycleFormation();
                ShowMessageLine(97 + formationMode);
            }
            break;
        case 'H':
            if (ctrl) {
                ToggleShowAllHitPoints();
                ShowMessageLine(100 + showAllHitPoints);
            }
            break;
        case 'L':
            if (ctrl) {
                ToggleShowFlyingHP();
                ShowMessageLine(102 + showFlyingHP);
            }
            break;
        case 'U':
            if (ctrl) {
                // The line names the level; the options dialog owns the low bits.
                CycleAutoCasting();
                const uint32_t level = g_viewSettings.autoCasting & 0x38;
                ShowMessageLine(level == 24 ? 219 : level == 56 ? 220 : 218);
            }
            break;
        case 'N':
            if (ctrl) {
                g_viewSettings.showTimeFlow = !g_viewSettings.showTimeFlow;
                // The flag is added to the line number, so off shows 104 and on shows 105.
                ShowMessageLine(104 + g_viewSettings.showTimeFlow);
                UpdateTimeOfDay(1);
            }
            break;
        case 'O':
            if (ctrl) {
                g_viewSettings.smoothing = !g_viewSettings.smoothing;
                ShowMessageLine(106 + g_viewSettings.smoothing);
            }
            break;
        case 'K':
            if (ctrl && main.GetNetworkRole() != NetworkRole::kSinglePlayer) {
                g_viewSettings.heroNames = !g_viewSettings.heroNames;
                ShowMessageLine(367 + g_viewSettings.heroNames);
            }
            break;
        case 'T':
            // DrawFrame draws the statistics only for a network client, so in other roles this
            // changes the setting without a visible effect.
            if (ctrl) g_viewSettings.netStats = !g_viewSettings.netStats;
            break;
        case 'C':
            if (ctrl) {
                g_viewSettings.messageColors = !g_viewSettings.messageColors;
                SelectMessageColors(g_viewSettings.messageColors);
                ShowMessageLine(85 + g_viewSettings.messageColors, true);
            }
            break;
        default:
            // The key codes of F4 to F12 are consecutive, so the shortcut index runs from 0 for F4
            // to 8 for F12.
            if (key >= platform::VK_F4 && key <= platform::VK_F12) UseShortcut(static_cast<int>(key - platform::VK_F4));
            break;
    }
    // Keys handled in this last switch also return 0. Only the group digits and the order letters
    // above report 1.
    return 0;
}
