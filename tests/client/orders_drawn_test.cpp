// The boxes the frame's object passes record for the selection and hover
// searches: a unit's selection box where it is drawn, a building's once
// however many cells it covers, none for the dead and the unseen invisible.
#include "tests/client/client_fixture.h"

#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "media/structure_registry.h"
#include "media/unit_registry.h"
#include "ui/toolkit/ui_host.h"

using namespace client_test;

namespace {

class DrawnBoxes : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        WriteRegistry(kUnitRegistryFile, {{"Global", {{"FileCount", Int(1)}, {"UnitCount", Int(1)}}},
                                          {"Files", {{"File0", Text("figure")}}},
                                          {"Unit0",
                                           {{"ID", Int(5)}, {"File", Int(0)}, {"Width", Int(16)}, {"Height", Int(16)},
                                            {"CenterX", Int(8)}, {"CenterY", Int(8)}, {"SelectionX1", Int(0)},
                                            {"SelectionY1", Int(1)}, {"SelectionX2", Int(24)}, {"SelectionY2", Int(17)}}}});
        Write("graphics\\units\\humans\\human.pal", std::vector<uint8_t>(54 + 16 * 1024, 0));
        LoadUnitRegistry();
        WriteSet("graphics\\units\\figure", 16, 10, 14);
        WriteSet("graphics\\structures\\house", 12, 32, 32);
        // 2 x 1 tiles, its picture three rows high.
        WriteRegistry(kStructureRegistryFile,
                      {{"Global", {{"Count", Int(1)}}},
                       {"Structure0",
                        {{"ID", Int('H')}, {"File", Text("house")}, {"TileWidth", Int(2)}, {"TileHeight", Int(1)},
                         {"FullHeight", Int(3)}, {"SelectionX1", Int(2)}, {"SelectionY1", Int(4)},
                         {"SelectionX2", Int(60)}, {"SelectionY2", Int(90)}, {"Parameters", Ints({0, 0, 4, 300})}}}});
        LoadStructureRegistry();
        See(0, 0, kMapSide - 1, kMapSide - 1);
    }
    void WriteSet(const std::string& path, int count, int w, int h) {
        const std::vector<kit::SpriteFrame> frames(size_t(count), kit::SpriteFrame(w, h));
        kit::Palette palette{};
        for (const char* suffix : {".256", "b.256"})
            Write(path + suffix, kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette));
    }
    CUnit* Figure(uint16_t id, CPlayer* owner, int tileX, int tileY) {
        auto* u = Add(new CUnit, id);
        u->picture = 5;
        u->owner = owner;
        u->hitPoints = 10;
        u->x = u->drawX = tileX * 256 + 128;
        u->y = u->drawY = tileY * 256 + 128;
        return u;
    }
    CStructure* House(uint16_t id, int tileX, int tileY) {
        auto* s = Add(new CStructure, id);
        s->picture = 'H';
        s->owner = own;
        s->hitPoints = s->maxHitPoints = 300;
        s->x = s->drawX = tileX * 256 + 128;
        s->y = s->drawY = tileY * 256 + 128;
        return s;
    }
    // The object passes of one frame, with nothing to draw them into.
    void DrawPasses() {
        golden::Canvas canvas(640, 480);
        RunObjectPasses();
    }
    std::vector<std::pair<uint16_t, std::array<int32_t, 4>>> Boxes() const {
        std::vector<std::pair<uint16_t, std::array<int32_t, 4>>> out;
        for (int32_t i = 0; i < view->hitCount; ++i) {
            const CRect& r = view->hitRects[size_t(i)];
            out.push_back({view->hitIds[size_t(i)], {r.left, r.top, r.right, r.bottom}});
        }
        return out;
    }
};

TEST_F(DrawnBoxes, UnitsWhereDrawnAndABuildingOnce) {
    CUnit* walker = Figure(0x10, own, 14, 14);
    CUnit* dead = Figure(0x11, own, 16, 12);
    dead->deathStage = 2;
    CUnit* hidden = Figure(0x12, enemy, 18, 12);
    hidden->timedEffects.push_back(32u << 16);
    House(0x6001, 10, 12);
    DrawPasses();

    const int32_t left = walker->centrePixelX - 8, top = walker->centrePixelY - 8 - walker->altitude - walker->elevation;
    // Cells (2, 4) and (3, 4) at scroll (8, 8); the picture reaches two rows up.
    const std::vector<std::pair<uint16_t, std::array<int32_t, 4>>> want{
        {0x6001, {2 + 64, 4 + 64, 60 + 64, 90 + 64}},
        {0x10, {left, top + 1, left + 24, top + 17}},
    };
    EXPECT_EQ(Boxes(), want);
}

// A building with one column in view and the next only explored is drawn
// in plain sight, and its box is recorded: the pointer finds it.
TEST_F(DrawnBoxes, ABuildingWithOneColumnInViewHasItsBox) {
    CStructure* house = House(0x6001, 10, 12);
    house->owner = enemy;
    house->UpdateScreenPos();
    for (uint16_t& t : map->tiles) t = uint16_t((t & 0x3FFF) | 0x8000);
    See(10, 10, 10, 12);  // column 0's tiles; column 1 stays explored only
    DrawPasses();
    EXPECT_EQ(house->fogState, 0);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, 0x6001);
}

TEST_F(DrawnBoxes, AShiftBandTogglesABuildingOnceAndAPlainBandTakesOnlyTheUnit) {
    Figure(0x10, own, 11, 14);
    CStructure* house = House(0x6001, 10, 12);
    DrawPasses();
    const CRect all{0, 0, 640, 480};
    CRootWindow shiftHeld;
    shiftHeld.SetModifierKeys(true, false, false);
    SetUiMainWindow(&shiftHeld);
    view->SelectInRect(all);
    SetUiMainWindow(nullptr);
    EXPECT_EQ(house->selected, 1);
    view->SelectInRect(all);
    EXPECT_EQ(house->selected, 0);
    EXPECT_EQ(view->objects[0x10]->selected, 1);
}

}  // namespace
