/*
 * Turns a parsed map file into a running world: players, grid, server AI, buildings, units,
 * spells, item bags and guard outposts, in that order. LoadFile drives the steps and their order
 * matters, since later ones find earlier results through the world's global lists, by player
 * number, file number or group number. A record that cannot be used is mostly skipped with a
 * warning, while a map that cannot be used at all is refused before the grid replaces the running
 * one. After loading, the same object still serves the world with random sacks, drop locations and
 * the inns' listeners.
 */
#include "worldmap/map_loader.h"

#include <algorithm>
#include <cstdio>

#include "platform/file.h"
#include "resources/random.h"
#include "resources/res_file.h"
#include "resources/static_data.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/effect.h"
#include "world/humanoid.h"
#include "world/inn.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/item_stock.h"
#include "world/player.h"
#include "world/quest.h"
#include "world/shop.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/building_listener.h"
#include "worldmap/map_file.h"
#include "worldmap/map_loader_text.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

using map_loader_text::Format;

// What every generated side fields, in turn.
const char* const kArmy[] = {"Goblin", "Orc", "Wolf", "Goblin_Archer", "Troll"};

// Camp of each generated side, tiles from the play area's centre.
constexpr int kCamp[4][2] = {{-8, 0}, {8, 0}, {0, -8}, {0, 8}};

// Instants of this type or above are left out when InstantIndexAt counts positions.
constexpr int32_t kPresetType = 65538;
constexpr uint32_t kHeroRecord = 0x10;
constexpr uint32_t kEliminationWatch = 2;
constexpr int kInnListenerRange = 4;
constexpr int kTeleport = 23;

// Shared by LoadPlayers and RestoreEliminationWatches, so both derive the watch from the record in
// the same way.
int32_t WatchedForElimination(const CPlayer& record) {
    return (static_cast<uint32_t>(record.flags) & kEliminationWatch) ? 1 : 0;
}

// The loader whose ScatterRandomSacks the world's sack pass calls.
MapLoader* g_sackScatterer = nullptr;

bool Exists(const std::string& gamePath) {
    CResFile f;
    return f.Open(gamePath.c_str(), CFile::modeRead);
}


const char* StatusMessage(int status) {
    switch (status) {
    case 1: return "File not found";
    case 2: return "Not a map file";
    case 3: return "Wrong block number";
    case 4: return "Map version too new (update loader!)";
    case 5: return "Tiles block not found";
    case 6: return "Altitudes block not found";
    default: return "Unknown error";
    }
}

enum class BuildingClass { kPlain, kShop, kInn, kPointer };

// Each string is a set of kind numbers written as characters: kind 67 is the code of C, so it is
// an inn. Kind 0 ends the strings and matches none, which makes it a plain building, as is any
// number in no set.
BuildingClass ClassOfKind(int kind) {
    static const char kShops[] = "\"#]^_ijk";
    static const char kInns[] = "CDEcdeopq";
    static const char kPointers[] = "FGHIJK";
    auto in = [kind](const char* set) {
        for (const char* c = set; *c; ++c)
            if (kind == static_cast<unsigned char>(*c)) return true;
        return false;
    };
    if (in(kShops)) return BuildingClass::kShop;
    if (in(kInns)) return BuildingClass::kInn;
    if (in(kPointers)) return BuildingClass::kPointer;
    return BuildingClass::kPlain;
}

// The index in the AI's instant table of the first-list record at position
// n: the instants among the records before it.
int32_t InstantIndexAt(const MapFile& map, uint32_t n) {
    // The end is capped at the table's size, so a position past it counts the whole table. With
    // types 5, 65538 and 7, position 2 gives 1: the preset in the middle takes no index.
    const size_t end = std::min<size_t>(n, map.instants.size());
    int32_t count = 0;
    for (size_t i = 0; i < end; ++i)
        if (map.instants[i].type < kPresetType) ++count;
    return count;
}

Unit* AsUnit(Token* token) { return token && token->IsUnit() ? static_cast<Unit*>(token) : nullptr; }

// An effect of an item's enchantment, or null for a code the effect table
// does not have.
Effect* MakeEffect(uint32_t code, int32_t amount) {
    // The range is tested on the full code before it is cut to a byte, so a large code cannot pass
    // as a small one. The caller owns the new effect.
    if (code == 0 || code >= kEffectCodeCount) return nullptr;
    auto* e = new Effect;
    e->code = static_cast<uint8_t>(code);
    e->amount = amount;
    return e;
}

// Item classes 1 to 13 can be worn; LoadSpellbooks puts other items in the pack even when the map
// marks them as worn.
bool WornKind(const Item& item) {
    const int c = item.GetCodeClass();
    return c >= 1 && c <= 13;
}

}  // namespace

MapLoader::MapLoader(ServerAI* ai, PlayerList* players) : ai_(ai), players_(players) {}

MapLoader::~MapLoader() {
    DropListeners();
    // Only the loader that is still installed removes the hook, so destroying an older loader
    // leaves a newer one's hook in place.
    if (g_sackScatterer == this) {
        g_sackScatterer = nullptr;
        GetWorldRules().scatterRandomSacks = nullptr;
    }
}

int MapLoader::Load(const std::string& name) {
    // The scenario folder is used when it is asked for or when a map number is set. Otherwise the
    // name is taken as given, and the folder is tried only if nothing is found there, so a file at
    // the plain path wins over a scenario of the same name.
    std::string path = scenarioFolder || mapNumber > 0 ? "Scenario\\" + name : name;
    if (!scenarioFolder && mapNumber <= 0 && !Exists(path) && Exists("Scenario\\" + name)) path = "Scenario\\" + name;
    MapFile file(path.c_str());
    return LoadFile(file, path);
}

int MapLoader::LoadFile(MapFile& file, const std::string& path) {
    error.clear();
    title.clear();
    // Every refusal ends here: the text is kept in error, logged, and 1 is returned. Success
    // returns 0.
    auto refuse = [&](const char* message, const std::string& reason) {
        error = std::string("Map error :") + message + ", in " + path;
        if (!reason.empty()) error += " (" + reason + ")";
        ServerLogString(error);
        return 1;
    };
    if (!file.HasLoaded()) return refuse(StatusMessage(file.status), file.GetError());
    if (g_staticData.GetRowCount(CStaticData::Units) <= 1) return refuse("Unknown error", "the static data is not loaded");
    PlayerList* players = Players();
    if (!players) return refuse("Unknown error", "the server has no player list");
    // The grid is built before anything of the world changes, so a map it
    // refuses leaves the running world as it was.
    CreateWorldLists();
    // The unique_ptr owns the grid until release() below, so a refusal frees it.
    auto grid = std::make_unique<ServerMap>(file, g_unitList);
    if (!grid->IsBuilt()) return refuse("Unknown error", path + ": " + grid->GetBuildError());

    GameServerFields& f = ServerFields();
    // Set before LoadPlayers, because that step, FindMapPlayer and LoadUnits all read it to choose
    // between the single-player and the multiplayer rules.
    f.multiplayer = file.playerSlots > 1;
    if (file.playerSlots <= 1 && warnOfOneSlot)
        ServerLogString("Warning - " + path + " has one player slot: a single-player map, played by the "
                        "single-player rules (no hero files are kept; the single-player requests are the local "
                        "player's, refused to remote players); serve a multiplayer map");
    title = file.name.IsEmpty() ? path : file.name.str();
    f.minHeroExperience = file.minExperience;
    f.maxHeroExperience = file.maxExperience;
    // A maximum below the minimum is taken as no limit: 500 to 0 becomes 0 to 1000000000.
    if (file.maxExperience < file.minExperience) {
        f.minHeroExperience = 0;
        f.maxHeroExperience = 1000000000;
    }

    // Buildings and units of one load share this set. Buildings are loaded first, so on a clash
    // the building keeps the number and the unit is skipped.
    numbersTaken_.clear();
    LoadPlayers(file);
    g_serverMap = grid.release();
    // The AI must exist before the buildings and the diplomacy: inn listeners are given g_serverAI
    // and ApplyDiplomacy writes into its table. It follows LoadPlayers so that it starts with the
    // map's players in the list.
    g_serverAI = new ServerAI(g_serverMap, players);
    ai_ = nullptr;
    if (sides.seed) g_serverAI->random.Seed(*sides.seed);
    if (world) world->CreateMapLists();
    LoadBuildings(file);
    ApplyDiplomacy(file);
    LoadUnits(file);
    // The marking needs the computer sides' units, which are loaded now.
    if (f.multiplayer) MarkSelfKills();
    // A map with any unit records gets no generated sides, even if none of those units could be
    // placed.
    if (file.units.empty()) PlaceSides();
    LoadScript(file, 1);
    // Needs both buildings and units in their lists, since spells, casters and bags name their
    // holders by file number.
    LoadSpellbooks(file);
    // Runs after LoadUnits because an outpost is built from a group's units and their positions.
    if (f.multiplayer) CreateGroupOutposts(file);
    f.singlePlayerShop = !f.multiplayer;
    InstallSackScatterer();
    return 0;
}

void MapLoader::InstallSackScatterer() {
    g_sackScatterer = this;
    // The hook goes through the global and not a captured pointer, so installing another loader
    // redirects it and a cleared global makes the call do nothing.
    GetWorldRules().scatterRandomSacks = [](int count) {
        if (g_sackScatterer) g_sackScatterer->ScatterRandomSacks(count);
    };
}

void MapLoader::Reset() {
    mapNumber = 0;
    idTable.clear();
    dropLocations.clear();
    DropListeners();
}

// Each listener leaves the list it joined, or finds that list gone already:
// the global list may be torn down first at exit.
void MapLoader::DropListeners() { listeners_.clear(); }

int MapLoader::GetMapWidth() const { return g_serverMap ? g_serverMap->width : 0; }

// ---------------------------------------------------------------- players

void MapLoader::LoadPlayers(const MapFile& map) {
    PlayerList* players = Players();
    if (!players) return;
    // Only the first record of a single-player map belongs to the local player; the other records
    // become computer players, as do all records of a multiplayer map.
    const bool single = !ServerFields().multiplayer;
    for (size_t i = 0; i < map.players.size(); ++i) {
        const CPlayer* record = map.players[i].get();
        // An empty slot is passed over but still uses up its number: with records 0 and 2 present,
        // the players get map numbers 1 and 3.
        if (!record) continue;
        const int number = static_cast<int>(i) + 1;
        const bool local = single && number == 1;
        Player* p = nullptr;
        // A lone player already in the list is taken as the local one and keeps its name; only the
        // map's side, colour and watch are set on it below. With any other count a new player is
        // made.
        if (local && players->GetCount() == 1) {
            p = players->GetFirst();
        } else {
            p = new Player;
            p->name = record->name.str();
            p->isComputer = local ? 0 : 1;
            p->sideOfTheMap = local;
            p->mapNumber = number;
            // The list did not take the player, so it is deleted here. Buildings and units of that
            // number will then find no owner.
            if (!players->AddPlayer(p)) {
                delete p;
                Warn(Format("Can't add player %d.", number));
                continue;
            }
        }
        p->mapNumber = number;
        // Sides count from 1 while the file's colours count from 0: colour 0 becomes side 1.
        p->side = static_cast<uint8_t>(record->colour + 1);
        // The side is the colour its units are drawn in; reports send it less one.
        p->colour = p->side;
        p->isComputer = local ? 0 : 1;
        p->eliminationWatch = WatchedForElimination(*record);
    }
}

// Sets only the watch on players that exist already. As FindMapPlayer does the lookup, a
// multiplayer map reaches its computer players alone.
void MapLoader::RestoreEliminationWatches(const MapFile& map) {
    for (size_t i = 0; i < map.players.size(); ++i)
        if (const CPlayer* record = map.players[i].get())
            if (Player* p = FindMapPlayer(static_cast<int>(i) + 1)) p->eliminationWatch = WatchedForElimination(*record);
}

Player* MapLoader::FindMapPlayer(int number) const {
    PlayerList* players = Players();
    if (!players) return nullptr;
    // Narrowed to 16 bits before the comparison. In multiplayer human players are passed over, so
    // a human whose number happens to match does not receive the map's units. The first match in
    // list order is returned.
    const int16_t wanted = static_cast<int16_t>(number);
    const bool multiplayer = ServerFields().multiplayer;
    for (Player* p : players->Players())
        if (p->mapNumber == wanted && (!multiplayer || p->isComputer)) return p;
    return nullptr;
}

bool MapLoader::TakeNumber(const std::string& what, int64_t number) {
    // The last number is the one that still fits in 16 bits once kMapObjectIdBase is added to it.
    constexpr int64_t kLastNumber = 0xFFFF - kMapObjectIdBase;
    if (number < 0 || number > kLastNumber) {
        Warn(what + Format(" %d has a number outside 0..40959; skipped.", static_cast<int>(number)));
        return false;
    }
    // The number stays taken even if the caller later fails to place the object, so a later record
    // with the same number is skipped too.
    if (!numbersTaken_.insert(number).second) {
        Warn(what + Format(" %d has the number of an earlier unit or building; skipped.", static_cast<int>(number)));
        return false;
    }
    return true;
}

void MapLoader::ApplyDiplomacy(const MapFile& map) {
    PlayerList* players = Players();
    if (!players || !g_serverAI) return;
    DiplomacyTable& table = g_serverAI->diplomacyTable;
    for (Player* p : players->Players()) {
        // Player id 1 reads record 0. An id of 0 would wrap to a huge index, which the test below
        // keeps out.
        const size_t record = static_cast<size_t>(p->id) - 1;
        if (p->id >= 1 && record < map.players.size() && map.players[record])
            for (int i = 0; i < 16; ++i)
                table.SetEntry(p->id, i + 1, static_cast<uint8_t>(map.players[record]->relations[static_cast<size_t>(i)]));
        // Written after the sixteen relations, so it replaces whatever the record says about the
        // player's view of itself.
        table.SetEntry(p->id, p->id, DiplomacyTable::kSelf);
    }
}

void MapLoader::MarkSelfKills() {
    PlayerList* players = Players();
    Player* self = players ? players->FindByName("Self") : nullptr;
    if (!self || !g_serverAI) return;
    for (Player* q : players->Players()) {
        if (!q->isComputer) continue;
        // Any of the low three bits set in a side's entry towards Self exempts that side. Where
        // all three are clear, each unit it has at this moment is marked as giving no reward,
        // which is why units must be loaded first. Without a player named Self nothing is marked.
        if (g_serverAI->diplomacyTable.Entry(q->id, self->id) & 0x07) continue;
        TokenIterator it;
        for (Token* t = it.First(q->units); t; t = it.Next())
            if (Unit* u = AsUnit(t)) u->noReward = 1;
    }
}

// ---------------------------------------------------------------- buildings

void MapLoader::LoadBuildings(MapFile& map) {
    if (!g_serverMap || !g_buildingList) return;
    for (const MapObjectRecord& o : map.objects) {
        if (o.x >= g_serverMap->width || o.y >= g_serverMap->height) {
            Warn(Format("Building %d stands off the map at (%d, %d).", o.number, o.x, o.y));
            continue;
        }
        // Taken after the bounds test, so a building off the map does not use up its number.
        if (!TakeNumber("Building", o.number)) continue;
        const MapPos pos(o.x, o.y, g_serverMap);
        // A building kind is a byte; a wider one names no building (cut to
        // its low byte it would raise another, which the client never draws).
        const uint8_t kind = o.kind <= 0xFF ? static_cast<uint8_t>(o.kind) : 0;
        if (o.kind > 0xFF) Warn(Format("Building %d has kind %d, which no building has.", o.number, o.kind));
        // Gets the uncut kind, so a number above 255 falls in no set and becomes a plain building
        // of kind 0 instead of a shop or inn that shares its low byte.
        const BuildingClass cls = ClassOfKind(o.kind);
        Building* b = nullptr;
        if (cls == BuildingClass::kShop) {
            auto* shop = new Shop(kind, pos);
            for (const MapShopRecord& r : map.shops) {
                // The first record for this shop is used and the search stops there; for pointers
                // and inns below, a later matching record overrides an earlier one.
                if (r.buildingNumber != static_cast<uint32_t>(o.number)) continue;
                for (size_t k = 0; k < 4; ++k) {
                    // A restock draws this many goods: a shelf beyond what a
                    // save can hold (or below zero) is left empty, not drawn
                    // for ever.
                    if (r.counts[k] < 0 || r.counts[k] > 0xFFFF || r.stackBounds[k] < 0 || r.stackBounds[k] > 0xFFFF) {
                        Warn(Format("Shop %d: shelf %d asks for %d goods", o.number, int(k) + 1, r.counts[k]) +
                             Format(" in stacks of %d; it stays empty.", r.stackBounds[k]));
                        continue;
                    }
                    shop->assortment[k] = {r.minPrices[k], r.maxPrices[k], r.counts[k], r.stackBounds[k], r.masks[k]};
                }
                break;
            }
            b = shop;
        } else if (cls == BuildingClass::kPointer) {
            auto* pointer = new Pointer(kind, pos, static_cast<uint8_t>(o.bridgeValue1), static_cast<uint8_t>(o.bridgeValue2));
            // Stays -1, meaning no instant, unless a record for this pointer has its flag set. The
            // record's position is then turned into an index that leaves presets out.
            pointer->instant = -1;
            for (const MapPointerRecord& r : map.pointers)
                if (r.buildingNumber == static_cast<uint32_t>(o.number) && r.flag != 0)
                    pointer->instant = InstantIndexAt(map, r.instantCount);
            b = pointer;
        } else if (cls == BuildingClass::kInn) {
            auto* inn = new Inn(kind, pos);
            for (const MapInnRecord& r : map.inns)
                if (r.buildingNumber == static_cast<uint32_t>(o.number))
                    inn->SetMapOptions(static_cast<uint16_t>(r.value), r.flags);
            b = inn;
        } else {
            b = new Building(kind, pos, static_cast<uint8_t>(o.bridgeValue1), static_cast<uint8_t>(o.bridgeValue2));
        }
        // A building without an owner is still added, with a warning; a unit without one is
        // skipped in LoadUnits.
        b->owner = FindMapPlayer(o.owner);
        if (!b->owner) ServerLogString("Warning - Building without owner have been loaded");
        b->fileNumber = o.number;
        g_buildingList->AddLoaded(b);
        if (cls == BuildingClass::kInn) AddInnListener(*b);
    }
    // The records are used up here, so a second call with the same MapFile raises no buildings.
    map.objects.clear();
}

void MapLoader::AddInnListener(const Building& inn) {
    if (!inn.position) return;
    auto listener = std::make_unique<BuildingAreaListener>(inn.id, *inn.position, g_serverAI, kInnListenerRange);
    // The quest list holds a plain pointer while listeners_ owns the object. Moving the unique_ptr
    // does not move the listener, so the pointer stays valid until DropListeners.
    GlobalQuestList().AddListener(listener.get());
    listeners_.push_back(std::move(listener));
}

void MapLoader::RebuildInnListeners() {
    // Old listeners go first, so repeated calls leave one listener per inn with a position. They
    // are made from the buildings in the list now, not from map records.
    DropListeners();
    if (!g_buildingList) return;
    TokenIterator it;
    for (Token* t = it.First(g_buildingList); t; t = it.Next())
        if (const Inn* inn = AsInn(t)) AddInnListener(*inn);
}

// ---------------------------------------------------------------- units

void MapLoader::LoadUnits(const MapFile& map) {
    if (!g_serverMap || !g_unitList) return;
    const GameServerFields& f = ServerFields();
    for (const MapUnitRecord& r : map.units) {
        const int number = static_cast<int>(r.unitNumber);
        Player* owner = FindMapPlayer(r.owner);
        // Tested before TakeNumber, so a unit with no owner leaves its number free for a later
        // record.
        if (!owner) {
            Warn(Format("Can't resolve player %d for unit %d.", r.owner, number));
            continue;
        }
        if (!TakeNumber("Unit", r.unitNumber)) continue;
        Unit* u = nullptr;
        const bool hero = (r.flags & kHeroRecord) != 0;
        // The type is a key in the humans table for a hero record and in the units table
        // otherwise; the same key may mean different things in each.
        if (hero) {
            const TableLine* row = g_staticData.GetRow(CStaticData::Humans, g_staticData.FindHumanTypeByKey(static_cast<int32_t>(r.type)));
            const std::string typeName = row ? row->name : std::string();
            // The marker must follow at least one character: a name that begins with _Hero passes
            // 0 to Human, any other name containing it passes 1.
            const size_t at = typeName.find("_Hero");
            u = new Human(typeName, at != std::string::npos && at > 0 ? 1 : 0, 0);
        } else {
            const int index = g_staticData.FindUnitTypeByKey(static_cast<int32_t>(r.type));
            // Index 0 counts as not found. The unit is then made with an empty name and refused
            // below for its missing row.
            const TableLine* row = index > 0 ? g_staticData.GetRow(CStaticData::Units, index) : nullptr;
            u = new Unit(row ? row->name : std::string());
            // Single-player maps scale ordinary units here, heroes never. Difficulty 2 leaves them
            // alone, 1 cuts hit points to 66 percent, and other values add 50 to hit and defence
            // and half again to hit points. Fractions are dropped: 55 hit points become 36 or 82.
            if (!f.multiplayer && f.difficulty != 2 && u->staticRow) {
                if (f.difficulty == 1) {
                    u->maxHitPoints = static_cast<int16_t>(u->maxHitPoints * 0.66);
                } else {
                    u->attack.toHit = static_cast<int16_t>(u->attack.toHit + 50);
                    u->defence.defence = static_cast<int16_t>(u->defence.defence + 50);
                    u->maxHitPoints = static_cast<int16_t>(u->maxHitPoints * 1.5);
                }
                u->hitPoints = u->maxHitPoints;
            }
        }
        // The bits do not follow the order of the slots: bit 4 sets slot 1 and bit 2 sets slot 2.
        if (r.extraFlags & 1) u->questFlags[0] = 1;
        if (r.extraFlags & 4) u->questFlags[1] = 1;
        if (r.extraFlags & 2) u->questFlags[2] = 1;
        if (r.extraFlags & 8) u->noReward = 1;
        // A hero's name sets a kind without a row; the row tells a real type.
        if (!u->staticRow) {
            Warn(Format("Invalid unit %d during loading.", number));
            delete u;
            continue;
        }
        u->owner = owner;
        u->RecalcStats();
        // -1 leaves a value to the unit. A maximum in the record replaces the one worked out
        // above, difficulty included, and current hit points without a value start at the maximum,
        // so the maximum must be settled first.
        if (r.hitPoints2 != -1) u->maxHitPoints = r.hitPoints2;
        u->hitPoints = r.hitPoints != -1 ? r.hitPoints : u->maxHitPoints;
        // Positions are stored in 256ths of a tile: 2688 is tile 10, and the half tile is dropped.
        const int x = r.x / 256, y = r.y / 256;
        // The flag stays up until a tile has been found. A unit that finds none is deleted before
        // any list knows it, so nothing has to be undone.
        u->flags |= Unit::kOffMap;
        if (x < 0 || y < 0 || x >= g_serverMap->width || y >= g_serverMap->height || !u->PlaceOnMapNear(x, y, 0)) {
            Warn(Format("Can't place unit %d during loading on the tile(%d, %d).", number, x, y));
            delete u;
            continue;
        }
        u->flags &= static_cast<uint8_t>(~Unit::kOffMap);
        // LoadSpellbooks later finds the unit by this number.
        u->fileNumber = number;
        g_unitList->AddLoaded(u);
        owner->units->Add(u);
        UnitGroup* group = nullptr;
        // Group numbers count within one owner: two sides may both have a group 3. The first unit
        // of a number creates the group, and the file's number is kept because CreateGroupOutpost
        // matches guard records by it.
        for (UnitGroup* g : owner->groups->Groups())
            if (g->number == static_cast<int32_t>(r.linkValue)) {
                group = g;
                break;
            }
        if (!group) {
            group = owner->groups->NewGroup();
            group->owner = owner;
            group->number = static_cast<int32_t>(r.linkValue);
            owner->groups->Add(group);
        }
        group->AddUnit(u);
    }
}

// ---------------------------------------------------------------- spellbooks, casters, bags

void MapLoader::LoadSpellbooks(const MapFile& map) {
    // Indexes by file number, so each magic record and bag needs one lookup. emplace keeps the
    // first object if two carry the same number.
    std::unordered_map<int32_t, Unit*> units;
    std::unordered_map<int32_t, Building*> buildings;
    TokenIterator it;
    if (g_unitList)
        for (Token* t = it.First(*g_unitList); t; t = it.Next())
            if (Unit* u = AsUnit(t)) units.emplace(u->fileNumber, u);
    if (g_buildingList)
        for (Token* t = it.First(*g_buildingList); t; t = it.Next())
            if (Building* b = AsBuilding(t)) buildings.emplace(b->fileNumber, b);

    for (const MapBlock9Entry& e : map.groupExtras) {
        // The low byte comes first. Values below 4 are tile magic, bit 4 is a building that casts,
        // and bit 8 is a spell for a unit's book.
        const uint16_t kind = static_cast<uint16_t>(e.bytes[0] | e.bytes[1] << 8);
        const uint8_t spellId = e.bytes[4], power = e.bytes[5];
        // The pair (0, 0) means no tile, so magic cannot be laid on that tile.
        const bool hasTile = e.valueA != 0 || e.valueB != 0;
        const bool onMap = e.valueA >= 0 && e.valueB >= 0 && g_serverMap && e.valueA < g_serverMap->width &&
                           e.valueB < g_serverMap->height;
        if (hasTile && kind < 4) {
            // A pair the record leaves out reads as 0.
            auto pair = [&](size_t k) { return k < e.pairs.size() ? e.pairs[k] : std::pair<uint32_t, uint16_t>{}; };
            const uint32_t toX = pair(1).first, toY = pair(1).second;
            if (!onMap) {
                Warn(Format("Tile magic at (%d, %d) lies off the map.", e.valueA, e.valueB));
            } else if (spellId == kTeleport && (toX > 255 || toY > 255 || !g_serverMap->InPlayBox(toX, toY))) {
                Warn(Format("Tile magic at (%d, %d) teleports off the play box to ", e.valueA, e.valueB) + "(" +
                     std::to_string(toX) + ", " + std::to_string(toY) + "); skipped.");
            } else if (spellId != 0 && !IsValidSpellId(spellId)) {
                // Each step onto it would make a caster that never begins and never goes.
                Warn(Format("Tile magic at (%d, %d) casts spell %d, which no table has; skipped.", e.valueA, e.valueB,
                            spellId));
            } else {
                TileTrigger trigger;
                trigger.kind = spellId;
                trigger.skill = power;
                trigger.x = static_cast<uint8_t>(pair(0).first);
                trigger.y = static_cast<uint8_t>(pair(0).second);
                trigger.p1 = static_cast<uint8_t>(toX);
                trigger.p2 = static_cast<uint8_t>(toY);
                g_serverMap->SetTileTrigger(PackTile(e.valueA, e.valueB), trigger);
            }
        }
        if (!e.linkedGroup && (kind & 8)) {
            auto u = units.find(e.value);
            if (u == units.end()) {
                Warn(Format("Can't resolve unit %d for spellbook.", e.value));
                // Leaves the whole record, so a building caster named by the same record is not
                // made either.
                continue;
            }
            u->second->EnsureSpellbook();
            if (!u->second->spellbook || !u->second->spellbook->SetSpell(spellId, new Spell(spellId)))
                Warn(Format("Can't give spell %d to unit %d.", spellId, e.value));
        }
        // Here the tile is the caster's target and not its place: the caster stands where the
        // building stands and has the building's owner.
        if (hasTile && !e.linkedGroup && (kind & 4)) {
            auto b = buildings.find(e.value);
            if (b == buildings.end()) {
                Warn(Format("Can't resolve building %d for building - caster", e.value));
                continue;
            }
            auto* caster = new VirtualCaster;
            if (b->second->position) {
                // The caster gets a copy of the position and not the building's own pointer, so
                // each can be freed alone.
                if (caster->position)
                    *caster->position = *b->second->position;
                else
                    caster->position = new MapPos(*b->second->position);
            }
            caster->owner = b->second->owner;
            caster->casterFlags = static_cast<uint8_t>(e.first);
            caster->castSpec = {spellId, power, static_cast<uint8_t>(e.valueA), static_cast<uint8_t>(e.valueB), 0, 0};
            // The world takes the caster; with no world to take it, it is freed here.
            if (world)
                world->virtualCasters.Add(caster);
            else
                delete caster;
        }
    }

    for (size_t bag = 0; bag < map.groups.size(); ++bag) {
        const MapGroupRecord& g = *map.groups[bag];
        // The four values are the holder's unit number, x and y in 256ths of a tile, and the
        // money. A holder of 0 means the bag lies on the map, and so does a bag whose holder was
        // not found.
        const int32_t holderNumber = g.values[0];
        Unit* holder = nullptr;
        if (holderNumber != 0) {
            auto u = units.find(holderNumber);
            if (u != units.end())
                holder = u->second;
            else
                Warn(Format("Can't resolve unit %d for item bag %d; the bag lies on the map.", holderNumber,
                            static_cast<int>(bag) + 1));
        }
        // Made only for a bag on the map. The unique_ptr frees the list when the bag turns out to
        // lie off the map.
        auto sackItems = holder ? nullptr : std::make_unique<ItemList>();
        for (size_t j = 0; j < g.memberIds.size(); ++j) {
            Item* item = CreateItemFromCode(static_cast<uint16_t>(g.memberIds[j]));
            if (!item) continue;
            // Links count from 1, with 0 for an item without magic: link 1 is record 0. A missing
            // link reads as 0.
            const uint32_t link = j < g.memberLinks.size() ? g.memberLinks[j] : 0;
            if (link != 0) {
                if (link > map.groupExtras.size()) {
                    Warn(Format("Magic link %d of item bag %d is outside the %d magic records.", static_cast<int>(link),
                                static_cast<int>(bag) + 1, static_cast<int>(map.groupExtras.size())));
                } else {
                    const MapBlock9Entry& e = map.groupExtras[link - 1];
                    // The link must lead to a record that has no tile and is marked as an item's.
                    // Otherwise the item is dropped altogether, while one whose link is out of
                    // range stays in the bag without magic.
                    if (e.valueA != 0 || e.valueB != 0 || !e.linkedGroup) {
                        delete item;
                        continue;
                    }
                    const uint16_t kind = static_cast<uint16_t>(e.bytes[0] | e.bytes[1] << 8);
                    const uint8_t spellId = e.bytes[4], power = e.bytes[5];
                    std::vector<Effect*> effects;
                    // Kind 2 becomes effect 45, and its amount is the next two bytes, low byte
                    // first: 16 and 1 make 272.
                    if (kind != 0) effects.push_back(MakeEffect(43u + kind, e.bytes[2] | e.bytes[3] << 8));
                    // The spell is in the low 16 bits and its power above them: spell 5 with power
                    // 30 is 5 + 30 * 65536 = 1966085. A book teaches the spell, any other item
                    // casts it.
                    if (spellId != 0)
                        effects.push_back(MakeEffect(item->kind == Item::kBook ? kEffectTeachSpell : kEffectCastSpell,
                                                     spellId | power << 16));
                    // A cast-spell code found in a pair is read as a damage bonus; the item's
                    // spell comes from the spell byte above.
                    for (const auto& [code, value] : e.pairs)
                        effects.push_back(MakeEffect(code == kEffectCastSpell ? static_cast<int>(kEffectDamageBonus) : code, value));
                    // Codes the effect table lacks came back as null and are left out, so the item
                    // keeps its other effects.
                    for (Effect* effect : effects)
                        if (effect) item->effects.Add(effect);
                    // Computed after the effects are on the item, so that they can count in the
                    // price.
                    item->ComputePrice();
                }
            }
            const bool worn = j < g.memberValues.size() && g.memberValues[j] != 0;
            if (!holder) {
                sackItems->Add(item);
            } else if (worn && WornKind(*item)) {
                holder->TakeItem(item);
            } else {
                if (!holder->pack) holder->pack = new ItemList;
                holder->pack->Add(item);
            }
        }
        if (holder) {
            // Once for the whole bag, after its last item.
            holder->UpdateValue();
            continue;
        }
        const int x = g.values[1] / 256, y = g.values[2] / 256;
        if (!g_serverMap || !g_sackList || x < 0 || y < 0 || x >= g_serverMap->width || y >= g_serverMap->height) {
            Warn(Format("Item bag %d lies off the map at (%d, %d).", static_cast<int>(bag) + 1, x, y));
            continue;
        }
        // The sack takes the list, or a sack already there its items.
        if (g_sackList->DropSack(MapPos(x, y, g_serverMap), sackItems.get(), g.values[3], 0)) sackItems.release();
    }
}

// ---------------------------------------------------------------- outposts

void MapLoader::CreateGroupOutposts(const MapFile& map) {
    PlayerList* players = Players();
    if (!players) return;
    for (Player* p : players->Players()) {
        if (!p->isComputer) continue;
        // Loops over a copy of the list, because making an outpost may run an instant, and groups
        // added by it must not disturb the loop.
        const std::vector<UnitGroup*> groups = p->groups->Groups();
        for (UnitGroup* g : groups) CreateGroupOutpost(g, map);
    }
}

void MapLoader::CreateGroupOutpost(UnitGroup* group, const MapFile& map) {
    if (!group || !g_serverMap || !g_buildingList || group->units.GetCount() == 0) return;
    int count = 0, sumX = 0, sumY = 0;
    TokenIterator it;
    for (Token* t = it.First(group->units); t; t = it.Next()) {
        // The outpost stands at the average tile of the units that have a position. Division drops
        // the fraction: x of 10 and 13 gives 11.
        if (!t->position) continue;
        sumX += t->position->GetX();
        sumY += t->position->GetY();
        ++count;
    }
    // Keeps the division below from dividing by zero when no unit has a position.
    if (count == 0) return;
    MapPos centre(0, 0, g_serverMap);
    centre.ClampToPlayArea(sumX / count, sumY / count);
    auto* outpost = new Outpost(centre);
    outpost->owner = group->owner;
    outpost->groupId = group->number;
    // Holds for a group without a guard record, and is not scaled by the server's delay setting.
    outpost->period = outpost->countdown = 120;
    outpost->SetGarrison(group->units);
    for (const MapGroupGuardRecord& r : map.groupGuards) {
        if (r.groupNumber != group->number) continue;
        const int percent = std::clamp(ServerFields().repopDelayPercent, 20, 500);
        // Multiplied in 64 bits so that a large record value cannot overflow before the division.
        // A value of 300 at 50 percent gives 150; a setting of 10 is raised to 20 and gives 60.
        outpost->period = outpost->countdown = static_cast<int32_t>(int64_t{r.percentage} * percent / 100);
        // A negative position counts as 0. Without flag 1 the outpost keeps -1 and no instant is
        // run below.
        outpost->instant = (r.flags & 1) ? InstantIndexAt(map, static_cast<uint32_t>(std::max(r.instantCount, 0))) : -1;
        outpost->groupFlag4 = (r.flags & 4) ? 1 : 0;
        outpost->groupFlag8 = (r.flags & 8) ? 1 : 0;
    }
    g_buildingList->AddLoaded(outpost);
    // The marks make the group a quest target as the map places it, not
    // only once it has fallen and come back.
    group->questMarkA = outpost->groupFlag4;
    group->questMarkB = outpost->groupFlag8;
    // The group is set to guard before the instant runs, so orders the instant gives come after
    // the guard order.
    if (ServerAI* ai = AI()) {
        ai->GroupStartGuard(group, 0);
        if (outpost->instant >= 0) ai->ExecuteInstant(outpost->instant);
    }
}

// ---------------------------------------------------------------- sacks and drops

void MapLoader::ScatterRandomSacks(int count) {
    ServerMap* map = g_serverMap;
    if (!map || !g_sackList) return;
    // A count of 0 means one chosen by map width: 128 tiles give 64 sacks and 16 tiles give the
    // minimum of 10. A negative count drops none.
    if (count == 0) count = std::max(map->width / 2, 10);
    for (int i = 0; i < count; ++i) {
        auto* items = new ItemList;
        for (int n = RandomInt(3); n > 0; --n)
            if (Item* item = CreateRandomItemAnyKind(0, 500)) items->Add(item);
        // Small maps have no 10-tile margin: the tile stays in the play box.
        const int x = std::clamp(RandomInt(std::max(map->width - 20, 0)) + 10, int{map->playX0}, int{map->playX1});
        const int y = std::clamp(RandomInt(std::max(map->height - 20, 0)) + 10, int{map->playY0}, int{map->playY1});
        // Money goes only into a sack that got no item, so no sack is dropped with nothing in it.
        const int32_t money = items->GetCount() == 0 ? RandomInt(400) + 100 : 0;
        // A true result means the list has been taken over; otherwise it is still owned here and
        // is freed.
        if (!g_sackList->DropSack(MapPos(x, y, map), items, money, 0)) delete items;
    }
}

uint16_t MapLoader::PickDropLocation(const Unit* hero) const {
    // Locations named by the map are used as they are, without testing whether the hero can enter
    // them.
    if (!dropLocations.empty())
        return dropLocations[static_cast<size_t>(RandomInt(static_cast<int>(dropLocations.size()) - 1))];
    ServerLogString("Warning - no drop location in .alm - random used");
    ServerMap* map = g_serverMap;
    if (!map) return 0;
    const int w = map->playX1 - map->playX0, h = map->playY1 - map->playY0;
    uint16_t tile = PackTile(map->playX0 + RandomInt(w), map->playY0 + RandomInt(h));
    // At most 64 further tiles are tried, so a map with little open ground cannot hang the server;
    // the last tile is returned even if the hero cannot enter it. Without a hero the first tile is
    // taken.
    for (int tries = 0; hero && tries < 64 && !map->CanEnter(hero, tile); ++tries)
        tile = PackTile(map->playX0 + RandomInt(w), map->playY0 + RandomInt(h));
    return tile;
}

// ---------------------------------------------------------------- generated sides

void MapLoader::PlaceSides() {
    PlayerList* players = Players();
    if (!players) return;
    std::vector<Player*> placed;
    // Limited to four sides because kCamp has four places.
    for (int s = 0; s < std::clamp(sides.count, 0, 4); ++s) {
        auto* p = new Player;
        p->name = "Side " + std::to_string(s + 1);
        p->isComputer = 1;
        // Map records count players from 1, so 0 keeps generated sides apart from the map's own.
        p->mapNumber = 0;
        if (!players->AddPlayer(p)) {
            delete p;
            // Later sides would meet the same full list, so the loop ends with those already
            // added.
            break;
        }
        placed.push_back(p);
    }
    // Both orders of each pair are visited, so war is declared in both directions. Relations with
    // players outside the generated sides are not touched here.
    for (Player* a : placed)
        for (Player* b : placed)
            if (a != b) g_serverAI->diplomacyTable.SetEntry(a->id, b->id, DiplomacyTable::kWar);

    const int cx = (g_serverMap->playX0 + g_serverMap->playX1) / 2;
    const int cy = (g_serverMap->playY0 + g_serverMap->playY1) / 2;
    for (size_t s = 0; s < placed.size(); ++s) {
        Player* p = placed[s];
        UnitGroup* group = p->groups->NewGroup();
        group->owner = p;
        p->groups->Add(group);
        for (int i = 0; i < sides.unitsPerSide; ++i) {
            // The kinds repeat after five, so units 0 and 5 are both goblins.
            auto* u = new Unit(std::string(kArmy[i % std::size(kArmy)]));
            if (u->subtype == 0) {  // the rule set has no such unit
                delete u;
                continue;
            }
            u->owner = p;
            u->RecalcStats();
            u->flags |= Unit::kOffMap;
            // Units stand in rows of ten, eight rows deep, around the camp: with the centre at
            // (64, 64), unit 23 of the first side goes to (54, 62). From unit 80 on the tiles
            // repeat.
            const int x = cx + kCamp[s][0] + i % 10 - 5;
            const int y = cy + kCamp[s][1] + i / 10 % 8 - 4;
            if (!u->EnterMap(std::clamp(x, 0, 255), std::clamp(y, 0, 255), 12)) {
                delete u;
                continue;
            }
            // Joins the side and its group only after entering the map, so a unit that found no
            // room could be deleted without leaving a pointer behind.
            p->units->Add(u);
            group->AddUnit(u);
        }
    }
}
