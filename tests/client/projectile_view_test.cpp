// Each projectile and effect kind drawn by the game view's own frame: where
// its ink lands for the kind's box, a mirrored rotation, the shared palette, a prism's paths,
// a second set laid over translucent, the effects that sit on their target
// and the one that shows nothing. The sets are made here: the demo has no
// mirrored kind, no second set and no shared-palette kind but the arrow.
#include "tests/client/view_fixture.h"

#include <algorithm>
#include <string>

#include "client/objects/projectile.h"
#include "client/objects/unit.h"
#include "media/projectile_registry.h"
#include "resources/random.h"
#include "tools/kit/reg_json.h"

namespace {

kit::RegJson Int(int v) { return {{"int", v}}; }
kit::RegJson Text(const char* s) { return {{"string", s}}; }

kit::Palette Flat(uint8_t r, uint8_t g, uint8_t b) {
    kit::Palette palette{};
    for (int i = 0; i < 256; ++i) kit::SetPaletteEntry(palette, i, {r, g, b});
    return palette;
}

// `count` frames of w x h; frame f is opaque in its left 1 + f columns, so a
// frame and a mirror show by where the ink is.
std::vector<uint8_t> Bars(kit::SpriteFormat format, int count, int w, int h, const kit::Palette& palette) {
    std::vector<kit::SpriteFrame> frames;
    for (int f = 0; f < count; ++f) {
        kit::SpriteFrame frame(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < std::min(w, 1 + f); ++x) frame.At(x, y) = 90;
        if (format == kit::SpriteFormat::kA16) frame.levels.assign(size_t(w) * size_t(h), uint8_t(15));
        frames.push_back(frame);
    }
    return kit::BuildFrameSet(format, frames, &palette);
}

// Full frames, so the ink is the frame's whole box.
std::vector<uint8_t> Blocks(kit::SpriteFormat format, int count, int w, int h, const kit::Palette& palette) {
    std::vector<kit::SpriteFrame> frames;
    for (int f = 0; f < count; ++f) {
        kit::SpriteFrame frame(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) frame.At(x, y) = 90;
        if (format == kit::SpriteFormat::kA16) frame.levels.assign(size_t(w) * size_t(h), uint8_t(15));
        frames.push_back(frame);
    }
    return kit::BuildFrameSet(format, frames, &palette);
}

// Alpha frames growing by two pixels a frame.
std::vector<uint8_t> Growing(int first, const kit::Palette& palette) {
    std::vector<kit::SpriteFrame> frames;
    for (int f = 0; f < 6; ++f) {
        const int side = first + 2 * f;
        kit::SpriteFrame frame(side, side);
        for (int16_t& p : frame.pixels) p = 90;
        frame.levels.assign(size_t(side) * size_t(side), uint8_t(15));
        frames.push_back(frame);
    }
    return kit::BuildFrameSet(kit::SpriteFormat::kA16, frames, &palette);
}

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right, bottom exclusive
    int count = 0;
    bool operator==(const Box& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ") " << b.count << " px";
}

constexpr int kViewW = 480;

class ProjectileView : public ViewFixture {
protected:
    void SetUp() override {
        StartView(640, 480, 40, 40);
        g_viewSettings.animation = 0;
        g_viewSettings.lighting = 0;
        view_->scrollX = view_->scrollY = 0;
        g_resourceManager.Reset();
        AddSearchDirectory(files_.Path().c_str());
        const auto kind = [](int id, const char* file, int rotations, int phases, int w, int h, int palette,
                             int a16 = 0, int flip = 0) {
            return kit::RegJson{{"ID", Int(id)},           {"File", Text(file)},  {"RotationPhases", Int(rotations)},
                                {"Phases", Int(phases)},   {"Width", Int(w)},     {"Height", Int(h)},
                                {"Palette", Int(palette)}, {"A16", Int(a16)},     {"Flip", Int(flip)}};
        };
        kit::RegJson reg = {{"Global", {{"Count", Int(11)}}},
                            {"Projectile0", kind(3, "flipped", 16, 1, 13, 13, 0, 0, 1)},
                            {"Projectile1", kind(13, "flash", 1, 8, 64, 64, 1, 1)},
                            {"Projectile2", kind(16, "mark", 1, 6, 12, 12, 1, 1)},
                            {"Projectile3", kind(56, "life", 1, 8, 10, 10, 1, 1)},
                            {"Projectile4", kind(60, "drain", 1, 8, 10, 10, 1, 1)},
                            {"Projectile5", kind(23, "shard", 1, 9, 16, 16, 1, 1)},
                            {"Projectile6", kind(54, "port", 1, 21, 32, 32, 1, 1)},
                            {"Projectile7", kind(18, "veiled", 1, 4, 16, 16, 1)},
                            {"Projectile8", kind(40, "dust", 1, 4, 17, 15, 0, 1)},
                            {"Projectile9", kind(12, "dust", 1, 4, 17, 15, 1, 1)},
                            {"Projectile10", kind(30, "prism", 1, 5, 16, 16, 1)}};
        files_.Write("graphics/projectiles/projectiles.reg", kit::BuildRegBytes(reg));
        // The shared palette is red, every set's own palette blue.
        files_.Write("graphics/projectiles/projectiles.pal", kit::BuildPaletteFile(Flat(100, 0, 0), true));
        const kit::Palette blue = Flat(0, 0, 100), green = Flat(0, 100, 0);
        using kit::SpriteFormat;
        files_.Write("graphics/projectiles/flipped.256", Bars(SpriteFormat::k256, 16, 13, 13, blue));
        files_.Write("graphics/projectiles/flippedb.256", Bars(SpriteFormat::k256, 16, 13, 13, blue));
        files_.Write("graphics/projectiles/flash.16a", Blocks(SpriteFormat::kA16, 8, 64, 64, blue));
        files_.Write("graphics/projectiles/mark.16a", Blocks(SpriteFormat::kA16, 8, 12, 12, blue));
        files_.Write("graphics/projectiles/life.16a", Blocks(SpriteFormat::kA16, 8, 10, 10, blue));
        files_.Write("graphics/projectiles/drain.16a", Blocks(SpriteFormat::kA16, 8, 10, 10, blue));
        files_.Write("graphics/projectiles/shard.16a", Blocks(SpriteFormat::kA16, 9, 16, 16, blue));
        files_.Write("graphics/projectiles/port.16a", Blocks(SpriteFormat::kA16, 21, 32, 32, blue));
        // Seven codes of five frames; frame f is 1 + f columns wide.
        files_.Write("graphics/projectiles/prism.256", Bars(SpriteFormat::k256, 35, 40, 16, blue));
        files_.Write("graphics/projectiles/prismb.256", Bars(SpriteFormat::k256, 35, 40, 16, blue));
        // Blue with a green veil laid over it.
        files_.Write("graphics/projectiles/veiled.256", Blocks(SpriteFormat::k256, 4, 16, 16, blue));
        files_.Write("graphics/projectiles/veiledb.256", Blocks(SpriteFormat::k256, 4, 16, 16, green));
        files_.Write("graphics/projectiles/dust.16a", Blocks(SpriteFormat::kA16, 4, 17, 15, blue));
        for (int d = 0; d < 2; ++d)
            files_.Write("graphics/projectiles/smoke" + std::to_string(d) + "/sprites.16a", Growing(4 + 2 * d, blue));
        LoadProjectileRegistry();
        base_ = Frame();
    }
    void TearDown() override {
        for (auto& [id, p] : view_->effects) delete p;
        view_->effects.clear();
        for (auto& [id, o] : view_->objects) delete o;
        view_->objects.clear();
        FreeProjectileRegistry();
        ViewFixture::TearDown();
    }

    std::vector<uint16_t> Frame() {
        view_->viewDirty = 1;
        view_->Draw();
        return ViewPixels();
    }
    // Where the frame differs from the view without effects.
    Box Ink(const std::vector<uint16_t>& pixels) const {
        Box b{kViewW, kViewW, -1, -1, 0};
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != base_[i]) {
                const int x = int(i % kViewW), y = int(i / kViewW);
                b.left = std::min(b.left, x), b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1), b.bottom = std::max(b.bottom, y + 1);
                ++b.count;
            }
        if (b.count == 0) b = Box{};
        return b;
    }
    // A projectile of `kind` at view pixel (px, py), entered as the view's effect.
    CProjectile* Effect(int kind, int px, int py) {
        auto* p = new CProjectile;
        p->view = view_.get();
        p->picture = kind;
        p->x = p->drawX = px * 8;
        p->y = p->drawY = py * 8;
        p->command = 1;
        p->segmentsLeft = 20;
        p->id = static_cast<uint16_t>(0x7000 + view_->effects.size());
        view_->effects[p->id] = p;
        return p;
    }
    CUnit* Target(uint16_t id, int px, int py) {
        auto* u = new CUnit;
        u->id = id;
        u->view = view_.get();
        u->x = u->drawX = px * 8;
        u->y = u->drawY = py * 8;
        u->UpdateScreenPos();
        view_->objects[id] = u;
        return u;
    }
    static void RgbFromPixel(uint16_t p, int& r, int& g, int& b) {
        uint8_t bgr[3];
        PixelsToRgb(&p, bgr, 1);
        b = bgr[0], g = bgr[1], r = bgr[2];
    }
    uint16_t At(const std::vector<uint16_t>& pixels, int x, int y) const { return pixels[size_t(y) * kViewW + x]; }

    res_test::TempDir files_;
    std::vector<uint16_t> base_;
};

// The ink of each kind fills its box at the Part's place: centred on the
// position, lifted by elevation; kind 23 lifted more before it lands.
TEST_F(ProjectileView, EachKindDrawsInItsBoxAboutItsPosition) {
    const struct Case {
        const char* what;
        int kind, ticks, elevation;
        Box box;
    } cases[] = {
        {"flash of kind 13 stands where it was cast", 13, 3, 0, {200 - 32, 200 - 32, 200 + 32, 200 + 32}},
        {"a plain flyer, moved one step of twenty", 40, 1, 0, {201 - 8, 200 - 7, 201 - 8 + 17, 200 - 7 + 15}},
        {"a flyer lifted by its elevation", 40, 0, 24, {200 - 8, 200 - 7 - 24, 200 - 8 + 17, 200 - 7 - 24 + 15}},
        {"kind 23 before it lands: frame 8 lifted 28 - 4 * frame", 23, 3, 0, {195, 192 - 16, 211, 208 - 16}},
        {"kind 23 landed", 23, 9, 0, {209 - 8, 192, 209 + 8, 208}},
        {"kind 54 in place", 54, 4, 0, {184, 184, 216, 216}},
    };
    for (const Case& c : cases) {
        CProjectile* p = Effect(c.kind, 200, 200);
        p->elevation = c.elevation;
        p->remainingX = p->x + 20 * 8;  // twenty pixels right in twenty ticks
        p->remainingY = p->y;
        for (int t = 0; t < c.ticks; ++t) ASSERT_EQ(p->Tick(), 1) << c.what;
        const Box ink = Ink(Frame());
        EXPECT_EQ(ink, c.box) << c.what;
        EXPECT_EQ(ink.count, (c.box.right - c.box.left) * (c.box.bottom - c.box.top)) << c.what;
        view_->effects.erase(p->id);
        delete p;
    }
}

// A mark sits on its target as the target moves; a life effect (56) shows
// nothing where a drain (60) does.
TEST_F(ProjectileView, EffectsOnATargetSitOnItAndTheLifeEffectShowsNothing) {
    CUnit* target = Target(9, 300, 120);
    const struct Case {
        int kind;
        Box box;  // the kind's box about the target
    } cases[] = {{16, {294, 114, 306, 126}}, {60, {295, 115, 305, 125}}, {56, {}}};
    for (const Case& c : cases) {
        CProjectile* p = Effect(c.kind, 100, 100);
        p->targetId = 9;
        p->Tick();
        EXPECT_EQ(Ink(Frame()), c.box) << "kind " << c.kind;
        target->x = target->drawX = 340 * 8;
        target->UpdateScreenPos();
        p->Tick();
        Box moved = c.box;
        if (moved.count || moved.right) moved.left += 40, moved.right += 40;
        EXPECT_EQ(Ink(Frame()), moved) << "kind " << c.kind << " after its target moved";
        EXPECT_GE(target->FindTimedEffect(c.kind), 0) << c.kind;
        target->x = target->drawX = 300 * 8;
        target->UpdateScreenPos();
        target->timedEffects.clear();
        view_->effects.erase(p->id);
        delete p;
    }
}

// A mirrored kind turned towards 1..7 draws the frame of the opposite turn
// mirrored, in the shared palette; the others draw their own frame.
TEST_F(ProjectileView, AMirroredKindDrawsTheOppositeFrameMirroredInTheSharedPalette) {
    const struct Case {
        int direction;
        Box box;  // frame r of the set is 1 + r columns wide at its left
    } cases[] = {
        {8, {194, 194, 195, 207}},   // r 0
        {13, {194, 194, 200, 207}},  // r 5
        {3, {201, 194, 207, 207}},   // r 11 is frame 5 mirrored: at the right
        {0, {194, 194, 203, 207}},   // r 8
        {1, {199, 194, 207, 207}},   // r 9 is frame 7 mirrored
    };
    for (const Case& c : cases) {
        CProjectile* p = Effect(3, 200, 200);
        p->direction = static_cast<int8_t>(c.direction);
        const std::vector<uint16_t> pixels = Frame();
        const Box ink = Ink(pixels);
        EXPECT_EQ(ink, c.box) << "direction " << c.direction;
        int r = 0, g = 0, b = 0;
        RgbFromPixel(At(pixels, ink.left, ink.top), r, g, b);
        EXPECT_GT(r, 150) << "the shared palette, direction " << c.direction;
        EXPECT_LT(b, 40) << "not the set's own, direction " << c.direction;
        view_->effects.erase(p->id);
        delete p;
    }
}

// An alpha kind without its own palette takes the shared one too; a
// missile of kind 12 leaves the second smoke set behind it, oldest first.
TEST_F(ProjectileView, AnAlphaKindInTheSharedPaletteAndTheSecondSmokeTrail) {
    Effect(40, 200, 200);
    std::vector<uint16_t> pixels = Frame();
    int r = 0, g = 0, b = 0;
    RgbFromPixel(At(pixels, 200, 200), r, g, b);
    EXPECT_GT(r, 150);
    EXPECT_LT(b, 40);
    delete view_->effects.begin()->second;
    view_->effects.clear();

    CProjectile* missile = Effect(12, 300, 100);
    for (int i = 0; i < 3; ++i) missile->trail.push_back(uint32_t(100 * 8) << 16 | uint32_t((150 + 40 * i) * 8));
    pixels = Frame();
    // Set 1's frame i is 6 + 2i wide, centred by frame 0's 6 x 6.
    const int widths[] = {6, 8, 10};
    for (int i = 0; i < 3; ++i) {
        int left = kViewW, right = 0;
        for (int x = 130 + 40 * i; x < 170 + 40 * i && x < 280; ++x)
            if (At(pixels, x, 100) != At(base_, x, 100)) left = std::min(left, x), right = std::max(right, x + 1);
        EXPECT_EQ(left, 150 + 40 * i - 3) << "puff " << i;
        EXPECT_EQ(right - left, widths[i]) << "puff " << i;
    }
}

// Kind 30 draws a path to each of its targets still there, the i-th with
// the frames of code i: the same target as the second of two is drawn with
// the frames five on, wider here.
TEST_F(ProjectileView, APrismPathReachesEachTargetInTheFramesOfItsPlace) {
    Target(9, 300, 100);
    const auto inkFor = [&](std::vector<uint16_t> targets) {
        CProjectile* p = Effect(30, 100, 100);
        p->castTargets = std::move(targets);
        p->frame = 0;
        p->UpdateScreenPos();
        SeedRandomWith(30);  // the same wave each time
        p->BuildEffectPath();
        const Box ink = Ink(Frame());
        view_->effects.erase(p->id);
        delete p;
        return ink;
    };
    const Box first = inkFor({9}), second = inkFor({77, 9}), none = inkFor({77});
    EXPECT_EQ(none, Box{}) << "a target that is gone has no path";
    ASSERT_GT(first.count, 0);
    EXPECT_LE(first.left, 100 - 8 + 1);
    EXPECT_GE(first.right, 300 - 8 - 6) << "within a step of six pixels of the target";
    EXPECT_EQ(second.left, first.left);
    EXPECT_EQ(second.right, first.right + 5) << "frame 5 is five columns wider than frame 0";
    EXPECT_GT(second.count, first.count);
}

// A kind of its own palette with a second set: the second laid over the
// first translucent, so the colour is between the two.
TEST_F(ProjectileView, ASecondSetIsLaidOverTranslucent) {
    Effect(18, 200, 200);
    const std::vector<uint16_t> pixels = Frame();
    EXPECT_EQ(Ink(pixels), (Box{192, 192, 208, 208}));
    int r = 0, g = 0, b = 0;
    RgbFromPixel(At(pixels, 200, 200), r, g, b);
    EXPECT_GT(b, 40) << "the first set shows through";
    EXPECT_GT(g, 40) << "the second set is over it";
    EXPECT_LT(r, 40);
}

}  // namespace
