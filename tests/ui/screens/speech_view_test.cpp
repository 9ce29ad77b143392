// The talk view: speech file names by key form, the parts played one by one,
// and the end of a talk asking for its tips once.
#include "platform/messages.h"
#include "tests/ui/dialog_fixture.h"
#include "tests/ui/fake_client_state.h"
#include "tests/ui/screens/fake_screen_client.h"
#include "ui/screens/speech_view.h"
#include "ui/toolkit/text_list.h"

namespace {

using namespace ui_test;

// Checks how a speech file name is put together: a folder chosen by the key's leading word, the
// speaker in four digits, a letter, the key's number padded to three, then p and the part in two
// digits. So talk7, speaker 31, part 2 gives npc\0031t007p02, with t standing in when the letter
// is 0.
TEST(SpeechFileNameTest, KeyFormsLettersAndOverride) {
    struct Case {
        const char* key;
        int32_t speaker;
        char letter;
        int32_t part;
        const char* sound;
        const char* want;
    };
    // The less obvious rows: a long number is cut to five digits (123456 gives 12345), about keeps
    // t although m is passed, and the town keys leave out the character right after the word, so
    // keeper2 gives 000 and guard1x gives 00x. An unknown word such as story gives an empty name,
    // and a sound given outright replaces the built name.
    const Case cases[] = {
        {"talk7", 31, 0, 2, "", "npc\\0031t007p02"},
        {"talk7", 31, 's', 2, "", "npc\\0031s007p02"},
        {"talk123456", 1, 'f', 1, "", "npc\\0001f12345p01"},
        {"about", 5, 'm', 1, "", "about\\0005t000p01"},
        {"accept3", 12, 0, 4, "", "accept\\0012t003p04"},
        {"reject42", 12, 'a', 1, "", "reject\\0012a042p01"},
        {"keeper2", 40, 0, 3, "", "town\\0040t000p03"},
        {"guard1x", 40, 0, 3, "", "town\\0040t00xp03"},
        {"shopman", 2, 0, 1, "", "town\\0002t000p01"},
        {"story", 2, 0, 1, "", ""},
        {"talk7", 31, 0, 2, "my own", "my own"},
    };
    for (const Case& c : cases) EXPECT_EQ(SpeechFileName(c.key, c.speaker, c.letter, c.part, c.sound), c.want) << c.key;
    // Both flags together have a letter of their own, s, so the pair must be tested before either
    // single flag.
    const std::pair<int32_t, char> letters[] = {{kPictureFemale | kPictureMage, 's'}, {kPictureFemale, 'a'}, {kPictureMage, 'm'}, {0, 'f'}};
    for (auto [flags, letter] : letters) EXPECT_EQ(SpeechLetter(flags), letter) << flags;
}

class SpeechViewTest : public DialogTest {
protected:
    void TearDown() override {
        g_MissionText.Empty();
        DialogTest::TearDown();
    }
    std::string Text(CSpeechView& v) { return v.Paragraph(); }
    // Reads what the text box holds, which can differ from Paragraph. The cast is unchecked, so
    // kTextId has to stay a CTextBox.
    std::string BoxText(CSpeechView& v) {
        return static_cast<CTextBox*>(v.FindChild(CSpeechView::kTextId))->GetFullText();
    }
    FakeClientState state;
    FakeScreenClient client;
};

TEST_F(SpeechViewTest, PartsPlayInTurnAndTheEndAsksForTheTipsOnce) {
    g_MissionText = CString(
        "#talk7\r\n<part=1 npc=00031 tips=00004 tune=00003>\r\nHello.\r\n<part=2 npc=00031 iamfemale>\r\nLady.\r\n"
        "<part=2 npc=00031>\r\nSir.\r\n<part=4 npc=00031>\r\nNever.\r\n#other\r\n");
    // Part 2 comes in two forms; this flag selects the iamfemale one, so "Lady." is expected and
    // "Sir." is passed over.
    state.heroFlags = kPictureFemale;
    state.typeFlags[21] = kPictureFemale | kPictureMage;
    CSpeechView* view = MakeSpeechView("TALK7");  // the key is lower-cased for the search only
    ASSERT_TRUE(view->HasSpeaker());
    // Stays 0 until the follow-up runs, which is how the test sees that Esc did not close the
    // talk.
    int32_t closedWith = 0;
    host.SetFollowUp(view, [&](CDialogScreen&, int32_t r) { closedWith = r; }, true);
    host.ShowDialog(view);
    EXPECT_EQ(Text(*view), "Hello.");
    EXPECT_EQ(view->SpeechFile(), "");  // "TALK7" has no lower-case form to name a file
    EXPECT_EQ(client.tracks, std::vector<int32_t>{3});

    HostKey(platform::VK_ESCAPE);  // Esc goes on, it never cancels
    EXPECT_EQ(Text(*view), "Lady.");
    EXPECT_EQ(state.asked, std::vector<int32_t>{21});
    // The portrait is asked for once per part, even though the speaker is the same.
    EXPECT_EQ(client.portraits, (std::vector<int32_t>{31, 31}));
    EXPECT_EQ(closedWith, 0);

    HostKey(platform::VK_RETURN);  // part 3 has no tag: the talk is over though part 4 exists
    EXPECT_EQ(closedWith, int32_t(platform::UM_OK));
    // The 4 comes from tips=00004 in the first part's tag, and a single message is expected for
    // the whole talk.
    EXPECT_EQ(root.Of(platform::UM_SHOW_TIP), (std::vector<Message>{{platform::UM_SHOW_TIP, 4, 0}}));
}

TEST_F(SpeechViewTest, SpeechFilesFollowTheKeyAndTheSoundTag) {
    g_MissionText = CString("#talk7\r\n<part=1 npc=00031>\r\nA\r\n<part=2 npc=00031 sound=\"Special One\">\r\nB\r\n");
    CSpeechView view(9, 30, 120, 610, 360, "talk7");
    // The rectangle passed in is 580 by 240; the view settles on 488 by 232 by itself.
    EXPECT_EQ(view.GetRect().Width(), 488);
    EXPECT_EQ(view.GetRect().Height(), 232);
    // PlayNextPart answers 1 while it finds a part and 0 after the last one.
    ASSERT_EQ(view.PlayNextPart(), 1);
    EXPECT_EQ(view.SpeechFile(), "speech\\npc\\0031t007p01.wav");
    ASSERT_EQ(view.PlayNextPart(), 1);
    // The tag's sound name is lower-cased, and it replaces the name built from the key.
    EXPECT_EQ(view.SpeechFile(), "speech\\special one.wav");
    EXPECT_EQ(view.PlayNextPart(), 0);
}

TEST_F(SpeechViewTest, AMissingSectionClosesOnTheFirstKey) {
    CSpeechView* view = MakeSpeechView("nowhere");
    EXPECT_FALSE(view->HasSpeaker());
    host.SetFollowUp(view, nullptr, true);
    host.ShowDialog(view);
    // With no section to read, the box shows a fallback line, and the first Enter then empties the
    // root without asking for a tip.
    EXPECT_EQ(BoxText(*view), "Nothing to say");
    HostKey(platform::VK_RETURN);
    EXPECT_TRUE(root.Children().empty());
    EXPECT_TRUE(root.Of(platform::UM_SHOW_TIP).empty());
}

}  // namespace
