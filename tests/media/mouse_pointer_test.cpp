// The software pointer on the headless display with a manual clock and
// scripted input: save-under, following, animation, position posts, hover
// hints, the selection frame and the ride through a present.
#include <cstring>

#include "media/font.h"
#include "platform/input.h"
#include "platform/messages.h"
#include "tests/media/sprite_fixture.h"
#include "tools/kit/font_writer.h"

namespace {

// HintBoxSizeShiftsAndRestore and the full-size hint test check boxes against this width, and
// Snapshot uses it as its row length, so pixel (x, y) of a snapshot is entry y * kW + x.
constexpr int kW = 640, kH = 480;

// A widget tree of one widget with a hint; HitTest counts its calls.
class HintScreen : public platform::ScreenObject {
public:
    // Null text stands for a spot with no widget: the hit test returns null, yet the call is still
    // counted.
    platform::ScreenObject* HitTest(int32_t, int32_t) override {
        ++hits;
        return text ? this : nullptr;
    }
    const char* GetText() override { return text; }
    const char* text = "Attack";
    int hits = 0;
};

class PointerTest : public SpriteFixture {
protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        ASSERT_TRUE(Start(kW, kH));
        g_mainWindow = &window_;
        window_.SetRootScreen(&screen_);
        clock_.Set(10000);
        // Different bytes everywhere, so a restore in the wrong place shows.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // The two patterns differ at each pixel: 7x + 13y equals 3x + 11y + 1 only if 4x +
                // 2y is 1, which no whole numbers give. A pixel therefore tells which surface it
                // came from.
                Front()->SetPixel(x, y, uint16_t(x * 7 + y * 13));
                Back()->SetPixel(x, y, uint16_t(x * 3 + y * 11 + 1));
            }
        WriteSet256("cursor.256", 3, 8, 6);
        sprite_ = std::make_unique<CSprite256>("cursor.256");
        sprite_->BuildPalette(1, kRampPlain, false);
        LoadFont2();
    }
    void TearDown() override {
        // The pointer is a global that was handed sprite_ as a raw pointer, so it is reset first,
        // while the sprite, the font and the window still exist.
        ResetPointer();
        window_.SetRootScreen(nullptr);
        delete g_font2;
        g_font2 = nullptr;
        SpriteFixture::TearDown();
    }
    // Font 2 with glyphs 5 pixels wide.
    void LoadFont2() {
        std::vector<kit::FontGlyph> glyphs;
        for (int i = 0; i < kit::kFontGlyphCount; ++i) {
            kit::FontGlyph g(5, 10, 5);
            // Glyph 0 keeps the levels its constructor gave it; the others become solid blocks, so
            // a drawn letter changes pixels whatever the letter is.
            if (i > 0) g.levels.assign(g.levels.size(), 3);
            glyphs.push_back(std::move(g));
        }
        Write("graphics\\font2\\font2.16", kit::BuildFontGlyphFile(kit::FontFormat::k16, glyphs));
        Write("graphics\\font2\\font2.dat", kit::BuildFontWidthFile(glyphs));
        g_font2 = new CGameFont16("graphics\\font2\\font2", 2);
    }
    std::vector<uint16_t> Snapshot(platform::HeadlessSurface* s) const {
        std::vector<uint16_t> out(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) out[size_t(y) * kW + x] = s->Pixel(x, y);
        return out;
    }
    // Frame f of the cursor is painted in palette entry f + 1, so one pixel is enough to tell
    // which frame is on the display.
    uint16_t FrameColour(int frame) const { return sprite_->GetPalette().GetRow(0)[frame + 1]; }
    // Shows the cursor (3 frames, 100 ms) at x, y with hot spot 2, 1.
    void ShowPointer(int x, int y, int frames = 3) {
        // The scripted cursor goes to the same place as the pointer. Otherwise the next Update,
        // which follows the system cursor, would pull the pointer away.
        device_->Script().Move(x, y);
        g_mousePointer.MoveTo(x, y);
        g_mousePointer.SetSprite(sprite_.get(), 2, 1, frames, 100);
        g_mousePointer.Draw();
    }
    // One pass `ms` after the last.
    void Pass(uint64_t ms) {
        // The clock moves before Update, so the pass already sees the full `ms` as elapsed; the
        // limits tested below depend on that order.
        clock_.Advance(ms);
        g_mousePointer.Update();
    }

    platform::MessageWindow window_;
    HintScreen screen_;
    std::unique_ptr<CSprite256> sprite_;
};

TEST_F(PointerTest, EraseRestoresTheDisplayByteForByteAndNestedPairsKeepItHidden) {
    const std::vector<uint16_t> before = Snapshot(Front());
    ShowPointer(100, 50);
    // The hot spot 2, 1 puts the sprite's corner at 100 - 2, 50 - 1. Being 8 by 6 pixels, it ends
    // at 105, 54, and column 106 is already outside.
    EXPECT_EQ(Front()->Pixel(98, 49), FrameColour(0));
    EXPECT_EQ(Front()->Pixel(105, 54), FrameColour(0));
    EXPECT_NE(Front()->Pixel(106, 54), FrameColour(0));

    // Hiding is counted: two Erases need two Draws. After the first Draw the display is still
    // bare; the second shows the pointer and brings the level back to 1.
    g_mousePointer.Erase();
    EXPECT_EQ(Snapshot(Front()), before);
    g_mousePointer.Erase();
    g_mousePointer.Draw();
    EXPECT_EQ(Snapshot(Front()), before);  // one Erase still outstanding
    g_mousePointer.Draw();
    EXPECT_EQ(Front()->Pixel(98, 49), FrameColour(0));
    EXPECT_EQ(g_mousePointer.GetShowLevel(), 1);

    // Moving restores the old place and saves the new one.
    g_mousePointer.MoveTo(300, 200);
    g_mousePointer.Erase();
    EXPECT_EQ(Snapshot(Front()), before);
}

TEST_F(PointerTest, FollowsTheSystemCursorExceptWhileTheRightButtonIsHeldOrWithoutFocus) {
    ShowPointer(100, 50);
    device_->Script().Move(120, 60);
    Pass(10);
    EXPECT_EQ(g_mousePointer.GetX(), 120);
    EXPECT_EQ(g_mousePointer.GetY(), 60);

    device_->Script().Press(platform::MK_RBUTTON);
    device_->Script().Move(200, 70);
    Pass(10);
    EXPECT_EQ(g_mousePointer.GetX(), 120);
    // No new move is scripted. The pointer reads where the cursor is now, so the first pass after
    // the release catches up with the 200 it ignored before.
    device_->Script().Release(platform::MK_RBUTTON);
    Pass(10);
    EXPECT_EQ(g_mousePointer.GetX(), 200);

    g_appActive = false;
    device_->Script().Move(20, 30);
    Pass(10);
    EXPECT_EQ(g_mousePointer.GetX(), 200);
}

TEST_F(PointerTest, AnimationStepsAfterThePeriodAndNeverForOneFrame) {
    ShowPointer(100, 50);
    Pass(100);
    EXPECT_EQ(g_mousePointer.GetFrame(), 0);  // not more than the period yet
    Pass(1);
    EXPECT_EQ(g_mousePointer.GetFrame(), 1);
    EXPECT_EQ(Front()->Pixel(98, 49), FrameColour(1));
    // A step starts the period afresh, so 101 ms are needed again for the next: frame 1 goes to 2,
    // then 2 to 0.
    Pass(101);
    Pass(101);
    EXPECT_EQ(g_mousePointer.GetFrame(), 0);  // wrapped after three

    ResetPointer();
    ShowPointer(100, 50, 1);
    // Counted after the first Draw, so a lock made by any of the five passes would show as a
    // difference.
    const int locks = Front()->LockCalls();
    for (int i = 0; i < 5; ++i) Pass(500);
    EXPECT_EQ(g_mousePointer.GetFrame(), 0);
    EXPECT_EQ(Front()->LockCalls(), locks);  // never redrawn
}

TEST_F(PointerTest, HeldLeftButtonPostsThePosition150MsAfterTheLastMessageThenEvery66) {
    ShowPointer(100, 50);
    g_leftButtonHeld = 1;
    g_mousePointer.ResetMoveTimer();
    // The limits must be exceeded, not just reached. Since the reset the passes fall at 150, 151,
    // 217, 218, 285 and 315 ms: 151 posts, 217 is only 66 after that, 218 posts, 285 posts, and
    // 315 is too soon. The counts add up because nothing takes messages off the queue.
    const struct {
        uint64_t after;
        size_t posts;
    } passes[] = {{150, 0}, {1, 1}, {66, 1}, {1, 2}, {67, 3}, {30, 3}};
    for (const auto& p : passes) {
        Pass(p.after);
        EXPECT_EQ(window_.Queue().Count(platform::UM_BUTTON_REPEAT), p.posts);
    }
    const platform::WindowMessage m = window_.Queue().Peek().front();
    EXPECT_EQ(m.wParam, 1u);
    // The position is packed with y in the high word and x in the low one: 50 * 65536 + 100 =
    // 3276900.
    EXPECT_EQ(m.lParam, (50 << 16) | 100);

    // Mouse messages keep putting the post off.
    window_.Queue().Clear();
    // Each pass comes 100 ms after a reset, short of the 150, so a whole second goes by without a
    // post.
    for (int i = 0; i < 10; ++i) {
        g_mousePointer.ResetMoveTimer();
        Pass(100);
    }
    EXPECT_EQ(window_.Queue().Size(), 0u);
    g_leftButtonHeld = 0;
    Pass(1000);
    EXPECT_EQ(window_.Queue().Size(), 0u);
}

TEST_F(PointerTest, HintShowsOnThePassThatReaches500AndGoesAt25500UntilAMove) {
    ShowPointer(300, 200);
    g_mousePointer.EnableHints();
    Pass(499);
    EXPECT_FALSE(g_mousePointer.IsHintShown());
    // Reaching 500 ms is enough here, unlike the animation period, which has to be exceeded.
    Pass(1);
    EXPECT_TRUE(g_mousePointer.IsHintShown());
    EXPECT_EQ(screen_.hits, 1);
    const std::vector<uint16_t> withHint = Snapshot(Front());
    Pass(1000);
    EXPECT_EQ(screen_.hits, 1);  // one hit test a rest
    // 1500 ms of rest have passed, so this pass ends at 25499 and the next at 25500, where the
    // hint goes after 25000 ms on display.
    Pass(25500 - 1500 - 1);
    EXPECT_TRUE(g_mousePointer.IsHintShown());
    Pass(1);
    EXPECT_FALSE(g_mousePointer.IsHintShown());
    Pass(30000);
    EXPECT_FALSE(g_mousePointer.IsHintShown());
    EXPECT_NE(withHint, Snapshot(Front()));

    device_->Script().Move(310, 200);
    // The 10 ms pass picks up the move, and the new rest runs from there. A second hit test comes
    // with it, though the 30000 ms spent in the old place brought none.
    Pass(10);
    Pass(500);
    EXPECT_TRUE(g_mousePointer.IsHintShown());
    EXPECT_EQ(screen_.hits, 2);
    // A button message takes it away.
    g_mousePointer.ClearHint();
    EXPECT_FALSE(g_mousePointer.IsHintShown());
}

TEST_F(PointerTest, NoHintWithoutTextOrWhileDisabledOrSelecting) {
    const struct {
        const char* text;
        bool enabled, selecting;
    } cases[] = {{nullptr, true, false}, {"", true, false}, {"Hint", false, false}, {"Hint", true, true}};
    for (const auto& c : cases) {
        // Settings must not carry over between cases: the third one needs hints to be off, and the
        // first two switched them on.
        ResetPointer();
        ShowPointer(300, 200);
        screen_.text = c.text;
        if (c.enabled) g_mousePointer.EnableHints();
        if (c.selecting) g_mousePointer.BeginRubberBand(300, 200);
        Pass(600);
        EXPECT_FALSE(g_mousePointer.IsHintShown()) << (c.text ? c.text : "null");
    }
}

TEST_F(PointerTest, HintBoxSizeShiftsAndRestore) {
    const std::vector<uint16_t> before = Snapshot(Front());
    const int wide = g_font2->GetTextWidth("Longer line");
    // The box is the widest line plus 11 pixels wide, and 14 pixels a line plus 5 high: 19 for one
    // line, 33 for two, with # parting the lines. Unshifted, its lower left corner is the
    // pointer's position, so the first case spans rows 167 to 199.
    const struct {
        int x, y;
        const char* text;
        ClipRect box;
    } cases[] = {
        {300, 200, "Short#Longer line", {300, 200 - 33, 300 + wide + 11, 200}},
        // Past the right edge: moved left so its right edge is the screen's.
        {630, 200, "Longer line", {kW - wide - 11, 200 - 19, kW, 200}},
        // Above the top: moved down to the screen top.
        {50, 10, "Longer line", {50, 0, 50 + wide + 11, 19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ResetPointer();
        ShowPointer(c.x, c.y);
        // Calling these two directly skips the rest timer and the widget. MeasureHint goes first,
        // as it sets the text and size that ShowHint draws with.
        g_mousePointer.MeasureHint(c.text);
        g_mousePointer.ShowHint();
        const ClipRect r = g_mousePointer.GetHintRect();
        EXPECT_EQ(r.left, c.box.left);
        EXPECT_EQ(r.top, c.box.top);
        EXPECT_EQ(r.right, c.box.right);
        EXPECT_EQ(r.bottom, c.box.bottom);
        // The box's fill colour inside, away from frame and text.
        EXPECT_EQ(Front()->Pixel(r.left + 3, r.bottom - 4), g_pixelFormat.Pack(36, 44, 39));
        // The snapshot was taken with neither hint nor pointer on the display, so both have to go
        // before the comparison. The Draw after it balances this Erase.
        g_mousePointer.HideHint();
        g_mousePointer.Erase();
        EXPECT_EQ(Snapshot(Front()), before);
        g_mousePointer.Draw();
    }
}

// The box with its round corners drawn, where it rests on the screen and
// against its right edge: hidden again, it leaves no pixel of its frame.
TEST_F(PointerTest, AHiddenHintLeavesNothingOfItsCorners) {
    kit::RgbaImage ball(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = ball.At(x, y);
            p[0] = 250, p[1] = 240, p[2] = 90, p[3] = 255;
        }
    Write("graphics\\interface\\ball.bmp", kit::BuildBmp24(ball));
    CBmp64k corners("graphics\\interface\\ball.bmp");
    // The global now points at a local object and must be cleared before the test returns. The
    // checks in between are EXPECTs, which do not leave the function early.
    g_pBall = &corners;
    const std::vector<uint16_t> before = Snapshot(Front());
    // At 300 the box has room on its right; at 630 it is pushed back so that its right corners lie
    // in the screen's last columns.
    for (int x : {300, 630}) {
        SCOPED_TRACE(x);
        ResetPointer();
        ShowPointer(x, 200);
        g_mousePointer.MeasureHint("Longer line");
        g_mousePointer.ShowHint();
        const ClipRect r = g_mousePointer.GetHintRect();
        // Proves that a corner was drawn at all; without one the restore check below would pass
        // for nothing. The rectangle's right edge is exclusive, hence the - 1.
        EXPECT_EQ(Front()->Pixel(r.right - 1, r.top), g_pixelFormat.Pack(250, 240, 90)) << "no corner drawn";
        g_mousePointer.HideHint();
        g_mousePointer.Erase();
        EXPECT_EQ(Snapshot(Front()), before);
        g_mousePointer.Draw();
    }
    g_pBall = nullptr;
}

TEST_F(PointerTest, HintBeyondWhatTheSavesHoldIsCutToFit) {
    g_mousePointer.MeasureHint("1#2#3#4#5#6#7#8#9#10");
    EXPECT_EQ(g_mousePointer.GetHintLineCount(), 8);
    EXPECT_EQ(g_mousePointer.GetHintText(), "1#2#3#4#5#6#7#8");
    g_mousePointer.MeasureHint(std::string(400, 'w'));
    EXPECT_EQ(g_mousePointer.GetHintWidth(), CMousePointer::kHintMaxTextWidth);

    // Drawn and hidden, a full-size box leaves the display as it was.
    const std::vector<uint16_t> before = Snapshot(Front());
    ShowPointer(0, 470);
    // Ten lines, the first far too wide: cut to eight, the height is 8 * 14 + 5 = 117, and the
    // capped text width plus 11 fills the 640 columns.
    g_mousePointer.MeasureHint(std::string(400, 'w') + "#a#b#c#d#e#f#g#h#i");
    g_mousePointer.ShowHint();
    const ClipRect r = g_mousePointer.GetHintRect();
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 117);
    g_mousePointer.HideHint();
    g_mousePointer.Erase();
    EXPECT_EQ(Snapshot(Front()), before);
}

TEST_F(PointerTest, SelectionFrameFollowsMovesAndOnePixelHighDrawsOnlyTwoRows) {
    const std::vector<uint16_t> before = Snapshot(Front());
    const uint16_t white = g_pixelFormat.Pack(255, 255, 255);
    ShowPointer(100, 100);
    g_mousePointer.BeginRubberBand(100, 100);
    g_mousePointer.MoveTo(140, 101);  // one pixel high
    EXPECT_EQ(Front()->Pixel(120, 100), white);
    // The far edge is exclusive: from 100 to 101 the frame's top and bottom both fall on row 100,
    // and row 101 stays as it was. Column 120 is clear of the pointer, which starts at 138.
    EXPECT_EQ(Front()->Pixel(120, 101), before[101 * kW + 120]);
    g_mousePointer.MoveTo(60, 130);  // dragged back past the anchor
    // The rectangle is not sorted: left stays at the anchor and right is the pointer, even when
    // smaller. Drawing does sort it, so the frame's sides are columns 60 and 99 and its rows 100
    // and 129.
    const ClipRect s = g_mousePointer.GetRubberBandRect();
    EXPECT_EQ(s.left, 100);
    EXPECT_EQ(s.right, 60);
    EXPECT_EQ(Front()->Pixel(80, 100), white);
    EXPECT_EQ(Front()->Pixel(80, 129), white);
    EXPECT_EQ(Front()->Pixel(60, 115), white);
    EXPECT_EQ(Front()->Pixel(99, 115), white);
    EXPECT_EQ(Front()->Pixel(80, 115), before[115 * kW + 80]);
    g_mousePointer.EndRubberBand();
    EXPECT_FALSE(g_mousePointer.IsRubberBandActive());
    g_mousePointer.Erase();
    EXPECT_EQ(Snapshot(Front()), before);
}

TEST_F(PointerTest, PresentCarriesPointerHintAndFrameAndLeavesTheBackBufferAsItWas) {
    InstallMousePointerHooks();
    ShowPointer(100, 100);
    g_mousePointer.BeginRubberBand(100, 100);
    // Keeps the system cursor with the pointer. Left at 100, 100, it would pull the pointer back
    // in the later Pass and start its rest over, and the hint would not show.
    device_->Script().Move(200, 160);
    g_mousePointer.MoveTo(200, 160);
    const std::vector<uint16_t> back = Snapshot(Back());
    PresentScreen();
    EXPECT_EQ(Snapshot(Back()), back);
    EXPECT_EQ(Front()->Pixel(198, 159), FrameColour(0));
    EXPECT_EQ(Front()->Pixel(150, 100), g_pixelFormat.Pack(255, 255, 255));
    // Inside the frame the presented picture shows: 150 * 3 + 130 * 11 + 1 = 1881 from the back
    // buffer, where the display held 2740 before.
    EXPECT_EQ(Front()->Pixel(150, 130), back[130 * kW + 150]);
    // What the display now holds under the pointer is the new picture.
    g_mousePointer.EndRubberBand();
    g_mousePointer.Erase();
    EXPECT_EQ(Snapshot(Front()), back);

    // Balances the Erase above, so that the pointer is on the display again for the hint.
    g_mousePointer.Draw();
    g_mousePointer.MeasureHint("Hint");
    g_mousePointer.EnableHints();
    screen_.text = "Hint";
    Pass(600);
    ASSERT_TRUE(g_mousePointer.IsHintShown());
    const ClipRect r = g_mousePointer.GetHintRect();
    const uint16_t fill = Front()->Pixel(r.left + 3, r.bottom - 4);
    PresentScreen();
    EXPECT_EQ(Snapshot(Back()), back);
    EXPECT_EQ(Front()->Pixel(r.left + 3, r.bottom - 4), fill);
    g_mousePointer.ClearHint();
    g_mousePointer.Erase();
    EXPECT_EQ(Snapshot(Front()), back);
}

TEST_F(PointerTest, ConsoleRoleDrawsNothing) {
    const std::vector<uint16_t> before = Snapshot(Front());
    g_bGuiConsole = true;
    // The flag is set before the sprite is offered, and SetSprite then keeps nothing: GetSprite is
    // still null afterwards.
    g_mousePointer.SetSprite(sprite_.get(), 0, 0, 3, 100);
    g_mousePointer.Draw();
    g_mousePointer.Update();
    // Cleared before the checks, so that later tests do not run in the console role.
    g_bGuiConsole = false;
    EXPECT_EQ(g_mousePointer.GetSprite(), nullptr);
    EXPECT_EQ(Snapshot(Front()), before);
}

TEST_F(PointerTest, EveryPassRunsTheMusicHook) {
    // Static, so the lambda can count without a capture. It is set to 0 separately because the
    // initialiser runs only once per process, even if the test is repeated.
    static int calls = 0;
    calls = 0;
    window_.SetMusicHook([](platform::MessageWindow*) { ++calls; });
    Pass(1);
    Pass(1);
    EXPECT_EQ(calls, 2);
    window_.SetMusicHook(nullptr);
}

}  // namespace
