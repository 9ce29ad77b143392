// The numbered effects of "sfx\sfx.reg" and the eight voice sets.
#include "media/sfx_registry.h"
#include "tests/media/sound_test.h"
#include "tests/support/log_capture.h"
#include "tools/kit/reg_json.h"

namespace {

class SfxRegistryTest : public SoundTest {
protected:
    // The effects and voice sets are globals, so they are freed before the base fixture goes down.
    // Some tests have already freed them by then, so FreeSoundEffects must accept being called
    // twice.
    void TearDown() override {
        FreeSoundEffects();
        SoundTest::TearDown();
    }
    // The JSON names each value's type by its key, "int" or "string", and is turned into registry
    // bytes under the name LoadSoundEffects opens.
    void WriteRegistry(const kit::RegJson& json) { Write(kSfxRegistryFile, kit::BuildRegBytes(json)); }
};

TEST_F(SfxRegistryTest, EffectsAreNumberedFromOneAndAbsentNamesStayNull) {
    WriteRegistry({{"Global", {{"SfxCount", {{"int", 3}}}}},
                   {"Sfx", {{"Sfx1", {{"string", "click"}}}, {"Sfx3", {{"string", "door"}}}}}});
    LoadSoundEffects();
    // A count of 3 gives 4 entries, since index 0 is kept as a null entry and Sfx1 to Sfx3 use
    // their own number as index. Code that indexes this table must expect null, as for the absent
    // Sfx2.
    ASSERT_EQ(g_soundEffects.size(), 4u);
    EXPECT_EQ(g_soundEffects[0], nullptr);
    EXPECT_EQ(g_soundEffects[2], nullptr);
    ASSERT_NE(g_soundEffects[1], nullptr);
    EXPECT_EQ(g_soundEffects[1]->FileName(), "sfx\\click.wav");
    EXPECT_EQ(g_soundEffects[3]->FileName(), "sfx\\door.wav");
    // Names only: nothing is loaded until a play.
    EXPECT_FALSE(g_soundEffects[1]->IsLoaded());
    FreeSoundEffects();
    EXPECT_TRUE(g_soundEffects.empty());
    // The same call also empties the voice sets, not just the numbered effects.
    EXPECT_EQ(g_voiceSets[0].Get(0), nullptr);
}

TEST_F(SfxRegistryTest, CountsOutsideTheRangeAreLoggedAndBounded) {
    const struct {
        kit::RegJson global;
        size_t entries;
        bool logged;
    } cases[] = {{kit::RegJson::object(), 1, false},
                 {{{"SfxCount", {{"int", -5}}}}, 1, true},
                 {{{"SfxCount", {{"int", 2000000000}}}}, 65536, true}};
    // The size is the bounded count plus the null entry 0: a missing count and -5 both give 1, and
    // 2000000000 is cut to 65535, giving 65536. A missing count is normal and is not logged.
    for (const auto& c : cases) {
        kit::RegJson json = {{"Global", c.global}};
        // Writes a registry without the "Global" section at all, so the default is taken when the
        // section is absent, not just the value.
        if (c.global.empty()) json = {{"Other", {{"X", {{"int", 1}}}}}};
        WriteRegistry(json);
        LogCapture log;
        LoadSoundEffects();
        EXPECT_EQ(g_soundEffects.size(), c.entries);
        EXPECT_EQ(g_soundEffects[0], nullptr);
        EXPECT_EQ(log.Has("SfxCount"), c.logged);
        FreeSoundEffects();
    }
}

TEST_F(SfxRegistryTest, VoiceSetsNameTheirFolderAndElevenFiles) {
    // A count of 0 shows that the voice sets do not depend on the numbered list.
    WriteRegistry({{"Global", {{"SfxCount", {{"int", 0}}}}}});
    LoadSoundEffects();
    const struct {
        const CVoiceSet* set;
        const char* folder;
    } sets[] = {{&g_voiceSets[0], "m_peasant"}, {&g_voiceSets[1], "f_peasant"}, {&g_voiceSets[2], "mf_hero"},
                {&g_voiceSets[3], "ff_hero"},   {&g_mercVoiceSets[0], "mf_merc"}, {&g_mercVoiceSets[1], "ff_merc"},
                {&g_mageVoiceSets[0], "m_mage"}, {&g_mageVoiceSets[1], "f_mage"}};
    // The order here is the slot order of CVoiceSet, so reordering its slots would attach voices
    // to the wrong files.
    const char* files[] = {"select1", "select2", "command1", "command2", "command3", "retreat",
                           "defend",  "idle",    "easy",     "hard",     "die"};
    for (const auto& s : sets)
        for (int slot = 0; slot < CVoiceSet::kSlotCount; ++slot)
            EXPECT_EQ(s.set->Get(slot)->FileName(), std::string("sfx\\") + s.folder + "\\" + files[slot] + ".wav");
    EXPECT_EQ(g_voiceSets[3].Get(CVoiceSet::kSelect1)->FileName(), "sfx\\ff_hero\\select1.wav");
    // One past the last slot gives null instead of reading beyond the array.
    EXPECT_EQ(g_voiceSets[0].Get(CVoiceSet::kSlotCount), nullptr);
}

TEST_F(SfxRegistryTest, AVoiceWithoutItsFileIsThereAndPlaysNothing) {
    ASSERT_TRUE(Start());
    WriteRegistry({{"Global", {{"SfxCount", {{"int", 0}}}}}});
    WritePcm("sfx\\ff_hero\\select1.wav", std::vector<int16_t>(100, 1234));
    LoadSoundEffects();
    // The effect object exists even though its file does not, so callers can play a slot without
    // checking the disk first.
    CSoundEffect* easy = g_voiceSets[3].Get(CVoiceSet::kEasy);
    ASSERT_NE(easy, nullptr);
    LogCapture log;
    easy->Play(0, 0, false, 1, 0);
    EXPECT_FALSE(easy->IsLoaded());
    EXPECT_EQ(easy->GetPlayingChannel(), nullptr);
    EXPECT_TRUE(log.lines.empty());
    CSoundEffect* select = g_voiceSets[3].Get(CVoiceSet::kSelect1);
    select->Play(0, 0, false, 1, 0);
    ASSERT_NE(select->GetPlayingChannel(), nullptr);
    // One frame is enough: at volume 0 and pan 0 the sample passes through the mix unchanged.
    device_->Render(1);
    EXPECT_EQ(device_->Output16()[0], 1234);
    // Freeing while a voice plays stops it and empties its channel.
    FreeSoundEffects();
    // Channels refer to copies that belong to the effects, so freeing the effects has to clear
    // these pointers too.
    for (const auto& c : g_soundChannels) EXPECT_EQ(c.buffer, nullptr);
}

TEST_F(SfxRegistryTest, MissingRegistryRaisesTheRegistryError) {
    // No registry was written in this test. Unlike a missing sound file, this is an exception the
    // caller has to handle.
    EXPECT_THROW(LoadSoundEffects(), CRegException);
}

}  // namespace
