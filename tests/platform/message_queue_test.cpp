// The main window's message queue and music hook as the layers below the
// shell use them.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/input.h"
#include "platform/message_queue.h"

namespace {

using platform::MessageWindow;
using platform::WindowMessage;

// One message is posted again from inside the handler, so the counts before, during and after
// Drain show which pass a message belongs to.
TEST(MessageQueueTest, DrainHandsOverInOrderAndLeavesLaterPostsForTheNextPump) {
    MessageWindow window;
    window.PostMessage(1158, 0, 0);
    window.PostMessage(platform::WM_USER, 1, 20 << 16 | 10);
    window.PostMessage(1127, 3, -1);
    ASSERT_EQ(window.Queue().Size(), 3u);
    EXPECT_EQ(window.Queue().Count(1158), 1u);
    // The shift binds tighter than the or, so lParam is 1310730, with 20 in the high half and 10
    // in the low half.
    EXPECT_EQ(window.Queue().Peek()[1].lParam, 20 << 16 | 10);

    std::vector<WindowMessage> seen;
    // The return value is the number handed over. The repost of 1158 is not part of it: three
    // messages go in, three come out, and one stays queued. A handler that keeps reposting
    // therefore cannot trap the caller in a single Drain.
    const size_t drained = window.Queue().Drain([&](const WindowMessage& m) {
        seen.push_back(m);
        if (m.message == 1158) window.PostMessage(1158, 0, 0);  // answered on the next pass
    });
    EXPECT_EQ(drained, 3u);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].message, 1158u);
    EXPECT_EQ(seen[1].wParam, 1u);
    EXPECT_EQ(seen[2].lParam, -1);
    EXPECT_EQ(window.Queue().Size(), 1u);
    window.Queue().Clear();
    // On a cleared queue the handler must not run at all, so its body is a plain failure.
    EXPECT_EQ(window.Queue().Drain([](const WindowMessage&) { FAIL(); }), 0u);
}

TEST(MessageQueueTest, MusicHookRunsOnlyWhileSet) {
    // The hook lambda captures nothing, so it reports through statics. These outlive one run of
    // the test, which is why calls is zeroed again below.
    static int calls = 0;
    static MessageWindow* given = nullptr;
    calls = 0;
    MessageWindow window;
    window.RunMusicHook();
    window.SetMusicHook([](MessageWindow* w) {
        ++calls;
        given = w;
    });
    window.RunMusicHook();
    window.RunMusicHook();
    window.SetMusicHook(nullptr);
    window.RunMusicHook();
    // Of the four runs, the first comes before a hook is set and the last after it was set to
    // null, which leaves two.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(given, &window);
}

}  // namespace

namespace {

// Records what its window procedure is handed and answers with the message number.
class RecordingWindow : public platform::MessageWindow {
public:
    // The answer is message + 1, so a caller can tell it from the number it sent: SendMessage with
    // 1135 must give 1136.
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        seen.push_back({message, wParam, lParam});
        return static_cast<intptr_t>(message) + 1;
    }
    // Records the event and then passes it to the base class, so the normal handling still takes
    // place.
    void OnWindowEvent(platform::WindowEvent event) override {
        events.push_back(event);
        MessageWindow::OnWindowEvent(event);
    }
    std::vector<WindowMessage> seen;
    std::vector<platform::WindowEvent> events;
};

TEST(MessageWindowTest, PumpTakesPostedMessagesBeforeInputAndStopsAtQuit) {
    using platform::PumpResult;
    platform::HeadlessVideoDevice device;
    RecordingWindow window;
    EXPECT_EQ(window.PumpOneMessage(), PumpResult::None);
    window.SetInputDevice(&device);
    // A click arrives as move, button down and button up. With the focus event and the quit
    // request that makes five inputs, and the posted 1100 makes six pumps. Only five reach
    // WindowProc, because the focus event goes to OnWindowEvent instead.
    device.Script().Click(7, 9);
    device.Script().Window(platform::WindowEvent::FocusLost);
    device.Script().Quit();
    // Pointers travel whole in both parameters.
    static int target;
    window.PostMessage(1100, reinterpret_cast<uintptr_t>(&target), reinterpret_cast<intptr_t>(&target));

    std::vector<PumpResult> results;
    for (PumpResult r; (r = window.PumpOneMessage()) != PumpResult::None;) results.push_back(r);
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(std::count(results.begin(), results.end(), PumpResult::Handled), 6);
    ASSERT_EQ(window.seen.size(), 5u);
    // The window system's quit asks the window to close; only WM_QUIT ends.
    EXPECT_EQ(window.seen[4].message, platform::WM_CLOSE);
    // The message's wParam becomes the quit code, here 5.
    window.PostMessage(platform::WM_QUIT, 5, 0);
    EXPECT_EQ(window.PumpOneMessage(), PumpResult::Quit);
    EXPECT_EQ(window.QuitCode(), 5u);
    EXPECT_EQ(window.seen[0].message, 1100u);
    EXPECT_EQ(reinterpret_cast<int*>(window.seen[0].wParam), &target);
    EXPECT_EQ(reinterpret_cast<int*>(window.seen[0].lParam), &target);
    EXPECT_EQ(window.seen[1].message, platform::WM_MOUSEMOVE);
    EXPECT_EQ(window.seen[2].message, platform::WM_LBUTTONDOWN);
    EXPECT_EQ(window.seen[2].wParam, platform::MK_LBUTTON);
    EXPECT_EQ(window.seen[3].message, platform::WM_LBUTTONUP);
    // The position is packed with x in the low half and y in the high half: 7 | 9 << 16 is 589831.
    EXPECT_EQ(window.seen[3].lParam, 7 | 9 << 16);
    ASSERT_EQ(window.events.size(), 1u);
    EXPECT_EQ(window.events[0], platform::WindowEvent::FocusLost);

    // SendMessage returns the window procedure's own answer and leaves nothing in the queue,
    // unlike PostMessage.
    EXPECT_EQ(window.SendMessage(1135, 0, 0), 1136);
    EXPECT_EQ(window.Queue().Size(), 0u);
}

}  // namespace
