/*
 * Loads sound effects into device buffers on first play and shares a fixed pool of channels among
 * them. CSoundEffect::Play finds an idle copy of its buffer, gets a slot from AllocSoundChannel
 * and records the copy, owner and priority there; the effect owns its copies and the channel only
 * borrows one. Load has PrepareSoundFile check the header and work out the decoded size, then
 * ReadSoundData fill a buffer of that size. InitSound has to succeed before anything can play, and
 * a null g_directSound turns Load and Play into no-ops.
 */
#include "media/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/sound_adpcm.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "resources/random.h"
#include "resources/res_file.h"

using platform::PcmFormat;

int32_t g_nSfxVolume = 0;
int32_t g_speechVolume = 0;
std::unique_ptr<platform::AudioDevice> g_directSound;
PcmFormat g_primaryFormat;
std::vector<CSoundChannel> g_soundChannels;
int32_t g_soundChannelCount = 0;
platform::MessageWindow* g_soundWindow = nullptr;
// ADPCM files are decoded to this format, and PrepareSoundFile refuses those whose channel count
// or rate differs from it.
PcmFormat g_adpcmTargetFormat = PcmFormat::Pcm(22050, 16, 1);
void (*g_soundLoadProgressHook)() = nullptr;

// Tried in this order by InitSound, from 16-bit stereo down to 8-bit mono at half the rate; the
// first one the device takes is kept.
const PcmFormat kPrimaryFormats[4] = {PcmFormat::Pcm(22050, 16, 2), PcmFormat::Pcm(22050, 8, 2),
                                      PcmFormat::Pcm(22050, 8, 1), PcmFormat::Pcm(11025, 8, 1)};

namespace {
constexpr uint32_t kLoadBlock = 65536;
constexpr int kNoDevice = 1, kNoFormat = 2;

void ProgressHook() {
    if (g_soundLoadProgressHook) g_soundLoadProgressHook();
}
}  // namespace

// ------------------------------------------------------------- start and stop

int InitSound(platform::MessageWindow* window, int32_t channelCount, const char* /*device*/) {
    g_adpcmTargetFormat = PcmFormat::Pcm(22050, 16, 1);
    // Done ahead of the device check, so the random numbers are seeded even on a machine without
    // sound.
    SeedRandomWith(platform::TimeMs());
    g_soundWindow = window;
    g_soundChannelCount = std::max(0, channelCount);
    g_directSound = platform::CreateAudioDevice();
    if (!g_directSound) {
        platform::LogInfo("sound: no audio device; sound and music are off");
        return kNoDevice;
    }
    // Nothing below grows this vector, so channel pointers handed out by AllocSoundChannel stay
    // valid until it is cleared or assigned again.
    g_soundChannels.assign(static_cast<size_t>(g_soundChannelCount), CSoundChannel{});
    for (const PcmFormat& f : kPrimaryFormats) {
        if (g_directSound->SetFormat(f)) {
            g_primaryFormat = f;
            return 0;
        }
    }
    platform::LogInfo(std::string("sound: the ") + g_directSound->Name() +
                      " device takes none of the output formats; sound and music are off");
    // Leaves g_directSound null again, so a device without a usable format behaves afterwards like
    // no device at all.
    ReleaseSound();
    return kNoFormat;
}

namespace {

// Effects handed over by DeleteSoundEffectWhenDone, waiting for their end.
std::vector<std::unique_ptr<CSoundEffect>> g_finishingEffects;

bool StillSounding(const CSoundEffect& effect) {
    for (const auto& copy : effect.Copies())
        if (copy->IsPlaying()) return true;
    return false;
}

// No timer calls this: finished effects stay in the list until the next Play or
// DeleteSoundEffectWhenDone.
void DeleteFinishedEffects() {
    std::erase_if(g_finishingEffects, [](const std::unique_ptr<CSoundEffect>& e) { return !StillSounding(*e); });
}

}  // namespace

void DeleteSoundEffectWhenDone(CSoundEffect* effect) {
    // Ownership passes here at once, so on each early return, or when no copy is sounding, the
    // effect is destroyed on the way out.
    std::unique_ptr<CSoundEffect> owned(effect);
    DeleteFinishedEffects();
    if (!owned || !g_directSound) return;
    // A looping copy would not end by itself and would keep the effect waiting in the list, so
    // loops are cut now while one-shot sounds play out.
    for (CSoundChannel& c : g_soundChannels)
        if (c.owner == effect && c.buffer && (c.buffer->GetStatus() & platform::kBufferLooping)) c.StopAndClear();
    if (StillSounding(*owned)) g_finishingEffects.push_back(std::move(owned));
}

// Compares addresses without following the pointer, so it can be asked about an effect that is
// already gone.
bool IsFinishingSoundEffect(const CSoundEffect* effect) {
    return effect && std::any_of(g_finishingEffects.begin(), g_finishingEffects.end(),
                                 [effect](const std::unique_ptr<CSoundEffect>& e) { return e.get() == effect; });
}

void ReleaseSound() {
    // First, because the destructors of these effects stop their copies and empty the channels
    // holding them, which should happen while the device still exists.
    g_finishingEffects.clear();
    g_soundChannels.clear();
    g_directSound.reset();
}

// ------------------------------------------------------------- channels

void CSoundChannel::Play(bool loop) {
    if (buffer) buffer->Play(loop);
}

// The channel keeps its buffer, owner and priority, so the same sound can be started again from
// the beginning; StopAndClear gives them up.
void CSoundChannel::StopAndRewind() {
    if (!buffer) return;
    buffer->Stop();
    buffer->SetCurrentPosition(0);
}

void CSoundChannel::StopAndClear() {
    if (buffer) buffer->Stop();
    buffer = nullptr;
    priority = 0;
    owner = nullptr;
}

CSoundChannel* AllocSoundChannel(uint8_t priority) {
    for (CSoundChannel& c : g_soundChannels) {
        // A channel whose sound has ended counts as free, even though it still names its old
        // buffer and owner.
        if (!c.buffer || !c.buffer->IsPlaying()) {
            c = CSoundChannel{};
            return &c;
        }
    }
    CSoundChannel* lowest = nullptr;
    // Every channel is busy, so look for the least important one. The comparison is strict: with
    // priorities 5, 3, 3 a new sound of 4 takes the first 3, while a new sound of 3 gets nothing.
    for (CSoundChannel& c : g_soundChannels)
        if (c.priority < priority && (!lowest || c.priority < lowest->priority)) lowest = &c;
    if (!lowest) return nullptr;
    // The copy belongs to another effect, which can play it again later, so it is stopped and
    // rewound before the channel forgets it.
    lowest->StopAndRewind();
    *lowest = CSoundChannel{};
    return lowest;
}

int32_t SliderToAttenuation(int32_t position, int32_t range) {
    if (range <= 0) return 0;
    const double d = static_cast<double>(position) - range;
    // A quadratic curve from -range at position 0 up to 0 at the top: position 50 of 100 gives
    // -(50 * 50) / 100 = -25. Working in double keeps the square from overflowing.
    return static_cast<int32_t>(-(d * d) / range);
}

int32_t AttenuationToSlider(int32_t attenuation, int32_t range) {
    if (range <= 0) return 0;
    // The inverse of SliderToAttenuation: -25 with range 100 gives 100 - 100 * sqrt(0.25) = 50.
    // The clamp keeps the root real and the result within 0 .. range.
    const double a = std::clamp<double>(-static_cast<double>(attenuation), 0.0, range);
    return range - static_cast<int32_t>(range * std::sqrt(a / range));
}

// ------------------------------------------------------------- files

bool PrepareSoundFile(CFile& file, SoundFileInfo& info, std::string& error) {
    info = SoundFileInfo{};
    if (!ReadWavHeader(file, info.header, error)) return false;
    const WavFormat& f = info.header.format;
    const uint32_t dataSize = info.header.dataSize;
    if (f.formatTag == kWaveFormatPcm) {
        info.format.formatTag = f.formatTag;
        info.format.channels = f.channels;
        info.format.samplesPerSec = f.samplesPerSec;
        info.format.avgBytesPerSec = f.avgBytesPerSec;
        info.format.blockAlign = f.blockAlign;
        info.format.bitsPerSample = f.bitsPerSample;
        if (!info.format.IsPlayablePcm()) {
            error = "unplayable PCM format (" + std::to_string(f.channels) + " channels, " +
                    std::to_string(f.bitsPerSample) + " bits, " + std::to_string(f.samplesPerSec) + " Hz, align " +
                    std::to_string(f.blockAlign) + ")";
            return false;
        }
        // Drops a partial frame at the end: 1003 bytes with an alignment of 4 become 1000.
        info.bytes = dataSize - dataSize % f.blockAlign;
        if (info.bytes == 0) {
            error = "no sound data";
            return false;
        }
        return true;
    }
    if (f.formatTag == kWaveFormatAdpcm) {
        const PcmFormat& target = g_adpcmTargetFormat;
        // Nothing here resamples or mixes channels, so the file must already match the target.
        // ReadSoundData also decodes with a channel count fixed at 1, which relies on the target
        // staying mono.
        if (f.channels != target.channels || f.samplesPerSec != target.samplesPerSec || f.bitsPerSample != 4) {
            error = "ADPCM of " + std::to_string(f.channels) + " channels, " + std::to_string(f.bitsPerSample) +
                    " bits, " + std::to_string(f.samplesPerSec) + " Hz cannot be decoded to " +
                    std::to_string(target.samplesPerSec) + " Hz mono";
            return false;
        }
        const uint32_t fits = AdpcmSamplesPerBlock(f.blockAlign, f.channels);
        // A block may not claim more samples than its bytes can hold, or decoding would run past
        // its end.
        if (f.coefficients.empty() || f.samplesPerBlock < 2 || f.samplesPerBlock > fits) {
            error = "ADPCM block layout (align " + std::to_string(f.blockAlign) + ", " +
                    std::to_string(f.samplesPerBlock) + " samples, " + std::to_string(f.coefficients.size()) +
                    " coefficient pairs) is not decodable";
            return false;
        }
        // Counts whole blocks only, in 64 bits so that an oversized result is noticed. For
        // example, 10300 bytes in blocks of 1024 are 10 blocks; at 2036 samples of 2 bytes each
        // they decode to 40720 bytes.
        const uint64_t bytes = uint64_t{dataSize / f.blockAlign} * f.samplesPerBlock * target.blockAlign;
        if (bytes == 0 || bytes > UINT32_MAX) {
            error = bytes == 0 ? "no whole ADPCM block" : "decoded sound too large";
            return false;
        }
        info.format = target;
        info.bytes = static_cast<uint32_t>(bytes);
        return true;
    }
    error = "unsupported format tag " + std::to_string(f.formatTag);
    return false;
}

// Expects info from a successful PrepareSoundFile and room for info.bytes at dest. On failure dest
// may be partly filled.
bool ReadSoundData(CFile& file, const SoundFileInfo& info, uint8_t* dest, std::string& error) {
    file.Seek(info.header.dataOffset, CFile::begin);
    const WavFormat& f = info.header.format;
    if (f.formatTag == kWaveFormatPcm) {
        for (uint32_t done = 0; done < info.bytes;) {
            // Reading in pieces lets the progress hook run between them during a long load.
            const uint32_t n = std::min(kLoadBlock, info.bytes - done);
            if (file.Read(dest + done, n) != n) {
                error = "sound data cut short";
                return false;
            }
            done += n;
            ProgressHook();
        }
        return true;
    }
    // Whole ADPCM blocks per read, so no block is split between two reads.
    const uint32_t align = f.blockAlign;
    // The largest multiple of the block size within kLoadBlock: 64 blocks when align is 1024. The
    // max keeps one block per read if a block is larger than that.
    const uint32_t perRead = std::max<uint32_t>(1, kLoadBlock / align) * align;
    const uint32_t blockBytes = f.samplesPerBlock * 2u;
    std::vector<uint8_t> source(perRead);
    std::vector<int16_t> pcm(f.samplesPerBlock);
    // Divides evenly, because PrepareSoundFile built info.bytes from whole blocks of 16-bit mono
    // samples.
    uint32_t blocksLeft = info.bytes / blockBytes;
    uint8_t* out = dest;
    while (blocksLeft > 0) {
        const uint32_t blocks = std::min(blocksLeft, perRead / align);
        const uint32_t n = blocks * align;
        if (file.Read(source.data(), n) != n) {
            error = "sound data cut short";
            return false;
        }
        for (uint32_t b = 0; b < blocks; ++b) {
            if (!DecodeAdpcmBlock(source.data() + b * align, align, 1, f.samplesPerBlock, f.coefficients,
                                  pcm.data())) {
                error = "ADPCM block with an unknown predictor";
                return false;
            }
            for (uint32_t i = 0; i < f.samplesPerBlock; ++i) {
                // Samples are stored low byte first, independent of the machine's byte order.
                out[2 * i] = static_cast<uint8_t>(pcm[i]);
                out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(pcm[i]) >> 8);
            }
            out += blockBytes;
        }
        blocksLeft -= blocks;
        ProgressHook();
    }
    return true;
}

// ------------------------------------------------------------- effects

CSoundEffect::CSoundEffect(std::string fileName) : m_fileName(std::move(fileName)) {}

CSoundEffect::~CSoundEffect() {
    if (m_loaded) {
        // Unload only detaches channels and releases the copies, so whatever is still playing is
        // stopped first.
        for (auto& copy : m_copies)
            if (copy->IsPlaying()) copy->Stop();
    }
    Unload();
}

void CSoundEffect::Load() {
    if (!g_directSound) return;
    CResFile file;
    CFileException missing;
    // A file that cannot be opened is passed over without a message, while an unusable one is
    // logged below. Either way m_loaded stays false and the next Play tries again.
    if (!file.Open(m_fileName.c_str(), CFile::modeRead | CFile::shareDenyWrite, &missing)) return;
    SoundFileInfo info;
    std::string error;
    std::unique_ptr<platform::SoundBuffer> first;
    if (PrepareSoundFile(file, info, error)) {
        first = g_directSound->CreateBuffer(info.format, info.bytes);
        if (!first) error = "the sound device cannot hold its format";
    }
    if (first) {
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        if (!first->Lock(0, info.bytes, &bytes, &size, nullptr, nullptr) || !ReadSoundData(file, info, bytes, error))
            first.reset();
        else
            first->Unlock();
        // ReadSoundData sets its own text when it fails, so an empty error here means the lock
        // failed.
        if (!first && error.empty()) error = "cannot fill its buffer";
    }
    if (!first) {
        platform::LogWarning("sound: " + m_fileName + ": " + error + "; not loaded");
        return;
    }
    m_copies.clear();
    m_copies.push_back(std::move(first));
    // One copy per channel, so the same effect can overlap itself on every channel. At least one
    // copy exists even with a channel count of 0.
    for (int32_t i = 1; i < g_soundChannelCount; ++i) m_copies.push_back(m_copies[0]->Duplicate());
    m_loaded = true;
}

CSoundChannel* CSoundEffect::Play(int32_t volume, int32_t pan, bool loop, uint8_t priority, uint32_t frequency) {
    if (!g_directSound) return nullptr;
    DeleteFinishedEffects();
    if (!m_loaded) Load();
    if (!m_loaded) return nullptr;
    platform::SoundBuffer* copy = nullptr;
    for (auto& c : m_copies) {
        if (!c->IsPlaying()) {
            copy = c.get();
            break;
        }
    }
    // With all copies busy the request is dropped; a playing copy is not restarted.
    if (!copy) return nullptr;
    // A channel that still holds this stopped copy would keep its old
    // priority for it: a later sound below the new one could cut it there.
    for (CSoundChannel& c : g_soundChannels)
        if (c.buffer == copy) c = CSoundChannel{};
    CSoundChannel* channel = AllocSoundChannel(priority);
    if (!channel) return nullptr;
    channel->buffer = copy;
    channel->owner = this;
    channel->priority = priority;
    // Only the lower end is limited here; pan and frequency are passed on as given.
    copy->SetVolume(std::max(volume, platform::kVolumeSilent));
    copy->SetPan(pan);
    // 0 is the file's own rate, also for a copy an earlier play had changed.
    copy->SetFrequency(frequency);
    channel->Play(loop);
    // The result is a slot in the shared pool, and a later Play may give it to another sound, so a
    // caller that keeps it should check owner before using it.
    return channel;
}

CSoundChannel* CSoundEffect::GetPlayingChannel() {
    // With several copies playing, the first one that a channel holds is returned.
    for (auto& copy : m_copies) {
        if (!copy->IsPlaying()) continue;
        for (CSoundChannel& c : g_soundChannels)
            if (c.buffer == copy.get()) return &c;
    }
    return nullptr;
}

void CSoundEffect::Unload() {
    // A channel left holding a released copy would be read on the next
    // allocation, so emptying them is not left to the callers alone.
    for (CSoundChannel& c : g_soundChannels) {
        for (auto& copy : m_copies) {
            if (c.buffer == copy.get()) {
                c.buffer = nullptr;
                c.owner = nullptr;
                c.priority = 0;
            }
        }
    }
    // Safe to release now that no channel refers to these copies; the next Play reads the file
    // again.
    m_copies.clear();
    m_loaded = false;
}
