// kdata screen: the demo data made by kdata demo, drawn headless into one
// screen and written as a PNG. Checks that each listed element really drew
// and that the draw modes keep their promises in the composed picture; not
// a golden comparison of the whole screen.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/support/run_kdata.h"
#include "tools/kit/picture_writer.h"

namespace {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

using Outcome = test_support::KdataRun;

class TestScreen : public ::testing::Test {
protected:
    static std::string dir_;
    static Outcome screen_;
    static std::map<std::string, Rect> regions_;
    static kit::RgbaImage image_;

    // No window whatever the environment has: the screen is drawn headless.
    static Outcome Kdata(const std::vector<std::string>& args) {
        return test_support::RunKdata(dir_, args, "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless");
    }

    static void SetUpTestSuite() {
        std::string t = platform::TempDirectory() + "kestra-screen-XXXXXX";
        ASSERT_TRUE(::mkdtemp(t.data()));
        dir_ = t;
        const Outcome demo = test_support::MakeDemoData(dir_, dir_ + "/data");
        ASSERT_EQ(demo.status, 0) << demo.err;
        screen_ = Kdata({"screen", dir_ + "/data", "--png", dir_ + "/screen.png"});
        ASSERT_EQ(screen_.status, 0) << screen_.err;
        std::istringstream lines(screen_.out);
        std::string word, name;
        Rect r;
        while (lines >> word >> name >> r.left >> r.top >> r.right >> r.bottom)
            if (word == "region") regions_[name] = r;
        image_ = kit::ReadPng(dir_ + "/screen.png");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    void SetUp() override {
        ASSERT_EQ(image_.width, 1024);
        ASSERT_EQ(image_.height, 768);
    }

    static uint32_t At(int x, int y) {
        const uint8_t* p = image_.At(x, y);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    static Rect Region(const std::string& name) {
        const auto it = regions_.find(name);
        EXPECT_NE(it, regions_.end()) << "no region " << name;
        return it == regions_.end() ? Rect{} : it->second;
    }
    // Pixels of the region that differ from its top-left one (the plate).
    static std::set<std::pair<int, int>> Ink(const Rect& r) {
        std::set<std::pair<int, int>> ink;
        const uint32_t plate = At(r.left, r.top);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (At(x, y) != plate) ink.insert({x - r.left, y - r.top});
        return ink;
    }
    // Rows of ink runs, each band [first, last] of consecutive inked rows
    // with its leftmost and rightmost inked column.
    struct Band {
        int first, last, left, right;
    };
    static std::vector<Band> Bands(const Rect& r) {
        std::vector<Band> bands;
        const uint32_t plate = At(r.left, r.top);
        for (int y = r.top; y < r.bottom; ++y) {
            int left = r.right, right = r.left - 1;
            for (int x = r.left; x < r.right; ++x)
                if (At(x, y) != plate) left = std::min(left, x), right = std::max(right, x);
            if (right < left) continue;
            if (!bands.empty() && bands.back().last == y - 1) {
                Band& b = bands.back();
                b.last = y;
                b.left = std::min(b.left, left);
                b.right = std::max(b.right, right);
            } else {
                bands.push_back({y, y, left, right});
            }
        }
        return bands;
    }
};

std::string TestScreen::dir_;
Outcome TestScreen::screen_;
std::map<std::string, Rect> TestScreen::regions_;
kit::RgbaImage TestScreen::image_;

TEST_F(TestScreen, EveryElementDrewIntoItsRegion) {
    std::set<uint32_t> colours;
    for (int y = 0; y < image_.height; ++y)
        for (int x = 0; x < image_.width; ++x) colours.insert(At(x, y));
    EXPECT_GT(colours.size(), 1000u) << "the screen is nearly blank";

    // Each element against its own plate (or, for pictures and terrain,
    // against its first pixel): an element that drew nothing leaves the
    // region one colour.
    const char* const names[] = {
        "title", "terrain-kinds", "terrain-light", "terrain-cut", "terrain-shade", "tree-normal", "tree-mirrored",
        "tree-translucent", "tree-shadow", "house-normal", "house-mirrored", "house-translucent", "house-shadow",
        "skewed-shadows", "unit-directions", "unit-sides", "lines", "frames", "glow", "shade-ramp", "tint-ramp",
        "add-colour", "interface-panels", "interface-icons", "money", "ball", "font1", "font2", "font3", "font4",
        "ramps", "alpha-ramps", "hotkeys", "paragraph", "paragraph-indented", "lens", "lens-plain", "candle"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const Rect r = Region(name);
        ASSERT_GT(r.Width(), 0);
        ASSERT_GT(r.Height(), 0);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 1024 && r.bottom <= 768);
        EXPECT_GE(Ink(r).size() * 50, size_t(r.Width()) * size_t(r.Height()));
    }
}

// The lens moves pixels only within its radius of the centre: beside the
// same terrain without it, the plates agree outside and differ inside.
TEST_F(TestScreen, TheLensBendsOnlyWhatLiesUnderIt) {
    const Rect lens = Region("lens"), plain = Region("lens-plain");
    ASSERT_EQ(lens.Width(), plain.Width());
    ASSERT_EQ(lens.Height(), plain.Height());
    const int cx = lens.Width() / 2, cy = lens.Height() / 2;
    int outsideWrong = 0, insideMoved = 0;
    for (int y = 0; y < lens.Height(); ++y)
        for (int x = 0; x < lens.Width(); ++x) {
            const bool same = At(lens.left + x, lens.top + y) == At(plain.left + x, plain.top + y);
            const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d2 > 21 * 21) outsideWrong += !same;
            if (d2 < 16 * 16) insideMoved += !same;
        }
    EXPECT_EQ(outsideWrong, 0);
    EXPECT_GT(insideMoved, 50);
}

TEST_F(TestScreen, SpriteModesKeepTheFrameFootprint) {
    for (const std::string set : {"tree", "house"}) {
        SCOPED_TRACE(set);
        const Rect normal = Region(set + "-normal"), mirrored = Region(set + "-mirrored");
        const Rect translucent = Region(set + "-translucent"), shadow = Region(set + "-shadow");
        ASSERT_EQ(mirrored.Width(), normal.Width());

        // The sprite is centred on its plate, so mirroring turns the whole cell.
        int mismatches = 0;
        for (int y = 0; y < normal.Height(); ++y)
            for (int x = 0; x < normal.Width(); ++x)
                mismatches += At(normal.left + x, normal.top + y) !=
                              At(mirrored.left + normal.Width() - 1 - x, mirrored.top + y);
        EXPECT_EQ(mismatches, 0);

        // Translucent and shadow frames cover exactly the opaque pixels, with
        // other colours: a blend of sprite and plate, and the plate darkened.
        const auto ink = Ink(normal);
        EXPECT_EQ(Ink(translucent), ink);
        EXPECT_EQ(Ink(shadow), ink);
        int same = 0;
        const uint32_t plate = At(shadow.left, shadow.top);
        for (const auto& [x, y] : ink) {
            same += At(translucent.left + x, translucent.top + y) == At(normal.left + x, normal.top + y);
            const uint32_t s = At(shadow.left + x, shadow.top + y);
            for (int shift : {16, 8, 0}) ASSERT_LT((s >> shift) & 0xFF, (plate >> shift) & 0xFF);
        }
        EXPECT_LT(same * 10, int(ink.size()));
    }
}

// The skewed shadows on grass stay on the grass plate: the screen right of
// it is the same in every row, as above it; and the unit looks different in
// each of its eight directions, so a wrong direction index would show.
TEST_F(TestScreen, SkewedShadowsStayOnTheirPlateAndDirectionsDiffer) {
    const Rect field = Region("skewed-shadows");
    ASSERT_GT(field.top, 0);
    for (int x = field.right; x < field.right + 12 && x < 1024; ++x)
        for (int y = field.top; y < field.bottom; ++y) ASSERT_EQ(At(x, y), At(x, field.top - 1)) << x << "," << y;

    const Rect units = Region("unit-directions");
    const int cell = units.Width() / 8;
    std::vector<std::vector<uint32_t>> looks;
    for (int d = 0; d < 8; ++d) {
        std::vector<uint32_t> look;
        for (int y = units.top; y < units.bottom; ++y)
            for (int x = units.left + d * cell; x < units.left + (d + 1) * cell; ++x) look.push_back(At(x, y));
        looks.push_back(look);
    }
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b) EXPECT_NE(looks[size_t(a)], looks[size_t(b)]) << a << " and " << b;
}

// Every wrapped line of the justified block spans the block; the indented
// block indents each paragraph's first line and leaves its last one ragged.
TEST_F(TestScreen, ParagraphsAreWrappedJustifiedAndIndented) {
    // The text is drawn 6 pixels inside each plate.
    const Rect justified = Region("paragraph");
    const std::vector<Band> lines = Bands(justified);
    ASSERT_GE(lines.size(), 5u);
    for (const Band& b : lines) {
        SCOPED_TRACE("line at y " + std::to_string(b.first));
        EXPECT_LE(b.left, justified.left + 7);
        EXPECT_GE(b.right, justified.right - 6 - 6);
    }

    const Rect indented = Region("paragraph-indented");
    const std::vector<Band> ranged = Bands(indented);
    ASSERT_EQ(ranged.size(), lines.size());
    int leftmost = indented.right;
    for (const Band& b : ranged) leftmost = std::min(leftmost, b.left);
    std::vector<size_t> firsts, lasts;
    for (size_t i = 0; i < ranged.size(); ++i) {
        if (ranged[i].left > leftmost + 4) firsts.push_back(i);
        if (ranged[i].right < indented.right - 6 - 20) lasts.push_back(i);
    }
    // Two paragraphs: lines 0 and k begin them, lines k - 1 and the last end them.
    ASSERT_EQ(firsts.size(), 2u);
    EXPECT_EQ(firsts[0], 0u);
    EXPECT_EQ(lasts, (std::vector<size_t>{firsts[1] - 1, ranged.size() - 1}));
}

TEST_F(TestScreen, MissingDataIsOneClearError) {
    const Outcome r = Kdata({"screen", dir_ + "/nothing-here", "--png", dir_ + "/never.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nothing-here"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/never.png"));
    EXPECT_EQ(Kdata({"screen", dir_ + "/data", "--seconds", "soon"}).status, 1);
}

// The second page: cursors, a unit of units.reg in its directions and side
// colours, tinted palettes at four times of day and the pointer carried by
// a present, each region compared with its reviewed golden image.
class SpritePage : public TestScreen {
protected:
    static void SetUpTestSuite() {
        TestScreen::SetUpTestSuite();
        page_ = Kdata({"screen", dir_ + "/data", "--page", "2", "--png", dir_ + "/page2.png"});
        ASSERT_EQ(page_.status, 0) << page_.err;
        std::istringstream lines(page_.out);
        std::string word, name;
        Rect r;
        while (lines >> word >> name >> r.left >> r.top >> r.right >> r.bottom)
            if (word == "region") pageRegions_[name] = r;
        page2_ = kit::ReadPng(dir_ + "/page2.png");
    }
    static uint32_t Page(int x, int y) {
        const uint8_t* p = page2_.At(x, y);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    static Rect PageRegion(const std::string& name) {
        const auto it = pageRegions_.find(name);
        EXPECT_NE(it, pageRegions_.end()) << "no region " << name;
        return it == pageRegions_.end() ? Rect{} : it->second;
    }
    static Outcome page_;
    static std::map<std::string, Rect> pageRegions_;
    static kit::RgbaImage page2_;
};

Outcome SpritePage::page_;
std::map<std::string, Rect> SpritePage::pageRegions_;
kit::RgbaImage SpritePage::page2_;

TEST_F(SpritePage, EveryRegionMatchesItsGoldenImage) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const bool update = std::getenv("KESTRA_UPDATE_GOLDEN") != nullptr;
    for (const char* name : {"cursor-frames", "cursor-small", "unit-standing", "unit-walking", "times-of-day",
                             "pointer"}) {
        SCOPED_TRACE(name);
        const Rect r = PageRegion(name);
        ASSERT_GT(r.Width(), 0);
        ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= page2_.width && r.bottom <= page2_.height);
        const kit::RgbaImage crop = page2_.Crop(r.left, r.top, r.Width(), r.Height());
        const std::string path = std::string(source) + "/tests/golden/screen2_" + name + ".png";
        if (update) {
            kit::WritePng(path, crop);
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(path)) << path << " (KESTRA_UPDATE_GOLDEN=1 makes it)";
        const kit::RgbaImage golden = kit::ReadPng(path);
        ASSERT_EQ(golden.width, crop.width);
        ASSERT_EQ(golden.height, crop.height);
        EXPECT_TRUE(golden.rgba == crop.rgba) << "differs from " << path;
    }
}

TEST_F(SpritePage, PointerHintAndFrameReachTheDisplayThroughThePresent) {
    const Rect hint = PageRegion("pointer-hint");
    ASSERT_GT(hint.Width(), 11);
    ASSERT_EQ(hint.Height(), 5 + 14 * 2);
    // The hint's fill, and the white selection frame from (40, 640) to (200, 740).
    const uint8_t* fill = page2_.At(hint.left + 3, hint.bottom - 4);
    EXPECT_LT(std::abs(int(fill[0]) - 36) + std::abs(int(fill[1]) - 44) + std::abs(int(fill[2]) - 39), 16);
    // White as the 16-bit display gives it back: the low bits of each channel clear.
    const auto white = [](uint32_t c) { return (c & 0xF8F8F8u) == 0xF8F8F8u; };
    EXPECT_TRUE(white(Page(120, 640)));
    EXPECT_TRUE(white(Page(40, 700)));
    EXPECT_FALSE(white(Page(120, 700)));
}

TEST_F(SpritePage, DirectionsSidesAndTimesOfDayAllDiffer) {
    const auto cells = [](const Rect& r, int columns, int rows, int row) {
        std::set<std::vector<uint32_t>> distinct;
        const int w = (r.Width() - 4) / columns, h = (r.Height() - 4) / rows;
        for (int c = 0; c < columns; ++c) {
            std::vector<uint32_t> cell;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) cell.push_back(Page(r.left + 4 + c * w + x, r.top + 4 + row * h + y));
            distinct.insert(cell);
        }
        return distinct.size();
    };
    EXPECT_EQ(cells(PageRegion("unit-standing"), 16, 4, 0), 16u);
    EXPECT_EQ(cells(PageRegion("times-of-day"), 4, 1, 0), 4u);
}

// The mission-screen panel viewer draws the side bar beside the map view:
// minimap, command panel and info window each cover their part of it.
TEST_F(TestScreen, PanelViewerDrawsTheWholeSideBar) {
    const std::string png = dir_ + "/panels.png";
    const Outcome run = Kdata({"ui", dir_ + "/data", "panels", "--size", "800", "--png", png});
    ASSERT_EQ(run.status, 0) << run.err;
    const kit::RgbaImage panels = kit::ReadPng(png);
    ASSERT_EQ(panels.width, 800);
    const struct {
        const char* what;
        int top, bottom;
    } pieces[] = {{"minimap", 0, 158}, {"command panel", 158, 238}, {"info window", 238, 480}};
    for (const auto& piece : pieces) {
        int lit = 0, all = 0;
        for (int y = piece.top; y < piece.bottom; ++y)
            for (int x = 640; x < 800; ++x, ++all) {
                const uint8_t* p = panels.At(x, y);
                if (p[0] | p[1] | p[2]) ++lit;
            }
        EXPECT_GT(lit, all * 3 / 4) << piece.what;
    }
}

}  // namespace
