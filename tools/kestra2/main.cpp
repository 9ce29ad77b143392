// kestra2: the game. Start-up, the main window and its frame pump are the
// shell's; this file reads the command line, installs the clock, and hooks
// the frames and the play script asked for into the pump's passes.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/game_clock.h"
#include "platform/message_loop.h"
#include "shell/core/command_line.h"
#include "shell/frame_capture.h"
#include "shell/game_app.h"
#include "shell/play_script.h"

namespace {

// Start-up moves to the data folder: paths given relative to where the
// program was started are made whole first.
std::string Whole(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return platform::CurrentDirectory() + "/" + path;
}

int Refuse(const std::string& text) {
    std::fprintf(stderr, "kestra2: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    shell::CCommandLine& line = shell::TheCommandLine();
    std::string error;
    if (!line.Parse(std::vector<std::string>(argv + 1, argv + argc), &error)) return Refuse(error);
    const shell::CShellOptions& o = line.Options();
    if (o.help) {
        std::fputs(shell::CommandLineHelp("kestra2").c_str(), stdout);
        return 0;
    }
    if (!o.framesDir.empty() && platform::Probe(o.framesDir) != platform::PathKind::Directory)
        return Refuse("--frames " + o.framesDir + ": no such folder");
    const std::string frames = Whole(o.framesDir);
    std::unique_ptr<shell::PlayScript> script;
    if (!o.playScript.empty()) {
        script = std::make_unique<shell::PlayScript>();
        if (!shell::LoadPlayScript(Whole(o.playScript), *script, error)) return Refuse(error);
    }
    if (!platform::InstallClockFromEnvironment(error)) return Refuse(error);
    if (!platform::InstallMapHourFromEnvironment(error)) return Refuse(error);
    platform::InstallShutdownSignals();

    shell::CGameApp app;
    std::unique_ptr<shell::PlayDriver> driver;
    bool reported = false;
    app.SetWindowMade([&](shell::CMainWindow& w) {
        if (script) driver = std::make_unique<shell::PlayDriver>(std::move(*script), w, frames);
        w.SetAfterPass([&w, &driver, &reported, frames, every = uint64_t(o.every), seen = uint64_t{0},
                        written = uint64_t{0}]() mutable {
            if (driver && driver->Step(w.Now()) == shell::PlayStatus::Failed && !reported) {
                reported = true;
                std::fprintf(stderr, "kestra2: %s\n", driver->Failure().c_str());
                w.RequestClose();
            }
            // With --play the script names its frames; --frames alone writes
            // every Nth frame the screens were sent.
            if (driver || frames.empty() || w.FramesSent() == seen) return;
            seen = w.FramesSent();
            if ((seen - 1) % every != 0) return;
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%05llu.png", static_cast<unsigned long long>(written++));
            std::string why;
            if (!shell::SavePresentedFrame(frames + name, why)) std::fprintf(stderr, "kestra2: %s\n", why.c_str());
        });
    });
    const int result = app.Run();
    if (!driver) return result;
    if (driver->NotifyExit() == shell::PlayStatus::Failed) {
        if (!reported) std::fprintf(stderr, "kestra2: %s\n", driver->Failure().c_str());
        return 1;
    }
    return result;
}
