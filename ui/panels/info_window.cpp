/*
 * Draws the information window and its taller companion, and handles moving equipment on and off
 * the selected unit. Messages mark a panel dirty and message 1026 redraws it, choosing the hovered
 * object first and a single selection otherwise. The portrait bitmap and the slot map are filled
 * together, so a pixel under the pointer can be turned into an equipment slot. Taking an item
 * makes it the window-wide carried item; dropping it here wears it, uses it or returns it to the
 * inventory bar. Clicks on the corner icons become messages to the view, the root or the main
 * window.
 */
#include "ui/panels/info_window.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "client/objects/client_item.h"
#include "client/objects/game_object.h"
#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/pixel_format.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "media/structure_registry.h"
#include "media/surface_view.h"
#include "media/text_colors.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/res_file.h"
#include "resources/text_table.h"
#include "ui/panels/client_seams.h"
#include "ui/panels/command_panel.h"
#include "ui/panels/inventory_bar.h"
#include "ui/panels/minimap_panel.h"
#include "ui/panels/panel_util.h"
#include "ui/panels/spell_bar.h"
#include "ui/toolkit/ui_host.h"
#include "worldmap/cplayer.h"

namespace {
// These areas are relative to the panel's top left corner and are tested through InArea. The
// backpack and the left arrow overlap, as do the diskette and the right arrow, so the screen flags
// decide which of them is live.
const CRect kBookArea{0, 0, 28, 36};
const CRect kModeArea{128, 0, 160, 36};
const CRect kBackpackArea{0, 202, 28, 242};
const CRect kLeftArrowArea{1, 205, 33, 237};
const CRect kRightArrowArea{119, 205, 151, 237};
const CRect kDisketteArea{126, 206, 158, 238};
constexpr int kPortraitW = 160, kPortraitH = 240;
constexpr size_t kSoundClick = 1;

void PlayClick() {
    // Stays silent when the effect table is too short or the entry is null.
    if (kSoundClick < g_soundEffects.size() && g_soundEffects[kSoundClick])
        g_soundEffects[kSoundClick]->Play(g_nSfxVolume, 0, false, 220, 0);
}

bool IsStructure(const CGameObject* object) { return object && dynamic_cast<const CStructure*>(object); }

// A structure's text view: its name, the hit-point label and the numbers.
void DrawStructureText(const CGameObject& structure, const CRect& R) {
    char text[32];
    const char* name = g_buildingText.IsLoaded() ? g_buildingText.GetLine(structure.picture - 1) : "";
    DrawShadowedText(2, R.right - 88, R.top + 28, name, 2, g_GoldTextColors);
    DrawShadowedText(2, R.right - 88, R.top + 44, TextLine(19), 2, g_GoldTextColors);
    std::snprintf(text, sizeof text, "%d/%d", structure.hitPoints, structure.maxHitPoints);
    DrawShadowedText(2, R.right - 88, R.top + 54, text, 2, g_GreyTextColors);
}
}  // namespace

std::string PortraitCacheDirectory() {
    // The lambda runs once per process and its result is kept, even an empty one, so a missing
    // folder is reported a single time and not tried again.
    static std::string dir = [] {
        const std::string path = platform::ProcessTempDirectory();
        if (path.empty()) {
            platform::LogWarning("no private temporary folder: hero portraits are not cached");
            return std::string();
        }
        // Registering the folder lets DrawUnitPortrait open a cached portrait by bare file name.
        // The last character, the trailing separator, is cut off for this call but kept in the
        // returned path.
        AddSearchDirectory(path.substr(0, path.size() - 1).c_str());
        return path;
    }();
    return dir;
}

CInfoWindowPanel::CInfoWindowPanel(int32_t id, const CRect& rect)
    : CVisualObject(id, rect, nullptr),
      m_portrait(std::make_unique<CBmp64k>(kPortraitW, kPortraitH)),
      m_slotMap(std::make_unique<CBmp256>(kPortraitW, kPortraitH)) {}
CInfoWindowPanel::~CInfoWindowPanel() = default;

bool CInfoWindowPanel::IsLarge() const {
    // Large means that more room is left below the panel than the panel is high. With a height of
    // 240 and a bottom edge at 480, a 768-line screen leaves 288 and qualifies; a 600-line one
    // leaves 120 and does not.
    return ScreenFlags() == 1 && ScreenHeight() - ScreenRect().bottom > m_rect.Height();
}

bool CInfoWindowPanel::InArea(int32_t x, int32_t y, const CRect& area) const {
    const CRect r = ScreenRect();
    return area.Contains(x - r.left, y - r.top);
}

int CInfoWindowPanel::SlotAt(int32_t x, int32_t y) const {
    const CRect r = ScreenRect();
    // The portrait is drawn two rows below the panel's top, so the same two rows are taken off
    // here. A point 10 right and 5 down reads row 3, index 3 * 160 + 10 = 490. The result is a
    // slot number from 1, or 0 for none.
    const int px = x - r.left, py = y - r.top - 2;
    if (px < 0 || py < 0 || px >= kPortraitW || py >= kPortraitH) return 0;
    return m_slotMap->GetBits()[size_t(py) * kPortraitW + size_t(px)];
}

CGameObject* CInfoWindowPanel::ShownObject(CGameView* view) {
    if (!view) return nullptr;
    // Hovering wins only while nothing is carried and the flags are exactly 1. An id that is no
    // longer in the map, or maps to null, falls back to the single selection.
    if (view->hoveredId != 0 && !Carried().item && ScreenFlags() == 1) {
        auto it = view->objects.find(view->hoveredId);
        if (it != view->objects.end() && it->second) return it->second;
    }
    return OneSelected(view) ? view->firstSelected : nullptr;
}

CUnit* CInfoWindowPanel::SelectedHero() const {
    if (!OneSelected(m_view)) return nullptr;
    auto* unit = dynamic_cast<CUnit*>(m_view->firstSelected);
    return unit && unit->IsHero() ? unit : nullptr;
}

int CInfoWindowPanel::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (const int r = CVisualObject::OnMessage(msg, wParam, lParam)) return r;
    const uint32_t flags = ScreenFlags();
    switch (msg) {
        case 1026:
            // With other flags m_dirty stays set, and the redraw waits for a later 1026.
            if (m_dirty && (flags == 1 || flags == 3 || flags == 5)) Update();
            if (flags & 3) UpdateCursor();
            break;
        case platform::UM_SET_GAME_VIEW:
            m_view = reinterpret_cast<CGameView*>(wParam);
            m_dirty = 1;
            break;
        case platform::UM_SCROLLED:
        case 1038:
        case 1039:
        case 1040: m_dirty = 1; break;
        case platform::UM_TOGGLE_INFO_MODE:
            // A large window has no mode to switch, since Draw forces the portrait view there; the
            // request then only causes a redraw.
            if (!IsLarge()) {
                PlayClick();
                m_open = !m_open;
            }
            m_dirty = 1;
            break;
        default: break;
    }
    return 0;
}

int CInfoWindowPanel::OnKeyDown(uint32_t key) {
    if (key != 9) return 0;
    // The key is consumed even when the flags block the toggle.
    if (!(ScreenFlags() & 0x600)) OnMessage(platform::UM_TOGGLE_INFO_MODE, 0, 0);
    return 1;
}

int CInfoWindowPanel::OnRButtonUp(uint32_t, int32_t, int32_t) {
    if (ScreenFlags() == 1 && m_view) m_view->OnMessage(platform::UM_VIEW_CANCEL, 0, 0);
    return 1;
}

// Replaces the portrait with a picture from the resources, or with one flat colour when it cannot
// be read. A missing picture therefore never stops the drawing.
void CInfoWindowPanel::LoadPortrait(const std::string& name) {
    const std::string file = "graphics\\infowindow\\" + name + ".bmp";
    CResFile in;
    std::string error;
    if (!(in.Open(file.c_str(), CFile::modeRead) && m_portrait->ReloadFrom(in, nullptr, error))) {
        // The name comes from server values: a plain placeholder, logged once.
        static std::set<std::string> logged;
        if (logged.insert(file).second)
            platform::LogWarning(file + ": portrait not found" + (error.empty() ? "" : " (" + error + ")") +
                                 ", placeholder shown");
        std::fill_n(reinterpret_cast<uint16_t*>(m_portrait->GetBits()), size_t(kPortraitW) * kPortraitH,
                    g_pixelFormat.Pack(64, 56, 72));
    }
    // These portraits have no equipment slots. Clearing the map, on success and failure alike,
    // keeps clicks from hitting the slots of the hero shown before.
    std::fill_n(m_slotMap->GetBits(), size_t(kPortraitW) * kPortraitH, uint8_t{0});
}

void CInfoWindowPanel::ComposeHeroPortrait(CUnit& unit, const std::string& path) {
    unit.ComposePortrait(path, m_portrait.get(), m_slotMap.get());
}

void CInfoWindowPanel::DrawStructure(CGameObject& object, const CRect& R) {
    // The unchecked cast relies on Draw having tested the object with IsStructure.
    auto& structure = static_cast<CStructure&>(object);
    if (!m_open) {
        DrawStructureText(structure, R);
        return;
    }
    const CStructureKind* kind = structure.Kind();
    // The picture name is a fixed-size field that may be full without a terminator, so its length
    // is bounded by the field's size.
    const std::string name = kind ? std::string(kind->Picture, strnlen(kind->Picture, sizeof kind->Picture)) : "";
    // m_portraitName tells what the bitmap holds and is shared with unit portraits. The file is
    // read again only when a different picture is needed.
    if (name != m_portraitName) {
        m_portraitName = name;
        LoadPortrait(name);
    }
    m_portrait->DrawPartKeyed(R.left, R.top + 2, {0, 0, kPortraitW, kPortraitH});
    int y = R.top + 54;
    if (HoverFlag(m_view, kHoverDestination)) {
        DrawShadowedText(2, R.left + 72, y, TextLine(347), 2, g_GoldTextColors);
        DrawShadowedText(2, R.left + 72, y + 12, TextLine(348), 2, g_GoldTextColors);
        // Moves the second message down when both apply: the giver's lines start at 86 instead of
        // 54.
        y += 32;
    }
    if (HoverFlag(m_view, kHoverGiver)) {
        DrawShadowedText(2, R.left + 72, y, TextLine(349), 2, g_GoldTextColors);
        DrawShadowedText(2, R.left + 72, y + 12, TextLine(350), 2, g_GoldTextColors);
    }
}

void CInfoWindowPanel::DrawUnitPortrait(CUnit& unit, const CRect& R) {
    if (unit.pictureFlags & (kPicHero | kPicMercenary)) {
        char name[64];
        // The unit's id makes the cache name unique: unit 17 uses kestra-2-17.$$$. The name also
        // serves as the key that tells whether the bitmap in memory is already this hero's.
        std::snprintf(name, sizeof name, "kestra-2-%d.$$$", unit.id);
        const std::string dir = PortraitCacheDirectory();
        const std::string path = dir.empty() ? std::string() : dir + name;
        // A change of equipment sets this flag. It forces a new composition even when the cached
        // file or the bitmap in memory belongs to this unit; without it, the same unit is redrawn
        // without touching the disk.
        const bool stale = (unit.pictureFlags & kPicPortraitStale) != 0;
        if (name != m_portraitName) {
            m_portraitName = name;
            CResFile in;
            std::string error;
            // Read back from the cache; compose when out of date or not readable.
            if (stale || path.empty() || !in.Open(name, CFile::modeRead) ||
                !m_portrait->ReloadFrom(in, m_slotMap.get(), error))
                ComposeHeroPortrait(unit, path);
        } else if (stale) {
            ComposeHeroPortrait(unit, path);
        }
    } else {
        const CUnitKind* kind = unit.Kind();
        std::string name = kind ? std::string(kind->InfoPicture, strnlen(kind->InfoPicture, sizeof kind->InfoPicture)) : "";
        // Variants 0 and 1 use the plain picture; variant 3 appends "3" to its name.
        if (unit.colourVariant > 1) name += std::to_string(unit.colourVariant);
        if (name != m_portraitName) {
            m_portraitName = name;
            LoadPortrait(name);
        }
    }
    m_portrait->DrawPartKeyed(R.left, R.top + 2, {0, 0, kPortraitW, kPortraitH});
    if (HoverFlag(m_view, kHoverTarget) || HoverFlag(m_view, kHoverTaggedTarget)) {
        DrawShadowedText(2, R.left + 72, R.top + 54, TextLine(345), 2, g_GoldTextColors);
        DrawShadowedText(2, R.left + 72, R.top + 66, TextLine(346), 2, g_GoldTextColors);
    }
}

void CInfoWindowPanel::Draw() {
    const uint32_t flags = ScreenFlags();
    if (!(flags & 0x607)) return;
    LockBackBuffer();
    const CRect R = ScreenRect();
    const bool large = IsLarge();
    // Forced before the background is chosen, so background, content and later slot lookups all
    // agree on the portrait view.
    if (large) m_open = 1;
    DrawPicture(m_open ? g_pHumanBackR : g_pTextBackR, R.left, R.top);
    if ((flags & 3) && !(flags & 4)) {
        if (IsSpellBarOpen(m_view))
            DrawPicturePart(g_pBookOpened, R.left, R.top, {0, 0, 28, 38}, true);
        else
            DrawPicturePart(g_pBookClosed, R.left, R.top + 4, {0, 0, 28, 37}, true);
    }
    // The arrows and the backpack with the diskette occupy the same corners, so only one pair is
    // drawn. Under flag 0x200 a single-player game gets no arrows.
    if (flags & 0x206) {
        if (!((flags & 0x200) && UiMainWindow().GetNetworkRole() == NetworkRole::kSinglePlayer)) {
            DrawPicturePart(g_pAr1, R.left + 1, R.top + 205, {0, 0, 32, 32}, true);
            DrawPicturePart(g_pAr2, R.left + 119, R.top + 205, {0, 0, 32, 32}, true);
        }
    } else if (!(flags & 0x400)) {
        if (IsInventoryOpen(m_view))
            DrawPicturePart(g_pBackPackOp, R.left, R.top + 208, {0, 0, 32, 31}, true);
        else
            DrawPicturePart(g_pBackPackCl, R.left + 1, R.top + 201, {0, 0, 28, 30}, true);
        DrawPicturePart(g_pDiskette, R.left + 126, R.top + 206, {0, 0, 32, 32}, true);
    }
    if (!(flags & 0x600) && !large)
        DrawPicturePart(m_open ? g_pHumanMode : g_pTextMode, R.left + 128, R.top + 4, {0, 0, 28, 32}, true);

    // The order of the branches sets the priority: an object to show comes first, even when
    // hovered over a group selection, then the count of a group, and last the text for an empty
    // selection.
    CGameObject* shown = ShownObject(m_view);
    if (shown && IsStructure(shown)) {
        DrawStructure(*shown, R);
    } else if (auto* unit = dynamic_cast<CUnit*>(shown)) {
        if (m_open)
            DrawUnitPortrait(*unit, R);
        else
            unit->GetInfoText(ClipRect{R.left, R.top, R.right, R.bottom});
    } else if (m_view && m_view->selectedCount > 1) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", m_view->selectedCount);
        DrawShadowedText(2, R.left + 72, R.top + 54, TextLine(49), 2, g_GoldTextColors);
        DrawShadowedText(2, R.left + 72, R.top + 66, TextLine(50), 2, g_GoldTextColors);
        DrawShadowedText(2, R.left + 72, R.top + 78, text, 2, g_GoldTextColors);
    } else if (!SelectedObject(m_view)) {
        DrawShadowedText(2, R.left + 72, R.top + 54, TextLine(47), 2, g_GoldTextColors);
        DrawShadowedText(2, R.left + 72, R.top + 66, TextLine(48), 2, g_GoldTextColors);
    }
    // Cleared only after a real draw; the early return above leaves a pending request in place.
    m_dirty = 0;
    UnlockBackBuffer();
}

const char* CInfoWindowPanel::GetText() {
    const uint32_t flags = ScreenFlags();
    if (Carried().item || (flags & 8)) return nullptr;
    const int32_t x = g_mousePointer.GetX(), y = g_mousePointer.GetY();
    // The icon areas are tested before the selection, so their hints work with nothing selected.
    // Their conditions follow the flags under which Draw shows the icons.
    if (InArea(x, y, kBookArea) && (flags & 3) && !(flags & 4)) return TextLine(IsSpellBarOpen(m_view) ? 9 : 8);
    if (InArea(x, y, kBackpackArea) && (flags & 1) && !(flags & 6)) return TextLine(IsInventoryOpen(m_view) ? 11 : 10);
    if (InArea(x, y, kModeArea) && !(flags & 0x600) && !IsLarge()) return TextLine(m_open ? 13 : 12);
    if (flags & 0x206) {
        const bool hero = (flags & 0x200) && UiMainWindow().GetNetworkRole() != NetworkRole::kSinglePlayer;
        if (InArea(x, y, kLeftArrowArea)) return TextLine(hero ? 121 : 52);
        if (InArea(x, y, kRightArrowArea)) return TextLine(hero ? 122 : 53);
    } else if (!(flags & 0x400) && InArea(x, y, kDisketteArea)) {
        return TextLine(14);
    }
    if (!OneSelected(m_view)) return nullptr;
    CGameObject* object = m_view->firstSelected;
    const CRect r = ScreenRect();
    auto* unit = dynamic_cast<CUnit*>(object);
    const int owner = object->OwnerId();
    // Equipment hints in the portrait view are given for objects of owner 0 and for owners that
    // share vision with the player.
    const bool sees = owner == 0 || (m_view->ownPlayer && m_view->ownPlayer->SharesVisionWith(owner));
    if (m_open) {
        if (!sees || !unit) return nullptr;
        const int s = SlotAt(x, y);
        if (s < 1 || s > CUnit::kEquipmentSlots || !unit->equipment[size_t(s - 1)]) return nullptr;
        // Kept in a member because the returned pointer must outlive this call; the next equipment
        // hint overwrites it.
        m_strText = unit->equipment[size_t(s - 1)]->GetDescription();
        return m_strText.c_str();
    }
    return unit ? unit->GetHintText(x - r.left, y - r.top - 2) : nullptr;
}

int CInfoWindowPanel::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    const uint32_t flags = ScreenFlags();
    const CarriedItem& c = Carried();
    if (c.item) {
        // Items of kinds 1 and 2 are put on the selected unit, and kinds 5 to 8 go back to the
        // shop panel. Any other kind falls through to the icon tests below.
        if (c.kind == 1 || c.kind == 2) {
            if (g_cursorDefault) g_cursorDefault->Select();
            // Item classes count from 1 and slots from 0, so class 1 goes to slot 0.
            WearCarriedItem(c.item->GetClass() - 1);
            return 1;
        }
        if (c.kind >= 5 && c.kind <= 8) {
            if (IShopDropTarget* shop = ShownShop()) shop->UpdateDragSource();
            return 1;
        }
    }
    if (flags == 1 && InArea(x, y, kBackpackArea)) {
        // Sent to the panel itself only to mark it dirty, so that the icon is redrawn in its new
        // state; the view does the actual toggling.
        OnMessage(1038, 0, 0);
        if (m_view) m_view->OnMessage(platform::UM_TOGGLE_INVENTORY, 0, 0);
    } else if ((flags & 3) && !(flags & 4) && InArea(x, y, kBookArea)) {
        OnMessage(1039, 0, 0);
        if (m_view) m_view->OnMessage(platform::UM_TOGGLE_SPELLS, 0, 0);
        // The shop keeps its counter where the bar goes until told.
        if (flags & 2)
            if (CVisualObject* shop = ShownShopScreen()) shop->OnMessage(platform::UM_TOGGLE_SPELLS, 0, 0);
    } else if (!(flags & 0x600) && !IsLarge() && InArea(x, y, kModeArea)) {
        OnMessage(platform::UM_TOGGLE_INFO_MODE, 0, 0);
        if (m_view) m_view->viewDirty = 1;
    } else if ((flags & 0x206) && InArea(x, y, kLeftArrowArea)) {
        PlayClick();
        UiMainWindow().SendToRoot(1044, 0, 0);
    } else if ((flags & 0x206) && InArea(x, y, kRightArrowArea)) {
        PlayClick();
        UiMainWindow().SendToRoot(1045, 0, 0);
    } else if ((flags & 1) && InArea(x, y, kDisketteArea)) {
        PlayClick();
        UiMainWindow().PostMessage(1046, 0, 0);
    }
    return 1;
}

int CInfoWindowPanel::OnLButtonDblClk(uint32_t, int32_t x, int32_t y) {
    // The slot map is the doll's last drawn: under the text view it names
    // pieces the player does not see, perhaps of another unit.
    const int s = m_open ? SlotAt(x, y) : 0;
    if (s == 0) return 1;
    if (!SelectedHero()) return 0;
    // The item passes through the carried state: TakeWornItem lifts it, and the bar then receives
    // it at its current scroll position. When nothing could be taken, nothing is dropped.
    if (TakeWornItem(s - 1)) {
        if (CInventoryBar* bar = Panels().inventoryBar) bar->DropItem(bar->GetScroll());
    }
    return 1;
}

int CInfoWindowPanel::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    // Notes the slot for a drag that may follow. A press outside the slots stores -1, which
    // OnMouseMove refuses.
    if (m_open) UiMainWindow().NotePressedItem(SlotAt(x, y) - 1, GetKind(), this);
    return 1;
}

int CInfoWindowPanel::OnMouseMove(uint32_t keys, int32_t, int32_t) {
    if (!(keys & 1) || Carried().item || !m_open) return 0;
    CUnit* hero = SelectedHero();
    if (!hero) return 0;
    // The slot pressed, wherever the first move of the drag has reached.
    const int slot = UiMainWindow().PressedItem(GetKind());
    if (slot < 0) return 0;
    CClientItem* item = TakeWornItem(slot);
    if (!item) return 0;
    // TakeWornItem has already made the item carried, but without a picture. This second call
    // supplies the inventory picture for the drag.
    UiMainWindow().SetCarriedItem(item, slot, ("graphics\\inventory\\" + item->GetPictureName() + ".16a").c_str(), 1);
    hero->pictureFlags |= kPicPortraitStale;
    OnMessage(platform::UM_SCROLLED, 0, 0);
    if (m_pParent) m_pParent->OnMessage(1134, uintptr_t(GetId()), 0);
    hero->dirty = 1;
    return 0;
}

// Lifts an item off the player's own, singly selected unit and makes it the carried item. All
// checks come before the first change, so a refusal leaves the unit as it was. No move is sent to
// the view here; WearCarriedItem sends one when an item is put on or used.
CClientItem* CInfoWindowPanel::TakeWornItem(int slot) {
    const uint32_t flags = ScreenFlags();
    if (Carried().item || !((flags & 2) || flags == 1) || !OneSelected(m_view)) return nullptr;
    auto* unit = dynamic_cast<CUnit*>(m_view->firstSelected);
    if (!unit || !m_view->ownPlayer || unit->owner != m_view->ownPlayer) return nullptr;
    if (slot < 0 || slot >= CUnit::kEquipmentSlots || !unit->equipment[size_t(slot)]) return nullptr;
    // Slots 0 and 1 cannot be emptied while the unit's weapon is busy; the other slots are not
    // affected.
    if (slot < 2 && IsWeaponBusy(*unit)) return nullptr;
    unit->pictureFlags |= kPicPortraitStale;
    OnMessage(platform::UM_SCROLLED, 0, 0);
    CClientItem* item = unit->equipment[size_t(slot)];
    // The slot gives up its pointer as the item becomes carried, so the item has one holder.
    // SetSpriteSet runs only after the slot is empty.
    unit->equipment[size_t(slot)] = nullptr;
    UiMainWindow().SetCarriedItem(item, slot, nullptr, 1);
    unit->SetSpriteSet();
    UiMainWindow().SendToRoot(1134, uintptr_t(GetId()), 0);
    return item;
}

// Decides what happens to an item dropped on the unit: refused items return to the bar, bit 1
// marks items that are used, and the rest are worn in slot. Each path returns null. When the
// selection is not the player's own unit the function stops at once and the item stays carried.
CClientItem* CInfoWindowPanel::WearCarriedItem(int slot) {
    CUnit* unit = m_view ? dynamic_cast<CUnit*>(SelectedObject(m_view)) : nullptr;
    if (!unit || !m_view->ownPlayer || unit->owner != m_view->ownPlayer) return nullptr;
    const CarriedItem& c = Carried();
    CInventoryBar* bar = Panels().inventoryBar;
    if (c.item && c.item->code == 0xE4D && (c.item->flags & 6) == 0) UiMainWindow().PostMessage(1123, 0, 0);
    // The null test comes first and shields the later tests, which read the item.
    bool refused = !c.item || !OneSelected(m_view) || (slot < 2 && IsWeaponBusy(*unit)) || !unit->CanUseItem(*c.item);
    if (!refused) {
        // A nonzero value is a bit number in spellBits, and only a caster still lacking that bit
        // may use the item. With value 3 and spellBits 0x8 the bit is already set, so the item is
        // refused.
        if (const int p = c.item->GetParam42()) {
            // Only bits 0..31 can be learnt; a larger bit counts as known already.
            refused = !unit->IsCaster() || p < 0 || p >= 32 || ((unit->spellBits >> p) & 1);
        }
    }
    const uint8_t itemFlags = c.item ? c.item->flags : 0;
    // Only the twelve equipment slots can be worn.
    if (!refused && !(itemFlags & 1) && (slot < 0 || slot >= CUnit::kEquipmentSlots)) refused = true;
    if (refused) {
        // Goes back to the index it was taken from. Without a bar the item remains carried.
        if (c.item && bar) bar->DropItem(c.index);
        return nullptr;
    }
    // With both bits set the item is not used up here. It returns to the bar, its new index
    // becomes the spell bar's item entry, and command mode 10 is set; without a bar that index is
    // -1.
    if ((itemFlags & 0x10) && (itemFlags & 1)) {
        const int index = bar ? bar->DropItem(c.index) : -1;
        if (Panels().spellBar) Panels().spellBar->SetItemEntry(index);
        SetCommandMode(m_view, 10);
        return nullptr;
    }
    if (itemFlags & 1) {
        CClientItem* used = c.item;
        CClientItem* rest = nullptr;
        // Only one piece of a stack is used. A stack of 5 is split into used with 1 and rest with
        // 4, and rest then goes back to the bar in its place.
        if (used->count > 1) {
            rest = new CClientItem(*used);
            rest->count = used->count - 1;
            used->count = 1;
        }
        // Sent while the carried record still describes the source, before it is replaced or
        // cleared below. Slot numbers in the message start at 1, hence slot + 1.
        SendItemMove(m_view, c.kind, c.index, 1, slot + 1, 1);
        if (rest && bar) {
            const std::string picture = c.cursorName;
            UiMainWindow().SetCarriedItem(rest, c.index, picture.c_str(), c.kind);
            bar->DropItem(c.index);
        } else {
            delete rest;
            UiMainWindow().ClearCarriedItem();
        }
        // Deleted only after the carried record has been given another item or cleared, so it is
        // not left pointing at freed memory.
        delete used;
        return nullptr;
    }
    // Takes ownership of the item: it goes into the bar's unit inventory, or is deleted when there
    // is no bar. Callers must not use the pointer afterwards.
    auto toBackpack = [&](CClientItem* item) {
        if (!bar) {
            delete item;
            return;
        }
        bar->AttachUnit(unit);
        bar->InsertItem(item, c.index);
        bar->AttachUnit(unit);
    };
    CClientItem* previous = unit->equipment[size_t(slot)];
    if (previous) toBackpack(previous);
    unit->equipment[size_t(slot)] = nullptr;
    // A two-handed item in slot 0 excludes anything in slot 1. This test clears slot 1 for a new
    // two-handed item, and the next one clears slot 0 when something is put into slot 1.
    if (slot == 0 && c.item->IsTwoHanded() && unit->equipment[1]) {
        toBackpack(unit->equipment[1]);
        unit->equipment[1] = nullptr;
    }
    if (slot == 1 && unit->equipment[0] && unit->equipment[0]->IsTwoHanded()) {
        toBackpack(unit->equipment[0]);
        unit->equipment[0] = nullptr;
    }
    unit->pictureFlags |= kPicPortraitStale;
    OnMessage(platform::UM_SCROLLED, 0, 0);
    c.item->containerKind = 1;
    // The slot was emptied above, so no earlier item is lost by this assignment.
    unit->equipment[size_t(slot)] = c.item;
    // The whole stack is sent as the count. The carried record must be cleared only after this,
    // since it supplies the source kind and index.
    SendItemMove(m_view, c.kind, c.index, 1, slot + 1, c.item->count);
    UiMainWindow().ClearCarriedItem();
    unit->SetSpriteSet();
    UiMainWindow().SendToRoot(1134, uintptr_t(GetId()), 0);
    // The previous item now belongs to the backpack (it may have merged into a stack).
    return nullptr;
}

void CInfoWindowPanel::UpdateCursor() {
    const int32_t x = g_mousePointer.GetX(), y = g_mousePointer.GetY();
    if (!ScreenRect().Contains(x, y)) return;
    CAnimatedCursor* cursor = nullptr;
    if (ScreenFlags() & 2) {
        const CarriedItem& c = Carried();
        // With flag 2 set and nothing carried, the cursor is left as it is.
        if (!c.item) return;
        const IShopDropTarget* shop = ShownShop();
        // The shop can allow the drop, but items from container kinds 1 and 2 are accepted without
        // it, even when no shop is found.
        const bool allowed = (shop && shop->AllowsDrop()) || c.item->containerKind == 1 || c.item->containerKind == 2;
        cursor = allowed ? c.cursor : g_cursorCantPut;
    } else {
        cursor = RightEdgeCursor(x, y);
        // The bottom two screen rows show an arrow, but only when the right edge has not already
        // claimed the pointer.
        if (!cursor && y >= ScreenHeight() - 2 && ScreenFlags() == 1) cursor = g_cursorArrow4;
        if (!cursor) cursor = g_cursorDefault;
        if (CAnimatedCursor* carried = UiMainWindow().CarriedCursor()) cursor = carried;
    }
    SelectCursor(cursor);
}

bool CExtraInfoPanel::ShowsText() const {
    const CInfoWindowPanel* info = Panels().infoWindow;
    // Text is shown only when this panel is at least as tall as the information window. A true
    // result also proves that the window exists, which GetText relies on when it reads its height.
    return info && m_rect.Height() >= info->GetRect().Height();
}

int CExtraInfoPanel::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (const int r = CVisualObject::OnMessage(msg, wParam, lParam)) return r;
    switch (msg) {
        case 1026:
            if (m_dirty && ScreenFlags() == 1 && ShowsText()) Update();
            if (ScreenFlags() == 1) UpdateCursor();
            break;
        case platform::UM_SET_GAME_VIEW:
            m_view = reinterpret_cast<CGameView*>(wParam);
            m_dirty = 1;
            break;
        case platform::UM_SCROLLED:
        case 1040: m_dirty = 1; break;
        default: break;
    }
    return 0;
}

void CExtraInfoPanel::Draw() {
    if (ScreenFlags() != 1) return;
    LockBackBuffer();
    CRect R = ScreenRect();
    if (const CInfoWindowPanel* info = Panels().infoWindow; info && ShowsText()) {
        // Places the text at the lower end of the panel. With heights of 300 and 240 it starts 60
        // rows down; GetText subtracts the same shift so that hints match what is drawn.
        const int32_t shift = R.Height() - info->GetRect().Height();
        R.top += shift;
        R.bottom += shift;
        DrawPicture(g_pTextBackR, R.left, R.top);
        CGameObject* shown = CInfoWindowPanel::ShownObject(m_view);
        if (shown && IsStructure(shown)) {
            DrawStructureText(*shown, R);
        } else if (auto* unit = dynamic_cast<CUnit*>(shown)) {
            unit->GetInfoText(ClipRect{R.left, R.top, R.right, R.bottom});
        }
        // Undoes the shift, because the frame picture belongs at the panel's own corner.
        R = ScreenRect();
    }
    // The frame follows the screen height: 768 lines take the first picture, 600 the second, and
    // 480 or fewer none.
    if (ScreenHeight() > 600)
        DrawPicture(g_pExtra1024R, R.left, R.top);
    else if (ScreenHeight() > 480)
        DrawPicture(g_pExtra800R, R.left, R.top);
    m_dirty = 0;
    UnlockBackBuffer();
}

const char* CExtraInfoPanel::GetText() {
    if (Carried().item || !ShowsText() || !OneSelected(m_view)) return nullptr;
    auto* unit = dynamic_cast<CUnit*>(m_view->firstSelected);
    if (!unit) return nullptr;
    const CRect r = ScreenRect();
    const int32_t shift = r.Height() - Panels().infoWindow->GetRect().Height();
    return unit->GetHintText(g_mousePointer.GetX() - r.left, g_mousePointer.GetY() - r.top - shift);
}

void CExtraInfoPanel::UpdateCursor() {
    const int32_t x = g_mousePointer.GetX(), y = g_mousePointer.GetY();
    if (!ScreenRect().Contains(x, y)) return;
    // The order is the same as in the information window outside its shop case: right edge, bottom
    // edge, default, and a carried item's cursor over them all.
    CAnimatedCursor* cursor = RightEdgeCursor(x, y);
    if (!cursor && y >= ScreenHeight() - 2 && ScreenFlags() == 1) cursor = g_cursorArrow4;
    if (!cursor) cursor = g_cursorDefault;
    if (CAnimatedCursor* carried = UiMainWindow().CarriedCursor()) cursor = carried;
    SelectCursor(cursor);
}
