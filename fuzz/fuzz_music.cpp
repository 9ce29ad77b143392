// libs: media resources platform
// The music header and the streaming fill on arbitrary bytes: the input is
// the only track of a playlist, served from a search directory, and the
// player ticks through it on a manual clock into the headless mix.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/music.h"
#include "media/sound.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"

namespace {
struct Setup {
    std::string dir;
    platform::ManualClock clock;
    platform::MessageWindow window;
    Setup() {
        platform::SetLogSink([](platform::LogLevel, const std::string&) {});
        dir = platform::TempDirectory() + "kestra-fuzz-music-" + std::to_string(getpid());
        platform::MakeDirectories(dir + "/music");
        AddSearchDirectory(dir.c_str());
        platform::SetClock(&clock);
        platform::SetAudioDeviceFactory([] {
            platform::HeadlessAudioDevice::Options o;
            o.followClock = true;
            return std::make_unique<platform::HeadlessAudioDevice>(o);
        });
        InitSound(&window, 16, nullptr);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    CMemFile header(std::vector<uint8_t>(data, data + size));
    MusicHeader h;
    std::string error;
    ReadMusicHeader(header, h, error);

    platform::WriteWholeFile(setup.dir + "/music/track.wav", data, size);
    {
        // A small buffer crosses track ends often and keeps each run short.
        CMusicPlayer player(0x4000);
        player.SetPlaylist({"music\\track.wav"});
        player.Play();
        player.FadeOut(1500, 8000);
        for (int i = 0; i < 24; ++i) {
            setup.clock.Advance(15);
            player.Tick(platform::TimeMs());
        }
    }
    setup.window.Queue().Clear();
    static_cast<platform::HeadlessAudioDevice*>(g_directSound.get())->ClearOutput();
    return 0;
}
