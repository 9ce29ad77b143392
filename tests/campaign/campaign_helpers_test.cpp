// The campaign screens' shared helpers on the headless sound device: the
// random pick's range, the ambient loop that neither restarts nor stacks,
// whether a slot still sounds, and a cursor made current once.
#include "campaign/campaign_helpers.h"
#include "campaign/party_list.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "resources/random.h"
#include "tests/media/sound_test.h"
#include "tools/kit/picture_writer.h"
#include "ui/toolkit/ui_sound.h"

namespace {

int PlayingCopies(CSoundEffect* effect) {
    int n = 0;
    for (const CSoundChannel& c : g_soundChannels)
        if (c.owner == effect && c.buffer && c.buffer->IsPlaying()) ++n;
    return n;
}

// A seed whose first draw is the generator's largest value.
uint32_t SeedOfTopDraw() {
    for (uint32_t seed = 0;; ++seed) {
        SeedRandomWith(seed);
        if (RandomDraw() == 32767) return seed;
    }
}

TEST(RandomIndexTest, StaysBelowNAndFoldsTheTopDrawToZero) {
    SeedRandomWith(1);
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(RandomIndex(1), 0);
        const int32_t r = RandomIndex(4);
        EXPECT_TRUE(r >= 0 && r < 4) << r;
    }
    const uint32_t top = SeedOfTopDraw();
    for (int32_t n : {1, 2, 3, 4, 2000}) {
        SeedRandomWith(top);
        EXPECT_EQ(RandomIndex(n), 0) << n;
    }
}

class CampaignSoundTest : public SoundTest {
protected:
    void TearDown() override {
        UiSoundFree(&slot);
        SoundTest::TearDown();
    }
    CSoundEffect* slot = nullptr;
};

TEST_F(CampaignSoundTest, PlaySoundOnceKeepsOneLoopGoingAndRestartsItWhenStopped) {
    ASSERT_TRUE(Start());
    PlaySoundOnce(&slot);  // an empty slot: nothing
    EXPECT_EQ(IsUiSoundPlaying(&slot), 0);
    WritePcm("sfx\\water.wav", std::vector<int16_t>(2000, 3000));
    UiSoundLoad(&slot, "sfx\\water.wav");
    for (int frame = 0; frame < 5; ++frame) {
        PlaySoundOnce(&slot);
        device_->Render(100);
    }
    EXPECT_EQ(PlayingCopies(slot), 1);
    device_->Render(5000);  // past its length: a loop does not end by itself
    EXPECT_NE(IsUiSoundPlaying(&slot), 0);
    UiSoundStop(&slot);
    EXPECT_EQ(IsUiSoundPlaying(&slot), 0);
    PlaySoundOnce(&slot);
    EXPECT_EQ(PlayingCopies(slot), 1);
}

TEST_F(CampaignSoundTest, AFinishedOneShotIsNoLongerPlaying) {
    ASSERT_TRUE(Start());
    WritePcm("sfx\\click.wav", std::vector<int16_t>(500, 3000));
    UiSoundLoad(&slot, "sfx\\click.wav");
    UiSoundPlay(&slot);
    EXPECT_NE(IsUiSoundPlaying(&slot), 0);
    device_->Render(600);  // samples: past its end
    EXPECT_EQ(IsUiSoundPlaying(&slot), 0);
}

TEST_F(CampaignSoundTest, SelectCursorIfChangedSelectsOncePerChange) {
    kit::Palette palette{};
    kit::SetPaletteEntry(palette, 1, {200, 200, 200});
    kit::SpriteFrame frame(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) frame.At(x, y) = 1;
    Write("cursors\\a.16a", kit::BuildFrameSet(kit::SpriteFormat::kA16, {frame}, &palette));
    Write("cursors\\b.16a", kit::BuildFrameSet(kit::SpriteFormat::kA16, {frame}, &palette));
    {
        CAnimatedCursor a("cursors\\a.16a", 0, 0, 100), b("cursors\\b.16a", 0, 0, 100);
        std::vector<int> selected;
        for (CAnimatedCursor* c : {&a, &a, &a, &b, &b, &a}) selected.push_back(SelectCursorIfChanged(c));
        EXPECT_EQ(selected, (std::vector<int>{1, 0, 0, 1, 0, 1}));
        EXPECT_EQ(SelectCursorIfChanged(nullptr), 0);
    }
    g_mousePointer.SetSprite(nullptr, 0, 0, 0, 0);
}

}  // namespace
