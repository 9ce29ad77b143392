// A network inn over the real server in this process, reached over TCP on
// the loopback: the visit asks for the offers, the server's quests fill the
// screen, the choice made with the pointer is sent when the inn is left and
// the server hands the quest over; after a finished quest the same inn
// offers rewards, and the one chosen is taken; the server's word that the
// map is gone makes the client leave a shown inn.
// The client's item lists and the world's share a name: the inn's headers
// come first, their lists renamed in this file.
#include <fstream>

#define ItemList ClientItemList
#include "campaign/inn_panels.h"
#include "campaign/inn_screen.h"
#include "tests/campaign/inn_fixture.h"
#undef ItemList
#include "resources/text_table.h"
#include "tests/client/live_game.h"
#include "tools/kit/picture_writer.h"
#include "tools/kit/text_writer.h"
#include "ui/panels/panel_util.h"
#include "world/inn.h"
#include "world/quest.h"
#include "world/world_lists.h"

namespace {

using client_test::Link;

class InnOverServer : public client_test::LiveGame {
protected:
    InnOverServer() : LiveGame(Link::kTcp) {}

    void SetUp() override {
        LiveGame::SetUp();
        platform::SetVideoDeviceFactory([] {
            return std::make_unique<platform::HeadlessVideoDevice>(
                platform::HeadlessVideoDevice::Options{platform::kMasks565, platform::kMasks565});
        });
        SetScreenSize(640, 480);
        g_appActive = true;
        ASSERT_EQ(InitVideo(), 1);
        BuildTextColours();
        const kit::ArtSink write = [this](const std::string& path, const std::vector<uint8_t>& bytes) {
            data.Write(path, bytes);
        };
        kit::WriteInnCommonArt(kdata::InnCommonArt(), write);
        kit::WriteInnRoomArt(kdata::InnRoomOf(1), write);
        kit::WriteHeroCreationArt(kdata::HeroCreationLayout(), nlohmann::json::object(), write);
        inn_test::WriteCandle(write);
        root.SetRectCoords(0, 0, 640, 480);
        window.SetRoot(&root);
        screen = std::make_unique<CInnScreen>(CInnScreen::kScreenId, 0, 0, 640, 480);
        screen->OnCreate();
    }
    void TearDown() override {
        if (screen->IsOpen()) screen->Close(0);
        root.DetachAllChildren();
        screen.reset();
        window.SetPanels({});
        FreeItemNames();
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
        LiveGame::TearDown();
    }

    // The client's item tables as the demo data would give them: the goods
    // the server prepared as rewards named, each with a picture.
    void NameRewards(ItemList* list) {
        std::vector<uint16_t> codes;
        std::vector<kit::ItemTemplate> templates;
        std::string names;
        for (const Item* item : list->Items()) {
            const auto code = uint16_t(item->identity);
            if (code > 65520 || std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
            codes.push_back(code);
            templates.push_back(kit::ItemTemplate::WithValue(code, 1));
            names += "Goods\r\n";
            CClientItem probe;
            probe.code = code;
            kit::Palette palette{};
            kit::SetPaletteEntry(palette, 1, {200, uint8_t(60 + code % 150), 90});
            kit::SpriteFrame f(80, 80);
            for (int y = 16; y < 64; ++y)
                for (int x = 16; x < 64; ++x) f.At(x, y) = 1;
            data.Write("graphics/inventory/" + probe.GetPictureName() + ".16a",
                       kit::BuildFrameSet(kit::SpriteFormat::kA16, {f}, &palette));
        }
        CTextTable table;
        table.LoadFromBytes(std::vector<char>(names.begin(), names.end()), "itemname.txt");
        LoadItemNamesFromBytes(kit::BuildItemNameCodes(codes), kit::BuildItemTemplates(templates), table,
                               [](int) -> std::optional<int32_t> { return 1; });
    }

    // The client already holds the map the server plays.
    void Enter() {
        std::ofstream(g_downloadDirectory + "/demo_small.alm", std::ios::binary)
            .write(reinterpret_cast<const char*>(mapBytes.data()), std::streamsize(mapBytes.size()));
        ASSERT_NO_FATAL_FAILURE(CreateHeroAndEnter());
    }
    // An inn where the hero stands, with its quests of every kind allowed.
    Inn* BuildInn() {
        Unit* hero = ServerPlayer()->hero;
        auto* inn = new Inn(67, *hero->position);
        inn->SetMapOptions(0, Inn::kOptionLowTypes | Inn::kOptionMidTypes | Inn::kOptionHighTypes);
        // Ahead of the map's own buildings, which may stand near the hero too.
        inn->fileNumber = 900;
        inn->id = inn->fileNumber + Token::kScenarioIdBase;
        g_buildingList->AddHead(inn);
        return inn;
    }
    // As the main window shows a network inn: the screen, then request 56.
    void Visit() {
        MainWindowPanels panels;
        panels.view = view.get();
        window.SetPanels(panels);
        root.AddChild(screen.get());
        window.SetScreenFlags(CInnScreen::kScreenFlag | 1);
        screen->Show();
        if (!view->ownHero) view->ownHero = dynamic_cast<CUnit*>(view->FindObject(uint16_t(ServerPlayer()->hero->id)));
        ASSERT_NE(view->ownHero, nullptr);
        const int questsBefore = screen->Quests()->GetCount();
        const size_t rewardsBefore = screen->Rewards().size();
        view->SendInnRequest56();
        ++requestsInFlight;  // the next tick waits for it
        StepUntil(
            [&] { return screen->Quests()->GetCount() != questsBefore || screen->Rewards().size() != rewardsBefore; });
        screen->OnMessage(platform::UM_FRAME, 0, 0);
    }
    void Click(std::pair<int, int> p) {
        g_mousePointer.MoveTo(p.first, p.second);
        root.OnMessage(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakePointParam(p.first, p.second));
        root.OnMessage(platform::WM_LBUTTONUP, 0, platform::MakePointParam(p.first, p.second));
    }
    static std::pair<int, int> Centre(const CRect& r) { return {r.left + r.Width() / 2, r.top + r.Height() / 2}; }
    // Ticks until the server shows what was asked for, at most forty.
    template <class Done>
    void StepUntil(Done done) {
        for (int i = 0; i < 40 && !done(); ++i) Step();
    }
    // The leave button; the server's answer is waited for by the caller's test.
    template <class Done>
    void Leave(Done done) {
        Click(Centre(CInnTalkPanel::kButtonRects[2]));
        ++requestsInFlight;  // the choice the screen sent on closing
        StepUntil(done);
        root.RemoveChild(screen.get());
        window.SetScreenFlags(1);
    }

    ui_test::RecordingScreen root;
    std::unique_ptr<CInnScreen> screen;
};

TEST_F(InnOverServer, AChosenQuestIsHandedOverAndAChosenRewardTaken) {
    ASSERT_TRUE(Join()) << "error " << g_sessionError;
    ASSERT_NO_FATAL_FAILURE(Enter());
    Inn* inn = BuildInn();
    Player* player = ServerPlayer();
    ASSERT_NO_FATAL_FAILURE(Visit());

    // The server's offers, as the screen shows them.
    QuestList* offers = inn->OffersOf(player->id);
    ASSERT_NE(offers, nullptr);
    ASSERT_GT(offers->GetCount(), 0) << "the demo map gives the inn something to offer";
    ASSERT_EQ(screen->Quests()->GetCount(), offers->GetCount());
    EXPECT_EQ(screen->TalkPanel()->Caption(0), TextLine(CInnTalkPanel::kChooseLine));
    const int32_t first = screen->CentrePanel()->OfferedQuests()[0]->id;
    Click(Centre(CInnHirePanel::FigureCell(0)));
    EXPECT_EQ(screen->NetworkSelection(), first);
    Click(Centre(CInnTalkPanel::kButtonRects[0]));
    Click(Centre(CInnTalkPanel::kButtonRects[0]));
    EXPECT_EQ(screen->NetworkChoice(), -1) << "a second press un-chooses";
    Click(Centre(CInnTalkPanel::kButtonRects[0]));
    EXPECT_EQ(screen->NetworkChoice(), first);
    Leave([&] { return GlobalQuestList().Lookup(first) != nullptr; });
    EXPECT_FALSE(screen->IsOpen());
    EXPECT_EQ(screen->Quests()->GetCount(), 0) << "the offers go with the visit";

    Quest* taken = GlobalQuestList().Lookup(first);
    ASSERT_NE(taken, nullptr) << "the server handed the chosen quest over";
    EXPECT_EQ(taken->holder, player->id);

    // The quest done: the next visit offers rewards, all the server made, in
    // its order; the money is chosen by a double click.
    taken->Succeed();
    inn->PrepareReward(player);
    ItemList* serverRewards = inn->RewardsOf(player->id);
    ASSERT_NE(serverRewards, nullptr);
    NameRewards(serverRewards);
    ASSERT_NO_FATAL_FAILURE(Visit());
    ASSERT_EQ(screen->Rewards().size(), serverRewards->Items().size()) << "the rewards of the finished quest arrived";
    EXPECT_EQ(screen->TalkPanel()->Caption(0), TextLine(CInnTalkPanel::kRewardChooseLine));
    int money = -1, k = 0;
    int32_t worth = 0;
    for (const Item* item : serverRewards->Items()) {
        EXPECT_EQ(screen->Rewards()[size_t(k)]->code, uint16_t(item->identity));
        if (item->identity == CInnHirePanel::kMoneyCode) {
            money = k;
            worth = int32_t{item->count} * 250;
        }
        ++k;
    }
    ASSERT_GE(money, 0) << "money is always among the rewards";
    const std::pair<int, int> cell = Centre(CInnHirePanel::RewardCell(money));
    Click(cell);
    g_mousePointer.MoveTo(cell.first, cell.second);
    root.OnMessage(platform::WM_LBUTTONDBLCLK, platform::MK_LBUTTON, platform::MakePointParam(cell.first, cell.second));
    EXPECT_EQ(screen->NetworkChoice(), money);
    const int32_t moneyBefore = player->money;
    Leave([&] { return inn->RewardsOf(player->id) == nullptr; });
    EXPECT_EQ(inn->RewardsOf(player->id), nullptr) << "the reward was taken";
    EXPECT_EQ(player->money, moneyBefore + worth);
    EXPECT_EQ(GlobalQuestList().Lookup(first), nullptr) << "the paid quest is done with";
}

TEST_F(InnOverServer, LeavingWithoutAChoiceTakesNothingAndTheMapsEndLeavesTheInn) {
    ASSERT_TRUE(Join()) << "error " << g_sessionError;
    ASSERT_NO_FATAL_FAILURE(Enter());
    Inn* inn = BuildInn();
    ASSERT_NO_FATAL_FAILURE(Visit());
    ASSERT_GT(screen->Quests()->GetCount(), 0);
    const size_t before = GlobalQuestList().quests.size();
    Leave([&] { return inn->visitors.GetCount() == 0; });
    EXPECT_EQ(GlobalQuestList().quests.size(), before) << "nothing chosen, nothing handed over";
    EXPECT_EQ(inn->visitors.GetCount(), 0) << "the server saw the visit end";

    ASSERT_NO_FATAL_FAILURE(Visit());
    ASSERT_TRUE(screen->IsOpen());
    ASSERT_TRUE(g_reportHooks.leaveInn);
    g_reportHooks.leaveInn();
    ++requestsInFlight;
    EXPECT_FALSE(screen->IsOpen()) << "the report of the map's end leaves the inn";
    StepUntil([&] { return inn->visitors.GetCount() == 0; });
    EXPECT_EQ(inn->visitors.GetCount(), 0) << "the server saw the visit end";
    if (g_reportHooks.leaveInn) g_reportHooks.leaveInn();
    EXPECT_FALSE(screen->IsOpen()) << "a closed inn does not leave twice";
}

}  // namespace
