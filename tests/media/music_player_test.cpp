// The music player on a manual clock over the headless mix: track
// boundaries without gap or repeat, short tracks, the zone track, fades,
// switching tracks, messages to the window and tracks that cannot be read.
#include <cmath>

#include "media/music.h"
#include "media/video.h"
#include "platform/messages.h"
#include "resources/game_tables.h"
#include "tests/media/sound_test.h"
#include "tests/support/log_capture.h"

namespace {

using platform::PcmFormat;

constexpr uint32_t kHalfFrames = kMusicBufferLowMemory / 2 / 4;  // 44,032

// Track k: left counts up from k * 10000, right holds the frame's place in 7.
std::vector<int16_t> TrackSamples(int k, size_t frames) {
    std::vector<int16_t> s(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        s[2 * i] = static_cast<int16_t>(k * 10000 + i % 5000);
        s[2 * i + 1] = static_cast<int16_t>(i % 7);
    }
    return s;
}

class MusicPlayerTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        platform::HeadlessAudioDevice::Options o;
        o.followClock = true;
        ASSERT_TRUE(Start(16, o));
        g_currentTune = -1;
        g_soundSettings = SoundSettings{};
    }
    void TearDown() override {
        g_currentTune = -1;
        g_soundSettings = SoundSettings{};
        SoundTest::TearDown();
    }

    std::string Track(int k, size_t frames) {
        const std::string name = "music\\t" + std::to_string(k) + "_" + std::to_string(frames) + ".wav";
        kit::WavLayout layout;
        layout.channels = 2;
        WritePcm(name, TrackSamples(k, frames), layout);
        return name;
    }
    // The frame pump: the pointer's update calls the music hook every 10 ms.
    void Run(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            clock_.Advance(10);
            window_.RunMusicHook();
        }
    }
    // Mixed left samples from frame first on, n of them.
    std::vector<int16_t> Left(size_t first, size_t n) {
        const auto out = device_->Output16();
        std::vector<int16_t> l;
        for (size_t i = first; i < first + n && 2 * i < out.size(); ++i) l.push_back(out[2 * i]);
        return l;
    }
    static std::vector<int16_t> LeftOf(const std::vector<int16_t>& stereo) {
        std::vector<int16_t> l;
        for (size_t i = 0; i < stereo.size(); i += 2) l.push_back(stereo[i]);
        return l;
    }
    size_t Count(uint32_t message) const { return window_.Queue().Count(message); }
    // Track 0 of {a, b} plays for 200 ms, then a fade toward track 1 begins.
    void PlayThenFadeToSecond(CMusicPlayer& player, const std::string& a, const std::string& b) {
        player.SetPlaylist({a, b});
        player.PlayTrack(0);
        player.Play();
        Run(200);
        player.FadeToTrack(1);
    }
};

TEST_F(MusicPlayerTest, TrackBoundaryHasNoGapOrRepeat) {
    const auto a = Track(0, 66150), b = Track(1, 66150);  // 3 s each, longer than a half
    CMusicPlayer player(kMusicBufferLowMemory);
    player.SetPlaylist({a, b});
    player.PlayTrack(0);
    player.Play();
    EXPECT_EQ(player.TickPeriod(), 100u);
    EXPECT_EQ(window_.GetMusicHook(), &OnMusicIdle);
    Run(5500);
    std::vector<int16_t> expected = LeftOf(TrackSamples(0, 66150));
    const auto second = LeftOf(TrackSamples(1, 66150));
    expected.insert(expected.end(), second.begin(), second.end());
    expected.resize(5000 * 22050 / 1000);
    EXPECT_EQ(Left(0, expected.size()), expected);
    EXPECT_EQ(player.GetCurrentTrack(), 1);
    EXPECT_LT(player.Elapsed(), 2600u);
    EXPECT_EQ(Count(platform::UM_MUSIC_FAILED), 0u);
}

// A playlist of two formats heard as a real device pulls it, a chunk ahead
// of the clock: the 11,025 Hz mono track (16 or 8 bits) between two
// 22,050 Hz stereo ones plays whole at its own speed, and the third follows
// it without a gap.
TEST_F(MusicPlayerTest, APlaylistOfTwoFormatsPlaysEachTrackWholeInOrder) {
    for (const uint16_t bits : {16, 8}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit middle track");
        ReleaseSound();
        platform::HeadlessAudioDevice::Options o;
        o.followClock = true;
        o.chunkFrames = 1024;
        ASSERT_TRUE(Start(16, o));
        const auto a = Track(1, 66150), c = Track(3, 44100);  // 3 s and 2 s
        // 2 s of a slow ramp, which the conversion must keep a ramp.
        std::vector<int16_t> ramp(22050);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(-11025 + int(i));
        kit::WavLayout mono;
        mono.rate = 11025;
        mono.bits = bits;
        const std::string middle = "music\\mono" + std::to_string(bits) + ".wav";
        WritePcm(middle, ramp, mono);
        CMusicPlayer player(kMusicBufferLowMemory);
        player.SetPlaylist({a, middle, c});
        player.PlayTrack(0);
        player.Play();
        Run(6000);
        EXPECT_EQ(player.GetCurrentTrack(), 2);
        Run(1500);

        const auto out = device_->Output16();
        size_t start = 0;
        while (2 * start < out.size() && out[2 * start] != 10000) ++start;
        ASSERT_LE(start, size_t(4096));
        std::vector<int16_t> expected = TrackSamples(1, 66150);
        // Each sample as the file holds it, then halfway to the next.
        auto held = [&](size_t k) { return bits == 16 ? int(ramp[k]) : (ramp[k] >> 8) * 256; };
        for (size_t j = 0; j < 44100; ++j) {
            const size_t k = j / 2;
            const int v = j % 2 && k + 1 < ramp.size() ? held(k) + ((held(k + 1) - held(k)) >> 1) : held(k);
            expected.push_back(int16_t(v));
            expected.push_back(int16_t(v));
        }
        const auto third = TrackSamples(3, 44100);
        expected.insert(expected.end(), third.begin(), third.end());
        size_t wrong = 0, firstWrong = SIZE_MAX;
        for (size_t i = 0; i < expected.size(); ++i) {
            const size_t at = 2 * start + i;
            const bool bad = at >= out.size() || std::abs(out[at] - expected[i]) > 1;
            if (bad && firstWrong == SIZE_MAX) firstWrong = i / 2;
            wrong += bad;
        }
        EXPECT_EQ(wrong, 0u) << "first at frame " << firstWrong;
        EXPECT_EQ(Count(platform::UM_MUSIC_FAILED), 0u);
    }
}

TEST_F(MusicPlayerTest, ShortTracksFollowOneAnotherInOneHalfAndTheLastIsFollowedByTheFirst) {
    const auto a = Track(0, 11025), b = Track(1, 9000), c = Track(2, 7000);
    CMusicPlayer player(kMusicBufferLowMemory);
    player.SetPlaylist({a, b, c});
    player.PlayTrack(0);
    player.Play();
    // The current track follows playback, within a tick of each boundary.
    const uint64_t starts[] = {0, 11025, 20025, 27025};
    for (int step = 0; step < 40; ++step) {
        Run(100);
        const uint64_t at = device_->FramesMixed() % 27025;
        const int playing = at < starts[1] ? 0 : at < starts[2] ? 1 : 2;
        if (at - starts[playing] > 2205) {
            EXPECT_EQ(player.GetCurrentTrack(), playing) << "frame " << device_->FramesMixed();
        }
    }
    std::vector<int16_t> expected;
    while (expected.size() < 3 * 22050) {
        for (int k = 0; k < 3; ++k) {
            const auto t = LeftOf(TrackSamples(k, k == 0 ? 11025 : k == 1 ? 9000 : 7000));
            expected.insert(expected.end(), t.begin(), t.end());
        }
    }
    expected.resize(3 * 22050);
    EXPECT_EQ(Left(0, expected.size()), expected);
}

// A track that ends exactly where a half ends is followed like any other:
// a one-tune screen plays it again instead of falling silent.
TEST_F(MusicPlayerTest, ATrackEndingOnAHalfsEndIsFollowedByTheNext) {
    for (uint32_t frames : {kHalfFrames, 2 * kHalfFrames}) {
        window_.Queue().Clear();
        device_->ClearOutput();
        const auto a = Track(0, frames);
        CMusicPlayer player(kMusicBufferLowMemory);
        player.SetPlaylist({a});
        player.Play();
        Run(3 * frames * 1000 / 22050);
        EXPECT_EQ(Count(platform::UM_MUSIC_FAILED), 0u) << frames;
        EXPECT_EQ(player.GetState(), 1) << frames;
        const auto t = LeftOf(TrackSamples(0, frames));
        const auto out = Left(0, 2 * frames + 1000);
        ASSERT_EQ(out.size(), 2u * frames + 1000) << frames;
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], t[i % frames]) << frames << " frame " << i;
        EXPECT_LT(player.Elapsed(), frames * 1000 / 22050) << frames << ": the boundary is seen";
    }
}

TEST_F(MusicPlayerTest, ZoneTrackPlaysAgainAndAgain) {
    const auto a = Track(0, 11025), b = Track(1, 11025), c = Track(2, 11025);
    CMusicPlayer player(kMusicBufferLowMemory);
    player.SetPlaylist({a, b, c});
    EXPECT_EQ(g_currentTune, -1);
    player.PlayTrack(0);
    g_currentTune = 2;
    player.Play();
    Run(3000);
    // The lower half was filled before the zone was chosen: tracks 0, 1, 2
    // and the start of 0; its end follows, then only the zone track.
    std::vector<int16_t> lower;
    for (int k : {0, 1, 2, 0}) {
        const auto t = LeftOf(TrackSamples(k, 11025));
        lower.insert(lower.end(), t.begin(), t.end());
    }
    const size_t zoneFrom = 4 * 11025;
    lower.resize(zoneFrom);
    const auto out = Left(0, 3 * 22050);
    ASSERT_EQ(out.size(), 3u * 22050);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + zoneFrom), lower);
    const auto zone = LeftOf(TrackSamples(2, 11025));
    for (size_t i = zoneFrom; i < out.size(); ++i) ASSERT_EQ(out[i], zone[(i - zoneFrom) % 11025]) << "frame " << i;
    EXPECT_EQ(player.GetCurrentTrack(), 2);
}

// A screen's one tune after a mission's zones (the town after the battle
// list): the zone tune of the old list must not follow the new short track,
// which plays on by itself.
TEST_F(MusicPlayerTest, ANewListForgetsTheZoneTuneOfTheOldOne) {
    const auto battle = Track(0, 11025), town = Track(1, 7000);
    CMusicPlayer player(kMusicBufferLowMemory);
    player.SetPlaylist({battle, battle, battle, battle, battle});
    g_currentTune = 4;
    player.SetPlaylist({town});
    player.Play();
    Run(2000);
    EXPECT_EQ(Count(platform::UM_MUSIC_FAILED), 0u);
    EXPECT_EQ(g_currentTune, -1);
    const auto t = LeftOf(TrackSamples(1, 7000));
    const auto out = Left(0, 2 * 7000);
    ASSERT_EQ(out.size(), 2u * 7000);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], t[i % 7000]) << "frame " << i;
}

TEST_F(MusicPlayerTest, FadeOutOneSecondBeforeTheEndFadesOverOneSecondThenStops) {
    const auto a = Track(0, 2 * kHalfFrames + 22050);
    CMusicPlayer player(kMusicBufferLowMemory);
    player.SetPlaylist({a});
    player.Play();
    Run(150);  // the first tick has read the upper half: one second is left in the file
    player.FadeOut(2000, 8000);
    EXPECT_EQ(player.FadeDuration(), 1000u);
    EXPECT_EQ(player.GetState(), 2);
    int32_t last = player.GetVolume();
    for (int i = 0; i < 6; ++i) {
        Run(100);
        EXPECT_LT(player.GetVolume(), last);
        last = player.GetVolume();
        EXPECT_EQ(player.GetState(), 2);
    }
    Run(700);
    EXPECT_EQ(player.GetState(), 3);
    EXPECT_LT(player.GetVolume(), -8000);
    EXPECT_FALSE(player.Buffer()->IsPlaying());
    EXPECT_EQ(window_.GetMusicHook(), nullptr);
}

TEST_F(MusicPlayerTest, FadeWithNothingLeftStopsAtOnceAndAZeroFloorStillEnds) {
    const auto exact = Track(0, kHalfFrames), longer = Track(1, 4 * kHalfFrames);
    CMusicPlayer player(kMusicBufferLowMemory);
    player.SetPlaylist({exact, longer});
    player.PlayTrack(0);  // the whole file went into the lower half
    player.Play();
    player.FadeOut(2000, 8000);
    EXPECT_EQ(player.FadeDuration(), 0u);
    EXPECT_EQ(player.GetState(), 3);
    EXPECT_FALSE(player.Buffer()->IsPlaying());

    // Floors that would divide by zero or lie below silence still end.
    for (uint32_t floor : {0u, 20000u, 4000000000u}) {
        player.PlayTrack(1);
        player.SetVolume(0);
        player.Play();
        player.FadeOut(2000, floor);
        EXPECT_EQ(player.GetState(), 2) << floor;
        Run(3000);
        EXPECT_EQ(player.GetState(), 3) << floor;
    }
}

TEST_F(MusicPlayerTest, FadeToTrackRepeatsTheNewTrackUntilSetOption) {
    const auto a = Track(0, 10 * 22050), b = Track(1, 11025);
    CMusicPlayer player(kMusicBufferLowMemory);
    PlayThenFadeToSecond(player, a, b);
    EXPECT_EQ(player.FadeDuration(), 2000u);
    Run(2300);
    EXPECT_EQ(player.GetState(), 1);
    EXPECT_EQ(player.GetCurrentTrack(), 1);
    EXPECT_EQ(player.GetVolume(), g_soundSettings.musicPosition);
    // Track 1 again and again: every frame of the last two seconds is track 1's.
    device_->ClearOutput();
    Run(4000);
    const double gain = platform::AttenuationGain(g_soundSettings.musicPosition);
    for (int16_t v : Left(2 * 22050, 2 * 22050)) ASSERT_LT(v, 1.0 * 5000 * gain + 1 + 10000 * gain) << v;
    for (int16_t v : Left(2 * 22050, 2 * 22050)) ASSERT_GE(v, std::floor(10000 * gain) - 1) << v;
    player.SetOption(0);
    Run(5000);
    EXPECT_EQ(player.GetCurrentTrack(), 0);
}

// A talk's switch of tune is a fade and one switch: afterwards (and during
// the fade) whoever stops the music gets silence, and a new list forgets
// the repeated track.
TEST_F(MusicPlayerTest, StopAfterOrDuringASwitchOfTuneIsSilence) {
    const auto a = Track(0, 10 * 22050), b = Track(1, 11025);
    struct Case {
        const char* name;
        uint32_t before;  // ms after FadeToTrack
        bool fadeOut;     // the sound options' stop: a fade of 2 s to 8000
    } const cases[] = {{"stop after the switch", 2300, false},
                       {"fade out after the switch", 2300, true},
                       {"stop during the fade", 500, false}};
    for (const Case& c : cases) {
        CMusicPlayer player(kMusicBufferLowMemory);
        PlayThenFadeToSecond(player, a, b);
        Run(c.before);
        if (c.fadeOut)
            player.FadeOut(2000, 8000);
        else
            player.Stop();
        Run(3000);
        EXPECT_EQ(player.GetState(), 3) << c.name;
        EXPECT_FALSE(player.Buffer()->IsPlaying()) << c.name;
        if (c.fadeOut) continue;  // the options' own play sets the volume again
        // The next screen's tune plays, at the music volume.
        player.SetPlaylist({a});
        player.Play();
        Run(3000);
        EXPECT_EQ(player.GetState(), 1) << c.name;
        EXPECT_EQ(player.GetVolume(), g_soundSettings.musicPosition) << c.name;
    }
    CMusicPlayer player(kMusicBufferLowMemory);
    player.SetPlaylist({a, b});
    player.PlayTrack(0);
    player.Play();
    player.FadeToTrack(1);
    Run(2300);
    player.SetPlaylist({b, a});
    player.PlayTrack(0);
    player.Play();
    Run(1000);
    EXPECT_EQ(player.GetCurrentTrack(), 1) << "the new list moves on from its first short track";
}

TEST_F(MusicPlayerTest, VolumeIsClampedAndElapsedTimeIsReported) {
    const auto a = Track(0, 4 * 22050);
    CMusicPlayer player(kMusicBufferLowMemory);
    player.SetPlaylist({a});
    player.SetVolume(500);
    EXPECT_EQ(player.GetVolume(), 0);
    player.SetVolume(-12000);
    EXPECT_EQ(player.GetVolume(), -10000);
    player.SetReportElapsed(true);
    player.Play();
    Run(2500);
    const auto messages = window_.Queue().Peek();
    ASSERT_EQ(messages.size(), 25u);
    EXPECT_EQ(messages[0].message, platform::UM_MUSIC_TIME);
    EXPECT_EQ(messages[0].wParam, 0u);
    EXPECT_EQ(messages[8].lParam, 0);
    EXPECT_EQ(messages[9].lParam, 1);  // 1000 ms
    EXPECT_EQ(messages[24].lParam, 2);
}

TEST_F(MusicPlayerTest, PlayWaitsForMusicToBeEnabled) {
    const auto a = Track(0, 22050);
    CMusicPlayer player(kMusicBufferLowMemory);
    player.SetPlaylist({a});
    EXPECT_EQ(player.GetState(), 3);
    g_soundSettings.musicEnabled = 0;
    player.Play();
    EXPECT_EQ(player.GetState(), 3);
    EXPECT_FALSE(player.Buffer()->IsPlaying());
    g_soundSettings.musicEnabled = 1;
    player.Play();
    EXPECT_EQ(player.GetState(), 1);
    player.Stop();
    EXPECT_EQ(player.GetState(), 3);
    EXPECT_EQ(window_.GetMusicHook(), nullptr);
}

TEST_F(MusicPlayerTest, UnreadableTracksAreSkippedWithMusicNextAlsoInsideTheTick) {
    const auto a = Track(0, 11025);
    Write("music\\cut.wav", std::vector<uint8_t>(30, 0));
    {
        kit::WavLayout odd;
        odd.channels = 2;
        auto bytes = kit::BuildWav(TrackSamples(0, 100), odd);
        bytes[34] = 24;  // 24-bit samples
        Write("music\\odd.wav", bytes);
    }
    CMusicPlayer player(kMusicBufferLowMemory);
    LogCapture log;
    player.SetPlaylist({a, "music\\missing.wav", "music\\cut.wav", "music\\odd.wav"});
    window_.Queue().Clear();  // the playlist opened a track at random
    player.PlayTrack(0);  // the lower half reaches past track 0 into the missing one
    EXPECT_EQ(Count(platform::UM_MUSIC_FAILED), 1u);
    EXPECT_TRUE(log.Has("music\\missing.wav"));
    EXPECT_EQ(player.GetState(), 4);
    player.Play();  // nothing open: nothing to play

    for (int k : {2, 3, 7, -1}) {
        window_.Queue().Clear();
        player.PlayTrack(k);
        EXPECT_EQ(Count(platform::UM_MUSIC_FAILED), 1u) << k;
        EXPECT_EQ(player.GetState(), 4) << k;
    }
    EXPECT_TRUE(log.Has("music\\cut.wav: header cut short"));
    EXPECT_TRUE(log.Has("music\\odd.wav: not a playable PCM format"));
    EXPECT_TRUE(log.Has("no track 7"));
    ASSERT_NE(player.Buffer(), nullptr);  // the buffer outlives a bad track

    // Inside the tick: a track ends, the next cannot be opened.
    player.SetPlaylist({Track(1, 3 * 22050), "music\\missing.wav"});
    window_.Queue().Clear();
    player.PlayTrack(0);
    player.Play();
    Run(2200);
    EXPECT_EQ(Count(platform::UM_MUSIC_FAILED), 1u);
    EXPECT_EQ(player.GetState(), 4);
}

TEST_F(MusicPlayerTest, BufferSizeFollowsTheLowMemoryMode) {
    const bool saved = g_lowMemoryGraphics;
    g_lowMemoryGraphics = true;
    EXPECT_EQ(MusicBufferSize(), 0x56000u);
    g_lowMemoryGraphics = false;
    EXPECT_EQ(MusicBufferSize(), 0xAC000u);
    g_lowMemoryGraphics = saved;
    // 88,200 bytes a second: a half holds 4 s, a tick is due every 100 ms.
    const auto a = Track(0, 22050);
    CMusicPlayer player(MusicBufferSize());
    player.SetPlaylist({a});
    EXPECT_EQ(player.TickPeriod(), 100u);
}

TEST_F(MusicPlayerTest, WithoutSoundEveryOperationDoesNothing) {
    ReleaseSound();
    CMusicPlayer player(kMusicBuffer);
    EXPECT_EQ(g_activeMusicPlayer, &player);
    g_currentTune = 4;
    player.SetPlaylist({"music\\a.wav"});
    EXPECT_EQ(g_currentTune, -1);
    player.Play();
    player.FadeToTrack(0);
    player.Tick(1000000);
    EXPECT_EQ(player.GetState(), 5);
    EXPECT_EQ(player.GetVolume(), 0);
    EXPECT_EQ(window_.Queue().Size(), 0u);
}

}  // namespace
