// A unit drawn in its sixteen facings from its own frames and, for a kind
// with Flip, from the five drawn facings and their mirror images; and the
// overlay's bars. Golden pictures: tests/golden/client_*.png.
#include "tests/client/client_fixture.h"

#include "client/objects/unit.h"
#include "media/interface_pictures.h"

using namespace client_test;

namespace {

// Still frame f: a 10 x 14 body of index 10 + 12 f with a 3-pixel mark of
// index 250 on its upper left, so each facing and each mirror shows.
std::vector<uint8_t> StillFrames(int count) {
    std::vector<kit::SpriteFrame> frames;
    for (int f = 0; f < count; ++f) {
        kit::SpriteFrame frame(10, 14);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 10; ++x) frame.At(x, y) = static_cast<int16_t>(10 + 12 * f);
        for (int x = 0; x < 3; ++x) frame.At(x, 1) = 250;
        frames.push_back(frame);
    }
    kit::Palette palette{};
    return kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette);
}

}  // namespace

class UnitDrawTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        auto kind = [](int id, int file, int flip) {
            return kit::RegJson{{"ID", Int(id)},        {"File", Int(file)},       {"Flip", Int(flip)},
                                {"Width", Int(16)},     {"Height", Int(16)},       {"CenterX", Int(8)},
                                {"CenterY", Int(8)},    {"SelectionX1", Int(0)},   {"SelectionY1", Int(0)},
                                {"SelectionX2", Int(24)}, {"SelectionY2", Int(16)}};
        };
        WriteRegistry(kUnitRegistryFile, {{"Global", {{"FileCount", Int(2)}, {"UnitCount", Int(2)}}},
                                          {"Files", {{"File0", Text("beast")}, {"File1", Text("bird")}}},
                                          {"Unit0", kind(70, 0, 0)},
                                          {"Unit1", kind(72, 1, 1)}});
        std::vector<uint8_t> sides(54, 0);
        for (int p = 0; p < 16; ++p)
            for (int i = 0; i < 256; ++i)
                for (uint8_t c : {uint8_t(i * 3), uint8_t(i * 2 + p * 10), uint8_t(255 - i), uint8_t(0)}) sides.push_back(c);
        Write("graphics\\units\\humans\\human.pal", sides);
        Write("graphics\\units\\beast.256", StillFrames(16));
        Write("graphics\\units\\beastb.256", StillFrames(16));
        Write("graphics\\units\\bird.256", StillFrames(9));
        Write("graphics\\units\\birdb.256", StillFrames(9));
        LoadUnitRegistry();
    }
    CUnit Placed(int picture, int direction, int cx, int cy) {
        CUnit u;
        u.view = view.get();
        u.owner = enemy;
        u.picture = picture;
        u.direction = direction;
        u.centrePixelX = cx;
        u.centrePixelY = cy;
        return u;
    }
};

TEST_F(UnitDrawTest, SixteenFacingsAndTheFlipKindMirrored) {
    golden::Canvas canvas(16 * 16, 40, g_pixelFormat.Pack(40, 60, 40));
    for (int d = 0; d < 16; ++d) {
        CUnit plain = Placed(70, d, 8 + 16 * d, 10);
        plain.DrawBody(0, 0, 0);
        CUnit flipped = Placed(72, d, 8 + 16 * d, 30);
        flipped.DrawBody(0, 0, 0);
    }
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_unit_facings_565", canvas));
}

TEST_F(UnitDrawTest, OverlayBarsAndGroupNumber) {
    MakeFont();
    golden::Canvas canvas(96, 40, g_pixelFormat.Pack(40, 60, 40));
    struct Case {
        int x, hp, maxHp, mana, maxMana, group;
        int showAll, selected;
    } cases[] = {{12, 100, 100, 0, 0, -1, 0, 1}, {44, 1, 100, 5, 10, 3, 0, 1}, {76, 40, 100, 0, 10, 2, 1, 0}};
    for (const Case& c : cases) {
        CUnit u = Placed(70, 8, c.x, 14);
        u.hitPoints = static_cast<int16_t>(c.hp);
        u.maxHitPoints = static_cast<int16_t>(c.maxHp);
        u.mana = static_cast<int16_t>(c.mana);
        u.maxMana = static_cast<int16_t>(c.maxMana);
        if (c.group >= 0) u.SetOnlyGroup(c.group);
        u.selected = c.selected;
        view->showAllHitPoints = c.showAll;
        u.DrawOverlay(0, 0, 0);
    }
    view->showAllHitPoints = 0;
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_unit_bars_565", canvas));
}
