/*
 * Runs the hero picking scene: a mask picture turns mouse points into region codes, the codes set
 * hovered and selected bits per hero and level, and Draw paints from those bits. Show loads art
 * and sounds, resets the states and attaches the name fields that suit the network role. Close
 * copies the typed text back into the screen before the base class closes, so the getters still
 * answer afterwards. An optional tips dialog moves through three stages, hero, level and buttons,
 * as the player clicks.
 */
#include "campaign/pre_create_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "campaign/campaign_helpers.h"
#include "campaign/char_create_screen.h"
#include "media/cursors.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "resources/random.h"
#include "resources/text_table.h"
#include "ui/panels/panel_util.h"
#include "ui/toolkit/mission_text.h"
#include "ui/toolkit/text_dialog.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"

namespace {

constexpr const char* kDir = "graphics\\interface\\chrgen\\PreCreate\\";
constexpr int kAlphaFont = 4;
constexpr int kDefaultNameLine = 20;
// The default name of each picture (npc names).
constexpr int kHeroNameLines[CPreCreateScreen::kHeroes] = {23, 24, 26, 25};
constexpr int kNameHintLine = 256, kNameLabelLine = 365, kClanLabelLine = 366;
constexpr int kHeroTips = 8, kLevelTips = 9, kButtonTips = 10;
constexpr uint32_t kFrameMs = 67, kBlindStepMs = 63, kHighlightIdleMs = 500, kHighlightStepMs = 300;
const CRect kTipsRect{232, 48, 640, 184};
constexpr const char* kSoundNames[CPreCreateScreen::kSounds] = {
    "SFX\\ChrGen\\Level1.wav", "SFX\\ChrGen\\Level2.wav", "SFX\\ChrGen\\Level3.wav", "SFX\\ChrGen\\Char.wav",
    "SFX\\ChrGen\\Ok.wav",     "SFX\\ChrGen\\Ok.wav",     "SFX\\Letter1.wav"};
// Pair pictures for hero k selected while its neighbour k ^ 1 is hovered: entry 2 is hero 3
// selected with hero 4 pointed at.
constexpr const char* kHeroPartnerNames[CPreCreateScreen::kHeroes] = {"h1sel2", "h2sel1", "h3sel4", "h4sel3"};
// File name endings in the order Draw indexes m_levelArt: selected, hovered, both.
constexpr const char* kLevelRoles[3] = {"on", "l", "lon"};

struct CodeInfo {
    int code;
    int hintLine;
};
constexpr CodeInfo kCodes[] = {{20, 247},  {40, 248},  {60, 249},  {80, 250}, {100, 252},
                               {120, 253}, {140, 251}, {160, 255}, {180, 254}};

// Turns a mask code into a level index, or -1 for anything else: 40 / 20 - 1 = 1, while 50 is no
// multiple of 20 and 80 is past the last level.
int LevelOf(int code) { return code >= CPreCreateScreen::kCodeLevel0 && code <= CPreCreateScreen::kCodeLevel2 && code % 20 == 0 ? code / 20 - 1 : -1; }
int HeroOf(int code) { return code >= CPreCreateScreen::kCodeHero1 && code <= CPreCreateScreen::kCodeHero4 && code % 20 == 0 ? code / 20 - 4 : -1; }

// 500 to 1004 ms: the draw is the game's own 15-bit one, as the divisor expects.
uint32_t BlindDelay() { return 500 + uint32_t(RandomDraw()) / 65; }

const uint16_t* GoldColours() { return g_GoldAlphaPalette ? g_GoldAlphaPalette->GetRow(0) : g_GoldTextColors; }
const uint16_t* YellowColours() { return g_YellowAlphaPalette ? g_YellowAlphaPalette->GetRow(0) : g_DefaultTextColors; }

}  // namespace

const std::array<CRect, CPreCreateScreen::kLevels> CPreCreateScreen::kLevelRects{
    {{8, 0, 56, 72}, {296, 0, 344, 72}, {580, 0, 628, 72}}};
const std::array<CRect, CPreCreateScreen::kHeroes> CPreCreateScreen::kHeroRects{
    {{116, 44, 180, 288}, {180, 44, 244, 288}, {392, 44, 456, 288}, {456, 44, 520, 288}}};

// ------------------------------------------------------------ name field

CPreCreateNameField::CPreCreateNameField(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                         CPreCreateScreen* parent)
    : CVisualObject(id, left, top, right, bottom, nullptr), m_owner(parent) {
    ModifyFlags(VOF_TABSTOP, 1);
}

// Takes null as empty text and does not apply kMaxChars: a longer preset name stays whole, and
// OnChar refuses letters until it is cut below ten.
void CPreCreateNameField::SetText(const char* text) { m_strText = text ? text : ""; }

int CPreCreateNameField::OnChar(uint32_t ch) {
    // Keys the focused field leaves are offered to the other field too.
    if (!TestFlags(VOF_FOCUSED) || m_strText.size() >= kMaxChars) return 0;
    // The typed byte is taken as code page 1251 but the text is kept in 866: Cyrillic capital A
    // arrives as 0xC0 and is stored as 0x80.
    const std::string oem = platform::Cp1251ToCp866(std::string(1, static_cast<char>(ch & 0xFF)));
    // The cast matters where char is signed: 0x80 would widen to a huge number, and AppendChar
    // would drop it as above 255.
    AppendChar(oem.empty() ? ch : static_cast<unsigned char>(oem[0]));
    return 1;
}

// Restarts the caret in its visible half for any key, then stores only codes 32 to 255. The
// control character a backspace sends therefore adds nothing; OnKeyDown does the deleting. The
// length limit is checked in OnChar, not here.
void CPreCreateNameField::AppendChar(uint32_t ch) {
    m_caret = true;
    m_caretTime = platform::TimeMs();
    if (ch < 32 || ch > 255) return;
    if (m_owner) m_owner->PlayLetterSound();
    m_strText.push_back(static_cast<char>(ch));
}

int CPreCreateNameField::OnKeyDown(uint32_t key) {
    if (key != platform::VK_BACK || !TestFlags(VOF_FOCUSED)) return CVisualObject::OnKeyDown(key);
    if (!m_strText.empty()) m_strText.pop_back();
    if (m_owner) m_owner->PlayLetterSound();
    return 1;
}

int CPreCreateNameField::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    if (ScreenRect().Contains(x, y) && m_pParent) m_pParent->SetFocusChild(this, 0);
    return CVisualObject::OnLButtonDown(keys, x, y);
}

void CPreCreateNameField::Draw() {
    CGameFont* font = Font(kAlphaFont);
    if (!font) return;
    const uint32_t now = platform::TimeMs();
    if (now - m_caretTime > kCaretMs) {
        m_caret = !m_caret;
        m_caretTime = now;
    }
    const CRect s = ScreenRect();
    const std::string shown = m_strText + (m_caret ? "|" : "");
    LockBackBuffer();
    font->DrawString(s.left, s.bottom - font->GetLineHeight(), shown.c_str(), 0, YellowColours());
    UnlockBackBuffer();
}

const char* CPreCreateNameField::GetText() {
    return m_owner && m_owner->IsActive() ? g_mainText.GetLine(kNameHintLine) : nullptr;
}

// ---------------------------------------------------------------- screen

CPreCreateScreen::CPreCreateScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) { OnCreate(); }
CPreCreateScreen::CPreCreateScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CPreCreateScreen(id, CRect{left, top, right, bottom}) {}

CPreCreateScreen::~CPreCreateScreen() {
    // The fields are owned here, never by the child list.
    for (CPreCreateNameField* f : {m_singleField.get(), m_netField.get(), m_clanField.get()})
        if (f) RemoveChild(f);
    DeleteTips();
    FreeSounds();
}

// Makes the fields without attaching them; Show decides which become children. The single-player
// and network name fields share kNameId, and Show attaches just one of the two.
void CPreCreateScreen::OnCreate() {
    m_sounds.fill(nullptr);
    m_blindFrame = m_blindX = m_blindY = 0;
    m_hoverCancel = m_hoverAccept = nullptr;
    m_tipStage = 0;
    m_tips = nullptr;
    m_active = 0;
    m_heroStates.fill(0);
    m_levelStates.fill(0);
    m_blindRects.assign(kLevelRects.begin(), kLevelRects.end());
    m_blindRects.push_back(kCancelRect);
    m_blindRects.push_back(kAcceptRect);
    m_singleField = std::make_unique<CPreCreateNameField>(kNameId, 300, 433, 464, 449, this);
    m_netField = std::make_unique<CPreCreateNameField>(kNameId, 300, 422, 464, 438, this);
    m_clanField = std::make_unique<CPreCreateNameField>(kClanId, 300, 444, 464, 460, this);
}

// Clamps to 0 to 2, because Show uses the value as an index into m_levelStates: 7 becomes 2 and -4
// becomes 0.
void CPreCreateScreen::SetLevel(int level) { m_level = level < 0 ? 0 : level >= kLevels ? kLevels - 1 : level; }

// Two bits are kept, and kClassCodes holds each of 0 to 3 once, so the search cannot miss: code 3
// gives picture 2, code 1 picture 3. It takes effect at the next Show.
void CPreCreateScreen::SetHeroClassCode(int code) {
    const int* found = std::find(std::begin(kClassCodes), std::end(kClassCodes), code & 3);
    m_presetHero = static_cast<int>(found - std::begin(kClassCodes));
}

bool CPreCreateScreen::SinglePlayer() const { return UiMainWindow().GetNetworkRole() == NetworkRole::kSinglePlayer; }

CPreCreateNameField* CPreCreateScreen::NameField() const { return SinglePlayer() ? m_singleField.get() : m_netField.get(); }

// Starts from FreeArt, since the torch vectors are appended to and would otherwise grow with each
// showing.
void CPreCreateScreen::LoadArt() {
    FreeArt();
    const std::string dir = kDir;
    m_background = LoadScreenPicture(dir + "MainArea.bmp");
    m_mask = std::make_unique<CBmp256>((dir + "Mask.bmp").c_str());
    g_mousePointer.Update();
    m_cancelArt = LoadScreenPicture(dir + "cancell.bmp");
    m_acceptArt = LoadScreenPicture(dir + "Okl.bmp");
    m_blind = std::make_unique<CA16>((dir + "Blind\\sprites.16a").c_str());
    m_blind->BuildPalette(16, 4, false);
    g_mousePointer.Update();
    for (int k = 0; k < kHeroes; ++k) {
        const std::string h = dir + "Heroes\\h" + std::to_string(k + 1);
        m_heroHover[size_t(k)] = LoadScreenPicture(h + "on.bmp");
        m_heroSelected[size_t(k)] = LoadScreenPicture(h + "sel.bmp");
        m_heroPartner[size_t(k)] = LoadScreenPicture(dir + "Heroes\\" + kHeroPartnerNames[k] + ".bmp");
    }
    for (int l = 0; l < kLevels; ++l)
        for (int r = 0; r < 3; ++r)
            m_levelArt[size_t(l)][size_t(r)] = LoadScreenPicture(dir + "Levels\\level" + std::to_string(l) + kLevelRoles[r] + ".bmp");
    for (int t = 0; t < 2; ++t)
        for (int f = 0; f < kTorchFrames; ++f) {
            char name[64];
            std::snprintf(name, sizeof name, "torch%d\\t%d%04d.bmp", t + 1, t + 1, f);
            m_torches[size_t(t)].push_back(LoadScreenPicture(dir + name));
        }
}

void CPreCreateScreen::FreeArt() {
    m_background.reset();
    m_mask.reset();
    m_cancelArt.reset();
    m_acceptArt.reset();
    m_blind.reset();
    for (auto* set : {&m_heroHover, &m_heroSelected, &m_heroPartner})
        for (auto& p : *set) p.reset();
    for (auto& level : m_levelArt)
        for (auto& p : level) p.reset();
    for (auto& t : m_torches) t.clear();
    // These are raw pointers into m_cancelArt and m_acceptArt, so they must be cleared along with
    // them, or Draw would use freed pictures.
    m_hoverCancel = m_hoverAccept = nullptr;
}

void CPreCreateScreen::LoadSounds() {
    FreeSounds();
    for (int s = 0; s < kSounds; ++s) UiSoundLoad(&m_sounds[size_t(s)], kSoundNames[s]);
}

void CPreCreateScreen::FreeSounds() {
    // Accept and Cancel sound as the screen closes.
    UiSoundFreeWhenDone(&m_sounds[kSoundAccept]);
    UiSoundFreeWhenDone(&m_sounds[kSoundCancel]);
    for (CSoundEffect*& slot : m_sounds) UiSoundFree(&slot);
}

void CPreCreateScreen::RestartSound(Sound s) {
    UiSoundStop(&m_sounds[size_t(s)]);
    UiSoundPlay(&m_sounds[size_t(s)]);
}

void CPreCreateScreen::PlayLetterSound() { RestartSound(kSoundLetter); }

void CPreCreateScreen::DeleteTips() {
    if (!m_tips) return;
    DeleteChild(m_tips);
    m_tips = nullptr;
}

void CPreCreateScreen::Show() {
    g_mousePointer.DisableHints();
    m_torchCounter = 0;
    LoadArt();
    LoadSounds();
    m_hoverCancel = m_hoverAccept = nullptr;
    m_blindX = m_blindY = 0;
    m_blindFrame = 0;

    m_heroStates.fill(0);
    m_levelStates.fill(0);
    // The picture comes from the preset, not from the last choice, so a caller that wants to keep
    // it must pass the class code back through SetHeroClassCode. The level simply stays in
    // m_level.
    m_heroIndex = m_presetHero;
    m_heroStates[size_t(m_heroIndex)] = kSelected;
    m_levelStates[size_t(m_level)] = kSelected;
    if (IsReservedHeroName(m_heroName)) m_heroName = g_npcNamesText.GetLine(kDefaultNameLine);
    // OnLButtonDown compares against this, so clicking the hero already selected leaves the name
    // alone.
    m_lastHero = m_heroIndex;
    m_lastLevel = m_level;

    for (CPreCreateNameField* f : {m_singleField.get(), m_netField.get(), m_clanField.get()}) RemoveChild(f);
    if (SinglePlayer()) {
        m_singleField->SetText(m_heroName.c_str());
        AddChild(m_singleField.get());
    } else {
        m_netField->SetText(m_heroName.c_str());
        m_clanField->SetText(m_clan.c_str());
        AddChild(m_netField.get());
        AddChild(m_clanField.get());
    }

    DeleteTips();
    if (g_tipsMode) {
        std::string text;
        ReadTipsSection(kHeroTips, text);
        m_tips = new CTextDialog(kTipsId, kTipsRect, text.c_str());
        AddChild(m_tips);
    }
    m_tipStage = 0;
    m_highlight = {};

    const CRect s = ScreenRect();
    LockBackBuffer();
    FillRect(s.left, s.top, s.right, s.bottom, 0);
    UnlockBackBuffer();
    PresentScreen();
    CDialogScreen::Show();
    // Typing goes to the name first.
    SetFocusChild(NameField(), 0);
    SelectCursor(g_cursorSelect);
    // Makes the next Draw paint at once and pick a new blind delay, instead of measuring from the
    // clocks of the last showing.
    m_clocksStarted = false;
    m_active = 1;
    g_mousePointer.EnableHints();
}

void CPreCreateScreen::Close(int32_t result) {
    if (!m_bShown) return;
    Update();
    m_active = 0;
    FreeArt();
    FreeSounds();
    m_heroName = NameField()->Text();
    if (!SinglePlayer()) m_clan = m_clanField->Text();
    DeleteTips();
    CDialogScreen::Close(result);
}

// Reads the region code from the mask, one byte per pixel, row after row. With the screen at (80,
// 60), point (100, 70) is column 20 of row 10, so byte 10 * 640 + 20 = 6420.
int CPreCreateScreen::MaskCodeAt(int32_t x, int32_t y) const {
    const CRect s = ScreenRect();
    if (!s.Contains(x, y) || !m_mask || !m_mask->GetBits()) return -1;
    // The mask comes from a file: a point beyond its pixels has no region.
    const int32_t mx = x - s.left, my = y - s.top;
    const int32_t w = m_mask->GetFrameWidth(0), h = m_mask->GetFrameHeight(0);
    if (w != kMaskWidth || my >= h) return -1;
    return m_mask->GetBits()[size_t(my) * size_t(w) + size_t(mx)];
}

// Updates the hover marks for a point and, when select is non-zero, the choice as well. Code 100
// with select gives hero index 1 both bits, state 3, and sets m_heroIndex to 1. A point over no
// region clears the hover marks but leaves the selection, so after Show one hero and one level
// stay selected.
int CPreCreateScreen::HitTest(int32_t x, int32_t y, int select) {
    const int code = MaskCodeAt(x, y);
    for (uint32_t& st : m_heroStates) st &= ~kHovered;
    for (uint32_t& st : m_levelStates) st &= ~kHovered;
    const int level = LevelOf(code), hero = HeroOf(code);
    if (select) {
        if (level >= 0) {
            for (uint32_t& st : m_levelStates) st &= ~kSelected;
            m_levelStates[size_t(level)] |= kSelected;
            m_level = level;
        }
        if (hero >= 0) {
            for (uint32_t& st : m_heroStates) st &= ~kSelected;
            m_heroStates[size_t(hero)] |= kSelected;
            m_heroIndex = hero;
        }
    }
    m_hoverCancel = m_hoverAccept = nullptr;
    if (level >= 0) m_levelStates[size_t(level)] |= kHovered;
    if (hero >= 0) m_heroStates[size_t(hero)] |= kHovered;
    if (code == kCodeCancel) m_hoverCancel = m_cancelArt.get();
    if (code == kCodeAccept) m_hoverAccept = m_acceptArt.get();
    return code;
}

void CPreCreateScreen::DrawAt(CBmp64k* picture, const CRect& r) const {
    if (!picture) return;
    const CRect s = ScreenRect();
    DrawPicturePart(picture, s.left + r.left, s.top + r.top, PictureRect{0, 0, r.Width(), r.Height()}, false);
}

// Two heroes share one picture, so k / 2 finds its place: k = 2 gives x = 260, a rectangle from
// (260, 44) to (528, 384).
void CPreCreateScreen::DrawPair(int k, bool withPartner) const {
    const auto& set = withPartner ? m_heroPartner : m_heroSelected;
    const int x = kPairX[k / 2];
    DrawAt(set[size_t(k)].get(), CRect{x, kPairY, x + kPairWidth, kPairY + kPairHeight});
}

void CPreCreateScreen::Draw() {
    const uint32_t now = platform::TimeMs();
    // The first call after Show draws at once; later calls return until more than 67 ms have
    // passed, so everything below, the base class's Draw included, runs at most about 15 times a
    // second.
    if (!m_clocksStarted) {
        m_clocksStarted = true;
        m_lastBlindStep = now;
        m_blindDelay = BlindDelay();
    } else if (now - m_lastFrame <= kFrameMs) {
        return;
    }
    m_lastFrame = now;
    if (!IsCurrentCursor(g_cursorSelect)) SelectCursor(g_cursorSelect);
    const CRect s = ScreenRect();
    LockBackBuffer();
    DrawPicture(m_background.get(), s.left, s.top);
    DrawAt(m_hoverCancel, kCancelRect);
    DrawAt(m_hoverAccept, kAcceptRect);
    for (int l = 0; l < kLevels; ++l) {
        const uint32_t st = m_levelStates[size_t(l)] & (kSelected | kHovered);
        if (st) DrawAt(m_levelArt[size_t(l)][st == kSelected ? 0 : st == kHovered ? 1 : 2].get(), kLevelRects[size_t(l)]);
    }
    for (int k = 0; k < kHeroes; ++k) {
        if (!(m_heroStates[size_t(k)] & kSelected)) continue;
        // Flipping the lowest bit pairs 0 with 1 and 2 with 3. A hovered partner is part of the
        // pair's own picture, so it needs no separate one.
        const int partner = k ^ 1;
        DrawPair(k, (m_heroStates[size_t(partner)] & kHovered) != 0);
        // The other pair's hovered heroes.
        for (int o = k < 2 ? 2 : 0, end = o + 2; o < end; ++o)
            if (m_heroStates[size_t(o)] & kHovered) DrawAt(m_heroHover[size_t(o)].get(), kHeroRects[size_t(o)]);
    }
    DrawAt(m_hoverCancel, kCancelRect);
    DrawAt(m_hoverAccept, kAcceptRect);
    if (g_tipsMode && m_tips) DrawTipHighlight(MaskCodeAt(g_mousePointer.GetX(), g_mousePointer.GetY()));

    const int frames = m_blind ? m_blind->GetFrameCount() : 0;
    // Frame 0 means the blind is at rest. After the delay a spot is chosen and frame 1 is set, to
    // be drawn first on the next pass. With fewer than two frames nothing starts.
    if (m_blindFrame == 0 && now - m_lastBlindStep > m_blindDelay && frames > 1) {
        PickBlindSpot(m_blindRects, RandomIndex, m_blindX, m_blindY);
        m_blindDelay = BlindDelay();
        m_blindFrame = 1;
        m_lastBlindStep = now;
    } else if (m_blindFrame != 0 && frames > 0) {
        m_blind->Draw(s.left + m_blindX, s.top + m_blindY, m_blindFrame % frames, 0, false);
        if (now - m_lastBlindStep > kBlindStepMs) {
            // Wrapping to 0 ends the run, and the time set below starts the wait for the next.
            // With 8 frames, 1 to 7 are drawn and then it rests.
            m_blindFrame = (m_blindFrame + 1) % frames;
            m_lastBlindStep = now;
        }
    }

    // Goes by the attached children, so the clan label appears only when Show has added the clan
    // field.
    if (CGameFont* font = Font(kAlphaFont))
        for (CVisualObject* child : Children()) {
            const int id = child->GetId();
            if (id != kNameId && id != kClanId) continue;
            const CRect r = child->ScreenRect();
            font->DrawString(r.left - 10, r.top, g_mainText.GetLine(id == kNameId ? kNameLabelLine : kClanLabelLine),
                             kAlignRight, GoldColours());
        }

    ++m_torchCounter;
    for (int t = 0; t < 2; ++t) {
        const auto& torch = m_torches[size_t(t)];
        if (torch.empty()) continue;
        // The second torch runs 8 frames ahead, so the two do not flicker in step: with 15 frames
        // and a counter of 10 they show frames 10 and 3.
        const size_t f = (m_torchCounter + (t ? 8u : 0u)) % torch.size();
        DrawPicture(torch[f].get(), s.left + (t ? 588 : 4), s.top + 200);
    }
    UnlockBackBuffer();
    CDialogScreen::Draw();
}

// Cycles a highlight through the items of the current tip stage while the pointer is elsewhere.
// Here index is the item shown, hoverTime the last time the pointer was found on an item, and
// remembered that item's code, or -1.
void CPreCreateScreen::DrawTipHighlight(int code) {
    Highlight& h = m_highlight;
    const uint32_t now = platform::TimeMs();
    if (!h.started) {
        h.started = true;
        h.hoverTime = h.stepTime = now;
    }
    // No highlight is drawn for 500 ms after a hover. A pointer resting on an item gets past this
    // test about twice a second and renews hoverTime below.
    if (now - h.hoverTime < kHighlightIdleMs) {
        h.stepTime = now;
        return;
    }
    // The cycle resumes with the item after the one last hovered: leaving hero 3, code 120, gives
    // index 3, which is hero 4. Leaving hero 4 gives 4, which the modulo below turns into 0.
    if (h.remembered >= 0) {
        static constexpr std::pair<int, int> kNext[] = {{20, 1},  {40, 2},  {60, 3},  {80, 1}, {100, 2},
                                                       {120, 3}, {140, 4}, {160, 1}, {180, 2}};
        for (const auto& [c, next] : kNext)
            if (c == h.remembered) h.index = next;
    }
    const bool overItem = (m_tipStage == 0 && HeroOf(code) >= 0) || (m_tipStage == 1 && LevelOf(code) >= 0) ||
                          (m_tipStage == 2 && (code == kCodeCancel || code == kCodeAccept));
    if (overItem) {
        h.remembered = code;
        h.hoverTime = h.stepTime = now;
        return;
    }
    switch (m_tipStage) {
        case 0: {
            h.count = 4;
            const int i = h.index % h.count;
            DrawPair(0, i == 1);
            if (i == 2) DrawAt(m_heroHover[2].get(), kHeroRects[2]);
            if (i == 3) DrawAt(m_heroHover[3].get(), kHeroRects[3]);
            break;
        }
        case 1: {
            h.count = 3;
            const int l = h.index % h.count;
            DrawAt(m_levelArt[size_t(l)][m_levelStates[size_t(l)] == kSelected ? 2 : 1].get(), kLevelRects[size_t(l)]);
            break;
        }
        case 2:
            h.count = 2;
            if (h.index % h.count == 0)
                DrawAt(m_cancelArt.get(), kCancelRect);
            else
                DrawAt(m_acceptArt.get(), kAcceptRect);
            break;
        default: h.count = -1; break;
    }
    // Forgotten after use, or the table above would set index back on each call and the cycle
    // would stick.
    h.remembered = -1;
    if (now - h.stepTime > kHighlightStepMs && h.count != -1) {
        h.index = (h.index + 1) % h.count;
        h.stepTime = now;
    }
}

// Moves on only when the click fits the current stage: a hero in stage 0, then a level in stage 1.
// Other clicks change nothing, and stage 2 lasts until Show resets it.
void CPreCreateScreen::AdvanceTipStage(int code) {
    if (!g_tipsMode || !m_tips) return;
    std::string text;
    if (LevelOf(code) >= 0 && m_tipStage == 1) {
        m_tipStage = 2;
        ReadTipsSection(kButtonTips, text);
    } else if (HeroOf(code) >= 0 && m_tipStage == 0) {
        m_tipStage = 1;
        ReadTipsSection(kLevelTips, text);
    } else {
        return;
    }
    m_tips->SetText(text.c_str());
}

// Moving with the left button held selects as well, through HitTest alone; sound, default name and
// tip stage change only on a press.
int CPreCreateScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    HitTest(x, y, (keys & platform::MK_LBUTTON) ? 1 : 0);
    return CDialogScreen::OnMouseMove(keys, x, y);
}

int CPreCreateScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    const int code = HitTest(x, y, 1);
    CPreCreateNameField* field = NameField();
    AdvanceTipStage(code);
    const int level = LevelOf(code), hero = HeroOf(code);
    if (level >= 0) {
        m_lastLevel = level;
        RestartSound(static_cast<Sound>(kSoundLevel0 + level));
    } else if (hero >= 0) {
        if (hero != m_lastHero && IsReservedHeroName(field->Text())) field->SetText(g_npcNamesText.GetLine(kHeroNameLines[hero]));
        m_lastHero = hero;
        RestartSound(kSoundHero);
    } else if (code == kCodeCancel) {
        Cancel();
        return 1;
    } else if (code == kCodeAccept) {
        Accept();
        return 1;
    }
    return CDialogScreen::OnLButtonDown(keys, x, y);
}

int CPreCreateScreen::OnKeyDown(uint32_t key) {
    if (key == platform::VK_RETURN) {
        Accept();
        return 1;
    }
    if (key == platform::VK_ESCAPE) {
        Cancel();
        return 1;
    }
    return CDialogScreen::OnKeyDown(key);
}

// An empty name is refused without a sound. Otherwise the sound starts before the message, and
// FreeSounds lets it play out if the screen closes.
void CPreCreateScreen::Accept() {
    if (NameField()->Text().empty()) return;
    RestartSound(kSoundAccept);
    OnMessage(platform::UM_OK, 0, 0);
}

void CPreCreateScreen::Cancel() {
    RestartSound(kSoundCancel);
    OnMessage(platform::UM_CANCEL, 0, 0);
}

// UM_TOGGLE_TIP removes this screen's tips and still goes on to the base class; they return only
// with the next Show, if g_tipsMode is set then.
int CPreCreateScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_FRAME) {
        Update();
        return 1;
    }
    if (msg == platform::UM_TOGGLE_TIP) DeleteTips();
    return CDialogScreen::OnMessage(msg, wParam, lParam);
}

const char* CPreCreateScreen::GetText() {
    if (!m_active) return nullptr;
    const int code = MaskCodeAt(g_mousePointer.GetX(), g_mousePointer.GetY());
    for (const CodeInfo& c : kCodes)
        if (c.code == code) return g_mainText.GetLine(c.hintLine);
    return nullptr;
}
