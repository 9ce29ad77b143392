/*
 * Checks spells from their numbers to their outcome: power turned into level, damage and duration,
 * what each spell leaves behind when cast, and how units are raised, summoned and reused. A cast
 * has two steps, BeginCast and then Cast or CastOnTarget, after which RunEffects advances
 * g_effectList so that missiles land and areas act. Many tests skip the first step when they need
 * just the outcome. Raised and summoned units are shared between g_unitList, g_transientUnitList
 * and their group, and several tests turn on the order in which these are updated. Tests that loop
 * over cases in one world empty it between cases.
 */
#include "world/spellbook.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "resources/table_line.h"
#include "tests/world/spell_world.h"
#include "world/effect.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "world/unit_group.h"
#include "world/unit_list.h"

namespace {

using world_test::SpellWorldTest;

class SpellTest : public SpellWorldTest {};

// ---------------------------------------------------------------- numbers

TEST_F(SpellTest, SetPowerGivesLevelDamageAndDuration) {
    // The level column rises by one for each 30 points of power, except for teleport. The damage
    // figures fit factor x (30 + power) / 30, rounded down: at power 100 the minimum is 6 x 130 /
    // 30 = 26 and the top 8 x 130 / 30 = 34, which leaves a range of 8.
    struct Case {
        int spell, power;
        int level, damageMin, damageRange, duration;
    } cases[] = {
        // fire arrow: level 5, damage factors 6 and 8
        {spell_id::kFireArrow, 0, 5, 6, 2, 0},
        {spell_id::kFireArrow, 100, 8, 26, 8, 0},
        {spell_id::kFireArrow, 255, 13, 57, 19, 0},
        // teleport: a third of the power on the base level 9
        {spell_id::kTeleport, 0, 9, 0, 0, 0},
        {spell_id::kTeleport, 100, 42, 0, 0, 0},
        {spell_id::kTeleport, 255, 94, 0, 0, 0},
        // invisibility: 16 segments a point
        {spell_id::kInvisibility, 0, 3, 0, 0, 0},
        {spell_id::kInvisibility, 100, 6, 0, 0, 1600},
        {spell_id::kInvisibility, 255, 11, 0, 0, 4080},
        // stone curse: 4.8 segments a point
        {spell_id::kStoneCurse, 0, 4, 0, 0, 0},
        {spell_id::kStoneCurse, 100, 7, 0, 0, 480},
        {spell_id::kStoneCurse, 255, 12, 0, 0, 1224},
        // protection from fire: 1.025^p x 30 x 16, saturating
        {spell_id::kProtectionFromFire, 0, 3, 0, 0, 480},
        {spell_id::kProtectionFromFire, 100, 6, 0, 0, 5670},
        {spell_id::kProtectionFromFire, 255, 11, 0, 0, 32767},
        // poison cloud: no duration factor, lifetime 30 turns plus 1.6 a point
        {spell_id::kPoisonCloud, 100, 8, 0, 0, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.spell) + " at " + std::to_string(c.power));
        Spell s(c.spell);
        s.SetPower(c.power);
        EXPECT_EQ(s.level, c.level);
        EXPECT_EQ(s.damageMin, c.damageMin);
        EXPECT_EQ(s.damageRange, c.damageRange);
        EXPECT_EQ(s.duration, c.duration);
    }
    // A protection gives half the power as its bonus, and a spell that is no protection gives 0.
    EXPECT_EQ(Spell(spell_id::kProtectionFromWater).GetProtectionBonus(100), 50);
    EXPECT_EQ(Spell(spell_id::kBless).GetProtectionBonus(100), 0);
    EXPECT_EQ(Spell(spell_id::kPrismaticSpray).GetPrismaticRayCount(100), 7);
    // Power 255 gives no more rays than power 100: seven is the ceiling.
    EXPECT_EQ(Spell(spell_id::kPrismaticSpray).GetPrismaticRayCount(255), 7);
    EXPECT_EQ(Spell(spell_id::kPrismaticSpray).GetPrismaticRayCount(60), 5);
    EXPECT_EQ(Spell(spell_id::kLight).GetLightChange(60), 3);
    // Darkness gives the same size of change as light, with the sign turned.
    EXPECT_EQ(Spell(spell_id::kDarkness).GetLightChange(60), -3);
}

TEST_F(SpellTest, CasterPowerIsSkillPlusMindLess30WithinAByte) {
    Unit mage;
    // 10 + 10 - 30 is below zero and counts as power 0, which gives the bare level 5 and damage 6.
    mage.attack.skill[1] = 10;
    mage.mind = 10;
    Spell fire(spell_id::kFireArrow);
    fire.SetPowerFromCaster(&mage);
    EXPECT_EQ(fire.level, 5);
    EXPECT_EQ(fire.damageMin, 6);
    // 200 + 100 - 30 = 270 is held at 255, so the results match the row for 255 in the table
    // above.
    mage.attack.skill[1] = 200;
    mage.mind = 100;
    fire.SetPowerFromCaster(&mage);
    EXPECT_EQ(fire.level, 13);
    EXPECT_EQ(fire.damageMin, 57);
    // Takes skill and mind directly and must agree with the path through the caster.
    fire.SetPowerFromSkill(200, 100);
    EXPECT_EQ(fire.damageMin, 57);
}

TEST_F(SpellTest, IdsOutsideTheTableLeaveTheSpellEmpty) {
    // 257 would turn into the valid number 1 if it were cut to a byte before the check, and -1
    // into 255. The range test has to see the full integer.
    for (int id : {0, 30, 31, 257, -1}) {
        // Drops the previous round's line, so that exactly one line can be demanded of this id.
        services.ClearCalls();
        Spell s(id);
        EXPECT_EQ(s.spellId, 0) << id;
        EXPECT_EQ(s.row, nullptr) << id;
        ASSERT_EQ(services.LogLines().size(), 1u) << id;
        EXPECT_EQ(services.LogLines()[0], "Invalind spell #" + std::to_string(id) + " - no such ID");
    }
    Spell named;
    named.SpellByName("Heal");
    EXPECT_EQ(named.spellId, spell_id::kHeal);
    EXPECT_EQ(named.manaCost, 6);
    EXPECT_EQ(named.isFriendly, 1);
    // Names are matched with their case, so "heal" is not found although "Heal" is. The message
    // quotes the name as it was given.
    named.SpellByName("heal");
    EXPECT_EQ(services.LogLines().back(), "Invalind spell heal - no such ID");
}

TEST_F(SpellTest, SpellbookMaskAndSelection) {
    Spellbook book;
    book.SetSpell(1, new Spell(1));
    book.SetSpell(24, new Spell(24));
    // Bit n stands for spell n: 1 << 1 is 2 and 1 << 24 is 0x01000000.
    EXPECT_EQ(book.GetSpellMask(), 0x01000002u);
    EXPECT_NE(book.SelectSpell(24), nullptr);
    EXPECT_EQ(book.SelectSpell(25), nullptr);
    EXPECT_EQ(book.SelectSpell(2), nullptr);
    // A failed selection returns null and leaves the earlier choice of 24 in place.
    EXPECT_EQ(book.selected, 24);
    EXPECT_EQ(book.SetPowerForAll(nullptr), 25);
}

// ---------------------------------------------------------------- one row per spell

// What a cast left behind, in a few words a case can be compared with.
std::string Landed(Unit* caster, int manaBefore, Unit* target, int hitPointsBefore) {
    std::ostringstream out;
    // The mana is written as the amount spent, so a spell that costs 4 reads "mana -4".
    out << "mana -" << manaBefore - caster->mana;
    if (target) {
        out << "; hp " << hitPointsBefore << "->" << target->hitPoints;
        EffectSetIterator it;
        for (Effect* e = it.First(target->effects); e; e = it.Next())
            out << "; effect " << e->type << " code " << int{e->code} << " amount " << e->GetAmount16() << " for "
                << e->GetRemaining();
    }
    TokenIterator it;
    for (Token* t = it.First(*g_effectList); t; t = it.Next()) {
        // Tokens are told apart by their dynamic type: areas first, then carriers in flight, and
        // whatever is left is written as a point effect.
        if (auto* area = dynamic_cast<AreaEffect*>(t)) {
            out << "; area " << area->type << " mode " << area->GetMode();
            if (area->placed) {
                int tiles = 0;
                // Scans the entire 256 x 256 layer and compares pointers, so tiles held by another
                // area do not count. This is done just for a placed area; one that marks no tiles
                // is shown by its mode alone.
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x)
                        if (g_serverMap->GetEffectAt(area->MapLayer(), PackTile(x, y)) == area) ++tiles;
                out << " layer " << area->MapLayer() << " tiles " << tiles;
            }
        } else if (dynamic_cast<SpellTransport*>(t)) {
            out << "; missile";
        } else {
            out << "; point";
        }
    }
    return out.str();
}

TEST_F(SpellTest, EverySpellLandsWhereItShould) {
    enum Aim { kFoe, kFriend, kSelf, kTile };
    struct Case {
        int spell;
        const char* caster;
        Aim aim;
        int segments;  // effect passes after the cast
        const char* landed;
    } cases[] = {
        {1, "Fire_Mage", kFoe, 12, "mana -4; hp 60->44"},
        {2, "Fire_Mage", kTile, 12, "mana -12; hp 60->33"},
        {3, "Fire_Mage", kTile, 1, "mana -16; hp 60->60; area 3 mode 1 layer 0 tiles 9"},
        {4, "Fire_Mage", kFriend, 1, "mana -8; hp 60->60; effect 4 code 21 amount 25 for 1649"},
        {5, "Water_Mage", kFoe, 12, "mana -4; hp 60->47"},
        {6, "Water_Mage", kTile, 1, "mana -12; hp 60->60; area 6 mode 1 layer 2 tiles 21"},
        {7, "Water_Mage", kTile, 1, "mana -18; hp 60->60; area 7 mode 2"},
        {8, "Water_Mage", kFriend, 1, "mana -8; hp 60->60; effect 8 code 22 amount 25 for 1649"},
        {9, "Water_Mage", kTile, 1, "mana -14; hp 60->60; missile"},
        {10, "Air_Mage", kFoe, 11, "mana -6; hp 60->38"},
        {11, "Air_Mage", kFoe, 11, "mana -20; hp 60->44"},
        {12, "Air_Mage", kFriend, 1, "mana -14; hp 60->60; effect 12 code 0 amount 0 for 800"},
        {13, "Air_Mage", kFriend, 1, "mana -8; hp 60->60; effect 13 code 23 amount 25 for 1649"},
        {14, "Air_Mage", kTile, 1, "mana -10; hp 60->60; area 14 mode 1 layer 5 tiles 57"},
        {15, "Air_Mage", kTile, 1, "mana -6; hp 60->60; area 15 mode 1 layer 4 tiles 57"},
        {16, "Earth_Mage", kFoe, 12, "mana -5; hp 60->44"},
        {17, "Earth_Mage", kTile, 1, "mana -16; hp 60->60; area 17 mode 1 layer 3 tiles 8"},
        {18, "Earth_Mage", kFoe, 1, "mana -20; hp 60->60; effect 18 code 17 amount -20 for 155"},
        {19, "Earth_Mage", kFriend, 1, "mana -8; hp 60->60; effect 19 code 24 amount 25 for 1649"},
        {20, "Astral_Mage", kFriend, 1, "mana -8; hp 60->60; effect 20 code 0 amount 60 for 1649"},
        {21, "Astral_Mage", kFriend, 1, "mana -10; hp 60->60; effect 21 code 17 amount 4 for 1099"},
        {22, "Astral_Mage", kTile, 1, "mana -24"},
        {23, "Astral_Mage", kTile, 1, "mana -18"},
        {24, "Astral_Mage", kFriend, 1, "mana -6; hp 20->40"},
        {25, "Astral_Mage", kTile, 1, "mana -16; hp 60->60"},
        {26, "Astral_Mage", kFoe, 1, "mana -6; hp 60->43"},
        {27, "Astral_Mage", kFriend, 1, "mana -8; hp 60->60; effect 27 code 15 amount 8 for 1649"},
        {28, "Astral_Mage", kFoe, 1, "mana -10; hp 60->60; effect 28 code 0 amount 60 for 1099"},
        {29, "Astral_Mage", kFoe, 1, "mana -10; hp 60->60; effect 29 code 17 amount -4 for 1099"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("spell " + std::to_string(c.spell));
        // Rolls for damage and resistance are part of the expected text, so each case starts from
        // the same seed. Any change to the number or order of random draws can alter these rows.
        SeedRandomWith(11);
        Unit* caster = Spawn(c.caster, 40, 40, Friends());
        Unit* target = nullptr;
        if (c.aim == kFoe) target = Spawn("Fire_Mage", 44, 40, Foes());
        if (c.aim == kFriend) target = Spawn("Fire_Mage", 41, 41, Friends());
        if (c.aim == kSelf) target = caster;
        // A foe on the aimed tile shows what lands there.
        Unit* watcher = nullptr;
        // The raise needs the aimed tile for its body, and these two spells are judged by the
        // caster or the new unit instead, so they get no watcher.
        if (c.aim == kTile && c.spell != spell_id::kControlSpirit && c.spell != spell_id::kTeleport)
            watcher = Spawn("Fire_Mage", 44, 44, Foes());
        ASSERT_TRUE(caster);
        Spell* spell = caster->spellbook ? caster->spellbook->GetSpell(c.spell) : nullptr;
        ASSERT_TRUE(spell) << c.caster << " has no spell " << c.spell;
        SetPowerIn(caster, spell->GetSphere(), 50);
        // Healing shows only on a wounded unit; at full hit points the row would read the same as
        // for a spell that did nothing.
        if (c.spell == spell_id::kHeal) target->hitPoints = 20;
        // A body two turns dead waits on the tile for the raise.
        Unit* body = nullptr;
        if (c.spell == spell_id::kControlSpirit) {
            body = Spawn("Orc", 44, 44, Foes());
            body->Die();
            // Lets the unit list handle the death before the body is aged; the decay below is then
            // applied by hand instead of waiting for turns to pass.
            g_unitList->ProcessSegment();
            body->hitPoints = -15;
            body->DecayBody();
            ASSERT_EQ(body->decayStage, 2);
        }
        Unit* observed = target ? target : watcher;
        // Taken before BeginCast, so the difference covers whatever either step of the cast spends
        // or deals.
        const int mana = caster->mana, hp = observed ? observed->hitPoints : 0;
        const int tx = c.aim == kTile ? 44 : 0, ty = c.aim == kTile ? (c.spell == 23 ? 46 : 44) : 0;
        ASSERT_EQ(spell->BeginCast(caster, target, tx, ty), 1);
        if (target)
            spell->CastOnTarget(caster, target);
        else
            spell->Cast(caster, nullptr, tx, ty);
        RunEffects(c.segments);
        EXPECT_EQ(Landed(caster, mana, observed, hp), c.landed);
        // The clients are told of a cast through one of three calls: several targets for the
        // spray, a unit for unit spells, a tile for the rest.
        const char* told = c.spell == spell_id::kPrismaticSpray ? "ReportEffectMulti"
                           : spell->IsUnitTargeted()           ? "ReportEffect"
                                                               : "ReportEffectAt";
        const auto reports = services.CallsNamed(told);
        ASSERT_EQ(reports.size(), 1u) << told;
        // A missile's flight: 4 tiles at 160 fine units a segment.
        if (c.spell == spell_id::kFireArrow) {
            // 4 x 256 / 160 = 6.4, cut to 6 segments.
            EXPECT_EQ(reports[0].ints[3], 6);
        }
        if (c.spell == spell_id::kTeleport) {
            EXPECT_EQ(caster->position->GetX(), 44);
            EXPECT_EQ(caster->position->GetY(), 46);
            // The tile has to know its new occupant too, not just the unit its new position.
            EXPECT_EQ(map->GetGroundUnitAt(PackTile(44, 46)), caster);
        }
        if (c.spell == spell_id::kControlSpirit || c.spell == spell_id::kSummon) {
            ASSERT_EQ(Friends()->groups->GetCount(), 1);
            UnitGroup* group = Friends()->groups->GetFirst();
            ASSERT_EQ(group->units.GetCount(), 1);
            Unit* risen = static_cast<Unit*>(group->units.GetFirst());
            EXPECT_EQ(risen->owner, Friends());
            EXPECT_EQ(risen->group, group);
            EXPECT_TRUE(g_unitList->FindNode(risen));
            // A raised or summoned unit is in the ordinary unit list like any other and also in
            // the transient list, from which it can be taken again after its death.
            EXPECT_TRUE(g_transientUnitList->FindNode(risen));
            if (c.spell == spell_id::kControlSpirit) {
                EXPECT_EQ(risen->staticRow->name, "F_Zombie.1");
                // A raised unit has no summoner, while a summoned one carries its caster's id.
                EXPECT_EQ(risen->summoner, 0);
                EXPECT_EQ(risen->maxHitPoints, body->maxHitPoints);
                EXPECT_EQ(risen->hitPoints, risen->maxHitPoints);
                EXPECT_EQ(risen->reaction, body->reaction / 2 + 1);
                // Stage 5 marks the body as used up, as after complete decay.
                EXPECT_EQ(body->decayStage, 5);
            } else {
                // Astral skill 50: grade 3.
                EXPECT_EQ(risen->summoner, caster->id);
                const std::string& type = risen->staticRow->name;
                EXPECT_TRUE(type == "Squirrel.3" || type == "Turtle.3" || type == "Foot_Animated.3") << type;
            }
        }
        // Takes away units, groups and effects, so the next case again finds its tiles free and a
        // single group to look at.
        ClearWorld();
    }
}

// ---------------------------------------------------------------- special cases

TEST_F(SpellTest, StoneCurseFromAScrollLastsHalfAsLong) {
    // Casts the curse with or without a scroll as the source and returns the segments left on the
    // foe, or 0 if the curse did not take. The row keeps the two runs on separate ground.
    auto lasting = [&](bool fromScroll, int y) {
        Unit* mage = Spawn("Earth_Mage", 30, y, Friends());
        Unit* foe = Spawn("Orc", 32, y, Foes());
        SetPowerIn(mage, 4, 100);
        Spell* curse = mage->spellbook->GetSpell(spell_id::kStoneCurse);
        auto* scroll = new Item;
        scroll->effects.Add(ParseEffect("castspell=stone_curse:100"));
        if (fromScroll) mage->castItem = scroll;
        // The same seed in both runs gives the same resistance roll, so the scroll is the only
        // thing that can change the duration.
        SeedRandomWith(1234);
        curse->Cast(mage, foe, 0, 0);
        // Cleared before the scroll is deleted, or the mage would keep a pointer to a freed item.
        mage->castItem = nullptr;
        delete scroll;
        RunEffects(1);
        const Effect* e = foe->effects.GetFirst();
        return e ? int{e->GetRemaining()} : 0;
    };
    const int book = lasting(false, 30);
    const int scroll = lasting(true, 40);
    // Makes sure the curse took and lasts long enough for a halving to stand out from the
    // tolerance of 1, which covers rounding.
    ASSERT_GT(book, 20);
    EXPECT_NEAR(scroll, book / 2, 1);
}

// The panels' light hint and the sight a light or darkness area gives
// are one number: brighter for light, darker for darkness.
TEST_F(SpellTest, LightHintHasTheSignOfTheSightTheAreaGives) {
    for (int id : {spell_id::kLight, spell_id::kDarkness})
        for (int power : {0, 50, 200}) {
            SCOPED_TRACE("spell " + std::to_string(id) + " at power " + std::to_string(power));
            Unit* mage = Spawn("Air_Mage", 40, 40, Friends());
            SetPowerIn(mage, 3, power);
            Spell* spell = mage->spellbook->GetSpell(id);
            ASSERT_TRUE(spell);
            spell->Cast(mage, nullptr, 44, 44);
            const AreaEffect* area = nullptr;
            TokenIterator it;
            // The loop stops at the first area found; the cast has just put it in the list and no
            // pass has run since.
            for (Token* t = it.First(*g_effectList); t && !area; t = it.Next()) area = dynamic_cast<AreaEffect*>(t);
            ASSERT_TRUE(area && area->effect);
            EXPECT_EQ(spell->GetLightChange(power), area->effect->GetSignedAmount());
            ClearWorld();
        }
}

TEST_F(SpellTest, SprayNeverHasMoreThanSevenRays) {
    Unit* mage = Spawn("Air_Mage", 40, 40, Friends());
    SetPowerIn(mage, 3, 200);
    std::vector<Unit*> foes;
    // Ten orcs in two rows of five, x 42 to 46 at y 38 and y 42, so there are more targets than
    // rays.
    for (int i = 0; i < 10; ++i) foes.push_back(Spawn("Orc", 42 + i % 5, 38 + i / 5 * 4, Foes()));
    Spell* spray = mage->spellbook->GetSpell(spell_id::kPrismaticSpray);
    ASSERT_EQ(spray->BeginCast(mage, foes[0], 0, 0), 1);
    const auto multi = services.CallsNamed("ReportEffectMulti");
    ASSERT_EQ(multi.size(), 1u);
    int missiles = 0;
    TokenIterator it;
    for (Token* t = it.First(*g_effectList); t; t = it.Next()) {
        auto* ray = dynamic_cast<SpellTransport*>(t);
        ASSERT_TRUE(ray);
        // Near and far targets alike get ten segments, so all the rays arrive together.
        EXPECT_EQ(ray->countdown, 10);
        ++missiles;
    }
    EXPECT_EQ(missiles, 7);
    // The landing step casts nothing more.
    spray->CastOnTarget(mage, foes[0]);
    EXPECT_EQ(g_effectList->GetCount(), 7);
}

TEST_F(SpellTest, RaisedUnitByTheCorpseStage) {
    struct Case {
        int stage;
        const char* type;
    } cases[] = {{2, "F_Zombie.1"}, {3, "F_Skeleton.1"}, {4, "Ghost"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Unit* mage = Spawn("Astral_Mage", 30, 30, Friends());
        Unit* body = Spawn("Troll", 33, 30, Foes());
        // Distinct values that differ from a fresh creature's, so an attribute copied from the
        // body can be recognised in the raised unit.
        body->body = 40;
        body->reaction = 30;
        body->mind = 24;
        body->spirit = 26;
        body->attack.toHit = 77;
        body->defence.defence = 9;
        // Read while the troll still lives; the raised unit's maximum is compared with this
        // figure.
        const int maxHp = body->maxHitPoints;
        body->Die();
        g_unitList->ProcessSegment();
        // Sets the stage directly, as the type raised depends on it: 2 gives a zombie, 3 a
        // skeleton and 4 a ghost.
        body->decayStage = static_cast<uint8_t>(c.stage);
        mage->spellbook->GetSpell(spell_id::kControlSpirit)->Cast(mage, body, 0, 0);
        UnitGroup* group = Friends()->groups->GetFirst();
        ASSERT_TRUE(group);
        Unit* risen = static_cast<Unit*>(group->units.GetFirst());
        EXPECT_EQ(risen->staticRow->name, c.type);
        // A zombie keeps the full 40 and a skeleton gets 40 / 2 + 1 = 21. For a ghost the value is
        // compared with itself, so nothing is demanded of it.
        EXPECT_EQ(risen->body, c.stage == 2 ? 40 : c.stage == 3 ? 21 : risen->body);
        // 30 / 2 + 1 = 16 at each stage, whereas mind and spirit pass over unchanged.
        EXPECT_EQ(risen->reaction, 16);
        EXPECT_EQ(risen->mind, 24);
        EXPECT_EQ(risen->spirit, 26);
        EXPECT_EQ(risen->maxHitPoints, c.stage == 2 ? maxHp : maxHp / 2);
        EXPECT_EQ(risen->attack.toHit, 77);
        EXPECT_EQ(risen->defence.defence, 9);
        ClearWorld();
    }
}

TEST_F(SpellTest, ARaisedUnitThatDecaysIsReused) {
    Unit* mage = Spawn("Astral_Mage", 30, 30, Friends());
    Unit* body = Spawn("Orc", 33, 30, Foes());
    body->Die();
    g_unitList->ProcessSegment();
    body->decayStage = 2;
    Spell* raise = mage->spellbook->GetSpell(spell_id::kControlSpirit);
    raise->Cast(mage, body, 0, 0);
    Unit* zombie = static_cast<Unit*>(Friends()->groups->GetFirst()->units.GetFirst());
    // The zombie falls and rots away: it leaves the bodies but stays for reuse.
    zombie->hitPoints = -700;
    zombie->Die();
    g_unitList->ProcessSegment();
    g_unitList->UpdateTurn();
    // Two lists disagree on purpose here: the body is gone from the dead, yet the object must stay
    // alive in the transient list.
    EXPECT_FALSE(g_deadBodyList->FindNode(zombie));
    ASSERT_TRUE(g_transientUnitList->FindNode(zombie));
    EXPECT_GE(zombie->decayStage, 5);

    Unit* other = Spawn("Orc", 35, 30, Foes());
    other->Die();
    g_unitList->ProcessSegment();
    other->decayStage = 3;
    raise->Cast(mage, other, 0, 0);
    // Still one entry and the same pointer: the second raise refilled the old object with a new
    // type instead of making another.
    EXPECT_EQ(g_transientUnitList->GetCount(), 1);
    EXPECT_EQ(g_transientUnitList->GetFirst(), zombie);
    EXPECT_EQ(zombie->staticRow->name, "F_Skeleton.1");
    EXPECT_TRUE(g_unitList->FindNode(zombie));
}

// Two astral mages in a fight: one's creature dies off its turn (as an
// expiring summon does), and the other casts before the unit list comes to
// the dead one. The dead creature is still in its group, so it must not be
// taken over, nor deleted by a raise that finds no room.
TEST_F(SpellTest, ADeadCreatureIsReusedOnlyOnceItsDeathIsHandled) {
    enum Second { kSummon, kRaise, kRaiseWithoutRoom };
    const struct Case {
        const char* name;
        Second second;
    } cases[] = {{"a summon", kSummon}, {"a raise", kRaise}, {"a raise with no room", kRaiseWithoutRoom}};
    // Every group's units point back at it.
    auto groupsHold = [&] {
        for (const auto& side : sides)
            for (UnitGroup* g : side->groups->Groups()) {
                TokenIterator it;
                for (Token* t = it.First(g->units); t; t = it.Next())
                    if (static_cast<Unit*>(t)->group != g) return false;
            }
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit* first = Spawn("Astral_Mage", 30, 30, Friends());
        Unit* second = Spawn("Astral_Mage", 40, 30, Friends());
        Unit* body = Spawn("Orc", 44, 30, Foes());
        body->Die();
        g_unitList->ProcessSegment();
        body->decayStage = 2;
        // A living orc on the body's tile leaves the raised unit no place to stand, so the raise
        // has to back out.
        if (c.second == kRaiseWithoutRoom) Spawn("Orc", 44, 30, Foes());

        first->spellbook->GetSpell(spell_id::kSummon)->Cast(first, nullptr, 0, 0);
        ASSERT_EQ(g_transientUnitList->GetCount(), 1);
        Unit* creature = static_cast<Unit*>(g_transientUnitList->GetFirst());
        UnitGroup* group = creature->group;
        ASSERT_TRUE(group);
        // Death is declared but g_unitList has not yet been processed, which leaves the creature
        // both in the list and in its group. The second cast falls into this gap.
        creature->Die();

        if (c.second == kSummon)
            second->spellbook->GetSpell(spell_id::kSummon)->Cast(second, nullptr, 0, 0);
        else
            second->spellbook->GetSpell(spell_id::kControlSpirit)->Cast(second, body, 0, 0);
        ASSERT_TRUE(g_unitList->FindNode(creature)) << "taken over before its death was handled";
        EXPECT_EQ(creature->group, group);
        EXPECT_TRUE(groupsHold());
        // A successful cast must make a new object, which brings the list to two. A failed raise
        // leaves one: its own attempt is gone and the dead creature is untouched.
        EXPECT_EQ(g_transientUnitList->GetCount(), c.second == kRaiseWithoutRoom ? 1 : 2);

        // The list comes to it, its body goes, and then it is free to reuse.
        g_unitList->ProcessSegment();
        g_unitList->UpdateTurn();
        EXPECT_FALSE(g_unitList->FindNode(creature));
        EXPECT_TRUE(groupsHold());
        first->spellbook->GetSpell(spell_id::kSummon)->Cast(first, nullptr, 0, 0);
        EXPECT_TRUE(g_unitList->FindNode(creature)) << "reused once released";
        // Its old group went with its death; it is in its new one.
        ASSERT_TRUE(creature->group);
        EXPECT_TRUE(creature->group->units.FindNode(creature));
        EXPECT_TRUE(groupsHold());
        ClearWorld();
    }
}

TEST_F(SpellTest, FailedCastsChangeNothing) {
    Unit* mage = Spawn("Astral_Mage", 30, 30, Friends());
    Unit* foe = Spawn("Orc", 32, 30, Foes());

    // Too little mana: nothing paid, the cast tried again next segment.
    mage->mana = 3;
    // The AI's cast task gives the action each segment.
    mage->aiState->action = 8;
    mage->aiState->castTarget = foe;
    mage->aiState->castSpell = mage->spellbook->GetSpell(spell_id::kCurse);
    mage->aiState->range = 7;
    mage->aiState->automaticCast = 1;
    // Tried twice to show that a failed attempt leaves no half-done state: the phase is still 0
    // and the mage is ready again.
    mage->ExecuteAction();
    mage->ExecuteAction();
    EXPECT_EQ(mage->mana, 3);
    EXPECT_EQ(mage->actionPhase, 0u);
    EXPECT_EQ(mage->ready, 1);
    mage->mana = 50;
    mage->ExecuteAction();
    EXPECT_EQ(mage->mana, 40);
    // The mana is paid when the cast starts; the curse itself arrives only as later actions carry
    // the phase on.
    EXPECT_EQ(mage->actionPhase, 5u);
    // The number of actions up to the release is not fixed here, so the loop runs until the curse
    // is on the foe, ten rounds at most.
    for (int i = 0; i < 10 && !foe->HasSpellEffect(spell_id::kCurse); ++i) {
        mage->ExecuteAction();
        RunEffects(1);
    }
    EXPECT_TRUE(foe->HasSpellEffect(spell_id::kCurse));
    // Ends the mage's own cast, so that the direct casts below are the sole source of effects.
    mage->action = 0;
    mage->castSpell = nullptr;

    // A point spell at a tile.
    services.ClearCalls();
    mage->spellbook->GetSpell(spell_id::kCurse)->Cast(mage, nullptr, 31, 32);
    EXPECT_EQ(services.LogLines(), std::vector<std::string>{"Spell, oops - can't cast point effect of 31,32"});
    EXPECT_EQ(g_effectList->GetCount(), 0);

    // A raise with no body, a summon with no room: no unit anywhere.
    const int units = g_unitList->GetCount();
    mage->spellbook->GetSpell(spell_id::kControlSpirit)->Cast(mage, nullptr, 35, 35);
    // Blocks each free tile within three of the mage. Tiles with a unit on them are occupied
    // already and are left alone, so the summon finds nowhere to put its creature.
    for (int y = 27; y <= 33; ++y)
        for (int x = 27; x <= 33; ++x)
            if (!map->GetGroundUnitAt(PackTile(x, y))) *map->TileFlagsAt(x, y) |= kTileBlockedValue;
    mage->spellbook->GetSpell(spell_id::kSummon)->Cast(mage, nullptr, 31, 31);
    EXPECT_EQ(g_unitList->GetCount(), units);
    // The transient list is checked as well, because a unit made and then abandoned could linger
    // there without being in the world.
    EXPECT_EQ(g_transientUnitList->GetCount(), 0);
    EXPECT_EQ(Friends()->groups->GetCount(), 0);
}

// A mage that levels up casts harder and longer.
class LevellingMage : public Unit {
public:
    explicit LevellingMage(const std::string& type) : Unit(type) { subtype = 40; }
    int IsHumanoid() const override { return 1; }
    void AddExperience(int32_t amount, Unit* victim, int skill) override {
        HumanoidAddExperience(*this, skillExperience, amount, victim, skill);
    }
    void OnKilled(Unit* victim, int skill) override { HumanoidOnKilled(*this, victim, skill); }
    void OnDamaged(Unit* victim, int damage, int skill) override { HumanoidOnDamaged(*this, victim, damage, skill); }
    void OnSpellCast(Token* target, int spellId) override { HumanoidOnSpellCast(*this, target, spellId); }
    // One total per sphere, with sphere s at index s - 1.
    std::array<int32_t, 5> skillExperience{};
};

TEST_F(SpellTest, AHumanRecomputesItsSpellsWithItsStats) {
    Human mage("Start_MM", 0, 0);
    ASSERT_TRUE(mage.spellbook);
    const Spell* arrow = mage.spellbook->GetSpell(spell_id::kFireArrow);
    ASSERT_TRUE(arrow);
    const int before = arrow->damageMin;
    // The base value is raised because RecalcStats works out the current stats from it.
    mage.baseAttack.skill[1] = static_cast<int16_t>(mage.baseAttack.skill[1] + 60);
    mage.RecalcStats();
    Spell expected(spell_id::kFireArrow);
    // An independent spell given its power from the same mage supplies the expected damage, so the
    // test does not depend on the mage's actual numbers.
    expected.SetPowerFromCaster(&mage);
    EXPECT_GT(arrow->damageMin, before);
    EXPECT_EQ(arrow->damageMin, expected.damageMin);
}

TEST_F(SpellTest, SpellDamageTrainsTheSpellsSphere) {
    struct Case {
        int spell;
        const char* type;
        int sphere;
    } cases[] = {{spell_id::kFireArrow, "Fire_Mage", 1}, {spell_id::kIceMissile, "Water_Mage", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto* mage = new LevellingMage(c.type);
        mage->owner = Friends();
        // Marks the mage as not yet on the map before EnterMap places it there.
        mage->flags |= Unit::kOffMap;
        ASSERT_TRUE(mage->EnterMap(30, 30 + c.sphere * 4, 0));
        Unit* foe = Spawn("Troll", 33, 30 + c.sphere * 4, Foes());
        // Plenty of hit points let the troll survive the hit, so experience can come just from
        // damage and not from a kill.
        foe->hitPoints = foe->maxHitPoints = 300;
        foe->value = 10000;  // worth enough that a hit earns something
        mage->spellbook->GetSpell(c.spell)->CastOnTarget(mage, foe);
        RunEffects(12);
        ASSERT_LT(foe->hitPoints, 300);
        for (int s = 1; s <= 5; ++s)
            EXPECT_EQ(mage->skillExperience[static_cast<size_t>(s - 1)] > 0, s == c.sphere) << "sphere " << s;
    }
}

TEST_F(SpellTest, ALevelUpRecomputesTheSpellbook) {
    LevellingMage mage("Fire_Mage");
    mage.owner = Friends();
    // Mind 20 and fire 39: power 29, one short of the next damage step.
    mage.baseAttack.skill[1] = mage.attack.skill[1] = 39;
    mage.spellbook->SetPowerForAll(&mage);
    const Spell* arrow = mage.spellbook->GetSpell(spell_id::kFireArrow);
    const Spell* protection = mage.spellbook->GetSpell(spell_id::kProtectionFromFire);
    EXPECT_EQ(arrow->damageMin, 11);
    const int duration = protection->duration;
    // One point short of level 40, so the 100 points added next are sure to cross the threshold.
    mage.skillExperience[0] = LevelToExperience(40) - 1;
    mage.AddExperience(100, nullptr, 1);
    ASSERT_EQ(mage.baseAttack.skill[1], 40);
    // Power is now 20 + 40 - 30 = 30, and 6 x 60 / 30 = 12, where power 29 gave 6 x 59 / 30 = 11
    // after rounding down. The pointers taken earlier show the new values, so the spells are
    // updated in place.
    EXPECT_EQ(arrow->damageMin, 12);
    EXPECT_GT(protection->duration, duration);
}

TEST_F(SpellTest, BlessAndCurseFireAtTheirChance) {
    // The chance grows from 20 percent at power 0 by 0.8 a point: 20 + 0.8 x 50 = 60. Bless pushes
    // the blow to its maximum of 30 and curse to its minimum of 10.
    struct Case {
        int spell;
        int power;
        int chance;  // percent of blows at the extreme
        int extreme;
    } cases[] = {
        {spell_id::kBless, 0, 20, 30},
        {spell_id::kBless, 50, 60, 30},
        {spell_id::kBless, 100, 100, 30},
        {spell_id::kCurse, 100, 100, 10},
    };
    ParamTotals blow;
    // The high to-hit value and the foe's cleared defence keep misses and armour from blurring the
    // count.
    blow.toHit = 500;
    blow.damageMin = 10;
    blow.damageRange = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.spell) + " at " + std::to_string(c.power));
        Unit* priest = Spawn("Astral_Mage", 30, 30, Friends());
        Unit* fighter = Spawn("Orc", 31, 30, Friends());
        Unit* foe = Spawn("Orc", 32, 30, Foes());
        SetPowerIn(priest, 5, c.power);
        // The spell goes on the striker, since it is the striker's blow that it alters. The curse
        // is therefore cast on the mage's own fighter.
        priest->spellbook->GetSpell(c.spell)->CastOnTarget(priest, fighter);
        RunEffects(1);
        ASSERT_TRUE(fighter->HasSpellEffect(c.spell));
        foe->defence.Clear();
        constexpr int kBlows = 2000;
        int extremes = 0;
        for (int i = 0; i < kBlows; ++i)
            if (foe->TakeDamage(blow, fighter) == c.extreme) ++extremes;
        // Without the spell a blow lands on either end one time in 21.
        const int expected = c.chance + (100 - c.chance) / 21;
        EXPECT_NEAR(extremes * 100.0 / kBlows, expected, 3.0);
        for (Unit* u : {priest, fighter, foe}) {
            UnlinkUnitFromWorld(u);
            delete u;
        }
    }
}

}  // namespace
