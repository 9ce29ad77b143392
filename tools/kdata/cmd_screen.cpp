// kdata screen: one screen of everything the graphics layer draws, made from
// the demo data through the game's own loaders and blitters: terrain shaded
// by light, sprites in their draw modes, primitives, the lens over terrain,
// interface pictures, the candle's picture sequence and text in every font
// and ramp. Shown in a window, written as a PNG, or both, so a person can
// look at what the layer really produces.
//
// Every element is drawn on its own plate and listed on stdout as
// "region NAME LEFT TOP RIGHT BOTTOM" (right and bottom exclusive), so a
// check can find each one in the picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/font.h"
#include "media/lens_table.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/picture_sequence.h"
#include "media/pixel_format.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/log.h"
#include "platform/video.h"
#include "resources/registry.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tools/kdata/commands.h"
#include "tools/kdata/screen_video.h"
#include "tools/kit/picture_writer.h"

#if KESTRA_HAVE_SDL2
#include <SDL.h>
#endif

namespace kdata {

// Looks at the environment alone and counts an empty variable as unset. A display named here may
// still refuse a window, and StartVideo deals with that case.
bool DisplayPresent() {
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (d && *d) || (w && *w);
}

// The front surface as the display shows it, through the game's own
// colour unpacking.
kit::RgbaImage CaptureFront(int width, int height) {
    kit::RgbaImage image(width, height);
    // A failed lock is still followed by an unlock before the throw, so both ways out of this
    // function leave the surface released.
    if (!LockFrontSurface()) {
        UnlockFrontSurface();
        throw Failure{"video: the display surface cannot be read"};
    }
    // The lock is what makes the render target describe the front surface. The copy keeps its size
    // and pitch at hand, but its pixel pointer is good only until the unlock below.
    const RenderTarget front = g_renderTarget;
    std::vector<uint8_t> bgr(size_t(width) * 3);
    // The smaller of surface and request is read, so neither the surface nor the image is overrun.
    // Pixels beyond the surface keep the value the image was created with.
    const int h = std::min(front.height, height), w = std::min(front.width, width);
    for (int y = 0; y < h; ++y) {
        // The row offset is added before the cast, so the pitch is not counted in 16-bit pixels.
        // One row is unpacked at a time into a buffer as wide as the request.
        PixelsToRgb(reinterpret_cast<const uint16_t*>(front.bits + ptrdiff_t(y) * front.pitch), bgr.data(), size_t(w));
        for (int x = 0; x < w; ++x) {
            uint8_t* p = image.At(x, y);
            // The unpacked row holds blue first and the image wants red first, so bytes 0 and 2
            // change places: 10, 20, 30 becomes 30, 20, 10, with alpha 255 for opaque.
            p[0] = bgr[size_t(x) * 3 + 2];
            p[1] = bgr[size_t(x) * 3 + 1];
            p[2] = bgr[size_t(x) * 3];
            p[3] = 255;
        }
    }
    UnlockFrontSurface();
    return image;
}

// Tries the asked-for backend and, if a window was wanted, falls back to headless drawing. The
// caller gets false only when headless drawing cannot start either, so a true result does not
// promise a window.
bool StartVideo(bool window, int width, int height) {
    platform::SelectVideoBackend(window ? platform::VideoBackend::Automatic : platform::VideoBackend::Headless);
    SetScreenSize(width, height);
    if (InitVideo() == 1) return true;
    if (!window) return false;
    platform::LogWarning("kdata: no window could be opened; drawing headless");
    // What the failed start may have set up is released before the other backend is selected and
    // initialised afresh.
    ReleaseVideo();
    platform::SelectVideoBackend(platform::VideoBackend::Headless);
    return InitVideo() == 1;
}

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// The defaults are a plain run: page 1, no window, and no picture written, since an empty png name
// means none was asked for.
struct Options {
    std::string dataDir;
    bool window = false;
    std::string png;
    int seconds = 0;  // 0: until the window is closed
    int page = 1;
};

Options ParseOptions(const Args& a) {
    const char* usage = "usage: kdata screen OUTDIR [--window] [--png FILE] [--seconds N] [--page 1|2]";
    // A first argument beginning with "--" means the directory was left out. Searching backwards
    // from position 0 tests the start of the string alone, so a directory such as "my--data" is
    // accepted.
    if (a.empty() || a[0].rfind("--", 0) == 0) throw Failure{usage};
    Options o;
    o.dataDir = a[0];
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "--window") {
            o.window = true;
        } else if (a[i] == "--png" && i + 1 < a.size()) {
            // The value is taken by stepping the index past it. An option standing last has no
            // value, fails the size test in its condition and ends in the usage message.
            o.png = a[++i];
        } else if (a[i] == "--page" && i + 1 < a.size()) {
            ++i;
            if (a[i] != "1" && a[i] != "2") throw Failure{"--page: 1 or 2, not " + a[i]};
            o.page = a[i][0] - '0';
        } else if (a[i] == "--seconds" && i + 1 < a.size()) {
            char* end = nullptr;
            const long n = std::strtol(a[++i].c_str(), &end, 10);
            // Text left over after the digits, as in "5s", is refused through the end pointer. A
            // number too large for long is clamped by strtol and then fails the upper limit of
            // 3600.
            if (!end || *end || n < 0 || n > 3600) throw Failure{"--seconds: not a number of seconds 0..3600: " + a[i]};
            o.seconds = int(n);
        } else {
            throw Failure{usage};
        }
    }
    return o;
}

// Packs with the pixel format in force at the call, so the result should not be kept across a
// change of video mode. RunScreen starts the video before anything here asks for a colour.
uint16_t Rgb(int r, int g, int b) { return g_pixelFormat.Pack(r, g, b); }

// ------------------------------------------------------------ what is loaded

template <typename T>
std::unique_ptr<T> Load(const char* name) {
    // Depends on the handler that ScreenScope installs: call it only while such a scope is alive,
    // or a failed load is dealt with by whatever handler was there before.
    auto image = std::make_unique<T>(name);
    // The fatal-load handler throws, so an image that comes back is whole.
    return image;
}

// Gives the whole file or throws; a short read is an error here, so callers need to check only
// that the length suits them.
std::vector<uint8_t> ReadWhole(const char* name) {
    CResFile file;
    CFileException cause;
    if (!file.Open(name, CFile::modeRead, &cause)) throw Failure{std::string(name) + ": " + FileExceptionText(cause)};
    std::vector<uint8_t> bytes(size_t(file.GetLength()));
    if (!bytes.empty() && file.Read(bytes.data(), uint32_t(bytes.size())) != bytes.size())
        throw Failure{std::string(name) + ": cut short"};
    return bytes;
}

// Owns the pictures and palettes the page draws from. RunScreen creates it after its ScreenScope,
// so it is destroyed first, while the video and the resource manager are still up.
struct Art {
    // The order matters, since the drawing code picks by index: 0 serves as grass, 4 as sand, 8 as
    // water, and 13 is the dirt added at the end.
    std::vector<std::unique_ptr<CBmp256>> terrain;  // one picture of each of the 13 kinds, then dirt
    std::unique_ptr<CSprite256> unit, unitShadow, tree, treeShadow, house, houseShadow;
    std::vector<CGamePalette> sides;  // the unit's 16 side palettes
    std::unique_ptr<CBmp64k> crystal, heads, commandBar, commandDown, humanBack, ball, bookOpened, backpack;
    std::unique_ptr<CSprite256> icons;
    std::unique_ptr<CA16> money;
    CPictureSequence candle;  // the inn's candle, one picture a flicker

    void LoadAll() {
        std::vector<std::string> names;
        for (int kind = 0; kind < 13; ++kind) {
            char name[64];
            // Four kinds share a number, and within it the second part rises by four: kind 5 gives
            // tile2-04.bmp and kind 12 gives tile4-00.bmp.
            std::snprintf(name, sizeof name, "graphics\\terrain\\tile%d-%02d.bmp", kind / 4 + 1, 4 * (kind % 4));
            names.push_back(name);
        }
        names.push_back("graphics\\terrain\\dirt.bmp");
        for (const std::string& name : names) terrain.push_back(Load<CBmp256>(name.c_str()));
        // Tiles are read straight from the pixels: 16 of 32 x 32 a picture, dirt at least one.
        for (size_t k = 0; k < terrain.size(); ++k) {
            // Tile() computes addresses without a bounds check, so this test keeps its reads
            // inside the picture. The first 13 need 16 tiles of 32 rows, that is 512; dirt has to
            // have only tile 0.
            const int w = terrain[k]->GetFrameWidth(0), h = terrain[k]->GetFrameHeight(0);
            if (w != 32 || h < (k < 13 ? 512 : 32))
                throw Failure{names[k] + ": " + std::to_string(w) + "x" +
                              std::to_string(h) + ", not a column of 32 x 32 tiles"};
        }
        // The map's light rows: 96 of them, row 64 the palette itself.
        for (auto& t : terrain) t->BuildPalette(96, kRampShaded32, true);

        unit = Load<CSprite256>("graphics\\units\\humans\\peasant.256");
        unitShadow = Load<CSprite256>("graphics\\units\\humans\\peasantb.256");
        const std::vector<uint8_t> pal = ReadWhole("graphics\\units\\humans\\human.pal");
        // The loop below steps through this buffer by pointer, so the length must be proved first.
        // A longer file is accepted and its tail ignored.
        if (pal.size() < 16 * size_t(CGamePalette::kSourceBytes))
            throw Failure{"graphics\\units\\humans\\human.pal: " + std::to_string(pal.size()) +
                          " bytes, 16 side palettes need 16384"};
        sides.resize(16);
        // Each side's colours are one block of kSourceBytes, so side 3 starts three blocks into
        // the file. The vector has its final size before this, and drawing later takes the
        // addresses of its elements.
        for (int s = 0; s < 16; ++s) sides[size_t(s)].Build(pal.data() + s * CGamePalette::kSourceBytes, 16, kRampShaded2, true);

        tree = Load<CSprite256>("graphics\\objects\\tree.256");
        treeShadow = Load<CSprite256>("graphics\\objects\\treeb.256");
        house = Load<CSprite256>("graphics\\objects\\house.256");
        houseShadow = Load<CSprite256>("graphics\\objects\\houseb.256");
        // Tree and house are drawn with the colours stored in their own sets, so a set without any
        // is refused here. The unit is left out because it is drawn with one of the side palettes.
        for (CSprite256* s : {tree.get(), house.get()})
            if (!s->BuildPalette(16, kRampShaded2, true)) throw Failure{"an object set carries no palette"};

        crystal = Load<CBmp64k>("graphics\\interface\\CrystalR.bmp");
        heads = Load<CBmp64k>("graphics\\interface\\HeadsR.bmp");
        commandBar = Load<CBmp64k>("graphics\\interface\\CommandBarR.bmp");
        commandDown = Load<CBmp64k>("graphics\\interface\\CommandDnR.bmp");
        humanBack = Load<CBmp64k>("graphics\\interface\\HumanBackR.bmp");
        ball = Load<CBmp64k>("graphics\\interface\\Ball.bmp");
        bookOpened = Load<CBmp64k>("graphics\\interface\\BookOpened.bmp");
        backpack = Load<CBmp64k>("graphics\\interface\\BackPackOp.bmp");
        icons = Load<CSprite256>("graphics\\interface\\t_border.256");
        // A single row is enough, since the icons are drawn at level 0 only.
        icons->BuildPalette(1, kRampPlain, false);
        money = Load<CA16>("graphics\\interface\\money\\money.16a");
        money->BuildPalette(16, kRampAlpha, false);
        std::vector<std::string> candleNames;
        for (int i = 0; i < 10; ++i) {
            char name[64];
            // The precision pads to four digits, so picture 7 is t0007.bmp. The names are gathered
            // in playing order, which is the order Candle shows them in.
            std::snprintf(name, sizeof name, "graphics\\interface\\inn\\candle\\t%.4d.bmp", i);
            candleNames.push_back(name);
        }
        candle.LoadAll(candleNames);
    }
};

// ------------------------------------------------------------ drawing

struct Screen {
    Art& art;
    std::vector<std::pair<std::string, ClipRect>> regions;

    // Only records a rectangle, in drawing order; nothing is painted. RunScreen prints the list
    // once the page is finished.
    void Region(const std::string& name, ClipRect r) { regions.emplace_back(name, r); }
    // Turns a size into exclusive edges, paints the ground and records it: 48 by 24 at (12, 100)
    // becomes 12, 100, 60, 124. Callers place their contents relative to the returned rectangle
    // and must draw them afterwards, or the fill covers them.
    ClipRect Plate(const std::string& name, int left, int top, int width, int height, uint16_t colour) {
        const ClipRect r{left, top, left + width, top + height};
        FillRect(r.left, r.top, r.right, r.bottom, colour);
        Region(name, r);
        return r;
    }
    void Label(int x, int y, const char* text) { g_font1->DrawShadowed(x, y, text, 0, g_GoldTextColors, 1); }

    // Hands out a pointer into the picture's own palette rows, not a copy, so the rows must have
    // been built and the picture must stay loaded during the draw.
    static LightRows Light(const CBmp256& picture) {
        const CGamePalette& p = picture.GetPalette();
        return LightRows{p.GetRow(0), p.GetRowCount()};
    }
    // A tile is 32 x 32 pixels of one byte, 1024 in all, and the tiles follow one another: tile 3
    // starts at byte 3072. The index is not checked; LoadAll guarantees 0 to 15, but for dirt just
    // 0.
    static const uint8_t* Tile(const CBmp256& picture, int t) { return picture.GetBits() + 1024 * t; }

    // Draws four strips under one label, moving y down by a strip's height and a gap of 8 each
    // time.
    void Terrain(int x, int y) {
        Label(x, y, "terrain: the kinds at light 64, a light ramp, slanted cells, shading");
        y += 14;
        for (size_t k = 0; k < art.terrain.size(); ++k) {
            const CBmp256& t = *art.terrain[k];
            // Tile 0 is the one tile that all the pictures, dirt included, are sure to have. The
            // same light at all four corners keeps the surface evenly lit.
            DrawTerrainTile(x + int(k) * 32, y, 64, 64, 64, 64, Tile(t, 0), Light(t));
        }
        Region("terrain-kinds", ClipRect{x, y, x + int(art.terrain.size()) * 32, y + 32});

        // Darkest on the left, three times the palette on the right; the
        // bottom edge of each tile a little darker than its top.
        y += 40;
        const CBmp256& grass = *art.terrain[0];
        // A larger value is darker. Adjoining tiles share the value at their common edge, so the
        // ramp runs on without a step: tile 3 goes from 74 to 68 and tile 4 starts at 68.
        auto light = [](int column) { return 92 - column * 6; };
        for (int i = 0; i < 16; ++i)
            DrawTerrainTile(x + i * 32, y, light(i), light(i + 1), light(i) + 4, light(i + 1) + 4, Tile(grass, i),
                            Light(grass));
        Region("terrain-light", ClipRect{x, y, x + 16 * 32, y + 32});

        // A ridge: each cell stretched between edges the corner heights slant.
        y += 40;
        const CBmp256& sand = *art.terrain[4];
        const int base = y + 20;
        // Gives the ridge's height at a corner, between -14 and 14 pixels. Cell i uses corners i
        // and i + 1, so neighbours agree on their shared edge: corner 3 is 14 high and corner 4 is
        // 11, for cells 2, 3 and 4 alike.
        auto height = [](int corner) { return int(std::lround(14 * std::sin(corner * 0.55))); };
        for (int i = 0; i < 16; ++i) {
            const int top0 = base - height(i), top1 = base - height(i + 1);
            // The lower edge follows a third of the height, so cells stretch and shrink. At corner
            // 3 the top is y + 6 and the bottom y + 48; at corner 9, the deepest, they are y + 34
            // and y + 56, inside the 72 rows recorded.
            const int bottom0 = base + 32 - height(i) / 3, bottom1 = base + 32 - height(i + 1) / 3;
            const CBmp256& kind = i < 8 ? sand : grass;
            DrawTerrainTileCut(x + i * 32, x + i * 32 + 32, top0, top1, bottom0, bottom1, 60 + height(i),
                               60 + height(i + 1), 64, 64, Tile(kind, i), Light(kind));
            // The last four cells are shaded as well, with a different level at each corner and
            // the same slanted edges. This works on pixels already there, so it has to follow the
            // tile.
            if (i >= 12) ShadeCellCut(x + i * 32, x + i * 32 + 32, top0, top1, bottom0, bottom1, 0, 4, 8, 12);
        }
        Region("terrain-cut", ClipRect{x, y, x + 16 * 32, y + 72});

        // Shade levels spread over cells, halved and blackened cells, tint.
        y += 80;
        const CBmp256& water = *art.terrain[8];
        for (int i = 0; i < 16; ++i) DrawTerrainTile(x + i * 32, y, 64, 64, 64, 64, Tile(water, i), Light(water));
        // The levels climb by two a cell and meet at the edges: cell 0 runs from 0 to 2, cell 7
        // from 14 to 16, which is full black.
        for (int i = 0; i < 8; ++i) ShadeCell(x + i * 32, y, 2 * i, 2 * i + 2, 2 * i, 2 * i + 2);
        // Cells 8 to 11 each try one of the four halving and blackening calls over the water drawn
        // just before, with edges that differ between the calls.
        HalveColumn(x + 8 * 32, y, y + 32);
        HalveCell(x + 9 * 32, x + 10 * 32, y, y + 8, y + 24, y + 32);
        BlackenColumn(x + 10 * 32, y + 8, y + 24);
        BlackenCell(x + 11 * 32, x + 12 * 32, y + 8, y, y + 32, y + 20);
        // The tint strengths come out as 4, 8, 12 and 16 for cells 12 to 15.
        for (int i = 12; i < 16; ++i) TintRect(x + i * 32, y, x + i * 32 + 32, y + 32, 4 * (i - 11));
        Region("terrain-shade", ClipRect{x, y, x + 16 * 32, y + 32});
    }

    // A sprite centred on a plate of its own, so a mirrored cell is the
    // plain cell turned left to right.
    template <typename DrawFn>
    void SpriteCell(const std::string& name, int x, int y, const CSprite256& set, DrawFn draw) {
        // The plate is sized by frame 0 of the set passed in, plus 8 pixels on each side. Objects
        // passes the object's set even for the shadow cell, so its four plates are equal in size.
        const int w = set.GetFrameWidth(0), h = set.GetFrameHeight(0);
        const int pad = 8;
        Plate(name, x, y, w + 2 * pad, h + 2 * pad, Rgb(168, 160, 128));
        draw(x + pad, y + pad);
    }

    int Objects(int x, int y, CSprite256& set, CSprite256& shadow, const char* name) {
        const std::string n(name);
        // A plate is the frame width plus 16 of padding, and 8 more make the gap. A 64-pixel frame
        // gives a step of 88, and the next object starts 352 further right.
        const int step = set.GetFrameWidth(0) + 16 + 8;
        SpriteCell(n + "-normal", x, y, set, [&](int sx, int sy) { set.Draw(sx, sy, 0, 8, false); });
        SpriteCell(n + "-mirrored", x + step, y, set, [&](int sx, int sy) { set.Draw(sx, sy, 0, 8, true); });
        SpriteCell(n + "-translucent", x + 2 * step, y, set,
                   [&](int sx, int sy) { set.DrawTranslucent(sx, sy, 0, 8, false); });
        SpriteCell(n + "-shadow", x + 3 * step, y, set, [&](int sx, int sy) { shadow.DrawShadow(sx, sy, 0, 8, false); });
        return x + 4 * step;
    }

    void Sprites(int x, int y) {
        Label(x, y, "sprites: normal, mirrored, translucent, shadow; skewed shadows on grass; a unit's directions and sides");
        y += 14;
        int nx = Objects(x, y, *art.tree, *art.treeShadow, "tree");
        nx = Objects(nx, y, *art.house, *art.houseShadow, "house");

        // Objects as the map shows them: a slanted shadow under each.
        const ClipRect field{nx, y, nx + 4 * 32, y + 96};
        const CBmp256& grass = *art.terrain[0];
        for (int ty = 0; ty < 3; ++ty)
            for (int tx = 0; tx < 4; ++tx)
                DrawTerrainTile(field.left + tx * 32, y + ty * 32, 64, 64, 64, 64, Tile(grass, ty * 4 + tx),
                                Light(grass));
        const int treeH = art.tree->GetFrameHeight(0), houseH = art.house->GetFrameHeight(0);
        // The grass plate is the clip, as a map view clips to its area; the
        // house's long shadow would reach past it.
        const ClipRect screenClip = g_clipRect;
        // The new clip is the overlap with the old one, so it can only shrink. It is put back
        // right after the two objects because the rest of the page lies outside this field.
        g_clipRect = ClipRect{std::max(field.left, screenClip.left), std::max(field.top, screenClip.top),
                              std::min(field.right, screenClip.right), std::min(field.bottom, screenClip.bottom)};
        // Each shadow is drawn before its object, so the object covers it. Subtracting the frame
        // height puts the foot of the tree at y + 90 whatever its size. The skew is a fraction of
        // 65536: half here, three quarters for the house.
        art.treeShadow->DrawShadowSkewed(field.left + 4, y + 90 - treeH, 0, 7, 65536 / 2, false);
        art.tree->Draw(field.left + 4, y + 90 - treeH, 0, 8, false);
        art.houseShadow->DrawShadowSkewed(field.left + 58, y + 94 - houseH, 0, 7, 65536 * 3 / 4, true);
        art.house->Draw(field.left + 58, y + 94 - houseH, 0, 8, true);
        g_clipRect = screenClip;
        Region("skewed-shadows", field);

        // A unit: the standing frame of each of 8 directions, then its 16 sides.
        y += 104;
        CSprite256& unit = *art.unit;
        const int uw = unit.GetFrameWidth(0) + 8, uh = unit.GetFrameHeight(0) + 12;
        Plate("unit-directions", x, y, 8 * uw, uh, Rgb(120, 136, 96));
        // The standing frames are two apart, so direction 3 is frame 6 and the last one is frame
        // 14. The shadow uses the same frame number as the body and goes down first.
        for (int d = 0; d < 8; ++d) {
            art.unitShadow->DrawShadowSkewed(x + d * uw + 4, y + 6, 2 * d, 6, 65536 / 3, false);
            unit.DrawWithPalette(x + d * uw + 4, y + 6, 2 * d, 8, &art.sides[0], false);
        }
        const int sx = x + 8 * uw + 16;
        Plate("unit-sides", sx, y, 16 * uw, uh, Rgb(120, 136, 96));
        // The same frame is drawn 16 times and only the palette changes, so any difference between
        // these cells comes from the side colours.
        for (int s = 0; s < 16; ++s) unit.DrawWithPalette(sx + s * uw + 4, y + 6, 0, 8, &art.sides[size_t(s)], false);
    }

    // The projectiles' lens over a checker of grass and water, beside the
    // same terrain without it: outside the lens the two plates agree.
    void Lens(int x, int y) {
        const CBmp256& grass = *art.terrain[0];
        const CBmp256& water = *art.terrain[8];
        for (int plate = 0; plate < 2; ++plate) {
            // Plates are 96 wide and 104 apart, which leaves 8 pixels of ground between them.
            const int left = x + plate * 104;
            for (int ty = 0; ty < 3; ++ty)
                for (int tx = 0; tx < 3; ++tx) {
                    // The sum of column and row picks the kind, so neighbours differ: (0, 0) is
                    // grass, (1, 0) water, (1, 1) grass again. Both plates use the same formula
                    // and therefore start out alike.
                    const CBmp256& kind = (tx + ty) % 2 ? water : grass;
                    DrawTerrainTile(left + tx * 32, y + ty * 32, 64, 64, 64, 64, Tile(kind, ty * 4 + tx), Light(kind));
                }
            Region(plate == 0 ? "lens" : "lens-plain", ClipRect{left, y, left + 96, y + 96});
        }
        const CLensTable lens(kGameLensRadius, kGameLensDepth);
        const ClipRect screenClip = g_clipRect;
        // Limits the lens to its own plate so that it cannot touch the plain one beside it. The
        // lens is given no source picture, just a centre, so the terrain has to be in the buffer
        // already.
        g_clipRect = ClipRect{x, y, x + 96, y + 96};
        lens.Apply(x + 48, y + 48);
        g_clipRect = screenClip;
    }

    // The candle's pictures in order, as the inn flickers through them.
    void Candle(int x, int y) {
        const int n = art.candle.GetSize();
        const CBmp64k* first = n > 0 ? art.candle.GetAt(0) : nullptr;
        // An empty sequence gives a size of 0 instead of a null access; the plate then shrinks to
        // 24 by 4 and the loop draws nothing.
        const int w = first ? first->GetFrameWidth(0) : 0, h = first ? first->GetFrameHeight(0) : 0;
        const int perRow = 5, step = w + 4;
        // The row count is rounded up: 10 pictures make (10 + 4) / 5 = 2 rows, and 11 would make
        // 3. Every row has five places, so picture 7 lands in column 2 of row 1.
        const ClipRect plate = Plate("candle", x, y, perRow * step + 4, ((n + perRow - 1) / perRow) * (h + 4) + 4,
                                     Rgb(40, 30, 24));
        for (int i = 0; i < n; ++i)
            art.candle.DrawItem(plate.left + 4 + (i % perRow) * step, plate.top + 4 + (i / perRow) * (h + 4), i);
    }

    void Primitives(int x, int y) {
        Label(x, y, "primitives: lines, frames, glow spots, shade and tint ramps, added colour; a lens");
        y += 14;
        // A fan of lines from the centre, every octant.
        const ClipRect fan = Plate("lines", x, y, 128, 128, Rgb(0, 0, 0));
        const int cx = fan.left + 64, cy = fan.top + 64;
        // 32 steps of a sixteenth of pi make one full turn. The lines are 60 long from a centre 64
        // from each edge, so they stay on the plate. The colour parts stay in range too: at i = 31
        // green is 250 and blue 69.
        for (int i = 0; i < 32; ++i) {
            const double angle = i * 3.14159265 / 16;
            DrawLine(cx, cy, cx + int(std::lround(60 * std::cos(angle))), cy + int(std::lround(60 * std::sin(angle))),
                     Rgb(128 + 127 * (i % 2), 64 + i * 6, 255 - i * 6));
        }

        const ClipRect frames = Plate("frames", x + 136, y, 128, 128, Rgb(24, 24, 32));
        // Each frame lies 7 pixels inside the one before. The innermost spans 53 to 75 from the
        // plate's left, which leaves room for the white square at 60 to 68.
        for (int i = 0; i < 8; ++i)
            DrawFrameRect(frames.left + 4 + 7 * i, frames.top + 4 + 7 * i, frames.right - 4 - 7 * i,
                          frames.bottom - 4 - 7 * i, Rgb(255 - 30 * i, 40 + 30 * i, 120));
        FillRect(frames.left + 60, frames.top + 60, frames.left + 68, frames.top + 68, Rgb(255, 255, 255));
        // A single pixel in the margin outside the first frame, which begins 4 pixels in, so
        // nothing else is drawn over it.
        PutPixel(frames.left + 2, frames.bottom - 3, Rgb(255, 255, 0));

        const ClipRect glow = Plate("glow", x + 272, y, 128, 128, Rgb(0, 0, 0));
        // Rings of spots, so the blends of neighbours add up visibly.
        const int colours[4][3] = {{255, 200, 80}, {80, 200, 255}, {255, 80, 200}, {200, 255, 120}};
        for (int ring = 0; ring < 4; ++ring) {
            const int* c = colours[ring];
            // The ring number is split into column and row, giving a ring to each quarter of the
            // plate: ring 3 is centred at 96, 96. These names hide the cx and cy of the fan above.
            const int cx = glow.left + 32 + 64 * (ring % 2), cy = glow.top + 32 + 64 * (ring / 2);
            DrawGlowSpot(cx, cy, c[0], c[1], c[2], 255);
            for (int i = 0; i < 16; ++i) {
                const double angle = i * 3.14159265 / 8;
                // The 16 spots stand 20 pixels from the centre, and their last argument grows with
                // the ring, from 100 to 220.
                DrawGlowSpot(cx + int(std::lround(20 * std::cos(angle))), cy + int(std::lround(20 * std::sin(angle))),
                             c[0], c[1], c[2], 100 + 40 * ring);
            }
        }

        // Level 0 (unchanged) to 16 (black) over white, then tint and added colour.
        const ClipRect shade = Plate("shade-ramp", x + 408, y, 17 * 12, 36, Rgb(255, 255, 255));
        // 17 strips of 12 pixels fill the plate's 204 exactly, one for each level from 0 to 16.
        for (int l = 0; l <= 16; ++l) ShadeRect(shade.left + l * 12, shade.top, shade.left + l * 12 + 12, shade.bottom, l);
        const ClipRect tint = Plate("tint-ramp", x + 408, y + 46, 17 * 12, 36, Rgb(40, 60, 140));
        // Starts at 1, so the first strip stays the bare plate for comparison with the tinted
        // ones.
        for (int l = 1; l <= 16; ++l) TintRect(tint.left + l * 12, tint.top, tint.left + l * 12 + 12, tint.bottom, l);
        const ClipRect add = Plate("add-colour", x + 408, y + 92, 17 * 12, 36, Rgb(40, 40, 40));
        // The first strip again stays bare. The added colour rises evenly to 128, 64, 0 in the
        // last one.
        for (int i = 1; i <= 16; ++i)
            AddColourRect(add.left + i * 12, add.top, add.left + i * 12 + 12, add.bottom, Rgb(i * 8, i * 4, 0));
    }

    void Interface(int x, int y) {
        Label(x, y, "interface pictures");
        y += 14;
        int top = y;
        // The pointers are borrowed from Art just for this loop. Each picture is placed under the
        // one before by adding the height really drawn, 64 at most.
        for (CBmp64k* p : {art.crystal.get(), art.heads.get(), art.commandBar.get(), art.commandDown.get(),
                           art.humanBack.get()}) {
            // The top of each: the panels are taller than the page has room for.
            const int h = std::min(p->GetFrameHeight(0), 64);
            p->DrawPart(x, top, {0, 0, p->GetFrameWidth(0), h});
            top += h;
        }
        // Icons on the side bar's panels, as the info window draws them.
        art.bookOpened->Draw(x + 8, y + 8, 0, 0, false);
        art.backpack->Draw(x + 48, y + 8, 0, 0, false);
        Region("interface-panels", ClipRect{x, y, x + art.crystal->GetFrameWidth(0), top});

        top += 8;
        const int iw = art.icons->GetFrameWidth(0) + 3;
        // At most 8 icons are shown, and the plate's width follows the count, so a smaller set
        // gets a narrower plate.
        const int count = std::min(art.icons->GetFrameCount(), 8);
        const ClipRect icons = Plate("interface-icons", x, top, count * iw + 4, art.icons->GetFrameHeight(0) + 8,
                                     Rgb(90, 90, 100));
        for (int i = 0; i < count; ++i) art.icons->Draw(icons.left + 4 + i * iw, icons.top + 4, i, 0, false);

        top = icons.bottom + 8;
        const ClipRect coins = Plate("money", x, top, 160, 32, Rgb(60, 40, 30));
        // The frame count is tested before it is used as a divisor, so an empty set draws nothing.
        // A set of 3 frames repeats as 0, 1, 2, 0, 1, 2, 0, 1. The last argument changes from the
        // fifth coin on.
        for (int i = 0; i < 8 && art.money->GetFrameCount() > 0; ++i)
            art.money->Draw(coins.left + 4 + i * 19, coins.top + 8, i % art.money->GetFrameCount(), nullptr, i >= 4);

        // The ball keyed (colour 0 transparent) and plain.
        top = coins.bottom + 8;
        const ClipRect ball = Plate("ball", x, top, 48, 24, Rgb(200, 190, 150));
        const int bw = art.ball->GetFrameWidth(0), bh = art.ball->GetFrameHeight(0);
        art.ball->DrawPartKeyed(ball.left + 4, ball.top + 4, PictureRect{0, 0, bw, bh});
        art.ball->Draw(ball.left + 28, ball.top + 4, 0, 0, false);
    }

    // Both pointers are borrowed: the text and the colour table must stay valid until WordsOnPlate
    // returns.
    struct Word {
        const char* text;
        const uint16_t* colours;
    };
    // Words laid out left to right, wrapping, on a plate just tall enough.
    int WordsOnPlate(const std::string& name, CGameFont& font, const std::vector<Word>& words, int x, int y, int width,
                     uint16_t colour) {
        // Works in two passes. The plate has to be painted before the words, but its height is
        // known only after wrapping, so the first pass stores positions relative to the plate and
        // the second draws. The returned bottom edge lets the caller stack the next plate.
        const int h = font.GetLineHeight() + 2;
        std::vector<std::pair<int, int>> at;
        int px = 4, py = 2;
        for (const Word& w : words) {
            const int ww = font.GetTextWidth(w.text);
            // With a width of 300 the limit is 296, so a word of 60 at 240 would end at 300 and
            // moves down. The first word of a row never wraps, so one wider than the plate stays
            // there instead of leaving an empty row.
            if (px > 4 && px + ww > width - 4) px = 4, py += h;
            at.emplace_back(px, py);
            px += ww + 8;
        }
        // py is the top of the last row, so adding one row height and 2 gives a plate that ends
        // just below it.
        const ClipRect plate = Plate(name, x, y, width, py + h + 2, colour);
        for (size_t i = 0; i < words.size(); ++i)
            font.DrawString(plate.left + at[i].first, plate.top + at[i].second, words[i].text, 0, words[i].colours);
        return plate.bottom;
    }

    void Text(int x, int y) {
        Label(x, y, "text: fonts, colour ramps, alpha palettes, hot keys");
        y += 14;
        const int width = 300;
        const uint16_t plate = Rgb(44, 52, 68);
        CGameFont* fonts[4] = {g_font1, g_font2, g_font3, g_font4};
        // Matched to the fonts by index. The fourth entry is a row of an alpha palette where the
        // others are plain colour tables, so the two lists must be kept in the same order.
        const uint16_t* fontColours[4] = {g_DefaultTextColors, g_GreyTextColors, g_YellowTextColors,
                                          g_GoldAlphaPalette->GetRow(0)};
        for (int i = 0; i < 4; ++i) {
            const int h = fonts[i]->GetLineHeight();
            char name[16];
            std::snprintf(name, sizeof name, "font%d", i + 1);
            Plate(name, x, y, width, h + 4, plate);
            static const char* const kSamples[4] = {"Kestra 2: a quick brown fox, 0123456789",
                                                    "Kestra 2: a quick brown fox, 0123456789",
                                                    "Kestra 2: quick fox 0123", "Kestra 2: fox 0123"};
            fonts[i]->DrawShadowed(x + 4, y + 2, kSamples[i], 0, fontColours[i], 1);
            // The plate is h + 4 tall, so two pixels of ground remain between one font and the
            // next.
            y += h + 6;
        }

        y = WordsOnPlate("ramps", *g_font2,
                         {{"Shadow", g_ShadowTextColors}, {"Grey", g_GreyTextColors},
                          {"Default", g_DefaultTextColors}, {"Gold", g_GoldTextColors},
                          {"Sage", g_SageTextColors}, {"Yellow", g_YellowTextColors},
                          {"Red", g_RedTextColors}, {"Green", g_GreenTextColors},
                          {"Hint", g_HintTextColors}, {"Brown", g_BrownTextColors},
                          {"Orange", g_OrangeTextColors}, {"RedToGreen", g_RedToGreenTextColors},
                          {"RedToMint", g_RedToMintTextColors}, {"Fading", g_FadingTextColors}},
                         x, y, width, Rgb(64, 64, 72)) +
            2;
        y = WordsOnPlate("alpha-ramps", *g_font4,
                         {{"Gold", g_GoldAlphaPalette->GetRow(0)}, {"Yellow", g_YellowAlphaPalette->GetRow(0)},
                          {"Black", g_BlackAlphaPalette->GetRow(0)}, {"Brown", g_BrownAlphaPalette->GetRow(0)},
                          {"Purple", g_PurpleAlphaPalette->GetRow(0)}},
                         x, y, width, Rgb(120, 120, 128)) +
            2;

        // Hot-key marks, and words right-aligned and centred on a marker line.
        const int h2 = g_font2->GetLineHeight();
        const ClipRect keys = Plate("hotkeys", x, y, width, h2 + 6, plate);
        // The string tries a tilde at the start of a word, inside a word and doubled at the end.
        g_font2->DrawShadowed(keys.left + 4, keys.top + 2, "~Save ~Load E~xit 5~~", 0, g_SageTextColors, 1);
        const int mid = keys.left + 210;
        DrawLine(mid, keys.top, mid, keys.bottom - 1, Rgb(200, 60, 60));
        // The marker line shows where the anchors lie: the right-aligned word is anchored 2 pixels
        // to its left, the centred one 44 to its right.
        g_font2->DrawString(mid - 2, keys.top + 2, "right", kAlignRight, g_HintTextColors);
        g_font2->DrawString(mid + 44, keys.top + 2, "centre", kAlignCentre, g_HintTextColors);
    }

    void Paragraphs(int x, int y) {
        // Carries one explicit line break, so both drawing routes below have to cope with a forced
        // break as well as with wrapping.
        static const char kText[] =
            "The river road runs north from the ford past the mill and the old watch tower, where the "
            "garrison keeps a lantern burning through the night so that travellers can find the bridge.\r\n"
            "Beyond the tower the road climbs into the hills, and the villages there pay their taxes in "
            "wool and timber rather than in coin.";
        const int h = g_font2->GetLineHeight();
        // Lines one pixel apart even where glyphs fill the line height.
        const int step = h + 3;
        // The plate holds seven line steps plus a margin of 2 above and below, so the inner
        // rectangle is exactly seven steps high.
        const ClipRect justified = Plate("paragraph", x, y, 400, 7 * step + 4, Rgb(44, 52, 68));
        const ClipRect inner{justified.left + 6, justified.top + 2, justified.right - 6, justified.bottom - 2};
        g_font2->DrawInRectShadowed(inner, kText, g_DefaultTextColors, step);

        const ClipRect ranged = Plate("paragraph-indented", x + 408, y, 400, 7 * step + 4, Rgb(44, 52, 68));
        const ClipRect inner2{ranged.left + 6, ranged.top + 2, ranged.right - 6, ranged.bottom - 2};
        // Here the wrapping and the drawing are separate calls, while the first plate leaves both
        // to a single one. The lines must be wrapped for the same rectangle they are drawn in.
        const std::vector<CString> lines = g_font2->WrapText(inner2, kText);
        g_font2->DrawLinesRangeShadowed(inner2, 0, int(lines.size()), lines, g_GoldTextColors, step);
    }

    void All() {
        // Clears the whole page, so it has to come before all the other drawing.
        FillRect(0, 0, kScreenWidth, kScreenHeight, Rgb(24, 28, 36));
        g_font3->DrawShadowed(12, 4, "Kestra 2 graphics test screen", 0, g_GoldTextColors, 1);
        Region("title", ClipRect{12, 4, 12 + g_font3->GetTextWidth("Kestra 2 graphics test screen"),
                                 4 + g_font3->GetLineHeight()});
        Terrain(12, 30);
        Text(540, 30);
        Sprites(12, 284);
        // The blocks are placed by hand and must not overlap. The ramps in this one end at 12 +
        // 408 + 204 = 624, and the lens plates start at 636, level with them at 464 + 14 = 478.
        Primitives(12, 464);
        Paragraphs(12, 616);
        Interface(852, 30);
        Lens(636, 478);
        Candle(852, 500);
    }
};

// Keeps the window up until it is closed, Escape is pressed or the time is over.
void WaitForWindow(int seconds) {
#if KESTRA_HAVE_SDL2
    // Only the SDL backend has a window to wait for. After a fall back to headless drawing this
    // returns at once, even though --window was given.
    if (!g_directDraw || std::string(g_directDraw->Name()) != "sdl") return;
    const uint32_t start = platform::TimeMs();
    for (;;) {
        SDL_Event e;
        // Empties the event queue before the clock is looked at, so closing the window or pressing
        // Escape is noticed within one round of the loop.
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) return;
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) return;
            if (e.type == SDL_WINDOWEVENT) {
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) return;
                platform::WindowEvent ours;
                // Passes on only those events that have a counterpart in the game's own terms; the
                // mapping fills in "ours" when it returns true.
                if (platform::MapSdlWindowEvent(e.window.event, ours)) g_directDraw->OnWindowEvent(ours);
                // Nothing redraws the page while it waits, so the finished picture is presented
                // again when the window is uncovered or restored.
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_RESTORED)
                    PresentScreen();
            }
        }
        // Unsigned subtraction keeps the elapsed time right even if the millisecond counter wraps.
        // The longest wait, 3600 seconds, is 3,600,000 and fits easily. With 0 the test is skipped
        // and the wait has no end of its own.
        if (seconds > 0 && platform::TimeMs() - start >= uint32_t(seconds) * 1000u) return;
        // Sleeps between rounds so that waiting does not keep a processor busy.
        SDL_Delay(15);
    }
#else
    (void)seconds;
#endif
}

// Puts back what the command changed in the game's globals however it ends.
struct ScreenScope {
    // Installing the handler is part of creating the object: it turns a failed load into a Failure
    // and keeps the earlier handler for the destructor.
    FatalLoadHandler previous = SetFatalLoadHandler([](const std::string& text) { throw Failure{text}; });
    // Runs on a normal return and on a throw alike. Sprite page and fonts are freed before the
    // video they were used with is released, and the old handler goes back last.
    ~ScreenScope() {
        FreeSpritePage();
        FreeFonts();
        ReleaseVideo();
        platform::SelectVideoBackend(platform::VideoBackend::Automatic);
        g_resourceManager.Reset();
        SetFatalLoadHandler(previous);
    }
};

int RunScreen(const Args& a) {
    const Options o = ParseOptions(a);
    // Made after the options are parsed, so a usage error changes nothing, and before the art, so
    // the art is gone when the globals are put back.
    ScreenScope scope;
    g_resourceManager.Reset();
    try {
        AddSearchDirectory(o.dataDir.c_str());
    } catch (const CFileException& e) {
        throw Failure{e.what()};
    }
    try {
        // Mounted by its bare name, so it is looked up through the search directory added just
        // above; the order of the two steps matters.
        MountArchive("graphics");
    } catch (const CFileException& e) {
        throw Failure{o.dataDir + ": " + e.what()};
    }
    // A window is requested only if a display seems to exist; otherwise drawing goes straight to
    // headless without a warning.
    if (!StartVideo(o.window && DisplayPresent(), kScreenWidth, kScreenHeight)) throw Failure{"video: cannot start"};
    Art art;
    try {
        art.LoadAll();
        LoadFonts();
    } catch (const CFileException& e) {
        throw Failure{e.what()};
    }

    Screen screen{art, {}};
    try {
        if (o.page == 2) {
            // Page 2 is drawn elsewhere and adds to the same region list. It is called without the
            // back buffer being locked here.
            DrawSpritePage(screen.regions);
        } else {
            // Drawing needs the locked buffer, and presenting comes after the unlock. The present
            // must not be left out even without a window, because CaptureFront reads the front
            // surface.
            LockBackBuffer();
            screen.All();
            UnlockBackBuffer();
            PresentScreen();
        }
    } catch (const CFileException& e) {
        throw Failure{e.what()};
    } catch (const CRegException& e) {
        throw Failure{e.what()};
    }
    // Printed only after the drawing has succeeded, so a run that fails halfway lists no regions.
    for (const auto& [name, r] : screen.regions)
        std::printf("region %s %d %d %d %d\n", name.c_str(), r.left, r.top, r.right, r.bottom);
    // The wait for the window can last long, so the list is pushed out now for a reader at the
    // other end of a pipe.
    std::fflush(stdout);

    if (!o.png.empty()) {
        try {
            // Taken before the wait, so the picture is on disk while the window is still open and
            // does not depend on how it is closed.
            kit::WritePng(o.png, CaptureFront(kScreenWidth, kScreenHeight));
        } catch (const std::exception& e) {
            throw Failure{o.png + ": " + e.what()};
        }
    }
    if (o.window) WaitForWindow(o.seconds);
    return 0;
}

// Registers the command by being constructed at program start; RunScreen is reached only through
// the pointer given here.
const Registrar kScreenCommand{
    Command{"screen", "screen OUTDIR [--window] [--png FILE] [--seconds N] [--page 1|2]   draw a graphics test screen page",
            &RunScreen}};

}  // namespace
}  // namespace kdata
