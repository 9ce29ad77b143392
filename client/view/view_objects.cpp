// Where the view meets the client objects, effects, message log and
// flying numbers: placing them each frame, their draw passes in the
// painter's order of the cells, their ticks and their deletion.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "client/effects/flying_number.h"
#include "client/effects/message_log.h"
#include "client/objects/game_object.h"
#include "client/objects/level_map.h"
#include "client/objects/projectile.h"
#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "client/orders/view_panels.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/object_registry.h"
#include "media/picture.h"
#include "media/projectile_registry.h"
#include "media/structure_registry.h"
#include "media/pixel_format.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "net/hl_driver.h"
#include "net/net_block.h"
#include "platform/cstring.h"
#include "platform/messages.h"
#include "resources/game_tables.h"
#include "resources/text_table.h"

namespace {

// Keeps the view's objects, effects, flying numbers and message log through each frame and tick.
// The prepare methods update screen positions, emit light and hand objects to the draw layers;
// DrawObjectPasses then reads the per-cell table cellLayers, whose first index is one of these
// enumerators. Effects have no layer and are drawn straight from their map. Ticks gather the ids
// of ended entries first and delete them after the loop, and the view's own pointers to an object
// are cleared when the object goes.
enum Layer { kBags = 0, kStructures = 1, kUnits = 2, kFlyingUnits = 3, kGroundUnits = 4 };

}  // namespace

void CGameView::CreateMessageLog() { messageLog = new CMessageLog(); }

void CGameView::PlaceMessageLog() {
    if (messageLog) messageLog->SetRect(ClipRect{m_rect.left, m_rect.top, m_rect.right, m_rect.bottom});
}

// The pointer is cleared because the other log methods test it; until a new log is created they do
// nothing.
void CGameView::DeleteMessageLog() {
    delete messageLog;
    messageLog = nullptr;
}

// The planes that SetLevelMap took from the map are not reset here, so callers that leave the view
// without a map follow this with SetMapPlanes(ViewMapPlanes{}).
void CGameView::DeleteLevelMap() {
    delete levelMap;
    levelMap = nullptr;
}

// The view owns the map it is given and deletes the previous one. Passing the current map again
// keeps it and only sets its planes anew; passing null leaves the planes as they were.
void CGameView::SetLevelMap(CLevelMap* map) {
    if (map != levelMap) delete levelMap;
    levelMap = map;
    if (map) SetMapPlanes(map->Planes());
}

void CGameView::DeleteObjects() {
    // Taken out first: a deleted object's destructor may look at the view.
    std::map<uint16_t, CGameObject*> gone;
    objects.swap(gone);
    for (auto& [id, object] : gone) {
        // Compared while the object still exists; after the delete these pointers would name freed
        // memory.
        if (ownHero && object == static_cast<CGameObject*>(ownHero)) ownHero = nullptr;
        if (object == hoveredObject) hoveredObject = nullptr;
        delete object;
    }
    firstSelected = nullptr;
}

void CGameView::DeleteObjectsAndEffects() {
    DeleteObjects();
    std::map<uint16_t, CProjectile*> gone;
    // Swapped out as in DeleteObjects, so the view's map is already empty while the destructors
    // run.
    gone.swap(effects);
    for (auto& [id, effect] : gone) delete effect;
    // Flying numbers point at objects as their targets, so they go together with the objects.
    CFlyingNumberList::Clear(flyingNumbers);
}

void CGameView::MarkObjectsSight() {
    for (auto& [id, object] : objects) object->MarkSight();
}

void CGameView::PrepareObjects() {
    for (auto& [id, object] : objects) {
        object->UpdateScreenPos();
        object->AddToDrawLayer();
        object->EmitLight();
    }
}

// Effects are not put in a draw layer: DrawObjectPasses walks this map itself, between the shadows
// and the bodies of the flying units.
void CGameView::PrepareEffects() {
    for (auto& [id, effect] : effects) {
        effect->UpdateScreenPos();
        effect->EmitLight();
    }
}

// Marks the screen area around each number's target for redrawing. A number without a target has
// no position and is skipped.
void CGameView::PrepareFlyingNumbers() {
    for (const CFlyingNumber* n : flyingNumbers) {
        if (!n->target) continue;
        const int32_t x = n->target->centrePixelX + n->offsetX;
        // Screen y grows downwards, so the altitude is subtracted to lift the area along with a
        // flying target.
        const int32_t y = n->target->centrePixelY + n->offsetY - n->target->altitude;
        // Widened to whole 32-pixel columns: for x = 100 the left edge is 52 rounded down to 32,
        // and the right edge is 148 rounded down to 128 plus 32, which is 160. The mask rounds
        // negative values down too, so -10 becomes -32.
        const int32_t left = (x - 48) & ~31, right = ((x + 48) & ~31) + 32;
        WidenDirty(left, y - 48, right, y + 48);
    }
}

namespace {

// The mask drops the three top bits, which hold the alternate-object flag and the sight bits. What
// is left is grouped by 64, so groups 8 to 11 are the tile values 512 to 767.
bool Water(uint16_t tile) {
    const int32_t k = (tile & 0x1fff) >> 6;
    return k >= 8 && k <= 11;
}

// Flat structures are drawn in a pass of their own before bags and ground units, which can then
// appear on top of them. A structure without a kind counts as not flat.
bool IsFlat(CGameObject* structure) {
    if (!structure->IsKindOf(RUNTIME_CLASS(CStructure))) return false;
    const CStructureKind* k = static_cast<CStructure*>(structure)->Kind();
    return k && k->Flat;
}

}  // namespace

// A frame of a projectile kind's set with its centre at (cx, cy).
void CGameView::DrawKindSprite(int32_t kindId, int32_t cx, int32_t cy, int32_t frame) {
    CProjectileKind* kind = GetProjectileKind(kindId);
    if (!kind) return;
    CGameBitmap* set = kind->GetSprites();
    // A frame outside the set draws nothing, so callers may pass a frame counted up from an age
    // without checking it against the set's length.
    if (!set || frame < 0 || frame >= set->GetFrameCount()) return;
    const int32_t left = cx - kind->Width / 2, top = cy - kind->Height / 2;
    // Kinds with Palette 0 share one projectile palette. The others use their own rows and may add
    // a second, translucent set at the same place.
    if (kind->Palette == 0) {
        set->DrawWithPalette(left, top, frame, 0, g_projectilePalette.get(), false);
    } else {
        set->Draw(left, top, frame, DrawRow(0), false);
        if (CSprite256* second = kind->GetSpritesB()) second->DrawTranslucent(left, top, frame, 0, false);
    }
}

void CGameView::DrawMarkSprite(int32_t kindId, int32_t cx, int32_t cy, int32_t mx, int32_t my) {
    const CProjectileKind* kind = GetProjectileKind(kindId);
    if (!kind) return;
    // The cell's coordinates shift the phase so that neighbouring marks need not move in step, and
    // each frame lasts two ticks. With mx 3, my 5, tickCount 20 and 4 phases it is (15 + 10) % 4 =
    // 1. The lower limit of 1 avoids a division by zero.
    DrawKindSprite(kindId, cx, cy, std::abs(mx * my + tickCount / 2) % std::max(kind->Phases, 1));
}

// Called from two passes: with lit set it draws marks 3 and 17 among the standing objects, without
// it mark 6 after the effects. The flags hold one bit per mark number, as MarkTiles sets them.
void CGameView::DrawTileMarkEffects(int32_t x, int32_t y, uint32_t flags, bool lit) {
    const int32_t mx = scrollX + x, my = scrollY + y;
    const int32_t cx = x * 32 + 16, cy = (cellTop[CellIndex(x, y)] + cellBottom[CellIndex(x, y)]) / 2;
    if (lit) {
        // Loops over frames 3 to 7 only: the remainder by 5 gives 0 to 4, and 3 is added.
        if (flags & 8) DrawKindSprite(15, cx, cy, std::abs(tickCount / 2 + mx * my) % 5 + 3);
        if (flags & 0x20000) DrawMarkSprite(43, cx, cy, mx, my);
    } else if (flags & 0x40) {
        DrawMarkSprite(21, cx, cy, mx, my);
    }
}

// Answers 1 only if every fog corner around the decoration's picture is 16, so a single other
// corner is enough to have it drawn. The kind is a zero-based index, and a bad one answers 0.
int CGameView::IsCoveredByDarkness(int32_t kind, int32_t x, int32_t y, int32_t heightOffset) {
    if (kind < 0 || static_cast<size_t>(kind) >= g_objectKinds.size() || !g_objectKinds[size_t(kind)]) return 0;
    const CObjectKind& k = *g_objectKinds[size_t(kind)];
    CObjectSpriteFile* file = GetObjectSpriteFile(k);
    CSprite256* set = file ? file->GetSprites() : nullptr;
    const int32_t h0 = set ? set->GetFrameHeight(0) : 0;
    const int32_t px = x * 32 + 16;
    // Top edge of the picture on screen, from the kind's centre within its box. With CenterY 40,
    // Height 64, a frame 48 high and y = 5 it is 176 - (40 - 32 + 24) = 144, less the height
    // offset.
    const int32_t top = y * 32 + 16 - (k.CenterY - k.Height / 2 + h0 / 2) - heightOffset;
    // Terrain height shifts rows on screen, so the picture's top and bottom are turned back into
    // map rows. Both are clamped to the visible corners, and swapped below if they come out
    // reversed.
    int32_t r0 = std::clamp(ScreenToMapRow(px, top), 0, viewTilesH + 4);
    int32_t r1 = std::clamp(ScreenToMapRow(px, top + h0) + 1, 0, viewTilesH + 4);
    if (r0 > r1) std::swap(r0, r1);
    const int32_t c0 = std::clamp(x - 1, 0, viewTilesW), c1 = std::clamp(x + 2, 0, viewTilesW);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            if (cornerFog[CornerIndex(c, r)] != 16) return 0;
    return 1;
}

// Draws the decoration of one cell in order: shadow, body, the translucent second set, then a
// flash if the cell has one. The kind index is zero-based and x, y count cells from the scroll
// position.
void CGameView::DrawDecoration(int32_t x, int32_t y, int32_t kindIndex, int32_t light) {
    const int32_t mx = scrollX + x, my = scrollY + y;
    if (kindIndex < 0 || static_cast<size_t>(kindIndex) >= g_objectKinds.size() || !g_objectKinds[size_t(kindIndex)])
        return;
    const CObjectKind& kind = *g_objectKinds[size_t(kindIndex)];
    const CObjectKind* pictureKind = &kind;
    int32_t frame = kind.Index;
    const uint16_t tile = TileAt(mx, my);
    const CObjectKind* dead = kind.DeadObject >= 0 && static_cast<size_t>(kind.DeadObject) < g_objectKinds.size()
                                  ? g_objectKinds[size_t(kind.DeadObject)].get()
                                  : nullptr;
    // The alternate-object bit shows frame 0 of the DeadObject kind. If that kind is missing, the
    // normal picture stays and may still animate.
    if ((tile & 0x2000) && dead) {
        pictureKind = dead;
        frame = 0;
    } else if (g_viewSettings.animation && kind.animationLength > 0 && SightBitsAt(mx, my) == 0xc000) {
        // Animation entries are offsets from the kind's first frame, and the cell's coordinates
        // vary the start. With tickCount 10, mx 3, my 2 and length 4, entry (10 + 3 + 6) % 4 = 3
        // is used.
        frame = kind.Index + kind.animation[size_t((tickCount + mx + my * mx) % kind.animationLength)];
    }
    CObjectSpriteFile* file = GetObjectSpriteFile(*pictureKind);
    CSprite256* set = file ? file->GetSprites() : nullptr;
    if (!set || frame < 0 || frame >= set->GetFrameCount()) return;
    CSprite256* second = g_viewSettings.smoothing ? file->GetSpritesB() : nullptr;
    // A second set with too few frames is dropped, and the first set is drawn alone.
    if (second && frame >= second->GetFrameCount()) second = nullptr;
    const int32_t hoff = cellHeight[CellHeightIndex(x, y)];
    // Placed by the kind's centre within its nominal box, for a frame of w x h.
    auto place = [&](int32_t w, int32_t h, int32_t& left, int32_t& top) {
        // The box is that of the original kind even when the dead picture is drawn, so the
        // replacement stands on the same spot. For x = 4, CenterX 32, Width 64 and w = 48 the left
        // edge is 144 - 24 = 120.
        left = x * 32 + 16 - (kind.CenterX - kind.Width / 2 + w / 2);
        top = y * 32 + 16 - (kind.CenterY - kind.Height / 2 + h / 2) - hoff;
    };
    int32_t left = 0, top = 0;
    if (g_viewSettings.shadows) {
        const double t = ShadowSlant(this);
        const int32_t h = set->GetFrameHeight(frame);
        // Moves the slanted shadow back so that it meets the object at its centre point. A slant
        // of 0.5 with h 64, Height 64 and CenterY 40 gives 0.5 * (32 + 32 - 40) = 12 pixels.
        const int32_t shift = static_cast<int32_t>(t * (h / 2 + kind.Height / 2 - kind.CenterY));
        // The slant as fixed point with 16 fraction bits: 0.5 becomes 32768.
        const int32_t skew = static_cast<int32_t>(t * 65536);
        place(set->GetFrameWidth(0), set->GetFrameHeight(0), left, top);
        set->DrawShadowSkewed(left - shift, top, frame, g_lighting.shadowA, skew, false);
        if (second) {
            place(second->GetFrameWidth(0), second->GetFrameHeight(0), left, top);
            second->DrawShadowSkewed(left - shift, top, frame, g_lighting.shadowB, skew, false);
        }
    }
    const int32_t row = std::clamp(light, 0, 15);
    place(set->GetFrameWidth(frame), set->GetFrameHeight(frame), left, top);
    set->Draw(left, top, frame, DrawRow(row), false);
    if (second) {
        place(second->GetFrameWidth(frame), second->GetFrameHeight(frame), left, top);
        second->DrawTranslucentWithPalette(left, top, frame, row, &set->GetPalette(), false);
    }
    // The key holds x in the low byte and y in the high byte, as MarkTiles writes it. Every two
    // counts of age advance one frame, and DrawKindSprite draws nothing once the frame is past the
    // set's end.
    if (!flashTiles.empty())
        if (auto it = flashTiles.find(uint16_t(mx | my << 8)); it != flashTiles.end())
            DrawKindSprite(15, x * 32 + 16, y * 32 + 16 - hoff, static_cast<int32_t>(it->second / 2));
}

// Joins the sight bits of the cell and its right, lower and diagonal neighbours. The result is
// 0xc000 as soon as each bit is set somewhere among the four, even on different tiles.
uint16_t CGameView::SightBitsAt(int32_t mx, int32_t my) const {
    return (TileAt(mx, my) | TileAt(mx + 1, my) | TileAt(mx, my + 1) | TileAt(mx + 1, my + 1)) & 0xc000;
}

// Draws in passes so that what lies lower is covered by what stands higher: structure shadows,
// flat structures, ground units and bags, then everything standing, cell by cell. Flying shadows,
// effects, unlit marks, flying bodies and overlays follow.
void CGameView::DrawObjectPasses() {
    const ViewSettings& s = g_viewSettings;
    drawnBodies.clear();
    auto at = [&](int layer, int32_t x, int32_t y) { return cellLayers[layer][CellIndex(x, y)]; };
    // Rows top to bottom, each right to left: the painter's order.
    auto visit = [&](const auto& body) {
        for (int32_t y = -4; y <= viewTilesH + 7; ++y)
            for (int32_t x = viewTilesW + 3; x >= -4; --x)
                if (x >= -3 && x < viewTilesW + 3 && y >= -3 && y < viewTilesH + 7) body(x, y);
    };
    auto light = [&](int32_t x, int32_t y) { return static_cast<int>(cellLight[CellIndex(x, y)]); };
    auto height = [&](int32_t x, int32_t y) { return cellHeight[CellHeightIndex(x, y)]; };
    // The marks by cell, laid out once: two passes ask every cell. Packed
    // keys name one cell each only on maps up to 256 x 256.
    const bool markTable = !tileMarks.empty() && mapWidth <= 256 && mapHeight <= 256;
    if (markTable) {
        cellMarks_.assign(static_cast<size_t>(cellBufferBytes) / 4, 0);
        for (const auto& [cell, flags] : tileMarks) {
            const int32_t mx = cell & 0xff, my = cell >> 8, x = mx - scrollX, y = my - scrollY;
            // The same range that visit covers, so CellIndex stays inside the table; marks
            // scrolled out of it are left out for this frame.
            if (OnMap(mx, my) && x >= -3 && x < viewTilesW + 3 && y >= -3 && y < viewTilesH + 7)
                cellMarks_[static_cast<size_t>(CellIndex(x, y))] = flags;
        }
    }
    auto mark = [&](int32_t x, int32_t y) -> uint32_t {
        if (tileMarks.empty()) return 0;
        if (markTable) return cellMarks_[static_cast<size_t>(CellIndex(x, y))];
        // On larger maps two cells can share a key, as (256, 0) and (0, 1) do, so the map is asked
        // for each cell instead of being spread into a table.
        const int32_t mx = scrollX + x, my = scrollY + y;
        if (!OnMap(mx, my)) return 0;
        const auto it = tileMarks.find(uint16_t(mx | my << 8));
        return it == tileMarks.end() ? 0 : it->second;
    };

    // Only never-seen corners cover a decoration: with none in view, none is.
    const int32_t* fogEnd = cornerFog + cornerBufferBytes / 4;
    const bool anyNeverSeen = std::find(static_cast<const int32_t*>(cornerFog), fogEnd, 16) != fogEnd;

    if (s.shadows)
        visit([&](int32_t x, int32_t y) {
            if (CGameObject* o = at(kStructures, x, y); o && o->fogState < 2) o->DrawShadow(x, y, height(x, y));
        });
    visit([&](int32_t x, int32_t y) {
        // Structures are still drawn at fogState 1, while units and bags need 0. The hit rectangle
        // is added only at 0.
        if (CGameObject* o = at(kStructures, x, y); o && o->fogState < 2 && IsFlat(o)) {
            o->DrawBody(x, y, light(x, y));
            if (o->fogState == 0) AddDrawnHitRect(o, x, y);
        }
    });
    visit([&](int32_t x, int32_t y) {
        for (int layer : {kGroundUnits, kBags})
            if (CGameObject* o = at(layer, x, y); o && o->fogState == 0) {
                if (s.shadows) o->DrawShadow(x, y, light(x, y));
                o->DrawBody(x, y, light(x, y));
            }
    });
    // Structures, units, water flashes, decorations and lit marks share one pass, so whatever
    // stands in a lower row covers what stands behind it, whichever sort it is.
    visit([&](int32_t x, int32_t y) {
        if (CGameObject* o = at(kStructures, x, y); o && o->fogState < 2 && !IsFlat(o)) {
            o->DrawBody(x, y, light(x, y));
            if (o->fogState == 0) AddDrawnHitRect(o, x, y);
        }
        if (CGameObject* o = at(kUnits, x, y); o && o->fogState == 0) {
            // Invisible to whoever does not share the owner's sight.
            if (o->FindTimedEffect(32) < 0 || o->OwnerSharesVision()) {
                // Added inside the test, so a unit hidden from this player leaves no hit rectangle
                // either.
                AddDrawnHitRect(o, x, y);
                if (s.shadows) o->DrawShadow(x, y, light(x, y));
                o->DrawBody(x, y, light(x, y));
            }
        }
        const int32_t mx = scrollX + x, my = scrollY + y;
        if (s.lighting && !flashTiles.empty() && OnMap(mx, my))
            if (auto it = flashTiles.find(uint16_t(mx | my << 8)); it != flashTiles.end() && it->second < 18 &&
                                                                     Water(TileAt(mx, my)))
                DrawKindSprite(8, x * 32 + 16, y * 32 + 16 - height(x, y), static_cast<int32_t>(it->second / 2));
        // DecorationAt counts from 1, with 0 for none, while the object kinds are indexed from 0;
        // hence b - 1.
        if (const int32_t b = DecorationAt(mx, my);
            b > 0 && !(anyNeverSeen && IsCoveredByDarkness(b - 1, x, y, height(x, y))))
            DrawDecoration(x, y, b - 1, light(x, y));
        if (const uint32_t flags = mark(x, y); flags && SightBitsAt(mx, my) == 0xc000)
            DrawTileMarkEffects(x, y, flags, true);
    });
    RelockBackBuffer();
    if (s.shadows)
        visit([&](int32_t x, int32_t y) {
            if (CGameObject* o = at(kFlyingUnits, x, y); o && o->fogState == 0) o->DrawShadow(x, y, height(x, y));
        });
    for (auto& [id, effect] : effects) effect->DrawBody(0, 0, 0);
    // Unlit marks look at the two bits of the cell's own tile, not at the four joined ones, and
    // cover only the visible columns and rows.
    if (!tileMarks.empty())
        for (int32_t y = 0; y < viewTilesH + 4; ++y)
            for (int32_t x = 0; x < viewTilesW; ++x)
                if (const uint32_t flags = mark(x, y);
                    flags && (TileAt(scrollX + x, scrollY + y) & 0xc000) == 0xc000)
                    DrawTileMarkEffects(x, y, flags, false);
    visit([&](int32_t x, int32_t y) {
        if (CGameObject* o = at(kFlyingUnits, x, y); o && o->fogState == 0) {
            AddDrawnHitRect(o, x, y);
            o->DrawBody(x, y, light(x, y));
        }
    });
    // Overlays come last so that no body covers them. A selected object gets one whatever its
    // fogState; showAllHitPoints adds the unselected units at fogState 0.
    visit([&](int32_t x, int32_t y) {
        if (CGameObject* o = at(kStructures, x, y); o && o->selected) o->DrawOverlay(x, y, light(x, y));
        for (int layer : {kUnits, kFlyingUnits})
            if (CGameObject* o = at(layer, x, y); o && (o->selected || (showAllHitPoints && o->fogState == 0)))
                o->DrawOverlay(x, y, light(x, y));
    });
}

void CGameView::DrawOverlays() {
    CFlyingNumberList::DrawAll(flyingNumbers);
    if (messageLog) messageLog->Draw();
}

int32_t CGameView::MessageLogLines() const { return messageLog ? messageLog->GetLineCount() : 0; }
void CGameView::TickMessageLog() {
    if (messageLog) messageLog->Tick();
}
void CGameView::ClearMessageLog() {
    if (messageLog) messageLog->Clear();
}
void CGameView::StepFlyingNumbers() { CFlyingNumberList::StepAll(flyingNumbers); }

// Reports whether any object ended. The ids are collected first because DeleteObject changes the
// map, which must not happen while the loop walks it.
bool CGameView::TickObjects() {
    std::vector<uint16_t> ended;
    for (auto& [id, object] : objects)
        if (object->Tick() == 0) ended.push_back(id);
    for (uint16_t id : ended) {
        auto it = objects.find(id);
        if (it != objects.end() && it->second->selected) {
            // The order being aimed was the ended object's: it goes with it.
            commandMode = 0;
            if (panels.spellBarState) panels.spellBarState->ReleaseItemEntry();
            if (panels.commandPanel) panels.commandPanel->OnMessage(platform::UM_COMMAND_RESET, 0, 0);
        }
        DeleteObject(id);
    }
    return !ended.empty();
}

bool CGameView::UpdateObjectsFog() {
    bool changed = false;
    // UpdateFog stands on the left of the || so that it runs for each object; the other way round,
    // the first change would stop the remaining updates.
    for (auto& [id, object] : objects) changed = object->UpdateFog() != 0 || changed;
    return changed;
}

void CGameView::TickEffects() {
    std::vector<uint16_t> ended;
    for (auto& [id, effect] : effects)
        if (effect->Tick() == 0) ended.push_back(id);
    for (uint16_t id : ended) {
        auto it = effects.find(id);
        if (it == effects.end()) continue;
        CProjectile* effect = it->second;
        // Out of the map before the delete, so the destructor cannot find a half-destroyed effect
        // there.
        effects.erase(it);
        delete effect;
    }
}

// Ids are walked in ascending order, so the lowest one wins when several objects share the cell.
// The answer 0 means that none was found.
uint16_t CGameView::FindObjectAtCell(int32_t x, int32_t y) {
    for (auto& [id, object] : objects)
        if (object->fogState == 0 && object->tileX == x && object->tileY == y) return id;
    return 0;
}



void CGameView::ShowMessageLine(int32_t line, bool patchTable) {
    const CTextTable& table = patchTable ? g_patchText : g_mainText;
    lastMessage = table.IsLoaded() ? table.GetLine(line) : "";
    lastMessageLine = patchTable ? -line : line;
    if (messageLog && !lastMessage.empty()) messageLog->AddText(lastMessage.c_str(), g_DefaultTextColors, 2000);
}

std::string CGameView::NetStatsLine(int i) {
    // The bytes received from the server per period: the last period's, the
    // mean of the closed ones and the largest.
    const CHLDriver::ConnectionStats* s = nullptr;
    if (!g_clientDriver.ActiveConnections().empty())
        s = g_clientDriver.GetConnectionStats(g_clientDriver.ActiveConnections()[0]->GetConnectionId());
    int value = 0;
    // Before any period has closed the count is 0, and the sum itself is shown instead of dividing
    // by it.
    if (s) value = i == 0 ? s->last : i == 1 ? (s->count != 0 ? s->sum / s->count : s->sum) : s->maximum;
    return StringPrintf("%s %d %s", g_patchText.GetLine(75 + i), value, g_patchText.GetLine(61));
}

void CGameView::DrawNetStats(const CRect& box) {
    FillRect(box.left, box.top, box.right, box.bottom, g_pixelFormat.Pack(8, 8, 8));
    if (!g_font1 || !g_patchText.IsLoaded()) return;
    // The text hangs on a corner moved 30 pixels right and up from the box. For a box top of 100
    // the title is at y = 105 and the three lines at 122, 139 and 156.
    const int32_t right = box.right + 30, top = box.top - 30;
    // The white ramp (black to white in steps of 17).
    const uint16_t* white = g_GreyTextColors;
    g_font1->DrawString(right - 105, top + 35, g_patchText.GetLine(74), 0, white);
    for (int i = 0; i < 3; ++i) g_font1->DrawString(right - 175, top + 52 + 17 * i, NetStatsLine(i).c_str(), 0, white);
}
