/*
 * Keeps four child panels for the screen's whole life and wraps each visit in a Show and Close
 * pair. Show finds the hero being made, borrows the main window's info window, then loads art and
 * sounds; Close hands the window back, frees what was loaded and forgets the hero. During the
 * visit StoreResult and StepPortrait write changes to the profile, and StepPortrait also marks the
 * hero's picture stale. OK and Cancel are messages the screen sends to itself. SetProfile has to
 * come before Show for the profile's starting skill to be preselected.
 */
#include "campaign/char_create_screen.h"

#include "campaign/char_create_panels.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "media/primitives.h"
#include "media/video.h"
#include "platform/file.h"
#include "platform/log.h"
#include "resources/registry.h"
#include "resources/text_table.h"
#include "shell/core/character_profile.h"
#include "ui/panels/info_window.h"
#include "ui/panels/panel_util.h"
#include "ui/toolkit/mission_text.h"
#include "ui/toolkit/text_dialog.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"

namespace {

constexpr int kReservedNameLines[] = {23, 24, 25, 26};
constexpr int kFighterTips = 5, kMageTips = 6, kSkillTips = 7;
const CRect kTipsRect{0, 280, 312, 480};
// Same order as the Sound enum, because LoadSounds pairs names and slots by index.
constexpr const char* kSoundNames[CCharCreateScreen::kSounds] = {"SFX\\ChrGen\\+_-.wav", "SFX\\Click_Ok.wav",
                                                                  "SFX\\Sbros.wav", "SFX\\Back.wav"};
constexpr int kResetValue = 25, kResetPoints = 100;

// Shifts both edges, so the width stays the same and a negative amount undoes an earlier move.
void MoveRight(CVisualObject& panel, int by) {
    CRect r = panel.GetRect();
    r.left += by;
    r.right += by;
    panel.SetRect(r);
}

}  // namespace

int IsReservedHeroName(const std::string& name) {
    if (name == "Unnamed") return 1;
    // A names table that is too short just reserves fewer names. The comparison is exact, so a
    // difference in case makes a name free to use.
    for (int line : kReservedNameLines)
        if (line < g_npcNamesText.GetEntryCount() && name == g_npcNamesText.GetLine(line)) return 1;
    return 0;
}

CCharCreateScreen::CCharCreateScreen() { OnCreate(); }
CCharCreateScreen::CCharCreateScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) { OnCreate(); }
CCharCreateScreen::CCharCreateScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CCharCreateScreen(id, CRect{left, top, right, bottom}) {}

// Close clears m_infoPanel, so the hand-back below runs only when the screen is destroyed after
// Show without a completed Close.
CCharCreateScreen::~CCharCreateScreen() {
    // Borrowed: goes back to the side bar, never deleted here.
    if (m_infoPanel) {
        RemoveChild(m_infoPanel);
        MoveRight(*m_infoPanel, -(kInfoShift - m_infoPanel->GetRect().Width()));
        if (m_sideBar) m_sideBar->AddChild(m_infoPanel);
    }
    FreeSounds();
}

void CCharCreateScreen::OnCreate() {
    m_sounds.fill(nullptr);
    m_tips = nullptr;
    // Built once however often it runs.
    for (CVisualObject* p : {static_cast<CVisualObject*>(m_stats), static_cast<CVisualObject*>(m_fullStats),
                             static_cast<CVisualObject*>(m_buttons), static_cast<CVisualObject*>(m_skill)})
        if (p) DeleteChild(p);
    // The rectangles cover 640 by 480 except the part right of 480 and below 238. Each panel is
    // handed this screen.
    m_stats = new CChrGenStatsPanel(kStatsId, 0, 0, 160, 238, this);
    m_fullStats = new CChrGenFullStatsPanel(kFullStatsId, 0, 238, 160, 480, this);
    m_buttons = new CChrGenButtonsPanel(kButtonsId, 480, 0, 640, 238, this);
    m_skill = new CChrGenSkillPanel(kSkillId, 160, 0, 480, 480, this);
    AddChild(m_stats);
    AddChild(m_fullStats);
    AddChild(m_buttons);
    AddChild(m_skill);
    m_mage = m_female = m_portrait = m_active = 0;
}

void CCharCreateScreen::Draw() {
    // The default and dice cursors may stay; whatever else is selected is replaced before drawing.
    if (!IsCurrentCursor(g_cursorDefault) && !IsCurrentCursor(g_cursorDice)) SelectCursor(g_cursorDefault);
    CDialogScreen::Draw();
}

// Every message goes on to the base class, whether or not it was acted on here. UM_OK and
// UM_CANCEL have no case of their own and take that path too.
int CCharCreateScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case platform::UM_FRAME: Update(); break;
        case platform::UM_PREV_PORTRAIT: PrevPortrait(); break;
        case platform::UM_NEXT_PORTRAIT: NextPortrait(); break;
        // This only removes the tip; Show is what creates one again.
        case platform::UM_TOGGLE_TIP: DeleteTips(); break;
        default: break;
    }
    return CDialogScreen::OnMessage(msg, wParam, lParam);
}

int CCharCreateScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    if (!m_buttons->ScreenRect().Contains(x, y)) m_buttons->ResetState();
    return CDialogScreen::OnMouseMove(keys, x, y);
}

int CCharCreateScreen::OnKeyDown(uint32_t key) {
    if (key == platform::VK_RETURN) {
        Accept();
        return 1;
    }
    return CDialogScreen::OnKeyDown(key);
}

void CCharCreateScreen::ReadPortraitLists() {
    // Cleared before the file is opened, so a failed open leaves empty lists and not those of an
    // earlier visit. StepPortrait does nothing on an empty list.
    for (auto& l : m_lists) l.clear();
    CRegistry reg;
    try {
        reg.Open("scenario\\npc.reg");
    } catch (const CRegException& e) {
        // Without the file no hero of this visit can change its portrait.
        platform::LogWarning(std::string("scenario\\npc.reg: ") + e.what() + "; the portraits stay as they are");
        return;
    }
    // A list of another type is as good as none; the other lists still serve.
    for (int l = 0; l < kLists; ++l)
        GetIntArraySetting(reg, "scenario\\npc.reg", "Multiplayer", kFaceKeys[l], m_lists[size_t(l)]);
    reg.Free();
}

void CCharCreateScreen::Show() {
    g_mousePointer.DisableHints();
    const MainWindowPanels& panels = UiMainWindow().GetPanels();
    m_infoPanel = panels.infoWindow;
    m_view = panels.view;
    // The hero has to be known before the tips, skill art and skill sounds below, which depend on
    // m_mage. Without a hero both flags are 0, which means a male fighter.
    m_hero = GetHero();
    m_stats->ReadAttributes();
    m_mage = m_hero && (m_hero->pictureFlags & kPicCaster) ? 1 : 0;
    m_female = m_hero && (m_hero->pictureFlags & kPicFemale) ? 1 : 0;

    if (m_infoPanel) {
        m_sideBar = m_infoPanel->GetParent();
        if (m_sideBar) m_sideBar->RemoveChild(m_infoPanel);
        // A window 160 wide moves by 640 - 160 = 480. The width does not change, so Close and the
        // destructor work out the same amount to move it back.
        MoveRight(*m_infoPanel, kInfoShift - m_infoPanel->GetRect().Width());
        AddChild(m_infoPanel);
    }
    // The borrowed info window shows the hero being made (the loader's new
    // row left it unselected), so a portrait chosen with its arrows is seen.
    if (m_hero) {
        m_hero->selected = 1;
        m_hero->pictureFlags |= kPicPortraitStale;
    }
    if (m_view) {
        m_view->firstSelected = m_hero;
        m_view->UpdateSelection();
    }
    if (UiMainWindow().GetNetworkRole() == NetworkRole::kClient) ReadPortraitLists();

    if (g_tipsMode) {
        std::string text;
        ReadTipsSection(m_mage ? kMageTips : kFighterTips, text);
        DeleteTips();
        m_tips = new CTextDialog(kTipsId, kTipsRect, text.c_str());
        m_skill->AddChild(m_tips);
    } else {
        DeleteTips();
    }
    // Lets ShowSkillTip change the text once more during this visit.
    m_tipCount = 0;

    m_stats->LoadArt();
    m_fullStats->LoadArt();
    m_buttons->LoadArt();
    m_skill->LoadArt(m_mage != 0);
    m_skill->LoadSounds(m_mage != 0);
    LoadSounds();

    m_stats->freePoints = 0;
    m_stats->UpdateButtons(0, 0, 0);
    m_skill->states.fill(0);
    // The profile counts skills from 1, the panel from 0: skill 3 selects index 2. A stored 0
    // gives -1, which the range check below leaves without a highlighted choice.
    m_skill->selected = m_profile ? m_profile->startingSkill - 1 : 0;
    if (m_skill->selected >= 0 && m_skill->selected < CChrGenSkillPanel::kChoices)
        m_skill->states[size_t(m_skill->selected)] = CChrGenSkillPanel::kSelected;

    m_portraitIndex = 0;
    m_active = 1;
    LockBackBuffer();
    FillRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, 0);
    UnlockBackBuffer();
    PresentScreen();
    CDialogScreen::Show();
    SelectCursor(g_cursorDefault);
    g_mousePointer.EnableHints();
}

void CCharCreateScreen::Close(int32_t result) {
    if (!m_bShown) return;
    // Runs while the art and the borrowed window are still in place.
    Update();
    m_active = 0;
    if (m_infoPanel) {
        MoveRight(*m_infoPanel, -(kInfoShift - m_infoPanel->GetRect().Width()));
        RemoveChild(m_infoPanel);
        if (m_sideBar) m_sideBar->AddChild(m_infoPanel);
    }
    // Null tells the destructor that there is nothing left to hand back.
    m_infoPanel = nullptr;
    m_sideBar = nullptr;
    m_view = nullptr;
    DeleteTips();
    m_stats->FreeArt();
    m_fullStats->FreeArt();
    m_buttons->FreeArt();
    m_skill->FreeArt();
    m_skill->FreeSounds();
    FreeSounds();
    m_hero = nullptr;
    CDialogScreen::Close(result);
}

void CCharCreateScreen::Accept() { OnMessage(platform::UM_OK, 0, 0); }
void CCharCreateScreen::Cancel() { OnMessage(platform::UM_CANCEL, 0, 0); }

// The skill counts from 1. Free points are not part of the result.
void CCharCreateScreen::StoreResult(int32_t skill) {
    if (!m_profile) return;
    const auto& a = m_stats->attributes;
    m_profile->SetResult(a[0], a[1], a[2], a[3], skill);
}

void CCharCreateScreen::ResetAttributes() {
    m_stats->freePoints = kResetPoints;
    m_stats->attributes.fill(kResetValue);
    StoreResult(m_skill->selected + 1);
    m_stats->UpdateButtons(0, 0, 0);
}

// Moves through the list for the hero's class and sex, wrapping at both ends. In single player, or
// with an empty list, the portrait stays as it is.
void CCharCreateScreen::StepPortrait(int step) {
    if (UiMainWindow().GetNetworkRole() == NetworkRole::kSinglePlayer) return;
    const List which = m_mage ? (m_female ? kFemaleMage : kMaleMage) : (m_female ? kFemaleFighter : kMaleFighter);
    const std::vector<uint16_t>& list = m_lists[which];
    const int n = static_cast<int>(list.size());
    if (n == 0) return;
    // The first modulo brings the index into this list's range and adding n keeps the sum from
    // going negative. With 5 portraits, stepping back from 0 gives (0 - 1 + 5) % 5 = 4.
    m_portraitIndex = ((m_portraitIndex % n) + step + n) % n;
    m_portrait = list[size_t(m_portraitIndex)];
    if (m_hero) {
        m_hero->colourVariant = m_portrait;
        m_hero->pictureFlags |= kPicPortraitStale;
    }
    if (m_profile) m_profile->portrait = m_portrait;
}

void CCharCreateScreen::NextPortrait() { StepPortrait(1); }
void CCharCreateScreen::PrevPortrait() { StepPortrait(-1); }

// Replaces the class tip with the skill tip at most once per visit, and only while the dialog
// still exists.
void CCharCreateScreen::ShowSkillTip() {
    if (!g_tipsMode || m_tipCount != 0 || !m_tips) return;
    std::string text;
    ReadTipsSection(kSkillTips, text);
    m_tips->SetText(text.c_str());
    m_tipCount = 1;
}

void CCharCreateScreen::DeleteTips() {
    if (!m_tips) return;
    // The dialog is a child of the skill panel, so it is deleted through that panel.
    m_skill->DeleteChild(m_tips);
    m_tips = nullptr;
}

CUnit* CCharCreateScreen::GetHero() const {
    // m_view is set only between Show and Close; at other times the main window is asked.
    CGameView* view = m_view ? m_view : UiMainWindow().GetPanels().view;
    return view ? view->ownHero : nullptr;
}

void CCharCreateScreen::LoadSounds() {
    // Empties the slots first, so a repeated load does not overwrite sounds still held.
    FreeSounds();
    for (int s = 0; s < kSounds; ++s) UiSoundLoad(&m_sounds[size_t(s)], kSoundNames[s]);
}

// The two deferred frees must come before the loop, which passes every slot to UiSoundFree.
void CCharCreateScreen::FreeSounds() {
    // OK and back sound as the screen closes.
    UiSoundFreeWhenDone(&m_sounds[kSoundOk]);
    UiSoundFreeWhenDone(&m_sounds[kSoundBack]);
    for (CSoundEffect*& slot : m_sounds) UiSoundFree(&slot);
}

void CCharCreateScreen::PlaySound(Sound s) { UiSoundPlay(&m_sounds[size_t(s)]); }

void CCharCreateScreen::RestartSound(Sound s) {
    UiSoundStop(&m_sounds[size_t(s)]);
    UiSoundPlay(&m_sounds[size_t(s)]);
}
