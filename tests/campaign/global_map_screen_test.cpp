// The campaign map screen on the headless display, over a small map made by
// the kit and a campaign library of the test's own: which location it
// offers, the route it shows and travels, when the hero arrives and what the
// screen then tells, the harbour map, and golden pictures of both.
#include <algorithm>
#include <map>
#include <vector>

#include "campaign/global_map_screen.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "shell/core/scenario_functions.h"
#include "tests/ui/ui_fixture.h"
#include "ui/toolkit/mission_text.h"

namespace {

using namespace ui_test;

// Locations of the test map: the hero's town H with a road of 18 pixels east
// to E (a route of 20 points) and one of 58 west to W; F stands off the
// roads.
constexpr MapPoint kH{100, 100}, kE{119, 100}, kW{41, 100}, kF{300, 300};
// The cross art is written with this many frames, and the tests derive their redraw counts from
// it: a journey with no road to cover takes kCrossFrames + 2 = 5 redraws.
constexpr int kCrossFrames = 3;

// The rectangle is one pixel wide and high, so the location's place is exactly p: kE gives {119,
// 100, 120, 101}.
CScenarioLocation Place(int32_t type, int32_t id, MapPoint p) { return {type, id, {p.x, p.y, p.x + 1, p.y + 1}}; }

// The campaign library as the screen sees it: an offered list the test
// sets, and the locations entered.
struct FakeCampaign {
    std::vector<CScenarioLocation> places;
    std::vector<const CScenarioLocation*> items;
    ScenarioLocationList list{};
    std::vector<CScenarioLocation> entered;

    // The three members depend on each other in this order: items points into places, and list
    // points into the buffer of items. A second call replaces both buffers, so a pointer taken
    // from an earlier offer must not be kept.
    void Offer(std::vector<CScenarioLocation> p) {
        places = std::move(p);
        items.clear();
        for (const CScenarioLocation& l : places) items.push_back(&l);
        list = {int32_t(items.size()), items.data()};
    }
};
// The lambdas of FakeFunctions capture nothing, so they reach the running test's campaign through
// this pointer. SetUp sets it and TearDown clears it; a call outside that span would follow null.
FakeCampaign* g_campaign = nullptr;

shell::ScenarioFunctions FakeFunctions() {
    shell::ScenarioFunctions f{};
    // The address of the list itself is handed out, so a later Offer shows through it without
    // setting the functions again.
    f.ScenarioGetAvailableLocations = [] { return static_cast<const ScenarioLocationList*>(&g_campaign->list); };
    // The location is stored by value, so the record still holds after the next Offer has replaced
    // the array it came from.
    f.ScenarioEnterLocation = [](const CScenarioLocation* l) { g_campaign->entered.push_back(*l); };
    return f;
}

// Colours of the art, far apart so a picture tells them apart.
enum Art : int16_t { kMapIndex = 1, kDot, kLocationFlag, kTargetFlag, kHeroFlag, kHarborFlag, kCross };
// The order follows Art, with black at 0 for no art: WriteArt and Count both use an Art value as
// the index here, so a new kind of art needs its colour at the same place.
const kit::Rgb kArtColours[] = {{0, 0, 0},     {90, 120, 70},  {250, 30, 30},  {30, 30, 250},
                                {250, 230, 40}, {30, 230, 230}, {230, 40, 230}, {250, 250, 250}};

// Each test offers locations, drives the screen by direct calls and then reads its state or counts
// coloured pixels on the back buffer. Every piece of art has one flat colour, which lets a count
// of pixels stand for a count of dots or flags.
class GlobalMapTest : public UiTest {
protected:
    // The campaign pointer, the fonts and the art files are in place before the screen is made and
    // shown, so it finds them whenever it first asks.
    void SetUp() override {
        UiTest::SetUp();
        g_campaign = &campaign;
        g_font2 = g_font4 = font.get();
        WriteArt();
        // This clock belongs to the class and not to one screen, so without the reset the time of
        // an earlier test's redraw could hold back the first frame of this one.
        CGlobalMapScreen::ResetRedrawClock();
        screen = Add(new CGlobalMapScreen(1050, 0, 0, 640, 480, nullptr));
        screen->SetScenario(&functions);
        screen->SetHeroPosition(kH);
    }
    void TearDown() override {
        // The screen goes first, while the fonts and the campaign it works with are still set; the
        // pointers are cleared after it.
        root.DeleteAllChildren();
        g_font2 = g_font4 = nullptr;
        g_campaign = nullptr;
        UiTest::TearDown();
    }

    void WriteArt() {
        kit::Palette palette{};
        for (int i = 0; i < 8; ++i) kit::SetPaletteEntry(palette, i, kArtColours[i]);
        // A picture of a single colour in 24 bits, which needs no palette; the harbour picture
        // gets the same colour as the map, so the two maps are told apart by their flags.
        auto picture = [&](int w, int h, int16_t index) {
            kit::RgbaImage image(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = image.At(x, y);
                    p[0] = kArtColours[index].r, p[1] = kArtColours[index].g, p[2] = kArtColours[index].b, p[3] = 255;
                }
            return kit::BuildBmp24(image);
        };
        dir.Write("main/graphics/global.map/gmap.bmp", picture(640, 480, kMapIndex));
        dir.Write("main/graphics/global.map/harbor.bmp", picture(640, 480, kMapIndex));
        // Three by three pixels: Dots divides by these 9, so a change of size here must be made
        // there too.
        dir.Write("graphics/global.map/ballmap.bmp", picture(3, 3, kDot));
        // All frames of a set look the same, so the counts do not depend on which frame an
        // animation has reached. Flags relies on the 4 x 4 = 16 pixels of each.
        auto set = [&](const char* name, int16_t index, int frames) {
            std::vector<kit::SpriteFrame> f;
            for (int i = 0; i < frames; ++i) f.push_back(Solid(4, 4, index, index));
            dir.Write(name, kit::BuildFrameSet(kit::SpriteFormat::kA16, f, &palette));
        };
        set("graphics/global.map/flag1/sprites.16a", kLocationFlag, 2);
        set("graphics/global.map/flag/sprites.16a", kHarborFlag, 2);
        set("graphics/global.map/cross/sprites.16a", kCross, kCrossFrames);
        set("graphics/global.map/missionflag/sprites.16a", kTargetFlag, 2);
        set("graphics/global.map/flagonmap/sprites.16a", kLocationFlag, 2);
        set("graphics/global.map/yourflag/sprites.16a", kHeroFlag, 2);
        // The number after a key is the location's id, with titles and briefings for missions and
        // other keys for the town. W and X are one letter long, so cutting one character too many
        // with the line break would leave nothing. Mission 13 has no text.
        const std::string text = "#title11\r\nEast\r\n#briefing11\r\nThe road east.\r\n"
                                 "#title12\r\nW\r\n#briefing12\r\nX\r\n"
                                 "#town2\r\nHome\r\n#description2\r\nThe hero's town.\r\n";
        dir.Write("main/text/globalmap.txt", std::vector<uint8_t>(text.begin(), text.end()));
        // The path picture: H, E, W and F, and the two roads of H.
        std::vector<uint8_t> path(640 * 480, 0);
        // The picture is stored row by row, 640 bytes to a row, so H at (100, 100) is byte 100 +
        // 640 * 100 = 64100.
        auto at = [&](int x, int y) -> uint8_t& { return path[size_t(x) + 640 * size_t(y)]; };
        // Value 2 marks a location and 1 a road pixel. The road loops leave out both ends, so they
        // do not overwrite these marks: 42 to 99 makes the 58 pixels west, 101 to 118 the 18 east.
        for (MapPoint p : {kH, kE, kW, kF}) at(p.x, p.y) = 2;
        for (int x = kW.x + 1; x < kH.x; ++x) at(x, 100) = 1;
        for (int x = kH.x + 1; x < kE.x; ++x) at(x, 100) = 1;
        kit::Palette grey{};
        dir.Write("graphics/global.map/pathmap.bmp", kit::BuildBmp8(640, 480, path, grey));
        dir.Write("graphics/global.map/harborpath.bmp", kit::BuildBmp8(640, 480, path, grey));
    }

    // This moves the pointer without telling the screen. Tests call it before Show, because the
    // standing screen's first choice comes from where the pointer is.
    void PointAt(MapPoint p) { g_mousePointer.MoveTo(p.x, p.y); }
    // The offer and the kind of map are set before the screen is shown; humanTown 1 brings up the
    // harbour map.
    void Show(std::vector<CScenarioLocation> offered, int humanTown = 0) {
        campaign.Offer(std::move(offered));
        screen->m_bHumanTown = humanTown;
        screen->Show();
    }
    // The pixels of one art colour on the back buffer.
    int Count(Art art) const {
        // The colour is packed in the display's own pixel format before comparing, since the back
        // buffer holds 16-bit pixels and packing may drop low bits.
        const uint16_t c = g_pixelFormat.Pack(kArtColours[art].r, kArtColours[art].g, kArtColours[art].b);
        int n = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) n += Back(x, y) == c ? 1 : 0;
        return n;
    }
    // The division rounds down, so a dot partly covered by other art is lost from the count: 27
    // pixels are 3 dots, 26 are 2.
    int Dots() const { return Count(kDot) / 9; }
    int Flags(Art art) const { return Count(art) / 16; }
    // Posted messages reach root.got when the queue is pumped, so that comes first. The list keeps
    // growing over a test unless the test clears root.got.
    std::vector<uint32_t> Posted() {
        Pump();
        std::vector<uint32_t> out;
        for (const Message& m : root.got) out.push_back(m.msg);
        return out;
    }

    FakeCampaign campaign;
    // The screen is given the address of this member, so it must outlive the screen; TearDown
    // deletes the screen before the members go.
    shell::ScenarioFunctions functions = FakeFunctions();
    CGlobalMapScreen* screen = nullptr;
    const CScenarioLocation east = Place(SCENARIO_LOCATION_MISSION, 11, kE);
    const CScenarioLocation west = Place(SCENARIO_LOCATION_MISSION, 12, kW);
    const CScenarioLocation home = Place(SCENARIO_LOCATION_TOWN, 2, kH);
    const CScenarioLocation far = Place(SCENARIO_LOCATION_MISSION, 13, kF);
};

TEST_F(GlobalMapTest, ThePointerChoosesTheNearestOfferedLocationAndATieTheEarlierOne) {
    struct Case {
        const char* what;
        MapPoint pointer;
        bool westFirst;
        MapPoint target;
    };
    // (80, 100) lies 39 pixels from both W and E.
    const Case cases[] = {
        {"near E", {115, 90}, true, kE},
        {"near W", {50, 120}, false, kW},
        {"between, W listed first", {80, 100}, true, kW},
        {"between, E listed first", {80, 100}, false, kE},
    };
    // In the first two cases the nearer location is listed second, so taking the first offered
    // would fail: (115, 90) is about 11 pixels from E and 75 from W.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointAt(c.pointer);
        Show(c.westFirst ? std::vector{west, east} : std::vector{east, west});
        screen->OnMouseMove(0, c.pointer.x, c.pointer.y);
        EXPECT_EQ(screen->TargetPosition(), c.target);
        screen->Close(platform::UM_CANCEL);
    }
}

// The pointer follows the cursor at the end of a pass: a move that comes to
// rest on E, the pointer still by W, chooses E and names it.
TEST_F(GlobalMapTest, AMoveChoosesByItsOwnPointNotWhereThePointerStillStands) {
    PointAt(kW);
    Show({west, east});
    screen->OnMouseMove(0, kE.x, kE.y);
    EXPECT_EQ(screen->TargetPosition(), kE);
    EXPECT_EQ(screen->Title(), "East");
}

TEST_F(GlobalMapTest, TheTitleAndDescriptionLoseTheirLineBreakButNoCharacter) {
    PointAt(kW);
    Show({west, east});
    screen->OnMouseMove(0, kW.x, kW.y);
    EXPECT_EQ(screen->Title(), "W");
    EXPECT_EQ(screen->DescriptionLines(), std::vector<std::string>{"X"});
    PointAt(kE);
    screen->OnMouseMove(0, kE.x, kE.y);
    EXPECT_EQ(screen->Title(), "East");
    // An assertion that stops the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(screen->DescriptionLines().empty());
    EXPECT_EQ(screen->DescriptionLines().back().substr(0, 14), "The road east.");
}

TEST_F(GlobalMapTest, StandingTheWholeRouteIsDottedAndTravellingItGrowsEightPointsAFrame) {
    PointAt(kE);
    Show({east, west});
    screen->Draw();
    // The route counts both ends: H, 18 road pixels and E make 20. The assertion also guards
    // front() and back() below.
    ASSERT_EQ(screen->Route().size(), 20u);
    EXPECT_EQ(screen->Route().front(), kH);
    EXPECT_EQ(screen->Route().back(), kE);
    EXPECT_EQ(Dots(), 3);  // points 0, 8 and 16
    EXPECT_EQ(screen->OnLButtonDown(platform::MK_LBUTTON, kE.x, kE.y), 1);
    std::vector<int> dots;
    for (int frame = 0; frame < 3; ++frame) {
        // A redraw draws with the step it finds and then adds 8: with 8 it dots point 0, with 16
        // points 0 and 8, with 24 also point 16.
        screen->Draw();
        dots.push_back(Dots());
    }
    EXPECT_EQ(dots, (std::vector<int>{1, 2, 3}));
    // The first of the two travel sounds is the second slot's.
    EXPECT_EQ(screen->LastTravelSound(), 1);
}

TEST_F(GlobalMapTest, TheHeroArrivesOnceTheRouteIsCoveredAndTheCrossHasEndedThenTheScreenTellsAndCloses) {
    PointAt(kE);
    Show({west, east});
    screen->Draw();
    screen->OnLButtonDown(platform::MK_LBUTTON, kE.x, kE.y);
    // Redraw n leaves step 8 + 8n and cross counter n: past 20 points at
    // n = 2, past the 3 frames plus one at n = 5.
    for (int n = 1; n <= 4; ++n) {
        screen->Draw();
        // A step other than 0 means the hero is on his way. From the second redraw on the road is
        // already covered, and the cross alone holds back the arrival.
        ASSERT_NE(screen->TravelStep(), 0) << n;
    }
    EXPECT_TRUE(campaign.entered.empty());
    screen->Draw();
    EXPECT_EQ(screen->TravelStep(), 0);
    EXPECT_EQ(screen->HeroPosition(), kE);
    EXPECT_TRUE(screen->Route().empty());
    EXPECT_FALSE(screen->IsShown());
    EXPECT_EQ(screen->GetResult(), int32_t(platform::UM_OK));
    // This is checked before Posted pumps the queue, so the campaign has been told within the
    // redraw itself, while the messages to the parent are still waiting.
    ASSERT_EQ(campaign.entered.size(), 1u);
    EXPECT_EQ(campaign.entered[0].id, 11);
    EXPECT_EQ(Posted(), (std::vector<uint32_t>{platform::UM_SCREEN_CLOSED, platform::UM_ENTER_LOCATION}));
}

TEST_F(GlobalMapTest, AClickOrAKeyWhileTravellingSkipsToTheArrival) {
    for (const bool key : {false, true}) {
        SCOPED_TRACE(key ? "key" : "click");
        root.got.clear();
        campaign.entered.clear();
        // The first pass leaves the hero at W, so he is put back for the second, and the messages
        // and entered locations are emptied as well.
        screen->SetHeroPosition(kH);
        PointAt(kW);
        Show({west, east});
        screen->Draw();
        screen->OnLButtonDown(platform::MK_LBUTTON, kW.x, kW.y);
        screen->Draw();
        // The click lies at (0, 0), away from the locations, as its place does not matter on the
        // way. Unskipped, the 60 points to W would be passed at the seventh redraw, 8 + 8 * 7 =
        // 64; here the second one arrives.
        EXPECT_EQ(key ? screen->OnKeyDown(platform::VK_SPACE) : screen->OnLButtonDown(platform::MK_LBUTTON, 0, 0), 1);
        screen->Draw();
        EXPECT_EQ(screen->HeroPosition(), kW);
        ASSERT_EQ(campaign.entered.size(), 1u);
        EXPECT_EQ(campaign.entered[0].id, 12);
    }
}

TEST_F(GlobalMapTest, StandingKeysAndTheRightButtonDoNothingAndEscapeDoesNotClose) {
    PointAt(kE);
    Show({east});
    screen->Draw();
    // The result 1 says the key was taken, though nothing comes of it.
    EXPECT_EQ(screen->OnKeyDown(platform::VK_ESCAPE), 1);
    EXPECT_EQ(screen->OnRButtonDown(platform::MK_RBUTTON, kE.x, kE.y), 1);
    screen->Draw();
    EXPECT_TRUE(screen->IsShown());
    EXPECT_EQ(screen->TravelStep(), 0);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(GlobalMapTest, TheHerosOwnLocationShowsNoFlagEvenWhenOffered) {
    PointAt(kE);
    Show({home, west, east});
    screen->Draw();
    // W's location flag and E's target flag; none on H, where the hero's is.
    EXPECT_EQ(Flags(kLocationFlag), 1);
    EXPECT_EQ(Flags(kTargetFlag), 1);
    EXPECT_EQ(Flags(kHeroFlag), 1);
    // The pixel (95, 63), up and to the left of H, must show the bare map, for which the corner
    // (0, 0) serves as the sample.
    EXPECT_EQ(Back(kH.x - 5, kH.y - 37), Back(0, 0));
}

TEST_F(GlobalMapTest, WithNothingOfferedAClickTravelsNowhereAndNothingIsEntered) {
    for (const int humanTown : {0, 1}) {
        SCOPED_TRACE(humanTown ? "harbour map" : "regular map");
        PointAt(kE);
        Show({}, humanTown);
        // Seven redraws are more than the five a journey without a road takes, so one begun with
        // no target would have ended by now. The harbour map needs this before the click too, as
        // it sets out by itself.
        for (int n = 0; n < kCrossFrames + 4; ++n) screen->Draw();
        screen->OnLButtonDown(platform::MK_LBUTTON, kE.x, kE.y);
        for (int n = 0; n < kCrossFrames + 4; ++n) screen->Draw();
        EXPECT_EQ(screen->TravelStep(), 0);
        EXPECT_EQ(screen->HeroPosition(), kH);
        EXPECT_TRUE(screen->IsShown());
        EXPECT_TRUE(campaign.entered.empty());
        EXPECT_TRUE(Posted().empty());
        screen->Close(platform::UM_CANCEL);
    }
}

TEST_F(GlobalMapTest, ALocationNoRoadReachesIsReachedAfterTheCrossAlone) {
    PointAt(kF);
    Show({far});
    screen->Draw();
    EXPECT_TRUE(screen->Route().empty());
    screen->OnLButtonDown(platform::MK_LBUTTON, kF.x, kF.y);
    int redraws = 0;
    // The limit of 20 ends the loop with a failed count instead of a hang if the hero does not
    // arrive.
    while (screen->IsShown() && redraws < 20) {
        screen->Draw();
        ++redraws;
    }
    // With an empty route the way is covered from the start, and the cross counter passes 3 + 1 at
    // the fifth redraw.
    EXPECT_EQ(redraws, kCrossFrames + 2);
    EXPECT_EQ(screen->HeroPosition(), kF);
    ASSERT_EQ(campaign.entered.size(), 1u);
}

TEST_F(GlobalMapTest, TheHarbourMapTravelsAtOnceToTheFirstOfferedLocationWithoutFlagsOrText) {
    PointAt(kW);
    Show({east, west}, 1);
    screen->Draw();
    // The pointer stands on W and E is listed first, so a choice by the pointer would give the
    // wrong target here.
    EXPECT_EQ(screen->TargetPosition(), kE);
    EXPECT_NE(screen->TravelStep(), 0);
    EXPECT_EQ(Flags(kLocationFlag) + Flags(kTargetFlag) + Flags(kHeroFlag), 0);
    EXPECT_EQ(Flags(kHarborFlag), 1);
    EXPECT_TRUE(screen->Title().empty());
    // The pointer chooses nothing here; a click only shortens the way.
    screen->OnMouseMove(0, kW.x, kW.y);
    EXPECT_EQ(screen->TargetPosition(), kE);
    screen->OnLButtonDown(platform::MK_LBUTTON, kW.x, kW.y);
    screen->Draw();
    ASSERT_EQ(campaign.entered.size(), 1u);
    EXPECT_EQ(campaign.entered[0].id, 11);
}

TEST_F(GlobalMapTest, FramesRedrawAtMostEveryHundredMilliseconds) {
    PointAt(kE);
    Show({east});
    // Calling Draw directly neither waits for the 100 ms nor starts them: the limit applies to
    // UM_FRAME. This is why other tests can draw many times without moving the clock.
    screen->Draw();
    screen->OnLButtonDown(platform::MK_LBUTTON, kE.x, kE.y);
    // The first frame draws at once; 99 ms later nothing moves; at 100 it does.
    screen->OnMessage(platform::UM_FRAME, 0, 0);
    EXPECT_EQ(screen->CrossCounter(), 1);
    clock.Advance(99);
    screen->OnMessage(platform::UM_FRAME, 0, 0);
    EXPECT_EQ(screen->CrossCounter(), 1);
    clock.Advance(1);
    screen->OnMessage(platform::UM_FRAME, 0, 0);
    EXPECT_EQ(screen->CrossCounter(), 2);
}

TEST_F(GlobalMapTest, ClosingFreesTheNetworkAndShowingAgainRebuildsIt) {
    PointAt(kE);
    Show({east});
    // The network comes from the path picture and not from the offer: all four marked locations
    // are there although one is offered.
    EXPECT_EQ(screen->Locations().size(), 4u);
    screen->Draw();
    screen->Close(platform::UM_CANCEL);
    EXPECT_TRUE(screen->Locations().empty());
    EXPECT_TRUE(screen->Route().empty());
    // The same target on the next showing still gets its route.
    Show({east});
    screen->Draw();
    EXPECT_EQ(screen->Route().size(), 20u);
}

TEST_F(GlobalMapTest, GoldenStandingAndTravelling) {
    PointAt(kE);
    Show({home, west, east});
    screen->Draw();
    // The area takes in W, H and E with their roads, all at y = 100, and leaves out F at (300,
    // 300).
    EXPECT_TRUE(golden::MatchesGolden("global_map_standing_565", *Snapshot({0, 0, 400, 140})));
    screen->OnLButtonDown(platform::MK_LBUTTON, kE.x, kE.y);
    screen->Draw();
    screen->Draw();
    // After two redraws the step has grown to 24, but the second drew with 16, so the picture
    // catches the route with two of its three dots.
    EXPECT_TRUE(golden::MatchesGolden("global_map_travelling_565", *Snapshot({0, 0, 400, 140})));
}

}  // namespace
