// Sound effects and channels read back from the headless mix: channel
// allocation by priority, copies, volumes, ADPCM against its source tone,
// extra chunks, reloads, the primary format list and damaged files.
#include <cmath>
#include <cstring>

#include "media/sound_adpcm.h"
#include "tests/media/sound_test.h"
#include "tests/support/log_capture.h"

namespace {

// A flat signal makes the source of a mixed sample recognisable by its value, wherever in the
// sound it is read.
std::vector<int16_t> Constant(int16_t v, size_t n) { return std::vector<int16_t>(n, v); }

class SoundEffectTest : public SoundTest {};

TEST_F(SoundEffectTest, SeventeenthPlayIsDroppedUnlessItOutranksAChannel) {
    ASSERT_TRUE(Start());
    WritePcm("sfx\\drum.wav", Constant(1000, 22050));
    WritePcm("sfx\\horn.wav", Constant(2000, 22050));
    CSoundEffect drum("sfx\\drum.wav"), horn("sfx\\horn.wav");
    // The arguments are volume, pan, loop, priority and frequency. Looping keeps the 16 channels
    // busy for the rest of the test, however much is rendered.
    for (int i = 0; i < 16; ++i) drum.Play(0, 0, true, 5, 0);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(g_soundChannels[i].owner, &drum);
        // The second play used the second copy, and so on.
        EXPECT_EQ(g_soundChannels[i].buffer, drum.Copies()[i].get());
    }
    // Equal priority does not displace a playing sound; the newcomer must be strictly higher.
    horn.Play(0, 0, false, 5, 0);
    EXPECT_EQ(horn.GetPlayingChannel(), nullptr);
    drum.Play(0, 0, false, 9, 0);  // every copy plays: dropped whatever the priority
    EXPECT_EQ(g_soundChannels[0].buffer, drum.Copies()[0].get());

    // 6 outranks the 5 held by the channels, and among equals the first channel gives way. Its
    // drum copy is stopped and rewound, so that copy can start from the beginning when it is next
    // used.
    horn.Play(0, 0, false, 6, 0);
    ASSERT_EQ(horn.GetPlayingChannel(), &g_soundChannels[0]);
    EXPECT_EQ(g_soundChannels[0].priority, 6);
    EXPECT_FALSE(drum.Copies()[0]->IsPlaying());
    EXPECT_EQ(drum.Copies()[0]->GetCurrentPosition(), 0u);
    for (int i = 1; i < 16; ++i) EXPECT_TRUE(drum.Copies()[i]->IsPlaying());
    // The copies share one block of samples.
    EXPECT_EQ(drum.Copies()[15]->SampleBlock(), drum.Copies()[0]->SampleBlock());
}

TEST_F(SoundEffectTest, AFinishedChannelIsReusedFirst) {
    ASSERT_TRUE(Start(4));
    WritePcm("sfx\\tick.wav", Constant(500, 100));
    CSoundEffect tick("sfx\\tick.wav");
    tick.Play(0, 0, false, 1, 0);
    tick.Play(0, 0, true, 1, 0);
    // 150 frames run past the 100 samples of the first play, while the looped second one goes on.
    device_->Render(150);  // the first one ends
    EXPECT_FALSE(g_soundChannels[0].buffer->IsPlaying());
    // Goes back to channel 0, whose sound has ended, although channels 2 and 3 have not been used
    // yet.
    tick.Play(0, 0, false, 1, 0);
    EXPECT_EQ(g_soundChannels[0].owner, &tick);
    EXPECT_TRUE(g_soundChannels[0].buffer->IsPlaying());
    ASSERT_NE(tick.GetPlayingChannel(), nullptr);
    // StopAndRewind leaves the buffer attached to the channel, whereas StopAndClear detaches it.
    // Code that looks at a channel must therefore not take a set buffer to mean a playing one.
    tick.GetPlayingChannel()->StopAndRewind();
    EXPECT_NE(g_soundChannels[0].buffer, nullptr);  // the channel keeps its buffer
}

// A stopped copy stays in its channel with that play's priority; played
// again elsewhere, it must not be cut there by a sound below its new one.
TEST_F(SoundEffectTest, ACopyPlayedAgainKeepsOnlyItsNewPriority) {
    ASSERT_TRUE(Start(2));
    WritePcm("sfx\\voice.wav", Constant(700, 22050));
    WritePcm("sfx\\drum.wav", Constant(300, 22050));
    WritePcm("sfx\\step.wav", Constant(100, 22050));
    CSoundEffect voice("sfx\\voice.wav"), drum("sfx\\drum.wav"), step("sfx\\step.wav");
    drum.Play(0, 0, true, 9, 0);   // channel 0
    voice.Play(0, 0, true, 1, 0);  // channel 1
    // Both channels are now stopped but still hold their copies and priorities: 9 on channel 0 and
    // 1 on channel 1.
    voice.GetPlayingChannel()->StopAndRewind();
    drum.GetPlayingChannel()->StopAndRewind();
    voice.Play(0, 0, true, 200, 0);  // its first copy again, now on channel 0
    ASSERT_EQ(voice.GetPlayingChannel(), &g_soundChannels[0]);
    // If channel 1 still held the voice copy at priority 1, this 5 would outrank it and stop the
    // copy that is now playing at 200 on channel 0. Starting a copy elsewhere must therefore
    // release its old channel, which is then free for this sound.
    step.Play(0, 0, true, 5, 0);
    EXPECT_TRUE(voice.Copies()[0]->IsPlaying());
    EXPECT_EQ(voice.GetPlayingChannel(), &g_soundChannels[0]);
    ASSERT_EQ(step.GetPlayingChannel(), &g_soundChannels[1]);
    EXPECT_EQ(g_soundChannels[1].priority, 5);
}

TEST_F(SoundEffectTest, VolumePanAndFrequencyReachTheMix) {
    ASSERT_TRUE(Start());
    std::vector<int16_t> ramp(2000);
    // Each sample encodes its own index, so an output value tells which source position was read.
    // The largest, 1999 * 8 = 15992, still fits in 16 bits.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 8);
    WritePcm("sfx\\ramp.wav", ramp);
    WritePcm("sfx\\flat.wav", Constant(10000, 2000));
    CSoundEffect rampEffect("sfx\\ramp.wav"), flat("sfx\\flat.wav");

    // Volumes are hundredths of a decibel. -20000 is below the floor and is clamped to -10000,
    // which mixes as silence.
    flat.Play(-20000, 0, false, 1, 0);
    EXPECT_EQ(flat.Copies()[0]->GetVolume(), -10000);
    device_->Render(10);
    EXPECT_EQ(device_->Output16()[10], 0);
    flat.GetPlayingChannel()->StopAndClear();

    device_->ClearOutput();
    // -2000 is -20 dB, a factor of 0.1 on both sides. A pan of +4000 takes another 40 dB, a factor
    // of 0.01, off the left: 10000 becomes 10 on the left and 1000 on the right.
    flat.Play(-2000, 4000, false, 1, 0);
    device_->Render(10);
    // Output is interleaved stereo, left at even indexes and right at odd ones, so 10 and 11 are
    // the two sides of frame 5.
    auto out = device_->Output16();
    EXPECT_NEAR(out[10], 10000 * 0.1 * 0.01, 1.0);  // left: volume and pan
    EXPECT_NEAR(out[11], 1000, 1.0);
    flat.GetPlayingChannel()->StopAndClear();

    device_->ClearOutput();
    // Twice the file's 22050 Hz, so the mix advances two source samples per output frame and frame
    // 50 reads sample 100.
    rampEffect.Play(0, 0, false, 1, 44100);
    device_->Render(100);
    out = device_->Output16();
    EXPECT_EQ(out[2 * 50], ramp[100]);
    rampEffect.GetPlayingChannel()->StopAndRewind();
    // Frequency 0 is the file's own again, also on the copy changed before.
    device_->ClearOutput();
    rampEffect.Play(0, 0, false, 1, 0);
    device_->Render(100);
    EXPECT_EQ(device_->Output16()[2 * 50], ramp[50]);
}

TEST_F(SoundEffectTest, AdpcmPlaysAs22050Hz16BitMonoCloseToItsSource) {
    ASSERT_TRUE(Start());
    const auto tone = kit::Tone(440, 1.0, 22050, 1, 0.5);
    kit::WavLayout layout;
    layout.adpcm = true;
    layout.blockAlign = 256;  // several reads of whole blocks
    WritePcm("sfx\\spell.wav", tone, layout);
    CSoundEffect spell("sfx\\spell.wav");
    spell.Play(0, 0, false, 1, 0);
    ASSERT_TRUE(spell.IsLoaded());
    const platform::SoundBuffer& b = *spell.Copies()[0];
    // The buffer holds decoded PCM, so the mixer does not need to know that the file was
    // compressed.
    EXPECT_EQ(b.Format(), platform::PcmFormat::Pcm(22050, 16, 1));
    // A mono block of 256 bytes has a 7-byte header carrying 2 samples, then 249 bytes of two
    // codes each: 2 + 498 = 500 samples.
    const uint32_t perBlock = AdpcmSamplesPerBlock(256, 1);
    // Rounded up, because the encoder fills whole blocks: 22050 samples need 45 blocks of 500, so
    // the buffer is 45000 bytes and ends in a little padding after the tone.
    const uint32_t wholeBlocks = static_cast<uint32_t>((tone.size() + perBlock - 1) / perBlock);
    ASSERT_EQ(b.Size(), wholeBlocks * perBlock * 2);

    device_->Render(static_cast<uint32_t>(tone.size()));
    const auto out = device_->Output16();
    double error = 0, signal = 0;
    int worst = 0;
    // The error is summed over the tone's own length, which leaves out the padding of the last
    // block.
    for (size_t i = 0; i < tone.size(); ++i) {
        const int d = out[2 * i] - tone[i];
        error += double(d) * d;
        signal += double(tone[i]) * tone[i];
        worst = std::max(worst, std::abs(d));
    }
    // 4-bit ADPCM of a clean tone: well above 20 dB, no sample far off.
    EXPECT_GT(10 * std::log10(signal / error), 20.0);
    // The ratio is an average and could hide a single click, for example at a block boundary, so
    // the worst sample is bounded separately.
    EXPECT_LT(worst, 3000);
}

TEST_F(SoundEffectTest, DecoderFollowsTheFormatOnAHandMadeBlock) {
    // Predictor 0 (256, 0), step 16, samples 100 then 50; codes +1 and -1.
    const uint8_t block[] = {0, 16, 0, 100, 0, 50, 0, 0x1F};
    const std::vector<AdpcmCoefficient> coefficients(std::begin(kAdpcmStandardCoefficients),
                                                     std::end(kAdpcmStandardCoefficients));
    int16_t out[4];
    // The header stores the newer sample first, but output runs in time order: 50, then 100. Code
    // +1 predicts 100 and adds one step of 16, giving 116. The step would then shrink to 16 * 230
    // / 256 = 14 but is held at the minimum of 16, so code -1 gives 116 - 16 = 100.
    ASSERT_TRUE(DecodeAdpcmBlock(block, sizeof block, 1, 4, coefficients, out));
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{50, 100, 116, 100}));
    uint8_t badPredictor[sizeof block];
    std::memcpy(badPredictor, block, sizeof block);
    // The standard table has 7 pairs, numbered 0 to 6, so 7 is the first index out of range.
    badPredictor[0] = 7;
    EXPECT_FALSE(DecodeAdpcmBlock(badPredictor, sizeof block, 1, 4, coefficients, out));
    // Four samples need 7 header bytes and 1 code byte. With 7 in total the decoder must refuse
    // instead of reading past the block.
    EXPECT_FALSE(DecodeAdpcmBlock(block, sizeof block - 1, 1, 4, coefficients, out));
}

TEST_F(SoundEffectTest, ListChunkBeforeTheDataIsSkipped) {
    ASSERT_TRUE(Start());
    std::vector<int16_t> samples{11, 22, 33, 44, 55};
    kit::WavLayout layout;
    // The chunk body is 15 bytes. RIFF pads odd chunks to an even length, so the loader has to
    // step 16 bytes to land on the next chunk header.
    layout.chunks = {{"LIST", {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 3, 0, 0, 0, 'a', 'b', 'c'}}};
    WritePcm("sfx\\door.wav", samples, layout);
    CSoundEffect door("sfx\\door.wav");
    door.Play(0, 0, false, 1, 0);
    ASSERT_TRUE(door.IsLoaded());
    // Five samples of 2 bytes: nothing from the skipped chunk has been counted as sound.
    EXPECT_EQ(door.Copies()[0]->Size(), 10u);
    device_->Render(5);
    const auto out = device_->Output16();
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(out[2 * i], samples[i]);
}

TEST_F(SoundEffectTest, FormatChunksWithAnExtensionSizeLoad) {
    ASSERT_TRUE(Start());
    std::vector<int16_t> samples{-7, 8, -9, 10};
    // PCM with the 2-byte extension size (18 bytes), and with a longer
    // extension some tools leave behind (22 bytes).
    for (uint32_t extra : {2u, 6u}) {
        SCOPED_TRACE(extra);
        std::vector<uint8_t> b = kit::BuildWav(samples, {});
        // The plain 16-byte format chunk ends at offset 36, so zeros inserted there become its
        // extension and push the data chunk back.
        b.insert(b.begin() + 36, extra, 0);
        // Patching the low byte is enough for both sizes: the format chunk grows to 18 or 22 bytes
        // and the RIFF size stays below 256, so nothing carries into the next byte.
        b[16] = uint8_t(16 + extra);
        b[4] = uint8_t(b[4] + extra);
        const std::string name = "sfx\\ext" + std::to_string(extra) + ".wav";
        Write(name, b);
        CSoundEffect e(name);
        e.Play(0, 0, false, 1, 0);
        ASSERT_TRUE(e.IsLoaded());
        ASSERT_EQ(e.Copies()[0]->Size(), 8u);
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        // The range starts at 0 and covers the whole buffer, so it cannot wrap, and the second
        // pointer and size may be null.
        ASSERT_TRUE(e.Copies()[0]->Lock(0, 8, &bytes, &size, nullptr, nullptr));
        std::vector<int16_t> read(4);
        std::memcpy(read.data(), bytes, 8);
        e.Copies()[0]->Unlock();
        EXPECT_EQ(read, samples);
    }
}

TEST_F(SoundEffectTest, UnloadedEffectReloadsOnItsNextPlay) {
    ASSERT_TRUE(Start());
    WritePcm("sfx\\bell.wav", Constant(300, 50));
    CSoundEffect bell("sfx\\bell.wav");
    bell.Play(0, 0, true, 1, 0);
    ASSERT_TRUE(bell.IsLoaded());
    for (auto& c : g_soundChannels) c.StopAndClear();
    bell.Unload();
    EXPECT_FALSE(bell.IsLoaded());
    EXPECT_TRUE(bell.Copies().empty());
    // A different value and length under the same name show that the next play reads the file
    // again: 80 samples give 160 bytes where the first load had 100.
    WritePcm("sfx\\bell.wav", Constant(-700, 80));
    bell.Play(0, 0, false, 1, 0);
    ASSERT_TRUE(bell.IsLoaded());
    EXPECT_EQ(bell.Copies()[0]->Size(), 160u);
    device_->Render(1);
    EXPECT_EQ(device_->Output16()[0], -700);
}

TEST_F(SoundEffectTest, UnloadOrDeleteEmptiesTheChannelsHoldingItsCopies) {
    ASSERT_TRUE(Start(4));
    WritePcm("sfx\\a.wav", Constant(1, 50));
    auto a = std::make_unique<CSoundEffect>("sfx\\a.wav");
    // Two looped plays put two copies on channels 0 and 1, so the clean-up has to search the
    // channels and not stop at the first match.
    a->Play(0, 0, true, 3, 0);
    a->Play(0, 0, true, 3, 0);
    a->Unload();  // without the callers emptying the channels first
    EXPECT_EQ(g_soundChannels[0].buffer, nullptr);
    EXPECT_EQ(g_soundChannels[1].owner, nullptr);
    a->Play(0, 0, true, 3, 0);
    // The destructor has to do the same clean-up as Unload, since the channel would otherwise keep
    // a pointer to a deleted copy.
    a.reset();
    for (const auto& c : g_soundChannels) EXPECT_EQ(c.buffer, nullptr);
    device_->Render(4);
    // Index 6 is the left side of the fourth frame. Silence there shows that the looped sound has
    // left the mix.
    EXPECT_EQ(device_->Output16()[6], 0);
}

TEST_F(SoundEffectTest, LoadsInBlocksOf64KBWithTheProgressHookBetween) {
    ASSERT_TRUE(Start());
    WritePcm("sfx\\long.wav", Constant(5, 100000));  // 200,000 bytes
    // Static, so the lambda needs no capture and can serve as a plain function hook. It is set to
    // 0 separately because a static keeps its value if the test is repeated in one process.
    static int calls;
    calls = 0;
    g_soundLoadProgressHook = [] { ++calls; };
    CSoundEffect e("sfx\\long.wav");
    e.Load();
    ASSERT_TRUE(e.IsLoaded());
    // Three blocks of 65536 bytes cover 196608, and the remaining 3392 bytes take a fourth. The
    // hook therefore runs for the short last block too.
    EXPECT_EQ(calls, 4);
}

TEST_F(SoundEffectTest, PrimaryFormatIsTheFirstTheDeviceTakes) {
    using platform::PcmFormat;
    // Each row refuses one more format from the front of the list, so the expected one is the next
    // in order. The last row refuses all four, and starting then fails with result 1.
    const struct {
        std::vector<PcmFormat> refused;
        int result;
        PcmFormat expected;
    } cases[] = {
        {{}, 0, PcmFormat::Pcm(22050, 16, 2)},
        {{PcmFormat::Pcm(22050, 16, 2)}, 0, PcmFormat::Pcm(22050, 8, 2)},
        {{PcmFormat::Pcm(22050, 16, 2), PcmFormat::Pcm(22050, 8, 2)}, 0, PcmFormat::Pcm(22050, 8, 1)},
        {{PcmFormat::Pcm(22050, 16, 2), PcmFormat::Pcm(22050, 8, 2), PcmFormat::Pcm(22050, 8, 1)},
         0,
         PcmFormat::Pcm(11025, 8, 1)},
        {{kPrimaryFormats[0], kPrimaryFormats[1], kPrimaryFormats[2], kPrimaryFormats[3]}, 1, {}},
    };
    for (const auto& c : cases) {
        platform::HeadlessAudioDevice::Options o;
        o.refused = c.refused;
        LogCapture log;
        // The capture is set up before Start so that it sees the message logged during start-up.
        EXPECT_EQ(Start(16, o), c.result == 0);
        if (c.result == 0) {
            EXPECT_EQ(g_primaryFormat, c.expected);
            EXPECT_EQ(g_directSound->Format(), c.expected);
        } else {
            // A device that takes none of the formats is not kept, so other code can test this
            // pointer to learn whether sound is on.
            EXPECT_EQ(g_directSound, nullptr);
            EXPECT_TRUE(log.Has("sound and music are off"));
        }
        // Sound state is global, so it is released before the next pass starts a device with other
        // refusals.
        ReleaseSound();
    }
    // No device at all: sound is off and every play does nothing.
    platform::SetAudioDeviceFactory([] { return std::unique_ptr<platform::AudioDevice>(); });
    EXPECT_NE(InitSound(&window_, 16, nullptr), 0);
    WritePcm("sfx\\a.wav", Constant(1, 50));
    CSoundEffect a("sfx\\a.wav");
    a.Play(0, 0, false, 1, 0);
    // The file exists, so it stays unloaded because there is no device, not because of the disk.
    EXPECT_FALSE(a.IsLoaded());
    // Callers have to check for null: without a device there are no channels, whatever the
    // priority.
    EXPECT_EQ(AllocSoundChannel(1), nullptr);
}

TEST(SliderTest, SliderAndAttenuationAreInverses) {
    // The curve is quadratic: attenuation = -(range - position)^2 / range. For 9000 of 10000 that
    // is -(1000 * 1000) / 10000 = -100, and for 5000 it is -2500, so the slider is gentle near
    // full volume and steep near the bottom.
    const struct {
        int32_t position, range, attenuation;
    } cases[] = {{0, 10000, -10000}, {10000, 10000, 0}, {5000, 10000, -2500}, {9000, 10000, -100}, {0, 100, -100},
                 {50, 100, -25}};
    for (const auto& c : cases) {
        EXPECT_EQ(SliderToAttenuation(c.position, c.range), c.attenuation) << c.position << "/" << c.range;
        EXPECT_EQ(AttenuationToSlider(c.attenuation, c.range), c.position) << c.attenuation << "/" << c.range;
    }
    EXPECT_EQ(AttenuationToSlider(500, 100), 100);  // louder than full is full
    // With a range of 100 the lowest attenuation is -100, so anything below it is held at position
    // 0.
    EXPECT_EQ(AttenuationToSlider(-500, 100), 0);
    // A range of 0 must give 0 without dividing by it.
    EXPECT_EQ(SliderToAttenuation(3, 0), 0);
}

// ------------------------------------------------------------ damaged files

std::vector<uint8_t> Pcm(size_t samples = 8) { return kit::BuildWav(Constant(100, samples), {}); }
// A short tone of 2205 samples spans several blocks, so a case can damage a later block and leave
// the first one intact.
std::vector<uint8_t> Adpcm() {
    kit::WavLayout l;
    l.adpcm = true;
    return kit::BuildWav(kit::Tone(300, 0.1, 22050, 1, 0.5), l);
}
// Overwrites two bytes in little-endian order without changing the length. Both must already
// exist, so cases that also shorten the file have to patch inside the part they keep.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

TEST_F(SoundEffectTest, DamagedFilesStayUnloadedWithALogLineNamingThem) {
    ASSERT_TRUE(Start());
    // Offsets: PCM data chunk header at 36 (size at 40); ADPCM pair count at 40.
    const struct {
        // Also the file name, which the log line has to contain.
        const char* name;
        std::vector<uint8_t> bytes;
        // A part of the expected message, specific enough to show that the loader stopped at the
        // intended check and not at an earlier one.
        const char* reason;
    } cases[] = {
        {"empty", {}, "header cut short"},
        {"cut_header", [] { auto b = Pcm(); b.resize(30); return b; }(), "header cut short"},
        {"cut_before_bits", [] { auto b = Pcm(); b.resize(35); return b; }(), "header cut short"},
        {"data_past_end", [] { auto b = Pcm(); Put32(b, 40, 1000); return b; }(), "past the end"},
        {"data_size_huge", [] { auto b = Pcm(); Put32(b, 40, 0xFFFFFFF0u); return b; }(), "past the end"},
        {"chunk_past_end", [] {
             kit::WavLayout l;
             l.chunks = {{"LIST", {1, 2, 3, 4}}};
             auto b = kit::BuildWav(Constant(1, 4), l);
             // The extra chunk sits before the data, so offset 40 is now the size of "LIST" and
             // not that of the sound data.
             Put32(b, 40, 0x7FFFFFFF);
             return b;
         }(), "'LIST'"},
        {"format_past_end", [] { auto b = Pcm(); Put32(b, 16, 5000); return b; }(), "'fmt ' of 5000 bytes"},
        {"unprintable_chunk", [] {
             kit::WavLayout l;
             l.chunks = {{"LIST", {1, 2}}};
             auto b = kit::BuildWav(Constant(1, 4), l);
             // Replaces the "LI" of "LIST" with two unprintable bytes. The message has to show
             // them as \x00 and \x9F, because a raw zero could cut the log line short.
             b[36] = 0, b[37] = 0x9F;
             Put32(b, 40, 0x7FFFFFFF);
             return b;
         }(), "'\\x00\\x9FST'"},
        {"no_data_chunk", [] { auto b = Pcm(); b[36] = 'd', b[37] = 'a', b[38] = 't', b[39] = 'z'; return b; }(), "no \"data\" chunk"},
        {"data_chunk_missing", [] { auto b = Pcm(); b.resize(36); return b; }(), "no \"data\" chunk"},
        {"unknown_tag", [] {
             // Only the fields up to the block align belong to another tag.
             auto b = Pcm();
             Put16(b, 20, 0x55);
             // The format chunk shrinks to 14 bytes, and the two bytes of the bit depth are
             // removed below so that the data chunk follows directly. The loader must report tag
             // 0x55, which is 85, and not a header cut short.
             Put32(b, 16, 14);
             b.erase(b.begin() + 34, b.begin() + 36);
             return b;
         }(), "format tag 85"},
        {"pcm_24_bits", [] { auto b = Pcm(); Put16(b, 34, 24); return b; }(), "unplayable PCM"},
        {"pcm_zero_rate", [] { auto b = Pcm(); Put32(b, 24, 0); Put32(b, 28, 0); return b; }(), "unplayable PCM"},
        {"pcm_no_data", [] { auto b = Pcm(0); return b; }(), "no sound data"},
        {"huge_coefficient_count", [] { auto b = Adpcm(); Put16(b, 40, 5000); return b; }(), "coefficient count 5000"},
        {"coefficients_past_end", [] { auto b = Adpcm(); b.resize(50); return b; }(), "coefficients past the end"},
        {"adpcm_cut_header", [] { auto b = Adpcm(); b.resize(39); return b; }(), "ADPCM header cut short"},
        {"adpcm_no_coefficients", [] { auto b = Adpcm(); Put16(b, 40, 0); return b; }(), "0 coefficient pairs"},
        {"adpcm_stereo", [] { auto b = Adpcm(); Put16(b, 22, 2); return b; }(), "cannot be decoded"},
        {"adpcm_block_too_long", [] { auto b = Adpcm(); Put16(b, 38, 5000); return b; }(), "not decodable"},
        {"adpcm_bad_predictor", [] { auto b = Adpcm(); b[78 + 512] = 9; return b; }(), "unknown predictor"},
        {"adpcm_no_whole_block", [] {
             auto b = Adpcm();
             // 100 bytes are less than one 512-byte block. The file is cut to the same length, so
             // the stated size is true and the past-the-end check does not fire first.
             Put32(b, 74, 100);
             b.resize(78 + 100);
             return b;
         }(), "no whole ADPCM block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("sfx\\") + c.name + ".wav";
        Write(path, c.bytes);
        LogCapture log;
        CSoundEffect e(path);
        e.Play(0, 0, false, 1, 0);
        // This also holds when the damage shows up late: "adpcm_bad_predictor" spoils the second
        // block, after the first has decoded, and the effect must not stay half loaded.
        EXPECT_FALSE(e.IsLoaded());
        // Exactly one line: the check that fails reports the file, and its callers must not add a
        // message of their own.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(path), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.reason), std::string::npos) << log.lines[0];
    }
    // A missing file is silent, without a message.
    LogCapture log;
    // Absence is an accepted state, as with voices that have no recording, while a damaged file is
    // worth a message.
    CSoundEffect missing("sfx\\missing.wav");
    missing.Play(0, 0, false, 1, 0);
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
