// The dialogs' view of a game view: units by type, the speech letter's unit
// when there is none, quests and players as the view holds them.
#include <gtest/gtest.h>

#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "ui/screens/game_view_client.h"
#include "world/quest.h"
#include "worldmap/cplayer.h"

namespace {

TEST(GameViewClientTest, ReadsUnitsQuestsAndPlayersOfTheView) {
    CGameView view(0, 0, 640, 480);
    auto* unit = new CUnit;
    unit->id = 5;
    unit->unitType = 31;
    unit->pictureFlags = 4;
    unit->tileX = 7;
    unit->tileY = 9;
    view.objects[5] = unit;
    view.ownHero = unit;
    CGameViewClient client(view, nullptr);

    EXPECT_TRUE(client.HasUnitOfType(31));
    EXPECT_FALSE(client.HasUnitOfType(21));
    EXPECT_EQ(client.PictureFlagsOfType(31), 4);
    const size_t before = view.objects.size();
    EXPECT_EQ(client.PictureFlagsOfType(21), 0x56);  // as a portrait unit would have it
    EXPECT_EQ(view.objects.size(), before);           // and none is left behind
    EXPECT_EQ(client.HeroPictureFlags(), 4);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(client.OwnHeroTile(x, y));
    EXPECT_EQ(x * 1000 + y, 7009);

    UiObjectInfo o;
    EXPECT_TRUE(client.FindObject(5, o));
    EXPECT_FALSE(client.FindObject(0x10005, o));  // only 16-bit ids name objects

    view.players.push_back(new CPlayer);
    view.players.back()->name = CString("Alric");
    view.players.back()->flags = 1;
    const auto players = client.Players();
    ASSERT_EQ(players.size(), view.players.size());
    EXPECT_EQ(players.back().name, "Alric");
    EXPECT_EQ(players.back().flags, 1u);

    EXPECT_EQ(client.QuestCount(), view.quests ? view.quests->GetCount() : 0);
    view.hoveredQuests = {0, 12, 0, 0};
    EXPECT_TRUE(client.IsHoveredQuest(12));
    EXPECT_FALSE(client.IsHoveredQuest(13));
}

// The chat window sits above whichever bottom bars are open.
TEST(GameViewClientTest, OpenBarsHeightCountsTheBarsThatAreOpen) {
    CGameView view(0, 0, 640, 480);
    CVisualObject inventory(2, 0, 390, 640, 480, "");
    CVisualObject spells(3, 0, 330, 640, 390, "");
    view.panels.inventoryBar = &inventory;
    view.panels.spellBar = &spells;
    CGameViewClient client(view, nullptr);
    struct Case {
        bool inventoryOpen, spellsOpen;
        int32_t height;
    };
    for (const Case& c : {Case{false, false, 0}, Case{true, false, 90}, Case{false, true, 60}, Case{true, true, 150}}) {
        if (c.inventoryOpen) view.AddChild(&inventory);
        if (c.spellsOpen) view.AddChild(&spells);
        EXPECT_EQ(client.OpenBarsHeight(), c.height) << c.inventoryOpen << c.spellsOpen;
        view.DetachAllChildren();
    }
}

}  // namespace
