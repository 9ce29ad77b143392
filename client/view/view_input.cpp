// The mission screen's tick, its message table, and its mouse and keys.
#include <algorithm>
#include <vector>

#include "client/view/game_view.h"
#include "media/mouse_pointer.h"
#include "ui/toolkit/ui_host.h"

namespace {

bool MissionMode() { return UiMainWindow().GetScreenFlags() == 1; }

}  // namespace

int CGameView::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (const int result = CVisualObject::OnMessage(msg, wParam, lParam)) return result;
    switch (msg) {
        case kMsgTick:
            Tick();
            TickMessageLog();
            return 0;
        case kMsgFrame:
            DrawFrame();
            return 0;
        case kMsgCancel:
            CancelOrDeselect();
            return 1;
        case kMsgScrollTo:
            ScrollTo(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
            return 1;
        case kMsgCommandButton:
            SetCommandMode(static_cast<int>(wParam) + 1);
            return 1;
        case kMsgToggleInventory:
        case kMsgToggleSpells:
            if (msg == kMsgToggleInventory)
                IsInventoryOpen() ? CloseInventory() : OpenInventory();
            else
                IsSpellBarOpen() ? CloseSpellBar() : OpenSpellBar();
            if (g_mousePointer.IsRubberBandActive()) {
                g_mousePointer.EndRubberBand();
                BringCursorUpToDate();
                HandleClick(g_mousePointer.GetX() - ScreenRect().left, g_mousePointer.GetY() - ScreenRect().top);
            }
            return 1;
        case kMsgAmbient:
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
    bool selectionChanged = TickObjects();
    AgeFlashes();
    selectionChanged = UpdateObjectsFog() || selectionChanged;
    if (selectionChanged) UpdateSelection();
    TickEffects();
}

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
    const int32_t tx = dx / 8, ty = dy / 8;
    if (tx != 0 || ty != 0) {
        OnMessage(kMsgScrollTo, static_cast<uintptr_t>(scrollX + tx), scrollY + ty);
        rightDragged = 1;
    }
    return 1;
}

// Stand-in for the cursor choice of every frame: the hover search, then the
// cursor a click acts by.
void CGameView::BringCursorUpToDate() { clickCursor = ChooseCursor(ObjectUnderCursor()); }

int CGameView::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (!MissionMode()) return 0;
    if (!g_mousePointer.IsRubberBandActive()) g_mousePointer.BeginRubberBand(x, y);
    return 1;
}

int CGameView::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) { return OnLButtonDown(keys, x, y); }

int CGameView::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!MissionMode()) return 0;
    if (g_mousePointer.IsRubberBandActive()) {
        g_mousePointer.EndRubberBand();
        BringCursorUpToDate();
        HandleClick(x - ScreenRect().left, y - ScreenRect().top);
    }
    return 1;
}

int CGameView::OnRButtonDown(uint32_t, int32_t, int32_t) {
    if (!TestFlags(VOF_ACTIVE)) SetActive(1);
    return 1;
}

int CGameView::OnRButtonUp(uint32_t, int32_t, int32_t) {
    if (MissionMode() && rightDragged == 0) OnMessage(kMsgCancel, 0, 0);
    rightDragged = 0;
    if (TestFlags(VOF_ACTIVE)) SetActive(0);
    return 1;
}

int CGameView::OnChar(uint32_t) { return (UiMainWindow().GetScreenFlags() & 8) ? 0 : 1; }

int CGameView::OnKeyDown(uint32_t key) {
    if (!MissionMode()) return 0;
    if (chatOpen) return 0;
    const ViewSettings& s = g_viewSettings;
    if (key >= '0' && key <= '9') {
        const int32_t n = static_cast<int32_t>(key - '0');
        if (s.ctrl && s.shift)
            AddSelectionToGroup(n);
        else if (s.ctrl)
            AssignGroup(n);
        else if (s.alt)
            SelectGroupAndCenter(n);
        else
            SelectGroup(n);
        return 1;
    }
    if (!s.ctrl && selectedCount > 0 && (commandFlags & 0x24) == 0) {
        int32_t mode = 0;
        switch (key) {
            case 'A': mode = 1; break;
            case 'M': mode = 2; break;
            case 'G': mode = 3; break;
            case 'D': mode = 4; break;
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
        case platform::VK_RETURN: chatOpen = true; break;
        case platform::VK_LEFT: ScrollX(-1); break;
        case platform::VK_UP: ScrollY(-1); break;
        case platform::VK_RIGHT: ScrollX(1); break;
        case platform::VK_DOWN: ScrollY(1); break;
        case 'E': SelectAllOwnUnits(); break;
        case 'W':
            if (s.ctrl) {
                CycleWimpy();
                ShowMessageLine(94 + wimpyMode);
            }
            break;
        case 'F':
            if (s.ctrl) {
                CycleFormation();
                ShowMessageLine(97 + formationMode);
            }
            break;
        case 'H':
            if (s.ctrl) {
                ToggleShowAllHitPoints();
                ShowMessageLine(100 + showAllHitPoints);
            }
            break;
        case 'L':
            if (s.ctrl) {
                ToggleShowFlyingHP();
                ShowMessageLine(102 + showFlyingHP);
            }
            break;
        case 'U':
            if (s.ctrl) {
                // The line names the level; the options dialog owns the low bits.
                CycleAutoCasting();
                const uint32_t level = g_viewSettings.autoCasting & 0x38;
                ShowMessageLine(level == 24 ? 219 : level == 56 ? 220 : 218);
            }
            break;
        case 'N':
            if (s.ctrl) {
                g_viewSettings.showTimeFlow = !g_viewSettings.showTimeFlow;
                ShowMessageLine(104 + g_viewSettings.showTimeFlow);
                UpdateTimeOfDay(1);
            }
            break;
        case 'O':
            if (s.ctrl) {
                g_viewSettings.smoothing = !g_viewSettings.smoothing;
                ShowMessageLine(106 + g_viewSettings.smoothing);
            }
            break;
        case 'K':
            if (s.ctrl && s.role != 2) {
                g_viewSettings.heroNames = !g_viewSettings.heroNames;
                ShowMessageLine(367 + g_viewSettings.heroNames);
            }
            break;
        case 'T':
            if (s.ctrl) g_viewSettings.netStats = !g_viewSettings.netStats;
            break;
        case 'C':
            if (s.ctrl) {
                g_viewSettings.messageColors = !g_viewSettings.messageColors;
                ShowMessageLine(85 + g_viewSettings.messageColors, true);
            }
            break;
        default: break;
    }
    return 0;
}
