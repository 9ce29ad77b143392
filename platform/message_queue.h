#pragma once
// The main window's message queue and music hook, as the layers below the
// shell see the window: they post messages to it (the music player, the
// mouse pointer, the server log) and the window's pump drains them on the
// main thread. The shell's main window derives from MessageWindow.
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/messages.h"
#include "platform/screen_object.h"

namespace platform {

class VideoDevice;
enum class WindowEvent;

struct WindowMessage {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// Safe to post to from any thread; a post wakes the thread waiting for one.
class MessageQueue {
public:
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Takes the oldest message; false when none waits.
    bool Take(WindowMessage& out);
    // Hands every message posted so far to the handler, oldest first, and
    // removes it; messages the handler posts wait for the next drain.
    size_t Drain(const std::function<void(const WindowMessage&)>& handler);
    // The waiting messages without removing them (tests).
    std::vector<WindowMessage> Peek() const;
    size_t Count(uint32_t message) const;
    size_t Size() const;
    void Clear();

    // Blocks until a message waits or timeoutMs of real time pass (negative:
    // no limit); true when one waits.
    bool WaitForPost(int32_t timeoutMs);
    // For a thread that blocks somewhere else (the window system's own
    // wait): BeginOutsideWait says false when a message already waits;
    // otherwise the next Post calls the waker once, until EndOutsideWait.
    bool BeginOutsideWait();
    void EndOutsideWait();
    // Called on the posting thread with the queue locked, so it must not
    // post; an empty one clears it.
    void SetWaker(std::function<void()> waker);

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<WindowMessage> messages_;
    std::function<void()> waker_;
    bool outsideWaiter_ = false;
};

// What one pump step did.
enum class PumpResult { None, Handled, Quit };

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

    // The window's own handling of one message; the base handles none.
    virtual intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Handles the message at once and gives its result.
    intptr_t SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return WindowProc(message, wParam, lParam);
    }
    // Input comes from this device's stream once no posted message waits;
    // null: posted messages only.
    void SetInputDevice(VideoDevice* device);
    VideoDevice* GetInputDevice() const { return inputDevice_; }
    // One message: the oldest posted one, else the next input event as its
    // window message. WM_QUIT is not handed on; its wParam is QuitCode().
    PumpResult PumpOneMessage();
    uintptr_t QuitCode() const { return quitCode_; }
    // Blocks until a message is posted (from any thread), the input device
    // has an event, or the current clock reaches deadlineMs (TimeMs64;
    // kNoDeadline: none), whichever comes first. True when work waits.
    // The wait is real time whatever the clock, so under a clock moved by
    // hand the idle handler should ask to run again rather than wait.
    static constexpr uint64_t kNoDeadline = UINT64_MAX;
    bool WaitForWork(uint64_t deadlineMs);
    // Caps every blocking wait (ms, 0: none), so a flag raised where no
    // post can come from (a signal handler) is seen within the cap.
    static void SetWaitSlice(int32_t ms);
    // A window event of the input stream; the base passes it to the device.
    virtual void OnWindowEvent(WindowEvent event);

    // The screen the pointer looks in for hover hints; may be null.
    void SetRootScreen(ScreenObject* screen) { rootScreen_ = screen; }
    ScreenObject* GetRootScreen() const { return rootScreen_; }

private:
    MessageQueue queue_;
    MusicHook musicHook_ = nullptr;
    VideoDevice* inputDevice_ = nullptr;
    ScreenObject* rootScreen_ = nullptr;
    uintptr_t quitCode_ = 0;
};

}  // namespace platform
