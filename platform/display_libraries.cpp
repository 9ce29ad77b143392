#include "platform/display_libraries.h"

#include <dlfcn.h>

namespace platform {

void KeepDisplayLibrariesLoadedUnderLeakCheck() {
#ifdef KESTRA_ADDRESS_SANITIZER
    static bool done = false;
    if (done) return;
    done = true;
    // What SDL opens by name on a desktop; Mesa's own driver and compiler
    // are opened by the GL library, by path.
    static const char* const kLibraries[] = {
        "libX11.so.6", "libX11-xcb.so.1", "libxcb.so.1", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1",
        "libXi.so.6", "libXrandr.so.2", "libXss.so.1", "libXxf86vm.so.1", "libXfixes.so.3", "libXrender.so.1",
        "libGL.so.1", "libGLX.so.0", "libGLX_mesa.so.0", "libEGL.so.1", "libGLdispatch.so.0",
        "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libxkbcommon.so.0", "libwayland-client.so.0",
        "libwayland-cursor.so.0", "libwayland-egl.so.1", "libdecor-0.so.0", "libdbus-1.so.3", "libudev.so.1",
        "libasound.so.2", "libpulse.so.0", "libpipewire-0.3.so.0", "libsndio.so.7", "libjack.so.0",
    };
    // A library that is not installed is simply not pinned.
    for (const char* name : kLibraries) dlopen(name, RTLD_LAZY | RTLD_NODELETE);
#endif
}

}  // namespace platform
