// The main window's keys. For now every key goes on to the root screen.
#include "platform/messages.h"
#include "shell/main_window.h"

namespace shell {

namespace {
constexpr uint32_t WM_SYSKEYDOWN = 260, WM_SYSKEYUP = 261;
}

intptr_t CMainWindow::OnKeyDown(uintptr_t key, intptr_t lParam) {
    return CDialogHost::WindowProc(platform::WM_KEYDOWN, key, lParam);
}
intptr_t CMainWindow::OnKeyUp(uintptr_t key, intptr_t lParam) {
    return CDialogHost::WindowProc(platform::WM_KEYUP, key, lParam);
}
intptr_t CMainWindow::OnChar(uintptr_t ch, intptr_t lParam) {
    return CDialogHost::WindowProc(platform::WM_CHAR, ch, lParam);
}
intptr_t CMainWindow::OnSysKeyDown(uintptr_t key, intptr_t lParam) {
    return CDialogHost::WindowProc(WM_SYSKEYDOWN, key, lParam);
}
intptr_t CMainWindow::OnSysKeyUp(uintptr_t key, intptr_t lParam) {
    return CDialogHost::WindowProc(WM_SYSKEYUP, key, lParam);
}

}  // namespace shell
