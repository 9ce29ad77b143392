// The party list against a game view of the test's own: which of the view's
// objects are the player's living heroes, and where the own hero stands.
#include "campaign/party_list.h"
#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "tests/client/client_fixture.h"

namespace {

using namespace client_test;

class PartyListTest : public ClientTest {
protected:
    void TearDown() override {
        g_partyList.Clear();
        ClientTest::TearDown();
    }
    template <class T = CUnit>
    T* Unit(uint16_t id, CPlayer* owner, uint32_t flags, uint8_t deathStage = 0) {
        T* u = Add(new T, id);
        u->owner = owner;
        u->pictureFlags = flags;
        u->deathStage = deathStage;
        return u;
    }
    std::vector<uint16_t> Ids() {
        std::vector<uint16_t> ids;
        for (CUnit* u : g_partyList.GetHeroes()) ids.push_back(u->id);
        return ids;
    }
};

TEST_F(PartyListTest, TakesThePlayersLivingHeroFiguresInTheViewsOrder) {
    Unit(7, own, kPicHero | kPicOwnHero);
    Unit(3, own, kPicHero);
    Unit<CAirUnit>(5, own, kPicHero | kPicCaster);  // a derived class counts
    Unit(2, own, kPicHero, 1);                       // dead
    Unit(4, enemy, kPicHero);                        // someone else's
    Unit(6, own, 0);                                 // no hero figure
    Add(new CStructure, 1)->owner = own;
    g_partyList.Fill(view.get());
    EXPECT_EQ(Ids(), (std::vector<uint16_t>{3, 5, 7}));
    EXPECT_EQ(g_partyList.OwnHeroIndex(), 2);
}

TEST_F(PartyListTest, ADeadOwnHeroLeavesNoOwnIndexAndARefillForgetsTheOldList) {
    Unit(1, own, kPicHero | kPicOwnHero, 3);
    Unit(2, own, kPicHero);
    g_partyList.Fill(view.get());
    EXPECT_EQ(Ids(), (std::vector<uint16_t>{2}));
    EXPECT_EQ(g_partyList.OwnHeroIndex(), -1);
    static_cast<CUnit*>(view->objects.Find(2))->deathStage = 1;
    g_partyList.Fill(view.get());
    EXPECT_TRUE(Ids().empty());
    g_partyList.Fill(nullptr);
    EXPECT_TRUE(Ids().empty());
}

}  // namespace
