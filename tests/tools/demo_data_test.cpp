// The demo data as the client reads it, made by the built kdata: every kind
// each demo map names has its registry row and a sprite set with the frames
// the row needs, every decoration its frames, every unit its portrait, and
// the dirt blended into terrain cells shows its own colours through every
// terrain palette.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media/interface_pictures.h"
#include "media/object_registry.h"
#include "media/picture.h"
#include "media/structure_registry.h"
#include "media/unit_registry.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "resources/text_table.h"
#include "resources/resource_manager.h"
#include "tests/support/run_kdata.h"
#include "ui/screens/main_menu.h"
#include "worldmap/map_file.h"

namespace {

// The picture a unit type is drawn with: the "Kind" column of its table row,
// found by its "TypeKey".
std::map<uint32_t, int> PicturesByKey(const std::string& table) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> header;
    std::stringstream h(line);
    for (std::string cell; std::getline(h, cell, '\t');) header.push_back(cell);
    // Both indices start one past the last header cell, which means "not found". If a column is
    // missing, rows no longer than the header fail the bounds check below and the map stays empty,
    // so later lookups report their type as missing.
    size_t kind = header.size(), key = header.size();
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == "Kind") kind = i;
        if (header[i] == "TypeKey") key = i;
    }
    std::map<uint32_t, int> pictures;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        // Reading by tabs gives no cell after a trailing tab, so a row can be shorter than the
        // header; such rows, and rows with a blank key or kind, are skipped. Of two rows with the
        // same key the later one wins.
        if (kind < cells.size() && key < cells.size() && !cells[key].empty() && !cells[kind].empty())
            pictures[uint32_t(std::stoul(cells[key]))] = std::stoi(cells[kind]);
    }
    return pictures;
}

// The data is built once for the suite, as that is the slow part, while search directories,
// archives and registries are set up afresh for each test, so no test depends on what another
// loaded.
class DemoData : public ::testing::Test {
protected:
    // Static because the suite's set-up fills it before any test object exists. It stays empty
    // until the directory has been made, which is how the suite's tear-down knows whether there is
    // anything to remove.
    static std::string dir_;

    static void SetUpTestSuite() {
        // mkdtemp overwrites the six X's in place, so the template has to be a writable string and
        // the finished name is read back from it.
        std::string t = platform::TempDirectory() + "kestra-demo-data-XXXXXX";
        ASSERT_TRUE(::mkdtemp(t.data()));
        dir_ = t;
        const auto demo = test_support::MakeDemoData(dir_, dir_ + "/data");
        ASSERT_EQ(demo.status, 0) << demo.err;
    }
    static void TearDownTestSuite() {
        // The error_code overload keeps a failed removal from throwing out of the tear-down.
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    void SetUp() override {
        // Installed before the first mount or load, so that a failure there is collected as text
        // for the test to assert on. The lambda holds this, so TearDown must put the previous
        // handler back before the fixture is destroyed.
        previous_ = SetFatalLoadHandler([this](const std::string& text) { fatal_.push_back(text); });
        g_resourceManager.Reset();
        AddSearchDirectory((dir_ + "/data").c_str());
        AddSearchDirectory((dir_ + "/data/tree").c_str());
        MountArchive("graphics");
    }
    void TearDown() override {
        // The registries and tiles go first, while the resource manager still has its mounts and
        // the collecting handler is still in place.
        FreeObjectRegistry();
        FreeStructureRegistry();
        FreeUnitRegistry();
        FreeTerrainTiles();
        g_resourceManager.Reset();
        SetFatalLoadHandler(previous_);
    }

    // Messages accumulate over a whole test: an empty list means no load has reported a failure so
    // far, not just that the latest one succeeded.
    std::vector<std::string> fatal_;
    FatalLoadHandler previous_;
};

std::string DemoData::dir_;

TEST_F(DemoData, EveryKindADemoMapNamesHasItsRowAndSprites) {
    ASSERT_FALSE(HasFatalFailure());
    // KESTRA_SOURCE_DIR must be set. The unit tables are read from the source tree, while the maps
    // and sprites come from the freshly built data.
    const std::string tables = std::string(std::getenv("KESTRA_SOURCE_DIR")) + "/data/tables/";
    const auto creatures = PicturesByKey(tables + "Units.txt"), humans = PicturesByKey(tables + "Humans.txt");
    LoadStructureRegistry();
    LoadUnitRegistry();
    LoadObjectRegistry();
    // Every map the demo ships: the network maps and the campaign's missions.
    std::vector<std::string> maps;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/data/tree/scenario"))
        if (entry.path().extension() == ".alm") maps.push_back(entry.path().stem().string());
    // Keeps the test from passing on an empty or half-built scenario directory, where the loop
    // below would have little or nothing to check.
    ASSERT_GE(maps.size(), 4u);
    size_t decorated = 0;
    for (const std::string& name : maps) {
        SCOPED_TRACE(name);
        MapFile map(("Scenario\\" + name + ".alm").c_str());
        ASSERT_TRUE(map.HasLoaded()) << map.GetError();
        // Sets, so a kind placed many times on a map is checked once. A byte of the third plane is
        // one more than the decoration's registry index, with 0 for none: byte 5 is stored as 4,
        // and the messages add the 1 back to show the map's own number.
        std::set<int> structures, pictures, decorations;
        for (const MapObjectRecord& r : map.objects) structures.insert(r.kind);
        for (uint8_t object : map.thirdPlane)
            if (object > 0) decorations.insert(object - 1);
        for (const MapUnitRecord& r : map.units) {
            // The flag picks the table before the type is looked up, so the same type number may
            // stand for different units in the two tables.
            const auto& table = (r.flags & 0x10) ? humans : creatures;
            const auto it = table.find(r.type);
            ASSERT_NE(it, table.end()) << "unit type " << r.type;
            pictures.insert(it->second);
        }
        for (int kind : structures) {
            CStructureKind* k = GetStructureKind(kind);
            ASSERT_NE(k, nullptr) << "structure kind " << kind << " has no registry row";
            CSprite256* set = k->GetSprites();
            ASSERT_TRUE(set && fatal_.empty()) << "structure kind " << kind << ": " << fatal_[0];
            EXPECT_GE(set->GetFrameCount(), k->FramesNeeded()) << "structure kind " << kind;
            // The information window's portrait of it, shown when a player points at it.
            const std::string portrait(k->Picture, strnlen(k->Picture, sizeof k->Picture));
            CResFile found;
            EXPECT_TRUE(!portrait.empty() &&
                        found.Open(("graphics\\infowindow\\" + portrait + ".bmp").c_str(), CFile::modeRead))
                << "structure kind " << kind << ": no portrait '" << portrait << "'";
        }
        // Adds the distinct decorations of each map, so one used on two maps counts twice. Only
        // whether the total is above zero matters at the end.
        decorated += decorations.size();
        // A decoration whose frames its set lacks is silently not drawn.
        for (int kind : decorations) {
            // The range is checked before indexing, and the pointer after it, because a number
            // inside the table can still have an empty row.
            ASSERT_LT(size_t(kind), g_objectKinds.size()) << "decoration " << kind + 1 << " has no registry row";
            const CObjectKind* k = g_objectKinds[size_t(kind)].get();
            ASSERT_NE(k, nullptr) << "decoration " << kind + 1 << " has no registry row";
            // Checks the decoration and then what it turns into when dead. With a negative or
            // out-of-range DeadObject the second entry is k again, which merely repeats the first
            // check; an in-range index with an empty row gives null and fails below.
            for (const CObjectKind* shown : {k, k->DeadObject >= 0 && size_t(k->DeadObject) < g_objectKinds.size()
                                                   ? g_objectKinds[size_t(k->DeadObject)].get()
                                                   : k}) {
                ASSERT_NE(shown, nullptr) << "decoration " << kind + 1 << ": its dead kind has no row";
                CObjectSpriteFile* file = GetObjectSpriteFile(*shown);
                CSprite256* set = file ? file->GetSprites() : nullptr;
                ASSERT_TRUE(set && fatal_.empty()) << "decoration " << kind + 1 << (fatal_.empty() ? "" : ": " + fatal_[0]);
                // The highest frame the decoration reaches: its own Index, or Index plus its
                // largest animation step. Index 4 with steps 0, 1 and 2 reaches frame 6, so the
                // set needs at least 7 frames. For a separate dead kind only frame 0 is required.
                int last = shown == k ? k->Index : 0;
                if (shown == k)
                    for (int32_t step : k->animation) last = std::max(last, k->Index + step);
                EXPECT_LT(last, set->GetFrameCount()) << "decoration " << kind + 1 << " (object kind " << shown->ID << ")";
            }
        }
        for (int picture : pictures) {
            const CUnitKind* k = GetUnitKind(picture);
            ASSERT_NE(k, nullptr) << "unit picture " << picture << " has no registry row";
            CUnitSpriteFile* file = GetUnitSpriteFile(*k);
            ASSERT_TRUE(file && file->GetSprites() && fatal_.empty()) << "unit picture " << picture;
            EXPECT_GE(file->GetSprites()->GetFrameCount(), k->FramesNeeded()) << "unit picture " << picture;
            // The information window's and the talk window's portrait of it.
            const std::string portrait(k->InfoPicture, strnlen(k->InfoPicture, sizeof k->InfoPicture));
            // An expectation rather than an assertion, so the walk goes on to the other pictures.
            // The file is then looked for only when there is a name, which avoids a second,
            // misleading failure.
            EXPECT_FALSE(portrait.empty()) << "unit picture " << picture << " names no portrait";
            CResFile found;
            if (!portrait.empty()) {
                EXPECT_TRUE(found.Open(("graphics\\infowindow\\" + portrait + ".bmp").c_str(), CFile::modeRead))
                    << "unit picture " << picture << ": no portrait " << portrait;
            }
        }
    }
    EXPECT_GT(decorated, 0u) << "no map places a decoration: the walk saw none";
}

TEST_F(DemoData, DirtMeansItsOwnColoursInEveryTerrainPalette) {
    ASSERT_FALSE(HasFatalFailure());
    LoadTerrainTiles(kMapTerrainMask);
    ASSERT_TRUE(fatal_.empty()) << fatal_[0];
    ASSERT_NE(g_dirtPicture, nullptr);
    const uint8_t* dirtPalette = g_dirtPicture->GetRawPalette();
    // Only the palette indices the dirt picture really uses have to agree; the terrain palettes
    // are free to differ elsewhere. Index 0 is left out.
    std::set<uint8_t> used;
    const uint8_t* bits = g_dirtPicture->GetBits();
    for (int i = 0; i < g_dirtPicture->GetFrameWidth(0) * g_dirtPicture->GetFrameHeight(0); ++i)
        if (bits[i] != 0) used.insert(bits[i]);
    ASSERT_FALSE(used.empty());
    for (int k = 0; k < 13; ++k) {
        if (k >= 8 && k <= 11) continue;  // water takes no dirt
        SCOPED_TRACE(k);
        // Looks at the first picture of each kind only.
        const CBmp256* tile = g_terrainTiles[kTerrainPicturesPerKind * k];
        ASSERT_NE(tile, nullptr);
        // Palette entries are four bytes apart and only the first three, the colour, are compared.
        // Index 5 compares bytes 20 to 22.
        for (uint8_t i : used)
            ASSERT_EQ(std::memcmp(tile->GetRawPalette() + 4 * i, dirtPalette + 4 * i, 3), 0) << "index " << int(i);
    }
}

// The minimap draws each tile in the colour of the table's cell at column
// 4 x kind + picture and row the tile in that picture: the cell holds the
// tile's own mean colour, so water, sand and dirt show as themselves.
TEST_F(DemoData, TheMinimapsColourTableHoldsEachTerrainTilesColour) {
    ASSERT_FALSE(HasFatalFailure());
    LoadTerrainTiles(kMapTerrainMask);
    CBmp64k table("graphics\\interface\\MiniMapData.bmp");
    ASSERT_TRUE(fatal_.empty()) << fatal_[0];
    ASSERT_TRUE(table.IsLoaded());
    const int w = table.GetFrameWidth(0), h = table.GetFrameHeight(0);
    ASSERT_GE(w, 13 * kTerrainPicturesPerKind);
    ASSERT_GE(h, 16);
    auto cell = [&](int x, int y) {
        // Rows are stored bottom up, so in a table 16 high row 0 is read from stored row 15. The
        // 5-6-5 pixel is widened by shifting, which leaves the low bits zero: 0xFFFF becomes 248,
        // 252, 248.
        const uint16_t c = reinterpret_cast<const uint16_t*>(table.GetBits())[size_t(h - 1 - y) * size_t(w) + size_t(x)];
        return std::array<int, 3>{(c >> 11) << 3, ((c >> 5) & 63) << 2, (c & 31) << 3};
    };
    for (int k = 0; k < 13; ++k)
        for (int j = 0; j < kTerrainPicturesPerKind; ++j) {
            const CBmp256* tile = g_terrainTiles[kTerrainPicturesPerKind * k + j];
            ASSERT_NE(tile, nullptr);
            const uint8_t* pal = tile->GetRawPalette();
            for (int r = 0; r < 16; ++r) {
                SCOPED_TRACE(testing::Message() << "kind " << k << " picture " << j << " tile " << r);
                int sum[3] = {0, 0, 0};
                for (int i = 0; i < 1024; ++i) {
                    // The picture's tiles follow one another as runs of 1024 palette indices, so
                    // tile 2 starts at byte 2048. Order within a run does not matter to a sum.
                    const uint8_t* q = pal + 4 * tile->GetBits()[1024 * r + i];
                    // Palette entries hold blue, green, red; reading them backwards puts red
                    // first, as the cell function returns it.
                    for (int ch = 0; ch < 3; ++ch) sum[ch] += q[2 - ch];
                }
                const auto got = cell(4 * k + j, r);
                // The tolerance has to absorb the 5-6-5 rounding, which alone can lose up to 7 in
                // red and blue and 3 in green.
                for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[size_t(ch)], sum[ch] / 1024, 12) << "channel " << ch;
            }
        }
}

TEST_F(DemoData, TheSelectionCornersAndTheEnchantedItemsLineShow) {
    CBmp64k ball("graphics\\interface\\Ball.bmp");
    ASSERT_TRUE(ball.IsLoaded());
    // Drawn keyed: colour 0 is not drawn.
    const int w = ball.GetFrameWidth(0), h = ball.GetFrameHeight(0);
    // Counts the coloured pixels in the picture's top left 4 by 4 corner; at least half of the 16
    // must show.
    int shown = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) shown += reinterpret_cast<const uint16_t*>(ball.GetBits())[size_t(h - 1 - y) * size_t(w) + size_t(x)] != 0;
    EXPECT_GE(shown, 8);
    // An item of its own effects names them in this line; it is no refusal.
    MountArchive("main");
    CTextTable main;
    main.Load("main\\text\\main.txt");
    // Searching for "annot" matches both "Cannot" and "cannot".
    EXPECT_EQ(std::string(main.GetLine(189)).find("annot"), std::string::npos) << main.GetLine(189);
}

// The menu draws a lit or pressed button opaque over its rectangle: around
// its ring the picture must be the background there, or the button sits on
// a square of another colour.
TEST_F(DemoData, TheMainMenusLitButtonsShowTheBackgroundAroundTheirRing) {
    MountArchive("main");
    CBmp64k background("main\\graphics\\MainMenu\\menu_.bmp");
    ASSERT_TRUE(background.IsLoaded());
    const auto* under = reinterpret_cast<const uint16_t*>(background.GetBits());
    const int bw = background.GetFrameWidth(0), bh = background.GetFrameHeight(0);
    for (int i = 0; i < CMainMenuScreen::kButtons; ++i)
        for (const char* look : {"", "p"}) {
            const std::string name = "main\\graphics\\MainMenu\\button" + std::to_string(i + 1) + look + ".bmp";
            CBmp64k button(name.c_str());
            ASSERT_TRUE(button.IsLoaded()) << name;
            // The sizes must match exactly before any pixel is compared, since the button's x and
            // y are used directly as offsets from this rectangle's corner in the background.
            const CRect& r = CMainMenuScreen::kButtonTable[size_t(i)].rect;
            const int w = button.GetFrameWidth(0), h = button.GetFrameHeight(0);
            ASSERT_EQ(w, r.Width()) << name;
            ASSERT_EQ(h, r.Height()) << name;
            const auto* bits = reinterpret_cast<const uint16_t*>(button.GetBits());
            int differ = 0;
            // The corners, well outside the ring.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Distance from the centre in units of half the width and height, taken at the
                    // pixel's middle. The inscribed ellipse is at 1 and the extreme corners come
                    // near 2. On a 100 by 100 button, pixel (0, 0) gives about 1.96 and is
                    // compared, while (0, 50) gives about 0.98 and is skipped.
                    const double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
                    if (dx * dx + dy * dy < 1.3) continue;
                    const uint16_t a = bits[size_t(h - 1 - y) * size_t(w) + size_t(x)];
                    // Both pictures are stored bottom up, each flipped by its own height. With a
                    // background 480 high and a button at top 100, button row 5 is screen row 105
                    // and stored row 374.
                    const uint16_t b = under[size_t(bh - 1 - (r.top + y)) * size_t(bw) + size_t(r.left + x)];
                    // Counted rather than asserted per pixel, so a bad picture gives one failure
                    // with the number of wrong pixels.
                    differ += a != b;
                }
            EXPECT_EQ(differ, 0) << name;
        }
}

}  // namespace
