#pragma once
// The client's copy of a creature or hero. Between the server's reports its
// tick interpolates the reported step, runs the command's animation and
// launches the visible missiles; it draws itself from its unit kind (or,
// for heroes, from its own picture sets chosen by weapon and armour).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/objects/game_object.h"

class CBmp256;
class CBmp64k;
class CClientItem;
class CSoundEffect;
class CSprite256;
class CUnitKind;
class CVoiceSet;
class Unit;
struct ClipRect;

// The "ClanNames" option: hero and clan names over heroes in network games.
extern int g_clanNamesOption;

// Unit commands as the reports give them.
enum UnitCommand : int { kCmdIdle = 0, kCmdMove = 1, kCmdAttack = 3, kCmdTurn = 5, kCmdDie = 6, kCmdShoot = 7, kCmdCast = 8 };

// Picture flag bits.
enum : uint32_t {
    kPicHero = 0x1,
    kPicCaster = 0x2,
    kPicFemale = 0x4,
    kPicPortraitStale = 0x8,
    kPicMercenary = 0x10,
    kPicOwnHero = 0x20,
    kPicPortraitUnit = 0x40,
    kPicHidden = 0x80,
};

// The portrait's draw order (CUnit::DrawEquipment) as codes: slot + 1 for
// a piece's primary picture, -(slot + 1) for its secondary one, 0 for the
// body. A piece of a slot the order leaves out is not drawn.
std::vector<int> PortraitDrawOrder(bool caster, bool twoHanded);

class CUnit : public CGameObject {
    DECLARE_RUNTIME_CLASS(CUnit)
public:
    static constexpr int kEquipmentSlots = 12;

    CUnit();
    CUnit(const CUnit& other);
    ~CUnit() override;

    std::string Dump() const override { return "CUnit"; }

    void SetSelected(int on) override;
    int FirstSizeConstant() const override { return 48; }
    int SecondSizeConstant() const override { return 80; }
    int GetWidth() const override;
    int GetHeight() const override { return GetWidth(); }
    void DrawBody(int cellX, int cellY, int light) override;
    void DrawShadow(int cellX, int cellY, int light) override;
    void DrawOverlay(int cellX, int cellY, int light) override;
    void DrawOnMiniMap(int x, int y, int scale) override;
    void AddToDrawLayer() override;
    int Tick() override;
    void OnSharedSight() override;
    void MarkSight() override;
    int UpdateFog() override;
    void BuildEffectPaths() override;

    virtual void Set(uint16_t objectId, int pictureValue, int px, int py, int elevationValue, CPlayer* ownerValue,
                     int directionValue, int frameValue, int16_t stat, int16_t hp);
    virtual void LaunchProjectile();
    virtual void LaunchSpellProjectile();
    virtual void PlaySpellSound();
    virtual void PlayAttackSound();
    // The voice calls answer 1 when they passed their throttle.
    int PlayReaction(int kind);
    // At the caller's time: the reports of one segment share one clock read.
    virtual int PlayReaction(int kind, uint32_t now);
    virtual int PlayCommandVoice();
    virtual int PlayDefendVoice();
    virtual int PlayRetreatVoice();
    virtual int PlaySelectVoice();
    virtual int PlayIdleVoice();
    // The hero's paper doll into `portrait` (and the slot mask); written as a
    // bitmap file when fileName is given.
    virtual void DrawEquipment(const char* fileName, CBmp64k* portrait, CBmp256* mask);
    // The paper doll as the info window and the inn draw it, upright with
    // or without a cache file ("" none) to write; no longer out of date.
    void ComposePortrait(const std::string& cacheFile, CBmp64k* portrait, CBmp256* slotMap);

    void SetFromServerUnit(const Unit& unit);
    // The same copy with the picture number and flag byte given apart: the
    // map loader computes both from the type row.
    void CopyFromWorldUnit(const Unit& unit, int pictureNumber, uint8_t flagByte);
    void SetPictureFlags(uint8_t reported);
    int CanUseItem(const CClientItem& item) const;
    void SetSpriteSet();
    void GetInfoText(const ClipRect& rect);
    // Null for no hint.
    const char* GetHintText(int x, int y);

    // The registry row of `picture`, null when there is none.
    CUnitKind* Kind() const;
    // The frame of the body picture for the current state and whether it is
    // mirrored; false when nothing is drawn. `kindOut` is the kind whose
    // picture file holds the frame (the dying kind for the remains).
    bool BodyFrame(int& frameOut, bool& mirrorOut, CUnitKind*& kindOut) const;
    bool IsCaster() const { return (pictureFlags & kPicCaster) != 0; }
    bool IsHero() const { return (pictureFlags & kPicHero) != 0; }
    // Knowledge level 0..7 of the own player about this unit.
    int KnowledgeLevel() const;
    // The five experience values added up; the sum stops at the ends of its
    // range, as five reported values may overflow together.
    int32_t ExperienceTotal() const;

    std::array<uint8_t, 4> stats{};
    int16_t mana = 0, maxMana = 0;
    uint8_t statA = 0;
    int16_t statB = 0;
    int16_t armour = 0;
    uint8_t damageMin = 0, damageRange = 0;
    uint8_t extraFlag = 0;
    std::array<uint8_t, 5> skills{};
    std::array<uint8_t, 5> resistances{};
    std::array<int32_t, 5> experience{};
    uint8_t deathStage = 0;
    std::array<CClientItem*, kEquipmentSlots> equipment{};  // owned
    uint32_t pictureFlags = 0;
    uint32_t lastVoiceTime = 0;
    std::unique_ptr<CSprite256> sprites, spritesB;
    std::string spriteSetName;
    int32_t armourMaterial = -1;
    uint16_t unitType = 0;
    int32_t tag = -1;
    // Composed spell list hint, kept until the next call.
    std::string hintBuffer;

protected:
    // Passes the throttle: false within `interval` ms of the last voice,
    // otherwise the voice time is now.
    bool VoiceDue(uint32_t interval);
    bool VoiceDue(uint32_t interval, uint32_t now);
    // Casters, heroes, armed hirelings, then peasants; the female set by flag 4.
    const CVoiceSet& VoiceSet() const;
    // Once where the unit stands, at the volume setting given; nothing
    // without a view to place it or without the sound.
    void PlayAt(CSoundEffect* effect, int32_t setting) const;
    void PlayVoice(int slot) const;
    int PlayThrottledVoice(int slot);
    void AddDirtyBox();
    void DrawAttachments(bool behind);
    void EnterEffect(class CProjectile* projectile);
    // Logged once per missing picture name; the fixed start-up set stays fatal.
    bool LoadHeroSet(const std::string& folder);
};

class CAirUnit : public CUnit {
    DECLARE_RUNTIME_CLASS(CAirUnit)
public:
    CAirUnit();
    std::string Dump() const override { return "CAirUnit"; }
    void AddToDrawLayer() override;
};
