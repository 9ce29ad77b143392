// What a mission sounds like on the headless sound device: the reports and
// orders reach the units, the units play their kinds' sounds and their
// voices, and the mixer's channels hold each at the volume and pan of its
// place on the map.
#include <string>
#include <vector>

#include "client/objects/client_item.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "net/commands.h"
#include "platform/audio.h"
#include "tests/client/reports_fixture.h"
#include "tools/kit/sound_writer.h"

using namespace client_test;

namespace {

// A sound heard on a channel.
struct HeardSound {
    std::string file;
    int32_t volume, pan;
    int priority;
};

class UnitSounds : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        const std::vector<uint8_t> wav = kit::BuildWav(std::vector<int16_t>(20000, 2000), {});
        kit::RegJson names = kit::RegJson::object();
        for (const auto& [n, name] : kEffects) {
            names["Sfx" + std::to_string(n)] = client_test::Text(name);
            Write(std::string("sfx\\") + name + ".wav", wav);
        }
        WriteRegistry(kSfxRegistryFile, {{"Global", {{"SfxCount", Int(600)}}}, {"Sfx", names}});
        for (const char* folder : {"mf_hero", "m_peasant", "mf_merc", "m_mage"})
            for (const char* take : {"select1", "select2", "command1", "command2", "command3", "retreat", "defend",
                                     "idle", "easy", "hard", "die"})
                Write(std::string("sfx\\") + folder + "\\" + take + ".wav", wav);
        LoadSoundEffects();
        // Kind 70 strikes at its second phase: its attack, a blow that does
        // no harm, then the cries of a wound, a bad wound and a fall.
        g_unitKinds[70]->AttackDelay = 1;
        g_unitKinds[70]->Sound = {2, 3, 4, 5, 6};
        g_nSfxVolume = -300;
        g_speechVolume = -500;
        clock.Advance(10000);  // past every voice's interval
        view->acknowledgement = 1;
        ASSERT_EQ(view->viewTilesW, 20) << "the pans below are for this width";
        cx = view->scrollX * 256 + view->viewTilesW * 128;
        cy = view->scrollY * 256 + view->viewTilesH * 128;
    }
    void TearDown() override {
        g_nSfxVolume = g_speechVolume = 0;
        ReportsTest::TearDown();
    }

    // The sounds playing now, then the channels emptied for the next step.
    std::vector<HeardSound> Playing() {
        std::vector<HeardSound> out;
        for (CSoundChannel& c : g_soundChannels)
            if (c.buffer && c.buffer->IsPlaying() && c.owner)
                out.push_back({c.owner->FileName(), c.buffer->GetVolume(), c.buffer->GetPan(), c.priority});
        for (CSoundChannel& c : g_soundChannels) c.StopAndClear();
        return out;
    }
    // A unit of kind 70 this many tiles right of the view's centre.
    CUnit* UnitAt(uint16_t id, int tilesRight, uint32_t flags = 0) {
        CUnit* u = NewUnit(id);
        u->x = u->drawX = cx + tilesRight * 256;
        u->y = u->drawY = cy;
        u->pictureFlags = flags;
        u->UpdateScreenPos();
        return u;
    }

    static constexpr std::pair<int, const char*> kEffects[] = {
        {2, "strike"}, {3, "clang"}, {4, "yelp"}, {5, "howl"}, {6, "wail"}, {505, "arrow"}, {506, "spell"},
        {523, "lens"}};
    // Eight tiles to the right of the centre on a view 20 tiles wide.
    static constexpr int32_t kEightTiles = -171, kEightTilesPan = 1600;
    int32_t cx = 0, cy = 0;
};

TEST_F(UnitSounds, AMeleeBlowSoundsAtItsPhaseWhereTheAttackerStands) {
    CUnit* u = UnitAt(5, 8);
    Feed(Move(GM_ReportUnitAttack, 5, 4, 0));
    ASSERT_EQ(u->command, kCmdAttack);
    u->Tick();
    EXPECT_TRUE(Playing().empty()) << "the first phase is the swing";
    u->Tick();
    const std::vector<HeardSound> heard = Playing();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].file, "sfx\\strike.wav");
    EXPECT_EQ(heard[0].volume, kEightTiles - 300) << "the place's attenuation on the effects volume";
    EXPECT_EQ(heard[0].pan, kEightTilesPan);
    EXPECT_EQ(heard[0].priority, (10000 - 171) / 100);
    u->Tick();
    EXPECT_TRUE(Playing().empty());
}

TEST_F(UnitSounds, ASpellSoundsAtItsPhaseByTheSpellsNumber) {
    CUnit* u = UnitAt(5, -8);
    g_effectMessage.command = GM_ReportEffect;
    g_effectMessage.source = 5;
    g_effectMessage.effectCode = 6;
    g_effectMessage.effectTarget = 20 | 21 << 8;
    g_effectMessage.value = 4;
    Feed(g_effectMessage);
    ASSERT_EQ(u->command, kCmdCast);
    u->Tick();
    u->Tick();
    const std::vector<HeardSound> heard = Playing();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].file, "sfx\\spell.wav");
    EXPECT_EQ(heard[0].pan, -kEightTilesPan);
}

// Blows and falls: a creature cries with its kind's sounds, a hero or a
// hireling with its voice set; cries are voices, a harmless blow is not.
TEST_F(UnitSounds, WoundsAndFallsCryByKindOrVoice) {
    const struct Case {
        const char* what;
        uint32_t flags;
        bool armed;
        int16_t before, hp;  // of 100
        const char* file;
        int32_t setting;
    } cases[] = {
        {"a harmless blow", 0, false, 100, 100, "sfx\\clang.wav", -300},
        {"a wound", 0, false, 100, 60, "sfx\\yelp.wav", -500},
        {"a wound below half", 0, false, 40, 30, "sfx\\howl.wav", -500},
        {"a hero's wound", kPicHero, false, 100, 60, "sfx\\mf_hero\\easy.wav", -500},
        {"a hireling's wound below half", kPicMercenary, true, 40, 30, "sfx\\mf_merc\\hard.wav", -500},
        {"a peasant's wound", kPicMercenary, false, 100, 60, "sfx\\m_peasant\\easy.wav", -500},
        {"a caster hero's wound", kPicHero | kPicCaster, false, 100, 60, "sfx\\m_mage\\easy.wav", -500},
    };
    uint16_t id = 10;
    for (const Case& c : cases) {
        CUnit* u = UnitAt(id, 0, c.flags);
        if (c.armed) u->equipment[0] = new CClientItem();
        u->hitPoints = c.before;
        g_unitDamagedMessage.command = GM_ReportUnitDamaged;
        g_unitDamagedMessage.unitId = id;
        g_unitDamagedMessage.hitPoints = c.hp;
        Feed(g_unitDamagedMessage);
        const std::vector<HeardSound> heard = Playing();
        ASSERT_EQ(heard.size(), 1u) << c.what;
        EXPECT_EQ(heard[0].file, c.file) << c.what;
        EXPECT_EQ(heard[0].volume, c.setting) << c.what << ": at the centre only the setting attenuates";
        EXPECT_EQ(heard[0].pan, 0) << c.what;
        ++id;
    }
}

// A fall, and a blow that takes the unit past the fall to its remains or
// out of the map at once: each death cries once.
TEST_F(UnitSounds, AFallCriesOnceWithTheDeathSound) {
    const struct Case {
        uint32_t flags;
        int16_t hp;
        const char* file;
    } cases[] = {{0, 0, "sfx\\wail.wav"},
                 {kPicHero, 0, "sfx\\mf_hero\\die.wav"},
                 {0, -15, "sfx\\wail.wav"},
                 {0, -50, "sfx\\wail.wav"},
                 {kPicHero, -15, "sfx\\mf_hero\\die.wav"},
                 {0, -700, "sfx\\wail.wav"}};
    uint16_t id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp);
        UnitAt(id, 8, c.flags);
        g_unitChangeMessage.Clear();
        g_unitChangeMessage.unitId = id;
        g_unitChangeMessage.AddWord(0, uint16_t(c.hp));
        Feed(g_unitChangeMessage);
        const std::vector<HeardSound> heard = Playing();
        ASSERT_EQ(heard.size(), 1u) << c.file;
        EXPECT_EQ(heard[0].file, c.file);
        EXPECT_EQ(heard[0].volume, kEightTiles - 500);
        EXPECT_EQ(heard[0].pan, kEightTilesPan);
        ++id;
    }
}

TEST_F(UnitSounds, AMissileSoundsAsLoudAsItsPlaceIsNear) {
    // The view's centre lies on a tile's left edge: the tile k to the right
    // of it has its centre k + 1/2 tiles off.
    ASSERT_EQ(cx % 256, 0);
    ASSERT_EQ(cy % 256, 128);
    const struct Case {
        const char* what;
        int tile;
        int32_t volume, pan;
    } cases[] = {
        {"half a tile right", 0, -6 - 300, 100},
        {"seven and a half tiles left", -8, -155 - 300, -1500},
        {"thirty-eight and a half tiles right, the map's edge", 38, -10000, 7700},
    };
    for (const Case& c : cases) {
        g_effectMessage.command = GM_ReportEffectFrom;
        g_effectMessage.source = static_cast<uint16_t>((cx / 256 + c.tile) | (cy / 256) << 8);
        g_effectMessage.effectCode = 5;
        g_effectMessage.effectTarget = 5;
        g_effectMessage.value = 6;
        Feed(g_effectMessage);
        const std::vector<HeardSound> heard = Playing();
        ASSERT_EQ(heard.size(), 1u) << c.what;
        EXPECT_EQ(heard[0].file, "sfx\\arrow.wav") << c.what;
        EXPECT_EQ(heard[0].volume, c.volume) << c.what;
        EXPECT_EQ(heard[0].pan, c.pan) << c.what;
    }
}

TEST_F(UnitSounds, TheLensSoundsAsItLandsNotAsItStarts) {
    g_effectMessage.command = GM_ReportEffectFrom;
    g_effectMessage.source = static_cast<uint16_t>(cx / 256 | (cy / 256) << 8);
    g_effectMessage.effectCode = 23;
    g_effectMessage.effectTarget = static_cast<uint16_t>((cx / 256 + 8) | (cy / 256) << 8);
    g_effectMessage.value = 10;
    Feed(g_effectMessage);
    ASSERT_EQ(view->effects.size(), 1u);
    CProjectile* p = view->effects.begin()->second;
    std::vector<int> heardAt;
    for (int tick = 1; tick <= 10; ++tick) {
        p->Tick();
        for (const HeardSound& h : Playing()) {
            EXPECT_EQ(h.file, "sfx\\lens.wav");
            EXPECT_GT(h.pan, 0) << "it flew right";
            heardAt.push_back(p->phase);
        }
    }
    EXPECT_EQ(heardAt, std::vector<int>{8});
}

// The voice that answers a selection and an order: the hero's, at the
// speech volume, which the options change.
TEST_F(UnitSounds, SelectionsAndOrdersAnswerWithTheHerosVoice) {
    CUnit* hero = UnitAt(5, 8, kPicHero);
    view->AddHitRect(CRect{100, 100, 140, 140}, 5);
    view->SelectInRect(CRect{110, 110, 112, 112});
    ASSERT_EQ(hero->selected, 1);
    std::vector<HeardSound> heard = Playing();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].file == "sfx\\mf_hero\\select1.wav" || heard[0].file == "sfx\\mf_hero\\select2.wav")
        << heard[0].file;
    EXPECT_EQ(heard[0].volume, kEightTiles - 500);
    EXPECT_EQ(heard[0].pan, kEightTilesPan);

    clock.Advance(3000);
    view->OrderMove(30, 30);
    heard = Playing();
    ASSERT_EQ(heard.size(), 1u);
    const std::string& file = heard[0].file;
    EXPECT_TRUE(file.find("sfx\\mf_hero\\command") == 0 || file == "sfx\\mf_hero\\defend.wav") << file;
    EXPECT_EQ(heard[0].volume, kEightTiles - 500);

    g_speechVolume = -2500;
    clock.Advance(3000);
    view->OrderMove(31, 30);
    heard = Playing();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].volume, kEightTiles - 2500) << "the speech volume of the options";
    view->OrderMove(32, 30);
    EXPECT_TRUE(Playing().empty()) << "one answer in three seconds";
}

}  // namespace
