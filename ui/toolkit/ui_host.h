#pragma once
// The main window as the toolkit reaches it: posting and sending messages,
// the Shift flag, the screen flags and the system cursor. The shell installs
// its main window; without one, a CRootWindow hands posted messages and the
// display's input to a root screen (tests, viewers).
#include <cstdint>

#include "platform/message_queue.h"

class CVisualObject;

class IUiMainWindow {
public:
    virtual ~IUiMainWindow() = default;
    virtual bool PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual intptr_t SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual bool IsShiftDown() const = 0;
    virtual uint32_t GetScreenFlags() const = 0;
    // The system cursor in screen pixels.
    virtual void GetCursorPos(int32_t& x, int32_t& y) const = 0;
};

// Null restores the built-in window (which has no root screen). A window
// that is a MessageWindow becomes the video layer's g_mainWindow too.
void SetUiMainWindow(IUiMainWindow* window);
IUiMainWindow& UiMainWindow();

// A main window of its own: every message it handles goes to the root
// screen's OnMessage, and it keeps the Shift and Ctrl flags from the keys
// and g_leftButtonHeld from the left button. WM_CLOSE (the window closed)
// ends its loop.
class CRootWindow : public platform::MessageWindow, public IUiMainWindow {
public:
    // Also the screen the pointer looks in for hints.
    void SetRoot(CVisualObject* root);
    CVisualObject* GetRoot() const { return m_pRoot; }
    // Virtual so that a main window keeping the flags itself gets the
    // dialog host's changes.
    virtual void SetScreenFlags(uint32_t flags) { m_screenFlags = flags; }

    bool PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        return MessageWindow::PostMessage(message, wParam, lParam);
    }
    intptr_t SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        return WindowProc(message, wParam, lParam);
    }
    bool IsShiftDown() const override { return m_shift; }
    bool IsCtrlDown() const { return m_ctrl; }
    uint32_t GetScreenFlags() const override { return m_screenFlags; }
    void GetCursorPos(int32_t& x, int32_t& y) const override;

    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void OnWindowEvent(platform::WindowEvent event) override;
    // Pumps until nothing waits; false when a quit came.
    bool PumpAll();

private:
    CVisualObject* m_pRoot = nullptr;
    uint32_t m_screenFlags = 0;
    bool m_shift = false, m_ctrl = false;
    int32_t m_lastX = 0, m_lastY = 0;  // cursor of the last mouse message
};
