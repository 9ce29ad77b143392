// Effect and projectile reports: casts, missiles from units and places,
// area marks and the timed effects a unit shows.
#include <cstdio>

#include "client/objects/projectile.h"
#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/projectile_registry.h"
#include "media/sound.h"
#include "media/unit_registry.h"
#include "net/commands.h"
#include "net/messages.h"

using namespace reports_client;

namespace {

// Turns effect reports into things the view can show. Reports that name a starting tile create a
// projectile, which NewProjectile fills in and Launch files under a fresh id in the view's
// effects, with its sound. Reports that name a casting unit start its cast and leave the target
// and effect kind on the unit. Area reports set or clear tile marks, and state reports change a
// unit's list of timed effects. Tiles, counts and sizes are checked before anything is created or
// changed.
constexpr int kMultiPicture = 30;
constexpr int kMultiSegments = 13;
constexpr int kSilentPicture = 23;

// Only odd codes with a registered kind appear directly on a tile; the rest of the GM_ReportEffect
// codes go through a casting unit.
bool IsProjectileKind(int kind) { return (kind & 1) && GetProjectileKind(kind) != nullptr; }

// Tile 10 gives 2688, the middle of the tile in 256ths.
int Centre(int tile) { return tile * 256 + 128; }

// Effects start and end on the playable area only.
bool PlayableTile(const CGameView& view, int tx, int ty) {
    // A map 128 wide allows tiles 7 to 120. With no map size known yet, every tile passes.
    return view.mapWidth == 0 || (tx >= 7 && ty >= 7 && tx <= view.mapWidth - 8 && ty <= view.mapHeight - 8);
}

// The missile's sound where it starts: as loud and as far left or right as
// that place is from the middle of the view.
void ProjectileSound(const CGameView& view, const CProjectile& p) {
    if (p.picture == kSilentPicture) return;
    int32_t volume = 0, pan = 0;
    view.GetSoundAttenuation(p.x, p.y, volume, pan);
    PlaySound(500 + p.picture, volume + g_nSfxVolume, pan, CGameView::SoundPriority(volume));
}

// A caster starts its cast only when idle and when its kind can show it.
bool StartCast(CGameView& view, CUnit& unit, int command) {
    const CUnitKind* kind = unit.Kind();
    if (!kind) {
        Refuse(view, command, "picture", unit.picture);
        return false;
    }
    // A busy unit, or a kind without attack phases, is passed over without a log line. Callers
    // write the target only after success, so a declined cast leaves the running action's target
    // alone.
    if (unit.segmentsLeft != 0 || kind->AttackPhases == 0) return false;
    unit.segmentsLeft = kind->attackLength;
    unit.command = kCmdCast;
    unit.phase = 0;
    return true;
}

}  // namespace

uint16_t CGameView::TakeEffectId() {
    // An id still flying is passed over: reusing it would lose that projectile.
    for (int tries = 0; tries < 65536 && effects.count(nextEffectId); ++tries) ++nextEffectId;
    return nextEffectId++;
}

namespace {

// The caller owns the result until Launch puts it into the view's effects. Checks that can refuse
// a report therefore come before this call, since returning after it would leak the projectile.
CProjectile* NewProjectile(CGameView& view, int picture, int tx, int ty, int segments) {
    auto* p = new CProjectile();
    p->picture = picture;
    p->x = p->drawX = Centre(tx);
    p->y = p->drawY = Centre(ty);
    p->elevation = 0;
    p->targetElevation = 0;
    p->phase = -1;
    p->owner = view.ownPlayer;
    p->segmentsLeft = segments;
    p->command = 1;
    p->view = &view;
    return p;
}

void Launch(CGameView& view, CProjectile* p) {
    p->UpdateScreenPos();
    const uint16_t id = view.TakeEffectId();
    p->id = id;
    view.effects[id] = p;
    ProjectileSound(view, *p);
}

}  // namespace

void CGameView::HandleEffectReport(NetMessage& m) {
    const uint8_t command = m.command;
    switch (command) {
        case GM_ReportEffect: {
            const auto& r = static_cast<MsgEffect&>(m);
            // The target packs x in the low byte and y in the high one: 0x1E14 is tile 20, 30.
            const int tx = r.effectTarget & 0xFF, ty = r.effectTarget >> 8;
            if (IsProjectileKind(r.effectCode)) {
                if (!PlayableTile(*this, tx, ty)) return Refuse(*this, command, "tile", r.effectTarget);
                CProjectile* p = NewProjectile(*this, r.effectCode, tx, ty, r.value);
                // Despite their names, these fields hold a map position to aim for, not a
                // distance. Here it equals the start, so the effect has nowhere to travel.
                p->remainingX = p->x;
                p->remainingY = p->y;
                p->targetId = 0;
                return Launch(*this, p);
            }
            CUnit* caster = FindUnit(*this, r.source);
            if (!caster) {
                char line[96];
                std::snprintf(line, sizeof line, "Invalid unit #%d. Command Cast spell.", r.source);
                return Trace(*this, line, 5000);
            }
            const CProjectileKind* kind = GetProjectileKind(r.effectCode);
            // A homing kind's target is an object id, not a tile, so the tile check would be
            // meaningless for it.
            if (kind && !kind->Homing && !PlayableTile(*this, tx, ty)) return Refuse(*this, command, "tile", r.effectTarget);
            if (!StartCast(*this, *caster, command)) return;
            if (kind && kind->Homing) {
                caster->targetId = r.effectTarget;
            } else if (kind) {
                caster->remainingX = Centre(tx);
                caster->remainingY = Centre(ty);
                caster->targetId = 0;
            } else {
                // With no projectile kind, the cast is aimed at the caster's own place.
                caster->remainingX = caster->x;
                caster->remainingY = caster->y;
                caster->targetId = 0;
            }
            caster->castKind = r.effectCode;
            return;
        }
        case GM_ReportEffectFrom: {
            const auto& r = static_cast<MsgEffect&>(m);
            const CProjectileKind* kind = GetProjectileKind(r.effectCode);
            if (!kind) return;
            // In this report the source is a packed tile, where GM_ReportEffect has a unit id.
            const int sx = r.source & 0xFF, sy = r.source >> 8;
            const int tx = r.effectTarget & 0xFF, ty = r.effectTarget >> 8;
            if (!PlayableTile(*this, sx, sy)) return Refuse(*this, command, "tile", r.source);
            if (!kind->Homing && !PlayableTile(*this, tx, ty)) return Refuse(*this, command, "tile", r.effectTarget);
            CProjectile* p = NewProjectile(*this, r.effectCode, sx, sy, r.value);
            if (kind->Homing) {
                p->targetId = r.effectTarget;
            } else {
                p->remainingX = Centre(tx);
                p->remainingY = Centre(ty);
                p->targetId = 0;
            }
            return Launch(*this, p);
        }
        case GM_ReportEffectMultiFrom:
        case GM_ReportEffectMultiTarget: {
            const auto& r = static_cast<MsgWordList&>(m);
            // The first word is the source and the second the first target, so fewer than two
            // words cannot be used. The upper bound keeps the copy below inside the array.
            if (r.count < 2 || r.count > r.words.size()) return Refuse(*this, command, "count", static_cast<long>(r.count));
            // A count of 4 yields three targets, words 1 to 3.
            std::vector<uint16_t> targets(r.words.begin() + 1, r.words.begin() + r.count);
            if (command == GM_ReportEffectMultiTarget) {
                CUnit* caster = FindUnit(*this, r.words[0]);
                if (!caster || !StartCast(*this, *caster, command)) return;
                caster->castTargets = std::move(targets);
                // Read from the report, because the target list has just been moved away.
                caster->targetId = r.words[1];
                caster->castKind = kMultiPicture;
                return;
            }
            const int sx = r.words[0] & 0xFF, sy = r.words[0] >> 8;
            if (!PlayableTile(*this, sx, sy)) return Refuse(*this, command, "tile", r.words[0]);
            CProjectile* p = NewProjectile(*this, kMultiPicture, sx, sy, kMultiSegments);
            p->castTargets = std::move(targets);
            p->targetId = r.words[1];
            return Launch(*this, p);
        }
        case GM_ReportAreaEffect: {
            const auto& r = static_cast<MsgAreaEffect&>(m);
            // Checked before MarkTiles is given the cells, so the rectangle cannot claim more
            // cells than a report can hold.
            if (r.width * r.height > MsgAreaEffect::kMaxCells) return Refuse(*this, command, "size", r.width * r.height);
            // Codes pair up on bits: 8 and 9 give bit 0, 14 and 15 give bit 3. Codes below 8 or
            // above 71 fall outside the 32 bits and are refused.
            const int bit = r.effectCode / 2 - 4;
            if (bit < 0 || bit > 31) return Refuse(*this, command, "effect kind", r.effectCode);
            MarkTiles(r.left, r.top, r.width, r.height, bit, r.cells, r.appear);
            if (!r.appear) fullRedraw = 1;
            return;
        }
        case GM_ReportEffectHang:
        case GM_ReportEffectGone: {
            const auto& r = static_cast<MsgEffectState&>(m);
            CUnit* unit = FindUnit(*this, r.unitId);
            if (!unit) return;
            const int at = unit->FindTimedEffect(r.effectCode);
            // The code sits in the upper half and the lower half starts at 0xFFFF: code 5 gives
            // 0x0005FFFF.
            const uint32_t entry = static_cast<uint32_t>(r.effectCode) << 16 | 0xFFFF;
            // An effect already listed is overwritten, not added again, so repeated reports do not
            // pile up entries for one code.
            if (command == GM_ReportEffectHang) {
                if (at >= 0)
                    unit->timedEffects[size_t(at)] = entry;
                else
                    unit->timedEffects.push_back(entry);
            } else if (at >= 0) {
                unit->timedEffects.erase(unit->timedEffects.begin() + at);
            }
            unit->dirty = 1;
            return;
        }
        default:
            return;
    }
}
