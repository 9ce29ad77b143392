#pragma once
// The sound device: our own software mixer of sound buffers, behind an
// output that either pulls mixed frames from a callback (SDL2) or mixes on
// demand and keeps every frame (headless, for tests and machines without
// sound). Buffers behave as the game expects of its sound API: volume in
// hundredths of a decibel, pan, frequency, looping, a play cursor, locks at
// an offset, and duplicates sharing one block of samples.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/zeroed_block.h"

namespace platform {

struct PcmFormat {
    uint16_t formatTag = 1;  // 1 PCM
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;

    // A PCM format with block align and bytes per second following from it.
    static PcmFormat Pcm(uint32_t rate, uint16_t bits, uint16_t channels);
    // PCM, 1 or 2 channels of 8 or 16 bits, 100 to 100,000 samples per
    // second, align and bytes per second consistent: what a buffer can hold.
    bool IsPlayablePcm() const;
    bool operator==(const PcmFormat&) const = default;
};

inline constexpr int32_t kVolumeSilent = -10000;  // hundredths of a decibel
inline constexpr int32_t kVolumeFull = 0;
inline constexpr int32_t kPanLeft = -10000, kPanRight = 10000;
inline constexpr uint32_t kMinFrequency = 100, kMaxFrequency = 100000;

// GetStatus bits.
inline constexpr uint32_t kBufferPlaying = 1, kBufferLooping = 4;

// Amplitude factor of an attenuation: 10^(v / 2000).
double AttenuationGain(int32_t hundredthsOfDb);

class MixerCore;

// One sound buffer of the mixer. Every call is safe against the output's
// mixing thread.
class SoundBuffer {
public:
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    const PcmFormat& Format() const { return format_; }
    uint32_t Size() const { return size_; }

    // The bytes from offset, running on at the start when the range passes
    // the end: the second part is then non-empty. False for an offset or a
    // length beyond the buffer. Only the part not being played may be
    // written while the buffer plays.
    bool Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* bytes1, uint8_t** part2,
              uint32_t* bytes2);
    bool Unlock();

    // Plays from the current position; a buffer that is not looping stops at
    // its end and rewinds to 0.
    void Play(bool loop);
    void Stop();
    // The play cursor in bytes (a whole sample frame).
    uint32_t GetCurrentPosition() const;
    bool SetCurrentPosition(uint32_t byteOffset);
    uint32_t GetStatus() const;
    bool IsPlaying() const { return (GetStatus() & kBufferPlaying) != 0; }

    // Clamped to silent .. full.
    void SetVolume(int32_t hundredthsOfDb);
    int32_t GetVolume() const;
    // Clamped to left .. right; the other side is attenuated by |pan|.
    void SetPan(int32_t pan);
    int32_t GetPan() const;
    // Samples per second of playback; 0 returns to the format's own. False
    // outside the mixer's range.
    bool SetFrequency(uint32_t hz);
    uint32_t GetFrequency() const;

    // A new buffer playing the same samples (not copied), stopped at 0, with
    // this one's volume, pan and frequency.
    std::unique_ptr<SoundBuffer> Duplicate() const;
    // The sample block; equal for a buffer and its duplicates.
    const void* SampleBlock() const { return data_->data(); }

private:
    friend class MixerCore;
    friend class AudioDevice;
    SoundBuffer(std::shared_ptr<MixerCore> core, const PcmFormat& format, std::shared_ptr<ZeroedBlock<uint8_t>> data);

    std::shared_ptr<MixerCore> core_;
    PcmFormat format_;
    std::shared_ptr<ZeroedBlock<uint8_t>> data_;
    uint32_t size_;
    uint32_t frames_;
    // Guarded by the core's lock.
    uint64_t position_ = 0;  // frames, 32.32 fixed point
    bool playing_ = false;
    bool looping_ = false;
    int32_t volume_ = kVolumeFull;
    int32_t pan_ = 0;
    uint32_t frequency_;
    int32_t gainLeft_ = 32768, gainRight_ = 32768;  // Q15
};

class AudioDevice {
public:
    AudioDevice();
    virtual ~AudioDevice();
    virtual const char* Name() const = 0;
    // Sets the output format; false when the device refuses it.
    virtual bool SetFormat(const PcmFormat& format) = 0;
    const PcmFormat& Format() const;
    // A silent, stopped buffer; null for a format the mixer cannot play or a
    // size that is not a positive number of whole frames.
    std::unique_ptr<SoundBuffer> CreateBuffer(const PcmFormat& format, uint32_t bytes);

protected:
    std::shared_ptr<MixerCore> core_;
};

// A device without output. It mixes when asked (Render) and, when told to
// follow the platform clock, whenever a buffer is touched, as much as the
// clock moved since the format was set. Every mixed frame is kept.
class HeadlessAudioDevice : public AudioDevice {
public:
    struct Options {
        std::vector<PcmFormat> refused;  // SetFormat fails for these
        bool followClock = false;
        // When following the clock: mix ahead of it in chunks of this many
        // frames, each as soon as the one before it starts, as a real
        // device pulls them (SDL's are 1,024).
        uint32_t chunkFrames = 0;
    };
    HeadlessAudioDevice();
    explicit HeadlessAudioDevice(Options options);
    ~HeadlessAudioDevice() override;

    const char* Name() const override { return "headless"; }
    bool SetFormat(const PcmFormat& format) override;

    // Mixes this many frames of output now.
    void Render(uint32_t frames);
    // Mixes up to the clock (only when following it).
    void CatchUp();
    // The mixed bytes in the output format, oldest first.
    std::vector<uint8_t> Output() const;
    // The output as 16-bit samples (interleaved when stereo); empty for 8-bit.
    std::vector<int16_t> Output16() const;
    void ClearOutput();
    uint64_t FramesMixed() const;

private:
    Options options_;
};

enum class AudioBackend { Automatic, None, Headless, Sdl };

// KESTRA_AUDIO=headless|sdl|none, else SDL when it was built in (which
// gives no device when no output opens).
AudioBackend ChosenAudioBackend();
// A device of the chosen backend, or through the factory when one is set
// (tests). Null when none can start: the game then runs without sound.
std::unique_ptr<AudioDevice> CreateAudioDevice();
using AudioDeviceFactory = std::function<std::unique_ptr<AudioDevice>()>;
void SetAudioDeviceFactory(AudioDeviceFactory factory);
void SelectAudioBackend(AudioBackend backend);

#if KESTRA_HAVE_SDL2
// SDL2 audio output; null when SDL's audio cannot start or no output opens
// (tried at 22,050 Hz 16-bit stereo). SetFormat opens it again in another
// format.
std::unique_ptr<AudioDevice> CreateSdlAudioDevice();
#endif

}  // namespace platform
