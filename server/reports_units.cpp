// Reports on units, buildings, sacks and spell effects, and the three vision
// filters that decide who hears of them: the unit's own sight bits, the 8 x 8
// vision blocks of the server map, and an area effect's seen and missed
// masks. What a player cannot see of a unit is kept in the unit's pending
// entry for him and sent when he sees it again.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "resources/static_data.h"
#include "resources/table_line.h"
#include "server/reports.h"
#include "server/segment_reports.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/effect.h"
#include "world/humanoid.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spell_effect.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace reports {

namespace {

constexpr int kStaticHitPointsColumn = 4;
constexpr int32_t kLastSpecialClass = 20;  // class values above it keep few bits
// The bits are the ones AppendValues tests. This mask keeps hit points, mana, maxima, place,
// owner, type id and name (bits 0, 1, 3, 4, 6, 7 and 31). The two non-owner masks below add the
// kind and picture (bit 5) and the effect and visibility flags; the humanoid one also lets the
// equipment through (bit 22).
constexpr uint32_t kMonsterOwnFields = 0x800000DBu;
constexpr uint32_t kNonOwnerMonsterFields = 0xC08000FBu;
constexpr uint32_t kNonOwnerHumanoidFields = 0xC0C000FBu;
// Bits 8 to 12, one for each skill's experience, matching the 7 + k in AppendValues.
constexpr uint32_t kExperienceBits = 0x1F00u;
constexpr uint8_t kRemovedPlaceKind = 2;
constexpr uint8_t kRemovedUnitPlaceKind = 15;
constexpr uint16_t kFireBallValue = 22;
constexpr int kNameBytes = 24;
constexpr size_t kUnitKeyColumn = 55;
constexpr size_t kHumanKeyColumn = 24;
// Side of the largest square whose cells fit the area message's bitmap.
constexpr int kAreaChunk = 9;

bool Multiplayer() { return ServerFields().multiplayer; }

const std::vector<Player*>* Players() { return g_playerList ? &g_playerList->Players() : nullptr; }

// Id 16 uses entry 0 and id 31 entry 15. Call HasPendingEntry first: any other id would index
// outside the array.
uint32_t& PendingOf(Unit& unit, const Player& p) {
    return unit.pendingReports[static_cast<size_t>(p.id - kFirstPendingId)];
}

uint8_t Facing(const Unit& u) { return u.pathState ? static_cast<uint8_t>(u.pathState->GetDirection16()) : 0; }

// A tile packed as x in the low byte and y in the high byte: x 5, y 3 gives 0x0305.
uint16_t Cell(const MapPos* pos) { return pos ? static_cast<uint16_t>(pos->x | pos->y << 8) : 0; }

// The direction matters: it is from's own entry towards to that opens from's sight, not the other
// way round.
bool GivesVision(const Player* from, const Player& to) {
    return from && g_serverAI &&
           (g_serverAI->diplomacyTable.Entry(from->id, to.id) & DiplomacyTable::kSharedVision) != 0;
}

}  // namespace

uint16_t ReportedTypeId(const Unit& u) {
    if (u.scenarioKey != 0) return u.scenarioKey;
    const TableLine* row = u.IsHumanoid() ? g_staticData.GetRow(CStaticData::Humans, u.type) : u.staticRow;
    const size_t column = u.IsHumanoid() ? kHumanKeyColumn : kUnitKeyColumn;
    // The table's key is used only if the row is long enough to have it and it lies in 1 to 65535;
    // otherwise the client gets the plain type.
    if (!row || row->values.size() <= column || row->Column(column) <= 0 || row->Column(column) > 0xFFFF) return u.type;
    return static_cast<uint16_t>(row->Column(column));
}

namespace {

// Adds the values for the bits set in m, which must already have passed through NarrowMask. Some
// branches rely on that: bit 20 uses the spellbook without a test, and bit 25 reads the player's
// own statistics. Bits 21, 22, 23 and 30 have no value here; ReportUnitChange handles them.
void AppendValues(const Unit& u, const Player& p, uint32_t m, MsgUnitChange& msg) {
    auto has = [m](int bit) { return ((m >> bit) & 1u) != 0; };
    const auto* humanoid = u.IsHumanoid() ? static_cast<const Humanoid*>(&u) : nullptr;
    if (has(0)) msg.AddWord(0, static_cast<uint16_t>(u.hitPoints));
    if (has(1)) msg.AddWord(1, static_cast<uint16_t>(u.mana));
    if (has(2))
        for (int k = 1; k <= Humanoid::kSkills; ++k) msg.AddByte(2, static_cast<uint8_t>(u.attack.skill[k]));
    if (has(3)) {
        msg.AddWord(3, static_cast<uint16_t>(u.maxHitPoints));
        msg.AddWord(3, static_cast<uint16_t>(u.maxMana));
    }
    if (has(4)) {
        msg.AddByte(4, Facing(u));
        uint8_t x = 0, y = 0;
        if (u.position) {
            x = u.position->x;
            y = u.position->y;
            // Between two tiles the client is told the one being stepped into.
            if (!u.position->IsCentred() && u.pathState) {
                // nextTile packs x in its low byte and y in its high byte, so 0x0305 means x 5, y
                // 3.
                x = static_cast<uint8_t>(u.pathState->nextTile);
                y = static_cast<uint8_t>(u.pathState->nextTile >> 8);
            }
        }
        msg.AddByte(4, x);
        msg.AddByte(4, y);
    }
    // The kind and the body picture: a hero's body number, a follower's
    // with the high bit for a woman, a creature's colour variant.
    if (has(5)) {
        msg.AddByte(5, static_cast<uint8_t>(u.subtype));
        msg.AddByte(5, u.variant);
    }
    // An ownerless unit belongs to the neutral player every client has.
    if (has(6)) msg.AddByte(6, u.owner ? static_cast<uint8_t>(u.owner->id) : 0);
    if (has(7)) msg.AddWord(7, ReportedTypeId(u));
    // The unit's own attack rating: a humanoid's row holds skill levels
    // there, and a creature's rating on a hard map is above its row's.
    if (has(16)) msg.AddWord(16, static_cast<uint16_t>(u.attack.toHit));
    if (has(17)) {
        const ParamTotals& a = u.attack;
        // Minimum and range are each summed over the unit's own, bonus and magic damage: minimums
        // of 3, 2 and 1 go out as 6.
        msg.AddByte(17, static_cast<uint8_t>(a.damageMin + a.bonusMin + a.magicMin));
        msg.AddByte(17, static_cast<uint8_t>(a.damageRange + a.bonusRange + a.magicRange));
    }
    if (has(14)) msg.AddWord(14, static_cast<uint16_t>(u.defence.defence));
    if (has(15)) msg.AddByte(15, static_cast<uint8_t>(u.defence.absorption));
    if (has(18)) msg.AddWord(18, static_cast<uint16_t>(u.scanRange));
    if (has(13)) msg.AddWord(13, static_cast<uint16_t>(u.load));
    if (has(24))
        for (int k = 1; k <= 5; ++k) msg.AddByte(24, static_cast<uint8_t>(u.defence.protection[k]));
    if (has(25)) {
        const Player& o = p;  // the bit only survives for the owner
        msg.AddLong(25, static_cast<uint32_t>(o.kills));
        msg.AddLong(25, static_cast<uint32_t>(o.heroKills));
        msg.AddLong(25, static_cast<uint32_t>(o.deaths));
        msg.AddLong(25, static_cast<uint32_t>(o.statistic4));
    }
    if (has(19)) msg.AddByte(19, static_cast<uint8_t>(u.speed));
    if (has(20)) {
        msg.AddLong(20, u.spellbook->GetSpellMask());
        msg.AddByte(20, u.aiState ? u.aiState->preferredSpell : 0);
    }
    // Skill k uses bit 7 + k, so skill 1 is bit 8.
    if (humanoid)
        for (int k = 1; k <= Humanoid::kSkills; ++k)
            if (has(7 + k)) msg.AddLong(7 + k, static_cast<uint32_t>(humanoid->skillExperience[static_cast<size_t>(k)]));
    if (has(29)) {
        // Four current values are followed by the same four without their bonuses: a body of 30
        // with a bonus of 5 sends 30 and later 25.
        const int16_t attrs[4] = {u.body, u.reaction, u.mind, u.spirit};
        const int8_t bonuses[4] = {u.bonus.bodyBonus, u.bonus.reactionBonus, u.bonus.mindBonus, u.bonus.spiritBonus};
        for (int16_t a : attrs) msg.AddByte(29, static_cast<uint8_t>(a));
        for (int i = 0; i < 4; ++i) msg.AddByte(29, static_cast<uint8_t>(attrs[i] - bonuses[i]));
    }
    if (has(31)) {
        char name[kNameBytes] = {};
        // At most 23 characters are copied into the zeroed buffer, so the fixed 24-byte field ends
        // in a zero even for a long name.
        std::memcpy(name, u.name.data(), std::min(u.name.size(), static_cast<size_t>(kNameBytes - 1)));
        for (char c : name) msg.AddByte(31, static_cast<uint8_t>(c));
    }
}

// For the named player (the message's target) or every player that
// receives reports; the target keeps the last player's id.
template <class F>
void ForTargetOrReceivers(NetMessage& message, F&& one) {
    // A target other than 0 limits the report to that one player, and nobody is served if the id
    // is not found. As the messages are shared and keep the last target, a sender that means
    // everyone must set it to 0 first.
    if (message.target != 0) {
        Player* p = g_playerList ? g_playerList->FindById(static_cast<int16_t>(message.target)) : nullptr;
        if (p) one(*p);
        return;
    }
    if (const auto* players = Players())
        for (Player* p : *players)
            if (p->IsReceivingReports()) {
                // Set before the callback runs, because the callback sends this same message and
                // its target decides who gets it.
                message.target = static_cast<uint16_t>(p->id);
                one(*p);
            }
}

// The receivers of a report without a named player: every player that
// receives reports, and the owner of the object.
template <class F>
void ForReceiversAndOwner(const Token* token, F&& one) {
    if (const auto* players = Players())
        for (Player* q : *players)
            if (q->IsReceivingReports() || (token && q == token->owner)) one(q);
}

void SendChunk(AreaEffect* effect, int left, int top, int width, int height, int appear) {
    MsgAreaEffect& msg = g_areaEffectMessage;
    msg.command = GM_ReportAreaEffect;
    msg.effectCode = SpellEffectCode(effect->SpellId());
    msg.left = static_cast<uint8_t>(left);
    msg.top = static_cast<uint8_t>(top);
    msg.width = static_cast<uint8_t>(width);
    msg.height = static_cast<uint8_t>(height);
    msg.appear = static_cast<uint8_t>(appear);
    std::memset(msg.cells, 0, sizeof msg.cells);
    const int layer = g_serverMap ? effect->MapLayer() : -1;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            if (!g_serverMap) continue;
            // The map index has y in the high byte and x in the low byte. ReportAreaEffect clips
            // the square to 0 to 255, so neither part can overflow into the other.
            const uint16_t index = static_cast<uint16_t>((top + j) << 8 | (left + i));
            const bool covers = g_serverMap->GetEffectAt(layer, index) == effect;
            // When the effect appears, the cells the map assigns to it are marked; when it goes,
            // the cells it does not hold. A cell where another effect has taken its place thus
            // counts as gone.
            if (covers == (appear != 0)) msg.SetCell(i, j, true);
        }
    // Needed for each piece: sending the previous one left the last player's id in the shared
    // message.
    msg.target = 0;
    SendToUnitSeers(msg, effect);
}

}  // namespace

// ---------------------------------------------------------------- vision

bool SeesUnit(const Unit& unit, const Player& player) {
    // A player knows his own hero wherever it is: before its first entry it
    // stands on no scanned cell, and his client waits for it to enter.
    if (player.hero == &unit) return true;
    // In a single-player game everything is seen; otherwise the unit carries one sight bit per
    // player, matched against his scan mask.
    return !Multiplayer() || (unit.seenByPlayers & player.scanMask) != 0;
}

bool SeesPosition(const MapPos* position, const Player& player) {
    if (!g_serverMap || !Multiplayer()) return true;
    // Something without a position counts as unseen, but only once the test above has established
    // a network game with a server map.
    if (!position) return false;
    const MapScanner& s = g_serverMap->scanner;
    return (s.CellMask(MapScanner::CellOf(position->x), MapScanner::CellOf(position->y)) & player.scanMask) != 0;
}

int32_t ScaledStaticHitPoints(const Unit& unit) {
    int32_t hp = unit.staticRow ? unit.staticRow->Column(kStaticHitPointsColumn) : unit.maxHitPoints;
    if (!Multiplayer()) {
        const int difficulty = ServerFields().difficulty;
        // The result is cut to a whole number: 10 hit points become 6 at difficulty 1 and 15 at
        // difficulty 3. Other difficulties and network games use the row's value.
        if (difficulty == 1) hp = static_cast<int32_t>(hp * 0.66);
        else if (difficulty == 3) hp = static_cast<int32_t>(hp * 1.5);
    }
    return hp;
}

uint32_t NarrowMask(const Unit& u, const Player& p, uint32_t mask) {
    const bool multiplayer = Multiplayer();
    const bool owner = u.owner == &p;
    if (!u.IsHumanoid()) {
        // The two flags stay: without them a monster that comes back into
        // sight would stay hidden on the client and lose its effects.
        if (!u.IsScenarioObject() && u.type > kLastSpecialClass) mask &= kMonsterOwnFields | kBitEffects | kBitVisibility;
        if (u.IsScenarioObject() && multiplayer) mask &= ~0x80u;
        if (!owner) {
            // Narrows what the class test left, so both limits hold. For another player's monster
            // of a type above 20, a mask with every bit set becomes 0xC08000DB: bit 5 passes this
            // mask but was already removed above.
            mask &= kNonOwnerMonsterFields;
            // Bit 3, the maxima, goes to other players only when the unit's maximum differs from
            // the scaled value of its table row. Subtypes 26 and 27 keep the bit either way.
            if (ScaledStaticHitPoints(u) == u.maxHitPoints && u.subtype != 26 && u.subtype != 27) mask &= ~0x8u;
        }
    } else {
        // A hero kind whose owner shares vision with this player is not narrowed here, so an ally
        // gets the same values as the owner. The carried items still go to the owner alone,
        // through a test in ReportUnitChange.
        if (!owner && !(IsHeroKind(u) && GivesVision(u.owner, p))) mask &= kNonOwnerHumanoidFields;
        if (multiplayer) mask &= ~0x80u;
    }
    if (u.maxMana == 0) mask &= ~0x2u;
    // Fields whose value this unit does not have.
    if (!(multiplayer && owner && p.hero == &u)) mask &= ~(1u << 25);
    if (u.name.empty()) mask &= ~(1u << 31);
    if (!u.IsHumanoid()) mask &= ~(kExperienceBits | 0x4u);
    // Must stay: AppendValues uses the spellbook without a test when bit 20 is set.
    if (!u.spellbook) mask &= ~(1u << 20);
    return mask;
}

// ---------------------------------------------------------------- the change report

void ReportUnitChange(Unit* unit, Player* p, uint32_t mask, uint32_t slotMask, int firstItem, int lastItem) {
    if (!unit) return;
    // Calls itself once per receiver, because vision, narrowing and pending entries differ from
    // player to player.
    if (!p) {
        ForReceiversAndOwner(unit, [&](Player* q) { reports::ReportUnitChange(unit, q, mask, slotMask, firstItem, lastItem); });
        return;
    }
    if (!SeesUnit(*unit, *p)) {
        // Only the bits are kept, not the values, so several missed changes merge and the later
        // report sends the values of that moment. The unit is not marked as seen on this path.
        if (HasPendingEntry(p->id)) PendingOf(*unit, *p) |= mask;
        return;
    }
    // Seen again before the segment pass sent what he missed: send that first,
    // or clearing the entry below would lose it.
    if (HasPendingEntry(p->id)) {
        // Compares what was missed with what is asked now. Missed 0x11 against a request for 0x1
        // leaves 0x10, so 0x11 goes out first; missed 0x1 against a request for 0x11 is already
        // covered and needs no extra report. The inner call is given the full missed mask, so it
        // finds nothing further to catch up on.
        if (const uint32_t missed = PendingOf(*unit, *p); missed & ~mask) {
            PendingOf(*unit, *p) = 0;
            reports::ReportUnitChange(unit, p, missed);
        }
    }
    uint32_t m = NarrowMask(*unit, *p, mask);
    // Filled only after the catch-up call above, which uses the same shared message and would
    // overwrite it.
    MsgUnitChange& msg = g_unitChangeMessage;
    msg.target = static_cast<uint16_t>(p->id);
    msg.unitId = static_cast<uint16_t>(unit->id);
    msg.Clear();
    AppendValues(*unit, *p, m, msg);
    const bool resendEffects = (m & kBitEffects) != 0;
    const bool resendVisibility = (m & kBitVisibility) != 0;
    // The effects have no value in this message, so their bit is set by hand; the effects
    // themselves follow in messages of their own below.
    if (resendEffects) msg.mask |= kBitEffects;
    m &= ~(kBitEffects | kBitVisibility);
    // A mask that holds only items, equipment, effects or visibility has no plain values to carry,
    // so no change message is sent and only the matching reports below go out.
    if (m & ~(kBitItems | kBitEquipment)) g_serverDriver.Send(msg);

    if (m & kBitEquipment) reports::ReportEnemyEquipment(unit, p, slotMask);
    if ((m & kBitItems) && unit->owner == p) reports::ReportItemList(unit, p, firstItem, lastItem);
    // Taken before MarkSeenBy, since it decides whether this is the first sight of the unit. At
    // first sight the effects on it are sent even when the mask does not ask for them.
    const bool reported = unit->IsVisibleTo(p);
    if (!reported || resendEffects) {
        EffectSetIterator it;
        for (Effect* e = it.First(unit->effects); e; e = it.Next())
            if (e->type != 0) reports::ReportEffectHang(e, unit, 0);
    }
    // At first sight only a unit that is off the map needs this message. With the visibility bit
    // it goes out either way, as shown or as hidden.
    if ((!reported && unit->IsOffMap()) || resendVisibility) reports::ReportUnitVisibility(unit, unit->IsOffMap() ? 1 : 0, p);
    // Must follow the equipment report and the first-sight tests above, which would otherwise take
    // the unit for one already known.
    unit->MarkSeenBy(p);
    if (HasPendingEntry(p->id)) PendingOf(*unit, *p) = 0;
}

// ---------------------------------------------------------------- the filters

void SendToSeers(NetMessage& message, Unit* unit) {
    if (!unit) return;
    ForTargetOrReceivers(message, [&](Player& p) {
        if (SeesUnit(*unit, p)) {
            g_serverDriver.Send(message);
            return;
        }
        // Among the messages a player misses here, only a plain move leads to a hidden report.
        // Melee attacks share the move message but carry another command, so they are just
        // dropped.
        if (!HasPendingEntry(p.id) || message.command != GM_ReportUnitMove) return;
        uint32_t& pending = PendingOf(*unit, p);
        if (pending & kPendingHidden) return;
        // One hidden report when he loses sight of it; the position follows
        // with the next full report.
        pending |= kPendingHidden | 0x10u;
        // Uses a message object of its own, so the move message still being handed round keeps its
        // contents and target.
        reports::ReportUnitVisibility(unit, 1, &p);
    });
}

void SendEffectToSeers(NetMessage& message, const MapPos* position) {
    ForTargetOrReceivers(message, [&](Player& p) {
        if (SeesPosition(position, p)) {
            g_serverDriver.Send(message);
            return;
        }
        if (message.command != GM_ReportEffectHang && message.command != GM_ReportEffectGone) return;
        if (!HasPendingEntry(p.id) || !g_unitList) return;
        // The cast is valid because the test above lets through only the two commands that
        // ReportEffectHang sends in a MsgEffectState.
        const auto& state = static_cast<const MsgEffectState&>(message);
        // Notes that the effects on this unit are out of date for the player; his next report of
        // the unit then sends its current effects again.
        if (auto* u = static_cast<Unit*>(g_unitList->FindById(state.unitId))) PendingOf(*u, p) |= kBitEffects;
    });
}

void SendToUnitSeers(NetMessage& message, SpellEffect* area) {
    if (!area) return;
    // Only an area message with appear 0 tells of a disappearance; every other message is handled
    // as something appearing.
    const bool appear = message.command != GM_ReportAreaEffect || static_cast<MsgAreaEffect&>(message).appear != 0;
    ForTargetOrReceivers(message, [&](Player& p) {
        if (Multiplayer() && (area->seenMask & p.scanMask) == 0) {
            if (!HasPendingEntry(p.id)) return;
            if (appear) {
                // The appearance is held back and the player's bit records that, so the matching
                // disappearance can be held back as well.
                area->reportedMask = static_cast<uint16_t>(area->reportedMask | p.scanMask);
                return;
            }
            // A player without the bit may have the effect on his screen, so he is told that it is
            // gone even if he cannot see the area now.
            if (area->reportedMask & p.scanMask) return;
        }
        g_serverDriver.Send(message);
    });
}

// ---------------------------------------------------------------- unit reports

void ReportUnitVisibility(Unit* unit, int hidden, Player* player) {
    if (!unit) return;
    MsgObjectId& msg = g_objectIdMessage;
    msg.objectId = static_cast<uint16_t>(unit->id);
    msg.target = player ? static_cast<uint16_t>(player->id) : 0;
    ForTargetOrReceivers(msg, [&](Player& p) {
        msg.command = hidden ? GM_ReportUnitHidden : GM_ReportUnitShown;
        // A player who cannot see the unit gets no shown message, only a note in his pending
        // entry. A hidden message still goes out, because it takes the unit off his map.
        if (Multiplayer() && !SeesUnit(*unit, p)) {
            if (HasPendingEntry(p.id)) PendingOf(*unit, p) |= kPendingHidden;
            if (!hidden) return;
        }
        g_serverDriver.Send(msg);
    });
}

void ReportUnitMove(Unit* unit, int direction, int segments, int command) {
    if (!unit) return;
    MsgUnitMove& msg = g_unitMoveMessage;
    msg.command = command ? static_cast<uint8_t>(command) : static_cast<uint8_t>(GM_ReportUnitMove);
    msg.unitId = static_cast<uint16_t>(unit->id);
    msg.direction = static_cast<uint8_t>(direction);
    msg.segments = static_cast<uint8_t>(segments);
    // The unit counts as busy for the length of the step: from segment 100 a move of 5 segments
    // lasts until 105.
    unit->busyUntil = static_cast<int32_t>(ServerFields().segment) + segments;
    msg.target = 0;
    SendToSeers(msg, unit);
}

void ReportRangedAttack(Unit* unit, Token* target) {
    if (!unit) return;
    if (!target) target = unit->actionTarget;
    MsgRangedAttack& msg = g_rangedAttackMessage;
    msg.command = GM_ReportRangedAttack;
    msg.unitId = static_cast<uint16_t>(unit->id);
    msg.targetId = target ? static_cast<uint16_t>(target->id) : 0;
    // Busy through both the attack and the recovery: 8 and 4 segments from segment 100 give 112.
    unit->busyUntil = static_cast<int32_t>(ServerFields().segment) + unit->attackPhaseLength + unit->recoveryLength;
    msg.target = 0;
    SendToSeers(msg, unit);
}

void ReportUnitAttack(Unit* unit, Token* target) {
    if (!unit) return;
    if (unit->attackRange > 1) {
        reports::ReportRangedAttack(unit, target);
        return;
    }
    // A melee attack travels in the move message under the attack command, with the unit's facing
    // and the whole attack time in place of direction and steps. The target is not part of it.
    reports::ReportUnitMove(unit, Facing(*unit), unit->attackPhaseLength + unit->recoveryLength, GM_ReportUnitAttack);
}

void ReportUnitDamaged(Unit* unit) { reports::ReportTokenChange(unit, nullptr, GM_ReportUnitDamaged); }

void ReportTokenChange(Token* token, Player* p, int command) {
    if (!token) {
        ServerTrace("Token Change with NULL\n", 0);
        return;
    }
    if (!p) {
        ForReceiversAndOwner(token, [&](Player* q) { reports::ReportTokenChange(token, q, command); });
        return;
    }
    if (token->IsUnit()) {
        // For a unit only the damage command has an effect here; a call with command 0 ends
        // without a message.
        if (command != GM_ReportUnitDamaged) return;
        auto* unit = static_cast<Unit*>(token);
        if (!SeesUnit(*unit, *p)) {
            // Bit 0 is the hit points, so the next report he gets of this unit carries the value
            // of that time.
            if (HasPendingEntry(p->id)) PendingOf(*unit, *p) |= 0x1u;
            return;
        }
        MsgUnitDamaged& msg = g_unitDamagedMessage;
        msg.command = GM_ReportUnitDamaged;
        msg.unitId = static_cast<uint16_t>(unit->id);
        msg.hitPoints = unit->hitPoints;
        msg.target = static_cast<uint16_t>(p->id);
        g_serverDriver.Send(msg);
        return;
    }
    // From here on the kind of token picks the message and the command argument is not used, which
    // is why callers may pass 0.
    if (auto* sack = dynamic_cast<Sack*>(token)) {
        MsgUnitPlace& msg = g_unitPlaceMessage;
        msg.command = GM_ReportSack;
        msg.objectId = static_cast<uint16_t>(sack->id);
        msg.direction = 0;
        // The number of digits minus one: 9 gives 0 and 2500 gives 3. The test for money above 0
        // keeps log10 from being asked for 0.
        msg.placeKind = sack->money > 0 ? static_cast<uint8_t>(std::floor(std::log10(static_cast<double>(sack->money))))
                                        : 0;
        msg.fineX = sack->position ? sack->position->GetFineX() : 0;
        msg.fineY = sack->position ? sack->position->GetFineY() : 0;
        sack->MarkSeenBy(p);
        msg.target = static_cast<uint16_t>(p->id);
        g_serverDriver.Send(msg);
        return;
    }
    if (token->IsBuilding()) {
        auto* building = static_cast<Building*>(token);
        // Marked before the tests below, so a building that has no state to send also counts as
        // reported.
        building->MarkSeenBy(p);
        if (building->subtype == 0 || building->fullHitPoints == 0) return;
        MsgBuildingState& msg = g_buildingStateMessage;
        msg.command = GM_ReportBuildingState;
        msg.buildingId = static_cast<uint16_t>(building->id);
        msg.value = static_cast<uint16_t>(building->hitPoints);
        msg.target = static_cast<uint16_t>(p->id);
        g_serverDriver.Send(msg);
    }
}

void ReportObjectRemoved(Token* object) {
    if (!object) return;
    // Players who have not been told of the unit yet get it first, so that the removal does not
    // name an id they do not know.
    if (object->IsUnit()) reports::ReportUnitToAll(object);
    MsgUnitPlace& msg = g_unitPlaceMessage;
    msg.command = GM_ReportObjectRemoved;
    msg.objectId = static_cast<uint16_t>(object->id);
    msg.fineX = object->position ? object->position->GetFineX() : 0;
    msg.fineY = object->position ? object->position->GetFineY() : 0;
    msg.placeKind = kRemovedPlaceKind;
    msg.direction = 0;
    if (object->IsUnit()) {
        msg.placeKind = kRemovedUnitPlaceKind;
        msg.direction = Facing(*static_cast<Unit*>(object));
    }
    msg.target = 0;
    // Filtered by the place where the object was, so its position must still be set when this is
    // called.
    SendEffectToSeers(msg, object->position);
}

// ---------------------------------------------------------------- effects

namespace {

// Fills the source of an effect message: its id, or its tile for a source
// without a kind (then the "from" command). A unit source is busy now.
uint8_t NameSource(Token* source, uint16_t& field, uint8_t command, uint8_t fromCommand) {
    if (source->IsUnit()) static_cast<Unit*>(source)->busyUntil = static_cast<int32_t>(ServerFields().segment);
    if (source->subtype == 0) {
        field = Cell(source->position);
        return fromCommand;
    }
    field = static_cast<uint16_t>(source->id);
    return command;
}

void SendEffect(Token* source, int spellId, uint16_t target, int value) {
    MsgEffect& msg = g_effectMessage;
    msg.effectCode = 0;
    msg.effectTarget = 0;
    // NameSource writes the source field through its reference parameter and returns the command
    // that says how to read it: an id, or a packed tile.
    msg.command = NameSource(source, msg.source, GM_ReportEffect, GM_ReportEffectFrom);
    // Even codes from 2 * id + 8: spell 3 becomes 14.
    msg.effectCode = SpellEffectCode(spellId);
    msg.effectTarget = target;
    msg.value = static_cast<uint16_t>(value);
    msg.target = 0;
    // Who hears of the effect depends on the source's position, not on the target's.
    SendEffectToSeers(msg, source->position);
}

}  // namespace

void ReportEffect(Token* source, int spellId, Token* target, int value) {
    if (!source) return;
    // Without a target the value is dropped as well, and both fields are 0.
    SendEffect(source, spellId, target ? static_cast<uint16_t>(target->id) : 0, target ? value : 0);
}

void ReportEffectAt(Token* source, int spellId, int cellX, int cellY, int value) {
    if (!source) return;
    // The target field holds a packed tile here instead of an id: cell 5, 3 gives 0x0305. Each
    // coordinate is cut to 8 bits.
    SendEffect(source, spellId, static_cast<uint16_t>((cellX & 0xFF) | (cellY & 0xFF) << 8), value);
}

void ReportEffectSimple(Token* effect, int value) {
    if (!effect) return;
    MsgEffect& msg = g_effectMessage;
    msg.command = GM_ReportEffect;
    msg.source = static_cast<uint16_t>(effect->id);
    msg.effectCode = static_cast<uint8_t>(effect->subtype);
    msg.effectTarget = Cell(effect->position);
    msg.value = static_cast<uint16_t>(value);
    msg.target = 0;
    SendEffectToSeers(msg, effect->position);
}

void ReportEffectMulti(Token* source, int /*spellId*/, const std::vector<Unit*>& targets) {
    if (!source) return;
    MsgWordList& msg = g_wordListMessage;
    msg.count = 0;
    uint16_t first = 0;
    msg.command = NameSource(source, first, GM_ReportEffectMultiTarget, GM_ReportEffectMultiFrom);
    // The first word names the source, as id or tile depending on the command; the ids of the
    // targets follow, with null entries left out.
    msg.Push(first);
    for (const Unit* u : targets)
        if (u) msg.Push(static_cast<uint16_t>(u->id));
    msg.target = 0;
    SendEffectToSeers(msg, source->position);
}

void ReportEffectHang(Effect* effect, Unit* unit, int command) {
    if (!effect || !unit) return;
    MsgEffectState& msg = g_effectStateMessage;
    msg.command = command ? static_cast<uint8_t>(command) : static_cast<uint8_t>(GM_ReportEffectHang);
    msg.unitId = static_cast<uint16_t>(unit->id);
    msg.effectCode = SpellEffectCode(effect->type);
    msg.target = 0;
    SendEffectToSeers(msg, unit->position);
}

void ReportEffectGone(Effect* effect, Unit* unit) { reports::ReportEffectHang(effect, unit, GM_ReportEffectGone); }

void ReportAreaEffect(AreaEffect* effect, int appear) {
    if (!effect) return;
    // A fire ball goes out as a single effect at its centre, without a cell bitmap.
    if (effect->SpellId() == spell_id::kFireBall) {
        MsgEffect& msg = g_effectMessage;
        msg.command = GM_ReportEffect;
        msg.source = static_cast<uint16_t>(effect->id);
        // The area's own kind, the blast's picture: the spell's even code
        // would read as a cast by a unit that is not there.
        msg.effectCode = static_cast<uint8_t>(effect->subtype);
        msg.effectTarget = Cell(effect->position);
        msg.value = kFireBallValue;
        msg.target = 0;
        SendEffectToSeers(msg, effect->position);
        return;
    }
    const int x = effect->position ? effect->position->x : 0;
    const int y = effect->position ? effect->position->y : 0;
    const int r = effect->radius;
    // The square, kept on the map; a square wider than the bitmap goes out
    // in pieces that each fit, so that no cell is lost.
    const int left = std::max(0, x - r), top = std::max(0, y - r);
    // Both ends are inclusive, hence the + 1 in the widths and heights below.
    const int right = std::min(255, x + r), bottom = std::min(255, y + r);
    // With a centre of 100 and a radius of 10 the square runs from 90 to 110. Its pieces start at
    // 90, 99 and 108 and are 9, 9 and 3 cells wide; with the same split in height that makes nine
    // messages.
    for (int cy = top; cy <= bottom; cy += kAreaChunk)
        for (int cx = left; cx <= right; cx += kAreaChunk)
            SendChunk(effect, cx, cy, std::min(kAreaChunk, right - cx + 1), std::min(kAreaChunk, bottom - cy + 1),
                      appear);
}

// ---------------------------------------------------------------- first reports

void ReportUnitTo(Token* token, Player* player) {
    // Does nothing once the token is marked as seen by this player, so repeated calls do not send
    // it twice.
    if (!token || !player || !player->IsReceivingReports() || token->IsVisibleTo(player)) return;
    if (token->IsUnit())
        reports::ReportUnitChange(static_cast<Unit*>(token), player, kEveryField, kEquipmentSlots, 0, 0);
    else
        reports::ReportTokenChange(token, player, 0);
}

void ReportUnitToAll(Token* token) {
    if (!token) return;
    if (const auto* players = Players())
        for (Player* p : *players) reports::ReportUnitTo(token, p);
}

void ReportAllUnits(Player* player) {
    if (!player) return;
    const bool multiplayer = Multiplayer();
    TokenIterator it;
    if (g_unitList)
        for (Token* t = it.First(*g_unitList); t; t = it.Next()) {
            auto* u = static_cast<Unit*>(t);
            uint32_t mask = u->IsScenarioObject() ? kFullReportMapUnit : kFullReport;
            // Matters for scenario objects, whose short masks lack the owner bit; kFullReport
            // already contains it.
            if (u->ownerChanged) mask |= kBitOwner;
            // kFullReport leaves the carried items out, so these two types have them added in a
            // single-player game. ReportUnitChange still sends them only to the unit's owner.
            if (!multiplayer && (u->type == 22 || u->type == 23)) mask |= kBitItems;
            reports::ReportUnitChange(u, player, mask, kEquipmentSlots, 0, 0);
        }
    if (g_transientUnitList)
        for (Token* t = it.First(*g_transientUnitList); t; t = it.Next()) {
            if (!t->IsUnit()) continue;
            auto* u = static_cast<Unit*>(t);
            // Units in the second list are left out from decay stage 5 on.
            if (u->decayStage >= 5) continue;
            uint32_t mask = u->IsScenarioObject() ? kSecondListReport : kFullReport;
            if (u->ownerChanged) mask |= kBitOwner;
            reports::ReportUnitChange(u, player, mask, kEquipmentSlots, 0, 0);
        }
    if (g_world.buildings)
        for (Token* t = it.First(*g_world.buildings); t; t = it.Next())
            if (t->IsBuilding()) {
                auto* b = static_cast<Building*>(t);
                // Only buildings whose hit points differ from the full value are sent here;
                // ReportMapObjects goes through them all.
                if (b->hitPoints != b->fullHitPoints) reports::ReportTokenChange(b, player, 0);
            }
}

void ReportPlayerUnits(Player* player) {
    if (!player) return;
    if (player->hero) reports::ReportUnitChange(player->hero, player, kEveryField, kEquipmentSlots, 0, 0);
    if (player->units) {
        TokenIterator it;
        for (Token* t = it.First(*player->units); t; t = it.Next()) {
            // Clearing the player's seen bit makes the next call a first sight, so effects and an
            // off-map state are sent again. With seenBy 5 and a scan mask of 4, 1 remains and
            // other players are not affected.
            t->seenBy = static_cast<uint16_t>(t->seenBy & ~player->scanMask);
            reports::ReportUnitChange(static_cast<Unit*>(t), player, kEveryField, kEquipmentSlots, 0, 0);
        }
    }
    SendNewSegmentTo(player);
}

void ReportMapObjects(Player* player) {
    // The sacks lie on the map as the buildings stand there: a player who
    // comes in learns of both.
    TokenIterator it;
    // Either list may be missing. Command 0 is enough, because ReportTokenChange goes by the kind
    // of token for buildings and sacks.
    for (MapObjectList* list : {g_world.buildings, g_world.sacks})
        if (list)
            for (Token* t = it.First(*list); t; t = it.Next()) reports::ReportTokenChange(t, player, 0);
}

void ReportBuildingInfo(Token* token) {
    if (token && !token->IsUnit()) reports::ReportTokenChange(token, nullptr, 0);
}

}  // namespace reports
