/*
 * Lets the player pick, rename or delete a saved hero, or start a new one from the last row of the
 * list. The screen builds three panels, with figures on the left, the list in the middle and
 * buttons on the right; they call back into the screen, which works on the profile. The list's
 * selected row is the shared state that the other panels and the screen's actions read. Show
 * borrows the info window from the side bar and loads art and sounds; Close gives it back and
 * frees them. Accept and Cancel leave through the screen's own OnMessage.
 */
#include "campaign/hero_loader_screen.h"

#include <algorithm>

#include "campaign/campaign_helpers.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/surface_view.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "resources/text_table.h"
#include "shell/core/character_profile.h"
#include "ui/panels/info_window.h"
#include "ui/panels/panel_util.h"
#include "ui/toolkit/edit_field.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"

namespace {

constexpr int kAlphaFont = 4, kSmallFont = 2;
// Headings for the statistics panel, in the same order as the values array in its Draw; reorder
// one and the other must follow.
constexpr int kRecordLines[4] = {89, 244, 245, 246};
constexpr int kSelectedShade = 8, kConfirmShade = 12;
// Indexed by the screen's Sound values in LoadSounds and PlaySound, so the order here must match
// that enum.
constexpr const char* kSoundNames[CHeroLoaderScreen::kSounds] = {"SFX\\Click_Ok.wav", "SFX\\Rename.wav", "SFX\\Delete.wav",
                                                                 "SFX\\Undo.wav"};
// The list area and the row's first rectangle, relative to the list panel.
constexpr int32_t kListLeft = 56, kListTop = 56, kListHeight = 236;

CRect Moved(const CRect& r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// A negative distance moves the panel left, which is how ReturnInfoPanel undoes the shift made in
// Show.
void MoveRight(CVisualObject& panel, int by) { panel.SetRect(Moved(panel.GetRect(), by, 0)); }

// While the alpha palette is not loaded, a plain colour table takes its place, so callers get a
// usable row either way.
const uint16_t* NormalColours() { return g_GoldAlphaPalette ? g_GoldAlphaPalette->GetRow(0) : g_DefaultTextColors; }
const uint16_t* HighlightColours() { return g_YellowAlphaPalette ? g_YellowAlphaPalette->GetRow(0) : g_GoldTextColors; }

// The result must stay above zero because VisibleRows divides by it. With the fallback of 16 the
// list shows 236 / 16 = 14 rows.
int32_t AlphaLineHeight() {
    CGameFont* f = Font(kAlphaFont);
    return f && f->GetLineHeight() > 0 ? f->GetLineHeight() : 16;
}

}  // namespace

// ------------------------------------------------------------ statistics

CHeroLoaderStatsPanel::CHeroLoaderStatsPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                             CHeroLoaderScreen* owner)
    : CVisualObject(id, left, top, right, bottom, nullptr), m_owner(owner) {}
CHeroLoaderStatsPanel::~CHeroLoaderStatsPanel() { FreeArt(); }

void CHeroLoaderStatsPanel::LoadArt() {
    FreeArt();
    m_upper = LoadScreenPicture("graphics\\interface\\chrgen\\loader\\LeftUp.bmp");
    m_lower = LoadScreenPicture("graphics\\Interface\\chrgen\\FullStatsL.bmp");
}

void CHeroLoaderStatsPanel::FreeArt() {
    m_upper.reset();
    m_lower.reset();
}

// Nothing is drawn unless the screen is active, as Close drops the hero and the art. On the
// new-hero row just the two background pictures appear.
void CHeroLoaderStatsPanel::Draw() {
    if (!m_owner || !m_owner->IsActive()) return;
    const CRect s = ScreenRect();
    const int32_t w = s.Width();
    LockBackBuffer();
    DrawPicture(m_upper.get(), s.left, s.top);
    DrawPicture(m_lower.get(), s.left, s.top + 238);
    const shell::CCharacterProfile* p = m_owner->Profile();
    if (p && !m_owner->IsNewHeroRow(m_owner->ListPanel()->selected)) {
        // The counter at index 2 is skipped on purpose of the headings: the fourth heading goes
        // with counters[3].
        const int32_t values[4] = {p->money, p->counters[0], p->counters[1], p->counters[3]};
        CGameFont* small = Font(kSmallFont);
        CGameFont* alpha = Font(kAlphaFont);
        const int32_t centre = s.left + (w + 12) / 2;
        // Heading and value pairs stand 34 pixels apart, at 53, 87, 121 and 155 below the panel's
        // top. The value is placed by its middle, one small-font line plus half an alpha-font line
        // under the heading's position.
        for (int k = 0; k < 4; ++k) {
            const int32_t top = s.top + 53 + 34 * k;
            DrawShadowedText(kSmallFont, centre, top, g_mainText.GetLine(kRecordLines[k]), kAlignCentre | kAlignMiddle,
                             g_GoldTextColors);
            if (alpha && small)
                alpha->DrawString(centre, top + small->GetLineHeight() + alpha->GetLineHeight() / 2,
                                  std::to_string(values[k]).c_str(), kAlignCentre | kAlignMiddle, NormalColours());
        }
        // The hero's text starts 12 pixels right of and 238 below the panel's corner. GetText
        // subtracts the same two offsets from the pointer position, so they have to change
        // together.
        if (CUnit* hero = m_owner->Hero()) hero->GetInfoText(ClipRect{s.left + 12, s.top + 238, s.left + w + 12, s.top + 480});
    }
    UnlockBackBuffer();
}

// Gives the hint for the part of the hero's text under the pointer, or null when the screen is
// inactive, the new-hero row is selected or there is no hero.
const char* CHeroLoaderStatsPanel::GetText() {
    if (!m_owner || !m_owner->IsActive() || m_owner->IsNewHeroRow(m_owner->ListPanel()->selected)) return nullptr;
    CUnit* hero = m_owner->Hero();
    if (!hero) return nullptr;
    const CRect s = ScreenRect();
    return hero->GetHintText(g_mousePointer.GetX() - s.left - 12, g_mousePointer.GetY() - s.top - 238);
}

// --------------------------------------------------------------- buttons

const std::array<CRect, CHeroLoaderButtonsPanel::kButtons> CHeroLoaderButtonsPanel::kButtonRects{
    {{494, 15, 614, 67}, {483, 67, 623, 113}, {483, 114, 623, 160}, {494, 160, 614, 212}}};

// Works in coordinates relative to the screen, as kButtonRects does. For the first button, 120
// wide and 52 high, a caption 81 wide starts at 494 + 60 - 40 = 514; with a blank width of 10 its
// top is 15 + 26 - 5 = 36, or 37 when pressed, so the text sinks with the button.
CRect CHeroLoaderButtonsPanel::CaptionExtent(int button, const std::string& caption, bool down, const CGameFont& font) {
    const CRect& r = kButtonRects[size_t(button)];
    const int32_t w = font.GetTextWidth(caption.c_str());
    // Centred as the font centres: half the width left, half the blank's width up.
    const int32_t left = r.left + r.Width() / 2 - (w >> 1);
    const int32_t top = r.top + r.Height() / 2 + (down ? 1 : 0) - (font.GetBlankWidth() >> 1);
    return {left, top, left + w, top + font.GetLineHeight()};
}

CHeroLoaderButtonsPanel::CHeroLoaderButtonsPanel() { ModifyFlags(VOF_TABSTOP, 1); }
CHeroLoaderButtonsPanel::CHeroLoaderButtonsPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                                 CHeroLoaderScreen* owner)
    : CVisualObject(id, left, top, right, bottom, nullptr), m_owner(owner) {
    for (int i = 0; i < kButtons; ++i) m_captions[size_t(i)] = g_mainText.GetLine(kCaptionLines[size_t(i)]);
    ModifyFlags(VOF_TABSTOP, 1);
}
CHeroLoaderButtonsPanel::~CHeroLoaderButtonsPanel() { FreeArt(); }

void CHeroLoaderButtonsPanel::LoadArt() {
    FreeArt();
    // The picture files count from 1 while the buttons count from 0, so button 0 takes
    // ShopButton1.bmp.
    for (int i = 0; i < kButtons; ++i)
        m_pressedArt[size_t(i)] = LoadScreenPicture("graphics\\interface\\ShopButton" + std::to_string(i + 1) + ".bmp");
    m_background = LoadScreenPicture("graphics\\interface\\chrgen\\ButtonsArea.bmp");
    // The captions follow the text tables loaded by now.
    for (int i = 0; i < kButtons; ++i) m_captions[size_t(i)] = g_mainText.GetLine(kCaptionLines[size_t(i)]);
}

void CHeroLoaderButtonsPanel::FreeArt() {
    for (auto& p : m_pressedArt) p.reset();
    m_background.reset();
}

// The button rectangles are relative to the whole screen, not to this panel: the panel starts at x
// = 480 and the first button at 494. Adding the panel's own origin would count the 480 twice.
CRect CHeroLoaderButtonsPanel::OnScreen(int i) const {
    const CRect origin = m_owner ? m_owner->ScreenRect() : CRect{};
    return Moved(kButtonRects[size_t(i)], origin.left, origin.top);
}

int CHeroLoaderButtonsPanel::ButtonAt(int32_t x, int32_t y) const {
    return RectIndexAt(kButtonRects.data(), kButtons, m_owner ? m_owner->ScreenRect() : CRect{}, x, y);
}

void CHeroLoaderButtonsPanel::TrackHover(uint32_t keys, int32_t x, int32_t y) { hovered = HoveredButton(ButtonAt(x, y), keys, pressed); }

int CHeroLoaderButtonsPanel::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    TrackHover(keys, x, y);
    return 0;
}

// OK, delete and back sound on the press, while their action waits for the release in OnLButtonUp.
// Rename has its sound there instead.
int CHeroLoaderButtonsPanel::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    pressed = ButtonAt(x, y);
    if (!m_owner) return 1;
    if (pressed == kOk) m_owner->PlaySound(CHeroLoaderScreen::kSoundOk);
    if (pressed == kDelete) m_owner->PlaySound(CHeroLoaderScreen::kSoundDelete);
    if (pressed == kBack) m_owner->PlaySound(CHeroLoaderScreen::kSoundBack);
    return 1;
}

int CHeroLoaderButtonsPanel::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    // The action runs only if the release lands on the button that was pressed, so sliding off
    // before letting go does nothing.
    if (pressed < 0 || pressed >= kButtons || ButtonAt(x, y) != pressed) return 1;
    const int b = pressed;
    // Cleared before the hover is worked out and before the action runs, so the button no longer
    // counts as held if the action closes the screen. The local copy keeps the choice.
    pressed = -1;
    TrackHover(keys, x, y);
    // An unfinished rename blocks the four buttons; it has to end through Enter or Esc in the list
    // first.
    if (!m_owner || m_owner->ListPanel()->renaming) return 1;
    // Any other button withdraws a waiting delete question, so a later press on delete asks again
    // instead of deleting at once.
    if (b != kDelete) m_owner->CancelDelete();
    switch (b) {
        case kOk: m_owner->Accept(); break;
        case kDelete: m_owner->RequestDelete(); break;
        case kRename:
            m_owner->StartRename();
            m_owner->PlaySound(CHeroLoaderScreen::kSoundRename);
            break;
        case kBack: m_owner->Cancel(); break;
        default: break;
    }
    return 1;
}

void CHeroLoaderButtonsPanel::Draw() {
    if (!m_owner || !m_owner->IsActive()) return;
    const CRect s = ScreenRect();
    CGameFont* font = Font(kAlphaFont);
    LockBackBuffer();
    DrawPicture(m_background.get(), s.left, s.top);
    for (int i = 0; i < kButtons; ++i) {
        const CRect r = OnScreen(i);
        // A delete waiting for its second press shows held and asks.
        const bool asking = i == kDelete && m_owner->ConfirmingDelete();
        const bool down = (hovered == i && pressed == i) || asking;
        // Only the held look has a picture of its own; a button that is up shows what the panel
        // background has there.
        if (down) DrawPicturePart(m_pressedArt[size_t(i)].get(), r.left, r.top, PictureRect{0, 0, r.Width(), r.Height()}, false);
        const std::string caption = Caption(m_captions[size_t(i)], asking);
        if (font) {
            const CRect screen = m_owner->ScreenRect();
            const CRect at = Moved(CaptionExtent(i, caption, down, *font), screen.left, screen.top);
            font->DrawString(at.left, at.top, caption.c_str(), 0, hovered == i || asking ? HighlightColours() : NormalColours());
        }
    }
    UnlockBackBuffer();
}

// ------------------------------------------------------------------ list

CHeroLoaderListPanel::CHeroLoaderListPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                           CHeroLoaderScreen* owner)
    : CVisualObject(id, left, top, right, bottom, nullptr), m_owner(owner) {}
CHeroLoaderListPanel::~CHeroLoaderListPanel() { FreeArt(); }

void CHeroLoaderListPanel::LoadArt() {
    FreeArt();
    const std::string dir = "graphics\\interface\\chrgen\\loader\\";
    m_background = LoadScreenPicture(dir + "CenterArea.bmp");
    static constexpr const char* kNames[kArrows] = {"up\\shine", "up\\shine_on", "down\\shine", "down\\shine_on"};
    for (int a = 0; a < kArrows; ++a) m_arrows[size_t(a)] = LoadScreenPicture(dir + kNames[a] + ".bmp");
}

void CHeroLoaderListPanel::FreeArt() {
    m_background.reset();
    for (auto& p : m_arrows) p.reset();
    // These two point into m_arrows without owning anything, so they must be cleared with the
    // pictures or Draw would use freed ones.
    m_up = m_down = nullptr;
}

void CHeroLoaderListPanel::Reset() {
    top = selected = renaming = 0;
    hovered = -1;
    m_up = m_down = nullptr;
}

int32_t CHeroLoaderListPanel::RowHeight() const { return AlphaLineHeight(); }
int32_t CHeroLoaderListPanel::VisibleRows() const { return kListHeight / RowHeight(); }
// Counts the closing new-hero row too, as that is an entry in the profile's names. Without a
// profile the list is empty.
int32_t CHeroLoaderListPanel::RowCount() const {
    const shell::CCharacterProfile* p = m_owner ? m_owner->Profile() : nullptr;
    return p ? static_cast<int32_t>(p->names.size()) : 0;
}

// Relative to the screen, so callers add the screen's origin before drawing or hit testing. With
// the panel at x = 160 the area starts at 160 + 56 = 216.
CRect CHeroLoaderListPanel::ListArea() const {
    const CRect& r = GetRect();
    return {r.left + kListLeft, r.top + kListTop, r.left + kListLeft + kRowWidth, r.top + kListTop + kListHeight};
}

// Finds the row under a display point, or -1. The first visible row begins one line below the
// area's top: with a line height of 16 that is 56 + 16 = 72. Draw and StartRename place rows by
// the same formula, so all three must agree.
int CHeroLoaderListPanel::RowAt(int32_t x, int32_t y) const {
    const CRect origin = m_owner ? m_owner->ScreenRect() : CRect{};
    const CRect area = ListArea();
    const int32_t h = RowHeight(), end = std::min(top + VisibleRows(), RowCount());
    for (int32_t row = top; row < end; ++row) {
        const int32_t textTop = area.top + h * (row - top + 1);
        if (Moved(CRect{area.left, textTop, area.left + kRowWidth, textTop + h}, origin.left, origin.top).Contains(x, y))
            return row;
    }
    return -1;
}

// Makes a row current and shows its hero. A row out of range, such as the -1 from RowAt, is
// ignored. Moving to another row drops a waiting delete question first, so a confirmation can't
// fall on a different hero than the one it was asked for.
void CHeroLoaderListPanel::Select(int row) {
    if (row < 0 || row >= RowCount() || !m_owner) return;
    if (row != selected) m_owner->CancelDelete();
    if (m_owner->IsNewHeroRow(row)) {
        m_owner->ShowNoHero();
    } else {
        // A file changed since the list was made stays unselected.
        if (!m_owner->Profile()->SelectHero(row)) return;
        m_owner->ShowHero(m_owner->Hero());
    }
    // Set last, so a failed SelectHero leaves the old row selected.
    selected = row;
}

int CHeroLoaderListPanel::SelectPrevious() {
    if (selected - 1 < 0) return 0;
    // Scrolls by one when the new row lies above the first visible one.
    if (selected - 1 < top) --top;
    Select(selected - 1);
    return 1;
}

int CHeroLoaderListPanel::SelectNext() {
    const int32_t end = std::min(top + VisibleRows(), RowCount());
    if (selected + 1 >= RowCount()) return 0;
    // Scrolls by one when the new row lies below the last visible one. With 20 rows, 14 visible,
    // top 0 and row 13 selected, end is 14 and 13 < 14, so top becomes 1 before row 14 is
    // selected.
    if (end - 1 < selected + 1) ++top;
    Select(selected + 1);
    return 1;
}

// Lights an arrow only when the pointer is on it and there is a row to move to in that direction;
// a null pointer means Draw leaves it out. The held button chooses the brighter "shine_on"
// picture's slot.
void CHeroLoaderListPanel::UpdateArrows(int32_t x, int32_t y, bool held) {
    const CRect origin = m_owner ? m_owner->ScreenRect() : CRect{};
    const int32_t rx = x - origin.left, ry = y - origin.top;
    m_up = selected >= 1 && kUpArrow.Contains(rx, ry) ? m_arrows[held ? kUpShineOn : kUpShine].get() : nullptr;
    m_down = selected + 1 < RowCount() && kDownArrow.Contains(rx, ry) ? m_arrows[held ? kDownShineOn : kDownShine].get() : nullptr;
}

int CHeroLoaderListPanel::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    // During a rename the list's own mouse handling is off and the base class takes over, so the
    // selected row can't move away from under the edit field.
    if (renaming) return CVisualObject::OnMouseMove(keys, x, y);
    hovered = RowAt(x, y);
    SelectCursor(hovered >= 0 ? g_cursorSelect : g_cursorDefault);
    UpdateArrows(x, y, (keys & platform::MK_LBUTTON) != 0);
    return CVisualObject::OnMouseMove(keys, x, y);
}

int CHeroLoaderListPanel::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    if (renaming) return CVisualObject::OnLButtonDown(keys, x, y);
    Select(RowAt(x, y));
    const CRect origin = m_owner ? m_owner->ScreenRect() : CRect{};
    const int32_t rx = x - origin.left, ry = y - origin.top;
    if (kDownArrow.Contains(rx, ry)) SelectNext();
    if (kUpArrow.Contains(rx, ry)) SelectPrevious();
    // Comes after the selection has moved, so an arrow goes dark as soon as the first or last row
    // is reached.
    UpdateArrows(x, y, true);
    return 1;
}

// A double click counts as one more press, so quick clicks on an arrow keep stepping; it does not
// accept the hero.
int CHeroLoaderListPanel::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    if (renaming) return CVisualObject::OnLButtonDblClk(keys, x, y);
    return OnLButtonDown(keys, x, y);
}

int CHeroLoaderListPanel::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    if (renaming) return CVisualObject::OnLButtonUp(keys, x, y);
    UpdateArrows(x, y, false);
    return 1;
}

int CHeroLoaderListPanel::OnKeyDown(uint32_t key) {
    if (!m_owner) return 0;
    switch (key) {
        case platform::VK_RETURN:
            // Enter means three things, tried in this order: finish the rename, confirm the
            // waiting delete, or accept the selected row.
            if (renaming)
                m_owner->ApplyRename();
            else if (m_owner->ConfirmingDelete())
                m_owner->RequestDelete();
            else
                m_owner->Accept();
            return 1;
        case platform::VK_ESCAPE:
            if (renaming) m_owner->EndRename();
            // Esc takes a delete question back first; a second Esc leaves.
            if (m_owner->ConfirmingDelete()) {
                m_owner->CancelDelete();
                return 1;
            }
            return 0;
        case platform::VK_UP:
            // The arrow keys are swallowed even during a rename, but the selection stays where it
            // is.
            if (!renaming) SelectPrevious();
            return 1;
        case platform::VK_DOWN:
            if (!renaming) SelectNext();
            return 1;
        default: return 0;
    }
}

void CHeroLoaderListPanel::Draw() {
    if (!m_owner || !m_owner->IsActive()) return;
    const CRect origin = m_owner->ScreenRect();
    const CRect s = ScreenRect();
    const CRect area = Moved(ListArea(), origin.left, origin.top);
    CGameFont* font = Font(kAlphaFont);
    LockBackBuffer();
    DrawPicture(m_background.get(), s.left, s.top);
    if (m_up) DrawPicture(m_up, origin.left + kUpArrow.left, origin.top + kUpArrow.top);
    if (m_down) DrawPicture(m_down, origin.left + kDownArrow.left, origin.top + kDownArrow.top);
    const int32_t h = RowHeight(), end = std::min(top + VisibleRows(), RowCount());
    for (int32_t row = top; row < end; ++row) {
        const int32_t textTop = area.top + h * (row - top + 1);
        if (row == selected)
            ShadeRect(area.left, textTop - 4, area.right - 1, textTop + h - 1,
                      m_owner->ConfirmingDelete() ? kConfirmShade : kSelectedShade);
        // The edit field stands in this place during a rename, so the old text must not show
        // beneath it. The shading above is still drawn.
        if (row == selected && renaming) continue;
        if (font)
            font->DrawShadowed(area.left + kRowWidth / 2, textTop, m_owner->RowText(row).c_str(), kAlignCentre,
                               row == hovered ? HighlightColours() : NormalColours(), 1);
    }
    UnlockBackBuffer();
    CVisualObject::Draw();
}

// ---------------------------------------------------------------- screen

CHeroLoaderScreen::CHeroLoaderScreen() { OnCreate(); }
CHeroLoaderScreen::CHeroLoaderScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) { OnCreate(); }
CHeroLoaderScreen::CHeroLoaderScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CHeroLoaderScreen(id, CRect{left, top, right, bottom}) {}

// The name field belongs to the screen but may hang in the list as a child. EndRename takes it out
// while both still exist, because the screen's members are destroyed before the base class.
CHeroLoaderScreen::~CHeroLoaderScreen() {
    // Only a panel still among the children is touched: the main window may
    // have taken it back (and deleted it and the side bar) before.
    const auto& kids = Children();
    if (m_infoPanel && std::find(kids.begin(), kids.end(), m_infoPanel) != kids.end())
        ReturnInfoPanel();
    else
        m_infoPanel = nullptr;
    EndRename();
    FreeSounds();
}

void CHeroLoaderScreen::ReturnInfoPanel() {
    // Borrowed: goes back to the side bar, never deleted here.
    if (!m_infoPanel) return;
    // The exact reverse of the shift in Show: moving the panel leaves its width unchanged, so the
    // same difference comes out both times.
    MoveRight(*m_infoPanel, -(kInfoShift - m_infoPanel->GetRect().Width()));
    RemoveChild(m_infoPanel);
    if (m_sideBar) m_sideBar->AddChild(m_infoPanel);
    m_infoPanel = nullptr;
    m_sideBar = nullptr;
}

// Builds the panels and the name field, but loads no art or sounds; those wait for Show. The
// panels get a pointer back to this screen and become its children.
void CHeroLoaderScreen::OnCreate() {
    m_infoPanel = nullptr;
    m_view = nullptr;
    m_sounds.fill(nullptr);
    m_stats = new CHeroLoaderStatsPanel(kStatsId, 0, 0, 160, 480, this);
    m_buttons = new CHeroLoaderButtonsPanel(kButtonsId, 480, 0, 640, 238, this);
    m_list = new CHeroLoaderListPanel(kListId, 160, 0, 480, 480, this);
    // Relative to the list panel, which draws it while a rename runs.
    const int32_t h = AlphaLineHeight();
    m_nameField = std::make_unique<CEditField>(kNameId, kListLeft, kListTop, kListLeft + CHeroLoaderListPanel::kRowWidth,
                                               kListTop + h, Font(kAlphaFont), NormalColours(), nullptr);
    AddChild(m_stats);
    AddChild(m_buttons);
    AddChild(m_list);
    m_hero = nullptr;
    m_active = 0;
}

// The last entry in names stands for a new hero. With four entries, rows 0 to 2 are heroes and row
// 3 is the new one. A missing profile or a row out of range also answers true, so callers can use
// this as a guard before indexing names.
bool CHeroLoaderScreen::IsNewHeroRow(int row) const {
    return !m_profile || row < 0 || row + 1 >= static_cast<int>(m_profile->names.size());
}

std::string CHeroLoaderScreen::RowText(int row) const {
    if (!m_profile || row < 0 || static_cast<size_t>(row) >= m_profile->names.size()) return {};
    return m_profile->names[size_t(row)];
}

void CHeroLoaderScreen::Show() {
    g_mousePointer.DisableHints();
    m_confirmingDelete = 0;
    if (m_profile) m_profile->ListFiles();
    const MainWindowPanels& panels = UiMainWindow().GetPanels();
    m_infoPanel = panels.infoWindow;
    m_view = panels.view;
    m_hero = m_view ? m_view->ownHero : nullptr;
    // More than one entry means that at least one saved hero stands before the new-hero row.
    // ShowHero needs m_view, which is why the view is fetched first.
    if (m_profile && m_profile->names.size() > 1) ShowHero(m_hero);
    if (m_infoPanel) {
        // The parent is remembered before the panel is taken out, since ReturnInfoPanel needs it
        // to put the panel back.
        m_sideBar = m_infoPanel->GetParent();
        if (m_sideBar) m_sideBar->RemoveChild(m_infoPanel);
        MoveRight(*m_infoPanel, kInfoShift - m_infoPanel->GetRect().Width());
        AddChild(m_infoPanel);
    }
    LoadSounds();
    m_stats->LoadArt();
    m_buttons->LoadArt();
    m_list->LoadArt();
    m_list->Reset();
    // Blacks out the whole display and presents it before the dialog itself comes up.
    LockBackBuffer();
    FillRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, 0);
    UnlockBackBuffer();
    PresentScreen();
    CDialogScreen::Show();
    SelectCursor(g_cursorDefault);
    // Set after the art is loaded and the base class has shown the dialog; until then the panels'
    // Draw methods return at once.
    m_active = 1;
    g_mousePointer.EnableHints();
}

// Does nothing on a screen that isn't shown, so a second call frees nothing twice.
void CHeroLoaderScreen::Close(int32_t result) {
    if (!m_bShown) return;
    Update();
    // A new hero is added only when the screen closes with OK on the last row. This must read the
    // selection and the profile before the teardown below.
    if (m_profile && IsNewHeroRow(m_list->selected) && result == static_cast<int32_t>(platform::UM_OK))
        m_profile->AddNewHero(0, nullptr);
    // From here the panels draw nothing, so their pictures can be freed.
    m_active = 0;
    m_confirmingDelete = 0;
    ReturnInfoPanel();
    m_view = nullptr;
    m_hero = nullptr;
    FreeSounds();
    m_stats->FreeArt();
    m_buttons->FreeArt();
    m_list->FreeArt();
    EndRename();
    CDialogScreen::Close(result);
}

int CHeroLoaderScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_FRAME) {
        Update();
        return 1;
    }
    return CDialogScreen::OnMessage(msg, wParam, lParam);
}

int CHeroLoaderScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    // The buttons refresh their hover state in their own mouse handlers, so it is reset here once
    // the pointer is outside their panel.
    if (!m_buttons->ScreenRect().Contains(x, y)) m_buttons->ResetState();
    if (m_stats->ScreenRect().Contains(x, y)) SelectCursor(g_cursorDefault);
    return CDialogScreen::OnMouseMove(keys, x, y);
}

void CHeroLoaderScreen::Accept() { OnMessage(platform::UM_OK, 0, 0); }
void CHeroLoaderScreen::Cancel() { OnMessage(platform::UM_CANCEL, 0, 0); }

// Selects the hero in the game view and marks its portrait as stale. The view's selection is
// updated last, after both the hero's flag and firstSelected are set. A null hero still clears
// firstSelected.
void CHeroLoaderScreen::ShowHero(CUnit* hero) {
    if (hero) {
        hero->selected = 1;
        hero->pictureFlags |= kPicPortraitStale;
    }
    if (!m_view) return;
    m_view->firstSelected = hero;
    m_view->UpdateSelection();
}

void CHeroLoaderScreen::ShowNoHero() {
    if (m_hero) m_hero->selected = 0;
    if (m_view) m_view->UpdateSelection();
}

// Puts the edit field over the selected row. With a line height of 16, row 3 selected and row 1 on
// top, the field runs from 56 + 48 - 4 = 100 to 56 + 64 = 120, starting at the same height as the
// row's shading.
void CHeroLoaderScreen::StartRename() {
    if (!m_profile || IsNewHeroRow(m_list->selected) || m_list->renaming) return;
    const int32_t h = m_list->RowHeight(), listTop = kListTop;
    CRect r = m_nameField->GetRect();
    r.top = listTop + h * (m_list->selected - m_list->top + 1) - 4;
    r.bottom = listTop + h * (m_list->selected - m_list->top + 2);
    m_nameField->SetRect(r);
    const std::string& entry = m_profile->names[size_t(m_list->selected)];
    // Only the part after the first bar is edited: "Ann|Wolves" puts "Wolves" in the field, and an
    // entry without a bar gives an empty one.
    const size_t bar = entry.find('|');
    const std::string clan = bar == std::string::npos ? std::string() : entry.substr(bar + 1);
    m_nameField->SetData(clan.c_str());
    const auto end = static_cast<int32_t>(clan.size());
    // Puts the caret after the last character with nothing selected, so typing adds to the name.
    m_nameField->SetSelection(end, end, end);
    m_list->AddChild(m_nameField.get());
    m_list->SetFocusChild(m_nameField.get(), 1);
    m_list->renaming = 1;
}

// Drops the edit without saving and can be called at any time: with no rename running it returns
// at once, so the field is removed only when StartRename had added it.
void CHeroLoaderScreen::EndRename() {
    if (!m_list || !m_list->renaming) return;
    m_list->renaming = 0;
    m_list->RemoveChild(m_nameField.get());
}

void CHeroLoaderScreen::ApplyRename() {
    if (!m_list->renaming) return;
    // The text is read while the field is still in place; EndRename then closes it whether or not
    // there was a profile to store it.
    if (m_profile) m_profile->SetClan(m_nameField->GetEditText());
    EndRename();
}

// Works in two steps: the first call only raises the question, and a second call with the question
// still open deletes the file. The new-hero row has nothing to delete.
void CHeroLoaderScreen::RequestDelete() {
    if (!m_profile || IsNewHeroRow(m_list->selected)) return;
    if (!m_confirmingDelete) {
        m_confirmingDelete = 1;
        return;
    }
    m_confirmingDelete = 0;
    const int old = m_list->selected;
    m_profile->DeleteCurrentFile();
    // If the deleted hero had another below it, that one has moved up into the old row and is
    // selected. With entries A, B and new, deleting B leaves two entries, so row 1 is now the
    // new-hero row and the else branch takes it.
    if (!IsNewHeroRow(old)) {
        m_profile->SelectHero(old);
        ShowHero(m_hero);
    } else {
        m_list->selected = static_cast<int32_t>(m_profile->names.size()) - 1;
        ShowNoHero();
    }
    // The list has become shorter, so top may not stay beyond the selected row. The outer max
    // keeps it at 0 should the list be empty and selected be -1.
    m_list->top = std::max(0, std::min(m_list->top, m_list->selected));
}

void CHeroLoaderScreen::LoadSounds() {
    FreeSounds();
    for (int s = 0; s < kSounds; ++s) UiSoundLoad(&m_sounds[size_t(s)], kSoundNames[s]);
}

void CHeroLoaderScreen::FreeSounds() {
    // OK and back sound as the screen closes.
    UiSoundFreeWhenDone(&m_sounds[kSoundOk]);
    UiSoundFreeWhenDone(&m_sounds[kSoundBack]);
    for (CSoundEffect*& slot : m_sounds) UiSoundFree(&slot);
}

void CHeroLoaderScreen::PlaySound(Sound s) { UiSoundPlay(&m_sounds[size_t(s)]); }
