#pragma once
// The main window's message queue and music hook, as the layers below the
// shell see the window: they post messages to it (the music player, the
// mouse pointer, the server log) and the window's pump drains them on the
// main thread. The shell's main window derives from MessageWindow.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/messages.h"
#include "platform/screen_object.h"

namespace platform {

struct WindowMessage {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

class MessageQueue {
public:
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Hands every message posted so far to the handler, oldest first, and
    // removes it; messages the handler posts wait for the next drain.
    size_t Drain(const std::function<void(const WindowMessage&)>& handler);
    // The waiting messages without removing them (tests).
    std::vector<WindowMessage> Peek() const;
    size_t Count(uint32_t message) const;
    size_t Size() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<WindowMessage> messages_;
};

class MessageWindow {
public:
    using MusicHook = void (*)(MessageWindow* window);

    virtual ~MessageWindow() = default;
    bool PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        queue_.Post(message, wParam, lParam);
        return true;
    }
    MessageQueue& Queue() { return queue_; }
    const MessageQueue& Queue() const { return queue_; }

    // Null clears the hook.
    void SetMusicHook(MusicHook hook) { musicHook_ = hook; }
    MusicHook GetMusicHook() const { return musicHook_; }
    // What the pointer's update and long loads call once per pass.
    void RunMusicHook() {
        if (musicHook_) musicHook_(this);
    }

    // The screen the pointer looks in for hover hints; may be null.
    void SetRootScreen(ScreenObject* screen) { rootScreen_ = screen; }
    ScreenObject* GetRootScreen() const { return rootScreen_; }

private:
    MessageQueue queue_;
    MusicHook musicHook_ = nullptr;
    ScreenObject* rootScreen_ = nullptr;
};

}  // namespace platform
