// Every request of the player besides the unit orders, the option toggles
// of the keyboard and the two bars' places under the map.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "client/effects/flying_number.h"
#include "client/objects/game_object.h"
#include "client/objects/unit.h"
#include "client/orders/view_panels.h"
#include "client/orders/view_sounds.h"
#include "client/view/game_view.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/cstring.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "ui/toolkit/ui_host.h"
#include "worldmap/cplayer.h"

namespace {

// Id 0 stands for having no own player.
uint16_t OwnId(const CGameView& view) { return view.ownPlayer ? static_cast<uint16_t>(view.ownPlayer->id) : 0; }

// Fills the header of a shared global message and hands it back. Payload fields keep what their
// last use left, so a caller must set each one that matters before sending.
template <class M>
M& Prepare(const CGameView& view, M& m, uint8_t command) {
    m.command = command;
    m.sender = OwnId(view);
    m.target = 0;
    return m;
}

void SendParams(const CGameView& view, uint8_t command, uint32_t first, uint32_t second) {
    MsgParams& m = Prepare(view, g_paramsMessage, command);
    m.value1 = first;
    m.value2 = second;
    g_clientDriver.Send(m);
}

void SendObjectId(const CGameView& view, uint8_t command, uint16_t id) {
    MsgObjectId& m = Prepare(view, g_objectIdMessage, command);
    m.objectId = id;
    g_clientDriver.Send(m);
}

void SendBare(const CGameView& view, uint8_t command) { g_clientDriver.Send(Prepare(view, g_netMessage, command)); }

void PlayToggleSound() { PlayInterfaceSound(7); }

// The shell's main window takes the flags through the view's hook; a plain
// root window (viewers, tests) directly.
void SetScreenFlags(const CGameView& view, uint32_t flags) {
    // The hook wins when it is set. Without it the flags reach the main window only if that is a
    // CRootWindow; otherwise nothing happens.
    if (view.setScreenFlags)
        view.setScreenFlags(flags);
    else if (auto* root = dynamic_cast<CRootWindow*>(&UiMainWindow()))
        root->SetScreenFlags(flags);
}

void Tell(CVisualObject* panel, uint32_t msg) {
    if (panel) panel->OnMessage(msg, 0, 0);
}

// A chat line goes to the server; a dedicated server without a client of
// its own writes it to every player itself.
void SendChatMessage(MsgText& m) {
    if (g_clientDriver.IsConnected()) {
        g_clientDriver.Send(m);
    } else if (g_serverDriver.IsConnected()) {
        g_serverDriver.Send(m);
        g_serverDriver.FlushAll();
    }
}

}  // namespace

// Only value1 matters to this call; value2 is passed back in, so it goes out as the last params
// message left it.
void CGameView::SendEnterMission(uint32_t value) { SendParams(*this, 4, value, g_paramsMessage.value2); }

void CGameView::SendSaveGame(const char* name) {
    MsgText& m = Prepare(*this, g_textMessage, 7);
    m.SetText(name ? name : "");
    g_clientDriver.Send(m);
}

// The unit an item or shop request is for: the first selected one. The view
// keeps firstSelected when the selection empties, but nobody acts then.
namespace {
const CGameObject* ActingObject(const CGameView& v) { return v.selectedCount > 0 ? v.firstSelected : nullptr; }
}  // namespace

void CGameView::SendItemMove(int sourceKind, int sourceIndex, int targetKind, int targetIndex, int count) {
    const CGameObject* acting = ActingObject(*this);
    if (!acting) return;
    MsgItemOrder& m = Prepare(*this, g_itemOrderMessage, 34);
    m.unitId = acting->id;
    m.fromKind = static_cast<uint8_t>(sourceKind);
    m.toKind = static_cast<uint8_t>(targetKind);
    m.fromIndex = static_cast<int16_t>(sourceIndex);
    m.toIndex = static_cast<int16_t>(targetIndex);
    m.amount = static_cast<uint16_t>(count);
    g_clientDriver.Send(m);
}

void CGameView::SendItemOrder35(uint32_t amount, uint32_t cell) { SendParams(*this, 35, amount, cell); }

void CGameView::SendEnterShop() {
    if (ownHero) SendObjectId(*this, 50, ownHero->id);
    // Flag 2 marks the shop as open. IsSpellBarOpen, OpenSpellBar and CloseSpellBar test it to
    // decide whether the spell bar belongs to the shop screen. It is set even when there is no own
    // hero to report.
    SetScreenFlags(*this, UiMainWindow().GetScreenFlags() | 2);
}

void CGameView::SendShopRequest51() {
    if (const CGameObject* acting = ActingObject(*this)) SendObjectId(*this, 51, acting->id);
}
void CGameView::SendShopRequest52() {
    if (const CGameObject* acting = ActingObject(*this)) SendObjectId(*this, 52, acting->id);
}
void CGameView::SendShopRequest53() {
    if (const CGameObject* acting = ActingObject(*this)) SendObjectId(*this, 53, acting->id);
}

void CGameView::SendLeaveShop() {
    if (ownHero) SendObjectId(*this, 54, ownHero->id);
    // Clears the shop flag alone and keeps the other screen flags.
    SetScreenFlags(*this, UiMainWindow().GetScreenFlags() & ~2u);
}

void CGameView::SendInnRequest56() {
    if (ownHero) SendObjectId(*this, 56, ownHero->id);
}

void CGameView::SendRequest57() {
    MsgParams& m = Prepare(*this, g_paramsMessage, 57);
    g_clientDriver.Send(m);
}

// In a network game this only sends the request. In single player it deletes every unit without
// the hero flag from the client's own objects, and value is not used.
void CGameView::SendInnRequest(uint32_t value) {
    if (UiMainWindow().GetNetworkRole() != NetworkRole::kSinglePlayer) {
        SendParams(*this, 58, ownHero ? ownHero->id : 0, value);
        return;
    }
    // In single player the hired units of the inn are the client's own business.
    std::vector<uint16_t> gone;
    // The ids are gathered first because erasing from objects inside this loop would invalidate
    // its iterator.
    for (const auto& [id, object] : objects) {
        const auto* unit = dynamic_cast<const CUnit*>(object);
        if (unit && !(unit->pictureFlags & kPicHero)) gone.push_back(id);
    }
    for (uint16_t id : gone) {
        auto it = objects.find(id);
        CGameObject* object = it->second;
        objects.erase(it);
        // The hover pointer, the flying numbers and the map entry must let go of the object before
        // it is deleted, or they would point to freed memory.
        if (object == hoveredObject) hoveredObject = nullptr;
        // A pending command may have been meant for this unit, so losing a selected one ends the
        // command mode.
        if (object->selected) commandMode = 0;
        CFlyingNumberList::RemoveTarget(flyingNumbers, object);
        delete object;
    }
    // Recounts the selection and refreshes the panels once, after all the deletions.
    if (!gone.empty()) UpdateSelection();
}

void CGameView::RequestFile(uint32_t offset) { SendParams(*this, 59, offset, g_paramsMessage.value2); }
void CGameView::SendRequest62(uint32_t amount) { SendParams(*this, 62, amount, g_paramsMessage.value2); }
void CGameView::SendRequest63(uint32_t a, uint32_t b) { SendParams(*this, 63, a, b); }

// Sends the own player's relations in their stored order, up to the first word Push refuses.
// Without an own player the list goes out empty.
void CGameView::SendDiplomacy() {
    MsgWordList& m = Prepare(*this, g_wordListMessage, 69);
    m.count = 0;
    if (ownPlayer)
        for (uint16_t word : ownPlayer->relations)
            if (!m.Push(word)) break;
    g_clientDriver.Send(m);
}

// Command 70 is shared by several settings: value1 tells which one (1, 2, 3, 4 or 128 here) and
// value2 carries its value.
void CGameView::SendWimpy(uint32_t value) { SendParams(*this, 70, 1, value); }
void CGameView::SendFormation(uint32_t value) { SendParams(*this, 70, 2, value); }
void CGameView::SendOption3() { SendParams(*this, 70, 3, g_viewSettings.autoCasting); }
void CGameView::SendDebugKey(uint32_t key) { SendParams(*this, 70, 128, key); }

void CGameView::SendUnitMode(int spellId) {
    // Keeps the shift of spellBits below within its 32 possible positions.
    if (spellId < 0 || spellId > 31) return;
    for (auto& [id, object] : objects) {
        if (!object->selected || !(object->spellBits >> spellId & 1)) continue;
        // Value2 packs the spell above the object's 16-bit id: spell 5 for object 12 gives 5 *
        // 65536 + 12 = 327692.
        SendParams(*this, 70, 4, static_cast<uint32_t>(spellId) * 65536 + id);
        // The local copy changes at once, without waiting for an answer; UpdateSelection builds
        // autoCastEntries from it.
        object->autoCastSpell = static_cast<uint8_t>(spellId);
    }
}

// Eight values go into seven bytes: 0 to 4 have one each, 5 and 6 are merged with OR in byte 5,
// and 7 goes into byte 6. Each is cut to its low 8 bits.
void CGameView::SendHeroSettings(const std::array<uint32_t, 8>& values) {
    MsgParams& m = Prepare(*this, g_paramsMessage, 72);
    for (int i = 0; i < 5; ++i) m.SetByte(i, static_cast<uint8_t>(values[static_cast<size_t>(i)]));
    m.SetByte(5, static_cast<uint8_t>(values[5] | values[6]));
    m.SetByte(6, static_cast<uint8_t>(values[7]));
    g_clientDriver.Send(m);
}

void CGameView::RequestGroupMembers() { SendBare(*this, 74); }
void CGameView::SendRequest75() { SendBare(*this, 75); }

void CGameView::SendChat(const char* text, int playerIndex) {
    std::string_view line = text ? text : "";
    // Index 0 addresses everyone and needs no player in that slot, though the list must not be
    // empty. Any other index must name an existing player.
    if (playerIndex < 0 || static_cast<size_t>(playerIndex) >= players.size() ||
        (playerIndex != 0 && !players[static_cast<size_t>(playerIndex)])) {
        platform::LogWarning(StringPrintf("chat: no player at index %d, line dropped", playerIndex));
        return;
    }
    // A line to one player loses its prefix up to the first colon, so "abc:hello" is sent as
    // "hello". The search starts at the second character, so a leading colon does not count, and a
    // line without a colon goes whole.
    if (playerIndex != 0 && line.size() > 1)
        if (const size_t colon = line.find(':', 1); colon != std::string_view::npos) line = line.substr(colon + 1);
    MsgText& m = Prepare(*this, g_textMessage, 145);
    m.value = playerIndex != 0 ? static_cast<uint32_t>(players[static_cast<size_t>(playerIndex)]->id) : 0;
    m.SetText(line);
    SendChatMessage(m);
}

// Like SendChat, but the text is sent uncut and extra travels in the same word as the receiver's
// id.
void CGameView::SendChatTo(const char* text, uint32_t extra, int playerIndex) {
    if (playerIndex < 0 || static_cast<size_t>(playerIndex) >= players.size() ||
        (playerIndex != 0 && !players[static_cast<size_t>(playerIndex)])) {
        platform::LogWarning(StringPrintf("chat: no player at index %d, line dropped", playerIndex));
        return;
    }
    MsgText& m = Prepare(*this, g_textMessage, 145);
    const uint32_t id = playerIndex != 0 ? static_cast<uint32_t>(players[static_cast<size_t>(playerIndex)]->id) : 0;
    // The id takes the low 8 bits and extra the bits above: id 3 with extra 2 gives 3 | 512 = 515.
    // An id must stay below 256 to keep the two apart.
    m.value = id | (extra << 8);
    m.SetText(text ? text : "");
    SendChatMessage(m);
}

// Goes out through the server driver, not the client's. Without an own player the sender field
// stays as it was.
void CGameView::SendServerText(const char* text) {
    MsgText& m = g_textMessage;
    m.command = 174;
    if (ownPlayer) m.sender = OwnId(*this);
    m.target = 0;
    m.SetText(text ? text : "");
    g_serverDriver.Send(m);
    g_serverDriver.FlushAll();
}

void CGameView::UploadCharacter(const char* path) {
    MsgBytes& m = Prepare(*this, g_bytesMessage, 190);
    // Zero first, because the message is sent in every case: a null path, a failed open or an
    // oversized file all go out as an empty upload.
    m.count = 0;
    CFile file;
    if (path && file.Open(path, CFile::modeRead | CFile::typeBinary)) {
        const uint64_t length = file.GetLength();
        // A file of 32768 bytes or more goes as none, like a missing one.
        if (length < 32768 && length <= m.bytes.size()) {
            const uint32_t n = static_cast<uint32_t>(length);
            // A short read counts as no file, so a partial character is never sent.
            m.count = file.Read(m.bytes.data(), n) == n ? n : 0;
        }
        file.Close();
    }
    g_clientDriver.Send(m);
}

void CGameView::CycleFormation() {
    // Runs 0, 1, 2 and back to 0; CycleWimpy does the same with its own mode.
    formationMode = (formationMode + 1) % 3;
    SendFormation(static_cast<uint32_t>(formationMode));
}

void CGameView::CycleWimpy() {
    wimpyMode = (wimpyMode + 1) % 3;
    SendWimpy(static_cast<uint32_t>(wimpyMode));
}

void CGameView::ToggleShowAllHitPoints() { showAllHitPoints = !showAllHitPoints; }
void CGameView::ToggleShowFlyingHP() { showFlyingHP = !showFlyingHP; }

void CGameView::CycleAutoCasting() {
    uint32_t& w = g_viewSettings.autoCasting;
    uint32_t m = w & 0x38;
    // Steps bits 3 to 5 through 8, 24, 56 and back to 8, while any other value stays. The low
    // three bits are kept: 13 (8 + 5) becomes 29 (24 + 5). Bits above 5 are dropped.
    m = m == 8 ? 24 : m == 24 ? 56 : m == 56 ? 8 : m;
    w = (w & 7) | m;
    SendOption3();
}

int CGameView::IsInventoryOpen() const { return FindChild(2) ? 1 : 0; }

// The bar counts as open when it hangs in the view, or in the shop screen while the shop flag is
// set.
int CGameView::IsSpellBarOpen() const {
    if (panels.spellBar && panels.spellBar->GetParent() == this) return 1;
    if ((UiMainWindow().GetScreenFlags() & 2) && panels.shopScreen && panels.spellBar &&
        panels.spellBar->GetParent() == panels.shopScreen)
        return 1;
    return 0;
}

void CGameView::OpenInventory() {
    if (!panels.inventoryBar) return;
    const int32_t b = m_rect.bottom, r = m_rect.right;
    // An open spell bar moves up to leave the lowest 90 pixels free. It stays 85 high: with b =
    // 600 it goes from 515..600 to 425..510.
    if (IsSpellBarOpen() && panels.spellBar->GetParent() == this) panels.spellBar->SetRectCoords(0, b - 175, r, b - 90);
    if (panels.inventoryBar->GetParent() != this) AddChild(panels.inventoryBar);
    PlayToggleSound();
    UpdateViewRows();
}

void CGameView::CloseInventory() {
    if (!panels.inventoryBar) return;
    const int32_t b = m_rect.bottom, r = m_rect.right;
    if (IsSpellBarOpen() && panels.spellBar->GetParent() == this) panels.spellBar->SetRectCoords(0, b - 85, r, b);
    if (panels.inventoryBar->GetParent() == this) RemoveChild(panels.inventoryBar);
    PlayToggleSound();
    UpdateViewRows();
}

void CGameView::OpenSpellBar() {
    if (!panels.spellBar) return;
    const int32_t b = m_rect.bottom, r = m_rect.right;
    // In the shop the bar becomes a child of the shop screen at a set place, again 85 pixels high,
    // whatever the inventory does.
    if ((UiMainWindow().GetScreenFlags() & 2) && panels.shopScreen) {
        panels.spellBar->SetRectCoords(0, 305, 480, 390);
        if (panels.spellBar->GetParent() != panels.shopScreen) panels.shopScreen->AddChild(panels.spellBar);
    } else {
        if (IsInventoryOpen())
            panels.spellBar->SetRectCoords(0, b - 175, r, b - 90);
        else
            panels.spellBar->SetRectCoords(0, b - 85, r, b);
        if (panels.spellBar->GetParent() != this) AddChild(panels.spellBar);
    }
    PlayToggleSound();
    Tell(panels.sideBar, platform::UM_SCROLLED);
    UpdateViewRows();
}

void CGameView::CloseSpellBar() {
    if (!panels.spellBar) return;
    // The bar is taken only from the view or the open shop; under another parent it stays where it
    // is.
    if (CVisualObject* parent = panels.spellBar->GetParent();
        parent && (parent == this || ((UiMainWindow().GetScreenFlags() & 2) && parent == panels.shopScreen)))
        parent->RemoveChild(panels.spellBar);
    PlayToggleSound();
    Tell(panels.sideBar, platform::UM_SCROLLED);
    UpdateViewRows();
}

// Must run after a bar is added, moved or removed, since it reads the bars' current rectangles to
// find how much of the map is left visible.
void CGameView::UpdateViewRows() {
    int32_t b = m_rect.bottom & ~31;
    if (panels.inventoryBar && panels.inventoryBar->GetParent() == this) b = panels.inventoryBar->GetRect().top;
    // Tested last because the spell bar lies above the inventory when both are open, so its top is
    // the one that limits the map.
    if (panels.spellBar && panels.spellBar->GetParent() == this) b = panels.spellBar->GetRect().top;
    // Rounds up, so a row that is partly covered still counts: b = 425 gives (416 + 32) / 32 = 14
    // rows.
    viewTilesH = (((b - 1) & ~31) + 32) / 32;
    // The row count has just changed, and the scroll may now lie past the new maximum.
    if (mapHeight > 0 && scrollY > MaxScrollY()) scrollY = MaxScrollY();
    if (panels.chatWindow && panels.chatWindow->GetParent() == this && panels.chatState) panels.chatState->UpdateLayout();
    fullRedraw = 1;
}
