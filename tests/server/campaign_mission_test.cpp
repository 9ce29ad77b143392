// The campaign's first missions as the single-player server plays them: each
// map from its source loads through the map loader, the player's new hero is
// dropped at the map's start, and the script's win and loss reach the player.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/server/request_fixture.h"
#include "resources/random.h"
#include "world/unit_list.h"
#include "world/world_run.h"

using namespace server_test;

namespace {

// The campaign library's variables as the mission scripts see them.
std::array<int32_t, 1024> g_campaignVars{};
int32_t CampaignVar(int32_t i) { return i >= 0 && i < 1024 ? g_campaignVars[size_t(i)] : 0; }
void SetCampaignVar(int32_t i, int32_t v) {
    if (i >= 0 && i < 1024) g_campaignVars[size_t(i)] = v;
}

struct Mission {
    int id;
    const char* title;
    int dropX, dropY;
    size_t enemies;  // map units 101 on
    int lateFailure;  // the defeat reason when the enemies still stand at the time limit; 0 none
    int winSeconds;   // at speed 4 the orders win within this
};

class CampaignMission : public RequestTest, public ::testing::WithParamInterface<Mission> {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        const std::string id = std::to_string(GetParam().id);
        data.Write("scenario/" + id + ".alm",
                   kit::BuildMapFile(kit::ReadMapSource(SourceDir() + "/data/campaign/" + id + ".json")));
        server.reset();
        server = std::make_unique<GameServer>();
        ASSERT_EQ(server->Init(GameServer::kSinglePlayer), 0);
        services.ClearCalls();
        ASSERT_EQ(server->LoadMap(id + ".alm"), 0);
        // The map load seeds from the clock; the runs here replay one seed.
        SeedRandomWith(7);
        // The single player's client joins as "Self" and takes the map's
        // first side: the rule of the loop-back player. Its link is then the
        // test transport's again, where what it is sent is read.
        CBufferManager* local = Open(1);
        local->SetLoopback(true);
        JoinOn(1, "Self");
        local->SetLoopback(false);
        self = g_playerList->FindByName("Hero");
        ASSERT_TRUE(self && self->admitted);
        // The new campaign's default hero: body, reaction, mind, spirit, skill 1.
        ASSERT_TRUE(server->CreateHero(self, 40, 36, 25, 17, 1, 0));
        server->EnterMission(self, true);
        hero = self->hero;
        ASSERT_TRUE(hero && hero->position);
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) server->FrameStep();
    }
    std::vector<Unit*> Enemies() const {
        std::vector<Unit*> out;
        TokenIterator it;
        for (Token* t = it.First(*g_unitList); t; t = it.Next())
            if (t->owner && t->owner != self && t->fileNumber >= 101) out.push_back(static_cast<Unit*>(t));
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

    // The player clicks each enemy in turn until none is left; the ticks it
    // took.
    int PlayToWin() {
        int ticks = 0;
        for (int cycle = 0; cycle < 400 && !Enemies().empty() && hero->hitPoints > 0; ++cycle) {
            if (cycle % 4 == 0) Attack(Enemies().front());
            Ticks(GameServer::kTicksPerCycle);
            ticks += GameServer::kTicksPerCycle;
        }
        return ticks;
    }
    // A tick is 62 ms at speed 4.
    static constexpr int kTicksInAMinute = 60000 / 62;

    Player* self = nullptr;
    Unit* hero = nullptr;
};

TEST_P(CampaignMission, TheMapLoadsCleanAndDropsTheHeroAtItsStart) {
    EXPECT_EQ(server->multiplayer, 0);
    EXPECT_EQ(server->mapTitle, GetParam().title);
    EXPECT_EQ(self->name, "Hero");
    for (const std::string& line : services.LogLines()) EXPECT_EQ(line.find("Warning"), std::string::npos) << line;
    EXPECT_LE(std::abs(hero->position->GetX() - GetParam().dropX), 1);
    EXPECT_LE(std::abs(hero->position->GetY() - GetParam().dropY), 1);
    EXPECT_EQ(Enemies().size(), GetParam().enemies);
    // Quiet at first: the enemies guard their ground.
    Ticks(3 * GameServer::kTicksPerCycle);
    EXPECT_EQ(Outcomes(GM_ReportMissionComplete), std::vector<int>{});
    EXPECT_EQ(Outcomes(GM_ReportMissionFailed), std::vector<int>{});
    EXPECT_GT(hero->hitPoints, 0);
}

TEST_P(CampaignMission, TheHeroWhoBeatsTheEnemiesWinsInTime) {
    const int ticks = PlayToWin();
    ASSERT_TRUE(Enemies().empty()) << Enemies().size() << " enemies left, hero at " << hero->hitPoints << " hit points";
    EXPECT_LT(ticks, GetParam().winSeconds * kTicksInAMinute / 60) << "ticks to win";
    Ticks(3 * GameServer::kTicksPerCycle);
    EXPECT_EQ(g_serverAI->missionComplete, 1);
    EXPECT_EQ(Outcomes(GM_ReportMissionComplete).size(), 1u);
    EXPECT_EQ(Outcomes(GM_ReportMissionFailed), std::vector<int>{});
}

TEST_P(CampaignMission, AHeroWhoStandsStillLosesWhenTheTimeIsUp) {
    if (GetParam().lateFailure == 0) GTEST_SKIP() << "no time limit";
    int ticks = 0;
    while (ticks < 3 * kTicksInAMinute && g_serverAI->missionFailed == 0) {
        Ticks(GameServer::kTicksPerCycle);
        ticks += GameServer::kTicksPerCycle;
    }
    EXPECT_EQ(g_serverAI->missionFailed, GetParam().lateFailure);
    EXPECT_LT(ticks, 5 * kTicksInAMinute / 2);
    EXPECT_GT(hero->hitPoints, 0);
    EXPECT_EQ(Enemies().size(), GetParam().enemies);
    Ticks(GameServer::kTicksPerCycle);
    EXPECT_EQ(g_serverAI->missionComplete, 0);
    EXPECT_EQ(Outcomes(GM_ReportMissionFailed).size(), 1u);
    EXPECT_EQ(Outcomes(GM_ReportMissionComplete), std::vector<int>{});
}

TEST_P(CampaignMission, TwoRunsOfTheSameOrdersEndInTheSameWorld) {
    PlayToWin();
    Ticks(GameServer::kTicksPerCycle);
    const uint64_t first = DigestWorld();
    TearDown();
    // The second run starts from the same time as the first.
    clock.Set(0);
    transport.sent.clear();
    SetUp();
    PlayToWin();
    Ticks(GameServer::kTicksPerCycle);
    EXPECT_EQ(DigestWorld(), first);
}

TEST_P(CampaignMission, TheHerosDeathLoses) {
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

// A companion who joined between missions walks onto the next map with the
// hero, and the player's client is told to show him there: he was last
// reported off the map.
TEST_P(CampaignMission, ACompanionWhoJoinedBetweenMissionsIsShownOnTheNextMap) {
    const int row = g_staticData.FindRowByName(CStaticData::Humans, "Man_Archer");
    ASSERT_NE(row, 0);
    auto& key = g_staticData.humans[static_cast<size_t>(row)].values;
    if (key.size() <= 24) key.resize(25);
    key[24] = 10220;
    const std::string map = std::to_string(GetParam().id) + ".alm";
    server->UnloadMap();
    server->AddScenarioUnits(20, {22});
    Unit* companion = nullptr;
    TokenIterator it;
    for (Token* t = it.First(*self->units); t; t = it.Next())
        if (static_cast<Unit*>(t)->scenarioKey == 22) companion = static_cast<Unit*>(t);
    ASSERT_TRUE(companion);
    ASSERT_EQ(server->LoadMap(map), 0);
    Reset();
    server->EnterMission(self, true);
    ASSERT_FALSE(companion->IsOffMap());
    ASSERT_TRUE(companion->position);
    EXPECT_LE(std::abs(companion->position->GetX() - hero->position->GetX()), 6);
    EXPECT_LE(std::abs(companion->position->GetY() - hero->position->GetY()), 6);
    bool shown = false;
    for (const Out& o : MessagesTo(self)) {
        if (o.command != GM_ReportUnitShown && o.command != GM_ReportUnitHidden) continue;
        if (o.unit == static_cast<uint16_t>(companion->id)) shown = o.command == GM_ReportUnitShown;
    }
    EXPECT_TRUE(shown);
}

// Alric's quest: mission 10's win opens it in the vorun town's inn; mission
// 20 pays him out when the wolves are dead, but only while the quest is
// taken and still open (his death closes it).
TEST_P(CampaignMission, AlricsQuestOpensAfterTheEastRoadAndPaysInTheWolfWood) {
    struct Case {
        int32_t taken, open, paid;
    };
    const std::vector<Case> cases =
        GetParam().id == 10 ? std::vector<Case>{{0, 0, 0}} : std::vector<Case>{{1, 1, 500}, {0, 1, 0}, {1, 0, 0}};
    for (const Case& c : cases) {
        if (&c != &cases.front()) {
            TearDown();
            clock.Set(0);
            transport.sent.clear();
            SetUp();
        }
        g_campaignVars.fill(0);
        g_campaignVars[512] = c.taken;
        g_campaignVars[532] = c.open;
        server->SetScenarioVariables(&CampaignVar, &SetCampaignVar);
        const int32_t before = self->money;
        PlayToWin();
        Ticks(3 * GameServer::kTicksPerCycle);
        ASSERT_EQ(g_serverAI->missionComplete, 1);
        EXPECT_EQ(self->money - before, c.paid) << "taken " << c.taken << ", open " << c.open;
        if (GetParam().id == 10) {
            EXPECT_EQ(g_campaignVars[532], 1);  // open
            EXPECT_EQ(g_campaignVars[552], 2);  // in the vorun town
        }
    }
}

// The briefing lists an objective only while its state (752 on) is set: the
// script shows each objective of the mission's text on its first turn and
// marks it met or missed at the end, so a time limit is told before it fails.
TEST_P(CampaignMission, TheBriefingsObjectivesAreShownFromTheStartAndMarkedAtTheEnd) {
    std::ifstream in(SourceDir() + "/data/campaign/mission" + std::to_string(GetParam().id) + ".txt");
    int objectives = 0;
    for (std::string line; std::getline(in, line);) objectives += line.rfind("#subobjective", 0) == 0;
    ASSERT_EQ(objectives, 2) << "the goal and the hero's life";
    constexpr int32_t kShown = 1, kMet = 3, kMissed = 5;
    struct Case {
        const char* what;
        bool timed;
        std::function<void()> play;
        std::array<int32_t, 2> states;
    };
    const std::vector<Case> cases = {
        {"the first turns", false, [this] { Ticks(3 * GameServer::kTicksPerCycle); }, {kShown, kShown}},
        {"the enemies beaten", false,
         [this] {
             PlayToWin();
             Ticks(3 * GameServer::kTicksPerCycle);
         },
         {kMet, kMet}},
        {"the time up", true,
         [this] {
             for (int ticks = 0; ticks < 3 * kTicksInAMinute && g_serverAI->missionFailed == 0;
                  ticks += GameServer::kTicksPerCycle)
                 Ticks(GameServer::kTicksPerCycle);
         },
         {kMissed, kShown}},
        {"the hero's death", false,
         [this] {
             Ticks(5 * GameServer::kTicksPerCycle);
             hero->hitPoints = 0;
             hero->Die();
             Ticks(3 * GameServer::kTicksPerCycle);
         },
         {kShown, kMissed}},
    };
    bool first = true;
    for (const Case& c : cases) {
        if (c.timed && GetParam().lateFailure == 0) continue;
        SCOPED_TRACE(c.what);
        if (!first) {
            TearDown();
            clock.Set(0);
            transport.sent.clear();
            SetUp();
        }
        first = false;
        g_campaignVars.fill(0);
        server->SetScenarioVariables(&CampaignVar, &SetCampaignVar);
        c.play();
        EXPECT_EQ(g_campaignVars[752], c.states[0]) << "the goal";
        EXPECT_EQ(g_campaignVars[753], c.states[1]) << "the hero's life";
    }
}

INSTANTIATE_TEST_SUITE_P(Location, CampaignMission,
                         ::testing::Values(Mission{10, "The East Road", 14, 22, 3, 3, 30}, Mission{20, "The Wolf Wood", 18, 18, 4, 0, 60}),
                         [](const auto& info) { return std::to_string(info.param.id); });

}  // namespace
