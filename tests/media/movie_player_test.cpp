// The movie player on a memory surface and a manual clock, over movies and
// scripts made by the kit: size modes, fades, pans, timing and focus, both
// pixel formats, and movies that cannot be played.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/movie_player.h"
#include "media/sound.h"
#include "media/video.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "resources/registry.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/golden.h"
#include "tests/support/headless_audio.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_surface.h"
#include "tools/kit/movie_writer.h"

namespace {

using res_test::TempDir;

using test_support::MemorySurface;

// Entry i of palette p, in colours the file's 6-bit channels hold exactly.
uint32_t Colour(int p, int i) {
    return uint32_t(kit::MovieChannelExpanded(uint8_t(i & 63))) << 16 |
           uint32_t(kit::MovieChannelExpanded(uint8_t((p * 15) & 63))) << 8 | kit::MovieChannelExpanded(32);
}

kit::MoviePalette Palette(int p) {
    kit::MoviePalette out;
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = Colour(p, i);
        out[size_t(i)] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
    }
    return out;
}

uint16_t To565(uint32_t c) { return uint16_t(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31)); }
uint16_t To555(uint32_t c) { return uint16_t(((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31)); }

// Pixel (x, y) of frame f holds index (x + y + f) % 64; palettes change at the given frames.
std::vector<uint8_t> Movie(int w, int h, int frames, std::vector<int> paletteAt = {0}) {
    kit::MovieSource m;
    m.width = w;
    m.height = h;
    m.framePeriodMs = 100;
    for (int f = 0; f < frames; ++f) {
        kit::MovieFrame fr;
        fr.indices.resize(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) fr.indices[size_t(y) * size_t(w) + size_t(x)] = uint8_t((x + y + f) % 64);
        if (std::find(paletteAt.begin(), paletteAt.end(), f) != paletteAt.end()) fr.palette = Palette(f);
        m.frames.push_back(std::move(fr));
    }
    return kit::BuildMovie(m);
}

// An 8 x 8 movie whose frames carry perFrame samples of 22,050 Hz mono
// audio each, sample(n) the n-th of the whole movie; written gets them all.
std::vector<uint8_t> SoundMovie(int frames, int periodMs, int perFrame, int16_t (*sample)(size_t),
                                std::vector<int16_t>& written) {
    kit::MovieSource m;
    m.width = m.height = 8;
    m.framePeriodMs = periodMs;
    m.audioRate = 22050;
    written.clear();
    for (int f = 0; f < frames; ++f) {
        kit::MovieFrame fr;
        fr.indices.assign(64, uint8_t(f));
        if (f == 0) fr.palette = Palette(0);
        for (int i = 0; i < perFrame; ++i) fr.samples.push_back(sample(written.size() + size_t(i)));
        written.insert(written.end(), fr.samples.begin(), fr.samples.end());
        m.frames.push_back(std::move(fr));
    }
    return kit::BuildMovie(m);
}

struct Script {
    int startx = 0, starty = 0;
    std::vector<MovieFade> fades;
    std::vector<MoviePan> pans;
    bool counts = true;
};

class MoviePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_resourceManager.Reset();
        g_foldFileNames = 1;
        AddSearchDirectory(dir.Path().c_str());
        previousClock = platform::SetClock(&clock);
        g_appActive = true;
    }
    void TearDown() override {
        platform::SetClock(previousClock);
        g_resourceManager.Reset();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& movie, const Script& s) {
        dir.Write(name + ".smk", movie);
        CRegistry reg;
        reg.SetInt("Common", "startx", s.startx);
        reg.SetInt("Common", "starty", s.starty);
        if (s.counts) {
            reg.SetInt("Common", "nFadings", int(s.fades.size()));
            reg.SetInt("Common", "nPanaramings", int(s.pans.size()));
        }
        for (size_t i = 0; i < s.fades.size(); ++i) {
            const std::string sec = "Fading" + std::to_string(i + 1);
            reg.SetInt(sec.c_str(), "startframe", s.fades[i].startFrame);
            reg.SetInt(sec.c_str(), "endframe", s.fades[i].endFrame);
            reg.SetDouble(sec.c_str(), "startfade", s.fades[i].startFactor);
            reg.SetDouble(sec.c_str(), "endfade", s.fades[i].endFactor);
        }
        for (size_t i = 0; i < s.pans.size(); ++i) {
            const std::string sec = "Panaraming" + std::to_string(i + 1);
            reg.SetInt(sec.c_str(), "startframe", s.pans[i].startFrame);
            reg.SetInt(sec.c_str(), "endframe", s.pans[i].endFrame);
            reg.SetInt(sec.c_str(), "stepx", s.pans[i].stepX);
            reg.SetInt(sec.c_str(), "stepy", s.pans[i].stepY);
        }
        CFile out((dir / (name + ".reg")).c_str(), CFile::modeCreate | CFile::modeWrite);
        reg.Write(out);
    }
    // The player on surface in 5-6-5, its movie open for an area of w x h.
    void Load(CMoviePlayer& p, MemorySurface& surface, const char* movie, int w, int h) {
        p.SetSurface(&surface, platform::kMasks565);
        ASSERT_EQ(p.LoadScript(movie, w, h), 1);
    }
    // Plays one frame once it is due.
    int Step(CMoviePlayer& p) {
        clock.Advance(100);
        return p.PlayFrame(0);
    }

    TempDir dir;
    platform::ManualClock clock;
    platform::Clock* previousClock = nullptr;
};

TEST_F(MoviePlayerTest, SizeModesAndBothPixelFormats) {
    Write("small", Movie(320, 180, 2), {});
    Script shifted;
    shifted.starty = 60;
    Write("large", Movie(640, 480, 2), shifted);
    const struct {
        const char* name;
        const char* movie;
        platform::DisplayMasks masks;
        bool doubled;
    } cases[] = {
        {"320x180 doubled, 5-6-5", "small.smk", platform::kMasks565, true},
        {"320x180 doubled, 5-5-5", "small.smk", platform::kMasks555, true},
        {"640x480 normal, 5-6-5", "large.smk", platform::kMasks565, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySurface surface(640, 480);
        CMoviePlayer p;
        p.SetSurface(&surface, c.masks);
        p.SetDestination(0, 60);
        ASSERT_EQ(p.LoadScript(c.movie, 640, 360), 1);
        EXPECT_EQ(p.DoubleSize(), c.doubled);
        const int scale = c.doubled ? 2 : 1;
        EXPECT_EQ(p.SourceWidth() * scale, 640);
        EXPECT_EQ(p.SourceHeight() * scale, 360);
        EXPECT_EQ(p.DestinationY() * scale, 60);
        EXPECT_EQ(p.PlayFrame(0), 1);
        auto display = [&](uint32_t colour) {
            return c.masks.red == platform::kMasks565.red ? To565(colour) : To555(colour);
        };
        const int sy = c.doubled ? 0 : 60;  // starty of the large movie's script
        for (const auto& [x, y] : {std::pair{0, 0}, {639, 359}, {321, 200}, {17, 5}}) {
            const int mx = x / scale, my = y / scale + sy;
            ASSERT_EQ(surface.At(x, y + 60), display(Colour(0, (mx + my) % 64))) << x << "," << y;
        }
        EXPECT_EQ(surface.At(5, 59), 0);   // above the destination
        EXPECT_EQ(surface.At(5, 420), 0);  // below the 360 rows
        EXPECT_EQ(Step(p), 1);             // the last frame
        EXPECT_EQ(Step(p), 0);             // its time is over
        p.Reset();
        EXPECT_FALSE(p.DoubleSize());
        EXPECT_EQ(p.DestinationY(), 60);
    }
}

// A doubled movie halves the rectangle's size and the destination, not
// the script's start, which is in movie pixels.
TEST_F(MoviePlayerTest, DoubledMovieStartsWhereTheScriptSays) {
    Script script;
    script.startx = 100;
    script.starty = 10;
    Write("wide", Movie(640, 160, 2), script);
    MemorySurface surface(640, 480);
    CMoviePlayer p;
    p.SetDestination(0, 60);
    Load(p, surface, "wide.smk", 640, 360);
    ASSERT_TRUE(p.DoubleSize());
    EXPECT_EQ(p.SourceX(), 100);
    EXPECT_EQ(p.SourceY(), 0);  // 160 rows, all shown: kept inside
    EXPECT_EQ(p.PlayFrame(0), 1);
    EXPECT_EQ(surface.At(0, 60), To565(Colour(0, 100 % 64)));
    EXPECT_EQ(surface.At(3, 65), To565(Colour(0, (101 + 2) % 64)));
}

TEST_F(MoviePlayerTest, GetBlitFlags) {
    EXPECT_EQ(CMoviePlayer::GetBlitFlags(platform::kMasks565, 16), kMovieBlit565);
    EXPECT_EQ(CMoviePlayer::GetBlitFlags(platform::kMasks555, 16), kMovieBlit555);
    EXPECT_EQ(CMoviePlayer::GetBlitFlags(platform::kMasks8888, 8), 0u);
    LogCapture log;
    EXPECT_EQ(CMoviePlayer::GetBlitFlags(platform::kMasks8888, 32), 0u);
}

TEST_F(MoviePlayerTest, FadesColourEachFrameAfterAdvancing) {
    const int s = 5;
    Script script;
    script.fades = {{s, s + 30, 0.0f, 1.0f}, {40, 44, 1.0f, 0.0f}};
    Write("fade", Movie(8, 8, 50, {0, 38}), script);
    MemorySurface surface(8, 8);
    CMoviePlayer p;
    Load(p, surface, "fade.smk", 8, 8);
    std::vector<float> factor(50);
    std::vector<uint32_t> entry1(50);
    for (int f = 0; f < 50; ++f) {
        clock.Advance(100);
        EXPECT_EQ(p.PlayFrame(0), 1);
        factor[size_t(f)] = p.FadeFactor();
        entry1[size_t(f)] = p.BlitPalette()[1];
    }
    clock.Advance(100);
    EXPECT_EQ(p.PlayFrame(0), 0);
    EXPECT_EQ(entry1[0], Colour(0, 1));
    EXPECT_EQ(entry1[s - 1], Colour(0, 1));
    EXPECT_NEAR(factor[s], 1.0f / 30, 1e-6);
    EXPECT_NEAR(factor[s + 29], 1.0f, 1e-5);
    // The fade's last colours stay until the movie's palette changes (frame 38).
    EXPECT_EQ(entry1[s + 32], entry1[s + 29]);
    EXPECT_EQ(entry1[38], Colour(38, 1));
    // The second fade from its own start frame, to black.
    EXPECT_NEAR(factor[40], 0.75f, 1e-6);
    EXPECT_NEAR(factor[43], 0.0f, 1e-6);
    EXPECT_EQ(entry1[43], 0u);
}

TEST_F(MoviePlayerTest, FadesThatWouldBreakThePaletteAreMended) {
    Script script;
    // Start equals end: one frame, not a division by zero; factors above 1 clamp.
    script.fades = {{1, 1, 3.0f, 3.0f}, {2, 4, 0.0f, 4.0f}};
    Write("bright", Movie(8, 8, 6), script);
    MemorySurface surface(8, 8);
    CMoviePlayer p;
    Load(p, surface, "bright.smk", 8, 8);
    std::vector<uint32_t> seen;
    for (int f = 0; f < 6; ++f) {
        Step(p);
        ASSERT_FALSE(std::isnan(p.FadeFactor()));
        seen.push_back(p.BlitPalette()[63]);
    }
    // Entry 63: red 0xFF, green 0, blue 0x82.
    EXPECT_EQ(seen[1], 0xFF0000u | 0xFFu);
    EXPECT_EQ(seen[2], 0xFF0000u | 0xFFu);  // factor 2
    EXPECT_EQ(seen[3], 0xFF0000u | 0xFFu);
}

TEST_F(MoviePlayerTest, PansMoveTheSourceAndStayInsideTheMovie) {
    Script script;
    script.pans = {{10, 50, 2, 0}, {52, 60, 0, 100}};
    Write("pan", Movie(128, 8, 60), script);
    MemorySurface surface(16, 8);
    CMoviePlayer p;
    Load(p, surface, "pan.smk", 16, 8);
    std::vector<int> x;
    for (int f = 0; f < 55; ++f) {
        Step(p);
        x.push_back(p.SourceX());
    }
    EXPECT_EQ(x[9], 0);
    EXPECT_EQ(x[10], 2);   // after frame 10
    EXPECT_EQ(x[49], 80);  // after frame 49: forty steps
    EXPECT_EQ(x[50], 80);  // frame 50 began without a step
    // The second pan pushes the rectangle off the movie's bottom: kept inside.
    EXPECT_EQ(p.SourceY(), 0);
    EXPECT_EQ(surface.At(0, 0), To565(Colour(0, (80 + 54) % 64)));
}

TEST_F(MoviePlayerTest, ScriptWithoutCountsPlaysUnchanged) {
    Script script;
    script.startx = 4;
    script.starty = 2;
    script.counts = false;
    script.fades = {{0, 3, 0.0f, 1.0f}};  // present but not counted
    Write("plain", Movie(16, 8, 3), script);
    MemorySurface surface(8, 4);
    CMoviePlayer p;
    Load(p, surface, "plain.smk", 8, 4);
    EXPECT_TRUE(p.Fades().empty());
    EXPECT_TRUE(p.Pans().empty());
    Step(p);
    EXPECT_EQ(p.FadeFactor(), 1.0f);
    EXPECT_EQ(surface.At(0, 0), To565(Colour(0, 6)));
    EXPECT_EQ(surface.At(7, 3), To565(Colour(0, (11 + 5) % 64)));
}

TEST_F(MoviePlayerTest, TimingFocusAndTheSurface) {
    Write("timed", Movie(8, 8, 4), {});
    MemorySurface surface(8, 8);
    CMoviePlayer p;
    Load(p, surface, "timed.smk", 8, 8);
    EXPECT_EQ(p.PlayFrame(0), 1);  // the first frame is due at once
    EXPECT_EQ(p.CurrentFrame(), 1);
    clock.Advance(99);
    EXPECT_EQ(p.PlayFrame(0), 1);  // not due: returns at once
    EXPECT_EQ(p.CurrentFrame(), 1);
    clock.Advance(1);
    g_appActive = false;
    EXPECT_EQ(p.PlayFrame(0), 1);  // no focus: nothing drawn
    EXPECT_EQ(p.CurrentFrame(), 1);
    g_appActive = true;
    EXPECT_EQ(p.PlayFrame(0), 1);
    EXPECT_EQ(p.CurrentFrame(), 2);
    clock.Advance(100);
    surface.failLock = true;
    EXPECT_EQ(p.PlayFrame(0), 0);  // a surface that cannot be locked ends it
}

TEST_F(MoviePlayerTest, MoviesThatCannotPlay) {
    LogCapture log;
    Write("good", Movie(8, 8, 3), {});
    CMoviePlayer p;
    MemorySurface surface(8, 8);
    p.SetSurface(&surface, platform::kMasks565);
    EXPECT_THROW(p.LoadScript("noscript.smk", 8, 8), CRegException);

    // A script without its movie, and a movie that is not one.
    dir.Write("lost.reg", std::vector<uint8_t>());
    {
        CRegistry reg;
        reg.SetInt("Common", "startx", 0);
        CFile out((dir / "lost.reg").c_str(), CFile::modeCreate | CFile::modeWrite);
        reg.Write(out);
        CFile out2((dir / "junk.reg").c_str(), CFile::modeCreate | CFile::modeWrite);
        reg.Write(out2);
    }
    dir.Write("junk.smk", std::vector<uint8_t>(300, 0x53));
    EXPECT_EQ(p.LoadScript("lost.smk", 8, 8), 0);
    EXPECT_TRUE(log.Has("lost.smk"));
    EXPECT_EQ(p.LoadScript("junk.smk", 8, 8), 0);
    EXPECT_TRUE(log.Has("junk.smk"));
    EXPECT_EQ(p.PlayFrame(0), 0);

    // A movie cut in its frames ends where the damage starts.
    std::vector<uint8_t> cut = Movie(8, 8, 6);
    cut.resize(cut.size() - 100);
    Write("cut", cut, {});
    ASSERT_EQ(p.LoadScript("cut.smk", 8, 8), 1);
    int frames = 0;
    while (Step(p)) ++frames;
    EXPECT_LT(frames, 5);
    EXPECT_TRUE(log.Has("cut.smk"));
}

TEST_F(MoviePlayerTest, GoldenFramesOfTheDemoMovie) {
    const std::string path = golden::SourceDir() + "/data/movies/intro/01.json";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Write("demo", kit::BuildMovie(kit::ReadMovieSource(text, path)), {});
    MemorySurface surface(640, 360);
    CMoviePlayer p;
    Load(p, surface, "demo.smk", 640, 360);
    golden::UseFormat(golden::Format565());
    // One frame before the palette changes, one after; doubled to 640x360.
    for (const auto& [frame, name] : {std::pair{19, "movie_demo_frame19_565"}, {27, "movie_demo_frame27_565"}}) {
        while (p.CurrentFrame() <= frame) ASSERT_EQ(Step(p), 1);
        golden::Canvas canvas(640, 360);
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x) canvas.Set(x, y, surface.At(x, y));
        EXPECT_TRUE(golden::MatchesGolden(name, canvas));
    }
}

// The movie's audio streamed on the headless device: what the mix reads
// back is what each frame carried, until the movie ends or sound goes off.
TEST_F(MoviePlayerTest, AudioPlaysOnTheSoundDeviceWithTheMovie) {
    platform::HeadlessAudioDevice* device = nullptr;
    test_support::UseHeadlessAudio(device);
    platform::MessageWindow window;
    ASSERT_EQ(InitSound(&window, 4, nullptr), 0);
    ASSERT_EQ(g_primaryFormat, platform::PcmFormat::Pcm(22050, 16, 2));

    constexpr int kPerFrame = 2205, kFrames = 4;  // 100 ms of 22,050 Hz mono each
    std::vector<int16_t> written;
    Write("tone", SoundMovie(kFrames, 100, kPerFrame, [](size_t n) { return int16_t(n * 3 - 12000); }, written), {});
    MemorySurface surface(8, 8);
    {
        CMoviePlayer p;
        Load(p, surface, "tone.smk", 8, 8);
        ASSERT_NE(p.Stream(), nullptr);
        EXPECT_FALSE(p.Stream()->IsPlaying());  // started with the first frame
        for (int f = 0; f < kFrames; ++f) {
            EXPECT_EQ(Step(p), 1);
            EXPECT_TRUE(p.Stream()->IsPlaying()) << f;
            device->Render(kPerFrame);
        }
        // The end comes once the last frame's time is over.
        EXPECT_EQ(Step(p), 0);
        EXPECT_FALSE(p.Stream()->IsPlaying());
        device->Render(kPerFrame);
        EXPECT_TRUE(p.TakeAudio().empty());  // handed to the stream instead
        const std::vector<int16_t> out = device->Output16();
        ASSERT_EQ(out.size(), size_t(2 * (kFrames + 1) * kPerFrame));
        // Every frame played, the last one too; then silence.
        size_t wrong = 0;
        for (size_t i = 0; i < size_t((kFrames + 1) * kPerFrame); ++i) {
            const int16_t want = i < written.size() ? written[i] : 0;
            wrong += out[2 * i] != want || out[2 * i + 1] != want;
        }
        EXPECT_EQ(wrong, 0u);

        // Sound off mid-movie silences it at once.
        device->ClearOutput();
        ASSERT_EQ(p.LoadScript("tone.smk", 8, 8), 1);
        ASSERT_EQ(Step(p), 1);
        device->Render(100);
        EXPECT_EQ(device->Output16()[0], written[0]);
        p.SetSoundOn(false);
        EXPECT_FALSE(p.Stream()->IsPlaying());
        ASSERT_EQ(Step(p), 1);
        EXPECT_FALSE(p.Stream()->IsPlaying());
        EXPECT_TRUE(p.TakeAudio().empty());
    }
    ReleaseSound();
    platform::SetAudioDeviceFactory({});
    // Without a device the movie plays silent and keeps its audio for the caller.
    CMoviePlayer p;
    Load(p, surface, "tone.smk", 8, 8);
    EXPECT_EQ(p.Stream(), nullptr);
    ASSERT_EQ(Step(p), 1);
    EXPECT_EQ(p.TakeAudio(), std::vector<int16_t>(written.begin(), written.begin() + kPerFrame));
}

// A real device mixes chunks of 1,024 frames ahead of the clock. The
// movie's sound must be in the stream before the device reaches it: heard
// so, it plays whole, without a gap, from when its first frame is shown,
// for frames shorter and longer than a chunk and whenever the movie starts.
TEST_F(MoviePlayerTest, AudioPlaysWholeOnADeviceThatMixesAheadOfTheClock) {
    constexpr uint32_t kChunk = 1024;
    struct Case {
        int periodMs, startDelayMs;
    };
    for (const Case c : {Case{40, 0}, Case{40, 17}, Case{100, 0}, Case{100, 31}, Case{66, 45}}) {
        SCOPED_TRACE("period " + std::to_string(c.periodMs) + " ms, start at " + std::to_string(c.startDelayMs));
        platform::HeadlessAudioDevice* device = nullptr;
        platform::HeadlessAudioDevice::Options options;
        options.followClock = true;
        options.chunkFrames = kChunk;
        test_support::UseHeadlessAudio(device, options);
        platform::MessageWindow window;
        ASSERT_EQ(InitSound(&window, 4, nullptr), 0);

        const int perFrame = 22050 * c.periodMs / 1000, frames = 30;
        std::vector<int16_t> written;
        // Never 0, so that a gap shows as silence.
        const auto sample = [](size_t n) { return int16_t(1000 + n % 20000); };
        Write("paced", SoundMovie(frames, c.periodMs, perFrame, sample, written), {});
        MemorySurface surface(8, 8);
        clock.Advance(uint32_t(c.startDelayMs));
        device->CatchUp();
        const uint64_t before = device->FramesMixed();
        {
            CMoviePlayer p;
            Load(p, surface, "paced.smk", 8, 8);
            // The device runs on its own; the player is called every 2 ms.
            int result = 1;
            for (int ms = 0; result && ms < frames * c.periodMs + 1000; ms += 2) {
                device->CatchUp();
                result = p.PlayFrame(0);
                clock.Advance(2);
            }
            EXPECT_EQ(result, 0);
            clock.Advance(1000);
            device->CatchUp();
        }
        const std::vector<int16_t> out = device->Output16();
        size_t first = size_t(before);
        while (first < out.size() / 2 && out[2 * first] == 0) ++first;
        // Heard within one chunk of the first picture.
        EXPECT_LE(first - before, kChunk + 22050 * 2 / 1000);
        size_t wrong = 0, heard = 0;
        for (size_t i = 0; i < written.size() && first + i < out.size() / 2; ++i, ++heard)
            wrong += out[2 * (first + i)] != written[i] || out[2 * (first + i) + 1] != written[i];
        EXPECT_EQ(heard, written.size());
        EXPECT_EQ(wrong, 0u);
        ReleaseSound();
        platform::SetAudioDeviceFactory({});
    }
}

}  // namespace
