#pragma once
// The scripted game both links play: a new hero enters the demo map, the
// own units walk about, raiders are brought near and fought (some die),
// gold is dropped as a bag and picked up again and the pack is reordered.
// Afterwards the client's units, bags and money are the server's.
#include <algorithm>
#include <climits>
#include <set>

#include "resources/random.h"
#include "resources/text_table.h"
#include "server/reports.h"
#include "tests/client/live_server_fixture.h"
#include "tools/kit/text_writer.h"
#include "world/item_stock.h"

namespace client_test {

class LiveGame : public LiveServerTest {
protected:
    explicit LiveGame(Link l) : LiveServerTest(l) {}

    void TearDown() override {
        FreeItemNames();
        LiveServerTest::TearDown();
    }

    // The client's item names as the demo data gives them, for every good a
    // shelf or a monster's loot can hold: a client drops an item it cannot name.
    static void NameEveryGood() {
        std::set<uint16_t> seen;
        std::vector<uint16_t> codes;
        std::vector<kit::ItemTemplate> templates;
        std::string names;
        const auto add = [&](const Item& item) {
            const auto code = static_cast<uint16_t>(item.identity);
            if (!seen.insert(code).second) return;
            codes.push_back(code);
            templates.push_back(kit::ItemTemplate::ForCode(code, uint32_t(std::max(0, item.GetPrice()))));
            names += "Goods\r\n";
        };
        for (int r = 1; r < g_staticData.GetRowCount(CStaticData::MagicItems); ++r) add(Item(Item::kPlainClass, r));
        // Filling a stock rolls dice: the game's own rolls stay as they were.
        const uint32_t dice = GetRandomState();
        ItemStock all;
        all.Fill(ShopAssortmentRow{0, INT_MAX, 1, 1, -1});
        SeedRandomWith(dice);
        for (const Item* item : all.pool)
            if (item->row) add(*item);
        CTextTable table;
        table.LoadFromBytes(std::vector<char>(names.begin(), names.end()), "itemname.txt");
        LoadItemNamesFromBytes(kit::BuildItemNameCodes(codes), kit::BuildItemTemplates(templates), table,
                               StaticMagicItemValue);
    }

    void CreateHeroAndEnter() {
        SendNewHero();
        for (int i = 0; i < 3; ++i) Step();
        SendParams(CM_EnterMission);
        for (int i = 0; i < 3; ++i) Step();
        ASSERT_NE(view->levelMap, nullptr) << "the map the server named is loaded";
        ASSERT_FALSE(OwnUnits().empty()) << "the hero came with the entry";
    }

    // Raiders put beside the hero on the server, one of them nearly dead.
    std::vector<Unit*> BringRaiders(Unit* hero) {
        std::vector<Unit*> raiders;
        for (Unit* u : ServerUnits())
            if (u->owner && u->owner->name == "Raiders" && u->position)
                raiders.push_back(u);
        if (raiders.size() > 2) raiders.resize(2);
        const int x = hero->position->GetX(), y = hero->position->GetY();
        for (Unit* u : raiders) {
            u->LeaveMap();
            u->EnterMap(x + 3, y, 2);
        }
        // Easy to hit, one of them nearly dead: the fight ends within the game.
        for (Unit* u : raiders) u->defence.defence = u->defence.absorption = 0;
        if (!raiders.empty()) raiders[0]->hitPoints = 3;
        return raiders;
    }

    void Play() {
        // A raider's loot may come into the hero's pack.
        NameEveryGood();
        ASSERT_NO_FATAL_FAILURE(CreateHeroAndEnter());
        Player* player = ServerPlayer();
        ASSERT_NE(player, nullptr);
        Unit* hero = player->hero;
        ASSERT_TRUE(hero && hero->position);
        const std::vector<Unit*> raiders = BringRaiders(hero);
        ASSERT_FALSE(raiders.empty()) << "the demo map has raiders";
        for (Unit* u : raiders) raiderIds.push_back(static_cast<uint16_t>(u->id));
        std::vector<int16_t> raiderStart;
        for (Unit* u : raiders) raiderStart.push_back(u->hitPoints);
        const int heroX = hero->position->GetX(), heroY = hero->position->GetY();
        int dropX = heroX, dropY = heroY;

        std::vector<int> lowest(raiders.size(), 1 << 20);
        for (int turn = 0; turn < 190; ++turn) {
            // The own units attack each raider the client sees, in turn.
            if (turn < 80 && turn % 10 == 2)
                for (uint16_t id : raiderIds)
                    if (CGameObject* target = view->FindObject(id); target && target->hitPoints > 0) {
                        SendOrder(CM_Attack, OwnUnits(), 0, 0, id);
                        break;
                    }
            // Gold dropped at the hero's feet (the amount popup takes it
            // from the purse into the hand first), then picked up again.
            if (turn == 80) {
                view->ownPlayer->money -= 100;
                dropX = hero->position->GetX();
                dropY = hero->position->GetY();
                SendParams(CM_DropMoney, 100, static_cast<uint32_t>(dropX | dropY << 8));
            }
            // Asked again when a fight took the hero off it.
            if (turn >= 90 && turn < 170 && turn % 5 == 0 && (turn == 90 || hero->order != pickUpOrder))
                for (auto& [id, object] : view->objects)
                    if (object->IsKindOf(RUNTIME_CLASS(CBackPack)) && object->x >> 8 == dropX && object->y >> 8 == dropY) {
                        droppedBag = id;
                        SendOrder(CM_PickUp, {static_cast<uint16_t>(hero->id)}, dropX, dropY);
                    }
            // The pack's first item goes to its end.
            if (turn == 120 && hero->pack && hero->pack->GetCount() > 1) {
                MsgItemOrder& move = g_itemOrderMessage;
                move.command = CM_MoveItem;
                move.unitId = static_cast<uint16_t>(hero->id);
                move.fromKind = move.toKind = 2;
                move.fromIndex = 0;
                move.toIndex = static_cast<int16_t>(hero->pack->GetCount());
                move.amount = 1;
                Send(move);
            }
            // Then the own units walk off.
            if (turn == 175) SendOrder(CM_Move, OwnUnits(), heroX + 2, heroY + 3);
            Step();
            if (turn == 90) pickUpOrder = hero->order;
            for (size_t i = 0; i < raiders.size(); ++i) {
                const Unit* now = FindServerUnit(raiderIds[i]);
                lowest[i] = std::min(lowest[i], now ? int(now->hitPoints) : 0);
            }
        }
        // Let the last steps finish on both sides, and the own units reach
        // where they were sent (a fight on the way may keep them longer).
        for (int turn = 0; turn < 40 || (turn < 240 && OwnUnitsMoving()); ++turn) Step();

        for (size_t i = 0; i < raiders.size(); ++i) {
            raidersHurt += lowest[i] < raiderStart[i];
            raidersDown += lowest[i] <= 0;
        }
    }

    // What the script made happen: only the loop-back game, run in step with
    // the server, is held to it; over TCP the fight and the walk to the bag
    // depend on when the orders arrive.
    void ExpectTheScriptPlayedOut() {
        EXPECT_GT(raidersHurt, 0) << "the fight took hit points";
        EXPECT_GT(raidersDown, 0) << "a raider died";
        EXPECT_EQ(view->FindObject(droppedBag), nullptr) << "the bag went with the pick-up";
        EXPECT_EQ(ServerPlayer()->money, 1000) << "the gold came back";
    }

    bool OwnUnitsMoving() const {
        for (uint16_t id : OwnUnits()) {
            const auto* c = static_cast<CUnit*>(view->FindObject(id));
            const Unit* s = FindServerUnit(id);
            if (c->segmentsLeft > 0 || (s && s->position && !s->position->IsCentred())) return true;
        }
        return false;
    }

    bool Fought(uint16_t id) const { return std::find(raiderIds.begin(), raiderIds.end(), id) != raiderIds.end(); }

    static Unit* FindServerUnit(uint16_t id) {
        for (Unit* u : ServerUnits())
            if (u->id == id) return u;
        return nullptr;
    }

    // Every unit the client holds is the server's unit on the same tile with
    // the same hit points and owner; the bags lie where the server's sacks do.
    // A map unit the game never touched may keep the hit points the client's
    // map file gave it (the server does not always report them when it first
    // shows the unit): only units of play and the raiders are held to it.
    void ExpectTheClientMatchesTheServer() {
        std::map<int, Unit*> byId;
        for (Unit* u : ServerUnits()) byId[u->id] = u;
        int compared = 0;
        for (auto& [id, object] : view->objects) {
            if (!object->IsKindOf(RUNTIME_CLASS(CUnit))) continue;
            auto it = byId.find(id);
            const auto& c = *static_cast<CUnit*>(object);
            if (it == byId.end()) {
                // Gone on the server: the client holds it only while it dies.
                EXPECT_LE(c.hitPoints, 0) << "unit " << id << " the server no longer has";
                continue;
            }
            if (!it->second->position) continue;
            const Unit& s = *it->second;
            if (c.segmentsLeft > 0 || !s.position->IsCentred()) continue;
            // Out of sight the client keeps where it last saw the unit.
            if (!reports::SeesUnit(s, *ServerPlayer())) {
                EXPECT_TRUE(c.pictureFlags & kPicHidden) << "unit " << id << " went out of sight";
                continue;
            }
            EXPECT_EQ(c.x >> 8, s.position->GetX()) << "unit " << id;
            EXPECT_EQ(c.y >> 8, s.position->GetY()) << "unit " << id;
            // A dead unit is held only to being dead.
            if (s.hitPoints <= 0) {
                EXPECT_LE(c.hitPoints, 0) << "unit " << id;
            } else if (id < 0x6000 || Fought(id)) {
                EXPECT_EQ(c.hitPoints, s.hitPoints) << "unit " << id;
            }
            ASSERT_NE(c.owner, nullptr) << "unit " << id;
            EXPECT_EQ(c.owner->id, s.owner ? s.owner->id : 0) << "unit " << id;
            ++compared;
        }
        EXPECT_GT(compared, 0) << "the server reported units to the client";

        std::multiset<int> serverBags, clientBags;
        if (g_world.sacks)
            for (Token* t = g_world.sacks->First(); t; t = g_world.sacks->NextAfter(t))
                if (t->position && (t->seenBy & ServerPlayer()->scanMask))
                    serverBags.insert(t->position->GetX() | t->position->GetY() << 8);
        for (auto& [id, object] : view->objects)
            if (object->IsKindOf(RUNTIME_CLASS(CBackPack))) clientBags.insert((object->x >> 8) | (object->y >> 8) << 8);
        EXPECT_NE(droppedBag, 0) << "the dropped gold showed as a bag";
        EXPECT_EQ(clientBags, serverBags);
        ASSERT_NE(view->ownPlayer, nullptr);
        EXPECT_EQ(view->ownPlayer->money, ServerPlayer()->money);

        // The hero's pack in the server's order.
        Unit* hero = ServerPlayer()->hero;
        CGameObject* own = hero ? view->FindObject(static_cast<uint16_t>(hero->id)) : nullptr;
        if (hero && hero->pack && own) {
            std::vector<int> server, client;
            for (Item* item : hero->pack->Items()) server.push_back(item->GetPackedId());
            // The own hero's pack ends with the purse, shown as an item.
            for (CClientItem* item : own->items)
                if (item->code != CClientItem::kMoneyCode) client.push_back(item->code);
            EXPECT_EQ(client, server);
        }
    }

    std::vector<uint16_t> raiderIds;
    uint16_t droppedBag = 0;
    uint32_t pickUpOrder = 0;
    int raidersHurt = 0, raidersDown = 0;
};

}  // namespace client_test
