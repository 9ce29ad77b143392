// A fight against the real server in this process, heard on the headless
// sound device with the demo data's sound files and unit and missile kinds.
#include <algorithm>
#include <set>

#include "media/projectile_registry.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "media/unit_registry.h"
#include "platform/audio.h"
#include "tests/client/live_game.h"
#include "tests/support/run_kdata.h"

using namespace client_test;

namespace {

class LiveSounds : public LiveGame {
protected:
    LiveSounds() : LiveGame(Link::kLoopBack) {}
    void SetUp() override {
        LiveGame::SetUp();
        ASSERT_TRUE(demo.error.empty()) << demo.error;
        AddSearchDirectory((demo.dir + "/data/tree").c_str());
        platform::SetAudioDeviceFactory([] { return std::make_unique<platform::HeadlessAudioDevice>(); });
        ASSERT_EQ(InitSound(&messages, 16, nullptr), 0);
        LoadSoundEffects();
        LoadUnitRegistry();
        LoadProjectileRegistry();
    }
    void TearDown() override {
        for (CSoundChannel& c : g_soundChannels) c.StopAndClear();
        FreeSoundEffects();
        FreeUnitRegistry();
        FreeProjectileRegistry();
        ReleaseSound();
        platform::SetAudioDeviceFactory({});
        g_nSfxVolume = g_speechVolume = 0;
        LiveGame::TearDown();
    }
    struct HeardSound {
        std::string file;
        int32_t volume, pan;
    };
    // The sounds playing now; the channels are emptied for the next tick.
    std::vector<HeardSound> Heard() {
        std::vector<HeardSound> out;
        for (CSoundChannel& c : g_soundChannels)
            if (c.owner && c.buffer && c.buffer->IsPlaying())
                out.push_back({c.owner->FileName(), c.buffer->GetVolume(), c.buffer->GetPan()});
        for (CSoundChannel& c : g_soundChannels) c.StopAndClear();
        return out;
    }
    test_support::DemoTree demo{"live-sounds"};
    platform::MessageWindow messages;
};

// The raiders, their caster among them, are brought beside the hero and
// fought: the blows, the cries of the wounded, the death cries and the
// caster's spells and missiles all sound, each placed (attenuated and
// panned by where it is), the voices at the speech volume and the effects
// at the effects volume; the speech volume set in the middle of the fight
// holds from then.
TEST_F(LiveSounds, AFightAgainstTheServerSoundsItsBlowsCriesAndMissiles) {
    ASSERT_TRUE(Join()) << "error " << g_sessionError;
    ASSERT_NO_FATAL_FAILURE(CreateHeroAndEnter());
    Unit* hero = ServerPlayer()->hero;
    std::vector<Unit*> raiders;
    for (Unit* u : ServerUnits())
        if (u->owner && u->owner->name == "Raiders" && u->position) raiders.push_back(u);
    ASSERT_FALSE(raiders.empty());
    for (Unit* u : raiders) {
        u->LeaveMap();
        u->EnterMap(hero->position->GetX() + 4, hero->position->GetY(), 2);
    }
    g_nSfxVolume = -300;
    g_speechVolume = -1200;
    Heard();  // what the entry played at the old volumes
    std::set<std::string> heard;
    std::set<int32_t> pans;
    bool missileAttenuated = false;
    for (int turn = 0; turn < 200; ++turn) {
        if (turn == 100) g_speechVolume = -2500;
        if (turn % 10 == 2)
            for (Unit* u : raiders)
                if (u->hitPoints > 0) {
                    SendOrder(CM_Attack, OwnUnits(), 0, 0, static_cast<uint16_t>(u->id));
                    break;
                }
        Step();
        for (const HeardSound& h : Heard()) {
            heard.insert(h.file);
            // A voice lies in a folder of its set, a numbered effect beside sfx.reg.
            const bool voice = std::count(h.file.begin(), h.file.end(), '\\') == 2;
            const int32_t setting = voice ? g_speechVolume : g_nSfxVolume;
            EXPECT_LE(h.volume, setting) << h.file << " at turn " << turn;
            if (h.file != "sfx\\notice.wav") pans.insert(h.pan);
            if (h.file.find("sfx\\missile_") == 0 && h.volume < setting) missileAttenuated = true;
        }
    }
    auto any = [&](const std::string& part) {
        return std::any_of(heard.begin(), heard.end(), [&](const std::string& f) { return f.find(part) != std::string::npos; });
    };
    std::string all;
    for (const std::string& f : heard) all += " " + f;
    EXPECT_TRUE(any("sfx\\hit.wav")) << "a blow:" << all;
    EXPECT_TRUE(any("\\easy.wav") || any("\\hard.wav")) << "a wound:" << all;
    EXPECT_TRUE(any("\\die.wav")) << "a death:" << all;
    EXPECT_TRUE(any("sfx\\missile_")) << "a missile:" << all;
    EXPECT_GT(pans.size(), 2u) << "the sounds are placed where they happen";
    EXPECT_TRUE(missileAttenuated) << "a spell off the view's centre sounds softer";
}

}  // namespace
