// Who sees what: the line of sight over hand-drawn altitude maps against a
// plain reference, the scan-bit plane of sight circles, and the per-turn
// scanner that wakes computer groups near human units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "tests/resources/res_fixture.h"
#include "tools/kit/map_writer.h"
#include "world/player.h"
#include "world/spell_effect.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/world_lists.h"
#include "worldmap/ai_records.h"
#include "worldmap/map_file.h"
#include "worldmap/map_scanner.h"
#include "worldmap/scan_grid.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"
#include "tests/worldmap/sight_reference.h"

namespace {

using sight_test::ReferenceSight;
using sight_test::TileSet;

// ------------------------------------------------------------ fixtures

// A map whose play area is drawn as rows of altitude characters, with a
// flat frame of `ground` around it.
//   . ground (20)   # wall (120)   o plateau (84)   h low hill (40)
//   _ pit (0)       v 200, which reads as -56: a pit, not a wall
std::unique_ptr<ServerMap> DrawMap(const std::vector<std::string>& rows) {
    const int ph = static_cast<int>(rows.size());
    const int pw = static_cast<int>(rows.front().size());
    kit::MapDescription m;
    m.width = pw + 2 * kMapFrame;
    m.height = ph + 2 * kMapFrame;
    m.tiles.assign(static_cast<size_t>(m.width * m.height), 0x0030);
    m.altitudes.assign(m.tiles.size(), 20);
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            uint8_t a = 20;
            switch (rows[static_cast<size_t>(y)][static_cast<size_t>(x)]) {
                case '#': a = 120; break;
                case 'o': a = 84; break;
                case 'h': a = 40; break;
                case '_': a = 0; break;
                case 'v': a = 200; break;
                default: break;
            }
            m.altitudes[static_cast<size_t>((y + kMapFrame) * m.width + x + kMapFrame)] = a;
        }
    }
    CMemFile f(kit::BuildMapFile(m));
    MapFile file(f, "sight.alm");
    EXPECT_TRUE(file.HasLoaded()) << file.GetError();
    auto map = std::make_unique<ServerMap>(file, nullptr);
    EXPECT_TRUE(map->IsBuilt()) << map->GetBuildError();
    return map;
}

TileSet SeenTiles(const ScanGrid& grid) {
    TileSet out;
    for (int i = 0; i < ScanGrid::kPlaneSize; ++i)
        if (grid.seen[static_cast<size_t>(i)]) out.insert({i & 0xFF, i >> 8});
    return out;
}

std::string Picture(const TileSet& tiles, int x0, int y0, int x1, int y1) {
    std::string s;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) s += tiles.count({x, y}) ? '*' : '.';
        s += '\n';
    }
    return s;
}

class LineOfSightTest : public res_test::ResTest {};

// ------------------------------------------------------------ line of sight

// How far a viewer with vision 5 sees along one ray: flat ground, onto a
// plateau that starts next to it, and down from a hill.
TEST_F(LineOfSightTest, ReachAlongRays) {
    struct Case {
        const char* what;
        char viewer, east;  // the viewer's tile, and every tile east of it
        int dx, dy;
        int reach;  // last tile seen along the ray
    };
    const Case cases[] = {
        {"flat, straight", '.', '.', 1, 0, 5},
        {"flat, diagonal", '.', '.', 1, 1, 3},
        {"plateau 64 up, 192 a tile", '.', 'o', 1, 0, 3},
        {"hill 64 up, lower tiles add 64", 'o', '.', 1, 0, 10},
        {"hill 64 up, diagonal", 'o', '.', 1, 1, 6},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows(40, std::string(40, '.'));
        for (auto& row : rows) std::fill(row.begin() + 11, row.end(), c.east);
        rows[10][10] = c.viewer;
        auto map = DrawMap(rows);
        ScanGrid& grid = map->scanGrid;
        grid.ClearSeen();
        grid.ComputeLineOfSight(18, 18, 5);
        for (int k = 1; k <= c.reach + 1; ++k) {
            const int tx = 18 + k * c.dx, ty = 18 + k * c.dy;
            EXPECT_EQ(grid.seen[PackTile(tx, ty)], k <= c.reach ? 1 : 0) << c.what << ", tile " << k;
        }
        EXPECT_EQ(SeenTiles(grid), ReferenceSight(*map, 18, 18, 5, 7)) << c.what;
    }
}

// Walls, a hill, a plateau and pits on one map, seen from many places: the
// whole visible set must be the reference's.
TEST_F(LineOfSightTest, DrawnMapMatchesReference) {
    const std::vector<std::string> rows = {
        "........................",
        "........................",
        "....######..............",
        "....#....#.......hhh....",
        "....#....#......hhhhh...",
        "....#.......... hhhhh...",
        "....######.......hhh....",
        "........................",
        "...........#............",
        "..oooo.....#.....____...",
        "..oooo.....#.....____...",
        "..oooo...........vvvv...",
        "..oooo...........vvvv...",
        "........................",
        "......##########........",
        "........................",
        "...h................#...",
        "...................###..",
        "........................",
        "..............o.........",
        "........................",
        "........................",
        "........................",
        "........................",
    };
    auto map = DrawMap(rows);
    ScanGrid& grid = map->scanGrid;
    struct Viewer {
        int x, y, vision;
        const char* what;
    };
    const Viewer viewers[] = {
        {14, 14, 5, "open ground"},
        {14, 13, 8, "inside the walled room"},
        {27, 13, 6, "on the hill"},
        {12, 19, 5, "on the plateau"},
        {20, 19, 7, "beside a wall"},
        {27, 19, 5, "in a pit"},
        {27, 20, 9, "beside the high-byte pit"},
        {19, 25, 12, "south of the long wall"},
        {16, 30, 25, "vision beyond the window"},
        {20, 20, 0, "vision 0"},
        {20, 20, -1, "negative vision"},
    };
    for (const Viewer& v : viewers) {
        grid.ClearSeen();
        grid.ComputeLineOfSight(v.x, v.y, v.vision);
        const TileSet want = ReferenceSight(*map, v.x, v.y, v.vision, 7);
        EXPECT_EQ(SeenTiles(grid), want) << v.what << "\ngot:\n"
                                         << Picture(SeenTiles(grid), 8, 8, 31, 31) << "want:\n"
                                         << Picture(want, 8, 8, 31, 31);
    }
}

// Near the map's edge the window reaches past the play box, the frame and
// the storage itself; only play-box tiles (and the viewer's own) are seen.
TEST_F(LineOfSightTest, EdgeOfMap) {
    std::vector<std::string> rows(240, std::string(240, '.'));
    rows[3][5] = '#';
    auto map = DrawMap(rows);  // 256 x 256: the play box is 8..247
    ScanGrid& grid = map->scanGrid;
    struct Viewer {
        int x, y;
        const char* what;
    };
    const Viewer viewers[] = {
        {8, 8, "play box corner"},     {247, 247, "far corner"},  {9, 130, "near the west edge"},
        {130, 246, "near the south edge"}, {3, 100, "on the frame"}, {255, 255, "last storage tile"},
        {0, 0, "first storage tile"},
    };
    for (const Viewer& v : viewers) {
        grid.ClearSeen();
        grid.ComputeLineOfSight(v.x, v.y, 20);
        const TileSet got = SeenTiles(grid);
        EXPECT_EQ(got, ReferenceSight(*map, v.x, v.y, 20, 7)) << v.what;
        for (const auto& [tx, ty] : got) {
            if (tx != v.x || ty != v.y) {
                EXPECT_TRUE(map->InPlayBox(tx, ty)) << v.what << ": " << tx << "," << ty;
            }
        }
    }
}

// The seen plane is cleared only where computations wrote; every one since
// the last clear must go.
TEST_F(LineOfSightTest, ClearSeenForgetsEveryComputation) {
    auto map = DrawMap(std::vector<std::string>(80, std::string(80, '.')));
    ScanGrid& grid = map->scanGrid;
    grid.ComputeLineOfSight(20, 20, 6);
    grid.ComputeLineOfSight(60, 55, 19);
    grid.ComputeLineOfSight(9, 40, 3);
    grid.seen[PackTile(40, 40)] = 0;  // a hole in the middle changes nothing
    grid.ClearSeen();
    EXPECT_TRUE(SeenTiles(grid).empty());
    grid.ComputeLineOfSight(30, 30, 2);
    EXPECT_EQ(SeenTiles(grid), ReferenceSight(*map, 30, 30, 2, 7)) << "a computation after a clear";
}

// The step lengths follow the fixed-point shift however it was set.
TEST_F(LineOfSightTest, ScanShiftChangesTheSteps) {
    std::vector<std::string> rows(40, std::string(40, '.'));
    rows[14][14] = 'h';
    rows[16][17] = '#';
    auto map = DrawMap(rows);
    ScanGrid& grid = map->scanGrid;
    for (int shift : {3, 5, 9}) {
        grid.scanShift = shift;  // as the settings reader does
        grid.unit = 1 << shift;
        grid.ClearSeen();
        grid.ComputeLineOfSight(22, 22, 6);
        EXPECT_EQ(SeenTiles(grid), ReferenceSight(*map, 22, 22, 6, shift)) << "shift " << shift;
    }
    grid.SetScanShift(99);
    EXPECT_EQ(grid.scanShift, ScanGrid::kMaxScanShift);
    for (int16_t s : grid.step) EXPECT_GE(s, 0) << "the widest shift still fits the step table";
}

// A ring with no open cell ends the rays, even where lower ground further
// out would give the clearance back.
TEST_F(LineOfSightTest, BlockedRingEndsTheLook) {
    std::vector<std::string> rows(30, std::string(30, '.'));
    for (int y = 9; y <= 11; ++y) rows[static_cast<size_t>(y)].replace(9, 3, "###");
    auto map = DrawMap(rows);
    ScanGrid& grid = map->scanGrid;
    grid.SetScanShift(3);
    grid.ClearSeen();
    grid.ComputeLineOfSight(18, 18, 0);
    EXPECT_EQ(SeenTiles(grid), (TileSet{{18, 18}}));
    EXPECT_EQ(SeenTiles(grid), ReferenceSight(*map, 18, 18, 0, 3));
}

TEST_F(LineOfSightTest, UnitLooksWithItsSightRange) {
    auto map = DrawMap(std::vector<std::string>(40, std::string(40, '.')));
    Unit u(MapPos(20, 20, map.get()), nullptr);
    u.scanRange = 3 * 256 + 200;  // whole tiles only
    map->scanGrid.ClearSeen();
    map->scanGrid.ComputeLineOfSight(&u);
    EXPECT_EQ(SeenTiles(map->scanGrid), ReferenceSight(*map, 20, 20, 3, 7));
}

// ------------------------------------------------------------ scan-bit plane

TileSet ReferenceCircle(int x, int y, int r) {
    TileSet out;
    for (int u = -r; u <= r; ++u)
        for (int v = -r; v <= r; ++v)
            if (u * u + v * v < (r + 1) * (r + 1) && x + u >= 0 && x + u < 256 && y + v >= 0 && y + v < 256)
                out.insert({x + u, y + v});
    return out;
}

TileSet TilesWithBits(const ScanGrid& grid, uint16_t bits) {
    TileSet out;
    for (int i = 0; i < ScanGrid::kPlaneSize; ++i)
        if (grid.scanBits[static_cast<size_t>(i)] & bits) out.insert({i & 0xFF, i >> 8});
    return out;
}

// A circle near the storage edge must be cut there, not run on into the
// next or previous row, and radii beyond the 41-cell window still work.
TEST_F(LineOfSightTest, SightCircles) {
    struct Case {
        int x, y, radius;
        const char* what;
    };
    const Case cases[] = {
        {100, 100, 0, "radius 0"},      {100, 100, 3, "radius 3"},           {100, 100, 10, "radius 10"},
        {2, 50, 10, "west edge"},       {253, 254, 12, "south-east corner"}, {0, 0, 7, "first tile"},
        {128, 128, 30, "beyond the window"},
    };
    auto grid = std::make_unique<ScanGrid>();
    for (const Case& c : cases) {
        grid->ClearScanBits();
        grid->MarkSightCircle(c.x, c.y, c.radius, 0x0004);
        EXPECT_EQ(TilesWithBits(*grid, 0xFFFF), ReferenceCircle(c.x, c.y, c.radius)) << c.what;
    }
}

// Gives a unit a path record for the test when it has none of its own.
class PathFor {
public:
    explicit PathFor(Unit& unit) : unit_(unit) {
        if (!unit_.pathState) {
            own_ = std::make_unique<UnitPathState>();
            unit_.pathState = own_.get();
        }
    }
    ~PathFor() {
        if (own_ && unit_.pathState == own_.get()) unit_.pathState = nullptr;
    }
    UnitPathState* operator->() { return unit_.pathState; }

private:
    Unit& unit_;
    std::unique_ptr<UnitPathState> own_;
};

TEST_F(LineOfSightTest, ScanBitsOfTwoPlayers) {
    PlayerList players;
    auto* a = new Player;
    auto* b = new Player;
    a->isComputer = b->isComputer = 0;
    ASSERT_TRUE(players.AddPlayer(a));
    ASSERT_TRUE(players.AddPlayer(b));
    ASSERT_NE(a->scanMask, b->scanMask);

    auto grid = std::make_unique<ScanGrid>();
    Unit ua(MapPos(50, 50, nullptr), a), ub(MapPos(56, 50, nullptr), b), nobody(MapPos(80, 80, nullptr), nullptr);
    PathFor pa(ua), pb(ub), pn(nobody);
    pa->sightRadius = 4;
    pb->sightRadius = 2;
    grid->MarkSightCircle(&ua);
    grid->MarkSightCircle(&ub);
    grid->MarkSightCircle(&nobody);  // no owner, no bits
    EXPECT_EQ(TilesWithBits(*grid, a->scanMask), ReferenceCircle(50, 50, 4));
    EXPECT_EQ(TilesWithBits(*grid, b->scanMask), ReferenceCircle(56, 50, 2));
    TileSet both = ReferenceCircle(50, 50, 4);
    both.merge(ReferenceCircle(56, 50, 2));
    EXPECT_EQ(TilesWithBits(*grid, 0xFFFF), both);

    const MapPos between(54, 50, nullptr), onlyB(58, 50, nullptr), far(90, 90, nullptr);
    EXPECT_EQ(grid->IsSeenBy(between, a), a->scanMask);
    EXPECT_EQ(grid->IsSeenBy(between, b), b->scanMask);
    EXPECT_EQ(grid->IsSeenBy(onlyB, a), 0);
    EXPECT_EQ(grid->IsSeenBy(far, b), 0);
    EXPECT_EQ(grid->IsSeenBy(between, nullptr), 0);

    grid->ClearScanBits();
    EXPECT_TRUE(TilesWithBits(*grid, 0xFFFF).empty());
}

// ------------------------------------------------------------ map scanner

class ScannerTest : public res_test::ResTest {
protected:
    void SetUp() override {
        ResTest::SetUp();
        g_playerList = &players;
        scanner.unitList = &inPlay;
    }
    void TearDown() override {
        inPlay.RemoveAll();
        g_playerList = nullptr;
        ResTest::TearDown();
    }

    Player* AddPlayer(bool human) {
        auto* p = new Player;
        p->isComputer = human ? 0 : 1;
        EXPECT_TRUE(players.AddPlayer(p));
        return p;
    }
    // A unit in a group of its own, or in `group`; in play unless told not.
    Unit* AddUnit(Player* p, int x, int y, UnitGroup* group = nullptr, bool listed = true) {
        auto* u = new Unit(MapPos(x, y, nullptr), p);
        p->units->Add(u);
        if (!group) {
            group = p->groups->NewGroup();
            p->groups->Add(group);
        }
        group->AddUnit(u);
        if (listed) inPlay.Add(u);
        return u;
    }
    static bool Active(const Unit* u) { return u->group->order->active() != 0; }

    PlayerList players;  // owns the players, their groups and units
    TokenList inPlay;
    MapScanner scanner;
};

// A human unit at (100, 100) stands in cell 13 and covers cells 11..15,
// tiles 80..119.
TEST_F(ScannerTest, WhichComputerGroupsWake) {
    Player* human = AddPlayer(true);
    Player* computer = AddPlayer(false);
    AddUnit(human, 100, 100);
    Unit* c = AddUnit(computer, 0, 100);
    struct Case {
        const char* what;
        int x;
        bool wounded, alwaysActive;
        bool active, near;
        int unseen, forced;
    };
    const Case cases[] = {
        {"two cells away", 119, false, false, true, true, 0, 0},
        {"three cells away", 120, false, false, false, false, 1, 0},
        {"far but wounded", 200, true, false, true, false, 1, 0},
        {"far again, healed", 200, false, false, false, false, 1, 0},
        {"far, always active", 200, false, true, true, false, 0, 1},
        {"near and always active", 80, false, true, true, true, 0, 0},
        {"west of the cover", 79, false, false, false, false, 1, 0},
    };
    for (const Case& k : cases) {
        c->position->SetTile(k.x, 100);
        c->hitPoints = k.wounded ? c->maxHitPoints - 1 : c->maxHitPoints;
        c->group->order->SetAlwaysActive(k.alwaysActive ? 1 : 0);
        EXPECT_EQ(scanner.Update(), k.unseen) << k.what;
        EXPECT_EQ(Active(c), k.active) << k.what;
        EXPECT_EQ(c->seenByPlayers, k.near ? human->visionMask : 0) << k.what;
        EXPECT_EQ(scanner.unseen, k.unseen) << k.what;
        EXPECT_EQ(scanner.seen, 2 - k.unseen) << k.what;
        EXPECT_EQ(scanner.forced, k.forced) << k.what;
    }
}

// The same group, turn after turn, as a human unit walks up to it and away.
TEST_F(ScannerTest, GroupFollowsTheHumanUnit) {
    Player* human = AddPlayer(true);
    Player* ally = AddPlayer(true);
    Player* computer = AddPlayer(false);
    human->visionMask = static_cast<uint16_t>(human->scanMask | ally->scanMask);  // shares vision with the ally
    Unit* walker = AddUnit(human, 30, 30);
    Unit* a = AddUnit(computer, 150, 150);
    Unit* b = AddUnit(computer, 152, 160, a->group);
    const struct {
        int x, y;
        bool active;
    } turns[] = {{30, 30, false}, {140, 150, true}, {145, 180, true}, {60, 60, false}, {175, 170, true}};
    for (const auto& t : turns) {
        walker->position->SetTile(t.x, t.y);
        scanner.Update();
        EXPECT_EQ(Active(a), t.active) << t.x << "," << t.y;
        const uint16_t want = t.active ? human->visionMask : 0;
        EXPECT_EQ(a->seenByPlayers | b->seenByPlayers, want) << t.x << "," << t.y;
    }
}

// A hero counts even when it is not among the units in play.
TEST_F(ScannerTest, HeroOffTheUnitList) {
    Player* human = AddPlayer(true);
    Player* computer = AddPlayer(false);
    human->hero = AddUnit(human, 60, 60, nullptr, false);
    Unit* c = AddUnit(computer, 66, 70);
    EXPECT_EQ(scanner.Update(), 0);
    EXPECT_TRUE(Active(c));
    EXPECT_EQ(c->seenByPlayers, human->visionMask);
}

TEST_F(ScannerTest, NoHumanPlayers) {
    Player* computer = AddPlayer(false);
    Unit* kept = AddUnit(computer, 50, 50);
    kept->group->order->SetAlwaysActive(1);
    AddUnit(computer, 52, 50);
    AddUnit(computer, 200, 60);
    EXPECT_EQ(scanner.Update(), 2);
    EXPECT_EQ(scanner.forced, 1);
    EXPECT_EQ(scanner.seen, 1);
}

// Human units on the first and last storage tiles: their 5 x 5 cover is cut
// at the grid's edge instead of running into the neighbouring row.
TEST_F(ScannerTest, CoverAtTheStorageEdge) {
    Player* human = AddPlayer(true);
    AddUnit(human, 255, 100);
    AddUnit(human, 0, 0);
    AddUnit(human, 255, 255);
    scanner.Update();
    const int row = MapScanner::CellOf(100);
    for (int y = row - 2; y <= row + 3; ++y) EXPECT_EQ(scanner.CellMask(0, y), 0u) << "wrapped east cover, row " << y;
    for (int y = 0; y <= 3; ++y) EXPECT_EQ(scanner.CellMask(MapScanner::kCells - 1, y), 0u) << "wrapped west cover, row " << y;
    EXPECT_EQ(scanner.CellMask(MapScanner::kCells - 1, row), human->visionMask) << "a cut cover still covers";
    EXPECT_EQ(scanner.CellMask(0, 0), human->visionMask);
    EXPECT_EQ(scanner.CellMask(MapScanner::kCells - 1, MapScanner::kCells - 1), human->visionMask);
}

struct FakeEffect {
    MapPos* position;
    uint16_t seenMask = 0;
};
FakeEffect* g_fakeEffects[2];

// An effect takes the cover of the cells diagonally next to its own, so it
// is seen one cell beyond a human unit's cover and not two.
TEST_F(ScannerTest, EffectVisibility) {
    Player* human = AddPlayer(true);
    AddUnit(human, 100, 100);
    MapPos oneBeyond(120, 100, nullptr), twoBeyond(128, 100, nullptr);
    FakeEffect e1{&oneBeyond}, e2{&twoBeyond, 0xFFFF};
    g_fakeEffects[0] = &e1;
    g_fakeEffects[1] = &e2;
    scanner.effectPass = [](MapScanner& s) {
        for (FakeEffect* e : g_fakeEffects) s.UpdateObjectVisibility(e);
    };
    scanner.Update();
    EXPECT_EQ(e1.seenMask, human->visionMask);
    EXPECT_EQ(e2.seenMask, 0);
    FakeEffect placeless{nullptr, 7};
    EXPECT_EQ(scanner.UpdateObjectVisibility(&placeless), 0);
    EXPECT_EQ(placeless.seenMask, 7);
}

// The map's own scanner runs over the world's effects from the start: a
// game loaded from a save has running areas before anyone casts again.
TEST_F(ScannerTest, AMapsScannerCoversTheRunningEffects) {
    Player* human = AddPlayer(true);
    AddUnit(human, 100, 100);
    ServerMap map;
    map.scanner.unitList = &inPlay;
    EffectList effects;
    EffectList* const before = g_effectList;
    g_effectList = &effects;
    auto* area = new SpellEffect(MapPos(120, 100, &map));
    effects.Add(area);
    map.scanner.Update();
    g_effectList = before;
    EXPECT_EQ(area->seenMask, human->visionMask);
}

}  // namespace
