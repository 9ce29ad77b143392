// The main window on a headless display: the layout of every screen for
// each screen size, the two arrangements of the game view, the tear-down of
// a borrowed panel, and what a pass of the frame pump runs.
#include <gtest/gtest.h>

#include "campaign/hero_screens.h"
#include "campaign/inn_screen.h"
#include "campaign/shop_screen.h"
#include "client/view/game_view.h"
#include "media/music.h"
#include "media/sound.h"
#include "media/video.h"
#include "platform/message_loop.h"
#include "platform/messages.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "shell/main_window.h"
#include "tests/media/headless_video.h"
#include "tests/shell/main_window_fixture.h"
#include "ui/panels/info_window.h"
#include "ui/panels/inventory_bar.h"
#include "ui/panels/minimap_panel.h"
#include "ui/panels/spell_bar.h"
#include "ui/screens/amount_dialog.h"
#include "ui/screens/main_menu.h"

namespace {

using shell::CMainWindow;
using shell::PassLoop;

bool SameRect(const CRect& a, const CRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Writes the edges as left, top, right, bottom, the order in which the tables give them, so a
// failure can be laid beside its row.
std::string Text(const CRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Three sources are tried in turn: the command line, the stored resolution, then 640. A switch
// counts only when it stands by itself, so the "-1024" inside the -cfg path is passed over and the
// stored -800 is used; the "-800" inside the -internetserver path is passed over too, which leaves
// 640.
TEST(ScreenSizeTest, TheCommandLineWinsInItsOrderThenTheStoredResolution) {
    const struct {
        const char *line, *resolution;
        // Overrides both texts: with it set, even "-1024" in each of them gives 640.
        bool console;
        int32_t width;
    } cases[] = {
        {"-1024 -800", "-640", false, 800},  // "-800" is looked for first
        {"-640", "-1024", false, 640},       // the command line beats the stored value
        {"-window", "-1024", false, 1024},
        {"-window", "-800 -1024", false, 800},
        {"", "", false, 640},
        {"-1024", "-1024", true, 640},  // the console is always 640 x 480
        // A switch inside a value is not given.
        {"-cfg\"some/srv-1024/a.cfg\"", "-800", false, 800},
        {"-internetserver /srv/x-800/k.srv", "", false, 640},
    };
    for (const auto& c : cases) {
        const shell::ScreenSize s = shell::ChooseScreenSize(c.line, c.resolution, c.console);
        EXPECT_EQ(s.width, c.width) << "\"" << c.line << "\" / \"" << c.resolution << "\"";
        // The height isn't in the table because it follows from the width at 4:3: 800 gives 600
        // and 1024 gives 768.
        EXPECT_EQ(s.height, c.width * 3 / 4);
    }
}

TEST_F(MainWindowTest, EveryScreenSizeLaysOutTheCentredAreaTheSideBarAndTheBottomBars) {
    const struct {
        int32_t width;
        // The centred area is always 640 x 480, with half the remaining space on each side: at 800
        // x 600 that is 80 and 60, at 1024 x 768 it is 192 and 144. The side bar takes the
        // rightmost 160 pixels over the full height. The bottom bars are 90 high and as wide as
        // the view.
        CRect centred, sideBar, bottomBar;
    } cases[] = {
        {640, {0, 0, 640, 480}, {480, 0, 640, 480}, {0, 390, 480, 480}},
        // The view is whole tiles: 18 rows end at 576, and the bars with it.
        {800, {80, 60, 720, 540}, {640, 0, 800, 600}, {0, 486, 640, 576}},
        {1024, {192, 144, 832, 624}, {864, 0, 1024, 768}, {0, 678, 864, 768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Make(c.width);
        CMainWindow& w = *window_;
        EXPECT_EQ(g_nScreenWidth, c.width);
        EXPECT_TRUE(SameRect(g_centredArea, c.centred)) << Text(g_centredArea);
        EXPECT_TRUE(SameRect(w.sideBar->GetRect(), c.sideBar)) << Text(w.sideBar->GetRect());
        EXPECT_TRUE(SameRect(w.inventoryBar->GetRect(), c.bottomBar)) << Text(w.inventoryBar->GetRect());
        // Closed, the two bars share one rectangle. They are only moved apart when both are open,
        // which is checked below.
        EXPECT_TRUE(SameRect(w.spellBar->GetRect(), c.bottomBar)) << Text(w.spellBar->GetRect());
        EXPECT_TRUE(SameRect(w.mainMenu->GetRect(), c.centred));
        EXPECT_TRUE(SameRect(w.inns[2]->GetRect(), c.centred));
        EXPECT_EQ(w.gameView->GetRect().right, c.sideBar.left);
        // The dialog's top lies 200 above the bottom of the screen, not of the view: 280, 400 and
        // 568 for the three sizes.
        EXPECT_EQ(w.amountDialog->GetRect().top, c.width * 3 / 4 - 200);
        EXPECT_EQ(w.rootScreen->Children().size(), 0u) << "creating shows nothing";
        // Both bars open: the spell bar stands on the inventory bar.
        w.gameView->OpenInventory();
        w.gameView->OpenSpellBar();
        EXPECT_EQ(w.spellBar->GetRect().bottom, w.inventoryBar->GetRect().top);
        EXPECT_EQ(w.inventoryBar->GetRect().bottom, w.gameView->GetRect().bottom);
        w.gameView->CloseSpellBar();
        w.gameView->CloseInventory();
        // The window goes before the display it was made on, and both must be gone before the next
        // width is set up.
        window_.reset();
        HeadlessVideo::TearDown();
    }
}

// ShowViewScreen takes away the mission bit and leaves the rest, so of the three bits set here two
// remain. ShowMissionScreen sets the whole word, so the dialog and main menu bits don't survive
// it.
TEST_F(MainWindowTest, TheViewScreenKeepsOtherFlagsTheMissionScreenClearsThem) {
    Make(800);
    CMainWindow& w = *window_;
    w.screenFlags = shell::kFlagMission | shell::kFlagDialog | shell::kFlagMainMenu;
    w.ShowViewScreen();
    EXPECT_EQ(w.screenFlags, uint32_t{shell::kFlagDialog | shell::kFlagMainMenu});
    // The view screen keeps just the info window in the side bar; the mission screen then brings
    // the number up to four without adding the info window twice.
    ASSERT_EQ(w.sideBar->Children().size(), 1u);
    EXPECT_EQ(w.sideBar->Children()[0], static_cast<CVisualObject*>(w.infoWindow));

    w.ShowMissionScreen();
    EXPECT_EQ(w.screenFlags, uint32_t{shell::kFlagMission});
    EXPECT_EQ(w.sideBar->Children().size(), 4u) << "minimap, commands, info window, extra info";
    ASSERT_EQ(w.rootScreen->Children().size(), 2u);
    EXPECT_EQ(w.ShownScreenName(), "CSideBarPanel");
}

// The toolkit, the panels and the client read the main window's own state,
// not a copy of it.
TEST_F(MainWindowTest, WhatThePanelsAndTheClientReadIsTheMainWindowsOwnState) {
    Make(640);
    CMainWindow& w = *window_;
    // Fetched once, before the changes below. Each of them must show through this same reference,
    // which a snapshot taken at this point couldn't do.
    IUiMainWindow& ui = UiMainWindow();
    // The role is set to two values in turn, so a value that happened to match the first can't
    // pass the second.
    w.role = NetworkRole::kClient;
    EXPECT_EQ(ui.GetNetworkRole(), NetworkRole::kClient);
    w.role = NetworkRole::kSinglePlayer;
    EXPECT_EQ(ui.GetNetworkRole(), NetworkRole::kSinglePlayer);
    w.ShowMissionScreen();
    EXPECT_EQ(ui.GetScreenFlags(), uint32_t{shell::kFlagMission});
    EXPECT_EQ(ui.GetRoot(), w.rootScreen);
    EXPECT_EQ(ui.GetPanels().spellBar, w.spellBar);
    EXPECT_EQ(ui.GetPanels().infoWindow, w.infoWindow);
    EXPECT_EQ(ui.GetPanels().view, w.gameView);
    EXPECT_EQ(w.gameView->panels.inventoryBar, static_cast<CVisualObject*>(w.inventoryBar));
    w.WindowProc(platform::WM_KEYDOWN, platform::VK_CONTROL, 0);
    EXPECT_TRUE(ui.IsCtrlDown()) << "the keys reach the modifier state";
    w.WindowProc(platform::WM_KEYUP, platform::VK_CONTROL, 0);
    EXPECT_FALSE(ui.IsCtrlDown());
}

TEST_F(MainWindowTest, TheInfoWindowIsDeletedOnceWhicheverScreenBorrowsIt) {
    // Deleting a borrower with the panel still its child would delete the
    // panel a second time (the sanitizer reports it).
    for (int borrower = 0; borrower < 4; ++borrower) {
        // Each round needs a window of its own, since DestroyScreens leaves nothing to borrow
        // from.
        SCOPED_TRACE(borrower);
        Make(640);
        CMainWindow& w = *window_;
        CVisualObject* screens[] = {w.heroLoader, w.heroCreation, w.inns[1], w.shops[2]};
        // The info window now hangs under a screen that doesn't own it. DestroyScreens has to take
        // it out of there before it deletes the borrower, and must then delete it exactly once.
        screens[borrower]->AddChild(w.infoWindow);
        w.DestroyScreens();
        EXPECT_EQ(w.infoWindow, nullptr);
        EXPECT_EQ(w.heroLoader, nullptr);
        // The window's destructor runs here after DestroyScreens has already been called, so it
        // has to cope with screens that are gone and pointers that are null.
        window_.reset();
        HeadlessVideo::TearDown();
    }
}

TEST_F(MainWindowTest, TheMainMenuComesUpAloneOverTheView) {
    Make(1024);
    CMainWindow& w = *window_;
    // Goes through the queue and the pump, as a request from elsewhere in the program would, so
    // the handling of the message is tested along with the screen.
    w.PostMessage(platform::UM_SHOW_MAIN_MENU, 0, 0);
    ASSERT_EQ(w.PumpOneMessage(), platform::PumpResult::Handled);
    EXPECT_EQ(w.ShownScreenName(), "CMainMenuScreen");
    EXPECT_EQ(w.screenFlags, uint32_t{shell::kFlagMainMenu});
}

TEST_F(MainWindowTest, ASecondMediaSetUpReplacesTheFirst) {
    // The logo sequence asks for the media again over live ones; the
    // sanitizer reports what a second set-up would leak.
    Make(640);
    CMainWindow& w = *window_;
    w.InitMedia();
    const CMusicPlayer* first = w.musicPlayer.get();
    // The first player must exist, or the second set-up would have nothing to replace. The two
    // addresses aren't compared, as the allocator may hand out the same one again.
    ASSERT_NE(first, nullptr);
    w.PostMessage(platform::UM_INIT_MEDIA, 0, 0);
    ASSERT_EQ(w.PumpOneMessage(), platform::PumpResult::Handled);
    EXPECT_NE(w.musicPlayer.get(), nullptr);
    w.FreeMedia();
    // The second call finds everything already freed and must do nothing.
    w.FreeMedia();
}

TEST(PassLoopTest, TheWindowsStateChoosesTheLoop) {
    using shell::kFlagDialog;
    using shell::kFlagDocs;
    using shell::kFlagMission;
    // The rows show which condition goes first. Role 3 with a server gets the server loop whatever
    // the flags. Without the mission bit, roles 1 and 2 get the menus. In a mission, role 2 is
    // paused by a dialog or the docs, and that comes before single step: with both docs and step
    // set the result is Paused, not SingleStep. Roles 0 and 1 go on under a dialog.
    const struct {
        int32_t role;
        bool server;
        uint32_t flags;
        bool running, step;
        PassLoop loop;
    } cases[] = {
        {3, true, 0, true, false, PassLoop::Server},
        {3, true, kFlagMission, true, true, PassLoop::Server},
        {3, false, kFlagMission, true, false, PassLoop::Mission},
        {0, false, kFlagMission, false, false, PassLoop::Client},
        {0, false, kFlagMission | kFlagDialog, false, false, PassLoop::Client},  // network games go on
        {1, true, kFlagMission | kFlagDialog, true, false, PassLoop::Mission},
        {2, true, kFlagMission, true, false, PassLoop::Mission},
        {2, true, kFlagMission, true, true, PassLoop::SingleStep},
        {2, true, kFlagMission | kFlagDialog, true, false, PassLoop::Paused},
        {2, true, kFlagMission | kFlagDocs, true, true, PassLoop::Paused},
        {2, true, 0x80, true, false, PassLoop::Menus},
        {1, true, 0, true, false, PassLoop::Menus},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::ChoosePassLoop(static_cast<NetworkRole>(c.role), c.server, c.flags, c.running, c.step), c.loop)
            << "role " << c.role << " flags " << c.flags << " running " << c.running;
}

TEST_F(MainWindowTest, AnIdleMenuDrawsOnlyWithTheFocusAndOtherwiseWaitsForInput) {
    Make(640);
    CMainWindow& w = *window_;
    w.ShowMainMenu();
    // The window must be without the focus for the first half of the test, in which a pass may
    // neither draw nor ask for a time to run again.
    w.OnKillFocus();
    EXPECT_EQ(w.OnIdle(), platform::MessageWindow::kNoDeadline) << "nothing to do until input comes";
    EXPECT_EQ(w.FramesSent(), 0u);

    w.OnSetFocus();
    // Read before the pass, while the upper bound below reads the clock after it. The deadline
    // therefore has to lie between the two however long the pass itself takes.
    const uint64_t before = platform::TimeMs64();
    const uint64_t next = w.OnIdle();
    EXPECT_EQ(w.FramesSent(), 1u);
    // A deadline that had already passed would make the message loop spin without waiting.
    EXPECT_GT(next, before) << "a pass never asks to run again at once";
    EXPECT_LE(next, platform::TimeMs64() + shell::kMenuFrameMs);
    // Follows at once, well within the frame time, so the count of frames must stay at 1.
    w.OnIdle();
    EXPECT_EQ(w.FramesSent(), 1u) << "a second pass within the frame time draws nothing";
}

TEST_F(MainWindowTest, ClosingDestroysTheWindowOnceAndEndsTheLoop) {
    Make(640);
    CMainWindow& w = *window_;
    w.PostMessage(platform::WM_CLOSE, 0, 0);
    // The second close is already queued when the first one destroys the window. It must not
    // destroy anything again or keep the loop from ending with 0.
    w.PostMessage(platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(platform::RunMessageLoop(w, [&] { return w.OnIdle(); }), 0);
    EXPECT_TRUE(w.IsDestroyed());
    // Closing also tears down the screens and clears the flags, so code that runs after the loop
    // can't rely on a root screen.
    EXPECT_EQ(w.rootScreen, nullptr);
    EXPECT_EQ(w.screenFlags, 0u);
}

// A plain CRootWindow, with no main window, screens or display behind it, must also end on
// WM_CLOSE: PumpAll tells its caller so by returning false.
TEST(RootWindowTest, AStandInWindowEndsItsLoopWhenClosed) {
    CRootWindow window;
    window.PostMessage(platform::WM_CLOSE, 0, 0);
    EXPECT_FALSE(window.PumpAll()) << "kdata's viewers close with their window";
}

}  // namespace
