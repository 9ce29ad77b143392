// A connection becomes a player (the join), gets a hero (made from the
// character generator's choices) and enters the mission (placed on the map
// and told what it may see, in a fixed order the client relies on).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "net/messages.h"
#include "resources/random.h"
#include "server/connection_book.h"
#include "server/game_server.h"
#include "server/reports.h"
#include "server/requests.h"
#include "server/segment_reports.h"
#include "server/server_config.h"
#include "server/server_log.h"
#include "services/server_services.h"
#include "world/humanoid.h"
#include "world/spell_effect.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/ai_records.h"
#include "worldmap/diplomacy_table.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

// Colours run from 1 to this number, and 0 in a join request means that none was asked for. The
// value also has to stay below 32, since AdmitClient keeps one bit per colour in a 32-bit mask.
constexpr int kMaxColour = 16;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Packs four bytes into the value: id, map number, colour less one, and the flags on top. For a
// new human player with id 5, map number 3 and colour 4 that is 0x02030305. The colour has to be
// set before the call, as colours 1 to 16 travel as 0 to 15.
void SendPlayerNotice(Player* player, bool isNew, uint16_t target) {
    g_textMessage.command = GM_ReportNewPlayer;
    g_textMessage.SetText(player->name);
    // A flag of 2 is a human player, as the diplomacy table has it.
    const uint32_t flags = (isNew ? 2u : 0u) | (player->isComputer == 1 ? 1u : 0u);
    g_textMessage.value = static_cast<uint32_t>(player->id & 0xFF) | (static_cast<uint32_t>(player->mapNumber & 0xFF) << 8) |
                          (static_cast<uint32_t>((player->colour - 1) & 0xFF) << 16) | (flags << 24);
    g_textMessage.target = target;
    g_serverDriver.Send(g_textMessage);
}

// Null when there is no player list or nobody in it is named Self, so callers have to test the
// result.
Player* SelfPlayer() { return g_playerList ? g_playerList->FindByName("Self") : nullptr; }

// Takes the mask's bits out of every token's seenBy and leaves the other players' bits alone:
// 0x0007 with mask 0x0002 becomes 0x0005. A null list is skipped.
void ClearSeenBy(TokenList* list, uint16_t mask) {
    if (!list) return;
    TokenIterator it;
    for (Token* t = it.First(list); t; t = it.Next()) t->seenBy = static_cast<uint16_t>(t->seenBy & ~mask);
}

}  // namespace

// Cuts the tie between a player and his connections by setting their player id to 0; it does not
// close them. The connection passed as keep stays tied, and a null keep unties them all.
void DetachPlayerConnections(int16_t playerId, const CBufferManager* keep) {
    for (CBufferManager* c : g_serverDriver.ActiveConnections())
        if (c != keep && c->GetPlayerId() == playerId) c->SetPlayerId(0);
}

// The added 0.5 and the cast round the cost to the nearest whole number. Points 1 to 3 therefore
// cost 0, a value of 4 costs 1, 25 costs 10 and 50 costs 329. The cap is applied while the number
// is still a double, because converting a double too large for an int is undefined.
int StatPointCost(int n) {
    if (n <= 0) return 0;
    // From 163 on the cost does not fit an int; capped, four costs still
    // add up without overflow and every one of them is over the budget.
    constexpr int kCap = std::numeric_limits<int>::max() / 4;
    return static_cast<int>(std::min(std::pow(1.15, n - 1) * 0.349 + 0.5, static_cast<double>(kCap)));
}

// ---------------------------------------------------------------- the join

void GameServer::AdmitClient(uint32_t joinValueA, uint32_t joinValueB, std::string name, CBufferManager* connection,
                             uint32_t joinFlags) {
    // The checks that can refuse a join come before the connection is given a player id and before
    // a returning player's fields are touched. Keep new checks above that point, so that a refused
    // client changes nothing for the player whose name it used.
    if (!connection || !g_playerList) return;
    if (name.empty()) {
        ServerLogString("Illegal player " + name + " ID:" + std::to_string(joinValueA) + ". Client rejected.");
        RejectConnection(connection, 1, "Your name too short. At least 1 letter required.");
        return;
    }
    if (HasControlCharacters(name)) {
        ServerLogString("Illegal player " + name + " ID:" + std::to_string(joinValueA) +
                        ": control characters in the name. Client rejected.");
        RejectConnection(connection, 1, "Your name holds characters that cannot be shown.");
        return;
    }
    // The single-player rules are the local player's: a remote connection to
    // a single-player map is admitted as in a network game.
    const bool localRules = !multiplayer && connection->IsLoopback();
    // The local client may call itself Self whatever the first player is named. Taking over that
    // player's name lets the search below find him and treat the join as a return.
    if (localRules && name == "Self" && g_playerList->GetFirst()) name = g_playerList->GetFirst()->name;

    // A ban holds whatever letter case the name is typed in.
    const std::string bare = Lower(name.substr(0, name.find('|')));
    // The entry is compared with the part of the name before the first '|', both in lower case, so
    // an entry "BOB" stops "Bob|x" as well as "bob". A name without '|' is compared whole.
    for (const std::string& banned : g_serverSettings.bannedPlayers)
        if (Lower(banned) == bare) {
            ServerLogString("Player " + name + " rejected (banned name)");
            RejectConnection(connection, 2, "Restricted name. Try different.");
            return;
        }
    // Address patterns are tried only on a TCP transport. The client gets the same text as for a
    // banned name, and only the log tells the two cases apart.
    BlockTransport* transport = g_serverDriver.GetTransport();
    if (transport && transport->GetConnectionType() == kProviderTcp)
        for (const std::string& pattern : g_serverSettings.bannedIps)
            if (MatchAddressPattern(connection->GetAddress(), pattern)) {
                ServerLogString("Player " + name + " rejected (banned IP address)");
                RejectConnection(connection, 2, "Restricted name. Try different.");
                return;
            }

    // An empty account name switches off both account tests in the loop below and leaves
    // characterFolder as it is at the end.
    const std::string account = ServerConnectionBook::GetAccountName(*connection);
    Player* returning = nullptr;
    // Looks for three things in one pass: a player of the same name to return to, a name that is
    // in use, and another character of the same account. For each player the name is tested first,
    // so someone coming back under his own name and account is not refused for already having a
    // character.
    for (Player* p : g_playerList->Players()) {
        if (p->name == name) {
            // A side the map plays has no account and no connection of its own.
            if (p->isComputer && multiplayer) {
                ServerLogString("Player " + name + " rejected (the name of a computer player)");
                RejectConnection(connection, 3, "This name already used. Try different.");
                return;
            }
            // Both join values must equal the pair stored when the player was first made. Under
            // the local rules a difference does not matter, since the name alone is enough there.
            const bool sameFile = p->heroId[0] == joinValueA && p->heroId[1] == joinValueB;
            // On a password server a player returns only under the account
            // he joined with, whatever rules the map is played by: neither
            // the name nor a copy of his hero file hands him over.
            const bool sameAccount = account.empty() || p->characterFolder.empty() || p->characterFolder == account;
            if (!sameAccount) {
                ServerLogString("Player " + name + " rejected (the name is another account's player)");
                RejectConnection(connection, 3, "This name already used. Try different.");
                return;
            }
            if (sameFile || localRules) {
                returning = p;
                break;
            }
            ServerLogString("Warning - other player with same name joined");
            RejectConnection(connection, 3, "This name already used. Try different.");
            return;
        }
        // This player has another name but the same account, so the join would give the account a
        // second character.
        if (!account.empty() && p->characterFolder == account) {
            RejectConnection(connection, 12, "Only one character allowed.");
            return;
        }
    }

    Player* player = returning;
    if (!player) {
        player = FindOrCreatePlayer(name, localRules);
        if (!player) {
            ServerLogString("Player " + name + " rejected (no free player id)");
            RejectConnection(connection, 1, "No free player place on this server. Try later.");
            return;
        }
        // Stored for the comparison a later join makes. A returning player keeps his old pair,
        // even when the local rules let him in with different values.
        player->heroId[0] = joinValueA;
        player->heroId[1] = joinValueB;
    } else {
        ServerLogString("Player " + player->name + " returns to game.");
        player->removeAtTurn = 0;
    }
    // A returning player's old link may not have ended yet: it is told and
    // closed, so it neither speaks for the player nor lingers unanswered.
    if (returning) {
        // The old links are gathered first and rejected afterwards, so the driver's connections
        // are not being walked while RejectConnection works on them.
        std::vector<CBufferManager*> replaced;
        for (CBufferManager* c : g_serverDriver.ActiveConnections())
            if (c != connection && c->GetPlayerId() == player->id) replaced.push_back(c);
        for (CBufferManager* c : replaced) {
            ServerLogString("Player " + player->name + ": the connection from " + c->GetAddress() +
                            " is replaced by one from " + connection->GetAddress());
            RejectConnection(c, 3, "You joined again from another connection.");
        }
    }
    connection->SetPlayerId(player->id);
    player->admitted = 1;
    // A client's player stays from map to map.
    player->sideOfTheMap = false;
    // EnterMission adds the id once the whole world has been sent. A new link has received none of
    // it, so the player has to go through the entry again before he counts as served.
    worldSent_.erase(player->id);

    // The colour sits above the low eight bits of the flags: 0x0500 asks for colour 5. A number
    // over 16 is noted as a refusal and then handled as 0, so the join itself still goes through.
    uint32_t colour = joinFlags >> 8;
    if (colour > kMaxColour) {
        refusals.Refuse(static_cast<uint16_t>(player->id), "colour " + std::to_string(colour) + " outside 1-16");
        colour = 0;
    }
    if (colour == 0) {
        // One bit for each colour held by another human player; computer players do not reserve
        // theirs. With colours 1, 2 and 4 in use the mask is 0x16 and the search gives 3. The
        // player himself is left out, so a returning one can get his old colour again.
        uint32_t taken = 0;
        for (const Player* q : g_playerList->Players())
            if (!q->isComputer && q != player && q->colour >= 1 && q->colour <= kMaxColour) taken |= 1u << q->colour;
        // The search stops at 15, so this start value serves both when 16 is the one left and when
        // all are taken.
        colour = kMaxColour;
        for (uint32_t c = 1; c < kMaxColour; ++c)
            if (!(taken & (1u << c))) {
                colour = c;
                break;
            }
    }
    player->colour = static_cast<uint8_t>(colour);

    // Has to follow the colour choice, because the notice carries the colour.
    SendPlayerNotice(player, returning == nullptr, 0);
    ServerLogString("Player " + name + " joined (" + ServerConnectionBook::Describe(*connection) + ").");
    ReportParam146(returning ? 4 : 3, player->id, nullptr);
    player->AddMoney(0, 1);
    reports::ReportNewPlayer(player);
    // Only a client that joins while a map is already running is told so here.
    if (mapLoaded) reports::ReportSignal(GM_ReportMapLoaded, player);
    SendNewSegmentTo(player);
    if (hasLocalPlayer) g_serverDriver.FlushAll();
    // Ties the player to the account; the next join is checked against this. It is written only
    // when there is an account, so an earlier tie is not wiped by a connection without one.
    if (!account.empty()) player->characterFolder = account;
}

// Reuses the Self player only for a local client in a single-player game; otherwise it makes a new
// one. The caller gets null when the list will not take the new player, and in that case nothing
// is left allocated.
Player* GameServer::FindOrCreatePlayer(const std::string& name, bool localRules) {
    Player* p = multiplayer || !localRules ? nullptr : SelfPlayer();
    const bool isNew = p == nullptr;
    if (isNew) p = new Player;
    p->name = name;
    p->isComputer = 0;
    // Applies to a reused player too: one with no money left starts again with 1000, while any
    // other amount is kept.
    if (p->money == 0) p->money = 1000;
    // The name is set before the player is offered to the list. If the list refuses, the object
    // still belongs to this method and is deleted here.
    if (isNew && !g_playerList->AddPlayer(p)) {
        delete p;
        return nullptr;
    }
    return p;
}

// ---------------------------------------------------------------- the hero

Unit* GameServer::CreateHero(Player* player, uint8_t attr1, uint8_t attr2, uint8_t attr3, uint8_t attr4,
                             uint8_t sphere, uint8_t look) {
    if (!player) return nullptr;
    // A player has one hero, so when he already has one the choices passed in are ignored and that
    // hero is returned. A dead one is brought back first. The penalty comes before the refill, so
    // hit points and mana are filled to the maximum as it stands after the penalty.
    if (Unit* hero = player->hero) {
        if (hero->hitPoints <= 0 || hero->action == Unit::kActionDead) {
            if (hero->IsHumanoid()) static_cast<Humanoid*>(hero)->ApplyDeathPenalty();
            hero->ResetAction();
            hero->hitPoints = hero->maxHitPoints;
            hero->mana = hero->maxMana;
            // A dead hero may have left the player's list or lost his group, so each is restored
            // only if missing; the test keeps him from being listed twice.
            if (!player->units->FindNode(hero)) player->units->Add(hero);
            if (!hero->group) NewGroupFor(player, hero);
        }
        // A returning player's new client knows nothing of it yet.
        ReportUnitChange(hero, player, kAllUnitFields, kFieldFilter, 0, 0);
        return hero;
    }
    // Checked before anything is allocated; InitNewHero gets only a sphere from 1 to kSkills.
    if (sphere < 1 || sphere > Humanoid::kSkills) return nullptr;

    // The look byte holds the sex in bit 0x80, the mage choice in bit 0x40 and a number in the low
    // six bits. 0xC3 gives "Start_FM.f3" and 0x05 gives "Start_MF.m5". A look of 0 is a case of
    // its own and gives "Start_MF.f5".
    const bool female = look & 0x80, mage = look & 0x40;
    std::string type = mage ? (female ? "Start_FM" : "Start_MM") : (female ? "Start_FF" : "Start_MF");
    if (look == 0)
        type += ".f5";
    else
        type += std::string(female ? ".f" : ".m") + std::to_string(look & 0x3F);
    auto* hero = new Human(type, 1, 0);
    // A subtype of 0 means that the type name led to no usable unit, so the object is dropped
    // before anything refers to it.
    if (hero->subtype == 0) {
        delete hero;
        return nullptr;
    }
    // If the four costs together exceed the budget, all four attributes become 25, not just the
    // one that is too high. The player still gets a hero, only not the one he asked for.
    const int cost = StatPointCost(attr1) + StatPointCost(attr2) + StatPointCost(attr3) + StatPointCost(attr4);
    const bool fits = kAttributeBudget - cost >= 0;
    hero->body = fits ? attr1 : 25;
    hero->reaction = fits ? attr2 : 25;
    hero->mind = fits ? attr3 : 25;
    hero->spirit = fits ? attr4 : 25;
    // The order matters: the attributes are set before the stats are worked out, and hit points
    // and mana are copied from the maximums only after RecalcStats.
    hero->InitNewHero(sphere, 20);
    hero->RecalcStats();
    hero->hitPoints = hero->maxHitPoints;
    hero->mana = hero->maxMana;
    hero->name = player->name;

    // The hero is in no list yet, so deleting him is all the clean-up a missing id needs.
    const uint32_t id = ObjectIdAllocate();
    if (id == 0) {
        ServerLogString("No free object id: the hero of " + player->name + " is not made");
        delete hero;
        return nullptr;
    }
    hero->id = static_cast<int32_t>(id);
    hero->owner = player;
    // The hero belongs to the player from here on but does not stand on the map; PlaceHero clears
    // the flag once he has a cell and is listed.
    hero->flags |= Unit::kOffMap;
    player->units->Add(hero);
    NewGroupFor(player, hero);
    // Gives the hero a position on the running map while he is still flagged off it. PlaceHero
    // later looks for his real tile.
    if (mapLoaded && g_serverMap) {
        if (!hero->position) hero->position = new MapPos;
        hero->position->Set(8, 12, g_serverMap);
    }
    // Set only after every step that can fail, so a failed attempt leaves the player without a
    // hero and he can try again.
    player->hero = hero;
    // The single-player hero is the party's first companion.
    if (!multiplayer) hero->scenarioKey = 21;
    ReportUnitChange(hero, player, kAllUnitFields, kFieldFilter, 0, 0);
    return hero;
}

// Finds the arrival tile and puts each of the player's units that is not yet standing on the map
// near it. A unit that finds no room is logged and passed over, and the rest still go in.
void GameServer::PlaceHero(Player* player) {
    if (!player || !g_serverMap) return;
    if (player->groups->GetCount() == 0) {
        ServerTrace("Oops - player has no groups %-[", 1);
        NewGroupFor(player, nullptr);
    }
    // Removes empty groups from the front until the first one has units or only one is left. Of
    // empty, empty, three units, empty, the first two go and the last stays.
    while (player->groups->GetCount() > 1 && player->groups->GetFirst()->units.IsEmpty())
        player->groups->DeleteGroup(player->groups->GetFirst());

    int x = 0, y = 0;
    // The point holds x in the low byte and y in the high byte, so 0x1E28 is x 40, y 30. A value
    // of 0 means there is none, and the drop location below is packed the same way.
    if (multiplayer && player->returnPoint != 0) {
        x = player->returnPoint & 0xFF;
        y = player->returnPoint >> 8;
    } else {
        // A drop location, or without one a free tile of the play box.
        const uint16_t drop = mapLoader.PickDropLocation(player->hero);
        x = drop & 0xFF;
        y = drop >> 8;
    }
    // A hero who fell on an earlier map lies where his party comes in,
    // among this map's dead, until the respawn.
    if (Unit* fallen = player->hero; fallen && !player->units->FindNode(fallen) && fallen->position &&
                                     fallen->position->map != g_serverMap) {
        fallen->position->Set(x, y, g_serverMap);
        fallen->flags &= static_cast<uint8_t>(~Unit::kOffMap);
        if (g_deadBodyList && !g_deadBodyList->FindNode(fallen)) g_deadBodyList->Add(fallen);
    }
    const int count = player->units->GetCount();
    // The search widens with the size of the party and is cut to a whole number: 1 unit gives 5, 4
    // give 6 and 9 give 7.
    const int radius = static_cast<int>(std::max(5.0, std::sqrt(static_cast<double>(count)) + 4));

    // The loop works on a copy, so the calls that place and list units cannot upset the iterator.
    std::vector<Unit*> units;
    TokenIterator it;
    for (Token* t = it.First(player->units); t; t = it.Next()) units.push_back(static_cast<Unit*>(t));
    for (Unit* u : units) {
        // Already on the map and listed, so it is not moved.
        if (!u->IsOffMap() && u->position && g_unitList && g_unitList->FindNode(u)) continue;
        // The hero first tries the exact tile and falls back to the wider search the others use.
        int placed = u == player->hero ? u->PlaceOnMapNear(x, y, 0) : 0;
        if (!placed) placed = u->PlaceOnMapNear(x, y, radius);
        if (!placed) {
            // Listed without a cell, the unit would stand nowhere the map knows.
            ServerLogString("Error - can't place hero from previous mission on map.");
            continue;
        }
        // A unit that has an id keeps it and is simply added. One with id 0 goes through AddUnit,
        // and if that fails, the cell it has just taken must be given up again.
        if (g_unitList && !g_unitList->FindNode(u)) {
            if (u->id != 0) {
                g_unitList->Add(u);
            } else if (!g_unitList->AddUnit(u)) {
                // Without an id no client could name it: it stays off the map.
                g_serverMap->RemoveUnit(u);
                continue;
            }
        }
        u->flags &= static_cast<uint8_t>(~Unit::kOffMap);
        // The unit starts on the new map with a fresh AI state, so nothing from the old one
        // carries over except the preferred spell. It has to be read before the old state is
        // deleted.
        const uint8_t autoSpell = u->aiState ? u->aiState->preferredSpell : 0;
        DeleteUnitAiState(u->aiState);
        u->aiState = new UnitAIState;
        u->aiState->preferredSpell = autoSpell;
        if (g_serverAI && u->group) g_serverAI->CommandGroupHold(u->group);
    }
    lastPlaceRadius = radius;
}

// ---------------------------------------------------------------- entry

void GameServer::EnterMission(Player* player, bool firstEntry) {
    if (!player || !mapLoaded) return;
    player->returnPoint = 0;
    reports::ReportNewPlayer(player);
    g_textMessage.command = GM_LoadMap;
    g_textMessage.value = static_cast<uint32_t>(mapNumber);
    g_textMessage.SetText(MapNameFor(*player));
    g_textMessage.target = static_cast<uint16_t>(player->id);
    g_serverDriver.Send(g_textMessage);
    // A player without a hero has been sent the map load by now, but gets no further. He is not
    // marked as in the mission, and his id is not added to worldSent_.
    if (!player->hero) {
        ServerLogString("Client " + player->name + " tries to enter mission without Hero. Rejected.");
        ReportText("You can't enter mission without Hero", player);
        return;
    }
    player->missionState = 0;
    if (multiplayer && firstEntry && g_serverAI)
        if (Player* self = SelfPlayer()) {
            // The newcomer takes over Self's relations with ids 2 to 15, in both directions. The
            // loop over the human players has to come after this copy, since it resets their
            // entries with him to 0 and takes their scan bits out of his vision mask.
            DiplomacyTable& t = g_serverAI->diplomacyTable;
            for (int k = 2; k <= 15; ++k) {
                t.SetEntry(k, player->id, t.Entry(k, self->id));
                t.SetEntry(player->id, k, t.Entry(self->id, k));
            }
            t.SetEntry(self->id, player->id, 18);
            for (Player* q : g_playerList->Players()) {
                if (q == player || q->isComputer) continue;
                t.SetEntry(q->id, player->id, 0);
                t.SetEntry(player->id, q->id, 0);
                player->visionMask = static_cast<uint16_t>(player->visionMask & ~q->scanMask);
            }
        }
    // A player who is already in the mission keeps his units where they stand. Placing comes
    // before the reports, since the hero's tile and the visibility calls below use the positions
    // it sets.
    if (firstEntry && !player->inMission) PlaceHero(player);
    player->inMission = 1;
    player->enteredOnce = true;
    player->receivesReports = 1;
    if (g_serverMap) g_serverMap->scanner.Update();
    // The new client knows of nothing, so this player's bit is cleared wherever it may be set. The
    // players' own lists are walked as well because a unit can be in one of them without being in
    // the common unit list.
    const uint16_t bit = player->scanMask;
    if (g_unitList) ClearSeenBy(g_unitList, bit);
    ClearSeenBy(g_world.sacks, bit);
    ClearSeenBy(g_world.deadUnits, bit);
    for (Player* q : g_playerList->Players()) ClearSeenBy(q->units, bit);
    // Sent after the table edits above, so the client gets the relations as they now are.
    ReportDiplomacy(player);

    Unit* hero = player->hero;
    MsgParams& tile = g_paramsMessage;
    tile.command = GM_ReportHeroTile;
    tile.value1 = hero->position ? hero->position->GetX() : 0;
    tile.value2 = hero->position ? hero->position->GetY() : 0;
    tile.target = static_cast<uint16_t>(player->id);
    g_serverDriver.Send(tile);
    ReportUnitChange(hero, nullptr, kAllUnitFields, kFieldFilter, 0, 0);
    reports::ReportAllUnits(player);
    reports::ReportMapObjects(player);
    ReportCreatureKnowledge(0, player);
    ReportUnitVisibility(hero, 0, nullptr);
    // The party placed with the hero was last reported off the map (a
    // companion joins between missions), and nothing else shows it again.
    {
        TokenIterator pit;
        for (Token* t = pit.First(player->units); t; t = pit.Next()) {
            auto* u = static_cast<Unit*>(t);
            // The hero was handled just above, and a unit that PlaceHero could not place is still
            // off the map, so both are skipped.
            if (u != hero && !u->IsOffMap() && u->position) ReportUnitVisibility(u, 0, nullptr);
        }
    }
    // Only spell effects that carry an area effect already placed on the map are reported; other
    // effects in the list are passed over.
    if (g_world.effects) {
        TokenIterator eit;
        for (Token* t = eit.First(g_world.effects); t; t = eit.Next())
            if (auto* carrier = dynamic_cast<SpellEffect*>(t))
                if (AreaEffect* area = carrier->AsAreaEffect(); area && area->placed) ReportAreaEffect(area, 1);
    }
    if (g_serverMap) {
        std::vector<uint16_t> runs;
        g_serverMap->EncodeStructureRuns(runs);
        g_wordListMessage.command = GM_ReportStructures;
        // The message object is shared and may still hold words from its last use, so the count is
        // reset before the runs are added.
        g_wordListMessage.count = 0;
        for (uint16_t w : runs)
            if (!g_wordListMessage.Push(w)) break;
        g_wordListMessage.target = static_cast<uint16_t>(player->id);
        g_serverDriver.Send(g_wordListMessage);
    }
    player->AddMoney(0, 1);
    // Must stay behind the reports above: it tells the client that the entry is complete. The id
    // goes into worldSent_ only after that, and AdmitClient takes it out when the player joins
    // again.
    reports::ReportSignal(GM_EntryComplete, player);
    worldSent_.insert(player->id);
    WriteStatusFile();
}
