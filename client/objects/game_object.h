#pragma once
// What the client draws on the map: units, structures, bridges, bags and
// projectiles. The game view keeps them by id, places them on the screen
// and in its cell layers every frame, and ticks them every game tick.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"

class CClientItem;
class CGameView;
class CPlayer;

// A small picture drawn at an object: for units relative to its centre,
// for the path projectiles in view pixels.
struct CPathPoint {
    int16_t x = 0;
    int16_t y = 0;
    int16_t height = 0;  // units: 1 or more is drawn behind the body
    uint8_t code = 0;    // the projectile kind whose pictures draw it
    uint8_t frame = 0;
    bool operator==(const CPathPoint&) const = default;
};
static_assert(sizeof(CPathPoint) == 8);

// Cell layers of the view.
enum DrawLayer : int { kLayerBags = 0, kLayerStructures = 1, kLayerUnits = 2, kLayerAir = 3, kLayerGround = 4 };

class CGameObject : public CObject {
    DECLARE_RUNTIME_CLASS(CGameObject)
public:
    // Cells of the layers beyond the drawn area.
    static constexpr int kMarginLeft = 3, kMarginRight = 3, kMarginTop = 3, kMarginBottom = 7;

    CGameObject();
    CGameObject(const CGameObject& other);
    CGameObject& operator=(const CGameObject&) = delete;
    ~CGameObject() override;

    virtual std::string Dump() const { return "CGameObject"; }
    // Reports an object off the playable area; true when it is valid.
    virtual bool AssertValid() const;

    virtual void SetSelected(int on);
    virtual int FirstSizeConstant() const { return 0; }
    virtual int SecondSizeConstant() const { return 0; }
    virtual int GetWidth() const { return 0; }
    virtual int GetHeight() const { return 0; }
    virtual void DrawBody(int cellX, int cellY, int light);
    virtual void DrawShadow(int cellX, int cellY, int light);
    virtual void DrawOverlay(int cellX, int cellY, int light);
    virtual void DrawOnMiniMap(int x, int y, int scale);
    virtual void AddToDrawLayer();
    virtual int Tick();
    virtual void EmitLight();
    virtual void OnSharedSight();
    virtual void MarkSight();
    virtual int UpdateFog();
    virtual void BuildEffectPaths();

    void Set(uint16_t objectId, int pictureValue, int px, int py, int elevationValue, int directionValue,
             int frameValue, int16_t stat, int16_t hp);
    void UpdateScreenPos();
    void PlaceInLayer(int layer, CGameObject* object);
    int DirectionTo(int px, int py) const;
    int FindTimedEffect(int effectId) const;
    void DrawHealthBar(int left, int right, int y, int filled, uint16_t a, uint16_t b, uint16_t c);
    void DrawGroupNumber(int x, int y);
    // The hit-point bar over a selection box: red below a quarter, yellow
    // below half, green otherwise; at least one pixel while alive.
    void DrawHitPointBar(int left, int right, int y);

    void SetOnlyGroup(int n) {
        groups = 1u << n;
        dirty = 1;
    }
    void AddToGroup(int n) {
        groups |= 1u << n;
        dirty = 1;
    }
    int IsInGroup(int n) const { return (groups >> n) & 1; }
    void RemoveFromGroup(int n) { groups &= ~(1u << n); }
    int FirstGroup() const;
    int IsSelected() const { return selected; }
    int IsHidden() const { return fogState; }

    // The owner's player id, 0 without an owner.
    int OwnerId() const;
    // The owner shares its vision with the view's own player.
    bool OwnerSharesVision() const;
    // The map's tile word at (tx, ty); 0 outside the map.
    uint16_t TileAt(int tx, int ty) const;
    // The OR of bits 14-15 of the four tiles at and right/below (tx, ty).
    uint16_t SightBitsAt(int tx, int ty) const;
    // The hit-point bar's three colours for a fill fraction, halved when
    // every bar is shown and this object is not selected.
    void BarColours(int red, int green, int blue, uint16_t out[3]) const;

    uint16_t id = 0;
    int32_t x = 0, y = 0;
    int32_t elevation = 0;
    CPlayer* owner = nullptr;
    uint32_t spellEntries = 0;
    uint32_t spellBits = 0;
    uint32_t itemSpellEntries = 0;
    int32_t picture = 0;
    int32_t colourVariant = 0;
    int32_t drawX = 0, drawY = 0;
    int32_t tileX = 0, tileY = 0;
    int32_t screenLeft = 0, screenTop = 0, screenRight = 0, screenBottom = 0;
    int32_t onScreen = 0;
    int32_t pixelX = 0, pixelY = 0;
    int32_t centreX = 0, centreY = 0;
    int32_t centrePixelX = 0, centrePixelY = 0;
    int32_t altitude = 0;
    int32_t direction = 0;
    int32_t frame = 0;
    int32_t animCommand = 0;
    int32_t fogState = 0;
    int32_t selected = 0;
    uint32_t groups = 0;
    int8_t command = 0;
    int8_t targetDirection = 0;
    uint16_t targetId = 0;
    int32_t remainingX = 0, remainingY = 0;
    int32_t targetElevation = 0;
    int32_t phase = 0;
    int32_t segmentsLeft = 0;
    int32_t castKind = 0;
    std::vector<uint16_t> castTargets;
    int32_t turnAngle = 0;
    int32_t sightX = 0, sightY = 0;
    std::vector<CClientItem*> items;  // owned
    int32_t backpackScroll = 0;       // the item in the inventory bar's first cell
    CGameView* view = nullptr;
    std::string name;
    std::string clanName;
    int16_t hitPoints = 0;
    int16_t maxHitPoints = 0;
    int16_t visionRange = 0;
    int16_t statValue = 0;
    int16_t statValue2 = 0;
    int32_t experienceSum = 0;
    int32_t dirty = 1;
    uint8_t autoCastSpell = 0;
    std::vector<CPathPoint> attachments;
    std::vector<uint32_t> timedEffects;
};

// Terrain height under a point in 1/256 tile, interpolated between the four
// tiles around it; tiles off the map count as flat.
int AltitudeUnder(const CGameView* view, int x, int y);
// The shadow slant of the running map, tan of its shadow angle; 0 without a map.
double ShadowSlant(const CGameView* view);
