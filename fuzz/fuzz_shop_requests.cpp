// libs: server kit
// The shop, item and money requests of a player who stands at a stocked
// shop, as a modified client may send them: any kinds, positions, amounts
// and senders are refused or carried out, never a crash or a leak, and
// goods cost what they cost. Each input is a run of 12-byte requests; the
// customer starts every input with the same money and pack, stacks of no
// pieces among them. With KESTRA_FUZZ_SEEDS set, a run of a customer who
// buys, sells and tries the counter is written there first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_server_files.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/file.h"
#include "server/game_server.h"
#include "tests/support/shop_map.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/unit.h"

namespace {

GameServer* g_server = nullptr;
Player* g_customer = nullptr;
constexpr uint32_t kConnection = 1;
constexpr int32_t kMoney = 5000;
constexpr size_t kRequestBytes = 12;

constexpr uint8_t kCommands[] = {CM_MoveItem, CM_MoveItem, CM_MoveItem, CM_DropMoney, CM_EnterShop, CM_Buy,
                                 CM_Sell,     CM_CancelTrade, CM_LeaveShop, CM_AddMoney, CM_RestockShop};

// The customer's money and pack as every input finds them.
void ResetCustomer() {
    g_customer->money = kMoney;
    Unit* hero = g_customer->hero;
    if (!hero) return;
    if (!hero->pack) hero->pack = new ItemList;
    hero->pack->DeleteAll();
    for (const char* name : {"Potion Small Healing", "Iron Long Sword {tohit=2}", "Potion Small Mana"}) {
        if (Item* item = CreateItemFromName(name)) hero->pack->Add(item);
    }
    if (Item* empty = CreateItemFromName("Iron Long Sword")) {
        empty->count = 0;
        hero->pack->Add(empty);
    }
}

void Send(const uint8_t* r) {
    const uint8_t command = kCommands[r[0] % sizeof kCommands];
    // Mostly the customer's own id and hero; now and then a stranger's.
    const uint16_t sender = (r[1] & 7) == 7 ? static_cast<uint16_t>(0x4000 | kConnection)
                                            : static_cast<uint16_t>(g_customer->id);
    const uint16_t unit = (r[1] & 0x18) == 0x18 ? static_cast<uint16_t>(r[2] | r[3] << 8)
                                                : static_cast<uint16_t>(g_customer->hero ? g_customer->hero->id : 0);
    if (command == CM_MoveItem) {
        MsgItemOrder move;
        move.command = command;
        move.unitId = unit;
        move.fromKind = static_cast<uint8_t>(r[2] % 10);
        move.toKind = static_cast<uint8_t>(r[3] % 10);
        move.fromIndex = static_cast<int16_t>(r[4] | r[5] << 8);
        move.toIndex = static_cast<int16_t>(r[6] | r[7] << 8);
        move.amount = static_cast<uint16_t>(r[8] | r[9] << 8);
        move.sender = sender;
        g_server->HandleClientMessage(move);
    } else if (command == CM_DropMoney || command == CM_AddMoney || command == CM_RestockShop) {
        MsgParams params;
        params.command = command;
        params.value1 = static_cast<uint32_t>(r[4] | r[5] << 8 | r[6] << 16 | r[7] << 24);
        params.value2 = static_cast<uint32_t>(r[8] | r[9] << 8);
        params.sender = sender;
        g_server->HandleClientMessage(params);
    } else {
        MsgObjectId request;
        request.command = command;
        request.objectId = unit;
        request.sender = sender;
        g_server->HandleClientMessage(request);
    }
}

std::vector<uint8_t> SeedRun() {
    std::vector<uint8_t> run;
    auto add = [&run](uint8_t command, uint8_t fromKind, uint8_t toKind, int16_t from, int16_t to, uint16_t amount) {
        uint8_t r[kRequestBytes] = {command, 0, fromKind, toKind, static_cast<uint8_t>(from), static_cast<uint8_t>(from >> 8),
                                    static_cast<uint8_t>(to), static_cast<uint8_t>(to >> 8), static_cast<uint8_t>(amount),
                                    static_cast<uint8_t>(amount >> 8), 0, 0};
        run.insert(run.end(), r, r + kRequestBytes);
    };
    add(4, 0, 0, 0, 0, 0);      // enter
    add(0, 5, 4, 0, 0, 1);      // shelf 1 onto the counter
    add(1, 4, 2, 0, 0, 1);      // the counter's goods into the pack, unpaid
    add(2, 2, 4, 3, 1, 1);      // the stack of no pieces onto the counter
    add(2, 2, 4, 0, 2, 1);      // a potion onto the counter
    add(6, 0, 0, 0, 0, 0);      // sell
    add(5, 0, 0, 0, 0, 0);      // buy
    add(7, 0, 0, 0, 0, 0);      // clear
    add(3, 0, 0, 100, 0, 0);    // drop money
    add(8, 0, 0, 0, 0, 0);      // leave
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (fuzz::MakeServerFolder().empty()) std::abort();
    kit::WriteOutputFile("scenario/demo_shop.alm", kit::BuildMapFile(test_support::DemoShopMap(KESTRA_SOURCE_DIR)));
    g_server = new GameServer;
    std::atexit([] {
        delete g_server;
        g_server = nullptr;
    });
    g_server->mapLoader.sides = {2, 6, 1};
    if (g_server->Init(GameServer::kDedicated) != 0 || g_server->LoadMap("demo_shop.alm") != 0) std::abort();
    // What the server sends goes nowhere: no transport, no password.
    g_serverDriver.SetTransport(nullptr);
    g_serverDriver.CreateConnection(kConnection);
    g_serverDriver.Pump();
    MsgJoin join;
    join.command = CM_Join;
    join.sender = static_cast<uint16_t>(0x4000 | kConnection);
    join.joinValueA = join.joinValueB = 1;
    join.SetPlayerName("Ann");
    g_server->HandleClientMessage(join);
    g_customer = g_playerList ? g_playerList->FindByName("Ann") : nullptr;
    if (!g_customer || !g_server->CreateHero(g_customer, 25, 25, 25, 25, 1, 0)) std::abort();
    g_server->EnterMission(g_customer, true);
    // The runs are worth little unless the customer is at the shop.
    if (!g_customer->hero || !g_server->FindShopAt(g_customer->hero->position)) std::abort();
    if (const char* seeds = std::getenv("KESTRA_FUZZ_SEEDS")) {
        const std::vector<uint8_t> run = SeedRun();
        platform::WriteWholeFile(std::string(seeds) + "/shop-run", run.data(), run.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetCustomer();
    for (size_t at = 0; size - at >= kRequestBytes; at += kRequestBytes) Send(data + at);
    // Whatever the run left, the customer leaves the shop before the next.
    if (Unit* hero = g_customer->hero) {
        MsgObjectId leave;
        leave.command = CM_LeaveShop;
        leave.objectId = static_cast<uint16_t>(hero->id);
        leave.sender = static_cast<uint16_t>(g_customer->id);
        g_server->HandleClientMessage(leave);
    }
    g_server->FrameStep();
    return 0;
}
