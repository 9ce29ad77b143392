// Reports on items: the equipment seen on a unit, a hero's carried items,
// and a shop's counter, shelves and an inn's offer. Every list is a 118 of
// packed item records; only the equipment of a unit that is no hero goes to
// other players as bare identities (156), and only on first sight.
#include <algorithm>
#include <list>
#include <string>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "server/reports.h"
#include "services/server_services.h"
#include "world/equipment.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/shop.h"
#include "world/unit.h"

namespace reports {

namespace {

constexpr int kSlots = 12;
constexpr uint16_t kFirstHeroKind = 33, kLastHeroKind = 63;
constexpr uint8_t kEquipmentList = 1;
constexpr uint8_t kCarriedList = 2;
// The carried list's kind with the high bit set, 0x80 | 2, for a list that holds only part of the
// pack.
constexpr uint8_t kCarriedRange = 0x82;
constexpr uint8_t kCounterList = 4;
constexpr uint8_t kFirstShelfList = 5;

// All lists share one global message, so each header field is set anew here and the previous
// list's bytes are dropped. A caller must send its list before the next one is started.
MsgItemList& StartList(uint16_t ownerId, uint8_t kind, uint16_t target) {
    MsgItemList& msg = g_itemListMessage;
    msg.command = GM_ReportItemList;
    msg.ownerId = ownerId;
    msg.listKind = kind;
    msg.itemCount = 0;
    msg.first = 0;
    msg.usedBytes = 0;
    msg.target = target;
    return msg;
}

}  // namespace

bool IsHeroKind(const Unit& unit) { return unit.subtype >= kFirstHeroKind && unit.subtype <= kLastHeroKind; }

Item* EquipmentSlot(Unit& unit, int slot) {
    if (slot == 0) return unit.weapon;
    if (slot == 1) return unit.shield;
    // The humanoid test must come before the cast below, because only a Humanoid has the equipment
    // array.
    if (slot < 2 || slot >= kSlots || !unit.IsHumanoid()) return nullptr;
    // Slots 2-11 are the armour parts 3-12 (the item classes after weapon
    // and shield).
    return static_cast<Humanoid&>(unit).equipment[static_cast<size_t>(slot + 1)];
}

bool PackItem(Item* item, MsgItemList& list, bool flag) {
    if (item) return item->PackInto(list, flag);
    // A default item stands in for an empty slot, so an equipment list keeps one record per
    // requested slot and the records stay in step with the mask.
    Item empty;
    return empty.PackInto(list, flag);
}

// ---------------------------------------------------------------- a unit's items

void ReportEnemyEquipment(Unit* unit, Player* p, uint32_t slotMask) {
    if (!unit) return;
    if (!p) {
        if (!g_playerList) return;
        for (Player* q : g_playerList->Players())
            if (q->IsReceivingReports() || q == unit->owner) reports::ReportEnemyEquipment(unit, q, kEquipmentSlots);
        return;
    }
    if (!unit->IsHumanoid() || slotMask == 0) return;
    slotMask &= MsgEnemyEquipment::kSlotBits;
    if (!IsHeroKind(*unit) && unit->owner != p) {
        // Works only while the unit is not yet marked as seen by this player; ReportUnitChange
        // therefore calls here before its MarkSeenBy.
        if (unit->IsVisibleTo(p)) return;
        MsgEnemyEquipment& msg = g_enemyEquipmentMessage;
        msg.command = GM_ReportEnemyEquipment;
        msg.unitId = static_cast<uint16_t>(unit->id);
        msg.slotMask = static_cast<uint16_t>(slotMask);
        for (int k = 0; k < kSlots; ++k) {
            // A slot not asked for and an empty slot both give 0; the slot mask in the message
            // tells them apart.
            const Item* item = (slotMask >> k) & 1u ? EquipmentSlot(*unit, k) : nullptr;
            msg.slotItems[static_cast<size_t>(k)] = item ? item->GetPackedId() : 0;
        }
        msg.target = static_cast<uint16_t>(p->id);
        g_serverDriver.Send(msg);
        return;
    }
    MsgItemList& msg = StartList(static_cast<uint16_t>(unit->id), kEquipmentList, static_cast<uint16_t>(p->id));
    // In an equipment list this field carries the slot mask, not an item index: 0x3 announces the
    // weapon and the shield.
    msg.first = static_cast<uint16_t>(slotMask);
    for (int k = 0; k < kSlots; ++k)
        if ((slotMask >> k) & 1u) PackItem(EquipmentSlot(*unit, k), msg, false);
    g_serverDriver.Send(msg);
}

void ReportItemList(Unit* unit, Player* p, int first, int last) {
    if (!unit || !IsHeroKind(*unit)) return;
    const int carried = unit->pack ? unit->pack->GetCount() : 0;
    if (first + last == 0 || last < 0) {
        first = 0;
        last = carried;
    }
    // A range from a request may name items the unit does not have.
    last = std::clamp(last, 0, carried);
    // Clamped after last, which is its upper limit. With 3 items carried, a request for 2 to 9
    // becomes 2 to 3 and sends the item at index 2; 5 to 9 becomes 3 to 3 and sends an empty
    // range.
    first = std::clamp(first, 0, last);
    // The kind follows from the clamped range, so a request that happens to span the whole pack
    // goes out as a full list.
    const uint8_t kind = first > 0 || last != carried ? kCarriedRange : kCarriedList;
    const uint16_t target = static_cast<uint16_t>(p ? p->id : unit->owner ? unit->owner->id : 0);
    MsgItemList& msg = StartList(static_cast<uint16_t>(unit->id), kind, target);
    msg.first = static_cast<uint16_t>(first);
    int index = 0;
    if (unit->pack)
        for (Item* item : unit->pack->Items()) {
            if (index >= last) break;
            // The index moves on for skipped items too, and last is exclusive: 1 to 3 sends the
            // items at 1 and 2.
            if (index++ < first) continue;
            // Counting comes after packing, so a list that fills up goes out short but with a
            // count that matches its records.
            if (!PackItem(item, msg, false)) break;
            ++msg.itemCount;
        }
    g_serverDriver.Send(msg);
}

// ---------------------------------------------------------------- trade

namespace {

// A trade list belongs to one customer; without one it goes nowhere.
template <class Items>
void SendTradeList(Token* owner, const Items& items, Player* p, int kind, bool withShelf, const char* trace,
                   const char* what) {
    if (!p) {
        ServerTrace(trace, 0);
        ServerLogString(std::string(what) + " report without a player: not sent");
        return;
    }
    MsgItemList& msg = StartList(owner ? static_cast<uint16_t>(owner->id) : 0, static_cast<uint8_t>(kind),
                                 static_cast<uint16_t>(p->id));
    for (Item* item : items) {
        if (!PackItem(item, msg, withShelf)) break;
        ++msg.itemCount;
    }
    g_serverDriver.Send(msg);
}

}  // namespace

void ReportShopTable(Token* owner, const ItemList* items, Player* p, int kind) {
    // Lets a missing table go out as an empty list, so the customer still gets an answer.
    static const std::list<Item*> kNone;
    SendTradeList(owner, items ? items->Items() : kNone, p, kind, kind == kCounterList,
                  "Error - notify about shop table contents to all", "Shop table");
}

void ReportShopContents(Token* owner, const CMultiShopShelf& shelf, Player* p, int kind) {
    SendTradeList(owner, shelf.items, p, kind, false, "Error - notify about shop contents to all", "Shop shelf");
}

void ReportShopShelves(CMultiShopInstance* stock, Player* p, int shelf) {
    if (!stock) return;
    Token* owner = stock->stock ? static_cast<Token*>(stock->stock->shop) : nullptr;
    // For -1 the range is 1 to 4; another value is both ends of its own range, so 0 or 5 fails the
    // test below. Shelf 1 reads index 0 and goes out as kind 5, shelf 4 reads index 3 as kind 8.
    const int from = shelf == -1 ? 1 : shelf, to = shelf == -1 ? 4 : shelf;
    if (from < 1 || to > 4) return;
    for (int s = from; s <= to; ++s)
        reports::ReportShopContents(owner, stock->shelves[static_cast<size_t>(s - 1)], p, s - 1 + kFirstShelfList);
}

}  // namespace reports
