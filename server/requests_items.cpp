// Item moves between a unit's body, its pack, the ground and a shop; money
// dropped on the ground; the running map sent in chunks; the hero uploaded
// from its file. Every index and position a client sends is checked against
// the container it names before anything leaves its place.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <tuple>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "server/game_server.h"
#include "server/requests.h"
#include "server/segment_reports.h"
#include "services/server_services.h"
#include "world/equipment.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/shop.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

constexpr uint32_t kPackChanged = 0x282000;
constexpr uint32_t kEquipmentChanged = 0x482000;
constexpr uint32_t kWeightChanged = 0x82000;
constexpr uint32_t kChunkBytes = 4096;
constexpr int kFirstShopKind = 4, kLastShopKind = 8;
constexpr int kSlots = 12;

bool IsShopKind(int kind) { return kind >= kFirstShopKind && kind <= kLastShopKind; }

int SlotClassBits(const Item* item) {
    const int cls = item->GetCodeClass();
    return cls < 3 ? 3 : 1 << (cls - 1);
}

// A cell the client named for a drop: kept when within two cells of the
// unit, otherwise the unit's own cell.
MapPos DropCell(const Unit* unit, uint16_t cell) {
    MapPos at = *unit->position;
    const int x = cell & 0xFF, y = cell >> 8;
    if (std::abs(x - unit->position->GetX()) <= 2 && std::abs(y - unit->position->GetY()) <= 2)
        at.Set(x, y, g_serverMap);
    return at;
}

// The player's values a hero file carries, which its reader takes into the
// player: copied out before the read and put back when the hero made from
// the file is refused.
using FileValues = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t, decltype(Player::knowledge)>;
auto FileValuesOf(Player& p) { return std::tie(p.money, p.kills, p.heroKills, p.statistic4, p.deaths, p.side, p.knowledge); }

}  // namespace

std::string MapFilePath(const std::string& name) {
    CResFile probe;
    if (probe.Open(name.c_str(), CFile::modeRead)) return name;
    return "Scenario\\" + name;
}

uint32_t MapFileChecksum(const std::string& name) {
    CResFile file;
    if (!file.Open(MapFilePath(name).c_str(), CFile::modeRead)) return 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
    bytes.resize(file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return WordChecksum(bytes);
}

void GameServer::HandleItemMove(MsgItemOrder& order) {
    if (order.sender & 0x4000) return;
    Unit* unit = FindOrderUnit(static_cast<int16_t>(order.sender), order.unitId);
    if (!unit || !unit->position) return;
    const int from = order.fromKind, to = order.toKind;
    const int amount = std::max<int>(order.amount, 1);
    // The ground and a map's shop are the running map's; the pack, the body
    // and the town's shop go with the unit.
    const bool mapShop = (IsShopKind(from) || IsShopKind(to)) && !ServerFields().singlePlayerShop;
    if ((from == 3 || to == 3 || mapShop) && !InRunningMission(order, unit)) return;

    if (IsShopKind(from) && IsShopKind(to)) {
        if (Shop* shop = FindShopAt(unit->position))
            shop->MoveItem(unit, from, order.fromIndex, to, order.toIndex, amount);
        return;
    }
    if (from == 3) {
        if (!g_serverMap || !g_serverMap->GetSackAt(*unit->position)) {
            ServerLogString("Invalid pickup order - no sack there.");
            return;
        }
        if (!unit->pack) unit->pack = new ItemList;
        unit->pack->insertIndex = std::max<int>(order.toIndex, 0);
        // A bare order kind is never carried out: a holding group does not
        // run its units' own orders, and the order's tile would be whatever
        // an earlier order left. The unit gets a group of its own, as for a
        // pick-up ordered on the map, and its own cell.
        Player* player = unit->owner;
        if (!g_serverAI || !player || !player->groups) return;
        NewGroupFor(player, unit);
        g_serverAI->OrderPickUpAt(unit, unit->position->GetX(), unit->position->GetY());
        return;
    }
    // The destination is checked before anything is taken: an item taken
    // for a place that cannot hold it would be lost.
    const bool toShop = to == kFirstShopKind;
    if ((to < 1 || to > 4) || (toShop && !FindShopAt(unit->position)) || (to == 3 && !g_world.sacks)) {
        RefuseRequest(order, "item destination kind " + std::to_string(to));
        return;
    }

    unit->changeMask = 0;
    uint32_t changed = 0, slots = 0;
    int rangeStart = 0, rangeLength = 0;
    Item* item = nullptr;
    const int packBefore = unit->pack ? unit->pack->GetCount() : 0;

    if (from == 2) {
        if (!unit->pack || order.fromIndex < 0 || order.fromIndex >= unit->pack->GetCount()) {
            RefuseRequest(order, "pack index " + std::to_string(order.fromIndex));
            return;
        }
        item = unit->pack->TakeAt(order.fromIndex, amount);
        if (item) changed |= kPackChanged;
    } else if (from == kFirstShopKind) {
        Shop* shop = FindShopAt(unit->position);
        if (!shop) return;
        item = shop->TakeFromCounter(unit, order.fromIndex, amount);
        if (!item) {
            RefuseRequest(order, "counter item " + std::to_string(order.fromIndex) +
                                     " is none of the customer's own goods (the shop's leave by a purchase)");
            return;
        }
    } else if (from == 1) {
        const int slot = order.fromIndex + 1;
        const int lastSlot = unit->IsHumanoid() ? kSlots : 2;
        if (slot < 1 || slot > lastSlot) {
            if (slot >= 3 && slot <= kSlots)
                ServerLogString("Error - Trying to takeoff armor from non humanoid");
            else
                RefuseRequest(order, "equipment slot " + std::to_string(slot));
            return;
        }
        Item* worn = nullptr;
        if (slot == 1)
            worn = unit->weapon;
        else if (slot == 2)
            worn = unit->shield;
        else if (Armor** s = static_cast<Humanoid*>(unit)->ArmorSlot(slot))
            worn = *s;
        if (worn) {
            item = unit->TakeOffItem(worn);
            if (item) {
                changed |= kEquipmentChanged;
                slots |= slot <= 2 ? 3u : 1u << (slot - 1);
            }
        }
    } else {
        RefuseRequest(order, "item source kind " + std::to_string(from));
        return;
    }
    if (!item) return;

    switch (to) {
        case 1: {
            if (!unit->pack) unit->pack = new ItemList;
            unit->pack->insertIndex = std::max<int>(order.fromIndex, 0);
            slots |= static_cast<uint32_t>(SlotClassBits(item));
            if (Item* displaced = unit->UseItem(item)) unit->pack->InsertAt(order.fromIndex, displaced);
            unit->pack->insertIndex = 10000;
            if (from == 2 && unit->pack->GetCount() == packBefore) {
                rangeStart = order.fromIndex;
                rangeLength = 1;
            }
            unit->AddWeight(0);
            changed |= kEquipmentChanged;
            break;
        }
        case 2: {
            if (!unit->pack) unit->pack = new ItemList;
            // A position past the pack appends.
            unit->pack->InsertAt(std::clamp<int>(order.toIndex, 0, unit->pack->GetCount()), item);
            unit->AddWeight(0);
            changed |= kPackChanged;
            break;
        }
        case 4: {
            item->owner = unit->owner;
            FindShopAt(unit->position)->PutOnCounter(unit, order.toIndex, item);
            changed |= kWeightChanged;
            break;
        }
        case 3: {
            auto* list = new ItemList;
            list->Add(item);
            if (!g_world.sacks->DropSackReported(DropCell(unit, static_cast<uint16_t>(order.toIndex)), list, 0, 0)) {
                // Not lost: into the pack, where a taken item can always go.
                if (Item* back = list->TakeFirst()) {
                    if (!unit->pack) unit->pack = new ItemList;
                    unit->pack->Add(back);
                    changed |= kPackChanged;
                }
                delete list;
            }
            unit->AddWeight(0);
            changed |= kWeightChanged;
            break;
        }
    }
    ReportUnitChange(unit, nullptr, changed | unit->changeMask, slots, rangeStart, rangeStart + rangeLength);
    SaveCharacter(unit);
}

void GameServer::HandleDropMoney(Player* player, MsgParams& params) {
    Unit* first = static_cast<Unit*>(player->units->GetFirst());
    if (!first || !first->position || !g_world.sacks || !InRunningMission(params, first)) return;
    const auto amount = static_cast<int32_t>(params.value1);
    if (amount <= 0 || amount > player->money) return;
    if (!g_world.sacks->DropSackReported(DropCell(first, static_cast<uint16_t>(params.value2 & 0xFFFF)), nullptr, amount, 0))
        return;
    player->money -= amount;
    SaveCharacter(first);
}

void GameServer::HandleMapChunk(Player* player, MsgParams& params) {
    MsgRecord& out = g_recordMessage;
    out.command = GM_FileChunk;
    out.SetFileName(MapFileName());
    out.offset = params.value1;
    out.totalSize = 0;
    out.length = 0;
    CResFile file;
    if (file.Open(MapFilePath(mapName).c_str(), CFile::modeRead)) {
        const uint64_t size = file.GetLength();
        out.totalSize = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
        if (params.value1 < size) {
            out.length = static_cast<uint32_t>(std::min<uint64_t>(kChunkBytes, size - params.value1));
            file.Seek(params.value1, CFile::begin);
            out.length = file.Read(out.data.data(), out.length);
        }
    }
    out.target = static_cast<uint16_t>(player->id);
    g_serverDriver.Send(out);
    SendNewSegmentTo(player);
}

std::string GameServer::MapFileName() const {
    const size_t slash = mapName.find_last_of("\\/");
    return slash == std::string::npos ? mapName : mapName.substr(slash + 1);
}

std::string GameServer::MapNameFor(const Player& player) const {
    const CBufferManager* c = g_serverDriver.FindByPlayer(static_cast<int16_t>(player.id));
    return c && c->IsLoopback() ? mapName : MapFileName();
}

void GameServer::DropUploadingPlayer(Player* player, uint32_t code) {
    ReportParams(GM_ConnectionNotice, code, 0, player);
    SendNewSegmentTo(player);
    // Only a record this connection's join made, with nothing in the world
    // yet, goes with the refused hero; a side the map plays, or a player
    // with units, stays as it was.
    if (player->isComputer || player->units->GetCount() > 0 || player->inMission) return;
    // The connection stays open but no longer speaks for this id: a later
    // player may be given it, and this connection's end must not end that
    // player's session.
    DetachPlayerConnections(player->id, nullptr);
    ReportParams(151, player->id, 0, nullptr);
    g_playerList->Remove(player);
    delete player;
    WriteStatusFile();
}

bool GameServer::KeepsHeroes() const { return multiplayer == 1 && noHeroFiles == 0; }

std::string GameServer::StoredHeroFile(const Player& player, std::string* lock) const {
    const std::string ids = std::to_string(player.heroId[0]) + "_" + std::to_string(player.heroId[1]);
    const bool account = !player.characterFolder.empty() && IsSafeCharacterFolder(player.characterFolder);
    const std::string folder = account ? CharacterFolderPath(player.characterFolder) + "/" : "";
    if (lock) *lock = account ? folder + "lockflag" : "";
    return account ? folder + ids + ".k2c" : platform::ResolvePath(ids + ".k2c");
}

void GameServer::HandleHeroUpload(Player* player, NetMessage& message) {
    auto& upload = static_cast<MsgBytes&>(message);
    if (player->hero) {
        ReportUnitChange(player->hero, player, kAllUnitFields, kFieldFilter, 0, 0);
        SendNewSegmentTo(player);
        return;
    }
    TakeHero(player, std::vector<uint8_t>(upload.bytes.begin(), upload.bytes.begin() + std::min(upload.count, MsgBytes::kMaxBytes)));
}

void GameServer::TakeHero(Player* player, std::vector<uint8_t> bytes) {
    const bool serverKeeps = KeepsHeroes();
    bool haveBytes = !serverKeeps;
    const std::string ids = std::to_string(player->heroId[0]) + "_" + std::to_string(player->heroId[1]);
    std::string lock;
    if (serverKeeps) {
        const std::string stored = StoredHeroFile(*player, &lock);
        if (lock.empty() || platform::Probe(lock) != platform::PathKind::File) {
            std::ifstream in(stored, std::ios::binary);
            if (in) {
                std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (file.size() > MsgBytes::kMaxBytes) {
                    ServerLogString("Hero file " + stored + " is larger than a message: not loaded");
                } else {
                    bytes = std::move(file);
                    haveBytes = true;
                }
            }
        } else {
            lock.clear();  // another session's flag: not ours to write or remove
        }
    }
    bool suspect = false;
    const FileValues before = FileValuesOf(*player);
    Unit* hero = haveBytes && heroFileReader ? heroFileReader(*this, player, bytes, suspect) : nullptr;
    if (!hero) {
        if (serverKeeps) {
            ServerLogString("Characters created outside this server are not accepted");
            DropUploadingPlayer(player, 11);
        } else {
            ServerLogString("Invalid character joined the game.");
            CreateHero(player, 25, 25, 25, 25, 1, 1);
            SendNewSegmentTo(player);
        }
        return;
    }
    if (mapLoaded && g_serverMap && (hero->experience < minHeroValue || hero->experience > maxHeroValue)) {
        ServerLogString("Character is out of XP range for this map");
        FileValuesOf(*player) = before;
        delete hero;
        DropUploadingPlayer(player, 14);
        return;
    }
    const uint32_t id = ObjectIdAllocate();
    if (id == 0) {
        ServerLogString("No free object id: the hero of " + player->name + " is not made");
        FileValuesOf(*player) = before;
        delete hero;
        return;
    }
    hero->id = static_cast<int32_t>(id);
    hero->owner = player;
    // Only a hero taken into play locks its account's files: a refused
    // upload leaves nothing behind that would refuse the real one.
    if (haveBytes && serverKeeps && !lock.empty()) {
        std::ofstream flag(lock, std::ios::trunc);
        flag << g_strServerList << "\n";
    }
    player->hero = hero;
    player->units->Add(hero);
    NewGroupFor(player, hero);
    ReportUnitChange(hero, player, kAllUnitFields, kFieldFilter, 0, 0);
    SendNewSegmentTo(player);
    if (suspect) {
        ReportParam146(5, player->id, nullptr);
        ServerLogString("Cheating detected! Player: " + player->name + " file: " + ids + ".k2c");
    }
}
