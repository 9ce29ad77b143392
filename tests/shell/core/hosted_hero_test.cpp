// A game hosted here and a player's kestra2 joined to it over 127.0.0.1:
// what the player's hero file holds of the game, and when the join asks
// whether the hero may go to the server.
#include "tests/client/live_server_fixture.h"

#include "server/hero_file.h"
#include "services/server_services.h"
#include "shell/core/character_profile.h"
#include "world/humanoid.h"
#include "world/spellbook.h"
#include "worldmap/ai_records.h"

using shell::CCharacterProfile;

namespace {

class HostedHero : public client_test::LiveServerTest {
protected:
    HostedHero() : LiveServerTest(client_test::Link::kTcp, true) {}

    void SetUp() override {
        LiveServerTest::SetUp();
        profile.isSinglePlayer = [] { return false; };
        profile.view = view.get();
        // What the main window wires: the own hero's changes and the own
        // player's first report reach the profile.
        g_reportHooks.reportStats = [this] { profile.ReportStats(); };
        g_reportHooks.playerInfo = [this](uint32_t flag) { profile.playerInfoFlag = static_cast<int32_t>(flag); };
    }
    void TearDown() override {
        g_reportHooks = ReportHooks{};
        LiveServerTest::TearDown();
    }
    // The profile's new hero as the hero creation sends it: a mage of fire.
    void SendNewMage() {
        const auto u = [](int32_t n) { return static_cast<uint32_t>(n); };
        view->SendHeroSettings({25, 25, 25, 25, 1, profile.heroFlags, u(profile.portrait) & 0x3F, 0});
        ++requestsInFlight;
    }
    bool StepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 40 && !done(); ++i) Step();
        return done();
    }

    CCharacterProfile profile;
};

TEST_F(HostedHero, AMageKeepsWhatHeLearnedAndOnlyAReturningPlayerIsAskedToJoin) {
    profile.ListFiles();
    profile.AddNewHero(CCharacterProfile::kMage, "tester");
    profile.WriteNewHeroFile();
    profile.playerInfoFlag = 0;
    ASSERT_TRUE(Join()) << "error " << g_sessionError;
    EXPECT_EQ(profile.playerInfoFlag, 1) << "the host took a new player: no question";

    SendNewMage();
    ASSERT_TRUE(StepUntil([&] { return ServerPlayer() && ServerPlayer()->hero && view->ownHero && view->ownHero->id > 1; }));
    Unit* hero = ServerPlayer()->hero;
    ASSERT_TRUE(hero->spellbook && hero->aiState);
    // A spell he did not start with, learned in the game, and marked for
    // casting by himself from the spell bar.
    int learned = 0;
    for (int id = 1; id <= 29 && !learned; ++id)
        if (IsValidSpellId(id) && !(hero->spellbook->GetSpellMask() >> id & 1)) learned = id;
    ASSERT_NE(learned, 0);
    hero->spellbook->SetSpell(learned, new Spell(learned));
    ReportUnitChange(hero, hero->owner, 0x100000);
    SendParams(70, 4, static_cast<uint32_t>(learned) << 16 | static_cast<uint32_t>(hero->id));
    ASSERT_TRUE(StepUntil([&] { return view->ownHero->autoCastSpell == learned; }));
    const uint32_t known = hero->spellbook->GetSpellMask();
    EXPECT_EQ(view->ownHero->spellBits, known);

    const std::string file = profile.fileNames.back();
    std::vector<uint8_t> image = platform::ReadWholeFile(platform::ResolvePath(file));
    HeroFileReader stored;
    ASSERT_EQ(stored.Read(image.data(), image.size()), 1);
    ASSERT_TRUE(stored.statistics);
    EXPECT_EQ(stored.statistics->spellMask, known);
    EXPECT_EQ(stored.statistics->autoSpell, static_cast<uint32_t>(learned));

    // The next game hosted builds him from his file, with the equipment the
    // player's copy keeps: the spells and the mark are his again.
    MsgItemList equipment;
    PackHeroEquipment(*hero, equipment);
    ASSERT_EQ(WriteHeroFile(file, nullptr, nullptr, nullptr, &equipment, nullptr, nullptr, 0), 1);
    image = platform::ReadWholeFile(platform::ResolvePath(file));
    Player next;
    next.name = "tester";
    bool suspect = false;
    std::string error;
    std::unique_ptr<Human> back(CreateHeroFromImage(image.data(), image.size(), next, suspect, &error));
    ASSERT_TRUE(back) << error;
    ASSERT_TRUE(back->spellbook && back->aiState);
    EXPECT_EQ(back->spellbook->GetSpellMask(), known);
    EXPECT_EQ(back->aiState->preferredSpell, learned);
    EXPECT_FALSE(suspect);

    // He leaves and comes back to this game: the host knows him, and now
    // the player is asked.
    view->DeleteAllObjects(1);
    g_transport.Disconnect();
    // A new connection waits for its own hello, as the shell's does.
    view->helloReceived = false;
    ASSERT_TRUE(Join()) << "error " << g_sessionError;
    EXPECT_EQ(profile.playerInfoFlag, 0);
}

}  // namespace
