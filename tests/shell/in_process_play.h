#pragma once
// The whole program in this process, headless with time stepped 20 ms a
// pass, driven by a play script over a demo install; the test sees the main
// window before the loop and on every pass, before the script's step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "shell/core/command_line.h"
#include "shell/game_app.h"
#include "shell/main_window.h"
#include "shell/play_script.h"
#include "tests/shell/install_fixture.h"

namespace shell_test {

struct InProcessPlay {
    int exit = -1;
    shell::PlayStatus status = shell::PlayStatus::Failed;
    std::string failure;  // the script's, or what kept the program from starting
};

// options go before "--data DIR -window"; the settings live in
// install.root/config.
inline InProcessPlay PlayInProcess(const SuiteInstall& install, const std::vector<std::string>& options,
                                   const std::string& name, const std::string& scriptText, const std::string& frames,
                                   const std::function<void(shell::CMainWindow&)>& beforeLoop,
                                   const std::function<void(shell::CMainWindow&)>& eachPass) {
    InProcessPlay run;
    const std::string config = install.root + "/config";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(frames);
    ::setenv("KESTRA_VIDEO", "headless", 1);
    ::setenv("KESTRA_CLOCK", "step:20", 1);
    ::setenv("KESTRA_CONFIG_DIR", config.c_str(), 1);
    std::vector<std::string> args = options;
    for (const std::string& a : {std::string("--data"), install.Data(), std::string("-window")}) args.push_back(a);
    shell::PlayScript script;
    std::string error;
    const std::string cwd = platform::CurrentDirectory();
    if (!platform::InstallClockFromEnvironment(error) || !shell::TheCommandLine().Parse(args, &error) ||
        !shell::ParsePlayScript(name, scriptText, script, error)) {
        run.failure = error;
    } else {
        shell::CGameApp app;
        std::unique_ptr<shell::PlayDriver> driver;
        app.SetBeforeLoop([&](shell::CMainWindow& w) {
            if (beforeLoop) beforeLoop(w);
            driver = std::make_unique<shell::PlayDriver>(std::move(script), w, frames);
            w.SetAfterPass([&] {
                if (eachPass) eachPass(w);
                if (driver->Step(w.Now()) == shell::PlayStatus::Failed && run.failure.empty()) {
                    run.failure = driver->Failure();
                    w.RequestClose();
                }
            });
        });
        run.exit = app.Run();
        run.status = driver ? driver->NotifyExit() : shell::PlayStatus::Failed;
        if (run.failure.empty() && driver) run.failure = driver->Failure();
    }
    platform::SetCurrentDirectory(cwd);
    ::unsetenv("KESTRA_CLOCK");
    ::unsetenv("KESTRA_CONFIG_DIR");
    platform::SetClock(nullptr);
    return run;
}

}  // namespace shell_test
