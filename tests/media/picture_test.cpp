// Image classes against files made by the data kit: frame sets, 24- and
// 8-bit pictures, their row orders, the fatal load error, and a table of
// damaged files that must be refused with their name, never read past.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/blit.h"
#include "media/picture.h"
#include "media/pixel_format.h"
#include "media/video.h"
#include "platform/file.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/golden.h"
#include "tests/support/log_capture.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"

namespace {

using kit::SpriteFormat;
using kit::SpriteFrame;
using res_test::TempDir;

// Writes picture files with the kit into a temporary directory, loads them through the image
// classes and compares sizes, frame data, palettes and drawn pixels with what went in. Frame codes
// are checked by Decode, a separate reading of the code rules. The fixture replaces the fatal load
// handler with one that collects messages, so a refused load returns to the test with an empty
// image. Tests that draw first call Target, which aims the global render target and clip rectangle
// at a cleared buffer. Damaged files come from good ones patched or cut, or from frames with bad
// codes.
const PixelFormat k565 = PixelFormat::FromMasks(kRgb565Masks[0], kRgb565Masks[1], kRgb565Masks[2]);


// Entry 40 is red 40, green 215 and blue 280 - 256 = 24. Red equals the index, so no two entries
// are alike, though neighbours such as 8 and 9 pack to the same 565 pixel.
kit::Palette TestPalette() {
    kit::Palette p{};
    for (int i = 0; i < 256; ++i) kit::SetPaletteEntry(p, i, kit::Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    return p;
}

// Decodes a frame by the code rules the blitters follow: -1 where nothing
// is drawn; .16a pixels come back as level << 8 | index.
std::vector<int> Decode(SpriteFormat format, int w, int h, const uint8_t* d, size_t n) {
    // Skips only move the position, so pixels they pass over keep -1, the value a transparent
    // SpriteFrame pixel has too. Rows after the last code stay -1 in the same way.
    std::vector<int> out(size_t(w) * size_t(h), -1);
    int row = 0, col = 0;
    size_t pos = 0;
    // Does not check col against the width, so the codes given to Decode must end their runs
    // within the row.
    auto put = [&](int v) { out[size_t(row) * size_t(w) + size_t(col++)] = v; };
    while (pos < n && row < h) {
        if (format == SpriteFormat::kA16) {
            // Codes and pixels of a .16a frame are little-endian 16-bit words. Bit 14 marks a row
            // skip and is tested first, bit 15 marks a column skip, and any other word counts the
            // pixel words that follow.
            const int c = d[pos] | d[pos + 1] << 8;
            pos += 2;
            if (c & 0x4000) {
                // A skip that reaches the bottom ends the frame: at row 5 of 7, skipping 2 rows
                // leaves nothing to decode.
                if ((c & 0x3FFF) >= h - row) break;
                row += c & 0x3FFF;
            } else if (c & 0x8000) {
                col += c & 0x3FFF;
            } else {
                for (int i = 0; i < c; ++i, pos += 2) {
                    const int word = d[pos] | d[pos + 1] << 8;
                    // The level sits in bits 9 to 12 and the index in bits 1 to 8: 0x120A gives
                    // level 9 and index 5, returned as 0x0905.
                    put((word >> 9 & 15) << 8 | (word >> 1 & 0xFF));
                }
            }
        } else {
            // Byte codes carry a six-bit count, so one code covers at most 63 pixels or rows. From
            // 0x80 up they skip columns, from 0x40 to 0x7F rows, and below 0x40 they start a
            // literal run.
            const int c = d[pos++];
            if (c >= 0x80) {
                col += c & 0x3F;
            } else if (c >= 0x40) {
                if ((c & 0x3F) >= h - row) break;
                row += c & 0x3F;
            } else if (format == SpriteFormat::k256) {
                for (int i = 0; i < c; ++i) put(d[pos++]);
            } else {
                // Here c counts bytes, each holding up to two pixels, low half first. A zero high
                // half closes the run after one pixel, which allows odd lengths; it also means
                // colour 0 can be stored only in a low half.
                for (int i = 0; i < c; ++i) {
                    const uint8_t b = d[pos++];
                    put(b & 15);
                    if ((b >> 4) == 0) break;
                    put(b >> 4);
                }
            }
        }
        // The codes have no end-of-row mark. A row ends when its runs and skips add up to the
        // width: for width 10, three pixels and a skip of 7 move on to the next row.
        if (col >= w) {
            col = 0;
            ++row;
        }
    }
    return out;
}

// A frame with opaque runs, holes, a transparent row in the middle and
// transparent rows at the bottom, wider than one run.
SpriteFrame ShapeFrame(int w, int h, int maxValue) {
    SpriteFrame f(w, h);
    for (int y = 0; y < h; ++y) {
        // With h = 7 this leaves rows 0, 1, 3 and 4 to draw on. With h = 1 the second test holds
        // for row 0, so the frame is wholly transparent.
        if (y == 2 || y >= h - 2) continue;
        for (int x = 0; x < w; ++x)
            if ((x + y) % 9 != 0 && x < w - (y % 3)) f.At(x, y) = int16_t((x * 5 + y) % (maxValue + 1));
    }
    return f;
}

// Gives each test a directory to load from, a record of fatal load messages and a buffer to draw
// into.
class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_resourceManager.Reset();
        g_foldFileNames = 1;
        AddSearchDirectory(dir.Path().c_str());
        // The handler captures this fixture, so TearDown must put the previous one back before the
        // object goes away.
        previous = SetFatalLoadHandler([this](const std::string& text) { fatal.push_back(text); });
        g_pixelFormat = k565;
    }
    void TearDown() override {
        SetFatalLoadHandler(previous);
        g_resourceManager.Reset();
        // The target may point into the fixture's buffer or into a picture local to the test,
        // neither of which lasts beyond it.
        g_renderTarget = {};
        g_clipRect = {0, 0, 0, 0};
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) { dir.Write(name, bytes); }

    // Points the render target at a cleared 16-bit buffer.
    void Target(int w, int h) {
        // The assignment can move the buffer, so the global target is set again after it on each
        // call. The pitch is in bytes, two for each pixel.
        target.assign(size_t(w) * size_t(h), 0);
        g_renderTarget = RenderTarget{h, w, w * 2, reinterpret_cast<uint8_t*>(target.data())};
        g_clipRect = ClipRect{0, 0, w, h};
    }

    TempDir dir;
    FatalLoadHandler previous;
    std::vector<std::string> fatal;
    std::vector<uint16_t> target;
};

TEST_F(PictureTest, FrameSetsRoundTripThroughTheReaders) {
    const kit::Palette palette = TestPalette();
    // The .16 case stops at colour 15 because a pixel there has only four bits.
    const struct {
        const char* name;
        SpriteFormat format;
        int maxValue;
        bool withPalette;
    } cases[] = {
        {"set.256", SpriteFormat::k256, 255, true},
        {"plain.256", SpriteFormat::k256, 255, false},
        {"glyphs.16", SpriteFormat::k16, 15, false},
        {"alpha.16a", SpriteFormat::kA16, 255, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Besides two shaped frames there are two with no opaque pixel: the 3 x 1 one, whose only
        // row ShapeFrame leaves out, and the untouched 5 x 4 one. The 130-pixel width needs more
        // than one code to cross an empty row.
        std::vector<SpriteFrame> frames = {ShapeFrame(70, 7, c.maxValue), ShapeFrame(3, 1, c.maxValue),
                                           SpriteFrame(5, 4), ShapeFrame(130, 5, c.maxValue)};
        if (c.format == SpriteFormat::kA16)
            for (auto& f : frames) {
                // A .16a frame needs one level for each pixel, and i % 16 runs through all sixteen
                // of them.
                f.levels.resize(f.pixels.size());
                for (size_t i = 0; i < f.levels.size(); ++i) f.levels[i] = uint8_t(i % 16);
            }
        Write(c.name, kit::BuildFrameSet(c.format, frames, c.withPalette ? &palette : nullptr));

        std::unique_ptr<CGameBitmap> set;
        if (c.format == SpriteFormat::k16)
            set = std::make_unique<CSprite16>(c.name);
        else if (c.format == SpriteFormat::kA16)
            set = std::make_unique<CA16>(c.name);
        else
            set = std::make_unique<CSprite256>(c.name);
        ASSERT_TRUE(fatal.empty()) << fatal[0];
        ASSERT_EQ(set->GetFrameCount(), int(frames.size()));
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const SpriteFrame& f = frames[i];
            ASSERT_EQ(set->GetFrameWidth(int(i)), f.width);
            ASSERT_EQ(set->GetFrameHeight(int(i)), f.height);
            const auto decoded = Decode(c.format, f.width, f.height, set->GetFrameData(int(i)),
                                        size_t(set->GetFrameDataSize(int(i))));
            for (size_t p = 0; p < f.pixels.size(); ++p) {
                int expected = f.pixels[p];
                // Puts the level where Decode puts it; transparent pixels stay at -1.
                if (expected >= 0 && c.format == SpriteFormat::kA16) expected |= f.levels[p] << 8;
                ASSERT_EQ(decoded[p], expected) << "pixel " << p;
            }
        }
        EXPECT_EQ(set->HasOwnPalette(), c.withPalette);
        if (c.withPalette) {
            ASSERT_NE(set->GetRawPalette(), nullptr);
            EXPECT_EQ(std::memcmp(set->GetRawPalette(), palette.data(), 1024), 0);
        } else if (c.format == SpriteFormat::k16) {
            // A .16 set has no raw palette at all, so there is nothing to build a ramp from and
            // BuildPalette must refuse.
            EXPECT_EQ(set->GetRawPalette(), nullptr);
            LogCapture log;
            EXPECT_FALSE(set->BuildPalette(1, kRampPlain, false));
        }
    }
}

// A .256 set without a palette: the raw palette is the block's last 1024
// bytes (frame data, not colours), and only a set shorter than that has none.
TEST_F(PictureTest, PaletteLessSetReadsItsLastBytes) {
    // By the code rules 0x7F is a skip of 63 rows, which ends a one-row frame at once. The 127
    // bytes after it are never drawn and serve as known filler.
    std::vector<uint8_t> literal = {0x7F};
    for (int i = 0; i < 127; ++i) literal.push_back(uint8_t(i));
    // Ten frames of 12 + 128 bytes make 1400, enough for a raw palette of 1024 bytes to be taken
    // from the end. The small set has 12 + 1 + 4 = 17 bytes, so it gets none.
    const std::vector<kit::EncodedFrame> big(10, kit::EncodedFrame{127, 1, literal});
    Write("big.256", kit::BuildFrameSet(big, nullptr));
    Write("small.256", kit::BuildFrameSet({{2, 1, {0x82}}}, nullptr));

    CSprite256 set("big.256");
    ASSERT_TRUE(fatal.empty());
    // A 12-byte header stands before each frame's data, so the block starts 12 bytes ahead of
    // frame 0's.
    const uint8_t* block = set.GetFrameData(0) - 12;
    ASSERT_EQ(set.GetRawPalette(), block + set.GetDataSize() - 1024);
    EXPECT_FALSE(set.HasOwnPalette()) << "frames are no palette";
    ASSERT_TRUE(set.BuildPalette(1, kRampPlain, false));
    // Building a ramp needs only a raw palette, not one the set owns, so these entries are frame
    // bytes read as blue, green and red.
    const uint8_t* raw = set.GetRawPalette();
    for (int i : {0, 100, 255})
        EXPECT_EQ(set.GetPalette().GetRow(0)[i], g_pixelFormat.Pack(raw[i * 4 + 2], raw[i * 4 + 1], raw[i * 4]));

    CSprite256 small("small.256");
    ASSERT_TRUE(fatal.empty());
    EXPECT_EQ(small.GetRawPalette(), nullptr);
    LogCapture log;
    EXPECT_FALSE(small.BuildPalette(1, kRampPlain, false));
}

TEST_F(PictureTest, FrameSetLayoutInMemory) {
    // 10 x 2 in 7 bytes: 3 pixels and a skip, then two skips.
    const std::vector<uint8_t> seven = {0x03, 1, 2, 3, 0x87, 0x81, 0x89};
    const std::vector<kit::EncodedFrame> frames = {{10, 2, seven}, {1, 1, {0x01, 9}}, {2, 1, {0x82}}};
    const kit::Palette palette = TestPalette();
    Write("with.256", kit::BuildFrameSet(frames, &palette));
    Write("without.256", kit::BuildFrameSet(frames, nullptr));

    CSprite256 with("with.256");
    CSprite256 without("without.256");
    ASSERT_TRUE(fatal.empty());
    for (CSprite256* s : {&with, &without}) {
        ASSERT_EQ(s->GetFrameCount(), 3);
        // The distance is frame 0's 7 data bytes plus the 12-byte header of frame 1.
        EXPECT_EQ(s->GetFrameData(1) - s->GetFrameData(0), 19);
    }
    // The palette sits at the end of the block, the frames at its start.
    EXPECT_EQ(with.GetDataSize(), 12 * 3 + 7 + 2 + 1 + 4);
    // The size counts headers, frame data and the 4-byte trailer, 50 bytes here, but not the
    // palette. An embedded palette therefore starts right at that offset, and both sets report the
    // same size.
    EXPECT_EQ(with.GetRawPalette() - (with.GetFrameData(0) - 12), with.GetDataSize());
    EXPECT_EQ(without.GetDataSize(), with.GetDataSize());

    CSprite256 copy(with);
    // The copy must have a block of its own, with its palette pointer moved to it. Comparing
    // offsets inside each block catches a pointer still aimed at the original.
    EXPECT_NE(copy.GetFrameData(2), with.GetFrameData(2));
    EXPECT_EQ(copy.GetFrameData(2)[0], 0x82);
    EXPECT_EQ(copy.GetRawPalette() - copy.GetFrameData(0), with.GetRawPalette() - with.GetFrameData(0));
    // Frames the set does not have are empty, not read.
    EXPECT_EQ(with.GetFrameWidth(3), 0);
    EXPECT_EQ(with.GetFrameWidth(-1), 0);
}

TEST_F(PictureTest, TwentyFourBitRowsAreStoredBottomUp) {
    // 2 x 2: 12 pixel bytes right after the header, bottom row first.
    std::vector<uint8_t> file(54, 0);
    // Only the signature, the width at 18 and the height at 22 are set, and the other header bytes
    // stay zero. Rows are 6 bytes with no padding to a multiple of four, which is how this reader
    // expects them.
    file[0] = 'B';
    file[1] = 'M';
    file[18] = 2;
    file[22] = 2;
    const uint8_t bottomLeft[3] = {0, 0, 255}, bottomRight[3] = {0, 255, 0};
    const uint8_t topLeft[3] = {255, 0, 0}, topRight[3] = {255, 255, 255};
    for (const uint8_t* p : {bottomLeft, bottomRight, topLeft, topRight}) file.insert(file.end(), p, p + 3);
    Write("quad.bmp", file);

    CBmp64k quad("quad.bmp");
    ASSERT_TRUE(fatal.empty());
    ASSERT_EQ(quad.GetFrameWidth(0), 2);
    // The loaded bits keep the file's row order, so index 2 is the start of the top row: blue,
    // 0x001F. Draw does the turning over.
    const auto* bits = reinterpret_cast<const uint16_t*>(quad.GetBits());
    EXPECT_EQ(bits[0], 0xF800);  // red: the bottom-left pixel
    EXPECT_EQ(bits[2], 0x001F);

    // Drawn, the top row comes out on top.
    Target(2, 2);
    quad.Draw(0, 0, 0, 0, false);
    EXPECT_EQ(target[0], 0x001F);
    EXPECT_EQ(target[2], 0xF800);
}

TEST_F(PictureTest, TwentyFourBitWriterReaderAndSaveAgree) {
    kit::RgbaImage image(6, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            uint8_t* p = image.At(x, y);
            // Channels with the low bits clear survive the 16-bit packing.
            p[0] = uint8_t(x * 40);
            p[1] = uint8_t(y * 80);
            p[2] = uint8_t(248 - x * 8);
            p[3] = 255;
        }
    // One byte for each of the 6 x 3 pixels, carried in the file along with the colours.
    std::vector<uint8_t> plane(18);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(i * 3);
    const auto file = kit::BuildBmp24(image, &plane);
    Write("panel.bmp", file);

    CBmp64k panel("panel.bmp");
    ASSERT_TRUE(fatal.empty());
    CBmp256 second(6, 3);
    // The constructor is given no place for the byte plane, so loading the same file again with a
    // second picture is what brings it in.
    ASSERT_TRUE(panel.Reload("panel.bmp", &second));
    EXPECT_EQ(std::memcmp(second.GetBits(), plane.data(), plane.size()), 0);

    const std::string saved = dir / "saved.bmp";
    ASSERT_TRUE(panel.SaveBmp(saved.c_str(), &second));
    // Comparing whole files covers the header and the byte plane as well as the colours.
    EXPECT_EQ(platform::ReadWholeFile(saved), file);
}

TEST_F(PictureTest, ReloadRefusesAnotherSize) {
    kit::RgbaImage small(2, 2), large(4, 2);
    // The small picture is all ones and the large one is not, so any pixel that a refused reload
    // had overwritten would show.
    small.rgba.assign(small.rgba.size(), 0xFF);
    Write("small.bmp", kit::BuildBmp24(small));
    Write("large.bmp", kit::BuildBmp24(large));
    CBmp64k picture("small.bmp");
    LogCapture log;
    EXPECT_FALSE(picture.Reload("large.bmp", nullptr));
    EXPECT_TRUE(log.Has("large.bmp: "));
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(picture.GetBits())[3], 0xFFFF);  // untouched

    // A byte plane that the file does not have is refused before anything is read.
    CBmp256 second(2, 2);
    EXPECT_FALSE(picture.Reload("small.bmp", &second));
    // A name made from reported values may name no file: logged, the game goes on.
    EXPECT_FALSE(picture.Reload("small7.bmp", nullptr));
    EXPECT_TRUE(log.Has("small7.bmp: "));
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(picture.GetBits())[3], 0xFFFF);
    // A failed Reload reports through its result and the log and never reaches the fatal handler,
    // unlike a failed constructor.
    EXPECT_TRUE(fatal.empty());
}

TEST_F(PictureTest, EightBitPaletteAndRowOrder) {
    const kit::Palette palette = TestPalette();
    // 4 x 3, top row 0 1 2 3, then 4..7, 8..11.
    std::vector<uint8_t> indices(12);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i);
    const auto file = kit::BuildBmp8(4, 3, indices, palette, 16);
    // Sixteen colours take 16 * 4 = 64 bytes between the header and the pixels.
    ASSERT_EQ(file.size(), 54u + 64 + 12);
    EXPECT_EQ(file[54 + 64], 8);  // stored bottom row first
    Write("tiles.bmp", file);

    CBmp256 tiles("tiles.bmp");
    ASSERT_TRUE(fatal.empty());
    // CBmp256 turns the rows over while loading, whereas CBmp64k leaves them bottom-up.
    EXPECT_EQ(tiles.GetBits()[0], 0);  // top-down after loading
    EXPECT_EQ(tiles.GetBits()[11], 11);
    EXPECT_EQ(std::memcmp(tiles.GetRawPalette(), palette.data(), 64), 0);
    // Entries the file does not supply must be zero, since the raw palette always spans 256 of
    // them.
    for (int i = 64; i < 1024; ++i) ASSERT_EQ(tiles.GetRawPalette()[i], 0) << i;

    ASSERT_TRUE(tiles.BuildPalette(1, kRampPlain, false));
    Target(4, 3);
    tiles.Draw(0, 0, 0, 0, false);
    const kit::Rgb c5 = kit::PaletteEntry(palette, 5);
    EXPECT_EQ(target[5], k565.Pack(c5.r, c5.g, c5.b));
}

TEST_F(PictureTest, EightBitWithMoreColoursThanThePaletteHolds) {
    kit::Palette palette = TestPalette();
    std::vector<uint8_t> file = kit::BuildBmp8(2, 1, {7, 9}, palette, 256);
    // Claim 300 colours: 44 more entries between the palette and the pixels.
    file[46] = 300 & 0xFF;
    file[47] = 300 >> 8;
    file.insert(file.begin() + 54 + 1024, 44 * 4, 0xEE);
    Write("many.bmp", file);
    CBmp256 many("many.bmp");
    ASSERT_TRUE(fatal.empty());
    // The pixels start at 54 + 300 * 4 = 1254. A reader that skipped only the 256 entries it keeps
    // would return 0xEE here.
    EXPECT_EQ(many.GetBits()[0], 7);
    EXPECT_EQ(many.GetBits()[1], 9);
    EXPECT_EQ(std::memcmp(many.GetRawPalette(), palette.data(), 1024), 0);
}

TEST_F(PictureTest, FlipAndTarget) {
    CBmp256 picture(2, 3);
    for (int i = 0; i < 6; ++i) picture.GetBits()[i] = uint8_t(i);
    picture.FlipVertical();
    // With three rows the first and last change places and the middle one stays.
    const uint8_t flipped[6] = {4, 5, 2, 3, 0, 1};
    EXPECT_EQ(std::memcmp(picture.GetBits(), flipped, 6), 0);

    CBmp64k wide(40000, 1);  // clamped to the largest side, not overrun
    EXPECT_EQ(wide.GetFrameWidth(0), kMaxPictureSide);
    wide.FlipVertical();

    picture.SetAsTarget();
    EXPECT_EQ(g_renderTarget.bits, picture.GetBits());
    // The pitch counts bytes: 2 for two 8-bit pixels, and 10 below for five 16-bit ones.
    EXPECT_EQ(g_renderTarget.pitch, 2);
    CBmp64k sixteen(5, 4);
    sixteen.SetAsTarget();
    EXPECT_EQ(g_renderTarget.pitch, 10);
    EXPECT_EQ(g_renderTarget.height, 4);
}

// Screen-sized pictures and frames, odd widths, a picture larger than the
// readers' chunk and frames whose runs and holes are longer than one code:
// each drawn whole, every pixel the colour the file gives, mirrored too.
TEST_F(PictureTest, LargePicturesAndFramesAreDrawnWholeAndExact) {
    const kit::Palette palette = TestPalette();
    const auto packed = [&](int index) {
        const kit::Rgb c = kit::PaletteEntry(palette, index);
        return k565.Pack(c.r, c.g, c.b);
    };
    // Counts the wrong pixels and reports only the first, so a badly drawn screen gives one
    // message instead of one for each pixel.
    const auto compare = [&](int w, int h, const std::function<int(int, int)>& expected, const char* what) {
        int wrong = 0, first = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (int(target[size_t(y) * size_t(w) + size_t(x)]) != expected(x, y)) {
                    if (first < 0) first = y * w + x;
                    ++wrong;
                }
        EXPECT_EQ(wrong, 0) << what << ", first at " << (first < 0 ? 0 : first % w) << ","
                            << (first < 0 ? 0 : first / w);
    };

    {  // 24-bit, 641 x 481: four readers' chunks and a part, rows of an odd length.
        const int w = 641, h = 481;
        kit::RgbaImage image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = image.At(x, y);
                p[0] = uint8_t((x * 8) & 0xF8), p[1] = uint8_t((y * 4) & 0xFC), p[2] = uint8_t(((x + y) * 8) & 0xF8);
                p[3] = 255;
            }
        Write("backdrop.bmp", kit::BuildBmp24(image));
        CBmp64k picture("backdrop.bmp");
        ASSERT_TRUE(fatal.empty());
        Target(w, h);
        picture.Draw(0, 0, 0, 0, false);
        compare(w, h, [&](int x, int y) { const uint8_t* p = image.At(x, y); return int(k565.Pack(p[0], p[1], p[2])); },
                "24-bit 641 x 481");
    }
    {  // 8-bit, 333 x 201, the whole palette.
        const int w = 333, h = 201;
        std::vector<uint8_t> indices(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) indices[size_t(y) * w + x] = uint8_t((x * 3 + y * 7) & 255);
        Write("panel8.bmp", kit::BuildBmp8(w, h, indices, palette, 256));
        CBmp256 picture("panel8.bmp");
        ASSERT_TRUE(fatal.empty());
        ASSERT_TRUE(picture.BuildPalette(1, kRampPlain, false));
        Target(w, h);
        picture.Draw(0, 0, 0, 0, false);
        compare(w, h, [&](int x, int y) { return int(packed(indices[size_t(y) * w + x])); }, "8-bit 333 x 201");
    }
    {  // Many frames: the last of 5000 is found and drawn.
        std::vector<SpriteFrame> frames;
        // Widths cycle through 1 to 7, which makes the frames differ in size, so the last one
        // cannot be found by a fixed stride.
        for (int f = 0; f < 5000; ++f) {
            SpriteFrame frame(1 + f % 7, 1);
            for (int x = 0; x < frame.width; ++x) frame.At(x, 0) = int16_t(f % 256);
            frames.push_back(frame);
        }
        Write("many.256", kit::BuildFrameSet(SpriteFormat::k256, frames, &palette));
        CSprite256 set("many.256");
        ASSERT_EQ(set.GetFrameCount(), 5000);
        ASSERT_TRUE(set.BuildPalette(1, kRampPlain, false));
        Target(8, 1);
        set.Draw(0, 0, 4999, DrawRow(0), false);
        // Frame 4999 is 1 + 4999 % 7 = 2 pixels wide with colour 4999 % 256 = 135; the six pixels
        // to its right must stay clear.
        compare(8, 1, [&](int x, int) { return x < 1 + 4999 % 7 ? int(packed(4999 % 256)) : 0; }, "frame 4999");
    }
    // Frames of 640 x 480 (and an odd 639 x 479): opaque spans of 150 and holes
    // of 101 pixels, a transparent band of 70 rows and 90 at the bottom.
    const auto opaque = [](int x, int y, int h) {
        // On row 0, columns 0 to 149 are opaque and 150 to 250 are a hole, and then the pattern
        // repeats. It shifts by one column every 8 rows, so runs meet the edges at many different
        // points.
        return !(y >= 200 && y < 270) && y < h - 90 && ((x + y / 8) % 251) < 150;
    };
    const auto index = [](int x, int y) { return 1 + (x + 3 * y) % 250; };
    golden::UseFormat(golden::Format565());  // the alpha draws blend through the shade tables
    for (const bool alpha : {false, true})
        for (const int w : {640, 639}) {
            const int h = w == 640 ? 480 : 479;
            SpriteFrame frame(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (opaque(x, y, h)) frame.At(x, y) = int16_t(index(x, y));
            // Level 15 selects the alpha ramp's last row, which is the palette itself, so the
            // expected colours are the same as for the .256 frame.
            if (alpha) frame.levels.assign(frame.pixels.size(), uint8_t(15));
            const std::string name = std::string("screen") + std::to_string(w) + (alpha ? ".16a" : ".256");
            Write(name, kit::BuildFrameSet(alpha ? SpriteFormat::kA16 : SpriteFormat::k256, {frame}, &palette));
            std::unique_ptr<CSprite256> set = alpha ? std::make_unique<CA16>(name.c_str())
                                                    : std::make_unique<CSprite256>(name.c_str());
            ASSERT_TRUE(fatal.empty());
            ASSERT_EQ(set->GetFrameWidth(0), w);
            // An alpha ramp is refused unless it has 16 rows, one for each level, while the plain
            // set needs just one.
            ASSERT_TRUE(alpha ? set->BuildPalette(16, kRampAlpha, false) : set->BuildPalette(1, kRampPlain, false));
            for (const bool mirror : {false, true}) {
                Target(w, h);
                // The alpha set takes its colours by pointer, and null means its own palette; the
                // plain set takes a row number. DrawRow lets both go through the same Draw.
                if (alpha)
                    set->Draw(0, 0, 0, DrawRow(nullptr), mirror);
                else
                    set->Draw(0, 0, 0, DrawRow(0), mirror);
                const std::string what = name + (mirror ? " mirrored" : "");
                compare(w, h, [&](int x, int y) {
                    // The screen column is turned back into a frame column: at width 640, column 0
                    // shows frame column 639.
                    const int fx = mirror ? w - 1 - x : x;
                    return opaque(fx, y, h) ? int(packed(index(fx, y))) : 0;
                }, what.c_str());
            }
        }
}

TEST_F(PictureTest, PixelConversion) {
    uint8_t rgb[6];
    const uint16_t pixels[2] = {0xFFFF, 0x0821};
    PixelsToRgb(pixels, rgb, 2);
    // Channels widen with their low bits left at zero: 0x0821 has 1 in each channel, which gives 8
    // for red and blue and 4 for green. Packing those bytes again returns the same pixel.
    const uint8_t expected[6] = {248, 252, 248, 8, 4, 8};
    EXPECT_EQ(std::memcmp(rgb, expected, 6), 0);
    uint16_t back[2];
    RgbToPixels(rgb, back, 2);
    EXPECT_EQ(back[0], 0xFFFF);
    EXPECT_EQ(back[1], 0x0821);
}

// A run of pixels packs as Pack packs each, whatever the layout and however
// the run's length falls against the 32- and 16-pixel steps.
TEST_F(PictureTest, RgbRunsPackAsEachPixel) {
    const PixelFormat formats[] = {k565, PixelFormat::FromMasks(kRgb555Masks[0], kRgb555Masks[1], kRgb555Masks[2]),
                                   PixelFormat::FromMasks(0xFFC0, 0x0030, 0x000F), PixelFormat::FromMasks(0x00F8, 0, 0xF800)};
    std::vector<uint8_t> rgb(3 * 300);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 97 + i / 256);
    // Lengths lie on and beside both step sizes; 49 = 32 + 16 + 1 needs each step and a leftover
    // pixel.
    for (const PixelFormat& f : formats)
        for (const size_t n : {size_t(0), size_t(15), size_t(16), size_t(17), size_t(31), size_t(32), size_t(33),
                               size_t(49), size_t(256), size_t(300)}) {
            g_pixelFormat = f;
            // The extra last element is a guard: a run of n pixels must leave it alone, and a run
            // of 0 must write nothing.
            std::vector<uint16_t> out(n + 1, 0xABCD);
            RgbToPixels(rgb.data(), out.data(), n);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(out[i], f.Pack(rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]))
                    << std::hex << f.redMask << std::dec << " run " << n << " pixel " << i;
            EXPECT_EQ(out[n], 0xABCD) << "written past the run of " << n;
        }
}

TEST_F(PictureTest, MissingFileIsTheFatalLoadError) {
    LogCapture log;
    CSprite256 sprites("graphics\\nowhere\\sprites.256");
    // The test's handler returns, so the constructor finishes and leaves an unloaded object that
    // can still be asked and drawn.
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_EQ(fatal[0], "FATAL ERROR: can't load graphics\\nowhere\\sprites.256");
    EXPECT_FALSE(sprites.IsLoaded());
    Target(4, 4);
    sprites.Draw(0, 0, 0, 0, false);  // an empty set draws nothing
    CBmp64k picture("nowhere.bmp");
    CBmp256 tiles("nowhere8.bmp");
    CA16 alpha("nowhere.16a");
    // Each of the four classes reported its own missing file exactly once.
    EXPECT_EQ(fatal.size(), 4u);
}

// ------------------------------------------------------------ damaged files

std::vector<uint8_t> Set256(const std::vector<kit::EncodedFrame>& frames) {
    // The kit stores the codes as given, so broken ones reach the reader. The cases for .16 use
    // this as well, because the file carries nothing that names its format.
    return kit::BuildFrameSet(frames, nullptr);
}

// Overwrites four bytes with a little-endian value, so at + 3 must lie inside the data. Taking the
// bytes by value keeps the good original for the next case.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    return bytes;
}

std::vector<uint8_t> Bmp24(int w, int h) {
    kit::RgbaImage image(w, h);
    return kit::BuildBmp24(image);
}

// Drops bytes from the end; drop must not exceed the size, or the unsigned subtraction wraps.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

enum class Reader { k16, k256, kA16, kBmp24, kBmp8 };

// A file that must be refused, the class to load it with and a piece of the reason expected in the
// log, which ties the refusal to the right check.
struct Damaged {
    const char* what;
    Reader reader;
    std::vector<uint8_t> bytes;
    const char* reason;  // part of the logged reason; frame codes: only the frame is ours to name
};

std::vector<Damaged> DamagedFiles() {
    const std::vector<kit::EncodedFrame> good = {{3, 1, {0x02, 1, 2, 0x81}}, {1, 1, {0x01, 7}}};
    const kit::Palette palette{};
    // These 34 bytes are the base for most patches: frame 0's width is at 0, its byte count at 8,
    // and the frame count is in the last four bytes.
    const auto goodSet = Set256(good);
    std::vector<uint8_t> alpha;
    kit::PutU16(alpha, 0x0001);
    // The word before it announces one pixel. Shifted right by 9 this one gives 16, just past the
    // highest level, 15.
    kit::PutU16(alpha, 0x2003);  // a level bit above the 16 rows
    std::vector<uint8_t> bmp8 = kit::BuildBmp8(2, 2, {0, 1, 2, 3}, palette, 256);
    // Room for two frame counts' worth of frames, but the second header is cut.
    std::vector<uint8_t> secondCut = Set256({{1, 1, {0x01, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}});
    // The first frame fills 24 bytes and 8 more follow, so a count of 2 passes the check on the
    // total size and only the second 12-byte header comes up short.
    secondCut.insert(secondCut.end() - 4, 8, 0);
    secondCut = Patched(secondCut, secondCut.size() - 4, 2);
    // The patched value 0xFFFFFFF0 reads as a width of -16. Bit 31 of the trailer is the palette
    // flag in a .256 set but part of the count in a .16 set, so the same bytes fail for different
    // reasons. The 16000 x 16000 picture has sides the reader accepts and would need 768,000,000
    // pixel bytes, so it is caught by the file's length.
    return {
        {"shorter than the trailer", Reader::k256, {1, 0}, "4-byte"},
        {"count beyond the data", Reader::k256, Patched(goodSet, goodSet.size() - 4, 1000), "cannot fit"},
        {"second frame header cut", Reader::k256, secondCut, "header"},
        {"byte count past the end", Reader::k256, Patched(goodSet, 8, 500), "run past the end"},
        {"negative width", Reader::k256, Patched(goodSet, 0, 0xFFFFFFF0u), "out of range"},
        {"palette flag without a palette", Reader::k256, Patched(goodSet, goodSet.size() - 4, 0x80000002u),
         "palette"},
        {"run past the row end", Reader::k256, Set256({{2, 1, {0x03, 1, 2, 3}}}), "frame 0: "},
        {"zero-length run", Reader::k256, Set256({{2, 1, {0x00, 0x82}}}), "frame 0: "},
        {"codes end before the last row", Reader::k256, Set256({{2, 2, {0x82}}}), "frame 0: "},
        {"literal past its bytes", Reader::k256, Set256({{9, 1, {0x09, 1, 2}}}), "frame 0: "},
        {".16 trailer bit 31 is a count", Reader::k16, Patched(goodSet, goodSet.size() - 4, 0x80000002u),
         "cannot fit"},
        {".16 run closed early", Reader::k16, Set256({{4, 1, {0x02, 0x01, 0x11}}}), "frame 0: "},
        {".16a stray level bit", Reader::kA16, kit::BuildFrameSet({{1, 1, alpha}}, &palette), "frame 0: "},
        {".16a odd byte count", Reader::kA16, kit::BuildFrameSet({{1, 1, {0x01}}}, &palette), "frame 0: "},
        {"24-bit header cut", Reader::kBmp24, Cut(Bmp24(2, 2), 20), "54-byte"},
        {"24-bit pixels cut", Reader::kBmp24, Cut(Bmp24(4, 4), 1), "cut"},
        {"24-bit zero width", Reader::kBmp24, Patched(Bmp24(2, 2), 18, 0), "out of range"},
        {"24-bit top-down height", Reader::kBmp24, Patched(Bmp24(2, 2), 22, uint32_t(-2)), "out of range"},
        {"24-bit huge size", Reader::kBmp24, Patched(Patched(Bmp24(2, 2), 18, 16000), 22, 16000), "cut"},
        {"8-bit pixels cut", Reader::kBmp8, Cut(bmp8, 1), "run past"},
        {"8-bit colours used huge", Reader::kBmp8, Patched(bmp8, 46, 0xFFFFFFFFu), "run past"},
        {"8-bit width too large", Reader::kBmp8, Patched(bmp8, 18, 100000), "out of range"},
    };
}

TEST_F(PictureTest, DamagedFilesAreRefusedWithTheirName) {
    for (const Damaged& d : DamagedFiles()) {
        SCOPED_TRACE(d.what);
        ASSERT_FALSE(d.bytes.empty());
        const std::string name = "damaged.bin";
        Write(name, d.bytes);
        // Messages pile up in the fixture, so they are cleared to let the check below count this
        // file's alone.
        fatal.clear();
        LogCapture log;
        std::unique_ptr<CGameBitmap> image;
        switch (d.reader) {
            case Reader::k16: image = std::make_unique<CSprite16>(name.c_str()); break;
            case Reader::k256: image = std::make_unique<CSprite256>(name.c_str()); break;
            case Reader::kA16: image = std::make_unique<CA16>(name.c_str()); break;
            case Reader::kBmp24: image = std::make_unique<CBmp64k>(name.c_str()); break;
            case Reader::kBmp8: image = std::make_unique<CBmp256>(name.c_str()); break;
        }
        ASSERT_EQ(fatal.size(), 1u);
        EXPECT_EQ(fatal[0], "FATAL ERROR: can't load " + name);
        ASSERT_FALSE(log.lines.empty());
        // A result of 0 means the line starts with the name, so the reason can be traced to its
        // file.
        EXPECT_EQ(log.lines[0].rfind(name + ": ", 0), 0u) << log.lines[0];
        EXPECT_NE(log.lines[0].find(d.reason), std::string::npos) << log.lines[0];
        EXPECT_FALSE(image->IsLoaded());
        EXPECT_EQ(image->GetFrameCount(), 0);
    }
}

// The readers also take an open file without the fatal path, for tools.
TEST_F(PictureTest, LoadFromReportsTheReason) {
    CMemFile file(Set256({{2, 1, {0x00}}}));
    CSprite256 set;
    std::string error;
    // The reason comes back in error without a file name, as the caller opened the file. The same
    // set is then loaded again, which shows that a failed load leaves it usable.
    EXPECT_FALSE(set.LoadFrom(file, error));
    EXPECT_EQ(error.rfind("frame 0: ", 0), 0u) << error;
    CMemFile good(Set256({{2, 1, {0x02, 5, 6}}}));
    EXPECT_TRUE(set.LoadFrom(good, error));
    EXPECT_EQ(set.GetFrameCount(), 1);
}

}  // namespace

namespace {

// Sources a person edits: a sheet cut into frames through a JSON palette,
// read back by the game's reader; bad sources name their file.
TEST_F(PictureTest, FrameSetDescriptionsFromSheets) {
    kit::RgbaImage sheet(8, 4);
    for (int x = 0; x < 8; ++x) {
        // Each 4 x 4 cell gets a diagonal of opaque pixels, so pixel 0 is drawn and pixel 1 is a
        // hole.
        uint8_t* p = sheet.At(x, x % 4);
        p[0] = x < 4 ? 255 : 0;  // red in the first cell, green in the second
        p[1] = x < 4 ? 0 : 255;
        p[3] = 255;
    }
    kit::WritePng(dir / "src/sheet.png", sheet);
    dir.Write("src/palette.json", std::string(R"({"colors": ["#000000", "#00ff00", "#ff0000"]})"));
    dir.Write("src/set.json", std::string(R"({"format": "256", "sheet": "sheet.png", "frameWidth": 4,
                                              "frameHeight": 4, "palette": "palette.json"})"));
    Write("sheet.256", kit::BuildFrameSetFromDescription(dir / "src/set.json"));
    CSprite256 set("sheet.256");
    ASSERT_TRUE(fatal.empty());
    ASSERT_EQ(set.GetFrameCount(), 2);
    const auto first = Decode(SpriteFormat::k256, 4, 4, set.GetFrameData(0), size_t(set.GetFrameDataSize(0)));
    const auto second = Decode(SpriteFormat::k256, 4, 4, set.GetFrameData(1), size_t(set.GetFrameDataSize(1)));
    // Colours are matched to their place in the JSON list, where green is 1 and red is 2.
    EXPECT_EQ(first[0], 2);
    EXPECT_EQ(first[1], -1);
    EXPECT_EQ(second[4 * 1 + 1], 1);
    // Byte 2 of an entry is red, so this is entry 2 of the palette stored in the set.
    EXPECT_EQ(set.GetRawPalette()[2 * 4 + 2], 0xFF);

    // Frames drawn from shapes in the description itself.
    dir.Write("src/drawn.json", std::string(R"({"format": "256", "palette": "auto", "drawn": [
        {"size": [3, 2], "background": "#ff0000", "shapes": []},
        {"size": [5, 4], "shapes": [{"rect": [1, 1, 2, 2], "fill": "#00ff00"}]}]})"));
    Write("drawn.256", kit::BuildFrameSetFromDescription(dir / "src/drawn.json"));
    CSprite256 drawn("drawn.256");
    ASSERT_EQ(drawn.GetFrameCount(), 2);
    EXPECT_EQ(drawn.GetFrameWidth(0), 3);
    EXPECT_EQ(drawn.GetFrameHeight(1), 4);
    const auto shape = Decode(SpriteFormat::k256, 5, 4, drawn.GetFrameData(1), size_t(drawn.GetFrameDataSize(1)));
    EXPECT_EQ(shape[0], -1);
    // Row 1, column 1 is the corner of the filled rectangle. Pixel 0 lies outside it and has no
    // background, so it is transparent.
    EXPECT_NE(shape[5 + 1], -1);

    const struct {
        const char* what;
        std::string description;
    } bad[] = {
        {"a drawn frame without a size", R"({"drawn": [{"shapes": []}]})"},
        {"count past the sheet", R"({"sheet": "sheet.png", "frameWidth": 4, "frameHeight": 4, "count": 3})"},
        {"no frames", R"({"format": "256"})"},
        {"unknown format", R"({"format": "24", "frames": ["sheet.png"]})"},
        {"palette in a .16", R"({"format": "16", "frames": ["sheet.png"], "embedPalette": true})"},
        {"missing image", R"({"frames": ["nowhere.png"]})"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        dir.Write("src/bad.json", b.description);
        try {
            kit::BuildFrameSetFromDescription(dir / "src/bad.json");
            // Reached only when the call returns normally. An exception of another type is not
            // caught here and fails the test too.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("bad.json"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
