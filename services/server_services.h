#pragma once
// The game server as the world model sees it: the report composers that tell
// the clients what changed, the object-id bitmap, the server's counters and
// flags, the player list and the server log. The world calls the free
// functions below; they forward to the installed implementation, which is the
// game server when one runs, a null implementation otherwise, and a recording
// one in tests.
#include <bitset>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/pointer_numbers.h"

class AreaEffect;
class Building;
class CMultiShopInstance;
class Effect;
class Inn;
class Item;
class ItemList;
class MapLoader;
class Player;
class PlayerList;
class QuestList;
class Shop;
class Spell;
class Token;
class Unit;
class World;

// The server's fields that world code reads or sets.
struct GameServerFields {
    uint32_t turn = 0;     // +1 every 16 segments
    uint32_t segment = 0;  // +1 every server tick
    bool multiplayer = false;
    bool mapRunning = false;
    bool singlePlayerShop = true;  // every shop request goes to the one town shop
    std::string mapName;
    int32_t minHeroExperience = 0;
    int32_t maxHeroExperience = INT32_MAX;
    bool campaignMode = false;
    int difficulty = 2;  // 1 easy, 2 normal, 3 hard
    int repopDelayPercent = 100;  // "repopdelay", 20..500

    // The debug keys' tracing switches; they belong to the server and
    // outlive maps.
    int32_t turnTracing = 0;
    int32_t scriptTracing = 0;
};

// One bit per object id 0 .. 0x5FFF; id 0 is always in use. Ids of 0x6000
// and above belong to objects read from a map file and are not tracked.
class ObjectIdBitmap {
public:
    static constexpr uint32_t kLimit = 0x6000;
    ObjectIdBitmap() { Clear(); }
    void Clear();
    // The lowest free id, marked used; 0 when every id is taken.
    uint32_t Allocate();
    void Free(uint32_t id);
    void Mark(uint32_t id);
    bool IsUsed(uint32_t id) const { return id < kLimit && used_[id]; }

private:
    std::bitset<kLimit> used_;
    uint32_t lowestMaybeFree_ = 1;
};

class ServerServices {
public:
    virtual ~ServerServices() = default;

    virtual GameServerFields& Fields() = 0;
    virtual World* GetWorld() { return nullptr; }
    virtual MapLoader* GetMapLoader() { return nullptr; }
    virtual QuestList* GetQuestList() { return nullptr; }
    virtual PlayerList* GetPlayerList() { return nullptr; }
    virtual Shop* GetTownShop() { return nullptr; }
    // Spell prototype by id, for tile triggers; null when out of range.
    virtual Spell* GetSpellPrototype(int /*id*/) { return nullptr; }
    // A tile trigger's spell cast from (x, y) at what entered the tile (the
    // world's move task); returns the target.
    virtual Token* AddMoveTask(int /*x*/, int /*y*/, Token* target, int /*spellId*/, int /*skill*/) { return target; }

    // The mission script's server calls. A caster at (x, y) casts the spell
    // at the tile (the world's point caster).
    virtual void CastAtPoint(int /*x*/, int /*y*/, int /*spellId*/, int /*skill*/, int /*targetX*/, int /*targetY*/) {}
    // The unit's carried items from first to last (-1: all) to the player.
    virtual void ReportItemList(Unit* /*unit*/, Player* /*player*/, int /*first*/, int /*last*/) {}
    virtual void ReportEnemyEquipment(Unit* /*unit*/, Player* /*player*/, uint32_t /*slotMask*/) {}
    // The player's diplomacy word list.
    virtual void ReportDiplomacy(Player* /*player*/) {}

    // Save-game relinking: a saved object address to the object read for it.
    virtual void RelinkAdd(uint32_t savedAddress, void* object) = 0;
    virtual void* RelinkFind(uint32_t savedAddress) const = 0;
    virtual void RelinkClear() = 0;
    // Storing: the nonzero 32-bit value that stands for an object's address
    // in the save being written (a pointer does not fit in 32 bits here).
    // The same object always gets the same value; 0 for null.
    virtual uint32_t SavedAddressOf(const void* object);
    // Forgets the values handed out, before a new save.
    virtual void SavedAddressClear();

    virtual uint32_t ObjectIdAllocate() = 0;
    virtual void ObjectIdFree(uint32_t id) = 0;
    virtual void ObjectIdMark(uint32_t id) = 0;
    virtual void ObjectIdClear() = 0;

    virtual Inn* FindInnAt(uint16_t /*tile*/) { return nullptr; }
    virtual Shop* FindShopAt(uint16_t /*tile*/) { return nullptr; }
    virtual void SaveCharacter(Unit* unit) = 0;
    virtual void WriteStatusFile() = 0;

    virtual void ServerLogString(std::string text) = 0;
    virtual void ServerTrace(const std::string& text, int level) = 0;

    virtual void ReportAreaEffect(AreaEffect* area, int present) = 0;
    virtual void ReportAttack(Token* token, Unit* attacker, int zero, int kind) = 0;
    virtual void ReportCreatureKnowledge(int kind, Player* player) = 0;
    virtual void ReportEffect(Unit* caster, Spell* spell, Token* target, int delay) = 0;
    virtual void ReportEffectAt(Unit* caster, Spell* spell, int targetX, int targetY, int delay) = 0;
    virtual void ReportEffectGone(Effect* effect, Unit* unit) = 0;
    virtual void ReportEffectHang(Effect* effect, Unit* unit, int kind) = 0;
    virtual void ReportEffectMulti(Unit* caster, Spell* spell, const std::vector<Unit*>& units, int delay) = 0;
    // A moving area's effect, standing on the cell its wave reached.
    virtual void ReportEffectSimple(Token* effect, int value) = 0;
    virtual void ReportParam146(int code, int value, Player* player) = 0;
    virtual void ReportParams(uint8_t command, int32_t first, int32_t second, Player* target) = 0;
    virtual void ReportQuests(QuestList* quests, Player* player, int mode) = 0;
    virtual void ReportShopContents(Token* owner, int shelf, Player* player, int kind) = 0;
    virtual void ReportShopShelves(CMultiShopInstance* view, Player* player, int shelf) = 0;
    virtual void ReportShopTable(Building* shopOrInn, ItemList* items, Player* player, int locationCode) = 0;
    virtual void ReportText(const std::string& text, Player* player) = 0;
    virtual void ReportUnitAttack(Unit* attacker, Token* target) = 0;
    virtual void ReportUnitChange(Unit* unit, Player* player, uint32_t mask, uint32_t fieldFilter, int a, int b) = 0;
    virtual void ReportUnitDamaged(Unit* unit, int amount) = 0;
    virtual void ReportUnitMove(Unit* unit, int direction, int duration, int kind) = 0;
    virtual void ReportUnitPlace(Token* token) = 0;
    virtual void ReportUnitToAll(Token* token) = 0;
    virtual void ReportUnitVisibility(Unit* unit, int hidden, Player* player) = 0;

    // The damage report of a building (the unit report's command 115 with
    // the building's id and hit points).
    virtual void ReportBuildingDamaged(Building* /*building*/, int /*amount*/) {}

private:
    platform::PointerNumbers savedAddresses_;
};

// The null services: what runs when no game server does, so no client can
// hear a report (a network client between games, the headless world
// runners, the data kit; the host's services below a server between two
// maps). The fields, the id bitmap and the relink table are real; reports,
// hero files and the log go nowhere. A running server installs its own
// over them (server/server_services_impl.h), which composes every report.
class NullServerServices : public ServerServices {
public:
    GameServerFields& Fields() override { return fields_; }

    void RelinkAdd(uint32_t savedAddress, void* object) override { relink_[savedAddress] = object; }
    void* RelinkFind(uint32_t savedAddress) const override;
    void RelinkClear() override { relink_.clear(); }

    uint32_t ObjectIdAllocate() override { return ids_.Allocate(); }
    void ObjectIdFree(uint32_t id) override { ids_.Free(id); }
    void ObjectIdMark(uint32_t id) override { ids_.Mark(id); }
    void ObjectIdClear() override { ids_.Clear(); }

    void SaveCharacter(Unit*) override {}
    void WriteStatusFile() override {}
    void ServerLogString(std::string) override {}
    void ServerTrace(const std::string&, int) override {}

    void ReportAreaEffect(AreaEffect*, int) override {}
    void ReportAttack(Token*, Unit*, int, int) override {}
    void ReportCreatureKnowledge(int, Player*) override {}
    void ReportEffect(Unit*, Spell*, Token*, int) override {}
    void ReportEffectAt(Unit*, Spell*, int, int, int) override {}
    void ReportEffectGone(Effect*, Unit*) override {}
    void ReportEffectHang(Effect*, Unit*, int) override {}
    void ReportEffectMulti(Unit*, Spell*, const std::vector<Unit*>&, int) override {}
    void ReportEffectSimple(Token*, int) override {}
    void ReportParam146(int, int, Player*) override {}
    void ReportParams(uint8_t, int32_t, int32_t, Player*) override {}
    void ReportQuests(QuestList*, Player*, int) override {}
    void ReportShopContents(Token*, int, Player*, int) override {}
    void ReportShopShelves(CMultiShopInstance*, Player*, int) override {}
    void ReportShopTable(Building*, ItemList*, Player*, int) override {}
    void ReportText(const std::string&, Player*) override {}
    void ReportUnitAttack(Unit*, Token*) override {}
    void ReportUnitChange(Unit*, Player*, uint32_t, uint32_t, int, int) override {}
    void ReportUnitDamaged(Unit*, int) override {}
    void ReportUnitMove(Unit*, int, int, int) override {}
    void ReportUnitPlace(Token*) override {}
    void ReportUnitToAll(Token*) override {}
    void ReportUnitVisibility(Unit*, int, Player*) override {}

private:
    GameServerFields fields_;
    ObjectIdBitmap ids_;
    std::unordered_map<uint32_t, void*> relink_;
};

// The implementation the free functions use; never null.
ServerServices& Services();
// Installs an implementation (not owned); null puts the null one back.
// Returns the previous one.
ServerServices* InstallServices(ServerServices* services);

// The game server's fields.
inline GameServerFields& ServerFields() { return Services().Fields(); }

uint32_t SavedAddressOf(const void* object);

uint32_t ObjectIdAllocate();
void ObjectIdFree(uint32_t id);
void ObjectIdMark(uint32_t id);

void ServerLogString(std::string text);
void ServerTrace(const std::string& text, int level);

void CastAtPoint(int x, int y, int spellId, int skill, int targetX, int targetY);
void ReportItemList(Unit* unit, Player* player, int first = 0, int last = -1);
void ReportEnemyEquipment(Unit* unit, Player* player, uint32_t slotMask);
void ReportDiplomacy(Player* player);

void ReportAreaEffect(AreaEffect* area, int present);
void ReportAttack(Token* token, Unit* attacker, int zero, int kind);
void ReportCreatureKnowledge(int kind, Player* player);
void ReportEffect(Unit* caster, Spell* spell, Token* target, int delay);
void ReportEffectAt(Unit* caster, Spell* spell, int targetX, int targetY, int delay);
void ReportEffectGone(Effect* effect, Unit* unit);
void ReportEffectHang(Effect* effect, Unit* unit, int kind = 0);
void ReportEffectMulti(Unit* caster, Spell* spell, const std::vector<Unit*>& units, int delay);
void ReportEffectSimple(Token* effect, int value);
void ReportParam146(int code, int value, Player* player);
void ReportParams(uint8_t command, int32_t first, int32_t second, Player* target);
void ReportQuests(QuestList* quests, Player* player, int mode);
void ReportShopContents(Token* owner, int shelf, Player* player, int kind);
void ReportShopShelves(CMultiShopInstance* view, Player* player, int shelf);
void ReportShopTable(Building* shopOrInn, ItemList* items, Player* player, int locationCode);
void ReportText(const std::string& text, Player* player);
void ReportUnitAttack(Unit* attacker, Token* target);
void ReportUnitChange(Unit* unit, Player* player, uint32_t mask, uint32_t fieldFilter = 4091, int a = 0, int b = 0);
void ReportUnitDamaged(Unit* unit, int amount);
void ReportUnitMove(Unit* unit, int direction, int duration, int kind = 0);
void ReportUnitPlace(Token* token);
void ReportUnitToAll(Token* token);
void ReportUnitVisibility(Unit* unit, int hidden, Player* player);
void ReportBuildingDamaged(Building* building, int amount);
