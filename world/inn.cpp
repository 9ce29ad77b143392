// Inns: quest offers drawn from the live world, acceptance by kind, and the
// rewards of finished quests.
#include "world/inn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "resources/random.h"
#include "resources/static_data.h"
#include "resources/table_line.h"
#include "services/server_services.h"
#include "world/combat.h"
#include "world/effect.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/item_stock.h"
#include "world/player.h"
#include "world/quest.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

// Runs an inn's visits. Enter first drops the visitor's failed quests, then either prepares a
// reward list, for a succeeded quest or a player of high rank, or draws fresh offers from the
// units, groups and inns now in the world. HandleRequest brings the answer back: Accept moves one
// offer into the global quest list and starts what its kind needs, while TakeReward hands over one
// entry and closes the quest it paid for. Offers and rewards are kept per player id and owned by
// the inn; accepted quests live in the global list and are tied to the inn by their giver id.
IMPLEMENT_RUNTIME_CLASS(Inn, Building, 1)

namespace {

// Caps each candidate list built by GenerateQuests, so a crowded map cannot make a draw grow
// without bound.
constexpr int kMaxCandidates = 128;
// The high half marks a far destination and leaves the low 16 bits for a building id, so building
// 0x12 becomes 0xFFFF0012.
constexpr uint32_t kFarDestination = 0xFFFF0000u;
// Identities of reward entries that are not real items. TakeReward switches on them, and the
// entry's count carries the payload: units of 250 for money and experience, a packed type and
// level for a hire.
constexpr uint16_t kMoneyEntry = 0xFFFF, kExperienceEntry = 0xFFFE, kHireEntry = 0xFFFD;
constexpr int kInnTableCode = 9;
constexpr uint32_t kDeliveryReportMask = 0x202000;
constexpr uint32_t kExperienceReportMask = 0xA31FFFFF;
constexpr uint32_t kUsedReportMask = 0x482000;
constexpr uint32_t kBaggedReportMask = 0x282000;
// The upper bound keeps the count of money and experience entries within 16 bits: 16383000 / 250 =
// 65532. The lower bound makes that count at least 1.
constexpr int32_t kMinReward = 250, kMaxReward = 16383000, kHighRankReward = 1000000;

const char* const kScrolls[] = {
    "Scroll Fire Ball", "Scroll Fire Wall", "Scroll Protection from Fire", "Scroll Poison Cloud",
    "Scroll Blizzard", "Scroll Protection from Water", "Scroll Acid Stream", "Scroll Prismatic Spray",
    "Scroll Invisibility", "Scroll Protection from Air", "Scroll Wall of Earth", "Scroll Stone Curse",
    "Scroll Protection from Earth", "Scroll Bless", "Scroll Haste", "Scroll Teleport", "Scroll Heal",
};

// The spell number is the bit tested in the hero's spell mask, and the text is the lesson put into
// the book. Both must name the same spell, or a mage would be offered a lesson already known.
struct BookRow {
    const char* name;
    int spell;
    const char* text;
};
constexpr BookRow kBooks[] = {
    {"Book Fire", 1, "teachSpell=Fire_Arrow"},        {"Book Fire", 2, "teachSpell=Fire_Ball"},
    {"Book Fire", 3, "teachSpell=Wall_of_Fire"},      {"Book Fire", 4, "teachSpell=Protection_from_Fire"},
    {"Book Water", 5, "teachSpell=Ice_Missile"},      {"Book Water", 6, "teachSpell=Poison_Cloud"},
    {"Book Water", 7, "teachSpell=Blizzard"},         {"Book Water", 8, "teachSpell=Protection_from_Water"},
    {"Book Air", 10, "teachSpell=Lightning"},         {"Book Air", 11, "teachSpell=Prismatic_Spray"},
    {"Book Air", 12, "teachSpell=Invisibility"},      {"Book Air", 13, "teachSpell=Protection_from_Air"},
    {"Book Earth", 16, "teachSpell=Diamond_Dust"},    {"Book Earth", 17, "teachSpell=Wall_of_Earth"},
    {"Book Earth", 18, "teachSpell=Stone_Curse"},     {"Book Earth", 19, "teachSpell=Protection_from_Earth"},
    {"Book Astral", 20, "teachSpell=Bless"},          {"Book Astral", 21, "teachSpell=Haste"},
    {"Book Astral", 22, "teachSpell=Control_Spirit"}, {"Book Astral", 23, "teachSpell=Teleport"},
    {"Book Astral", 26, "teachSpell=Drain_Life"},     {"Book Astral", 25, "teachSpell=Summon"},
};

constexpr uint32_t kRaiseSpellBit = 0x400000;  // spell 22

// The list held by the services takes precedence, and the global one serves when they have none.
// The result can still be null, which ComputerPlayers checks.
PlayerList* Players() {
    if (PlayerList* list = Services().GetPlayerList()) return list;
    return g_playerList;
}

std::vector<Player*> ComputerPlayers() {
    std::vector<Player*> out;
    if (PlayerList* list = Players())
        for (Player* p : list->Players())
            if (p && p->isComputer) out.push_back(p);
    return out;
}

// Reads one direction of the diplomacy table, row towards column, so the order of the arguments
// matters. A missing player or a missing server AI counts as not hostile.
bool Hostile(const Player* row, const Player* column) {
    return row && column && g_serverAI &&
           (g_serverAI->diplomacyTable.Entry(row->id, column->id) & DiplomacyTable::kWar) != 0;
}

Unit* FindUnit(int32_t id) { return g_unitList ? static_cast<Unit*>(g_unitList->FindById(id)) : nullptr; }

// The first group of a computer player with that number.
UnitGroup* ComputerGroup(int32_t number) {
    // Groups are searched by number alone across all computer players, so with a duplicate number
    // the player listed first wins.
    for (Player* q : ComputerPlayers()) {
        if (!q->groups) continue;
        for (UnitGroup* g : q->groups->Groups())
            if (g->number == number) return g;
    }
    return nullptr;
}

// Starts from 0, so an empty list gives 0 and the reward built on it is 0 too; PrepareReward later
// lifts such a reward to kMinReward.
int32_t HighestValue(const TokenList& units) {
    int32_t best = 0;
    TokenIterator it;
    for (Token* t = it.First(units); t; t = it.Next()) best = std::max(best, t->value);
    return best;
}

template <class T>
T Pick(const std::vector<T>& candidates) {
    // RandomInt's bound is inclusive, hence the minus 1. The caller must rule out an empty list
    // first, as there would be no element to return.
    return candidates[static_cast<size_t>(RandomInt(static_cast<int>(candidates.size()) - 1))];
}

// The destination of a far target: the building nearest to a tile.
int32_t NearestBuildingTo(int x, int y) {
    // With no building found the low half stays 0, which leaves the bare kFarDestination.
    Token* b = g_buildingList ? g_buildingList->FindNearestMarked(MapPos(x, y, g_serverMap)) : nullptr;
    return static_cast<int32_t>(kFarDestination | static_cast<uint32_t>(b ? b->id & 0xFFFF : 0));
}

// Dampens large stack sizes by halving what lies above each step in turn. 100 becomes 55 at step
// 10, then 37 at step 20, and stays 37; 1000 goes 505, 262, 156, 128. Counts up to 10 are
// unchanged.
int Soften(int n) {
    for (int step : {10, 20, 50, 100})
        if (n > step) n = (n - step) / 2 + step;
    return n;
}

// One entry of the pool goes to the list; the rest are deleted.
void ChooseInto(std::vector<Item*>& pool, std::vector<Item*>& entries) {
    // An empty pool adds nothing, so callers must not assume that the list has grown.
    if (pool.empty()) return;
    const size_t k = static_cast<size_t>(RandomInt(static_cast<int>(pool.size()) - 1));
    for (size_t i = 0; i < pool.size(); ++i)
        if (i == k)
            entries.push_back(pool[i]);
        else
            delete pool[i];
    // The pointers now belong to the list or are deleted. Clearing them lets PrepareReward reuse
    // the same pool for scrolls, books and improved copies.
    pool.clear();
}

Item* Entry(uint16_t identity, int count) {
    auto* item = new Item;
    item->identity = identity;
    item->count = static_cast<uint16_t>(count);
    return item;
}

// The step of an improvable effect, 0 when it cannot be improved.
int ImprovementStep(int code) {
    // The step is the largest raise a single reward can give, and ImprovedCopy scales it by the
    // reward. The first matching test wins, so the order of the ranges counts wherever codes
    // overlap.
    if ((code >= kEffectBody && code <= kEffectSpirit) || (code >= kEffectAbsorption && code <= kEffectScanRange))
        return 1;
    if (code == kEffectHealthRegeneration || code == kEffectManaRegeneration) return 20;
    if ((code >= kEffectHealth && code <= kEffectManaMax) || code == kEffectToHit || code == kEffectDamageMin ||
        code == kEffectDefence || code == kEffectDamage)
        return 8;
    if (code >= kEffectProtection0 && code <= kEffectSkillAstral) return 5;
    if (code == kEffectCastSpell || (code >= kEffectDamageFire && code <= kEffectDamageBonus)) return 8;
    return 0;
}

// Each family of effects stores its strength differently, so the test must pick the same family as
// Improve does. A damage effect is judged by its top value: minimum 5 with range 3 counts as 8.
// Cast-spell effects ignore the table's limit and stop at 100.
bool Improvable(const Effect& e, int32_t greatest) {
    if (e.code == kEffectCastSpell) return e.GetRemaining() < 100;
    if (e.code >= kEffectDamageFire && e.code <= kEffectDamageBonus)
        return int32_t{e.GetMinByte()} + e.GetRangeByte() < greatest;
    return e.GetSignedAmount() < greatest;
}

// For damage effects only the low byte, the minimum, is raised, which shifts the whole span:
// minimum 5 with range 3 and n = 2 becomes minimum 7 with range 3. The mask keeps a carry out of
// the other bits. Effects that also hold a remaining time go through the 16-bit amount, so that
// the time is not disturbed.
void Improve(Effect& e, int n) {
    if (e.code == kEffectCastSpell)
        e.SetRemaining(e.GetRemaining() + n);
    else if (e.code >= kEffectDamageFire && e.code <= kEffectDamageBonus)
        e.amount = static_cast<int32_t>((static_cast<uint32_t>(e.amount) & ~0xFFu) |
                                        static_cast<uint32_t>((e.GetMinByte() + n) & 0xFF));
    else if (e.HasRemaining())
        e.SetAmount16(e.GetAmount16() + n);
    else
        e.amount += n;
}

// An improved copy of a worn item, or null when it cannot be improved.
Item* ImprovedCopy(const Item* item, int32_t reward) {
    // Stackable items and items with no magic capacity are turned away before their effects are
    // looked at. Only the first effect is considered for improvement; an item without effects
    // gives null.
    if (!item || item->IsStackable() || item->magicCapacity < 1) return nullptr;
    EffectSetIterator it;
    Effect* first = it.First(&item->effects);
    if (!first) return nullptr;
    const TableLine* row = g_staticData.GetRow(CStaticData::Magic, first->code);
    const int step = ImprovementStep(first->code);
    if (!row || step == 0) return nullptr;
    const int32_t cost = row->Column(0), greatest = row->Column(2);
    // Requiring the capacity to cover the cost of one point also guarantees that the division
    // below gives at least 1.
    if (cost > item->magicCapacity || !Improvable(*first, greatest)) return nullptr;
    // The raise grows with the reward: at step 8, a reward of 1000000 gives 1, 4000000 gives 4,
    // and 8000000 or more gives the full 8. Capacity can lower it again: n = 4 at cost 3 needs 12,
    // so a capacity of 10 cuts it to 3. The 64-bit product avoids overflow.
    int n = static_cast<int>(std::clamp<int64_t>(int64_t{reward} * step / 8000000, 1, step));
    if (cost > 0 && int64_t{n} * cost > item->magicCapacity) n = item->magicCapacity / cost;
    // The worn item stays as it is; the raise goes to a clone, which the caller owns.
    Item* copy = item->Clone();
    EffectSetIterator copyIt;
    if (Effect* e = copyIt.First(&copy->effects)) Improve(*e, n);
    return copy;
}

// The best of skills 1-5. Slot 0 is left out because the loop starts at 1, and the result is never
// below 0.
int StrengthOf(const Unit* hero) {
    int best = 0;
    for (int k = 1; k <= Humanoid::kSkills; ++k) best = std::max<int>(best, hero->attack.skill[k]);
    return best;
}

}  // namespace

Inn::Inn() = default;

Inn::Inn(uint8_t kind_, const MapPos& pos) : Building(kind_, pos, 0, 0) {}

// The inn owns the lists in both maps, so they are released here.
Inn::~Inn() {
    for (auto& [player, list] : offers) delete list;
    for (auto& [player, list] : rewards) delete list;
}

// Deletes the player's offers and prepared reward in this inn. Quests already accepted are not
// touched here, since they sit in the global list.
void Inn::ForgetPlayer(int32_t playerId) {
    if (auto it = offers.find(playerId); it != offers.end()) {
        delete it->second;
        offers.erase(it);
    }
    if (auto it = rewards.find(playerId); it != rewards.end()) {
        delete it->second;
        rewards.erase(it);
    }
}

void ForgetQuestsOf(int32_t playerId) {
    if (playerId == 0) return;  // 0 would name every holder
    // Accepted quests go first, then what each inn still holds for the player; a world without
    // buildings ends the work after the first part.
    GlobalQuestList().RemoveQuestsOf(playerId);
    if (!g_world.buildings) return;
    TokenIterator it;
    for (Token* t = it.First(*g_world.buildings); t; t = it.Next())
        if (Inn* inn = AsInn(t)) inn->ForgetPlayer(playerId);
}

void ForgetAllQuests() {
    QuestList& global = GlobalQuestList();
    global.RemoveQuestsOf(0);
    global.events.clear();
}

void Inn::SetMapOptions(uint16_t questValue, uint32_t flags) {
    // A delivery item of 0 turns off quests of kind 5 in GenerateQuests.
    deliveryItem = questValue;
    // These switches gate creature types by range in GenerateQuests: below 64, 64 to 81, and 82
    // upwards. The raise switch allows kinds 8-10.
    lowTypeQuests = (flags & kOptionLowTypes) ? 1 : 0;
    midTypeQuests = (flags & kOptionMidTypes) ? 1 : 0;
    highTypeQuests = (flags & kOptionHighTypes) ? 1 : 0;
    raiseQuests = (flags & kOptionRaise) ? 1 : 0;
}

QuestList* Inn::OffersOf(int32_t playerId) const {
    auto it = offers.find(playerId);
    return it == offers.end() ? nullptr : it->second;
}

ItemList* Inn::RewardsOf(int32_t playerId) const {
    auto it = rewards.find(playerId);
    return it == rewards.end() ? nullptr : it->second;
}

Quest* Inn::FirstSucceededQuestOf(const Player* player) const {
    if (!player) return nullptr;
    // Matches holder, giver and state together, so a quest finished for another inn is not paid
    // here. With several finished quests the one that comes first in the global list is returned,
    // and TakeReward settles one at a time.
    for (const auto& [questId, quest] : GlobalQuestList().quests)
        if (quest->holder == player->id && quest->giver == id && quest->state == Quest::kSucceeded) return quest;
    return nullptr;
}

// ---------------------------------------------------------------- visits

void Inn::Enter(Unit* unit) {
    if (!unit || !unit->owner) return;
    Player* p = unit->owner;
    QuestList& global = GlobalQuestList();
    // Failed quests are gathered first and removed afterwards, because removing one while walking
    // the container would disturb the loop.
    std::vector<Quest*> failed;
    for (const auto& [questId, quest] : global.quests)
        if (quest->holder == p->id && quest->giver == id && quest->state == Quest::kFailed) failed.push_back(quest);
    for (Quest* quest : failed) {
        // RemoveQuest only detaches the quest, so it has to be deleted separately.
        global.RemoveQuest(quest);
        delete quest;
    }
    // A player of high rank gets a reward table even without a finished quest, and so is not shown
    // offers. PrepareReward may still leave no list, for instance when the player has no hero, and
    // then nothing is reported.
    if (FirstSucceededQuestOf(p) || p->IsHighRank()) {
        PrepareReward(p);
        if (ItemList* list = RewardsOf(p->id)) ReportShopTable(this, list, p, kInnTableCode);
    } else {
        GenerateQuests(p);
        ReportQuests(OffersOf(p->id), p, kQuestReportInn);
    }
    // The check keeps a unit that enters twice from being listed twice.
    if (!visitors.FindNode(unit)) visitors.Add(unit);
}

void Inn::HandleRequest(Unit* unit, uint32_t argument) {
    if (!unit) return;
    // The visit ends with any answer, whether or not the request can be carried out.
    visitors.Remove(unit);
    // One number serves two purposes: values from kFirstQuestId up are quest ids, smaller ones are
    // positions in the reward list.
    if (argument >= kFirstQuestId)
        Accept(unit, static_cast<int32_t>(argument));
    else
        TakeReward(unit, static_cast<int>(argument));
}

void Inn::Accept(Unit* unit, int32_t questId) {
    if (!unit || !unit->owner) return;
    Player* p = unit->owner;
    QuestList* list = OffersOf(p->id);
    // The id is looked up among this player's own offers, so an id that was not offered here, or
    // has been replaced since, does nothing.
    Quest* quest = list ? list->Lookup(questId) : nullptr;
    if (!quest) return;
    // The chosen quest must leave the list before the rest is cleared, or it would be removed with
    // the offers that lapse.
    list->RemoveQuest(quest);
    list->RemoveQuestsOf(0);
    quest->state = Quest::kOpen;
    QuestList& global = GlobalQuestList();
    global.AddQuest(quest);
    ReportQuests(&global, p, kQuestReportPlayer);

    // A target gone since the offer was made ends the quest at once.
    auto drop = [&global, quest] {
        // After this the quest pointer is dead, so nothing following the switch may use it.
        global.RemoveQuest(quest);
        delete quest;
    };
    switch (quest->Kind()) {
    case 4:
        // The escorted unit changes hands at acceptance, so the player can lead it to the
        // destination.
        if (Unit* target = FindUnit(quest->target))
            g_world.ChangeOwner(target, p);
        else
            drop();
        break;
    case 5: {
        // The item is built from the low byte of the target, which the offer filled with
        // deliveryItem. It goes into the pack of the unit that accepted, not necessarily the
        // hero's.
        auto* item = new Item(Item::kPlainClass, quest->target & 0xFF);
        if (!unit->pack) unit->pack = new ItemList;
        unit->pack->Add(item);
        unit->AddWeight(0);
        ReportUnitChange(unit, p, kDeliveryReportMask);
        break;
    }
    case 6:
        // Notes the server's time at acceptance, not when the offer was drawn.
        quest->progress = static_cast<int32_t>(ServerFields().segment);
        break;
    case 11: {
        Unit* target = FindUnit(quest->target);
        // The quest names one unit, but the order to march goes to its whole group, so a unit
        // without a group ends the quest as a missing one does.
        if (target && target->group)
            MarchHere(target->group);
        else
            drop();
        break;
    }
    case 12:
        // The group the quest names, as the inn's listener finds it.
        if (UnitGroup* group = ComputerGroup(quest->target))
            MarchHere(group);
        else
            drop();
        break;
    default:
        break;
    }
}

void Inn::MarchHere(UnitGroup* group) {
    if (!group || !position) return;
    // A group may have no order yet, so one is created before the quest mark is set. The mark is
    // set before the move command is given.
    if (!group->order) group->order = new GroupOrder;
    group->order->bytes[GroupOrder::kQuestMarch] = 1;
    if (g_serverAI) g_serverAI->CommandGroupMove(group, position->GetX(), position->GetY());
}

// ---------------------------------------------------------------- offers

void Inn::GenerateQuests(Player* p) {
    if (!p) return;
    // A reference to the map's slot, so a list created here is stored at once. The offer lambda
    // below adds to this same list.
    QuestList*& list = offers[p->id];
    if (!list) list = new QuestList;
    // Each visit starts from an empty list; offers drawn on an earlier visit are not kept.
    list->RemoveQuestsOf(0);

    QuestList& global = GlobalQuestList();
    // Any nonzero answer from the global list stops the draw, leaving the player with an empty
    // list rather than none, which Enter then reports.
    if (global.Dispatch(kQuestAskHolder, p->id, id) != 0) return;
    const Unit* hero = p->hero;
    if (!hero) return;

    const int strength = StrengthOf(hero);
    // Keeps targets near the hero's level by comparing their defence with the best skill. For
    // strength 40 the defence must lie strictly between 70 and 195.
    auto fair = [strength](const Unit* u) {
        const int d = u->defence.defence;
        return strength * 3 - 50 < d && d < strength * 3 + 75;
    };
    auto typeAllowed = [this](int type, bool upTo99) {
        if (type < 64) return lowTypeQuests != 0;
        if (type <= 81) return midTypeQuests != 0;
        return highTypeQuests != 0 && type <= (upTo99 ? 99 : 98);
    };
    auto offer = [&](int kind, int32_t target, int32_t destination, int32_t count, int32_t reward) {
        Quest* q = CreateQuestByKind(kind);
        // Packs inn, player and kind into one id: inn 5, player 3 and kind 12 give 0x0005030C. Ids
        // stay distinct within a list because each kind is offered at most once per draw.
        const uint32_t questId = static_cast<uint32_t>(id & 0xFFFF) << 16 |
                                 static_cast<uint32_t>(p->id & 0xFF) << 8 | static_cast<uint32_t>(kind);
        q->Init(static_cast<int32_t>(questId), p->id, id, target, destination, count, reward);
        q->state = Quest::kOffered;
        list->AddQuest(q);
    };
    const std::vector<Player*> computers = ComputerPlayers();
    auto eachUnit = [](const Player* q, auto&& visit) {
        if (!q->units) return;
        TokenIterator it;
        for (Token* t = it.First(*q->units); t; t = it.Next()) visit(static_cast<Unit*>(t));
    };
    // One fair member is enough for a group to qualify, even when others are far stronger or
    // weaker.
    auto hasFairUnit = [&fair](const UnitGroup* g) {
        TokenIterator it;
        for (Token* t = it.First(g->units); t; t = it.Next())
            if (fair(static_cast<const Unit*>(t))) return true;
        return false;
    };

    // Kind 2: creatures counted per (type, variant).
    {
        std::map<std::pair<int, int>, int> pairs;
        int32_t best = 0;
        for (Player* q : computers)
            eachUnit(q, [&](Unit* u) {
                // Summoned creatures do not count, nor do variants outside 1-4.
                if (u->summoner != 0 || u->variant < 1 || u->variant > 4 || !fair(u)) return;
                const int type = u->subtype;
                if (!((type >= 64 && type <= 81 && midTypeQuests) || (type >= 82 && type <= 98 && highTypeQuests)))
                    return;
                const auto key = std::make_pair(type, int{u->variant});
                // The cap applies to new pairs only; pairs already known go on counting.
                if (!pairs.count(key) && pairs.size() >= kMaxCandidates) return;
                ++pairs[key];
                // The best value is taken over all fair creatures seen, not only over the pair
                // drawn later, so it sets the price per kill for whichever pair is chosen.
                best = std::max(best, u->value);
            });
        if (!pairs.empty()) {
            std::vector<std::pair<std::pair<int, int>, int>> candidates(pairs.begin(), pairs.end());
            const auto [key, c] = Pick(candidates);
            // The number asked for follows how many were found: 1 gives 1-4, 2 or 3 give 2-6, 4 to
            // 7 give 2-7, and 8 or more give 2-10.
            int count;
            if (c < 2)
                count = 1 + RandomInt(3);
            else if (c < 4)
                count = 2 + RandomInt(4);
            else if (c < 8)
                count = 2 + RandomInt(5);
            else
                count = 2 + RandomInt(8);
            // The target packs the type in the low byte and the variant above it: type 70, variant
            // 2 is 70 + 512 = 582.
            offer(2, key.first | key.second << 8, 0, count, best * count);
        }
    }
    // Kind 1: a marked unit.
    {
        std::vector<Unit*> candidates;
        for (Player* q : computers) {
            // An inn does not ask for the death of its own owner's units.
            if (q == owner) continue;
            eachUnit(q, [&](Unit* u) {
                if (candidates.size() < kMaxCandidates && u->questFlags[0] && typeAllowed(u->subtype, true) &&
                    fair(u))
                    candidates.push_back(u);
            });
        }
        if (!candidates.empty()) {
            Unit* u = Pick(candidates);
            const int32_t destination = u->position ? NearestBuildingTo(u->position->GetX(), u->position->GetY())
                                                    : static_cast<int32_t>(kFarDestination);
            offer(1, u->id, destination, 0, u->value * 4);
        }
    }
    // Kinds 3 and 12: a group, far away or marching here.
    auto pickGroup = [&](bool hostileToVisitor, bool secondOption) -> UnitGroup* {
        std::vector<UnitGroup*> candidates;
        for (Player* q : computers) {
            if (!q->groups || (hostileToVisitor && !Hostile(p, q))) continue;
            for (UnitGroup* g : q->groups->Groups()) {
                if (candidates.size() >= kMaxCandidates) break;
                if (!(secondOption ? g->questMarkB : g->questMarkA) || !hasFairUnit(g)) continue;
                // The global list is asked about each group, and a nonzero answer leaves the group
                // out.
                if (global.Dispatch(kQuestAskGroup, g->number, 0) != 0) continue;
                candidates.push_back(g);
            }
        }
        return candidates.empty() ? nullptr : Pick(candidates);
    };
    if (UnitGroup* g = pickGroup(false, false)) {
        // The destination is taken from the group's average position. Members without a position
        // are skipped, and if none has one the bare far marker is used, which also avoids dividing
        // by zero.
        int sx = 0, sy = 0, n = 0;
        TokenIterator it;
        for (Token* t = it.First(g->units); t; t = it.Next())
            if (t->position) {
                sx += t->position->GetX();
                sy += t->position->GetY();
                ++n;
            }
        const int32_t destination =
            n ? NearestBuildingTo(sx / n, sy / n) : static_cast<int32_t>(kFarDestination);
        offer(3, g->number, destination, 0, HighestValue(g->units) * 6);
    }
    // Kind 11: a marked unit marching here.
    {
        std::vector<Unit*> candidates;
        for (Player* q : computers) {
            if (!Hostile(p, q)) continue;
            eachUnit(q, [&](Unit* u) {
                if (candidates.size() < kMaxCandidates && u->questFlags[2] && typeAllowed(u->subtype, true) &&
                    fair(u) && global.Dispatch(kQuestAskUnit, u->id, 0) == 0)
                    candidates.push_back(u);
            });
        }
        if (!candidates.empty()) {
            Unit* u = Pick(candidates);
            offer(11, u->id, id, 0, u->value * 6);
        }
    }
    // Unlike kind 3, the group must belong to a player hostile to the visitor and bear the second
    // mark. The destination is this inn itself, where Accept sends the group.
    if (UnitGroup* g = pickGroup(true, true)) offer(12, g->number, id, 0, HighestValue(g->units) * 8);
    // Kind 4: escort one of the owner's units to another inn.
    {
        std::vector<Unit*> candidates;
        if (owner && owner->units) {
            TokenIterator it;
            for (Token* t = it.First(*owner->units); t; t = it.Next()) {
                auto* u = static_cast<Unit*>(t);
                if (candidates.size() < kMaxCandidates && u->questFlags[1] && u->decayStage == 0)
                    candidates.push_back(u);
            }
        }
        // Asks for an inn other than this one; 0 means there is none, and then no escort is
        // offered.
        const int32_t destination = global.RandomListener(id);
        if (!candidates.empty() && destination) {
            Unit* u = Pick(candidates);
            offer(4, u->id, destination, 0, hero->experience / 33);
        }
    }
    // Kinds 8-10: raised units, for a mage who can raise them.
    if (hero->IsMage() && raiseQuests && hero->spellbook && (hero->spellbook->GetSpellMask() & kRaiseSpellBit)) {
        // One of the three kinds is drawn: 10, 9 or 8. The count is 3-9, and the reward of 0 is
        // raised to kMinReward when it is paid.
        const int kind = 10 - RandomInt(2);
        offer(kind, 0, id, 3 + RandomInt(6), 0);
    }
    // Kind 13: wipe out a watched player that keeps an inn.
    {
        std::vector<Player*> candidates;
        for (Player* q : computers)
            if (candidates.size() < kMaxCandidates && Hostile(owner, q) && q->eliminationWatch && g_buildingList &&
                g_buildingList->FindInnOf(q))
                candidates.push_back(q);
        if (!candidates.empty()) {
            Player* q = Pick(candidates);
            Token* inn = g_buildingList->FindInnOf(q);
            int32_t best = q->units ? HighestValue(*q->units) : 0;
            // Uses the same far form as NearestBuildingTo, with the target player's inn in the low
            // half.
            offer(13, q->id, static_cast<int32_t>(kFarDestination | static_cast<uint32_t>(inn->id & 0xFFFF)), 0,
                  best * 10);
        }
    }
    // Kind 6: the hero to another inn in time.
    if (const int32_t destination = global.RandomListener(id)) {
        Token* there = g_buildingList ? g_buildingList->FindById(destination) : nullptr;
        if (there && there->position && position) {
            const double dx = position->GetX() - there->position->GetX();
            const double dy = position->GetY() - there->position->GetY();
            // The time allowed grows with the straight-line distance and falls with the hero's
            // speed. For a distance of 50, speed 20 and a draw of 0.5 it is 2.0 * 50 * 256 / 20 =
            // 1280. The lower bound of 1 on speed prevents division by zero.
            const double count =
                (Random01() + 1.5) * std::sqrt(dx * dx + dy * dy) * 256.0 / std::max<int>(hero->speed, 1);
            offer(6, hero->id, destination, static_cast<int32_t>(count), hero->experience / 50);
        }
    }
    // Kind 5: deliver the inn's item.
    if (const int32_t destination = global.RandomListener(id); destination && deliveryItem != 0)
        offer(5, deliveryItem, destination, 0, hero->experience / 100);
}

// ---------------------------------------------------------------- rewards

void Inn::PrepareReward(Player* p) {
    if (!p) return;
    const Quest* succeeded = FirstSucceededQuestOf(p);
    const bool high = p->IsHighRank();
    if (!succeeded && !high) return;
    // A list already prepared stays until something is taken from it, so leaving and coming back
    // does not draw new rewards.
    if (RewardsOf(p->id)) return;
    auto* hero = dynamic_cast<Humanoid*>(p->hero);
    if (!hero) return;
    // High rank sets the value outright, even when a finished quest carries another one. That
    // order also keeps the quest pointer from being read when there is no quest.
    const int32_t v = std::clamp(high ? kHighRankReward : succeeded->reward, kMinReward, kMaxReward);
    const int32_t classBit = hero->IsMage() ? 2 : 1;
    std::vector<Item*> entries;

    // Equipment: a plain piece the hero's class may use, then a magic one.
    auto equipment = [&](int32_t minPrice, int32_t maxPrice, int32_t mask) {
        ItemStock stock;
        stock.Fill(ShopAssortmentRow{minPrice, maxPrice, 100, 1, mask});
        std::vector<Item*> drawn;
        stock.Draw(100, 1, minPrice, maxPrice, &drawn);
        std::vector<Item*> pool;
        // Draw hands over items that this function must keep or delete. Column 15 holds the class
        // bits, and pieces without the hero's bit are deleted here.
        for (Item* item : drawn)
            if (item->row && (item->row->Column(15) & classBit))
                pool.push_back(item);
            else
                delete item;
        return pool;
    };
    // For a value of 1000 the first pool is priced from 1000 to 2000 and the second from 750 to
    // 1500.
    std::vector<Item*> poolA = equipment(v, 2 * v, 0x1B7FFFFF);
    std::vector<Item*> poolB = equipment(v * 3 / 4, v * 3 / 2, 0x2BFFFFFF);
    ChooseInto(poolA, entries);
    for (Item* item : entries) item->count = 1;
    const size_t before = entries.size();
    ChooseInto(poolB, entries);
    // The size check matters: if the second pool was empty, the last entry is not a new one.
    if (entries.size() > before) entries.back()->count = 1;

    std::vector<Item*> pool;
    for (int super = 0; super < 2; ++super)
        for (const char* plain : kScrolls) {
            const std::string name = super ? "Super" + std::string(plain) : std::string(plain);
            Item* scroll = CreateItemFromName(name);
            if (!scroll) continue;
            const int32_t price = scroll->GetPrice();
            // The scroll must cost less than the reward, and the reward must stay below 800 times
            // its price, which bounds the stack. With a value of 10000 and a price of 100, 100
            // scrolls soften to 37.
            if (price > 0 && price < v && int64_t{v} < int64_t{price} * 800) {
                scroll->count = static_cast<uint16_t>(Soften(v / price));
                pool.push_back(scroll);
            } else {
                delete scroll;
            }
        }
    ChooseInto(pool, entries);

    if (hero->IsMage()) {
        // A mage without a spellbook knows nothing, so no book is ruled out.
        const uint32_t known = hero->spellbook ? hero->spellbook->GetSpellMask() : 0;
        for (const BookRow& b : kBooks) {
            if (known & (1u << (b.spell & 31))) continue;
            Item* book = CreateItemFromName(b.name);
            if (!book) continue;
            // The row's own lesson would come first and name the book's
            // spell and price: the book teaches this row's spell alone.
            book->effects.DeleteAll();
            book->AddEffectsFromText(b.text);
            // The price is computed anew because the effects were just replaced.
            const int32_t price = book->ComputePrice();
            // Accepts prices above half the value and below five quarters of it: for 1000, from
            // 501 to 1249. The products are 64-bit to avoid overflow.
            if (price > 0 && int64_t{v} < int64_t{price} * 2 && int64_t{price} * 4 < int64_t{v} * 5) {
                book->count = static_cast<uint16_t>(Soften(v / price));
                pool.push_back(book);
            } else {
                delete book;
            }
        }
        ChooseInto(pool, entries);
    }

    if (hero->experience > 18000000 || high) {
        const AttributeCaps& cap = AttributeCapsOf(*hero);
        // In the order of the draw: body, mind, spirit, reaction.
        const std::array<bool, 4> eligible = {hero->body < cap.body, hero->mind < cap.mind,
                                              hero->spirit < cap.spirit, hero->reaction < cap.reaction};
        static const char* const kPotions[] = {"Potion Body", "Potion Mind", "Potion Spirit", "Potion Reaction"};
        if (std::find(eligible.begin(), eligible.end(), true) != eligible.end()) {
            int k;
            // Draws again until an attribute below its cap comes up. The loop ends because the
            // test above found at least one.
            do k = RandomInt(3);
            while (!eligible[static_cast<size_t>(k)]);
            if (Item* potion = CreateItemFromName(kPotions[k])) entries.push_back(potion);
        }
    }

    // Values are stored in units of 250 and multiplied back in TakeReward, so 1100 is kept as 4
    // and pays 1000.
    entries.push_back(Entry(kMoneyEntry, v / 250));
    entries.push_back(Entry(kExperienceEntry, v / 250));

    if (!p->units || CountLivingMonstersIn(*p->units) == 0)
        if (const int r = g_staticData.PickUnitTypeForLevel(v / 16)) {
            const TableLine* row = g_staticData.GetRow(CStaticData::Units, r);
            // The low byte holds column 29 and the high byte column 30: 70 and 2 give 582, which
            // TakeReward splits back into 70 and 2 for FindUnitType.
            entries.push_back(Entry(kHireEntry, (row->Column(30) & 0xFF) << 8 | (row->Column(29) & 0xFF)));
        }

    int expert = 0;
    for (int k = 1; k <= Humanoid::kSkills; ++k)
        if (hero->attack.skill[k] >= 86) ++expert;
    // Below high rank this needs a value of at least 1000000 and four of the five skills at 86 or
    // more.
    if ((v >= 1000000 && expert >= 4) || high) {
        // Every body place: the belt and the greaves sit in the last two.
        std::vector<const Item*> worn = {hero->weapon, hero->shield};
        for (size_t k = 1; k < hero->equipment.size(); ++k) worn.push_back(hero->equipment[k]);
        // ImprovedCopy accepts null, so empty slots need no check here.
        for (const Item* item : worn)
            if (Item* copy = ImprovedCopy(item, v)) pool.push_back(copy);
        ChooseInto(pool, entries);
    }

    auto* list = new ItemList;
    // The list takes over the items. Their order matters, since the client's answer is a position
    // in it.
    for (Item* item : entries) list->Add(item);
    rewards[p->id] = list;
}

void Inn::TakeReward(Unit* unit, int index) {
    if (!unit || !unit->owner) return;
    Player* p = unit->owner;
    ItemList* list = RewardsOf(p->id);
    // Nothing taken keeps both the list and the quest it pays for.
    if (!list || index < 0 || list->GetCount() == 0) return;
    // An index past the end names the last entry.
    const bool last = index >= list->GetCount() - 1;
    // TakeReward treats the last position specially, so the flag is set before the index is
    // brought into range.
    if (last) index = list->GetCount() - 1;
    Item* entry = list->TakeAt(index, 0xFFFF);
    if (!entry) return;

    switch (entry->identity) {
    case kHireEntry: {
        // Splits the count packed by PrepareReward. It must be read before the entry is deleted on
        // the next line.
        const int r = g_staticData.FindUnitType(entry->count & 0xFF, entry->count >> 8);
        delete entry;
        const TableLine* row = r ? g_staticData.GetRow(CStaticData::Units, r) : nullptr;
        if (!row || !unit->position) break;
        auto* hired = new Unit(row->name);
        if (hired->PlaceOnMapNear(unit->position->GetX(), unit->position->GetY(), 5) && g_unitList) {
            if (!g_unitList->AddUnit(hired)) {
                // The unit already stands on the map, so it has to be taken off before it is
                // deleted.
                if (g_serverMap) g_serverMap->RemoveUnit(hired);
                delete hired;
                break;
            }
            // The owner is set after the unit has joined the unit list, and the order to hold
            // follows once it belongs to the player.
            g_world.ChangeOwner(hired, p);
            if (g_serverAI) g_serverAI->OrderHold(hired);
            ReportUnitChange(unit, p, 0xFFFFFFFFu);
        } else {
            delete hired;
        }
        break;
    }
    case kExperienceEntry: {
        const int32_t total = int32_t{entry->count} * 250;
        delete entry;
        // The experience goes to the player's hero, even when another unit collected the reward.
        if (auto* hero = dynamic_cast<Humanoid*>(p->hero)) GiveExperience(hero, total);
        break;
    }
    case kMoneyEntry:
        p->AddMoney(int32_t{entry->count} * 250, 0);
        delete entry;
        break;
    default:
        // PrepareReward puts improved copies after the money, experience and hire entries, so an
        // ordinary item added last is an improved copy of worn gear. It is used by the unit at
        // once, and whatever Use returns is deleted. Other items go into the pack.
        if (last) {
            delete entry->Use(unit);
            ReportUnitChange(unit, p, kUsedReportMask);
        } else {
            entry->MarkChanged();
            if (!unit->pack) unit->pack = new ItemList;
            unit->pack->Add(entry);
            unit->AddWeight(0);
            ReportUnitChange(unit, p, kBaggedReportMask);
        }
        break;
    }

    // One choice closes the reward: the list goes with the entries not chosen, and then the quest
    // that earned it. A further finished quest stays and is paid on a later visit.
    rewards.erase(p->id);
    delete list;
    if (Quest* quest = FirstSucceededQuestOf(p)) {
        GlobalQuestList().RemoveQuest(quest);
        delete quest;
    }
}

void Inn::GiveExperience(Humanoid* hero, int32_t total) {
    const int32_t top = LevelToExperience(100);
    int32_t carry = 0;
    bool rose = false;
    for (int k = 1; k <= Humanoid::kSkills; ++k) {
        // Each skill is due a fifth of the total plus whatever earlier skills could not take. With
        // a total of 1000 and skill 1 already at the top, skill 2 receives 400.
        carry += total / 5;
        int32_t& xp = hero->skillExperience[static_cast<size_t>(k)];
        if (xp >= top) {
            xp = top;
        } else if (int64_t{xp} + carry >= top) {
            // Fills the skill exactly to the top and passes the excess on. The 64-bit sum avoids
            // overflow.
            carry = static_cast<int32_t>(int64_t{xp} + carry - top);
            xp = top;
        } else {
            xp += carry;
            carry = 0;
            const int level = ExperienceToLevel(xp);
            // Compared with the base level, before equipment bonuses, so the rise is reported only
            // for a real gain. The old level must be read before it is overwritten below.
            if (level > hero->baseAttack.skill[k]) {
                rose = true;
                if (hero->owner) ReportParam146(2, k, hero->owner);
            }
            hero->baseAttack.skill[k] = static_cast<int16_t>(level);
            // The effective skill is rebuilt from the bonus and the new level, with the level's
            // share held at 100.
            hero->attack.skill[k] =
                static_cast<int16_t>(hero->bonus.attackBonus.skill[k] + std::min(level, 100));
        }
    }
    // The hero's total rises by the full amount, even when the skills are at the top and the last
    // carry is dropped. It comes before RecalcStats, which works from the experience.
    hero->experience += total;
    // As a level won in the field: hit points, mana and spells follow it.
    if (rose) hero->RecalcStats();
    if (hero->owner) ReportUnitChange(hero, hero->owner, kExperienceReportMask);
}

Inn* AsInn(Token* token) {
    // Accepts null and buildings of other kinds, so callers can pass any token and test the
    // result.
    return token && token->IsKindOf(RUNTIME_CLASS(Inn)) ? static_cast<Inn*>(token) : nullptr;
}
