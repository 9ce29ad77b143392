// The world part of a save game and the typed relink table of a load.
#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/archive.h"
#include "resources/random.h"
#include "resources/static_data.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/effect.h"
#include "world/inn.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/serialize.h"
#include "world/shop.h"
#include "world/spell_effect.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

constexpr uint32_t kEndMark = 0xBADFACE1u;
// Before the end marks of a newer save: what the running game needs that
// the forms leave out (the transient units and the casters of carriers and
// effects). An older save has the end marks there.
constexpr uint32_t kRunningLinksMark = 0x4B4C4E4Bu;  // "KNLK"
// After the running links in a newer save: what units, carriers and
// buildings hold beyond their forms, which the game goes on with (quest
// marks and kill tallies, the carriers' scan masks, a building's effects, a
// shop's goods and assortment, an inn's map options). An older save has the
// end marks there and loads with these at their defaults.
constexpr uint32_t kRunningStateMark = 0x5453524Bu;  // "KRST"
// After the running state in a newer save: the sacks kept from expiring (a
// fallen hero's), which the sack's form leaves out. An older save loads with
// every sack left to expire.
constexpr uint32_t kKeptSacksMark = 0x4B43534Bu;  // "KSCK"
constexpr uint8_t kOffMap = 0x08;
constexpr size_t kMaxKillTally = 5;
constexpr int32_t kMaxShelfGoods = 0xFFFF;
enum BuildingState : uint8_t { kPlainState = 0, kShopState = 1, kInnState = 2, kOutpostState = 3 };

// What the load in progress has entered, by saved address.
std::unordered_map<uint32_t, save::RelinkKind>& Kinds() {
    static std::unordered_map<uint32_t, save::RelinkKind> kinds;
    return kinds;
}

// The load in progress: its archive (for errors) and the ids it read.
struct LoadContext {
    CArchive* ar = nullptr;
    std::string step;
    std::vector<uint32_t> ids;
    std::unordered_set<Token*> tokens;
};
LoadContext* g_load = nullptr;

// The save in progress: the holders of a caster met so far.
struct SaveContext {
    std::vector<std::pair<const Token*, const Unit*>> sources;
    std::vector<const Unit*> units;
    std::vector<const SpellEffect*> carriers;
};
SaveContext* g_save = nullptr;

// The read marks: a sequence number per object, given when its load began.
uint64_t& MarkCount() {
    static uint64_t count = 0;
    return count;
}
std::unordered_map<const CObject*, uint64_t>& Marks() {
    static std::unordered_map<const CObject*, uint64_t> marks;
    return marks;
}
// A class that does not mark itself is taken as made by the read.
bool MadeSince(const CObject* object, uint64_t before) {
    auto it = Marks().find(object);
    return it == Marks().end() || it->second > before;
}

// Objects read through a field that does not own them, waiting for their owner.
std::unordered_set<CObject*>& Pending() {
    static std::unordered_set<CObject*> pending;
    return pending;
}

// The archive reads the file in blocks: the offset is that of the end of
// the block in hand, within a block of the fault.
std::string OffsetText(CArchive& ar) {
    return " at offset " + std::to_string(ar.GetFile() ? ar.GetFile()->GetPosition() : 0);
}

std::string FileOf(CArchive& ar) { return ar.GetFile() ? ar.GetFile()->GetFilePath() : std::string(); }

[[noreturn]] void RelinkDamage(const std::string& field, uint32_t address, const char* wanted) {
    const std::string what =
        field + ": address " + std::to_string(address) + " does not name " + wanted;
    if (g_load && g_load->ar) save::Damaged(*g_load->ar, g_load->step, what);
    throw CArchiveException(CArchiveException::badClass, {}, what);
}

void* Find(uint32_t address, save::RelinkKind kind, const char* field, const char* wanted) {
    if (address == 0) return nullptr;
    void* object = Services().RelinkFind(address);
    if (!object) return nullptr;
    auto it = Kinds().find(address);
    // Within a world load every entry has its kind; an entry made directly
    // on the server's table (a lone object read outside one) is taken as is.
    if (it == Kinds().end()) return object;
    if (it->second != kind) RelinkDamage(field, address, wanted);
    return object;
}

void Enter(uint32_t address, save::RelinkKind kind, void* object) {
    Services().RelinkAdd(address, object);
    Kinds()[address] = kind;
}

void WriteList(CArchive& ar, const TokenList* list) {
    if (!list) {
        ar << static_cast<int32_t>(0);
        return;
    }
    ar << static_cast<int32_t>(list->GetCount());
    TokenIterator it;
    for (Token* t = it.First(list); t; t = it.Next()) ar << static_cast<const CObject*>(t);
}

// A typed list; one that owns its objects takes only objects made by this
// read, so none gets two owners.
void ReadList(CArchive& ar, TokenList& list, const CRuntimeClass* cls, const char* form, bool owning) {
    int32_t n = 0;
    ar >> n;
    if (n < 0 || static_cast<uint32_t>(n) > CArchive::kMaxCount) save::Damaged(ar, form, std::to_string(n) + " entries");
    for (int32_t i = 0; i < n; ++i) {
        auto* t = static_cast<Token*>(owning ? save::ReadOwned(ar, cls, form) : ar.ReadObject(cls));
        if (!t || (!owning && list.FindNode(t) != nullptr))
            save::Damaged(ar, form, "entry " + std::to_string(i) + " null or named twice");
        list.Add(t);
    }
}

void ReadOwnedList(CArchive& ar, TokenList& list, const CRuntimeClass* cls, const char* form) {
    ReadList(ar, list, cls, form, true);
}

void DeleteTokens(TokenList* list) {
    if (!list) return;
    while (Token* t = list->GetFirst()) {
        list->Remove(t);
        delete t;
    }
}

}  // namespace

// ---------------------------------------------------------------- helpers

namespace save {

void Raw(CArchive& ar, void* p, uint32_t n) {
    if (ar.IsStoring()) {
        ar.Write(p, n);
        return;
    }
    if (ar.Read(p, n) != n) Damaged(ar, g_load ? g_load->step : std::string("record"), "cut short");
}

void Damaged(CArchive& ar, const std::string& form, const std::string& what) {
    throw CArchiveException(CArchiveException::generic, FileOf(ar), form + ": " + what + OffsetText(ar));
}

void CheckRow(CArchive& ar, const char* form, int table, int index) {
    const int rows = g_staticData.GetRowCount(static_cast<CStaticData::Table>(table));
    if (index < 1 || index >= rows)
        Damaged(ar, form, "row " + std::to_string(index) + " outside its table of " + std::to_string(rows));
}

void RelinkClear() {
    Services().RelinkClear();
    Kinds().clear();
}

void RelinkEnter(uint32_t address, Token* token) { Enter(address, RelinkKind::kToken, token); }
void RelinkEnter(uint32_t address, Player* player) { Enter(address, RelinkKind::kPlayer, player); }
void RelinkEnter(uint32_t address, Spell* spell) { Enter(address, RelinkKind::kSpell, spell); }
void RelinkEnter(uint32_t address, ServerMap* map) { Enter(address, RelinkKind::kServerMap, map); }

Token* RelinkToken(uint32_t address, const CRuntimeClass* cls, const char* field) {
    auto* t = static_cast<Token*>(Find(address, RelinkKind::kToken, field, "a token"));
    if (t && cls && !t->IsKindOf(cls)) RelinkDamage(field, address, cls->m_lpszClassName);
    return t;
}

Player* RelinkPlayer(uint32_t address, const char* field) {
    return static_cast<Player*>(Find(address, RelinkKind::kPlayer, field, "a player"));
}

Spell* RelinkSpell(uint32_t address, const char* field) {
    return static_cast<Spell*>(Find(address, RelinkKind::kSpell, field, "a spell"));
}

void MarkRead(const CObject* object) { Marks()[object] = ++MarkCount(); }

CObject* ReadOwned(CArchive& ar, const CRuntimeClass* cls, const std::string& form) {
    const uint64_t before = MarkCount();
    CObject* object = ar.ReadObject(cls);
    if (!object || Pending().erase(object)) return object;
    if (!MadeSince(object, before)) Damaged(ar, form, "an owned object named twice");
    return object;
}

CObject* ReadUnowned(CArchive& ar, const CRuntimeClass* cls) {
    const uint64_t before = MarkCount();
    CObject* object = ar.ReadObject(cls);
    if (object && MadeSince(object, before)) Pending().insert(object);
    return object;
}

void TakeOwned(CArchive& ar, const CObject* object, const std::string& form) {
    if (object && !Pending().erase(const_cast<CObject*>(object))) Damaged(ar, form, "an owned object named twice");
}

void NoteLoadedId(uint32_t id) {
    if (g_load)
        g_load->ids.push_back(id);
    else
        ObjectIdMark(id);
}

void NoteLoadedToken(Token* token) {
    if (g_load) g_load->tokens.insert(token);
}

void ForgetLoadedToken(Token* token) {
    if (g_load) g_load->tokens.erase(token);
}

void NoteSource(const Token* holder, const Unit* source) {
    if (g_save && source) g_save->sources.emplace_back(holder, source);
}

void NoteWritten(const Token* token) {
    if (!g_save || !token) return;
    if (const auto* carrier = dynamic_cast<const SpellEffect*>(token))
        g_save->carriers.push_back(carrier);
    else if (token->IsUnit())
        g_save->units.push_back(static_cast<const Unit*>(token));
}

}  // namespace save

// ---------------------------------------------------------------- LoadedWorld

LoadedWorld::LoadedWorld() = default;

LoadedWorld::~LoadedWorld() {
    if (effects) DeleteTokens(effects.get());
    effects.reset();
    DeleteTokens(sacks.get());
    sacks.reset();
    DeleteTokens(buildings.get());
    buildings.reset();
    DeleteTokens(&virtualCasters);
    // A unit in no group is its lists' (once); the rest go with their groups.
    std::unordered_set<Token*> loose;
    for (TokenList* list : {static_cast<TokenList*>(units.get()), transient.get(), deadUnits.get()}) {
        if (!list) continue;
        while (Token* t = list->GetFirst()) {
            list->Remove(t);
            if (!static_cast<Unit*>(t)->group) loose.insert(t);
        }
    }
    for (Token* t : loose) delete t;
    units.reset();
    transient.reset();
    deadUnits.reset();
    players.reset();
    ai.reset();
    map.reset();
}

// ---------------------------------------------------------------- SaveWorld

namespace {

void WriteRunningLinks(CArchive& ar, SaveContext& ctx) {
    ar << kRunningLinksMark;
    // The units in play in the order they act, which a load cannot tell
    // from the players' groups.
    WriteList(ar, g_serverMap && g_serverAI ? g_unitList : nullptr);
    // Written in full when no list above held them: a summon reuses them.
    WriteList(ar, g_transientUnitList);
    TokenIterator it;
    if (g_transientUnitList)
        for (Token* t = it.First(g_transientUnitList); t; t = it.Next()) ar << static_cast<Unit*>(t)->summoner;
    ar << static_cast<int32_t>(ctx.sources.size());
    for (const auto& [holder, source] : ctx.sources) ar << SavedAddressOf(holder) << SavedAddressOf(source);
}

void ReadRunningLinks(CArchive& ar, LoadedWorld& w) {
    // In place of the list made from the players' units (which it does not own).
    w.units = std::make_unique<UnitList>();
    ReadList(ar, *w.units, RUNTIME_CLASS(Unit), "units in play", false);
    if (!w.mapRunning && w.units->GetCount() != 0) save::Damaged(ar, "units in play", "listed with no map running");
    ReadList(ar, *w.transient, RUNTIME_CLASS(Unit), "transient units", false);
    TokenIterator it;
    for (Token* t = it.First(w.transient.get()); t; t = it.Next()) ar >> static_cast<Unit*>(t)->summoner;
    int32_t n = 0;
    ar >> n;
    if (n < 0 || static_cast<uint32_t>(n) > CArchive::kMaxCount) save::Damaged(ar, "sources", std::to_string(n) + " entries");
    for (int32_t i = 0; i < n; ++i) {
        uint32_t holderAddress = 0, sourceAddress = 0;
        ar >> holderAddress >> sourceAddress;
        Token* holder = save::RelinkToken(holderAddress, nullptr, "source holder");
        Unit* source = save::RelinkAs<Unit>(sourceAddress, RUNTIME_CLASS(Unit), "source");
        if (auto* e = dynamic_cast<Effect*>(holder))
            e->source = source;
        else if (auto* carrier = dynamic_cast<SpellEffect*>(holder))
            carrier->source = source;
        else
            save::Damaged(ar, "sources", "entry " + std::to_string(i) + " names no carrier or effect");
    }
}

// The group form leaves the quest marks out; they are the switches of the
// group's outpost, which its form keeps.
void RestoreGroupMarks(const MapObjectList& buildings) {
    TokenIterator it;
    for (Token* t = it.First(buildings); t; t = it.Next()) {
        Building* b = AsBuilding(t);
        if (!b || !b->IsOutpost() || !t->owner || !t->owner->groups) continue;
        const auto* outpost = static_cast<const Outpost*>(b);
        UnitGroup* group = nullptr;
        for (UnitGroup* g : t->owner->groups->Groups())
            if (g->number == outpost->groupId) group = g;
        if (!group) continue;
        group->questMarkA = outpost->groupFlag4;
        group->questMarkB = outpost->groupFlag8;
    }
}

bool HoldsRunningState(const Unit& u) {
    return u.noReward != 0 || !u.killTally.empty() || u.questFlags != std::array<int32_t, 3>{};
}

void SerializeAssortment(CArchive& ar, ShopAssortmentRow& row) {
    save::Fields(ar, row.minPrice, row.maxPrice, row.count, row.stackBound, row.categoryMask);
}

void WriteBuildingState(CArchive& ar, Building& b) {
    ar << SavedAddressOf(&b);
    b.effects.Serialize(ar);
    if (Shop* shop = dynamic_cast<Shop*>(&b)) {
        ar << static_cast<uint8_t>(kShopState);
        for (ShopAssortmentRow& row : shop->assortment) SerializeAssortment(ar, row);
        ar << shop->stock->restockDue;
        for (const CMultiShopShelf& shelf : shop->stock->shelves) {
            ar << shelf.number << static_cast<int32_t>(shelf.items.size());
            for (const Item* item : shelf.items) ar << static_cast<const CObject*>(item);
        }
    } else if (const Inn* inn = AsInn(&b)) {
        ar << static_cast<uint8_t>(kInnState);
        ar << inn->deliveryItem << inn->lowTypeQuests << inn->midTypeQuests << inn->highTypeQuests << inn->raiseQuests;
    } else if (b.IsOutpost()) {
        // The garrison units whose bodies are gone are in no list the forms
        // write: without them here the garrison comes back short.
        ar << static_cast<uint8_t>(kOutpostState);
        WriteList(ar, &static_cast<Outpost&>(b).parked);
    } else {
        ar << static_cast<uint8_t>(kPlainState);
    }
}

bool HoldsBuildingState(Token* t) {
    const Building* b = AsBuilding(t);
    return !t->effects.IsEmpty() || dynamic_cast<Shop*>(t) || AsInn(t) || (b && b->IsOutpost());
}

void WriteRunningState(CArchive& ar, SaveContext& ctx) {
    ar << kRunningStateMark;
    std::vector<const Unit*> units;
    for (const Unit* u : ctx.units)
        if (HoldsRunningState(*u)) units.push_back(u);
    ar << static_cast<int32_t>(units.size());
    for (const Unit* u : units) {
        ar << SavedAddressOf(u);
        for (int32_t flag : u->questFlags) ar << flag;
        ar << u->noReward;
        const size_t n = std::min(u->killTally.size(), kMaxKillTally);
        ar << static_cast<uint8_t>(n);
        for (size_t i = u->killTally.size() - n; i < u->killTally.size(); ++i) ar << u->killTally[i];
    }
    std::vector<const SpellEffect*> carriers;
    for (const SpellEffect* c : ctx.carriers)
        if (c->seenMask || c->reportedMask) carriers.push_back(c);
    ar << static_cast<int32_t>(carriers.size());
    for (const SpellEffect* c : carriers) ar << SavedAddressOf(c) << c->seenMask << c->reportedMask;
    std::vector<Building*> buildings;
    TokenIterator it;
    if (g_serverMap && g_serverAI && g_world.buildings)
        for (Token* t = it.First(g_world.buildings); t; t = it.Next())
            if (HoldsBuildingState(t)) buildings.push_back(static_cast<Building*>(t));
    ar << static_cast<int32_t>(buildings.size());
    for (Building* b : buildings) WriteBuildingState(ar, *b);
}

int32_t ReadStateCount(CArchive& ar, const char* what) {
    int32_t n = 0;
    ar >> n;
    if (n < 0 || static_cast<uint32_t>(n) > CArchive::kMaxCount) save::Damaged(ar, what, std::to_string(n) + " entries");
    return n;
}

// The saved address of an object read before, as the named kind.
template <class T>
T* ReadStateHolder(CArchive& ar, const CRuntimeClass* cls, const char* what, const char* kind) {
    uint32_t address = 0;
    ar >> address;
    auto* held = save::RelinkAs<T>(address, cls, what);
    if (!held) save::Damaged(ar, what, "address " + std::to_string(address) + " names no " + kind + " read");
    return held;
}

void ReadBuildingState(CArchive& ar) {
    auto* b = ReadStateHolder<Building>(ar, RUNTIME_CLASS(Building), "building state", "building");
    b->effects.Serialize(ar);
    uint8_t kind = 0;
    ar >> kind;
    Shop* shop = dynamic_cast<Shop*>(b);
    Inn* inn = AsInn(b);
    // An older save wrote an outpost as a plain building, without its parked units.
    const bool outpost = b->IsOutpost() && kind == kOutpostState;
    if (kind != (shop ? kShopState : inn ? kInnState : kPlainState) && !outpost)
        save::Damaged(ar, "building state", "state " + std::to_string(kind) + " of building " + std::to_string(b->id));
    if (outpost) {
        Outpost& o = static_cast<Outpost&>(*b);
        DeleteTokens(&o.parked);
        ReadOwnedList(ar, o.parked, RUNTIME_CLASS(Unit), "outpost garrison");
    }
    if (shop) {
        for (ShopAssortmentRow& row : shop->assortment) {
            SerializeAssortment(ar, row);
            // A restock draws this many goods: a count from the file must not
            // make it run for ever.
            if (row.count < 0 || row.count > kMaxShelfGoods || row.stackBound < 0 || row.stackBound > kMaxShelfGoods)
                save::Damaged(ar, "shop assortment",
                              std::to_string(row.count) + " goods in stacks of " + std::to_string(row.stackBound));
        }
        ar >> shop->stock->restockDue;
        for (size_t i = 0; i < shop->stock->shelves.size(); ++i) {
            CMultiShopShelf& shelf = shop->stock->shelves[i];
            ar >> shelf.number;
            const int32_t n = ReadStateCount(ar, "shop shelf");
            for (Item* item : shelf.items) delete item;
            shelf.items.clear();
            for (int32_t k = 0; k < n; ++k) {
                auto* item = static_cast<Item*>(save::ReadOwned(ar, RUNTIME_CLASS(Item), "shop shelf"));
                if (!item) save::Damaged(ar, "shop shelf", "item " + std::to_string(k) + " null");
                item->shelf = static_cast<uint8_t>(i + 1);
                shelf.items.push_back(item);
            }
        }
    } else if (inn) {
        ar >> inn->deliveryItem >> inn->lowTypeQuests >> inn->midTypeQuests >> inn->highTypeQuests >> inn->raiseQuests;
    }
}

void ReadRunningState(CArchive& ar) {
    for (int32_t i = 0, n = ReadStateCount(ar, "unit state"); i < n; ++i) {
        Unit* u = ReadStateHolder<Unit>(ar, RUNTIME_CLASS(Unit), "unit state", "unit");
        for (int32_t& flag : u->questFlags) ar >> flag;
        ar >> u->noReward;
        uint8_t kills = 0;
        ar >> kills;
        if (kills > kMaxKillTally) save::Damaged(ar, "unit state", std::to_string(kills) + " kills in a tally of 5");
        u->killTally.assign(kills, 0);
        for (uint32_t& entry : u->killTally) ar >> entry;
    }
    for (int32_t i = 0, n = ReadStateCount(ar, "carrier state"); i < n; ++i) {
        auto* c = ReadStateHolder<SpellEffect>(ar, RUNTIME_CLASS(SpellEffect), "carrier state", "carrier");
        ar >> c->seenMask >> c->reportedMask;
    }
    for (int32_t i = 0, n = ReadStateCount(ar, "building state"); i < n; ++i) ReadBuildingState(ar);
}

void WriteKeptSacks(CArchive& ar) {
    ar << kKeptSacksMark;
    std::vector<const Sack*> kept;
    TokenIterator it;
    if (g_serverMap && g_serverAI && g_world.sacks)
        for (Token* t = it.First(g_world.sacks); t; t = it.Next())
            if (static_cast<const Sack*>(t)->permanent) kept.push_back(static_cast<const Sack*>(t));
    ar << static_cast<int32_t>(kept.size());
    for (const Sack* s : kept) ar << SavedAddressOf(s);
}

void ReadKeptSacks(CArchive& ar) {
    for (int32_t i = 0, n = ReadStateCount(ar, "kept sacks"); i < n; ++i)
        ReadStateHolder<Sack>(ar, RUNTIME_CLASS(Sack), "kept sacks", "sack")->permanent = 1;
}

}  // namespace

void SaveWorld(CArchive& ar) {
    SaveContext ctx;
    struct Current {
        explicit Current(SaveContext* c) { g_save = c; }
        ~Current() { g_save = nullptr; }
    } current(&ctx);
    // Addresses numbered in the order objects are met: one world, one file.
    Services().SavedAddressClear();
    if (g_playerList) {
        g_playerList->Serialize(ar);
    } else {
        PlayerList none;
        none.Serialize(ar);
    }
    WriteList(ar, g_world.deadUnits);
    const bool running = g_serverMap && g_serverAI;
    ar << static_cast<uint8_t>(running ? 1 : 0);
    if (running) {
        WriteList(ar, g_world.buildings);
        WriteList(ar, g_world.effects);
        g_serverMap->Serialize(ar);
        g_serverAI->Serialize(ar);
        WriteList(ar, g_world.sacks);
        WriteList(ar, &g_world.virtualCasters);
    }
    WriteRunningLinks(ar, ctx);
    WriteRunningState(ar, ctx);
    WriteKeptSacks(ar);
    ar << kEndMark << kEndMark;
}

// ---------------------------------------------------------------- LoadWorld

namespace {

void ReadWorld(CArchive& ar, const WorldLoadSetup& setup, LoadedWorld& w, LoadContext& ctx) {
    ctx.step = "PlayerList";
    w.players = std::make_unique<PlayerList>();
    w.players->Serialize(ar);
    ctx.step = "dead bodies";
    w.deadUnits = std::make_unique<TokenList>();
    ReadList(ar, *w.deadUnits, RUNTIME_CLASS(Unit), "dead bodies", false);
    // A hero lying among the dead is known only now.
    for (Player* p : w.players->Players()) p->RelinkHero();
    ctx.step = "map flag";
    uint8_t running = 0;
    ar >> running;
    if (running > 1) save::Damaged(ar, ctx.step, "value " + std::to_string(running));
    w.mapRunning = running != 0;
    if (w.mapRunning) {
        w.units = std::make_unique<UnitList>();
        for (Player* p : w.players->Players()) {
            TokenIterator it;
            for (Token* t = it.First(p->units); t; t = it.Next())
                if (!(static_cast<Unit*>(t)->flags & kOffMap)) w.units->Add(t);
        }
        w.buildings = std::make_unique<MapObjectList>();
        w.effects = std::make_unique<EffectList>();
        w.sacks = std::make_unique<MapObjectList>();
        ctx.step = "buildings";
        ReadOwnedList(ar, *w.buildings, RUNTIME_CLASS(Building), "buildings");
        ctx.step = "effects";
        ReadOwnedList(ar, *w.effects, RUNTIME_CLASS(SpellEffect), "effects");
        ctx.step = "ServerMap";
        w.map.reset(setup.makeServerMap ? setup.makeServerMap() : new ServerMap);
        if (!w.map) save::Damaged(ar, ctx.step, "the map file cannot be built");
        w.map->Serialize(ar);
        ctx.step = "ServerAI";
        w.ai = std::make_unique<ServerAI>(w.map.get(), w.players.get());
        w.ai->Serialize(ar);
        ctx.step = "sacks";
        ReadOwnedList(ar, *w.sacks, RUNTIME_CLASS(Sack), "sacks");
        ctx.step = "casters";
        ReadOwnedList(ar, w.virtualCasters, RUNTIME_CLASS(VirtualCaster), "casters");
    }
    ctx.step = "running links";
    w.transient = std::make_unique<TokenList>();
    uint32_t mark1 = 0, mark2 = 0;
    ar >> mark1;
    if (mark1 == kRunningLinksMark) {
        ReadRunningLinks(ar, w);
        ar >> mark1;
    }
    if (mark1 == kRunningStateMark) {
        ctx.step = "running state";
        ReadRunningState(ar);
        ar >> mark1;
    }
    if (mark1 == kKeptSacksMark) {
        ctx.step = "kept sacks";
        ReadKeptSacks(ar);
        ar >> mark1;
    }
    ctx.step = "end mark";
    ar >> mark2;
    if (mark1 != kEndMark || mark2 != kEndMark) save::Damaged(ar, ctx.step, "not 0xBADFACE1 twice");

    ctx.step = "relink";
    // A position saved without a map takes the map in play: the fresh one,
    // never the running world's.
    struct MapSwap {
        ServerMap* running;
        explicit MapSwap(ServerMap* fresh) : running(g_serverMap) {
            if (fresh) g_serverMap = fresh;
        }
        ~MapSwap() { g_serverMap = running; }
    } swap(w.map.get());
    // Every token once, the units of every player first (off the map ones
    // too: their links are in the file as well).
    std::unordered_set<Token*> done;
    ServerMap* const map = w.map.get();
    auto relink = [&done, &ar, map](Token* t) {
        if (!t || !done.insert(t).second) return;
        t->Relink();
        // The map pointer is looked up untyped: anything but the map is damage.
        if (t->position && t->position->map && t->position->map != map)
            save::Damaged(ar, "relink", "token " + std::to_string(t->id) + ": its position names no map");
    };
    for (Player* p : w.players->Players()) {
        TokenIterator it;
        for (Token* t = it.First(p->units); t; t = it.Next()) relink(t);
    }
    for (TokenList* list : {static_cast<TokenList*>(w.units.get()), w.deadUnits.get(), w.transient.get()}) {
        TokenIterator it;
        for (Token* t = it.First(list); t; t = it.Next()) relink(t);
    }
    if (w.mapRunning) {
        for (TokenList* list : {static_cast<TokenList*>(w.buildings.get()), static_cast<TokenList*>(w.sacks.get()),
                                &w.virtualCasters}) {
            TokenIterator it;
            for (Token* t = it.First(list); t; t = it.Next()) relink(t);
        }
        w.map->RefreshTileEntries();
        w.ai->LinkDiplomacyTable();
        w.effects->Relink();
        RestoreGroupMarks(*w.buildings);
    }
    // What no list reaches (the items in packs and sacks, the effects on
    // units and items) takes its map too; relinking a position twice is harmless.
    for (Token* t : ctx.tokens) {
        if (!t->position) continue;
        t->position->Relink();
        if (t->position->map && t->position->map != map)
            save::Damaged(ar, "relink", "token " + std::to_string(t->id) + ": its position names no map");
    }
    if (!w.mapRunning) {
        for (Player* p : w.players->Players()) {
            TokenIterator it;
            for (Token* t = it.First(p->units); t; t = it.Next()) {
                auto* u = static_cast<Unit*>(t);
                u->lastAttacker = nullptr;
                u->reservedLink = nullptr;
                u->actionTarget = nullptr;
            }
        }
    }
    w.ids = std::move(ctx.ids);
}

// The services a load runs under: its own relink table and id bitmap (so
// objects made and freed while reading take and give back no id of the
// running world), no reports; the fields and the log are the server's.
class LoadServices : public NullServerServices {
public:
    explicit LoadServices(ServerServices& server) : server_(server) {}
    GameServerFields& Fields() override { return server_.Fields(); }
    void ServerLogString(std::string text) override { server_.ServerLogString(std::move(text)); }
    void ServerTrace(const std::string& text, int level) override { server_.ServerTrace(text, level); }
    Spell* GetSpellPrototype(int id) override { return server_.GetSpellPrototype(id); }
    // The one entry made without a kind is the server map's own. Every
    // object saved has an address of its own: a second entry would leave
    // the first one's kind on another object.
    void RelinkAdd(uint32_t savedAddress, void* object) override {
        if (NullServerServices::RelinkFind(savedAddress)) {
            const std::string what = "address " + std::to_string(savedAddress) + " names two objects";
            if (g_load && g_load->ar) save::Damaged(*g_load->ar, g_load->step, what);
            throw CArchiveException(CArchiveException::badIndex, {}, what);
        }
        Kinds().emplace(savedAddress, save::RelinkKind::kServerMap);
        NullServerServices::RelinkAdd(savedAddress, object);
    }

private:
    ServerServices& server_;
};

// Sets the world's globals to none for its lifetime, then puts them back.
class HiddenWorld {
public:
    HiddenWorld()
        : ai_(g_serverAI), map_(g_serverMap), players_(g_playerList), units_(g_unitList),
          transient_(g_transientUnitList), dead_(g_world.deadUnits), buildings_(g_world.buildings),
          effects_(g_world.effects), sacks_(g_world.sacks) {
        g_serverAI = nullptr;
        g_serverMap = nullptr;
        g_playerList = nullptr;
        g_unitList = nullptr;
        g_transientUnitList = nullptr;
        g_world.deadUnits = nullptr;
        g_world.buildings = nullptr;
        g_world.effects = nullptr;
        g_world.sacks = nullptr;
    }
    ~HiddenWorld() {
        g_serverAI = ai_;
        g_serverMap = map_;
        g_playerList = players_;
        g_unitList = units_;
        g_transientUnitList = transient_;
        g_world.deadUnits = dead_;
        g_world.buildings = buildings_;
        g_world.effects = effects_;
        g_world.sacks = sacks_;
    }
    HiddenWorld(const HiddenWorld&) = delete;
    HiddenWorld& operator=(const HiddenWorld&) = delete;

private:
    ServerAI* ai_;
    ServerMap* map_;
    PlayerList* players_;
    UnitList* units_;
    TokenList* transient_;
    TokenList* dead_;
    MapObjectList* buildings_;
    EffectList* effects_;
    MapObjectList* sacks_;
};

}  // namespace

bool LoadWorld(CArchive& ar, const WorldLoadSetup& setup, LoadedWorld& out, std::string* error) {
    LoadContext ctx;
    ctx.ar = &ar;
    LoadContext* outer = g_load;
    g_load = &ctx;
    LoadServices loadServices(Services());
    ServerServices* server = InstallServices(&loadServices);
    Kinds().clear();
    Pending().clear();
    Marks().clear();
    // Making objects draws random numbers; a refused load must not have.
    const uint32_t random = GetRandomState();
    auto fresh = std::make_unique<LoadedWorld>();
    bool ok = true;
    // Half-read objects are freed while the read unwinds, and their
    // destructors tidy the world they think they are in: with the running
    // world out of sight they cannot touch it.
    std::optional<HiddenWorld> hide(std::in_place);
    try {
        ReadWorld(ar, setup, *fresh, ctx);
        if (!Pending().empty())
            save::Damaged(ar, "relink", std::to_string(Pending().size()) + " objects named but held by nothing");
    } catch (const CArchiveException& e) {
        ok = false;
        if (error) {
            const std::string file = FileOf(ar).empty() ? std::string("world") : FileOf(ar);
            const std::string detail = e.what();
            *error = file + ": " + (detail.find(" at offset ") != std::string::npos
                                        ? detail
                                        : ctx.step + ": " + detail + OffsetText(ar));
        }
    } catch (const CException& e) {
        ok = false;
        if (error) *error = FileOf(ar) + ": " + ctx.step + ": " + e.what();
    } catch (const std::exception& e) {
        ok = false;
        if (error) *error = FileOf(ar) + ": " + ctx.step + ": " + e.what();
    }
    Kinds().clear();
    g_load = outer;
    // A refused world's units may still name what nothing holds (a cast item
    // met first there), so the world goes first; nothing else frees these.
    if (!ok) fresh.reset();
    for (CObject* o : Pending()) delete o;
    Pending().clear();
    Marks().clear();
    hide.reset();
    InstallServices(server);
    if (!ok) {
        SeedRandomWith(random);
        return false;
    }
    out.Take(*fresh);
    return true;
}

void LoadedWorld::Take(LoadedWorld& other) {
    players = std::move(other.players);
    deadUnits = std::move(other.deadUnits);
    mapRunning = other.mapRunning;
    buildings = std::move(other.buildings);
    effects = std::move(other.effects);
    sacks = std::move(other.sacks);
    while (Token* t = other.virtualCasters.GetFirst()) {
        other.virtualCasters.Remove(t);
        virtualCasters.Add(t);
    }
    map = std::move(other.map);
    ai = std::move(other.ai);
    units = std::move(other.units);
    transient = std::move(other.transient);
    ids = std::move(other.ids);
}
