// Item, sack and equipment reports: what units wear and carry, what a shop
// or an inn offers, and the bags on the map.
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "client/objects/client_item.h"
#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "net/commands.h"
#include "net/messages.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "server/reports.h"
#include "world/item.h"
#include "worldmap/cplayer.h"

using namespace reports_client;

namespace {

// Turns the server's item reports into the client's own item objects. CGameView::HandleItemReport
// is the entry: it takes a dragged item off the cursor when its list is being replaced, then hands
// worn and carried lists to the unit, and shop and inn lists to their screens; sacks become bags
// in the object table. In network games the own hero's lists are decoded a second time into
// view.heroWorn and view.heroPack and packed back into the same message for the hero file, so the
// client items must be read from the buffer first.
constexpr int kWorn = 1, kCarried = 2;

// The records of a list, bounded by its used bytes.
ItemRecordCursor RecordsOf(const MsgItemList& r) {
    return ItemRecordCursor{r.buffer.data(), std::min<size_t>(r.usedBytes, MsgItemList::kBufferSize)};
}

// One record, or null when it overruns the bytes: the list ends there.
CClientItem* ReadItem(CGameView& view, ItemRecordCursor& in, bool slotByte, int command) {
    // The constructor advances the shared cursor, so after a success it stands at the next record
    // and the caller owns the item. After a failure the partly read item is freed here, since the
    // caller gets only null.
    auto* item = new CClientItem(in, slotByte);
    if (in.failed) {
        delete item;
        Refuse(view, command, "item record", static_cast<long>(in.pos));
        return nullptr;
    }
    return item;
}

void TraceItem(CGameView& view, const char* what, const CClientItem& item, uint32_t lifetime) {
    if (g_bPacketTrace) Notice(view, std::string(what) + item.GetPictureName(), 1, lifetime);
}

// This entry must stay last in the own hero's pack: CarriedList takes the back entry off before a
// ranged change, and the money report updates the back entry's count.
CClientItem* MoneyHeap(const CGameView& view) {
    auto* money = new CClientItem();
    money->code = CClientItem::kMoneyCode;
    money->count = view.ownPlayer ? view.ownPlayer->money : 0;
    money->flags = 0;
    money->containerKind = kCarried;
    return money;
}

// The hero file follows the hero in network games: the mirror's items are
// packed back into the report, which the hero file then takes as a block.
void WriteMirror(MsgItemList& r, const std::vector<Item*>& items, bool equipment) {
    if (!g_reportHooks.writeHeroFile) return;
    // Packing overwrites the received records, so whatever is still needed from r has to be
    // decoded before this.
    r.usedBytes = 0;
    r.itemCount = static_cast<uint16_t>(items.size());
    for (Item* item : items) reports::PackItem(item, r, false);
    g_reportHooks.writeHeroFile(g_reportShell.characterFile, r, equipment);
}

// One world item per record, for the mirror; null entries where the decoder
// gave none.
std::vector<Item*> DecodeMirror(const MsgItemList& r, size_t n) {
    std::vector<Item*> out;
    const uint8_t* p = r.buffer.data();
    const uint8_t* end = p + std::min<size_t>(r.usedBytes, MsgItemList::kBufferSize);
    // Gives n entries whatever happens, so they line up with the client's records. Of three
    // records with an unreadable second, the decoder moves p to the end and the result is item,
    // null, null; a second one of no pieces gives null too, but the third is still decoded.
    for (size_t i = 0; i < n; ++i) out.push_back(p < end ? g_reportHooks.heroItemDecode(p, end) : nullptr);
    return out;
}

// Also guards DecodeMirror, which calls heroItemDecode without a check of its own.
bool HeroMirrored(const CGameView& view, const CUnit& unit) {
    return Role() != NetworkRole::kSinglePlayer && &unit == view.ownHero && g_reportHooks.heroItemDecode;
}

// Here r.first is a mask of slots, not a position, and the records follow in slot order. With
// first = 5 the first record goes to slot 0 and the second to slot 2, while slot 1 keeps its item.
void WornList(CGameView& view, MsgItemList& r, CUnit& unit) {
    ItemRecordCursor in = RecordsOf(r);
    int decoded = 0;
    for (int i = 0; i < CUnit::kEquipmentSlots; ++i) {
        if (!(r.first & (1u << i))) continue;
        CClientItem* item = ReadItem(view, in, false, r.command);
        if (!item) break;
        // The old item goes only once its successor has been read, so a list cut short leaves the
        // remaining slots as they were.
        delete unit.equipment[size_t(i)];
        unit.equipment[size_t(i)] = nullptr;
        // Counted before the empty-slot test: a record with code 0 clears its slot but still takes
        // up bytes that the mirror has to decode.
        ++decoded;
        if (item->code == 0) {
            delete item;
            continue;
        }
        item->containerKind = kWorn;
        if (!item->IsKnown()) TraceItem(view, "Invalid item weared ", *item, 5000);
        unit.equipment[size_t(i)] = item;
    }
    unit.pictureFlags |= kPicPortraitStale;
    if (ScreenFlags() & 2) SendTo(view.panels.shopScreen, platform::UM_SHOP_LIST, kWorn, 0);
    unit.SetSpriteSet();
    unit.dirty = 1;
    if (!HeroMirrored(view, unit)) return;
    const std::vector<Item*> items = DecodeMirror(r, size_t(decoded));
    size_t k = 0;
    for (int i = 0; i < CUnit::kEquipmentSlots && k < items.size(); ++i) {
        if (!(r.first & (1u << i))) continue;
        delete view.heroWorn[size_t(i)];
        view.heroWorn[size_t(i)] = items[k++];
    }
    // The report may name a few slots only, so the whole mirror is written, not just what changed.
    WriteMirror(r, std::vector<Item*>(view.heroWorn.begin(), view.heroWorn.end()), true);
}

// Two forms: with the top bit of listKind set, itemCount entries from r.first on are replaced;
// without it the whole pack is.
void CarriedList(CGameView& view, MsgItemList& r, CUnit& unit) {
    const bool range = (r.listKind & 0x80) != 0;
    const bool ownHero = &unit == view.ownHero;
    std::vector<CClientItem*>& pack = unit.items;
    // What the replaced entries held of each good: a piece that joins a
    // stack is announced by what was got, not by the stack's new count.
    std::map<uint16_t, int> had;
    const auto remember = [&had](const CClientItem* item) {
        if (item && item->code != 0xFFFF) had[item->code] += item->count;
    };
    if (range) {
        // The money heap comes off first, so that places past the end count from the last real
        // item and nothing lands behind the heap; a fresh one is appended at the end.
        if (ownHero && !pack.empty()) {
            delete pack.back();
            pack.pop_back();
        }
        // Clamped to the pack: with 5 entries, first = 3 and itemCount = 4, entries 3 and 4 go; a
        // first of 9 removes nothing.
        const size_t first = std::min<size_t>(r.first, pack.size());
        const size_t last = std::min<size_t>(size_t(r.first) + r.itemCount, pack.size());
        for (size_t i = first; i < last; ++i) {
            remember(pack[i]);
            delete pack[i];
        }
        pack.erase(pack.begin() + static_cast<ptrdiff_t>(first), pack.begin() + static_cast<ptrdiff_t>(last));
    } else {
        for (CClientItem* item : pack) {
            remember(item);
            delete item;
        }
        pack.clear();
    }
    ItemRecordCursor in = RecordsOf(r);
    int decoded = 0;
    for (int i = 0; i < r.itemCount; ++i) {
        CClientItem* item = ReadItem(view, in, false, r.command);
        if (!item) break;
        ++decoded;
        item->containerKind = kCarried;
        if (!item->IsKnown()) {
            TraceItem(view, "Invalid item in inventory ", *item, 10000);
            delete item;
            continue;
        }
        if (item->flags & 0x40) {
            item->flags &= ~0x40;
            const char* name = GetItemName(item->code);
            int& before = had[item->code];
            // If 5 were held and the stack now has 8, 3 were got; if it has 2, it counts as a new
            // stack and both are announced. Clearing the old count makes a second flagged stack of
            // that code show in full.
            const int got = item->count > before ? item->count - before : item->count;
            before = 0;
            char line[256];
            if (got < 2)
                std::snprintf(line, sizeof line, "%s %s", MainLine(85), name ? name : "");
            else
                std::snprintf(line, sizeof line, "%s %s (%s %d %s)", MainLine(85), name ? name : "", MainLine(86), got,
                              MainLine(87));
            Notice(view, line, 1, 3000);
        }
        // A place past the end appends.
        const size_t at = std::min<size_t>(size_t(r.first) + size_t(i), pack.size());
        // Entries behind a replaced range move back one place per insert. In a whole list the pack
        // never has more than i entries here, so each insert appends, whatever r.first holds.
        pack.insert(pack.begin() + static_cast<ptrdiff_t>(at), item);
    }
    if (ownHero) {
        if (HeroMirrored(view, unit)) {
            const std::vector<Item*> items = DecodeMirror(r, size_t(decoded));
            std::vector<Item*>& mirror = view.heroPack;
            if (!range) {
                for (Item* item : mirror) delete item;
                mirror.clear();
            }
            // The mirror is overwritten in place: with 3 entries, first = 2 and two new items,
            // index 2 is replaced and index 3 pushed. The money heap goes into the client pack
            // only.
            for (size_t i = 0; i < items.size(); ++i) {
                const size_t at = range ? size_t(r.first) + i : i;
                if (at < mirror.size()) {
                    delete mirror[at];
                    mirror[at] = items[i];
                } else {
                    mirror.push_back(items[i]);
                }
            }
            WriteMirror(r, mirror, false);
        }
        pack.push_back(MoneyHeap(view));
    }
    view.UpdateSelection();
    if (ScreenFlags() & 2)
        SendTo(view.panels.shopScreen, platform::UM_SHOP_LIST, kCarried, 0);
    else if (view.selectedCount == 1 && view.firstSelected == &unit && g_reportHooks.attachInventoryUnit)
        g_reportHooks.attachInventoryUnit(&unit);
}

void ShopList(CGameView& view, MsgItemList& r, int subKind) {
    std::vector<CClientItem*> list;
    ItemRecordCursor in = RecordsOf(r);
    for (int i = 0; i < r.itemCount; ++i) {
        CClientItem* item = ReadItem(view, in, subKind == 4, r.command);
        if (!item) break;
        if (!item->IsKnown()) {
            TraceItem(view, "Invalid item in shop ", *item, 5000);
            delete item;
            continue;
        }
        list.push_back(item);
    }
    // The screen takes what it wants out of the list; the rest goes.
    if ((ScreenFlags() & 2) && view.panels.shopScreen)
        view.panels.shopScreen->OnMessage(platform::UM_SHOP_LIST, static_cast<uintptr_t>(subKind), reinterpret_cast<intptr_t>(&list));
    for (CClientItem* item : list) delete item;
}

// The list the carried item came from is replaced: the new list holds it
// as the server does, so the carried copy goes. A unit's list came from
// the one selected unit: another unit's report of the same kind leaves the
// drag alone. Carried money was taken off the money shown; it comes back,
// so the heap the report appends shows it.
void DropCarriedItemFrom(CGameView& view, int kind, uint16_t ownerId) {
    IUiMainWindow& main = UiMainWindow();
    CClientItem* item = main.CarriedObject();
    if (!item || main.GetCarriedItem().kind != kind) return;
    const bool unitList = kind == kWorn || kind == kCarried;
    if (unitList && view.selectedCount == 1 && view.firstSelected && view.firstSelected->id != ownerId) return;
    // With 100 owned and 30 lifted, 70 is shown; this restores 100 before MoneyHeap reads it.
    if (item->IsMoney() && view.ownPlayer) view.ownPlayer->money += item->count;
    if (g_cursorDefault) g_cursorDefault->Select();
    main.ClearCarriedItem();
    delete item;
}

void InnList(CGameView& view, MsgItemList& r) {
    if (!(ScreenFlags() & 4)) return;
    ItemRecordCursor in = RecordsOf(r);
    for (int i = 0; i < r.itemCount; ++i) {
        CClientItem* item = ReadItem(view, in, false, r.command);
        if (!item) break;
        // Codes above 65520 pass even when not known. An item given to addInnItem is no longer
        // freed here.
        if ((item->IsKnown() || item->code > 65520) && g_reportHooks.addInnItem)
            g_reportHooks.addInnItem(item);
        else
            delete item;
    }
}

}  // namespace

void CGameView::HandleItemReport(NetMessage& m) {
    switch (m.command) {
        case GM_ReportItemList: {
            auto& r = static_cast<MsgItemList&>(m);
            // The top bit is CarriedList's range flag: 0x82 is a ranged list of kind 2.
            const int subKind = r.listKind & 0x7F;
            DropCarriedItemFrom(*this, subKind, r.ownerId);
            if (subKind == kWorn || subKind == kCarried) {
                CGameObject* owner = FindObject(r.ownerId);
                if (!owner) return;
                if (!owner->IsKindOf(RUNTIME_CLASS(CUnit))) return Refuse(*this, r.command, "class", r.ownerId);
                CUnit& unit = *static_cast<CUnit*>(owner);
                if (subKind == kWorn)
                    WornList(*this, r, unit);
                else
                    CarriedList(*this, r, unit);
            } else if (subKind >= 4 && subKind <= 8) {
                ShopList(*this, r, subKind);
            } else if (subKind == 9) {
                InnList(*this, r);
            }
            return;
        }
        case GM_ReportSack: {
            const auto& r = static_cast<MsgUnitPlace&>(m);
            const int size = std::min<int>(r.placeKind, 5);
            // A bag already on the map only gets a new picture; its place isn't touched.
            if (CGameObject* known = FindObject(r.objectId)) {
                if (!known->IsKindOf(RUNTIME_CLASS(CBackPack))) return Refuse(*this, r.command, "class", r.objectId);
                known->picture = size;
                return;
            }
            // A tile is 256 fine units, so fineX 0x0A80 lies in tile 10. On a map 64 wide, tiles 7
            // to 56 are accepted; with mapWidth 0 the border isn't checked.
            const int tx = r.fineX >> 8, ty = r.fineY >> 8;
            if (mapWidth > 0 && (tx < 7 || ty < 7 || tx > mapWidth - 8 || ty > mapHeight - 8))
                return Refuse(*this, r.command, "tile", tx | ty << 8);
            auto* bag = new CBackPack();
            bag->view = this;
            bag->Set(r.objectId, 1, r.fineX, r.fineY, 0, 0, 0, 0, 1);
            bag->owner = ownPlayer;
            bag->picture = size;
            objects[r.objectId] = bag;
            if ((ScreenFlags() & 1) && levelMap) bag->UpdateScreenPos();
            return;
        }
        case GM_ReportEnemyEquipment: {
            const auto& r = static_cast<MsgEnemyEquipment&>(m);
            if (r.unitId == 0) return;
            CGameObject* object = FindObject(r.unitId);
            if (!object) return;
            if (!object->IsKindOf(RUNTIME_CLASS(CUnit))) return Refuse(*this, r.command, "class", r.unitId);
            CUnit& unit = *static_cast<CUnit*>(object);
            // No mask here: each slot is replaced, and a code of 0 leaves it empty. The report has
            // codes only, so count and flags are filled in.
            for (int i = 0; i < CUnit::kEquipmentSlots; ++i) {
                delete unit.equipment[size_t(i)];
                unit.equipment[size_t(i)] = nullptr;
                if (const uint16_t code = r.slotItems[size_t(i)]) {
                    auto* item = new CClientItem();
                    item->code = code;
                    item->count = 1;
                    item->flags = 0;
                    item->containerKind = kWorn;
                    unit.equipment[size_t(i)] = item;
                }
            }
            unit.pictureFlags |= kPicPortraitStale;
            unit.SetSpriteSet();
            return;
        }
        default:
            return;
    }
}
