/*
 * Turns pictures into the bytes of run-length coded sprite frame sets, uncompressed BMP pictures
 * and palette files. Pictures come as RGBA, drawn from JSON shape lists or read from PNG;
 * FrameFromImage maps them through a palette to frames of colour indices, an encoder packs each
 * frame, and BuildFrameSet joins the results. BuildFrameSetFromDescription runs that whole chain
 * from one JSON file. The builders hand back byte vectors and leave the saving to the caller. Bad
 * input is reported by throwing std::invalid_argument.
 */
#include "tools/kit/picture_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "media/png_file.h"
#include "tools/kit/output.h"

namespace kit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Refusals share this one exception type because BuildFrameSet and BuildFrameSetFromDescription
// catch it to put a frame number or a path in front. Being noreturn, it may stand at the end of a
// function that must return a value.
[[noreturn]] void Fail(const std::string& what) { throw std::invalid_argument(what); }

std::string Pos(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(path + ": cannot be opened");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A syntax error arrives as a json exception and leaves as invalid_argument with the path in
// front, so callers have one type to catch.
json ReadJson(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail(path + ": cannot be opened");
    try {
        return json::parse(in);
    } catch (const json::exception& e) {
        Fail(path + ": " + e.what());
    }
}

Rgb ParseColour(const std::string& text, const std::string& where) {
    // One digit's value; two of them make a channel, so "1a" gives 1 * 16 + 10 = 26.
    auto hex = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        Fail(where + ": colour '" + text + "' is not #rrggbb");
    };
    if (text.size() != 7 || text[0] != '#') Fail(where + ": colour '" + text + "' is not #rrggbb");
    return Rgb{uint8_t(hex(text[1]) * 16 + hex(text[2])), uint8_t(hex(text[3]) * 16 + hex(text[4])),
               uint8_t(hex(text[5]) * 16 + hex(text[6]))};
}

// Zero is a legal size. The upper bound keeps later arithmetic in range: 16384 * 16384 pixels are
// 2^28, and four bytes for each still fit in 32 bits.
void CheckSize(int32_t w, int32_t h, const char* what) {
    if (w < 0 || h < 0 || w > 16384 || h > 16384)
        Fail(std::string(what) + ": size " + std::to_string(w) + " x " + std::to_string(h) + " is out of range");
}

// Writes the file header and the 40-byte info header that follows it. extraBytes counts towards
// the file size but not towards the image size field, so data added after the pixels is covered by
// the file length alone.
std::vector<uint8_t> BmpHeader(int32_t w, int32_t h, int bits, uint32_t paletteBytes, uint32_t pixelBytes,
                               uint32_t extraBytes, uint32_t coloursUsed) {
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    PutU32(out, uint32_t(kBmpHeaderSize) + paletteBytes + pixelBytes + extraBytes);
    PutU32(out, 0);
    // Offset of the first pixel byte: the pixels follow the palette directly.
    PutU32(out, uint32_t(kBmpHeaderSize) + paletteBytes);
    PutU32(out, 40);
    PutU32(out, uint32_t(w));
    // A positive height means the bottom row is stored first, which is why the BMP builders walk
    // their rows from last to first.
    PutU32(out, uint32_t(h));
    PutU16(out, 1);
    PutU16(out, uint16_t(bits));
    PutU32(out, 0);  // uncompressed
    PutU32(out, pixelBytes);
    PutU32(out, 2835);  // 72 dpi
    PutU32(out, 2835);
    PutU32(out, coloursUsed);
    PutU32(out, 0);
    return out;
}

}  // namespace

// Four bytes an entry in the order blue, green, red, zero. That is the BMP colour table's own
// layout, so BuildBmp8 can copy a palette into the file as it is.
void SetPaletteEntry(Palette& palette, int i, Rgb colour) {
    if (i < 0 || i > 255) Fail("palette entry " + std::to_string(i) + " is out of range");
    palette[size_t(i) * 4] = colour.b;
    palette[size_t(i) * 4 + 1] = colour.g;
    palette[size_t(i) * 4 + 2] = colour.r;
    palette[size_t(i) * 4 + 3] = 0;
}

// Unlike SetPaletteEntry, an index out of range is pulled to 0 or 255 instead of refused.
Rgb PaletteEntry(const Palette& palette, int i) {
    const size_t o = size_t(std::clamp(i, 0, 255)) * 4;
    return Rgb{palette[o + 2], palette[o + 1], palette[o]};
}

RgbaImage::RgbaImage(int32_t w, int32_t h) : width(w), height(h) {
    // The size is checked before the allocation, so a negative or huge one throws instead of
    // reaching assign. The zero fill makes a new image fully transparent.
    CheckSize(w, h, "image");
    rgba.assign(size_t(w) * size_t(h) * 4, 0);
}

// The rectangle must lie wholly inside the image; it is refused, not clipped. A width or height of
// 0 gives an empty picture.
RgbaImage RgbaImage::Crop(int x, int y, int w, int h) const {
    if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > width || y + h > height)
        Fail("crop " + Pos(x, y) + " " + std::to_string(w) + " x " + std::to_string(h) + " leaves the " +
             std::to_string(width) + " x " + std::to_string(height) + " image");
    RgbaImage out(w, h);
    for (int r = 0; r < h; ++r) std::copy_n(At(x, y + r), size_t(w) * 4, out.At(0, r));
    return out;
}

// ------------------------------------------------------------ drawing

namespace {

struct Paint {
    Rgb colour;
    int alpha = 255;
    int grain = 0;
};

// Sets or blends one pixel. Positions outside the image are dropped, so callers may pass shapes
// that hang over the border.
void Plot(RgbaImage& image, int x, int y, const Paint& p) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    // A fixed hash of the position: the same source always gives the same bytes.
    int wobble = 0;
    if (p.grain > 0) {
        // The hash is reduced to 2 * grain + 1 values centred on zero: a grain of 8 gives h % 17 -
        // 8, from -8 to 8. The same offset goes to all three channels, so grain changes the
        // brightness and, short of clamping, not the balance of the colours.
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        wobble = int(h % uint32_t(2 * p.grain + 1)) - p.grain;
    }
    // Clamped before the cast, since 250 + 8 would otherwise wrap round to 2.
    auto ch = [&](int v) { return uint8_t(std::clamp(v + wobble, 0, 255)); };
    uint8_t* d = image.At(x, y);
    const int a = p.alpha;
    if (a == 255) {  // opaque: the blend below gives the colour itself
        d[0] = ch(p.colour.r), d[1] = ch(p.colour.g), d[2] = ch(p.colour.b), d[3] = 255;
        return;
    }
    const int r = ch(p.colour.r), g = ch(p.colour.g), b = ch(p.colour.b);
    // A weighted mean with whole-number division: 200 at alpha 128 over 100 gives (200 * 128 + 100
    // * 127) / 255 = 150.
    d[0] = uint8_t((r * a + d[0] * (255 - a)) / 255);
    d[1] = uint8_t((g * a + d[1] * (255 - a)) / 255);
    d[2] = uint8_t((b * a + d[2] * (255 - a)) / 255);
    // Coverage takes the larger alpha and does not add up: two shapes of alpha 128 on an empty
    // pixel leave it at 128.
    d[3] = uint8_t(std::max<int>(d[3], a));
}

// Demands exactly n entries, so callers can index the result without checking. An entry that is no
// number throws a json exception, which DrawPicture turns into its own error.
std::vector<int> Ints(const json& j, size_t n, const std::string& where) {
    if (!j.is_array() || j.size() != n) Fail(where + ": expected " + std::to_string(n) + " numbers");
    std::vector<int> out;
    for (const auto& v : j) out.push_back(v.get<int>());
    return out;
}

}  // namespace

// Shapes are painted in list order, each over the ones before it. Without a background the
// untouched pixels stay transparent. The where text leads the error messages.
RgbaImage DrawPicture(const std::string& jsonText, const std::string& where) {
    json d;
    try {
        d = json::parse(jsonText);
        const auto size = Ints(d.at("size"), 2, where + ": size");
        RgbaImage image(size[0], size[1]);
        if (d.contains("background")) {
            const Rgb bg = ParseColour(d["background"].get<std::string>(), where);
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) Plot(image, x, y, Paint{bg, 255, 0});
        }
        for (const json& s : d.value("shapes", json::array())) {
            Paint p{ParseColour(s.at("fill").get<std::string>(), where), s.value("alpha", 255), s.value("grain", 0)};
            if (s.contains("rect") || s.contains("frame")) {
                const bool frame = s.contains("frame");
                // The four numbers are x, y, width and height, with the far edge left out: x 10
                // and width 5 cover columns 10 to 14. A width or height of 0 or less draws
                // nothing.
                const auto r = Ints(frame ? s["frame"] : s["rect"], 4, where + ": rect");
                const int bw = frame ? s.value("width", 1) : 0;
                // Only the pixels inside the image: Plot leaves the rest.
                const int x0 = std::max(r[0], 0), x1 = int(std::min<long>(long(r[0]) + r[2], image.width));
                const int y0 = std::max(r[1], 0), y1 = int(std::min<long>(long(r[1]) + r[3], image.height));
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        // The border is measured from the rectangle as given, not from its clipped
                        // part, so a frame hanging over the image shows no false edge along the
                        // image's side. With [0, 0, 10, 10] and width 2, columns 0, 1, 8 and 9 are
                        // edge, and rows likewise.
                        const bool edge = x < r[0] + bw || y < r[1] + bw || x >= r[0] + r[2] - bw ||
                                          y >= r[1] + r[3] - bw;
                        if (!frame || edge) Plot(image, x, y, p);
                    }
            } else if (s.contains("ellipse")) {
                const auto e = Ints(s["ellipse"], 4, where + ": ellipse");
                // The numbers are centre x, centre y and the two radii. A radius of 0 counts as 1
                // in the test below but still as 0 in the box, so [5, 5, 3, 0] draws a line one
                // pixel high from x 2 to 8.
                const long rx = std::max(e[2], 1), ry = std::max(e[3], 1);
                const int x0 = std::max(e[0] - e[2], 0), x1 = std::min(e[0] + e[2], image.width - 1);
                const int y0 = std::max(e[1] - e[3], 0), y1 = std::min(e[1] + e[3], image.height - 1);
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x) {
                        const long dx = x - e[0], dy = y - e[1];
                        // The ellipse equation multiplied out to avoid fractions. For radii of 2
                        // the limit is 16: offset (1, 1) gives 8 and is drawn, offset (1, 2) gives
                        // 20 and is not.
                        if (dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry) Plot(image, x, y, p);
                    }
            } else if (s.contains("polygon")) {
                std::vector<std::pair<double, double>> pts;
                for (const auto& v : s["polygon"]) {
                    const auto xy = Ints(v, 2, where + ": polygon point");
                    pts.emplace_back(xy[0], xy[1]);
                }
                // This has to come before the box is computed, which reads pts[0].
                if (pts.size() < 3) Fail(where + ": a polygon needs three points");
                // Even-odd fill at pixel centres, within the points' box: no
                // centre outside it is inside.
                double minX = pts[0].first, maxX = minX, minY = pts[0].second, maxY = minY;
                for (const auto& [px, py] : pts) {
                    minX = std::min(minX, px), maxX = std::max(maxX, px);
                    minY = std::min(minY, py), maxY = std::max(maxY, py);
                }
                // The box with its margin of one pixel only limits the work. Whether a pixel is
                // painted is decided by the crossings, so a box slightly too large does no harm.
                auto clampTo = [](double v, int hi) { return int(std::clamp(v, 0.0, double(hi))); };
                const int x0 = std::max(0, clampTo(minX, image.width) - 1);
                const int x1 = std::min(image.width, clampTo(maxX, image.width) + 1);
                const int y0 = std::max(0, clampTo(minY, image.height) - 1);
                const int y1 = std::min(image.height, clampTo(maxY, image.height) + 1);
                // A row's edge crossings once, sorted: a centre is inside when
                // an odd number of them lie to its right.
                std::vector<double> crossings;
                for (int y = y0; y < y1; ++y) {
                    const double py = y + 0.5;
                    crossings.clear();
                    // j trails i by one and starts at the last point, which closes the polygon
                    // without the first point being repeated.
                    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                        const auto [xi, yi] = pts[i];
                        const auto [xj, yj] = pts[j];
                        // Points are whole numbers and py ends in .5, so no corner lies on the
                        // scan line. A horizontal edge has both ends on one side and is passed
                        // over, which also keeps yj - yi from being 0.
                        if ((yi > py) != (yj > py)) crossings.push_back((xj - xi) * (py - yi) / (yj - yi) + xi);
                    }
                    std::sort(crossings.begin(), crossings.end());
                    size_t passed = 0;  // crossings at or left of the centre
                    // passed can only grow because px rises along the row, so the sorted list is
                    // walked once a row. For the triangle (0, 0), (4, 0), (0, 4), row 1 crosses at
                    // 0 and 2.5: centres 0.5 and 1.5 have one crossing to their right and are
                    // painted, 2.5 has none.
                    for (int x = x0; x < x1; ++x) {
                        const double px = x + 0.5;
                        while (passed < crossings.size() && !(px < crossings[passed])) ++passed;
                        if ((crossings.size() - passed) % 2 == 1) Plot(image, x, y, p);
                    }
                }
            } else {
                Fail(where + ": a shape is rect, ellipse, polygon or frame");
            }
        }
        return image;
    } catch (const json::exception& e) {
        // Missing keys and wrong types end up here. Errors raised by Fail are not json exceptions
        // and pass through unchanged.
        Fail(where + ": " + e.what());
    }
}

// ------------------------------------------------------------ PNG

RgbaImage ReadPng(const std::string& path) {
    RgbaImage out;
    std::string error;
    if (!ReadPngFile(path, out.width, out.height, out.rgba, error)) Fail(error);
    return out;
}

void WritePng(const std::string& path, const RgbaImage& image) {
    std::string error;
    if (!WritePngFile(path, image.width, image.height, image.rgba.data(), error)) Fail(error);
}

// ------------------------------------------------------------ palettes

Palette ReadPaletteSource(const std::string& path) {
    // Entries the source does not fill stay black. The extension is compared as written, so ".PNG"
    // is not accepted.
    Palette palette{};
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".json") {
        const json j = ReadJson(path);
        if (!j.is_object() || !j.contains("colors") || !j["colors"].is_array())
            Fail(path + ": a palette source is {\"colors\": [\"#rrggbb\", ...]}");
        const json& colours = j["colors"];
        if (colours.size() > 256) Fail(path + ": " + std::to_string(colours.size()) + " colours, at most 256");
        for (size_t i = 0; i < colours.size(); ++i) {
            if (!colours[i].is_string()) Fail(path + ": colour " + std::to_string(i) + " is not a string");
            SetPaletteEntry(palette, int(i), ParseColour(colours[i].get<std::string>(), path));
        }
        return palette;
    }
    if (ext == ".png") {
        const RgbaImage image = ReadPng(path);
        const size_t n = size_t(image.width) * size_t(image.height);
        if (n > 256) Fail(path + ": " + std::to_string(n) + " pixels, a palette swatch holds at most 256");
        // Pixels are taken row by row: in a swatch 16 wide, the pixel at (3, 2) becomes entry 35.
        // Alpha is ignored.
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = &image.rgba[i * 4];
            SetPaletteEntry(palette, int(i), Rgb{p[0], p[1], p[2]});
        }
        return palette;
    }
    if (ext == ".pal") {
        const std::vector<uint8_t> bytes = ReadBytes(path);
        if (bytes.size() != 1024 && bytes.size() != 1024 + kBmpHeaderSize)
            Fail(path + ": " + std::to_string(bytes.size()) + " bytes, a palette file has 1024 or 1078");
        // Taking the last 1024 bytes serves both accepted sizes, since a header, if there is one,
        // comes first. These are the two sizes BuildPaletteFile produces.
        std::copy_n(bytes.end() - 1024, 1024, palette.begin());
        return palette;
    }
    Fail(path + ": a palette source is .json, .png or .pal");
}

// Gives each distinct colour an entry in order of first appearance, so the same images in the same
// order give the same palette. Numbering starts at 1 because FrameFromImage does not pick entry 0;
// that leaves room for 255 colours.
Palette PaletteFromImages(const std::vector<const RgbaImage*>& images, const std::string& what) {
    Palette palette{};
    std::map<uint32_t, int> seen;
    int next = 1;
    for (const RgbaImage* image : images) {
        for (size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
            const uint8_t* p = &image->rgba[i];
            // Only alpha 0 is passed over. A pixel of alpha 50 still takes up an entry, though
            // FrameFromImage leaves it transparent in the .16 and .256 formats.
            if (p[3] == 0) continue;
            const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (seen.count(key)) continue;
            if (next > 255) Fail(what + ": more than 255 colours; give a palette source");
            seen[key] = next;
            SetPaletteEntry(palette, next++, Rgb{p[0], p[1], p[2]});
        }
    }
    return palette;
}

namespace {
// Smallest sum of squared channel differences over first to last, both included: (10, 0, 0)
// against (7, 4, 0) is 9 + 16 = 25. The comparison is strict, so of equal entries the lowest index
// wins. A distance of -1 means nothing has been compared yet.
int NearestInRange(const Palette& palette, Rgb c, int first, int last) {
    int best = first;
    long bestDistance = -1;
    for (int i = first; i <= last; ++i) {
        const Rgb e = PaletteEntry(palette, i);
        const long dr = long(c.r) - e.r, dg = long(c.g) - e.g, db = long(c.b) - e.b;
        const long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}
}  // namespace

int NearestIndex(const Palette& palette, Rgb c, int first) { return NearestInRange(palette, c, std::clamp(first, 0, 255), 255); }

namespace {
// Twelve bits make 4096 slots; the finder's tables and the shift in its hash both depend on this
// value.
constexpr int kFinderSlotsLog2 = 12;
}

NearestFinder::NearestFinder(const Palette& palette, int first, int last)
    : first_(std::clamp(first, 0, 255)), last_(std::clamp(last, 0, 255)),
      keys_(size_t(1) << kFinderSlotsLog2, 0), answers_(size_t(1) << kFinderSlotsLog2, 0) {
    // The palette is copied, one array a channel. Later changes to the caller's palette are not
    // seen, and so the remembered answers stay valid for the finder's lifetime.
    for (int i = 0; i < 256; ++i) {
        b_[size_t(i)] = palette[size_t(i) * 4];
        g_[size_t(i)] = palette[size_t(i) * 4 + 1];
        r_[size_t(i)] = palette[size_t(i) * 4 + 2];
    }
}

int NearestFinder::Search(Rgb c) const {
    // Ties go to the lowest index, as in NearestInRange.
    int best = first_;
    // The largest possible distance is 3 * 255 * 255 = 195075, so the sums fit in 32 bits and the
    // first entry compared always replaces this start value.
    int32_t bestDistance = INT32_MAX;
    for (int i = first_; i <= last_; ++i) {
        const int32_t dr = int32_t(c.r) - r_[size_t(i)], dg = int32_t(c.g) - g_[size_t(i)], db = int32_t(c.b) - b_[size_t(i)];
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

// Looks a colour up in a table with one place a slot; a different colour on the same slot
// overwrites it and costs a new search, not a wrong answer. The call changes the table, so one
// finder must not be used from several threads at once without a lock.
int NearestFinder::operator()(Rgb c) {
    // Bit 24 is set in every real key, so black does not look like an empty slot, whose key is 0.
    const uint32_t key = 1u << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    // The product wraps at 32 bits and its top 12 bits become the slot, 0 to 4095.
    const size_t slot = (key * 2654435761u) >> (32 - kFinderSlotsLog2);
    if (keys_[slot] != key) {
        keys_[slot] = key;
        answers_[slot] = uint8_t(Search(c));
    }
    return answers_[slot];
}

// ------------------------------------------------------------ run-length frames

SpriteFrame::SpriteFrame(int32_t w, int32_t h) : width(w), height(h) {
    // All pixels start transparent. levels stays empty, which the .16a encoder takes as full alpha
    // throughout.
    CheckSize(w, h, "frame");
    pixels.assign(size_t(w) * size_t(h), kTransparent);
}

namespace {

// The encoders depend on this check: Opaque indexes pixels by width and height without a bounds
// test, and the emitters cut values down to the bits the format has, where 256 would turn into 0.
void CheckPixels(const SpriteFrame& f, int maxValue, const char* what) {
    CheckSize(f.width, f.height, what);
    if (f.pixels.size() != size_t(f.width) * size_t(f.height))
        Fail(std::string(what) + ": " + std::to_string(f.pixels.size()) + " pixels for a " + std::to_string(f.width) +
             " x " + std::to_string(f.height) + " frame");
    // The whole frame is checked at once (the loop vectorises); a bad pixel
    // is looked for only when there is one.
    bool bad = false;
    // Joined with | and not ||, so the loop has no early exit or branch.
    for (const int16_t v : f.pixels) bad |= (v < SpriteFrame::kTransparent) | (v > maxValue);
    if (!bad) return;
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        const int v = f.pixels[i];
        if (v != SpriteFrame::kTransparent && (v < 0 || v > maxValue))
            Fail(std::string(what) + ": pixel " + Pos(int(i % size_t(f.width)), int(i / size_t(f.width))) +
                 " has value " + std::to_string(v) + ", at most " + std::to_string(maxValue));
    }
}

bool Opaque(const SpriteFrame& f, int x, int y) { return f.pixels[size_t(y) * size_t(f.width) + size_t(x)] >= 0; }

// The row and column walk shared by the encoders: Code(kind, count) emits
// a skip or the head of a run, Literal(x, y, n) the run's pixels.
template <typename Emit>
void WalkFrame(const SpriteFrame& f, int maxCount, Emit& e) {
    // No code marks the end of a row: the counts of a row that holds any opaque pixel add up to
    // exactly w. The row ". . 5 6 . 7 . ." becomes skip 2, run of 2, skip 1, run of 1, skip 2,
    // together 8. maxCount limits the skips only; Literal gets a run whole and splits it itself.
    const int w = f.width, h = f.height;
    if (w == 0 || h == 0) {
        // Every code ends a row of an empty-width frame; one row skip covers a frame without rows.
        if (h == 0) e.RowSkip(1);
        for (int y = 0; y < h && w == 0; ++y) e.PixelSkip(0);
        return;
    }
    int y = 0;
    while (y < h) {
        // The last opaque column, or -1 for a blank row. Everything beyond it goes out as one
        // closing skip.
        int last = -1;
        for (int x = w - 1; x >= 0 && last < 0; --x)
            if (Opaque(f, x, y)) last = x;
        if (last < 0) {
            // Transparent rows: a row skip, or the end of the frame when nothing follows.
            int blank = 1;
            while (y + blank < h) {
                bool any = false;
                for (int x = 0; x < w && !any; ++x) any = Opaque(f, x, y + blank);
                if (any) break;
                ++blank;
            }
            int left = blank;
            // Long gaps are split to fit the count field: 100 blank rows at a limit of 63 become
            // 63 and 37.
            while (left > 0) {
                const int n = std::min(left, maxCount);
                e.RowSkip(n);
                left -= n;
            }
            y += blank;
            continue;
        }
        int x = 0;
        while (x < w) {
            if (x > last) {
                for (int left = w - x; left > 0;) {
                    const int n = std::min(left, maxCount);
                    e.PixelSkip(n);
                    left -= n;
                }
                break;
            }
            int end = x;
            const bool opaque = Opaque(f, x, y);
            while (end < w && end <= last && Opaque(f, end, y) == opaque) ++end;
            if (!opaque) {
                for (int left = end - x; left > 0;) {
                    const int n = std::min(left, maxCount);
                    e.PixelSkip(n);
                    left -= n;
                }
            } else {
                e.Literal(x, y, end - x);
            }
            x = end;
        }
        ++y;
    }
}

// The top two bits of a code byte give its kind (0x40 row skip, 0x80 pixel skip, neither for a
// run) and the low six its count. A count above 63 would spill into the kind, hence the limit
// handed to WalkFrame. With it, the pixels ". . 5 6" become 82 02 05 06 in hex.
struct ByteEmitter {
    const SpriteFrame& f;
    std::vector<uint8_t> out;
    void RowSkip(int n) { out.push_back(uint8_t(0x40 | n)); }
    void PixelSkip(int n) { out.push_back(uint8_t(0x80 | n)); }
    void Literal(int x, int y, int n) {
        while (n > 0) {
            const int c = std::min(n, 63);
            out.push_back(uint8_t(c));
            for (int i = 0; i < c; ++i) out.push_back(uint8_t(f.pixels[size_t(y) * size_t(f.width) + size_t(x + i)]));
            x += c;
            n -= c;
        }
    }
};

// Same code bytes as ByteEmitter, but a run's count is in bytes, each holding one or two pixels. A
// high nibble of 0 means the byte holds one pixel and the run is over.
struct NibbleEmitter {
    const SpriteFrame& f;
    std::vector<uint8_t> out;
    void RowSkip(int n) { out.push_back(uint8_t(0x40 | n)); }
    void PixelSkip(int n) { out.push_back(uint8_t(0x80 | n)); }
    // The colours 3, 5, 0, 7 pack into one run, 02 53 70 in hex. With 3, 0, 7 the 0 would fall
    // into a high nibble, so the run ends after 3 and the output is 01 03 01 70.
    void Literal(int x, int y, int n) {
        auto at = [&](int i) { return uint8_t(f.pixels[size_t(y) * size_t(f.width) + size_t(i)]); };
        const int end = x + n;
        while (x < end) {
            // One run: pairs low nibble first. Colour 0 cannot sit in a high
            // nibble (that ends the run), so it opens the next run instead.
            const size_t head = out.size();
            out.push_back(0);
            int bytes = 0;
            while (x < end && bytes < 63) {
                const uint8_t lo = at(x);
                const bool pair = x + 1 < end && at(x + 1) != 0;
                out.push_back(uint8_t(lo | (pair ? at(x + 1) << 4 : 0)));
                ++bytes;
                x += pair ? 2 : 1;
                if (!pair) break;
            }
            out[head] = uint8_t(bytes);
        }
    }
};

// Codes are 16-bit words with the kind in the top two bits and a 14-bit count, so skips and runs
// reach 0x3FFF.
struct WordEmitter {
    const SpriteFrame& f;
    std::vector<uint8_t> out;
    void RowSkip(int n) { PutU16(out, uint16_t(0x4000 | n)); }
    void PixelSkip(int n) { PutU16(out, uint16_t(0x8000 | n)); }
    void Literal(int x, int y, int n) {
        while (n > 0) {
            const int c = std::min(n, 0x3FFF);
            PutU16(out, uint16_t(c));
            for (int i = 0; i < c; ++i) {
                const size_t p = size_t(y) * size_t(f.width) + size_t(x + i);
                const int level = f.levels.empty() ? 15 : f.levels[p];
                // The colour index sits in bits 1 to 8 and the alpha level in bits 9 to 12: level
                // 15 with colour 3 is 0x1E06.
                PutU16(out, uint16_t(level << 9 | f.pixels[p] << 1));
            }
            x += c;
            n -= c;
        }
    }
};

}  // namespace

namespace {

// Works backwards from each target pixel to its source, so uncovered pixels stay transparent and
// what moves past the border is lost.
SpriteFrame Shifted(const SpriteFrame& f, int dx, int dy, bool mirror) {
    SpriteFrame out(f.width, f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            // When mirrored, a positive dx moves the figure left, which is forward for a figure
            // facing the other way. In a frame 10 wide with dx 2, source column 3 lands on 5
            // unmirrored and on 4 mirrored.
            const int sx = (mirror ? f.width - 1 - x : x) - dx, sy = y - dy;
            if (sx >= 0 && sy >= 0 && sx < f.width && sy < f.height)
                out.At(x, y) = f.pixels[size_t(sy) * size_t(f.width) + size_t(sx)];
        }
    return out;
}

// Lying down: turned a quarter clockwise about the frame's centre.
SpriteFrame Fallen(const SpriteFrame& f) {
    // In a 40 x 40 frame the source pixel (20, 5), above the centre, lands on (35, 20), so the
    // head points right. The frame keeps its size, so in a tall, narrow one the ends of the figure
    // are cut off.
    SpriteFrame out(f.width, f.height);
    const int cx = f.width / 2, cy = f.height / 2;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int sx = cx + (y - cy), sy = cy - (x - cx);
            if (sx >= 0 && sy >= 0 && sx < f.width && sy < f.height)
                out.At(x, y) = f.pixels[size_t(sy) * size_t(f.width) + size_t(sx)];
        }
    return out;
}

}  // namespace

std::vector<SpriteFrame> StandingFigureFrames(const SpriteFrame& figure,
                                              const std::function<SpriteFrame(const SpriteFrame&, int)>& faced) {
    // Builds 64 frames whose order is the contract with whoever indexes them: 0 to 15 standing in
    // 16 directions, then three groups of 16 with two frames for each of 8 directions: a step up,
    // a step sideways, and sunk then fallen. Frame 39 is 32 + 2 * 3 + 1, the sideways step of
    // direction 3.
    std::vector<SpriteFrame> frames;
    for (int dir = 0; dir < 16; ++dir) frames.push_back(faced(Shifted(figure, 0, 0, dir > 8), dir));
    // The groups of 8 directions pass 2 * dir, so faced is given directions on the same scale of
    // 16 throughout. Mirroring past 4 here matches mirroring past 8 above.
    for (int dir = 0; dir < 8; ++dir)
        for (int phase = 0; phase < 2; ++phase) frames.push_back(faced(Shifted(figure, 0, -phase, dir > 4), 2 * dir));
    for (int dir = 0; dir < 8; ++dir)
        for (int phase = 0; phase < 2; ++phase) frames.push_back(faced(Shifted(figure, phase * 2, 0, dir > 4), 2 * dir));
    for (int dir = 0; dir < 8; ++dir) {
        frames.push_back(faced(Shifted(figure, 0, 2, dir > 4), 2 * dir));
        // faced gets the upright figure and the turn comes last, so whatever it changes falls over
        // with the body.
        frames.push_back(Fallen(faced(figure, 2 * dir)));
    }
    return frames;
}


std::vector<uint8_t> EncodeRle256(const SpriteFrame& frame) {
    CheckPixels(frame, 255, ".256 frame");
    ByteEmitter e{frame, {}};
    WalkFrame(frame, 63, e);
    return e.out;
}

std::vector<uint8_t> EncodeRle16(const SpriteFrame& frame) {
    CheckPixels(frame, 15, ".16 frame");
    NibbleEmitter e{frame, {}};
    WalkFrame(frame, 63, e);
    return e.out;
}

std::vector<uint8_t> EncodeRleA16(const SpriteFrame& frame) {
    CheckPixels(frame, 255, ".16a frame");
    if (!frame.levels.empty()) {
        if (frame.levels.size() != frame.pixels.size()) Fail(".16a frame: one alpha level per pixel");
        // A level of 16 would set bit 13 of the pixel word, outside the four bits kept for it.
        for (uint8_t l : frame.levels)
            if (l > 15) Fail(".16a frame: alpha level " + std::to_string(l) + ", at most 15");
    }
    WordEmitter e{frame, {}};
    WalkFrame(frame, 0x3FFF, e);
    return e.out;
}

std::vector<uint8_t> EncodeFrame(SpriteFormat format, const SpriteFrame& frame) {
    switch (format) {
        case SpriteFormat::k16: return EncodeRle16(frame);
        case SpriteFormat::k256: return EncodeRle256(frame);
        case SpriteFormat::kA16: return EncodeRleA16(frame);
    }
    // Reached only with a value outside the enum, for instance one cast from an integer.
    Fail("unknown sprite format");
}

// Layout: the palette if there is one, then for each frame its width, height, data length and
// data, and last the frame count. The count's top bit tells whether a palette stands at the front,
// so a reader has to start from the final four bytes. Three frames with a palette end in
// 0x80000003. The encoded data is not compared with the stated size.
std::vector<uint8_t> BuildFrameSet(const std::vector<EncodedFrame>& frames, const Palette* palette) {
    // Keeps bit 31 of the count free for the palette flag.
    if (frames.size() > 0x7FFFFFFFu) Fail("too many frames");
    std::vector<uint8_t> out;
    if (palette) out.insert(out.end(), palette->begin(), palette->end());
    for (const EncodedFrame& f : frames) {
        CheckSize(f.width, f.height, "frame");
        PutU32(out, uint32_t(f.width));
        PutU32(out, uint32_t(f.height));
        PutU32(out, uint32_t(f.data.size()));
        out.insert(out.end(), f.data.begin(), f.data.end());
    }
    PutU32(out, uint32_t(frames.size()) | (palette ? 0x80000000u : 0u));
    return out;
}

std::vector<uint8_t> BuildFrameSet(SpriteFormat format, const std::vector<SpriteFrame>& frames,
                                   const Palette* palette) {
    if (format == SpriteFormat::k16 && palette) Fail(".16 frame sets carry no palette");
    std::vector<EncodedFrame> encoded;
    encoded.reserve(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        // Adds the frame's number to the encoder's message, which by itself does not say which
        // frame failed.
        try {
            encoded.push_back({frames[i].width, frames[i].height, EncodeFrame(format, frames[i])});
        } catch (const std::invalid_argument& e) {
            Fail("frame " + std::to_string(i) + ": " + e.what());
        }
    }
    return BuildFrameSet(encoded, palette);
}

SpriteFrame FrameFromImage(SpriteFormat format, const RgbaImage& image, const Palette& palette) {
    SpriteFrame f(image.width, image.height);
    if (format == SpriteFormat::kA16) f.levels.assign(f.pixels.size(), 0);
    // Searching from entry 1 means colour 0 is not produced here, which spares the .16 encoder the
    // runs a 0 would break. For .16 the search stops at 15, the largest value four bits hold;
    // later palette entries are not used.
    NearestFinder nearest(palette, 1, format == SpriteFormat::k16 ? 15 : 255);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            const size_t i = size_t(y) * size_t(image.width) + size_t(x);
            // Below the threshold a pixel stays transparent. For .16a it is 8, the smallest alpha
            // for which the level formula below does not go under 0.
            if (p[3] < (format == SpriteFormat::kA16 ? 8 : 128)) continue;
            f.pixels[i] = int16_t(nearest(Rgb{p[0], p[1], p[2]}));
            // Spreads alpha 8 to 255 over levels 0 to 15: 8 gives 16 / 16 - 1 = 0, 128 gives 7,
            // and 248 and above give 15.
            if (format == SpriteFormat::kA16) f.levels[i] = uint8_t((p[3] + 8) / 16 - 1);
        }
    }
    return f;
}

std::vector<uint8_t> BuildFrameSetFromDescription(const std::string& jsonPath) {
    const json d = ReadJson(jsonPath);
    const fs::path base = fs::path(jsonPath).parent_path();
    // Paths in the description are relative to its own folder, not the working directory; an
    // absolute path is used as it stands.
    auto rel = [&](const std::string& p) { return (base / p).string(); };
    try {
        if (!d.is_object()) Fail("a frame-set description is a JSON object");
        const std::string formatName = d.value("format", std::string("256"));
        SpriteFormat format;
        if (formatName == "256")
            format = SpriteFormat::k256;
        else if (formatName == "16")
            format = SpriteFormat::k16;
        else if (formatName == "16a")
            format = SpriteFormat::kA16;
        else
            Fail("format '" + formatName + "' is not 16, 256 or 16a");

        std::vector<RgbaImage> images;
        // If several sources are given, the first found in the order drawn, frames, sheet is used
        // and the others are ignored.
        if (d.contains("drawn")) {
            // Frames drawn from shape lists written into the description itself.
            int n = 0;
            for (const auto& f : d["drawn"]) images.push_back(DrawPicture(f.dump(), jsonPath + ": drawn frame " + std::to_string(n++)));
        } else if (d.contains("frames")) {
            for (const auto& f : d["frames"]) images.push_back(ReadPng(rel(f.get<std::string>())));
        } else if (d.contains("sheet")) {
            const RgbaImage sheet = ReadPng(rel(d["sheet"].get<std::string>()));
            const int fw = d.value("frameWidth", 0), fh = d.value("frameHeight", 0);
            if (fw <= 0 || fh <= 0) Fail("a sheet needs frameWidth and frameHeight above 0");
            // Whole cells only: a 100 x 64 sheet with 32 x 32 cells has 3 * 2 = 6, and the 4
            // columns left over on the right are not read.
            const int cells = (sheet.width / fw) * (sheet.height / fh);
            const int count = d.value("count", cells);
            if (count < 0 || count > cells)
                Fail("count " + std::to_string(count) + " but the sheet has " + std::to_string(cells) + " cells");
            const int perRow = sheet.width / fw;
            // Cells are read row by row: with 3 a row, cell 4 starts at (32, 32). If the sheet is
            // narrower than one cell, count can only be 0 and the division by perRow is not
            // reached.
            for (int i = 0; i < count; ++i) images.push_back(sheet.Crop((i % perRow) * fw, (i / perRow) * fh, fw, fh));
        } else {
            Fail("give \"frames\", \"drawn\" or \"sheet\"");
        }

        Palette palette{};
        const std::string source = d.value("palette", std::string("auto"));
        if (source == "auto") {
            // Pointers into images, valid because that vector does not grow any more after this
            // point.
            std::vector<const RgbaImage*> all;
            for (const auto& i : images) all.push_back(&i);
            palette = PaletteFromImages(all, jsonPath);
        } else {
            palette = ReadPaletteSource(rel(source));
        }
        // A .16 set has no palette unless asked for, and asking for one makes BuildFrameSet refuse
        // it.
        const bool embed = d.value("embedPalette", format != SpriteFormat::k16);
        std::vector<SpriteFrame> frames;
        for (const auto& i : images) frames.push_back(FrameFromImage(format, i, palette));
        return BuildFrameSet(format, frames, embed ? &palette : nullptr);
    } catch (const json::exception& e) {
        Fail(jsonPath + ": " + e.what());
    } catch (const std::invalid_argument& e) {
        const std::string what = e.what();
        // Messages from drawn frames and from the automatic palette already begin with this path;
        // they are passed on as they are so it is not named twice.
        if (what.rfind(jsonPath, 0) == 0) throw;
        Fail(jsonPath + ": " + what);
    }
}

// ------------------------------------------------------------ single pictures

std::vector<uint8_t> BuildBmp24(const RgbaImage& image, const std::vector<uint8_t>* bytePlane) {
    CheckSize(image.width, image.height, "picture");
    // Fits in 32 bits thanks to CheckSize, and so do the byte counts derived from it.
    const uint32_t pixels = uint32_t(image.width) * uint32_t(image.height);
    if (bytePlane && bytePlane->size() != pixels)
        Fail("byte plane of " + std::to_string(bytePlane->size()) + " bytes for " + std::to_string(pixels) +
             " pixels");
    std::vector<uint8_t> out = BmpHeader(image.width, image.height, 24, 0, pixels * 3,
                                         bytePlane ? pixels : 0, 0);
    out.reserve(out.size() + pixels * 3 + (bytePlane ? pixels : 0));
    // Bottom row first and blue before red, as the BMP format wants. Alpha is not written.
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
    }
    // The extra plane, one byte a pixel, follows in the caller's order; its rows are not turned
    // over like the colour rows.
    if (bytePlane) out.insert(out.end(), bytePlane->begin(), bytePlane->end());
    return out;
}

std::vector<uint8_t> BuildBmp8(int32_t width, int32_t height, const std::vector<uint8_t>& indices,
                               const Palette& palette, int coloursUsed) {
    CheckSize(width, height, "picture");
    // Only this many palette entries go into the file, so the indices must stay below it. With 16
    // colours the pixels start 64 bytes after the header.
    if (coloursUsed < 1 || coloursUsed > 256) Fail("colours used " + std::to_string(coloursUsed) + " is not 1..256");
    const uint32_t pixels = uint32_t(width) * uint32_t(height);
    if (indices.size() != pixels)
        Fail(std::to_string(indices.size()) + " indices for " + std::to_string(pixels) + " pixels");
    std::vector<uint8_t> out = BmpHeader(width, height, 8, uint32_t(coloursUsed) * 4, pixels, 0,
                                         coloursUsed == 256 ? 0 : uint32_t(coloursUsed));
    out.insert(out.end(), palette.begin(), palette.begin() + coloursUsed * 4);
    for (int y = height - 1; y >= 0; --y)
        out.insert(out.end(), indices.begin() + size_t(y) * size_t(width),
                   indices.begin() + size_t(y + 1) * size_t(width));
    return out;
}

std::vector<uint8_t> BuildBmp8FromImage(const RgbaImage& image, const Palette& palette) {
    std::vector<uint8_t> indices(size_t(image.width) * size_t(image.height));
    // One finder serves the whole picture, so repeated colours are mostly answered from its table.
    // Alpha is not looked at: a transparent pixel also gets the index nearest to its stored
    // colour.
    NearestFinder nearest(palette);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            indices[size_t(y) * size_t(image.width) + size_t(x)] = uint8_t(nearest(Rgb{p[0], p[1], p[2]}));
        }
    return BuildBmp8(image.width, image.height, indices, palette);
}

std::vector<uint8_t> BuildPaletteFile(const Palette& palette, bool withHeader) {
    // One sized copy: GCC 12 at -O2 warns falsely on inserting into an empty vector.
    const size_t head = withHeader ? kBmpHeaderSize : 0;
    // The header, when asked for, is only room of the right length filled with zeros.
    // ReadPaletteSource steps over it by its size and does not look inside.
    std::vector<uint8_t> out(head + palette.size(), 0);
    std::copy(palette.begin(), palette.end(), out.begin() + std::ptrdiff_t(head));
    return out;
}

}  // namespace kit
