// The view's own interface sounds, heard on the headless sound device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/view/game_view.h"
#include "media/sfx_registry.h"
#include "platform/messages.h"
#include "tests/media/sound_test.h"

namespace {

class ViewSound : public SoundTest {};

// Both slots get the same long sample, so a playing channel on 8 and none on 7 shows that the
// command picked the index and did not start every effect that exists.
TEST_F(ViewSound, ACommandButtonClicksWithInterfaceSoundEight) {
    ASSERT_TRUE(Start());
    g_soundEffects.clear();
    // Index 8 needs nine slots; 0 to 6 stay null.
    g_soundEffects.resize(9);
    for (size_t i : {7u, 8u}) {
        const std::string name = "sfx\\ui" + std::to_string(i) + ".wav";
        WritePcm(name, std::vector<int16_t>(20000, 3000));
        g_soundEffects[i] = std::make_unique<CSoundEffect>(name);
    }
    CGameView view(0, 0, 480, 480);
    EXPECT_EQ(view.OnMessage(platform::UM_COMMAND_BUTTON, 1, 0), 1);
    EXPECT_EQ(view.commandMode, 2);
    CSoundChannel* playing = g_soundEffects[8]->GetPlayingChannel();
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->priority, 220);
    EXPECT_EQ(g_soundEffects[7]->GetPlayingChannel(), nullptr);
    // The channels are emptied while the effects still exist, before the clear destroys them.
    for (CSoundChannel& c : g_soundChannels) c.StopAndClear();
    g_soundEffects.clear();
}

}  // namespace
