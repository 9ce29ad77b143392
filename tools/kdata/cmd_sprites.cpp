// The demo step "sprite sets": the cursor sets, projectile and smoke sets,
// the structure and bridge tiles, the bags, the creature kinds' sets, the
// unit kinds' own palettes, the heroes' sets and the paper doll's pictures,
// drawn from data/graphics/sprites.json; shown back by loading the four registries,
// the cursors and the interface pictures through the game's loaders.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "media/cursors.h"
#include "media/interface_pictures.h"
#include "media/object_registry.h"
#include "media/projectile_registry.h"
#include "media/structure_registry.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "platform/exceptions.h"
#include "resources/static_data.h"
#include "resources/registry.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tools/kdata/commands.h"
#include "tools/kit/output.h"
#include "tools/kit/paper_doll_writer.h"
#include "tools/kit/picture_writer.h"
#include "tools/kit/text_writer.h"
#include "tools/kit/unit_palette.h"
#include "world/item.h"

namespace kdata {
namespace {
using nlohmann::json;
using kit::SpriteFormat;
using kit::SpriteFrame;

constexpr double kPi = 3.14159265358979;

json ReadJson(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw Failure{path + ": cannot be opened"};
    try {
        return json::parse(in);
    } catch (const json::exception& e) {
        throw Failure{path + ": " + e.what()};
    }
}

kit::Rgb ParseColour(const std::string& s, const std::string& where) {
    unsigned r = 0, g = 0, b = 0;
    if (s.size() != 7 || s[0] != '#' || std::sscanf(s.c_str() + 1, "%2x%2x%2x", &r, &g, &b) != 3)
        throw Failure{where + ": not a colour #rrggbb: " + s};
    return kit::Rgb{uint8_t(r), uint8_t(g), uint8_t(b)};
}

// Entry 0 black (the mask), then a ramp of each colour: 16 shades from dark
// to full, colour c at entries 1 + 16c ... 16 + 16c.
kit::Palette RampPalette(const std::vector<kit::Rgb>& colours) {
    kit::Palette p{};
    for (size_t c = 0; c < colours.size() && c < 15; ++c)
        for (int i = 0; i < 16; ++i) {
            auto scale = [&](uint8_t v) { return uint8_t(v * (i + 1) / 16); };
            kit::SetPaletteEntry(p, int(1 + 16 * c + size_t(i)),
                                 kit::Rgb{scale(colours[c].r), scale(colours[c].g), scale(colours[c].b)});
        }
    return p;
}
int16_t Shade(int colour, int level) { return int16_t(1 + 16 * colour + std::clamp(level, 0, 15)); }

struct Out {
    std::string root;  // tree/graphics
    void Write(const std::string& rel, const std::vector<uint8_t>& bytes) const {
        kit::WriteOutputFile(root + "/" + rel, bytes);
    }
};

// A shape's pixels, inside(x, y), filled with an edge where it meets the
// outside; alpha levels fade that edge.
template <class Inside>
SpriteFrame ShapeFrame(int width, int height, int16_t fill, int16_t edge, Inside inside) {
    SpriteFrame f(width, height);
    f.levels.assign(f.pixels.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!inside(x, y)) continue;
            const bool border = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            f.At(x, y) = border ? edge : fill;
            f.levels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(border ? 9 : 15);
        }
    return f;
}

// An arrow of the given length whose tip is the pixel (tipX, tipY), pointing
// `degrees` clockwise from up: nothing of it lies beyond the tip.
SpriteFrame ArrowFrame(int side, int tipX, int tipY, double degrees, double length, int16_t fill, int16_t edge) {
    const double a = degrees * kPi / 180, dx = std::sin(a), dy = -std::cos(a);
    const double head = length * 0.55, spread = 0.75, shaft = std::max(1.5, length * 0.12);
    return ShapeFrame(side, side, fill, edge, [=](int x, int y) {
        const double rx = x - tipX, ry = y - tipY;
        const double back = -(rx * dx + ry * dy), across = std::fabs(rx * dy - ry * dx);
        if (back < 0 || back > length) return false;
        return back <= head ? across <= back * spread + 0.5 : across <= shaft;
    });
}

// A mark centred on (cx, cy): a ring crossed by a bar for "cannot put here",
// or a ring with cross hairs.
SpriteFrame MarkFrame(int width, int height, int cx, int cy, bool barred, int16_t fill, int16_t edge) {
    const double outer = std::min(cx, cy) * (barred ? 0.45 : 0.75), inner = outer * 0.7;
    return ShapeFrame(width, height, fill, edge, [=](int x, int y) {
        const int rx = x - cx, ry = y - cy;
        const double d = std::hypot(rx, ry);
        if (d > outer + 1) return false;
        if (d >= inner) return true;
        if (barred) return std::abs(rx + ry) <= 2;
        return std::abs(rx) <= 1 || std::abs(ry) <= 1;
    });
}

// A still cursor drawn about its hot spot, so that the point the player sees
// is where a click acts: the scroll arrows "arrowN" point N eighths of a
// turn clockwise from up, the marks sit centred on it, the rest point up-left.
SpriteFrame StillCursorFrame(const GameCursorFile& g, bool alpha) {
    std::string name = std::string(g.file).substr(std::string("graphics\\cursors\\").size());
    name = name.substr(0, name.find_first_of("\\."));
    const int16_t fill = Shade(alpha ? 0 : 2, 15), edge = Shade(alpha ? 0 : 2, 6);
    if (name == "cantput" || name == "town")
        return MarkFrame(2 * g.hotX + 1, 2 * g.hotY + 1, g.hotX, g.hotY, name == "cantput",
                         Shade(name == "cantput" ? 3 : 0, 15), Shade(name == "cantput" ? 3 : 0, 6));
    if (name.size() == 6 && name.compare(0, 5, "arrow") == 0 && name[5] >= '0' && name[5] <= '7')
        return ArrowFrame(32, g.hotX, g.hotY, 45.0 * (name[5] - '0'), 18, fill, edge);
    const int side = alpha ? 20 : 12;
    return ArrowFrame(side, g.hotX, g.hotY, 315, side - (alpha ? 4 : 2), fill, edge);
}

// A ring whose bright spot goes round with the frame, centred on the
// cursor's hot spot (cx, cy), so that it acts where the player aims.
SpriteFrame BusyFrame(int size, int cx, int cy, int frame, int frames, int colour) {
    SpriteFrame f(size, size);
    f.levels.assign(f.pixels.size(), 0);
    const double spot = 2 * kPi * frame / frames;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            // Open at both edges: a ring round a whole pixel would otherwise
            // grow single-pixel nubs where the distance is a whole number.
            if (d <= size / 2.0 - 4 || d >= size / 2.0 - 1) continue;
            double a = std::atan2(y - cy, x - cx) - spot;
            a = std::fabs(std::remainder(a, 2 * kPi));
            const int level = std::clamp(int(15 - a * 4), 4, 15);
            f.At(x, y) = Shade(colour, level);
            f.levels[size_t(y) * size_t(size) + size_t(x)] = uint8_t(level);
        }
    return f;
}

void BuildCursors(const Out& o, const json& c, const std::string& where) {
    const kit::Palette palette = RampPalette({ParseColour(c.at("arrow").get<std::string>(), where),
                                              ParseColour(c.at("busy").get<std::string>(), where),
                                              ParseColour(c.at("small").get<std::string>(), where),
                                              ParseColour(c.at("mark").get<std::string>(), where)});
    const int busyFrames = c.at("busyFrames").get<int>();
    for (int i = 0; i < kGameCursorCount; ++i) {
        const GameCursorFile& g = GameCursor(i);
        std::string rel = std::string(g.file).substr(std::string("graphics\\").size());
        std::replace(rel.begin(), rel.end(), '\\', '/');
        const bool alpha = rel.find("16a") != std::string::npos;
        std::vector<SpriteFrame> frames;
        if (g.period == kNeverAdvances) {
            frames.push_back(StillCursorFrame(g, alpha));
        } else if (rel == "cursors/select/sprites.16a") {
            // The menus' pointer: an arrow that glows, not the wait ring, so
            // that a menu waiting for a choice does not look busy.
            for (int f = 0; f < busyFrames; ++f) {
                const int glow = 15 - 6 * std::abs(2 * f - busyFrames) / std::max(busyFrames, 1);
                frames.push_back(ArrowFrame(20, g.hotX, g.hotY, 315, 16, Shade(1, glow), Shade(1, 6)));
            }
        } else {
            for (int f = 0; f < busyFrames; ++f) frames.push_back(BusyFrame(kRingSize, g.hotX, g.hotY, f, busyFrames, 1));
        }
        if (!alpha)
            for (auto& f : frames) f.levels.clear();
        o.Write(rel, kit::BuildFrameSet(alpha ? SpriteFormat::kA16 : SpriteFormat::k256, frames, &palette));
    }
}

// A soft disc of one colour that grows by `growth` of its size over the
// frames, as an alpha set: the fire ball, the smoke and the spells' glows.
std::vector<uint8_t> GlowSet(const json& source, int size, double growth, const std::string& where) {
    const kit::Palette palette = RampPalette({ParseColour(source.at("colour").get<std::string>(), where)});
    const int n = source.at("frames").get<int>();
    std::vector<SpriteFrame> frames;
    for (int i = 0; i < n; ++i) {
        SpriteFrame f(size, size);
        f.levels.assign(f.pixels.size(), 0);
        const double c = (size - 1) / 2.0, r = size * (0.25 + growth * i / n);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const double d = std::hypot(x - c, y - c) / r;
                if (d >= 1) continue;
                const int level = std::clamp(int((1 - d) * 16), 1, 15);
                f.At(x, y) = Shade(0, level);
                f.levels[size_t(y) * size_t(size) + size_t(x)] = uint8_t(level);
            }
        frames.push_back(f);
    }
    return kit::BuildFrameSet(SpriteFormat::kA16, frames, &palette);
}

// 16 directions of an arrow in flight: 0 up, then clockwise.
void BuildProjectiles(const Out& o, const json& p, const std::string& where) {
    const json& a = p.at("arrow");
    const int size = a.at("size").get<int>();
    const kit::Palette arrowPalette = RampPalette(
        {ParseColour(a.at("shaft").get<std::string>(), where), ParseColour(a.at("head").get<std::string>(), where)});
    std::vector<SpriteFrame> arrows, shadows;
    for (int d = 0; d < 16; ++d) {
        SpriteFrame f(size, size), s(size, size);
        const double angle = d * kPi / 8, c = size / 2.0;
        for (double t = -size * 0.4; t <= size * 0.4; t += 0.5) {
            const int x = int(std::lround(c + t * std::sin(angle))), y = int(std::lround(c - t * std::cos(angle)));
            if (x < 0 || y < 0 || x >= size || y >= size) continue;
            f.At(x, y) = t > size * 0.25 ? Shade(1, 15) : Shade(0, 12);
            if (y + 3 < size) s.At(x, y + 3) = 1;
        }
        arrows.push_back(f);
        shadows.push_back(s);
    }
    o.Write(a.at("out").get<std::string>() + ".256", kit::BuildFrameSet(SpriteFormat::k256, arrows, nullptr));
    o.Write(a.at("out").get<std::string>() + "b.256", kit::BuildFrameSet(SpriteFormat::k256, shadows, nullptr));
    o.Write(p.at("palette").get<std::string>(), kit::BuildPaletteFile(arrowPalette, true));

    const json& fire = p.at("fireball");
    o.Write(fire.at("out").get<std::string>() + ".16a", GlowSet(fire, fire.at("size").get<int>(), 0.2, where));
    for (const auto& s : p.at("smoke")) o.Write(s.at("out").get<std::string>(), GlowSet(s, 24, 0.25, where));
}

// Every frame one 32x32 tile: the picture row by row, the animated tiles of
// each phase in mask order, then the destroyed picture.
void BuildStructure(const Out& o, const json& s, const std::string& where) {
    const int tw = s.at("tilesWide").get<int>(), th = s.at("tilesHigh").get<int>();
    const int phases = s.value("phases", 0);
    const std::string mask = s.value("mask", std::string(size_t(tw * th), '-'));
    if (int(mask.size()) != tw * th) throw Failure{where + ": the mask needs one character a tile"};
    const std::string shape = s.value("shape", "house");
    if (shape != "house" && shape != "post" && shape != "basin") throw Failure{where + ": unknown shape " + shape};
    // A house's roof: its depth at the ridge and how fast it falls to the eaves.
    const int ridge = s.value("roofDepth", 24), slope = s.value("roofSlope", 2);
    const kit::Palette palette = RampPalette({ParseColour(s.at("stone").get<std::string>(), where),
                                              ParseColour(s.at("roof").get<std::string>(), where),
                                              ParseColour(s.at("flame").get<std::string>(), where)});
    const int w = tw * 32, h = th * 32;
    // A signpost: a pole and a board with a line of writing; its ruin a stump.
    auto post = [&](int px, int py, bool ruined) -> int16_t {
        const bool pole = std::abs(2 * px - w) < 5 && py >= (ruined ? h - 10 : 10);
        const bool board = !ruined && py >= 6 && py < 20 && px >= 3 && px < w - 3;
        if (board) return py == 12 && px % 3 ? Shade(2, 12) : Shade(1, 9 + (px + py) % 3);
        return pole ? Shade(0, 7 + px % 3) : SpriteFrame::kTransparent;
    };
    // A fountain: a stone rim round water, a jet in the middle.
    auto basin = [&](int px, int py, int phase, bool ruined) -> int16_t {
        const double dx = (px + 0.5 - w / 2.0) / (w / 2.0), dy = (py + 0.5 - h * 0.6) / (h * 0.4);
        const double r = dx * dx + dy * dy;
        const bool jet = std::abs(2 * px - w) < 4 && py < h * 0.6 && !ruined;
        if (r > 1) return jet ? Shade(2, 14 - (py + phase) % 4) : SpriteFrame::kTransparent;
        if (r > 0.6 || ruined) return Shade(0, 8 + (px / 5 + py / 4) % 3 - (ruined ? 4 : 0));
        return Shade(2, 9 + (px + py + phase) % 3);
    };
    auto tile = [&](int tx, int ty, int phase, bool ruined) {
        SpriteFrame f(32, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int px = tx * 32 + x, py = ty * 32 + y;
                if (shape == "post") {
                    f.At(x, y) = post(px, py, ruined);
                    continue;
                }
                if (shape == "basin") {
                    f.At(x, y) = basin(px, py, phase, ruined);
                    continue;
                }
                const bool roof = py < ridge - std::abs(px - tw * 16) / slope;
                const bool wall = !roof && px >= 6 && px < tw * 32 - 6 && py >= ridge - 6;
                if (ruined && py < th * 32 / 2 + ((px * 7) % 9)) continue;
                if (roof && !ruined) f.At(x, y) = Shade(1, 8 + (py % 4));
                if (wall) f.At(x, y) = Shade(0, 9 + ((px / 8 + py / 6) % 3) * 2);
                // The windows hold a flame that flickers with the phase.
                const bool window = wall && py % 32 >= 10 && py % 32 < 22 && px % 32 >= 10 && px % 32 < 20;
                if (window && !ruined) f.At(x, y) = phase ? Shade(2, 15 - 4 * ((x + y + phase) % 2)) : Shade(0, 2);
            }
        return f;
    };
    std::vector<SpriteFrame> frames;
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx) frames.push_back(tile(tx, ty, 0, false));
    for (int phase = 1; phase <= phases; ++phase)
        for (int t = 0; t < tw * th; ++t)
            if (mask[size_t(t)] != '-') frames.push_back(tile(t % tw, t / tw, phase, false));
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx) frames.push_back(tile(tx, ty, 0, true));
    std::vector<SpriteFrame> glows;
    for (const auto& f : frames) {
        SpriteFrame g(32, 32);
        for (size_t i = 0; i < f.pixels.size(); ++i)
            if (f.pixels[i] >= Shade(2, 0)) g.pixels[i] = f.pixels[i];
        glows.push_back(g);
    }
    const std::string out = s.at("out").get<std::string>();
    o.Write(out + ".256", kit::BuildFrameSet(SpriteFormat::k256, frames, &palette));
    o.Write(out + "b.256", kit::BuildFrameSet(SpriteFormat::k256, glows, &palette));
}

// The other flying kinds: a missile whose path leaves a smoke trail, the
// lens (its set is never drawn, the kind only has to exist) and the sparks
// of the wavy path kind, which grow over their five frames.
void BuildMoreProjectiles(const Out& o, const json& p, const std::string& where) {
    const kit::Palette palette = RampPalette({ParseColour(p.at("spark").get<std::string>(), where)});
    SpriteFrame missile(8, 8);
    for (int y = 2; y < 6; ++y)
        for (int x = 1; x < 7; ++x) missile.At(x, y) = Shade(1, x == 6 ? 15 : 9);
    SpriteFrame lens(4, 4);
    std::vector<SpriteFrame> sparks;
    for (int f = 0; f < 5; ++f) {
        const int side = 3 + 2 * f;
        SpriteFrame spark(16, 16);
        for (int y = 8 - side / 2; y < 8 - side / 2 + side; ++y)
            for (int x = 8 - side / 2; x < 8 - side / 2 + side; ++x)
                spark.At(x, y) = Shade(0, 15 - std::abs(x - 8) - std::abs(y - 8));
        sparks.push_back(spark);
    }
    const struct {
        const char* key;
        std::vector<SpriteFrame> frames;
        const kit::Palette* palette;
    } sets[] = {{"missile", {missile}, nullptr}, {"lens", {lens}, nullptr}, {"sparks", sparks, &palette}};
    for (const auto& set : sets) {
        const std::string out = p.at(set.key).get<std::string>();
        o.Write(out + ".256", kit::BuildFrameSet(SpriteFormat::k256, set.frames, set.palette));
        o.Write(out + "b.256", kit::BuildFrameSet(SpriteFormat::k256, set.frames, set.palette));
    }
}

// The spells' missiles, blasts, marks and sparks (`spells`): a glow set
// each, or with several `colours` a shaded set holding `frames` growing
// sparks in each colour in turn, for the spray whose rays differ.
void BuildSpellSprites(const Out& o, const json& list, const std::string& where) {
    for (const auto& s : list) {
        const std::string out = s.at("out").get<std::string>();
        const int size = s.at("size").get<int>();
        const int frameCount = s.at("frames").get<int>();
        if (size < 2 || size > 128) throw Failure{where + ": " + out + ": size must be 2..128"};
        if (frameCount < 1 || frameCount > 64) throw Failure{where + ": " + out + ": frames must be 1..64"};
        if (!s.contains("colours")) {
            o.Write(out + ".16a", GlowSet(s, size, s.value("grow", 0.2), where));
            continue;
        }
        std::vector<kit::Rgb> colours;
        for (const auto& c : s.at("colours")) colours.push_back(ParseColour(c.get<std::string>(), where));
        if (colours.empty() || colours.size() > 15) throw Failure{where + ": " + out + ": 1 to 15 colours"};
        const kit::Palette palette = RampPalette(colours);
        const int n = frameCount, c = size / 2;
        std::vector<SpriteFrame> frames;
        for (size_t k = 0; k < colours.size(); ++k)
            for (int f = 0; f < n; ++f) {
                SpriteFrame spark(size, size);
                const int half = std::max(1, (f + 1) * c / n);
                for (int y = c - half; y < c + half; ++y)
                    for (int x = c - half; x < c + half; ++x)
                        spark.At(x, y) = Shade(int(k), std::max(1, 15 - std::abs(x - c) - std::abs(y - c)));
                frames.push_back(spark);
            }
        o.Write(out + ".256", kit::BuildFrameSet(SpriteFormat::k256, frames, &palette));
        o.Write(out + "b.256", kit::BuildFrameSet(SpriteFormat::k256, frames, &palette));
    }
}

// The pieces of a wooden bridge, one 32x32 tile each: planks across the
// way, rails along the edges the piece stands on; pieces 8 to 11 of the
// horizontal bridge are its water line in four steps.
void BuildBridge(const Out& o, const json& b, const std::string& where) {
    const kit::Palette palette = RampPalette({ParseColour(b.at("wood").get<std::string>(), where),
                                              ParseColour(b.at("water").get<std::string>(), where)});
    const bool across = b.at("across").get<bool>();
    const int pieces = b.at("pieces").get<int>();
    std::vector<SpriteFrame> frames;
    for (int n = 0; n < pieces; ++n) {
        SpriteFrame f(32, 32);
        const int col = n % 3, row = n / 3;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int along = across ? x : y, plank = across ? y : x;
                const bool rail = (col == 0 && x < 3) || (col == 2 && x > 28) || (row == 0 && y < 3);
                f.At(x, y) = rail ? Shade(0, 5) : Shade(0, 8 + ((along / 6 + plank / 11) % 3) * 2);
            }
        if (!across || n < 8 || n > 11) {
            frames.push_back(f);
            continue;
        }
        for (int x = 0; x < 32; ++x)
            for (int y = 26 + ((x + 2 * (n - 8)) % 4 == 0 ? 0 : 2); y < 32; ++y) f.At(x, y) = Shade(1, 12);
        frames.push_back(f);
    }
    const std::string out = b.at("out").get<std::string>();
    o.Write(out + ".256", kit::BuildFrameSet(SpriteFormat::k256, frames, &palette));
    o.Write(out + "b.256", kit::BuildFrameSet(SpriteFormat::k256, frames, &palette));
}

// The bags lying on the map, one frame each: a sack of the bag's colour tied
// at the top, and its shade set for the smoothing.
void BuildBags(const Out& o, const json& b, const std::string& where) {
    std::vector<kit::Rgb> colours;
    for (const auto& c : b.at("colours")) colours.push_back(ParseColour(c.get<std::string>(), where));
    const kit::Palette palette = RampPalette(colours);
    std::vector<SpriteFrame> bags, shades;
    for (int k = 0; k < int(colours.size()); ++k) {
        SpriteFrame f(20, 20), g(20, 20);
        for (int y = 4; y < 19; ++y)
            for (int x = 2; x < 18; ++x) {
                const double dx = (x - 9.5) / 8, dy = (y - 12.0) / 7;
                if (dx * dx + dy * dy > 1 && y > 6) continue;
                if (y < 7 && std::abs(x - 10) > 2) continue;
                f.At(x, y) = Shade(k, y == 7 ? 4 : 13 - (x + y) / 6);
                if (x > 9) g.At(x, y) = Shade(k, 2);
            }
        bags.push_back(f);
        shades.push_back(g);
    }
    const std::string out = b.at("out").get<std::string>();
    o.Write(out + ".256", kit::BuildFrameSet(SpriteFormat::k256, bags, &palette));
    o.Write(out + "b.256", kit::BuildFrameSet(SpriteFormat::k256, shades, &palette));
}

// A creature seen from above: a body with a head toward its facing, so every
// still frame and every drawn block looks its own way. Frames follow the
// unit registry's layout for the phase counts; with Flip only the facings 8
// to 15 and 0 are drawn. Wings beat in the move frames of a flyer; bone
// frames are a pale heap that shrinks with age; a beast has four legs, a
// tail and ears.
struct KindShape {
    int size = 32, move = 2, attack = 2, dying = 2, bones = 0;
    bool flip = false, wings = false, beast = false;
};

std::vector<SpriteFrame> KindFrames(const KindShape& k) {
    const int size = k.size;
    auto figure = [&](int direction16, double stretch, double fall, bool flap) {
        SpriteFrame f(size, size);
        const double a = direction16 * kPi / 8, c = size / 2.0, r = size * 0.22;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const double u = (x - c) * std::cos(a) + (y - c) * std::sin(a);
                const double v = -(x - c) * std::sin(a) + (y - c) * std::cos(a);
                const double body = (u * u) / (r * r * (1 + fall)) + (v * v) / (r * r * 1.8 * (1 - fall * 0.5));
                if (body <= 1) f.At(x, y) = Shade(0, 8 + int(4 * (1 - body)));
                const double hv = v + r * 1.5 * stretch;
                if (fall < 0.5 && u * u + hv * hv <= r * r * 0.4) f.At(x, y) = Shade(1, 13);
                if (k.wings && std::abs(v) < r * 0.4 && std::abs(u) > r && std::abs(u) < r * (flap ? 2.4 : 1.8))
                    f.At(x, y) = Shade(0, 6);
                if (k.beast && fall < 0.5) {
                    // Four legs out to the sides, stepping in turn; a tail behind; two ears.
                    const double step = flap ? r * 0.25 : 0;
                    for (double at : {-r * 0.7 - step, r * 0.7 + step})
                        if (std::abs(v - at) < 1.0 && std::abs(u) > r * 0.5 && std::abs(u) < r * 1.35)
                            f.At(x, y) = Shade(1, 10);
                    if (std::abs(u) < 1.0 && v > r * 1.2 && v < r * 2.3) f.At(x, y) = Shade(0, 10);
                    for (double side : {-r * 0.5, r * 0.5})
                        if (std::abs(u - side) < 1.0 && std::abs(hv + r * 0.45) < 1.0) f.At(x, y) = Shade(1, 8);
                }
            }
        return f;
    };
    auto heap = [&](int age) {
        SpriteFrame f(size, size);
        const double c = size / 2.0, r = size * (0.3 - 0.06 * age);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (std::hypot(x - c, (y - c) * 1.6) < r && (x + y) % 3) f.At(x, y) = Shade(3, 12 - 2 * age);
        return f;
    };
    const int facings = k.flip ? 5 : 8;
    std::vector<SpriteFrame> frames;
    for (int v = 0; v < (k.flip ? 9 : 16); ++v) frames.push_back(figure((v + 8) & 15, 1, 0, false));
    for (int b = 0; b < facings; ++b)
        for (int p = 0; p < k.move; ++p) frames.push_back(figure((2 * b + 8) & 15, 1 + 0.2 * p, 0, p % 2 == 1));
    for (int b = 0; b < facings; ++b)
        for (int p = 0; p < k.attack; ++p) frames.push_back(figure((2 * b + 8) & 15, 1.3 + 0.3 * p, 0, false));
    for (int b = 0; b < facings; ++b)
        for (int p = 0; p < k.dying; ++p) frames.push_back(figure((2 * b + 8) & 15, 1, double(p + 1) / k.dying, false));
    for (int b = 0; b < facings; ++b)
        for (int p = 0; p < k.bones; ++p) frames.push_back(heap(p));
    return frames;
}

// A kind's frames and its second set, encoded: the palette comes with
// the writing.
struct KindSets {
    std::vector<kit::EncodedFrame> frames, second;  // the second set: the body again
};

KindSets EncodeKindSets(const std::vector<SpriteFrame>& frames) {
    KindSets sets;
    for (size_t n = 0; n < frames.size(); ++n) {
        const SpriteFrame& f = frames[n];
        try {
            sets.frames.push_back({f.width, f.height, kit::EncodeFrame(SpriteFormat::k256, f)});
            // "Smoothing" draws the second set translucent over the body and
            // takes its outline for the soft shadow: the body again, or it
            // would halve every colour.
            sets.second.push_back(sets.frames.back());
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("frame " + std::to_string(n) + ": " + e.what());
        }
    }
    return sets;
}

// Writes a set and its second set.
void WriteKindSets(const Out& o, const std::string& out, const KindSets& sets, const kit::Palette& palette,
                   const std::string& second) {
    o.Write(out + ".256", kit::BuildFrameSet(sets.frames, &palette));
    o.Write(out + second, kit::BuildFrameSet(sets.second, &palette));
}

void WriteKindSets(const Out& o, const std::string& out, const std::vector<SpriteFrame>& frames,
                   const kit::Palette& palette, const std::string& second) {
    WriteKindSets(o, out, EncodeKindSets(frames), palette, second);
}

// The 16 side palettes of human.pal (the pictures step writes them), 1024
// bytes each; the human unit kinds are drawn through them.
std::vector<uint8_t> SidePalettes(const Out& o) {
    const std::string human = o.root + "/units/humans/human.pal";
    std::ifstream in(human, std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), {});
    if (all.size() < 16 * 1024) throw Failure{human + ": the side palettes are missing (run the pictures step)"};
    return all;
}

kit::Palette SidePalette(const std::vector<uint8_t>& all, int side) {
    kit::Palette palette;
    std::copy_n(all.begin() + side * 1024, 1024, palette.begin());
    return palette;
}

// The palettes the unit kinds are drawn through: side palette 0 stands for
// all 16, whose entries differ only in the side's ramp around `side`; below
// that ramp a colour is the same for every side. Colours are matched as
// daylight shows the entries, and those the palettes lack are added to them.
struct UnitColours {
    int side = 0;
    std::unique_ptr<kit::UnitPaletteColours> colours;

    UnitColours(const Out& o, const json& m, const std::string& where) {
        const std::vector<uint8_t> sides = SidePalettes(o);
        side = m.at("sideColour").get<int>();
        if (side < 5 || side > 255 ||
            std::equal(sides.begin() + 4 * side, sides.begin() + 4 * side + 3, sides.begin() + 1024 + 4 * side))
            throw Failure{where + ": sideColour " + std::to_string(side) + " is not a side colour of the unit palettes"};
        colours = std::make_unique<kit::UnitPaletteColours>(sides, 1, side - 5, 16);
    }
    int16_t Nearest(kit::Rgb colour) const { return int16_t((*colours)(colour)); }
    kit::Palette Palette() const { return colours->Side(0); }
    // human.pal with the colours added, before the kinds' own palettes are cut from it.
    void Save(const Out& o) const { o.Write("units/humans/human.pal", colours->Sides()); }
};

// A creature kind's sets, its ramps' shades in the colours of the unit
// palettes that draw it.
void BuildUnitKind(const Out& o, const json& k, const UnitColours& colours, const std::string& where) {
    const kit::Palette ramps = RampPalette({ParseColour(k.at("body").get<std::string>(), where),
                                            ParseColour(k.at("head").get<std::string>(), where),
                                            kit::Rgb{200, 200, 200}, kit::Rgb{220, 210, 190}});
    KindShape shape;
    shape.size = k.at("size").get<int>();
    shape.move = k.at("move").get<int>();
    shape.attack = k.at("attack").get<int>();
    shape.dying = k.at("dying").get<int>();
    shape.bones = k.value("bones", 0);
    shape.flip = k.value("flip", false);
    shape.wings = k.value("wings", false);
    shape.beast = k.value("beast", false);
    std::vector<SpriteFrame> frames = KindFrames(shape);
    std::map<int16_t, int16_t> drawnAs;
    for (SpriteFrame& f : frames)
        for (int16_t& px : f.pixels)
            if (px > 0) {
                auto it = drawnAs.find(px);
                if (it == drawnAs.end()) it = drawnAs.emplace(px, colours.Nearest(kit::PaletteEntry(ramps, px))).first;
                px = it->second;
            }
    WriteKindSets(o, k.at("out").get<std::string>(), frames, colours.Palette(), "b.256");
}

// A hero standing, 24 x 40, in palette indices of the human kinds' palettes:
// skin, hair, the torso in its armour's colour or the side's, the trousers
// in the side's colour, boots; a round shield on the left with a second hand.
kit::SpriteFrame HeroFigure(int16_t torso, int16_t side, bool shield, const std::map<std::string, int16_t>& c) {
    kit::SpriteFrame f(24, 40);
    auto fill = [&](int x0, int y0, int x1, int y1, int16_t index) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) f.At(x, y) = index;
    };
    fill(8, 3, 15, 11, c.at("skin"));
    fill(8, 2, 15, 4, c.at("hair"));
    f.At(10, 7) = f.At(13, 7) = c.at("eyes");
    fill(11, 12, 12, 12, c.at("skin"));
    fill(3, 13, 5, 23, torso);
    fill(18, 13, 20, 23, torso);
    fill(3, 22, 5, 23, c.at("skin"));
    fill(18, 22, 20, 23, c.at("skin"));
    fill(6, 13, 17, 25, torso);
    fill(6, 24, 17, 25, c.at("belt"));
    fill(7, 26, 10, 35, side);
    fill(13, 26, 16, 35, side);
    fill(6, 36, 10, 38, c.at("boots"));
    fill(13, 36, 17, 38, c.at("boots"));
    if (shield)
        for (int y = 14; y <= 23; ++y)
            for (int x = 0; x <= 8; ++x) {
                const int d = (x - 4) * (x - 4) + (y - 18) * (y - 18);
                if (d <= 20) f.At(x, y) = d >= 12 ? c.at("belt") : c.at("shield");
            }
    return f;
}

// The weapon held out toward the facing (0 up, then clockwise in sixteenths
// of a turn): 1 a blade, 2 a bow (with its string across), 3 a staff.
kit::SpriteFrame WithWeapon(kit::SpriteFrame f, int direction16, int shape, const std::map<std::string, int16_t>& c) {
    if (shape == 0) return f;
    const double a = direction16 * kPi / 8, cx = f.width / 2.0, cy = f.height / 2.0 - 2;
    const double reach = shape == 2 ? 8 : shape == 1 ? 13 : 17;
    const int16_t colour = shape == 1 ? c.at("blade") : shape == 2 ? c.at("bow") : c.at("staff");
    auto plot = [&](double x, double y, int16_t index) {
        const int px = int(std::lround(x)), py = int(std::lround(y));
        if (px >= 0 && py >= 0 && px < f.width && py < f.height) f.At(px, py) = index;
    };
    for (double t = 3; t <= reach; t += 0.5) {
        plot(cx + t * std::sin(a), cy - t * std::cos(a), colour);
        if (shape != 2) plot(cx + t * std::sin(a) + 1, cy - t * std::cos(a), colour);
    }
    if (shape == 2)
        for (double t = -6; t <= 6; t += 0.5)
            plot(cx + reach * std::sin(a) + t * std::cos(a), cy - reach * std::cos(a) + t * std::sin(a), c.at("belt"));
    return f;
}

// A hero's own picture sets: for every folder (no body armour, each armour
// material, the casters') and every set name, "sprites.256" and
// "spritesb.256" in the layout of the hero rows, which are those of the
// human kinds: a standing hero whose torso takes the folder's colour (the
// side's where it wears no armour), holding the weapon the name gives.
void BuildHeroSets(const Out& o, const json& h, const UnitColours& unit, const std::string& where) {
    const int16_t side = int16_t(unit.side);
    std::map<std::string, int16_t> colours;
    for (const auto& [part, colour] : h.at("colours").items())
        colours[part] = unit.Nearest(ParseColour(colour.get<std::string>(), where));
    for (const char* part : {"skin", "hair", "eyes", "belt", "boots", "shield", "blade", "bow", "staff"})
        if (!colours.count(part)) throw Failure{where + ": heroSets colours has no " + part};
    std::map<std::string, int> shapes;
    for (const auto& [name, shape] : h.at("weapons").items()) shapes[name] = shape.get<int>();
    // The sets of one look are drawn once, whichever folders share it.
    std::map<std::tuple<int16_t, int, bool>, KindSets> drawn;
    for (const auto& folder : h.at("folders")) {
        const std::string colour = folder.at("colour").get<std::string>();
        const int16_t torso = colour == "side" ? side : unit.Nearest(ParseColour(colour, where));
        for (const auto& n : folder.at("names")) {
            const std::string name = n.get<std::string>();
            std::string base = name;
            const bool secondHand = !base.empty() && base.back() == '_';
            if (secondHand) base.pop_back();
            const auto shape = shapes.find(base);
            if (shape == shapes.end()) throw Failure{where + ": no weapon shape for the hero set " + name};
            const auto key = std::make_tuple(torso, shape->second, secondHand);
            auto sets = drawn.find(key);
            if (sets == drawn.end()) {
                const kit::SpriteFrame figure = HeroFigure(torso, side, secondHand, colours);
                const auto frames = kit::StandingFigureFrames(figure, [&](const kit::SpriteFrame& f, int direction16) {
                    return WithWeapon(f, direction16, shape->second, colours);
                });
                sets = drawn.emplace(key, EncodeKindSets(frames)).first;
            }
            WriteKindSets(o, folder.at("path").get<std::string>() + "/" + name + "/sprites", sets->second,
                          unit.Palette(), "b.256");
        }
    }
}

// Item names of a list split at the commas outside "{...}" modifiers.
std::vector<std::string> SplitItemNames(const std::string& list) {
    std::vector<std::string> names(1);
    int depth = 0;
    for (char c : list) {
        depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        if (c == ',' && depth <= 0) names.emplace_back();
        else names.back() += c;
    }
    return names;
}

// What the demo's heroes start wearing, by the codes the server gives the
// items: the equipment column of the Humans rows and the demo hero files.
std::vector<uint16_t> StartingEquipment(const std::string& dataDir) {
    LoadRules();
    std::vector<std::string> names;
    const std::string humans = dataDir + "/tables/Humans.txt";
    std::ifstream in(humans);
    if (!in) throw Failure{humans + ": cannot be opened"};
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab = line.rfind('\t');
        if (tab == std::string::npos) continue;
        for (const auto& n : SplitItemNames(line.substr(tab + 1))) names.push_back(n);
    }
    for (const auto& file : FilesWithExtension(dataDir + "/heroes", ".json")) {
        const json hero = ReadJson(file.string());
        for (const auto& e : hero.value("equipment", json::array()))
            if (e.is_string()) names.push_back(e.get<std::string>());
    }
    std::vector<uint16_t> codes;
    for (const auto& name : names) {
        if (name.empty()) continue;
        // A name the rules do not know is logged by them and drawn by nobody.
        std::unique_ptr<Item> item(CreateItemFromName(name));
        if (item) codes.push_back(item->GetPackedId());
    }
    return codes;
}

// The paper doll's pictures: the bodies a colour variant, every worn item
// of data/items/items.tsv and of the heroes' starting equipment in the four
// figure folders, the base figures and the horse.
void BuildPaperDoll(const Out& o, const json& d, const std::string& dataDir, const std::string& where) {
    kit::PaperDollStyle style;
    style.width = d.at("size").at(0).get<int>();
    style.height = d.at("size").at(1).get<int>();
    if (d.contains("at")) {
        style.x = d.at("at").at(0).get<int>();
        style.y = d.at("at").at(1).get<int>();
    }
    style.skin = ParseColour(d.at("skin").get<std::string>(), where);
    style.cloth = ParseColour(d.at("cloth").get<std::string>(), where);
    style.accent = ParseColour(d.at("accent").get<std::string>(), where);
    style.horse = ParseColour(d.at("horse").get<std::string>(), where);
    style.hair.clear();
    for (const auto& c : d.at("hair")) style.hair.push_back(ParseColour(c.get<std::string>(), where));
    style.bodies = d.value("bodies", 0);
    const json& materials = d.at("materials");
    if (materials.size() != style.materials.size()) throw Failure{where + ": paperDoll needs 16 material colours"};
    for (size_t i = 0; i < materials.size(); ++i) style.materials[i] = ParseColour(materials[i].get<std::string>(), where);

    const std::string itemSource = dataDir + "/items/items.tsv";
    std::ifstream in(itemSource, std::ios::binary);
    if (!in) throw Failure{itemSource + ": cannot be opened"};
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Every good the client knows (the shops offer them all), so a hero wears
    // whatever it buys.
    std::vector<kit::ItemSource> items = kit::ParseItemSource(text, itemSource);
    AddShopGoods(items);
    std::vector<uint16_t> codes;
    for (const auto& item : items) codes.push_back(item.code);
    for (uint16_t code : StartingEquipment(dataDir)) codes.push_back(code);
    // A piece looks like what its row is called (the rules are loaded by now).
    const auto outlineOf = [](uint16_t code) {
        std::unique_ptr<Item> item(CreateItemFromCode(code));
        const int cls = (code >> 8) & 15;
        return item && item->row ? kit::OutlineOfRow(cls, item->row->name) : kit::GoodsOutline::kCharm;
    };
    for (const auto& file : kit::BuildPaperDollPictures(style, codes, outlineOf)) o.Write(file.path, file.bytes);
}

// A unit kind's own palettes: side palettes of human.pal, 54-byte header first.
void BuildUnitPalettes(const Out& o, const json& list, const std::string& where) {
    const std::vector<uint8_t> all = SidePalettes(o);
    for (const auto& p : list) {
        const int side = p.at("side").get<int>();
        if (side < 0 || side > 15) throw Failure{where + ": side " + std::to_string(side) + " is not 0..15"};
        o.Write(p.at("out").get<std::string>(), kit::BuildPaletteFile(SidePalette(all, side), true));
    }
}

void BuildSprites(const std::string& dataDir, const std::string& outDir) {
    const std::string where = dataDir + "/graphics/sprites.json";
    const json m = ReadJson(where);
    const Out o{outDir + "/tree/graphics"};
    try {
        BuildCursors(o, m.at("cursors"), where);
        BuildProjectiles(o, m.at("projectiles"), where);
        for (const auto& s : m.at("structures")) BuildStructure(o, s, where);
        BuildMoreProjectiles(o, m.at("moreProjectiles"), where);
        BuildSpellSprites(o, m.at("spells"), where);
        for (const auto& b : m.at("bridges")) BuildBridge(o, b, where);
        BuildBags(o, m.at("bags"), where);
        const UnitColours unitColours(o, m, where);
        for (const auto& k : m.at("unitKinds")) BuildUnitKind(o, k, unitColours, where);
        BuildHeroSets(o, m.at("heroSets"), unitColours, where);
        unitColours.Save(o);
        BuildUnitPalettes(o, m.at("unitPalettes"), where);
        BuildPaperDoll(o, m.at("paperDoll"), dataDir, where);
    } catch (const json::exception& e) {
        throw Failure{where + ": " + e.what()};
    } catch (const std::invalid_argument& e) {
        throw Failure{e.what()};
    }
}

// Names a kind whose phase counts need more frames than its set holds.
void CheckFrames(const std::string& what, int64_t needed, int held, int& short_) {
    if (needed <= held) return;
    std::printf("  %s needs %lld frames, its set holds %d\n", what.c_str(), static_cast<long long>(needed), held);
    ++short_;
}

void ShowSprites(const std::string& outDir) {
    const FatalLoadHandler previous = SetFatalLoadHandler([](const std::string& text) { throw Failure{text}; });
    struct Restore {
        FatalLoadHandler previous;
        ~Restore() {
            FreeCursors();
            FreeInterfaceBitmaps();
            FreeObjectRegistry();
            FreeUnitRegistry();
            FreeProjectileRegistry();
            FreeStructureRegistry();
            g_resourceManager.Reset();
            SetFatalLoadHandler(previous);
        }
    } restore{previous};
    try {
        g_resourceManager.Reset();
        AddSearchDirectory(outDir.c_str());
        MountArchive("graphics");
        int short_ = 0;

        LoadCursors();
        int animated = 0;
        for (int i = 0; i < kGameCursorCount; ++i) animated += GameCursorGlobal(i)->GetFrames() > 1;
        std::printf("  %d cursors, %d animated\n", kGameCursorCount, animated);
        SetScreenSize(1024, 768);
        LoadInterfaceBitmaps();
        std::printf("  interface pictures at 1024x768: ball %dx%d, money %d frames\n", g_pBall->GetFrameWidth(0),
                    g_pBall->GetFrameHeight(0), g_pMoneySprites->GetFrameCount());
        SetScreenSize(640, 480);

        LoadUnitRegistry();
        for (const auto& kind : g_unitKinds) {
            if (!kind) continue;
            CUnitSpriteFile* file = GetUnitSpriteFile(*kind);
            const int held = file ? file->GetSprites()->GetFrameCount() : 0;
            std::printf("  unit %d \"%s\": %s, %d frames, %d own palettes\n", kind->ID, kind->DescText,
                        file ? file->GetPath().c_str() : "no file", held, kind->Palette);
            CheckFrames("unit " + std::to_string(kind->ID), kind->FramesNeeded(), held, short_);
        }
        LoadObjectRegistry();
        for (const auto& kind : g_objectKinds) {
            CObjectSpriteFile* file = GetObjectSpriteFile(*kind);
            const int held = file ? file->GetSprites()->GetFrameCount() : 0;
            int64_t needed = int64_t{std::max(kind->Index, 0)} + std::max(kind->Phases, 1);
            for (int32_t f : kind->animation) needed = std::max<int64_t>(needed, int64_t{kind->Index} + f + 1);
            std::printf("  object %d \"%s\": file %d, %d frames, animation %d\n", kind->section, kind->DescText,
                        kind->File, held, kind->animationLength);
            CheckFrames("object " + std::to_string(kind->section), needed, held, short_);
        }
        LoadStructureRegistry();
        for (const auto& kind : g_structureKinds) {
            if (!kind) continue;
            const int held = kind->GetSprites()->GetFrameCount();
            std::printf("  structure %d \"%s\": %dx%d tiles, %d animated, %d frames\n", kind->ID, kind->DescText,
                        kind->TileWidth, kind->FullHeight, kind->animatedTileCount, held);
            CheckFrames("structure " + std::to_string(kind->ID), kind->FramesNeeded(), held, short_);
        }
        LoadProjectileRegistry();
        for (const auto& kind : g_projectileKinds) {
            if (!kind) continue;
            const int held = kind->GetSprites()->GetFrameCount();
            const int64_t directions = kind->Flip ? kind->RotationPhases / 2 + 1 : kind->RotationPhases;
            std::printf("  projectile %d \"%s\": %s, %d frames\n", kind->ID, kind->File.c_str(),
                        kind->A16 ? ".16a" : ".256", held);
            CheckFrames("projectile " + std::to_string(kind->ID),
                        int64_t{std::max(kind->Phases, 1)} * std::max<int64_t>(directions, 1), held, short_);
        }
        std::printf("  smoke sets: %d and %d frames\n", g_smokeSprites[0]->GetFrameCount(),
                    g_smokeSprites[1]->GetFrameCount());
        if (short_) throw Failure{std::to_string(short_) + " kinds need more frames than their sets hold"};
    } catch (const CRegException& e) {
        throw Failure{e.what()};
    } catch (const CFileException& e) {
        throw Failure{e.what()};
    }
}

const Registrar kStep{DemoStep{520, "sprite sets", &BuildSprites, &ShowSprites}};

}  // namespace
}  // namespace kdata
