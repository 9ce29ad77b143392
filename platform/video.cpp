/*
 * Decides which display device the program gets, makes it, and reports the machine's memory. A
 * factory comes first, then a forced backend, then the environment, with headless as the fallback.
 * The factory, the forced backend and the memory override are process-wide and hold until set
 * again.
 */
#include "platform/video.h"

#include <sys/sysinfo.h>

#include <cstdlib>
#include <strings.h>

#include <cstring>

#include "platform/log.h"

namespace platform {
namespace {
VideoDeviceFactory& Factory() {
    // Built on first use, so it is ready even for a call made during static initialisation.
    static VideoDeviceFactory factory;
    return factory;
}
VideoBackend g_forcedBackend = VideoBackend::Automatic;
uint64_t g_memoryOverride = 0;

bool EnvIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && strcasecmp(v, value) == 0;
}
bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to empty text counts as not set, so DISPLAY="" does not choose SDL.
    return v && *v;
}
}  // namespace

VideoBackend ChosenVideoBackend() {
    if (g_forcedBackend != VideoBackend::Automatic) return g_forcedBackend;
    if (EnvIs("KESTRA_VIDEO", "headless")) return VideoBackend::Headless;
#if KESTRA_HAVE_SDL2
    if (EnvIs("KESTRA_VIDEO", "sdl")) return VideoBackend::Sdl;
    // SDL picks its own driver when told one; otherwise only with a display.
    if (EnvSet("SDL_VIDEODRIVER") || EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY")) return VideoBackend::Sdl;
#endif
    return VideoBackend::Headless;
}

bool HeadlessForWantOfDisplay() {
    return !Factory() && g_forcedBackend == VideoBackend::Automatic && !EnvIs("KESTRA_VIDEO", "headless") &&
           ChosenVideoBackend() == VideoBackend::Headless;
}

std::unique_ptr<VideoDevice> CreateVideoDevice() {
    if (Factory()) return Factory()();
    switch (ChosenVideoBackend()) {
#if KESTRA_HAVE_SDL2
        case VideoBackend::Sdl:
            return CreateSdlVideoDevice("Kestra 2");
#endif
        // Without SDL2 built in, a forced Sdl lands here too and gets the headless device.
        default:
            return std::make_unique<HeadlessVideoDevice>();
    }
}

void SetVideoDeviceFactory(VideoDeviceFactory factory) { Factory() = std::move(factory); }

void SelectVideoBackend(VideoBackend backend) { g_forcedBackend = backend; }

#if !KESTRA_HAVE_SDL2
bool ShowDisplayMessageBox(const std::string&, const std::string&, const VideoDevice*) { return false; }
#endif

uint64_t TotalPhysicalMemory() {
    if (g_memoryOverride) return g_memoryOverride;
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        LogWarning("sysinfo failed; assuming plenty of memory");
        return UINT64_MAX;
    }
    // totalram counts units of mem_unit bytes: 2097152 units of 4096 make 8 GiB. Widening first
    // keeps the product from overflowing where unsigned long has 32 bits.
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

void SetPhysicalMemoryOverride(uint64_t bytes) { g_memoryOverride = bytes; }

}  // namespace platform
