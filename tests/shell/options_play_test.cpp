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
#include "tests/shell/in_process_play.h"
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
    int32_t opened = -1, closed = -1, closedWith = 0;
    const shell_test::InProcessPlay run =
        shell_test::PlayInProcess(install, {}, "sound-options", kScript, frames, nullptr, [&](shell::CMainWindow& w) {
            if (opened >= 0 || w.ShownScreenName() != "CMainMenuScreen") return;
            // What the menus' music and the sound command will do.
            w.musicPlayer->SetPlaylist({"music\\menu.wav", "music\\map.wav"});
            w.musicPlayer->Play();
            auto* d = new CSoundOptionsDialog(1, 100, 30, 640, 450, nullptr, w.musicPlayer.get(), &w.settings.sound);
            w.ShowDialog(d);
            opened = static_cast<CGameScrollBar*>(d->FindChild(CSoundOptionsDialog::kMusicSliderId))->GetPos();
            w.SetFollowUp(d, [&](CDialogScreen& shown, int32_t result) {
                closed = static_cast<CGameScrollBar*>(shown.FindChild(CSoundOptionsDialog::kMusicSliderId))->GetPos();
                closedWith = result;
            }, true);
        });

    EXPECT_EQ(run.exit, 0);
    ASSERT_EQ(run.status, shell::PlayStatus::Passed) << run.failure;
    EXPECT_TRUE(fs::exists(frames + "/sound-options.png"));
    EXPECT_EQ(opened, AttenuationToSlider(-700, 5000)) << "the stored volume";
    EXPECT_LT(closed, opened) << "the click on the left arrow turned it down";
    EXPECT_EQ(closedWith, int32_t(platform::UM_OK));
    shell::CSettingsKey key;
    std::string error;
    ASSERT_TRUE(key.Load(config + "/settings.txt", &error)) << error;
    int32_t stored = 0;
    ASSERT_TRUE(key.QueryDword("SoundMusPos", stored));
    EXPECT_EQ(stored, SliderToAttenuation(closed, 5000));
}

}  // namespace
