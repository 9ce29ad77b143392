#include "platform/audio.h"

#if KESTRA_HAVE_SDL2

#include <SDL.h>

#include <string>

#include "platform/audio_mixer.h"
#include "platform/display_libraries.h"
#include "platform/log.h"

namespace platform {
namespace {

// SDL's thread pulls mixed frames through the callback; the game's calls
// take the same lock.
class SdlAudioDevice : public AudioDevice {
public:
    ~SdlAudioDevice() override {
        Close();
        if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Start() {
        KeepDisplayLibrariesLoadedUnderLeakCheck();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            LogInfo(std::string("sound: SDL audio cannot start: ") + SDL_GetError());
            return false;
        }
        started_ = true;
        return true;
    }

    const char* Name() const override { return "sdl"; }

    bool SetFormat(const PcmFormat& format) override {
        if (!format.IsPlayablePcm()) return false;
        if (device_ != 0 && format == open_) return true;
        return Open(format);
    }

    // The output opens in the format the game tries first; when it does not
    // open there is no output to speak of.
    bool Open(const PcmFormat& format) {
        Close();
        SDL_AudioSpec want{}, have{};
        want.freq = static_cast<int>(format.samplesPerSec);
        want.format = format.bitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
        want.channels = static_cast<Uint8>(format.channels);
        want.samples = 1024;
        want.callback = &SdlAudioDevice::Callback;
        want.userdata = core_.get();
        // No changes allowed: SDL converts to what the hardware takes.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            LogInfo(std::string("sound: no SDL audio output: ") + SDL_GetError());
            return false;
        }
        open_ = format;
        {
            std::lock_guard<std::recursive_mutex> lock(core_->mutex);
            core_->SetOutput(format);
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

private:
    static void Callback(void* userdata, Uint8* stream, int len) {
        auto* core = static_cast<MixerCore*>(userdata);
        std::lock_guard<std::recursive_mutex> lock(core->mutex);
        core->Mix(stream, static_cast<uint32_t>(len) / core->output.blockAlign);
    }

    void Close() {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
    }

    bool started_ = false;
    SDL_AudioDeviceID device_ = 0;
    PcmFormat open_;
};

}  // namespace

std::unique_ptr<AudioDevice> CreateSdlAudioDevice() {
    auto device = std::make_unique<SdlAudioDevice>();
    if (!device->Start() || !device->Open(PcmFormat::Pcm(22050, 16, 2))) return nullptr;
    return device;
}

}  // namespace platform

#endif
