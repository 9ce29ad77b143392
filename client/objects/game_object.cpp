/*
 * Keeps the state that map objects share and derives from it where they are on the screen, whether
 * they are in fog, and how their bars look. Map positions count 256 units to a tile, pixels 32 to
 * a tile, and a position on a tile's centre has 128 in its low byte. UpdateScreenPos turns the
 * drawing position into tile, screen and pixel fields, which PlaceInLayer, UpdateFog and the sight
 * marking then read, so it has to run after a move and before them. Much of the code accepts a
 * null `view` and falls back to a neutral result.
 */
#include "client/objects/game_object.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "client/effects/flying_number.h"
#include "client/objects/client_item.h"
#include "client/objects/level_map.h"
#include "client/objects/text_ramps.h"
#include "client/objects/view_access.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/pixel_format.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/log.h"
#include "worldmap/cplayer.h"

IMPLEMENT_ABSTRACT_CLASS(CGameObject, CObject)


CGameObject::CGameObject() : view(g_gameView) {}

// A field added to the class has to be added here by hand, or a copy keeps its default. `sightX`
// and `sightY` are not carried over.
CGameObject::CGameObject(const CGameObject& other) : CObject(other) {
    // Field by field, then the parts that a copy does not share.
    id = other.id;
    x = other.x;
    y = other.y;
    elevation = other.elevation;
    owner = other.owner;
    spellEntries = other.spellEntries;
    picture = other.picture;
    colourVariant = other.colourVariant;
    drawX = other.drawX;
    drawY = other.drawY;
    tileX = other.tileX;
    tileY = other.tileY;
    screenLeft = other.screenLeft;
    screenTop = other.screenTop;
    screenRight = other.screenRight;
    screenBottom = other.screenBottom;
    onScreen = other.onScreen;
    pixelX = other.pixelX;
    pixelY = other.pixelY;
    centreX = other.centreX;
    centreY = other.centreY;
    centrePixelX = other.centrePixelX;
    centrePixelY = other.centrePixelY;
    altitude = other.altitude;
    direction = other.direction;
    frame = other.frame;
    animCommand = other.animCommand;
    fogState = other.fogState;
    selected = other.selected;
    groups = other.groups;
    command = other.command;
    targetDirection = other.targetDirection;
    targetId = other.targetId;
    remainingX = other.remainingX;
    remainingY = other.remainingY;
    targetElevation = other.targetElevation;
    phase = other.phase;
    segmentsLeft = other.segmentsLeft;
    castKind = other.castKind;
    castTargets = other.castTargets;
    turnAngle = other.turnAngle;
    // The destructor deletes the items, so each copy needs its own; shared pointers would be
    // deleted twice.
    for (const CClientItem* item : other.items) items.push_back(new CClientItem(*item));
    backpackScroll = other.backpackScroll;
    view = other.view;
    name = other.name;
    clanName = other.clanName;
    hitPoints = other.hitPoints;
    maxHitPoints = other.maxHitPoints;
    visionRange = other.visionRange;
    statValue = other.statValue;
    statValue2 = other.statValue2;
    dirty = other.dirty;
    autoCastSpell = other.autoCastSpell;
    attachments = other.attachments;
    timedEffects = other.timedEffects;
}

CGameObject::~CGameObject() {
    for (CClientItem* item : items) delete item;
    // A number drawn over a deleted object would read freed memory.
    if (view) CFlyingNumberList::RemoveTarget(view->flyingNumbers, this);
}

// Reports a bad state in the log and returns false but repairs nothing. The object must stay seven
// tiles inside the map, 1792 being 7 * 256: on a map 128 wide, x runs from 1792 to 30975. Without
// a view there is no map size to test against, and the answer is true.
bool CGameObject::AssertValid() const {
    if (!view) return true;
    const int w = view->mapWidth, h = view->mapHeight;
    const bool ok = x >= 1792 && y >= 1792 && x < (w - 7) * 256 && y < (h - 7) * 256 && picture >= 0 &&
                    picture <= 256 && remainingX >= -256 && remainingX <= (w - 8) * 256 - 1 && remainingY >= -256 &&
                    remainingY <= (h - 8) * 256 - 1;
    if (!ok) {
        char text[160];
        std::snprintf(text, sizeof text, "Shit! Invalid GameObject #%d coordinates X:%d Y:%d player:%d picture:%d", id,
                      x >> 8, y >> 8, OwnerId(), picture);
        platform::LogError(text);
    }
    return ok;
}

void CGameObject::SetSelected(int on) {
    selected = on;
    dirty = 1;
}

void CGameObject::DrawBody(int, int, int) {}
void CGameObject::DrawShadow(int, int, int) {}
void CGameObject::DrawOverlay(int, int, int) {}
void CGameObject::DrawOnMiniMap(int, int, int) {}
void CGameObject::AddToDrawLayer() {}
void CGameObject::EmitLight() {}
void CGameObject::BuildEffectPaths() {}

int CGameObject::Tick() {
    OnSharedSight();
    return 1;
}

// The drawing position starts equal to the map position, and the hit points start full. The screen
// fields are not refreshed here; that is left to UpdateScreenPos.
void CGameObject::Set(uint16_t objectId, int pictureValue, int px, int py, int elevationValue, int directionValue,
                      int frameValue, int16_t stat, int16_t hp) {
    id = objectId;
    picture = pictureValue;
    x = drawX = px;
    y = drawY = py;
    elevation = elevationValue;
    direction = directionValue;
    frame = frameValue;
    statValue = stat;
    hitPoints = maxHitPoints = hp;
}

int CGameObject::OwnerId() const { return owner ? owner->id : 0; }

bool CGameObject::OwnerSharesVision() const {
    return view && view->ownPlayer && view->ownPlayer->SharesVisionWith(OwnerId());
}

uint16_t CGameObject::TileAt(int tx, int ty) const { return view ? view->TileAt(tx, ty) : 0; }

// The bits of four neighbouring tiles are joined, so 0x4000 on one and 0x8000 on another count as
// both.
uint16_t CGameObject::SightBitsAt(int tx, int ty) const {
    return (TileAt(tx, ty) | TileAt(tx + 1, ty) | TileAt(tx, ty + 1) | TileAt(tx + 1, ty + 1)) & 0xC000;
}

void CGameObject::UpdateScreenPos() {
    const int W = GetWidth(), H = GetHeight();
    const int sx = view ? view->scrollX : 0, sy = view ? view->scrollY : 0;
    const int vw = view ? view->viewTilesW : 0, vh = view ? view->viewTilesH : 0;
    tileX = drawX >> 8;
    tileY = drawY >> 8;
    // The position is the centre of the object's first tile. One tile wide at 2688, it covers
    // column 10 alone (2560 >> 8 and 2815 >> 8); one unit further right it also reaches column 11.
    screenLeft = ((drawX - 128) >> 8) - sx;
    screenTop = ((drawY - 128) >> 8) - sy;
    screenRight = ((drawX + (W - 1) * 256 + 127) >> 8) - sx;
    screenBottom = ((drawY + (H - 1) * 256 + 127) >> 8) - sy;
    onScreen = 1;
    // Edges are clamped to the margins around the view, which keeps PlaceInLayer's loops short for
    // a large object partly outside. The tests for `onScreen` look at each edge before it is
    // clamped on that side.
    if (screenLeft < -kMarginLeft) screenLeft = -kMarginLeft;
    if (screenLeft >= vw + kMarginRight) onScreen = 0;
    if (screenRight < -kMarginLeft) onScreen = 0;
    if (screenRight >= vw + kMarginRight) screenRight = vw + kMarginRight - 1;
    if (screenTop < -kMarginTop) screenTop = -kMarginTop;
    if (screenTop >= vh + kMarginBottom) onScreen = 0;
    if (screenBottom < -kMarginTop) onScreen = 0;
    if (screenBottom >= vh + kMarginBottom) screenBottom = vh + kMarginBottom - 1;
    pixelX = (drawX >> 3) - 32 * sx;
    pixelY = (drawY >> 3) - 32 * sy;
    // The extra is half the size less half a tile: nothing for one tile, 256 for three, which is
    // the centre of the middle one.
    centreX = drawX + 128 * W - 128;
    centreY = drawY + 128 * H - 128;
    centrePixelX = (centreX >> 3) - 32 * sx;
    centrePixelY = (centreY >> 3) - 32 * sy;
    altitude = AltitudeUnder(view, centreX, centreY);
}

// Writes a borrowed pointer into the layer's grid, where a later object replaces an earlier one in
// the same cell. It relies on `onScreen` and the screen edges from UpdateScreenPos.
void CGameObject::PlaceInLayer(int layer, CGameObject* object) {
    if (!onScreen || !view || layer < 0 || layer >= static_cast<int>(view->cellLayers.size())) return;
    CGameObject** cells = view->cellLayers[size_t(layer)];
    if (!cells) return;
    const int vw = view->viewTilesW, vh = view->viewTilesH;
    // The grid covers the view and its margins, row by row, so the top left margin cell is index
    // 0.
    const int stride = vw + kMarginLeft + kMarginRight;
    auto put = [&](int c, int r) {
        if (c < -kMarginLeft || r < -kMarginTop || c >= vw + kMarginRight || r >= vh + kMarginBottom) return;
        cells[(c + kMarginLeft) + (r + kMarginTop) * stride] = object;
    };
    // A structure fills every cell it covers; in other layers an object takes the one cell under
    // its centre.
    if (layer == kLayerStructures) {
        for (int r = screenTop; r <= screenBottom; ++r)
            for (int c = screenLeft; c <= screenRight; ++c) put(c, r);
        return;
    }
    const int c = ((drawX + 128 * GetWidth() - 128) >> 8) - view->scrollX;
    const int r = ((drawY + 128 * GetHeight() - 128) >> 8) - view->scrollY;
    put(c, r);
}

// Gives one of 16 directions: 0 towards smaller y, 4 towards larger x, 8 and 12 opposite them. `s`
// is the steepness, 0 for nearly level to 4 for nearly upright, and the signs pick the quarter.
// For dx = dy = 100, `s` is 2 and the result 6. A point equal to the object's own gives 4.
int CGameObject::DirectionTo(int px, int py) const {
    const int dx = px - x, dy = py - y;
    const int ax = std::abs(dx), ay = std::abs(dy);
    int s;
    if (ax >= 4 * ay)
        s = 0;
    else if (3 * ax >= 4 * ay)
        s = 1;
    else if (ay >= 4 * ax)
        s = 4;
    else if (3 * ay >= 4 * ax)
        s = 3;
    else
        s = 2;
    int d;
    if (dy > 0 && dx > 0)
        d = 4 + s;
    else if (dy > 0)
        d = 12 - s;
    else if (dx < 0)
        d = 12 + s;
    else
        d = 4 - s;
    // Up and slightly left gives 12 + 4 = 16, which has to wrap to 0.
    return ((d % 16) + 16) % 16;
}

// The effect's id sits above the low 16 bits of an entry; the result is an index into
// `timedEffects`, or -1.
int CGameObject::FindTimedEffect(int effectId) const {
    for (size_t i = 0; i < timedEffects.size(); ++i)
        if (static_cast<int>(timedEffects[i] >> 16) == effectId) return static_cast<int>(i);
    return -1;
}

// The lowest set bit wins: groups 12 gives 2.
int CGameObject::FirstGroup() const {
    for (int n = 0; n < 32; ++n)
        if ((groups >> n) & 1) return n;
    return -1;
}

void CGameObject::OnSharedSight() {
    if (!OwnerSharesVision() || visionRange == 0) return;
    // Sight is marked when the object stands on a tile's centre, pixel 16 of 32, and not again
    // until it has moved. Scrolling shifts the pixel fields by whole tiles, so it doesn't disturb
    // the test.
    if ((pixelX & 31) == 16 && (pixelY & 31) == 16 && (x != sightX || y != sightY)) MarkSight();
}

void CGameObject::MarkSight() {
    // This test also guards `view`, which OwnerSharesVision finds non-null before it returns true.
    if (!OwnerSharesVision() || visionRange == 0) return;
    view->fogChanged = 1;
    const int cx = tileX + GetWidth() / 2, cy = tileY + GetHeight() / 2;
    view->MarkSight(cx, cy, visionRange);
    // Marks only tiles on the map.
    view->ApplySightField(cx, cy);
    // Remembered so that OnSharedSight doesn't mark the same place on every tick.
    sightX = x;
    sightY = y;
}

// Returns 1 just when the fog took away a selection, not whenever the object is in fog. Both sight
// bits are needed for it to count as clear.
int CGameObject::UpdateFog() {
    fogState = SightBitsAt(tileX, tileY) != 0xC000 ? 1 : 0;
    if (fogState && selected) {
        selected = 0;
        dirty = 1;
        return 1;
    }
    return 0;
}

void CGameObject::BarColours(int red, int green, int blue, uint16_t out[3]) const {
    const int levels[3] = {255, 192, 128};
    const bool halve = view && view->showAllHitPoints && !selected;
    for (int i = 0; i < 3; ++i) {
        uint16_t c = g_pixelFormat.Pack(red * levels[i] / 255, green * levels[i] / 255, blue * levels[i] / 255);
        // The shift halves all channels at once; the mask removes the bits that slid into a
        // neighbouring channel.
        if (halve) c = static_cast<uint16_t>((c >> 1) & g_halfBlendMask);
        out[i] = c;
    }
}

void CGameObject::DrawHitPointBar(int left, int right, int yy) {
    uint16_t c[3];
    // Integer quarters and halves: with a maximum of 10, red is below 2, yellow 2 to 4 and green
    // from 5.
    if (hitPoints < maxHitPoints / 4)
        BarColours(255, 0, 0, c);
    else if (hitPoints < maxHitPoints / 2)
        BarColours(255, 255, 0, c);
    else
        BarColours(0, 255, 0, c);
    // The bar is inset by 4 pixels at both ends. With 32 pixels to fill, 1 point of 100 comes to 0
    // and is raised to 1, so a living object still shows a sliver.
    int filled = maxHitPoints ? hitPoints * (right - left - 8) / maxHitPoints : 0;
    if (filled == 0 && hitPoints != 0) filled = 1;
    DrawHealthBar(left, right, yy, filled, c[0], c[1], c[2]);
}

void CGameObject::DrawHealthBar(int left, int right, int yy, int filled, uint16_t a, uint16_t b, uint16_t c) {
    const int x0 = left + 4;
    // With all bars shown, an unselected object gets a blended bar with no grey behind the empty
    // part. BarColours halves its colours under the same condition, so the two tests must stay
    // alike.
    if (view && view->showAllHitPoints && !selected) {
        ShadeRect(x0, yy - 2, x0 + filled, yy + 2, 8);
        AddColourRect(x0, yy - 2, x0 + filled, yy - 1, c);
        AddColourRect(x0, yy - 1, x0 + filled, yy, a);
        AddColourRect(x0, yy, x0 + filled, yy + 1, b);
        AddColourRect(x0, yy + 1, x0 + filled, yy + 2, c);
        return;
    }
    FillRect(x0, yy - 2, right - 4, yy + 2, g_pixelFormat.Pack(64, 64, 64));
    FillRect(x0, yy - 1, right - 4, yy, g_pixelFormat.Pack(128, 128, 128));
    FillRect(x0, yy, right - 4, yy + 1, g_pixelFormat.Pack(96, 96, 96));
    // Fills all four rows with `c` first; the next two calls overwrite the middle rows, leaving
    // `c` as the edges.
    FillRect(x0, yy - 2, x0 + filled, yy + 2, c);
    FillRect(x0, yy - 1, x0 + filled, yy, a);
    FillRect(x0, yy, x0 + filled, yy + 1, b);
}

void CGameObject::DrawGroupNumber(int gx, int gy) {
    const int n = FirstGroup();
    if (n < 0 || !g_font3) return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    const bool dim = view && view->showAllHitPoints && !selected;
    g_font3->DrawShadowed(gx, gy, text, 0, dim ? g_DefaultTextColors : WhiteTextRamp(), 1);
}

// Blends the heights of the four corners around the point, first along x, then along y. Top
// corners 0 and 32 with `fx` 16 give 16; with both bottom corners 64 and `fy` 8 the result is 16 +
// 48 * 8 / 32 = 28. It also reads the tile to the right and the one below.
int AltitudeUnder(const CGameView* v, int cx, int cy) {
    if (!v) return 0;
    const int tx = cx >> 8, ty = cy >> 8;
    const int fx = (cx >> 3) & 31, fy = (cy >> 3) & 31;
    const int h00 = v->AltitudeAt(tx, ty), h10 = v->AltitudeAt(tx + 1, ty);
    const int h01 = v->AltitudeAt(tx, ty + 1), h11 = v->AltitudeAt(tx + 1, ty + 1);
    const int top = h00 + (h10 - h00) * fx / 32;
    const int bottom = h01 + (h11 - h01) * fx / 32;
    return top + (bottom - top) * fy / 32;
}

// The tangent turns the map's shadow angle, in radians, into a sideways shift per unit of height;
// without a map it is 0.
double ShadowSlant(const CGameView* v) {
    if (!v || !v->levelMap) return 0.0;
    return std::tan(v->levelMap->GetShadowAngle());
}
