/*
 * Turns a unit's state into pictures: its body, shadow, bars and names, its mini-map mark, and a
 * hero's paper doll. BodyFrame picks one frame from command, facing and death stage, and both
 * DrawBody and DrawShadow start from it, so the two stay in step. SetSpriteSet must have loaded a
 * hero's sets before these can show anything, and it also sets the picture number by which Kind
 * finds the frame layout. ComposePortrait wraps DrawEquipment, which paints the worn pieces and a
 * matching slot map in the order PortraitDrawOrder gives. Missing pictures are logged and skipped,
 * so null sets are an ordinary case here.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "client/objects/client_item.h"
#include "client/objects/level_map.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/projectile_registry.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "platform/file.h"
#include "platform/log.h"
#include "resources/game_tables.h"
#include "resources/res_file.h"
#include "resources/text_table.h"
#include "ui/toolkit/ui_host.h"
#include "worldmap/cplayer.h"

int g_clanNamesOption = 1;

namespace {

struct FrameLayout {
    int s, R, m, A, D, I, B;
};

FrameLayout LayoutOf(const CUnitKind& k) {
    // A kind that flips stores only half the circle and mirrors the rest: 9 of the 16 standing
    // directions and 5 of the 8 animated facings.
    const bool flip = k.Flip != 0;
    FrameLayout l;
    l.s = flip ? 9 : 16;
    l.R = flip ? 5 : 8;
    // Negative phase counts from the registry are taken as zero, so that one bad count cannot pull
    // the start of later blocks backwards.
    l.m = std::max(k.MovePhases, 0) + std::max(k.MoveBeginPhases, 0);
    l.A = std::max(k.AttackPhases, 0);
    l.D = std::max(k.DyingPhases, 0);
    l.I = std::max(k.IdlePhases, 0);
    l.B = std::max(k.BonePhases, 0);
    return l;
}

// An empty sequence shows frame 0 rather than reading past its end.
int SequenceAt(const std::vector<int32_t>& seq, int length, int i) {
    // The stated length and the real size may differ, so the smaller one bounds the index. With
    // length 6 but four entries, i = 5 reads entry 1.
    const int n = std::min<int>(length, static_cast<int>(seq.size()));
    if (n <= 0 || i < 0) return 0;
    return seq[static_cast<size_t>(i % n)];
}

// Picture files named by reported values (weapons, armour, colours) may be
// missing; they draw nothing and are logged once each.
std::unique_ptr<CSprite256> LoadOptionalSet(const std::string& name) {
    static std::set<std::string> logged;
    CResFile file;
    std::string error;
    auto set = std::make_unique<CSprite256>();
    if (file.Open(name.c_str(), CFile::modeRead) && set->LoadFrom(file, error)) return set;
    if (logged.insert(name).second) platform::LogWarning(name + ": picture not found, not drawn");
    return nullptr;
}

}  // namespace

// Each branch adds up the blocks in front of the wanted one, then the facing, then the phase. With
// s = 16, R = 8, m = 8, A = 6, D = 5 and facing 2, the last dying frame is 16 + 8 * 14 + 3 * 5 - 1
// = 142. The result is not checked against the picture file; callers compare it with the frame
// count.
bool CUnit::BodyFrame(int& F, bool& mirror, CUnitKind*& from) const {
    if (deathStage > 4) return false;
    CUnitKind* kind = Kind();
    if (!kind) {
        static std::set<int> logged;
        if (logged.insert(picture).second)
            platform::LogWarning("unit picture " + std::to_string(picture) + " has no registry row, not drawn");
        return false;
    }
    from = kind;
    const FrameLayout L = LayoutOf(*kind);
    const bool flip = kind->Flip != 0;
    // Sixteen directions become eight facings counted from direction 8. Direction 4 gives 12 / 2 =
    // 6, which a flipping kind draws as facing 2 mirrored.
    int o = ((direction - 8) & 0xE) / 2;
    bool oMirror = false;
    if (flip && o > 4) {
        o = 8 - o;
        oMirror = true;
    }
    // The standing frames keep all sixteen directions, so they fold about 8 instead of 4 and need
    // a mirror flag of their own: direction 4 gives 12, drawn as 4 mirrored.
    int v = (direction - 8) & 15;
    bool vMirror = false;
    if (flip && v > 8) {
        v = 16 - v;
        vMirror = true;
    }
    mirror = oMirror;
    // This comes before the command switch so that a unit under effect 44 holds its standing frame
    // whatever it was doing. From death stage 3 on the remains are shown as usual.
    const bool stone = FindTimedEffect(44) >= 0 && deathStage <= 2;
    if (stone) {
        F = v;
        mirror = vMirror;
        return true;
    }
    // The dying frames may live in another kind's file. If that row is missing the unit's own kind
    // serves, so dying is not null below.
    CUnitKind* dying = kind->Dying > 0 ? GetUnitKind(kind->Dying) : nullptr;
    if (!dying) dying = kind;
    switch (animCommand) {
    case kCmdIdle:
        if (L.I > 0 && deathStage == 0) {
            F = L.s + L.R * (L.m + L.A + L.D) + o * L.I + SequenceAt(kind->idle, kind->idleLength, frame);
        } else if (deathStage > 1 && dying && dying->BonePhases > 0) {
            // The layout must be taken from the dying kind, since its block sizes can differ from
            // those of the living one. Stages 2, 3 and 4 show bone frames 0, 1 and 2 of the
            // facing.
            const FrameLayout K = LayoutOf(*dying);
            from = dying;
            F = K.s + K.R * (K.m + K.A + K.D) + o * K.B + (deathStage - 2);
        } else if (deathStage >= 1 && dying) {
            // The body lies as it fell until it is gone, also where its kind
            // has no bones to show: a dead unit never stands up again.
            const FrameLayout K = LayoutOf(*dying);
            from = dying;
            F = K.s + K.R * (K.m + K.A) + (o + 1) * K.D - 1;
        } else {
            F = v;
            mirror = vMirror;
        }
        return true;
    case kCmdMove:
        // The m frames of a facing begin with the move-begin ones; the walk sequence counts from
        // behind them.
        F = L.s + o * L.m + std::max(kind->MoveBeginPhases, 0) + SequenceAt(kind->walk, kind->walkLength, frame);
        return true;
    case kCmdAttack:
    case kCmdShoot:
    case kCmdCast:
        F = L.s + L.R * L.m + o * L.A + SequenceAt(kind->attack, kind->attackLength, frame);
        return true;
    case kCmdDie: {
        const CUnitKind* k = dying ? dying : kind;
        from = dying ? dying : kind;
        const FrameLayout K = LayoutOf(*k);
        // Each dying picture lasts two steps of the frame counter, so frames 0 to 5 show pictures
        // 0, 0, 1, 1, 2, 2.
        F = K.s + K.R * (K.m + K.A) + o * K.D + frame / 2;
        return true;
    }
    // Turning has no block of its own and lands here, where the standing frames give it the finer
    // sixteen steps.
    default:
        F = v;
        mirror = vMirror;
        return true;
    }
}

namespace {

// Chooses the colours for a body; null means that there are none for it. Palette 0 in the kind
// stands for the owner's side colours, 1 for a single palette of the kind's own, and higher values
// for several, picked by the unit's colour variant.
const CGamePalette* BodyPalette(const CUnit& u, CUnitKind& kind, bool grey) {
    if (grey) {
        if (kind.Palette > 0 && kind.GetRawPalette(0)) {
            const PixelFormat& f = g_pixelFormat;
            // The grey palette is kept in the kind and shared by its units. It is built for one
            // pixel format, so the colour masks and the low-memory setting are packed into a key,
            // and a change in any of them forces a rebuild.
            const uint64_t format = uint64_t(f.redMask) | uint64_t(f.greenMask) << 16 | uint64_t(f.blueMask) << 32 |
                                    uint64_t(g_lowMemoryGraphics) << 48;
            if (!kind.greyPalette || kind.greyPaletteFormat != format) {
                kind.greyPalette = std::make_unique<CGamePalette>();
                kind.greyPalette->Build(kind.GetRawPalette(0), 16, 5, false);
                kind.greyPaletteFormat = format;
            }
            return kind.greyPalette.get();
        }
        return g_unitPalettes.size() > 16 ? g_unitPalettes[16].get() : nullptr;
    }
    if (kind.Palette == 0) {
        const int c = u.owner ? u.owner->colour : 0;
        return c >= 0 && static_cast<size_t>(c) < g_unitPalettes.size() ? g_unitPalettes[size_t(c)].get() : nullptr;
    }
    if (kind.Palette == 1) return kind.GetPalette(0);
    // Colour variants count from 1, palettes from 0.
    return kind.GetPalette(u.colourVariant - 1);
}

// Heroes draw from their own sets, other units from their kind's file.
CSprite256* PictureSets(CUnit& u, CUnitKind& kind, CSprite256*& second) {
    // When the kind has no file, second is left untouched, so callers must set it to null first.
    if (u.IsHero()) {
        second = u.spritesB.get();
        return u.sprites.get();
    }
    CUnitSpriteFile* file = GetUnitSpriteFile(kind);
    if (!file) return nullptr;
    second = file->GetSpritesB();
    return file->GetSprites();
}

}  // namespace

void CUnit::DrawAttachments(bool behind) {
    for (const CPathPoint& p : attachments) {
        // Every attachment belongs to exactly one of the two passes: height 1 or more goes behind
        // the body, the rest in front.
        if ((p.height >= 1) != behind) continue;
        CProjectileKind* k = GetProjectileKind(p.code);
        CGameBitmap* set = k ? k->GetSprites() : nullptr;
        if (!set) continue;
        set->Draw(centrePixelX + p.x - k->Width / 2, centrePixelY + p.y - altitude - elevation - k->Height / 2 - p.height,
                  p.frame, DrawRow(0), false);
    }
}

void CUnit::DrawBody(int, int, int light) {
    int F = 0;
    bool mirror = false;
    CUnitKind* kind = nullptr;
    if (!BodyFrame(F, mirror, kind)) return;
    // The pointer's unit shows lit, but not under an item being dragged.
    if (view && view->hoveredObject == this && !UiMainWindow().CarriedObject()) light = 0;
    // The attachments behind stand even when the body itself is not drawn.
    DrawAttachments(true);
    // Effect 32 hides the unit from players who do not share its owner's vision; for the others it
    // is drawn translucent.
    const bool invisible = FindTimedEffect(32) >= 0;
    if (invisible && !OwnerSharesVision()) return;
    CSprite256* second = nullptr;
    CSprite256* set = PictureSets(*this, *kind, second);
    // Guards against a file with fewer frames than the registry row promises.
    if (!set || F >= set->GetFrameCount()) return;
    // The frame may come from the dying kind, but it is placed by the unit's own measures, so the
    // body does not jump when the picture file changes.
    const CUnitKind* own = Kind();
    const int W = own->Width, H = own->Height, cx = own->CenterX, cy = own->CenterY;
    const CGamePalette* palette = BodyPalette(*this, *kind, FindTimedEffect(44) >= 0 && deathStage <= 2);
    if (!palette && kind->Palette > 1) {
        // A reported colour variant beyond the kind's palettes would leave
        // only the shadow; say so once rather than hide it.
        static std::set<std::pair<int, int>> logged;
        if (logged.insert({picture, colourVariant}).second)
            platform::LogWarning("unit picture " + std::to_string(picture) + " has no palette for colour variant " +
                                 std::to_string(colourVariant) + ", body not drawn");
    }
    if (palette && view) view->drawnBodies.push_back(id);
    const int row = std::clamp(light, 0, 15);
    // Centres the frame in the kind's Width by Height box, whose anchor sits on the unit's centre.
    // With W = 64, cx = 32 and a frame 40 wide, px is the centre less 20. The second set is placed
    // anew because its frames may differ in size.
    auto place = [&](CSprite256* s, int& px, int& py) {
        px = centrePixelX - cx - s->GetFrameWidth(F) / 2 + W / 2;
        py = centrePixelY - cy - s->GetFrameHeight(F) / 2 + H / 2 - altitude - elevation;
    };
    int px, py;
    place(set, px, py);
    if (invisible)
        set->DrawTranslucentWithPalette(px, py, F, row, palette, mirror);
    else
        set->DrawWithPalette(px, py, F, row, palette, mirror);
    // The second set goes translucently over the first, and only with smoothing on, except for
    // picture 69, which gets it in any case.
    if (second && F < second->GetFrameCount() && (g_viewSettings.smoothing || picture == 69)) {
        place(second, px, py);
        second->DrawTranslucentWithPalette(px, py, F, row, palette, mirror);
    }
    DrawAttachments(false);
}

void CUnit::DrawShadow(int, int, int) {
    int F = 0;
    bool mirror = false;
    CUnitKind* kind = nullptr;
    if (!BodyFrame(F, mirror, kind)) return;
    CSprite256* second = nullptr;
    CSprite256* set = PictureSets(*this, *kind, second);
    if (!set || F >= set->GetFrameCount()) return;
    const CUnitKind* own = Kind();
    const double t = ShadowSlant(view);
    // The slant as 16.16 fixed point: 0.5 becomes 32768.
    const int slant = static_cast<int>(t * 65536);
    const bool invisible = FindTimedEffect(32) >= 0;
    // Compares the exact class, so a class derived from CAirUnit would get the skewed ground
    // shadow.
    const bool air = GetRuntimeClass() == RUNTIME_CLASS(CAirUnit) && !IsHero();
    auto shadow = [&](CSprite256* s, int level) {
        const int fw = s->GetFrameWidth(F), fh = s->GetFrameHeight(F);
        // The slant times the distance from the unit's centre row down to the frame's lower edge.
        // With t = 0.5, fh = 60, Height = 64 and CenterY = 40 that is 0.5 * 22 = 11 pixels, by
        // which the skewed shadow is moved left.
        const int K = static_cast<int>(t * (fh / 2 + own->Height / 2 - own->CenterY));
        const int sx = centrePixelX + own->Width / 2 - own->CenterX - fw / 2;
        // Unlike the body, the shadow is not raised by elevation, only by altitude.
        const int sy = centrePixelY + own->Height / 2 - own->CenterY - fh / 2 - altitude;
        // A flier's shadow keeps its shape and is just moved sideways: a slant of 32768 gives 16
        // pixels.
        if (air)
            s->DrawShadow(sx + slant / 2000, sy, F, level, mirror);
        else
            s->DrawShadowSkewed(sx - K, sy, F, level, slant, mirror);
    };
    const int normal = g_lighting.shadowA, lightLevel = g_lighting.shadowB;
    if (!invisible) {
        shadow(set, normal);
        if (g_viewSettings.smoothing && second && F < second->GetFrameCount()) shadow(second, lightLevel);
    } else if (OwnerSharesVision()) {
        shadow(set, lightLevel);
    }
}

void CUnit::DrawOverlay(int, int, int) {
    if (deathStage > 4) return;
    if (FindTimedEffect(32) >= 0 && !OwnerSharesVision()) return;
    const CUnitKind* kind = Kind();
    if (!kind) return;
    const int left = centrePixelX - kind->CenterX + kind->SelectionX1;
    const int right = centrePixelX - kind->CenterX + kind->SelectionX2;
    int yy = centrePixelY - kind->CenterY + kind->SelectionY1 - altitude - elevation;
    auto corners = [&] {
        if (!g_pBall) return;
        g_pBall->DrawPartKeyed(left, yy - 2, PictureRect{0, 0, 4, 4});
        g_pBall->DrawPartKeyed(right - 4, yy - 2, PictureRect{0, 0, 4, 4});
    };
    corners();
    DrawHitPointBar(left, right, yy);
    // Four pixels at either end belong to the corner pieces, which leaves this much for the fill.
    const int span = right - left - 8;
    uint16_t c[3];
    if (maxMana > 0) {
        yy += 4;
        corners();
        BarColours(0, 0, 255, c);
        // The fill is at least one pixel, even at zero mana. With a span of 40, 25 of 100 mana
        // gives 10, and 1 of 100 rounds down to 0 and is drawn as 1.
        int mf = span * mana / maxMana;
        if (mf == 0) mf = 1;
        DrawHealthBar(left, right, yy, mf, c[0], c[1], c[2]);
    }
    // yy has moved down if there was a mana bar, so the number sits under the last bar, and the
    // names below shift with it.
    DrawGroupNumber(left, yy + 4);
    if (g_clanNamesOption && UiMainWindow().GetNetworkRole() != NetworkRole::kSinglePlayer && IsHero() && !name.empty() && g_font2) {
        const int col = owner ? std::clamp(owner->colour, 0, kSidePalettes - 1) : 0;
        const int mid = (left + right) / 2;
        if (!clanName.empty()) {
            g_font2->DrawShadowed(mid, yy - 15, clanName.c_str(), 2, g_playerTextColours[col], 1);
            g_font2->DrawShadowed(mid, yy - 25, name.c_str(), 2, g_playerTextColours[col], 1);
        } else {
            g_font2->DrawShadowed(mid, yy - 15, name.c_str(), 2, g_playerTextColours[col], 1);
        }
    }
}

void CUnit::DrawOnMiniMap(int mx, int my, int s) {
    if (deathStage > 1 || (pictureFlags & kPicHidden)) return;
    if (FindTimedEffect(32) >= 0 && !OwnerSharesVision()) return;
    const int tx = x >> 8, ty = y >> 8;
    // The mark needs sight on the unit's tile and both top bits set on at least one of the four
    // tiles around its lower right corner.
    if (SightBitsAt(tx, ty) == 0 || !((TileAt(tx, ty) & 0xC000) == 0xC000 || (TileAt(tx + 1, ty) & 0xC000) == 0xC000 ||
                                      (TileAt(tx, ty + 1) & 0xC000) == 0xC000 ||
                                      (TileAt(tx + 1, ty + 1) & 0xC000) == 0xC000))
        return;
    const int c = owner ? std::clamp(owner->colour, 0, kSidePalettes - 1) : 0;
    if (static_cast<size_t>(c) >= g_unitPalettes.size() || !g_unitPalettes[size_t(c)]) return;
    const uint16_t colour = g_unitPalettes[size_t(c)]->GetRow(8)[164];
    // The scale is a shift, and the map's first 8 tiles are left out. Tile 20 at scale 1 lies 24
    // pixels in and is 2 wide; any negative scale halves, putting it 6 pixels in and 1 wide.
    if (s >= 0)
        FillRect(mx + ((tx - 8) << s), my + ((ty - 8) << s), mx + ((tx - 8) << s) + (1 << s),
                 my + ((ty - 8) << s) + (1 << s), colour);
    else
        FillRect(mx + ((tx - 8) >> 1), my + ((ty - 8) >> 1), mx + ((tx - 8) >> 1) + 1, my + ((ty - 8) >> 1) + 1, colour);
}

namespace {

// The picture number leads to the registry row whose layout BodyFrame uses, so each set name must
// map to a row that fits its files. A name not listed keeps the current number.
int PictureOfSetName(const std::string& n, int current) {
    static const std::pair<const char*, int> table[] = {
        {"unarmed", 1},  {"unarmed_", 2}, {"swordsman", 3}, {"swordsman_", 4}, {"swordsman2h", 5},
        {"axeman", 7},   {"axeman_", 8},  {"axeman2h", 9},  {"clubman", 10},   {"clubman_", 11},
        {"pikeman", 12}, {"pikeman_", 13}, {"archer", 14},  {"bowman", 14},    {"xbowman", 15},
        {"mage_st", 24}, {"mage", 23}};
    for (const auto& [name, pic] : table)
        if (n == name) return pic;
    return current;
}

}  // namespace

static std::string HeroSetName(const CUnit& u) {
    const bool caster = u.IsCaster();
    if (u.command == kCmdDie) return caster ? "mage_st" : "unarmed";
    const CClientItem* weapon = u.equipment[0];
    std::string n = g_heroPictureText.GetLine(weapon ? weapon->GetKind() - 1 : 0);
    if (u.equipment[1]) n += "_";
    if (caster && n == "unarmed") n = "mage";
    return n;
}

void CUnit::SetSpriteSet() {
    if (!IsHero()) return;
    const std::string n = HeroSetName(*this);
    const bool caster = IsCaster();
    const CClientItem* body = equipment[7];
    bool changed = n != spriteSetName;
    // armourMaterial is -1 while no body armour is shown, so this catches armour being put on or
    // taken off though the weapon, and with it the name, stays the same.
    if (!caster && ((body && armourMaterial == -1) || (!body && armourMaterial != -1))) changed = true;
    if (!changed) return;
    sprites.reset();
    spritesB.reset();
    std::string folder = "graphics\\units\\";
    if (caster) {
        folder += "heroes";
    } else if (body) {
        const int group = body->GetGroup();
        armourMaterial = group;
        // The cast turns a negative group into a huge index, so it too falls back to the default
        // folder.
        folder += static_cast<size_t>(group) < g_materialPaths.size() ? g_materialPaths[size_t(group)] : "heroes_l";
    } else {
        armourMaterial = -1;
        folder += "heroes_l";
    }
    folder += "\\" + n;
    sprites = LoadOptionalSet(folder + "\\sprites.256");
    spritesB = LoadOptionalSet(folder + "\\spritesb.256");
    // Stored even when loading failed, so a missing set is not searched for again on every call.
    spriteSetName = n;
    picture = PictureOfSetName(n, picture);
}

// Later codes cover earlier ones. A two-handed weapon moves from the middle to the very top, and
// slot 1, otherwise drawn last, is left out.
std::vector<int> PortraitDrawOrder(bool caster, bool twoHanded) {
    if (caster) return {8, 0, 12, 10, -10, 4, -4, 7, 5, 1, 6, -8};
    std::vector<int> order = {0, 12, 11, 7, 4, 5, 9, 10};
    if (!twoHanded) order.push_back(1);
    for (int c : {8, -4, 6, -9, -10}) order.push_back(c);
    order.push_back(twoHanded ? 1 : 2);
    return order;
}

void CUnit::ComposePortrait(const std::string& cacheFile, CBmp64k* portrait, CBmp256* slotMap) {
    // The back buffer is released while the portrait is the drawing target, and locked again only
    // if it was locked on entry.
    const bool locked = GetBackBufferLockCount() > 0;
    if (locked) UnlockBackBuffer();
    DrawEquipment(cacheFile.empty() ? nullptr : cacheFile.c_str(), portrait, slotMap);
    // Drawn top-down as a target, while a 16-bit picture is drawn bottom-up:
    // the cache's write turns it, and without a cache this does. The slot
    // map is read top-down either way.
    if (cacheFile.empty() && portrait) portrait->FlipVertical();
    pictureFlags &= ~uint32_t(kPicPortraitStale);
    if (locked) LockBackBuffer();
}

// Both pictures are cleared, painted from the same order list, and the former target and clip are
// put back. With a file name the portrait is left flipped after saving, which is why
// ComposePortrait flips only when there is none. A null portrait returns at once and changes
// nothing.
void CUnit::DrawEquipment(const char* fileName, CBmp64k* portrait, CBmp256* mask) {
    if (!portrait) return;
    const int pw = portrait->GetFrameWidth(0), ph = portrait->GetFrameHeight(0);
    std::fill_n(reinterpret_cast<uint16_t*>(portrait->GetBits()), size_t(pw) * size_t(ph), uint16_t{0});
    if (mask) std::fill_n(mask->GetBits(), size_t(mask->GetFrameWidth(0)) * size_t(mask->GetFrameHeight(0)), uint8_t{0});
    const bool caster = IsCaster(), female = (pictureFlags & kPicFemale) != 0;
    const std::string folder = std::string("graphics\\equipment\\") +
                               (caster ? (female ? "fmage\\" : "mmage\\") : (female ? "ffighter\\" : "mfighter\\"));
    // The pictures draw in their own colours, unshaded.
    auto load = [](const std::string& name) {
        std::unique_ptr<CSprite256> set = LoadOptionalSet(name);
        if (set) set->BuildPalette(1, kRampPlain, false);
        return set;
    };
    std::array<std::unique_ptr<CSprite256>, kEquipmentSlots> primary, secondary;
    for (int i = 0; i < kEquipmentSlots; ++i) {
        if (!equipment[size_t(i)]) continue;
        const std::string name = equipment[size_t(i)]->GetPictureName();
        primary[size_t(i)] = load(folder + "primary\\" + name + ".256");
        // Just the slots whose negative codes occur in PortraitDrawOrder are loaded a second time;
        // a new negative code there needs its slot added here.
        if (i == 3 || i == 8 || i == 9 || (i == 7 && caster))
            secondary[size_t(i)] = load(folder + "secondary\\" + name + ".256");
    }
    char bodyName[64];
    std::snprintf(bodyName, sizeof bodyName, "%s%d.256", folder.c_str(), colourVariant);
    std::unique_ptr<CSprite256> bodyPicture = load(bodyName);

    const std::vector<int> order = PortraitDrawOrder(caster, equipment[0] && equipment[0]->IsTwoHanded());
    // Undoes the code: 4 is the primary picture of slot 3, and -4 the secondary picture of the
    // same slot.
    auto pictureOf = [&](int c) -> CSprite256* {
        if (c == 0) return bodyPicture.get();
        return c > 0 ? primary[size_t(c - 1)].get() : secondary[size_t(-c - 1)].get();
    };

    // Saved before the portrait becomes the target: restoring it afterwards
    // must not leave drawing aimed at a picture its caller may delete.
    const ClipRect savedClip = g_clipRect;
    const RenderTarget savedTarget = g_renderTarget;
    portrait->SetAsTarget();
    ClipRect clip{0, 0, pw, ph};
    g_clipRect = clip;
    if (picture >= 17 && picture <= 21) {
        CResFile file;
        CBmp64k horse;
        std::string error;
        if (file.Open("graphics\\infowindow\\horse.bmp", CFile::modeRead) && horse.LoadFrom(file, error))
            horse.DrawPart(0, 0, PictureRect{0, 0, horse.GetFrameWidth(0), horse.GetFrameHeight(0)});
    }
    if (IsHero() && !caster) {
        CSprite256* back = female ? g_pHeroBackFemale : g_pHeroBackMale;
        if (back) back->Draw(0, 0, 0, DrawRow(0), false);
    }
    for (int c : order)
        if (CSprite256* s = pictureOf(c)) s->Draw(0, 0, 0, DrawRow(0), false);
    if (mask) {
        mask->SetAsTarget();
        g_clipRect = ClipRect{0, 0, mask->GetFrameWidth(0), mask->GetFrameHeight(0)};
        std::vector<int> maskOrder = order;
        // Slot 8 is not painted on a caster but still gets its area in the slot map. The caster
        // order must keep code 5, since a failed search would step past the end of the list.
        if (caster) maskOrder.insert(std::find(maskOrder.begin(), maskOrder.end(), 5) + 1, 9);
        for (int c : maskOrder) {
            CSprite256* s = pictureOf(c);
            if (!s) continue;
            const int slot = c == 0 ? -1 : (c > 0 ? c - 1 : -c - 1);
            // Each pixel ends up with the slot + 1 of the topmost piece. The body writes 0, so it
            // cuts away pieces lying behind it.
            s->DrawSilhouette(0, 0, 0, static_cast<uint8_t>(c == 0 ? 0 : slot + 1));
        }
        uint8_t grey[1024];
        for (int i = 0; i < 256; ++i) {
            // Greys only make the map viewable as a picture: 128 to 248 in steps of 8, repeating
            // every 16 entries, so the values 0 to 12 stay distinct.
            const uint8_t g = static_cast<uint8_t>((i & 15) * 8 + 128);
            grey[4 * i] = grey[4 * i + 1] = grey[4 * i + 2] = g;
            grey[4 * i + 3] = 0;
        }
        mask->SetRawPalette(grey);
    }
    g_renderTarget = savedTarget;
    g_clipRect = savedClip;
    if (fileName) {
        portrait->FlipVertical();
        portrait->SaveBmp(fileName, mask);
        pictureFlags &= ~kPicPortraitStale;
    }
    // Composing a portrait also changes the unit: an attack, shot or cast under way goes back to
    // idle with its counters at zero.
    if (command == kCmdAttack || command == kCmdShoot || command == kCmdCast) {
        command = 0;
        frame = 0;
        phase = 0;
        segmentsLeft = 0;
    }
}
