/*
 * Runs the projectiles and spell effects on the map: their flight, pictures and light. Each tick
 * refreshes the aim from the target, moves or animates according to the picture number, and counts
 * the remaining segments down. Tick also leaves data for the other methods: bolt points in the
 * attachments, which are both drawn and lit, and past positions in the trail, which become smoke.
 * The target is looked up by id every time, so when it disappears a moving projectile goes on to
 * the last known point.
 */
#include "client/objects/projectile.h"

#include <algorithm>
#include <vector>

#include "client/effects/effect_path.h"
#include "client/objects/level_map.h"
#include "client/objects/unit.h"
#include "client/objects/view_access.h"
#include "client/view/game_view.h"
#include "media/lens_table.h"
#include "media/object_registry.h"
#include "media/projectile_registry.h"
#include "media/sfx_registry.h"

IMPLEMENT_RUNTIME_CLASS(CProjectile, CGameObject, 1)

namespace {

// Kind 23 is silent when it starts and sounds this at its eighth tick.
constexpr int kLandingSound = 523;

// These kinds do not fly step by step: Tick puts them straight onto their target, and without one
// they stay where they are.
bool IsStickingKind(int kind) {
    switch (kind) {
    case 16:
    case 20:
    case 24:
    case 34:
    case 44:
    case 46:
    case 48:
    case 50:
    case 62:
    case 64:
    case 66: return true;
    default: return false;
    }
}

// The plane stores the object kind plus one, with 0 for none, so a value of 5 looks up kind 4.
// Tiles off the map count as empty.
bool HasDeadForm(const CLevelMap& map, int tx, int ty) {
    const int o = map.Contains(tx, ty) ? map.terrainObjects[map.Index(tx, ty)] : 0;
    if (o == 0) return false;
    const size_t k = static_cast<size_t>(o - 1);
    return k < g_objectKinds.size() && g_objectKinds[k] && g_objectKinds[k]->DeadObject >= 0;
}

}  // namespace

CGameObject* CProjectile::Target() const {
    if (!view || targetId == 0) return nullptr;
    auto it = view->objects.find(targetId);
    return it == view->objects.end() ? nullptr : it->second;
}

// The upper 16 bits of an entry are the effect id and the lower 16 its value. An entry with the
// same id is replaced, so a target holds one per effect.
void CProjectile::SetTimedEffectOf(CGameObject* target, uint32_t entry) {
    const int i = target->FindTimedEffect(static_cast<int>(entry >> 16));
    if (i < 0)
        target->timedEffects.push_back(entry);
    else
        target->timedEffects[size_t(i)] = entry;
}

// Relies on Tick having just copied the target's centre into remainingX and remainingY.
void CProjectile::StickToTarget(CGameObject* target) {
    x = remainingX;
    y = remainingY;
    frame = phase;
    if (!target) return;
    const uint32_t kind = static_cast<uint32_t>(picture) & 0xFFFF;
    // One entry per kind, as the effect-state report keeps them: a sticking
    // effect refreshes its entry instead of piling up one a tick.
    if (picture == 56 || picture == 60)
        SetTimedEffectOf(target, (kind << 16) + 32);
    else
        SetTimedEffectOf(target, (kind << 16) + 0xFFFF);
}

// Returns 0 once no segments are left and 1 otherwise. The area is marked dirty before anything
// moves, so the picture at the old place gets redrawn.
int CProjectile::Tick() {
    if (view) {
        // Widens to whole 32-pixel columns: pixelX 100 gives 32 on the left and 192 on the right.
        const int left = (pixelX - 64) & ~31;
        const int right = ((pixelX + 64) & ~31) + 32;
        view->WidenDirty(left, pixelY - altitude - 64, right, pixelY - altitude + 64);
    }
    if (segmentsLeft == 0) {
        if (picture == 13 && view) view->fullRedraw = 1;
        return 0;
    }
    if (command == 1) {
        CGameObject* target = Target();
        if (target) {
            remainingX = target->centreX;
            remainingY = target->centreY;
            targetElevation = target->elevation;
            targetDirection = static_cast<int8_t>(DirectionTo(remainingX, remainingY));
        }
        // Dividing by the ticks still left makes up for truncation and follows a moving target. A
        // distance of 100 over 3 ticks goes 33, 33, 34, so the last step lands exactly. The return
        // above keeps n from being 0.
        const int n = segmentsLeft;
        const int dx = (remainingX - x) / n, dy = (remainingY - y) / n, dz = (targetElevation - elevation) / n;
        direction = targetDirection;
        ++phase;
        const CProjectileKind* kind = GetProjectileKind(picture);
        // Taken before the move, so the trail holds where the projectile was and not where it is.
        const int before = (y << 16) | (x & 0xFFFF);
        auto move = [&] {
            x += dx;
            y += dy;
            elevation += dz;
        };
        switch (picture) {
        case 13: {
            CLevelMap* map = view ? view->levelMap : nullptr;
            // Works on the 3 by 3 tiles around it in two stages. Phase 4 starts a flash on
            // unmarked tiles that are water or hold an object with a dead form; phase 8 marks the
            // tiles, leaving out water without such an object.
            if (map && (phase == 4 || phase == 8)) {
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        const int tx = tileX + i, ty = tileY + j;
                        if (!map->Contains(tx, ty)) continue;
                        uint16_t& tile = map->tiles[map->Index(tx, ty)];
                        const int terrain = (tile >> 6) & 0x7F;
                        const bool water = terrain >= 8 && terrain <= 11;
                        const bool decoration = HasDeadForm(*map, tx, ty);
                        // The flash key holds x in the low byte and y in the high one: tile (5, 3)
                        // is 773.
                        if (phase == 4 && !(tile & 0x2000) && (decoration || water))
                            view->flashTiles[static_cast<uint16_t>(tx | ty << 8)] = 0;
                        if (phase == 8 && (!water || decoration)) tile |= 0x2000;
                    }
            }
            // Each picture lasts two ticks, and the test on Phases avoids a division by zero.
            frame = kind && kind->Phases > 0 ? (phase / 2) % kind->Phases : 0;
            break;
        }
        case 56:
        case 60:
            if (target) StickToTarget(target);
            break;
        case 23:
            move();
            frame = phase;
            // Its sound comes as it lands, not as it is cast.
            if (phase == 8 && view) view->PlaySoundAt(SoundEffectNumber(kLandingSound), x, y, g_nSfxVolume);
            break;
        // The bolts stand between the caster and the target for their time.
        case 28:
        case 30: {
            // Phase is already 1 on the first tick, hence the index of phase - 1. Past the
            // thirteenth tick the frame stays 0.
            static const int frames[13] = {4, 3, 2, 1, 0, 1, 2, 1, 0, 1, 2, 3, 4};
            frame = phase >= 1 && phase <= 13 ? frames[phase - 1] : 0;
            break;
        }
        case 54:
            frame = phase - 1;
            break;
        default:
            if (IsStickingKind(picture)) {
                if (target) StickToTarget(target);
            } else {
                move();
                frame = kind && kind->Phases > 0 ? (phase / 2) % kind->Phases : 0;
            }
            break;
        }
        if (picture == 10 || picture == 12) {
            // Oldest first, with the front dropped once full; DrawBody uses the index as the smoke
            // frame, so this order decides how the trail looks.
            if (trail.size() >= kTrailLength) trail.erase(trail.begin());
            trail.push_back(static_cast<uint32_t>(before));
        }
        BuildEffectPath();
    }
    animCommand = command;
    --segmentsLeft;
    drawX = x;
    drawY = y;
    return 1;
}

// Rebuilt every tick because both ends can move. Kind 28 keeps its last path when its target is
// gone, while kind 30 starts afresh and skips targets it cannot find.
void CProjectile::BuildEffectPath() {
    if (!view || (picture != 28 && picture != 30)) return;
    const double sx = pixelX, sy = pixelY - altitude - elevation;
    // A bolt ends where its target is drawn: a flyer or a unit on a hill
    // stands above the caster's ground.
    auto makePath = [&](const CGameObject& t, uint8_t code) {
        CEffectPath path;
        path.MakeWavyPath(sx, sy, t.centrePixelX, t.centrePixelY - t.altitude - t.elevation, code);
        return path.points;
    };
    if (picture == 28) {
        CGameObject* target = Target();
        if (!target) return;
        attachments = makePath(*target, 28);
        return;
    }
    attachments.clear();
    for (size_t i = 0; i < castTargets.size(); ++i) {
        auto it = view->objects.find(castTargets[i]);
        if (it == view->objects.end()) continue;
        // The code cycles through 0 to 6, so an eighth target looks like the first.
        const std::vector<CPathPoint> points = makePath(*it->second, static_cast<uint8_t>(i % 7));
        attachments.insert(attachments.end(), points.begin(), points.end());
    }
}

void CProjectile::DrawBody(int, int, int light) {
    CProjectileKind* kind = GetProjectileKind(picture);
    if (!kind) return;
    const int sy = view ? view->scrollY : 0, sx = view ? view->scrollX : 0;
    if (picture == 7) {
        if (g_lensTable) g_lensTable->Apply(pixelX, pixelY - altitude - elevation);
        return;
    }
    if (picture == 56) return;
    CGameBitmap* set = kind->GetSprites();
    if (!set) return;
    const int row = std::clamp(light, 0, 15);
    if (picture == 28 || picture == 30) {
        for (const CPathPoint& p : attachments) {
            // For kind 30 each code owns five frames in a row: code 2 at frame 3 draws picture 13.
            const int f = picture == 28 ? frame : 5 * p.code + frame;
            set->Draw(p.x - 8, p.y - 8, f, DrawRow(0), false);
        }
        return;
    }
    int F = frame;
    bool mirror = false;
    if (kind->RotationPhases != 1) {
        // Turns the 16 directions by half a circle. With Flip, rows 9 to 15 reuse 7 to 1 mirrored:
        // direction 4 gives 12, which becomes row 4 mirrored.
        int r = (direction - 8) & 15;
        if (kind->Flip && r >= 9) {
            r = 16 - r;
            mirror = true;
        }
        // Each direction has its own run of Phases pictures: row 4 of 6 phases at frame 2 is
        // picture 26.
        F = r * std::max(kind->Phases, 1) + frame;
    }
    const int left = pixelX - kind->Width / 2;
    const int top = pixelY - kind->Height / 2 - altitude - elevation;
    // Falls first, then bursts. Up to frame 7 it draws picture 8 coming down 4 pixels a frame,
    // from 24 above at frame 1 to 0 at frame 7; from frame 8 on it plays pictures 0 upwards.
    if (picture == 23) {
        if (frame > 7)
            set->Draw(left, top, frame - 8, DrawRow(row), false);
        else
            set->Draw(left, top - (28 - 4 * frame), 8, DrawRow(row), false);
        return;
    }
    if (picture == 54) {
        set->Draw(left, top, frame, DrawRow(0), false);
        return;
    }
    // Only palette 0 follows the light row; the others are drawn at row 0 whatever the light, with
    // a translucent second layer if the kind has one.
    if (kind->Palette == 0) {
        set->DrawWithPalette(left, top, F, row, g_projectilePalette.get(), mirror);
    } else {
        set->Draw(left, top, F, DrawRow(0), mirror);
        if (CSprite256* second = kind->GetSpritesB()) second->DrawTranslucent(left, top, F, 0, mirror);
    }
    if (!trail.empty() && (picture == 10 || picture == 12)) {
        CA16* smoke = g_smokeSprites[picture == 10 ? 0 : 1].get();
        if (!smoke) return;
        const int w = smoke->GetFrameWidth(0), h = smoke->GetFrameHeight(0);
        for (size_t i = 0; i < trail.size(); ++i) {
            // Unpacks the trail entry and turns 1/256 tile into pixels at 32 a tile: x 1408
            // becomes 176. The shift by 19 drops the 16 bits of x and divides y by 8 in one go.
            const int ex = static_cast<int>((trail[i] & 0xFFFF) >> 3) - 32 * sx;
            const int ey = static_cast<int>(trail[i] >> 19) - 32 * sy;
            smoke->Draw(ex - w / 2, ey - h / 2 - altitude - elevation, static_cast<int>(i), DrawRow(nullptr), false);
        }
    }
}

void CProjectile::EmitLight() {
    if (!view) return;
    switch (picture) {
    case 10:
    case 18:
    case 40: view->AddLight(tileX, tileY, 0, 16); return;
    case 12: view->AddLight(tileX, tileY, 1, 16); return;
    // The light follows the blast frame by frame. Frames not listed, such as 2 and 3, keep radius
    // 3 with value 0.
    case 13: {
        int radius = 3, value = 0;
        switch (frame) {
        case 0: radius = 1, value = 16; break;
        case 1: radius = 2, value = 8; break;
        case 4: value = 8; break;
        case 5: value = 16; break;
        case 6: value = 24; break;
        case 7: value = 32; break;
        case 8: value = 40; break;
        case 9:
        case 10: value = 46; break;
        default: break;
        }
        view->AddLight(tileX, tileY, radius, value);
        return;
    }
    case 28:
    case 30:
        for (const CPathPoint& p : attachments) {
            const int col = p.x >> 5;
            const int row = ViewScreenToMapRow(*view, p.x, p.y);
            if (col < 0 || col > view->viewTilesW || row < 0 || row > view->viewTilesH + 4) continue;
            // Visits the four corners of the cell under the path point. The level is assigned, not
            // added, so overlapping points do not build up: frame 4 gives 40 and frame 0 gives 0.
            for (int k = 0; k < 4; ++k)
                if (uint8_t* c = CornerLightAt(*view, col + (k & 1), row + (k >> 1)))
                    *c = static_cast<uint8_t>(10 * frame);
            ++view->lightSources;
            view->WidenDirty((col - 1) * 32, (row - 1) * 32, (col + 2) * 32, (row + 2) * 32);
        }
        return;
    default:
        // Kinds without light of their own still need redrawing when animation is off, so the 5 by
        // 5 tiles around them are marked dirty.
        if (!g_viewSettings.animation) {
            const int sx = view->scrollX, sy = view->scrollY;
            view->WidenDirty((tileX - sx - 2) * 32, (tileY - sy - 2) * 32, (tileX - sx + 3) * 32,
                           (tileY - sy + 3) * 32);
        }
        return;
    }
}
