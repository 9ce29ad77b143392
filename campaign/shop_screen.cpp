/*
 * Runs the shop dialog. CreateChildren builds the panels and must come before Open, which borrows
 * the main window's info window, fills the party and empties the grids; goods then arrive as
 * UM_SHOP_LIST messages. Items dropped on the counter are priced by RecalcTotals, and Buy, Sell
 * and Undo work from those sums and send requests through the view. A carried item is state shared
 * with the main window, so Undo, ReturnCarriedItem and the mouse handlers look at it again after
 * each attempt to drop it. Close hands back what was borrowed and frees art and sounds.
 */
#include "campaign/shop_screen.h"

#include <algorithm>

#include "campaign/campaign_helpers.h"
#include "campaign/party_list.h"
#include "campaign/shop_panels.h"
#include "client/objects/client_item.h"
#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/sound.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "shell/core/scenario_functions.h"
#include "ui/panels/info_window.h"
#include "ui/panels/panel_util.h"
#include "ui/panels/spell_bar.h"
#include "ui/screens/speech_view.h"
#include "ui/toolkit/mission_text.h"
#include "ui/toolkit/text_dialog.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"
#include "worldmap/cplayer.h"

namespace {

// LoadSoundSlots fills m_sounds by position in this table, while the screen plays by enumerator
// (kEnter, kBuy, kOut), so the order here must match those enumerators.
constexpr std::array<const char*, CShopScreen::kSounds> kSoundNames{{
    "SFX\\Town\\Shop\\nofit.wav",  "SFX\\Town\\Shop\\step1.wav",    "SFX\\Town\\Shop\\step2.wav",
    "SFX\\Town\\Shop\\breath.wav", "SFX\\Town\\Shop\\depart.wav",   "SFX\\Town\\buy.wav",
    "SFX\\Town\\sell.wav",         "SFX\\Town\\Shop\\enter.wav",    "SFX\\Town\\Shop\\start.wav",
    "SFX\\Town\\Shop\\Povorot1.wav", "SFX\\Town\\Shop\\Povorot2.wav", "SFX\\Town\\Shop\\InShop.wav",
    "SFX\\Out.wav",                "SFX\\Undo.wav"}};
constexpr int kShopTips = 3, kCounterTips = 4;
const CRect kTipsRect{0, 162, 312, 298};
constexpr int32_t kInfoId = 7;
constexpr int kSpeechPriority = 128;

// A negative distance moves left; the width stays the same. The info window is shifted with this
// on opening and must be shifted back by the same amount.
void MoveRight(CVisualObject& panel, int by) {
    CRect r = panel.GetRect();
    r.left += by;
    r.right += by;
    panel.SetRect(r);
}

// Without a view or an own player the purse counts as empty, so Buy refuses anything with a price.
int OwnMoney(const CGameView* view) { return view && view->ownPlayer ? view->ownPlayer->money : 0; }

// The group of a class-1 item's kind in the order of goods (there is no 4).
int KindGroup(const CClientItem& item) {
    // Items of other classes share one group, so among them only the price decides. For class 1
    // the group order is not the numeric one: kind 18 (group 2) sorts before kind 16 (group 3),
    // and kinds 13 and 14 fall through to 7.
    if (item.GetClass() != 1) return 1;
    const int k = item.GetKind();
    if (k >= 1 && k <= 6) return 1;
    if (k == 18 || k == 19) return 2;
    if (k >= 15 && k <= 17) return 3;
    if (k >= 7 && k <= 12) return 5;
    if (k >= 20 && k <= 22) return 6;
    return 7;
}

// Unlike PlaySound this uses the speech volume, and it leaves a line that is still being spoken
// alone instead of starting it over.
void PlayStart(CSoundEffect** slot) {
    if (!slot || !*slot || IsUiSoundPlaying(slot)) return;
    (*slot)->Play(g_speechVolume, 0, false, kSpeechPriority, 0);
}

}  // namespace

CShopScreen::CShopScreen() { ResetState(); }
CShopScreen::CShopScreen(const CRect& rect) : CShopScreen(kScreenId, rect) {}
CShopScreen::CShopScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) { ResetState(); }
CShopScreen::CShopScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CShopScreen(id, CRect{left, top, right, bottom}) {}

CShopScreen::~CShopScreen() {
    // The borrowed panels go back to their owners, never deleted here; one
    // its owner already took back (and may have deleted) is not touched.
    const auto here = [this](const CVisualObject* child) {
        // Only pointer values are compared, so a panel that has already been deleted is not read.
        // A null pointer gives false.
        return child && std::find(m_children.begin(), m_children.end(), child) != m_children.end();
    };
    if (here(m_info)) {
        RemoveChild(m_info);
        // Takes back the shift made in Open: a window 176 wide was moved by 640 - 176 = 464 and
        // now moves by -464. This holds only while its width is the same as it was then.
        MoveRight(*m_info, -(640 - m_info->GetRect().Width()));
        if (m_infoHome) m_infoHome->AddChild(m_info);
    }
    m_info = nullptr;
    if (here(m_spellBar)) RemoveChild(m_spellBar);
    // While the spell bar is up the counter is not among the children; it is put back so that it
    // shares the fate of the other panels.
    if (m_counter && m_counter->GetParent() != this) AddChild(m_counter);
    RemoveTips();
    FreeSounds();
    FreeArt();
    // The hook holds this screen's pointer, so a screen destroyed while open must remove it. After
    // Close, m_open is 0 and a hook set since then by another screen is left in place.
    if (g_reportHooks.leaveShop && m_open) g_reportHooks.leaveShop = nullptr;
}

void CShopScreen::ResetState() {
    // -1 matches no place code, so the first move over the info window counts as entering it.
    m_hoverPlace = -1;
    m_currentUnit = 0;
    m_currentShelf = kNoShelf;
    m_dragAccepted = 1;
}

void CShopScreen::OnCreate() {
    CreateChildren(new CShopShelfPanel(CShopShelfPanel::kId, 0, 0, 164, 303, this),
                   new CShopKeeperView(CShopKeeperView::kId, {164, 0, 480, 303}, this));
}

// The caller makes the shelf and the keeper, so a shop of another style can pass its own kinds.
// Both must be new objects: on a repeated call the panels now held are deleted first, before the
// arguments are stored.
void CShopScreen::CreateChildren(CShopShelfPanel* shelf, CShopKeeperView* keeper) {
    for (CVisualObject* p : std::initializer_list<CVisualObject*>{m_shelf, m_bag, m_counter, m_keeper, m_menu})
        if (p) DeleteChild(p);
    m_counter = new CShopCounterPanel(CShopCounterPanel::kId, 0, 303, 480, 390, this);
    m_bag = new CShopBagPanel(CShopBagPanel::kId, 0, 390, 480, 480, this);
    m_shelf = shelf;
    m_keeper = keeper;
    m_menu = new CShopMenu(CShopMenu::kId, {464, 0, 640, 238}, this);
    AddChild(m_shelf);
    AddChild(m_bag);
    AddChild(m_counter);
    AddChild(m_keeper);
    AddChild(m_menu);
    // The info window and the spell bar belong to the main window, so they are only forgotten
    // here, not deleted.
    m_info = nullptr;
    m_view = nullptr;
    m_spellBar = nullptr;
    m_tips = nullptr;
    m_counterTipShown = 0;
    m_party.clear();
    m_money = m_cost = m_proceeds = m_balance = 0;
    m_talkCode = 0;
}

// Null when the party is empty, as the index is then 0 with nothing behind it; callers have to
// check.
CUnit* CShopScreen::CurrentUnit() const {
    return m_currentUnit < m_party.size() ? m_party[m_currentUnit] : nullptr;
}

void CShopScreen::PlaySound(int s) {
    if (s >= 0 && s < kSounds) UiSoundPlay(&m_sounds[size_t(s)]);
}

void CShopScreen::LoadSounds() { LoadSoundSlots(kSoundNames); }

// Frees the former set first, so another table can be loaded over it. A null name leaves its slot
// without a sound.
void CShopScreen::LoadSoundSlots(const std::array<const char*, kSounds>& names) {
    FreeSounds();
    for (int s = 0; s < kSounds; ++s)
        if (names[size_t(s)]) UiSoundLoad(&m_sounds[size_t(s)], names[size_t(s)]);
}

bool CShopScreen::SinglePlayer() const {
    return UiMainWindow().GetNetworkRole() == NetworkRole::kSinglePlayer && m_scenario;
}

void CShopScreen::FreeSounds() {
    // The exit button's sound as the screen closes on its release.
    UiSoundFreeWhenDone(&m_sounds[kOut]);
    // The loop also visits the slot of kOut, so the call above has to come first for that sound to
    // be heard to its end.
    for (CSoundEffect*& s : m_sounds) UiSoundFree(&s);
}

void CShopScreen::LoadArt() {
    FreeArt();
    m_grey = LoadShopPicture("graphics\\interface\\backinvg.bmp");
    m_green = LoadShopPicture("graphics\\interface\\backinvs.bmp");
    // Array index d holds the picture numbered d + 1. TagIndex gives the digits of a price less
    // one, so 250 takes index 2, the file ending in 3.
    for (int d = 0; d < kTags; ++d) {
        m_sellTags[size_t(d)] = LoadShopPicture("graphics\\interface\\costm" + std::to_string(d + 1) + ".bmp");
        m_priceTags[size_t(d)] = LoadShopPicture("graphics\\interface\\costs" + std::to_string(d + 1) + ".bmp");
    }
}

void CShopScreen::FreeArt() {
    FreePicture(m_grey);
    FreePicture(m_green);
    for (CBmp64k*& p : m_sellTags) FreePicture(p);
    for (CBmp64k*& p : m_priceTags) FreePicture(p);
}

// The dialog is unlinked from its parent before it is deleted, or the parent would keep a dangling
// child. The null pointer then also stops ShowCounterTip.
void CShopScreen::RemoveTips() {
    if (!m_tips) return;
    if (CVisualObject* parent = m_tips->GetParent()) parent->RemoveChild(m_tips);
    delete m_tips;
    m_tips = nullptr;
}

void CShopScreen::SelectCurrentUnit() {
    if (!m_view) return;
    // The old selection is cancelled before the new unit is marked, and UpdateSelection comes last
    // so that it sees the changed flag.
    m_view->OnMessage(platform::UM_VIEW_CANCEL, 0, 0);
    if (CUnit* unit = CurrentUnit()) unit->selected = 1;
    m_view->UpdateSelection();
}

// The bag shows the unit's own list and scrolls the unit's own offset, so each hero keeps his
// place in the bag. Call this whenever m_currentUnit changes, or the bag goes on showing the
// former unit; null makes the panel fall back on its own offset.
void CShopScreen::PointBagAtCurrentUnit() {
    CUnit* unit = CurrentUnit();
    m_bag->SetScrollOffset(unit ? BackpackScroll(unit) : nullptr);
    m_bag->SetItemList(unit ? &unit->items : nullptr);
}

void CShopScreen::Open() {
    g_mousePointer.DisableHints();
    m_menu->ResetButtons();
    m_counter->LoadArt();
    m_shelf->LoadArt();
    m_keeper->LoadArt();
    m_menu->LoadArt();
    LoadArt();
    LoadSounds();

    const MainWindowPanels& panels = UiMainWindow().GetPanels();
    m_view = panels.view;
    m_info = panels.infoWindow;

    if (g_tipsMode) {
        RemoveTips();
        std::string text;
        ReadTipsSection(kShopTips, text);
        m_tips = new CTextDialog(kTipsId, kTipsRect, text.c_str());
        m_keeper->AddChild(m_tips);
    } else {
        RemoveTips();
    }
    m_counterTipShown = 0;

    // The parent check keeps an already borrowed window from being shifted twice, and m_infoHome
    // from being overwritten with this screen.
    if (m_info && m_info->GetParent() != this) {
        m_infoHome = m_info->GetParent();
        if (m_infoHome) m_infoHome->RemoveChild(m_info);
        MoveRight(*m_info, 640 - m_info->GetRect().Width());
        AddChild(m_info);
    }

    g_partyList.Fill(m_view);
    m_party = g_partyList.GetHeroes();
    // Without an own hero the first hero of the party stands in; without
    // any, the bag shows nothing and nothing is selected.
    m_currentUnit = uint16_t(std::max(0, g_partyList.OwnHeroIndex()));

    *m_shelf->GetScrollOffset() = 0;
    m_currentShelf = kNoShelf;
    m_keeper->SelectShelf(0);

    PointBagAtCurrentUnit();
    m_shelf->SelectShelf(0);
    // Shelves and counter start empty on each visit; the goods come later with the server's lists.
    m_shelf->ClearShelves();
    m_counter->Clear();

    SelectCurrentUnit();

    for (CShopItemPanel* p : std::initializer_list<CShopItemPanel*>{m_bag, m_shelf, m_counter}) {
        p->Refresh();
        p->LoadSounds();
    }

    if (m_view) {
        m_view->panels.shopScreen = this;
        // The lambda captures this, so it must not outlive the screen: Close and the destructor
        // both clear it.
        g_reportHooks.leaveShop = [this] { Leave(); };
    }

    FillRect(0, 0, ScreenWidth(), ScreenHeight(), 0);
    PresentScreen();
    CDialogScreen::Show();
    m_open = 1;
    SelectCursorIfChanged(g_cursorDefault);
    Update();

    PlaySound(kEnter);
    PlaySoundOnce(&m_sounds[kInShop]);
    PlayStart(&m_sounds[kStart]);
    StartStyleSounds();

    m_talkCode = 0;
    if (UiMainWindow().GetNetworkRole() == NetworkRole::kSinglePlayer && m_scenario &&
        m_scenario->ScenarioEnterShop)
        m_talkCode = uint32_t(m_scenario->ScenarioEnterShop());
    // Bits 16 to 27 of the code choose the text: 0x00050002 gives 5 and so a key ending in
    // npc31m5. The scenario gets the whole code. A nonzero code can only have come from
    // m_scenario, so it needs no further null check here.
    if (m_talkCode != 0) {
        char key[32];
        std::snprintf(key, sizeof key, "shop\\npc31m%d", int((m_talkCode >> 16) & 0xFFF));
        if (m_view) m_view->ShowTextWindow(key);
        if (m_scenario->ScenarioTalkTo) m_scenario->ScenarioTalkTo(m_talkCode);
    }
    g_mousePointer.EnableHints();
}

void CShopScreen::Close(int32_t result) {
    Update();
    m_open = 0;
    FreeSounds();
    // Has to run before m_info is let go below, because a worn item goes back through the info
    // window.
    if (Carried().item) {
        ReturnCarriedItem();
        SelectCursorIfChanged(g_cursorDefault);
        UiMainWindow().ClearCarriedItem();
        m_dragAccepted = 0;
    }
    RemoveTips();
    m_keeper->SetFlags(0);
    if (m_info) {
        MoveRight(*m_info, -(640 - m_info->GetRect().Width()));
        RemoveChild(m_info);
        if (m_infoHome) m_infoHome->AddChild(m_info);
    }
    m_info = nullptr;
    m_infoHome = nullptr;
    if (m_view && m_view->panels.shopScreen == this) m_view->panels.shopScreen = nullptr;
    m_view = nullptr;
    // If the shop closes with the spell bar up, the counter must become a child again, or it would
    // be absent at the next opening.
    if (m_spellBar) {
        RemoveChild(m_spellBar);
        AddChild(m_counter);
    }
    m_spellBar = nullptr;
    m_counter->FreeArt();
    m_shelf->FreeArt();
    m_menu->FreeArt();
    m_keeper->FreeArt();
    m_keeper->FreeAnimations();
    FreeArt();
    m_shelf->ClearShelves();
    for (CShopItemPanel* p : std::initializer_list<CShopItemPanel*>{m_shelf, m_bag, m_counter}) p->FreeSounds();
    g_reportHooks.leaveShop = nullptr;
    CDialogScreen::Close(result);
    if (UiMainWindow().GetNetworkRole() == NetworkRole::kSinglePlayer && m_scenario &&
        m_scenario->ScenarioLeaveShop)
        m_scenario->ScenarioLeaveShop();
}

int CShopScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case platform::UM_FRAME:
            // With this flag bit set the panels are not updated and the totals stay as they were;
            // the base class still gets the message.
            if (!(ScreenFlags() & 8)) {
                ShowCounterTip();
                m_keeper->Update();
                m_bag->Update();
                m_shelf->Update();
                if (m_spellBar)
                    m_spellBar->Update();
                else
                    m_counter->Update();
                if (m_info) m_info->Update();
                // Comes before the menu's update, so that the menu works with this frame's sums.
                RecalcTotals();
                m_menu->Update();
            }
            break;
        case platform::UM_TOGGLE_SPELLS:
            if (m_spellBar)
                HideSpellBar();
            else
                ShowSpellBar();
            break;
        // wParam is a place code and lParam points to the sender's list. A null list only
        // refreshes the three grids. Places 5 to 8 become shelves 0 to 3, so place 6 fills shelf
        // 1.
        case platform::UM_SHOP_LIST: {
            auto* list = reinterpret_cast<ItemList*>(lParam);
            if (!list) {
                m_bag->Refresh();
                m_shelf->Refresh();
                m_counter->Refresh();
                break;
            }
            const int place = int(wParam);
            if (place == kPlaceBag) {
                m_bag->SetContents(*list);
                m_bag->Refresh();
            } else if (place == kPlaceCounter) {
                m_counter->SetContents(*list);
                m_counter->Refresh();
                RecalcTotals();
            } else if (place >= kPlaceFirstShelf && place <= kPlaceLastShelf) {
                SetShelfContents(place - kPlaceFirstShelf, *list);
                m_shelf->Refresh();
            }
            // What no place took stays in the list for its sender to delete.
            break;
        }
        case platform::UM_PREV_PORTRAIT: PreviousUnit(); break;
        case platform::UM_NEXT_PORTRAIT: NextUnit(); break;
        case platform::UM_TOGGLE_TIP: RemoveTips(); break;
        case platform::UM_VALUE_CHANGED:
            switch (int(wParam)) {
                case kInfoId:
                    m_bag->Refresh();
                    m_counter->Refresh();
                    break;
                case kPlaceEquipment:
                case kPlaceBag: m_bag->Refresh(); break;
                case kPlaceCounter:
                    m_counter->Refresh();
                    RecalcTotals();
                    break;
                case 5:
                case 6:
                case 8: m_shelf->Refresh(); break;
                default: break;
            }
            break;
        default: break;
    }
    // The cases above break instead of returning, so that handled messages reach the base class
    // too.
    return CDialogScreen::OnMessage(msg, wParam, lParam);
}

// Takes over the items of the list and deletes the shelf's former ones. A shelf number out of
// range leaves the list untouched, so its items still belong to the sender.
void CShopScreen::SetShelfContents(int shelf, ItemList& list) {
    if (shelf < 0 || shelf >= CShopShelfPanel::kShelves) return;
    for (CClientItem* item : list) {
        item->containerKind = shelf + kPlaceFirstShelf;
        item->shelf = shelf;
    }
    ItemList& target = m_shelf->Shelf(shelf);
    for (CClientItem* item : target) delete item;
    target.clear();
    // The server's order has to be recorded before sorting. Two like items priced 90 and 40 get
    // indexes 0 and 1; after the sort the cheaper one stands first but still carries index 1.
    for (size_t i = 0; i < list.size(); ++i) list[i]->listIndex = int(i);
    SortGoods(list);
    target.insert(target.end(), list.begin(), list.end());
    // The pointers now belong to the shelf; left in the list as well, they would be deleted by the
    // sender too.
    list.clear();
}

// Items with flag 0x02 come first, then lower class, lower kind group and lower price. The result
// is negative, zero or positive; zero means equal rank, not the same item.
int CShopScreen::CompareGoods(const CClientItem& a, const CClientItem& b) {
    const bool fa = a.flags & 0x02, fb = b.flags & 0x02;
    if (fa != fb) return fa ? -1 : 1;
    if (a.GetClass() != b.GetClass()) return a.GetClass() < b.GetClass() ? -1 : 1;
    if (KindGroup(a) != KindGroup(b)) return KindGroup(a) < KindGroup(b) ? -1 : 1;
    const int pa = a.GetParam(CClientItem::kParamPrice), pb = b.GetParam(CClientItem::kParamPrice);
    if (pa != pb) return pa < pb ? -1 : 1;
    return 0;
}

void CShopScreen::SortGoods(ItemList& list) {
    // The sort is stable, so goods of equal rank keep the order in which the server sent them.
    std::stable_sort(list.begin(), list.end(),
                     [](const CClientItem* a, const CClientItem* b) { return CompareGoods(*a, *b) < 0; });
}

// Costs are kept as a negative sum, proceeds as a positive one. With 50 in the purse, two shop
// goods at 30 give -60, three own items priced 25 give 13 * 3 = 39, and the balance is 50 - 60 +
// 39 = 29.
void CShopScreen::RecalcTotals() {
    m_money = OwnMoney(m_view);
    m_proceeds = m_cost = 0;
    for (const CClientItem* item : m_counter->Items()) {
        const int price = item->GetParam(CClientItem::kParamPrice);
        // An item keeps the place code of its origin while it lies on the counter; that is how own
        // items are told from goods to buy.
        if (item->containerKind == kPlaceBag)
            m_proceeds += (price + 1) / 2 * item->count;
        else
            m_cost -= price * item->count;
    }
    m_balance = m_money + m_cost + m_proceeds;
}

int CShopScreen::Buy() {
    RecalcTotals();
    if (m_cost == 0) return 0;
    // Proceeds of unsold items do not count: with 50 in the purse, a cost of -60 and proceeds of
    // 39 the purchase is refused, although the balance would be 29. The player has to sell first.
    if (m_money + m_cost < 0) {
        m_keeper->LoadNo();
        m_keeper->SetFlags(m_keeper->Flags() | CShopKeeperView::kNo);
        PlaySound(kNoFit);
        return 0;
    }
    m_keeper->LoadYes();
    m_keeper->SetFlags(m_keeper->Flags() | CShopKeeperView::kYes);
    if (m_view) m_view->SendShopRequest51();
    PlaySound(kBuy);
    return 1;
}

// 0 when nothing was for sale: a sale reported without one would be false.
int CShopScreen::Sell() {
    RecalcTotals();
    if (m_proceeds == 0) return 0;
    m_keeper->LoadYes();
    m_keeper->SetFlags(m_keeper->Flags() | CShopKeeperView::kYes);
    // Only a request goes out; neither the counter nor the purse is changed here. The same holds
    // for Buy.
    if (m_view) m_view->SendShopRequest52();
    PlaySound(kSell);
    return 1;
}

void CShopScreen::Undo() {
    RecalcTotals();
    ItemList& items = m_counter->Items();
    // Takes whole stacks from the front until the list is empty, passing each through the carried
    // item, since the panels' DropItem works on that.
    while (!items.empty()) {
        CClientItem* first = items.front();
        // An item that cannot be picked up (one is carried already, or the
        // unit may not handle items) would keep the loop going for ever.
        if (!m_counter->PickUpItem(0, first->count)) break;
        CClientItem* carried = Carried().item;
        if (!carried) break;
        if (carried->containerKind == kPlaceBag) {
            m_bag->DropItem(-1);
            m_bag->Refresh();
        } else {
            // The goods may belong to a shelf that is not shown, so their own shelf is selected
            // for the drop and the shown one restored afterwards.
            const int shown = m_shelf->ShownShelf();
            m_shelf->SelectShelf(ShelfOfGoods(*carried));
            m_shelf->DropItem(-1);
            m_shelf->SelectShelf(shown);
        }
    }
    m_counter->Refresh();
    RecalcTotals();
    // The request is sent only when everything went back; an undo broken off halfway is not
    // reported.
    if (items.empty() && m_view) m_view->SendShopRequest53();
}

// The spell bar goes first, so that the counter is a child again. The counter must be emptied
// before UM_OK, because Close returns only the carried item and not what lies on the counter.
void CShopScreen::Leave() {
    if (m_spellBar) {
        HideSpellBar();
        if (m_view) m_view->CloseSpellBar();
    }
    Undo();
    OnMessage(platform::UM_OK, 0, 0);
}

void CShopScreen::ReturnCarriedItem() {
    SelectCursorIfChanged(g_cursorDefault);
    const CarriedItem& c = Carried();
    if (!c.item) return;
    // The place the item was lifted from decides, not its origin: an own item picked up from the
    // counter has containerKind 2 but kind 4, and returns to the counter.
    switch (c.kind) {
        case kPlaceEquipment:
            if (m_info) m_info->WearCarriedItem(c.index);
            break;
        case kPlaceBag:
            m_bag->DropItem(c.index);
            m_bag->Refresh();
            break;
        case kPlaceCounter:
            m_counter->DropItem(c.index);
            m_counter->Refresh();
            break;
        case 5:
        case 6:
        case 7:
        case 8: {
            // Back into the shelf it came from, whichever is shown.
            const int shown = m_shelf->ShownShelf();
            m_shelf->SelectShelf(c.kind - kPlaceFirstShelf);
            m_shelf->DropItem(c.index);
            m_shelf->SelectShelf(shown);
            m_shelf->Refresh();
            break;
        }
        default: break;
    }
    // Reached with an item still carried when no place took it, for example a worn item without an
    // info window; the pointer must not go on holding it.
    if (Carried().item) UiMainWindow().ClearCarriedItem();
}

int CShopScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    // The panels see the move first and may accept the item; the checks below then overrule them.
    const int result = CDialogScreen::OnMouseMove(keys, x, y);
    const bool overInfo = m_info && m_info->ScreenRect().Contains(x, y);
    if (const CClientItem* item = Carried().item) {
        const bool overBag = m_bag->ScreenRect().Contains(x, y);
        const bool overShelf = m_shelf->ScreenRect().Contains(x, y);
        // With the spell bar up the counter is hidden, so its area does not count as a place to
        // drop.
        const bool overCounter = !m_spellBar && m_counter->ScreenRect().Contains(x, y);
        const bool goods = IsShopGoods(*item);
        // Shop goods may not go straight into the bag or onto the unit, and items from the
        // equipment or the bag may not go onto a shelf; both have to pass over the counter.
        bool refused = ((overBag || overInfo) && goods) || (overShelf && item->containerKind <= kPlaceBag);
        // Outside the bag an item is refused when no other place lies under the pointer or when
        // its price is 0. The bag is exempt, so an own item without a price can still be put back
        // there.
        if (!overBag && ((!overCounter && !overShelf && !overInfo) || item->GetParam(CClientItem::kParamPrice) == 0))
            refused = true;
        if (refused) {
            m_dragAccepted = 0;
            SelectCursorIfChanged(g_cursorCantPut);
        }
    }
    // Remembering the place makes this run once on entering the info window, not on each move
    // inside it.
    if (overInfo && m_hoverPlace != kPlaceInfo) {
        m_hoverPlace = kPlaceInfo;
        HoverInfoPanel();
    }
    return result;
}

void CShopScreen::HoverInfoPanel() { m_menu->ResetButtons(); }

int CShopScreen::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    const int result = CDialogScreen::OnLButtonUp(keys, x, y);
    // The base class has had its chance to drop the item. One still carried goes back if released
    // outside the screen or on the spell bar; released elsewhere, it stays on the pointer.
    if (Carried().item) {
        const CRect screen = ScreenRect();
        bool back = !screen.Contains(x, y);
        if (m_spellBar && m_spellBar->GetRect().Contains(x - screen.left, y - screen.top)) back = true;
        if (back) {
            ReturnCarriedItem();
            return 1;
        }
    }
    return result;
}

int CShopScreen::OnKeyDown(uint32_t key) {
    if (key == platform::VK_RETURN) return 1;
    if (key == platform::VK_ESCAPE) {
        Leave();
        // Tested after Leave and for equality, so any further flag bit keeps the town from being
        // shown.
        if (ScreenFlags() == kScreenFlag) UiMainWindow().PostMessage(platform::UM_SHOW_TOWN, 0, 0);
        return 1;
    }
    return 0;
}

void CShopScreen::NextUnit() {
    if (m_party.empty()) return;
    if (m_view) m_view->OnMessage(platform::UM_VIEW_CANCEL, 0, 0);
    // Wraps around: with three heroes the index runs 0, 1, 2, 0.
    m_currentUnit = uint16_t(size_t(m_currentUnit) + 1 >= m_party.size() ? 0 : m_currentUnit + 1);
    SelectCurrentUnit();
    PointBagAtCurrentUnit();
    m_bag->Refresh();
}

void CShopScreen::PreviousUnit() {
    if (m_party.empty()) return;
    if (m_view) m_view->OnMessage(platform::UM_VIEW_CANCEL, 0, 0);
    // Index 0 steps to the last hero, and so does an index beyond the end of the party.
    m_currentUnit = uint16_t(m_currentUnit == 0 || m_currentUnit > m_party.size() ? m_party.size() - 1 : m_currentUnit - 1);
    SelectCurrentUnit();
    PointBagAtCurrentUnit();
    m_bag->Refresh();
}

// m_spellBar doubles as the state: non-null means that the bar stands in for the counter. The
// counter is only unlinked, so its items still count in RecalcTotals. Without a spell bar in the
// main window nothing changes.
void CShopScreen::ShowSpellBar() {
    m_spellBar = UiMainWindow().GetPanels().spellBar;
    if (m_spellBar) RemoveChild(m_counter);
}

void CShopScreen::HideSpellBar() {
    m_spellBar = nullptr;
    // The parent check keeps the counter from being added twice.
    if (m_counter->GetParent() != this) AddChild(m_counter);
}

void CShopScreen::ShowCounterTip() {
    // The text changes once per opening, when the first item lies on the counter; Open resets the
    // flag. Without a tips dialog nothing happens.
    if (!m_tips || m_counter->Items().empty() || m_counterTipShown) return;
    m_counterTipShown = 1;
    std::string text;
    ReadTipsSection(kCounterTips, text);
    m_tips->SetText(text.c_str());
}

void CShopScreen::DrawInfoEdge() {
    if (!m_open || !m_info) return;
    CBmp64k* edge = m_info->IsOpen() ? g_pHumanBackL : g_pTextBackL;
    const CRect s = ScreenRect();
    // The strip covers 464 to 480 across and 238 to 480 down, counted from the screen's corner.
    DrawPicturePart(edge, s.left + 464, s.top + 238, {0, 0, 16, 242}, true);
}

void CShopScreen::DrawBackground(const CRect&) {
    if (!m_open) return;
    const CRect s = ScreenRect();
    // The band is clipped to the display, and one with no area left is not filled.
    const int left = std::max(0, s.left), top = std::max(0, s.top + 388);
    const int right = std::min(ScreenWidth(), s.right + 464), bottom = std::min(ScreenHeight(), s.bottom + 392);
    if (left < right && top < bottom) FillRect(left, top, right, bottom, 0);
}

void CShopScreen::AmbientTick() {
    // Both statics are shared by all shop screens and survive closing, so the waiting time runs on
    // between visits. The first call only starts the clock.
    static uint32_t lastRemark = 0;
    static bool started = false;
    const uint32_t now = platform::TimeMs();
    if (!started) {
        started = true;
        lastRemark = now;
    }
    const int r = RandomIndex(30000);
    const uint32_t flags = m_keeper->Flags();
    if (!(flags & (CShopKeeperView::kIdle | CShopKeeperView::kYes | CShopKeeperView::kNo))) {
        // The random part is drawn anew on each call, so the remark can come once 30 seconds have
        // passed and is due by about 60. The unsigned difference stays right when the millisecond
        // clock wraps. Speech from the counter puts the remark off.
        if (now - lastRemark > uint32_t(r + 30000) && !m_counter->SpeechPlaying()) {
            PlayStart(&m_sounds[kStart]);
            lastRemark = now;
        }
        return;
    }
    if (!(flags & CShopKeeperView::kIdle)) return;
    // The sounds are tied to frame numbers of the idle animation, so a change to its frames needs
    // these numbers changed as well.
    switch (m_keeper->Frame()) {
        case 1: PlaySound(kTurn1); break;
        case 10:
        case 14:
        case 18:
        case 22: PlaySound(kStep1); break;
        case 24: PlaySound(kTurn2); break;
        default: break;
    }
}

bool CShopScreen::CurrentUnitCanUse(const CClientItem& item) const {
    const CUnit* unit = CurrentUnit();
    // Without a current unit nothing counts as usable.
    return unit && unit->CanUseItem(item);
}
