// The whole program in this process, driven by a play script: the sound
// options over the main menu, the music slider clicked as a person clicks
// it, and the volume it set in the settings file after the program ended.
// Until the command messages open the dialog, the test opens it where the
// main window will.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "media/music.h"
#include "media/sound.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "shell/core/command_line.h"
#include "shell/core/settings_key.h"
#include "shell/dialogs/options_dialogs.h"
#include "shell/game_app.h"
#include "shell/main_window.h"
#include "shell/play_script.h"
#include "tests/shell/install_fixture.h"
#include "ui/toolkit/scroll_bar.h"

namespace {

namespace fs = std::filesystem;
using shell::CSoundOptionsDialog;

// The dialog (488 x 360 once framed) sits at (76, 60): the music slider's
// left arrow, then OK.
constexpr const char* kScript =
    "until flags 0x88\n"
    "expect text sound track\n"
    "click 340 262\n"
    "wait 100\n"
    "frame sound-options\n"
    "click 200 362\n"
    "until flags 0x80\n"
    "quit\n";

TEST(SoundOptionsPlayTest, TheScriptsClickOnTheMusicSliderIsTheVolumeWrittenAtExit) {
    shell_test::SuiteInstall install("kestra-options-play");
    ASSERT_TRUE(install.ok) << "kdata demo failed";
    const std::string config = install.root + "/config", frames = install.root + "/frames";
    fs::create_directories(config);
    fs::create_directories(frames);
    ::setenv("KESTRA_VIDEO", "headless", 1);
    ::setenv("KESTRA_CLOCK", "step:20", 1);
    ::setenv("KESTRA_CONFIG_DIR", config.c_str(), 1);
    std::string error;
    ASSERT_TRUE(platform::InstallClockFromEnvironment(error)) << error;
    const std::string cwd = platform::CurrentDirectory();
    ASSERT_TRUE(shell::TheCommandLine().Parse({"--data", install.Data(), "-window"}, &error)) << error;
    shell::PlayScript script;
    ASSERT_TRUE(shell::ParsePlayScript("sound-options", kScript, script, error)) << error;

    int32_t opened = -1, closed = -1, closedWith = 0;
    shell::PlayStatus status = shell::PlayStatus::Running;
    int exit = -1;
    std::string failure;
    {
        shell::CGameApp app;
        std::unique_ptr<shell::PlayDriver> driver;
        app.SetBeforeLoop([&](shell::CMainWindow& w) {
            driver = std::make_unique<shell::PlayDriver>(std::move(script), w, frames);
            w.SetAfterPass([&] {
                if (opened < 0 && w.ShownScreenName() == "CMainMenuScreen") {
                    // What the menus' music and the sound command will do.
                    w.musicPlayer->SetPlaylist({"music\\menu.wav", "music\\map.wav"});
                    w.musicPlayer->Play();
                    auto* d = new CSoundOptionsDialog(1, 100, 30, 640, 450, nullptr, w.musicPlayer.get(),
                                                      &w.settings.sound);
                    w.ShowDialog(d);
                    opened = static_cast<CGameScrollBar*>(d->FindChild(CSoundOptionsDialog::kMusicSliderId))->GetPos();
                    w.SetFollowUp(d, [&](CDialogScreen& shown, int32_t result) {
                        closed = static_cast<CGameScrollBar*>(shown.FindChild(CSoundOptionsDialog::kMusicSliderId))
                                     ->GetPos();
                        closedWith = result;
                    }, true);
                }
                if (driver->Step(w.Now()) == shell::PlayStatus::Failed && failure.empty()) {
                    failure = driver->Failure();
                    w.RequestClose();
                }
            });
        });
        exit = app.Run();
        status = driver ? driver->NotifyExit() : shell::PlayStatus::Failed;
        if (failure.empty() && driver) failure = driver->Failure();
    }
    platform::SetCurrentDirectory(cwd);
    ::unsetenv("KESTRA_CLOCK");
    ::unsetenv("KESTRA_CONFIG_DIR");
    platform::SetClock(nullptr);

    EXPECT_EQ(exit, 0);
    ASSERT_EQ(status, shell::PlayStatus::Passed) << failure;
    EXPECT_TRUE(fs::exists(frames + "/sound-options.png"));
    EXPECT_EQ(opened, AttenuationToSlider(-700, 5000)) << "the stored volume";
    EXPECT_LT(closed, opened) << "the click on the left arrow turned it down";
    EXPECT_EQ(closedWith, int32_t(platform::UM_OK));
    shell::CSettingsKey key;
    ASSERT_TRUE(key.Load(config + "/settings.txt", &error)) << error;
    int32_t stored = 0;
    ASSERT_TRUE(key.QueryDword("SoundMusPos", stored));
    EXPECT_EQ(stored, SliderToAttenuation(closed, 5000));
}

}  // namespace
