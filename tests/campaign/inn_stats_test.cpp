// The inn's statistics panel: the portrait each figure of a table of unit
// kinds shows and how often it is loaded, the hero's composed portrait, the
// hints over the statistics and over worn items, and the network quest's
// description filled from its text only when the text's fields are the ones
// the quest's kind gives.
#include "resources/text_format.h"
#include "tests/campaign/inn_fixture.h"
#include "world/quest.h"

namespace inn_test {
namespace {

class InnStats : public InnTest {
protected:
    CInnStatsPanel& Stats() const { return *inn->StatsPanel(); }
    void Info(const std::string& name, kit::Rgb c) {
        dir.Write("graphics/infowindow/" + name + ".bmp", kit::BuildBmp24(Plain(160, 240, c, {250, 250, 250})));
    }
};

// The figures of a table of unit kinds: the info-window picture by kind and
// number, the hero's composed portrait, a made-up figure's kind picture.
TEST_F(InnStats, EachFigureOfATableOfUnitKindsShowsItsOwnPortrait) {
    Kind(0, "peasant");
    Kind(1, "militia");
    Kind(64, "wolf");
    Kind(68, "spider");
    Info("peasant", {200, 180, 140});
    Info("militia", {120, 120, 200});
    Info("wolf", {120, 120, 120});
    Info("wolf3", {140, 100, 100});
    Info("spider2", {40, 40, 40});
    struct Row {
        int typeId, kind, number;
        uint32_t flags;
        std::string picture;
    };
    const Row rows[] = {
        {2108, 0, 1, 0, "peasant"},
        {2102, 64, 1, 0, "wolf"},
        {2103, 64, 3, 0, "wolf3"},
        {2104, 68, 2, 0, "spider2"},
        {21, 0, 1, kPicHero, "kestra-2-7.$$$"},
        {22, 1, 0, 0, "militia"},  // not in the view: made for the visit
    };
    uint16_t id = 30;
    for (const Row& r : rows)
        if (r.typeId == 21)
            hero->unitType = 21;
        else if (r.typeId != 22)
            ViewUnit(id++, r.typeId, r.kind, r.number, r.flags);
    for (const Row& r : rows) campaign.table.push_back(Person(r.typeId, 1));
    Open();
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].picture);
        Click(Cell(int(i)));
        Draw();
        EXPECT_EQ(Stats().PictureName(), rows[i].picture);
    }
    EXPECT_GE(hero->composed, 1) << "the hero's portrait was out of date";
}

TEST_F(InnStats, TheSameFigureTwiceLoadsItsPortraitOnceAndAnOutOfDateHeroIsComposedAgain) {
    Kind(64, "wolf");
    Info("wolf", {120, 120, 120});
    ViewUnit(30, 2102, 64, 1);
    hero->unitType = 21;
    campaign.table = {Person(2102, 1), Person(21, 1)};
    Open();
    Draw();
    const int loads = Stats().PortraitLoads();
    Draw();
    Click(Cell(0));
    Draw();
    EXPECT_EQ(Stats().PortraitLoads(), loads);
    Click(Cell(1));
    Draw();
    const int composed = hero->composed;
    EXPECT_GE(composed, 1);
    Draw();
    EXPECT_EQ(hero->composed, composed) << "up to date: not composed again";
    hero->pictureFlags |= kPicPortraitStale;
    Draw();
    EXPECT_EQ(hero->composed, composed + 1) << "the same name, out of date";
}

TEST_F(InnStats, WithNobodySelectedThePanelSaysSoAndGivesNoHint) {
    Open();
    Draw();
    g_mousePointer.MoveTo(80, 100);
    EXPECT_EQ(Stats().GetText(), nullptr);
}

TEST_F(InnStats, OverAWornItemTheHintIsItsDescriptionAndOverNothingNone) {
    hero->unitType = 21;
    campaign.table = {Person(21, 1)};
    Open();
    Click(Cell(0));
    Draw();
    // The counting hero's mask is slot 1 in the left half of the portrait.
    hero->equipment[0] = MakeItem(90, kSwordCode, 1);
    g_mousePointer.MoveTo(12 + 20, 240 + 100);
    const char* hint = Stats().GetText();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(std::string(hint), hero->equipment[0]->GetDescription());
    g_mousePointer.MoveTo(12 + 140, 240 + 100);
    EXPECT_EQ(Stats().GetText(), nullptr);
    delete hero->equipment[0];
    hero->equipment[0] = nullptr;
}

// A quest record of a kind, as the server's inn offers it.
Quest* MakeQuest(int kind, int32_t id, int32_t target, int32_t place, int32_t count) {
    Quest* q = CreateQuestByKind(kind);
    q->Init(id, 0, 0, target, place, count, 0);
    return q;
}

TEST_F(InnStats, ANetworkQuestIsDescribedByItsKindsTextAndFields) {
    window.SetNetworkRole(NetworkRole::kClient);
    // The kinds' texts as the demo has them, and one with the wrong fields.
    std::string main;
    for (int i = 0; i < 370; ++i) main += "L" + std::to_string(i) + "\r\n";
    std::vector<std::string> lines;
    std::stringstream in(main);
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.size() - 1));
    lines[285] = "Kill %s in the %s near the %s";
    lines[286] = "Slay %d of %s";
    lines[287] = "Go to the %s near the %s";
    lines[290] = "Hold out %u:%02u in the %s";
    lines[292] = "Gather %d gold";
    lines[295] = "Protect %s";
    lines[296] = "Survive the night";
    lines[289] = "Clear the %d";  // kind 5 gives a region name: shown as it stands
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    // The main table leads the shared line array: the other tables go first.
    g_spellsText.Free();
    g_heroPictureText.Free();
    g_mainText.Free();
    g_mainText.LoadFromBytes(std::vector<char>(text.begin(), text.end()), "main.txt");
    std::string units;
    for (int i = 0; i < 256; ++i) units += (i == 64 ? std::string("Wolf") : "U" + std::to_string(i)) + "\r\n";
    g_unitNameText.LoadFromBytes(std::vector<char>(units.begin(), units.end()), "unitname.txt");
    const std::string buildings = "Inn\r\nShop\r\nTower\r\n";
    g_buildingText.LoadFromBytes(std::vector<char>(buildings.begin(), buildings.end()), "building.txt");
    // A tower (kind 3) at tile (36, 36) of the 64 x 64 map: column 2, row 2.
    auto* tower = new CUnit();
    tower->id = 50;
    tower->picture = 3;
    tower->tileX = tower->tileY = 36;
    view->objects[50] = tower;
    ViewUnit(60, 2108, 64, 2);
    // A party man of type id 2, whom the map names by the names table's
    // line 1 (the client counts type ids from 1).
    const std::string names = "Alric\r\nBera\r\nCador\r\n";
    g_npcNamesText.LoadFromBytes(std::vector<char>(names.begin(), names.end()), "npcnames.txt");
    ViewUnit(61, 2, 3, 1, kPicMercenary)->name = g_npcNamesText.GetLine(1);
    Open();
    struct Case {
        int kind;
        int32_t target, count;
        std::string description;
    };
    const Case cases[] = {
        {1, 60, 0, "Kill Wolf[2] in the L329 near the Tower"},
        {2, 64 + 256 * 4, 12, "Slay 12 of Wolf[4]"},
        {3, 0, 0, "Go to the L329 near the Tower"},
        {5, 0, 0, "Clear the %d"},
        {6, 0, 960 * 2 + 16 * 5, "Hold out 2:05 in the L329"},
        {7, 0, 0, ""},
        {8, 0, 300, "Gather 300 gold"},
        {11, 60, 0, "Protect Wolf[2]"},
        {11, 61, 0, "Protect Bera"},
        {12, 0, 0, "Survive the night"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<Quest> q(MakeQuest(c.kind, 300 + c.kind, c.target, 50, c.count));
        EXPECT_EQ(Stats().DescribeQuest(*q).description, c.description);
    }
    std::unique_ptr<Quest> slay(MakeQuest(2, 400, 64 + 256 * 4, 50, 12));
    EXPECT_EQ(Stats().DescribeQuest(*slay).picture, "") << "no kind 64 named for the info window";
    Kind(64, "wolf");
    EXPECT_EQ(Stats().DescribeQuest(*slay).picture, "wolf4");
    // An unknown place gives no place and no region.
    std::unique_ptr<Quest> nowhere(MakeQuest(3, 401, 0, 999, 0));
    EXPECT_EQ(Stats().DescribeQuest(*nowhere).description, "Go to the  near the ");
    g_unitNameText.Free();
    g_buildingText.Free();
    g_npcNamesText.Free();
}

}  // namespace
}  // namespace inn_test
