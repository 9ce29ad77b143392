// The chat line: typing and wrapping, deleting, name completion, recall,
// and what the main window sends for each kind of message.
#include "tests/ui/dialog_fixture.h"
#include "tests/ui/fake_client_state.h"
#include "tests/ui/screens/fake_screen_client.h"
#include "ui/screens/chat_window.h"

namespace {

using namespace ui_test;

// 20 letters of 6 pixels and the caret fit in 132 pixels; the 21st wraps.
constexpr int kLineWidth = 21 * kGlyphAdvance + 1;

class ChatWindowTest : public DialogTest {
protected:
    // A player's index in this list is the number expected in a sent message: Alric 1, alba 2, Bot
    // 3, Al 4. Al stands after Alric, so a prefix match and a whole-name match give different
    // players.
    void SetUp() override {
        DialogTest::SetUp();
        client.players = {{"", 0}, {"Alric", 0}, {"alba", 0}, {"Bot", 1}, {"Al", 0}};
    }
    // The follow-up is set once and still runs after each Reopen; it passes the closed window and
    // its result on to be sent.
    CChatWindow* Open() {
        auto* chat = Add(new CChatWindow(1200, 0, 0, kLineWidth, 30));
        host.SetFollowUp(chat, [](CDialogScreen& d, int32_t r) { SendChatFromWindow(static_cast<CChatWindow&>(d), r); });
        chat->Show();
        return chat;
    }
    // Closing takes the window off the root but keeps the object, and with it the messages that Up
    // recalls.
    void Reopen(CChatWindow* chat) {
        root.AddChild(chat);
        chat->Show();
    }
    FakeClientState state;
    FakeScreenClient client;
};

TEST_F(ChatWindowTest, LongWordsWrapAtALateBlankOnlyAndTheThirdLineStopsInput) {
    CChatWindow* chat = Open();
    CChatLine* line = chat->Line();
    // The 21st letter, t, no longer fits: qrs moves down and tu follows it. The blank stays at the
    // end of the finished line.
    HostType("abcdefghijklmnop qrstu");  // blank at 16: the word after it moves down
    ASSERT_EQ(line->Lines(), std::vector<std::string>{"abcdefghijklmnop "});
    EXPECT_EQ(line->Current(), "qrstu");
    line->Reset();
    HostType("abc defghijklmnopqrstu");  // blank at 3: the whole line moves up
    ASSERT_EQ(line->Lines().size(), 1u);
    EXPECT_GT(line->Lines()[0].size(), 4u);
    // Joining both lines shows that no letter was lost or doubled, wherever the break fell.
    EXPECT_EQ(line->Lines()[0] + line->Current(), "abc defghijklmnopqrstu");
    EXPECT_NE(line->Current()[0], ' ');
    // The second line already holds the letters that wrapped, so 40 more fill it and the third,
    // and the surplus is dropped.
    HostType(std::string(40, 'x'));
    EXPECT_EQ(line->Lines().size(), 2u);
    const std::string full = line->Current();
    HostType("y");  // full: dropped
    EXPECT_EQ(line->Current(), full);
    EXPECT_EQ(line->Lines().size(), 2u);
    HostKey(platform::VK_BACK);
    EXPECT_EQ(line->Current().size(), full.size() - 1);
    EXPECT_GT(state.dirty, 0);
}

TEST_F(ChatWindowTest, BackspaceWalksBackIntoThePreviousLineAndCtrlTakesAWord) {
    CChatWindow* chat = Open();
    CChatLine* line = chat->Line();
    HostType("abcdefghijklmnop qrstu");
    // The fifth Backspace empties the lower line, and the finished line becomes the current one
    // again, its trailing blank included.
    for (int i = 0; i < 5; ++i) HostKey(platform::VK_BACK);
    EXPECT_EQ(line->Current(), "abcdefghijklmnop ");
    EXPECT_TRUE(line->Lines().empty());
    line->Reset();
    HostType("go north, now");
    // Control stays down for both Backspaces and is released at the end.
    Input().Key(platform::VK_CONTROL);
    HostKey(platform::VK_BACK);
    EXPECT_EQ(line->Current(), "go north,");  // the word and the blank before it
    HostKey(platform::VK_BACK);
    EXPECT_EQ(line->Current(), "go north");  // a separator alone
    Input().KeyUp(platform::VK_CONTROL);
    PumpHost();
}

TEST_F(ChatWindowTest, TabCompletesTheFirstMatchingPlayerIgnoringCase) {
    struct Case {
        const char* typed;
        const char* want;
    };
    // List order decides, so -al gives Alric although Al matches exactly. Only the last word is
    // completed, in the player's own spelling, and an empty word is left alone.
    const Case cases[] = {
        {"-al", "-Alric"}, {"-alb", "-alba"}, {"hi =bo", "hi =bo"},  // a computer player is never offered
        {"hi ALR", "hi Alric"}, {"zz", "zz"}, {"hi ", "hi "},
    };
    CChatWindow* chat = Open();
    for (const Case& c : cases) {
        chat->Line()->Reset();
        HostType(c.typed);
        HostKey(platform::VK_TAB);
        EXPECT_EQ(chat->Line()->Current(), c.want) << c.typed;
    }
}

TEST_F(ChatWindowTest, SentMessagesGoByTheirFirstCharacterAndUpRecallsThem) {
    struct Case {
        const char* typed;
        FakeScreenClient::Chat want;
    };
    // A leading - with a player's whole name, in either case, sends 2 and the player's index, and
    // the text keeps the blank after the name. Without such a name it sends 1 and everything after
    // the sign. A leading = sends 3, plain text 0. A name alone still sends an empty text.
    const Case cases[] = {
        {"-Alric hello", {" hello", 2, 1}},
        {"-Al hello", {" hello", 2, 4}},     // the whole name, not the start of Alric
        {"-Alrichard x", {"Alrichard x", 1, 0}},  // no player's whole name
        {"-alba", {"", 2, 2}},
        {"=all of you", {"all of you", 3, 0}},
        {"plain", {"plain", 0, 0}},
    };
    CChatWindow* chat = Open();
    for (const Case& c : cases) {
        client.chats.clear();
        // No Reset is needed: the reopened window starts with an empty line.
        HostType(c.typed);
        HostKey(platform::VK_RETURN);
        ASSERT_EQ(client.chats.size(), 1u) << c.typed;
        EXPECT_EQ(client.chats[0], c.want) << c.typed;
        EXPECT_FALSE(chat->IsOpen());
        Reopen(chat);
    }
    HostKey(platform::VK_UP);
    EXPECT_EQ(chat->Line()->Current(), "plain");
    HostKey(platform::VK_ESCAPE);
    client.chats.clear();
    PumpHost();
    EXPECT_TRUE(client.chats.empty());
    // Escape took the window off the root, so the test frees it.
    delete chat;
}

TEST_F(ChatWindowTest, TheCaretBlinksJustOverHalfASecondAndTheWindowSitsAboveTheBars) {
    CChatWindow* chat = Open();
    CChatLine* line = chat->Line();
    ASSERT_TRUE(line->IsCaretOn());
    clock.Advance(500);
    chat->OnMessage(platform::UM_FRAME, 0, 0);
    // The caret changes only once more than 500 ms have passed: at 500 it is still on, at 501 it
    // is off.
    EXPECT_TRUE(line->IsCaretOn());
    clock.Advance(1);
    chat->OnMessage(platform::UM_FRAME, 0, 0);
    EXPECT_FALSE(line->IsCaretOn());

    client.bars = 90;
    client.viewBottom = 480;
    const int32_t h = chat->GetRect().Height();
    chat->UpdateLayout();
    // The lower edge lies on top of the open bars, at 480 - 90 = 390, and the height must not
    // change.
    EXPECT_EQ(chat->GetRect().top, 480 - 90 - h);
    EXPECT_EQ(chat->GetRect().Height(), h);
}

}  // namespace
