// The mixer measured in what the headless device mixed: gain, pan,
// frequency, looping, saturation, shared sample blocks and locks; the
// device following the clock; backend choice.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/audio.h"
#include "platform/clock.h"
#include "tests/support/env_guard.h"

namespace {

using namespace platform;

// Most tests use this rate for both buffer and output, so one output frame consumes one buffer
// frame and the expected indexes need no resampling.
const PcmFormat kMono16 = PcmFormat::Pcm(22050, 16, 1);
const PcmFormat kStereo16 = PcmFormat::Pcm(22050, 16, 2);

// Makes a buffer that holds exactly these samples, interleaved if f is stereo. The lock covers the
// whole buffer from offset 0, so it cannot wrap and no second part is asked for.
std::unique_ptr<SoundBuffer> Filled(AudioDevice& d, const PcmFormat& f, const std::vector<int16_t>& samples) {
    auto b = d.CreateBuffer(f, static_cast<uint32_t>(samples.size() * 2));
    uint8_t* p = nullptr;
    uint32_t n = 0;
    EXPECT_TRUE(b->Lock(0, b->Size(), &p, &n, nullptr, nullptr));
    std::memcpy(p, samples.data(), n);
    b->Unlock();
    return b;
}

// A steady level makes the result independent of the cursor, so gain can be measured at any frame
// once the buffer loops.
std::unique_ptr<SoundBuffer> Constant(AudioDevice& d, int16_t value, size_t frames = 64) {
    return Filled(d, kMono16, std::vector<int16_t>(frames, value));
}

// These helpers index interleaved pairs, so they are valid only for output in 16-bit stereo.
int16_t Left(const std::vector<int16_t>& out, size_t frame) { return out[2 * frame]; }
int16_t Right(const std::vector<int16_t>& out, size_t frame) { return out[2 * frame + 1]; }

// Attenuation counts in steps where 2000 is a factor of ten: -2000 turns 16000 into 1600, and -600
// gives about 8019. Volumes of -20000 and 500 check that out-of-range values are clamped, in the
// sound and in GetVolume.
TEST(AudioMixerTest, VolumeAndPanScaleEachSideByTenToTheAttenuationOver2000) {
    const struct {
        int32_t volume, pan;
    } cases[] = {{0, 0}, {-600, 0}, {-2000, 0}, {-6000, 0}, {-10000, 0}, {0, 3000}, {0, -3000}, {-1000, 10000},
                 {-1000, -10000}, {-20000, 0}, {500, 0}};
    for (const auto& c : cases) {
        HeadlessAudioDevice device;
        ASSERT_TRUE(device.SetFormat(kStereo16));
        auto b = Constant(device, 16000);
        b->SetVolume(c.volume);
        b->SetPan(c.pan);
        b->Play(true);
        // 200 frames from a 64-frame buffer need looping; the frame checked below, 150, is in the
        // third pass.
        device.Render(200);
        const auto out = device.Output16();
        const int32_t v = std::clamp(c.volume, kVolumeSilent, kVolumeFull);
        // Pan only ever weakens the far side. A positive pan lowers the left and leaves the right
        // at the volume's gain, a negative pan the reverse; with pan 3000 the left falls to about
        // 506. The tolerance of 1.5 leaves room for rounding.
        const double left = 16000 * AttenuationGain(v) * (c.pan > 0 ? AttenuationGain(-c.pan) : 1);
        const double right = 16000 * AttenuationGain(v) * (c.pan < 0 ? AttenuationGain(c.pan) : 1);
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
        EXPECT_NEAR(Left(out, 150), left, 1.5);
        EXPECT_NEAR(Right(out, 150), right, 1.5);
        EXPECT_EQ(b->GetVolume(), v);
    }
}

// The step is the buffer's frequency over the output rate, and 0 selects the rate of the buffer's
// own format. Positions between samples are cut down, not interpolated: at step 0.5, frame 7 plays
// sample 3, which is 48, where interpolation would give 56.
TEST(AudioMixerTest, FrequencyStepsThroughTheSamplesAtItsRate) {
    std::vector<int16_t> ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 16);
    const struct {
        uint32_t hz;
        double step;
    } cases[] = {{22050, 1.0}, {44100, 2.0}, {11025, 0.5}, {0, 1.0}};
    for (const auto& c : cases) {
        HeadlessAudioDevice device;
        ASSERT_TRUE(device.SetFormat(kStereo16));
        auto b = Filled(device, kMono16, ramp);
        ASSERT_TRUE(b->SetFrequency(c.hz));
        b->Play(false);
        // Even at step 2 this consumes 600 of the 1000 samples, so the one-shot does not end and
        // rewind before its position is checked.
        device.Render(300);
        const auto out = device.Output16();
        SCOPED_TRACE(c.hz);
        for (size_t i : {0u, 1u, 7u, 99u, 299u})
            EXPECT_EQ(Left(out, i), ramp[static_cast<size_t>(i * c.step)]) << "frame " << i;
        // The position counts bytes, so the source frame is doubled for 16-bit mono: at step 0.5
        // it is 150 frames, or 300 bytes.
        EXPECT_EQ(b->GetCurrentPosition(), static_cast<uint32_t>(300 * c.step) * 2);
    }
    HeadlessAudioDevice device;
    auto b = Constant(device, 1);
    // A refused frequency must leave the old one in force, here the format's own.
    EXPECT_FALSE(b->SetFrequency(99));
    EXPECT_FALSE(b->SetFrequency(100001));
    EXPECT_EQ(b->GetFrequency(), 22050u);
}

TEST(AudioMixerTest, LoopingWrapsAndAOneShotStopsRewound) {
    std::vector<int16_t> ramp(100);
    // The ramp starts at 1 so that no sample can be mistaken for silence, which is 0.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i + 1);
    HeadlessAudioDevice device;
    ASSERT_TRUE(device.SetFormat(kStereo16));
    auto looped = Filled(device, kMono16, ramp);
    looped->Play(true);
    device.Render(250);
    auto out = device.Output16();
    for (size_t i = 0; i < 250; ++i) ASSERT_EQ(Left(out, i), ramp[i % 100]) << i;
    EXPECT_EQ(looped->GetStatus(), kBufferPlaying | kBufferLooping);
    looped->Stop();

    // Output piles up over calls to Render. Stopping the first buffer and clearing what it
    // produced lets the one-shot's frames count from 0 with nothing mixed in.
    device.ClearOutput();
    auto once = Filled(device, kMono16, ramp);
    once->Play(false);
    device.Render(150);
    out = device.Output16();
    EXPECT_EQ(Left(out, 99), 100);
    // The buffer ends inside the rendered stretch. The rest is silent, and the buffer reports
    // itself stopped with its cursor back at 0.
    EXPECT_EQ(Left(out, 100), 0);
    EXPECT_EQ(once->GetStatus(), 0u);
    EXPECT_EQ(once->GetCurrentPosition(), 0u);
}

TEST(AudioMixerTest, SumsSaturateToSixteenBits) {
    HeadlessAudioDevice device;
    ASSERT_TRUE(device.SetFormat(kStereo16));
    auto a = Constant(device, 30000), b = Constant(device, 30000);
    auto c = Filled(device, kStereo16, std::vector<int16_t>(128, -30000));
    // The duplicate plays the same samples with a cursor of its own, so c and d together reach
    // -60000.
    auto d = c->Duplicate();
    a->Play(true);
    b->Play(true);
    device.Render(10);
    a->Stop();
    b->Stop();
    c->Play(true);
    d->Play(true);
    device.Render(10);
    const auto out = device.Output16();
    // Frames 0 to 9 hold a plus b and frames 10 to 19 hold c plus d. The sum 60000 must stop at
    // 32767; wrapped to 16 bits it would come out as -5536.
    EXPECT_EQ(Left(out, 5), 32767);
    EXPECT_EQ(Right(out, 5), 32767);
    EXPECT_EQ(Left(out, 15), -32768);
}

TEST(AudioMixerTest, OutputFormatsBelowSixteenBitStereo) {
    // The expected bytes follow from one stereo frame of 16000 and 8000. Eight-bit output is
    // unsigned around 128, so the left becomes 62 + 128 = 190. Mono takes the average, 12000,
    // which in 16 bits is stored as E0 2E, low byte first.
    const struct {
        PcmFormat format;
        std::vector<uint8_t> firstFrame;
    } cases[] = {{PcmFormat::Pcm(22050, 8, 2), {16000 / 256 + 128, 8000 / 256 + 128}},
                 {PcmFormat::Pcm(22050, 8, 1), {12000 / 256 + 128}},
                 {PcmFormat::Pcm(11025, 16, 1), {static_cast<uint8_t>(12000 & 255), static_cast<uint8_t>(12000 >> 8)}}};
    for (const auto& c : cases) {
        HeadlessAudioDevice device;
        ASSERT_TRUE(device.SetFormat(c.format));
        // Both source frames are equal, so the case at 11025, which skips every other frame,
        // yields the same value.
        auto b = Filled(device, kStereo16, {16000, 8000, 16000, 8000});
        b->Play(true);
        device.Render(3);
        const auto out = device.Output();
        ASSERT_EQ(out.size(), 3u * c.format.blockAlign);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.format.blockAlign), c.firstFrame);
    }
}

// A duplicate takes over the volume but not the playing state. Each buffer has its own volume and
// cursor over one shared block, which must live until the last buffer using it is gone.
TEST(AudioMixerTest, DuplicatesShareOneSampleBlockAndPlayApart) {
    HeadlessAudioDevice device;
    ASSERT_TRUE(device.SetFormat(kStereo16));
    auto original = Constant(device, 100, 32);
    original->SetVolume(-2000);
    auto copy = original->Duplicate();
    EXPECT_EQ(copy->SampleBlock(), original->SampleBlock());
    EXPECT_EQ(copy->GetVolume(), -2000);
    EXPECT_FALSE(copy->IsPlaying());
    // What is written through one is what the other plays.
    uint8_t* p = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(original->Lock(0, 4, &p, &n, nullptr, nullptr));
    // Two frames are locked and only the first is changed, so the block now reads 1000, 100, 100
    // and so on.
    p[0] = 0xE8, p[1] = 0x03;  // 1000
    original->Unlock();
    copy->SetVolume(0);
    copy->Play(false);
    device.Render(2);
    EXPECT_EQ(Left(device.Output16(), 0), 1000);
    EXPECT_FALSE(original->IsPlaying());
    original.reset();
    device.Render(1);  // the copy outlives the buffer it came from
    // This is the third frame the copy plays, an untouched sample read after the original was
    // destroyed.
    EXPECT_EQ(Left(device.Output16(), 2), 100);
}

TEST(AudioMixerTest, LockRunsOnAtTheStartPastTheEnd) {
    HeadlessAudioDevice device;
    auto b = device.CreateBuffer(kMono16, 64);
    uint8_t *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Eight bytes from offset 60 of 64 give four at the end and four at the start, so the second
    // part begins at the block's first byte.
    ASSERT_TRUE(b->Lock(60, 8, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    EXPECT_EQ(p2 + 60, p1);
    EXPECT_FALSE(b->Lock(60, 8, &p1, &n1, nullptr, nullptr));  // no second part to give
    // An offset equal to the size is already outside, and a lock may not be longer than the
    // buffer.
    EXPECT_FALSE(b->Lock(64, 1, &p1, &n1, &p2, &n2));
    EXPECT_FALSE(b->Lock(0, 65, &p1, &n1, &p2, &n2));
    EXPECT_FALSE(b->SetCurrentPosition(64));
    // Buffers of unplayable formats or partial frames are not made.
    EXPECT_EQ(device.CreateBuffer(kMono16, 63), nullptr);
    EXPECT_EQ(device.CreateBuffer(kMono16, 0), nullptr);
    PcmFormat odd = kMono16;
    // 63 is a multiple of 3, so only the mismatch with 16-bit mono, whose frame takes two bytes,
    // can refuse this one.
    odd.blockAlign = 3;
    EXPECT_EQ(device.CreateBuffer(odd, 63), nullptr);
    EXPECT_EQ(device.CreateBuffer(PcmFormat::Pcm(22050, 24, 1), 60), nullptr);
}

// The list of refused formats lets a test act out a device that lacks them. A depth of 12 bits is
// refused without being listed.
TEST(AudioMixerTest, HeadlessRefusesTheFormatsItIsToldTo) {
    HeadlessAudioDevice::Options o;
    o.refused = {kStereo16};
    HeadlessAudioDevice device(o);
    EXPECT_FALSE(device.SetFormat(kStereo16));
    EXPECT_TRUE(device.SetFormat(PcmFormat::Pcm(22050, 8, 2)));
    EXPECT_EQ(device.Format(), PcmFormat::Pcm(22050, 8, 2));
    EXPECT_FALSE(device.SetFormat(PcmFormat::Pcm(22050, 12, 2)));
}

TEST(AudioMixerTest, FollowingTheClockMixesAsItMoves) {
    ManualClock clock;
    clock.Set(5000);
    Clock* old = SetClock(&clock);
    {
        HeadlessAudioDevice::Options o;
        o.followClock = true;
        HeadlessAudioDevice device(o);
        ASSERT_TRUE(device.SetFormat(kStereo16));
        // Two seconds of samples, longer than the 1100 ms played, so the loop never wraps and the
        // positions stay plain sums.
        auto b = Constant(device, 7, 22050 * 2);
        clock.Advance(40);  // silence before the play
        // The 40 ms before this call must already count as 882 silent frames, or the sound would
        // start too early in the output. The later advances add 2205 and 22050 frames.
        b->Play(true);
        clock.Advance(100);
        EXPECT_EQ(b->GetCurrentPosition(), 2205u * 2);
        clock.Advance(1000);
        EXPECT_EQ(b->GetCurrentPosition(), (2205u + 22050u) * 2);
        const auto out = device.Output16();
        ASSERT_EQ(out.size(), (882u + 2205u + 22050u) * 2);
        EXPECT_EQ(Left(out, 881), 0);
        EXPECT_EQ(Left(out, 882), 7);
    }
    SetClock(old);
}

using test_support::EnvGuard;

TEST(AudioBackendTest, ChoiceFollowsEnvironment) {
    EnvGuard env;
    env.Set("KESTRA_AUDIO", "headless");
    EXPECT_EQ(ChosenAudioBackend(), AudioBackend::Headless);
    EXPECT_STREQ(CreateAudioDevice()->Name(), "headless");
    env.Set("KESTRA_AUDIO", "none");
    EXPECT_EQ(ChosenAudioBackend(), AudioBackend::None);
    // With no backend there is no device object at all, so callers must expect null.
    EXPECT_EQ(CreateAudioDevice(), nullptr);
    env.Set("KESTRA_AUDIO", nullptr);
#if KESTRA_HAVE_SDL2
    EXPECT_EQ(ChosenAudioBackend(), AudioBackend::Sdl);
#else
    EXPECT_EQ(ChosenAudioBackend(), AudioBackend::None);
#endif
    SelectAudioBackend(AudioBackend::Headless);
    EXPECT_EQ(ChosenAudioBackend(), AudioBackend::Headless);
    // The selection outlives this test, so it is handed back to the automatic choice.
    SelectAudioBackend(AudioBackend::Automatic);
}


}  // namespace
