// The sound options and the game options on the real main window over
// headless devices and the demo data: what each control changes, at once
// or on OK, what Cancel keeps, the requests the server gets, and what the
// settings file holds after the window is gone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/music.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "resources/game_tables.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/text_table.h"
#include "shell/core/settings.h"
#include "shell/core/settings_key.h"
#include "shell/dialogs/options_dialogs.h"
#include "shell/live_settings.h"
#include "shell/main_window.h"
#include "tests/media/headless_video.h"
#include "tests/shell/install_fixture.h"
#include "ui/screens/speech_view.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/option_group.h"
#include "ui/toolkit/scroll_bar.h"
#include "ui/toolkit/text_dialog.h"
#include "ui/toolkit/text_list.h"

namespace {

namespace fs = std::filesystem;
using shell::CMainWindow;
using shell::COptionsDialog;
using shell::CSoundOptionsDialog;

// Two tracks, so that a test can tell going on with the current one from switching to another. The
// track list test expects them shown as "Menu" and "Map".
const std::vector<std::string> kTracks = {"music\\menu.wav", "music\\map.wav"};

// Builds a real main window afresh for each test and opens the dialogs on it. A test changes
// controls with Set or Slide, sends a button's command with Press, then reads the globals, the
// game view and the window's settings. Set changes just the control, so its value counts once OK
// is pressed; Slide also reports to the dialog, which acts on it at once.
class OptionsDialogsTest : public HeadlessVideo {
protected:
    // One install serves the whole suite, so a test that writes files there needs a directory of
    // its own, as the exit test makes.
    static void SetUpTestSuite() { install_ = new shell_test::SuiteInstall("kestra-options"); }
    static void TearDownTestSuite() { delete install_; }
    void SetUp() override {
        // A failure here skips the test's body, but gtest still calls TearDown, which then runs
        // with window_ null.
        ASSERT_TRUE(install_->ok) << "kdata demo failed";
        // Archives mounted by an earlier test must not answer for this one; the six below are
        // mounted again from the demo data.
        g_resourceManager.Reset();
        AddSearchDirectory(install_->Data().c_str());
        for (const char* a : {"graphics.res", "main.res", "patch.res", "world.res", "sfx.res", "music.res"})
            MountArchive(a);
        LoadStartupTexts();
        window_ = std::make_unique<CMainWindow>("-640", "");
        ASSERT_TRUE(Start(640, 480));
        SetUiMainWindow(window_.get());
        window_->SetInputDevice(device_);
        window_->CreateScreens();
        LoadFonts();
        window_->InitMedia();
        window_->ShowMissionScreen();
        // The defaults first, then the window's settings on top: the dialogs open with these live
        // values, so leftovers of an earlier test would change what a case starts from.
        g_viewSettings = ViewSettings{};
        shell::ApplyGameOptions(W().settings, W().gameView);
        shell::ApplySoundSettings(W().settings.sound);
    }
    // The options live in globals that outlast the window, so they go back to fixed values here.
    // The window goes first, while the fonts, sound, texts and video device set up for it still
    // exist.
    void TearDown() override {
        window_.reset();
        SetUiMainWindow(nullptr);
        FreeFonts();
        ReleaseSound();
        FreeStartupTexts();
        HeadlessVideo::TearDown();
        g_resourceManager.Reset();
        g_viewSettings = ViewSettings{};
        g_soundSettings = SoundSettings{};
        g_nSfxVolume = g_speechVolume = 0;
        g_tipsMode = g_clanNamesOption = 1;
        g_showTimeFlow = 1;
    }
    CMainWindow& W() { return *window_; }

    // As the main window will on its command messages.
    CSoundOptionsDialog* OpenSound() {
        // The dialog gets the address of the window's own sound settings, not a copy. That is why
        // a slider's move shows in W().settings.sound with the dialog still open.
        auto* d = new CSoundOptionsDialog(1, 100, 30, 640, 450, nullptr, W().musicPlayer.get(), &W().settings.sound);
        W().ShowDialog(d);
        // No test deletes a dialog: the follow-up registered here does so when the close is
        // pumped. The pointer returned is therefore dead after a Press that closes the dialog.
        W().SetFollowUp(d, {}, true);
        return d;
    }
    COptionsDialog* OpenOptions() {
        // Unlike the sound dialog it is handed no settings: the tests find its results in
        // g_viewSettings, the game view and the window.
        auto* d = new COptionsDialog(1, 20, 0, 620, 480);
        W().ShowDialog(d);
        W().SetFollowUp(d, {}, true);
        return d;
    }
    // Handles what is queued: the buttons' commands, the close and its
    // follow-up, which deletes the dialog.
    void Pump() {
        // Ends at the first result other than Handled, so messages posted while handling others
        // are worked off in the same call.
        while (W().PumpOneMessage() == platform::PumpResult::Handled) {
        }
    }
    // The command goes to the window's queue, as a button's would, and is handled before this
    // returns. After OK or Cancel the dialog is gone; after the sound dialog's Play or Stop it is
    // still open and usable.
    void Press(uint32_t command) {
        W().PostMessage(command, 0, 0);
        Pump();
    }
    static void Set(CVisualObject* dialog, int32_t id, int32_t value) {
        CVisualObject* c = dialog->FindChild(id);
        // ASSERT leaves just this helper, not the test, which runs on with the failure recorded.
        ASSERT_NE(c, nullptr) << id;
        // A slider's data is its position and its range.
        if (auto* bar = dynamic_cast<CGameScrollBar*>(c)) {
            // The range is passed back as it was, since SetData takes both numbers; handing over
            // the value alone would make the bar read past it.
            const int32_t v[2] = {value, bar->GetCount()};
            bar->SetData(v);
        } else {
            c->SetData(&value);
        }
    }
    static int32_t Get(CVisualObject* dialog, int32_t id) {
        // Room for two numbers, because a slider writes its position and its range; a check box or
        // option group fills the first. The position or value comes first in both cases, and -1
        // remains if nothing is written.
        int32_t v[2] = {-1, -1};
        dialog->FindChild(id)->GetData(v);
        return v[0];
    }
    static bool Enabled(CVisualObject* dialog, int32_t id) { return dialog->FindChild(id)->TestFlags(VOF_ENABLED); }
    // A slider moved as the mouse moves it: its position, then its report.
    static void Slide(CVisualObject* dialog, int32_t id, int32_t position) {
        auto* bar = static_cast<CGameScrollBar*>(dialog->FindChild(id));
        // Moving the bar alone would leave the volume as it was: the report sent below is what
        // makes the dialog apply the position, so both steps are needed and in this order.
        const int32_t v[2] = {position, bar->GetCount()};
        bar->SetData(v);
        dialog->OnMessage(platform::UM_VALUE_CHANGED, uintptr_t(id), position);
    }
    void PlayTracks() {
        // The playlist must be there before a track is chosen from it by index. Tests that use the
        // music controls call this before opening the dialog, which disables them when the list is
        // empty.
        W().musicPlayer->SetPlaylist(kTracks);
        W().musicPlayer->PlayTrack(0);
        W().musicPlayer->Play();
    }

    std::unique_ptr<CMainWindow> window_;
    static inline shell_test::SuiteInstall* install_ = nullptr;
};

// ---- game options ----------------------------------------------------------------

TEST(AutoCastingTest, TheModeSetsTheBaseAndTheBoxesTheLowBits) {
    // The mode gives 8, 0x18 or 0x38, and heal, protect and attack add 1, 2 and 4. So mode 0 with
    // heal and attack is 8 + 1 + 4 = 0x0D, and mode 2 with all three is 0x38 + 7 = 63.
    const struct {
        int32_t mode;
        bool heal, protect, attack;
        uint32_t mask;
    } cases[] = {
        {2, true, true, true, 63},  // the default
        {0, false, false, false, 8},
        {1, false, false, false, 0x18},
        {2, false, false, false, 0x38},
        {0, true, false, true, 0x0D},
        {1, false, true, false, 0x1A},
    };
    for (const auto& c : cases) {
        const uint32_t mask = shell::AutoCastingMask(c.mode, c.heal, c.protect, c.attack);
        EXPECT_EQ(mask, c.mask) << "mode " << c.mode;
        // The way back must ignore the three low bits: 0x1A has protect set and still reads as
        // mode 1.
        EXPECT_EQ(shell::AutoCastingMode(mask), c.mode) << "the dialog shows what OK stored";
    }
}

TEST_F(OptionsDialogsTest, OkStoresTheCastingMaskTheDialogShows) {
    const struct {
        int32_t mode, heal, protect, attack;
        // The last case is mode 1 with heal alone: 0x18 + 1 = 0x19.
        uint32_t mask;
    } cases[] = {{2, 1, 1, 1, 63}, {0, 0, 0, 0, 8}, {1, 1, 0, 0, 0x19}};
    for (const auto& c : cases) {
        COptionsDialog* d = OpenOptions();
        Set(d, COptionsDialog::kCastModeId, c.mode);
        Set(d, COptionsDialog::kCastHealId, c.heal);
        Set(d, COptionsDialog::kCastProtectId, c.protect);
        Set(d, COptionsDialog::kCastAttackId, c.attack);
        Press(platform::UM_OK);
        EXPECT_EQ(g_viewSettings.autoCasting, c.mask);
        // A second dialog is opened because the first is deleted by its OK; this one has to
        // rebuild its controls from the stored mask.
        d = OpenOptions();
        EXPECT_EQ(Get(d, COptionsDialog::kCastModeId), c.mode);
        EXPECT_EQ(Get(d, COptionsDialog::kCastHealId), c.heal);
        EXPECT_EQ(Get(d, COptionsDialog::kCastAttackId), c.attack);
        Press(platform::UM_CANCEL);
    }
}

TEST_F(OptionsDialogsTest, EachControlChangesItsLiveValueOnOkAndNothingOnCancel) {
    CGameView& view = *W().gameView;
    // The live values sit in globals, in the view and in the window's settings, so each row brings
    // its own reader. A row's value must differ from the one the fixture starts with.
    const struct {
        int32_t control;
        int32_t value;
        std::function<int32_t()> live;
    } rows[] = {
        {COptionsDialog::kTimeFlowId, 0, [] { return g_viewSettings.showTimeFlow; }},
        {COptionsDialog::kSmoothingId, 0, [] { return g_viewSettings.smoothing; }},
        {COptionsDialog::kShadowsId, 0, [] { return g_viewSettings.shadows; }},
        {COptionsDialog::kLightingId, 0, [] { return g_viewSettings.lighting; }},
        {COptionsDialog::kAnimationId, 0, [] { return g_viewSettings.animation; }},
        {COptionsDialog::kAllHitPointsId, 1, [&] { return view.showAllHitPoints; }},
        {COptionsDialog::kFlyingHitPointsId, 0, [&] { return view.showFlyingHP; }},
        {COptionsDialog::kTipsOrClansId, 0, [] { return g_tipsMode; }},
        {COptionsDialog::kMessageColorsId, 1, [] { return g_viewSettings.messageColors; }},
        {COptionsDialog::kFormationId, 2, [&] { return view.formationMode; }},
        {COptionsDialog::kWimpyId, 1, [&] { return view.wimpyMode; }},
        {COptionsDialog::kSpeedId, 7, [&] { return W().settings.view.gameSpeed; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.control);
        const int32_t before = r.live();
        // With equal values neither the Cancel check nor the OK check below could fail, so a
        // changed default stops the test here.
        ASSERT_NE(before, r.value) << "the case must change something";
        COptionsDialog* d = OpenOptions();
        EXPECT_EQ(Get(d, r.control), before) << "the dialog opens with the live value";
        Set(d, r.control, r.value);
        Press(platform::UM_CANCEL);
        EXPECT_EQ(r.live(), before) << "Cancel";
        d = OpenOptions();
        Set(d, r.control, r.value);
        Press(platform::UM_OK);
        EXPECT_EQ(r.live(), r.value) << "OK";
        // Back for the next row, whose lighting needs the animation.
        d = OpenOptions();
        Set(d, r.control, before);
        Press(platform::UM_OK);
    }
    // An open dialog would add its own flag to the mission's, so equality shows that none of the
    // many opened above is left.
    EXPECT_EQ(W().screenFlags, uint32_t{shell::kFlagMission}) << "every dialog closed";
}

TEST_F(OptionsDialogsTest, WithoutAnimationOkStoresNoLightingAndTheFileSaysSo) {
    COptionsDialog* d = OpenOptions();
    EXPECT_EQ(Get(d, COptionsDialog::kLightingId), 1);
    // The lighting box is left ticked on purpose: OK has to store 0 for it because the animation
    // is off, not because the box says so.
    Set(d, COptionsDialog::kAnimationId, 0);
    Press(platform::UM_OK);
    EXPECT_EQ(g_viewSettings.lighting, 0) << "its box was ticked";
    // Gathers the live options back into the window's settings, so the forced 0 must show there
    // too and not just in the global.
    shell::CollectGameOptions(W().settings, W().gameView);
    EXPECT_EQ(W().settings.view.lighting, 0);
}

// The heading and the speed slider's caption stand centred over their
// rectangles; the group captions start at their left edge.
TEST_F(OptionsDialogsTest, TheHeadingAndTheSpeedCaptionAreCentred) {
    COptionsDialog* d = OpenOptions();
    const struct {
        int32_t id, align;
    } labels[] = {{-1, kAlignCentre}, {1, kAlignCentre}, {15, 0}, {6, 0}, {8, 0}, {151, 0}};
    for (const auto& l : labels) {
        const auto* label = dynamic_cast<CLabel*>(d->FindChild(l.id));
        // The cast gives null both for a missing child and for one that is no label, so one check
        // covers the two.
        ASSERT_NE(label, nullptr) << l.id;
        EXPECT_EQ(label->GetAlign(), l.align) << "label " << l.id;
    }
    Press(platform::UM_CANCEL);
}

TEST_F(OptionsDialogsTest, InANetworkGameTheSpeedBarIsFixedAndTheBoxNamesClans) {
    const struct {
        NetworkRole role;
        bool speedMoves;
        const char* text13;
    } cases[] = {
        {NetworkRole::kClient, false, "Clan names"},
        {NetworkRole::kHost, false, "Clan names"},
        {NetworkRole::kSinglePlayer, true, "Show tips"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        W().role = c.role;
        // A known speed and a stopped clock: the clock found running after OK can then have been
        // started by OK alone, even in the network cases where the speed stays 4.
        W().SetGameSpeed(4);
        W().clock.Stop();
        COptionsDialog* d = OpenOptions();
        EXPECT_EQ(Enabled(d, COptionsDialog::kSpeedId) != 0, c.speedMoves);
        EXPECT_STREQ(static_cast<CCheckBoxGroup*>(d->FindChild(COptionsDialog::kTipsOrClansId))->Items()[0].c_str(),
                     c.text13);
        // A disabled bar takes no click: its value stays as opened.
        if (c.speedMoves) Set(d, COptionsDialog::kSpeedId, 6);
        // The same box serves two options. In a network game it clears g_clanNamesOption and
        // leaves g_tipsMode at 1; in a single-player game it is the other way round.
        Set(d, COptionsDialog::kTipsOrClansId, 0);
        Set(d, COptionsDialog::kShadowsId, 0);
        Press(platform::UM_OK);
        EXPECT_EQ(W().settings.view.gameSpeed, c.speedMoves ? 6 : 4);
        EXPECT_TRUE(W().clock.Running()) << "OK sets the speed also when it stays";
        EXPECT_EQ(g_viewSettings.shadows, 0) << "the rest is taken all the same";
        EXPECT_EQ(c.speedMoves ? g_tipsMode : g_clanNamesOption, 0);
        EXPECT_EQ(c.speedMoves ? g_clanNamesOption : g_tipsMode, 1) << "the other option stays";
        // The next round opens its dialog on these values. Left at 0, they would make its checks
        // for a change to 0 pass without any change.
        g_tipsMode = g_clanNamesOption = 1;
        g_viewSettings.shadows = 1;
    }
}

TEST_F(OptionsDialogsTest, OkSendsTheUnitBehaviourToTheServerAndCancelSendsNothing) {
    // Joins the two drivers within the process, each naming the other as its peer, and pumps both
    // so that the connection stands before the dialog sends anything.
    g_serverDriver.ConnectLocal(&g_clientDriver);
    g_clientDriver.ConnectLocal(&g_serverDriver);
    g_serverDriver.Pump();
    g_clientDriver.Pump();
    // Empties the server's queue and joins the messages into one run of bytes. Each call thus
    // returns what came since the call before.
    const auto received = [] {
        std::vector<uint8_t> bytes;
        NetByteSink sink(bytes);
        while (NetMessage* m = g_serverDriver.Receive()) m->Write(sink);
        return bytes;
    };
    // Discards what connecting itself has sent, or the check for silence after Cancel would see
    // it.
    received();
    COptionsDialog* d = OpenOptions();
    Set(d, COptionsDialog::kFormationId, 2);
    Press(platform::UM_CANCEL);
    EXPECT_TRUE(received().empty());

    d = OpenOptions();
    Set(d, COptionsDialog::kFormationId, 2);
    Set(d, COptionsDialog::kWimpyId, 1);
    Set(d, COptionsDialog::kCastModeId, 1);
    Set(d, COptionsDialog::kCastHealId, 0);
    Set(d, COptionsDialog::kCastProtectId, 0);
    Press(platform::UM_OK);
    // Command 70 with its parameter and value, each a segment of its own.
    const auto params = [](uint32_t which, uint32_t value) {
        // The command byte, then two four-byte numbers, lowest byte first: params(2, 2) is 70, 2 0
        // 0 0, 2 0 0 0. Only the lowest byte is filled in, so it serves values up to 255.
        std::vector<uint8_t> v{70, uint8_t(which), 0, 0, 0, uint8_t(value), 0, 0, 0};
        return v;
    };
    const std::vector<uint8_t> got = received();
    // The casting value is mode 1's 0x18 plus 4 for attack, whose box was left ticked: 0x1C. The
    // bytes are searched for, not compared as a whole, so other data around them does no harm.
    for (const auto& [which, value] : {std::pair{2u, 2u}, {1u, 1u}, {3u, 0x1Cu}}) {
        const std::vector<uint8_t> want = params(which, value);
        EXPECT_NE(std::search(got.begin(), got.end(), want.begin(), want.end()), got.end())
            << "parameter " << which << " value " << value;
    }
    const std::vector<uint8_t> formation = params(2, 2), wimpy = params(1, 1), casting = params(3, 0x1C);
    // Gives the place of a message in the bytes received, so that comparing places compares the
    // order of sending. A missing message gives the end, which the loop above has already
    // reported.
    const auto at = [&](const std::vector<uint8_t>& w) { return std::search(got.begin(), got.end(), w.begin(), w.end()); };
    EXPECT_TRUE(at(formation) < at(wimpy) && at(wimpy) < at(casting)) << "formation, retreat, casting";
}

// ---- sound options -------------------------------------------------------------

TEST_F(OptionsDialogsTest, TheSlidersOpenAtTheStoredVolumesOnTheCurve) {
    shell::CSoundSettings& s = W().settings.sound;
    // Set before the dialog opens, since it places its sliders from these when it is made.
    s.musicVolume = -700;
    s.effectsVolume = 0;
    s.speechVolume = -5000;
    PlayTracks();
    CSoundOptionsDialog* d = OpenSound();
    // The slider stands at 5000 less the root of 5000 times the attenuation: for -700 that is the
    // root of 3500000, cut to 1870, so 3130.
    EXPECT_EQ(Get(d, CSoundOptionsDialog::kMusicSliderId), 3130);
    EXPECT_EQ(Get(d, CSoundOptionsDialog::kEffectsSliderId), 5000) << "the loudest is the right end";
    EXPECT_EQ(Get(d, CSoundOptionsDialog::kSpeechSliderId), 0);
    // The points fit -(5000 - position)² / 5000, cut to a whole number: 2500 gives -1250, and 3130
    // gives 1870² / 5000 = 699. So -700 does not survive the way there and back exactly.
    const struct {
        int32_t position, volume;
    } curve[] = {{5000, 0}, {2500, -1250}, {0, -5000}, {3130, -699}};
    for (const auto& c : curve) {
        Slide(d, CSoundOptionsDialog::kSpeechSliderId, c.position);
        EXPECT_EQ(s.speechVolume, c.volume) << c.position;
    }
    Press(platform::UM_CANCEL);
}

TEST_F(OptionsDialogsTest, EachSliderSetsItsVolumeAtOnce) {
    shell::CSoundSettings& s = W().settings.sound;
    PlayTracks();
    CSoundOptionsDialog* d = OpenSound();
    // Works off what opening has queued, so that a sound update found below was posted by the
    // slides.
    Pump();
    Slide(d, CSoundOptionsDialog::kMusicSliderId, 2500);
    // One move has to reach three places: the settings that are saved, the player now sounding,
    // and the global the player goes back to. Missing the last would undo the change later.
    EXPECT_EQ(s.musicVolume, -1250);
    EXPECT_EQ(W().musicPlayer->GetVolume(), -1250) << "the playing music";
    EXPECT_EQ(g_soundSettings.musicPosition, -1250) << "what the player itself goes back to";

    Slide(d, CSoundOptionsDialog::kEffectsSliderId, 0);
    EXPECT_EQ(s.effectsVolume, -5000);
    EXPECT_EQ(g_nSfxVolume, -5000) << "every effect played from now";
    bool ambient = false;
    // Slide calls the dialog directly and nothing is pumped here, so the posted message still lies
    // in the queue; Peek looks at it without handling it. A Pump before this loop would remove it.
    for (const auto& m : W().Queue().Peek()) ambient |= m.message == platform::UM_UPDATE_SOUNDS;
    EXPECT_TRUE(ambient) << "the mission's view recomputes its ambient sounds";

    Slide(d, CSoundOptionsDialog::kSpeechSliderId, 5000);
    EXPECT_EQ(s.speechVolume, 0);
    EXPECT_EQ(g_speechVolume, 0);
    Press(platform::UM_CANCEL);
    EXPECT_EQ(s.musicVolume, -1250) << "Esc keeps the volumes";
}

TEST_F(OptionsDialogsTest, ReleasingASliderPlaysItsSampleAtTheNewVolume) {
    CSoundOptionsDialog* d = OpenSound();
    // No music is started: these two sliders work without it. The samples come from different
    // stores, the effect by its index and the voice from a voice set.
    const struct {
        int32_t slider;
        CSoundEffect* sample;
        int32_t position, volume;
    } cases[] = {
        {CSoundOptionsDialog::kEffectsSliderId, g_soundEffects[CSoundOptionsDialog::kEffectsSample].get(), 2500, -1250},
        {CSoundOptionsDialog::kSpeechSliderId, g_voiceSets[2].Get(CVoiceSet::kSelect1), 0, -5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider);
        ASSERT_NE(c.sample, nullptr) << "the demo data names the sample";
        Slide(d, c.slider, c.position);
        // Moving and letting go are separate messages: the move sets the volume, the release plays
        // the sample. The slide must come first for the sample to sound at the new volume.
        d->OnMessage(platform::UM_SCROLL_RELEASED, uintptr_t(c.slider), 0);
        CSoundChannel* channel = c.sample->GetPlayingChannel();
        ASSERT_NE(channel, nullptr) << "the sample sounds";
        EXPECT_EQ(channel->buffer->GetVolume(), c.volume);
        EXPECT_EQ(channel->priority, 220);
    }
    Press(platform::UM_CANCEL);
}

TEST_F(OptionsDialogsTest, WithoutMusicPlayStopAndTheMusicSliderAreOffWithTheReason) {
    const struct {
        bool available, tracks;
        // The line of the dialogs' text shown as the reason. An empty playlist wins over
        // unavailable music: with both wrong the line is 75, not 23.
        int hint;  // -1: enabled
    } cases[] = {{true, true, -1}, {false, true, 23}, {true, false, 75}, {false, false, 75}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "available " << c.available << " tracks " << c.tracks);
        // Both conditions are set before opening, as the dialog settles which controls are
        // enabled, and their texts, when it is made.
        W().settings.sound.musicAvailable = c.available;
        W().musicPlayer->SetPlaylist(c.tracks ? kTracks : std::vector<std::string>{});
        CSoundOptionsDialog* d = OpenSound();
        for (int32_t id : {CSoundOptionsDialog::kPlayId, CSoundOptionsDialog::kStopId,
                           CSoundOptionsDialog::kMusicSliderId}) {
            EXPECT_EQ(Enabled(d, id) != 0, c.hint < 0) << id;
            if (c.hint >= 0) {
                EXPECT_STREQ(d->FindChild(id)->GetText(), g_dialogsText.GetLine(c.hint)) << id;
            }
        }
        // The effects do not depend on music, so their slider stays on in all four cases.
        EXPECT_TRUE(Enabled(d, CSoundOptionsDialog::kEffectsSliderId));
        Press(platform::UM_CANCEL);
    }
}

TEST_F(OptionsDialogsTest, TheTrackListShowsTheTitlesAndPlayStartsTheChosenTrack) {
    PlayTracks();
    CMusicPlayer& player = *W().musicPlayer;
    CSoundOptionsDialog* d = OpenSound();
    auto* list = static_cast<CTextList*>(d->FindChild(CSoundOptionsDialog::kTrackListId));
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_STREQ(list->GetItemText(0), "Menu");
    EXPECT_STREQ(list->GetItemText(1), "Map");

    // The track already playing goes on; another one starts from its beginning.
    for (int i = 0; i < 20; ++i) player.Tick(platform::TimeMs() + 1000u * i);
    // Twenty ticks, a second apart in the time passed in, have moved the track on. The value must
    // be above 0, or a restarted track could not be told from one that went on.
    const uint32_t elapsed = player.Elapsed();
    ASSERT_GT(elapsed, 0u) << "the track has been playing";
    Press(platform::UM_SOUND_PLAY);
    EXPECT_EQ(player.GetCurrentTrack(), 0);
    EXPECT_EQ(player.Elapsed(), elapsed) << "not restarted";
    // Reports row 1 to the dialog as the list would on a click; Play then takes that row and not
    // the track now playing.
    d->OnMessage(platform::UM_VALUE_CHANGED, CSoundOptionsDialog::kTrackListId, 1);
    Press(platform::UM_SOUND_PLAY);
    EXPECT_EQ(player.GetCurrentTrack(), 1);
    EXPECT_EQ(player.GetState(), 1) << "playing";
    EXPECT_EQ(player.GetVolume(), W().settings.sound.musicVolume);

    // The player's states here are 1 playing, 2 fading out and 3 stopped. The first Stop also
    // switches music off in the settings and the global; Play switches it on again.
    Press(platform::UM_SOUND_STOP);
    EXPECT_EQ(player.GetState(), 2) << "fading out";
    EXPECT_EQ(W().settings.sound.musicOn, 0);
    EXPECT_EQ(g_soundSettings.musicEnabled, 0);
    Press(platform::UM_SOUND_STOP);
    EXPECT_EQ(player.GetState(), 3) << "a second stop ends the fade at once";
    Press(platform::UM_SOUND_PLAY);
    EXPECT_EQ(W().settings.sound.musicOn, 1);
    EXPECT_EQ(player.GetState(), 1);
    Press(platform::UM_SOUND_OK);
}

TEST_F(OptionsDialogsTest, TheVoicesSwitchIsTakenOnOkOnlyAndNotInANetworkGame) {
    CGameView& view = *W().gameView;
    ASSERT_EQ(view.acknowledgement, 1);
    CSoundOptionsDialog* d = OpenSound();
    EXPECT_EQ(Get(d, CSoundOptionsDialog::kVoicesId), 1);
    Set(d, CSoundOptionsDialog::kVoicesId, 0);
    // Changed in the same dialog as the switch to show the difference: Cancel drops the switch but
    // keeps the volume, which was applied during the slide.
    Slide(d, CSoundOptionsDialog::kSpeechSliderId, 0);
    Press(platform::UM_CANCEL);
    EXPECT_EQ(view.acknowledgement, 1) << "Esc";
    EXPECT_EQ(W().settings.sound.speechVolume, -5000) << "while the volume stays";
    EXPECT_EQ(W().screenFlags, uint32_t{shell::kFlagMission});

    d = OpenSound();
    Set(d, CSoundOptionsDialog::kVoicesId, 0);
    Press(platform::UM_SOUND_OK);
    EXPECT_EQ(view.acknowledgement, 0) << "OK";
    EXPECT_EQ(W().screenFlags, uint32_t{shell::kFlagMission}) << "OK closes";

    for (NetworkRole role : {NetworkRole::kClient, NetworkRole::kHost}) {
        // The role is set before the dialog is made, which is when it decides whether the switch
        // is enabled.
        W().role = role;
        d = OpenSound();
        EXPECT_FALSE(Enabled(d, CSoundOptionsDialog::kVoicesId)) << role;
        Press(platform::UM_CANCEL);
    }
}

TEST_F(OptionsDialogsTest, TheValuesTheDialogsSetAreTheOnesWrittenAtExit) {
    // A directory of this test's own inside the shared install, so the file read below cannot be
    // one that another test wrote.
    const std::string config = install_->root + "/config-exit";
    fs::create_directories(config);
    const std::string path = config + "/settings.txt";
    ::setenv("KESTRA_CONFIG_DIR", config.c_str(), 1);
    PlayTracks();
    CSoundOptionsDialog* s = OpenSound();
    Slide(s, CSoundOptionsDialog::kMusicSliderId, 2500);
    Slide(s, CSoundOptionsDialog::kEffectsSliderId, 0);
    // Stop takes effect at once, like the sliders, so MusicEnabled must be 0 in the file although
    // the dialog is then cancelled.
    Press(platform::UM_SOUND_STOP);
    Press(platform::UM_CANCEL);
    COptionsDialog* o = OpenOptions();
    Set(o, COptionsDialog::kAnimationId, 0);
    Set(o, COptionsDialog::kCastModeId, 0);
    Press(platform::UM_OK);
    // A key of the mission changes the view's copy after the dialog.
    W().gameView->wimpyMode = 2;

    W().settingsRead = true;
    // Destroying the window writes the settings file, so the variable naming its directory may be
    // unset only after this.
    W().DestroyWindow(0);
    ::unsetenv("KESTRA_CONFIG_DIR");
    // The file is read back through a fresh key, so the checks see what was written and not values
    // still in memory.
    shell::CSettingsKey key;
    std::string error;
    ASSERT_TRUE(key.Load(path, &error)) << error;
    // AutoCasting is mode 0's 8 plus 7 for the three boxes left ticked, so 15. Lighting is 0
    // because the animation is off, WimpyMode is the view's later 2 and not the dialog's value,
    // and Shadows stays at 1, untouched.
    const struct {
        const char* name;
        int32_t value;
    } values[] = {{"SoundMusPos", -1250}, {"SoundSfxPos", -5000}, {"MusicEnabled", 0},     {"Animation", 0},
                  {"Lighting", 0},        {"AutoCasting", 15},    {"WimpyMode", 2},        {"Shadows", 1}};
    for (const auto& v : values) {
        // A start value that no row expects, so a query that leaves it alone cannot pass as a
        // match, not even for the rows expecting 0.
        int32_t stored = 12345;
        EXPECT_TRUE(key.QueryDword(v.name, stored)) << v.name;
        EXPECT_EQ(stored, v.value) << v.name;
    }
}

}  // namespace
