// kdata sound, show and listen as a person runs them: the demo sounds are
// built, listed through the game's readers and mixed into a WAV file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/sound.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tests/support/run_kdata.h"
#include "tools/kit/sound_writer.h"

namespace {

using Outcome = test_support::KdataRun;

// The suite shares one temporary directory and one demo build, made once before its tests. Later
// tests read that data, so none of them may change what lies under /data; files they write go
// beside it.
class SoundKdata : public ::testing::Test {
protected:
    static std::string dir_;
    // Kept as a result, not checked during setup: each test that needs the demo data asserts its
    // status first, and so shows the build's own error output when it failed.
    static Outcome demo_;

    static Outcome Kdata(const std::vector<std::string>& args) {
        // Both display variables are removed and the headless driver chosen, so the outcome
        // doesn't depend on the desktop the tests run from.
        return test_support::RunKdata(dir_, args, "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless");
    }
    static void SetUpTestSuite() {
        std::string t = platform::TempDirectory() + "kestra-sound-XXXXXX";
        // mkdtemp replaces the six X's in place, so it needs a writable buffer; dir_ is set only
        // once the directory exists.
        ASSERT_TRUE(::mkdtemp(t.data()));
        dir_ = t;
        demo_ = test_support::MakeDemoData(dir_, dir_ + "/data");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, so cleanup can't end
        // the test run.
        std::filesystem::remove_all(dir_, ec);
    }
};
std::string SoundKdata::dir_;
Outcome SoundKdata::demo_;

TEST_F(SoundKdata, ShowListsTheDemoSoundsThroughTheGamesReaders) {
    ASSERT_EQ(demo_.status, 0) << demo_.err;
    const Outcome show = Kdata({"show", dir_ + "/data"});
    ASSERT_EQ(show.status, 0) << show.err;
    const std::string& o = show.out;
    EXPECT_NE(o.find("effects: 660 numbers"), std::string::npos) << o;
    EXPECT_NE(o.find("sfx\\spell.wav: 22050 Hz 16-bit mono"), std::string::npos) << o;  // decoded ADPCM
    EXPECT_NE(o.find("sfx\\door.wav: 22050 Hz 16-bit stereo"), std::string::npos) << o;  // after its LIST chunk
    EXPECT_NE(o.find("sfx\\hit.wav: 11025 Hz 8-bit mono"), std::string::npos) << o;
    EXPECT_NE(o.find("sfx\\mf_hero\\die.wav: 22050 Hz"), std::string::npos) << o;
    EXPECT_EQ(o.find("silent"), std::string::npos) << o;
    EXPECT_NE(o.find("music\\menu.wav"), std::string::npos) << o;
    EXPECT_NE(o.find("music\\map.wav"), std::string::npos) << o;
    EXPECT_NE(o.find("22050 Hz 16-bit stereo, 6.0 s"), std::string::npos) << o;
}

TEST_F(SoundKdata, ListenMixesEffectsOverTheMusicIntoAWav) {
    ASSERT_EQ(demo_.status, 0) << demo_.err;
    const std::string wav = dir_ + "/listen.wav";
    const Outcome r = Kdata({"listen", dir_ + "/data", "--wav", wav, "--seconds", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("written to"), std::string::npos);
    CMemFile file(platform::ReadWholeFile(wav));
    SoundFileInfo info;
    std::string error;
    ASSERT_TRUE(PrepareSoundFile(file, info, error)) << error;
    EXPECT_EQ(info.format, platform::PcmFormat::Pcm(22050, 16, 2));
    // One second is 22050 frames of 2 channels at 2 bytes, 88200 bytes, so three seconds must give
    // exactly 264600.
    EXPECT_EQ(info.bytes, 3u * 88200);
    std::vector<uint8_t> bytes(info.bytes);
    // PrepareSoundFile has to run first: it fills info, whose byte count sizes the buffer written
    // here.
    ASSERT_TRUE(ReadSoundData(file, info, bytes.data(), error));
    // Music everywhere: no tenth of a second is silent.
    for (size_t at = 0; at + 8820 <= bytes.size(); at += 8820)
        EXPECT_TRUE(std::any_of(bytes.begin() + at, bytes.begin() + at + 8820, [](uint8_t b) { return b != 0; }))
            << "silence at byte " << at;
}

TEST_F(SoundKdata, BuildAndInfoAndTheirRefusals) {
    const std::string src = dir_ + "/beep.json", out = dir_ + "/beep.wav";
    {
        FILE* f = std::fopen(src.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(R"({"rate": 8000, "bits": 8, "parts": [{"kind": "tone", "hz": 500, "ms": 100}],
                      "chunks": [{"id": "LIST", "text": "abc"}]})",
                   f);
        // Closing flushes the text to disk before the separate kdata process opens it.
        std::fclose(f);
    }
    Outcome r = Kdata({"sound", "build", src, out});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Kdata({"sound", "info", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"samplesPerSec\": 8000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"id\": \"LIST\""), std::string::npos) << r.out;
    // 100 ms at 8000 Hz is 800 samples, and at 8 bits in one channel each takes one byte.
    EXPECT_NE(r.out.find("\"size\": 800"), std::string::npos) << r.out;

    {
        FILE* f = std::fopen(src.c_str(), "w");
        // The same source path now holds a part of an unknown kind, which the first refusal below
        // relies on.
        std::fputs(R"({"rate": 8000, "parts": [{"kind": "chirp"}]})", f);
        std::fclose(f);
    }
    // Each row pairs a command line with a fragment its error output must contain, be it the bad
    // value, the path or the option at fault.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } refusals[] = {
        {{"sound", "build", src, out}, "unknown kind 'chirp'"},
        {{"sound", "build", dir_ + "/none.json", out}, "none.json: cannot read"},
        {{"sound", "info", dir_ + "/none.wav"}, "none.wav"},
        {{"sound", "play"}, "usage"},
        {{"listen", dir_ + "/empty"}, "empty"},
        {{"listen", dir_ + "/data", "--seconds", "x"}, "--seconds"},
    };
    for (const auto& c : refusals) {
        r = Kdata(c.args);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Exactly one newline means the refusal is a single complete line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// A melody is a tone per note at the note's pitch and length, a rest silent,
// and a bad note named in the refusal.
TEST(SoundMelody, NotesBecomeTonesOfTheirPitchAndLength) {
    kit::WavLayout layout;
    const auto source = nlohmann::json::parse(
        R"({"rate": 8000, "parts": [{"kind": "melody", "notes": "A4:2 - A5", "beat": 100, "level": 0.5}]})");
    // At 100 ms a beat, A4 for two beats fills samples 0 to 1599, the rest 1600 to 2399 and A5
    // 2400 to 3199.
    const std::vector<int16_t> s = kit::SynthesizeSound(source, "tune", layout);
    ASSERT_EQ(s.size(), 3200u);  // four beats of 100 ms at 8000 Hz
    // Pitch is measured by counting sign changes, two per cycle. Zero counts as positive, so a
    // sample lying exactly on zero isn't counted twice.
    auto crossings = [&](size_t from, size_t to) {
        int n = 0;
        for (size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
        return n;
    };
    // 440 Hz for 0.2 s is 88 cycles, so 176 crossings; the margin of 4 allows for the edges of the
    // tone.
    EXPECT_NEAR(crossings(0, 1600), 2 * 44 * 2, 4);  // 440 Hz for 200 ms
    EXPECT_TRUE(std::all_of(s.begin() + 1600, s.begin() + 2400, [](int16_t v) { return v == 0; }));
    EXPECT_NEAR(crossings(2400, 3200), 2 * 88, 4);  // 880 Hz for 100 ms

    // The raw strings carry their own quotes, so each drops into the JSON as a string value: an
    // unknown letter, a length of zero beats, a note without an octave.
    for (const char* bad : {R"("H4")", R"("A4:0")", R"("A")"}) {
        const auto j = nlohmann::json::parse(std::string(R"({"parts": [{"kind": "melody", "notes": )") + bad + "}]}");
        EXPECT_THROW(kit::SynthesizeSound(j, "tune", layout), std::invalid_argument) << bad;
    }
}

// A keeper's murmur is short, 11025 Hz 8-bit mono, heard (not silence),
// and a name's own: two seeds of one voice seldom sound alike.
TEST(SoundMurmur, ShortHeardAndEachSeedItsOwn) {
    std::vector<std::vector<int16_t>> sounds;
    for (uint32_t seed = 0; seed < 60; ++seed)
        for (const double voice : {95.0, 170.0}) {
            kit::WavLayout layout;
            // The odd multiplier spreads small seeds over 32 bits, wrapping as unsigned: seed 2
            // gives 1013904226. Being odd, it never maps two seeds to one value.
            const std::vector<int16_t> s = kit::SynthesizeSound(kit::MurmurSource(seed * 2654435761u, voice), "murmur", layout);
            EXPECT_EQ(layout.rate, 11025u);
            EXPECT_EQ(layout.bits, 8);
            EXPECT_EQ(layout.channels, 1);
            EXPECT_LT(s.size(), size_t(0.7 * 11025)) << seed;
            // More than 300 loud samples is about 27 ms of clearly audible sound, so a faint or
            // nearly empty result fails.
            EXPECT_GT(std::count_if(s.begin(), s.end(), [](int16_t v) { return std::abs(v) > 2000; }), 300) << seed;
            sounds.push_back(s);
        }
    // unique drops only neighbouring equals, hence the sort. Of the 120 sounds, 60 seeds in two
    // voices, at least 101 must be distinct, which leaves room for a few chance repeats.
    std::sort(sounds.begin(), sounds.end());
    EXPECT_GT(std::unique(sounds.begin(), sounds.end()) - sounds.begin(), 100);
}

}  // namespace
