// Effect paths, the message log and flying numbers.
#include "tests/client/client_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "client/effects/effect_path.h"
#include "client/effects/flying_number.h"
#include "client/effects/message_log.h"
#include "client/objects/unit.h"
#include "media/pixel_format.h"
#include "media/primitives.h"
#include "resources/random.h"
#include "resources/text_table.h"
#include "tests/net/block_transport_fake.h"

using namespace client_test;

TEST(EffectPathTest, MarkersRingsAndCircles) {
    EXPECT_DOUBLE_EQ(DegreesToRadians(180), 3.141592653589793);
    CEffectPath marker;
    // The first argument becomes a negative y, which lifts the marker 40 pixels; the second and
    // third are the point's code and frame. The top marker below takes no code and gets 20.
    marker.MakeMarker(40, 24, 3);
    ASSERT_EQ(marker.points.size(), 1u);
    EXPECT_EQ(marker.points[0], (CPathPoint{6, -40, 0, 24, 3}));
    CEffectPath top;
    top.MakeTopMarker(32, 2);
    EXPECT_EQ(top.points[0], (CPathPoint{0, -32, 0, 20, 2}));

    CEffectPath ring;
    ring.MakeRing48(32, 20.0f, 0);
    ASSERT_EQ(ring.points.size(), 20u);
    // Points 0 and 1 stand a quarter turn apart, one on the height axis and one on the x axis,
    // both 19 from the centre for a radius of 20. The 64 ring starts on the x axis instead, at the
    // full 20 and with frame 4.
    EXPECT_EQ(ring.points[0], (CPathPoint{0, -32, 19, 48, 0}));
    EXPECT_EQ(ring.points[1], (CPathPoint{19, -32, 0, 48, 0}));
    EXPECT_EQ(ring.points[19].frame, 4);
    CEffectPath ring64;
    ring64.MakeRing64(32, 20.0f, 0);
    EXPECT_EQ(ring64.points[0], (CPathPoint{20, -32, 0, 64, 4}));

    CEffectPath circle;
    circle.MakeCircle(0, 0, 3, 1);
    ASSERT_GE(circle.circle.size(), 4u);
    // A column gives its point above and below the centre for both signs of x. At x = 0 the two
    // signs coincide, hence the doubled points. Points with y = 0 are left out.
    EXPECT_EQ(circle.circle[0], (IntPoint{0, 3}));
    EXPECT_EQ(circle.circle[1], (IntPoint{0, 3}));
    EXPECT_EQ(circle.circle[2], (IntPoint{0, -3}));
    EXPECT_EQ(circle.circle[3], (IntPoint{0, -3}));
    for (const IntPoint& p : circle.circle) EXPECT_NE(p.y, 0);
}

TEST(EffectPathTest, SparksAgeAndAreBornWhileTheEffectLasts) {
    SeedRandomWith(5);
    const std::vector<CPathPoint> current = {{3, -10, 2, 56, 2}, {4, -10, 2, 56, 7}, {5, -10, 2, 60, 1}};
    CEffectPath late;
    // The last argument packs two values: the sparks' code in the upper 16 bits and a time in the
    // lower. With 7 nothing new is born and the result is 0. The spark at frame 2 survives, moves
    // 5 up and goes to frame 3.
    EXPECT_EQ(late.MakeRisingSparks(current, 16, 8, 32, (56u << 16) | 7), 0);
    ASSERT_EQ(late.points.size(), 1u);  // the spark at frame 7 is gone, the other kind is not ours
    EXPECT_EQ(late.points[0], (CPathPoint{3, -10 - 5, 2, 56, 3}));
    CEffectPath early;
    // With 8 in the lower half new sparks appear and the result is 1. The old spark falls by 5 and
    // stays first; the 3 to 5 new ones follow it.
    EXPECT_EQ(early.MakeFallingSparks(current, 16, 8, 32, (60u << 16) | 8), 1);
    EXPECT_EQ(early.points[0], (CPathPoint{5, -10 + 5, 2, 60, 2}));
    EXPECT_GE(early.points.size(), 1u + 3u);
    EXPECT_LE(early.points.size(), 1u + 5u);
    for (size_t i = 1; i < early.points.size(); ++i) {
        // New sparks start at frame 0, at height line -32 from the fourth argument, and within the
        // 16 and 8 given as spreads.
        EXPECT_EQ(early.points[i].y, -32);
        EXPECT_EQ(early.points[i].frame, 0);
        EXPECT_LE(std::abs(early.points[i].x), 16);
        EXPECT_LE(std::abs(early.points[i].height), 8);
    }
}

TEST(EffectPathTest, WavyPathsStayNearTheLineAndRepeatWithTheSeed) {
    CEffectPath none;
    // A path with no length has no direction to follow, so it must come back empty rather than
    // divide by zero or loop.
    none.MakeWavyPath(50, 50, 50, 50, 28);
    EXPECT_TRUE(none.points.empty());

    // Many seeds are tried because the bends are random. The limit is 15 per cent of the length,
    // here 60 pixels, with 1 more for rounding.
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SeedRandomWith(seed);
        CEffectPath path;
        path.MakeWavyPath(0, 0, 400, 0, 28);
        ASSERT_FALSE(path.points.empty()) << seed;
        for (const CPathPoint& p : path.points) {
            EXPECT_LE(std::abs(p.y), 0.15 * 400 + 1) << seed;
            EXPECT_GE(p.x, 0);
            EXPECT_LT(p.x, 400);
        }
    }
    // Turned toward the target: a path straight down runs along y.
    SeedRandomWith(9);
    CEffectPath down;
    down.MakeWavyPath(100, 100, 100, 400, 30);
    // Seeding again with the same number must give the same points, so the path may draw on
    // nothing but the seeded generator and its arguments.
    SeedRandomWith(9);
    CEffectPath again;
    again.MakeWavyPath(100, 100, 100, 400, 30);
    EXPECT_EQ(down.points, again.points);
    EXPECT_EQ(down.points.front(), (CPathPoint{100, 100, 0, 30, 0}));
    for (const CPathPoint& p : down.points) EXPECT_LE(std::abs(p.x - 100), 0.15 * 300 + 1);
    // The path need not end on the target, but it must come within 20 pixels of y = 400.
    EXPECT_GT(down.points.back().y, 380);
}

// Anywhere on a 256-tile map (8,192 pixels a side) a bolt's path is the one
// it has beside the map's corner, moved: far out, a short one came back only
// after ever more tries, or never.
TEST(EffectPathTest, AWavyPathIsTheSameShapeAnywhereOnALargeMap) {
    const struct {
        double x0, y0, x1, y1;
    } cases[] = {
        {6744, 6744, 6745, 6744},  // one pixel apart, far out
        {8180, 8100, 8191, 8191},  {8191, 40, 8150, 70},   {5900, 7000, 5900, 7003},
        {0, 0, 8191, 8191},        {8191, 8191, 0, 0},     {7000, 7500, 7400, 7100},
    };
    for (const auto& c : cases) {
        // No case has equal ends, so the distance is never 0 and the division below is defined.
        const double dx = c.x1 - c.x0, dy = c.y1 - c.y0, distance = std::sqrt(dx * dx + dy * dy);
        for (uint32_t seed : {1u, 7u, 2026u}) {
            SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1 << " seed " << seed);
            SeedRandomWith(seed);
            CEffectPath far;
            far.MakeWavyPath(c.x0, c.y0, c.x1, c.y1, 28);
            // The seed is set again so that both paths draw the same random numbers and differ
            // only in their starting point.
            SeedRandomWith(seed);
            CEffectPath near;
            near.MakeWavyPath(0, 0, dx, dy, 28);
            ASSERT_FALSE(far.points.empty());
            ASSERT_EQ(far.points.size(), near.points.size());
            for (size_t i = 0; i < far.points.size(); ++i) {
                const CPathPoint& p = far.points[i];
                // One pixel of difference is allowed, since a fractional point may round
                // differently once the start is added to it.
                EXPECT_LE(std::abs(p.x - c.x0 - near.points[i].x), 1) << i;
                EXPECT_LE(std::abs(p.y - c.y0 - near.points[i].y), 1) << i;
                // Off the line from start to target by at most the limit.
                const double off = std::abs((p.x - c.x0) * dy - (p.y - c.y0) * dx) / distance;
                // The cross product over the length is the distance from the line. For the pair
                // one pixel apart the limit is 0.15 + 1.5 = 1.65, so rounding makes up nearly all
                // of it.
                EXPECT_LE(off, 0.15 * distance + 1.5) << i;
            }
        }
    }
}

TEST(EffectPathTest, SphereAndSorting) {
    CEffectPath sphere;
    sphere.MakeSphere(11, 28.0f, 16.0f, 45);
    ASSERT_FALSE(sphere.points.empty());
    for (const CPathPoint& p : sphere.points) {
        EXPECT_EQ(p.code, 62);
        EXPECT_LE(p.frame, 4);
    }
    std::vector<CPathPoint> list = {{0, 1, 0, 1, 0}, {0, 5, 0, 2, 0}, {0, -3, 0, 3, 0}};
    SortPathPoints(list);
    // The order is by falling y: 5, 1, -3.
    EXPECT_EQ(list[0].y, 5);
    EXPECT_EQ(list[2].y, -3);
}

class MessageLogTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Wrapping measures glyph widths, so the font must exist before a log is given text. It is
        // written into the directory the base SetUp has registered.
        MakeFont();
    }
};

TEST_F(MessageLogTest, CapacityWrappingAndRepeats) {
    CMessageLog log;
    log.SetRect(ClipRect{0, 0, 40, 600});
    // 600 pixels hold 60 rows of 10, and the log may use half of them: 30 lines.
    EXPECT_EQ(log.maxLines, 600 / 10 / 2);
    for (int i = 0; i < log.maxLines; ++i) log.AddText(("l" + std::to_string(i)).c_str(), g_GoldTextColors, 5000);
    ASSERT_EQ(log.GetLineCount(), 30);
    // Three wrapped lines push out the three oldest.
    log.AddText("aaaa bbbb cccc", g_RedTextColors, 5000);
    ASSERT_EQ(log.GetLineCount(), 30);
    EXPECT_EQ(log.lines[0].substr(0, 2), "l3");
    EXPECT_EQ(log.colours[29], g_RedTextColors);
    for (const std::string& line : log.lines) EXPECT_EQ(line.find('\r'), std::string::npos);

    CMessageLog once;
    once.SetRect(ClipRect{0, 0, 40, 600});
    once.AddTextOnce("key", g_GoldTextColors, 1000);
    once.AddTextOnce("key", g_GoldTextColors, 1000);
    EXPECT_EQ(once.GetLineCount(), 1);
    once.AddTextOnce("aaaa bbbb", g_GoldTextColors, 1000);
    once.AddTextOnce("aaaa bbbb", g_GoldTextColors, 1000);
    // The repeated key is found and skipped, leaving 1 line. The wrapped text is stored as two
    // lines, neither equal to the whole, so its repeat is added again: 1 + 2 + 2 = 5.
    EXPECT_EQ(once.GetLineCount(), 5);

    CMessageLog console;
    console.consoleRole = 1;
    // The console's capacity comes from the screen height at the moment of SetRect, so the size
    // can be restored before the check: 288 / 10 + 14 = 42.
    SetScreenSize(1024, 768);
    console.SetRect(ClipRect{0, 0, 640, 480});
    SetScreenSize(640, 480);
    EXPECT_EQ(console.maxLines, (768 - 480) / 10 + 14);
}

// A long message is wrapped to the room the log draws in: no line, shadow
// included, runs past the log's rectangle, wherever the rectangle lies.
TEST_F(MessageLogTest, EveryWrappedLineIsDrawnInsideTheLogsRectangle) {
    std::string consoleText;
    for (int i = 0; i < 20; ++i) consoleText += "aaaaaaaaa ";
    struct Case {
        const char* what;
        ClipRect rect;
        int console;
        std::string text;
    } cases[] = {
        // Narrower than the rectangle, but not once drawn 8 pixels in.
        {"the view's corner", {0, 0, 120, 300}, 0, "aaaaaaaaa bbbbbbbbb"},
        {"a rectangle away from the corner", {30, 20, 150, 300}, 0, "aaaaaaaaa bbbbbbbbb cccc dddd eeeeeeee"},
        {"the console", {0, 0, 640, 408}, 1, consoleText},
    };
    SetScreenSize(640, 480);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageLog log;
        log.consoleRole = c.console;
        log.SetRect(c.rect);
        log.AddText(c.text.c_str(), g_GoldTextColors, 5000);
        EXPECT_GE(log.GetLineCount(), 2) << "the text wraps";
        // The canvas is 20 pixels wider than the console's rectangle, so a line that runs over
        // leaves pixels to count instead of being cut off at the edge.
        golden::Canvas canvas(660, 480, 0x1234);
        log.Draw();
        int inside = 0, outside = 0;
        for (int y = 0; y < canvas.Height(); ++y)
            for (int x = 0; x < canvas.Width(); ++x) {
                // A pixel that still has the fill colour was not drawn on; every other one, shadow
                // or glyph, is counted.
                if (canvas.At(x, y) == 0x1234) continue;
                const bool in = x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
                ++(in ? inside : outside);
            }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(outside, 0);
    }
}

// The statistics box of a network client: its title and its three lines of
// labels, counters and unit in the white text colours, inside the box.
TEST_F(MessageLogTest, TheNetworkStatisticsAreWrittenInWhiteInTheirBox) {
    LoadLines(g_patchText, 80, {{61, "b"}, {74, "Net"}, {75, "Q"}, {76, "P"}, {77, "F"}});
    const CRect box{420, 30, 570, 105};
    golden::Canvas canvas(640, 480, 0x1234);
    view->DrawNetStats(box);
    int text = 0, white = 0, outside = 0;
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x) {
            const uint16_t p = canvas.At(x, y);
            if (p == 0x1234) continue;
            if (!box.Contains(x, y)) ++outside;
            // Dark pixels of (8, 8, 8) must lie inside the box too but do not count as text, so
            // the test is made after the one for the box.
            if (p == g_pixelFormat.Pack(8, 8, 8)) continue;
            ++text;
            white += p == g_pixelFormat.Pack(255, 255, 255);
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(text, 0);
    EXPECT_GT(white, 0) << "the glyphs' brightest level is white";
    g_patchText.Free();
}

// The box's lines tell the bytes the server sent in a period of the
// client's clock: the last period's, the mean of the closed ones, the most.
TEST_F(MessageLogTest, TheNetworkStatisticsTellTheBytesReceivedPerPeriod) {
    LoadLines(g_patchText, 80, {{61, "B"}, {75, "Last"}, {76, "Mean"}, {77, "Most"}});
    // The transport is local while the driver is global, so the test has to detach it before it
    // returns.
    FakeTransport transport(g_clientDriver);
    g_clientDriver.SetTransport(&transport);
    CBufferManager* c = g_clientDriver.CreateConnection(0x7701);
    g_clientDriver.Pump();
    EXPECT_EQ(CGameView::NetStatsLine(0), "Last 0 B") << "no period closed yet";
    EXPECT_EQ(CGameView::NetStatsLine(1), "Mean 0 B");
    // Periods of 2, 4 and 1 segment messages of 5 bytes each.
    for (int segments : {2, 4, 1}) {
        for (int i = 0; i < segments; ++i) c->ReceiveData(MakeReceivedBlock(g_clientDriver, SegmentBytes(7), 1));
        // The received messages are taken out before UpdateConnectionStats closes the period, so
        // that each group counts in its own.
        while (g_clientDriver.Receive()) {
        }
        g_clientDriver.UpdateConnectionStats();
    }
    EXPECT_EQ(CGameView::NetStatsLine(0), "Last 5 B");
    EXPECT_EQ(CGameView::NetStatsLine(1), "Mean 11 B") << "35 bytes over 3 periods";
    EXPECT_EQ(CGameView::NetStatsLine(2), "Most 20 B");
    // The connection is marked dead and pumped away while the transport is still attached; after
    // that the figures fall back to 0.
    g_clientDriver.MarkDead(c);
    g_clientDriver.Pump();
    g_clientDriver.SetTransport(nullptr);
    EXPECT_EQ(CGameView::NetStatsLine(2), "Most 0 B") << "without a connection";
    g_patchText.Free();
}

TEST_F(MessageLogTest, OneLineGoesPerTickWhenItsTimeIsUp) {
    CMessageLog log;
    log.SetRect(ClipRect{0, 0, 200, 600});
    log.AddText("first", g_GoldTextColors, 5000);
    log.AddText("second", g_GoldTextColors, 1000);
    struct Step {
        uint32_t at;
        // The clock starts at 1000, so "first" has until 6000 and goes at 6001. The time of
        // "second" begins only then: 6001 + 1000 = 7001 still shows it, and 7002 does not. A line
        // goes when its time is passed, not when it is reached.
        int left;
    } steps[] = {{6000, 2}, {6001, 1}, {7001, 1}, {7002, 0}};
    for (const Step& s : steps) {
        clock.Set(s.at);
        log.Tick();
        EXPECT_EQ(log.GetLineCount(), s.left) << s.at;
    }
    log.Tick();  // an empty log ticks without harm

    // With all lines gone, Draw must not touch the canvas. The next text shows that the same log
    // still works, its first glyph starting 8 pixels in.
    golden::Canvas canvas(64, 32, 0x1234);
    log.Draw();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(canvas.At(x, y), 0x1234);
    log.AddText("hi", g_GoldTextColors, 100);
    log.Draw();
    EXPECT_NE(canvas.At(8, 10), 0x1234);
}

class FlyingNumberTest : public ClientTest {};

TEST_F(FlyingNumberTest, StepsMergesAndExpiry) {
    auto* unit = Add(new CUnit, 5);
    unit->owner = enemy;
    CFlyingNumber right(12, g_GoldTextColors, 0, 16, -48, unit), left(12, g_GoldTextColors, 1, 16, -48, unit);
    for (int i = 0; i < 4; ++i) {
        right.Step();
        left.Step();
    }
    // Four steps move a number 4 pixels sideways, 16 to 20 or 16 to 12 by its direction, and 8
    // pixels up, -48 to -56.
    EXPECT_EQ(right.offsetX, 20);
    EXPECT_EQ(right.offsetY, -56);
    EXPECT_EQ(left.offsetX, 12);
    EXPECT_EQ(right.text, "12");
    // Without a ramp the number takes that of the target's owner: the enemy was made with colour
    // 3.
    EXPECT_EQ(CFlyingNumber(3, nullptr, 0, 0, 0, unit).colours, g_playerTextColours[3]);

    auto& list = view->flyingNumbers;
    g_currentSegment = 7;
    // Numbers merge when both target and segment agree, whatever time lies between: 10 and 5
    // become one 15, and the text is renewed with the value. Segment 8 starts a second number on
    // the same unit.
    CFlyingNumberList::AddOrMerge(list, CFlyingNumber(10, nullptr, 0, 0, 0, unit));
    clock.Advance(500);
    CFlyingNumberList::AddOrMerge(list, CFlyingNumber(5, nullptr, 0, 0, 0, unit));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front()->value, 15);
    EXPECT_EQ(list.front()->text, "15");
    g_currentSegment = 8;
    CFlyingNumberList::AddOrMerge(list, CFlyingNumber(4, nullptr, 0, 0, 0, unit));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(CFlyingNumberList::StepAll(list), 2);

    // The merged number keeps its birth: at 1000 ms it is drawn, at 1001 gone.
    golden::Canvas canvas(640, 480);
    unit->fogState = 1;  // hidden: not drawn, still expiring
    // The first number was born at 1000 and the later hit did not renew it, so 2000 is its last
    // moment. The number of segment 8 was born at 1500 and is the one left at 2001.
    clock.Set(2000);
    EXPECT_EQ(list.front()->Draw(), 1);
    clock.Set(2001);
    CFlyingNumberList::DrawAll(list);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front()->value, 4);
    // The segment is a global and would otherwise carry over into later tests.
    g_currentSegment = 0;
}

TEST_F(FlyingNumberTest, ADeletedObjectTakesItsNumbers) {
    auto* a = Add(new CUnit, 5);
    auto* b = Add(new CUnit, 6);
    CFlyingNumberList::AddOrMerge(view->flyingNumbers, CFlyingNumber(1, g_GoldTextColors, 0, 0, 0, a));
    CFlyingNumberList::AddOrMerge(view->flyingNumbers, CFlyingNumber(2, g_GoldTextColors, 0, 0, 0, b));
    // The id is erased before the delete so that TearDown does not meet the dead object. The unit
    // finds the list through the view pointer Add gave it.
    view->objects.erase(5);
    delete a;
    ASSERT_EQ(view->flyingNumbers.size(), 1u);
    EXPECT_EQ(view->flyingNumbers.front()->target, b);
    golden::Canvas canvas(640, 480);
    // Drawing afterwards reads the targets, so a number left pointing at the deleted unit would be
    // used here.
    CFlyingNumberList::DrawAll(view->flyingNumbers);
}

// The list finds a target's number through its index: after any mix of
// hits, expiries and deletions it must hold what the plain walk over the
// list would (first number of the same target and segment, else appended).
// Many targets make the index grow and fill the holes its removals leave.
TEST_F(FlyingNumberTest, TheIndexAgreesWithAWalkOverTheList) {
    for (const uint16_t targetCount : {3, 90}) {
        // Null is a target as well: numbers without an object are merged and removed by the same
        // rule.
        std::vector<CGameObject*> targets{nullptr};
        for (uint16_t k = 0; k < targetCount; ++k) targets.push_back(Add(new CUnit, static_cast<uint16_t>(5 + k)));
        const auto n = static_cast<uint32_t>(targets.size());
        struct Plain {
            CGameObject* target;
            uint32_t segment, created;
            int value;
        };
        std::vector<Plain> plain;
        auto& list = view->flyingNumbers;
        CFlyingNumberList::Clear(list);
        uint32_t rng = 12345;
        auto draw = [&rng](uint32_t range) {
            // A generator of the test's own, with a fixed start, makes every run take the same
            // steps, and a failing step number can be found again. The upper bits are used because
            // the low ones of such a generator repeat quickly.
            rng = rng * 1103515245u + 12345u;
            return (rng >> 16) % range;
        };
        for (int step = 0; step < 2000; ++step) {
            // Of ten draws seven add a hit, two let time pass and draw, and one removes a target,
            // so the list grows between removals.
            const uint32_t what = draw(10);
            if (what < 7) {
                CGameObject* t = targets[draw(n)];
                g_currentSegment = draw(3);  // segments out of order as well
                const int value = static_cast<int>(draw(50)) + 1;
                CFlyingNumberList::AddOrMerge(list, CFlyingNumber(value, g_GoldTextColors, 0, 0, 0, t));
                // The model is the rule written out plainly: the first entry with the same target
                // and segment takes the value and keeps its creation time, and otherwise a new one
                // goes to the end.
                auto it = std::find_if(plain.begin(), plain.end(), [&](const Plain& p) {
                    return p.target == t && p.segment == g_currentSegment;
                });
                if (it != plain.end())
                    it->value += value;
                else
                    plain.push_back({t, g_currentSegment, clock.Milliseconds(), value});
            } else if (what < 9) {
                // With 90 targets the clock moves in smaller steps, so that many numbers are alive
                // at once and the index has to grow.
                clock.Advance(draw(targetCount > 3 ? 60 : 400));
                golden::Canvas canvas(64, 64);
                CFlyingNumberList::DrawAll(list);
                const uint32_t now = clock.Milliseconds();
                // The comparison is strict, as in the list: a number exactly kLifetimeMs old still
                // stays.
                std::erase_if(plain, [now](const Plain& p) { return now - p.created > CFlyingNumber::kLifetimeMs; });
            } else {
                CGameObject* t = targets[draw(n)];
                CFlyingNumberList::RemoveTarget(list, t);
                std::erase_if(plain, [t](const Plain& p) { return p.target == t; });
            }
            ASSERT_EQ(list.size(), plain.size()) << targetCount << " step " << step;
            size_t i = 0;
            // The order is compared too, so a removal in the list may not fill its gap with the
            // last number.
            for (const CFlyingNumber* num : list) {
                ASSERT_EQ(num->target, plain[i].target) << targetCount << " step " << step;
                ASSERT_EQ(num->segment, plain[i].segment) << targetCount << " step " << step;
                ASSERT_EQ(num->value, plain[i].value) << targetCount << " step " << step;
                ASSERT_EQ(num->text, std::to_string(plain[i].value)) << targetCount << " step " << step;
                ++i;
            }
        }
        // The units are erased and deleted after each round because the next one uses the ids from
        // 5 again; otherwise Add would overwrite their pointers and lose them.
        for (CGameObject* t : targets) {
            if (!t) continue;
            view->objects.erase(t->id);
            delete t;
        }
    }
    g_currentSegment = 0;
}

// Numbers over a unit after 0, 5 and 10 steps, rising to the right and to
// the left, in the gold and the red ramp.
TEST_F(FlyingNumberTest, NumbersDriftOverAUnit) {
    MakeFont();
    auto* unit = Add(new CUnit, 5);
    unit->owner = enemy;
    unit->centrePixelX = 48;
    unit->centrePixelY = 56;
    // The canvas must be made before FillRect and Draw, which both write to the current render
    // target.
    golden::Canvas canvas(96, 64, g_pixelFormat.Pack(40, 60, 40));
    FillRect(42, 44, 54, 60, g_pixelFormat.Pack(150, 120, 90));  // the unit
    struct Case {
        int value, leftward, steps;
        bool gold;
    } cases[] = {{7, 0, 0, true}, {12, 0, 5, true}, {30, 0, 10, false}, {4, 1, 5, false}, {150, 1, 10, true}};
    for (const Case& c : cases) {
        // All five numbers start 16 pixels above the unit and are drawn on the one canvas, so
        // later ones may cover earlier ones and the order of the cases is part of the picture.
        CFlyingNumber n(c.value, c.gold ? g_GoldTextColors : g_RedTextColors, c.leftward, 0, -16, unit);
        for (int i = 0; i < c.steps; ++i) n.Step();
        EXPECT_EQ(n.Draw(), 1);
    }
    // The guard shows that nothing was written outside the canvas, which comparing the picture
    // alone would not tell.
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_flying_numbers_565", canvas));
}
