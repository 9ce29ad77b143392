/*
 * Exercises spell effects on the tile map: the tiles an area marks, how areas displace one
 * another, when areas and carriers act, and when they leave the effect list. Effects enter the
 * shared g_effectList through a mage's spell or are built by hand, and are then advanced by
 * RunEffects, Update or a direct Process call. Results are read from map layers drawn as rows of
 * '#' and '.', from hit points, and from the calls recorded by the services object. The list owns
 * the effects added to it, so a pointer held by a test is good until the list deletes that effect.
 */
#include "world/spell_effect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/world/spell_world.h"
#include "world/effect.h"

namespace {

using Rows = std::vector<std::string>;

class SpellEffectTest : public world_test::SpellWorldTest {
protected:
    // A lasting area of the spell, run once so that it has marked its tiles.
    AreaEffect* Lay(int spell, int x, int y, int radius, int direction = 0, int lifetime = 100) {
        // The list takes the area over and frees it in DeleteAll or RemoveAndDelete, so the caller
        // must not delete the returned pointer itself.
        auto* area = new AreaEffect(new Effect, MapPos(x, y, map.get()), radius);
        area->type = static_cast<uint16_t>(spell);
        area->SetMode(AreaEffect::kLasting);
        area->direction = static_cast<uint8_t>(direction);
        area->lifetime = static_cast<int16_t>(lifetime);
        g_effectList->Add(area);
        // Runs this area alone. Areas laid earlier get no extra step, so a test that lays two of
        // them controls which one marks the map last.
        area->Process();
        return area;
    }
};

TEST_F(SpellEffectTest, ALastingAreaMarksTheDiamond) {
    Unit* mage = Spawn("Water_Mage", 30, 30, Friends());
    mage->spellbook->GetSpell(spell_id::kPoisonCloud)->Cast(mage, nullptr, 40, 40);
    RunEffects(1);
    // The window spans 38 to 42 on both axes. Its rows hold 3 + 5 + 5 + 5 + 3 = 21 tiles, so the
    // count below also shows that the cloud has no tile outside the window.
    const Rows want = {".###.", "#####", "#####", "#####", ".###."};
    EXPECT_EQ(Plane(2, 40, 40, 2), want);
    EXPECT_EQ(CountTiles(2, g_effectList->GetFirst()), 21);
}

TEST_F(SpellEffectTest, TheWallStandsAcrossItsDirection) {
    // Column 0 is x 38 and row 0 is y 38. A wall is two tiles thick: one line through the centre
    // and a second on the side it faces, so north fills y 39 and 40 while south fills y 40 and 41.
    const Rows walls[8] = {
        {".....", "#####", "#####", ".....", "....."},  // north
        {"##...", ".##..", "..##.", "...##", "....#"},  // north-east
        {"..##.", "..##.", "..##.", "..##.", "..##."},  // east
        {"....#", "...##", "..##.", ".##..", "##..."},  // south-east
        {".....", ".....", "#####", "#####", "....."},  // south
        {"#....", "##...", ".##..", "..##.", "...##"},  // south-west
        {".##..", ".##..", ".##..", ".##..", ".##.."},  // west
        {"...##", "..##.", ".##..", "##...", "#...."},  // north-west
    };
    for (int direction = 0; direction < 8; ++direction) {
        SCOPED_TRACE(direction);
        AreaEffect* wall = Lay(spell_id::kWallOfFire, 40, 40, 3, direction);
        EXPECT_EQ(Plane(0, 40, 40, 2), walls[direction]);
        // Without this the next direction's picture would still hold this wall's tiles.
        g_effectList->RemoveAndDelete(wall);
        EXPECT_EQ(CountTiles(0, wall), 0) << "a deleted area leaves its tiles";
    }
}

TEST_F(SpellEffectTest, LightAndDarknessCancelWhereTheyMeet) {
    // Both windows are centred on 41,40, so column 0 is x 39. The first area covers x 39 to 41 and
    // the second x 40 to 42; the shared columns 40 and 41 end up in neither layer. The older area
    // keeps x 39 and the newer one keeps x 42.
    const Rows older = {".....", "#....", "#....", "#....", "....."};
    const Rows newer = {".....", "...#.", "...#.", "...#.", "....."};
    Lay(spell_id::kDarkness, 40, 40, 1);
    Lay(spell_id::kLight, 41, 40, 1);
    EXPECT_EQ(Plane(5, 41, 40, 2), older);
    EXPECT_EQ(Plane(4, 41, 40, 2), newer);
    g_effectList->DeleteAll();

    // Swapping the spells swaps the layers, 4 for light and 5 for darkness, but not the pictures:
    // neither spell wins the overlap by being laid first or last.
    Lay(spell_id::kLight, 40, 40, 1);
    Lay(spell_id::kDarkness, 41, 40, 1);
    EXPECT_EQ(Plane(4, 41, 40, 2), older);
    EXPECT_EQ(Plane(5, 41, 40, 2), newer);
}

TEST_F(SpellEffectTest, PoisonDoesNotStayOnFire) {
    // The wall faces north and holds y 39 and 40, so of the cloud's rows 39 to 41 just the last
    // one finds tiles free of fire.
    Lay(spell_id::kWallOfFire, 40, 40, 3, 0);
    Lay(spell_id::kPoisonCloud, 40, 40, 1);
    const Rows poison = {".....", ".....", ".....", ".###.", "....."};
    EXPECT_EQ(Plane(2, 40, 40, 2), poison);
    // Fire laid later burns the cloud away.
    g_effectList->DeleteAll();
    Lay(spell_id::kPoisonCloud, 40, 40, 1);
    // Direction 4 turns the wall south onto y 40 and 41, which leaves the cloud its row at y 39.
    Lay(spell_id::kWallOfFire, 40, 40, 3, 4);
    const Rows burnt = {".....", ".###.", ".....", ".....", "....."};
    EXPECT_EQ(Plane(2, 40, 40, 2), burnt);
}

TEST_F(SpellEffectTest, ALastingAreaActsEverySixteenSegmentsThenGoes) {
    Unit* victim = Spawn("Orc", 40, 40, Foes());
    auto* poison = new Effect("health=-3");
    poison->type = spell_id::kPoisonCloud;
    // The inner effect does the harm at each beat, while the area decides where and when. Centring
    // it on the victim's own position keeps the orc under it throughout.
    auto* area = new AreaEffect(poison, *victim->position, 1);
    area->type = spell_id::kPoisonCloud;
    area->SetMode(AreaEffect::kLasting);
    area->lifetime = 48;
    g_effectList->Add(area);
    std::vector<int> hitAt;
    int hp = victim->hitPoints;
    // The count is tested before the body reads area->lifetime, because the update that ends the
    // area also frees it. The limit of 50 stops the loop if the area never ends.
    for (int segment = 0; segment < 50 && g_effectList->GetCount() > 0; ++segment) {
        const int lifetime = area->lifetime;
        g_effectList->Update();
        // Records the lifetime left after the update. Starting from 48, the hits come when 32, 16
        // and 0 remain, which is after 16, 32 and 48 updates; nothing is dealt on the first one.
        if (victim->hitPoints != hp) hitAt.push_back(lifetime - 1);
        hp = victim->hitPoints;
        if (g_effectList->GetCount() > 0 && lifetime == 0) ADD_FAILURE() << "still there after it ran out";
    }
    EXPECT_EQ(hitAt, (std::vector<int>{32, 16, 0}));
    EXPECT_EQ(g_effectList->GetCount(), 0);
    // The area must also clear its mark, or the layer would go on pointing at a deleted object.
    EXPECT_EQ(map->GetEffectAt(2, victim->position->GetIndex()), nullptr);
}

TEST_F(SpellEffectTest, AFireBallDealsALargeUnitAShareOnEachTile) {
    Unit* troll = Spawn("Troll", 40, 40, Foes());
    ASSERT_EQ(troll->GetSize(), 2);
    auto* blast = new Effect_DirectDamage;
    blast->type = spell_id::kFireBall;
    // The roll is 40 to 48. A unit of size 2 stands on four tiles, and each tile passes on a
    // quarter, which gives the bounds 10 to 12 below.
    blast->damage.magicMin = 40;
    blast->damage.magicRange = 8;
    blast->damage.magicElement = 1;
    auto* area = new AreaEffect(blast, MapPos(40, 40, map.get()), 2);
    area->type = spell_id::kFireBall;
    g_effectList->Add(area);
    RunEffects(1);
    std::vector<int64_t> dealt;
    for (const auto& c : services.CallsNamed("ReportUnitDamaged")) dealt.push_back(c.ints[1]);
    ASSERT_EQ(dealt.size(), 4u) << "one share on each of its tiles";
    for (int64_t d : dealt) {
        EXPECT_GE(d, 10);
        EXPECT_LE(d, 12);
    }
    EXPECT_EQ(g_effectList->GetCount(), 0);
    // 38,38 is the corner of the radius 2 square around 40,40, the tile furthest from the centre.
    EXPECT_TRUE(map->IsStructureTile(38, 38)) << "the blast scorches";
}

TEST_F(SpellEffectTest, RaysArriveAfterTenSegmentsAtAnyDistance) {
    for (int distance : {2, 30}) {
        for (int spell : {spell_id::kLightning, spell_id::kPrismaticSpray}) {
            SCOPED_TRACE(std::to_string(spell) + " over " + std::to_string(distance));
            g_effectList->DeleteAll();
            // The spell number picks the row, so the two spells are fired along different lines.
            Unit* mage = Spawn("Air_Mage", 30, 30 + spell, Friends());
            Unit* foe = Spawn("Orc", 30 + distance, 30 + spell, Foes());
            Spell* s = mage->spellbook->GetSpell(spell);
            ASSERT_EQ(s->BeginCast(mage, foe, 0, 0), 1);
            // Both steps are called because the spray launches its rays in BeginCast and adds
            // nothing here. The count of one below would catch a ray launched twice.
            s->CastOnTarget(mage, foe);
            ASSERT_EQ(g_effectList->GetCount(), 1);
            RunEffects(9);
            EXPECT_TRUE(dynamic_cast<SpellTransport*>(g_effectList->GetFirst())) << "still flying";
            // On the tenth pass the carrier gives way to the effect it carried, so the list still
            // holds one entry, now of another type. The damage itself follows on a later pass.
            RunEffects(1);
            ASSERT_EQ(g_effectList->GetCount(), 1);
            EXPECT_TRUE(dynamic_cast<PointEffect*>(g_effectList->GetFirst())) << "landed";
            UnlinkUnitFromWorld(mage);
            UnlinkUnitFromWorld(foe);
            delete mage;
            delete foe;
        }
    }
}

TEST_F(SpellEffectTest, AMissileWaitsForItsFlightTime) {
    Unit* mage = Spawn("Fire_Mage", 30, 30, Friends());
    Unit* foe = Spawn("Orc", 40, 30, Foes());
    Spell* arrow = mage->spellbook->GetSpell(spell_id::kFireArrow);
    arrow->CastOnTarget(mage, foe);
    auto* missile = dynamic_cast<SpellTransport*>(g_effectList->GetFirst());
    ASSERT_TRUE(missile);
    // Ten tiles of 256 fine units each, at 160 units a segment, make 16 segments.
    EXPECT_EQ(missile->countdown, 10 * 256 / 160);
}

TEST_F(SpellEffectTest, MovingAreasSweepInWaves) {
    Unit* mage = Spawn("Water_Mage", 30, 30, Friends());
    Spawn("Orc", 30, 33, Foes());
    // The aimed tile is directly south of the mage, so wave 0 lands at y 31 and wave 2 at y 33,
    // where the orc stands.
    mage->spellbook->GetSpell(spell_id::kAcidStream)->Cast(mage, nullptr, 30, 31);
    ASSERT_EQ(g_effectList->GetCount(), 1);
    int segments = 0;
    while (g_effectList->GetCount() > 0 && segments < 100) {
        g_effectList->Update();
        ++segments;
    }
    // The flight, then six waves a third of the segments apart.
    EXPECT_EQ(services.CallsNamed("ReportEffectSimple").size(), 1u + 3 + 5 + 7 + 9);
    EXPECT_EQ(services.CallsNamed("ReportUnitDamaged").size(), 1u) << "wave 2 reaches the orc";

    // Any other spell has no waves: it ends at its first step.
    auto* still = new AreaEffect(new Effect, MapPos(40, 40, map.get()), 1);
    still->type = spell_id::kPoisonCloud;
    still->SetMode(AreaEffect::kMoving);
    g_effectList->Add(still);
    RunEffects(1);
    EXPECT_EQ(g_effectList->GetCount(), 0);
}

// What the clients are told of a moving area: the cell each wave reached,
// with the effect's own picture, kept as the report is made.
class WaveCells : public RecordingServices {
public:
    struct Seen {
        int x, y, kind;
    };
    // Copies the position and subtype at the moment of the call, since the token may change or be
    // gone by the time the test looks. The base class still gets the call, so its own record stays
    // complete.
    void ReportEffectSimple(Token* effect, int value) override {
        if (effect && effect->position)
            seen.push_back({effect->position->GetX(), effect->position->GetY(), effect->subtype});
        RecordingServices::ReportEffectSimple(effect, value);
    }
    std::vector<Seen> seen;
};

// Each row: a moving area at 40,40 swept to its end, and the reported cells
// drawn on the square of radius 5 around it, each by the wave that reached
// it. A straight acid stream has no cell in its last wave, a diagonal one
// has k + 1 cells in wave k.
TEST_F(SpellEffectTest, MovingAreasReportTheCellsOfTheirWaves) {
    const struct Case {
        const char* name;
        int spell, direction, reports;
        Rows cells;  // empty: random cells, from two tiles back to three on
    } cases[] = {
        {"acid north", spell_id::kAcidStream, 0, 25,
         {"...........", ".444444444.", "..3333333..", "...22222...", "....111....", ".....0.....", "...........",
          "...........", "...........", "...........", "..........."}},
        {"acid east", spell_id::kAcidStream, 2, 25,
         {"...........", ".........4.", "........34.", ".......234.", "......1234.", ".....01234.", "......1234.",
          ".......234.", "........34.", ".........4.", "..........."}},
        {"acid south-east", spell_id::kAcidStream, 3, 21,
         {"...........", "...........", "...........", "...........", "...........", ".....012345", ".....12345.",
          ".....2345..", ".....345...", ".....45....", ".....5....."}},
        {"acid north-west", spell_id::kAcidStream, 7, 21,
         {".....5.....", "....54.....", "...543.....", "..5432.....", ".54321.....", "543210.....", "...........",
          "...........", "...........", "...........", "..........."}},
        {"blizzard", spell_id::kBlizzard, 2, 32, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveCells seer;
        // The area lives on the stack and is stepped by hand. It must not be added to
        // g_effectList, which would delete it.
        AreaEffect area(new Effect, MapPos(40, 40, map.get()), 1);
        area.type = static_cast<uint16_t>(c.spell);
        area.SetMode(AreaEffect::kMoving);
        area.direction = static_cast<uint8_t>(c.direction);
        Rows drawn(11, std::string(11, '.'));
        bool inSquare = true;
        for (int step = 0; step < 200 && !area.finished; ++step) {
            // Read before Process, which may move on to the next wave; the cells reported during
            // the step belong to this one.
            const int wave = area.wave;
            const size_t before = seer.seen.size();
            area.Process();
            for (size_t i = before; i < seer.seen.size(); ++i) {
                const int dx = seer.seen[i].x - 40, dy = seer.seen[i].y - 40;
                EXPECT_EQ(seer.seen[i].kind, 2 * c.spell + 9);
                // A cell outside the square has no place in the drawing, so it is flagged and
                // skipped before it can index past the rows.
                if (std::abs(dx) > 5 || std::abs(dy) > 5) {
                    inSquare = false;
                    continue;
                }
                drawn[static_cast<size_t>(dy + 5)][static_cast<size_t>(dx + 5)] = static_cast<char>('0' + wave % 10);
            }
        }
        EXPECT_TRUE(area.finished);
        EXPECT_EQ(static_cast<int>(seer.seen.size()), c.reports);
        if (!c.cells.empty()) {
            EXPECT_EQ(drawn, c.cells);
            EXPECT_TRUE(inSquare);
        } else {
            // Random cells can fall on the same tile twice, so the blizzard is held to its bounds
            // and its number of reports, not to a picture.
            for (const auto& cell : seer.seen) {
                EXPECT_TRUE(cell.x >= 38 && cell.x <= 43) << cell.x;
                EXPECT_TRUE(cell.y >= 38 && cell.y <= 43) << cell.y;
            }
        }
    }
}

TEST_F(SpellEffectTest, ACarrierOutlivesItsTargetSafely) {
    Unit* mage = Spawn("Fire_Mage", 30, 30, Friends());
    Unit* foe = Spawn("Orc", 40, 30, Foes());
    mage->spellbook->GetSpell(spell_id::kFireArrow)->CastOnTarget(mage, foe);
    // Both ends of the flight vanish while the arrow is in the air. Units are unlinked before
    // deletion so that the world's lists and tiles keep no pointer to them.
    UnlinkUnitFromWorld(foe);
    delete foe;
    UnlinkUnitFromWorld(mage);
    delete mage;
    // The flight over ten tiles takes 16 segments, so 30 passes cover the landing as well.
    RunEffects(30);
    EXPECT_EQ(g_effectList->GetCount(), 0);
}

}  // namespace
