/*
 * Mixes the playing sound buffers into one output stream and implements the buffer calls that
 * steer it. Mix adds each playing buffer through AddVoice into a 32-bit stereo sum, then clips the
 * sum and converts it to the output format. Buffers and device share one MixerCore, whose mutex
 * guards the positions, gains and buffer list. A call that changes what is heard runs CatchUp
 * first, so output owed up to now is mixed with the old state; with followClock off, CatchUp does
 * nothing and the device calls Mix itself.
 */
#include "platform/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock.h"

namespace platform {
namespace {

// 1.0 becomes 32768 and -600 (factor 0.501) becomes 16423; kVolumeSilent, a factor of 0.00001,
// rounds to 0 and so adds nothing to the sum.
int32_t GainQ15(double factor) { return static_cast<int32_t>(std::lround(32768.0 * factor)); }

// Both depths come out on the 16-bit scale, so the same gains and sum serve them: 8-bit 128 gives
// 0, 0 gives -32768 and 255 gives 32512.
template <int Bits>
inline int32_t Sample(const uint8_t* p) {
    if constexpr (Bits == 16)
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    else
        return (static_cast<int32_t>(p[0]) - 128) << 8;
}

// Adds one buffer into the stereo sum; returns the new position, or
// UINT64_MAX when a buffer that does not loop ran out.
template <int Bits, int Channels>
uint64_t AddVoice(const uint8_t* data, uint64_t frames, uint64_t position, uint64_t step, bool loop, int32_t gl,
                  int32_t gr, int32_t* sum, uint32_t count) {
    constexpr int kFrameBytes = Bits / 8 * Channels;
    const uint64_t end = frames << 32;
    uint32_t i = 0;
    while (i < count) {
        if (position >= end) {
            if (!loop) return UINT64_MAX;
            position %= end;
        }
        // As many frames as fit before the end, without a test per frame.
        const uint64_t untilEnd = (end - position + step - 1) / step;
        // untilEnd is rounded up because a position just before the end still reads a frame: a
        // 3-frame buffer at step 2.0 gives 2 reads, frames 0 and 2, and lands on 4, which a loop
        // wraps to 1.
        const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(count - i, untilEnd));
        int32_t* s = sum + 2 * i;
        for (uint32_t k = 0; k < run; ++k) {
            const uint8_t* p = data + (position >> 32) * kFrameBytes;
            const int32_t left = Sample<Bits>(p);
            const int32_t right = Channels == 2 ? Sample<Bits>(p + Bits / 8) : left;
            // Gains never exceed 32768, so the product stays within 2^30 and fits in 32 bits.
            s[2 * k] += (left * gl) >> 15;
            s[2 * k + 1] += (right * gr) >> 15;
            position += step;
        }
        i += run;
    }
    // Checked again after the last read, so a buffer that ends exactly with this mix is reported
    // as finished now and not one mix later.
    if (position >= end) {
        if (!loop) return UINT64_MAX;
        position %= end;
    }
    return position;
}

inline int32_t Saturate16(int32_t v) { return std::clamp(v, -32768, 32767); }

}  // namespace

// ------------------------------------------------------------- PcmFormat

PcmFormat PcmFormat::Pcm(uint32_t rate, uint16_t bits, uint16_t channels) {
    PcmFormat f;
    f.formatTag = 1;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

bool PcmFormat::IsPlayablePcm() const {
    return formatTag == 1 && (channels == 1 || channels == 2) && (bitsPerSample == 8 || bitsPerSample == 16) &&
           samplesPerSec >= kMinFrequency && samplesPerSec <= kMaxFrequency &&
           blockAlign == channels * bitsPerSample / 8 && avgBytesPerSec == samplesPerSec * blockAlign;
}

double AttenuationGain(int32_t hundredthsOfDb) { return std::pow(10.0, hundredthsOfDb / 2000.0); }

// ------------------------------------------------------------- MixerCore

void MixerCore::SetOutput(const PcmFormat& format) {
    // Time already passed is mixed at the old rate before the anchor moves; otherwise those frames
    // would be lost.
    CatchUp();
    output = format;
    anchorMs = TimeMs();
    anchorFrames = framesMixed;
}

void MixerCore::CatchUp() {
    if (!followClock) return;
    // The 32-bit difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 512
    // ms.
    const uint64_t elapsed = static_cast<uint32_t>(TimeMs() - anchorMs);
    // Counted from the anchor and not from the last call, so rounding does not add up: at 22,050
    // Hz, 10 ms give 220 frames and 20 ms give 441.
    uint64_t target = anchorFrames + elapsed * output.samplesPerSec / 1000;
    // A device's callback mixes a whole chunk as soon as the one before it
    // has started to play.
    if (chunkFrames) target = anchorFrames + ((target - anchorFrames) / chunkFrames + 1) * chunkFrames;
    if (target > framesMixed) MixAndKeep(static_cast<uint32_t>(std::min<uint64_t>(target - framesMixed, UINT32_MAX)));
}

void MixerCore::MixAndKeep(uint32_t frames) {
    // Kept as an offset, since resize may move the block.
    const size_t at = kept.size();
    kept.resize(at + static_cast<size_t>(frames) * output.blockAlign);
    Mix(kept.data() + at, frames);
}

void MixerCore::Mix(uint8_t* out, uint32_t frames) {
    sum_.assign(static_cast<size_t>(frames) * 2, 0);
    for (SoundBuffer* b : buffers) {
        if (!b->playing_) continue;
        // Source frames per output frame in 32.32: 11,025 Hz on a 22,050 Hz output is 0.5, so each
        // source frame is used twice, without interpolation.
        const uint64_t step = (static_cast<uint64_t>(b->frequency_) << 32) / output.samplesPerSec;
        const uint8_t* data = b->data_->data();
        uint64_t next;
        // 16-bit stereo gives 162. The default case is 8-bit stereo, the one format left that
        // CreateBuffer accepts.
        const int kind = b->format_.bitsPerSample * 10 + b->format_.channels;
        switch (kind) {
            case 161: next = AddVoice<16, 1>(data, b->frames_, b->position_, step, b->looping_, b->gainLeft_, b->gainRight_, sum_.data(), frames); break;
            case 162: next = AddVoice<16, 2>(data, b->frames_, b->position_, step, b->looping_, b->gainLeft_, b->gainRight_, sum_.data(), frames); break;
            case 81: next = AddVoice<8, 1>(data, b->frames_, b->position_, step, b->looping_, b->gainLeft_, b->gainRight_, sum_.data(), frames); break;
            default: next = AddVoice<8, 2>(data, b->frames_, b->position_, step, b->looping_, b->gainLeft_, b->gainRight_, sum_.data(), frames); break;
        }
        if (next == UINT64_MAX) {
            b->playing_ = false;
            b->position_ = 0;
        } else {
            b->position_ = next;
        }
    }
    const bool stereo = output.channels == 2;
    const bool wide = output.bitsPerSample == 16;
    for (uint32_t i = 0; i < frames; ++i) {
        // Clipping waits until all buffers are summed: 30000 + 10000 - 20000 comes out as 20000,
        // where clipping on the way would give 12767.
        int32_t s[2] = {Saturate16(sum_[2 * i]), Saturate16(sum_[2 * i + 1])};
        if (!stereo) s[0] = (s[0] + s[1]) >> 1;
        for (int c = 0; c < (stereo ? 2 : 1); ++c) {
            if (wide) {
                out[0] = static_cast<uint8_t>(s[c]);
                out[1] = static_cast<uint8_t>(s[c] >> 8);
                out += 2;
            } else {
                *out++ = static_cast<uint8_t>((s[c] >> 8) + 128);
            }
        }
    }
    framesMixed += frames;
}

// ------------------------------------------------------------- SoundBuffer

SoundBuffer::SoundBuffer(std::shared_ptr<MixerCore> core, const PcmFormat& format,
                         std::shared_ptr<ZeroedBlock<uint8_t>> data)
    : core_(std::move(core)),
      format_(format),
      data_(std::move(data)),
      size_(static_cast<uint32_t>(data_->size())),
      frames_(size_ / format.blockAlign),
      frequency_(format.samplesPerSec) {
    // The core lists raw pointers, so the buffer enters here and must leave in its destructor. No
    // CatchUp is needed: a new buffer is stopped and adds nothing.
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->buffers.push_back(this);
}

SoundBuffer::~SoundBuffer() {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->CatchUp();
    auto& v = core_->buffers;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

bool SoundBuffer::Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* bytes1, uint8_t** part2,
                       uint32_t* bytes2) {
    // With size 100, offset 80 and 50 bytes, part 1 is the last 20 bytes and part 2 the first 30.
    // A caller that passes no part2 gets false for such a range, though part 1 is filled in.
    if (offset >= size_ || bytes > size_) return false;
    const uint32_t first = std::min(bytes, size_ - offset);
    *part1 = data_->data() + offset;
    *bytes1 = first;
    if (part2) *part2 = first < bytes ? data_->data() : nullptr;
    if (bytes2) *bytes2 = bytes - first;
    return part2 || first == bytes;
}

bool SoundBuffer::Unlock() { return true; }

void SoundBuffer::Play(bool loop) {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->CatchUp();
    // The position is left alone, so Play resumes after Stop, and on a buffer already playing it
    // changes only the looping.
    playing_ = true;
    looping_ = loop;
}

void SoundBuffer::Stop() {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->CatchUp();
    playing_ = false;
}

uint32_t SoundBuffer::GetCurrentPosition() const {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->CatchUp();
    return static_cast<uint32_t>(position_ >> 32) * format_.blockAlign;
}

bool SoundBuffer::SetCurrentPosition(uint32_t byteOffset) {
    if (byteOffset >= size_) return false;
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->CatchUp();
    // Rounds down to a whole frame: with 4-byte frames, byte 10 becomes frame 2, byte 8.
    position_ = static_cast<uint64_t>(byteOffset / format_.blockAlign) << 32;
    return true;
}

uint32_t SoundBuffer::GetStatus() const {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->CatchUp();
    return playing_ ? kBufferPlaying | (looping_ ? kBufferLooping : 0) : 0;
}

void SoundBuffer::SetVolume(int32_t v) {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->CatchUp();
    volume_ = std::clamp(v, kVolumeSilent, kVolumeFull);
    // Both gains are rebuilt from volume and pan together: volume -600 with pan 2000 gives 1642 on
    // the left and 16423 on the right.
    const double g = AttenuationGain(volume_);
    gainLeft_ = GainQ15(g * (pan_ > 0 ? AttenuationGain(-pan_) : 1.0));
    gainRight_ = GainQ15(g * (pan_ < 0 ? AttenuationGain(pan_) : 1.0));
}

int32_t SoundBuffer::GetVolume() const {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    return volume_;
}

void SoundBuffer::SetPan(int32_t pan) {
    {
        std::lock_guard<std::recursive_mutex> lock(core_->mutex);
        pan_ = std::clamp(pan, kPanLeft, kPanRight);
    }
    // Recomputes the gains for the new pan. Mix reads the gains and not pan_, so the CatchUp
    // inside SetVolume still mixes the owed frames with the old balance.
    SetVolume(GetVolume());
}

int32_t SoundBuffer::GetPan() const {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    return pan_;
}

bool SoundBuffer::SetFrequency(uint32_t hz) {
    if (hz == 0) hz = format_.samplesPerSec;
    if (hz < kMinFrequency || hz > kMaxFrequency) return false;
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->CatchUp();
    frequency_ = hz;
    return true;
}

uint32_t SoundBuffer::GetFrequency() const {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    return frequency_;
}

std::unique_ptr<SoundBuffer> SoundBuffer::Duplicate() const {
    // Shares data_, so samples written through either buffer are heard in both. Position, playing
    // and looping keep their defaults.
    std::unique_ptr<SoundBuffer> copy(new SoundBuffer(core_, format_, data_));
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    copy->volume_ = volume_;
    copy->pan_ = pan_;
    copy->frequency_ = frequency_;
    copy->gainLeft_ = gainLeft_;
    copy->gainRight_ = gainRight_;
    return copy;
}

// ------------------------------------------------------------- AudioDevice

AudioDevice::AudioDevice() : core_(std::make_shared<MixerCore>()) {}
// Releases just the device's share of the core; a buffer holds its own, so it can outlive the
// device and still lock and unlist itself.
AudioDevice::~AudioDevice() = default;

const PcmFormat& AudioDevice::Format() const { return core_->output; }

std::unique_ptr<SoundBuffer> AudioDevice::CreateBuffer(const PcmFormat& format, uint32_t bytes) {
    // The format test comes first because it rules out a zero blockAlign, which the remainder
    // divides by.
    if (!format.IsPlayablePcm() || bytes == 0 || bytes % format.blockAlign != 0) return nullptr;
    // Silence: zero for 16-bit samples, which the fresh block already is.
    auto data = std::make_shared<ZeroedBlock<uint8_t>>(bytes);
    if (format.bitsPerSample == 8) std::memset(data->data(), 0x80, bytes);
    return std::unique_ptr<SoundBuffer>(new SoundBuffer(core_, format, std::move(data)));
}

}  // namespace platform
