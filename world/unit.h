#pragma once
// Unit: every creature of the world. Monsters are plain units; heroes and
// soldiers are the Humanoid and Human subclasses. The fields are the unit's
// whole state: parameters, stat records, carried items, order and action,
// and the path and AI records the server keeps for it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "world/token.h"
#include "world/unit_records.h"

class ColumnCursor;
class Item;
class ItemList;
class Sack;
class Shield;
class Spell;
class Spellbook;
class TableLine;
struct UnitAIState;
class UnitGroup;
class UnitPathState;
class Weapon;

// One step of a stored path: a packed tile index (y << 8 | x).
using PathStepList = std::vector<uint16_t>;

class Unit : public Token {
    DECLARE_RUNTIME_CLASS(Unit)
public:
    enum Flag : uint8_t {
        kHasSpellbook = 0x02,
        kMage = 0x04,
        kOffMap = 0x08,
        kSureHit = 0x10,
    };
    static constexpr int32_t kActionDead = 16;
    static constexpr uint32_t kOrderDead = 16;
    // Larger footprints do not fit the map's occupancy slots.
    static constexpr int kMaxSize = 6;

    Unit();
    explicit Unit(const std::string& typeName);
    Unit(const std::string& typeName, const MapPos& pos);
    explicit Unit(const MapPos& pos);
    Unit(const MapPos& pos, Player* owner);
    ~Unit() override;

    void Serialize(CArchive& ar) override;

    // Token
    int GetSize() const override { return size; }
    int GetMoveClass() const override { return moveClass; }
    int IsUnit() const override { return 1; }
    void Update() override;   // per turn: regeneration
    void Process() override;  // per segment: the action
    void Relink() override;

    // Construction from the static tables.
    void InitMembers(const std::string& typeName);
    void SetDefaultStats();
    virtual void InitFromTypeName(const std::string& typeName);
    // A Units row's columns; -1 leaves a field as it is.
    void ReadStats(const std::vector<int32_t>& row);

    // The unit's virtual operations, in table order.
    virtual void ReleaseParts();
    virtual void Assign(const Unit& source);
    virtual Item* UseItem(Item* item);
    virtual void TakeItem(Item* item);
    virtual Item* TakeOffItem(Item* item);
    virtual void TakeOffAll() {}
    virtual void OnKillReward(Unit* /*victim*/) {}
    virtual int TakeDamage(const ParamTotals& record, Unit* attacker);
    virtual void RecalcStats();
    virtual int32_t UpdateValue() { return value; }
    virtual void GenerateLoot() {}
    virtual void AddExperience(int32_t amount, Unit* victim, int skill);
    virtual void OnKilled(Unit* /*victim*/, int /*skill*/) {}
    virtual void OnDamaged(Unit* /*victim*/, int /*damage*/, int /*skill*/) {}
    virtual void OnSpellCast(Token* /*target*/, int /*spellId*/) {}
    virtual int GetDyingLength() const;

    void AddWeight(int delta);
    // The size column of a table row; a size the map cannot hold is logged
    // and the old one kept.
    void ReadSizeColumn(ColumnCursor& c, const char* kind);
    uint8_t GetSpellPower(int sphere) const;
    void EnsureSpellbook();
    void SetFullProtection();
    bool IsMage() const { return (flags & kMage) != 0; }
    bool IsOffMap() const { return (flags & kOffMap) != 0; }
    bool HasSpellEffect(int spellId) const {
        return spellId >= 0 && spellId < 32 && ((activeSpells >> spellId) & 1u) != 0;
    }
    Token* FindSpellEffect(int spellId) const;

    // Map entry and exit.
    int PlaceOnMapNear(int x, int y, int spread);
    int EnterMap(int x, int y, int spread);
    int ReturnToMap();
    void LeaveMap();
    // The map the unit stood on is unloaded while the unit stays (a human
    // player's unit between two maps): off the map, its tile a number only,
    // and nothing kept that named the old map's tiles or objects.
    void ForgetMap();
    int PickUpSack(Sack* sack);
    void DropItems(ItemList* items, int32_t money, int flag);

    // The segment step and its parts (unit_actions.cpp).
    void ExecuteAction();
    int32_t TicksPastBusy() const;
    void MoveStep(int fineX, int fineY, int facing, int desiredFacing);
    void ResetAction();
    void CancelItemSpell();
    void Heal(int amount);
    void Revive();
    void Die();
    void DecayBody();

    const TableLine* staticRow = nullptr;
    Unit* lastAttacker = nullptr;
    Token* reservedLink = nullptr;
    uint8_t killSkill = 0;
    uint8_t size = 1;
    uint8_t moveClass = 1;
    uint8_t variant = 1;
    uint8_t flags = 0;
    uint32_t order = 11;
    int32_t action = 0;
    uint32_t actionPhase = 0;
    Token* actionTarget = nullptr;
    uint8_t actionTargetX = 0, actionTargetY = 0;
    Spell* castSpell = nullptr;
    Item* castItem = nullptr;
    uint8_t phaseCounter = 0;
    UnitGroup* group = nullptr;
    Weapon* weapon = nullptr;  // owned
    Shield* shield = nullptr;  // owned
    ItemList* pack = nullptr;  // owned
    std::string name;
    // The campaign's name for the unit it was made from (21-30 companions,
    // 21 the single-player hero); 0 for every other unit.
    uint16_t scenarioKey = 0;
    int16_t body = 30, reaction = 30, mind = 20, spirit = 20;
    int16_t speed = 10;
    int16_t wornWeight = 0;
    int16_t load = 0;
    int16_t capacity = 300;
    int16_t hitPoints = 30;
    int16_t maxHitPoints = 30;
    int16_t hitPointPeriod = 100;
    int16_t mana = 0;
    int16_t maxMana = 0;
    int16_t manaPeriod = 50;
    int16_t scaledMaxMana = 0;
    uint8_t hitPointFraction = 0, manaFraction = 0;
    int16_t scanRange = 1280;  // 1/256 tile
    ParamTotals attack;
    ParamBlock defence;
    StatBonus bonus;
    ParamTotals baseAttack;
    uint8_t attackRange = 1;
    int32_t experience = 0;
    uint8_t attackPhaseLength = 8;
    uint8_t recoveryLength = 4;
    uint8_t ready = 1;
    int32_t busyUntil = 0;
    uint8_t decayStage = 0;
    Spellbook* spellbook = nullptr;  // owned
    uint32_t activeSpells = 0;
    int32_t summoner = 0;
    uint16_t loreId = 0;
    uint32_t changeMask = 0;
    std::array<uint32_t, 16> pendingReports{};
    std::array<int32_t, 3> questFlags{};
    int32_t noReward = 0;
    uint16_t seenByPlayers = 0;
    uint16_t reportedSeenBy = 0;
    std::vector<uint32_t> killTally;  // at most 5
    int32_t suspectItems = 0;
    UnitPathState* pathState = nullptr;  // owned
    UnitAIState* aiState = nullptr;      // owned
    PathStepList pathA, pathB;
    int32_t ownerChanged = 0;

public:
    // Save form (world/serialize_forms.cpp).
    // actionTarget, castSpell, reservedLink and lastAttacker as saved,
    // until the relink pass translates them.
    std::array<uint32_t, 4> savedLinks{};
    void RelinkSavedLinks();

    // The item is the weapon, the shield or in the pack: a cast item that is
    // none of them is the unit's own while the cast runs.
    bool HoldsItem(const Item* item) const;

private:
    // The cast item read for this unit, once its pack is read: refused
    // unless it is the unit's own copy or names an item the unit holds.
    Item* AdoptedCastItem(CArchive& ar, Item* cast) const;
};
