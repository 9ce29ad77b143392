// Saved worlds: the forms' encodings on small fixtures, round trips of whole
// running worlds (save, load, save byte for byte; equal digests after), and
// damaged saves refused with the running world untouched.
#include "world/serialize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "resources/rle.h"
#include "resources/static_data.h"
#include "services/server_services.h"
#include "tests/resources/res_fixture.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "world/combat.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/building.h"
#include "world/humanoid.h"
#include "world/inn.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/shop.h"
#include "world/spell_effect.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "world/world.h"
#include "world/world_run.h"
#include "worldmap/map_file.h"
#include "worldmap/server_map.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <class F>
Bytes Store(F&& write) {
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        write(ar);
        ar.Close();
    }
    return f.Detach();
}

template <class F>
void Load(const Bytes& b, F&& read) {
    CMemFile f(b);
    CArchive ar(&f, CArchive::load);
    read(ar);
}

// Where two saves part, for a readable failure.
size_t FirstDifference(const Bytes& a, const Bytes& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? std::string::npos : n;
}

size_t Find(const Bytes& hay, const Bytes& needle, size_t from = 0) {
    auto it = std::search(hay.begin() + static_cast<long>(from), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? std::string::npos : static_cast<size_t>(it - hay.begin());
}

class SerializeForms : public world_test::DemoRulesTest {
protected:
    void SetUp() override {
        previous_ = InstallServices(&services_);
        save::RelinkClear();
    }
    void TearDown() override { InstallServices(previous_); }

    static int UnitRow() { return Row(CStaticData::Units, "Wolf"); }

    // One player and a body of theirs among the dead: the world part saved
    // with them as the world's lists.
    struct DeadBody {
        DeadBody() {
            players.AddPlayer(owner);
            body.type = static_cast<uint16_t>(UnitRow());
            body.owner = owner;
            dead.Add(&body);
        }
        ~DeadBody() { dead.RemoveAll(); }
        Bytes Save() {
            PlayerList* before = g_playerList;
            TokenList* beforeDead = g_world.deadUnits;
            g_playerList = &players;
            g_world.deadUnits = &dead;
            const Bytes b = Store([](CArchive& ar) { SaveWorld(ar); });
            g_playerList = before;
            g_world.deadUnits = beforeDead;
            return b;
        }
        PlayerList players;
        Player* owner = new Player;
        Unit body;
        TokenList dead;
    };

    NullServerServices services_;
    ServerServices* previous_ = nullptr;
};

TEST_F(SerializeForms, UnitLoreNameAndBooks) {
    Unit u;
    u.type = static_cast<uint16_t>(UnitRow());
    u.loreId = 700;
    u.ownerChanged = 1;
    u.name = std::string(300, 'n');
    u.seenBy = 0x55;
    Bytes b = Store([&](CArchive& ar) { ar << static_cast<const CObject*>(&u); });
    const size_t lore = Find(b, {0xBC, 0x02, 0x01, 0x00});  // 66236
    ASSERT_NE(lore, std::string::npos);
    const size_t name = Find(b, {0xFF, 0x2C, 0x01, 'n', 'n'});
    EXPECT_NE(name, std::string::npos);
    auto readBack = [](const Bytes& bytes) {
        std::unique_ptr<Unit> back;
        Load(bytes, [&](CArchive& ar) { back.reset(static_cast<Unit*>(ar.ReadObject(RUNTIME_CLASS(Unit)))); });
        return back;
    };
    std::unique_ptr<Unit> back = readBack(b);
    EXPECT_EQ(back->loreId, 700);
    EXPECT_EQ(back->ownerChanged, 1);
    EXPECT_EQ(back->name, u.name);
    EXPECT_EQ(back->seenBy, 0);
    EXPECT_EQ(back->spellbook, nullptr);
    EXPECT_EQ(back->staticRow, g_staticData.GetRow(CStaticData::Units, UnitRow()));
    b[lore + 2] = 0;  // 700 alone: the owner did not change
    EXPECT_EQ(readBack(b)->ownerChanged, 0);
    EXPECT_EQ(readBack(b)->scenarioKey, 0);

    // The campaign's key rides above the owner change: a loaded hero is still 21.
    u.scenarioKey = 21;
    b = Store([&](CArchive& ar) { ar << static_cast<const CObject*>(&u); });
    ASSERT_NE(Find(b, {0xBC, 0x02, 0x2B, 0x00}), std::string::npos);  // 700 + 65536 * (1 + 2 * 21)
    back = readBack(b);
    EXPECT_EQ(back->scenarioKey, 21);
    EXPECT_EQ(back->ownerChanged, 1);
    EXPECT_EQ(back->loreId, 700);
}

TEST_F(SerializeForms, ClassTagsThenIndexAndSpellbookOfSizeOne) {
    Item a, c;
    const Bytes b = Store([&](CArchive& ar) {
        ar << static_cast<const CObject*>(&a);
        ar << static_cast<const CObject*>(&c);
    });
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 10), (Bytes{0xFF, 0xFF, 1, 0, 4, 0, 'I', 't', 'e', 'm'}));
    const size_t form = (b.size() - 12) / 2;
    EXPECT_EQ(b[10 + form], 0x01);
    EXPECT_EQ(b[11 + form], 0x80);

    Spellbook book;
    book.spells.assign(1, nullptr);
    book.selected = 3;
    EXPECT_EQ(Store([&](CArchive& ar) { book.Serialize(ar); }), (Bytes{3, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(SerializeForms, PlayerDeathsSaturateMoneyIsMaskedAndTheSideGivesTheColour) {
    Player p;
    p.deaths = 40000;
    p.money = 1234;
    // A map's player is drawn in its side's colour: a loaded game's reports
    // must not send it as "no colour" (its units then showed as shadows).
    p.side = 3;
    p.colour = 3;
    const Bytes b = Store([&](CArchive& ar) { ar << static_cast<const CObject*>(&p); });
    EXPECT_EQ(Find(b, {0xD2, 0x04, 0, 0}), std::string::npos);  // no plain money
    std::unique_ptr<Player> back;
    Load(b, [&](CArchive& ar) { back.reset(static_cast<Player*>(ar.ReadObject(RUNTIME_CLASS(Player)))); });
    EXPECT_EQ(back->deaths, 32767);
    EXPECT_EQ(back->money, 1234);
    EXPECT_EQ(back->colour, 3);
}

// castItem names the pack's item: written once, read back as one object.
TEST_F(SerializeForms, ObjectNamedTwiceComesBackAsOne) {
    Unit u;
    u.type = static_cast<uint16_t>(UnitRow());
    if (!u.pack) u.pack = new ItemList;
    auto* potion = new Item;
    potion->identity = 0x0101;  // not the other class: the pack holds it
    u.pack->Add(potion);
    u.castItem = potion;
    u.EnsureSpellbook();
    u.spellbook->SetSpell(1, new Spell(1));
    u.spellbook->selected = 1;
    const Bytes b = Store([&](CArchive& ar) { ar << static_cast<const CObject*>(&u); });
    std::unique_ptr<Unit> back;
    Load(b, [&](CArchive& ar) { back.reset(static_cast<Unit*>(ar.ReadObject(RUNTIME_CLASS(Unit)))); });
    ASSERT_EQ(back->pack->GetCount(), 1);
    EXPECT_EQ(back->castItem, back->pack->Items().front());
    ASSERT_NE(back->spellbook, nullptr);
    EXPECT_EQ(back->spellbook->selected, 1);
    ASSERT_NE(back->spellbook->GetSpell(1), nullptr);
    EXPECT_EQ(back->spellbook->GetSpell(1)->spellId, 1);
}

// A null entry in a saved effect list names nothing and is skipped: held,
// it would end the walk that frees the effects and leave those after it.
TEST_F(SerializeForms, ANullEntryOfAnEffectListIsSkipped) {
    Item sword;
    sword.effects.Add(new Effect);
    sword.effects.Add(static_cast<Effect*>(nullptr));
    const Bytes b = Store([&](CArchive& ar) { ar << static_cast<const CObject*>(&sword); });
    std::unique_ptr<Item> back;
    Load(b, [&](CArchive& ar) { back.reset(static_cast<Item*>(ar.ReadObject(RUNTIME_CLASS(Item)))); });
    ASSERT_EQ(back->effects.GetCount(), 1);
    EXPECT_NE(back->effects.GetFirst(), nullptr);
}

TEST_F(SerializeForms, PointCarrierWhoseTargetWasNotSaved) {
    Unit gone;
    PointEffect carrier(new Effect, &gone);
    const Bytes b = Store([&](CArchive& ar) { ar << static_cast<const CObject*>(&carrier); });
    std::unique_ptr<PointEffect> back;
    try {
        Load(b, [&](CArchive& ar) {
            back.reset(static_cast<PointEffect*>(ar.ReadObject(RUNTIME_CLASS(PointEffect))));
        });
    } catch (const CException& e) {
        FAIL() << e.what();
    }
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->target, nullptr);
    EXPECT_NE(back->effect, nullptr);
}

TEST_F(SerializeForms, SaveWithNoMapRunning) {
    PlayerList players;
    auto* p = new Player;
    p->name = "Solo";
    ASSERT_EQ(players.AddPlayer(p), 1);
    PlayerList* before = g_playerList;
    g_playerList = &players;
    const Bytes b = Store([](CArchive& ar) { SaveWorld(ar); });
    g_playerList = before;
    ASSERT_GE(b.size(), 9u);
    EXPECT_EQ(Bytes(b.end() - 9, b.end()), (Bytes{0, 0xE1, 0xAC, 0xDF, 0xBA, 0xE1, 0xAC, 0xDF, 0xBA}));
    LoadedWorld w;
    std::string error;
    Load(b, [&](CArchive& ar) { ASSERT_TRUE(LoadWorld(ar, {}, w, &error)) << error; });
    EXPECT_FALSE(w.mapRunning);
    ASSERT_EQ(w.players->GetCount(), 1);
    EXPECT_EQ(w.players->GetFirst()->name, "Solo");
}

// A hero lying among the dead (in no group) is known only once the dead
// are read, after the players.
TEST_F(SerializeForms, HeroAmongTheDeadIsRelinked) {
    DeadBody world;
    world.owner->hero = &world.body;
    const Bytes b = world.Save();
    world.owner->hero = nullptr;

    LoadedWorld w;
    std::string error;
    Load(b, [&](CArchive& ar) { ASSERT_TRUE(LoadWorld(ar, {}, w, &error)) << error; });
    ASSERT_EQ(w.deadUnits->GetCount(), 1);
    EXPECT_EQ(w.players->GetFirst()->hero, w.deadUnits->GetFirst());
    EXPECT_EQ(w.deadUnits->GetFirst()->owner, w.players->GetFirst());
}

// A cast item naming another unit's item is refused in either save order,
// and each item is freed once: a plain one was looked at by the caster's
// release after its holder had freed it, one of the other class was freed by
// both (the half-read caster took it as its own copy).
TEST_F(SerializeForms, ACastItemOfAnotherUnitIsRefused) {
    struct Case {
        const char* name;
        uint16_t identity;
        bool holderFirst;
        const char* refusal;
    };
    const Case cases[] = {
        {"plain item, caster saved first", 0x0101, false, "ItemList: an owned object named twice"},
        {"plain item, holder saved first", 0x0101, true, "Unit: an owned object named twice"},
        {"other class, caster saved first", 0x0E01, false, "ItemList: an owned object named twice"},
        {"other class, holder saved first", 0x0E01, true, "Unit: an owned object named twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeadBody world;
        Unit holder;
        holder.type = static_cast<uint16_t>(UnitRow());
        holder.owner = world.owner;
        auto* item = new Item;
        item->identity = c.identity;
        holder.pack->Add(item);
        world.body.castItem = item;
        if (c.holderFirst) world.dead.RemoveAll();
        world.dead.Add(&holder);
        if (c.holderFirst) world.dead.Add(&world.body);
        const Bytes b = world.Save();
        world.body.castItem = nullptr;

        LoadedWorld w;
        std::string error;
        Load(b, [&](CArchive& ar) { EXPECT_FALSE(LoadWorld(ar, {}, w, &error)); });
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_EQ(w.players, nullptr);
    }
}

// What a cast item may name: the weapon whose spell is cast, or an item the
// unit owns while it casts from it: its copy of a scroll, or a piece of
// armour taken from the pack.
TEST_F(SerializeForms, ACastItemOfTheUnitsOwnComesBack) {
    for (const uint16_t identity : {0, 0x0E01, 0x0301}) {
        SCOPED_TRACE(identity);
        const bool weapon = identity == 0;
        Unit u;
        u.type = static_cast<uint16_t>(UnitRow());
        u.weapon = new Weapon(0, 0, Row(CStaticData::Weapons, "Long Sword"));
        if (weapon) {
            u.castItem = u.weapon;
        } else {
            u.castItem = new Item;
            u.castItem->identity = identity;
        }
        const Bytes b = Store([&](CArchive& ar) { ar << static_cast<const CObject*>(&u); });
        std::unique_ptr<Unit> back;
        Load(b, [&](CArchive& ar) { back.reset(static_cast<Unit*>(ar.ReadObject(RUNTIME_CLASS(Unit)))); });
        ASSERT_NE(back->castItem, nullptr);
        if (weapon)
            EXPECT_EQ(back->castItem, back->weapon);
        else
            EXPECT_EQ(back->castItem->identity, identity);
    }
}

TEST_F(SerializeForms, RowOutsideItsTableFailsTheLoad) {
    Unit u;
    u.type = 999;
    const Bytes b = Store([&](CArchive& ar) { ar << static_cast<const CObject*>(&u); });
    Load(b, [&](CArchive& ar) { EXPECT_THROW(ar.ReadObject(RUNTIME_CLASS(Unit)), CArchiveException); });
    Human h;
    h.subtype = Humanoid::kMaleMage;  // hero kinds take row 5, whatever their type
    h.type = 999;
    const Bytes hb = Store([&](CArchive& ar) { ar << static_cast<const CObject*>(&h); });
    std::unique_ptr<Human> back;
    Load(hb, [&](CArchive& ar) { back.reset(static_cast<Human*>(ar.ReadObject(RUNTIME_CLASS(Human)))); });
    EXPECT_EQ(back->staticRow, g_staticData.GetRow(CStaticData::Humans, 5));
}

// ---------------------------------------------------------------- whole worlds

std::string SourceDir() {
    if (const char* d = std::getenv("KESTRA_SOURCE_DIR")) return d;
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/"));
}

class SavedRuns : public world_test::DemoRulesTest {
protected:
    static void SetUpTestSuite() {
        DemoRulesTest::SetUpTestSuite();
        BuildExperienceTable();
        CMemFile f(kit::BuildMapFile(kit::ReadMapSource(SourceDir() + "/data/maps/demo_large.json")));
        map_ = new MapFile(f, "demo_large.alm");
        ASSERT_TRUE(map_->HasLoaded()) << map_->GetError();
    }
    static void TearDownTestSuite() {
        delete map_;
        map_ = nullptr;
        DemoRulesTest::TearDownTestSuite();
    }

    static WorldRunSettings Settings(uint32_t seed) {
        WorldRunSettings s;
        s.seed = seed;
        s.sides = 2 + static_cast<int>(seed % 3);
        s.unitsPerSide = 30;
        s.casterPercent = 30;
        return s;
    }
    static Bytes Save(const WorldRun& run) {
        return Store([&](CArchive& ar) { run.Save(ar, "demo_large.alm"); });
    }
    static bool LoadInto(WorldRun& run, const Bytes& b, std::string* error) {
        CMemFile f(b);
        f.SetFilePath("run.sav");
        CArchive ar(&f, CArchive::load);
        return run.Load(ar, *map_, error);
    }
    static std::vector<uint64_t> Digests(WorldRun& run, int turns) {
        std::vector<uint64_t> d;
        for (int t = 0; t < turns; ++t) {
            run.RunTurn();
            d.push_back(run.Digest());
        }
        return d;
    }

    // A run file: header (41 bytes for this map name), the world part's
    // byte count, the packed block's size, the packed block.
    static constexpr size_t kHeader = 41;
    static constexpr size_t kWorldAt = kHeader + 8;
    static Bytes WorldPart(const Bytes& file) {
        std::vector<uint16_t> words;
        EXPECT_TRUE(UnpackRleWords(file.data() + kWorldAt, file.size() - kWorldAt, words).ok);
        const uint32_t n = static_cast<uint32_t>(file[kHeader] | file[kHeader + 1] << 8 | file[kHeader + 2] << 16 |
                                                 file[kHeader + 3] << 24);
        Bytes b(2 * words.size());
        std::memcpy(b.data(), words.data(), b.size());
        b.resize(n);
        return b;
    }
    static Bytes Rewrap(const Bytes& file, Bytes world) {
        const uint32_t n = static_cast<uint32_t>(world.size());
        if (world.size() % 2) world.push_back(0);
        std::vector<uint16_t> words(world.size() / 2);
        std::memcpy(words.data(), world.data(), world.size());
        const Bytes packed = PackRleWords(words.data(), words.size());
        Bytes out(file.begin(), file.begin() + kHeader);
        for (uint32_t v : {n, static_cast<uint32_t>(packed.size())})
            for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    }

    // Beside the armies: a pointer, an outpost guarding the first group, a
    // shop with money, an inn and a sack with money and an item, near the
    // first unit.
    static void AddBuildingsAndSacks() {
        Unit* first = static_cast<Unit*>(g_unitList->GetFirst());
        ASSERT_NE(first, nullptr);
        MapPos at = *first->position;
        at.SetTile(at.GetX() + 2, at.GetY() + 2);
        auto* pointer = new Pointer(0, at, 1, 1);
        pointer->instant = 4;
        g_buildingList->Add(pointer);
        auto* outpost = new Outpost(at);
        outpost->SetGarrison(first->group->units);
        outpost->period = 30;
        g_buildingList->Add(outpost);
        MapPos away = at;
        away.SetTile(at.GetX() - 6, at.GetY());
        auto* shop = new Shop(56, away);
        shop->money = 4321;
        g_buildingList->Add(shop);
        away.SetTile(at.GetX(), at.GetY() - 6);
        g_buildingList->Add(new Inn(67, away));
        auto* sack = new Sack(at);
        auto* item = new Item;
        item->identity = 0x0E03;
        item->count = 3;
        sack->items->Add(item);
        ASSERT_EQ(g_sackList->AddSack(sack), 1);
        sack->money = 77;
    }

    static MapFile* map_;
};
MapFile* SavedRuns::map_ = nullptr;

// With buildings and sacks beside the armies, a world loaded twice saves
// the same bytes and runs on alike.
TEST_F(SavedRuns, SaveLoadSaveIsByteIdenticalAndRunsOnAlike) {
    for (uint32_t seed : {1u, 7u, 19u, 33u}) {
        SCOPED_TRACE(seed);
        WorldRun run(*map_, Settings(seed));
        ASSERT_TRUE(run.IsReady()) << run.GetError();
        Digests(run, 4 + static_cast<int>(seed % 5));
        AddBuildingsAndSacks();
        std::string error;
        ASSERT_TRUE(LoadInto(run, Save(run), &error)) << error;
        const Bytes a = Save(run);
        const std::vector<uint64_t> expected = Digests(run, 4);
        ASSERT_TRUE(LoadInto(run, a, &error)) << error;
        const Bytes again = Save(run);
        EXPECT_EQ(FirstDifference(again, a), std::string::npos) << again.size() << " vs " << a.size();
        EXPECT_EQ(Digests(run, 4), expected);
    }
}

// An outpost keeps its fallen garrison off the map until it returns: the
// units whose bodies went, and one that the return found no room for, come
// back from a save with it; the one left out stands for nobody, so the
// garrison falls and returns again, whole.
TEST_F(SavedRuns, AnOutpostBringsItsWholeGarrisonBackAcrossSaves) {
    WorldRun run(*map_, Settings(1));
    ASSERT_TRUE(run.IsReady()) << run.GetError();
    Unit* first = static_cast<Unit*>(g_unitList->GetFirst());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->group, nullptr);
    constexpr int32_t groupNumber = 77;  // the run's own groups are all 0
    first->group->number = groupNumber;
    // The garrison alone: no fight kills it again, no one walks onto its tiles.
    for (Player* p : g_playerList->Players()) {
        std::vector<Unit*> others;
        TokenIterator it;
        for (Token* t = it.First(*p->units); t; t = it.Next())
            if (static_cast<Unit*>(t)->group != first->group) others.push_back(static_cast<Unit*>(t));
        for (Unit* u : others) p->RemoveAndDeleteUnit(u);
    }
    const int whole = first->group->units.GetCount();
    ASSERT_GE(whole, 2);
    {
        auto* outpost = new Outpost(*first->position);
        outpost->owner = first->owner;
        outpost->groupId = groupNumber;
        outpost->period = outpost->countdown = 30;
        outpost->SetGarrison(first->group->units);
        g_buildingList->Add(outpost);
    }
    auto theOutpost = [] {
        TokenIterator it;
        for (Token* t = it.First(*g_buildingList); t; t = it.Next())
            if (AsBuilding(t)->IsOutpost()) return static_cast<Outpost*>(t);
        return static_cast<Outpost*>(nullptr);
    };
    auto group = [&] {
        Outpost* o = theOutpost();
        for (UnitGroup* g : o->owner->groups->Groups())
            if (g->number == groupNumber) return g;
        return static_cast<UnitGroup*>(nullptr);
    };
    auto fall = [&] {
        TokenIterator it;
        for (Token* t = it.First(theOutpost()->garrison); t; t = it.Next()) {
            auto* u = static_cast<Unit*>(t);
            if (theOutpost()->parked.FindNode(u)) continue;
            u->hitPoints = -590;  // the body is gone some 22 turns on
            u->action = Unit::kActionDead;
        }
    };
    auto saveAndLoad = [&] {
        std::string error;
        ASSERT_TRUE(LoadInto(run, Save(run), &error)) << error;
    };

    fall();
    for (int t = 0; t < 25; ++t) run.RunTurn();
    ASSERT_EQ(theOutpost()->parked.GetCount(), whole) << "every body is gone";
    saveAndLoad();
    EXPECT_EQ(theOutpost()->garrison.GetCount(), whole);
    EXPECT_EQ(theOutpost()->parked.GetCount(), whole);
    EXPECT_EQ(theOutpost()->templates.GetCount(), whole);

    // Another unit stands where the last garrison unit fell.
    auto* last = static_cast<Unit*>(theOutpost()->garrison.GetTailNode()->data);
    auto* blocker = new Unit;
    blocker->Assign(*static_cast<Unit*>(theOutpost()->templates.GetTailNode()->data));
    blocker->id = 0;
    ASSERT_TRUE(blocker->PlaceOnMapNear(last->position->GetX(), last->position->GetY(), 0));
    for (int t = 0; t < 10; ++t) run.RunTurn();
    ASSERT_NE(group(), nullptr);
    EXPECT_EQ(group()->units.GetCount(), whole - 1) << "the garrison is back but for one";
    EXPECT_EQ(theOutpost()->parked.GetCount(), 1);
    g_serverMap->RemoveUnit(blocker);
    delete blocker;
    saveAndLoad();
    EXPECT_EQ(theOutpost()->garrison.GetCount(), whole);
    EXPECT_EQ(theOutpost()->parked.GetCount(), 1);

    fall();
    for (int t = 0; t < 60; ++t) run.RunTurn();
    ASSERT_NE(group(), nullptr);
    EXPECT_EQ(group()->units.GetCount(), whole) << "countdown " << theOutpost()->countdown;
    EXPECT_EQ(theOutpost()->parked.GetCount(), 0);
    saveAndLoad();
    EXPECT_EQ(group()->units.GetCount(), whole);
}

TEST_F(SavedRuns, DamagedSavesAreRefusedAndTheRunGoesOn) {
    WorldRun run(*map_, Settings(5));
    ASSERT_TRUE(run.IsReady()) << run.GetError();
    Digests(run, 3);
    std::string error;
    ASSERT_TRUE(LoadInto(run, Save(run), &error)) << error;
    const Bytes good = Save(run);
    const uint64_t digest = run.Digest();

    {
        CMemFile f(good);
        CArchive ar(&f, CArchive::load);
        std::string path;
        ASSERT_TRUE(WorldRun::ReadSavedMapPath(ar, path, &error));
        EXPECT_EQ(path, "demo_large.alm");
    }
    struct Case {
        const char* what;
        Bytes file;
        const char* says;
    };
    std::vector<Case> cases;
    for (size_t cut : {size_t{3}, size_t{20}, good.size() / 2, good.size() - 1})
        cases.push_back({"file cut", Bytes(good.begin(), good.begin() + static_cast<long>(cut)), ""});
    Bytes badMagic = good;
    badMagic[0] ^= 1;
    cases.push_back({"not a run", badMagic, "not a saved run"});
    Bytes badBlock = good;
    badBlock[kWorldAt + 3] = 0x01;  // many more words than the records give
    cases.push_back({"bad packed block", badBlock, "packed block"});
    const Bytes world = WorldPart(good);
    // A unit saved under the map's address: the map's entry took the unit's
    // kind, and a lookup of a token there found the map.
    Bytes twice = world;
    TokenIterator it;
    {
        // Not a hero: the player's record names its hero by address too.
        Unit* first = nullptr;
        for (Token* t = it.First(g_unitList); t && !first; t = it.Next())
            if (t->owner && t->owner->hero != t) first = static_cast<Unit*>(t);
        ASSERT_NE(first, nullptr);
        auto le = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
        Bytes own = le(SavedAddressOf(first));
        const Bytes owner = le(SavedAddressOf(first->owner));
        own.insert(own.end(), owner.begin(), owner.end());
        const size_t at = Find(twice, own);
        ASSERT_NE(at, std::string::npos);
        const Bytes map = le(SavedAddressOf(g_serverMap));
        std::copy(map.begin(), map.end(), twice.begin() + static_cast<long>(at));
        cases.push_back({"address named twice", Rewrap(good, twice), "names two objects"});
    }
    for (int percent : {1, 10, 30, 50, 70, 90, 99}) {
        Bytes cut = world;
        cut.resize(world.size() * static_cast<size_t>(percent) / 100);
        cases.push_back({"world part cut", Rewrap(good, cut), "at offset"});
    }
    Bytes unknown = world;
    const size_t unitClass = Find(unknown, {0xFF, 0xFF, 1, 0, 4, 0, 'U', 'n', 'i', 't'});
    ASSERT_NE(unitClass, std::string::npos);
    unknown[unitClass + 8] = 'x';
    cases.push_back({"unknown class", Rewrap(good, unknown), "at offset"});
    Bytes schema = world;
    schema[unitClass + 2] = 2;
    cases.push_back({"wrong schema", Rewrap(good, schema), "at offset"});
    Bytes endMark = world;
    endMark.back() ^= 1;
    cases.push_back({"bad end mark", Rewrap(good, endMark), "end mark"});
    // A unit whose type names no Units row.
    Unit* wolf = nullptr;
    for (Token* t = it.First(g_unitList); t && !wolf; t = it.Next())
        if (!t->IsHumanoid()) wolf = static_cast<Unit*>(t);
    ASSERT_NE(wolf, nullptr);
    const uint16_t type = wolf->type;
    wolf->type = 999;
    cases.push_back({"row out of range", Save(run), "row 999"});
    wolf->type = type;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(LoadInto(run, c.file, &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(run.Digest(), digest);
        EXPECT_EQ(FirstDifference(Save(run), good), std::string::npos);
    }
    EXPECT_EQ(FirstDifference(Save(run), good), std::string::npos);
}

// The three planes of the map in play, storage whole.
Bytes Planes() {
    Bytes b;
    for (int i = 0; i < kMapPlaneSize; ++i) {
        const uint16_t index = static_cast<uint16_t>(i);
        b.push_back(*g_serverMap->CostAtIndex(index));
        b.push_back(*g_serverMap->TileFlagsAt(index & 0xFF, index >> 8));
        b.push_back(*g_serverMap->ReserveFlagsAt(index & 0xFF, index >> 8));
    }
    return b;
}

// A fight at its height: a lasting area, a missile on its way, a carrier
// whose caster is known and a raised or summoned unit on its feet.
bool InMidCombat() {
    bool lasting = false, missile = false, sourced = false, risen = false;
    TokenIterator it;
    for (Token* t = it.First(*g_effectList); t; t = it.Next()) {
        SpellEffect* e = AsSpellEffect(t);
        if (AreaEffect* area = e->AsAreaEffect(); area && area->GetMode() == AreaEffect::kLasting) lasting = true;
        if (t->IsKindOf(RUNTIME_CLASS(SpellTransport))) missile = true;
        if (e->source) sourced = true;
    }
    for (Token* t = it.First(g_transientUnitList); t; t = it.Next())
        if (static_cast<Unit*>(t)->hitPoints > 0) risen = true;
    return lasting && missile && sourced && risen;
}

// Armies of casters whose fight reaches its height within 40 turns.
WorldRunSettings CastersOfSeedTwo() {
    WorldRunSettings s;
    s.seed = 2;
    s.unitsPerSide = 50;
    s.casterPercent = 100;
    return s;
}

void RunToMidCombat(WorldRun& run) {
    while (!InMidCombat() && run.GetSegment() < 40 * WorldRun::kSegmentsPerTurn) run.RunSegment();
}

// The world part as an older save wrote it: cut before the last block of
// this mark, the two end marks after it.
Bytes WithoutBlock(const Bytes& world, uint32_t mark) {
    const Bytes word = {uint8_t(mark), uint8_t(mark >> 8), uint8_t(mark >> 16), uint8_t(mark >> 24)};
    size_t at = std::string::npos;
    for (size_t from = 0; (from = Find(world, word, from)) != std::string::npos; ++from) at = from;
    if (at == std::string::npos) return {};
    Bytes older(world.begin(), world.begin() + static_cast<long>(at));
    older.insert(older.end(), world.end() - 8, world.end());
    return older;
}

// Saved in the middle of a fight and loaded, a run goes on as the run that
// was never saved: the same digest after each of 50 turns; the map's planes
// come back whole; and the loaded world saves the bytes it was loaded from.
TEST_F(SavedRuns, ALoadedFightGoesOnAsTheUnbrokenOne) {
    constexpr int kTurnsAfter = 50;
    int fights = 0;
    for (uint32_t seed = 1; fights < 10 && seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        WorldRunSettings s;
        s.seed = seed;
        s.unitsPerSide = 50;
        s.casterPercent = 100;
        s.groupOrders = true;
        WorldRun run(*map_, s);
        ASSERT_TRUE(run.IsReady()) << run.GetError();
        int segments = 0;
        while (!InMidCombat() && segments < 40 * WorldRun::kSegmentsPerTurn) {
            run.RunSegment();
            ++segments;
        }
        // Not every seed's fight has all of it at once.
        if (!InMidCombat()) continue;
        ++fights;
        // Within a turn, so the turn's end comes after the load.
        while (run.GetSegment() % WorldRun::kSegmentsPerTurn == 0) run.RunSegment();
        const Bytes saved = Save(run);
        const Bytes planes = Planes();
        auto turnEnds = [&run] {
            std::vector<uint64_t> d;
            while (d.size() < kTurnsAfter) {
                run.RunSegment();
                if (run.GetSegment() % WorldRun::kSegmentsPerTurn == 0) d.push_back(run.Digest());
            }
            return d;
        };
        const std::vector<uint64_t> unbroken = turnEnds();

        std::string error;
        ASSERT_TRUE(LoadInto(run, saved, &error)) << error;
        const Bytes after = Planes();
        EXPECT_EQ(FirstDifference(after, planes), std::string::npos) << "the planes of the loaded map";
        const Bytes again = Save(run);
        EXPECT_EQ(FirstDifference(again, saved), std::string::npos) << again.size() << " vs " << saved.size();
        EXPECT_EQ(turnEnds(), unbroken);
    }
    EXPECT_EQ(fights, 10);
}

// A save made before the block of running links (the transient units and
// the casters) still loads: its units come back in play, with no casters
// and no transient units.
TEST_F(SavedRuns, AnOlderSaveWithoutTheRunningLinksLoads) {
    WorldRun run(*map_, CastersOfSeedTwo());
    ASSERT_TRUE(run.IsReady()) << run.GetError();
    RunToMidCombat(run);
    ASSERT_TRUE(InMidCombat());
    const int inPlay = g_unitList->GetCount();
    const Bytes file = Save(run);
    const Bytes older = WithoutBlock(WorldPart(file), 0x4B4C4E4Bu);
    ASSERT_FALSE(older.empty());

    std::string error;
    ASSERT_TRUE(LoadInto(run, Rewrap(file, older), &error)) << error;
    EXPECT_EQ(g_unitList->GetCount(), inPlay);
    EXPECT_TRUE(g_transientUnitList->IsEmpty());
    TokenIterator it;
    for (Token* t = it.First(*g_effectList); t; t = it.Next()) EXPECT_EQ(AsSpellEffect(t)->source, nullptr);
    for (int i = 0; i < 2 * WorldRun::kSegmentsPerTurn; ++i) run.RunSegment();
}

// What units, carriers and buildings hold beyond their forms (quest marks,
// kill tallies, the carriers' scan masks, a building's effects, a shop's
// goods and assortment, an inn's map options) comes back with a load, and
// the loaded world saves the same bytes. A save made before that block
// loads with all of it at its defaults; a damaged block is refused.
TEST_F(SavedRuns, WhatTheFormsLeaveOutComesBack) {
    WorldRun run(*map_, CastersOfSeedTwo());
    ASSERT_TRUE(run.IsReady()) << run.GetError();
    RunToMidCombat(run);
    ASSERT_TRUE(InMidCombat());
    AddBuildingsAndSacks();
    Unit* marked = static_cast<Unit*>(g_unitList->GetFirst());
    Unit* killer = nullptr;
    TokenIterator it;
    for (Token* t = it.First(g_unitList); t; t = it.Next()) killer = static_cast<Unit*>(t);
    marked->questFlags = {1, 0, 1};
    marked->noReward = 1;
    marked->killTally = {7, 8, 9, 10, 11};
    killer->killTally = {42};
    const int32_t markedId = marked->id, killerId = killer->id;
    SpellEffect* carrier = AsSpellEffect(g_effectList->GetFirst());
    carrier->seenMask = 0x0005;
    carrier->reportedMask = 0x0004;
    Shop* shop = nullptr;
    Inn* inn = nullptr;
    Pointer* pointer = nullptr;
    Outpost* outpost = nullptr;
    // The buildings added beside the armies, one of each kind.
    const auto findBuildings = [&] {
        shop = nullptr, inn = nullptr, pointer = nullptr, outpost = nullptr;
        TokenIterator buildings;
        for (Token* t = buildings.First(g_buildingList); t; t = buildings.Next()) {
            if (!shop) shop = dynamic_cast<Shop*>(t);
            if (!inn) inn = AsInn(t);
            if (!pointer) pointer = dynamic_cast<Pointer*>(t);
            if (!outpost) outpost = dynamic_cast<Outpost*>(t);
        }
        return shop && inn && pointer && outpost;
    };
    ASSERT_TRUE(findBuildings());
    // The marked unit's group is a quest target, as its outpost says.
    const int32_t groupNumber = 77;
    marked->group->number = groupNumber;
    outpost->owner = marked->owner;
    outpost->groupId = groupNumber;
    outpost->groupFlag8 = 1;
    marked->group->questMarkB = 1;
    const auto groupMarks = [&] {
        for (UnitGroup* g : marked->owner->groups->Groups())
            if (g->number == groupNumber) return std::make_pair(g->questMarkA, g->questMarkB);
        return std::make_pair(-1, -1);
    };
    shop->assortment[2] = {10, 90, 3, 2, kShelfWeapons};
    shop->stock->restockDue = 2;
    shop->stock->shelves[1].number = 7;
    auto* good = new Item;
    good->identity = 0x0E03;
    good->count = 4;
    shop->stock->shelves[1].items.push_back(good);
    inn->SetMapOptions(0x0E03, Inn::kOptionRaise | Inn::kOptionMidTypes);
    auto* burning = new Effect;
    burning->code = 3;
    burning->amount = 5;
    pointer->effects.Add(burning);
    // A fallen hero's gear dropped into the sack: it is kept from expiring.
    ASSERT_EQ(g_sackList->DropSack(*g_sackList->GetFirst()->position, nullptr, 55, 1), 1);
    const auto keptSacks = [] {
        std::vector<int32_t> money;
        TokenIterator sacks;
        for (Token* t = sacks.First(g_sackList); t; t = sacks.Next())
            if (static_cast<Sack*>(t)->permanent) money.push_back(static_cast<Sack*>(t)->money);
        return money;
    };
    ASSERT_EQ(keptSacks(), std::vector<int32_t>{77 + 55});
    const Bytes saved = Save(run);
    const uint32_t mapAddress = SavedAddressOf(g_serverMap);

    auto unitById = [](int32_t id) -> Unit* {
        TokenIterator units;
        for (Token* t = units.First(g_unitList); t; t = units.Next())
            if (t->id == id) return static_cast<Unit*>(t);
        return nullptr;
    };
    std::string error;
    ASSERT_TRUE(LoadInto(run, saved, &error)) << error;
    marked = unitById(markedId);
    killer = unitById(killerId);
    ASSERT_TRUE(marked && killer);
    EXPECT_EQ(marked->questFlags, (std::array<int32_t, 3>{1, 0, 1}));
    EXPECT_EQ(marked->noReward, 1);
    EXPECT_EQ(marked->killTally, (std::vector<uint32_t>{7, 8, 9, 10, 11}));
    EXPECT_EQ(killer->killTally, (std::vector<uint32_t>{42}));
    carrier = AsSpellEffect(g_effectList->GetFirst());
    EXPECT_EQ(carrier->seenMask, 0x0005);
    EXPECT_EQ(carrier->reportedMask, 0x0004);
    ASSERT_TRUE(findBuildings());
    EXPECT_EQ(groupMarks(), std::make_pair(0, 1));
    EXPECT_EQ(shop->assortment[2].maxPrice, 90);
    EXPECT_EQ(shop->assortment[2].categoryMask, kShelfWeapons);
    EXPECT_EQ(shop->stock->restockDue, 2);
    EXPECT_EQ(shop->stock->shelves[1].number, 7);
    ASSERT_EQ(shop->stock->shelves[1].items.size(), 1u);
    EXPECT_EQ(shop->stock->shelves[1].items[0]->identity, 0x0E03);
    EXPECT_EQ(shop->stock->shelves[1].items[0]->count, 4);
    EXPECT_EQ(shop->stock->shelves[1].items[0]->shelf, 2);
    EXPECT_EQ(inn->deliveryItem, 0x0E03);
    EXPECT_EQ(inn->raiseQuests + inn->midTypeQuests + inn->lowTypeQuests + inn->highTypeQuests, 2);
    ASSERT_EQ(pointer->effects.GetCount(), 1);
    EXPECT_EQ(static_cast<Effect*>(pointer->effects.GetFirst())->amount, 5);
    EXPECT_EQ(keptSacks(), std::vector<int32_t>{77 + 55});
    EXPECT_EQ(FirstDifference(Save(run), saved), std::string::npos);
    for (int i = 0; i < 2 * WorldRun::kSegmentsPerTurn; ++i) run.RunSegment();

    const Bytes world = WorldPart(saved);
    const auto le = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    const Bytes older = WithoutBlock(world, 0x5453524Bu);
    ASSERT_FALSE(older.empty());
    ASSERT_TRUE(LoadInto(run, Rewrap(saved, older), &error)) << error;
    marked = unitById(markedId);
    ASSERT_NE(marked, nullptr);
    EXPECT_TRUE(marked->killTally.empty());
    EXPECT_EQ(marked->noReward, 0);
    EXPECT_EQ(AsSpellEffect(g_effectList->GetFirst())->seenMask, 0);
    ASSERT_TRUE(findBuildings());
    EXPECT_TRUE(shop->stock->shelves[1].items.empty());
    EXPECT_EQ(shop->assortment[2].maxPrice, 0);

    // The marked unit's record: its address, the three quest marks, the
    // no-reward mark, then the tally's length.
    Bytes marks;
    for (uint32_t v : {1u, 0u, 1u, 1u}) {
        const Bytes w = le(v);
        marks.insert(marks.end(), w.begin(), w.end());
    }
    marks.push_back(5);
    const size_t record = Find(world, marks, older.size() - 8);
    ASSERT_NE(record, std::string::npos);
    Bytes tooMany = world;
    tooMany[record + marks.size() - 1] = 6;
    Bytes notAUnit = world;
    const Bytes map = le(mapAddress);
    std::copy(map.begin(), map.end(), notAUnit.begin() + static_cast<long>(record - 4));
    // The shop's third row: prices, count, stack bound, mask.
    Bytes row;
    for (uint32_t v : {10u, 90u, 3u, 2u, static_cast<uint32_t>(kShelfWeapons)}) {
        const Bytes w = le(v);
        row.insert(row.end(), w.begin(), w.end());
    }
    const size_t assortment = Find(world, row, older.size() - 8);
    ASSERT_NE(assortment, std::string::npos);
    Bytes endless = world;
    const Bytes minusOne = le(0xFFFFFFFFu);
    std::copy(minusOne.begin(), minusOne.end(), endless.begin() + static_cast<long>(assortment + 8));
    struct Case {
        const char* what;
        Bytes world;
        const char* says;
    } cases[] = {{"a tally of six", tooMany, "kills"},
                 {"an address of no unit", notAUnit, "unit state"},
                 {"a count of goods below 0", endless, "shop assortment"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(LoadInto(run, Rewrap(saved, c.world), &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

// Two runs of one seed save one file.
TEST_F(SavedRuns, ASeedSavesTheSameBytesEveryTime) {
    Bytes first;
    for (int run = 0; run < 2; ++run) {
        platform::ManualClock clock;
        clock.Set(1000 + 777 * run);
        platform::Clock* previous = platform::SetClock(&clock);
        WorldRun world(*map_, Settings(3));
        ASSERT_TRUE(world.IsReady()) << world.GetError();
        for (int i = 0; i < 3 * WorldRun::kSegmentsPerTurn; ++i) {
            world.RunSegment();
            clock.Advance(5 + run);
        }
        const Bytes b = Save(world);
        platform::SetClock(previous);
        if (run == 0)
            first = b;
        else
            EXPECT_EQ(FirstDifference(b, first), std::string::npos);
    }
}

}  // namespace
