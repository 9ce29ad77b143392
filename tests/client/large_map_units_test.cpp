// A unit of two by two tiles and a flyer at the edges and the far corner of
// a map of 256 tiles: where the frame's object passes draw them, the box
// they record, and a click on what shows selecting them.
#include "tests/client/client_fixture.h"

#include <array>

#include "client/objects/unit.h"
#include "media/unit_registry.h"

using namespace client_test;

namespace {

// Builds a small unit registry, palette file and two sprite sets in code, then runs a table of
// placements through one test. For each case a unit is added, the view is scrolled and drawn onto
// a canvas filled with one colour, and the pixels that changed give the box to compare. The middle
// of that same box is then clicked, so drawing and selection are checked against each other. The
// unit is removed before the next case, which takes the same id again.
constexpr int kSide = 256;
constexpr uint16_t kFill = 0x1234;

// An array lets EXPECT_EQ compare the four sides at once and print them when they differ.
std::array<int32_t, 4> Edges(const CRect& r) { return {r.left, r.top, r.right, r.bottom}; }

class LargeMapUnits : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        SetMapSide(kSide, 0xC000);
        // Kind 7 takes File1, the large set, and the other kind File0. The centre is half the side
        // and the selection box spans the whole picture, so a click anywhere on the drawn square
        // should count.
        const auto kind = [](int id, int size, int side) {
            return kit::RegJson{{"ID", Int(id)},          {"File", Int(id == 7 ? 1 : 0)}, {"TileSize", Int(size)},
                                {"Width", Int(side)},     {"Height", Int(side)},         {"CenterX", Int(side / 2)},
                                {"CenterY", Int(side / 2)}, {"SelectionX1", Int(0)},       {"SelectionY1", Int(0)},
                                {"SelectionX2", Int(side)}, {"SelectionY2", Int(side)}};
        };
        WriteRegistry(kUnitRegistryFile,
                      {{"Global", {{"FileCount", Int(2)}, {"UnitCount", Int(2)}}},
                       {"Files", {{"File0", Text("small")}, {"File1", Text("large")}}},
                       {"Unit0", kind(5, 1, 16)},
                       {"Unit1", kind(7, 2, 48)}});
        std::vector<uint8_t> palettes(54 + 16 * 1024, 0);
        // Bytes past the first 54 cycle through 0x80, 0xA0 and 0xC0, so none of the colours is
        // left at zero.
        for (size_t i = 54; i < palettes.size(); ++i) palettes[i] = uint8_t(0x80 + i % 3 * 0x20);
        Write("graphics\\units\\humans\\human.pal", palettes);
        LoadUnitRegistry();
        WriteSet("graphics\\units\\small", 16);
        WriteSet("graphics\\units\\large", 48);
        // A shadow would change pixels too and widen the box that Ink measures.
        g_viewSettings.shadows = 0;  // the bodies alone
    }
    void TearDown() override {
        // The setting is global and outlives the fixture, so it is put back for later tests.
        g_viewSettings.shadows = 1;
        ClientTest::TearDown();
    }
    void WriteSet(const std::string& path, int side) {
        kit::SpriteFrame frame(side, side);
        // One index fills the frame, so the ink box is the full square of the picture, 16 or 48
        // pixels a side.
        for (int16_t& p : frame.pixels) p = 30;
        const std::vector<kit::SpriteFrame> frames(16, frame);
        kit::Palette palette{};
        for (const char* suffix : {".256", "b.256"})
            Write(path + suffix, kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette));
    }
    template <class T>
    T* Unit(uint16_t id, int kind, int tileX, int tileY, int elevation) {
        auto* u = Add(new T, id);
        u->picture = u->colourVariant = kind;
        u->owner = own;
        u->hitPoints = 10;
        u->elevation = elevation;
        // A tile is 256 units wide and 128 is its middle: tile 247 gives 63360, and shifting right
        // by 8 gives 247 again.
        u->x = u->drawX = tileX * 256 + 128;
        u->y = u->drawY = tileY * 256 + 128;
        return u;
    }
    // The object passes of one frame at the scroll given, onto a canvas of the view.
    std::vector<uint16_t> DrawAt(int scrollX, int scrollY) {
        view->ScrollTo(scrollX, scrollY);
        // The pending move is applied at once and cleared, so the passes draw at the final scroll
        // and the move is not added twice.
        view->scrollX += view->pendingScrollX;
        view->scrollY += view->pendingScrollY;
        view->pendingScrollX = view->pendingScrollY = 0;
        golden::Canvas canvas(640, 480, kFill);
        RunObjectPasses();
        EXPECT_TRUE(canvas.GuardIntact());
        return canvas.Pixels();
    }
    static CRect Ink(const std::vector<uint16_t>& pixels) {
        // Starts inside out so that the first changed pixel sets all four sides. Right and bottom
        // are one past the last pixel; if nothing was drawn, right stays -1 and an empty box is
        // returned.
        CRect r{640, 480, -1, -1};
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != kFill) {
                const int32_t x = int32_t(i % 640), y = int32_t(i / 640);
                r = CRect{std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
            }
        return r.right < 0 ? CRect{} : r;
    }
};

TEST_F(LargeMapUnits, DrawnWhereTheyStandAndSelectedByAClickOnThem) {
    // The view is 20 x 15 tiles; its scroll reaches 8 .. 256 - 8 - 20 across
    // and 8 .. 256 - 8 - 15 down, so the far corner's last tile is (247, 247),
    // the last of the server's play area.
    const struct Case {
        const char* what;
        bool air;
        int kind, tileX, tileY, elevation, scrollX, scrollY;
        // Worked for the first case: scroll 999 stops at 228, tiles are 32 pixels, so the block
        // starts at (246 - 228) * 32 = 576, its middle is 608, and 24 less gives 584. Elevation
        // lifts by pixels: the top-row flyer would span -8 to 8 and is cut to 0 to 8.
        CRect ink;
    } cases[] = {
        {"a large unit in the far corner", false, 7, 246, 246, 0, 999, 999, {584, 424, 632, 472}},
        {"a flyer on the far corner's tile", true, 5, 247, 247, 24, 999, 999, {616, 432, 632, 448}},
        {"a large unit in the first corner", false, 7, 8, 8, 0, 0, 0, {8, 8, 56, 56}},
        {"a large unit against the right edge", false, 7, 246, 100, 0, 999, 92, {584, 264, 632, 312}},
        {"a flyer on the top row, lifted half out", true, 5, 100, 8, 16, 92, 0, {264, 0, 280, 8}},
        {"a flyer on the bottom row of the far edge", true, 5, 30, 247, 8, 22, 999, {264, 448, 280, 464}},
    };
    for (const Case& c : cases) {
        CUnit* u = c.air ? Unit<CAirUnit>(0x20, c.kind, c.tileX, c.tileY, c.elevation)
                         : Unit<CUnit>(0x20, c.kind, c.tileX, c.tileY, c.elevation);
        const std::vector<uint16_t> pixels = DrawAt(c.scrollX, c.scrollY);
        EXPECT_EQ(Edges(Ink(pixels)), Edges(c.ink)) << c.what << " at scroll " << view->scrollX << "," << view->scrollY;
        const CRect ink = Ink(pixels);
        // With no ink there is no point to click; the comparison above has already failed.
        if (ink.right > ink.left) {
            const int32_t x = (ink.left + ink.right) / 2, y = (ink.top + ink.bottom) / 2;
            view->SelectInRect(CRect{x, y, x + 1, y + 1});
            EXPECT_EQ(u->selected, 1) << c.what;
        }
        // Deselected while the unit still exists, then taken out of the view's objects before the
        // delete, so no freed pointer stays there and id 0x20 is free again.
        view->Deselect();
        view->objects.erase(0x20);
        delete u;
    }
}

}  // namespace
