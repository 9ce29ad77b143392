// The kit's movie writer against the movie reader: every frame decodes to
// exactly the indices, palettes and samples written; damaged files are
// refused with a reason, never read past.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/movie.h"
#include "tools/kit/movie_writer.h"

namespace {

using kit::MovieSource;

// Channels wrap to a byte, so a different seed shifts red and blue while green stays fixed. With
// seed 2, entry 100 is red 302 - 256 = 46, green 155 and blue 722 & 255 = 210.
kit::MoviePalette Palette(int seed) {
    kit::MoviePalette p;
    for (int i = 0; i < 256; ++i)
        p[size_t(i)] = {uint8_t(i * 3 + seed), uint8_t(255 - i), uint8_t((i * 7 + seed * 11) & 255)};
    return p;
}

// An audioRate of 0 makes a silent movie. colours is a divisor in Make, so it must be at least 1,
// and at most 256 for the indices to fit a byte.
struct Case {
    const char* name;
    int width, height, frames, periodMs;
    int colours;       // distinct indices per frame
    int paletteEvery;  // a new palette every n frames (0: only the first)
    int audioRate, channels;
};

MovieSource Make(const Case& c) {
    MovieSource m;
    m.width = c.width;
    m.height = c.height;
    m.framePeriodMs = c.periodMs;
    m.audioRate = c.audioRate;
    m.audioChannels = c.channels;
    // Samples per channel in one frame, rounded down: 11025 Hz at 50 ms gives 551, not 551.25.
    const int perFrame = c.audioRate ? c.audioRate * c.periodMs / 1000 : 0;
    for (int f = 0; f < c.frames; ++f) {
        kit::MovieFrame fr;
        fr.indices.resize(size_t(c.width) * size_t(c.height));
        // The frame number enters the pattern, so the picture moves from frame to frame unless
        // colours is 1, where every index is 0.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                fr.indices[size_t(y) * size_t(c.width) + size_t(x)] = uint8_t((x * 3 + y * 5 + f * 7) % c.colours);
        // Frame 0 always carries a palette. The test for zero comes before the modulo, which would
        // otherwise divide by zero; with paletteEvery 2, frames 0, 2 and 4 carry one.
        if (f == 0 || (c.paletteEvery && f % c.paletteEvery == 0)) fr.palette = Palette(f);
        // s runs over the interleaved values of all channels. The modulo keeps them between -30000
        // and 29999, within int16_t.
        for (int s = 0; s < perFrame * c.channels; ++s) fr.samples.push_back(int16_t((s * 977 + f * 31) % 60000 - 30000));
        m.frames.push_back(std::move(fr));
    }
    return m;
}

// Packs a colour as 0xRRGGBB after taking each channel through its stored form and back, so the
// comparison allows for what storing does to the value.
uint32_t Expanded(const kit::MovieRgb& c) {
    return uint32_t(kit::MovieChannelExpanded(kit::MovieChannelStored(c.r))) << 16 |
           uint32_t(kit::MovieChannelExpanded(kit::MovieChannelStored(c.g))) << 8 |
           kit::MovieChannelExpanded(kit::MovieChannelStored(c.b));
}

// Decodes every frame and compares it with the source; the audio as a whole.
void ExpectRoundTrip(const MovieSource& source) {
    const std::vector<uint8_t> bytes = kit::BuildMovie(source);
    std::string error;
    auto movie = platform::MovieDecoder::Open(platform::MemoryMovieSource(bytes.data(), bytes.size()), error);
    // A failed ASSERT leaves only this helper, so a caller that loops over cases goes on to the
    // next one.
    ASSERT_TRUE(movie) << error;
    EXPECT_EQ(movie->Width(), source.width);
    EXPECT_EQ(movie->Height(), source.height);
    EXPECT_EQ(movie->FrameCount(), int(source.frames.size()));
    // The source counts milliseconds and the reader microseconds: 66 becomes 66000.
    EXPECT_EQ(movie->FramePeriodUs(), source.framePeriodMs * 1000);
    EXPECT_EQ(movie->HasAudio(), source.audioRate != 0);
    if (source.audioRate) {
        EXPECT_EQ(movie->AudioRate(), source.audioRate);
        EXPECT_EQ(movie->AudioChannels(), source.audioChannels);
    }
    std::vector<int16_t> written, read;
    // Kept across the loop, because a frame without a palette must still show the last one set.
    kit::MoviePalette palette{};
    for (size_t f = 0; f < source.frames.size(); ++f) {
        const kit::MovieFrame& fr = source.frames[f];
        ASSERT_TRUE(movie->NextFrame()) << movie->Error();
        // The number counts frames decoded so far, so it is 1 after frame 0.
        EXPECT_EQ(movie->FrameNumber(), int(f) + 1);
        ASSERT_EQ(movie->Indices(), fr.indices) << "frame " << f;
        EXPECT_EQ(movie->PaletteChanged(), fr.palette.has_value()) << "frame " << f;
        if (fr.palette) palette = *fr.palette;
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(movie->Palette()[i], Expanded(palette[size_t(i)])) << "frame " << f << " entry " << i;
        // Audio is gathered on both sides and compared only at the end, so the reader need not
        // hand out samples in step with the frames.
        written.insert(written.end(), fr.samples.begin(), fr.samples.end());
        const auto got = movie->TakeAudio();
        read.insert(read.end(), got.begin(), got.end());
    }
    EXPECT_FALSE(movie->NextFrame());
    // Samples still waiting after the last frame belong to the total too.
    const auto tail = movie->TakeAudio();
    read.insert(read.end(), tail.begin(), tail.end());
    EXPECT_EQ(read, written);
}

TEST(MovieRoundTripTest, TheDemoMovie) {
    // Without the variable the path is taken from the working directory.
    const char* root = std::getenv("KESTRA_SOURCE_DIR");
    const std::string path = std::string(root ? root : ".") + "/data/movies/intro/01.json";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const MovieSource source = kit::ReadMovieSource(text, path);
    EXPECT_EQ(source.width, 320);
    EXPECT_EQ(source.height, 180);
    EXPECT_TRUE(source.frames[20].palette.has_value());
    ExpectRoundTrip(source);
}

TEST(MovieRoundTripTest, EveryFrameDecodesToWhatWasWritten) {
    const Case cases[] = {
        {"one block, one colour", 4, 4, 1, 100, 1, 0, 0, 1},
        {"wide, fifteen per second", 32, 8, 5, 66, 17, 0, 0, 1},
        {"palette every other frame", 16, 12, 6, 40, 256, 2, 0, 1},
        {"mono audio", 8, 8, 4, 100, 40, 3, 22050, 1},
        {"stereo audio, palette midway", 64, 36, 8, 50, 200, 4, 11025, 2},
    };
    for (const Case& c : cases) {
        // The helper's checks are shared by the cases, so the trace tells which case failed.
        SCOPED_TRACE(c.name);
        ExpectRoundTrip(Make(c));
    }
}

TEST(MovieRoundTripTest, DamagedMoviesAreRefused) {
    const Case c{"base", 16, 8, 3, 100, 30, 2, 8000, 1};
    const std::vector<uint8_t> good = kit::BuildMovie(Make(c));
    // Writes the low byte first: 0x7FFFFFF1 becomes F1 FF FF 7F.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // Each entry damages its own copy of the good movie, so no damage carries over to another.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opens;  // refused at open, or only when the frames are read
    } damaged[] = {
        {"empty", {}, false},
        {"cut header", std::vector<uint8_t>(good.begin(), good.begin() + 60), false},
        {"wrong magic", [&] { auto b = good; b[3] = 'X'; return b; }(), false},
        {"frame sizes past the end", [&] { auto b = good; put32(b, 104, 0x7FFFFFF1); return b; }(), true},
        {"bad trees", [&] { auto b = good; for (size_t i = 104 + 12 + 3; i < 104 + 12 + 3 + 40; ++i) b[i] = 0xFF; return b; }(), true},
        {"cut in the frames", std::vector<uint8_t>(good.begin(), good.end() - 200), true},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        std::string error;
        auto movie = platform::MovieDecoder::Open(platform::MemoryMovieSource(d.bytes.data(), d.bytes.size()), error);
        // A refusal at open must come with a reason; a movie that does open is read on below.
        if (!movie) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        int frames = 0;
        while (movie->NextFrame()) ++frames;
        // The loop has to stop early: at least one of the three frames must fail to decode.
        EXPECT_LT(frames, c.frames);
    }
}

TEST(MovieRoundTripTest, WriterRefusesWhatItCannotWrite) {
    // Two frames, because some entries spoil frames[1]; audioRate 0, so that samples added to a
    // frame have no track to go to.
    Case c{"base", 8, 8, 2, 100, 4, 0, 0, 1};
    const struct {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*spoil)(MovieSource&);
    } bad[] = {
        {"size not a multiple of 4", [](MovieSource& m) { m.width = 6; }},
        {"no palette first", [](MovieSource& m) { m.frames[0].palette.reset(); }},
        {"frame of the wrong size", [](MovieSource& m) { m.frames[1].indices.pop_back(); }},
        {"audio without a track", [](MovieSource& m) { m.frames[1].samples = {1, 2}; }},
        {"no frames", [](MovieSource& m) { m.frames.clear(); }},
        {"period of zero", [](MovieSource& m) { m.framePeriodMs = 0; }},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        // Built anew for each entry, so that the one spoiled detail is the only reason to refuse.
        MovieSource m = Make(c);
        b.spoil(m);
        // Another exception type, or none, fails the test.
        EXPECT_THROW(kit::BuildMovie(m), std::invalid_argument);
    }
}

}  // namespace
