// The server's one entry for what a client asks: unit orders by kind, every
// other request by its command byte. A client only asks; each field it sends
// is checked here before the world is touched, and a refusal is logged by
// connection and field (RefusalLog keeps a flooding peer from filling it).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/static_data.h"
#include "server/connection_book.h"
#include "server/game_server.h"
#include "server/password_list.h"
#include "server/reports.h"
#include "server/requests.h"
#include "server/segment_reports.h"
#include "server/server_config.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/effect.h"
#include "world/inn.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/shop.h"
#include "world/spell_effect.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/ai_records.h"
#include "worldmap/diplomacy_table.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

// Indexed by the spell number a client puts in the low byte of a cast order; the value is the
// spell id handed to the spellbook. Number 5 gives id 24 and number 13 gives id 5, so neither the
// order nor the values may be tidied up. Entry 0 gives id 0, which HandleUnitOrder takes as no
// spell. HandleUnitOrder checks the number against kSpellSlots before it reads here.
const uint8_t g_spellSlotIds[kSpellSlots] = {0,  1,  2,  3,  4,  24, 20, 21, 26, 13, 12, 11, 10,
                                             5,  6,  7,  8,  25, 22, 23, 27, 19, 18, 17, 16};

namespace {

// Set in a sender value that names a connection and not yet a player; the low 14 bits (mask
// 0x3FFF) then hold the connection id. Player ids and connection ids share one field, so a player
// id must leave this bit clear.
constexpr uint16_t kConnectionMark = 0x4000;
// Counted after a trailing ".sav" is cut off, so a request may be four characters longer than
// this.
constexpr size_t kMaxSaveName = 32;
// Saves asked for over the network go here, apart from the server's own files.
constexpr const char* kSaveFolder = "saves";
// Bounds the word array in HandleDiplomacy, which is indexed by player id: entries exist for ids 0
// to 31.
constexpr int kMaxPlayerIds = 32;

bool IsConnectionSender(uint16_t sender) { return (sender & kConnectionMark) != 0; }

// For log lines only. Sender 0x4003 reads "connection 3", while 3 reads "player 3" with the name
// added when the list knows that id. A player who has already left is still logged, by number
// alone.
std::string SenderName(uint16_t sender) {
    if (IsConnectionSender(sender)) return "connection " + std::to_string(sender & 0x3FFF);
    if (g_playerList)
        if (const Player* p = g_playerList->FindById(static_cast<int16_t>(sender)))
            return "player " + std::to_string(sender) + " (" + p->name + ")";
    return "player " + std::to_string(sender);
}

// Takes null, and turns a token that is not a unit, such as a building, into null. Orders that
// need a unit as target can therefore test one pointer.
Unit* AsUnit(Token* t) { return t && t->IsUnit() ? static_cast<Unit*>(t) : nullptr; }

// Goes by the action alone, not by hit points: a unit at zero or below counts as living here until
// its action becomes kActionDead.
bool IsLiving(const Unit* u) { return u && u->action != Unit::kActionDead; }

// Calls f for the members the group had at the start. They are copied out first because f may
// change group->units, which would upset a running iterator. The copy holds bare pointers, so f
// must not delete a member that is still to come. A null group does nothing.
template <class F>
void ForEachMember(UnitGroup* group, F f) {
    if (!group) return;
    std::vector<Unit*> members;
    TokenIterator it;
    for (Token* t = it.First(group->units); t; t = it.Next()) members.push_back(static_cast<Unit*>(t));
    for (Unit* u : members) f(u);
}

}  // namespace


// Returns a group that is already owned and entered in the player's list; a null unit leaves it
// empty. The player must have a groups list, as that is not tested here.
UnitGroup* NewGroupFor(Player* player, Unit* unit) {
    UnitGroup* g = player->groups->NewGroup();
    g->owner = player;
    player->groups->Add(g);
    if (unit) g->AddUnit(unit);
    return g;
}

// ---------------------------------------------------------------- refusals

void RefusalLog::Refuse(uint16_t sender, const std::string& what) {
    // Counts each refusal, including those that never reach the log.
    ++total_;
    // The raw sender value is the key, so connection 5 (0x4005) and player 5 have separate
    // allowances. A linear search does, since the list holds only senders refused since the last
    // EndCycle.
    auto it = std::find_if(counts_.begin(), counts_.end(), [&](const auto& e) { return e.first == sender; });
    if (it == counts_.end()) {
        counts_.emplace_back(sender, Count{});
        it = counts_.end() - 1;
    }
    // Past the allowance only a number is kept, and EndCycle turns it into one line. One sender
    // can thus add at most kLinesPerCycle lines and a summary per cycle.
    if (it->second.lines < kLinesPerCycle) {
        ++it->second.lines;
        ServerLogString("Request refused from " + SenderName(sender) + ": " + what);
    } else {
        ++it->second.dropped;
    }
}

// Must run once per cycle: clearing the counts is what gives each sender a new allowance. Without
// it a sender that has used up its lines would stay unlogged. The grand total is left alone.
void RefusalLog::EndCycle() {
    for (const auto& [sender, count] : counts_)
        if (count.dropped > 0)
            ServerLogString("Request refused from " + SenderName(sender) + ": " + std::to_string(count.dropped) +
                            " more this cycle");
    counts_.clear();
}

// Puts the command number before the reason and goes through the per-sender allowance, unlike a
// direct ServerLogString call, which has no limit.
void GameServer::RefuseRequest(const NetMessage& message, const std::string& what) {
    refusals.Refuse(message.sender, "command " + std::to_string(message.command) + ": " + what);
}

// ---------------------------------------------------------------- lookups

Player* GameServer::FindOrderPlayer(int16_t playerId) {
    // An id that is not found is logged as an order error. Use it where the player is expected to
    // exist; callers for whom a missing player is ordinary look in g_playerList themselves.
    Player* p = g_playerList ? g_playerList->FindById(playerId) : nullptr;
    if (!p) ServerLogString("Order error: no such Player " + std::to_string(playerId));
    return p;
}

// Searches only the player's own units, which is the ownership check for orders: another player's
// unit id is simply not found. An unknown id is logged, but a dead unit gives null without a line,
// since an order may well cross with the unit's death.
Unit* GameServer::FindPlayerUnit(Player* player, uint16_t unitId) {
    if (!player) return nullptr;
    TokenIterator it;
    for (Token* t = it.First(player->units); t; t = it.Next()) {
        if (t->id != unitId) continue;
        Unit* u = static_cast<Unit*>(t);
        return IsLiving(u) ? u : nullptr;
    }
    ServerLogString("Order error: Player " + std::to_string(player->id) + " have no unit #" + std::to_string(unitId));
    return nullptr;
}

// Chains the two lookups. An unknown player is logged once, by FindOrderPlayer, because
// FindPlayerUnit returns at once on a null player.
Unit* GameServer::FindOrderUnit(int16_t playerId, uint16_t unitId) {
    return FindPlayerUnit(FindOrderPlayer(playerId), unitId);
}

Shop* GameServer::FindShopAt(const MapPos* position) {
    // The map decides: a single-player one trades in the town shop, a
    // network one in the shop the unit stands at.
    if (ServerFields().singlePlayerShop) return serverShop;
    // From here on the position decides. The result is null when no building stands there, and
    // also when the building is not a shop, because dynamic_cast then yields null.
    if (!position || !g_buildingList) return nullptr;
    return dynamic_cast<Shop*>(g_buildingList->FindAt(*position));
}

Inn* GameServer::FindInnAt(const MapPos* position) {
    if (!position) return nullptr;
    return Services().FindInnAt(position->GetIndex());
}

// Finds the connection by whichever id the sender value holds, so it works both before and after a
// player is admitted. A sender with no connection counts as remote.
bool GameServer::FromLoopback(const NetMessage& message) {
    const uint16_t sender = message.sender;
    CBufferManager* c = IsConnectionSender(sender) ? g_serverDriver.FindByConnectionId(sender & 0x3FFF)
                                                   : g_serverDriver.FindByPlayer(static_cast<int16_t>(sender));
    return c && c->IsLoopback();
}

// Writes the refusal itself, so a caller only has to return on false. Both tests are needed: one
// looks at the kind of game, the other at where the request came from.
bool GameServer::SinglePlayerRequest(const NetMessage& message, const std::string& what) {
    // A single-player map on a network server keeps these to the player on
    // this machine: money, goods and units at will are the campaign's, not
    // a remote peer's.
    if (multiplayer) {
        RefuseRequest(message, what + " asked for in a network game");
        return false;
    }
    if (!FromLoopback(message)) {
        RefuseRequest(message, what + " asked for by a remote player: single-player requests are the local player's");
        return false;
    }
    return true;
}

// The unit must not be null, but it may lack an owner, which counts as not being in the mission.
// The refusal is already logged when this returns false.
bool GameServer::InRunningMission(const NetMessage& message, const Unit* unit) {
    if (mapLoaded && unit->owner && unit->owner->inMission) return true;
    RefuseRequest(message, "unit #" + std::to_string(unit->id) + " is not in the running mission");
    return false;
}

void GameServer::SaveCharacter(Unit* unit) {
    // The file is the hero's, whichever of the player's units spent or
    // earned: a hired or summoned unit may head the list after a respawn.
    if (unit && unit->owner && unit->owner->hero) unit = unit->owner->hero;
    // A unit without an owner, or whose owner has no hero, is saved as itself; null saves nothing.
    if (unit) Services().SaveCharacter(unit);
}

int GameServer::SaveGameRequest(const std::string& fileName) {
    // A name, never a path: letters, digits, '_' and '-', and ".sav" at most.
    std::string base = fileName;
    // The ending is cut whatever its case and put back in lower case below, so "autumn",
    // "autumn.sav" and "autumn.SAV" all become "saves/autumn.sav". The length must exceed 4, so a
    // bare ".sav" stays whole and is then refused for its dot.
    if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".sav") == 0) base.resize(base.size() - 4);
    const bool plain = !base.empty() && base.size() <= kMaxSaveName &&
                       std::all_of(base.begin(), base.end(), [](char c) {
                           // The cast matters: isalnum is undefined for negative values, which a
                           // plain char from the network may hold. Dots and slashes fail the test,
                           // so the name cannot lead out of the save folder.
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
                       });
    if (!plain) {
        ServerLogString("Save refused: \"" + fileName + "\" is not a plain name of up to " +
                        std::to_string(kMaxSaveName) + " letters, digits, '_' or '-'");
        return 0;
    }
    // Comes before SaveGame so that the folder is there for the first save.
    platform::MakeDirectories(platform::ResolvePath(kSaveFolder));
    lastSaveName = std::string(kSaveFolder) + "/" + base + ".sav";
    SaveGame(lastSaveName);
    // 1 says that the name was accepted and SaveGame was called; it does not say that the file was
    // written.
    return 1;
}

// Fills the shared g_textMessage, setting command, value, text and target on each call so that
// nothing from an earlier message goes out. A null player is ignored.
void GameServer::SendMapChecksum(Player* player) {
    if (!player) return;
    g_textMessage.command = GM_MapCheck;
    // Before a map runs there is no file to check: the empty name tells the
    // client to wait, and the offer follows when the map loads.
    player->awaitsMapCheck = !mapLoaded;
    g_textMessage.value = mapLoaded ? g_mapChecksum : 0;
    g_textMessage.SetText(mapLoaded ? MapFileName() : std::string());
    g_textMessage.target = static_cast<uint16_t>(player->id);
    g_serverDriver.Send(g_textMessage);
}

// ---------------------------------------------------------------- dispatcher

void GameServer::HandleClientMessage(NetMessage& message) {
    // An installed handler takes the message whole; the built-in dispatch below does not run after
    // it.
    if (clientMessageHandler) {
        clientMessageHandler(*this, message);
        return;
    }
    DispatchRequest(message);
}

void GameServer::DispatchRequest(NetMessage& message) {
    // The kind is tested before the command because these messages are unit orders, with their own
    // layout and their own switch. What remains is told apart by the command byte alone. The
    // static_casts below check nothing at run time, so a new case must cast to the message type
    // that belongs to its command.
    if (message.kind >= 1 && message.kind <= 3) {
        HandleUnitOrder(static_cast<MsgUnitOrder&>(message));
        return;
    }
    const int16_t sender = static_cast<int16_t>(message.sender);
    // Two ways to find the sending player, both null for a sender that is still only a connection.
    // This one is silent on an unknown id; orderPlayer below logs it as an order error.
    auto thePlayer = [&]() -> Player* {
        return g_playerList && !IsConnectionSender(message.sender) ? g_playerList->FindById(sender) : nullptr;
    };
    auto orderPlayer = [&]() -> Player* { return IsConnectionSender(message.sender) ? nullptr : FindOrderPlayer(sender); };

    switch (message.command) {
        case CM_Join: {
            if (!IsConnectionSender(message.sender)) {
                RefuseRequest(message, "a second join from an admitted player");
                return;
            }
            CBufferManager* c = g_serverDriver.FindByConnectionId(message.sender & 0x3FFF);
            // A connection that is already gone is dropped without a word. One that still owes its
            // password must send CM_Password first, and only then the join.
            if (!c || ServerConnectionBook::NeedsPassword(*c)) {
                if (c) RefuseRequest(message, "join before the password");
                return;
            }
            auto& join = static_cast<MsgJoin&>(message);
            // The name is a fixed array filled by the client and may come without an end. Forcing
            // a zero into the last byte keeps the std::string built from it inside the array.
            join.playerName[sizeof join.playerName - 1] = 0;
            AdmitClient(join.joinValueA, join.joinValueB, std::string(join.playerName), c, join.joinFlags);
            return;
        }
        case CM_Password:
            HandlePassword(message);
            return;
        case CM_EnterMission:
            if (Player* p = thePlayer()) {
                // Refused only when all three hold: a network game, the player in the mission, and
                // the world already sent to that player. Outside a network game a repeated entry
                // goes through.
                if (multiplayer && p->inMission && worldSent_.count(p->id)) {
                    RefuseRequest(message, "a mission entry for a player already in the mission");
                    return;
                }
                EnterMission(p, static_cast<MsgParams&>(message).value1 == 0);
            }
            return;
        case CM_StopReports:
            if (Player* p = orderPlayer()) p->receivesReports = 0;
            return;
        case CM_SaveGame: {
            // A game is the host's to save, whatever map it plays: a remote
            // player could fill the server's disk or write over another game.
            if (!FromLoopback(message)) {
                RefuseRequest(message, "save from a player who is not the host");
                return;
            }
            // SaveGameRequest logs the offending name; the refusal here adds who sent it.
            if (!SaveGameRequest(std::string(static_cast<MsgText&>(message).Text())))
                RefuseRequest(message, "save name that is not a plain name");
            return;
        }
        case CM_LoadGame:
            ServerLogString("Loading not suppported now.");
            return;
        case CM_Shutdown:
            ServerLogString("Client request shutdown.");
            return;
        case CM_MoveItem:
            HandleItemMove(static_cast<MsgItemOrder&>(message));
            return;
        case CM_DropMoney: {
            if (Player* p = orderPlayer()) HandleDropMoney(p, static_cast<MsgParams&>(message));
            return;
        }
        // The five shop commands share one path: the sender's own living unit, then the mission
        // check, then the shop. The mission check is skipped when the map trades in the town shop,
        // where FindShopAt does not look at the unit's position either.
        case CM_EnterShop:
        case CM_Buy:
        case CM_Sell:
        case CM_CancelTrade:
        case CM_LeaveShop: {
            if (IsConnectionSender(message.sender)) return;
            Unit* u = FindOrderUnit(sender, static_cast<MsgObjectId&>(message).objectId);
            if (!u || (!ServerFields().singlePlayerShop && !InRunningMission(message, u))) return;
            Shop* shop = FindShopAt(u->position);
            if (!shop) return;
            switch (message.command) {
                case CM_EnterShop:
                    u->CancelItemSpell();
                    // The cell is packed with y in the high byte and x in the low byte: x 10, y 3
                    // gives 3 * 256 + 10 = 778. The inn visit below packs it the same way, so a
                    // change here must be made there too.
                    if (u->owner && u->position)
                        u->owner->returnPoint = static_cast<uint16_t>(u->position->GetY() * 256 + u->position->GetX());
                    shop->AddCustomer(u);
                    break;
                case CM_Buy:
                    // Each trade is followed by a save of the hero, so that the stored character
                    // keeps up with the goods and money that changed hands.
                    shop->Buy(u);
                    SaveCharacter(u);
                    break;
                case CM_Sell:
                    shop->Sell(u);
                    SaveCharacter(u);
                    break;
                case CM_CancelTrade:
                    shop->ClearCounter(u);
                    break;
                // Only CM_LeaveShop gets here. The counter is cleared while the unit is still a
                // customer, and the customer is removed after that.
                default:
                    shop->ClearCounter(u);
                    shop->RemoveCustomer(u);
                    break;
            }
            return;
        }
        case CM_InnVisit:
        case CM_InnRequest: {
            if (IsConnectionSender(message.sender)) return;
            // The two inn commands carry the unit id in different fields. A visit has it in
            // objectId; a request has it in the low 16 bits of value1, and keeps value2 for what
            // is asked of the inn.
            const uint16_t unitId = message.command == CM_InnVisit
                                        ? static_cast<MsgObjectId&>(message).objectId
                                        : static_cast<uint16_t>(static_cast<MsgParams&>(message).value1 & 0xFFFF);
            Unit* u = FindOrderUnit(sender, unitId);
            if (!u || !InRunningMission(message, u)) return;
            Inn* inn = FindInnAt(u->position);
            if (!inn) return;
            if (message.command == CM_InnVisit) {
                u->CancelItemSpell();
                if (u->owner && u->position)
                    u->owner->returnPoint = static_cast<uint16_t>(u->position->GetY() * 256 + u->position->GetX());
                inn->Enter(u);
            } else {
                inn->HandleRequest(u, static_cast<MsgParams&>(message).value2);
            }
            return;
        }
        case CM_MapChecksum:
            if (Player* p = thePlayer()) SendMapChecksum(p);
            return;
        case CM_MapFileRequest:
            if (Player* p = orderPlayer()) HandleMapChunk(p, static_cast<MsgParams&>(message));
            return;
        case CM_AddMoney:
            if (!SinglePlayerRequest(message, "money")) return;
            // The amount is read as signed, so a request can also take money away: 0xFFFFFF9C is
            // -100.
            if (Player* p = orderPlayer()) p->AddMoney(static_cast<int32_t>(static_cast<MsgParams&>(message).value1), 1);
            return;
        case CM_RestockShop:
            if (SinglePlayerRequest(message, "a restock") && serverShop) serverShop->Restock();
            return;
        case CM_Diplomacy:
            HandleDiplomacy(message);
            return;
        case CM_PlayerOption:
            // HandlePlayerOption relies on this check: its formation case uses g_serverAI
            // directly.
            if (!g_serverAI) return;
            if (Player* p = orderPlayer()) HandlePlayerOption(p, static_cast<MsgParams&>(message));
            return;
        case CM_HeroSettings: {
            Player* p = orderPlayer();
            if (!p) return;
            // Raised here the hero would stay among the dead, off the map,
            // with the mission lost: a fallen hero comes back only by 75.
            if (p->hero && (p->hero->hitPoints <= 0 || p->hero->action == Unit::kActionDead)) {
                RefuseRequest(message, "a hero for a player whose hero has fallen (it returns by request 75)");
                return;
            }
            // A server that keeps heroes never makes a new one over the one
            // it keeps: a player whose stored hero is there gets it back.
            if (!p->hero && KeepsHeroes() && platform::Probe(StoredHeroFile(*p)) == platform::PathKind::File) {
                ServerLogString("Player " + p->name + " asked for a new hero: the one this server keeps is taken");
                TakeHero(p, {});
                return;
            }
            auto& params = static_cast<MsgParams&>(message);
            // Null means that the rules have no such hero, and nothing is sent or saved. On
            // success the player is sent the new segment first, and then the character is stored.
            if (Unit* hero = CreateHero(p, params.Byte(0), params.Byte(1), params.Byte(2), params.Byte(3),
                                        params.Byte(4), params.Byte(5))) {
                SendNewSegmentTo(p);
                SaveCharacter(hero);
            } else {
                RefuseRequest(message, "a hero of sphere " + std::to_string(params.Byte(4)) + " and look " +
                                           std::to_string(params.Byte(5)) + " the rules do not have");
            }
            return;
        }
        case CM_HireUnit:
            if (SinglePlayerRequest(message, "a hire"))
                if (Player* p = thePlayer()) HandleHire(p, message);
            return;
        case CM_UnitsRequest:
            if (Player* p = thePlayer()) reports::ReportPlayerUnits(p);
            return;
        case CM_FallenHero:
            if (Player* p = orderPlayer())
                if (p->hero && p->hero->hitPoints <= -40) p->respawnRequested = 1;
            return;
        case CM_Chat:
            HandleChat(message);
            return;
        case CM_ConsoleText: {
            CBufferManager* c = IsConnectionSender(message.sender) ? nullptr : g_serverDriver.FindByPlayer(sender);
            Player* p = thePlayer();
            // Either the local player or an admitted one may speak. A sender that is still only a
            // connection fails both tests, as both lookups give null for it.
            if (!(c && c->IsLoopback()) && !(p && p->admitted)) {
                RefuseRequest(message, "console text from a connection that is not admitted");
                return;
            }
            auto& text = static_cast<MsgText&>(message);
            for (Player* q : g_playerList ? g_playerList->Players() : std::vector<Player*>{}) {
                if (!q->admitted || q->isComputer) continue;
                // The incoming message is sent on as it is, with only the target rewritten for
                // each recipient. Admitted human players get it, the sender among them.
                text.target = static_cast<uint16_t>(q->id);
                g_serverDriver.Send(text);
            }
            return;
        }
        case CM_HeroUpload:
            if (Player* p = orderPlayer()) HandleHeroUpload(p, message);
            return;
        default:
            return;
    }
}

void GameServer::HandlePassword(NetMessage& message) {
    if (!IsConnectionSender(message.sender)) {
        RefuseRequest(message, "a password from an admitted player");
        return;
    }
    CBufferManager* c = g_serverDriver.FindByConnectionId(message.sender & 0x3FFF);
    if (!c) return;
    const std::string text(static_cast<MsgText&>(message).Text());
    // The text is the account name, a byte 1 and then the rest. Only the part before the mark goes
    // into the log lines; without a mark the whole text counts as the name.
    const std::string account = text.substr(0, text.find('\x01'));
    const std::string who = "account " + account + " from " + c->GetAddress();
    const uint32_t now = platform::TimeMs();
    uint32_t wait = 0;
    // A guesser gets a few tries a minute; its further logins are not checked.
    if (!loginGuard.MayTry(c->GetAddress(), now, g_serverSettings.loginfailures, wait)) {
        ServerLogString("Login of " + who + " refused unchecked: " + std::to_string(g_serverSettings.loginfailures) +
                        " failed logins from there within a minute");
        RejectConnection(c, 0, "Too many failed logins. Try again in " + std::to_string(wait) + " s.");
        return;
    }
    if (!g_passwordList.Check(text)) {
        loginGuard.Failed(c->GetAddress(), now);
        ServerLogString("Password refused for " + who);
        RejectConnection(c, 0, "Incorrect password");
        return;
    }
    // Reached only after the password passed. The account name is stored on the connection, where
    // it can be read after this message is gone.
    SendHello(c);
    const size_t mark = text.find('\x01');
    ServerConnectionBook::SetAccountName(*c, text.substr(0, mark));
}

void GameServer::HandleDiplomacy(NetMessage& message) {
    if (!g_serverAI || IsConnectionSender(message.sender) || !g_playerList) return;
    Player* p = g_playerList->FindById(static_cast<int16_t>(message.sender));
    if (!p) return;
    const auto& list = static_cast<MsgWordList&>(message);
    // The list holds one word per player id, so its count is also the first id it does not cover.
    // With a count of 5, players 0 to 4 are looked at and the others keep their entries.
    const uint32_t n = std::min<uint32_t>(list.count, kMaxPlayerIds);
    uint16_t words[kMaxPlayerIds] = {};
    std::copy(list.words.begin(), list.words.begin() + n, words);
    DiplomacyTable& table = g_serverAI->diplomacyTable;
    for (Player* q : g_playerList->Players()) {
        if (q->id < 0 || static_cast<uint32_t>(q->id) >= n) continue;
        // The mask 0x17 keeps bits 0, 1, 2 and 4 and drops whatever else the client sent. An entry
        // that is already as wanted is skipped, so an unchanged list causes no reports.
        const uint8_t wanted = static_cast<uint8_t>(words[q->id] & 0x17);
        const uint8_t old = table.Entry(p->id, q->id);
        if (wanted == old) continue;
        table.SetEntry(p->id, q->id, wanted);
        // The entry is the sender's stance towards q, and shared vision works in that direction:
        // the sender's scanMask is added to q's visionMask, or taken out of it. The sender's hero
        // is reported to q only when the bit really changed, so switching another bit does not
        // send the hero again.
        if (wanted & DiplomacyTable::kSharedVision) {
            q->visionMask = static_cast<uint16_t>(q->visionMask | p->scanMask);
            if (!(old & DiplomacyTable::kSharedVision) && p->hero)
                ReportUnitChange(p->hero, q, 0xa35fffff, kFieldFilter, 0, 0);
        } else {
            q->visionMask = static_cast<uint16_t>(q->visionMask & ~p->scanMask);
            if ((old & DiplomacyTable::kSharedVision) && p->hero) ReportUnitChange(p->hero, q, 0x400000, kFieldFilter, 0, 0);
        }
        ReportDiplomacy(q);
    }
}

void GameServer::HandlePlayerOption(Player* player, MsgParams& params) {
    switch (params.value1) {
        case 1: {
            // The retreat threshold: 0, 10 or 30 percent of the hit points.
            const int t = params.value2 == 1 ? 10 : params.value2 == 2 ? 30 : 0;
            if (!g_serverAI) return;
            g_serverAI->SetUpperHpPercent(0, 2 * t, 3 * t, player);
            g_serverAI->SetLowerHpPercent(t, t, t, player);
            return;
        }
        case 2: {
            // The client's numbering differs from the formation's: 0 stays 0, 2 becomes 1, and
            // each other value becomes 2.
            const int f = params.value2 == 0 ? 0 : params.value2 == 2 ? 1 : 2;
            g_serverAI->SetGroupFormation(player, f);
            return;
        }
        case 3:
            player->groupSettings->bytes[GroupSettings::kSpellSwitches] = static_cast<uint8_t>(params.value2 & 0xFF);
            return;
        case 4: {
            // value2 holds two things, the unit id in the low 16 bits and the spell in the high
            // 16. 0x00050012 means spell 5 for unit 18.
            Unit* u = FindOrderUnit(player->id, static_cast<uint16_t>(params.value2 & 0xFFFF));
            if (!u || !u->aiState) return;
            const uint32_t s = params.value2 >> 16;
            // The spell is stored in one byte, so a larger number is dropped here rather than cut
            // down to a different spell.
            if (s > 0xFF) return;
            uint8_t& autoSpell = u->aiState->preferredSpell;
            // Works as a switch: asking for the spell that is already set turns it off (0), and
            // asking for another one replaces it.
            autoSpell = autoSpell == s ? 0 : static_cast<uint8_t>(s);
            ReportUnitChange(u, u->owner, 0x100000, kFieldFilter, 0, 0);
            return;
        }
        case 128:
            if (g_serverAI) g_serverAI->HandleDebugKey(player, static_cast<int>(params.value2));
            return;
        default:
            ServerLogString("Request to set unknown parameter " + std::to_string(params.value1) + " unprocessed");
            return;
    }
}

void GameServer::HandleHire(Player* player, NetMessage& message) {
    auto& text = static_cast<MsgText&>(message);
    const int rows = g_staticData.GetRowCount(CStaticData::Humans);
    // The type is a row of the Humans table, from 1 up to the last; row 0 cannot be hired. A hero
    // is required because the new unit is placed near it.
    if (!player->hero || text.value < 1 || static_cast<int>(text.value) >= rows) {
        RefuseRequest(message, "hire of human type " + std::to_string(text.value));
        return;
    }
    const TableLine* row = g_staticData.GetRow(CStaticData::Humans, static_cast<int>(text.value));
    if (!row) return;
    if (Unit* u = CreateUnitNear(row->name, player->hero, 1)) {
        // The client's text becomes the unit's name. It is set after the unit is created, so the
        // report of all fields has to follow it to carry the name.
        u->name = std::string(text.Text());
        ReportUnitChange(u, u->owner, kAllUnitFields, kFieldFilter, 0, 0);
    }
}

// ---------------------------------------------------------------- unit orders

void GameServer::HandleUnitOrder(MsgUnitOrder& order) {
    // An order without units stops here, which is what allows unitIds[0] to be read next.
    if (!g_serverAI || order.count == 0 || IsConnectionSender(order.sender)) return;
    const int16_t sender = static_cast<int16_t>(order.sender);
    // The first unit decides for the whole order: it must be the sender's, living, in the running
    // mission and on the map, or nothing happens. Later units that fail are only left out.
    Unit* first = FindOrderUnit(sender, order.unitIds[0]);
    if (!first) return;
    Player* player = first->owner;
    if (!player || !player->groups || !InRunningMission(order, first)) return;
    // Off the map (in a shop, not placed on this map) a unit walks nowhere.
    if (first->IsOffMap() || !first->position) {
        RefuseRequest(order, "unit #" + std::to_string(first->id) + " is not on the map");
        return;
    }

    UnitGroup* group = player->groups->NewGroup();
    group->owner = player;
    group->AddUnit(first);
    first->CancelItemSpell();
    Unit* last = first;
    // The count comes from the client, while unitIds has room for kMaxUnits; without the limit the
    // loop could read past the array.
    const int count = std::min<int>(order.count, MsgUnitOrder::kMaxUnits);
    for (int i = 1; i < count; ++i) {
        // After the loop, last stands for the final id in the list and is null when that id could
        // not be used, even if earlier units joined the group. Orders carried out by a single unit
        // go to it, so each of them tests it first.
        last = FindPlayerUnit(player, order.unitIds[static_cast<size_t>(i)]);
        if (last && (last->IsOffMap() || !last->position)) last = nullptr;
        if (!last) continue;
        group->AddUnit(last);
        last->CancelItemSpell();
    }
    player->groups->Add(group);

    // Only the low byte of each coordinate counts, giving cells 0 to 255: 0x0120 becomes 32.
    const int x = order.x & 0xFF, y = order.y & 0xFF;
    Token* target = nullptr;
    if (order.kind == 3) {
        // Units are searched before buildings, so a unit wins if both lists know the id. An id in
        // neither ends the order.
        target = g_unitList ? g_unitList->FindById(order.targetId) : nullptr;
        if (!target && g_buildingList) target = g_buildingList->FindById(order.targetId);
        if (!target) return;
    }
    // Null when the target is a building, which makes attack, defend and the casts at a unit do
    // nothing for it.
    Unit* targetUnit = AsUnit(target);

    Spell* castSpell = nullptr;
    if (order.command == CM_CastAtUnit || order.command == CM_CastAtCell) {
        const uint8_t number = static_cast<uint8_t>(order.param & 0xFF);
        if (number >= kSpellSlots) {
            RefuseRequest(order, "spell number " + std::to_string(number));
            return;
        }
        const uint8_t spellId = g_spellSlotIds[number];
        // The slot number is replaced by the spell id and the high byte is kept: 0x0105 becomes
        // 0x0118, since slot 5 holds spell 24.
        order.param = static_cast<uint16_t>((order.param & 0xFF00) | spellId);
        if (spellId != 0)
            ForEachMember(group, [&](Unit* u) {
                if (!u->spellbook) return;
                // Each member selects the spell from its own book, and one that lacks it is left
                // with a null castSpell. The shared castSpell keeps the last spell found, and
                // stays null if no member has it.
                u->castSpell = u->spellbook->SelectSpell(spellId);
                if (u->castSpell) castSpell = u->castSpell;
            });
    }

    switch (order.command) {
        case CM_StandGround: g_serverAI->GroupStandGround(group); break;
        case CM_CollectLoot:
            if (last) g_serverAI->OrderCollectLoot(last);
            break;
        case CM_Flee: g_serverAI->GroupFlee(group); break;
        case CM_Move: g_serverAI->GroupMove(group, x, y); break;
        case CM_Guard: g_serverAI->GroupGuard(group, 0); break;
        case CM_Hold: g_serverAI->GroupHold(group); break;
        case CM_Attack:
            if (targetUnit) g_serverAI->GroupAttackUnit(group, targetUnit);
            break;
        case CM_Swarm: g_serverAI->CommandGroupMove(group, x, y); break;
        case CM_Defend:
            if (targetUnit) g_serverAI->GroupAssist(group, targetUnit, 0);
            break;
        case CM_DefendLocation:
            ServerLogString("defend location comes");
            g_serverAI->GroupMove(group, x, y);
            break;
        case CM_Patrol: g_serverAI->GroupPatrol(group, x, y); break;
        case CM_CastAtUnit:
            if (targetUnit) g_serverAI->GroupAttack(group, targetUnit, castSpell);
            break;
        case CM_CastAtCell:
            // Needs a spell that some member could select and that can be aimed at an area;
            // otherwise the order is dropped.
            if (castSpell && castSpell->IsAreaTargeted()) g_serverAI->GroupCastAt(group, x, y, castSpell);
            break;
        case CM_PickUp: {
            if (!last) break;
            if (!g_serverMap || !g_serverMap->GetSackAt(x, y)) {
                ServerLogString("Sack not found at " + std::to_string(x) + "," + std::to_string(y));
                break;
            }
            // For this command targetId is no object but the place in the pack where the find
            // should go. It is set before the order, so that it is there when the unit reaches the
            // sack.
            if (last->pack) last->pack->insertIndex = static_cast<int16_t>(order.targetId);
            g_serverAI->OrderPickUpAt(last, x, y);
            break;
        }
        case CM_EnterBuilding: {
            if (!last) break;
            Token* building = g_buildingList ? g_buildingList->FindById(order.targetId) : nullptr;
            if (!building) {
                ServerLogString("No building #" + std::to_string(order.targetId));
                break;
            }
            g_serverAI->OrderGoToObject(last, building);
            break;
        }
        case CM_ItemSpellAtUnit:
        case CM_ItemSpellAtCell: {
            if (!last || !last->pack) break;
            const int position = order.param;
            // The index comes from the client and must lie inside the pack: with 4 entries, 0 to 3
            // pass.
            if (position >= last->pack->GetCount()) {
                RefuseRequest(order, "pack index " + std::to_string(position) + " past the pack");
                break;
            }
            // One piece leaves the pack here and must end up in one of two places: in castItem
            // while an order uses it, or back at the same position. A new way out of this case has
            // to do one or the other, or the piece is lost.
            Item* piece = last->pack->TakeAt(position, 1);
            if (!piece) break;
            Spell* spell = NewSpellOfCastItem(*piece);
            // An item that gives no spell goes straight back, before castItem or castSpell has
            // been touched.
            if (!spell) {
                last->pack->InsertAt(position, piece);
                break;
            }
            last->castItem = piece;
            last->castSpell = spell;
            if (order.command == CM_ItemSpellAtUnit && targetUnit) {
                g_serverAI->GroupAttack(group, targetUnit, spell);
            } else if (order.command == CM_ItemSpellAtCell && spell->IsAreaTargeted()) {
                g_serverAI->GroupCastAt(group, x, y, spell);
            } else {
                // No order will use the piece: held out of the pack it would
                // be missing from the hero's file.
                last->pack->InsertAt(position, piece);
                last->castItem = nullptr;
                // Cleared along with castItem because the spell is deleted next, and the unit must
                // not keep a pointer to it. When an order was given, the spell is left alive for
                // it.
                last->castSpell = nullptr;
                delete spell;
            }
            break;
        }
        default:
            break;
    }
}
