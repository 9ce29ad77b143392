// Interface sound slots and button clicks on the sound layer over the
// headless audio device, whose channels and mix show what played.
#include "media/sfx_registry.h"
#include "media/video.h"
#include "tests/media/sound_test.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"

namespace {

// A constant level over n samples. The tests render in sample steps, so n against the rendered
// total tells whether a sound has ended.
std::vector<int16_t> Tone(size_t n) { return std::vector<int16_t>(n, 3000); }

// Goes over all channels because one effect could be sounding on several at once. The buffer is
// tested before IsPlaying since a released channel holds a null one.
int PlayingCopies(CSoundEffect* effect) {
    int n = 0;
    for (const CSoundChannel& c : g_soundChannels)
        if (c.owner == effect && c.buffer && c.buffer->IsPlaying()) ++n;
    return n;
}

class UiSoundTest : public SoundTest {
protected:
    void TearDown() override {
        UiSoundFree(&slot);
        SoundTest::TearDown();
    }
    CSoundEffect* slot = nullptr;
};

TEST_F(UiSoundTest, PlayEveryFrameSoundsOnceUntilTheEndThenAgain) {
    ASSERT_TRUE(Start());
    WritePcm("sfx\\loop.wav", Tone(1000));
    UiSoundLoad(&slot, "sfx\\loop.wav");
    // The frames render 500 of the 1000 samples, so the first copy is still sounding at each later
    // call; a call that started another copy would raise the count above 1. The 600 rendered
    // afterwards pass the end at 1100.
    for (int frame = 0; frame < 5; ++frame) {
        UiSoundPlay(&slot);
        device_->Render(100);
    }
    EXPECT_EQ(PlayingCopies(slot), 1);
    device_->Render(600);  // past its end
    EXPECT_EQ(PlayingCopies(slot), 0);
    UiSoundPlay(&slot);
    EXPECT_EQ(PlayingCopies(slot), 1);
}

TEST_F(UiSoundTest, StopRewindsSoTheNextPlayStartsFromTheBeginning) {
    ASSERT_TRUE(Start());
    WritePcm("sfx\\loop.wav", Tone(1000));
    UiSoundLoad(&slot, "sfx\\loop.wav");
    UiSoundPlay(&slot);
    device_->Render(300);
    // Kept in a local because GetPlayingChannel returns null after the stop, while the channel
    // still holds the buffer whose position is checked.
    CSoundChannel* channel = slot->GetPlayingChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_GT(channel->buffer->GetCurrentPosition(), 0u);
    UiSoundStop(&slot);
    EXPECT_EQ(slot->GetPlayingChannel(), nullptr);
    EXPECT_EQ(channel->buffer->GetCurrentPosition(), 0u);
    ASSERT_NE(slot, nullptr);  // stopping keeps the sound
    UiSoundPlay(&slot);
    EXPECT_EQ(PlayingCopies(slot), 1);
}

TEST_F(UiSoundTest, LoadingAnotherNameStopsThePlayingSoundAndFreeReleasesItsChannel) {
    ASSERT_TRUE(Start());
    WritePcm("sfx\\a.wav", Tone(5000));
    WritePcm("sfx\\b.wav", Tone(5000));
    UiSoundLoad(&slot, "sfx\\a.wav");
    UiSoundPlay(&slot);
    CSoundChannel* channel = slot->GetPlayingChannel();
    ASSERT_NE(channel, nullptr);
    UiSoundLoad(&slot, "sfx\\b.wav");
    EXPECT_EQ(slot->FileName(), "sfx\\b.wav");
    // Channels live in g_soundChannels, not in the effect, so the pointer taken before the load
    // can still show that owner and buffer were cleared.
    EXPECT_EQ(channel->owner, nullptr);
    EXPECT_EQ(channel->buffer, nullptr);
    device_->Render(100);  // the mix no longer reaches the freed copies
    UiSoundPlay(&slot);
    EXPECT_EQ(UiSoundFree(&slot), &slot);
    EXPECT_EQ(slot, nullptr);
    for (const CSoundChannel& c : g_soundChannels) EXPECT_EQ(c.owner, nullptr);
}

TEST_F(UiSoundTest, FreeWhenDoneLetsAOneShotEndButStopsALoop) {
    ASSERT_TRUE(Start());
    WritePcm("sfx\\ok.wav", Tone(2000));
    WritePcm("sfx\\fire.wav", Tone(2000));
    CSoundEffect* loop = nullptr;
    UiSoundLoad(&slot, "sfx\\ok.wav");
    UiSoundLoad(&loop, "sfx\\fire.wav");
    UiSoundPlay(&slot);
    // Started through Play so that it repeats. A sound without an end cannot be left to finish, so
    // UiSoundFreeWhenDone has to stop it at once.
    loop->Play(0, 0, true, 128, 0);
    CSoundChannel* once = slot->GetPlayingChannel();
    CSoundChannel* looping = loop->GetPlayingChannel();
    ASSERT_TRUE(once && looping);
    EXPECT_EQ(UiSoundFreeWhenDone(&slot), &slot);
    EXPECT_EQ(UiSoundFreeWhenDone(&loop), &loop);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(loop, nullptr);
    EXPECT_TRUE(once->buffer && once->buffer->IsPlaying());
    EXPECT_EQ(looping->buffer, nullptr);
    // Half of the 2000 samples. The slot is already null, yet the channel's owner still gives the
    // file name, so the effect outlives its slot; 1500 more samples bring it past the end.
    device_->Render(1000);
    ASSERT_TRUE(once->buffer && once->buffer->IsPlaying());
    EXPECT_EQ(once->owner->FileName(), "sfx\\ok.wav");
    device_->Render(1500);  // past its end
    // The next sound lets go of the finished one; its channel is free.
    UiSoundLoad(&slot, "sfx\\fire.wav");
    UiSoundPlay(&slot);
    for (const CSoundChannel& c : g_soundChannels) EXPECT_TRUE(c.owner == nullptr || c.owner == slot);
}

TEST_F(UiSoundTest, EmptySlotsAndAMissingFileDoNothing) {
    ASSERT_TRUE(Start());
    UiSoundPlay(&slot);
    UiSoundStop(&slot);
    EXPECT_EQ(UiSoundFree(&slot), &slot);
    UiSoundLoad(&slot, "sfx\\none.wav");
    UiSoundPlay(&slot);
    // The call goes through slot, so loading a missing file must still leave an effect object
    // there.
    EXPECT_EQ(slot->GetPlayingChannel(), nullptr);
    UiSoundPlay(nullptr);
}

TEST_F(UiSoundTest, ButtonsClickWithTheSoundOfTheirCommand) {
    ASSERT_TRUE(Start());
    g_soundEffects.clear();
    g_soundEffects.resize(5);
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "sfx\\click" + std::to_string(i) + ".wav";
        WritePcm(name, Tone(20000));
        g_soundEffects[static_cast<size_t>(i)] = std::make_unique<CSoundEffect>(name);
    }
    // No display: the console mode keeps the buttons from drawing.
    g_bGuiConsole = true;
    CRootWindow window;
    CVisualObject root(0, 0, 0, 640, 480, nullptr);
    window.SetRoot(&root);
    SetUiMainWindow(&window);
    const struct {
        int command;
        size_t sound;
    } cases[] = {{platform::UM_OK, 4}, {1114, 1}, {1094, 2}, {2001, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        root.AddChild(new CPushButton(1, CRect{10, 10, 100, 40}, "Ok", nullptr, 0, c.command, 0, nullptr));
        // Posted messages wait for PumpAll. Press and release both fall at (20, 20), inside the
        // button's rectangle.
        window.PostMessage(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakePointParam(20, 20));
        window.PostMessage(platform::WM_LBUTTONUP, 0, platform::MakePointParam(20, 20));
        ASSERT_TRUE(window.PumpAll());
        for (size_t i = 1; i <= 4; ++i) {
            CSoundChannel* playing = g_soundEffects[i]->GetPlayingChannel();
            EXPECT_EQ(playing != nullptr, i == c.sound) << i;
            if (playing) {
                EXPECT_EQ(playing->priority, 220);
                // Nothing renders in this loop and cases 1094 and 2001 share sound 2, so a click
                // left playing would satisfy the next case by itself.
                playing->StopAndClear();
            }
        }
        root.DeleteAllChildren();
    }
    SetUiMainWindow(nullptr);
    g_bGuiConsole = false;
    // The channels let go of the effects before the registry destroys them.
    for (CSoundChannel& c : g_soundChannels) c.StopAndClear();
    g_soundEffects.clear();
}

}  // namespace
