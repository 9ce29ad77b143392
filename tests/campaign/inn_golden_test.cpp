// The three inns as drawn, with the art the demo step draws from the screens'
// own layout: the human inn with an open and a taken quest and two persons,
// the second person selected; the vorun inn at chapter 20 with its mission
// offer and two persons; the druid inn empty; and a network inn offering
// rewards.
#include "tests/campaign/inn_fixture.h"

namespace inn_test {
namespace {

class InnPictures : public InnTest {
protected:
    void Shot(const char* name) {
        g_mousePointer.MoveTo(620, 470);
        Draw();
        EXPECT_TRUE(golden::MatchesGolden(name, *Snapshot(CRect{0, 0, 640, 480})));
    }
};

TEST_F(InnPictures, TheHumanInnWithQuestsAndPersons) {
    campaign.table = {OpenQuest(6), OpenQuest(7, true), Person(2108, 11), Person(2102, 12)};
    Open(kHuman);
    Click(Cell(3));
    clock.Advance(130);
    Draw();
    Shot("inn_human_565");
}

TEST_F(InnPictures, TheVorunInnAtChapterTwenty) {
    campaign.table = {Offer(22, 20), Person(2108, 11), Person(2102, 12)};
    Open(kVorun);
    Shot("inn_vorun_565");
}

TEST_F(InnPictures, TheDruidInnEmpty) {
    Open(kDruid);
    Shot("inn_druid_565");
}

TEST_F(InnPictures, ANetworkInnOfferingRewards) {
    window.SetNetworkRole(NetworkRole::kClient);
    Make(kHuman);
    Open(kHuman);
    for (auto [code, count] : std::vector<std::pair<uint16_t, int>>{{0xFFFF, 4}, {0xFFFE, 2}, {kSwordCode, 3}, {0xFFFD, 64}}) {
        auto* item = MakeItem(uint16_t(200 + inn->Rewards().size()), code, count);
        inn->Rewards().push_back(item);
    }
    inn->OnMessage(platform::UM_FRAME, 0, 0);
    EXPECT_EQ(Talk().Caption(0), "L356");
    Click(Centre(CInnHirePanel::RewardCell(1)));
    EXPECT_EQ(inn->NetworkSelection(), 1);
    DoubleClick(Centre(CInnHirePanel::RewardCell(0)));
    EXPECT_EQ(inn->NetworkChoice(), 0) << "reward 0 can be chosen";
    Shot("inn_rewards_565");
}

}  // namespace
}  // namespace inn_test
