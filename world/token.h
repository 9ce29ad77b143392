#pragma once
// Token: every object the server keeps on its map (units, items, sacks,
// buildings, running spells and item effects, building casters). The whole
// family is created by class name, so a saved game can name the class of
// each object it holds.
#include <array>
#include <cstdint>

#include "platform/object.h"
#include "world/token_list.h"

class CArchive;
class MapPos;
class Player;

class Token : public CObject {
    DECLARE_RUNTIME_CLASS(Token)
public:
    // At packed index 0 of g_serverMap, no owner.
    Token();
    explicit Token(const MapPos& pos);
    Token(const MapPos& pos, Player* owner);
    // Takes the type codes, owner, file number, marks, value and a copy of the
    // position; not the id (the copy gets one when listed) nor the effects.
    Token(const Token& other);
    Token& operator=(const Token&) = delete;
    ~Token() override;

    // Form: position, id, type, subtype, fileNumber, seenBy, value, own
    // address, owner address. The effects are the subclasses' to write.
    void Serialize(CArchive& ar) override;

    virtual void Update() {}   // per turn
    virtual void Process() {}  // per segment
    virtual int GetSize() const { return 1; }
    virtual int GetMoveClass() const { return 0; }  // 0: not on the map
    // After a load: the position's map pointer.
    virtual void Relink();
    virtual int IsItem() const { return 0; }
    virtual int IsUnit() const { return 0; }
    virtual int IsHumanoid() const { return 0; }
    virtual int IsBuilding() const { return 0; }

    // Centre of the size x size footprint in 1/256 tile; 0 without a position.
    uint16_t GetCenterX() const;
    uint16_t GetCenterY() const;

    bool IsVisibleToMask(uint16_t scanMask) const { return (seenBy & scanMask) != 0; }
    void MarkSeenByMask(uint16_t scanMask) { seenBy = static_cast<uint16_t>(seenBy | scanMask); }
    // Templates so that this header needs no Player layout; any side with a
    // scanMask will do.
    template <class P = Player>
    int IsVisibleTo(const P* player) const {
        return player && IsVisibleToMask(player->scanMask) ? 1 : 0;
    }
    template <class P = Player>
    int IsHiddenFrom(const P* player) const {
        return IsVisibleTo(player) ? 0 : 1;
    }
    template <class P = Player>
    void MarkSeenBy(const P* player) {
        if (player) MarkSeenByMask(player->scanMask);
    }

    // Came from the map file rather than from play.
    bool IsScenarioObject() const { return id >= kScenarioIdBase; }
    static constexpr int32_t kScenarioIdBase = 0x6000;

    int32_t id = 0;  // 16-bit value; 0 none yet
    int32_t fileNumber = 0;
    uint16_t type = 0;
    uint16_t subtype = 0;
    MapPos* position = nullptr;  // owned
    Player* owner = nullptr;
    uint16_t seenBy = 0;
    int32_t value = 0;
    EffectSet effects;
};

// An invisible spell source bound to a building; the map loader makes one per
// building-caster spell record.
class VirtualCaster : public Token {
    DECLARE_RUNTIME_CLASS(VirtualCaster)
public:
    enum CastSpecByte { kSpellId = 0, kSpellParam = 1, kTargetX = 2, kTargetY = 3 };

    VirtualCaster();
    ~VirtualCaster() override;

    // The Token form, then casterFlags and the 6 bytes of castSpec.
    void Serialize(CArchive& ar) override;

    uint8_t casterFlags = 0;  // first byte of the map's spell record
    std::array<uint8_t, 6> castSpec{};  // spell id, parameter, target x, y, 2 spare
};
