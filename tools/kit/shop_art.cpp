/*
 * Draws the pictures of a shop screen from a layout of colours and rectangles and hands each one,
 * encoded, to a sink with its path. WriteShopArt paints the interior once; lit shelves, keeper
 * frames and flames are then cut out of it with Piece and painted over, so they match the
 * background around them. Shelf, keeper and fire rectangles are relative to the view and are
 * shifted by the interior's origin, while button rectangles are relative to the menu picture. The
 * human style writes a different set of files from the other two.
 */
#include "tools/kit/shop_art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kit {
namespace {

// Paints into one image, clipping at its edges.
class Brush {
public:
    // Keeps a reference, so the image must outlive the brush. The drawing methods are const
    // because they change the image and not the brush.
    explicit Brush(RgbaImage& image) : m_image(image) {}
    // The other shapes all draw through here, so this one test clips them too.
    void Dot(int x, int y, Rgb c) const {
        if (x < 0 || y < 0 || x >= m_image.width || y >= m_image.height) return;
        uint8_t* p = m_image.At(x, y);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
    }
    void Box(int x, int y, int w, int h, Rgb c) const {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) Dot(x + i, y + j, c);
    }
    // Covers 2 * rx + 1 by 2 * ry + 1 pixels around the centre. A radius of zero or less draws
    // nothing, and the test also prevents a division by zero.
    void Oval(int cx, int cy, int rx, int ry, Rgb c) const {
        for (int j = -ry; j <= ry; ++j)
            for (int i = -rx; i <= rx; ++i)
                if (rx > 0 && ry > 0 && double(i * i) / (rx * rx) + double(j * j) / (ry * ry) <= 1.0) Dot(cx + i, cy + j, c);
    }
    // The border of thickness t lies inside the rectangle, so it does not spill over neighbours.
    void Outline(int x, int y, int w, int h, int t, Rgb c) const {
        Box(x, y, w, t, c);
        Box(x, y + h - t, w, t, c);
        Box(x, y, t, h, c);
        Box(x + w - t, y, t, h, c);
    }

private:
    RgbaImage& m_image;
};

// Scales a colour; factors above 1 brighten and stop at 255, so 200 times 1.3 gives 255 and does
// not wrap round to 4.
Rgb Times(Rgb c, double f) {
    auto v = [f](uint8_t x) { return uint8_t(std::clamp(int(std::lround(x * f)), 0, 255)); };
    return {v(c.r), v(c.g), v(c.b)};
}

// t = 0 gives a and t = 1 gives b. The difference is taken as int and may be negative: from 100 to
// 50 at 0.5 gives 75.
Rgb Mix(Rgb a, Rgb b, double t) {
    auto v = [t](uint8_t x, uint8_t y) { return uint8_t(std::clamp(int(std::lround(x + (y - x) * t)), 0, 255)); };
    return {v(a.r, b.r), v(a.g, b.g), v(a.b, b.b)};
}

int W(const ArtRect& r) { return r.right - r.left; }
int H(const ArtRect& r) { return r.bottom - r.top; }

// A piece of the interior at a rectangle given relative to the view.
RgbaImage Piece(const RgbaImage& interior, const ArtRect& r) {
    RgbaImage out(W(r), H(r));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const int ix = r.left + x - kShopInteriorX, iy = r.top + y - kShopInteriorY;
            uint8_t* p = out.At(x, y);
            // Where the rectangle reaches past the interior, the colour stays as RgbaImage created
            // it and just the alpha is set.
            if (ix >= 0 && iy >= 0 && ix < interior.width && iy < interior.height) {
                const uint8_t* q = interior.At(ix, iy);
                p[0] = q[0], p[1] = q[1], p[2] = q[2];
            }
            p[3] = 255;
        }
    return out;
}

// One shelf unit: a frame, planks and goods in the goods colours.
void PaintShelf(const Brush& b, const ArtRect& r, const ShopArtLayout& l, int shelf) {
    const int x = r.left - kShopInteriorX, y = r.top - kShopInteriorY, w = W(r), h = H(r);
    b.Box(x, y, w, h, Times(l.wood, 0.45));
    b.Outline(x, y, w, h, 3, l.wood);
    // One row for every full 40 pixels of height, and at least one for a low shelf.
    const int rows = std::max(1, h / 40);
    for (int row = 0; row < rows; ++row) {
        // Multiplying before dividing spreads the remainder and sets the last plank flush with the
        // bottom. A height of 130 has 3 rows, with planks at 39, 82 and 126.
        const int plank = y + (row + 1) * h / rows - 4;
        b.Box(x + 2, plank, w - 4, 4, Times(l.wood, 1.2));
        // Goods stand 16 pixels apart and are about 10 wide; the loop ends before one would reach
        // the 3-pixel frame. A shelf 60 wide holds 3 in a row.
        for (int g = 0; x + 6 + g * 16 + 10 < x + w - 3; ++g) {
            // Tint, height and shape come from the indices through remainders, so the goods look
            // varied yet repeat exactly whenever the same shelf is painted.
            const Rgb c = Times(Mix(l.goods, l.light, ((g + row + shelf) % 4) * 0.2), 0.8 + 0.1 * ((g * 3 + shelf) % 3));
            // Between 10 and 23 pixels; with the 3-pixel lid below that is at most 26, which fits
            // between planks at least 40 apart.
            const int gh = 10 + (g * 7 + row * 5 + shelf * 3) % 14;
            switch ((g + shelf) % 3) {
                case 0: b.Box(x + 6 + g * 16, plank - gh, 10, gh, c); break;
                case 1: b.Oval(x + 11 + g * 16, plank - gh / 2, 5, gh / 2, c); break;
                default:
                    b.Box(x + 8 + g * 16, plank - gh, 6, gh, c);
                    b.Box(x + 6 + g * 16, plank - gh - 3, 10, 3, Times(c, 0.7));
                    break;
            }
        }
    }
}

// The forge under the vorun weapons: stones around a dark mouth.
void PaintForge(const Brush& b, const ArtRect& f, const ShopArtLayout& l) {
    const int x = f.left - kShopInteriorX, y = f.top - kShopInteriorY;
    b.Box(x - 4, y - 6, W(f) + 8, H(f) + 6, Times(l.wall, 0.6));
    // Six stones share the width, each 2 pixels short to leave a joint: a fire 52 wide gives 60 /
    // 6 = 10 per stone, 8 of them painted.
    for (int s = 0; s < 6; ++s) b.Box(x - 4 + s * (W(f) + 8) / 6, y - 6, (W(f) + 8) / 6 - 2, 5, Times(l.wall, 1.3));
    b.Box(x + 4, y + 6, W(f) - 8, H(f) - 8, {20, 10, 6});
}

// The keeper at frame f of his animation `kind` (0 rest, 1 walk or first
// animation, 2 nod or second animation, 3 head shake), n frames long, in
// a box of w x h.
void PaintKeeper(const Brush& b, int w, int h, Rgb robe, int kind, int f, int n) {
    // Runs from 0 at the first frame to 1 at the last; a single frame gets 0 instead of dividing
    // by zero.
    const double t = n > 1 ? double(f) / double(n - 1) : 0.0;
    int dx = 0, head = 0, shake = 0, arm = 0, bow = 0;
    switch (kind) {
        // The sine arguments cover half a wave or whole waves over t, so every movement is back at
        // 0 in the last frame and joins the rest picture. In the middle of a 29-frame walk (f =
        // 14) a box 100 wide has dx = 18 and arm = 0.
        case 1: dx = int(std::lround(std::sin(t * 3.1416) * std::min(18, w / 4))), arm = int(std::lround(std::sin(t * 12.566) * 6)); break;
        case 2: head = int(std::lround(std::sin(t * 12.566) * 4)), bow = int(std::lround(std::sin(t * 3.1416) * 6)); break;
        case 3: shake = int(std::lround(std::sin(t * 18.85) * 5)); break;
        default: break;
    }
    // bow is part of top, so a nod lowers the body and arms together with the head.
    const int cx = w / 2 + dx, top = std::max(8, h / 8) + bow;
    const int headR = std::max(6, std::min(w, h) / 9);
    const Rgb skin{214, 176, 140};
    b.Oval(cx, top + h / 2, w / 3, h / 2 - top / 2 - 2, robe);
    b.Box(cx - w / 4, top + h / 2, w / 2, h / 2 - top, Times(robe, 0.8));
    // The arms get opposite signs of arm, so one rises while the other falls.
    b.Oval(cx - w / 3, top + headR * 3 - arm, std::max(3, w / 12), h / 6, Times(robe, 1.2));
    b.Oval(cx + w / 3, top + headR * 3 + arm, std::max(3, w / 12), h / 6, Times(robe, 1.2));
    b.Oval(cx + shake, top + headR + head, headR, headR, skin);
    b.Dot(cx + shake - headR / 3, top + headR + head - 1, {30, 20, 10});
    b.Dot(cx + shake + headR / 3, top + headR + head - 1, {30, 20, 10});
}

RgbaImage KeeperFrame(const RgbaImage& interior, const ShopArtLayout& l, int kind, int f, int n) {
    RgbaImage piece = Piece(interior, l.keeper);
    PaintKeeper(Brush(piece), piece.width, piece.height, l.figure, kind, f, n);
    return piece;
}

// The piece of a shelf lit: brighter toward the light inside the shelf's
// own area, with a glowing edge; `strength` 0..1.
RgbaImage Lit(const RgbaImage& interior, const ArtRect& place, const ArtRect& shelf, const ShopArtLayout& l, double strength) {
    RgbaImage piece = Piece(interior, place);
    // The shelf's corner within the piece. It is negative when the shelf starts left of or above
    // the piece.
    const int sx = shelf.left - place.left, sy = shelf.top - place.top;
    for (int y = 0; y < piece.height; ++y)
        for (int x = 0; x < piece.width; ++x) {
            if (x < sx || y < sy || x >= sx + W(shelf) || y >= sy + H(shelf)) continue;
            uint8_t* p = piece.At(x, y);
            // Goes at most 35% of the way to the light, so the goods stay recognisable: at full
            // strength 100 against a light of 200 becomes 135.
            const Rgb c = Mix({p[0], p[1], p[2]}, l.light, 0.35 * strength);
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    const Brush b(piece);
    const int edge = strength > 0.5 ? 2 : 1;
    // Fitted to the piece, because an outline reaching past it would lose its right or bottom side
    // to clipping.
    b.Outline(std::max(0, sx), std::max(0, sy), std::min(W(shelf), piece.width - std::max(0, sx)),
              std::min(H(shelf), piece.height - std::max(0, sy)), edge, Mix(l.wood, l.light, strength));
    return piece;
}

// The frame around the view, a 256-colour set through its own palette:
// entry 1 the dark edge, 2 the wood, 3 the light line; the inside open.
std::vector<uint8_t> FrameSet(const ShopArtLayout& l) {
    Palette palette{};
    SetPaletteEntry(palette, 1, Times(l.wood, 0.4));
    SetPaletteEntry(palette, 2, l.wood);
    SetPaletteEntry(palette, 3, Mix(l.wood, l.light, 0.5));
    SpriteFrame frame(kShopViewWidth, kShopViewHeight);
    for (int y = 0; y < kShopViewHeight; ++y)
        for (int x = 0; x < kShopViewWidth; ++x) {
            // Distance to the nearest edge of the view, which makes the border 8 pixels wide with
            // mitred corners; pixels further in are left as SpriteFrame made them.
            const int d = std::min({x, y, kShopViewWidth - 1 - x, kShopViewHeight - 1 - y});
            if (d < 8) frame.At(x, y) = int16_t(d == 0 ? 1 : d == 3 ? 3 : 2);
        }
    return BuildFrameSet(SpriteFormat::k256, {frame}, &palette);
}

// A button's face: the pixels of its shape at least `inset` pixels inside
// it (so the faces of neighbours never touch), and of those the ones within
// `edge` pixels of the face's border. Relative to the button's rectangle.
struct ButtonFace {
    // Two masks of w * h cells, row by row, holding 0 or 1. A rim cell is also a face cell.
    int w = 0, h = 0;
    std::vector<uint8_t> face, rim;
};

// The shape is the union of its rectangles, given in the same coordinates as r. With inset 2 and
// edge 2, a shape spanning x = 0 to 19 has a face from 2 to 17, and its rim at the sides is 2, 3,
// 16 and 17.
ButtonFace FaceOf(const ArtRect& r, const std::vector<ArtRect>& shape, int inset, int edge) {
    ButtonFace f{W(r), H(r), {}, {}};
    f.face.assign(size_t(f.w) * size_t(f.h), 0);
    f.rim = f.face;
    auto inShape = [&](int x, int y) {
        for (const ArtRect& s : shape)
            if (x >= s.left - r.left && x < s.right - r.left && y >= s.top - r.top && y < s.bottom - r.top) return true;
        return false;
    };
    // True when the whole square of side 2 * d + 1 around the pixel satisfies `in`; both the
    // shrinking and the rim are built on it.
    auto around = [&](int x, int y, int d, auto&& in) {
        for (int j = -d; j <= d; ++j)
            for (int i = -d; i <= d; ++i)
                if (!in(x + i, y + j)) return false;
        return true;
    };
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) f.face[size_t(y * f.w + x)] = around(x, y, inset, inShape);
    auto inFace = [&](int x, int y) { return x >= 0 && y >= 0 && x < f.w && y < f.h && f.face[size_t(y * f.w + x)]; };
    // Needs the face mask complete, since it looks at neighbours in all directions.
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) f.rim[size_t(y * f.w + x)] = inFace(x, y) && !around(x, y, edge, inFace);
    return f;
}

// Pixels outside the face are skipped, so whatever was painted before shows there.
void PaintFace(const Brush& b, int x0, int y0, const ButtonFace& f, Rgb fill, Rgb rim) {
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x)
            if (f.face[size_t(y * f.w + x)]) b.Dot(x0 + x, y0 + y, f.rim[size_t(y * f.w + x)] ? rim : fill);
}

// The menu's backdrop: a panel behind the four buttons, black (the key)
// elsewhere; and each button's pressed look, black (not drawn) outside its shape.
void WriteMenu(const ShopArtLayout& l, const std::string& dir, const ArtSink& sink, bool buttons) {
    constexpr int kInset = 2, kEdge = 2;
    RgbaImage menu(176, 238);
    const Brush b(menu);
    b.Box(0, 0, 176, 238, {0, 0, 0});
    b.Box(16, 0, 160, 238, Times(l.wall, 0.7));
    b.Outline(16, 0, 160, 238, 2, l.wood);
    for (size_t i = 0; i < l.buttons.size(); ++i) {
        const ArtRect& r = l.buttons[i];
        // Buttons and shapes are matched by index. The pressed pictures below use the same inset
        // and edge, so a pressed face covers exactly the same pixels as this one.
        PaintFace(b, r.left, r.top, FaceOf(r, l.buttonShapes[i], kInset, kEdge), Times(l.wood, 0.8),
                  Mix(l.wood, l.light, 0.4));
    }
    sink(dir + "ShopMenu.bmp", BuildBmp24(menu));
    if (!buttons) return;
    for (size_t i = 0; i < l.buttons.size(); ++i) {
        const ArtRect& r = l.buttons[i];
        RgbaImage pressed(W(r), H(r));
        const Brush p(pressed);
        p.Box(0, 0, W(r), H(r), {0, 0, 0});
        PaintFace(p, 0, 0, FaceOf(r, l.buttonShapes[i], kInset, kEdge), Times(l.wood, 0.55), l.light);
        char name[32];
        std::snprintf(name, sizeof name, "ShopButton%zu.bmp", i + 1);
        sink(dir + name, BuildBmp24(pressed));
    }
}

// The human picture recoloured into the style's wood.
RgbaImage Recolour(const RgbaImage& image, ShopStyle style) {
    RgbaImage out = image;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            uint8_t* p = out.At(x, y);
            // The channels are copied first because the results mix them and p is overwritten step
            // by step.
            const uint8_t r = p[0], g = p[1], b = p[2];
            if (style == ShopStyle::kDruid) {
                // Red and green change places, turning brown to green: (160, 110, 50) becomes (82,
                // 160, 37).
                p[0] = uint8_t(g * 3 / 4), p[1] = r, p[2] = uint8_t(b * 3 / 4);
            } else if (style == ShopStyle::kVorun) {
                // Halves the distance of red from grey and warms it by 10: (160, 110, 50) has grey
                // 106 and becomes (143, 84, 84). The human style takes neither branch and keeps
                // its colours.
                const int grey = (r + g + b) / 3;
                p[0] = uint8_t(std::min(255, grey + (r - grey) / 2 + 10)), p[1] = uint8_t(grey * 4 / 5), p[2] = uint8_t(grey * 4 / 5);
            }
        }
    return out;
}

// The flames of fire frame i (0..17: lite, burn, cicle) in a w x h box.
void PaintFlames(const Brush& b, int w, int h, int i, bool select) {
    const int phase = i / 6, k = i % 6;
    // Heights go 8 to 12, then 12 to 27, then 28 to 32, so the fire grows from one phase to the
    // next without a visible jump. Frame 9 is phase 1, k = 3, and 21 high.
    const int height = phase == 0 ? 8 + (k % 3) * 2 : phase == 1 ? 12 + k * 3 : 28 + (k % 3) * 2;
    const Rgb outer = select ? Rgb{250, 150, 40} : Rgb{150, 50, 20};
    const Rgb inner = select ? Rgb{255, 235, 120} : Rgb{200, 110, 40};
    for (int f = 0; f < 4; ++f) {
        const int fx = 8 + f * (w - 16) / 3, sway = ((k + f) % 3) - 1;
        const int fh = std::max(4, height - ((f + k) % 2) * 4);
        // Each centre sits one radius above h - 4, so both ovals keep their foot there whatever
        // the flame's height.
        b.Oval(fx + sway, h - 4 - fh / 2, 5, fh / 2, outer);
        b.Oval(fx + sway, h - 4 - fh / 3, 2, fh / 3, inner);
    }
}

// The pattern must contain exactly one int conversion; results longer than the buffer are cut.
std::string Num(const char* pattern, int n) {
    char out[128];
    std::snprintf(out, sizeof out, pattern, n);
    return out;
}

}  // namespace

RgbaImage PaintShopInterior(const ShopArtLayout& l) {
    RgbaImage interior(kShopInteriorWidth, kShopInteriorHeight);
    const Brush b(interior);
    const int floorTop = kShopInteriorHeight * 3 / 4;
    for (int y = 0; y < kShopInteriorHeight; ++y)
        for (int x = 0; x < kShopInteriorWidth; ++x) {
            // A fixed grain so the walls are not one flat colour.
            const double grain = 1.0 + (((x * 5 + y * 11) % 9) - 4) * 0.015;
            // Walls brighten from 0.8 at the top to almost 1.1 at the floor, and the grain shifts
            // that by up to 6% either way. It depends on x and y alone, so repeated runs give the
            // same picture.
            b.Dot(x, y, Times(y < floorTop ? Times(l.wall, 0.8 + 0.3 * y / floorTop) : l.floor, grain));
        }
    for (int x = 0; x < kShopInteriorWidth; x += 24) b.Box(x, floorTop, 1, kShopInteriorHeight - floorTop, Times(l.floor, 0.7));
    for (int a = 0; a < 4; ++a) {
        // The druid's elven shelf is a picture of its own, shown while offered.
        if (l.style == ShopStyle::kDruid && a == 3) continue;
        PaintShelf(b, l.shelves[size_t(a)], l, a);
    }
    // Painted after the shelves so that the stones lie on top where they overlap.
    if (l.style == ShopStyle::kVorun) PaintForge(b, l.fire, l);
    return interior;
}

void WriteShopArt(const ShopArtLayout& l, const ArtSink& sink) {
    const RgbaImage interior = PaintShopInterior(l);
    const bool human = l.style == ShopStyle::kHuman;
    const std::string folder = human ? "" : l.style == ShopStyle::kDruid ? "shop_druid/" : "shop_vorun/";
    const std::string dir = "graphics/interface/" + folder;
    sink(dir + "ShopFrame.256", FrameSet(l));
    WriteMenu(l, dir, sink, !human);
    // Runs for every style; for the human one Recolour returns the drawing unchanged.
    for (const auto& [path, drawing] : l.recoloured) sink(dir + path, BuildBmp24(Recolour(DrawPicture(drawing, path), l.style)));

    if (human) {
        sink("graphics/interface/shopanim/ShopMain.bmp", BuildBmp24(interior));
        // Frames 0-2 light the shelf up, 3-8 glow, 9 and 10 go dark.
        static const double kStrength[11] = {0.3, 0.6, 1.0, 0.9, 0.8, 0.7, 0.7, 0.8, 0.9, 0.4, 0.1};
        for (int a = 0; a < 4; ++a)
            for (int f = 0; f < 11; ++f) {
                char name[64];
                // The folders count down while the shelves count up: shelf 0 goes to 04 and shelf
                // 3 to 01.
                std::snprintf(name, sizeof name, "graphics/interface/shopanim/%.2d/%d.bmp", 4 - a, f + 1);
                sink(name, BuildBmp24(Lit(interior, l.lit[size_t(a)], l.shelves[size_t(a)], l, kStrength[f])));
            }
        sink("movies/shopanim/Pose2-3/1.bmp", BuildBmp24(KeeperFrame(interior, l, 0, 0, 1)));
        // Picture 1 is the rest pose, which equals frame 0 of the walk, so the numbering goes on
        // from frame 1. The Yes and No series start at 2 for the same reason.
        for (int n = 2; n <= 29; ++n)
            sink(Num("movies/shopanim/Pose2-3/%d.bmp", n), BuildBmp24(KeeperFrame(interior, l, 1, n - 1, 29)));
        for (int n = 2; n <= 12; ++n) {
            sink(Num("movies/shopanim/Yes/%d.bmp", n), BuildBmp24(KeeperFrame(interior, l, 2, n - 1, 12)));
            sink(Num("movies/shopanim/No/%d.bmp", n), BuildBmp24(KeeperFrame(interior, l, 3, n - 1, 12)));
        }
        return;
    }

    sink(dir + "ShopMain.bmp", BuildBmp24(interior));
    const bool druid = l.style == ShopStyle::kDruid;
    static const char* const kDruidLit[4] = {"hili_armor", "hili_magic", "hili_potion", "hili_elven"};
    static const char* const kVorunLit[4] = {"hili_armor", "hili_magic", "hili_potion", "hili_weapon"};
    // A copy, so that the elven shelf shows in its own two pictures but not in the interior used
    // for the keeper and the other shelves.
    RgbaImage withElven = interior;
    if (druid) PaintShelf(Brush(withElven), l.shelves[3], l, 3);
    for (int a = 0; a < 4; ++a) {
        const RgbaImage& source = druid && a == 3 ? withElven : interior;
        sink(dir + (druid ? kDruidLit : kVorunLit)[a] + ".bmp",
             BuildBmp24(Lit(source, l.lit[size_t(a)], l.shelves[size_t(a)], l, 1.0)));
    }
    // Cut at the same rectangle as hili_elven, so the unlit and lit pictures line up.
    if (druid) sink(dir + "elven.bmp", BuildBmp24(Piece(withElven, l.lit[3])));

    const int cycle = druid ? 30 : 20;
    const std::string movies = druid ? "movies/shop_druid/" : "movies/shop_vorun/";
    // The rest picture is a1 0001 (druid) or a1 0000 (vorun); both are written.
    sink(movies + "a10000.bmp", BuildBmp24(KeeperFrame(interior, l, 0, 0, 1)));
    sink(movies + "a10001.bmp", BuildBmp24(KeeperFrame(interior, l, 0, 0, 1)));
    for (int n = 2; n <= cycle; ++n) {
        sink(movies + Num("a1%04d.bmp", n), BuildBmp24(KeeperFrame(interior, l, 1, n - 1, cycle)));
        sink(movies + Num("a2%04d.bmp", n), BuildBmp24(KeeperFrame(interior, l, 2, n - 1, cycle)));
    }

    if (druid) return;
    static const char* const kPhases[3] = {"lite", "burn", "cicle"};
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 18; ++i) {
            // A fresh cut for every frame, otherwise the flames of earlier frames would pile up.
            RgbaImage piece = Piece(interior, l.fire);
            PaintFlames(Brush(piece), piece.width, piece.height, i, row == 1);
            // Splits i as PaintFlames does, so name and picture agree: i = 13 is cicle2.
            sink(dir + "fire/" + (row ? "select/" : "dark/") + kPhases[i / 6] + std::to_string(i % 6 + 1) + ".bmp",
                 BuildBmp24(piece));
        }
}

}  // namespace kit
