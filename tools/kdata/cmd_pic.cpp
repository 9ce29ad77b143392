// kdata pic: builds pictures, palettes and frame sets from PNG and JSON
// sources, prints the header of any of them, and the demo step "pictures"
// (data/graphics/pictures.json to tree/graphics), shown back through the
// game's image classes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/picture.h"
#include "platform/file.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tools/kdata/commands.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"
#include "tools/kit/unit_palette.h"

namespace kdata {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Failing to open is the one error reported here. An empty file comes back as an empty string, and
// it is then up to the parser that gets the text to reject it.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw Failure{path + ": cannot be opened"};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns a syntax error into a Failure that starts with the path, because the parser's own message
// does not know which file it was reading.
json ReadJson(const std::string& path) {
    try {
        return json::parse(ReadText(path));
    } catch (const json::exception& e) {
        throw Failure{path + ": " + e.what()};
    }
}

// A 24-bit source: a PNG, or a drawing description.
kit::RgbaImage ReadImage(const std::string& path) {
    // The extension is compared exactly, so "panel.JSON" goes to the PNG reader. The path is
    // handed on with the text so that the drawing code has a name for its source.
    if (fs::path(path).extension() == ".json") return kit::DrawPicture(ReadText(path), path);
    return kit::ReadPng(path);
}

// The word "auto" derives the palette from the image's own colours and passes what along as the
// image's name. Other values go to ReadPaletteSource, so a palette file that is really called auto
// has to be given as "./auto".
kit::Palette PaletteFor(const std::string& source, const kit::RgbaImage& image, const std::string& what) {
    if (source == "auto") return kit::PaletteFromImages({&image}, what);
    return kit::ReadPaletteSource(source);
}

// ------------------------------------------------------------ pic build / draw

int Build(const Args& a) {
    const std::string usage =
        "usage: kdata pic build bmp24 IN.png|IN.json OUT.bmp | bmp8 IN PALETTE|auto OUT.bmp | set DESC.json OUT | "
        "pal PALETTE OUT.pal [--header]";
    // a[0] is still the word "build", so two arguments are needed before a[1] can be read as the
    // kind.
    if (a.size() < 2) throw Failure{usage};
    const std::string& kind = a[1];
    // Each branch tests the exact argument count along with the kind, which is what makes the a[2]
    // to a[4] reads inside it valid. A known kind with a wrong count ends at the usage text like
    // an unknown one.
    if (kind == "bmp24" && a.size() == 4) {
        kit::WriteOutputFile(a[3], kit::BuildBmp24(ReadImage(a[2])));
    } else if (kind == "bmp8" && a.size() == 5) {
        // The image is kept in a variable because it is used twice: as the pixels to convert and,
        // with "auto", as the source of the palette.
        const kit::RgbaImage image = ReadImage(a[2]);
        kit::WriteOutputFile(a[4], kit::BuildBmp8FromImage(image, PaletteFor(a[3], image, a[2])));
    } else if (kind == "set" && a.size() == 4) {
        kit::WriteOutputFile(a[3], kit::BuildFrameSetFromDescription(a[2]));
    } else if (kind == "pal" && (a.size() == 4 || (a.size() == 5 && a[4] == "--header"))) {
        // The condition admits a fifth argument only if it is --header, so the count alone can
        // serve as the header flag in the call below.
        kit::WriteOutputFile(a[3], kit::BuildPaletteFile(kit::ReadPaletteSource(a[2]), a.size() == 5));
    } else {
        throw Failure{usage};
    }
    return 0;
}

// ------------------------------------------------------------ pic info

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    // Reads four bytes, lowest first: 0, 1, 0, 0 gives 256. The casts come before the shifts so
    // that a top byte of 128 or more does not shift into the sign bit of an int. The caller must
    // make sure that at + 3 lies inside the vector.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Summarises a loaded set. "frames" holds the count, while the list gathered in the local variable
// frames goes out as "frameSizes", one [width, height, data size] triple per frame.
json FrameSetInfo(const CGameBitmap& set, const char* format) {
    json frames = json::array();
    for (int i = 0; i < set.GetFrameCount(); ++i)
        frames.push_back({set.GetFrameWidth(i), set.GetFrameHeight(i), set.GetFrameDataSize(i)});
    return {{"format", format},
            {"frames", set.GetFrameCount()},
            {"palette", set.HasOwnPalette()},
            {"dataSize", set.GetDataSize()},
            {"frameSizes", frames}};
}

// Reads the file with the game's own reader, so what info accepts the game
// accepts.
json Info(const std::string& path) {
    // The extension alone picks the reader, and upper case does not match: "A.BMP" is refused as
    // not a picture.
    const std::string ext = fs::path(path).extension().string();
    CFile file;
    CFileException cause;
    if (!file.Open(path.c_str(), CFile::modeRead, &cause))
        throw Failure{path + ": " + CFileException::CauseText(cause.m_cause)};
    // The branches below share one convention: success assigns out, failure leaves it null and
    // puts the reason in error. The check after the chain relies on this, so a new format has to
    // follow it.
    std::string error;
    json out;
    if (ext == ".16" || ext == ".256" || ext == ".16a") {
        if (ext == ".16") {
            CSprite16 set;
            if (set.LoadFrom(file, error)) out = FrameSetInfo(set, "16");
        } else if (ext == ".256") {
            CSprite256 set;
            if (set.LoadFrom(file, error)) out = FrameSetInfo(set, "256");
        } else {
            CA16 set;
            if (set.LoadFrom(file, error)) out = FrameSetInfo(set, "16a");
        }
    } else if (ext == ".bmp") {
        std::vector<uint8_t> head(kBmpHeader, 0);
        // The header is read ahead of loading because the bit depth decides which class can take
        // the file.
        const uint32_t got = file.Read(head.data(), kBmpHeader);
        // The peek moved the file position past the header, and LoadFrom is to start at the
        // beginning of the file.
        file.Seek(0, CFile::begin);
        // Bytes 28 and 29 of a BMP hold the bits per pixel, low byte first. A file shorter than
        // the header counts as 0 bits and so goes to CBmp64k, whose LoadFrom then decides about
        // it.
        const int bits = got == kBmpHeader ? head[28] | head[29] << 8 : 0;
        if (bits == 8) {
            CBmp256 picture;
            if (picture.LoadFrom(file, error))
                out = {{"format", "bmp8"},
                       {"width", picture.GetFrameWidth(0)},
                       {"height", picture.GetFrameHeight(0)},
                       {"coloursUsed", U32(head, 46)}};
        } else {
            CBmp64k picture;
            if (picture.LoadFrom(file, error)) {
                // Widened before multiplying, so that a large width times height cannot overflow
                // an int. bytePlane below is true when the file has room for four bytes per pixel
                // after the header: a 100x50 picture needs 20000 bytes plus the header.
                const uint64_t pixels = uint64_t(picture.GetFrameWidth(0)) * uint64_t(picture.GetFrameHeight(0));
                out = {{"format", "bmp24"},
                       {"width", picture.GetFrameWidth(0)},
                       {"height", picture.GetFrameHeight(0)},
                       {"bitCount", bits},
                       {"bytePlane", file.GetLength() >= kBmpHeader + pixels * 4}};
            }
        }
    } else if (ext == ".pal") {
        // A palette file is judged by its length alone. 1024 bytes are one palette, 1078 one
        // palette behind a BMP header, 16384 sixteen palettes without a header; 0 or 1500 bytes
        // are an error. The single-palette sizes are tested first because the last test would also
        // accept 1024.
        const uint64_t n = file.GetLength();
        if (n == 1024 || n == 1024 + kBmpHeader)
            out = {{"format", "pal"}, {"bytes", n}, {"header", n != 1024}, {"palettes", 1}};
        else if (n > 0 && n % 1024 == 0)
            out = {{"format", "pal"}, {"bytes", n}, {"header", false}, {"palettes", n / 1024}};
        else
            error = std::to_string(n) + " bytes is no palette file (1024, 1078 or a multiple of 1024)";
    } else {
        throw Failure{path + ": not a picture, frame set or palette (.16 .256 .16a .bmp .pal)"};
    }
    // Catches a failed load from whichever branch ran, and adds the path that the reader's reason
    // may lack.
    if (out.is_null()) throw Failure{path + ": " + error};
    out["file"] = path;
    return out;
}

// Dispatches on a[0]. The picture kit reports bad input as std::invalid_argument and file access
// as CFileException; both become Failure here, so the functions above need not catch them. A
// command that matches no form falls through to the usage text after the try block.
int RunPic(const Args& a) {
    try {
        if (!a.empty() && a[0] == "build") return Build(a);
        if (a.size() == 3 && a[0] == "draw") {
            // DrawPicture is called directly instead of through ReadImage, so the source is read
            // as a drawing description whatever its extension.
            kit::WritePng(a[2], kit::DrawPicture(ReadText(a[1]), a[1]));
            return 0;
        }
        if (a.size() == 2 && a[0] == "info") {
            std::printf("%s\n", Info(a[1]).dump().c_str());
            return 0;
        }
    } catch (const std::invalid_argument& e) {
        throw Failure{e.what()};
    } catch (const CFileException& e) {
        throw Failure{e.what()};
    }
    throw Failure{"usage: kdata pic build ... | pic draw DRAWING.json OUT.png | pic info FILE"};
}

// ------------------------------------------------------------ demo step

struct Demo {
    std::string source;  // data/graphics
    std::string out;     // tree/graphics

    // Source paths in pictures.json are relative to the graphics directory, and this is where they
    // become real paths.
    std::string In(const std::string& rel) const { return source + "/" + rel; }
    void Write(const std::string& rel, const std::vector<uint8_t>& bytes) const { kit::WriteOutputFile(out + "/" + rel, bytes); }
};

// A bevelled panel: light top-left edge, dark bottom-right, a grain.
kit::RgbaImage Panel(int w, int h, const std::string& colour, const std::string& where) {
    // Composes a drawing description in memory instead of painting pixels, so panels go through
    // the same DrawPicture as drawings from files. The edges are strips two pixels thick: for a
    // 100x40 panel the bottom one starts at y 38 and the right one at x 98. They are listed after
    // the fill so that they lie over it.
    const json d = {{"size", {w, h}},
                    {"background", "#000000"},
                    {"shapes",
                     {{{"rect", {0, 0, w, h}}, {"fill", colour}, {"grain", 6}},
                      {{"rect", {0, 0, w, 2}}, {"fill", "#ffffff"}, {"alpha", 90}},
                      {{"rect", {0, 0, 2, h}}, {"fill", "#ffffff"}, {"alpha", 90}},
                      {{"rect", {0, h - 2, w, 2}}, {"fill", "#000000"}, {"alpha", 120}},
                      {{"rect", {w - 2, 0, 2, h}}, {"fill", "#000000"}, {"alpha", 120}}}}};
    return kit::DrawPicture(d.dump(), where);
}

// Tile t of a column: the source turned cyclically, so the 16 tiles differ.
kit::RgbaImage TileColumn(const kit::RgbaImage& tile, int tiles, int variant) {
    // The result is as wide as the source and holds the tiles stacked from top to bottom, tile 0
    // first.
    kit::RgbaImage column(tile.width, tile.height * tiles);
    for (int t = 0; t < tiles; ++t) {
        // The shift grows with the tile number, and variant sets the four pictures of a kind
        // apart. With variant 0, tile 1 is shifted by 11 across and 7 down; with variant 1, by 16
        // and 10. The remainder keeps the shift inside the source, which must not be empty: on a
        // 64 pixel wide tile, tile 6 gets 66 - 64 = 2.
        const int dx = (t * 11 + variant * 5) % tile.width, dy = (t * 7 + variant * 3) % tile.height;
        // Source coordinates wrap at the edges, so what leaves one side of the tile comes back in
        // on the other and no pixel is lost. The four bytes copied are one RGBA pixel.
        for (int y = 0; y < tile.height; ++y)
            for (int x = 0; x < tile.width; ++x)
                std::copy_n(tile.At((x + dx) % tile.width, (y + dy) % tile.height), 4,
                            column.At(x, t * tile.height + y));
    }
    return column;
}

// The minimap's colour table: column 4 x kind + picture, row the tile in
// that picture, each cell the mean colour of its tile.
constexpr int kMiniMapColumns = 128, kMiniMapRows = 16;

// Fills column x of the table from one picture, row t from tile t. The column must be made of
// equally high tiles, since the tile height is derived by dividing its height by tiles.
void PutMeanColours(const kit::RgbaImage& column, int tiles, int x, kit::RgbaImage& table) {
    const int h = column.height / tiles;
    // Stops at the table's last row, so a column with more tiles than the table has rows leaves
    // the rest out.
    for (int t = 0; t < tiles && t < table.height; ++t) {
        uint64_t sum[3] = {0, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int cx = 0; cx < column.width; ++cx)
                for (int c = 0; c < 3; ++c) sum[c] += column.At(cx, t * h + y)[c];
        const uint64_t n = uint64_t(column.width) * uint64_t(h);
        uint8_t* cell = table.At(x, t);
        // Adding half the divisor rounds to the nearest value instead of down: a sum of 11 over 4
        // pixels gives (11 + 2) / 4 = 3, where plain division would give 2.
        for (int c = 0; c < 3; ++c) cell[c] = uint8_t((sum[c] + n / 2) / n);
        cell[3] = 255;
    }
}

void BuildTerrain(const Demo& d, const json& t) {
    // The dirt comes first because its column is needed again for the palette of each terrain kind
    // below.
    const kit::RgbaImage dirtTile = kit::ReadPng(d.In(t.at("dirt").get<std::string>()));
    const kit::RgbaImage dirt = TileColumn(dirtTile, 4, 0);
    d.Write("terrain/dirt.bmp", kit::BuildBmp8FromImage(dirt, kit::PaletteFromImages({&dirt}, "dirt")));
    const json& kinds = t.at("kinds");
    // Four columns per kind in 128 columns leave room for 32 kinds. Without this check, a 33rd
    // kind would write cells beyond the right edge of the table.
    if (kinds.size() * 4 > size_t(kMiniMapColumns)) throw std::invalid_argument("more terrain kinds than the minimap holds");
    kit::RgbaImage table(kMiniMapColumns, kMiniMapRows);
    // Gives the whole table full alpha up front, including the columns that no kind reaches when
    // there are fewer than 32.
    for (int y = 0; y < kMiniMapRows; ++y)
        for (int x = 0; x < kMiniMapColumns; ++x) table.At(x, y)[3] = 255;
    for (size_t k = 0; k < kinds.size(); ++k) {
        const std::string src = d.In(kinds[k].get<std::string>());
        const kit::RgbaImage tile = kit::ReadPng(src);
        // One palette per kind: picture 0 gives it to all four. The dirt's
        // colours come first, so dirt.bmp's indices mean them in every kind.
        const kit::Palette palette = kit::PaletteFromImages({&dirt, &tile}, src);
        for (int j = 0; j < 4; ++j) {
            char name[40];
            // Sixteen pictures share one tile number, four kinds with four pictures each. Kind k =
            // 5 with j = 2 becomes tile2-06.bmp, since 5 / 4 + 1 = 2 and 4 * (5 % 4) + 2 = 6.
            std::snprintf(name, sizeof name, "terrain/tile%d-%02d.bmp", int(k / 4 + 1), int(4 * (k % 4) + size_t(j)));
            const kit::RgbaImage column = TileColumn(tile, 16, j);
            d.Write(name, kit::BuildBmp8FromImage(column, palette));
            // The same pair of numbers gives the minimap column: k = 5 and j = 2 fill column 22.
            // The 16 tiles of the picture match the table's 16 rows.
            PutMeanColours(column, 16, int(4 * k) + j, table);
        }
    }
    // Written after the loop, when the kinds have all put their colours into the table.
    d.Write("interface/minimapdata.bmp", kit::BuildBmp24(table));
}

// The base palette with a ramp of the side's colour at first..first+15;
// entry first+4 is the colour itself.
kit::Palette SidePalette(const kit::Palette& base, int first, kit::Rgb side) {
    kit::Palette p = base;
    for (int i = 0; i < 16; ++i) {
        // The factor runs from 4/8 at i = 0 through 8/8 at i = 4 to 19/8 at i = 15. A channel of
        // 200 gives 100, 200 and then 475, which is capped at 255 because the cast to a byte would
        // otherwise wrap it round to a wrong shade.
        auto scale = [&](int c) { return uint8_t(std::min(255, c * (i + 4) / 8)); };
        kit::SetPaletteEntry(p, first + i, kit::Rgb{scale(side.r), scale(side.g), scale(side.b)});
    }
    return p;
}

// Draws a single pixel with the string as background and reads it back. This way a colour in
// pictures.json is understood exactly as in a drawing, with no second parser to keep in step.
kit::Rgb Colour(const std::string& s) {
    const kit::RgbaImage one = kit::DrawPicture(json{{"size", {1, 1}}, {"background", s}}.dump(), s);
    return kit::Rgb{one.rgba[0], one.rgba[1], one.rgba[2]};
}

// The 16 side palettes of the unit kinds, for human.pal (written once the
// units' colours are in).
std::vector<uint8_t> BuildSidePalettes(const Demo& d, const json& s) {
    const kit::Palette base = kit::ReadPaletteSource(d.In(s.at("base").get<std::string>()));
    const int first = s.at("first").get<int>();
    const json& sides = s.at("sides");
    // The number is fixed at 16 because BuildPictures passes the result on to UnitPaletteColours
    // together with that same count.
    if (sides.size() != 16) throw Failure{d.In("pictures.json") + ": sidePalettes needs 16 sides"};
    std::vector<uint8_t> all;
    for (const auto& side : sides) {
        const kit::Palette p = SidePalette(base, first, Colour(side.get<std::string>()));
        // The palettes are joined in the order of the list, so a side's place in "sides" is its
        // place in the file. Reordering the list gives the sides other colours.
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// A staff held out from the body towards the direction (0 up, then
// clockwise in sixteenths of a turn), so each direction looks different and
// a frame drawn for the wrong direction shows.
kit::SpriteFrame WithFacing(kit::SpriteFrame f, int direction16, int16_t colour) {
    // One step is an eighth of pi, so direction 4 is a quarter turn and points right, and
    // direction 8 points down.
    const double angle = direction16 * 3.14159265358979 / 8;
    const double cx = f.width / 2.0, cy = f.height / 2.0;
    // The shorter half of the frame less one pixel. This keeps the staff at least one pixel from
    // the left and top edges, which is why the loop tests only the right and bottom ones. In a
    // frame so small that reach is under 2, no staff is drawn.
    const double reach = std::min(f.width, f.height) / 2.0 - 1;
    // Half-pixel steps leave no gaps after rounding, whatever the angle. Starting at 2 keeps the
    // middle of the body free.
    for (double t = 2; t <= reach; t += 0.5) {
        // The cosine is subtracted because rows count downwards, so direction 0 goes towards row
        // 0.
        const int x = int(std::lround(cx + t * std::sin(angle))), y = int(std::lround(cy - t * std::cos(angle)));
        // The staff is one pixel wide, but its tip is a 2x2 block: the extra three pixels are set
        // only while t + 1 exceeds reach. In a 32x32 frame reach is 15, so the tip starts at t =
        // 14.5.
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                if (x + dx < f.width && y + dy < f.height && (t + 1 > reach || (dx == 0 && dy == 0)))
                    f.At(x + dx, y + dy) = colour;
    }
    return f;
}

// A unit's two sets: its figure in the standing figures' layout, the second
// set the same frames as flat shadows. Magenta marks the side colour.
// A unit kind drawn from a picture. Without side palettes its colours are
// the nearest of its own palette; with them, the entries daylight shows
// nearest (which the colours may add to the unit palettes).
void BuildUnit(const Demo& d, const json& u, int sideIndex, kit::UnitPaletteColours* unitColours) {
    const std::string src = d.In(u.at("image").get<std::string>());
    const kit::RgbaImage image = kit::ReadPng(src);
    const kit::Palette base = kit::ReadPaletteSource(d.In(u.at("palette").get<std::string>()));
    // Pixels skipped as transparent in the loop below keep the value that the new frame starts
    // with.
    kit::SpriteFrame figure(image.width, image.height);
    kit::NearestFinder nearest(base, 1);
    // A null unitColours means there are no side palettes, and the unit's own palette is searched.
    // Otherwise the shared object picks the entry and may add the colour, so this call can change
    // what Sides() returns later.
    const auto index = [&](kit::Rgb c) { return int16_t(unitColours ? (*unitColours)(c) : nearest(c)); };
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            // Palette frames have no partial transparency, so alpha is cut at half: 127 is left
            // out, 128 is drawn fully.
            if (p[3] < 128) continue;
            // The limits leave some room around pure magenta: 230, 40, 230 still counts as side
            // colour, while 200, 0, 200 does not, as red and blue must exceed 200.
            const bool side = p[0] > 200 && p[1] < 60 && p[2] > 200;
            // Side pixels skip the colour search and take the fixed entry, so the same frame shows
            // a different colour under each side's palette.
            figure.At(x, y) = side ? int16_t(sideIndex) : index(kit::Rgb{p[0], p[1], p[2]});
        }
    // The staff's yellow goes through the same lookup as the figure's pixels, so it too is an
    // index that suits the palette in use.
    const int16_t staff = index(kit::Rgb{250, 230, 40});
    auto facing = [&](const kit::SpriteFrame& f, int direction16) { return WithFacing(f, direction16, staff); };
    const std::vector<kit::SpriteFrame> frames = kit::StandingFigureFrames(figure, facing);
    const std::string out = u.at("out").get<std::string>();
    d.Write(out + ".256", kit::BuildFrameSet(kit::SpriteFormat::k256, frames, nullptr));
    // "Smoothing" draws the second set translucent over the body and takes
    // its outline for the soft shadow: the body again, or it would halve
    // every colour.
    d.Write(out + "b.256", kit::BuildFrameSet(kit::SpriteFormat::k256, frames, nullptr));
}

void BuildPictures(const std::string& dataDir, const std::string& outDir) {
    const Demo d{dataDir + "/graphics", outDir + "/tree/graphics"};
    const json m = ReadJson(d.In("pictures.json"));
    // A missing key or a wrong type further down throws from the JSON library, and the handlers
    // below name pictures.json. Outputs written before the error stay on disk.
    try {
        // The lists are optional: value() gives an empty array when the key is absent, so the loop
        // does nothing.
        for (const auto& p : m.value("panels", json::array())) {
            const auto size = p.at("size");
            d.Write(p.at("out").get<std::string>(),
                    kit::BuildBmp24(Panel(size.at(0).get<int>(), size.at(1).get<int>(), p.at("colour").get<std::string>(),
                                          p.at("out").get<std::string>())));
        }
        for (const auto& p : m.value("pictures", json::array()))
            d.Write(p.at("out").get<std::string>(), kit::BuildBmp24(ReadImage(d.In(p.at("image").get<std::string>()))));
        // Pictures of main.res (the start-up picture), under tree/main/graphics.
        const Demo mainTree{d.source, outDir + "/tree/main/graphics"};
        for (const auto& p : m.value("mainPictures", json::array()))
            mainTree.Write(p.at("out").get<std::string>(),
                           kit::BuildBmp24(ReadImage(mainTree.In(p.at("image").get<std::string>()))));
        for (const auto& s : m.value("sets", json::array()))
            d.Write(s.at("out").get<std::string>(),
                    kit::BuildFrameSetFromDescription(d.In(s.at("description").get<std::string>())));
        // m is const, and looking up an absent key with [] is not allowed there, so contains() has
        // to come first.
        if (m.contains("terrain")) BuildTerrain(d, m["terrain"]);
        // Stays null without "sidePalettes", which is how BuildUnit learns to use each unit's own
        // palette.
        std::unique_ptr<kit::UnitPaletteColours> unitColours;
        if (m.contains("sidePalettes")) {
            const json& s = m["sidePalettes"];
            // The side ramps start at "first"; the entries below are every side's.
            unitColours = std::make_unique<kit::UnitPaletteColours>(BuildSidePalettes(d, s), 1,
                                                                    s.at("first").get<int>() - 1, 16);
        }
        // The 4 belongs to SidePalette, where entry first + 4 is the side's colour unscaled.
        // Changing the ramp there means changing it here too.
        const int sideIndex = m.contains("sidePalettes") ? m["sidePalettes"].at("first").get<int>() + 4 : 1;
        for (const auto& u : m.value("units", json::array())) BuildUnit(d, u, sideIndex, unitColours.get());
        // Must follow the units loop, because BuildUnit may still add colours; written earlier,
        // the palettes would lack entries that the frames refer to.
        if (unitColours) d.Write(m["sidePalettes"].at("out").get<std::string>(), unitColours->Sides());
    } catch (const json::exception& e) {
        throw Failure{d.In("pictures.json") + ": " + e.what()};
    } catch (const std::invalid_argument& e) {
        throw Failure{e.what()};
    }
}

// Returns paths relative to root with forward slashes. A root that does not exist gives an empty
// list, since the error code form of is_directory does not throw.
std::vector<std::string> FilesUnder(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
    // Directory iteration has no defined order, so sorting is what keeps the printed list the same
    // from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// Loads one made file through the game's class for it; null for files
// that are not pictures (registries, fonts' width files).
std::unique_ptr<CGameBitmap> LoadAsGame(const std::string& rel, std::string& kind) {
    // Builds the name the game uses, with backslashes: "interface/minimapdata.bmp" becomes
    // "graphics\interface\minimapdata.bmp".
    std::string game = "graphics\\" + rel;
    std::replace(game.begin(), game.end(), '/', '\\');
    const std::string ext = fs::path(rel).extension().string();
    // The comma sets kind before the object is made, so kind is filled in exactly when a picture
    // is returned.
    if (ext == ".256") return kind = "CSprite256", std::make_unique<CSprite256>(game.c_str());
    if (ext == ".16a") return kind = "CA16", std::make_unique<CA16>(game.c_str());
    if (ext == ".16") return kind = "CSprite16", std::make_unique<CSprite16>(game.c_str());
    if (ext == ".bmp") {
        CResFile probe;
        uint8_t head[30] = {};
        // The first 30 bytes reach just past the bit depth at offset 28. If the probe cannot be
        // opened or is too short, the file is handed to CBmp64k.
        if (probe.Open(game.c_str(), CFile::modeRead) && probe.Read(head, 30) == 30 && head[28] == 8)
            return kind = "CBmp256", std::make_unique<CBmp256>(game.c_str());
        return kind = "CBmp64k", std::make_unique<CBmp64k>(game.c_str());
    }
    return nullptr;
}

void ShowPictures(const std::string& outDir) {
    // While this handler is in place, a fatal load error becomes a Failure that ends the step. The
    // previous handler must come back on each way out, hence the resets in both catch blocks and
    // after them.
    const FatalLoadHandler previous = SetFatalLoadHandler([](const std::string& text) { throw Failure{text}; });
    try {
        // Reset comes first, so that the search directory and the archive added next are not
        // dropped again.
        g_resourceManager.Reset();
        AddSearchDirectory(outDir.c_str());
        MountArchive("graphics");
        size_t shown = 0;
        // The names come from the tree on disk, but the contents are opened by game name through
        // the resource manager.
        for (const std::string& rel : FilesUnder(outDir + "/tree/graphics")) {
            if (rel.rfind("font", 0) == 0) continue;  // the fonts step shows those
            std::string kind;
            const auto image = LoadAsGame(rel, kind);
            // No image class fits. Palettes are checked by opening them and reading their length;
            // other files are passed over without being counted.
            if (!image) {
                if (fs::path(rel).extension() == ".pal") {
                    CResFile pal;
                    CFileException cause;
                    const std::string game = "graphics\\" + rel;
                    if (!pal.Open(game.c_str(), CFile::modeRead, &cause))
                        throw Failure{game + ": " + FileExceptionText(cause)};
                    std::printf("  %-40s palette file, %u bytes\n", rel.c_str(), unsigned(pal.GetLength()));
                    ++shown;
                }
                continue;
            }
            // The two kinds are named so that their sets print in this form even with a frame
            // count of 0. Other images print as plain pictures when they report no frames.
            if (image->GetFrameCount() > 0 || kind == "CSprite256" || kind == "CA16")
                std::printf("  %-40s %-10s %3d frames, first %dx%d%s\n", rel.c_str(), kind.c_str(),
                            image->GetFrameCount(), image->GetFrameWidth(0), image->GetFrameHeight(0),
                            image->HasOwnPalette() ? ", with palette" : "");
            else
                std::printf("  %-40s %-10s %dx%d\n", rel.c_str(), kind.c_str(), image->GetFrameWidth(0),
                            image->GetFrameHeight(0));
            ++shown;
        }
        std::printf("  %zu pictures, frame sets and palettes read back\n", shown);
    } catch (const CFileException& e) {
        SetFatalLoadHandler(previous);
        throw Failure{e.what()};
    } catch (...) {
        SetFatalLoadHandler(previous);
        throw;
    }
    SetFatalLoadHandler(previous);
}

// This help line is separate from the usage texts in Build and RunPic, so a new subcommand or file
// type has to be added in each place.
const Registrar kPicCommand{Command{
    "pic",
    "pic build bmp24|bmp8|set|pal ... | pic draw DRAWING.json OUT.png | pic info FILE (.16 .256 .16a .bmp .pal)",
    &RunPic}};
const Registrar kPicStep{DemoStep{500, "pictures", &BuildPictures, &ShowPictures}};

}  // namespace
}  // namespace kdata
