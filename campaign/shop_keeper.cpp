/*
 * Draws the shop's interior with its keeper and runs the four-button menu. Mouse points arrive in
 * display coordinates and are made relative to the shop screen before they are tested against
 * areas kept in that system. A shelf click goes through LeaveShelf, LoadHighlight and EnterShelf,
 * then the shelf panel is told to show the new list. Draw also advances the animations, at most
 * one step per 100 ms; m_flags says what runs (bits 0 to 3 the shelf highlights, then idle, yes
 * and no), and the last three share the counter m_frame. The menu acts on release, if press and
 * release hit the same button.
 */
#include "campaign/shop_keeper.h"

#include <cstdio>
#include <cstdlib>

#include "campaign/campaign_helpers.h"
#include "campaign/party_list.h"
#include "campaign/shop_panels.h"
#include "campaign/shop_screen.h"
#include "media/cursors.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/clock.h"
#include "resources/text_table.h"
#include "ui/panels/panel_util.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"

namespace {

constexpr int kKeeperHintLine = 61;
constexpr int kMenuFont = 4;
// Indexed by Button, so the order must stay undo, buy, sell, exit.
constexpr int kMenuLines[CShopMenu::kButtons] = {72, 70, 71, 73};
// Buttons 0 and 3 take only the parts of their rectangles these shape.

CRect Offset(const CRect& r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Null counts as not loaded, so picture slots can be tested before LoadArt has filled them.
bool Loaded(const CBmp64k* p) { return p && p->IsLoaded(); }

std::string Numbered(const char* pattern, int n) {
    char name[128];
    std::snprintf(name, sizeof name, pattern, n);
    return name;
}

std::string WithCommas(int value) {
    CString text;
    text.Format("%d", value);
    FormatThousands(text);
    return text.c_str();
}

// Falls back to the plain colour table while the alpha palette does not exist.
const uint16_t* GoldColours() { return g_GoldAlphaPalette ? g_GoldAlphaPalette->GetRow(0) : g_GoldTextColors; }
const uint16_t* YellowColours() { return g_YellowAlphaPalette ? g_YellowAlphaPalette->GetRow(0) : g_DefaultTextColors; }

}  // namespace

// ------------------------------------------------------------------ keeper

CShopKeeperView::CShopKeeperView() : CShopKeeperView(kId, CRect{164, 0, 480, 303}, nullptr) {}
CShopKeeperView::CShopKeeperView(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 CShopScreen* owner)
    : CShopKeeperView(id, CRect{left, top, right, bottom}, owner) {}
CShopKeeperView::CShopKeeperView(int32_t id, const CRect& rect, CShopScreen* owner)
    : CVisualObject(id, rect, nullptr), m_owner(owner) {
    // Given relative to the view's corner; SetAreas adds that corner. With the default rectangle
    // at (164, 0), shelf 0 starts at x = 190 + 164 = 354, exactly where the keeper's area ends.
    SetAreas({CRect{190, 110, 295, 295}, {5, 110, 110, 295}, {150, 5, 290, 105}, {8, 5, 150, 105}},
             {110, 110, 190, 295});
    // Where the highlight pictures go, which is not the same as the click areas. They too are
    // stored with the view's corner added, so Draw must add the shop's origin to them and not the
    // view's.
    const CRect places[kShelves] = {{189, 108, 269, 220}, {33, 108, 113, 220}, {149, 20, 281, 108}, {37, 20, 149, 108}};
    for (int a = 0; a < kShelves; ++a) m_highlightPlaces[size_t(a)] = Offset(places[a], rect.left, rect.top);
}

// A virtual call from a destructor reaches no further than this class, so a derived keeper has to
// free what it added in its own destructor.
CShopKeeperView::~CShopKeeperView() {
    CShopKeeperView::FreeAnimations();
    CShopKeeperView::FreeArt();
}

void CShopKeeperView::SetAreas(const std::array<CRect, kShelves>& shelves, const CRect& keeper) {
    for (int a = 0; a < kShelves; ++a) m_shelfAreas[size_t(a)] = Offset(shelves[size_t(a)], m_rect.left, m_rect.top);
    m_keeperArea = Offset(keeper, m_rect.left, m_rect.top);
}

void CShopKeeperView::LoadArt() {
    // Freeing first lets the art be loaded again without leaking the old pictures.
    FreeArt();
    m_framePicture = LoadShopFrame("graphics\\interface\\ShopFrame.256");
    m_main = LoadShopPicture("graphics\\interface\\shopanim\\ShopMain.bmp");
    m_rest = LoadShopPicture("movies\\shopanim\\Pose2-3\\1.bmp");
}

void CShopKeeperView::FreeArt() {
    delete m_framePicture;
    m_framePicture = nullptr;
    FreePicture(m_main);
    FreePicture(m_rest);
}

// Slot 0 is the first idle pose, so the nod starts from a standing keeper; slots 1 to 11 take
// files 2 to 12 of the Yes folder.
void CShopKeeperView::LoadYes() {
    FreeYes();
    m_yes[0] = LoadShopPicture("movies\\shopanim\\Pose2-3\\1.bmp");
    for (int i = 1; i < kReactionFrames; ++i) m_yes[size_t(i)] = LoadShopPicture(Numbered("movies\\shopanim\\Yes\\%d.bmp", i + 1));
}

void CShopKeeperView::LoadNo() {
    FreeNo();
    m_no[0] = LoadShopPicture("movies\\shopanim\\Pose2-3\\1.bmp");
    for (int i = 1; i < kReactionFrames; ++i) m_no[size_t(i)] = LoadShopPicture(Numbered("movies\\shopanim\\No\\%d.bmp", i + 1));
}

// Holds one idle picture in memory at a time. The counter moves before the load: from m_frame 0
// the first call sets 1 and loads 2.bmp.
void CShopKeeperView::NextIdleFrame() {
    FreeIdleFrame();
    m_frame = (m_frame + 1) % kIdleFrames;
    m_idle = LoadShopPicture(Numbered("movies\\shopanim\\Pose2-3\\%d.bmp", m_frame + 1));
}

// The folders are numbered against the shelves: shelf 0 reads from folder 04 and shelf 3 from 01.
// Files count from 1, frames from 0.
void CShopKeeperView::LoadHighlight(int a) {
    FreeHighlight(a);
    auto& frames = m_highlights[size_t(a)];
    for (int f = 0; f < kHighlightFrames; ++f) {
        char name[96];
        std::snprintf(name, sizeof name, "graphics\\interface\\shopanim\\%.2d\\%d.bmp", kShelves - a, f + 1);
        frames[size_t(f)] = LoadShopPicture(name);
    }
    m_highlightIndex[size_t(a)] = 0;
}

void CShopKeeperView::FreeHighlight(int a) { FreePictures(m_highlights[size_t(a)]); }
void CShopKeeperView::FreeYes() { FreePictures(m_yes); }
void CShopKeeperView::FreeNo() { FreePictures(m_no); }
void CShopKeeperView::FreeIdleFrame() { FreePicture(m_idle); }

// Leaves m_flags alone. A flag whose pictures are gone does no harm: the highlight neither steps
// nor draws, and a null keeper picture is skipped.
void CShopKeeperView::FreeAnimations() {
    for (int a = 0; a < kShelves; ++a) FreeHighlight(a);
    FreeYes();
    FreeNo();
    FreeIdleFrame();
}

void CShopKeeperView::PlayDepart() {
    if (!m_owner) return;
    CSoundEffect** depart = m_owner->SoundSlot(CShopScreen::kDepart);
    // Stopping first makes the sound start over when shelves are chosen in quick succession.
    UiSoundStop(depart);
    UiSoundPlay(depart);
}

// Also gives -1 without an owner or for n outside 0 to 3, so after any other result m_owner can be
// used unchecked.
int CShopKeeperView::LeaveShelf(int n, bool freeAnimations) {
    if (!m_owner || n < 0 || n >= kShelves || m_owner->CurrentShelf() == n) return -1;
    PlayDepart();
    const int current = m_owner->CurrentShelf();
    if (current == CShopScreen::kNoShelf || current >= kShelves) {
        // The first choice since no shelf was current: this drops a running idle or reaction as
        // well as the highlight bits, so a caller must set its own flags afterwards.
        m_flags = 0;
        m_highlightIndex.fill(0);
        if (freeAnimations) FreeAnimations();
        return CShopScreen::kNoShelf;
    }
    // The old shelf's highlight shows its closing frame and ends.
    m_highlightIndex[size_t(current)] = 9;
    return current;
}

// Needs an owner, which LeaveShelf has checked. The shelves share one scroll offset, so without
// the reset a new shelf would open at the old one's position.
void CShopKeeperView::EnterShelf(int n) {
    m_owner->SetCurrentShelf(uint16_t(n));
    if (CShopShelfPanel* shelf = m_owner->ShelfPanel()) *shelf->GetScrollOffset() = 0;
}

int CShopKeeperView::SelectShelf(int n) {
    // Comes before the flag and the load, because it may clear the flags and free the highlight
    // pictures.
    if (LeaveShelf(n, true) < 0) return 0;
    m_flags |= 1u << n;
    LoadHighlight(n);
    EnterShelf(n);
    return 1;
}

// Frames 0 to 2 open the highlight and 3 to 8 repeat: from 8 the index becomes 9 and is put back
// to 3. Frame 9 is therefore reached only when LeaveShelf sets it; the next step makes it 10,
// which clears the shelf's bit and frees its pictures.
void CShopKeeperView::StepHighlight(int a) {
    int& index = m_highlightIndex[size_t(a)];
    ++index;
    if (index == 9) index = 3;
    if (index >= 10) {
        m_flags &= ~(1u << a);
        FreeHighlight(a);
        index = 0;
    }
}

bool CShopKeeperView::StepDue(Clocks& clocks, uint32_t now) {
    if (!clocks.started) {
        clocks.started = true;
        // Set back by one step so that the first call is already due, while the calm period starts
        // counting now.
        clocks.step = now - kStepMs;
        clocks.calm = now;
    }
    // Unsigned subtraction stays right when the millisecond counter wraps. The clock is then set
    // to now, so a long stall costs one step and not a burst: last step at 1000, call at 1350,
    // next due at 1450.
    if (now - clocks.step < kStepMs) return false;
    clocks.step = now;
    return true;
}

void CShopKeeperView::DrawKeeper(int x, int y) const {
    if (const CBmp64k* p = KeeperPicture(); Loaded(p)) DrawPicture(const_cast<CBmp64k*>(p), x, y);
}

// Idle wins over a reaction, so a nod asked for during an idle run waits until that run ends. The
// frame is capped at 11 because m_frame also counts idle frames, which go higher than the reaction
// arrays. The result may be null.
const CBmp64k* CShopKeeperView::KeeperPicture() const {
    if (m_flags & kIdle) return m_idle;
    if (m_flags & kYes) return m_yes[size_t(std::min(m_frame, kReactionFrames - 1))];
    if (m_flags & kNo) return m_no[size_t(std::min(m_frame, kReactionFrames - 1))];
    return m_rest;
}

void CShopKeeperView::Draw() {
    if (!m_owner || !m_owner->IsOpen()) return;
    const uint32_t now = platform::TimeMs();
    if (StepDue(s_clocks, now)) {
        m_owner->AmbientTick();
        // A highlight advances only while its current frame is loaded, so a missing picture holds
        // it where it is.
        for (int a = 0; a < kShelves; ++a)
            if ((m_flags & (1u << a)) && Loaded(m_highlights[size_t(a)][size_t(m_highlightIndex[size_t(a)])])) StepHighlight(a);
        // The wait is drawn anew at each step, from 5 to 9 seconds. At 5.5 seconds of calm one
        // draw in five starts the idle run; from 9 seconds on it is certain.
        if (!(m_flags & kAnimations) && now - s_clocks.calm >= uint32_t(5000 + (std::rand() % 5) * 1000)) m_flags |= kIdle;
        if (m_flags & kIdle) {
            NextIdleFrame();
            // The run shows frames 1 to 27. At 28 the flag drops, the calm period starts again and
            // the shared counter returns to 0 for whichever animation comes next.
            if (m_frame >= kIdleEnd) {
                m_flags &= ~kIdle;
                s_clocks.calm = now;
                m_frame = 0;
            }
        } else if (m_flags & (kYes | kNo)) {
            if (++m_frame >= kReactionFrames) {
                // Read before the flag is cleared, since it also decides which set of pictures is
                // freed.
                const bool yes = m_flags & kYes;
                m_flags &= ~(yes ? kYes : kNo);
                s_clocks.calm = now;
                m_frame = 0;
                yes ? FreeYes() : FreeNo();
            }
        }
    }
    // The frame, the interior and the keeper are placed from the view's corner, the highlights
    // from the shop's.
    const CRect s = ScreenRect();
    const CRect o = m_owner->ScreenRect();
    LockBackBuffer();
    if (m_framePicture && m_framePicture->IsLoaded()) m_framePicture->Draw(s.left, s.top, 0, DrawRow(0), false);
    if (Loaded(m_main)) DrawPicture(m_main, s.left + 5, s.top + 8);
    // Drawn after the interior and before the keeper, so that he stands in front of a lit shelf.
    for (int a = 0; a < kShelves; ++a) {
        if (!(m_flags & (1u << a))) continue;
        CBmp64k* frame = m_highlights[size_t(a)][size_t(m_highlightIndex[size_t(a)])];
        const CRect& at = m_highlightPlaces[size_t(a)];
        if (Loaded(frame)) DrawPicture(frame, o.left + at.left, o.top + at.top);
    }
    DrawKeeper(s.left + kKeeperAt[0], s.top + kKeeperAt[1]);
    UnlockBackBuffer();
    CVisualObject::Draw();
}

// Turns a display point into one relative to the shop; without an owner the point stays as it is.
void CShopKeeperView::ToScreen(int32_t& x, int32_t& y) const {
    if (!m_owner) return;
    const CRect o = m_owner->ScreenRect();
    x -= o.left;
    y -= o.top;
}

// Shelves are tried first, so they win over the keeper's area wherever the two might meet.
int CShopKeeperView::AreaAt(int32_t x, int32_t y) const {
    ToScreen(x, y);
    for (int a = 0; a < kShelves; ++a)
        if (m_shelfAreas[size_t(a)].Contains(x, y)) return a;
    return m_keeperArea.Contains(x, y) ? kShelves : -1;
}

const char* CShopKeeperView::GetText() {
    if (!m_owner || !m_owner->IsOpen()) return nullptr;
    const int area = AreaAt(g_mousePointer.GetX(), g_mousePointer.GetY());
    if (area < 0) return nullptr;
    return TextLine(area < kShelves ? ShelfHintLine(area) : kKeeperHintLine);
}

int CShopKeeperView::OnMouseMove(uint32_t, int32_t, int32_t) {
    // Acts on the change of place alone. The menu is not told that the pointer has left it, so its
    // lit and pressed buttons are reset from here.
    if (m_owner && m_owner->HoverPlace() != kPlaceKeeper) {
        m_owner->SetHoverPlace(kPlaceKeeper);
        if (m_owner->Menu()) m_owner->Menu()->ResetButtons();
    }
    return 0;
}

int CShopKeeperView::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    ToScreen(x, y);
    for (int a = 0; a < kShelves; ++a) {
        // SelectShelf refuses the shelf already chosen, and such a click does nothing. The nod's
        // flag is set after it, because a first choice clears the flags.
        if (!m_shelfAreas[size_t(a)].Contains(x, y) || !SelectShelf(a)) continue;
        // The keeper nods to the choice.
        m_flags |= kYes;
        LoadYes();
        if (CShopShelfPanel* shelf = m_owner->ShelfPanel()) {
            shelf->SelectShelf(m_owner->CurrentShelf());
            shelf->Update();
        }
        break;
    }
    return 0;
}

// Nothing is dropped on the keeper: what is carried goes back, without a sound.
int CShopKeeperView::OnLButtonUp(uint32_t, int32_t, int32_t) {
    if (Carried().item && m_owner) {
        m_owner->SetDragAccepted(false);
        SelectCursorIfChanged(g_cursorDefault);
        m_owner->ReturnCarriedItem();
        // Asked again because returning the item may already have ended the carry.
        if (Carried().item) UiMainWindow().ClearCarriedItem();
    }
    return 1;
}

// -------------------------------------------------------------------- menu

const std::array<CRect, CShopMenu::kButtons> CShopMenu::kButtonRects{
    {{494, 15, 614, 67}, {483, 67, 623, 113}, {483, 114, 623, 160}, {494, 160, 614, 212}}};
// The tab of undo lies above its body, that of exit below. The point (500, 20) is inside undo's
// rectangle but in neither shape, so it hits nothing.
const CRect CShopMenu::kShapes[2][2] = {{{515, 15, 590, 35}, {494, 35, 635, 67}}, {{494, 160, 614, 192}, {515, 192, 590, 212}}};

CShopMenu::CShopMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CShopScreen* owner)
    : CShopMenu(id, CRect{left, top, right, bottom}, owner) {}
CShopMenu::CShopMenu(int32_t id, const CRect& rect, CShopScreen* owner) : CVisualObject(id, rect, nullptr), m_owner(owner) {}
CShopMenu::~CShopMenu() { FreeArt(); }

void CShopMenu::LoadArt() {
    FreeArt();
    const std::string dir = "graphics\\interface\\" + (m_owner ? m_owner->GetStyleFolder() : std::string());
    for (int i = 0; i < kButtons; ++i) m_buttonArt[size_t(i)] = LoadShopPicture(dir + "ShopButton" + std::to_string(i + 1) + ".bmp");
    m_menuArt = LoadShopPicture(dir + "ShopMenu.bmp");
}

void CShopMenu::FreeArt() {
    FreePictures(m_buttonArt);
    FreePicture(m_menuArt);
}

// The menu is drawn complete or not at all: one missing picture keeps Draw from drawing anything.
bool CShopMenu::ArtLoaded() const {
    for (const CBmp64k* p : m_buttonArt)
        if (!Loaded(p)) return false;
    return Loaded(m_menuArt);
}

int CShopMenu::ButtonAt(int32_t x, int32_t y) const {
    if (m_owner) {
        const CRect o = m_owner->ScreenRect();
        x -= o.left;
        y -= o.top;
    }
    for (int b = 0; b < kButtons; ++b) {
        if (!kButtonRects[size_t(b)].Contains(x, y)) continue;
        if (b == kUndo || b == kExit) {
            const CRect* shape = kShapes[b == kUndo ? 0 : 1];
            // The condition is the whole "or" of both shapes. A miss ends the search, so no other
            // button is tried.
            return shape[0].Contains(x, y) || shape[1].Contains(x, y) ? b : -1;
        }
        return b;
    }
    return -1;
}

// Works from m_pressed, so a handler that changes the press must do so before calling this.
void CShopMenu::UpdateHover(uint32_t keys, int32_t x, int32_t y) { m_hovered = HoveredButton(ButtonAt(x, y), keys, m_pressed); }

int CShopMenu::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    if (m_owner && m_owner->HoverPlace() != kPlaceMenu) m_owner->SetHoverPlace(kPlaceMenu);
    UpdateHover(keys, x, y);
    return 0;
}

// Remembers the button, or -1; the action waits for the release. Undo and exit sound at the press.
int CShopMenu::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    m_pressed = ButtonAt(x, y);
    if (m_owner && m_pressed == kUndo) m_owner->PlaySound(CShopScreen::kUndo);
    if (m_owner && m_pressed == kExit) m_owner->PlaySound(CShopScreen::kOut);
    return 1;
}

int CShopMenu::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    // Letting go of a dragged item over the menu gives it back and cancels the press, so no button
    // fires.
    if (Carried().item) {
        if (m_owner) m_owner->ReturnCarriedItem();
        m_pressed = -1;
        UpdateHover(keys, x, y);
        return 1;
    }
    // Kept aside because the press is cleared before the hover is worked out, yet still has to be
    // compared with the button under the release.
    const int b = m_pressed;
    m_pressed = -1;
    UpdateHover(keys, x, y);
    if (b < 0 || b >= kButtons || ButtonAt(x, y) != b || !m_owner) return 1;
    switch (b) {
        case kUndo: m_owner->Undo(); break;
        case kBuy: m_owner->Buy(); break;
        case kSell: m_owner->Sell(); break;
        case kExit:
            // Leave undoes the counter itself: one undo request, not two.
            m_owner->Leave();
            // An exact comparison: if the main window has any other screen flag set as well, the
            // town is not asked for.
            if (UiMainWindow().GetScreenFlags() == CShopScreen::kScreenFlag)
                UiMainWindow().PostMessage(platform::UM_SHOW_TOWN, 0, 0);
            break;
        default: break;
    }
    return 1;
}

void CShopMenu::Draw() {
    if (!m_owner || !m_owner->IsOpen()) return;
    // On a display larger than the shop the pointer can leave it where no
    // panel sees it go and resets the buttons: a lit button stayed lit.
    int32_t cx = 0, cy = 0;
    UiMainWindow().GetCursorPos(cx, cy);
    if (!m_owner->ScreenRect().Contains(cx, cy)) m_hovered = -1;
    if (!ArtLoaded()) return;
    const CRect s = ScreenRect();
    const CRect o = m_owner->ScreenRect();
    CGameFont* font = Font(kMenuFont);
    // One total per button in button order: money under undo, cost under buy, proceeds under sell,
    // balance under exit.
    const int values[kButtons] = {m_owner->Money(), m_owner->Cost(), m_owner->Proceeds(), m_owner->Balance()};
    LockBackBuffer();
    DrawPictureKeyed(m_menuArt, s.left, s.top);
    // Puts the label near a quarter of the height and the number near three quarters. For undo, 52
    // high, that is 6 + 13 = 19 and -2 + 39 = 37 below the top; sell sits two pixels lower than
    // the others' rule gives.
    auto text = [&](int i, int t, int h, int down, const uint16_t* colours) {
        const CRect r = Offset(kButtonRects[size_t(i)], o.left, o.top);
        const int cx = r.left + r.Width() / 2;
        const int labelY = t + (i == kSell ? 8 : 6) + h / 4 + down;
        const int numberY = t + (i == kSell ? 0 : -2) + 3 * h / 4 + down;
        if (!font) return;
        font->DrawString(cx, labelY, TextLine(kMenuLines[i]), kAlignCentre | kAlignMiddle, colours);
        font->DrawString(cx, numberY, WithCommas(values[i]).c_str(), kAlignCentre | kAlignMiddle, colours);
    };
    for (int i = 0; i < kButtons; ++i) {
        const CRect r = Offset(kButtonRects[size_t(i)], o.left, o.top);
        text(i, r.top, r.Height(), 0, i == m_hovered ? YellowColours() : GoldColours());
        // A button held down with the pointer on it gets its pressed picture, and the text goes on
        // top again one pixel lower so that it seems pushed in.
        if (i == m_hovered && i == m_pressed) {
            DrawPictureKeyed(m_buttonArt[size_t(i)], r.left, r.top);
            text(i, r.top, r.Height(), 1, YellowColours());
        }
    }
    UnlockBackBuffer();
}
