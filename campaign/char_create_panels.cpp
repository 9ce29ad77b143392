/*
 * Draws and drives the panels of hero creation: attribute buttons paid from a pool of points, the
 * hero's statistics, the action buttons and the pictured skills. Mouse events are hit-tested in
 * display coordinates and change the panel's own fields; an accepted change or click is then
 * passed to the owner screen. Draw only reads those fields, apart from the idle shine, which moves
 * its own clocks as it paints. Pictures come from LoadArt and go with FreeArt; until they are
 * loaded, the attribute, button and skill panels paint nothing.
 */
#include "campaign/char_create_panels.h"

#include <cstdio>

#include "campaign/campaign_helpers.h"
#include "campaign/char_create_screen.h"
#include "client/objects/unit.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/surface_view.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/clock.h"
#include "resources/text_table.h"
#include "server/requests.h"
#include "ui/panels/panel_util.h"
#include "ui/toolkit/ui_sound.h"

namespace {

constexpr int kAlphaFont = 4;
constexpr int kNameLine = 15, kHelpLine = 155, kPointsLine = 273;
constexpr int kFighterHintLine = 171, kMageHintLine = 176;
constexpr int kCaptionLines[CChrGenButtonsPanel::kButtons] = {238, 239, 260};
constexpr uint32_t kShineIdleMs = 500, kShineStepMs = 300;

// The pointer keeps moving while the art loads.
std::string WithCommas(int value) {
    CString text;
    text.Format("%d", value);
    FormatThousands(text);
    return text.c_str();
}

std::string Signed(int value) {
    std::string out(1, value < 0 ? '-' : '+');
    out += WithCommas(value < 0 ? -value : value);
    return out;
}

CRect Moved(const CRect& r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// The alpha font's two caption palettes; the text ramps while they are not made.
const uint16_t* NormalColours() { return g_GoldAlphaPalette ? g_GoldAlphaPalette->GetRow(0) : g_DefaultTextColors; }
const uint16_t* HighlightColours() { return g_YellowAlphaPalette ? g_YellowAlphaPalette->GetRow(0) : g_GoldTextColors; }

}  // namespace

// Raising and lowering are exact inverses: the refund at v + 1 is scale(v + 1) - scale(v), the
// same as the cost at v. A step up and back down therefore leaves the pool unchanged.
int AttributeRaiseCost(int value) { return StatPointCost(value + 1) - StatPointCost(value); }
int AttributeLowerRefund(int value) { return StatPointCost(value) - StatPointCost(value - 1); }

// ------------------------------------------------------------ attributes

CChrGenStatsPanel::CChrGenStatsPanel() { Init(); }
CChrGenStatsPanel::CChrGenStatsPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                     CCharCreateScreen* owner)
    : CVisualObject(id, left, top, right, bottom, nullptr), m_owner(owner) {
    Init();
}
CChrGenStatsPanel::~CChrGenStatsPanel() { FreeArt(); }

void CChrGenStatsPanel::Init() {
    CGameFont* font = Font(kAlphaFont);
    for (int i = 0; i < kRows; ++i) {
        m_names[size_t(i)] = g_mainText.GetLine(kNameLine + i);
        const int w = font ? font->GetTextWidth(m_names[size_t(i)].c_str()) : 0;
        const int h = font ? font->GetLineHeight() : 0;
        m_nameRects[size_t(i)] = {16, NameTop(i), 16 + w, NameTop(i) + h};
        m_current[size_t(i)] = {kPictures, kPictures};
    }
    attributes.fill(0);
    freePoints = 0;
}

// Copies the hero's attributes into row order; with no hero the old values stay. The point pool is
// not touched and has to be set separately.
void CChrGenStatsPanel::ReadAttributes() {
    const CUnit* hero = m_owner ? m_owner->GetHero() : nullptr;
    if (!hero) return;
    // The unit keeps body, mind, spirit, reaction.
    attributes = {hero->stats[0], hero->stats[3], hero->stats[1], hero->stats[2]};
}

CRect CChrGenStatsPanel::At(const CRect& r) const {
    const CRect s = ScreenRect();
    return Moved(r, s.left, s.top);
}

// Packs row and part into one number: the plus of row 2 is 2 * 256 + 1 = 513, and callers recover
// them with 513 / 256 = 2 and 513 % 256 = 1.
int CChrGenStatsPanel::PartAt(int32_t x, int32_t y) const {
    for (int row = 0; row < kRows; ++row)
        for (int part = 0; part < 3; ++part)
            if (At(RowRect(row, part)).Contains(x, y)) return row * 256 + part;
    return -1;
}

// Recomputes the button pictures but changes no attribute. The hit is returned even over a
// disabled button, so Raise and Lower check the limits again.
int CChrGenStatsPanel::UpdateButtons(uint32_t keys, int32_t x, int32_t y) {
    const int hit = PartAt(x, y);
    const bool held = keys & platform::MK_LBUTTON;
    for (int row = 0; row < kRows; ++row) {
        const int v = attributes[size_t(row)];
        auto& shown = m_current[size_t(row)];
        // Plus goes dead when the pool cannot pay the next step or the value is 45, minus at 15.
        // These tests come before the hover test, so a disabled button never lights.
        if (freePoints < RaiseCost(v) || v > kMaxAttribute - 1)
            shown[0] = kDisabled;
        else if (hit == row * 256 + kPartPlus)
            shown[0] = held ? kOn : kOff;
        else
            shown[0] = kNormal;
        if (v < kMinAttribute + 1)
            shown[1] = kDisabled;
        else if (hit == row * 256 + kPartMinus)
            shown[1] = held ? kOn : kOff;
        else
            shown[1] = kNormal;
    }
    return hit;
}

CChrGenStatsPanel::Picture CChrGenStatsPanel::Shown(int row, bool minus) const {
    return m_current[size_t(row)][minus ? 1 : 0];
}

// Called after an attribute and the pool have both been updated. StoreResult is given the skill
// counted from one, so the selected index 0 is passed as 1.
void CChrGenStatsPanel::Changed() {
    if (!m_owner) return;
    m_owner->StoreResult(m_owner->SkillPanel()->selected + 1);
    m_owner->RestartSound(CCharCreateScreen::kSoundStep);
}

int CChrGenStatsPanel::Raise(int row) {
    if (row < 0 || row >= kRows) return 0;
    int32_t& v = attributes[size_t(row)];
    // Read before the increment, since it prices the step from the present value. A refusal
    // returns 0 and leaves the fields and the owner untouched.
    const int cost = RaiseCost(v);
    if (freePoints < cost || v > kMaxAttribute - 1) return 0;
    ++v;
    freePoints -= cost;
    Changed();
    return 1;
}

int CChrGenStatsPanel::Lower(int row) {
    if (row < 0 || row >= kRows) return 0;
    int32_t& v = attributes[size_t(row)];
    if (v <= kMinAttribute) return 0;
    // The refund comes before the decrement: going from 20 to 19 gives back scale(20) - scale(19),
    // while afterwards the same call would price the step below.
    freePoints += LowerRefund(v);
    --v;
    Changed();
    return 1;
}

int CChrGenStatsPanel::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    UpdateButtons(keys, x, y);
    return 0;
}

int CChrGenStatsPanel::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    const int hit = UpdateButtons(keys, x, y);
    if (hit >= 0 && hit % 256 == kPartPlus) Raise(hit / 256);
    if (hit >= 0 && hit % 256 == kPartMinus) Lower(hit / 256);
    return 1;
}

// The second press of a fast pair arrives as a double-click; treating it as a press lets quick
// clicking change the value each time.
int CChrGenStatsPanel::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) { return OnLButtonDown(keys, x, y); }

// A user message that reports the left button held counts as another press, so holding the button
// over plus or minus repeats the step for each such message.
int CChrGenStatsPanel::OnUser(uint32_t keys, int32_t x, int32_t y) {
    if (keys & platform::MK_LBUTTON) return OnLButtonDown(keys, x, y);
    return CVisualObject::OnUser(keys, x, y);
}

int CChrGenStatsPanel::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    UpdateButtons(keys, x, y);
    return 1;
}

// The returned text lives in m_hint and holds only until the next call that builds a hint.
const char* CChrGenStatsPanel::GetText() {
    if (!m_owner || !m_owner->IsActive()) return nullptr;
    const int32_t x = g_mousePointer.GetX(), y = g_mousePointer.GetY();
    for (int row = 0; row < kRows; ++row) {
        const int v = attributes[size_t(row)];
        // The button hints show the change to the pool, not to the attribute: if a step up costs
        // 3, plus shows "-3", while minus shows its refund with a plus sign.
        if (At(m_nameRects[size_t(row)]).Contains(x, y))
            m_hint = g_mainText.GetLine(kHelpLine + row);
        else if (At(kPointsBox).Contains(x, y))
            m_hint = g_mainText.GetLine(kPointsLine);
        else if (At(RowRect(row, kPartValue)).Contains(x, y))
            m_hint = m_names[size_t(row)] + " = " + std::to_string(v);
        else if (At(RowRect(row, kPartPlus)).Contains(x, y))
            m_hint = Signed(-RaiseCost(v));
        else if (At(RowRect(row, kPartMinus)).Contains(x, y))
            m_hint = Signed(LowerRefund(v));
        else
            continue;
        return m_hint.c_str();
    }
    return nullptr;
}

void CChrGenStatsPanel::Draw() {
    if (!m_owner || !m_owner->IsActive() || !m_background) return;
    const CRect s = ScreenRect();
    LockBackBuffer();
    DrawPicture(m_background.get(), s.left, s.top);
    for (int row = 0; row < kRows; ++row) {
        const CRect r[3] = {RowRect(row, kPartValue), RowRect(row, kPartPlus), RowRect(row, kPartMinus)};
        DrawShadowedText(kAlphaFont, s.left + r[kPartValue].left + 2, s.top + r[kPartValue].top + 4,
                         std::to_string(attributes[size_t(row)]).c_str(), 0, NormalColours());
        const Picture plus = m_current[size_t(row)][0], minus = m_current[size_t(row)][1];
        // kPictures is one past the last picture, so it has to be caught before it is used as an
        // index.
        if (plus != kPictures) DrawPicture(m_plus[plus].get(), s.left + r[kPartPlus].left, s.top + r[kPartPlus].top);
        if (minus != kPictures) DrawPicture(m_minus[minus].get(), s.left + r[kPartMinus].left, s.top + r[kPartMinus].top);
    }
    DrawShadowedText(kAlphaFont, s.left + kPointsBox.left + kPointsBox.Width() / 2,
                     s.top + kPointsBox.top + kPointsBox.Height() / 2 + 2, WithCommas(freePoints).c_str(),
                     kAlignCentre | kAlignMiddle, NormalColours());
    UnlockBackBuffer();
}

void CChrGenStatsPanel::LoadArt() {
    FreeArt();
    // The names follow the order of Picture, since the loop index is both the file and the slot:
    // kOn reads "lon" and kNormal "nloff".
    static constexpr const char* kRoles[kPictures] = {"lon", "loff", "nlon", "nloff", "disable"};
    m_background = LoadScreenPicture("main\\graphics\\chrgen\\leftup.bmp");
    for (int p = 0; p < kPictures; ++p) {
        m_plus[size_t(p)] = LoadScreenPicture(std::string("graphics\\interface\\chrgen\\buttons\\p") + kRoles[p] + ".bmp");
        m_minus[size_t(p)] = LoadScreenPicture(std::string("graphics\\interface\\chrgen\\buttons\\m") + kRoles[p] + ".bmp");
    }
    // FreeArt left the rows at kPictures, so they get starting states here; the next mouse event
    // replaces them through UpdateButtons.
    for (auto& row : m_current) row = {kDisabled, kNormal};
}

void CChrGenStatsPanel::FreeArt() {
    m_background.reset();
    for (auto& p : m_plus) p.reset();
    for (auto& p : m_minus) p.reset();
    for (auto& row : m_current) row = {kPictures, kPictures};
}

// ------------------------------------------------------ full statistics

CChrGenFullStatsPanel::CChrGenFullStatsPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                             CCharCreateScreen* owner)
    : CVisualObject(id, left, top, right, bottom, nullptr), m_owner(owner) {}
CChrGenFullStatsPanel::~CChrGenFullStatsPanel() { FreeArt(); }

void CChrGenFullStatsPanel::LoadArt() { m_picture = LoadScreenPicture("graphics\\Interface\\chrgen\\FullStatsL.bmp"); }
void CChrGenFullStatsPanel::FreeArt() { m_picture.reset(); }

void CChrGenFullStatsPanel::Draw() {
    const CRect s = ScreenRect();
    LockBackBuffer();
    DrawPicture(m_picture.get(), s.left, s.top);
    // The text area lies 12 pixels to the right of the panel; GetText takes the same 12 off the
    // pointer's x, so the two must change together.
    if (CUnit* hero = m_owner ? m_owner->Hero() : nullptr) hero->GetInfoText(ClipRect{s.left + 12, s.top, s.right + 12, s.bottom});
    UnlockBackBuffer();
}

const char* CChrGenFullStatsPanel::GetText() {
    if (!m_owner || !m_owner->IsActive()) return nullptr;
    CUnit* hero = m_owner->Hero();
    if (!hero) return nullptr;
    const CRect s = ScreenRect();
    return hero->GetHintText(g_mousePointer.GetX() - s.left - 12, g_mousePointer.GetY() - s.top - 12);
}

// -------------------------------------------------------------- buttons

const std::array<CRect, CChrGenButtonsPanel::kButtons> CChrGenButtonsPanel::kButtonRects{
    {{484, 44, 624, 90}, {484, 91, 624, 137}, {484, 138, 624, 184}}};

CChrGenButtonsPanel::CChrGenButtonsPanel() { Init(); }
CChrGenButtonsPanel::CChrGenButtonsPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                         CCharCreateScreen* owner)
    : CVisualObject(id, left, top, right, bottom, nullptr), m_owner(owner) {
    Init();
}
CChrGenButtonsPanel::~CChrGenButtonsPanel() { FreeArt(); }

void CChrGenButtonsPanel::Init() {
    pressed = hovered = -1;
    for (int i = 0; i < kButtons; ++i) m_captions[size_t(i)] = g_mainText.GetLine(kCaptionLines[i]);
    FreeArt();
    ModifyFlags(VOF_TABSTOP, 1);
}

// Button rectangles are relative to the whole screen, not to this panel. With the screen at 80,
// 60, button 1 starts at 484 + 80 = 564 and 91 + 60 = 151.
CRect CChrGenButtonsPanel::OnScreen(int i) const {
    const CRect origin = m_owner ? m_owner->ScreenRect() : CRect{};
    return Moved(kButtonRects[size_t(i)], origin.left, origin.top);
}

int CChrGenButtonsPanel::ButtonAt(int32_t x, int32_t y) const {
    return RectIndexAt(kButtonRects.data(), kButtons, m_owner ? m_owner->ScreenRect() : CRect{}, x, y);
}

// While the left button is held only the pressed button can be hovered, so dragging off it removes
// the highlight and dragging back restores it.
void CChrGenButtonsPanel::TrackHover(uint32_t keys, int32_t x, int32_t y) { hovered = HoveredButton(ButtonAt(x, y), keys, pressed); }

int CChrGenButtonsPanel::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    TrackHover(keys, x, y);
    return 0;
}

// Records the button and plays its sound; the action waits for OnLButtonUp. A press beside the
// buttons sets -1, which makes the release do nothing.
int CChrGenButtonsPanel::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    pressed = ButtonAt(x, y);
    if (m_owner) {
        static constexpr CCharCreateScreen::Sound kSound[kButtons] = {
            CCharCreateScreen::kSoundOk, CCharCreateScreen::kSoundReset, CCharCreateScreen::kSoundBack};
        if (pressed >= 0) m_owner->PlaySound(kSound[pressed]);
    }
    return 1;
}

int CChrGenButtonsPanel::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    // A click counts only when the release lands on the button that was pressed, so sliding off
    // first cancels the action.
    if (pressed < 0 || pressed >= kButtons || ButtonAt(x, y) != pressed) return 1;
    const int b = pressed;
    pressed = -1;
    TrackHover(keys, x, y);
    if (!m_owner) return 1;
    if (b == kOk) m_owner->Accept();
    if (b == kReset) m_owner->ResetAttributes();
    if (b == kBack) m_owner->Cancel();
    return 1;
}

void CChrGenButtonsPanel::Draw() {
    if (!m_owner || !m_owner->IsActive() || !m_background) return;
    const CRect s = ScreenRect();
    CGameFont* font = Font(kAlphaFont);
    LockBackBuffer();
    DrawPicture(m_background.get(), s.left, s.top);
    for (int i = 0; i < kButtons; ++i) {
        const CRect r = OnScreen(i);
        const uint16_t* colours = hovered == i ? HighlightColours() : NormalColours();
        // Drawn pressed only while the pointer is on the pressed button; the caption then sits one
        // pixel lower.
        const bool down = hovered == i && pressed == i;
        DrawPicture((down ? m_pressedArt : m_releasedArt)[size_t(i)].get(), r.left, r.top);
        if (font)
            font->DrawString(r.left + r.Width() / 2, r.top + r.Height() / 2 + (down ? 1 : 0), m_captions[size_t(i)].c_str(),
                             kAlignCentre | kAlignMiddle, colours);
    }
    UnlockBackBuffer();
}

void CChrGenButtonsPanel::LoadArt() {
    FreeArt();
    for (int i = 0; i < kButtons; ++i) {
        const std::string n = std::to_string(i + 1);
        m_pressedArt[size_t(i)] = LoadScreenPicture("graphics\\interface\\Inn\\button" + n + "on.bmp");
        m_releasedArt[size_t(i)] = LoadScreenPicture("graphics\\interface\\Inn\\button" + n + "off.bmp");
    }
    m_background = LoadScreenPicture("graphics\\interface\\Inn\\ButtonsArea.bmp");
}

void CChrGenButtonsPanel::FreeArt() {
    for (auto& p : m_pressedArt) p.reset();
    for (auto& p : m_releasedArt) p.reset();
    m_background.reset();
}

// ---------------------------------------------------------------- skills

const std::array<std::array<CChrGenSkillPanel::Choice, CChrGenSkillPanel::kChoices>, 2> CChrGenSkillPanel::kChoiceTable{{
    {{{"sword", 248, 93, 140, 47, 255, "SFX\\ChrGen\\Skill\\FSword.wav"},
      {"axe", 252, 126, 132, 57, 191, "SFX\\ChrGen\\Skill\\FAxe.wav"},
      {"Mace", 248, 182, 140, 46, 152, "SFX\\ChrGen\\Skill\\FClub.wav"},
      {"Pike", 244, 225, 148, 28, 127, "SFX\\ChrGen\\Skill\\FPike.wav"},
      {"Bow", 248, 250, 140, 40, 102, "SFX\\ChrGen\\Skill\\FBow.wav"}}},
    {{{"fire", 360, 150, 44, 52, 127, "SFX\\ChrGen\\Skill\\MFire.wav"},
      {"water", 232, 165, 48, 36, 102, "SFX\\ChrGen\\Skill\\MWater.wav"},
      {"air", 292, 98, 48, 38, 255, "SFX\\ChrGen\\Skill\\MAir.wav"},
      {"earth", 300, 228, 48, 38, 152, "SFX\\ChrGen\\Skill\\MEarth.wav"},
      {"astral", 296, 158, 48, 45, 191, "SFX\\ChrGen\\Skill\\MAstral.wav"}}},
}};

CChrGenSkillPanel::Shine& CChrGenSkillPanel::SharedShine() {
    static Shine shine;
    return shine;
}

CChrGenSkillPanel::CChrGenSkillPanel() { Init(); }
CChrGenSkillPanel::CChrGenSkillPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                     CCharCreateScreen* owner)
    : CVisualObject(id, left, top, right, bottom, nullptr), m_owner(owner) {
    Init();
}
CChrGenSkillPanel::~CChrGenSkillPanel() {
    FreeArt();
    FreeSounds();
}

void CChrGenSkillPanel::Init() {
    FreeArt();
    // Clears the slots without freeing what they hold, so FreeSounds has to run first if sounds
    // are loaded.
    m_sounds.fill(nullptr);
    states.fill(0);
    // The selected index and the kSelected bit describe the same choice and must be changed
    // together.
    selected = 0;
    states[0] = kSelected;
}

// Notes the class for GetText as well. LoadSounds takes its own flag, so both need the same value
// for picture and sound to agree.
void CChrGenSkillPanel::LoadArt(bool mage) {
    FreeArt();
    m_mage = mage;
    const std::string folder = std::string("graphics\\interface\\chrgen\\") + ClassFolder(mage) + "\\";
    m_mask = std::make_unique<CBmp256>((folder + "mask.bmp").c_str());
    // The mask does not go through LoadScreenPicture, so the pointer is refreshed here by hand.
    g_mousePointer.Update();
    m_column = LoadScreenPicture(folder + "column.bmp");
    const CRect origin = m_owner ? m_owner->ScreenRect() : CRect{};
    for (int c = 0; c < kChoices; ++c) {
        const Choice& k = kChoiceTable[mage ? 1 : 0][size_t(c)];
        const std::string dir = folder + k.folder + "\\";
        m_on[size_t(c)] = LoadScreenPicture(dir + "on.bmp");
        m_shineOff[size_t(c)] = LoadScreenPicture(dir + "shine_off.bmp");
        m_shineOn[size_t(c)] = LoadScreenPicture(dir + "shine_on.bmp");
        // Fixed in display coordinates at load time, so the screen must already be in place. With
        // the screen at 0, 0, the sword spans 248 to 248 + 140 = 388 across and 93 to 93 + 47 =
        // 140 down.
        m_places[size_t(c)] = {origin.left + k.x, origin.top + k.y, origin.left + k.x + k.width, origin.top + k.y + k.height};
        m_codes[size_t(c)] = k.maskCode;
    }
}

void CChrGenSkillPanel::FreeArt() {
    m_column.reset();
    m_mask.reset();
    for (int c = 0; c < kChoices; ++c) {
        m_on[size_t(c)].reset();
        m_shineOff[size_t(c)].reset();
        m_shineOn[size_t(c)].reset();
    }
}

void CChrGenSkillPanel::LoadSounds(bool mage) {
    FreeSounds();
    for (int c = 0; c < kChoices; ++c) UiSoundLoad(&m_sounds[size_t(c)], kChoiceTable[mage ? 1 : 0][size_t(c)].sound);
}

void CChrGenSkillPanel::FreeSounds() {
    for (CSoundEffect*& s : m_sounds) UiSoundFree(&s);
}

// Finds the choice by the mask value under the point, so irregular shapes can be hit. A result
// other than -1 implies that the owner exists, which OnLButtonDown relies on.
int CChrGenSkillPanel::SkillAt(int32_t x, int32_t y) const {
    if (!m_owner || !m_owner->IsActive() || !m_mask || !m_mask->GetBits()) return -1;
    if (!m_owner->ScreenRect().Contains(x, y) || !ScreenRect().Contains(x, y)) return -1;
    const CRect origin = m_owner->ScreenRect();
    // The mask's columns start at the panel's left edge but its rows at the top of the screen.
    // With the screen at 0, 0 and a panel left of 200, the point 300, 120 is column 100, row 120;
    // in a mask 320 wide that is byte 120 * 320 + 100 = 38500.
    const int32_t mx = x - origin.left - GetRect().left, my = y - origin.top;
    // The mask is outside data: a point beyond its pixels is no choice.
    const int32_t w = m_mask->GetFrameWidth(0), h = m_mask->GetFrameHeight(0);
    if (mx < 0 || my < 0 || mx >= w || my >= h) return -1;
    const uint8_t code = m_mask->GetBits()[size_t(my) * size_t(w) + size_t(mx)];
    for (int c = 0; c < kChoices; ++c)
        if (m_codes[size_t(c)] == code) return c;
    return -1;
}

int CChrGenSkillPanel::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    // Only the hover bit is cleared, so the selection survives: a selected choice goes from 3 back
    // to 1 when the pointer leaves it.
    for (int32_t& s : states) s &= ~kHovered;
    const int c = SkillAt(x, y);
    if (c >= 0) states[size_t(c)] |= kHovered;
    return CVisualObject::OnMouseMove(keys, x, y);
}

int CChrGenSkillPanel::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    const int c = SkillAt(x, y);
    if (c >= 0) {
        // Clearing the bit everywhere first keeps exactly one choice selected. Hover bits stay, so
        // a hovered choice becomes 2 | 1 = 3 and is drawn with its shine_on picture.
        for (int32_t& s : states) s &= ~kSelected;
        states[size_t(c)] |= kSelected;
        selected = c;
        UiSoundPlay(&m_sounds[size_t(c)]);
        m_owner->StoreResult(c + 1);
        m_owner->ShowSkillTip();
    }
    return CVisualObject::OnLButtonDown(keys, x, y);
}

int CChrGenSkillPanel::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) { return CVisualObject::OnLButtonUp(keys, x, y); }

const char* CChrGenSkillPanel::GetText() {
    if (!m_owner || !m_owner->IsActive()) return nullptr;
    const int c = SkillAt(g_mousePointer.GetX(), g_mousePointer.GetY());
    if (c < 0) return nullptr;
    return g_mainText.GetLine((m_mage ? kMageHintLine : kFighterHintLine) + c);
}

void CChrGenSkillPanel::DrawChoice(int c, CBmp64k* picture) const {
    if (!picture || !picture->IsLoaded()) return;
    const CRect& r = m_places[size_t(c)];
    // The smaller of place and picture is used, so a picture of another size neither spills over
    // its place nor is read past its edge.
    const int w = std::min(r.Width(), picture->GetFrameWidth(0)), h = std::min(r.Height(), picture->GetFrameHeight(0));
    picture->DrawPart(r.left, r.top, PictureRect{0, 0, w, h});
}

void CChrGenSkillPanel::Draw() {
    if (!m_owner || !m_owner->IsActive() || !m_column) return;
    const CRect s = ScreenRect();
    LockBackBuffer();
    DrawPicture(m_column.get(), s.left, s.top);
    for (int c = 0; c < kChoices; ++c) {
        const int32_t st = states[size_t(c)];
        // Whole values are compared, so at most one picture is drawn per choice. With 0 none is,
        // and the column's own art stays visible.
        if (st == kSelected) DrawChoice(c, m_on[size_t(c)].get());
        if (st == kHovered) DrawChoice(c, m_shineOff[size_t(c)].get());
        if (st == (kSelected | kHovered)) DrawChoice(c, m_shineOn[size_t(c)].get());
    }
    DrawShine();
    UnlockBackBuffer();
    // Children come after the unlock, because a Draw like those of these panels takes the back
    // buffer lock itself.
    for (CVisualObject* child : m_children) child->Draw();
}

// Lights the choices one after another while the pointer is on none of them. It advances only when
// Draw runs and paints under the lock Draw holds.
void CChrGenSkillPanel::DrawShine() {
    Shine& sh = SharedShine();
    const uint32_t now = platform::TimeMs();
    if (!sh.started) {
        sh.started = true;
        sh.idleClock = sh.stepClock = now;
    }
    sh.drawn = -1;
    // Nothing lights without a tips dialog or while the tip count is not zero. The clocks are left
    // alone here, so that time counts as idle.
    if (!m_owner || !m_owner->TipsDialog() || m_owner->TipCount() != 0) return;
    const int c = SkillAt(g_mousePointer.GetX(), g_mousePointer.GetY());
    // Holding the step clock at the present time during the wait gives the first lit choice its
    // full 300 ms. Unsigned subtraction stays right when the counter wraps: from 0xFFFFFF00 to
    // 0x100 is 512 ms.
    if (now - sh.idleClock < kShineIdleMs) {
        sh.stepClock = now;
        return;
    }
    // Resumes after the choice last pointed at: leaving choice 4 gives (4 + 1) % 5 = 0.
    if (sh.remembered != -1) {
        sh.cycle = kChoices;
        sh.index = (sh.remembered + 1) % kChoices;
    }
    // On a choice the wait starts over, and the choice is remembered for when the pointer leaves.
    if (c != -1) {
        sh.idleClock = sh.stepClock = now;
        sh.remembered = c;
        return;
    }
    sh.cycle = kChoices;
    sh.index %= kChoices;
    const int i = sh.index;
    DrawChoice(i, states[size_t(i)] == kSelected ? m_shineOn[size_t(i)].get() : m_shineOff[size_t(i)].get());
    sh.drawn = i;
    // Forgetting the remembered choice lets the index below advance; otherwise each Draw would set
    // it back to the same choice.
    sh.remembered = -1;
    // The new index is first drawn by the next Draw. The idle clock is left as it is, so the shine
    // keeps going round until the pointer meets a choice.
    if (now - sh.stepClock > kShineStepMs) {
        sh.index = (sh.index + 1) % sh.cycle;
        sh.stepClock = now;
    }
}
