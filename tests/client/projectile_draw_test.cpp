// Projectiles as they fly: an arrow in its sixteen rotation frames, a
// smoke trail behind a missile, the lens over a checked ground and a
// wavy path of kind 28 from a seeded generator. Golden picture:
// tests/golden/client_projectiles_565.png.
#include "tests/client/client_fixture.h"

#include "client/objects/unit.h"
#include "media/lens_table.h"
#include "resources/random.h"

using namespace client_test;

namespace {

// Red falls and green rises with the index, so no two indexes share a colour: 40 gives (215, 40,
// 148) and 250 gives (5, 250, 253).
kit::Palette Ramp() {
    kit::Palette palette{};
    for (int i = 0; i < 256; ++i)
        kit::SetPaletteEntry(palette, i, {uint8_t(255 - i), uint8_t(i), uint8_t(128 + i / 2)});
    return palette;
}

// Frame f: a 3 x 9 shaft turned by f sixteenths of a turn, its head lit.
std::vector<uint8_t> ArrowFrames() {
    std::vector<kit::SpriteFrame> frames;
    for (int f = 0; f < 16; ++f) {
        kit::SpriteFrame frame(13, 13);
        const double a = f * 3.14159265358979 / 8;
        // Eleven points from -5 to 5 about the centre (6, 6) stay within 1 to 11 of the 13 pixel
        // frame. Frame 0 points down, and frame 4, a quarter turn on, points right with its tip at
        // x = 11. Points 3 to 5 are the lit head.
        for (int t = -5; t <= 5; ++t) {
            const int x = 6 + static_cast<int>(std::lround(t * std::sin(a)));
            const int y = 6 + static_cast<int>(std::lround(t * std::cos(a)));
            frame.At(x, y) = static_cast<int16_t>(t > 2 ? 250 : 40);
        }
        frames.push_back(frame);
    }
    const kit::Palette palette = Ramp();
    return kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette);
}

// Square frames of one index, growing by two pixels a frame.
std::vector<uint8_t> Growing(kit::SpriteFormat format, int count, int first, int index) {
    // The index rises by 20 a frame along with the size, so the spark's five frames have sides 3
    // to 11 and indexes 30 to 110.
    std::vector<kit::SpriteFrame> frames;
    for (int f = 0; f < count; ++f) {
        const int side = first + 2 * f;
        kit::SpriteFrame frame(side, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) frame.At(x, y) = static_cast<int16_t>(index + 20 * f);
        // Only this format gets levels, one per pixel. They fall from 12 to 2 over the six smoke
        // frames; more than seven frames would take the value below zero before the cast to a
        // byte.
        if (format == kit::SpriteFormat::kA16) frame.levels.assign(size_t(side) * size_t(side), uint8_t(12 - 2 * f));
        frames.push_back(frame);
    }
    const kit::Palette palette = Ramp();
    return kit::BuildFrameSet(format, frames, &palette);
}

}  // namespace

class ProjectileDrawTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        auto kind = [](int id, const char* file, int rotation, int phases, int palette) {
            return kit::RegJson{{"ID", Int(id)},           {"File", Text(file)},      {"RotationPhases", Int(rotation)},
                                {"Phases", Int(phases)},   {"Width", Int(13)},        {"Height", Int(13)},
                                {"Palette", Int(palette)}};
        };
        // The number in a section name only counts the entries. A projectile is picked by its ID,
        // which is why Placed is called with 3, 7, 10 and 28.
        WriteRegistry(kProjectileRegistryFile, {{"Global", {{"Count", Int(4)}}},
                                                {"Projectile0", kind(3, "arrow", 16, 1, 0)},
                                                {"Projectile1", kind(7, "lens", 1, 1, 0)},
                                                {"Projectile2", kind(10, "missile", 1, 1, 0)},
                                                {"Projectile3", kind(28, "spark", 1, 5, 1)}});
        const kit::Palette palette = Ramp();
        Write(kProjectilePaletteFile, kit::BuildPaletteFile(palette, true));
        Write("graphics\\projectiles\\arrow.256", ArrowFrames());
        Write("graphics\\projectiles\\arrowb.256", ArrowFrames());
        Write("graphics\\projectiles\\lens.256", Growing(kit::SpriteFormat::k256, 1, 4, 60));
        Write("graphics\\projectiles\\lensb.256", Growing(kit::SpriteFormat::k256, 1, 4, 60));
        Write("graphics\\projectiles\\missile.256", Growing(kit::SpriteFormat::k256, 1, 6, 250));
        Write("graphics\\projectiles\\missileb.256", Growing(kit::SpriteFormat::k256, 1, 6, 250));
        Write("graphics\\projectiles\\spark.256", Growing(kit::SpriteFormat::k256, 5, 3, 30));
        Write("graphics\\projectiles\\sparkb.256", Growing(kit::SpriteFormat::k256, 5, 3, 30));
        for (int d = 0; d < 2; ++d)
            Write("graphics\\projectiles\\smoke" + std::to_string(d) + "\\sprites.16a",
                  Growing(kit::SpriteFormat::kA16, 6, 4, 100 + 40 * d));
        // The registry file has to be written before this call reads it.
        LoadProjectileRegistry();
        CreateGameLensTable();
    }
    void TearDown() override {
        DeleteGameLensTable();
        ClientTest::TearDown();
    }
    // Turns a screen pixel into map units, 8 to a pixel and 256 to a tile of 32 pixels. The scroll
    // is added here so that it cancels out when UpdateScreenPos works out the screen position.
    CProjectile Placed(int kind, int px, int py) {
        CProjectile p;
        p.view = view.get();
        p.picture = kind;
        p.x = p.drawX = (px + 32 * view->scrollX) * 8;
        p.y = p.drawY = (py + 32 * view->scrollY) * 8;
        p.UpdateScreenPos();
        return p;
    }
};

TEST_F(ProjectileDrawTest, RotationFramesSmokeTheLensAndAWavyPath) {
    golden::Canvas canvas(256, 112);
    // Squares of 6 pixels give the lens edges to shift; over one flat colour its effect would not
    // show.
    for (int y = 0; y < 112; ++y)
        for (int x = 0; x < 256; ++x)
            canvas.Set(x, y, ((x / 6 + y / 6) & 1) ? g_pixelFormat.Pack(60, 90, 50) : g_pixelFormat.Pack(90, 120, 70));
    // The arrows stand 16 pixels apart, more than the 13 of a frame, so neighbours don't overlap.
    for (int d = 0; d < 16; ++d) {
        CProjectile arrow = Placed(3, 8 + 16 * d, 10);
        arrow.direction = static_cast<int8_t>(d);
        arrow.DrawBody(0, 0, 0);
    }
    // The missile has flown right; its last six positions trail behind it.
    CProjectile missile = Placed(10, 110, 40);
    // A trail entry holds y in the high 16 bits and x in the low 16. The oldest comes first, 90
    // pixels behind the missile, and the newest is 15 behind.
    for (int i = 0; i < 6; ++i)
        missile.trail.push_back(uint32_t(missile.y) << 16 | uint32_t(missile.x - (90 - 15 * i) * 8));
    missile.DrawBody(0, 0, 0);
    CProjectile lens = Placed(7, 190, 40);
    lens.DrawBody(0, 0, 0);

    // The path knows its target only by id, so unit 9 has to be in the view before BuildEffectPath
    // runs.
    auto* target = Add(new CUnit, 9);
    target->x = target->drawX = (236 + 32 * view->scrollX) * 8;
    target->y = target->drawY = (90 + 32 * view->scrollY) * 8;
    target->UpdateScreenPos();
    CProjectile path = Placed(28, 16, 90);
    path.targetId = 9;
    path.frame = 2;
    // Seeding right before the path is built gives it the same random bends on each run; otherwise
    // the golden picture could not match.
    SeedRandomWith(28);
    path.BuildEffectPath();
    ASSERT_FALSE(path.attachments.empty());
    path.DrawBody(0, 0, 0);
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_projectiles_565", canvas));
}
