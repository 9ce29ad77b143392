// Positional sound: a map position as a volume and a pan; the water and
// fire loops around the view and its random ambient sounds.
#include "client/orders/view_sounds.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "client/view/game_view.h"
#include "media/object_registry.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "resources/random.h"

namespace {

// Turns what lies around the view into sound. UpdateAmbientSound drives it: when the scroll
// position has changed or a random sound is due, it has ScanAmbient count water tiles, fire marks
// and, if due, terrain objects, then starts, adjusts or stops the two loops and may play one
// random sound. The scroll position last heard and the next due time stay in the view between
// calls. Sounds at a map position take a separate path through GetSoundAttenuation, which measures
// in 256ths of a tile.
constexpr int kWaterLoop = 50;
constexpr int kFireLoop = 90;

// Brings one loop in line with a scan: a playing loop is adjusted in place, so it does not restart
// at each scroll step, and a count of 0 stops it. The loudness is 0 at best and -10000 at worst,
// and the volume setting is added to it.
void DriveLoop(int number, int32_t count, int32_t loudness, int32_t pan) {
    CSoundEffect* effect = SoundEffectNumber(number);
    if (!effect) return;
    if (CSoundChannel* channel = effect->GetPlayingChannel()) {
        if (count > 0 && channel->buffer) {
            channel->buffer->SetVolume(std::clamp(loudness + g_nSfxVolume, -10000, 0));
            channel->buffer->SetPan(pan);
        } else if (count == 0) {
            channel->StopAndRewind();
        }
    } else if (count > 0) {
        effect->Play(loudness + g_nSfxVolume, pan, true, 220, 0);
    }
}

}  // namespace

void PlayInterfaceSound(int n) {
    if (CSoundEffect* effect = SoundEffectNumber(n)) effect->Play(g_nSfxVolume, 0, false, 220, 0);
}

void CGameView::GetSoundAttenuation(int32_t x, int32_t y, int32_t& volume, int32_t& pan) const {
    const double dx = x - (scrollX * 256.0 + viewTilesW * 128.0);
    const double dy = y - (scrollY * 256.0 + viewTilesH * 128.0);
    const double width = std::max(viewTilesW, 1) * 256.0;
    // A place on the left or right edge of the view is half a width off, which gives a pan of 2000
    // either way; the limit of 10000 is reached two and a half widths out. The width is at least
    // one tile, so the division holds for an empty view.
    pan = static_cast<int32_t>(std::clamp(std::trunc(dx * 4000.0 / width), -10000.0, 10000.0));
    const double d = std::sqrt(dx * dx + dy * dy) / 256.0;
    // The loss grows exponentially with the distance d in tiles: 0 at the centre, -171 at 8 tiles,
    // -638 at 16, and the floor of -10000 at about 37.
    volume = static_cast<int32_t>(std::max(-(std::exp(d / 8.0) - 1.0) * 100.0, -10000.0));
}

uint8_t CGameView::SoundPriority(int32_t attenuation) {
    // Maps an attenuation of 0 to priority 100 and -10000 to 0; -171 gives 98.
    return static_cast<uint8_t>((10000 - std::min(std::abs(attenuation), 10000)) / 100);
}

void CGameView::PlaySoundAt(CSoundEffect* effect, int32_t x, int32_t y, int32_t setting) const {
    if (!effect) return;
    int32_t volume = 0, pan = 0;
    GetSoundAttenuation(x, y, volume, pan);
    // The priority comes from the distance alone, so a low volume setting does not make a near
    // sound lose its rank.
    effect->Play(volume + setting, pan, false, SoundPriority(volume), 0);
}

namespace {

// The tiles scanned, one view around the view, and the view's width.
struct Area {
    int32_t x0, x1, y0, y1, w;
};

// Both ends are inclusive, and 8 tiles at each map border are left out. With scrollX 20 and a view
// 20 wide on a map 128 wide, x runs from 8 to 60. On a tiny map the start can pass the end, and
// the scan is then empty.
Area ScanArea(const CGameView& v) {
    return {std::max(v.scrollX - v.viewTilesW, 8), std::min(v.scrollX + 2 * v.viewTilesW, v.mapWidth - 8),
            std::max(v.scrollY - v.viewTilesH, 8), std::min(v.scrollY + 2 * v.viewTilesH, v.mapHeight - 8),
            std::max(v.viewTilesW, 1)};
}

// The loudness weight of distance band k, truncated as a whole: 9828 for
// the second band, not 10000 - 171.
int32_t BandWeight(int32_t k) {
    // From band 5 on, 40 tiles or more away, the formula falls below zero and the weight is 0.
    return std::max(0, static_cast<int32_t>(10000.0 - (std::exp(double(k)) - 1.0) * 100.0));
}

}  // namespace

AmbientScan ScanAmbientPlain(const CGameView& v, bool due) {
    AmbientScan s;
    int64_t objectPan = 0;
    int32_t loopPanSum[2] = {0, 0};
    const auto [x0, x1, y0, y1, w] = ScanArea(v);
    for (int32_t ty = y0; ty <= y1; ++ty)
        for (int32_t tx = x0; tx <= x1; ++tx) {
            const int32_t h = tx - v.viewTilesW / 2 - v.scrollX, vv = ty - v.viewTilesH / 2 - v.scrollY;
            const int32_t p = std::clamp(h * 2000 / w, -2000, 2000);
            // The root is floored before the division by 8, so the bands change at exactly 8, 16,
            // 24 tiles; ScanAmbient relies on this to compare squares instead.
            const int32_t k = static_cast<int32_t>(std::floor(std::sqrt(double(h) * h + double(vv) * vv))) / 8;
            const int32_t weight = BandWeight(k);
            auto count = [&](int loop) {
                ++s.loopCount[loop];
                // Each tile's pan is weighted and truncated before it is added. Summing first and
                // dividing later would round differently from ScanAmbient.
                loopPanSum[loop] += p * weight / 10000;
                s.loopLoudness[loop] = std::max(s.loopLoudness[loop], weight - 10000);
            };
            const int32_t kind = (v.TileAt(tx, ty) >> 6) & 0x7F;
            if (kind >= 8 && kind <= 11) count(0);
            if (auto it = v.tileMarks.find(static_cast<uint16_t>(tx | ty << 8)); it != v.tileMarks.end() && (it->second & 8))
                count(1);
            if (!due) continue;
            const int32_t object = v.DecorationAt(tx, ty);
            // Decoration values count from 1, with 0 for none, so value n is entry n - 1 of the
            // kinds.
            if (object <= 0 || static_cast<size_t>(object - 1) >= g_objectKinds.size()) continue;
            const CObjectKind* ok = g_objectKinds[static_cast<size_t>(object - 1)].get();
            if (!ok) continue;
            int group = -1;
            if (ok->DeadObject >= 0)
                group = ok->Phases > 1 ? 0 : 1;
            else if (ok->FireObject == -2)
                group = 2;
            if (group < 0) continue;
            ++s.groups[group];
            objectPan += p * weight / 10000;
        }
    for (int loop = 0; loop < 2; ++loop) s.loopPan[loop] = s.loopCount[loop] ? loopPanSum[loop] / s.loopCount[loop] : 0;
    s.objectPanSum = static_cast<int32_t>(objectPan);
    return s;
}

namespace {

// The loudness weight by distance band k (tiles / 8); past the table it is 0.
struct AmbientWeights {
    static constexpr int kBands = 16;
    int32_t weight[kBands];
    AmbientWeights() {
        for (int k = 0; k < kBands; ++k) weight[k] = BandWeight(k);
    }
};

}  // namespace

AmbientScan ScanAmbient(const CGameView& v, bool due) {
    // Packed cell keys need a map of at most 256 x 256.
    const ViewMapPlanes& planes = v.MapPlanes();
    // A mark's key holds x in its low byte and y in the next, so larger maps go the plain way, as
    // do views without the planes this scan reads directly.
    if (!planes.tiles || (due && !planes.decorations) || v.mapWidth > 256 || v.mapHeight > 256)
        return ScanAmbientPlain(v, due);
    static const AmbientWeights weights;
    AmbientScan s;
    int64_t objectPan = 0;
    int32_t loopPanSum[2] = {0, 0};
    const auto [x0, x1, y0, y1, w] = ScanArea(v);
    const int32_t cx = v.viewTilesW / 2 + v.scrollX, cy = v.viewTilesH / 2 + v.scrollY;
    auto pan = [w = w](int32_t h) { return std::clamp(h * 2000 / w, -2000, 2000); };
    // floor(sqrt(n)) / 8 is the count of squares (8k)^2 up to n.
    auto weightAt = [&](int32_t h, int32_t vv) {
        // Works without a root: for h 6 and vv 8, n is 100, which reaches 64 but not 256, so k is
        // 1 and the weight 9828. The last band returns 0, as BandWeight does there.
        const int32_t n = h * h + vv * vv;
        int k = 0;
        while (k + 1 < AmbientWeights::kBands && 64 * (k + 1) * (k + 1) <= n) ++k;
        return k + 1 < AmbientWeights::kBands ? weights.weight[k] : 0;
    };
    auto count = [&](int loop, int32_t h, int32_t vv) {
        const int32_t weight = weightAt(h, vv);
        ++s.loopCount[loop];
        loopPanSum[loop] += pan(h) * weight / 10000;
        s.loopLoudness[loop] = std::max(s.loopLoudness[loop], weight - 10000);
    };
    // The sound group of each decoration value, -1 for none.
    std::vector<int8_t> groupOf;
    if (due) {
        // One slot more than there are kinds, so a decoration value indexes it directly and slot 0
        // stays -1.
        groupOf.assign(g_objectKinds.size() + 1, -1);
        for (size_t i = 0; i < g_objectKinds.size(); ++i)
            if (const CObjectKind* ok = g_objectKinds[i].get()) {
                if (ok->DeadObject >= 0)
                    groupOf[i + 1] = ok->Phases > 1 ? 0 : 1;
                else if (ok->FireObject == -2)
                    groupOf[i + 1] = 2;
            }
    }
    for (int32_t ty = y0; ty <= y1; ++ty) {
        const size_t rowAt = static_cast<size_t>(ty) * v.mapWidth;
        const uint16_t* row = planes.tiles + rowAt;
        // Dropping the two low bits of the kind tests 8 to 11 in one comparison.
        for (int32_t tx = x0; tx <= x1; ++tx)
            if (((row[tx] >> 6) & 0x7c) == 8) count(0, tx - cx, ty - cy);
        if (!due) continue;
        const uint8_t* decorations = planes.decorations + rowAt;
        for (int32_t tx = x0; tx <= x1; ++tx) {
            const uint8_t object = decorations[tx];
            if (object == 0 || object >= groupOf.size() || groupOf[object] < 0) continue;
            ++s.groups[groupOf[object]];
            objectPan += pan(tx - cx) * weightAt(tx - cx, ty - cy) / 10000;
        }
    }
    // Walks the marks once instead of looking up each tile. The order does not matter, as the
    // results are sums and maxima.
    for (const auto& [cell, flags] : v.tileMarks) {
        const int32_t tx = cell & 0xff, ty = cell >> 8;
        if ((flags & 8) && tx >= x0 && tx <= x1 && ty >= y0 && ty <= y1) count(1, tx - cx, ty - cy);
    }
    for (int loop = 0; loop < 2; ++loop) s.loopPan[loop] = s.loopCount[loop] ? loopPanSum[loop] / s.loopCount[loop] : 0;
    s.objectPanSum = static_cast<int32_t>(objectPan);
    return s;
}

int AmbientSoundBase(int r, const int32_t groups[3], uint32_t gameTime) {
    int base = r < groups[0] ? 600 : r < groups[0] + groups[1] ? 620 : 640;
    // Time 0 is 360 minutes, hour 6; time 13440 is 840 minutes later, hour 20, where the night
    // numbers begin. They last until hour 4.
    const uint32_t hour = ((gameTime >> 4) + 360) / 60 % 24;
    if (hour < 4 || hour >= 20) base += 10;
    return base;
}

int CGameView::UpdateAmbientSound() {
    const uint32_t now = platform::TimeMs();
    const bool moved = scrollX != ambientScrollX || scrollY != ambientScrollY;
    const bool due = ambientNextTime < now;
    if (!moved && !due) return 0;
    if (moved) {
        ambientScrollX = scrollX;
        ambientScrollY = scrollY;
    }
    // A scan made only because the view moved leaves the groups at 0, so scrolling alone never
    // sets off a random sound.
    const AmbientScan s = ScanAmbient(*this, due);
    DriveLoop(kWaterLoop, s.loopCount[0], s.loopLoudness[0], s.loopPan[0]);
    DriveLoop(kFireLoop, s.loopCount[1], s.loopLoudness[1], s.loopPan[1]);
    const int32_t total = s.groups[0] + s.groups[1] + s.groups[2];
    if (total > 0) {
        const int32_t pan = s.objectPanSum / total;
        const int base = AmbientSoundBase(RandomInt(total - 1), s.groups, gameTime);
        bool any = false;
        // The draw below repeats until it hits a registered number, so it may start only if one of
        // the eleven exists; otherwise it would never end.
        for (int i = 0; i <= 10 && !any; ++i) any = SoundEffectNumber(base + i) != nullptr;
        if (any) {
            CSoundEffect* effect = nullptr;
            while (!effect) effect = SoundEffectNumber(base + RandomInt(10));
            effect->Play(g_nSfxVolume, pan, false, 220, 0);
        }
        // Set even if no sound was found. With no sounding object in range the time stays as it
        // is, and the next call scans again.
        ambientNextTime = platform::TimeMs() + static_cast<uint32_t>(RandomDraw() / 7) + 5000;
    }
    return 1;
}

void CGameView::StopLoopSounds() {
    // No ordinary scroll position matches -1, so the next UpdateAmbientSound counts as a move and
    // can start the loops again.
    ambientScrollX = ambientScrollY = -1;
    for (int n : {kWaterLoop, kFireLoop})
        if (CSoundEffect* effect = SoundEffectNumber(n))
            if (CSoundChannel* channel = effect->GetPlayingChannel()) channel->StopAndRewind();
}
