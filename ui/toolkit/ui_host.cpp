/*
 * Connects the window's messages to the screen on display and keeps the state that screens ask for
 * between messages. WindowProc first updates the modifier keys, the last pointer position and the
 * pressed item, then hands the message to the root, so a handler already sees the new state. The
 * carried slot has two uses: with an item it describes what is on the pointer, and without one it
 * remembers what the left button went down on. The window owns the carried cursor but not the
 * item.
 */
#include "ui/toolkit/ui_host.h"

#include <string>

#include "media/cursors.h"
#include "media/video.h"
#include "platform/input.h"
#include "platform/log.h"
#include "resources/res_file.h"
#include "ui/toolkit/visual_object.h"

namespace {

CRootWindow g_builtInWindow;
IUiMainWindow* g_uiMainWindow = nullptr;

}  // namespace

void SetUiMainWindow(IUiMainWindow* window) {
    // A null window makes UiMainWindow fall back on the built-in one; g_mainWindow becomes null
    // then, and also for a window that is no MessageWindow.
    g_uiMainWindow = window;
    // The pointer reaches the same window through the video layer's seam.
    g_mainWindow = dynamic_cast<platform::MessageWindow*>(window);
}

IUiMainWindow& UiMainWindow() { return g_uiMainWindow ? *g_uiMainWindow : g_builtInWindow; }

void IUiMainWindow::SendToRoot(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
    if (CVisualObject* root = GetRoot()) root->OnMessage(message, wParam, lParam);
}

void IUiMainWindow::NotePressedItem(int index, int kind, CVisualObject* panel) {
    // While an item is carried, the slot's index and kind say where it came from and must not be
    // overwritten.
    if (GetCarriedItem().item) return;
    SetCarriedItem(nullptr, index, nullptr, kind);
    m_pressedPanel = index >= 0 ? panel : nullptr;
}

void IUiMainWindow::OfferMoveToPressedPanel(uintptr_t keys, intptr_t lParam) {
    if (!(keys & platform::MK_LBUTTON) || !m_pressedPanel) return;
    CVisualObject* panel = m_pressedPanel;
    // The panel pointer can outlast the press it was noted for, since clearing the carried item
    // resets the index but not the panel. A negative index therefore means there is nothing to
    // offer.
    if (GetCarriedItem().item || PressedItem(GetCarriedItem().kind) < 0) return;
    panel->OnMessage(platform::WM_MOUSEMOVE, keys, lParam);
}

int IUiMainWindow::PressedItem(int kind) const {
    const CarriedItem& c = GetCarriedItem();
    return !c.item && c.kind == kind ? c.index : -1;
}

CRootWindow::~CRootWindow() { delete m_carried.cursor; }

void CRootWindow::SetCarriedItem(CClientItem* item, int index, const char* pictureName, int kind) {
    // The old cursor may still be the selected one, so it is deleted last, after the new or the
    // default cursor has taken its place.
    CAnimatedCursor* previous = m_carried.cursor;
    m_carried = CarriedItem{item, index, kind, pictureName ? pictureName : "", nullptr};
    const std::string& name = m_carried.cursorName;
    // The name comes from server values: a missing picture leaves the pointer as it is.
    CResFile probe;
    if (!name.empty() && probe.Open(name.c_str(), CFile::modeRead)) {
        probe.Close();
        // Held at its centre (40, 40 of an item's 80 x 80 picture), where it drops.
        m_carried.cursor = new CAnimatedCursor(name.c_str(), kFrameCentre, kFrameCentre, kNeverAdvances);
        m_carried.cursor->Select();
    } else if (!name.empty()) {
        platform::LogWarning(name + ": item picture not found, default cursor kept");
    }
    // The pointer never keeps a deleted picture.
    if (previous && !m_carried.cursor && g_cursorDefault) g_cursorDefault->Select();
    delete previous;
}

void CRootWindow::ClearCarriedItem() {
    // Selected before the delete, so the pointer is not left with a deleted picture.
    if (m_carried.cursor && g_cursorDefault) g_cursorDefault->Select();
    delete m_carried.cursor;
    m_carried = CarriedItem{};
}

void CRootWindow::SetRoot(CVisualObject* root) {
    m_pRoot = root;
    SetRootScreen(root);
}

void CRootWindow::ClipCursorToView() {
    platform::VideoDevice* device = GetInputDevice();
    const CVisualObject* view = m_pRoot ? m_pRoot->FindChild(1) : nullptr;
    if (!device || !view) return;
    const CRect r = view->ScreenRect();
    const platform::CursorRect clip{r.left, r.top, r.right, r.bottom};
    device->ConfineCursor(&clip);
}

void CRootWindow::RestoreClipCursor() {
    if (platform::VideoDevice* device = GetInputDevice()) device->ConfineCursor(nullptr);
}

void CRootWindow::GetCursorPos(int32_t& x, int32_t& y) const {
    if (platform::VideoDevice* d = GetInputDevice()) {
        x = d->CursorX();
        y = d->CursorY();
        return;
    }
    // Without a display device, the position from the last mouse message stands in.
    x = m_lastX;
    y = m_lastY;
}

intptr_t CRootWindow::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == platform::WM_CLOSE) {
        // The root is not told of the close; the posted quit is what makes PumpAll return false.
        PostMessage(platform::WM_QUIT, 0, 0);
        return 0;
    }
    if (message == platform::WM_KEYDOWN || message == platform::WM_KEYUP) {
        const bool down = message == platform::WM_KEYDOWN;
        if (wParam == platform::VK_SHIFT) m_shift = down;
        if (wParam == platform::VK_CONTROL) m_ctrl = down;
        if (wParam == platform::VK_MENU) m_alt = down;
    } else if (message >= platform::WM_MOUSEMOVE && message <= platform::WM_RBUTTONDBLCLK) {
        m_lastX = platform::PointParamX(lParam);
        m_lastY = platform::PointParamY(lParam);
        // Forgets the old press before the root sees this one, so that the panel hit can note its
        // own item. After the root's handling it would wipe out that note.
        if (message == platform::WM_LBUTTONDOWN) NotePressedItem(-1, -1);
        // The root still gets the same move below, so the noted panel may see it twice.
        if (message == platform::WM_MOUSEMOVE) OfferMoveToPressedPanel(wParam, lParam);
        // The second press of a double click arrives as a double-click message in place of a
        // button-down, so it counts as held too.
        if (message == platform::WM_LBUTTONDOWN || message == platform::WM_LBUTTONDBLCLK) g_leftButtonHeld = 1;
        if (message == platform::WM_LBUTTONUP) g_leftButtonHeld = 0;
    }
    return m_pRoot ? m_pRoot->OnMessage(message, wParam, lParam) : 0;
}

void CRootWindow::OnWindowEvent(platform::WindowEvent event) {
    // The releases of keys held while the focus left never arrive.
    if (event == platform::WindowEvent::FocusLost) m_shift = m_ctrl = m_alt = false;
    MessageWindow::OnWindowEvent(event);
}

bool CRootWindow::PumpAll() {
    for (;;) {
        switch (PumpOneMessage()) {
            case platform::PumpResult::None: return true;
            case platform::PumpResult::Quit: return false;
            // Leaves only the switch; the loop goes on to the next message.
            case platform::PumpResult::Handled: break;
        }
    }
}
