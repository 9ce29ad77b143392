// The campaign's first mission as the single-player server plays it: the
// map from its source loads through the map loader, the player's new hero is
// dropped at the map's start, and the script's win and loss reach the player.
#include <gtest/gtest.h>

#include "tests/server/request_fixture.h"
#include "world/unit_list.h"

using namespace server_test;

namespace {

class CampaignMission : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        data.Write("scenario/10.alm", kit::BuildMapFile(kit::ReadMapSource(SourceDir() + "/data/campaign/10.json")));
        server.reset();
        server = std::make_unique<GameServer>();
        ASSERT_EQ(server->Init(GameServer::kSinglePlayer), 0);
        services.ClearCalls();
        ASSERT_EQ(server->LoadMap("10.alm"), 0);
        // The single player's client joins as "Self" and takes the map's first side.
        Join(1, "Self");
        self = g_playerList->FindByName("Hero");
        ASSERT_TRUE(self && self->admitted);
        ASSERT_TRUE(server->CreateHero(self, 25, 25, 25, 25, 1, 0));
        server->EnterMission(self, true);
        hero = self->hero;
        ASSERT_TRUE(hero && hero->position);
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) server->FrameStep();
    }
    std::vector<Unit*> Bandits() const {
        std::vector<Unit*> out;
        TokenIterator it;
        for (Token* t = it.First(*g_unitList); t; t = it.Next())
            if (t->owner && t->owner != self && t->fileNumber >= 101 && t->fileNumber <= 103) out.push_back(static_cast<Unit*>(t));
        return out;
    }
    // The values of the outcome reports the player was sent, in order.
    std::vector<int> Outcomes(uint8_t command) {
        std::vector<int> out;
        for (const Out& o : MessagesTo(self))
            if (o.command == command) out.push_back(static_cast<int>(o.a));
        return out;
    }
    void Attack(Unit* target) {
        MsgUnitOrder o;
        o.command = CM_Attack;
        o.kind = OrderKind(CM_Attack);
        o.targetId = static_cast<uint16_t>(target->id);
        o.MsgUnitPush(static_cast<uint16_t>(hero->id));
        From(self, o);
    }

    Player* self = nullptr;
    Unit* hero = nullptr;
};

TEST_F(CampaignMission, TheMapLoadsCleanAndDropsTheHeroAtTheWestEndOfTheRoad) {
    EXPECT_EQ(server->multiplayer, 0);
    EXPECT_EQ(server->mapTitle, "The East Road");
    EXPECT_EQ(self->name, "Hero");
    for (const std::string& line : services.LogLines()) EXPECT_EQ(line.find("Warning"), std::string::npos) << line;
    EXPECT_LE(std::abs(hero->position->GetX() - 14), 1);
    EXPECT_LE(std::abs(hero->position->GetY() - 22), 1);
    EXPECT_EQ(Bandits().size(), 3u);
    // Quiet at first: the bandits guard their camp, and the briefing's event comes.
    Ticks(3 * GameServer::kTicksPerCycle);
    EXPECT_EQ(Outcomes(GM_ReportMissionComplete), std::vector<int>{});
    EXPECT_EQ(Outcomes(GM_ReportMissionFailed), std::vector<int>{});
    EXPECT_GT(hero->hitPoints, 0);
}

TEST_F(CampaignMission, TheHeroWhoBeatsTheBanditsWins) {
    // The player clicks each bandit in turn until none is left.
    for (int cycle = 0; cycle < 400 && !Bandits().empty() && hero->hitPoints > 0; ++cycle) {
        if (cycle % 4 == 0) Attack(Bandits().front());
        Ticks(GameServer::kTicksPerCycle);
    }
    ASSERT_TRUE(Bandits().empty()) << Bandits().size() << " bandits left, hero at " << hero->hitPoints << " hit points";
    Ticks(3 * GameServer::kTicksPerCycle);
    EXPECT_EQ(g_serverAI->missionComplete, 1);
    EXPECT_EQ(Outcomes(GM_ReportMissionComplete).size(), 1u);
    EXPECT_EQ(Outcomes(GM_ReportMissionFailed), std::vector<int>{});
}

TEST_F(CampaignMission, TheHerosDeathLoses) {
    Ticks(5 * GameServer::kTicksPerCycle);
    Reset();
    hero->hitPoints = 0;
    hero->Die();
    Ticks(3 * GameServer::kTicksPerCycle);
    // The script's own loss, defeat reason 2, beside the death the world reports.
    EXPECT_EQ(g_serverAI->missionFailed, 2);
    EXPECT_EQ(g_serverAI->missionComplete, 0);
    EXPECT_FALSE(Outcomes(GM_ReportMissionFailed).empty());
    EXPECT_EQ(Outcomes(GM_ReportMissionComplete), std::vector<int>{});
}

}  // namespace
