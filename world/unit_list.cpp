/*
 * Moves the units in play through two passes. The segment pass sends change reports that waited
 * for a player to see the unit, lets living units act, and hands dead ones to a death step that
 * takes them from their owner and this list, puts them on the dead list, credits the slayer and
 * posts quest events. The turn pass reports and updates units, then decays bodies until they are
 * parked, returned to the transient list or deleted, and last lets summons expire. Both passes
 * take units out of a list they are walking, so they rely on the iterator bearing that.
 */
#include "world/unit_list.h"

#include <algorithm>
#include <vector>

#include "platform/cstring.h"
#include "resources/random.h"
#include "resources/table_line.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/player.h"
#include "world/quest.h"
#include "world/token.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/world_lists.h"
#include "worldmap/server_map.h"

UnitList* g_unitList = nullptr;
TokenList* g_transientUnitList = nullptr;

namespace {

constexpr uint32_t kReportKills = 0x2000000;
constexpr int kPlayerKilledCommand = 148;
constexpr int kFirstRemoteId = 16;
constexpr int kLoreLimit = Player::kKnowledgeSize;

constexpr int kEventUnitKilled = 4;
constexpr int kEventGroupKilled = 5;
constexpr int kEventPlayerEliminated = 15;

// Both ends count: 33 and 63 are in, while 64, where the range in CountLivingMonstersIn starts, is
// out.
bool IsHumanKind(int kind) { return kind >= 33 && kind <= 63; }

// A hook set in the world rules replaces the global quest list: an event goes to one of the two,
// not both.
void PostQuestEvent(int event, int32_t object, int32_t value) {
    if (const auto& post = GetWorldRules().postQuestEvent)
        post(event, object, value);
    else
        GlobalQuestList().PostEvent(event, object, value);
}

const char* NameOf(const Player* p) { return p ? p->name.c_str() : ""; }

}  // namespace

// A refused unit is not deleted and stays the caller's, unlike a sack that MapObjectList::AddSack
// refuses.
int32_t UnitList::AddUnit(Token* unit) {
    // Id 0 would be shared by every object made once the table is full.
    const uint32_t id = ObjectIdAllocate();
    if (id == 0) {
        ServerLogString("No free object id: a unit is not made");
        return 0;
    }
    unit->id = static_cast<int32_t>(id & 0xFFFF);
    Add(unit);
    return unit->id;
}

void UnitList::ClearSeenBy(const Player* player) {
    if (!player) return;
    TokenIterator it;
    // Clears the player's bits alone: seenBy 0x0007 with a mask of 0x0002 becomes 0x0005.
    for (Token* t = it.First(*this); t; t = it.Next()) t->seenBy = static_cast<uint16_t>(t->seenBy & ~player->scanMask);
}

int UnitList::CountLivingMonsters() const { return CountLivingMonstersIn(*this); }

int CountLivingMonstersIn(const TokenList& units) {
    int count = 0;
    TokenIterator it;
    for (Token* t = it.First(units); t; t = it.Next()) {
        const Unit* u = static_cast<const Unit*>(t);
        // A unit at -9 hit points still counts, one at -10 does not.
        if (u->summoner != 0 || u->hitPoints < -9) continue;
        if (u->subtype < 64 || u->subtype > 98) continue;
        // Kind 69 is left out in variant 1 alone, kinds 82 and 89 whatever their variant.
        if ((u->subtype == 69 && u->variant == 1) || u->subtype == 82 || u->subtype == 89) continue;
        ++count;
    }
    return count;
}

void UnitList::ProcessSegment() {
    const bool multiplayer = ServerFields().multiplayer;
    TokenIterator it;
    for (Token* t = it.First(*this); t; t = it.Next()) {
        Unit* u = static_cast<Unit*>(t);
        // An attacker without an owner is dropped before the death step can credit it, unless
        // Process sets one again.
        if (u->lastAttacker && !u->lastAttacker->owner) u->lastAttacker = nullptr;
        if (multiplayer) {
            // Reports held back while a player could not see the unit.
            const uint16_t fresh = static_cast<uint16_t>(u->seenByPlayers & ~u->reportedSeenBy);
            // Bit 0 stands for player id 16. Seen 0x0006 with 0x0002 already reported leaves
            // 0x0004, so slot 2, player 18, is sent the pending bits.
            for (int slot = 0; slot < 16; ++slot) {
                if (!((fresh >> slot) & 1u)) continue;
                Player* p = g_playerList ? g_playerList->FindById(static_cast<int16_t>(slot + kFirstRemoteId)) : nullptr;
                if (!p) continue;
                ReportUnitChange(u, p, u->pendingReports[static_cast<size_t>(slot)]);
                u->pendingReports[static_cast<size_t>(slot)] = 0;
            }
            // Copying the whole mask also drops players who lost sight of the unit, so it counts
            // as fresh when they see it again.
            u->reportedSeenBy = u->seenByPlayers;
        }
        if (u->action != Unit::kActionDead) u->Process();
        // Tested anew instead of with an else: a unit that dies in its own Process is handled in
        // the same segment, and one already dead does not act again.
        if (u->action == Unit::kActionDead) HandleDeath(u);
    }
}

void UnitList::HandleDeath(Unit* u) {
    // Noted before the unit leaves: leaving may delete the group.
    bool groupKilled = false;
    int32_t groupNumber = 0;
    // Holds when the victim is the last member of a group that carries either quest mark.
    if (UnitGroup* g = u->group;
        g && g->units.GetCount() == 1 && g->units.GetFirst() == u && (g->questMarkA || g->questMarkB)) {
        groupKilled = true;
        groupNumber = g->number;
    }
    Player* victimOwner = u->owner;
    if (victimOwner)
        victimOwner->RemoveUnit(u);
    else if (u->group)
        u->group->RemoveUnit(u);
    Remove(u);
    // The name is a reference to g_world.deadUnits, so a list made here is the one World later
    // empties and deletes.
    if (!g_deadBodyList) g_deadBodyList = new TokenList;
    g_deadBodyList->Add(u);
    EndEffectsWithBearer(u);

    Unit* s = u->lastAttacker;
    Player* slayerOwner = s ? s->owner : nullptr;
    const int tileX = u->position ? u->position->GetX() : 0;
    const int tileY = u->position ? u->position->GetY() : 0;
    if (s && IsHumanKind(s->subtype)) {
        // A slayer below 0 hit points earns nothing, one at exactly 0 still does. slayerOwner
        // stays set either way, so the quest events below still carry that player's id.
        if (s->hitPoints < 0) {
            u->lastAttacker = nullptr;
        } else {
            s->OnKillReward(u);
            s->OnKilled(u, u->killSkill);
            if (!IsHumanKind(u->subtype)) {
                if (slayerOwner) ++slayerOwner->kills;
            } else {
                ServerLogString(StringPrintf("Player %s pkilled by %s at %d,%d", NameOf(victimOwner), NameOf(slayerOwner),
                                             tileX, tileY));
                ReportParams(kPlayerKilledCommand, victimOwner ? victimOwner->id : 0, slayerOwner ? slayerOwner->id : 0,
                             nullptr);
                if (slayerOwner) ++slayerOwner->heroKills;
            }
            if (slayerOwner) {
                ReportUnitChange(s, slayerOwner, kReportKills);
                if (u->loreId >= 1 && u->loreId < kLoreLimit) {
                    uint8_t& known = slayerOwner->knowledge[u->loreId];
                    if (known < Player::kKnowledgeCap) {
                        ++known;
                        // Told on even counts: a step from 1 to 2 is reported, from 2 to 3 is not,
                        // and at the cap nothing changes or is sent.
                        if (known % 2 == 0) ReportCreatureKnowledge(u->loreId, slayerOwner);
                    }
                }
            }
        }
    } else if (s && IsHumanKind(u->subtype) && s->staticRow) {
        ServerLogString(StringPrintf("Player %s killed by %s ID=%d at %d,%d", NameOf(victimOwner), s->staticRow->name.c_str(),
                                     s->id, tileX, tileY));
    }

    const int32_t v = slayerOwner ? slayerOwner->id : 0;
    // A summoned victim posts no kill event. The value packs variant, kind and the slayer's player
    // id: variant 2, kind 70 and player 17 give 0x02460011, and with no slaying player the low
    // part is 0.
    if (u->summoner == 0)
        PostQuestEvent(kEventUnitKilled, u->id, (int32_t{u->subtype} << 16) | (int32_t{u->variant} << 24) | v);
    if (groupKilled) PostQuestEvent(kEventGroupKilled, groupNumber, v);
    // Has to follow the owner's RemoveUnit above, or the victim could still be in the list when it
    // is tested for empty.
    if (victimOwner && victimOwner->eliminationWatch && victimOwner->units->IsEmpty())
        PostQuestEvent(kEventPlayerEliminated, victimOwner->id, v);
}

void UnitList::UpdateTurn() {
    TokenIterator it;
    for (Token* t = it.First(*this); t; t = it.Next()) {
        ReportUnitToAll(t);
        t->Update();
    }
    if (g_deadBodyList)
        for (Token* t = it.First(*g_deadBodyList); t; t = it.Next()) {
            Unit* body = static_cast<Unit*>(t);
            body->DecayBody();
            // Gone (its id given back): nothing is left to see or raise. A
            // transient unit stays in its list, where raise and summon reuse it.
            if (body->decayStage >= 5) {
                // Asked before the unlinking, which takes the body off the transient list and
                // would make the answer false.
                const bool transient = g_transientUnitList && g_transientUnitList->FindNode(body);
                UnlinkUnitFromWorld(body);
                // An outpost places the same unit again when its group returns.
                if (Outpost* outpost = OutpostHolding(body))
                    outpost->parked.Add(body);
                else if (transient)
                    g_transientUnitList->Add(body);
                else {
                    // A raised body decays at once and still holds its id:
                    // kept, it would be in use for ever, and a load frees it.
                    if (body->id != 0) ObjectIdFree(static_cast<uint32_t>(body->id));
                    delete body;
                }
            }
        }

    if (!g_transientUnitList) return;
    // Summons per summoner, in the order the summoners first appear.
    struct Summons {
        int32_t summoner;
        Unit* first;
        int count;
    };
    // Counted in one walk and acted on afterwards, so Die cannot disturb the list while it is
    // being iterated.
    std::vector<Summons> bySummoner;
    for (Token* t = it.First(*g_transientUnitList); t; t = it.Next()) {
        Unit* u = static_cast<Unit*>(t);
        if (u->summoner == 0) continue;
        auto found = std::find_if(bySummoner.begin(), bySummoner.end(), [&](const Summons& s) { return s.summoner == u->summoner; });
        if (found == bySummoner.end())
            bySummoner.push_back({u->summoner, u, 1});
        else
            ++found->count;
    }
    // One roll per summoner and turn, so at most one summon of each is killed, the earliest in the
    // list. The chance grows with the number: a roll of 3 kills with four summons but not with
    // three.
    for (const Summons& s : bySummoner)
        if (RandomOneTo(100) < s.count) s.first->Die();
}
