#include "tools/kit/paper_doll_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace kit {
namespace {

// Colour c of a picture's palette at entries 1 + 16c .. 16 + 16c, dark to full.
Palette Ramps(const std::vector<Rgb>& colours) {
    Palette p{};
    for (size_t c = 0; c < colours.size() && c < 15; ++c)
        for (int i = 0; i < 16; ++i) {
            auto scale = [&](uint8_t v) { return uint8_t(v * (i + 1) / 16); };
            SetPaletteEntry(p, int(1 + 16 * c + size_t(i)),
                            Rgb{scale(colours[c].r), scale(colours[c].g), scale(colours[c].b)});
        }
    return p;
}
int Shade(int colour, int level) { return (1 + 16 * colour + std::clamp(level, 0, 15)); }

enum Ramp { kMetal = 0, kAccent = 1, kGlint = 2 };

// The figure's measures, shared by the body and what it wears, so a piece
// sits where the body part is at any portrait size.
struct Figure {
    double w, h, cx;
    bool female;
    double HeadY() const { return h * 0.14; }
    double HeadR() const { return w * 0.1; }
    double ShoulderY() const { return h * 0.24; }
    double WaistY() const { return h * 0.58; }
    double FootY() const { return h * 0.95; }
    // Half the torso's width at row y: narrowing toward the waist.
    double TorsoHalf(double y) const { return w * ((female ? 0.17 : 0.2) - (y - ShoulderY()) / h * 0.1); }
    double ArmIn() const { return w * 0.2; }
    double ArmOut() const { return w * 0.26; }
    double ArmTop() const { return h * 0.26; }
    double HandY() const { return h * 0.55; }
    double LegIn() const { return w * 0.02; }
    double LegOut() const { return w * 0.12; }
};

// The figure's own coordinates; the frame reaches from the picture's corner
// to the figure's far corner, so the figure stands at (ox, oy) of it.
struct Canvas {
    SpriteFrame frame;
    int ox, oy;
    Canvas(const Figure& f, int x, int y) : frame(x + int(f.w), y + int(f.h)), ox(x), oy(y) {}
    void Plot(int x, int y, int v) {
        x += ox, y += oy;
        if (x >= 0 && y >= 0 && x < frame.width && y < frame.height) frame.At(x, y) = int16_t(v);
    }
    // Every pixel whose centre passes the test gets the shade it answers
    // (negative: left alone). Only pixels whose centres lie in the box
    // [x0, x1) x [y0, y1) of the figure's coordinates are asked, widened by a
    // pixel so that rounding at its edges never skips one the test takes.
    template <class Fn>
    void Paint(const Fn& shade, double x0 = -1e9, double y0 = -1e9, double x1 = 1e9, double y1 = 1e9) {
        const int top = std::max(oy, Clamp(std::floor(y0) - 1 + oy)), bottom = std::min(frame.height, Clamp(std::ceil(y1) + 1 + oy));
        const int left = std::max(ox, Clamp(std::floor(x0) - 1 + ox)), right = std::min(frame.width, Clamp(std::ceil(x1) + 1 + ox));
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const int v = shade(x - ox + 0.5, y - oy + 0.5);
                if (v >= 0) frame.At(x, y) = int16_t(v);
            }
    }
    static int Clamp(double v) { return int(std::clamp(v, -1e6, 1e6)); }
    void Rect(double x0, double y0, double x1, double y1, int v) {
        Paint([&](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1 ? v : -1; }, x0, y0, x1, y1);
    }
    void Disc(double cx, double cy, double r, int v) {
        Paint([&](double x, double y) { return std::hypot(x - cx, y - cy) < r ? v : -1; }, cx - r, cy - r, cx + r,
              cy + r);
    }
};

void DrawBody(Canvas& c, const Figure& f) {
    c.Paint([&](double x, double y) {
        const double dx = std::fabs(x - f.cx);
        const bool head = std::hypot(x - f.cx, y - f.HeadY()) < f.HeadR();
        const bool hairTop = head && (y < f.h * 0.12 || (f.female && dx > f.w * 0.06));
        const bool torso = y > f.ShoulderY() && y < f.WaistY() && dx < f.TorsoHalf(y);
        const bool legs = y >= f.WaistY() && y < f.FootY() && dx > f.LegIn() && dx < f.LegOut();
        const bool arms = y > f.ArmTop() && y < f.HandY() && dx > f.ArmIn() && dx < f.ArmOut();
        if (hairTop) return Shade(1, 10);
        if (head || arms) return Shade(0, 12);
        if (torso || (legs && y < f.h * 0.66)) return Shade(2, 9);
        if (legs) return Shade(0, 11);
        return -1;
    });
}

// A weapon held upright in the hand on the picture's right; its look by
// the weapon row (kind): blades, axes, maces, pole arms, bows, the
// crossbow, the staff and the wands.
void DrawWeapon(Canvas& c, const Figure& f, int kind) {
    const double hx = f.cx + (f.ArmIn() + f.ArmOut()) / 2, hy = f.HandY();
    const double grip = f.w * 0.025;
    auto haft = [&](double top, double bottom) { c.Rect(hx - grip, top, hx + grip, bottom, Shade(kAccent, 9)); };
    switch (kind) {
        case 3: case 4: {  // axe, battle axe
            const double top = kind == 4 ? f.h * 0.08 : f.h * 0.22, r = f.w * (kind == 4 ? 0.1 : 0.075);
            haft(top, hy + f.h * 0.08);
            // A wedge widening toward its edge; the battle axe has two.
            auto blade = [&](double side) {
                c.Paint([&](double x, double y) {
                    const double out = (x - hx) * side;
                    if (out < 0 || out >= r * 1.2) return -1;
                    if (std::fabs(y - (top + r)) >= r * 0.3 + out * 0.55) return -1;
                    return Shade(kMetal, out > r * 1.2 - 1.5 ? 15 : 11);
                });
            };
            blade(1);
            if (kind == 4) blade(-1);
            break;
        }
        case 5: case 6: {  // mace, war hammer
            const double top = f.h * (kind == 6 ? 0.14 : 0.26);
            haft(top, hy + f.h * 0.06);
            if (kind == 5) {
                c.Disc(hx, top + 3, f.w * 0.05, Shade(kMetal, 11));
                for (int s = 0; s < 6; ++s)
                    c.Plot(int(hx + std::cos(s) * f.w * 0.065), int(top + 3 + std::sin(s) * f.w * 0.065), Shade(kGlint, 13));
            } else {
                c.Rect(hx - f.w * 0.08, top, hx + f.w * 0.08, top + f.h * 0.06, Shade(kMetal, 11));
            }
            break;
        }
        case 7: case 8: {  // pike, spear
            const double top = kind == 7 ? f.h * 0.01 : f.h * 0.1;
            haft(top + f.h * 0.07, f.h * 0.98);
            c.Paint([&](double x, double y) {
                const double t = (y - top) / (f.h * 0.08);
                return t >= 0 && t < 1 && std::fabs(x - hx) < t * f.w * 0.04 + 0.5 ? Shade(kMetal, 14) : -1;
            });
            break;
        }
        case 9: case 10: {  // short and long bow: an arc bending away, and its string
            const double ry = f.h * (kind == 10 ? 0.36 : 0.27), rx = f.w * 0.07, cy = hy - f.h * 0.08;
            c.Paint([&](double x, double y) {
                const double e = std::hypot((x - hx) / rx, (y - cy) / ry);
                return x >= hx && std::fabs(e - 1) < 1.6 / rx ? Shade(kAccent, 11) : -1;
            });
            c.Rect(hx - 0.5, cy - ry, hx + 0.5, cy + ry, Shade(kGlint, 12));
            break;
        }
        case 11: {  // crossbow: the stock upright, the bow across its top
            haft(hy - f.h * 0.2, hy + f.h * 0.06);
            c.Rect(hx - f.w * 0.1, hy - f.h * 0.2, hx + f.w * 0.1, hy - f.h * 0.18, Shade(kMetal, 12));
            break;
        }
        case 12:  // staff, taller than the bearer's head, a knob on top
            haft(f.h * 0.06, f.h * 0.98);
            c.Disc(hx, f.h * 0.06, f.w * 0.04, Shade(kMetal, 13));
            break;
        case 13: case 14:  // wands: a short rod with a bright tip
            c.Rect(hx - 1, hy - f.h * 0.16, hx + 1, hy + f.h * 0.02, Shade(kMetal, 10));
            c.Disc(hx, hy - f.h * 0.16, 2.2, Shade(kGlint, 15));
            break;
        default: {  // swords and daggers, their length by the kind
            const double length = f.h * (kind == 2 ? 0.26 : kind == 15 ? 0.14 : 0.4);
            const double guard = hy - f.h * 0.02;
            c.Paint([&](double x, double y) {
                const double dx = std::fabs(x - hx);
                if (y >= guard - length && y < guard && dx < f.w * 0.02) return Shade(kMetal, dx < 0.6 ? 15 : 12);
                return -1;
            });
            c.Disc(hx, guard - length, f.w * 0.02, Shade(kMetal, 12));
            c.Rect(hx - f.w * 0.06, guard, hx + f.w * 0.06, guard + 2, Shade(kMetal, 9));
            haft(guard + 2, guard + f.h * 0.06);
            c.Disc(hx, guard + f.h * 0.06, 1.6, Shade(kGlint, 13));
        }
    }
}

// A shield on the arm on the picture's left: bucklers and the round
// shield as discs, the tower shield tall; a bright boss in the middle.
void DrawShield(Canvas& c, const Figure& f, int kind) {
    const double sx = f.cx - (f.ArmIn() + f.ArmOut()) / 2, sy = f.h * 0.44;
    if (kind == 3) {
        const double hw = f.w * 0.11, top = f.h * 0.27, bottom = f.h * 0.68;
        c.Paint([&](double x, double y) {
            if (std::fabs(x - sx) >= hw || y < top || y >= bottom) return -1;
            const bool rim = std::fabs(x - sx) > hw - 1.5 || y < top + 1.5 || y > bottom - 1.5;
            return Shade(kMetal, rim ? 15 : 10);
        });
    } else {
        const double r = f.w * (kind == 2 ? 0.15 : 0.11);
        c.Paint([&](double x, double y) {
            const double d = std::hypot(x - sx, y - sy);
            if (d >= r) return -1;
            if (d > r - 1.5) return Shade(kMetal, 15);
            // The wooden buckler shows its planks.
            if (kind == 4) return Shade(kAccent, int(std::fabs(x - sx)) % 5 == 0 ? 6 : 10);
            return Shade(kMetal, 10);
        });
    }
    c.Disc(sx, sy, f.w * 0.03, Shade(kGlint, 14));
}

double BeltY(const Figure& f) { return f.WaistY() + f.h * 0.065; }

// Body armour over the torso (a robe down to the ankles), by the Armors
// row: chain mail in rings, plate with a highlight, a leather jerkin. The
// caster's front picture leaves the belt's band open, so a belt worn under
// a robe still shows and can be taken off.
void DrawBodyArmour(Canvas& c, const Figure& f, int kind, bool beltOpen = false) {
    const bool robe = kind == 7;
    const double bottom = robe ? f.FootY() - f.h * 0.04 : f.WaistY() + f.h * 0.04;
    c.Paint([&](double x, double y) {
        const double dx = std::fabs(x - f.cx);
        const double half = y < f.WaistY() ? f.TorsoHalf(y) + 1 : f.TorsoHalf(f.WaistY()) + 1 + (y - f.WaistY()) * 0.2;
        if (y < f.ShoulderY() - 1 || y >= bottom || dx >= half) return -1;
        // A neckline, so an amulet under the armour still shows.
        if (dx < (f.ShoulderY() + 8 - y) * 0.6) return -1;
        if (beltOpen && std::fabs(y - BeltY(f)) < 2.5) return -1;
        switch (kind) {
            case 4: return Shade(kMetal, (int(x) + int(y)) % 3 == 0 ? 7 : 11);
            case 5: return Shade(kMetal, dx < half * 0.3 && y < f.h * 0.45 ? 15 : 11);
            case 6: return Shade(kAccent, int(y) % 6 == 0 ? 7 : 11);
            case 7: return Shade(kMetal, dx < 1 ? 6 : 10);
            default: return Shade(kMetal, 10);
        }
    });
}

// Pauldrons over body armour, a cord round a robe's waist.
void DrawArmourTrim(Canvas& c, const Figure& f, int kind) {
    if (kind == 7) {
        c.Rect(f.cx - f.TorsoHalf(f.WaistY()) - 1, f.WaistY() - 1, f.cx + f.TorsoHalf(f.WaistY()) + 1, f.WaistY() + 1,
               Shade(kAccent, 12));
        return;
    }
    for (double side : {-1.0, 1.0})
        c.Disc(f.cx + side * (f.ArmIn() + 1), f.ShoulderY() + 3, f.w * 0.065, Shade(kMetal, 14));
}

// A worn piece by what it is; kind is its Armors row. A fighter's body
// armour has no front picture, so its trim is drawn with it.
void DrawArmourPiece(Canvas& c, const Figure& f, GoodsOutline piece, int kind, bool caster) {
    const double hand = f.cx + (f.ArmIn() + f.ArmOut()) / 2;
    auto bothSides = [&](const std::function<void(double)>& at) {
        at(f.cx - (f.ArmIn() + f.ArmOut()) / 2);
        at(hand);
    };
    switch (piece) {
        case GoodsOutline::kHelm:  // a cap over the head, a rim and a nose guard
            c.Paint([&](double x, double y) {
                const double d = std::hypot(x - f.cx, y - f.HeadY());
                if (d < f.HeadR() + 1 && y < f.HeadY() - 1) return Shade(kMetal, d > f.HeadR() - 1 ? 15 : 11);
                if (std::fabs(y - f.HeadY() + 0.5) < 1 && std::fabs(x - f.cx) < f.HeadR() + 1.5) return Shade(kMetal, 13);
                if (kind == 1 && y >= f.HeadY() && y < f.HeadY() + f.h * 0.04 && std::fabs(x - f.cx) < 1) return Shade(kMetal, 12);
                return -1;
            });
            break;
        case GoodsOutline::kBodyArmour:
            DrawBodyArmour(c, f, kind);
            if (!caster) DrawArmourTrim(c, f, kind);
            break;
        case GoodsOutline::kGloves:
            bothSides([&](double x) { c.Disc(x, f.HandY() + 1.5, f.w * 0.045, Shade(kMetal, 12)); });
            break;
        case GoodsOutline::kBracers:  // on the forearms
            bothSides([&](double x) {
                c.Rect(x - f.w * 0.035, f.h * 0.44, x + f.w * 0.035, f.h * 0.52, Shade(kMetal, 11));
            });
            break;
        case GoodsOutline::kGreaves:  // on the shins
            c.Paint([&](double x, double y) {
                const double dx = std::fabs(x - f.cx);
                return y > f.h * 0.7 && y < f.h * 0.88 && dx > f.LegIn() - 0.5 && dx < f.LegOut() + 0.5
                           ? Shade(kMetal, int(y) % 4 == 0 ? 14 : 10) : -1;
            });
            break;
        case GoodsOutline::kBoots:  // toes turned out, in their material (iron boots are not leather)
            c.Paint([&](double x, double y) {
                const double dx = std::fabs(x - f.cx);
                const double out = f.LegOut() + (y > f.h * 0.93 ? f.w * 0.04 : 0.5);
                return y > f.h * 0.86 && y < f.h * 0.98 && dx > f.LegIn() - 0.5 && dx < out ? Shade(kMetal, 11) : -1;
            });
            break;
        case GoodsOutline::kCloak:  // the parts that show beside the arms and legs
            c.Paint([&](double x, double y) {
                const double dx = std::fabs(x - f.cx), spread = f.ArmOut() + (y - f.ShoulderY()) * 0.05;
                return y > f.ShoulderY() && y < f.h * 0.92 && dx >= f.ArmOut() && dx < spread + 2 ? Shade(kMetal, 8) : -1;
            });
            break;
        case GoodsOutline::kAmulet:  // a chain round the neck and its pendant
            c.Paint([&](double x, double y) {
                const double dx = std::fabs(x - f.cx), v = f.ShoulderY() + dx * 1.2;
                return dx < f.w * 0.07 && std::fabs(y - v) < 0.8 ? Shade(kMetal, 13) : -1;
            });
            c.Disc(f.cx, f.ShoulderY() + 4.5, 2.5, Shade(kMetal, 12));
            break;
        // The ring and the belt are drawn before the body armour, the
        // gauntlets and the weapon: the ring sits below the grip on the
        // inner side of the hand, the belt low on the hips under the
        // armour's hem, so that both show (and can be taken off) under them.
        case GoodsOutline::kRing: c.Disc(hand - f.w * 0.035, f.HandY() + f.h * 0.085, 2, Shade(kMetal, 15)); break;
        case GoodsOutline::kBelt: {  // with a buckle
            const double y0 = BeltY(f), half = f.TorsoHalf(f.WaistY()) + 2;
            c.Paint([&](double x, double y) {
                return std::fabs(y - y0) < 2 && std::fabs(x - f.cx) < half ? Shade(kAccent, 9) : -1;
            });
            c.Rect(f.cx - 2, y0 - 2.5, f.cx + 2, y0 + 2.5, Shade(kMetal, 14));
            break;
        }
        default: c.Disc(f.cx, f.h * 0.36, 3, Shade(kMetal, 12));  // a badge on the chest
    }
}

// The part drawn over the rest: the boots' cuffs, the cloak's clasp, the
// amulet's stone; over a caster, his body armour's front (his body covers
// its primary picture) with its trim.
void DrawSecondary(Canvas& c, const Figure& f, GoodsOutline piece, int kind) {
    switch (piece) {
        case GoodsOutline::kBodyArmour:
            DrawBodyArmour(c, f, kind, true);
            DrawArmourTrim(c, f, kind);
            break;
        case GoodsOutline::kBoots:
            c.Paint([&](double x, double y) {
                const double dx = std::fabs(x - f.cx);
                return y > f.h * 0.86 && y < f.h * 0.89 && dx > f.LegIn() - 1 && dx < f.LegOut() + 1 ? Shade(kAccent, 12) : -1;
            });
            break;
        // On the left shoulder: at the throat it would cover the amulet,
        // which could then not be taken off while the cloak is worn.
        case GoodsOutline::kCloak: c.Disc(f.cx - f.w * 0.16, f.ShoulderY() + 1.5, 2.5, Shade(kGlint, 15)); break;
        case GoodsOutline::kAmulet: c.Disc(f.cx, f.ShoulderY() + 4.5, 1.2, Shade(kGlint, 15)); break;
        default: break;
    }
}

}  // namespace

std::string ItemPictureName(uint16_t code) {
    const int group = code >> 12, cls = (code >> 8) & 15, sub = (code >> 5) & 7, kind = code & 31;
    char name[16];
    if (cls == 14)
        std::snprintf(name, sizeof name, "%02d%02d%03d", group, cls, code & 0xFF);
    else
        std::snprintf(name, sizeof name, "%02d%02d%1d%02d", group, cls, sub, kind);
    return name;
}

bool HasPaperDollPicture(uint16_t code) {
    const int cls = (code >> 8) & 15;
    return cls >= 1 && cls <= 13 && code < 0xFFF0;
}

bool HasSecondaryPicture(uint16_t code, bool caster) {
    const int slot = ((code >> 8) & 15) - 1;
    return HasPaperDollPicture(code) && (slot == 3 || slot == 8 || slot == 9 || (slot == 7 && caster));
}

std::vector<ResMember> BuildPaperDollPictures(const PaperDollStyle& style, const std::vector<uint16_t>& codes,
                                              const std::function<GoodsOutline(uint16_t)>& outlineOf) {
    if (style.width < 16 || style.height < 16) throw std::invalid_argument("paper doll: the portrait is too small");
    if (style.x < 0 || style.y < 0) throw std::invalid_argument("paper doll: the figure stands outside the portrait");
    if (style.hair.empty()) throw std::invalid_argument("paper doll: no colour variant (hair) given");
    std::vector<ResMember> out;
    auto one = [&](const std::string& path, const SpriteFrame& frame, const Palette& palette) {
        out.push_back({path, BuildFrameSet(SpriteFormat::k256, {frame}, &palette)});
    };
    std::set<uint16_t> done;
    std::vector<uint16_t> worn;
    for (uint16_t code : codes)
        if (HasPaperDollPicture(code) && done.insert(code).second) worn.push_back(code);

    const struct {
        const char* folder;
        bool female, caster;
    } folders[] = {{"mfighter", false, false}, {"ffighter", true, false}, {"mmage", false, true}, {"fmage", true, true}};
    for (const auto& folder : folders) {
        const Figure figure{double(style.width), double(style.height), style.width / 2.0, folder.female};
        const std::string base = std::string("equipment/") + folder.folder + "/";
        const size_t bodies = std::max(style.hair.size(), size_t(std::max(0, style.bodies)));
        for (size_t v = 0; v < bodies; ++v) {
            Canvas c(figure, style.x, style.y);
            DrawBody(c, figure);
            const double shade = 1.0 - 0.08 * double((v / style.hair.size()) % 8);
            const Rgb cloth{uint8_t(style.cloth.r * shade), uint8_t(style.cloth.g * shade), uint8_t(style.cloth.b * shade)};
            one(base + std::to_string(v) + ".256", c.frame, Ramps({style.skin, style.hair[v % style.hair.size()], cloth}));
        }
        // A piece's shape is its class's and kind's; its material only
        // colours it. Drawn and encoded once for all the materials.
        std::map<int, EncodedFrame> primary, secondary;
        auto encoded = [](const SpriteFrame& f) { return EncodedFrame{f.width, f.height, EncodeFrame(SpriteFormat::k256, f)}; };
        auto oneEncoded = [&](const std::string& path, const EncodedFrame& frame, const Palette& palette) {
            out.push_back({path, BuildFrameSet(std::vector<EncodedFrame>{frame}, &palette)});
        };
        for (uint16_t code : worn) {
            const int group = code >> 12, cls = (code >> 8) & 15, kind = code & 31;
            const Palette palette = Ramps({style.materials[size_t(group)], style.accent, Rgb{240, 240, 224}});
            const int shape = cls << 5 | kind;
            const GoodsOutline piece = cls > 2 ? outlineOf(code) : GoodsOutline::kCharm;
            auto p = primary.find(shape);
            if (p == primary.end()) {
                Canvas c(figure, style.x, style.y);
                if (cls == 1) DrawWeapon(c, figure, kind);
                else if (cls == 2) DrawShield(c, figure, kind);
                else DrawArmourPiece(c, figure, piece, kind, folder.caster);
                p = primary.emplace(shape, encoded(c.frame)).first;
            }
            oneEncoded(base + "primary/" + ItemPictureName(code) + ".256", p->second, palette);
            if (!HasSecondaryPicture(code, folder.caster)) continue;
            auto q = secondary.find(shape);
            if (q == secondary.end()) {
                Canvas c(figure, style.x, style.y);
                DrawSecondary(c, figure, piece, kind);
                q = secondary.emplace(shape, encoded(c.frame)).first;
            }
            oneEncoded(base + "secondary/" + ItemPictureName(code) + ".256", q->second, palette);
        }
    }

    // Behind a fighter: a dim outline of the figure, so the portrait has a
    // shape where a piece leaves the body bare.
    for (bool female : {false, true}) {
        const Figure figure{double(style.width), double(style.height), style.width / 2.0, female};
        Canvas c(figure, style.x, style.y);
        c.Paint([&](double x, double y) {
            const double dx = std::fabs(x - figure.cx);
            const bool inside = std::hypot(x - figure.cx, y - figure.HeadY()) < figure.HeadR() + 3 ||
                              (y > figure.ShoulderY() - 2 && y < figure.FootY() + 2 && dx < figure.ArmOut() + 3);
            return inside ? Shade(0, 2) : -1;
        });
        one(std::string("interface/heroback/back") + (female ? "f" : "m") + ".256", c.frame,
            Ramps({Rgb{120, 110, 100}}));
    }

    const int w = style.width, h = style.height;
    RgbaImage horse(style.x + w, style.y + h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool body = std::hypot((x - w * 0.5) / (w * 0.42), (y - h * 0.62) / (h * 0.16)) < 1;
            const bool neck = x > w * 0.7 && x < w * 0.86 && y > h * 0.3 && y < h * 0.6;
            const bool leg = y > h * 0.7 && y < h * 0.98 && (std::abs(x - w * 0.2) < 3 || std::abs(x - w * 0.75) < 3);
            uint8_t* p = horse.At(style.x + x, style.y + y);
            const bool on = body || neck || leg;
            p[0] = on ? style.horse.r : 0, p[1] = on ? style.horse.g : 0, p[2] = on ? style.horse.b : 0, p[3] = 255;
        }
    out.push_back({"infowindow/horse.bmp", BuildBmp24(horse)});
    return out;
}

}  // namespace kit
