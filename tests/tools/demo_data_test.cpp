// The demo data as the client reads it, made by the built kdata: every kind a
// demo map names has its registry row and a sprite set with the frames the
// row needs, and the dirt blended into terrain cells shows its own colours
// through every terrain palette.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media/interface_pictures.h"
#include "media/picture.h"
#include "media/structure_registry.h"
#include "media/unit_registry.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tests/support/run_kdata.h"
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
        if (kind < cells.size() && key < cells.size() && !cells[key].empty() && !cells[kind].empty())
            pictures[uint32_t(std::stoul(cells[key]))] = std::stoi(cells[kind]);
    }
    return pictures;
}

class DemoData : public ::testing::Test {
protected:
    static std::string dir_;

    static void SetUpTestSuite() {
        std::string t = platform::TempDirectory() + "kestra-demo-data-XXXXXX";
        ASSERT_TRUE(::mkdtemp(t.data()));
        dir_ = t;
        const auto demo = test_support::MakeDemoData(dir_, dir_ + "/data");
        ASSERT_EQ(demo.status, 0) << demo.err;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    void SetUp() override {
        previous_ = SetFatalLoadHandler([this](const std::string& text) { fatal_.push_back(text); });
        g_resourceManager.Reset();
        AddSearchDirectory((dir_ + "/data").c_str());
        AddSearchDirectory((dir_ + "/data/tree").c_str());
        MountArchive("graphics");
    }
    void TearDown() override {
        FreeStructureRegistry();
        FreeUnitRegistry();
        FreeTerrainTiles();
        g_resourceManager.Reset();
        SetFatalLoadHandler(previous_);
    }

    std::vector<std::string> fatal_;
    FatalLoadHandler previous_;
};

std::string DemoData::dir_;

TEST_F(DemoData, EveryKindADemoMapNamesHasItsRowAndSprites) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string tables = std::string(std::getenv("KESTRA_SOURCE_DIR")) + "/data/tables/";
    const auto creatures = PicturesByKey(tables + "Units.txt"), humans = PicturesByKey(tables + "Humans.txt");
    LoadStructureRegistry();
    LoadUnitRegistry();
    for (const char* name : {"demo_small", "demo_large"}) {
        SCOPED_TRACE(name);
        MapFile map((std::string("Scenario\\") + name + ".alm").c_str());
        ASSERT_TRUE(map.HasLoaded()) << map.GetError();
        std::set<int> structures, pictures;
        for (const MapObjectRecord& r : map.objects) structures.insert(r.kind);
        for (const MapUnitRecord& r : map.units) {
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
        }
        for (int picture : pictures) {
            const CUnitKind* k = GetUnitKind(picture);
            ASSERT_NE(k, nullptr) << "unit picture " << picture << " has no registry row";
            CUnitSpriteFile* file = GetUnitSpriteFile(*k);
            ASSERT_TRUE(file && file->GetSprites() && fatal_.empty()) << "unit picture " << picture;
            EXPECT_GE(file->GetSprites()->GetFrameCount(), k->FramesNeeded()) << "unit picture " << picture;
        }
    }
}

TEST_F(DemoData, DirtMeansItsOwnColoursInEveryTerrainPalette) {
    ASSERT_FALSE(HasFatalFailure());
    LoadTerrainTiles(kMapTerrainMask);
    ASSERT_TRUE(fatal_.empty()) << fatal_[0];
    ASSERT_NE(g_dirtPicture, nullptr);
    const uint8_t* dirtPalette = g_dirtPicture->GetRawPalette();
    std::set<uint8_t> used;
    const uint8_t* bits = g_dirtPicture->GetBits();
    for (int i = 0; i < g_dirtPicture->GetFrameWidth(0) * g_dirtPicture->GetFrameHeight(0); ++i)
        if (bits[i] != 0) used.insert(bits[i]);
    ASSERT_FALSE(used.empty());
    for (int k = 0; k < 13; ++k) {
        if (k >= 8 && k <= 11) continue;  // water takes no dirt
        SCOPED_TRACE(k);
        const CBmp256* tile = g_terrainTiles[kTerrainPicturesPerKind * k];
        ASSERT_NE(tile, nullptr);
        for (uint8_t i : used)
            ASSERT_EQ(std::memcmp(tile->GetRawPalette() + 4 * i, dirtPalette + 4 * i, 3), 0) << "index " << int(i);
    }
}

}  // namespace
