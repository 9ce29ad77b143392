// The view's requests as a player's action sends them, through the
// client's encoder and the server's decoder to the server's real handler:
// the world must change as the view meant, and where the server answers,
// the answer must show in the view.
#include <bit>
#include <filesystem>
#include <optional>

#include "client/effects/message_log.h"
#include "client/orders/spell_entries.h"
#include "platform/messages.h"
#include "tests/client/paired_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "tools/kit/text_writer.h"
#include "world/effect.h"
#include "world/inn.h"
#include "world/shop.h"

namespace {

using paired_test::PairedFields;

// A root screen that keeps the console's lines it is given.
class ConsoleRoot : public CVisualObject {
public:
    ConsoleRoot() : CVisualObject(900, 0, 0, 10, 10, nullptr) {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t) override {
        if (msg == platform::UM_CONSOLE_TEXT && wParam) lines.emplace_back(reinterpret_cast<const char*>(wParam));
        return 1;
    }
    std::vector<std::string> lines;
};

class PairedRequests : public PairedFields {
protected:
    // The message log wraps its lines with the font: without one it keeps none.
    void SetUp() override {
        PairedFields::SetUp();
        font = ui_test::WriteTestFont(data);
        g_font1 = g_font2 = g_font3 = font.get();
        for (CGameView* v : {annView.get(), bobView.get()})
            if (v && v->messageLog) v->messageLog->SetRect(v->messageLog->rect);
    }
    void TearDown() override {
        g_font1 = g_font2 = g_font3 = nullptr;
        PairedFields::TearDown();
        font.reset();
    }
    // A building of the kind at the hero's cell, ahead of the map's own.
    template <class B>
    B* BuildingUnder(Unit* hero, uint8_t kind) {
        auto* b = new B(kind, *hero->position);
        b->fileNumber = 900;
        b->id = b->fileNumber + Token::kScenarioIdBase;
        g_buildingList->AddHead(b);
        return b;
    }
    // The lines the view's message log holds, joined.
    static std::string LogText(const CGameView& view) {
        std::string all;
        if (view.messageLog)
            for (const std::string& line : view.messageLog->lines) all += line + "\n";
        return all;
    }

    std::unique_ptr<CGameFont> font;
};

// The per-player options of the keyboard and the options dialog: the
// retreat threshold, the formation, the auto-casting word and a debug key.
TEST_F(PairedRequests, TheViewsPlayerOptionsSetTheServersPlayerSettings) {
    Unit* hero = ann->hero;
    ASSERT_TRUE(hero->aiState && ann->groupSettings);
    hero->aiState->hitPointClass = 0;
    const auto flee = [hero](int percent) { return static_cast<int32_t>(int64_t{percent} * hero->maxHitPoints / 100); };
    const auto formation = [this] { return ann->groupSettings->bytes[GroupSettings::kFormationMode]; };
    struct Row {
        const char* option;
        std::function<void()> send;
        std::function<void()> check;
    };
    const std::vector<Row> rows = {
        {"wimpy 1", [&] { annView->SendWimpy(1); }, [&] { EXPECT_EQ(hero->aiState->fleeHitPoints, flee(10)); }},
        {"wimpy 2", [&] { annView->SendWimpy(2); }, [&] { EXPECT_EQ(hero->aiState->fleeHitPoints, flee(30)); }},
        {"wimpy cycled to 0",
         [&] {
             annView->wimpyMode = 2;
             annView->CycleWimpy();
         },
         [&] { EXPECT_EQ(hero->aiState->fleeHitPoints, 0); }},
        // The view's 0, 1, 2 are the world's 0, 2, 1.
        {"formation 1", [&] { annView->SendFormation(1); }, [&] { EXPECT_EQ(formation(), 2); }},
        {"formation 2", [&] { annView->SendFormation(2); }, [&] { EXPECT_EQ(formation(), 1); }},
        {"formation cycled to 0",
         [&] {
             annView->formationMode = 2;
             annView->CycleFormation();
         },
         [&] { EXPECT_EQ(formation(), 0); }},
        {"auto-casting cycled",
         [&] {
             g_viewSettings.autoCasting = 0x09;
             annView->CycleAutoCasting();
         },
         [&] { EXPECT_EQ(ann->groupSettings->bytes[GroupSettings::kSpellSwitches], 0x19); }},
    };
    const ViewSettings settings = g_viewSettings;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        row.send();
        Requests(ann);
        row.check();
    }
    g_viewSettings = settings;

    // Alt+Q toggles the server's safe mode, for a player of high rank only.
    ASSERT_TRUE(g_serverAI);
    const int32_t safe = g_serverAI->safeMode;
    annView->SendDebugKey('Q' - 'A');
    Requests(ann);
    EXPECT_EQ(g_serverAI->safeMode, safe) << "an ordinary player";
    ann->SetAccessLevel(100);
    annView->SendDebugKey('Q' - 'A');
    Requests(ann);
    EXPECT_NE(g_serverAI->safeMode, safe);
}

// Space on a fallen hero asks for him back: only a hero at -40 or below.
TEST_F(PairedRequests, AFallenHerosRequestIsTakenOnlyBelowTheDeathLine) {
    Unit* hero = ann->hero;
    for (auto [hitPoints, wanted] : {std::pair{-39, 0}, std::pair{-40, 1}, std::pair{-90, 1}}) {
        SCOPED_TRACE(hitPoints);
        hero->hitPoints = hitPoints;
        ann->respawnRequested = 0;
        annView->SendRequest75();
        Requests(ann);
        EXPECT_EQ(ann->respawnRequested, wanted);
    }
    hero->hitPoints = hero->maxHitPoints;
}

// The map check and the group members: the server's answers to the view.
TEST_F(PairedRequests, TheMapCheckAndTheGroupMembersAreAnswered) {
    Reset();
    annView->SendRequest57();
    Requests(ann);
    bool answered = false;
    for (const Out& o : MessagesTo(ann))
        if (o.command == GM_MapCheck) {
            answered = true;
            EXPECT_EQ(o.a, g_mapChecksum);
            EXPECT_EQ(o.text, server->mapName);
        }
    EXPECT_TRUE(answered) << "no map check came back";

    // A view that lost its hero gets him back from the member report.
    annView->DeleteObject(static_cast<uint16_t>(ann->hero->id));
    Reset();
    annView->RequestGroupMembers();
    Requests(ann);
    Deliver(ann, *annView);
    EXPECT_NE(ClientUnit(*annView, ann->hero), nullptr);
}

// The money and the restock of the campaign's town are the single player's:
// a network game's server refuses the money, and so does a single-player
// game's to a player who is not on the loop-back link.
TEST_F(PairedRequests, MoneyAskedForIsGivenInSinglePlayerOnly) {
    ann->money = 100;
    annView->SendRequest62(250);
    Requests(ann);
    EXPECT_EQ(ann->money, 100);
    bool refused = false;
    for (const std::string& line : services.LogLines()) refused |= line.find("money asked for") != std::string::npos;
    EXPECT_TRUE(refused) << "the refusal is logged";

    server->multiplayer = 0;
    const int32_t bobMoney = bob->money;
    bobView->SendRequest62(250);
    Requests(bob);
    EXPECT_EQ(bob->money, bobMoney) << "a remote player";
    CBufferManager* local = g_serverDriver.FindByPlayer(ann->id);
    ASSERT_TRUE(local);
    local->SetLoopback(true);
    annView->SendRequest62(250);
    Requests(ann);
    local->SetLoopback(false);  // what it was sent is read from the test transport
    EXPECT_EQ(ann->money, 350);
    Deliver(ann, *annView);
    ASSERT_TRUE(annView->ownPlayer);
    EXPECT_EQ(annView->ownPlayer->money, 350) << "the money report";
    server->multiplayer = 1;
}

// A network game is saved by its host only, under the name the view sent.
TEST_F(PairedRequests, TheHostsSaveIsWrittenUnderTheNameSentAndAPlayersIsRefused) {
    server->lastSaveName.clear();
    bobView->SendSaveGame("bobs");
    Requests(bob);
    EXPECT_TRUE(server->lastSaveName.empty());
    CBufferManager* host = g_serverDriver.FindByPlayer(ann->id);
    ASSERT_TRUE(host);
    host->SetLoopback(true);
    annView->SendSaveGame("crossing-2");
    Requests(ann);
    host->SetLoopback(false);
    EXPECT_NE(server->lastSaveName.find("crossing-2.sav"), std::string::npos) << server->lastSaveName;
    EXPECT_TRUE(std::filesystem::exists(platform::ResolvePath(server->lastSaveName))) << server->lastSaveName;
}

// A chat line said aloud, one whispered to Bob, and the server console's
// text: each in the views it was meant for.
TEST_F(PairedRequests, ChatLinesReachThePlayersTheyAreMeantFor) {
    const auto indexOf = [](const CGameView& view, const Player* p) {
        for (size_t i = 0; i < view.players.size(); ++i)
            if (view.players[i] && view.players[i]->id == p->id) return static_cast<int>(i);
        return -1;
    };
    const int bobOnAnns = indexOf(*annView, bob);
    ASSERT_GT(bobOnAnns, 0);
    g_serverSettings.sayrange = 100;
    struct Row {
        const char* line;
        std::function<void()> send;
        std::string shown;
        bool toAnn, toBob;
    };
    const std::vector<Row> rows = {
        // Said to a player, the part before the first colon is his name.
        {"said", [&] { annView->SendChat("Bob: hello there", bobOnAnns); }, "Ann:  hello there", true, true},
        {"whispered", [&] { annView->SendChatTo("just you", 2, bobOnAnns); }, "Ann: just you", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        annView->messageLog->Clear();
        bobView->messageLog->Clear();
        row.send();
        Requests(ann);
        Deliver(ann, *annView);
        Deliver(bob, *bobView);
        EXPECT_EQ(LogText(*annView).find(row.shown) != std::string::npos, row.toAnn) << LogText(*annView);
        EXPECT_EQ(LogText(*bobView).find(row.shown) != std::string::npos, row.toBob) << LogText(*bobView);
    }
    // Bob out of hearing: a line said aloud stays with Ann.
    g_serverSettings.sayrange = 2;
    bobView->messageLog->Clear();
    annView->SendChat("far away", 0);
    Requests(ann);
    Deliver(bob, *bobView);
    EXPECT_EQ(LogText(*bobView).find("far away"), std::string::npos);

    // The console writes to every player through the server's own driver;
    // the client hands it to its console screen.
    for (auto [p, view] : {std::pair{ann, annView.get()}, std::pair{bob, bobView.get()}}) {
        SCOPED_TRACE(p->name);
        ConsoleRoot console;
        window.SetRoot(&console);
        if (p == ann) annView->SendServerText("from the console");
        Deliver(p, *view);
        window.SetRoot(nullptr);
        EXPECT_EQ(console.lines, std::vector<std::string>{"from the console"});
    }
}

// A new player's hero made from the settings of the hero-creation screen:
// the four attributes, the skill sphere, the figure and face.
TEST_F(PairedRequests, TheHeroSettingsMakeTheHeroTheProfileDescribes) {
    Player* carl = Join(3, "Carl", 3, 3);
    ASSERT_TRUE(carl);
    ASSERT_FALSE(carl->hero);
    auto view = NewView();
    // body, reaction, mind, spirit, skill, the figure (a mage), the face, the clan.
    view->SendHeroSettings({30, 28, 20, 22, 3, 0x40, 2, 5});
    Requests(carl);
    ASSERT_TRUE(carl->hero);
    EXPECT_EQ(carl->hero->body, 30);
    EXPECT_EQ(carl->hero->reaction, 28);
    EXPECT_EQ(carl->hero->mind, 20);
    EXPECT_EQ(carl->hero->spirit, 22);
    // A mage man of the second face.
    EXPECT_EQ(carl->hero->subtype, Human("Start_MM.m2", 1, 0).subtype);
    Deliver(carl, *view);
    EXPECT_NE(ClientUnit(*view, carl->hero), nullptr) << "the new hero is reported";
}

// The shop conversation: in, buy from a shelf, sell from the pack, put
// back, out; each request for the unit the view acts with.
TEST_F(PairedRequests, TheShopsRequestsTradeForTheActingUnit) {
    Unit* hero = ann->hero;
    Shop* shop = BuildingUnder<Shop>(hero, 34);
    auto* potion = new Item(Item::kPlainClass, 1);
    potion->count = 4;
    potion->value = 30;
    potion->shelf = 1;
    shop->stock->shelves[0].items.push_back(potion);
    ann->money = 1000;
    if (!hero->pack) hero->pack = new ItemList;
    auto* own = new Item(Item::kPlainClass, 2);
    own->value = 40;
    own->owner = ann;
    hero->pack->Add(own);
    ASSERT_NE(SelectedOnAnnsView(hero, 0x40), nullptr);
    ASSERT_EQ(annView->ownHero, ClientUnit(*annView, hero));

    annView->SendEnterShop();
    Requests(ann);
    ASSERT_NE(shop->stock->FindView(hero), nullptr) << "the hero is a customer";
    EXPECT_EQ(ann->returnPoint, hero->position->GetY() * 256 + hero->position->GetX());
    EXPECT_TRUE(UiMainWindow().GetScreenFlags() & 2);
    Deliver(ann, *annView);
    ASSERT_GT(annView->selectedCount, 0) << "the view still acts with the hero inside";

    const int packed = hero->pack->GetCount();
    // Two potions from the first shelf onto the counter, and bought.
    annView->SendItemMove(5, 0, 4, 0, 2);
    annView->SendShopRequest51();
    Requests(ann);
    EXPECT_EQ(ann->money, 1000 - 2 * potion->GetPrice());
    EXPECT_EQ(hero->pack->GetCount(), packed + 1);

    // His own goods sold from the pack.
    const int32_t before = ann->money;
    annView->SendItemMove(2, 0, 4, 0, 1);
    annView->SendShopRequest52();
    Requests(ann);
    EXPECT_GT(ann->money, before);
    EXPECT_EQ(hero->pack->GetCount(), packed);

    // Goods put on the counter and the trade called off: back in the pack.
    annView->SendItemMove(2, 0, 4, 0, hero->pack->Items().front()->count);
    Requests(ann);
    EXPECT_EQ(hero->pack->GetCount(), packed - 1);
    annView->SendShopRequest53();
    Requests(ann);
    EXPECT_EQ(hero->pack->GetCount(), packed);

    annView->SendLeaveShop();
    Requests(ann);
    EXPECT_EQ(shop->stock->FindView(hero), nullptr);
    EXPECT_FALSE(hero->IsOffMap()) << "back on the map";
    EXPECT_FALSE(UiMainWindow().GetScreenFlags() & 2);
}

// The inn of a network game: the visit brings the offers to the inn
// screen's list, the offer chosen there is the quest the player holds,
// and his own quest list shows it.
TEST_F(PairedRequests, AnInnsOfferChosenOnTheViewIsThePlayersQuest) {
    Unit* hero = ann->hero;
    Inn* inn = BuildingUnder<Inn>(hero, 67);
    inn->SetMapOptions(0, Inn::kOptionLowTypes | Inn::kOptionMidTypes | Inn::kOptionHighTypes);
    QuestList shown;
    window.SetScreenFlags(1 | 4);
    g_reportHooks.innQuests = [&shown] { return &shown; };
    annView->SendInnRequest56();
    Requests(ann);
    EXPECT_TRUE(inn->visitors.FindNode(hero));
    Deliver(ann, *annView);
    QuestList* offers = inn->OffersOf(ann->id);
    ASSERT_TRUE(offers && offers->GetCount() > 0) << "the demo map's computer units make offers";
    ASSERT_EQ(shown.GetCount(), offers->GetCount());
    const int32_t chosen = shown.quests.begin()->first;
    ASSERT_NE(offers->Lookup(chosen), nullptr);

    annView->SendInnRequest(static_cast<uint32_t>(chosen));
    Requests(ann);
    window.SetScreenFlags(1);
    const Quest* held = GlobalQuestList().Lookup(chosen);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->holder, ann->id);
    Deliver(ann, *annView);
    ASSERT_TRUE(annView->quests);
    EXPECT_NE(annView->quests->Lookup(chosen), nullptr);
    Deliver(bob, *bobView);
    EXPECT_TRUE(!bobView->quests || !bobView->quests->Lookup(chosen)) << "Bob's list is his own";
    GlobalQuestList().RemoveQuestsOf(0);
}

// A spell cast at a cell: the view's spell-bar entry is the spell the
// server's units cast there; a spell cast at units is not cast at a cell.
TEST_F(PairedRequests, ACastAtACellCastsTheEntrysSpellThere) {
    Unit* hero = ann->hero;
    int areaEntry = 0, unitEntry = 0;
    for (int e = 1; e <= kSpellEntries; ++e) {
        Spell probe(kSpellIdOfEntry[size_t(e - 1)]);
        if (!areaEntry && probe.IsAreaTargeted()) areaEntry = e;
        if (!unitEntry && probe.IsUnitTargeted()) unitEntry = e;
    }
    ASSERT_TRUE(areaEntry && unitEntry) << "the rules have both kinds";
    GiveSpell(hero, kSpellIdOfEntry[size_t(areaEntry - 1)]);
    GiveSpell(hero, kSpellIdOfEntry[size_t(unitEntry - 1)]);
    hero->maxMana = hero->mana = 100;
    ASSERT_NE(SelectedOnAnnsView(hero, 0x100000), nullptr);
    const int x = hero->position->GetX() + 2, y = hero->position->GetY() + 1;
    hero->order = 0;
    annView->OrderCastAtCell(x, y, areaEntry);
    Requests(ann);
    EXPECT_EQ(hero->order, 14u);
    EXPECT_EQ(hero->aiState->castTile, static_cast<uint16_t>(x | y << 8));
    ASSERT_TRUE(hero->aiState->castSpell);
    EXPECT_EQ(hero->aiState->castSpell->spellId, kSpellIdOfEntry[size_t(areaEntry - 1)]);

    hero->order = 0;
    annView->OrderCastAtCell(x, y, unitEntry);
    Requests(ann);
    EXPECT_EQ(hero->order, 0u);
}

// Scrolls in the pack read as the spell bar offers them, at a unit, at the
// reader himself and at a cell: the client's item tables as the data kit
// writes them, the scrolls the server's.
TEST_F(PairedRequests, AScrollInThePackIsReadWhereTheViewAimedIt) {
    Unit* hero = ann->hero;
    std::unique_ptr<Item> atUnit, atCell;
    for (int r = 1; r < g_staticData.GetRowCount(CStaticData::MagicItems) && !(atUnit && atCell); ++r) {
        auto item = std::make_unique<Item>(Item::kPlainClass, r);
        const Effect* cast = item->FindCastSpellEffect();
        if (!cast || !EntryBitOfSpell(cast->GetSpellId())) continue;
        const Spell spell(cast->GetSpellId());
        std::unique_ptr<Item>& slot = spell.IsAreaTargeted() ? atCell : atUnit;
        if (!slot && (spell.IsAreaTargeted() || spell.IsUnitTargeted())) slot = std::move(item);
    }
    ASSERT_TRUE(atUnit && atCell) << "the rules have scrolls of both kinds";
    const auto spellOf = [](const Item& i) { return i.FindCastSpellEffect()->GetSpellId(); };
    const auto entryOf = [](int spellId) { return std::countr_zero(EntryBitOfSpell(spellId)) + 1; };
    const int unitSpell = spellOf(*atUnit), cellSpell = spellOf(*atCell);

    std::vector<uint16_t> codes;
    std::vector<kit::ItemTemplate> templates;
    std::string names;
    for (const Item* i : {atUnit.get(), atCell.get()}) {
        codes.push_back(static_cast<uint16_t>(i->identity));
        templates.push_back(kit::ItemTemplate::ForCode(static_cast<uint16_t>(i->identity), 0));
        names += "Scroll\r\n";
    }
    CTextTable table;
    table.LoadFromBytes(std::vector<char>(names.begin(), names.end()), "itemname.txt");
    LoadItemNamesFromBytes(kit::BuildItemNameCodes(codes), kit::BuildItemTemplates(templates), table,
                           [](int) -> std::optional<int32_t> { return 1; });

    atUnit->count = 2;
    if (!hero->pack) hero->pack = new ItemList;
    hero->pack->Add(atUnit.release());
    hero->pack->Add(atCell.release());
    reports::ReportItemList(hero, ann, 0, 0);
    Deliver(ann, *annView);
    Unit* wolf = SeenCreature("Wolf");
    ASSERT_TRUE(wolf);
    reports::ReportUnitChange(wolf, ann, reports::kEveryField);
    ASSERT_NE(SelectedOnAnnsView(hero, 0x100000), nullptr);
    EXPECT_EQ(annView->itemEntries, EntryBitOfSpell(unitSpell) | EntryBitOfSpell(cellSpell))
        << "the spell bar offers both scrolls";
    const int x = hero->position->GetX() + 2, y = hero->position->GetY() + 1;

    struct Row {
        const char* read;
        std::function<void()> send;
        int spellId;
        std::function<void()> check;
    };
    const std::vector<Row> rows = {
        {"at the wolf", [&] { annView->OrderCastAtUnit(static_cast<uint16_t>(wolf->id), entryOf(unitSpell)); }, unitSpell,
         [&] { EXPECT_EQ(hero->aiState->castTarget, wolf); }},
        {"at himself", [&] { annView->UseSpellBarEntry(entryOf(unitSpell)); }, unitSpell,
         [&] { EXPECT_EQ(hero->aiState->castTarget, hero); }},
        {"at a cell", [&] { annView->OrderCastAtCell(x, y, entryOf(cellSpell)); }, cellSpell,
         [&] { EXPECT_EQ(hero->aiState->castTile, static_cast<uint16_t>(x | y << 8)); }},
    };
    const auto pieces = [hero] {
        int n = 0;
        for (const Item* i : hero->pack->Items()) n += i->count;
        return n;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.read);
        const int carried = pieces();
        row.send();
        Requests(ann);
        ASSERT_NE(hero->castItem, nullptr) << "no scroll taken up";
        ASSERT_NE(hero->aiState->castSpell, nullptr);
        EXPECT_EQ(hero->aiState->castSpell->spellId, row.spellId);
        row.check();
        EXPECT_EQ(pieces(), carried - 1);
        // As if read: the next order has nothing to put back.
        delete hero->castItem;
        delete hero->aiState->castSpell;
        hero->castItem = nullptr;
        hero->aiState->castSpell = nullptr;
    }
    EXPECT_EQ(hero->pack->GetCount(), 0);
    FreeItemNames();
}

}  // namespace
