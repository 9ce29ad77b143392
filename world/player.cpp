/*
 * Keeps the players of a game from joining to removal, together with their units, groups, ids and
 * scan bits. PlayerList owns its players, and each player owns its unit list, groups and settings.
 * AddPlayer picks a free id and gives a human a scan bit that no other listed human has.
 * RemoveDisconnected later finds the players whose removal is due, hands their units over to the
 * world, reports the departure and deletes the record. Its steps depend on their order, since the
 * report, the log and Remove still read the player.
 */
#include "world/player.h"

#include <algorithm>
#include <cstdio>

#include "platform/fs.h"
#include "platform/file.h"
#include "services/server_services.h"
#include "world/inn.h"
#include "world/unit.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

IMPLEMENT_RUNTIME_CLASS(Player, CObject, 1)

PlayerList* g_playerList = nullptr;

Player::Player() : units(new TokenList(10)), groups(new UnitGroupList), groupSettings(new GroupSettings) {}

Player::~Player() {
    // Both calls are handed this player, so they run while its lists still exist.
    if (g_serverAI) g_serverAI->ClearDiplomacyEntry(this);
    ForgetPlayerInWorld(this);
    // The groups first: deleting a unit takes it out of units.
    delete groups;
    delete units;
    delete groupSettings;
}

void Player::ResetSession() {
    receivesReports = 0;
    admitted = 0;
    awaitsMapCheck = false;
    // Ticks, as the removal counts them.
    removeAtTurn = static_cast<int32_t>(ServerFields().segment);
}

void Player::AddMoney(int32_t amount, int32_t notice) {
    money += amount;
    // The report carries the new balance, not the amount added.
    ReportParams(103, money, notice, this);
}

void Player::KillAllUnits() {
    TokenIterator it;
    // Only the hit points change here; the units stay in the player's list, in their groups and in
    // the world.
    for (Token* t = it.First(*units); t; t = it.Next()) static_cast<Unit*>(t)->hitPoints = -50;
}

void Player::RemoveUnit(Unit* unit) {
    if (!unit) return;
    // The group is held in a local because it is still needed after the unit has left it. An
    // emptied group is deleted unless it is marked as kept; the unit itself is not deleted.
    if (UnitGroup* group = unit->group) {
        group->RemoveUnit(unit);
        if (group->units.IsEmpty() && !group->IsKept()) groups->DeleteGroup(group);
    }
    units->Remove(unit);
}

void Player::RemoveAndDeleteUnit(Unit* unit) {
    RemoveUnit(unit);
    // The player and the world must both let go of the unit before it is deleted, or they would
    // keep pointers to freed memory.
    UnlinkUnitFromWorld(unit);
    delete unit;
}

bool IsSafeCharacterFolder(const std::string& folder) {
    if (folder.empty() || folder == "." || folder == "..") return false;
    // Without separators and colons the name stays a single path component. Two dots in a row are
    // refused anywhere, so a..b fails as well.
    if (folder.find_first_of("/\\:") != std::string::npos) return false;
    if (folder.find("..") != std::string::npos) return false;
    // A std::string can hold a zero character, but the C call that receives the path would stop
    // there and act on a shorter one.
    return std::none_of(folder.begin(), folder.end(), [](char c) { return c == '\0'; });
}

// Joins the name without checking it, so callers test it with IsSafeCharacterFolder first, as
// DeleteLockFlag does.
std::string CharacterFolderPath(const std::string& folder) { return platform::ResolvePath("chr") + "/" + folder; }

PlayerList::~PlayerList() {
    while (!players_.empty()) {
        Player* p = players_.front();
        // Erased before the delete, so that code run by the player's destructor doesn't meet it in
        // this list.
        players_.erase(players_.begin());
        delete p;
    }
}

// Returns 1 once the list has taken the player over. On 0 it was not added and still belongs to
// the caller.
int PlayerList::AddPlayer(Player* p) {
    if (!p) return 0;
    // Id 1 is bit 0, so this mask has room for ids up to 32 and kMaxId must not go beyond that.
    uint32_t usedIds = 0;
    uint16_t humanBits = 0;
    for (const Player* q : players_) {
        if (q->id > 0 && q->id <= kMaxId) usedIds |= 1u << (q->id - 1);
        if (q->isComputer == 0) humanBits = static_cast<uint16_t>(humanBits | q->scanMask);
    }
    const bool human = p->isComputer == 0;
    int start = 1;
    if (human && ServerFields().multiplayer && p->name != "Self") start = kRemoteFirstId;

    // Ids 16 apart share a bit: 3 and 19 both give 0x0008. Sixteen bits thus allow at most sixteen
    // humans, whatever ids are free; computer players get mask 0 and use none up.
    auto scanBitOf = [](int id) { return static_cast<uint16_t>(1u << (id % 16)); };
    int chosen = 0;
    for (int id = start; id <= kMaxId; ++id) {
        if (usedIds & (1u << (id - 1))) continue;
        // Two humans on one scan bit would see each other's fog lifted.
        if (human && (humanBits & scanBitOf(id))) continue;
        chosen = id;
        break;
    }
    if (chosen == 0) {
        if (human)
            ServerLogString("Warning - no more free scanMask bit's");
        else
            ServerLogString("Warning - no free player id for computer side " + p->name);
        return 0;
    }
    p->id = static_cast<int16_t>(chosen);
    if (chosen >= nextId) nextId = chosen + 1;
    if (human)
        p->scanMask = p->visionMask = scanBitOf(chosen);
    else
        p->scanMask = 0;
    players_.push_back(p);
    if (g_serverAI) g_serverAI->diplomacyTable.UpdatePlayer(p);
    return 1;
}

Player* PlayerList::GetNext(const Player* player) const {
    auto it = std::find(players_.begin(), players_.end(), player);
    // Null for the last player and also for one not in the list. The order of the tests keeps the
    // end iterator from being advanced.
    if (it == players_.end() || ++it == players_.end()) return nullptr;
    return *it;
}

Player* PlayerList::FindById(int16_t id) const {
    for (Player* p : players_)
        if (p->id == id) return p;
    return nullptr;
}

Player* PlayerList::FindByMapNumber(int16_t number) const {
    for (Player* p : players_)
        if (p->mapNumber == number) return p;
    return nullptr;
}

Player* PlayerList::FindByName(const std::string& name) const {
    for (Player* p : players_)
        if (p->name == name) return p;
    return nullptr;
}

int PlayerList::MaxPlayerId() const {
    int best = 0;
    for (const Player* p : players_) best = std::max<int>(best, p->id);
    return best;
}

int PlayerList::CountFlaggedPlayers() const {
    return static_cast<int>(std::count_if(players_.begin(), players_.end(), [](const Player* p) { return p->admissionFlag != 0; }));
}

int PlayerList::CountHumanPlayers() const {
    return static_cast<int>(std::count_if(players_.begin(), players_.end(), [](const Player* p) { return p->isComputer == 0; }));
}

void PlayerList::Remove(Player* player) {
    auto it = std::find(players_.begin(), players_.end(), player);
    if (it == players_.end()) return;
    players_.erase(it);
    // Ids are handed out again, so quests left under this one could pass to a later player. The
    // player itself is not deleted here.
    ForgetQuestsOf(player->id);
}

namespace {

// The player's units stay in the world, owner-less and dying, where a later
// summon or raise may reuse them.
void ReleaseUnits(Player& p) {
    TokenIterator it;
    for (Token* t = it.First(*p.units); t; t = it.Next()) {
        Unit* u = static_cast<Unit*>(t);
        if (g_serverMap) g_serverMap->RemoveUnit(u);
        if (g_unitList) g_unitList->Remove(u);
        // The player is deleted soon after this, so the unit must not keep pointing at it.
        u->owner = nullptr;
        u->hitPoints = -600;
        u->decayStage = 5;
        if (g_transientUnitList) g_transientUnitList->Add(u);
        // Out of its group first: the emptied groups are deleted below and
        // must neither take the unit with them nor leave it pointing at them.
        if (u->group) u->group->RemoveUnit(u);
    }
    p.groups->DeleteAll();
}

void DeleteLockFlag(const Player& p) {
    if (p.characterFolder.empty()) return;
    if (!IsSafeCharacterFolder(p.characterFolder)) {
        ServerLogString("Refused character folder \"" + p.characterFolder + "\" of player " + p.name);
        return;
    }
    const std::string path = CharacterFolderPath(p.characterFolder) + "/lockflag";
    std::remove(path.c_str());  // a flag that will not go is harmless
}

}  // namespace

void PlayerList::RemoveDisconnected() {
    const int32_t turn = static_cast<int32_t>(ServerFields().segment);
    // Walks a copy, because Remove erases from players_ during the loop.
    std::vector<Player*> walk = players_;
    for (Player* p : walk) {
        if (p->shoutCooldown > 0) --p->shoutCooldown;
        // One who left before entering has nothing on the map to come back
        // to: its record goes at once, or such joins would use up the ids.
        const bool entered = p->inMission || p->enteredOnce;
        const bool neverEntered = ServerFields().multiplayer && !p->isComputer && !p->admitted && !entered;
        // Nothing happens while removeAtTurn is 0. Once it is set, a player who never entered goes
        // at the next call, and one who did goes when the turn has passed it: with 500, at 501.
        if (!(p->removeAtTurn > 0 && (neverEntered || (entered && p->removeAtTurn < turn)))) continue;
        if (neverEntered) {
            // Gathered first, because each RemoveAndDeleteUnit changes the list that the iterator
            // walks.
            std::vector<Unit*> units;
            TokenIterator it;
            for (Token* t = it.First(*p->units); t; t = it.Next()) units.push_back(static_cast<Unit*>(t));
            p->hero = nullptr;
            for (Unit* u : units) p->RemoveAndDeleteUnit(u);
        }
        ReleaseUnits(*p);
        DeleteLockFlag(*p);
        ReportParams(151, p->id, 0, nullptr);
        ServerLogString("Player " + p->name + " disconnected.");
        if (p->id == nextId - 1) --nextId;
        Remove(p);
        delete p;
        Services().WriteStatusFile();
    }
}
