// The client's and the panels' seams in the assembled main window: what the
// bars, the dialogs and the reports ask for reaches the window's own view,
// profile, effects and panels, and the server hears the orders.
#include <memory>
#include <vector>

#include "client/objects/client_item.h"
#include "client/objects/unit.h"
#include "client/objects/unit_info.h"
#include "client/orders/view_panels.h"
#include "client/reports/reports.h"
#include "media/music.h"
#include "media/picture.h"
#include "media/sfx_registry.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "resources/static_data.h"
#include "resources/text_table.h"
#include "tests/shell/main_window_fixture.h"
#include "ui/panels/client_seams.h"
#include "ui/panels/inventory_bar.h"
#include "ui/panels/spell_bar.h"
#include "ui/screens/amount_dialog.h"
#include "ui/screens/screen_client.h"
#include "ui/screens/speech_view.h"
#include "ui/toolkit/mission_text.h"
#include "world/spellbook.h"
#include "worldmap/cplayer.h"

namespace {

using platform::UM_OK;
using shell::CMainWindow;

class ClientWiringTest : public MainWindowTest {
protected:
    static constexpr uint16_t kHeroId = 0x21;

    void SetUp() override {
        MainWindowTest::SetUp();
        Make(640);
        g_serverDriver.ConnectLocal(&g_clientDriver);
        g_clientDriver.ConnectLocal(&g_serverDriver);
        g_serverDriver.Pump();
        g_clientDriver.Pump();
        Received();
        CGameView& v = *window_->gameView;
        own_ = new CPlayer(CPlayer::CPlayerIdName(1, 2));
        own_->money = 2500;
        v.players.push_back(own_);
        v.ownPlayer = own_;
        hero_ = new CUnit();
        hero_->id = kHeroId;
        hero_->owner = own_;
        hero_->hitPoints = 10;
        hero_->tileX = 14;
        hero_->tileY = 22;
        hero_->selected = 1;
        auto* money = new CClientItem(5);
        money->code = CClientItem::kMoneyCode;
        money->count = 2500;
        money->containerKind = kContainerBackpack;
        hero_->items.push_back(money);
        v.objects[kHeroId] = hero_;
        v.ownHero = hero_;
        v.firstSelected = hero_;
        v.selectedCount = 1;
    }
    void TearDown() override {
        Received();
        MainWindowTest::TearDown();
    }
    struct Got {
        uint8_t command;
        uint32_t a, b;  // params' values, an order's param and target
        std::string text;
    };
    static std::vector<Got> Received() {
        std::vector<Got> out;
        g_clientDriver.FlushAll();
        g_serverDriver.Pump();
        while (NetMessage* m = g_serverDriver.Receive()) {
            Got g{m->command, 0, 0, {}};
            if (auto* p = dynamic_cast<MsgParams*>(m)) g.a = p->value1, g.b = p->value2;
            if (auto* o = dynamic_cast<MsgUnitOrder*>(m)) g.a = o->param, g.b = o->targetId;
            if (auto* t = dynamic_cast<MsgText*>(m)) g.a = t->value, g.text = std::string(t->Text());
            if (m->command != 100) out.push_back(g);
        }
        return out;
    }

    // A report from the server side of the loop-back pair, read and handled
    // by the window's view as a frame does.
    void FromServer(NetMessage& m) {
        ASSERT_FALSE(g_serverDriver.ActiveConnections().empty());
        CBufferManager* client = g_serverDriver.ActiveConnections()[0];
        g_serverDriver.SendTo(client, m);
        g_segmentMessage.command = GM_ReportNewSegment;  // the client reads whole segments
        g_serverDriver.SendTo(client, g_segmentMessage);
        g_serverDriver.FlushAll();
        g_clientDriver.Pump();
        window_->gameView->DispatchServerMessages(0);
    }

    CPlayer* own_ = nullptr;
    CUnit* hero_ = nullptr;
};

TEST_F(ClientWiringTest, TheSpellBarChoosesForTheViewAndCastsAtOnceThroughIt) {
    CMainWindow& w = *window_;
    CGameView::ISpellBar* state = w.gameView->panels.spellBarState;
    ASSERT_NE(state, nullptr);
    // Entry 4 (cell 3) is known to the hero and cast at once on a double click.
    w.gameView->knownEntries = 1u << 3;
    hero_->spellEntries = 1u << 3;
    int32_t x = 0, y = 0;
    w.spellBar->CellCorner(3, x, y);
    w.spellBar->OnLButtonDown(1, x + 5, y + 5);
    EXPECT_EQ(state->CurrentEntry(), 3) << "the view casts what the bar chose";
    w.spellBar->OnLButtonDblClk(1, x + 5, y + 5);
    const std::vector<Got> got = Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command, 30);
    EXPECT_EQ(got[0].a, 4u);
    EXPECT_EQ(got[0].b, kHeroId) << "cast at the caster itself";
}

// A spell the spell table marks as no friendly one is not offered at a
// friend: over an own unit the pointer moves; a friendly spell casts there.
TEST_F(ClientWiringTest, AnAttackSpellIsNotCastAtAFriend) {
    CMainWindow& w = *window_;
    g_staticData.spells.resize(30);
    g_staticData.spells[1].values.assign(19, 0);  // entry 0: an attack
    g_staticData.spells[24].values.assign(19, 0);  // entry 4: a friendly spell
    g_staticData.spells[24].values[spell_column::kFriendly] = 1;
    w.gameView->knownEntries = (1u << 0) | (1u << 4);
    using C = CGameView::Cursor;
    struct Case {
        int cell;
        uint32_t hover;
        C cursor;
    } cases[] = {{0, 1, C::kMove}, {0, 1 | 4, C::kCast}, {4, 1, C::kCast}, {4, 1 | 4, C::kCast}};
    for (const Case& c : cases) {
        int32_t x = 0, y = 0;
        w.spellBar->CellCorner(c.cell, x, y);
        w.spellBar->OnLButtonDown(1, x + 5, y + 5);
        EXPECT_EQ(w.gameView->SpellBarCursor(c.hover, false, false), c.cursor) << "cell " << c.cell << " hover " << c.hover;
    }
    g_staticData.Clear();
}

TEST_F(ClientWiringTest, TheAmountPopupDropsTheAmountAtTheHerosFeet) {
    CMainWindow& w = *window_;
    ASSERT_NE(w.gameView->panels.inventoryState, nullptr);
    w.gameView->panels.inventoryState->AttachUnit(hero_);
    ASSERT_EQ(w.inventoryBar->GetItemList(), &hero_->items);
    // Double click on the money (cell 0 of the bar).
    w.inventoryBar->OnLButtonDblClk(1, 32 + 5, w.inventoryBar->GetRect().top + 40);
    ASSERT_EQ(w.amountDialog->GetParent(), w.rootScreen) << "the popup shows over the screen";
    struct Row {
        const char* typed;
        int moved;
    };
    for (const Row& row : {Row{"300", 300}, Row{"99999", 2200}}) {
        if (!w.amountDialog->GetParent()) w.inventoryBar->OnLButtonDblClk(1, 32 + 5, w.inventoryBar->GetRect().top + 40);
        const int before = own_->money;
        w.amountDialog->FindChild(CAmountDialog::kFieldId)->SetData(const_cast<char*>(row.typed));
        w.amountDialog->OnMessage(UM_OK, 0, 0);
        w.PumpAll();
        EXPECT_EQ(w.amountDialog->GetParent(), nullptr) << row.typed;
        EXPECT_EQ(own_->money, before - row.moved) << row.typed;
        EXPECT_EQ(hero_->items.empty() ? 0 : hero_->items[0]->count, before - row.moved) << row.typed;
        EXPECT_EQ(w.CarriedObject(), nullptr) << row.typed;
        const std::vector<Got> got = Received();
        ASSERT_EQ(got.size(), 1u) << row.typed;
        EXPECT_EQ(got[0].command, 35);
        EXPECT_EQ(got[0].a, uint32_t(row.moved));
        EXPECT_EQ(got[0].b, 22u * 256 + 14u) << "the hero's tile";
    }
}

// Without an own hero the money has nowhere to be dropped: the double click
// opens no popup, and a popup left open when the hero went takes nothing.
TEST_F(ClientWiringTest, WithoutAnOwnHeroTheAmountPopupMovesNoMoney) {
    CMainWindow& w = *window_;
    w.gameView->panels.inventoryState->AttachUnit(hero_);
    const auto dblclick = [&] { w.inventoryBar->OnLButtonDblClk(1, 32 + 5, w.inventoryBar->GetRect().top + 40); };
    w.gameView->ownHero = nullptr;
    dblclick();
    EXPECT_EQ(w.amountDialog->GetParent(), nullptr) << "no popup without an own hero";

    w.gameView->ownHero = hero_;
    dblclick();
    ASSERT_EQ(w.amountDialog->GetParent(), w.rootScreen);
    w.gameView->ownHero = nullptr;
    w.amountDialog->FindChild(CAmountDialog::kFieldId)->SetData(const_cast<char*>("300"));
    w.amountDialog->OnMessage(UM_OK, 0, 0);
    w.PumpAll();
    EXPECT_EQ(w.amountDialog->GetParent(), nullptr);
    EXPECT_EQ(own_->money, 2500) << "the money shown";
    ASSERT_FALSE(hero_->items.empty());
    EXPECT_EQ(hero_->items[0]->count, 2500) << "the money cell";
    EXPECT_EQ(w.CarriedObject(), nullptr);
    EXPECT_TRUE(Received().empty()) << "nothing is sent";
    w.gameView->ownHero = hero_;
}

// A Heal scroll put on casts Heal from the scroll: the bar takes its cell
// from the spell list (Heal is the fifth cell), so the server hears request
// 37 with the scroll's place, and the hero's own book (the last cell's
// spell) is not asked.
TEST_F(ClientWiringTest, AScrollPutOnCastsItsOwnSpellFromTheScroll) {
    CMainWindow& w = *window_;
    auto* scroll = new CClientItem(6);
    scroll->code = 0x0E06;  // class 14, a scroll
    scroll->flags = 0x10;
    scroll->params = {CClientItem::kParamCastSpell, 24};
    scroll->paramBytes = 2;
    scroll->containerKind = kContainerBackpack;
    hero_->items.insert(hero_->items.begin(), scroll);
    hero_->spellEntries = 1u << 23;
    w.SetScreenFlags(1);  // the mission screen
    w.gameView->UpdateSelection();
    w.spellBar->SetItemEntry(0);
    CGameView::ISpellBar& bar = *w.gameView->panels.spellBarState;
    ASSERT_EQ(bar.CurrentEntry(), 4) << "Heal's cell";
    w.gameView->OrderCastAtUnit(kHeroId, bar.CurrentEntry() + 1);
    w.PumpAll();
    const std::vector<Got> got = Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command, 37) << "cast from a carried item";
    EXPECT_EQ(got[0].a, 0u) << "the scroll's place in the backpack";
    EXPECT_EQ(got[0].b, kHeroId);
    EXPECT_EQ(hero_->items.size(), 1u) << "the scroll is used up; the money stays";
}

// The server's whole-map sight reaches the unit texts the info window shows:
// an enemy of a kind the player knows nothing of shows every row while it
// lasts.
TEST_F(ClientWiringTest, WholeMapSightShowsAnEnemysWholeText) {
    CMainWindow& w = *window_;
    auto* enemy = new CPlayer(CPlayer::CPlayerIdName(2, 3));
    w.gameView->players.push_back(enemy);
    auto* goblin = new CUnit();
    goblin->id = 0x40;
    goblin->owner = enemy;
    goblin->view = w.gameView;
    goblin->unitType = 12;
    goblin->hitPoints = goblin->maxHitPoints = 20;
    w.gameView->objects[goblin->id] = goblin;
    const auto rows = [&] { return CollectInfoText(*goblin, ClipRect{0, 0, 160, 240}).size(); };
    const size_t unknown = rows();
    const auto showMap = [&](uint32_t on) {
        MsgParams m;
        m.command = GM_ReportShowMap;
        m.value1 = on;
        FromServer(m);
    };
    showMap(1);
    EXPECT_GT(rows(), unknown) << "every row while the whole map is in sight";
    showMap(0);
    EXPECT_EQ(rows(), unknown);
}

// Money dragged out of the hero's bar stays on the pointer while a
// companion's backpack is reported; when the hero's own list is reported
// the money goes back to the money shown and to his heap.
TEST_F(ClientWiringTest, AReportOfAnotherUnitsBackpackLeavesTheDragAlone) {
    CMainWindow& w = *window_;
    auto* companion = new CUnit();
    companion->id = 0x22;
    companion->owner = own_;
    w.gameView->objects[companion->id] = companion;
    w.gameView->panels.inventoryState->AttachUnit(hero_);
    const int32_t x = 32 + 5, y = w.inventoryBar->GetRect().top + 40;
    w.inventoryBar->OnLButtonDown(1, x, y);
    w.inventoryBar->OnMouseMove(1, x + 30, y);
    ASSERT_NE(w.CarriedObject(), nullptr) << "the money is on the pointer";
    ASSERT_EQ(own_->money, 1500);
    const auto backpackOf = [&](uint16_t unit) {
        MsgItemList& m = g_itemListMessage;
        m.command = GM_ReportItemList;
        m.ownerId = unit;
        m.listKind = 2;
        m.first = 0;
        m.itemCount = 0;
        m.usedBytes = 0;
        FromServer(m);
    };
    backpackOf(companion->id);
    EXPECT_NE(w.CarriedObject(), nullptr) << "the companion's list is not the money's";
    EXPECT_EQ(own_->money, 1500);
    backpackOf(kHeroId);
    EXPECT_EQ(w.CarriedObject(), nullptr);
    EXPECT_EQ(own_->money, 2500) << "the money shown";
    ASSERT_FALSE(hero_->items.empty());
    EXPECT_EQ(hero_->items.back()->count, 2500) << "the heap";
}

TEST_F(ClientWiringTest, ChatTalkAndPortraitsGoThroughTheWindowsView) {
    CMainWindow& w = *window_;
    ScreenClient().SendChatTo("hello", 0, 0);
    const std::vector<Got> got = Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command, 145);
    EXPECT_EQ(got[0].text, "hello");
    std::unique_ptr<CBmp64k> portrait(ScreenClient().GetInfoPicture(hero_->unitType));
    ASSERT_NE(portrait, nullptr);
    w.gameView->ShowTextWindow("nothing");
    CVisualObject* talk = w.rootScreen->FindChild(9);
    ASSERT_NE(talk, nullptr) << "the talk window opens over the screen";
    talk->OnMessage(platform::UM_CANCEL, 0, 0);
    w.PumpAll();
    EXPECT_EQ(w.rootScreen->FindChild(9), nullptr) << "and goes when it closes";
}

// A speaker's portrait is read by a name made from the unit's reported
// colour variant; a variant the data has no picture for shows the figure
// blank and the game goes on.
TEST_F(ClientWiringTest, APortraitOfAVariantWithoutItsPictureLeavesTheFigureBlank) {
    CMainWindow& w = *window_;
    w.InitMedia();
    std::vector<std::string> fatal;
    const FatalLoadHandler previous = SetFatalLoadHandler([&](const std::string& t) { fatal.push_back(t); });
    auto* peasant = new CUnit();
    peasant->id = 0x22;
    peasant->picture = 0;  // the peasant's kind, whose portrait is "peasant"
    peasant->unitType = 200;
    peasant->colourVariant = 7;
    w.gameView->objects[peasant->id] = peasant;
    std::unique_ptr<CBmp64k> portrait(ScreenClient().GetInfoPicture(200));
    SetFatalLoadHandler(previous);
    ASSERT_NE(portrait, nullptr);
    EXPECT_TRUE(fatal.empty()) << fatal.front();
}

TEST_F(ClientWiringTest, ATalksTuneFadesTheBattleMusicToItsTrack) {
    CMainWindow& w = *window_;
    w.InitMedia();
    w.PlayBattleMusic();
    CMusicPlayer& music = *w.musicPlayer;
    ASSERT_EQ(music.GetState(), 1) << "the battle music plays";
    music.PlayTrack(0);
    LoadTextFile("main\\text\\mission1.txt", g_MissionText);
    struct Row {
        const char* key;
        int enters;  // Enter presses before the paragraph with the tune
        int32_t track;
    };
    for (const Row& row : {Row{"talk7", 0, 2}, Row{"keeper2", 1, 1}}) {
        w.gameView->ShowTextWindow(row.key);
        CVisualObject* talk = w.rootScreen->FindChild(9);
        ASSERT_NE(talk, nullptr) << row.key;
        for (int n = 0; n < row.enters; ++n) talk->OnKeyDown(platform::VK_RETURN);
        EXPECT_EQ(music.GetState(), 2) << row.key << ": the music fades";
        // The fade runs on the player's ticks, two seconds of them.
        const uint32_t start = platform::TimeMs();
        for (uint32_t t = 0; t < 4000 && music.GetState() == 2; t += 10) music.Tick(start + t);
        EXPECT_EQ(music.GetCurrentTrack(), row.track) << row.key;
        EXPECT_EQ(music.GetState(), 1) << row.key << ": and plays the talk's track";
        talk->OnMessage(platform::UM_CANCEL, 0, 0);
        w.PumpAll();
    }
}

// The join question is for a player the server already knew: the own
// player's first report says which, each join anew.
TEST_F(ClientWiringTest, TheOwnPlayersFirstReportTellsTheProfileWhetherTheServerTookHimAsNew) {
    CMainWindow& w = *window_;
    CGameView& v = *w.gameView;
    for (const auto& [flags, agreed] : {std::pair{2u, 1}, std::pair{0u, 0}, std::pair{3u, 1}}) {
        SCOPED_TRACE(flags);
        v.ownPlayer = nullptr;
        w.profile.playerInfoFlag = 1 - agreed;
        g_textMessage.command = GM_ReportNewPlayer;
        g_textMessage.value = 1u | flags << 24;
        g_textMessage.SetText("Ann");
        v.HandleServerMessage(g_textMessage);
        ASSERT_EQ(v.ownPlayer, v.players[1]);
        EXPECT_EQ(w.profile.playerInfoFlag, agreed);
    }
}

TEST_F(ClientWiringTest, ReportsReachTheWindowsEffectsProfileAndBarsUntilTheScreensGo) {
    CMainWindow& w = *window_;
    w.InitMedia();
    ASSERT_GT(g_soundEffects.size(), 1u);
    ASSERT_NE(g_soundEffects[1], nullptr);
    reports_client::PlaySound(1, 100, 0, 128);
    EXPECT_NE(g_soundEffects[1]->GetPlayingChannel(), nullptr) << "a report's sound plays through the effects";
    ASSERT_TRUE(g_reportHooks.attachInventoryUnit);
    g_reportHooks.attachInventoryUnit(hero_);
    EXPECT_EQ(w.inventoryBar->GetItemList(), &hero_->items);
    EXPECT_TRUE(g_reportHooks.reportStats && g_reportHooks.reportState && g_reportHooks.writeHeroFile);
    // The bars bind the profile's shortcut records, the ones the view's keys read.
    EXPECT_EQ(Shortcuts(), w.profile.shortcuts.data());
    EXPECT_EQ(w.gameView->shortcuts, w.profile.shortcuts.data());
    // The panels read the modifier keys from the window.
    w.WindowProc(platform::WM_KEYDOWN, platform::VK_SHIFT, 0);
    EXPECT_TRUE(UiMainWindow().IsShiftDown());
    w.WindowProc(platform::WM_KEYUP, platform::VK_SHIFT, 0);
    EXPECT_FALSE(UiMainWindow().IsShiftDown());

    w.DestroyScreens();
    EXPECT_FALSE(g_reportHooks.attachInventoryUnit) << "no hook outlives the panels";
    EXPECT_NE(Shortcuts(), w.profile.shortcuts.data());
    ScreenClient().SendChatTo("after", 0, 0);
    EXPECT_TRUE(Received().empty());
}

}  // namespace
