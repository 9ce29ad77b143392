// The game view's talk window: made by the screens library once installed,
// shown over the root by the main window, gone when it closes.
#include <array>

#include "client/orders/view_panels.h"
#include "client/view/game_view.h"
#include "tests/ui/dialog_fixture.h"
#include "tests/ui/fake_client_state.h"
#include "tests/ui/screens/fake_screen_client.h"
#include "ui/screens/speech_view.h"

namespace {

using namespace ui_test;

// Checks the chain from CGameView::ShowTextWindow through the installed maker to a speech view on
// the root, then its layout and its closing. The client state and screen client are set before the
// maker is installed and cleared after it is removed. They point at members of this fixture, so
// TearDown has to clear them before those members are destroyed.
class TextWindowTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        SetUiClientState(&state);
        SetScreenClient(&client);
        InstallTextWindow();
    }
    void TearDown() override {
        SetTextWindowMaker(nullptr);
        SetScreenClient(nullptr);
        SetUiClientState(nullptr);
        g_MissionText.Empty();
        DialogTest::TearDown();
    }
    // Looks at the last child of the root; an empty root or a child of another type gives nullptr.
    CSpeechView* Shown() const {
        return root.Children().empty() ? nullptr : dynamic_cast<CSpeechView*>(root.Children().back());
    }
    using Box = std::array<int32_t, 4>;
    static Box BoxOf(CVisualObject& parent, int32_t id) {
        CVisualObject* child = parent.FindChild(id);
        // A missing child gives four zeros, so the comparison fails instead of the test crashing.
        if (!child) return {};
        const CRect& r = child->GetRect();
        return {r.left, r.top, r.right, r.bottom};
    }
    FakeClientState state;
    FakeScreenClient client;
    CGameView view{0, 0, 640, 480};
};

TEST_F(TextWindowTest, ASpeakersSectionShowsPortraitTextAndNext) {
    g_MissionText = CString("#talk7\r\n<part=1 npc=00031>\r\nHello.\r\n");
    view.ShowTextWindow("talk7");
    CSpeechView* shown = Shown();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetId(), 9);
    EXPECT_EQ(BoxOf(*shown, CSpeechView::kPortraitId), (Box{30, 54, 118, 168}));
    // The text starts 10 pixels right of the portrait's edge at 118 and is 300 wide.
    EXPECT_EQ(BoxOf(*shown, CSpeechView::kTextId), (Box{128, 36, 428, 172}));
    EXPECT_EQ(BoxOf(*shown, CSpeechView::kButtonId), (Box{200, 172, 280, 198}));
    EXPECT_NE(host.GetScreenFlags() & CDialogHost::kDialogShown, 0u);
    // At the end of the mission text the paragraph keeps its line break; one followed by another
    // part tag loses it.
    EXPECT_EQ(shown->Paragraph(), "Hello.\r\n");
    EXPECT_EQ(client.portraits, std::vector<int32_t>{31});

    HostKey(platform::VK_RETURN);  // the only part: the talk ends
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(host.GetScreenFlags() & CDialogHost::kDialogShown, 0u);
}

TEST_F(TextWindowTest, WithoutASpeakerTheTextTakesThePortraitsPlace) {
    g_MissionText = CString("#story\r\n<part=1>\r\nOnce.\r\n");
    view.ShowTextWindow("story");
    CSpeechView* shown = Shown();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->FindChild(CSpeechView::kPortraitId), nullptr);
    // The left edge moves from 128 to 48 while the right stays at 428, so the text gains 80
    // pixels.
    EXPECT_EQ(BoxOf(*shown, CSpeechView::kTextId), (Box{48, 36, 428, 172}));
}

TEST_F(TextWindowTest, UninstalledNothingIsShown) {
    // Undoes the install done in SetUp, leaving the game view with no maker to call.
    SetTextWindowMaker(nullptr);
    view.ShowTextWindow("talk7");
    EXPECT_TRUE(root.Children().empty());
    EXPECT_EQ(host.GetScreenFlags() & CDialogHost::kDialogShown, 0u);
}

}  // namespace
