// The three town screens on the headless display, with the art the demo
// step draws from the screens' own layout and a campaign of the test's own:
// which hot spot every drawn thing is, what a click asks of the main window
// and in which order, the gates, guards and townspeople over animation
// steps, and golden pictures of each town at two display sizes.
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "campaign/town_screen.h"
#include "media/mouse_pointer.h"
#include "resources/random.h"
#include "shell/core/scenario_functions.h"
#include "tests/ui/dialog_fixture.h"
#include "tools/kdata/town_layout.h"
#include "ui/toolkit/mission_text.h"
#include "ui/toolkit/text_dialog.h"

namespace {

using namespace ui_test;
using T = CTownScreen;
using D = CDruidTownScreen;
using V = CVorunTownScreen;

enum Style { kHuman = 1, kVorun = 2, kDruid = 3 };

std::map<int32_t, int32_t>* g_vars = nullptr;
std::vector<std::string>* g_keys = nullptr;

shell::ScenarioFunctions FakeCampaign() {
    shell::ScenarioFunctions f{};
    f.ScenarioGetVar = [](int32_t i) { return g_vars->count(i) ? g_vars->at(i) : 0; };
    return f;
}

// As the demo's archives hold them.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Point {
    int x, y;
};
// A point inside a thing drawn at `at`.
Point In(T::Spot at, int dx = 4, int dy = 4) { return {at.x + dx, at.y + dy}; }

class TownTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        g_vars = &vars;
        g_keys = &keys;
        functions = FakeCampaign();
        CTownScreen::SetScenario(&functions);
        CTownScreen::SetTextWindow([](const char* key) { g_keys->push_back(key); });
        CTownScreen::ResetClassClocks();
        SeedRandomWith(7);
        savedTips = g_tipsMode;
        g_tipsMode = 0;
        g_MissionText = "#tips1\r\nHuman tip\r\n#tips11\r\nDruid tip\r\n#tips12\r\nVorun tip\r\n#end\r\n";
        vars[T::kChapterVar] = 30;
    }
    void TearDown() override {
        if (town && town->GetParent()) root.RemoveChild(town.get());
        town.reset();
        CTownScreen::SetScenario(nullptr);
        CTownScreen::SetTextWindow(nullptr);
        g_tipsMode = savedTips;
        g_MissionText = "";
        g_vars = nullptr;
        g_keys = nullptr;
        DialogTest::TearDown();
    }

    // The style's art, but for the files whose names hold `skip`.
    void WriteArt(int style, const std::string& skip = "") {
        // The whole art of a style is written once a test.
        if (skip.empty() && !written.insert(style).second) return;
        kit::WriteTownArt(kdata::TownLayoutOf(*TownStyleOfLocation(style)), [&](const std::string& path, const std::vector<uint8_t>& bytes) {
            if (skip.empty() || path.find(skip) == std::string::npos) dir.Write(Lower(path), bytes);
        });
    }
    void Make(int style, CRect rect = {0, 0, 640, 480}) {
        switch (style) {
            case kHuman: town = std::make_unique<CTownScreen>(T::kScreenId, rect); break;
            case kVorun: town = std::make_unique<CVorunTownScreen>(T::kScreenId, rect); break;
            default: town = std::make_unique<CDruidTownScreen>(T::kScreenId, rect); break;
        }
    }
    // As the main window shows a town.
    void Open(int style, const std::string& skip = "") {
        WriteArt(style, skip);
        Make(style);
        root.AddChild(town.get());
        town->Show();
    }
    void Hover(::Point p) {
        g_mousePointer.MoveTo(p.x, p.y);
        MoveTo(p.x, p.y);
    }
    // One animation step of any style: the clock past the step and a frame.
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(101);
            town->OnMessage(platform::UM_FRAME, 0, 0);
        }
    }
    void ClickAt(::Point p) {
        Press(p.x, p.y);
        Release();
    }
    std::vector<uint32_t> Posted() const {
        std::vector<uint32_t> out;
        for (const Message& m : root.got)
            if (m.msg != platform::UM_FRAME && m.msg != platform::UM_TOGGLE_TIP) out.push_back(m.msg);
        return out;
    }

    std::set<int> written;
    std::map<int32_t, int32_t> vars;
    std::vector<std::string> keys;
    shell::ScenarioFunctions functions{};
    std::unique_ptr<CTownScreen> town;
    int32_t savedTips = 0;
};

// Every hot spot is where its thing is drawn; the ground, the sky and points
// off the screen are none.
TEST_F(TownTest, HotSpotsLieUnderWhatIsDrawn) {
    struct Case {
        int style;
        ::Point at;
        int32_t code;
    };
    const Case cases[] = {
        {kHuman, In(T::kShopHighlightAt), T::kShop},
        {kHuman, In(T::kShopHighlightAt, 70, 66), T::kShop},
        {kHuman, In(T::kTavernHighlightAt, 50, 40), T::kTavern},
        {kHuman, {530, 280}, T::kSchool},
        {kHuman, In(T::kGateAt, 60, 50), T::kGate},
        {kHuman, In(T::kStarsAt, 20, 20), T::kMenu},
        {kHuman, {600, 20}, T::kNone},
        {kHuman, {20, 470}, T::kNone},
        {kDruid, In(D::kDruidShopHighlightAt, 100, 60), T::kShop},
        {kDruid, In(D::kDruidTavernHighlightAt, 20, 60), T::kTavern},
        {kDruid, In(D::kManAt, 18, 30), T::kSpot1000},
        {kDruid, In(D::kManGreetingAt, 18, 4), T::kSpot1000},
        {kDruid, In(D::kWomanAt, 16, 30), T::kSpot200},
        {kDruid, In(D::kWomanGreetingAt, 4, 4), T::kSpot200},
        {kDruid, {320, 100}, T::kGate},
        {kDruid, {540, 100}, T::kSchool},
        {kDruid, {600, 440}, T::kMenu},
        {kDruid, {320, 420}, T::kNone},
        {kVorun, In(V::kVorunShopHighlightAt, 40, 40), T::kShop},
        {kVorun, In(V::kVorunTavernHighlightAt, 70, 50), T::kTavern},
        {kVorun, In(V::kFirstGirlAt, 18, 30), T::kSpot200},
        {kVorun, In(V::kSecondGirlAt, 18, 30), T::kSchool},
        {kVorun, In(V::kGuardAt, 20, 35), T::kSpot800},
        {kVorun, In(V::kVorunDervishAt, 24, 32), T::kSpot400},
        {kVorun, In(V::kMainGatesAt, 30, 60), T::kGate},
        {kVorun, {60, 50}, T::kMenu},
        {kVorun, {600, 440}, T::kNone},
    };
    for (int style : {kHuman, kDruid, kVorun}) {
        Open(style);
        for (const Case& c : cases) {
            if (c.style != style) continue;
            SCOPED_TRACE(testing::Message() << "style " << style << " at " << c.at.x << "," << c.at.y);
            EXPECT_EQ(town->HotSpotAt(c.at.x, c.at.y), c.code);
        }
        EXPECT_EQ(town->HotSpotAt(-1, 10), T::kNone);
        EXPECT_EQ(town->HotSpotAt(640, 10), T::kNone);
        EXPECT_EQ(town->HotSpotAt(10, 480), T::kNone);
        town->Close(0);
        root.RemoveChild(town.get());
    }
}

// A screen placed away from the corner reads its mask relative to itself.
TEST_F(TownTest, HotSpotsFollowTheScreensPlace) {
    WriteArt(kVorun);
    Make(kVorun, {100, 50, 740, 530});
    root.SetRect({0, 0, 1024, 768});
    root.AddChild(town.get());
    town->Show();
    const ::Point shop = In(V::kVorunShopHighlightAt, 40, 40);
    EXPECT_EQ(town->HotSpotAt(shop.x + 100, shop.y + 50), T::kShop);
    EXPECT_EQ(town->HotSpotAt(shop.x, shop.y), T::kNone);
    EXPECT_EQ(town->HotSpotAt(99, 60), T::kNone);
}

// A mask of another size would be read past its end: the town keeps no hot spots.
TEST_F(TownTest, MaskOfAnotherSizeGivesNoHotSpots) {
    WriteArt(kHuman);
    kit::Palette grey{};
    dir.Write(Lower(kdata::TownPath(T::kMask)), kit::BuildBmp8(320, 240, std::vector<uint8_t>(320 * 240, 0x90), grey));
    Make(kHuman);
    root.AddChild(town.get());
    town->Show();
    EXPECT_FALSE(town->HasMask());
    EXPECT_EQ(town->HotSpotAt(300, 300), T::kNone);
    ClickAt(In(T::kShopHighlightAt));
    EXPECT_TRUE(town->IsShown());
    EXPECT_TRUE(Posted().empty());
}

// What a click asks: the screen closes first (1100), then the next screen is
// requested; the menu spot opens the menu over the town; a locked gate and
// the townspeople open the text window instead.
TEST_F(TownTest, ClicksAskTheMainWindowInOrder) {
    using platform::UM_FILE_MENU, platform::UM_SCREEN_CLOSED, platform::UM_SHOW_INN, platform::UM_SHOW_SHOP,
        platform::UM_TO_GLOBAL_MAP;
    struct Case {
        const char* what;
        int style;
        ::Point at;
        int32_t gateOpen;
        std::vector<uint32_t> posted;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"human shop", kHuman, In(T::kShopHighlightAt), 0, {UM_SCREEN_CLOSED, UM_SHOW_SHOP}, {}},
        {"human tavern", kHuman, In(T::kTavernHighlightAt, 50, 40), 0, {UM_SCREEN_CLOSED, UM_SHOW_INN}, {}},
        {"human gate, locked", kHuman, In(T::kGateAt, 60, 50), 0, {}, {"gateguard"}},
        {"human gate, open", kHuman, In(T::kGateAt, 60, 50), 1, {UM_SCREEN_CLOSED, UM_TO_GLOBAL_MAP}, {}},
        {"human menu spot", kHuman, In(T::kStarsAt, 20, 20), 0, {UM_FILE_MENU}, {}},
        {"human school", kHuman, {530, 280}, 0, {}, {}},
        {"druid gate", kDruid, {320, 100}, 0, {UM_SCREEN_CLOSED, UM_TO_GLOBAL_MAP}, {}},
        {"druid shop", kDruid, In(D::kDruidShopHighlightAt, 100, 60), 0, {UM_SCREEN_CLOSED, UM_SHOW_SHOP}, {}},
        {"druid innkeeper", kDruid, In(D::kWomanAt, 16, 30), 0, {}, {"druidinnkeeper30"}},
        {"druid shopkeeper", kDruid, In(D::kManAt, 18, 30), 0, {}, {"druidshopkeeper30"}},
        {"druid menu spot", kDruid, {600, 440}, 0, {UM_FILE_MENU}, {}},
        {"vorun gate", kVorun, In(V::kMainGatesAt, 30, 60), 0, {UM_SCREEN_CLOSED, UM_TO_GLOBAL_MAP}, {}},
        {"vorun tavern", kVorun, In(V::kVorunTavernHighlightAt, 70, 50), 0, {UM_SCREEN_CLOSED, UM_SHOW_INN}, {}},
        {"vorun first girl", kVorun, In(V::kFirstGirlAt, 18, 30), 0, {}, {"vorunwoman30"}},
        {"vorun second girl", kVorun, In(V::kSecondGirlAt, 18, 30), 0, {}, {"vorunwoman30"}},
        {"vorun dervish", kVorun, In(V::kVorunDervishAt, 24, 32), 0, {}, {"vorunman30"}},
        {"vorun guard", kVorun, In(V::kGuardAt, 20, 35), 0, {}, {"vorunguard30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vars[T::kGateOpenVar] = c.gateOpen;
        Open(c.style);
        root.got.clear();
        keys.clear();
        ClickAt(c.at);
        PumpHost();
        EXPECT_EQ(Posted(), c.posted);
        EXPECT_EQ(keys, c.keys);
        const bool leaves = !c.posted.empty() && c.posted[0] == UM_SCREEN_CLOSED;
        EXPECT_EQ(town->IsShown(), !leaves);
        if (town->GetParent()) {
            town->Close(0);
            root.RemoveChild(town.get());
        }
    }
}

// The town cannot be cancelled: Enter, Esc and 1094 leave it shown.
TEST_F(TownTest, EnterEscAndCancelKeepTheTown) {
    Open(kVorun);
    root.got.clear();
    HostKey(platform::VK_RETURN);
    HostKey(platform::VK_ESCAPE);
    town->OnMessage(platform::UM_CANCEL, 0, 0);
    PumpHost();
    EXPECT_TRUE(town->IsShown());
    EXPECT_TRUE(root.Of(platform::UM_SCREEN_CLOSED).empty());
}

// The human gate: locked, pointing at it runs the guards back and keeps it
// shut; open, it opens over eight steps and shuts again when the pointer leaves.
TEST_F(TownTest, HumanGateAndGuardsFollowThePointer) {
    const ::Point gate = In(T::kGateAt, 60, 50), away{600, 20};
    Hover(away);
    Open(kHuman);
    const int lastGuards = town->GuardsFrame();
    ASSERT_GT(lastGuards, 0);
    Hover(gate);
    Step(lastGuards + 2);
    EXPECT_EQ(town->GuardsFrame(), 0);
    EXPECT_EQ(town->GateIndex(), T::kGateClosed);
    Hover(away);
    Step(lastGuards + 2);
    EXPECT_EQ(town->GuardsFrame(), lastGuards);

    vars[T::kGateOpenVar] = 1;
    Hover(gate);
    Step(7);
    EXPECT_EQ(town->GateIndex(), 1);
    Step(1);
    EXPECT_EQ(town->GateIndex(), 0);
    EXPECT_EQ(town->GuardsFrame(), lastGuards) << "an open gate leaves the guards standing";
    Hover(away);
    Step(8);
    EXPECT_EQ(town->GateIndex(), T::kGateClosed);
}

// The stars play frames 1-8 and vanish; on the menu spot they play again
// only after ten further triggers.
TEST_F(TownTest, StarsPlayThenWaitTenTriggers) {
    Hover({600, 20});
    Open(kHuman);
    Hover(In(T::kStarsAt, 20, 20));
    Step(8);
    EXPECT_EQ(town->StarsIndex(), 8);
    Step(1);
    EXPECT_EQ(town->AnimationFlags() & T::kAnimStars, 0u) << "vanished";
    Step(8);
    EXPECT_EQ(town->StarsIndex(), T::kStarsFrames) << "still gone after nine triggers";
    Step(2);
    EXPECT_EQ(town->StarsIndex(), 1) << "playing again";
}

// The vorun main gates open over ten steps while the pointer stays on them
// and close when it leaves; the guard walks 44 pixels left and 4 up for
// frames 13 to 37.
TEST_F(TownTest, VorunGatesAndGuard) {
    Hover({600, 440});
    Open(kVorun);
    auto* vorun = static_cast<CVorunTownScreen*>(town.get());
    Hover(In(V::kMainGatesAt, 30, 60));
    Step(9);
    EXPECT_EQ(town->GateIndex(), 9);
    Step(3);
    EXPECT_EQ(town->GateIndex(), 10);
    Hover({600, 440});
    Step(10);
    EXPECT_EQ(town->GateIndex(), 0);

    // The guard's timer fires within 2 to 4 seconds of the visit.
    std::map<int, T::Spot> seen;
    for (int i = 0; i < 120 && seen.size() < 60; ++i) {
        Step();
        if (town->AnimationFlags() & V::kAnimGuard) seen[vorun->GuardFrame()] = vorun->GuardSpot();
    }
    for (int f : {0, 12, 13, 37, 38, 54}) {
        ASSERT_TRUE(seen.count(f)) << f;
        const bool walking = f >= 13 && f <= 37;
        EXPECT_EQ(seen[f].x, walking ? 140 : 184) << f;
        EXPECT_EQ(seen[f].y, walking ? 152 : 156) << f;
    }
}

// The druid man greets when the pointer comes onto the shop, not again while
// it rests there; the lizard is never still for longer than a frame.
TEST_F(TownTest, DruidManGreetsOnArrivalAndTheLizardKeepsMoving) {
    const ::Point shop = In(D::kDruidShopHighlightAt, 100, 60);
    Hover({320, 420});
    Open(kDruid);
    auto* druid = static_cast<CDruidTownScreen*>(town.get());
    Hover(shop);
    EXPECT_EQ(druid->ManAnimation(), 2);
    // His greeting runs out while the clock stands, so his timer stays quiet.
    for (int i = 0; i < D::kSeriesFrames; ++i) druid->StepAnimations();
    EXPECT_EQ(druid->ManAnimation(), -1);
    town->OnMouseMove(0, shop.x, shop.y);
    town->OnMouseMove(0, shop.x + 1, shop.y);
    EXPECT_EQ(druid->ManAnimation(), -1) << "resting on the shop does not greet again";
    clock.Advance(9000);
    town->OnMessage(platform::UM_FRAME, 0, 0);
    EXPECT_EQ(druid->ManAnimation(), 2) << "his timer greets while the pointer is on the shop";
    Hover({320, 420});

    int still = 0;
    for (int i = 0; i < 200; ++i) {
        Step();
        still = druid->LizardSequenceNow() < 0 ? still + 1 : 0;
        ASSERT_LE(still, 0) << "draw " << i;
    }
}

// Frame series that are missing leave their figure undrawn, nothing more.
TEST_F(TownTest, MissingFrameSeriesAreSkipped) {
    Open(kVorun, "girl1");
    Step(60);
    EXPECT_TRUE(town->IsShown());
    const ::Point girl = In(V::kFirstGirlAt, 18, 58);
    const kit::RgbaImage view = kit::PaintTownView(kdata::TownLayoutOf(TownStyle::kVorun));
    const uint8_t* p = view.At(girl.x, girl.y);
    EXPECT_EQ(Back(girl.x, girl.y), g_pixelFormat.Pack(p[0], p[1], p[2])) << "the view shows where she would stand";
}

// Tips show while the option is on, and one left from a visit goes at the next.
TEST_F(TownTest, TipsFollowTheOption) {
    g_tipsMode = 1;
    Open(kDruid);
    ASSERT_NE(town->TipsDialog(), nullptr);
    EXPECT_EQ(town->TipsDialog()->GetParent(), town.get());
    town->OnMessage(platform::UM_TOGGLE_TIP, 0, 0);
    EXPECT_EQ(town->TipsDialog(), nullptr);
    town->Show();
    ASSERT_NE(town->TipsDialog(), nullptr);
    g_tipsMode = 0;
    town->Show();
    EXPECT_EQ(town->TipsDialog(), nullptr);
}

// Every visit loads the art and sounds anew and the close frees them; the
// sanitizer tree's leak check holds the styles to it.
TEST_F(TownTest, RepeatedVisitsFreeWhatTheyLoad) {
    for (int style : {kHuman, kDruid, kVorun}) {
        WriteArt(style);
        Make(style);
        for (int visit = 0; visit < 3; ++visit) {
            root.AddChild(town.get());
            town->Show();
            Step(5);
            town->Close(0);
            root.RemoveChild(town.get());
            EXPECT_FALSE(town->HasMask());
        }
    }
}

// Each town as it draws, centred on a 640 x 480 and a 1024 x 768 display,
// after a few steps with the pointer on the shop. Refresh with
// KESTRA_UPDATE_GOLDEN=1 (tests/golden/README.md) and look before keeping.
TEST_F(TownTest, TownsDrawAsReviewed) {
    struct Shot {
        const char* golden;
        int style;
        int width, height;
        ::Point shop;
    };
    const Shot shots[] = {
        {"town_human_640_565", kHuman, 640, 480, In(T::kShopHighlightAt, 30, 30)},
        {"town_human_1024_565", kHuman, 1024, 768, In(T::kShopHighlightAt, 30, 30)},
        {"town_druid_640_565", kDruid, 640, 480, In(D::kDruidShopHighlightAt, 100, 60)},
        {"town_druid_1024_565", kDruid, 1024, 768, In(D::kDruidShopHighlightAt, 100, 60)},
        {"town_vorun_640_565", kVorun, 640, 480, In(V::kVorunShopHighlightAt, 40, 40)},
        {"town_vorun_1024_565", kVorun, 1024, 768, In(V::kVorunShopHighlightAt, 40, 40)},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.golden);
        host.SetInputDevice(nullptr);
        StopVideo();
        StartVideo(golden::Format565(), s.width, s.height);
        host.SetInputDevice(device);
        root.SetRect({0, 0, s.width, s.height});
        CTownScreen::ResetClassClocks();
        SeedRandomWith(11);
        clock.Set(5000);
        WriteArt(s.style);
        const int left = (s.width - 640) / 2, top = (s.height - 480) / 2;
        Make(s.style, {left, top, left + 640, top + 480});
        root.AddChild(town.get());
        g_mousePointer.MoveTo(left + s.shop.x, top + s.shop.y);
        town->Show();
        Step(12);
        LockBackBuffer();
        root.Draw();
        UnlockBackBuffer();
        EXPECT_TRUE(golden::MatchesGolden(s.golden, *Snapshot(CRect{0, 0, s.width, s.height})));
        town->Close(0);
        root.RemoveChild(town.get());
        town.reset();
    }
}

}  // namespace
