// The main window's message queue and music hook as the layers below the
// shell use them.
#include <gtest/gtest.h>

#include "platform/message_queue.h"

namespace {

using platform::MessageWindow;
using platform::WindowMessage;

TEST(MessageQueueTest, DrainHandsOverInOrderAndLeavesLaterPostsForTheNextPump) {
    MessageWindow window;
    window.PostMessage(1158, 0, 0);
    window.PostMessage(platform::WM_USER, 1, 20 << 16 | 10);
    window.PostMessage(1127, 3, -1);
    ASSERT_EQ(window.Queue().Size(), 3u);
    EXPECT_EQ(window.Queue().Count(1158), 1u);
    EXPECT_EQ(window.Queue().Peek()[1].lParam, 20 << 16 | 10);

    std::vector<WindowMessage> seen;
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
    EXPECT_EQ(window.Queue().Drain([](const WindowMessage&) { FAIL(); }), 0u);
}

TEST(MessageQueueTest, MusicHookRunsOnlyWhileSet) {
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
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(given, &window);
}

}  // namespace
