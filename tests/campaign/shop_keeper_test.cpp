// The shopkeeper and the shop menu: how the keeper answers a purchase, a
// sale, a refusal and a shelf choice and for how many steps, the shelf
// highlights opening, looping and closing, the menu's shaped buttons and
// its press-and-release rule; the druid keeper's elven shelf and the vorun
// forge fire.
#include <set>
#include <string>

#include "campaign/shop_keeper.h"
#include "scenario/scenario_api.h"
#include "shell/core/scenario_functions.h"
#include "tests/campaign/shop_fixture.h"
#include "ui/panels/panel_util.h"

namespace shop_test {
namespace {

// Drives the keeper's view and the menu of an opened shop with mouse messages and direct calls,
// then reads back flags, frame numbers and reported moves. The animations advance when a test
// moves its clock on and draws, so the expected results are counted in steps. The view's flag word
// holds the shelf highlights in its low four bits and the keeper's animations elsewhere, which is
// why many checks mask it. The druid and vorun fixtures supply their own screen through NewShop
// and share the helpers. The menu's pictures are compared pixel by pixel with the areas ButtonAt
// reports.
class Keeper : public ShopTest {
protected:
    // The base SetUp has to come first: it makes the shop that Open shows and StockShelf0 fills. A
    // fixture that must prepare something before the opening calls ShopTest::SetUp itself, as
    // DruidKeeper does.
    void SetUp() override {
        ShopTest::SetUp();
        Open();
        StockShelf0();
    }
    // One animation step of the view, as a frame 100 ms later draws it.
    void Step(int n = 1) {
        // Each step gets its own draw, because the view takes its animation steps while drawing.
        // Only the keeper's view is drawn, between the lock and unlock of the back buffer.
        for (int i = 0; i < n; ++i) {
            clock.Advance(CShopKeeperView::kStepMs);
            LockBackBuffer();
            shop->KeeperView()->Draw();
            UnlockBackBuffer();
        }
    }
    CShopKeeperView& View() const { return *shop->KeeperView(); }
    // The point is the centre of the button's rectangle moved five pixels, up for the exit and
    // down for the others. The buttons are shaped, so a point of the rectangle need not belong to
    // the button: (500, 50) is button 0 but (500, 20) is none, and (500, 170) is button 3 but
    // (500, 205) is none.
    std::pair<int, int> MenuButton(int b) const {
        const CRect& r = CShopMenu::kButtonRects[size_t(b)];
        return {r.left + r.Width() / 2, r.top + r.Height() / 2 + (b == CShopMenu::kExit ? -5 : 5)};
    }
    // A full click: the pointer is moved there first, then the press and the release fall on the
    // same point, as the menu's release rule demands.
    void Press(int b) {
        Send(platform::WM_MOUSEMOVE, 0, MenuButton(b));
        Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, MenuButton(b));
        Send(platform::WM_LBUTTONUP, 0, MenuButton(b));
    }
    // Steps until the keeper starts his idle walk (5 to 9 s of calm).
    void StepUntilIdle() {
        // The limit of 200 steps is 20 s of clock time, well past the 9 s by which the walk should
        // have begun, so a walk that never starts fails the assertion instead of hanging the test.
        // A fatal failure here leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        for (int i = 0; i < 200 && !(View().Flags() & CShopKeeperView::kIdle); ++i) Step();
        ASSERT_TRUE(View().Flags() & CShopKeeperView::kIdle);
    }
};

// What each trade and choice makes the keeper do: the flag it sets and
// for how many 100 ms steps the reaction runs before he stands at rest.
TEST_F(Keeper, ReactsToAPurchaseASaleARefusalAndAShelfChoice) {
    // The counter is filled from the two bools, act is then run on the shop, and its return value
    // is compared with result. A reaction of 0 means the keeper must stay at rest.
    struct Case {
        const char* name;
        int money;
        bool goodsOnCounter, ownOnCounter;
        std::function<int(CShopScreen&)> act;
        int result;
        uint32_t reaction;
    };
    // The shelf cases use the comma operator: the click's own return value is dropped and the
    // shelf chosen afterwards is the result. The refused purchase has 10 in money against an axe
    // of 120.
    const Case cases[] = {
        {"a purchase the money covers", 1000, true, false, [](CShopScreen& s) { return s.Buy(); }, 1, CShopKeeperView::kYes},
        {"a purchase refused", 10, true, false, [](CShopScreen& s) { return s.Buy(); }, 0, CShopKeeperView::kNo},
        {"nothing to buy", 1000, false, false, [](CShopScreen& s) { return s.Buy(); }, 0, 0},
        {"a sale", 0, false, true, [](CShopScreen& s) { return s.Sell(); }, 1, CShopKeeperView::kYes},
        {"nothing to sell", 0, true, false, [](CShopScreen& s) { return s.Sell(); }, 0, 0},
        {"another shelf chosen", 0, false, false,
         [](CShopScreen& s) { return s.KeeperView()->OnLButtonDown(1, 164 + 60, 200), int(s.CurrentShelf()); }, 1,
         CShopKeeperView::kYes},
        {"the shelf already chosen", 0, false, false,
         [](CShopScreen& s) { return s.KeeperView()->OnLButtonDown(1, 164 + 240, 200), int(s.CurrentShelf()); }, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        own->money = k.money;
        // An earlier case may have chosen shelf 1; the last one needs shelf 0 to be the current
        // shelf, so each case starts from there.
        shop->KeeperView()->SelectShelf(0);
        std::vector<CClientItem*> counter;
        if (k.goodsOnCounter) counter.push_back(Goods(50, kAxeCode, 120));
        // What makes an item the player's own on the counter is its containerKind, not its
        // position: kPlaceBag turns the helmet into something to sell, while the axe without it
        // counts as shop goods.
        if (k.ownOnCounter) {
            counter.push_back(Goods(51, kHelmCode, 30));
            counter.back()->containerKind = kPlaceBag;
        }
        List(4, counter);
        // Keeps the four shelf bits and drops any animation, so that a nod from choosing shelf 0
        // above is not taken for the reaction under test. It has to follow SelectShelf.
        View().SetFlags(View().Flags() & 0xF);
        g_seamCalls.clear();
        EXPECT_EQ(k.act(*shop), k.result);
        EXPECT_EQ(View().Flags() & CShopKeeperView::kAnimations, k.reaction);
        // The reaction is checked on both sides of its end: kReactionFrames is 12, so after 11
        // steps the flag still stands and the twelfth clears it.
        if (k.reaction) {
            EXPECT_NE(View().KeeperPicture(), nullptr);
            Step(CShopKeeperView::kReactionFrames - 1);
            EXPECT_EQ(View().Flags() & k.reaction, k.reaction) << "still running after 11 steps";
            Step();
            EXPECT_EQ(View().Flags() & CShopKeeperView::kAnimations, 0u) << "at rest after 12";
        }
        // The clocks are reset through a static call, not through this view, so that the next
        // case's steps are not counted from where this one stopped.
        CShopKeeperView::RestartClocks();
    }
}

// The refusal's flag is set at once, but its steps are not used up while the walk runs. The test
// therefore expects kNo at each step of the walk and then the reaction's full length after it.
TEST_F(Keeper, ARefusalDuringTheIdleWalkWaitsForTheWalkToEnd) {
    own->money = 10;
    List(4, {Goods(50, kAxeCode, 120)});
    ASSERT_NO_FATAL_FAILURE(StepUntilIdle());
    EXPECT_EQ(shop->Buy(), 0);
    int walked = 0;
    while (View().Flags() & CShopKeeperView::kIdle) {
        EXPECT_TRUE(View().Flags() & CShopKeeperView::kNo) << "the refusal waits";
        Step();
        // Keeps the loop finite: the walk may take at most kIdleEnd steps before the test gives
        // up.
        ASSERT_LT(++walked, CShopKeeperView::kIdleEnd + 1);
    }
    // The loop has just left on the step that ended the walk, so the count starts afresh: 11 more
    // steps with the flag up, and the twelfth takes it down.
    Step(CShopKeeperView::kReactionFrames - 1);
    EXPECT_TRUE(View().Flags() & CShopKeeperView::kNo);
    Step();
    EXPECT_FALSE(View().Flags() & CShopKeeperView::kNo);
}

// Fifty steps of 100 ms make the 5 s during which no walk may begin. The frames are then gathered
// from the first step that shows the walk until the flag falls.
TEST_F(Keeper, TheIdleWalkShowsItsFramesOneAStepAndEndsOnTheTwentyEighth) {
    // No walk before 5 s of calm; one by 9 s.
    Step(50);
    EXPECT_FALSE(View().Flags() & CShopKeeperView::kIdle);
    ASSERT_NO_FATAL_FAILURE(StepUntilIdle());
    std::vector<int> frames{View().Frame()};
    while (View().Flags() & CShopKeeperView::kIdle) {
        Step();
        frames.push_back(View().Frame());
    }
    // Frame numbers count from 0, so frame 1 is picture 2 and frame 27 is picture 28. The last
    // entry was taken after the flag fell, so the last walking frame is the one before it. Two
    // entries are certain, since the loop runs at least once after StepUntilIdle succeeded.
    EXPECT_EQ(frames.front(), 1) << "picture 2 first";
    EXPECT_EQ(frames[frames.size() - 2], 27) << "picture 28 last shown";
    EXPECT_EQ(frames.back(), 0) << "then at rest";
}

TEST_F(Keeper, AChosenShelfLightsUpLoopsAndTheOldOneClosesInOneStep) {
    ASSERT_EQ(shop->CurrentShelf(), 0);
    // Bit n of the low four stands for shelf n: 0x1 is shelf 0 alone, 0x4 shelf 2 alone and 0x5
    // both.
    EXPECT_EQ(View().Flags() & 0xF, 1u) << "the opening chose shelf 0";
    EXPECT_EQ(View().Flags() & CShopKeeperView::kYes, 0u) << "without a nod";
    std::vector<int> seen;
    // The highlight opens with frames 1 and 2 and then repeats 3 to 8. After 8 it returns to 3,
    // not to 1, which is why twelve steps from frame 1 end on 7.
    for (int i = 0; i < 12; ++i) {
        Step();
        seen.push_back(View().HighlightIndex(0));
    }
    // The opening's drawing took the first step.
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7}));

    Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, {164 + 220, 50});
    Send(platform::WM_LBUTTONUP, 0, {164 + 220, 50});
    EXPECT_EQ(shop->CurrentShelf(), 2);
    EXPECT_EQ(shop->ShelfPanel()->ShownShelf(), 2);
    // Before any further step the old shelf has already jumped to its closing frame 9 and keeps
    // its bit, so both shelves are marked. The next step removes shelf 0 and puts shelf 2 on its
    // first frame.
    EXPECT_EQ(View().HighlightIndex(0), 9) << "shelf 0 shows its closing frame";
    EXPECT_EQ(View().Flags() & 0xF, 0x5u);
    EXPECT_TRUE(View().Flags() & CShopKeeperView::kYes) << "the keeper nods";
    Step();
    EXPECT_EQ(View().Flags() & 0xF, 0x4u) << "then it is gone";
    EXPECT_EQ(View().HighlightIndex(2), 1);
}

TEST_F(Keeper, HintsNameTheShelvesAndTheKeeper) {
    const std::pair<std::pair<int, int>, int> cases[] = {
        {{164 + 240, 200}, 62}, {{164 + 60, 200}, 63}, {{164 + 220, 50}, 64}, {{164 + 80, 50}, 65}, {{164 + 150, 200}, 61}};
    for (const auto& [p, line] : cases) {
        // The hint is looked up from the pointer's position, so moving the pointer is enough and
        // no mouse message is sent.
        g_mousePointer.MoveTo(p.first, p.second);
        EXPECT_STREQ(View().GetText(), TextLine(line)) << p.first << "," << p.second;
    }
}

TEST_F(Keeper, MenuButtonsAreShapedAndActOnlyWhenReleasedWhereTheyWerePressed) {
    CShopMenu& menu = *shop->Menu();
    // The points probe the outlines, with -1 for no button. Button 0 is narrower at its top and
    // button 3 at its bottom: x 500 misses both there, while x 550 hits them.
    const std::pair<std::pair<int, int>, int> shaped[] = {
        {{500, 20}, -1}, {{550, 20}, 0},  {{500, 50}, 0},  {{600, 90}, 1}, {{600, 140}, 2},
        {{500, 170}, 3}, {{500, 205}, -1}, {{550, 205}, 3}, {{470, 90}, -1}, {{630, 60}, -1},
    };
    for (const auto& [p, b] : shaped) EXPECT_EQ(menu.ButtonAt(p.first, p.second), b) << p.first << "," << p.second;

    // With 1000 in money and an axe of 120 on the counter a purchase would succeed, so the missing
    // nod below means that no purchase was sent.
    own->money = 1000;
    List(4, {Goods(50, kAxeCode, 120)});
    // A purchase sent shows as the keeper's nod; a sale as well.
    auto traded = [this] { return (View().Flags() & CShopKeeperView::kYes) != 0; };
    Send(platform::WM_MOUSEMOVE, 0, MenuButton(CShopMenu::kBuy));
    Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, MenuButton(CShopMenu::kBuy));
    Send(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, MenuButton(CShopMenu::kSell));
    EXPECT_EQ(menu.Hovered(), -1) << "another button is not lit while one is held";
    Send(platform::WM_LBUTTONUP, 0, MenuButton(CShopMenu::kSell));
    EXPECT_FALSE(traded()) << "released on another button";

    // Leaving the button while holding it does not cancel the press. It only puts the light out,
    // and coming back lights the button again and lets the release act.
    Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, MenuButton(CShopMenu::kBuy));
    Send(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, {630, 100});
    EXPECT_EQ(menu.Hovered(), -1) << "off the button";
    Send(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, MenuButton(CShopMenu::kBuy));
    EXPECT_EQ(menu.Hovered(), CShopMenu::kBuy);
    Send(platform::WM_LBUTTONUP, 0, MenuButton(CShopMenu::kBuy));
    EXPECT_TRUE(traded()) << "back on the button before the release";
}

// The menu's pictures against its buttons: a button's face lies two pixels
// inside the area a click counts for it (the undo and exit tabs included),
// so neighbours' frames never meet and no corner that is no button looks
// like one; elsewhere the backdrop shows its panel. The pressed looks a
// style draws are not drawn (colour 0) outside their button's face.
void ExpectMenuArtFollowsTheButtons(const CShopScreen& shop, bool pressedLooks) {
    const CShopMenu& menu = *shop.Menu();
    const std::string dir = "graphics\\interface\\" + shop.GetStyleFolder();
    // Returns the button only if all 25 points up to two pixels away belong to it as well,
    // otherwise -1. If a button begins at x 100, then 100 and 101 give -1 and 102 is the first
    // column of its face. Two buttons that touch thus have four pixels between their faces.
    auto deepIn = [&](int x, int y) {
        const int b = menu.ButtonAt(x, y);
        for (int j = -2; j <= 2; ++j)
            for (int i = -2; i <= 2; ++i)
                if (b < 0 || menu.ButtonAt(x + i, y + j) != b) return -1;
        return b;
    };
    CBmp64k back((dir + "ShopMenu.bmp").c_str());
    ASSERT_TRUE(back.IsLoaded());
    const int w = back.GetFrameWidth(0), h = back.GetFrameHeight(0);
    const auto* bits = reinterpret_cast<const uint16_t*>(back.GetBits());
    // The bitmap's rows are stored bottom up, so the top row y = 0 is the last in memory, at
    // offset (ph - 1) * pw.
    auto at = [&](const uint16_t* p, int pw, int ph, int x, int y) { return p[size_t(ph - 1 - y) * size_t(pw) + size_t(x)]; };
    // The key, the panel's edge and the panel itself, where no button is.
    const std::set<uint16_t> panel{at(bits, w, h, 0, 0), at(bits, w, h, 16, 0), at(bits, w, h, 20, h - 8)};
    int stray = 0;
    // ButtonAt takes screen coordinates and the menu's picture starts at x 464, y 0, hence the
    // shift in x alone. A pixel outside the faces must have one of the three panel colours; pixels
    // inside a face are not restricted.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (deepIn(464 + x, y) < 0 && !panel.count(at(bits, w, h, x, y))) ++stray;
    EXPECT_EQ(stray, 0) << "button pixels outside the buttons' faces";
    if (!pressedLooks) return;
    for (int b = 0; b < CShopMenu::kButtons; ++b) {
        // The files are numbered from 1 and the buttons from 0: button 0 has ShopButton1.bmp.
        CBmp64k pressed((dir + "ShopButton" + std::to_string(b + 1) + ".bmp").c_str());
        ASSERT_TRUE(pressed.IsLoaded());
        const CRect& r = CShopMenu::kButtonRects[size_t(b)];
        // The pixels are read with the width and height of the button's rectangle, not the
        // bitmap's own, so the picture must have exactly that size.
        const auto* p = reinterpret_cast<const uint16_t*>(pressed.GetBits());
        int drawn = 0, outside = 0;
        for (int y = 0; y < r.Height(); ++y)
            for (int x = 0; x < r.Width(); ++x) {
                const bool shown = at(p, r.Width(), r.Height(), x, y) != 0;
                drawn += shown;
                outside += shown && deepIn(r.left + x, r.top + y) != b;
            }
        // An empty picture would have nothing outside the face and pass the next check, so more
        // than half of the rectangle must be drawn.
        EXPECT_GT(drawn, r.Width() * r.Height() / 2) << b;
        EXPECT_EQ(outside, 0) << b;
    }
}

TEST_F(Keeper, TheMenusFacesLieInsideTheButtons) { ExpectMenuArtFollowsTheButtons(*shop, false); }

// At 800x600 the shop lies in the middle of the display: a pointer that
// leaves it from a button crosses no panel that would unlight the button.
TEST_F(Keeper, ALitButtonGoesOutWhenThePointerLeavesTheShop) {
    // The shop is made on the display it is shown on, as the main window
    // makes it: the one made at 640x480 goes with that display's panels.
    root.RemoveChild(shop);
    // RemoveChild only detaches the screen, and the test deletes it itself. Both happen before the
    // display changes, and the new shop is made after it.
    delete shop;
    UseScreen(800, 600);
    shop = NewShop();
    shop->OnCreate();
    Open();
    CShopMenu& menu = *shop->Menu();
    for (const auto& [to, lit] : {std::pair{std::pair{700, 100}, -1}, {{600, 520}, -1}, {MenuButton(CShopMenu::kBuy), 1}}) {
        // Lights the Buy button anew in each round, since the round before may have put it out.
        // The third target is Buy itself, number 1, which must stay lit.
        Send(platform::WM_MOUSEMOVE, 0, MenuButton(CShopMenu::kBuy));
        ASSERT_EQ(menu.Hovered(), CShopMenu::kBuy);
        SystemCursor(to.first, to.second);
        Send(platform::WM_MOUSEMOVE, 0, to);
        // The light is checked after a draw, because a pointer outside the shop need not bring the
        // menu a mouse message.
        LockBackBuffer();
        menu.Draw();
        UnlockBackBuffer();
        EXPECT_EQ(menu.Hovered(), lit) << to.first << "," << to.second;
    }
}

TEST_F(Keeper, ExitUndoesLeavesAndShowsTheTownOnlyFromTheShopAlone) {
    // The shop is left once with its own screen flag alone and once with another flag beside it.
    // Only the first may ask for the town.
    for (const uint32_t flags : {CShopScreen::kScreenFlag, CShopScreen::kScreenFlag | 8u}) {
        SCOPED_TRACE(flags);
        // Closing cleared the shelves, so the second round has to open the shop and stock shelf 0
        // again.
        if (!shop->IsOpen()) {
            Open();
            StockShelf0();
        }
        window.SetScreenFlags(flags);
        Drag(ShelfCell(0), CounterCell(0));
        ASSERT_EQ(Counter().size(), 1u);
        // Delivers what is still queued from opening and dragging before the records are cleared.
        // Otherwise older messages and moves would be counted as the exit's.
        window.PumpAll();
        root.got.clear();
        g_seamCalls.clear();
        Press(CShopMenu::kExit);
        window.PumpAll();
        EXPECT_FALSE(shop->IsOpen());
        EXPECT_TRUE(Counter().empty());
        // From place 4, the counter, index 0, to place 5, shelf 0, one piece. The bows lie in the
        // first cell, but their place in the server's list is 1, and that is the number reported.
        EXPECT_EQ(Moves(), (std::vector<std::vector<int>>{{4, 0, 5, 1, 1}})) << "the goods went back to their shelf once";
        EXPECT_EQ(Shelf(0).size(), 0u) << "the shelves are cleared at closing";
        const bool town = std::any_of(root.got.begin(), root.got.end(),
                                      [](const auto& m) { return m.msg == platform::UM_SHOW_TOWN; });
        EXPECT_EQ(town, flags == CShopScreen::kScreenFlag);
        root.RemoveChild(shop);
    }
}

TEST_F(Keeper, AnItemReleasedOverTheKeeperOrTheMenuGoesBackWithoutASound) {
    // The two points lie on the keeper and on the menu. The first cell holds two bows and a plain
    // drag takes one, so a count of 2 afterwards shows that the piece rejoined its stack.
    for (const auto& over : {std::pair{320, 150}, std::pair{560, 120}}) {
        const size_t before = Shelf(0).size();
        Drag(ShelfCell(0), over);
        EXPECT_EQ(Carried().item, nullptr);
        EXPECT_EQ(Shelf(0).size(), before);
        EXPECT_EQ(Shelf(0)[0]->count, 2) << "back in its cell";
        EXPECT_TRUE(Counter().empty());
    }
}

// ---- the druid and vorun keepers

std::map<int32_t, int32_t>* g_vars = nullptr;

// The functions capture nothing and reach the variables through g_vars, which must point at a live
// map before they are called. A variable that was never set reads as 0 and is not added to the
// map.
shell::ScenarioFunctions FakeCampaign() {
    shell::ScenarioFunctions f{};
    f.ScenarioGetVar = [](int32_t i) { return g_vars->count(i) ? g_vars->at(i) : 0; };
    f.ScenarioSetVar = [](int32_t i, int32_t v) { (*g_vars)[i] = v; };
    return f;
}

// SetUp calls ShopTest::SetUp and skips Keeper's, so the shop exists but is neither open nor
// stocked. The campaign's functions can thus be attached before the opening, which writes a
// variable through them. Tests that need an open shop call Open themselves.
class DruidKeeper : public Keeper {
protected:
    CShopScreen* NewShop() override { return new CDruidShopScreen(CShopScreen::kScreenId, 0, 0, 640, 480); }
    kit::ShopStyle Style() const override { return kit::ShopStyle::kDruid; }
    void SetUp() override {
        g_vars = &vars;
        ShopTest::SetUp();
        shop->SetScenario(&functions);
    }
    CDruidShopKeeperView& Druid() const { return static_cast<CDruidShopKeeperView&>(View()); }
    std::map<int32_t, int32_t> vars;
    shell::ScenarioFunctions functions = FakeCampaign();
};

TEST_F(DruidKeeper, TheMenusFacesAndPressedLooksLieInsideTheButtons) { ExpectMenuArtFollowsTheButtons(*shop, true); }

TEST_F(DruidKeeper, TheElvenShelfIsOfferedInSinglePlayerOnceTheShopWasOpened) {
    window.SetNetworkRole(NetworkRole::kSinglePlayer);
    EXPECT_FALSE(Druid().IsElvenShelfOffered());
    Open();
    EXPECT_EQ(vars[CDruidShopScreen::kElvenVar], 1) << "opening offers it";
    EXPECT_TRUE(Druid().IsElvenShelfOffered());
    // In single player the variable is asked again at each choice, so setting it back to 0
    // withdraws the shelf although the opening had offered it.
    vars[CDruidShopScreen::kElvenVar] = 0;
    EXPECT_EQ(Druid().SelectShelf(3), 0) << "refused while the campaign does not offer it";
    vars[CDruidShopScreen::kElvenVar] = 1;
    Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, {164 + 140, 220});
    EXPECT_EQ(shop->CurrentShelf(), 3);
    EXPECT_EQ(shop->ShelfPanel()->ShownShelf(), 3);
    EXPECT_EQ(View().Flags() & CShopKeeperView::kAnimations, 0u) << "no nod in the druid shop";
    window.SetNetworkRole(NetworkRole::kClient);
    // The variable is 0 here, so the offer can only come from the network role.
    vars[CDruidShopScreen::kElvenVar] = 0;
    EXPECT_TRUE(Druid().IsElvenShelfOffered()) << "always outside single player";
}

TEST_F(DruidKeeper, HintsTakeTheDruidLinesAndATradeStartsTheSecondAnimation) {
    Open();
    const std::pair<std::pair<int, int>, int> cases[] = {
        {{164 + 40, 160}, 274}, {{164 + 40, 80}, 275}, {{164 + 150, 80}, 276}, {{164 + 140, 220}, 277}, {{164 + 230, 150}, 61}};
    for (const auto& [p, line] : cases) {
        g_mousePointer.MoveTo(p.first, p.second);
        EXPECT_STREQ(View().GetText(), TextLine(line)) << line;
    }
    own->money = 1000;
    List(4, {Goods(50, kAxeCode, 120)});
    EXPECT_EQ(shop->Buy(), 1);
    // The steps add up to kCycle, which is 30: one, then 28 with the flag still up, then the one
    // that ends it. The druid keeper's trade animation is longer than the 12 steps tested for the
    // plain keeper.
    Step();
    EXPECT_EQ(View().Frame(), 1);
    Step(CDruidShopKeeperView::kCycle - 2);
    EXPECT_TRUE(View().Flags() & CShopKeeperView::kYes);
    Step();
    EXPECT_EQ(View().Flags() & CShopKeeperView::kAnimations, 0u) << "30 steps, back at rest";
    EXPECT_EQ(View().Frame(), 0);
}

// Keeper's SetUp is inherited, so the shop is already open when a test starts. Choose goes through
// real mouse messages, four pixels inside the shelf's area, and Fire returns the fire's index
// after each step.
class VorunKeeper : public Keeper {
protected:
    CShopScreen* NewShop() override { return new CVorunShopScreen(CShopScreen::kScreenId, 0, 0, 640, 480); }
    kit::ShopStyle Style() const override { return kit::ShopStyle::kVorun; }
    CVorunShopKeeperView& Vorun() const { return static_cast<CVorunShopKeeperView&>(View()); }
    void Choose(int shelf) {
        const CRect& a = View().ShelfArea(shelf);
        Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, {a.left + 4, a.top + 4});
        Send(platform::WM_LBUTTONUP, 0, {a.left + 4, a.top + 4});
    }
    std::vector<int> Fire(int steps) {
        std::vector<int> out;
        for (int i = 0; i < steps; ++i) {
            Step();
            out.push_back(Vorun().FireIndex());
        }
        return out;
    }
};

TEST_F(VorunKeeper, TheForgeFlaresForTheWeaponsAndSinksBackForTheRest) {
    // The opening's drawing took the first step of the lite loop.
    EXPECT_EQ(Vorun().FireIndex(), 1);
    EXPECT_EQ(Vorun().FireDirection(), 0) << "the opening's choice does not move the fire";
    // The lite loop runs over 0 to 5. From 1, eight steps pass 5, start again at 0 and stop at 3.
    EXPECT_EQ(Fire(8), (std::vector<int>{2, 3, 4, 5, 0, 1, 2, 3})) << "the lite loop";
    Choose(3);
    EXPECT_EQ(shop->CurrentShelf(), 3);
    EXPECT_EQ(Vorun().FireDirection(), 1);
    // From 3 the fire climbs without a jump to 17 and then repeats 12 to 17: fourteen steps up,
    // then four in the upper loop, ending on 15.
    EXPECT_EQ(Fire(18), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 12, 13, 14, 15}))
        << "up through the burn frames into the cicle loop";
    Choose(1);
    EXPECT_EQ(Vorun().FireDirection(), -1);
    // The way down starts at 15 and loses one a step, so the first entry is 14, entry 14 is 0 and
    // entry 15 is already the lite loop's 1. The direction is 0 again once the fire is back in
    // that loop.
    const std::vector<int> down = Fire(17);
    EXPECT_EQ(down.front(), 14);
    EXPECT_EQ(down[14], 0);
    EXPECT_EQ(down[15], 1) << "then the lite loop again";
    EXPECT_EQ(Vorun().FireDirection(), 0);
}

TEST_F(VorunKeeper, TheMenusFacesAndPressedLooksLieInsideTheButtons) { ExpectMenuArtFollowsTheButtons(*shop, true); }

TEST_F(VorunKeeper, HintsTakeTheVorunLines) {
    for (int a = 0; a < 4; ++a) {
        const CRect& r = View().ShelfArea(a);
        g_mousePointer.MoveTo(r.left + 2, r.top + 2);
        EXPECT_STREQ(View().GetText(), TextLine(278 + a));
    }
    g_mousePointer.MoveTo(164 + 150, 150);
    EXPECT_STREQ(View().GetText(), TextLine(61));
}

}  // namespace
}  // namespace shop_test
