// The inn's three talk buttons: take or return (choose), ask or talk
// (describe), leave.
#include <cstdio>

#include "campaign/campaign_helpers.h"
#include "campaign/inn_panels.h"
#include "campaign/inn_screen.h"
#include "client/objects/client_item.h"
#include "client/objects/unit.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "ui/panels/panel_util.h"
#include "world/quest.h"

namespace {

using namespace inn_talk;

// Runs the three buttons beside the inn room, from pointer to action. A press remembers its
// button, and a release over that same button carries it out through the owning screen, which
// holds the selection and does the actual quest work. What the first two buttons do, and what they
// are called, depends on the mode and on the kind of entry selected, so captions have to be
// refreshed after a change of selection or quest state. Text colours come from the alpha palettes
// when those are loaded, and from the plain tables otherwise.
const uint16_t* NormalColours() { return g_GoldAlphaPalette ? g_GoldAlphaPalette->GetRow(0) : g_DefaultTextColors; }
const uint16_t* HighlightColours() { return g_YellowAlphaPalette ? g_YellowAlphaPalette->GetRow(0) : g_GoldTextColors; }

// The caller owns the returned picture; here the panel's members take it and FreeArt deletes it.
CBmp64k* LoadInnPicture(const char* format, int n) {
    char name[160];
    std::snprintf(name, sizeof name, format, n);
    auto* picture = new CBmp64k(name);
    g_mousePointer.Update();
    return picture;
}

template <typename T>
void Free(T*& p) {
    delete p;
    p = nullptr;
}

}  // namespace

// Measured from the inn screen's corner, not the panel's, so hit test and drawing both add the
// owner's ScreenRect. The index is the button number that Carry acts on: 0 choose, 1 describe, 2
// leave.
const std::array<CRect, CInnTalkPanel::kButtons> CInnTalkPanel::kButtonRects{
    {{484, 44, 624, 90}, {484, 91, 624, 137}, {484, 138, 624, 184}}};

CInnTalkPanel::CInnTalkPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CInnScreen* owner)
    : CVisualObject(id, left, top, right, bottom, nullptr), m_owner(owner) {
    Init();
}

CInnTalkPanel::~CInnTalkPanel() { FreeArt(); }

void CInnTalkPanel::Init() {
    m_pressed = m_highlighted = -1;
    // The third caption is set just here; UpdateCaptions rewrites the first two.
    m_captions = {TextLine(kFirstLine), TextLine(kAskLine), TextLine(kLeaveLine)};
    ModifyFlags(VOF_TABSTOP, 1);
}

void CInnTalkPanel::LoadArt() {
    FreeArt();
    for (int i = 0; i < kButtons; ++i) {
        // Picture numbers start at 1, button indices at 0.
        m_pressedArt[size_t(i)] = LoadInnPicture(inn_art::kButtonOn, i + 1);
        m_releasedArt[size_t(i)] = LoadInnPicture(inn_art::kButtonOff, i + 1);
    }
    m_area = LoadInnPicture(inn_art::kButtonsArea, 0);
}

void CInnTalkPanel::FreeArt() {
    for (CBmp64k*& p : m_pressedArt) Free(p);
    for (CBmp64k*& p : m_releasedArt) Free(p);
    Free(m_area);
}

int CInnTalkPanel::ButtonAt(int32_t x, int32_t y) const {
    const CRect origin = m_owner ? m_owner->ScreenRect() : CRect{};
    return RectIndexAt(kButtonRects.data(), kButtons, origin, x, y);
}

void CInnTalkPanel::TrackPointer(uint32_t keys, int32_t x, int32_t y) {
    m_highlighted = HoveredButton(ButtonAt(x, y), keys, m_pressed);
}

int CInnTalkPanel::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    TrackPointer(keys, x, y);
    return 0;
}

int CInnTalkPanel::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    m_pressed = ButtonAt(x, y);
    // Leaving sounds on the press, before the release decides whether the inn is really left.
    if (m_pressed == 2 && m_owner) m_owner->PlaySound(CInnScreen::kOut);
    return 1;
}

// The second press of a double click counts as an ordinary one, so quick repeated clicks all
// register.
int CInnTalkPanel::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) { return CInnTalkPanel::OnLButtonDown(keys, x, y); }

int CInnTalkPanel::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    if (m_pressed >= 0 && m_pressed < kButtons && ButtonAt(x, y) == m_pressed) {
        const int b = m_pressed;
        // Cleared before the action, so whatever Carry starts finds no button held down. The code
        // after Carry still uses members, so the panel must not be deleted while the action runs.
        m_pressed = -1;
        TrackPointer(keys, x, y);
        Carry(b);
    }
    m_pressed = -1;
    TrackPointer(keys, x, y);
    return 1;
}

// Gives the text key for the selected offer, or an empty string when nothing valid is selected.
// Quests go by id and kind, so kind 2 gives "quest2"; rewards go by list index and code.
std::string CInnTalkPanel::NetworkDescriptionKey() const {
    if (!m_owner || m_owner->NetworkSelection() < 0) return {};
    const int32_t sel = m_owner->NetworkSelection();
    QuestList* quests = m_owner->Quests();
    if (quests && quests->GetCount() > 0) {
        const Quest* q = quests->Lookup(sel);
        return q ? "quest" + std::to_string(q->Kind()) : std::string();
    }
    const auto& rewards = m_owner->Rewards();
    // A selection past the list names no reward.
    if (size_t(sel) >= rewards.size()) return {};
    const uint16_t code = rewards[size_t(sel)]->code;
    if (code == CInnHirePanel::kMoneyCode) return "treasuremoney";
    if (code == CInnHirePanel::kExperienceCode) return "treasurexp";
    if (code == CInnHirePanel::kAllyCode) return "treasureally";
    // Position decides here: with three rewards of other codes, 0 and 1 give "treasureitem" and
    // the last, 2, gives "treasureenchant". The special codes are tested earlier, so money in last
    // place is still money.
    return size_t(sel) + 1 >= rewards.size() ? "treasureenchant" : "treasureitem";
}

void CInnTalkPanel::Carry(int button) {
    if (!m_owner) return;
    // Handled before any check of the selection, so leaving works in both modes with nothing
    // chosen.
    if (button == 2) {
        m_owner->Leave();
        return;
    }
    if (m_owner->IsSinglePlayer()) {
        const int32_t sel = m_owner->SelectedEntry();
        // Quest figures come first in the entry list. With two of them and three townsfolk,
        // entries 0 and 1 are quests and 2 to 4 are talkers, for whom the first button does
        // nothing.
        const int32_t nq = int32_t(m_owner->QuestFigures().size());
        if (sel < 0 || sel >= m_owner->EntryCount()) return;
        if (button == 0) {
            if (sel >= nq) return;
            const int i = m_owner->FindTalkCode(m_owner->QuestFigures()[size_t(sel)]);
            if (i < 0) return;
            // The top bit of the talk code tells whether the quest is already taken, and so which
            // way the button works.
            if (m_owner->TalkCodes()[size_t(i)] & kTaken)
                m_owner->ReturnQuest();
            else
                m_owner->TakeQuest();
            // Reads the talk code again, so the caption follows a quest just taken or returned.
            UpdateCaptions();
        } else if (sel >= nq) {
            m_owner->TalkToNpc();
        } else {
            // The key is built from the unit type: type 57 asks for "npc57about".
            m_owner->ShowText("npc" + std::to_string(m_owner->QuestFigures()[size_t(sel)]->unitType) + "about");
            m_owner->PlaySound(CInnScreen::kTalk);
        }
        return;
    }
    // -1 is no selection, so quest id 0 and reward 0 can be chosen.
    if (m_owner->NetworkSelection() < 0) return;
    if (button == 0) {
        m_owner->ToggleNetworkChoice();
        return;
    }
    const bool quests = m_owner->Quests() && m_owner->Quests()->GetCount() > 0;
    if (!quests && m_owner->Rewards().empty()) return;
    const std::string key = NetworkDescriptionKey();
    if (!key.empty()) m_owner->ShowText(key);
    // Sounds even when no text key was found, but not when there are neither quests nor rewards.
    m_owner->PlaySound(CInnScreen::kTalk);
}

void CInnTalkPanel::UpdateCaptions() {
    if (!m_owner) return;
    if (m_owner->IsSinglePlayer()) {
        const int32_t sel = m_owner->SelectedEntry();
        const auto& quests = m_owner->QuestFigures();
        // Stays empty for townsfolk without a quest and when nothing is selected, matching the
        // cases in which Carry ignores the button.
        m_captions[0].clear();
        if (sel >= 0 && size_t(sel) < quests.size()) {
            const int i = m_owner->FindTalkCode(quests[size_t(sel)]);
            // A figure with no talk code counts as not taken and shows the take caption, though
            // Carry then does nothing.
            const bool taken = i >= 0 && (m_owner->TalkCodes()[size_t(i)] & kTaken);
            m_captions[0] = TextLine(taken ? kReturnLine : kTakeLine);
        }
        m_captions[1] = TextLine(kAskLine);
        return;
    }
    // Quests go before rewards, the same order as in NetworkDescriptionKey; keep the two alike or
    // the captions will not fit the text shown.
    if (m_owner->Quests() && m_owner->Quests()->GetCount() > 0) {
        m_captions[0] = TextLine(kChooseLine);
        m_captions[1] = TextLine(kDescribeLine);
    } else if (!m_owner->Rewards().empty()) {
        m_captions[0] = TextLine(kRewardChooseLine);
        m_captions[1] = TextLine(kRewardDescribeLine);
    } else {
        m_captions[0] = m_captions[1] = " ";
    }
}

void CInnTalkPanel::Draw() {
    if (!m_owner || !m_owner->IsOpen()) return;
    const CRect origin = m_owner->ScreenRect();
    CGameFont* font = Font(4);
    LockBackBuffer();
    DrawPicture(m_area, origin.left + m_rect.left, origin.top + m_rect.top);
    for (int i : {1, 0, 2}) {
        const CRect& r = kButtonRects[size_t(i)];
        const uint16_t* colours = m_highlighted == i ? HighlightColours() : NormalColours();
        // Drawn down only while the pointer is over the held button; sliding off lifts it, just as
        // a release there would cancel the action. The caption moves down one pixel with it.
        const bool down = m_pressed >= 0 && m_pressed == m_highlighted && m_pressed == i;
        DrawPicture((down ? m_pressedArt : m_releasedArt)[size_t(i)], origin.left + r.left, origin.top + r.top);
        if (font)
            font->DrawString(origin.left + r.left + r.Width() / 2, origin.top + r.top + r.Height() / 2 + (down ? 1 : 0),
                             m_captions[size_t(i)].c_str(), kAlignCentre | kAlignMiddle, colours);
    }
    UnlockBackBuffer();
}
