/*
 * Sets up a map, an AI and two players at war, then turns a drawing into units, sacks and one
 * group per side. SetUp builds the empty scene, Draw fills it, and tests find what they drew
 * through Get and Tile. The vectors of the fixture own the objects, while the map, the unit list
 * and the groups hold plain pointers to them. TearDown therefore unlinks everything before it
 * frees anything, and a fixture that moves ownership elsewhere must give it back first.
 */
#pragma once
// Small drawn maps with two hostile computer sides for the AI tests: 'U' is
// the unit under test, 'F', 'H' and 'K' its friends (in its group), 'E',
// 'G' enemies, 'Y' a flying enemy, 'D' a fallen enemy, 'I' an invisible
// enemy; 'S' a sack; any other letter just names its tile; '#' is a wall.
// The AI's random source has a fixed seed.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/recording_services.h"
#include "tests/worldmap/painted_map.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace worldmap_test {

constexpr int kOriginX = 20, kOriginY = 20;
constexpr uint32_t kSeed = 7;

enum Side { kOurs, kTheirs };

class AIScene : public ::testing::Test {
public:
    // The players are created but not put in playerList, which stays empty until a test adds them.
    // Diplomacy is stored per direction, so war needs two entries.
    void SetUp() override {
        map = std::make_unique<ServerMap>();
        g_serverMap = map.get();
        map->SetUnitList(&unitList);
        ai = std::make_unique<ServerAI>(map.get(), &playerList);
        ai->random.Seed(kSeed);
        ours = NewPlayer(2, true);
        theirs = NewPlayer(3, true);
        for (const Player* p : {ours, theirs}) ai->diplomacyTable.SetEntry(p->id, p->id, DiplomacyTable::kSelf);
        ai->diplomacyTable.SetEntry(ours->id, theirs->id, DiplomacyTable::kWar);
        ai->diplomacyTable.SetEntry(theirs->id, ours->id, DiplomacyTable::kWar);
    }
    // The order is the point: groups let go of their units, units and sacks leave the map, the
    // unit list is emptied, and then the units are freed. The map object itself lives on until the
    // next SetUp replaces it.
    void TearDown() override {
        for (auto& g : groups)
            while (Token* t = g->units.GetFirst()) g->RemoveUnit(static_cast<Unit*>(t));
        for (auto& u : units) map->RemoveUnit(u.get());
        for (auto& k : sacks) map->RemoveSack(k.get());
        unitList.RemoveAll();
        units.clear();
        for (Player* p : owned) {
            p->units->RemoveAll();
            delete p;
        }
        owned.clear();
        ai.reset();
        g_serverMap = nullptr;
        byName.clear();
        tiles.clear();
        groups.clear();
        // Group creates a group when its pointer is null, so a stale pointer here would hand the
        // next scene a freed group.
        ourGroup = theirGroup = nullptr;
        sacks.clear();
    }
    // A fresh scene for the next case of a table.
    void Reset() {
        // Both calls are virtual, so a derived fixture's own TearDown runs too.
        TearDown();
        SetUp();
    }

    // The player is freed by TearDown through the owned list; the caller must not delete it.
    Player* NewPlayer(int16_t id, bool computer) {
        auto* p = new Player;
        p->id = id;
        p->isComputer = computer ? 1 : 0;
        owned.push_back(p);
        return p;
    }

    // Works in three passes: paint and note the tiles, place the units and sacks, then group them.
    // The tiles map is sorted, so units enter the unit list in letter order (F before U) wherever
    // they were drawn. A letter names one tile, so it should appear once.
    void Draw(const std::vector<std::string>& rows) {
        worldmap_test::PaintMap(*map, rows, kOriginX, kOriginY, [&](char c, uint16_t tile) {
            if (c != '.' && c != '#') tiles[c] = tile;
        });
        for (const auto& [c, tile] : tiles) {
            // A tile packs y in the high byte and x in the low one: x 22, y 20 is 20 * 256 + 22 =
            // 5142.
            const int x = tile & 0xFF, y = tile >> 8;
            switch (c) {
            case 'U': case 'F': case 'H': case 'K':
                Place(c, x, y, kOurs);
                break;
            case 'E': case 'G': case 'Y': case 'D': case 'I':
                Place(c, x, y, kTheirs);
                break;
            case 'S':
                AddSack(tile);
                break;
            default:
                break;
            }
        }
        // Groups fill in this fixed order, not in list order, so U leads its group whenever it is
        // drawn. A side with no units gets no group, and its pointer stays null.
        for (char c : {'U', 'F', 'H', 'K'})
            if (Unit* u = Get(c)) Group(kOurs)->AddUnit(u);
        for (char c : {'E', 'G', 'Y', 'D', 'I'})
            if (Unit* u = Get(c)) Group(kTheirs)->AddUnit(u);
    }

    // Places a unit without putting it in a group; Draw does that later, and a test that calls
    // this directly must do it itself. Using a letter again makes Get return the newer unit.
    Unit* Place(char c, int x, int y, Side side) {
        units.push_back(std::make_unique<Unit>(MapPos(x, y, map.get())));
        Unit* u = units.back().get();
        u->owner = side == kOurs ? ours : theirs;
        if (c == 'Y') u->moveClass = 3;
        // Runs after the move class is set, so that the flyer's mask is made for its own class,
        // and before the unit is put on the map.
        u->pathState->SetPassMask(u);
        if (c == 'D') u->hitPoints = 0;
        if (c == 'I') u->activeSpells |= 1u << 12;
        EXPECT_EQ(map->PlaceUnit(u), 1) << c;
        unitList.Add(u);
        byName[c] = u;
        return u;
    }
    void AddSack(uint16_t tile) {
        sacks.push_back(std::make_unique<Sack>(MapPos(tile & 0xFF, tile >> 8, map.get())));
        EXPECT_EQ(map->PlaceSack(sacks.back().get()), 1);
    }
    UnitGroup* Group(Side side) {
        // A reference to the member pointer, so the group made below is remembered for the next
        // call.
        UnitGroup*& g = side == kOurs ? ourGroup : theirGroup;
        if (!g) {
            groups.push_back(std::make_unique<UnitGroup>());
            g = groups.back().get();
        }
        return g;
    }
    // Null for a letter that has no unit, which includes letters that just name a tile.
    Unit* Get(char c) const {
        const auto it = byName.find(c);
        return it == byName.end() ? nullptr : it->second;
    }
    // Gives 0 for a letter that was not drawn, which is also the packed form of tile 0,0.
    uint16_t Tile(char c) const {
        const auto it = tiles.find(c);
        return it == tiles.end() ? 0 : it->second;
    }
    // A spell reaching `level` tiles.
    static Spell* Give(Unit* u, int id, int cost = 5, bool friendly = false, int level = 7) {
        // The book has to exist before a spell can be put in it. The returned pointer lets a test
        // adjust the spell afterwards.
        u->EnsureSpellbook();
        auto* s = new Spell;
        s->spellId = static_cast<uint8_t>(id);
        s->level = static_cast<uint8_t>(level);
        s->manaCost = static_cast<int16_t>(cost);
        s->isFriendly = friendly ? 1 : 0;
        u->spellbook->SetSpell(id, s);
        return s;
    }
    // Mana and its maximum are set together, so the mage starts full.
    static void MakeMage(Unit* u, int mana) {
        u->flags |= Unit::kMage;
        u->mana = u->maxMana = static_cast<int16_t>(mana);
    }

    RecordingServices services;
    std::unique_ptr<ServerMap> map;
    UnitList unitList;
    PlayerList playerList;
    std::unique_ptr<ServerAI> ai;
    Player* ours = nullptr;
    Player* theirs = nullptr;
    std::vector<Player*> owned;
    std::vector<std::unique_ptr<Unit>> units;
    std::vector<std::unique_ptr<Sack>> sacks;
    std::vector<std::unique_ptr<UnitGroup>> groups;
    UnitGroup* ourGroup = nullptr;
    UnitGroup* theirGroup = nullptr;
    std::map<char, uint16_t> tiles;
    std::map<char, Unit*> byName;
};

}  // namespace worldmap_test
