#include "ui/toolkit/ui_host.h"

#include "media/video.h"
#include "platform/input.h"
#include "ui/toolkit/visual_object.h"

namespace {

CRootWindow g_builtInWindow;
IUiMainWindow* g_uiMainWindow = nullptr;

}  // namespace

void SetUiMainWindow(IUiMainWindow* window) {
    g_uiMainWindow = window;
    // The pointer reaches the same window through the video layer's seam.
    g_mainWindow = dynamic_cast<platform::MessageWindow*>(window);
}

IUiMainWindow& UiMainWindow() { return g_uiMainWindow ? *g_uiMainWindow : g_builtInWindow; }

void CRootWindow::SetRoot(CVisualObject* root) {
    m_pRoot = root;
    SetRootScreen(root);
}

void CRootWindow::GetCursorPos(int32_t& x, int32_t& y) const {
    if (platform::VideoDevice* d = GetInputDevice()) {
        x = d->CursorX();
        y = d->CursorY();
        return;
    }
    x = m_lastX;
    y = m_lastY;
}

intptr_t CRootWindow::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == platform::WM_CLOSE) {
        PostMessage(platform::WM_QUIT, 0, 0);
        return 0;
    }
    if (message == platform::WM_KEYDOWN || message == platform::WM_KEYUP) {
        const bool down = message == platform::WM_KEYDOWN;
        if (wParam == platform::VK_SHIFT) m_shift = down;
        if (wParam == platform::VK_CONTROL) m_ctrl = down;
    } else if (message >= platform::WM_MOUSEMOVE && message <= platform::WM_RBUTTONDBLCLK) {
        m_lastX = platform::PointParamX(lParam);
        m_lastY = platform::PointParamY(lParam);
        if (message == platform::WM_LBUTTONDOWN || message == platform::WM_LBUTTONDBLCLK) g_leftButtonHeld = 1;
        if (message == platform::WM_LBUTTONUP) g_leftButtonHeld = 0;
    }
    return m_pRoot ? m_pRoot->OnMessage(message, wParam, lParam) : 0;
}

void CRootWindow::OnWindowEvent(platform::WindowEvent event) {
    // The releases of keys held while the focus left never arrive.
    if (event == platform::WindowEvent::FocusLost) m_shift = m_ctrl = false;
    MessageWindow::OnWindowEvent(event);
}

bool CRootWindow::PumpAll() {
    for (;;) {
        switch (PumpOneMessage()) {
            case platform::PumpResult::None: return true;
            case platform::PumpResult::Quit: return false;
            case platform::PumpResult::Handled: break;
        }
    }
}
