/*
 * Provides an audio device that mixes into memory instead of hardware, and decides which kind of
 * device the program gets. The headless methods take the mutex of the shared core_ before touching
 * it, then leave the mixing to that core. CreateAudioDevice asks an installed factory first, then
 * follows ChosenAudioBackend, where a forced backend outranks the KESTRA_AUDIO variable and that
 * outranks the build's default.
 */
#include "platform/audio.h"

#include <strings.h>

#include <cstdlib>

#include "platform/audio_mixer.h"
#include "platform/clock.h"

namespace platform {
namespace {
// A function-local static is built on first use, so a factory can be installed even during static
// initialization elsewhere.
AudioDeviceFactory& Factory() {
    static AudioDeviceFactory factory;
    return factory;
}
AudioBackend g_forcedBackend = AudioBackend::Automatic;

// Ignores case; an unset variable matches nothing.
bool EnvIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && strcasecmp(v, value) == 0;
}
}  // namespace

// ------------------------------------------------------------- headless

HeadlessAudioDevice::HeadlessAudioDevice() : HeadlessAudioDevice(Options{}) {}

HeadlessAudioDevice::HeadlessAudioDevice(Options options) : options_(std::move(options)) {
    // The parameter has been moved from by now, so the body reads options_ instead.
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->anchorMs = TimeMs();
    core_->followClock = options_.followClock;
    core_->chunkFrames = options_.chunkFrames;
}

HeadlessAudioDevice::~HeadlessAudioDevice() {
    // Buffers that outlive the device must not go on following the clock.
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->followClock = false;
}

bool HeadlessAudioDevice::SetFormat(const PcmFormat& format) {
    // A refusal, here or by the refused list, leaves the current output format as it was.
    if (!format.IsPlayablePcm()) return false;
    for (const PcmFormat& f : options_.refused)
        if (f == format) return false;
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->SetOutput(format);
    return true;
}

void HeadlessAudioDevice::Render(uint32_t frames) {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->MixAndKeep(frames);
}

void HeadlessAudioDevice::CatchUp() {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->CatchUp();
}

std::vector<uint8_t> HeadlessAudioDevice::Output() const {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    // The copy is made while the lock is held, so the caller's data does not change with later
    // mixing.
    return core_->kept;
}

std::vector<int16_t> HeadlessAudioDevice::Output16() const {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    std::vector<int16_t> out;
    // Output in another sample size gives an empty result, not a conversion.
    if (core_->output.bitsPerSample != 16) return out;
    out.resize(core_->kept.size() / 2);
    // Joins byte pairs low byte first: 0x34, 0x12 becomes 0x1234. An odd last byte is dropped.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(core_->kept[2 * i] | core_->kept[2 * i + 1] << 8));
    return out;
}

void HeadlessAudioDevice::ClearOutput() {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    core_->kept.clear();
}

uint64_t HeadlessAudioDevice::FramesMixed() const {
    std::lock_guard<std::recursive_mutex> lock(core_->mutex);
    return core_->framesMixed;
}

// ------------------------------------------------------------- choice

AudioBackend ChosenAudioBackend() {
    if (g_forcedBackend != AudioBackend::Automatic) return g_forcedBackend;
    if (EnvIs("KESTRA_AUDIO", "headless")) return AudioBackend::Headless;
    if (EnvIs("KESTRA_AUDIO", "none")) return AudioBackend::None;
#if KESTRA_HAVE_SDL2
    return AudioBackend::Sdl;
#else
    return AudioBackend::None;
#endif
}

std::unique_ptr<AudioDevice> CreateAudioDevice() {
    if (Factory()) return Factory()();
    switch (ChosenAudioBackend()) {
        case AudioBackend::Headless: {
            // Sounds end as the clock runs, as on a real device: otherwise
            // each would hold its channel for good.
            HeadlessAudioDevice::Options options;
            options.followClock = true;
            return std::make_unique<HeadlessAudioDevice>(options);
        }
#if KESTRA_HAVE_SDL2
        case AudioBackend::Sdl:
            return CreateSdlAudioDevice();
#endif
        default:
            // Callers must expect null: it is the result for None, and for Sdl forced in a build
            // without SDL2.
            return nullptr;
    }
}

// An empty factory hands the choice back to the backend selection.
void SetAudioDeviceFactory(AudioDeviceFactory factory) { Factory() = std::move(factory); }

// Affects devices created later; Automatic lifts the override.
void SelectAudioBackend(AudioBackend backend) { g_forcedBackend = backend; }

}  // namespace platform
