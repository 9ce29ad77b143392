// A left click on the map as an order for the selected units: the command
// buttons, the order senders over the one shared unit-order message, and
// the voice that acknowledges an order.
#include <algorithm>
#include <vector>

#include "client/objects/client_item.h"
#include "client/objects/game_object.h"
#include "client/objects/unit.h"
#include "client/orders/spell_entries.h"
#include "client/orders/view_panels.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "media/video.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "resources/random.h"
#include "ui/toolkit/ui_host.h"
#include "worldmap/cplayer.h"

namespace {

// Picks which reply SendWithVoice asks of the acknowledging unit.
enum class Voice { kNone, kCommand, kDefend, kRetreat, kIdle };

void Tell(CVisualObject* panel, uint32_t msg, uintptr_t wParam = 0) {
    if (panel) panel->OnMessage(msg, wParam, 0);
}

// Starts a new order in the one shared message, so the reference is good only until the next order
// is prepared. The fields x, y, targetId and param keep their values from the order before; a
// sender sets the ones its command needs after this call.
MsgUnitOrder& Prepare(const CGameView& view, uint8_t command) {
    MsgUnitOrder& m = g_unitOrderMessage;
    m.command = command;
    m.sender = view.ownPlayer ? static_cast<uint16_t>(view.ownPlayer->id) : 0;
    m.target = 0;
    m.count = 0;
    return m;
}

// Adds the ids of all selected objects, whatever their class, in the iteration order of the view's
// objects.
void PushSelected(const CGameView& view, MsgUnitOrder& m) {
    for (const auto& [id, object] : view.objects)
        if (object->selected) m.MsgUnitPush(id);
}

// The order goes out first and does not depend on the voice: when PickAcknowledgingUnit finds
// nobody, the order is simply silent.
void SendWithVoice(CGameView& view, MsgUnitOrder& m, Voice voice, bool quietWhileMoving = false) {
    g_clientDriver.Send(m);
    CUnit* u = view.PickAcknowledgingUnit();
    if (!u) return;
    switch (voice) {
        case Voice::kCommand:
            // With quietWhileMoving, a unit already on a move command does not answer again, so
            // repeated move clicks stay quiet. The flag affects this voice alone.
            if (!(quietWhileMoving && u->animCommand == kCmdMove)) u->PlayCommandVoice();
            break;
        case Voice::kDefend: u->PlayDefendVoice(); break;
        case Voice::kRetreat: u->PlayRetreatVoice(); break;
        case Voice::kIdle: u->PlayIdleVoice(); break;
        case Voice::kNone: break;
    }
}

// For orders that need neither a cell nor a target, just the list of units.
void SendToSelected(CGameView& view, uint8_t command, Voice voice, bool quietWhileMoving = false) {
    MsgUnitOrder& m = Prepare(view, command);
    PushSelected(view, m);
    SendWithVoice(view, m, voice, quietWhileMoving);
}

// A cell order for every selected unit.
void SendCellOrder(CGameView& view, uint8_t command, int x, int y, bool quietWhileMoving,
                   Voice voice = Voice::kCommand) {
    MsgUnitOrder& m = Prepare(view, command);
    m.x = static_cast<uint16_t>(x);
    m.y = static_cast<uint16_t>(y);
    PushSelected(view, m);
    SendWithVoice(view, m, voice, quietWhileMoving);
}

bool IsUnit(const CGameObject* o) { return o && o->IsKindOf(RUNTIME_CLASS(CUnit)); }

// The index of the unit's first item that casts the spell, else 0xFFFF.
uint16_t ItemCasting(const CGameObject& unit, int spellId) {
    // The search stops short of index 0xFFFF because that value is the answer for "no such item".
    for (size_t i = 0; i < unit.items.size() && i < 0xFFFF; ++i) {
        const CClientItem* item = unit.items[i];
        if (item && (item->flags & 0x10) && item->GetParam41() == spellId) return static_cast<uint16_t>(i);
    }
    return 0xFFFF;
}

// One message per unit casting from a carried item (37 at a unit, 38 at a
// cell, 37 at itself from the spell bar); the used item goes at once.
void CastFromItems(CGameView& view, uint8_t command, uint32_t bit, int entry, bool everyUnitWithSource,
                   bool aimAtSelf = false) {
    // Entries count from 1 and the table from 0: entry 5 reads index 4, which is spell 24.
    const int spellId = kSpellIdOfEntry[static_cast<size_t>(entry - 1)];
    CGameView::ISpellBar* bar = view.panels.spellBarState;
    for (auto& [id, object] : view.objects) {
        if (!object->selected || !IsUnit(object)) continue;
        // Read again for each unit, because ClearItemSource below resets it after a cast. A source
        // taken from an item therefore serves one unit; later units must have the entry among
        // their own item spells.
        const int source = bar ? bar->ItemSource() : -1;
        if (!((object->itemSpellEntries & bit) || (everyUnitWithSource && source >= 0))) continue;
        // Resets the same fields as Prepare and leaves x, y and targetId alone, so the cell or
        // target that the caller set goes out with every unit's message.
        MsgUnitOrder& m = g_unitOrderMessage;
        m.command = command;
        m.sender = view.ownPlayer ? static_cast<uint16_t>(view.ownPlayer->id) : 0;
        m.target = 0;
        m.count = 0;
        m.MsgUnitPush(id);
        if (aimAtSelf) m.targetId = id;
        // A chosen source index wins over a search through the unit's own items. Here param is an
        // item index, whereas for known spells it is the entry number.
        m.param = source >= 0 ? static_cast<uint16_t>(source) : ItemCasting(*object, spellId);
        if (m.param == 0xFFFF) continue;
        g_clientDriver.Send(m);
        // The client's own list is brought up to date at once. A stack of 3 drops to 2; the last
        // piece is deleted before its pointer is erased, since the list holds raw pointers.
        // Erasing moves later items down by one, so indexes taken earlier no longer fit.
        if (m.param < object->items.size()) {
            CClientItem*& item = object->items[m.param];
            if (item && item->count <= 1) {
                delete item;
                object->items.erase(object->items.begin() + m.param);
            } else if (item) {
                --item->count;
            }
        }
        if (bar) bar->ClearItemSource();
    }
}

// Callers test this before they shift by entry - 1 or index the spell table; entry 24 gives bit
// 23, the highest in use.
bool EntryInRange(int entry) { return entry >= 1 && entry <= kSpellEntries; }

}  // namespace

// Decides what a click will mean. The sprite on show comes first; if it matches no known cursor,
// the armed command mode decides, and after that the hover bits with Ctrl and Alt.
CGameView::Cursor CGameView::ChooseCursor(uint32_t hover) const {
    // The pointer's sprite names the cursor when the game cursors are loaded.
    if (const CGameBitmap* shown = g_mousePointer.GetSprite()) {
        const std::pair<CAnimatedCursor*, Cursor> known[] = {
            {g_cursorMove, Cursor::kMove},     {g_cursorSwarm, Cursor::kSwarm},   {g_cursorAttack, Cursor::kAttack},
            {g_cursorDefend, Cursor::kDefend}, {g_cursorSelect, Cursor::kSelect}, {g_cursorPatrol, Cursor::kPatrol},
            {g_cursorCast, Cursor::kCast},     {g_cursorPickup, Cursor::kPickup}, {g_cursorTown, Cursor::kTown}};
        // A cursor that is not loaded is null and is passed over.
        for (const auto& [cursor, name] : known)
            if (cursor && cursor->GetSprites() == shown) return name;
        if (g_cursorDefault && g_cursorDefault->GetSprites() == shown) return Cursor::kDefault;
    }
    // Without the game cursors: the armed mode, then what lies under the pointer.
    switch (commandMode) {
        case 1: return Cursor::kAttack;
        case 2: return Cursor::kMove;
        case 4: return Cursor::kDefend;
        case 5: return (hover & 0x400) ? Cursor::kMove : Cursor::kCast;
        case 6: return Cursor::kSwarm;
        case 8: return Cursor::kPatrol;
        default: break;
    }
    const bool ctrl = UiMainWindow().IsCtrlDown(), alt = UiMainWindow().IsAltDown();
    // With nothing selected, or with either of these flags set, no order can come out: the click
    // can just select or do nothing.
    if (selectedCount == 0 || (commandFlags & 0x24)) return (hover & 0x23) ? Cursor::kSelect : Cursor::kDefault;
    // The order of the tests matters: Alt forces a move over anything, then bit 0x20 selects, and
    // Ctrl counts only after both. With hover 4 alone, no key gives attack and Ctrl gives swarm.
    if (hover & 4) return alt ? Cursor::kMove : (hover & 0x20) ? Cursor::kSelect : ctrl ? Cursor::kSwarm : Cursor::kAttack;
    if (hover & 0x23) return alt ? Cursor::kMove : ctrl ? Cursor::kAttack : Cursor::kSelect;
    return ctrl ? Cursor::kSwarm : Cursor::kMove;
}

// Ends a mouse press: decides between a selection band and a single click, then turns the click
// into the order that clickCursor stands for. The order methods take the cell or object under the
// pointer, not x and y, which serve the band alone.
void CGameView::HandleClick(int32_t x, int32_t y) {
    const CRect origin{g_mousePointer.GetRubberBandRect().left, g_mousePointer.GetRubberBandRect().top, 0, 0};
    const CRect screen = ScreenRect();
    // The band's start is in screen coordinates while x and y are relative to the view, so the
    // view's corner is subtracted before they are compared.
    const int32_t ox = origin.left - screen.left, oy = origin.top - screen.top;
    // Sorting the corners lets the drag run in any direction.
    CRect band{std::min(ox, x), std::min(oy, y), std::max(ox, x), std::max(oy, y)};
    // A band without area would enclose nothing, so it grows by one pixel on each side: a click at
    // (100, 50) becomes 99, 49 to 101, 51.
    if (band.Width() == 0 || band.Height() == 0) band = {band.left - 1, band.top - 1, band.right + 1, band.bottom + 1};
    // The tolerance for a shaky click grows with the screen: 10 pixels at a width of 640, 20 at
    // 1280.
    const int32_t limit = g_nScreenWidth * 10 / 640;
    // A real drag selects even while a command is armed, and the early return leaves that command
    // armed for the next click.
    if (band.Width() > limit || band.Height() > limit || selectedCount == 0) {
        SelectInRect(band);
        return;
    }
    switch (clickCursor) {
        case Cursor::kAttack:
            // An attack click on bare ground or on an object that is no unit becomes a plain move
            // to the cell.
            if (hoveredId != 0 && IsUnit(hoveredObject))
                OrderAttack(hoveredId);
            else
                OrderMove(cursorCellX, cursorCellY);
            break;
        case Cursor::kSwarm: OrderSwarm(cursorCellX, cursorCellY); break;
        case Cursor::kMove: OrderMove(cursorCellX, cursorCellY); break;
        case Cursor::kPatrol: OrderPatrol(cursorCellX, cursorCellY); break;
        case Cursor::kDefend:
            if (hoveredId != 0) OrderDefend(hoveredId);
            break;
        case Cursor::kSelect: SelectInRect(band); break;
        case Cursor::kPickup: OrderPickUp(cursorCellX, cursorCellY); break;
        case Cursor::kTown: OrderEnterBuilding(hoveredId); break;
        case Cursor::kCast: {
            const int e = panels.spellBarState ? panels.spellBarState->CurrentEntry() : -1;
            // CurrentEntry counts from 0 with -1 for none, while the cast orders count from 1,
            // hence e + 1 below.
            if (e >= 0) {
                const bool atUnit = panels.spellBarState->GetCurrentTargetFlag() != 0;
                if (hoveredId != 0 && IsUnit(hoveredObject) && atUnit)
                    OrderCastAtUnit(hoveredId, e + 1);
                else if (hoveredId != 0 || !atUnit)
                    OrderCastAtCell(cursorCellX, cursorCellY, e + 1);
                // Closing comes after the cast, because the cast orders still ask the bar for its
                // item source.
                if (commandMode == 5 && IsSpellBarOpen()) CloseSpellBar();
            }
            break;
        }
        case Cursor::kDefault: break;
    }
    // One click uses up the armed mode, whether or not an order went out. The item entry is
    // released only now, since the orders above read it.
    if (commandMode != 0) {
        commandMode = 0;
        if (panels.spellBarState) panels.spellBarState->ReleaseItemEntry();
        Tell(panels.commandPanel, platform::UM_COMMAND_RESET);
    }
}

// Handles a command button: some orders go out at once, the others arm commandMode and wait for
// HandleClick.
void CGameView::SetCommandMode(int button) {
    const uint32_t mask = GetCommandMask();
    // Buttons 9 and 10 share the cast mode with button 5, but do not open the spell bar here.
    const int mode = (button == 9 || button == 10) ? 5 : button;
    if (mode < 1 || mode > 8) return;
    // Leaving the cast mode closes the bar before the mask is tested, so it closes even if the new
    // command is then refused.
    if (commandMode == 5 && mode != 5 && IsSpellBarOpen()) {
        CloseSpellBar();
        if (panels.spellBarState) panels.spellBarState->ReleaseItemEntry();
    }
    // Mode n is allowed by bit n - 1 of the mask, so mode 6 needs bit 5. Button 10 arms the cast
    // mode regardless of the mask.
    if (!(mask >> (mode - 1) & 1) && button != 10) return;
    commandMode = mode;
    Tell(panels.commandPanel, platform::UM_COMMAND_SELECT, static_cast<uintptr_t>(mode - 1));
    // For orders that need no click on the map: send, then disarm and reset the panel so that the
    // next click is an ordinary one.
    auto now = [&](void (CGameView::*order)()) {
        (this->*order)();
        commandMode = 0;
        Tell(panels.commandPanel, platform::UM_COMMAND_RESET);
    };
    switch (button) {
        case 3: now(&CGameView::OrderCommand23); break;
        case 7: now(&CGameView::OrderCommand24); break;
        case 8: now(&CGameView::OrderCommand20); break;
        case 5:
            if (!IsSpellBarOpen()) OpenSpellBar();
            break;
        default: break;
    }
}

// Move and swarm pass quietWhileMoving, so units already under way do not answer each click;
// patrol is acknowledged each time.
void CGameView::OrderMove(int x, int y) { SendCellOrder(*this, 22, x, y, true); }
void CGameView::OrderSwarm(int x, int y) { SendCellOrder(*this, 26, x, y, true); }
void CGameView::OrderPatrol(int x, int y) { SendCellOrder(*this, 29, x, y, false); }

void CGameView::OrderPickUp(int x, int y) {
    // Prepare does not touch targetId, so the target of an earlier attack or defend order would
    // otherwise travel with this one.
    g_unitOrderMessage.targetId = 0;
    SendCellOrder(*this, 33, x, y, false, Voice::kIdle);
}

void CGameView::OrderAttack(uint16_t unitId) {
    MsgUnitOrder& m = Prepare(*this, 25);
    m.targetId = unitId;
    PushSelected(*this, m);
    SendWithVoice(*this, m, Voice::kCommand);
}

void CGameView::OrderDefend(uint16_t unitId) {
    // HandleClick checks only that the id is not 0, so the lookup here drops ids that are gone or
    // belong to no unit.
    auto it = objects.find(unitId);
    if (it == objects.end() || !IsUnit(it->second)) return;
    MsgUnitOrder& m = Prepare(*this, 27);
    m.targetId = unitId;
    PushSelected(*this, m);
    SendWithVoice(*this, m, Voice::kDefend);
}

void CGameView::OrderEnterBuilding(uint16_t buildingId) {
    MsgUnitOrder& m = Prepare(*this, 36);
    m.targetId = buildingId;
    PushSelected(*this, m);
    SendWithVoice(*this, m, Voice::kCommand);
}

void CGameView::OrderCommand18() { SendToSelected(*this, 18, Voice::kDefend); }
void CGameView::OrderCommand20() { SendToSelected(*this, 20, Voice::kRetreat); }
void CGameView::OrderCommand23() { SendToSelected(*this, 23, Voice::kDefend); }
void CGameView::OrderCommand24() { SendToSelected(*this, 24, Voice::kDefend); }

// Goes to a single hero, the first selected one found. The voice is picked separately and may come
// from another selected hero.
void CGameView::OrderCommand19() {
    MsgUnitOrder& m = Prepare(*this, 19);
    for (const auto& [id, object] : objects) {
        const auto* unit = dynamic_cast<const CUnit*>(object);
        if (object->selected && unit && (unit->pictureFlags & kPicHero)) {
            m.MsgUnitPush(id);
            break;
        }
    }
    SendWithVoice(*this, m, Voice::kIdle);
}

// Casts in two independent steps: one message for all selected units that know the spell, then one
// message for each unit that casts from an item. Both may happen for the same click, and neither
// plays a voice.
void CGameView::OrderCastAtCell(int x, int y, int entry) {
    if (!EntryInRange(entry)) return;
    // Entry 5 is bit 0x10 in knownEntries, itemEntries and the masks of each object.
    const uint32_t bit = 1u << (entry - 1);
    MsgUnitOrder& m = Prepare(*this, 31);
    m.x = static_cast<uint16_t>(x);
    m.y = static_cast<uint16_t>(y);
    if (knownEntries & bit) {
        m.param = static_cast<uint16_t>(entry);
        for (const auto& [id, object] : objects)
            if (object->selected && (object->spellEntries & bit)) m.MsgUnitPush(id);
        g_clientDriver.Send(m);
    }
    // An item source chosen in the bar is enough to go on, even when itemEntries lacks the bit;
    // passing true below lets a unit cast from it on the same terms.
    const int source = panels.spellBarState ? panels.spellBarState->ItemSource() : -1;
    if (!(itemEntries & bit) && source < 0) return;
    CastFromItems(*this, 38, bit, entry, true);
    // Runs after the casts because they may have used up items of the selected units.
    UpdateSelection();
}

// Works like OrderCastAtCell with a target in place of a cell, except that a chosen item source
// alone does not suffice: itemEntries must have the bit.
void CGameView::OrderCastAtUnit(uint16_t unitId, int entry) {
    if (!EntryInRange(entry)) return;
    const uint32_t bit = 1u << (entry - 1);
    MsgUnitOrder& m = Prepare(*this, 30);
    m.targetId = unitId;
    if (knownEntries & bit) {
        m.param = static_cast<uint16_t>(entry);
        for (const auto& [id, object] : objects)
            if (object->selected && (object->spellEntries & bit)) m.MsgUnitPush(id);
        g_clientDriver.Send(m);
    }
    if (!(itemEntries & bit)) return;
    CastFromItems(*this, 37, bit, entry, false);
    UpdateSelection();
}

// Has each capable unit cast the entry on itself, first from known spells and then from carried
// items.
void CGameView::UseSpellBarEntry(int entry) {
    if (!EntryInRange(entry)) return;
    const uint32_t bit = 1u << (entry - 1);
    if (knownEntries & bit)
        for (const auto& [id, object] : objects) {
            if (!object->selected || !(object->spellEntries & bit)) continue;
            // The message has one target field, and here the target is the caster, so every unit
            // needs a message of its own.
            MsgUnitOrder& m = Prepare(*this, 30);
            m.param = static_cast<uint16_t>(entry);
            m.MsgUnitPush(id);
            m.targetId = id;
            g_clientDriver.Send(m);
        }
    if (!(itemEntries & bit)) return;
    CastFromItems(*this, 37, bit, entry, false, true);
    UpdateSelection();
}

// Finds who answers an order: a hero if one is selected, else a mercenary with something in
// equipment slot 0, else one with that slot empty. Null, meaning silence, outside single player,
// with acknowledgement off, or when no living selected unit fits.
CUnit* CGameView::PickAcknowledgingUnit() {
    if (UiMainWindow().GetNetworkRole() != NetworkRole::kSinglePlayer || !acknowledgement) return nullptr;
    std::vector<CUnit*> heroes, armed, unarmed;
    for (auto& [id, object] : objects) {
        auto* unit = dynamic_cast<CUnit*>(object);
        if (!object->selected || !unit || unit->hitPoints <= 0) continue;
        if (unit->pictureFlags & kPicHero)
            heroes.push_back(unit);
        else if (heroes.empty() && (unit->pictureFlags & kPicMercenary) && unit->equipment[0])
            armed.push_back(unit);
        else if (heroes.empty() && armed.empty() && (unit->pictureFlags & kPicMercenary) && !unit->equipment[0])
            unarmed.push_back(unit);
    }
    const std::vector<CUnit*>& pick = !heroes.empty() ? heroes : !armed.empty() ? armed : unarmed;
    if (pick.empty()) return nullptr;
    const size_t n = pick.size();
    // Scales the draw to an index. With 3 units, a draw of 16000 gives 48000 / 32767 = 1; a draw
    // of 32767 would give 3, one past the end, so it is capped at 2.
    const size_t i = std::min(static_cast<size_t>(RandomDraw()) * n / 32767, n - 1);
    return pick[i];
}
