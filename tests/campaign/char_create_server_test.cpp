// The attribute panel and the server's admission count the same budget:
// every hero the panel can make from the reset state the server keeps as
// asked, and every one the server keeps (attributes 15-45) the panel can make.
#include "campaign/char_create_panels.h"
#include "resources/random.h"
#include "tests/server/request_fixture.h"

namespace {

using namespace server_test;

class PanelAndServer : public RequestTest {};

// The panel from the reset state (25 each, 100 points) walked to the
// target: every attribute lowered first, then raised; true when it got there.
bool PanelReaches(const std::array<int, 4>& target) {
    CChrGenStatsPanel panel;
    panel.attributes.fill(25);
    panel.freePoints = 100;
    for (int row = 0; row < 4; ++row)
        while (panel.attributes[size_t(row)] > target[size_t(row)] && panel.Lower(row)) {}
    for (int row = 0; row < 4; ++row)
        while (panel.attributes[size_t(row)] < target[size_t(row)] && panel.Raise(row)) {}
    for (int row = 0; row < 4; ++row)
        if (panel.attributes[size_t(row)] != target[size_t(row)]) return false;
    return true;
}

TEST_F(PanelAndServer, TheyAgreeOnEveryHero) {
    SeedRandomWith(61);
    std::vector<std::array<int, 4>> targets = {{42, 25, 25, 25}, {43, 25, 25, 25}, {43, 15, 15, 15}, {44, 15, 15, 15},
                                               {45, 15, 15, 15}, {15, 15, 15, 15}, {30, 30, 30, 30}, {31, 30, 30, 30}};
    for (int i = 0; i < 150; ++i) {
        std::array<int, 4> t{};
        for (int& v : t) v = 15 + RandomInt(30);
        targets.push_back(t);
    }
    int made = 0, refused = 0;
    Player* p = Join(1, "Ann", 1, 1);
    ASSERT_TRUE(p);
    for (const auto& t : targets) {
        SCOPED_TRACE(::testing::PrintToString(t));
        // A player without a hero gets a new one each time.
        p->hero = nullptr;
        Unit* hero = server->CreateHero(p, uint8_t(t[0]), uint8_t(t[1]), uint8_t(t[2]), uint8_t(t[3]), 1, 0);
        ASSERT_TRUE(hero);
        const bool kept = hero->body == t[0] && hero->reaction == t[1] && hero->mind == t[2] && hero->spirit == t[3];
        EXPECT_EQ(PanelReaches(t), kept);
        (kept ? made : refused)++;
    }
    // Both answers occur, so the comparison means something.
    EXPECT_GT(made, 5);
    EXPECT_GT(refused, 5);
}

}  // namespace
