// Dialog screens: where a framed dialog lands, the frame drawn tile by tile,
// closing on OK and Cancel, and the focus keys.
#include "tests/ui/dialog_fixture.h"
#include "ui/toolkit/dialog_screen.h"
#include "ui/toolkit/label.h"

namespace {

using namespace ui_test;

class DialogScreenTest : public DialogTest {};

TEST_F(DialogScreenTest, CenterOnScreenRoundsToTheGridAndCentres) {
    struct Case {
        int screenW, screenH, w, h;
        CRect want;
    };
    const Case cases[] = {
        {640, 480, 0, 0, {316, 188, 324, 292}},      // nothing asked: the smallest frame
        {640, 480, 103, 104, {316, 188, 324, 292}},  // below one tile across
        {640, 480, 104, 104, {268, 188, 372, 292}},
        {640, 480, 199, 167, {268, 188, 372, 292}},
        {640, 480, 200, 168, {220, 156, 420, 324}},
        {640, 480, 20, 30, {316, 188, 324, 292}},    // short heights never go below one row
        {800, 600, 300, 200, {252, 216, 548, 384}},
        {640, 480, 1000, 104, {-164, 188, 804, 292}},  // wider than the screen
    };
    for (const Case& c : cases) {
        SetScreenSize(c.screenW, c.screenH);
        CFramedDialog d(1, 10, 10, 10 + c.w, 10 + c.h, nullptr);
        const CRect& r = d.GetRect();
        EXPECT_EQ(std::tie(r.left, r.top, r.right, r.bottom), std::tie(c.want.left, c.want.top, c.want.right, c.want.bottom))
            << c.w << "x" << c.h << " on " << c.screenW;
    }
    SetScreenSize(640, 480);
}

// The cell of each piece of a framed panel at r: where its tile must show.
struct Cell {
    int frame, x, y;
};

TEST_F(DialogScreenTest, LargeFrameShowsEveryTileInItsCellAndAShadow) {
    // Inner 288 x 224: three tiles across, two rows of edges and fill.
    auto* d = Add(new CDialogScreen(1, 100, 50, 100 + 296, 50 + 232, nullptr));
    PaintRoot();
    LockBackBuffer();
    d->Draw();
    UnlockBackBuffer();
    const int l = 100, t = 50, r = 100 + 288, b = 50 + 224;
    std::vector<Cell> cells = {{1, l + 24, t + 24}, {3, r - 24, t + 24}, {6, l + 24, b - 24}, {8, r - 24, b - 24}};
    for (int i = 0; i < 2; ++i) {
        cells.push_back({2, l + 48 + 96 * i + 48, t + 24});
        cells.push_back({7, l + 48 + 96 * i + 48, b - 24});
    }
    for (int j = 0; j < 2; ++j) {
        cells.push_back({4, l + 24, t + 48 + 64 * j + 32});
        cells.push_back({5, r - 24, t + 48 + 64 * j + 32});
        for (int i = 0; i < 2; ++i) cells.push_back({0, l + 48 + 96 * i + 48, t + 48 + 64 * j + 32});
    }
    for (const Cell& c : cells) EXPECT_EQ(Back(c.x, c.y), TileColour(c.frame)) << "frame " << c.frame << " at " << c.x << "," << c.y;
    // The shadow darkens the 8-pixel strips right and below, but not the corner beyond the shadow's reach.
    for (auto [x, y] : {std::pair{r + 4, t + 100}, std::pair{l + 100, b + 4}, std::pair{r + 4, b + 4}}) {
        EXPECT_NE(Back(x, y), Background()) << x << "," << y;
        EXPECT_NE(Back(x, y), TileColour(5));
    }
    EXPECT_EQ(Back(r + 4, t + 2), Background());
    EXPECT_EQ(Back(l + 2, b + 4), Background());
}

TEST_F(DialogScreenTest, SmallestFrameIsFourCornersAndAreasOnlyRepaintInside) {
    auto* d = Add(new CDialogScreen(1, 600, 400, 704, 504, nullptr));  // partly off the screen
    PaintRoot();
    LockBackBuffer();
    d->Draw();
    UnlockBackBuffer();
    EXPECT_EQ(Back(600 + 24, 400 + 24), TileColour(1));
    EXPECT_EQ(Back(600 + 24, 400 + 72), TileColour(6));
    EXPECT_EQ(Back(639, 400 + 24), TileColour(1));  // the right-hand corners lie off screen

    auto* e = Add(new CDialogScreen(2, 100, 100, 204, 204, nullptr));
    PaintRoot();
    e->DrawBackground(CRect{300, 300, 400, 400});  // misses the dialog
    e->DrawBackground(CRect{100, 100, 130, 130});  // one corner's part
    EXPECT_EQ(Back(110, 110), TileColour(1));
    EXPECT_EQ(Back(140, 110), Background());
    EXPECT_EQ(Back(350, 350), Background());
}

TEST_F(DialogScreenTest, OkOrCancelTwiceClosesOnceAndTellsOnce) {
    for (uint32_t msg : {platform::UM_OK, platform::UM_CANCEL}) {
        root.got.clear();
        auto* d = Add(new CDialogScreen(1, 0, 0, 200, 200, nullptr));
        d->Show();
        EXPECT_EQ(root.GetActiveChild(), d);
        host.PostMessage(msg, 0, 0);
        host.PostMessage(msg, 0, 0);
        PumpHost();
        const auto closed = root.Of(platform::UM_SCREEN_CLOSED);
        ASSERT_EQ(closed.size(), 1u) << msg;
        EXPECT_EQ(closed[0].wParam, reinterpret_cast<uintptr_t>(d));
        EXPECT_FALSE(d->IsShown());
        EXPECT_EQ(d->GetResult(), int32_t(msg));
        d->Close(7);  // not shown: the result stays
        EXPECT_EQ(d->GetResult(), int32_t(msg));
        delete d;  // the host took it out of the root
    }
}

// A screen that notes the order in which the root's messages reach it.
struct NotingScreen : CDialogScreen {
    NotingScreen(int32_t id, CRect r, std::vector<int32_t>& seen) : CDialogScreen(id, r, nullptr), seen_(seen) {}
    int OnMessage(uint32_t msg, uintptr_t w, intptr_t l) override {
        if (msg == platform::UM_FRAME) seen_.push_back(m_nId);
        return CDialogScreen::OnMessage(msg, w, l);
    }
    std::vector<int32_t>& seen_;
};

TEST_F(DialogScreenTest, TheDialogOnTopTakesItsOwnOkAndTheScreenUnderItStays) {
    // Enter on the focused OK button, a click on it, and the answer posted
    // as the main window hands it on: each closes the dialog, never the
    // screen it covers.
    enum class Way { Enter, Click, Posted };
    for (Way way : {Way::Enter, Way::Click, Way::Posted}) {
        SCOPED_TRACE(static_cast<int>(way));
        root.got.clear();
        std::vector<int32_t> frames;
        auto* under = Add(new NotingScreen(1, {0, 0, 640, 480}, frames));
        under->AddChild(new CPushButton(2, 10, 10, 60, 30, "go", font.get(), 0, 2001, 0, nullptr));
        under->Show();
        auto* over = Add(new NotingScreen(3, {200, 150, 440, 330}, frames));
        over->AddChild(new CPushButton(4, 20, 20, 120, 44, "ok", font.get(), 0, int32_t(platform::UM_OK), 0, nullptr));
        over->Show();
        ASSERT_NE(over->GetFocusChild(), nullptr);
        // The frame pulse keeps the drawing order: the one on top draws last.
        host.SendToRoot(platform::UM_FRAME, 0, 0);
        EXPECT_EQ(frames, (std::vector<int32_t>{1, 3}));
        if (way == Way::Enter) HostKey(platform::VK_RETURN);
        if (way == Way::Click) {
            Input().Click(260, 180);
            PumpHost();
        }
        if (way == Way::Posted) {
            host.PostMessage(platform::UM_OK, 0, 0);
            PumpHost();
        }
        const auto closed = root.Of(platform::UM_SCREEN_CLOSED);
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].wParam, reinterpret_cast<uintptr_t>(over));
        EXPECT_EQ(over->GetResult(), int32_t(platform::UM_OK));
        EXPECT_TRUE(under->IsShown());
        // With the dialog gone the screen's own OK is its own again.
        host.PostMessage(platform::UM_CANCEL, 0, 0);
        PumpHost();
        EXPECT_FALSE(under->IsShown());
        EXPECT_EQ(under->GetResult(), int32_t(platform::UM_CANCEL));
        delete over;
        delete under;
    }
}

TEST_F(DialogScreenTest, TabSkipsWhatCannotTakeFocusAndArrowsFollowLinks) {
    auto* d = Add(new CDialogScreen(1, 0, 0, 300, 200, nullptr));
    CPushButton* b[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = new CPushButton(10 + i, 10 + 60 * i, 10, 60 + 60 * i, 30, "b", font.get(), 0, 2000 + i, 0, nullptr);
        b[i]->ModifyFlags(VOF_TABSTOP, 1);
        d->AddChild(b[i]);
    }
    b[2]->ModifyFlags(VOF_ENABLED, 0);
    d->AddChild(new CLabel(20, 10, 50, 100, 60, "not a stop", font.get(), g_GoldTextColors, 0));
    b[0]->LinkRight(b[3]);
    d->Show();
    EXPECT_EQ(d->GetFocusChild(), b[0]);
    HostKey(platform::VK_TAB);
    EXPECT_EQ(d->GetFocusChild(), b[1]);
    HostKey(platform::VK_TAB);
    EXPECT_EQ(d->GetFocusChild(), b[3]);  // the disabled one and the label are passed over
    Input().Key(platform::VK_SHIFT);
    HostKey(platform::VK_TAB);
    Input().KeyUp(platform::VK_SHIFT);
    PumpHost();
    EXPECT_EQ(d->GetFocusChild(), b[1]);

    d->SetFocusChild(b[0], 0);
    EXPECT_EQ(d->OnKeyDown(platform::VK_RIGHT), 1);
    EXPECT_EQ(d->GetFocusChild(), b[3]);
    EXPECT_EQ(d->OnKeyDown(platform::VK_UP), 0);  // no link: the key travels on
    EXPECT_EQ(d->OnKeyDown(platform::VK_LEFT), 1);
    EXPECT_EQ(d->GetFocusChild(), b[0]);
}

TEST_F(DialogScreenTest, EscInAFramedDialogReachesItsOwnMessageHandlerAsCancel) {
    struct Framed : CFramedDialog {
        Framed() : CFramedDialog(1, 0, 0, 200, 200, nullptr) {}
        int OnMessage(uint32_t msg, uintptr_t w, intptr_t l) override {
            if (msg == platform::UM_CANCEL) ++cancels;
            return CFramedDialog::OnMessage(msg, w, l);
        }
        int cancels = 0;
    };
    auto* d = Add(new Framed);
    d->Show();
    HostKey(platform::VK_ESCAPE);
    EXPECT_EQ(d->cancels, 1);
    EXPECT_EQ(d->GetResult(), int32_t(platform::UM_CANCEL));
    EXPECT_EQ(root.Of(platform::UM_SCREEN_CLOSED).size(), 1u);
    delete d;
}

TEST_F(DialogScreenTest, ShowDialogRunsTheFollowUpAndDeletesOneUseDialogs) {
    auto* d = new CFramedDialog(1, 0, 0, 200, 200, nullptr);
    int32_t seen = 0;
    host.SetFollowUp(d, [&](CDialogScreen&, int32_t result) { seen = result; }, true);
    host.ShowDialog(d);
    EXPECT_EQ(host.GetScreenFlags() & CDialogHost::kDialogShown, CDialogHost::kDialogShown);
    HostKey(platform::VK_ESCAPE);
    EXPECT_EQ(seen, int32_t(platform::UM_CANCEL));
    EXPECT_TRUE(root.Children().empty());
    EXPECT_EQ(host.GetScreenFlags() & CDialogHost::kDialogShown, 0u);
}

}  // namespace
