/*
 * Runs the inn as a dialog: it turns the campaign's talk codes into figures, tracks the selected
 * entry and hero, and passes quest and talk choices back to the scenario functions. OnCreate
 * builds the three panels that Open needs; Open gathers the data, loads art and sounds and shows
 * the screen, and Close gives all of it back. Report hooks reach the open screen through
 * s_openInn. Entries count quest figures first and NPC figures after them, and FindTalkCode leads
 * from a figure back to its code. The druid and vorun classes swap the centre panel and the sounds
 * and keep the rest.
 */
#include "campaign/inn_screen.h"

#include <algorithm>
#include <cstdio>

#include "campaign/campaign_helpers.h"
#include "campaign/inn_panels.h"
#include "campaign/party_list.h"
#include "client/objects/client_item.h"
#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "media/primitives.h"
#include "media/video.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "shell/core/scenario_functions.h"
#include "ui/panels/info_window.h"
#include "ui/panels/panel_util.h"
#include "ui/toolkit/mission_text.h"
#include "ui/toolkit/text_dialog.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"
#include "world/quest.h"

namespace {

using namespace inn_talk;

// Indexed by sound slot: entry s is loaded into m_sounds[s], and the kAdd, kOut and similar
// constants index both arrays. Reordering the paths without the constants would play the wrong
// sounds.
constexpr const char* kSoundFiles[CInnScreen::kSounds] = {
    "SFX\\Town\\Inn\\drink.wav", "SFX\\Town\\Inn\\glotok.wav",  "SFX\\Town\\Inn\\steam.wav",
    "SFX\\Town\\Inn\\water.wav", "SFX\\Town\\Inn\\chair.wav",   "SFX\\Add.wav",
    "SFX\\NoAdd.wav",            "SFX\\Town\\Shop\\nofit.wav",  "SFX\\Town\\Inn\\enter.wav",
    "SFX\\Town\\Inn\\Helper.wav", "SFX\\Town\\Shop\\Breath.wav", "SFX\\Out.wav",
    "SFX\\Talk.wav"};
// The slots the druid and vorun inns fill of the human ones.
constexpr int kSharedSlots[] = {CInnScreen::kAdd, CInnScreen::kNoAdd, CInnScreen::kNoFit,
                                CInnScreen::kSelect, CInnScreen::kOut, CInnScreen::kTalk};

// Same rule as kSoundFiles, but for m_druidSounds: the position is the number PlayDruidSound
// takes, and kForest must keep pointing at its path.
constexpr const char* kDruidSoundFiles[CDruidInnScreen::kDruidSounds] = {
    "SFX\\Town_druid\\Inn\\DWater1.wav", "SFX\\Town_druid\\Inn\\DWater2.wav", "SFX\\Town_druid\\Inn\\DWater3.wav",
    "SFX\\Town_druid\\Inn\\DWater4.wav", "SFX\\Town_druid\\Inn\\DDruid3.wav", "SFX\\Town_druid\\Inn\\Ddruid4.wav",
    "SFX\\Town_druid\\Inn\\Ddruid41.wav", "SFX\\Town_druid\\Inn\\Dforest2.wav", "SFX\\Town_druid\\Inn\\Dbird4.wav",
    "SFX\\Town_druid\\Inn\\Dbird41.wav", "SFX\\Town_druid\\Inn\\Dbird42.wav"};
// The position is the number PlayVorunSound takes; kVoice5 indexes the loaded array too, so the
// order is fixed by the constants.
constexpr const char* kVorunSoundFiles[CVorunInnScreen::kVorunSounds] = {
    "SFX\\Town_vorun\\Inn\\Vdish1.wav", "SFX\\Town_vorun\\Inn\\Vdish2.wav", "SFX\\Town_vorun\\Inn\\Vdish3.wav",
    "SFX\\Town_vorun\\Inn\\Vdish4.wav", "SFX\\Town_vorun\\Inn\\Vman2.wav",  "SFX\\Town_vorun\\Inn\\Vman3.wav",
    "SFX\\Town_vorun\\Inn\\Vvox5.wav",  "SFX\\Town_vorun\\Inn\\Vvox6.wav",  "SFX\\Town_vorun\\Inn\\Vvox7.wav",
    "SFX\\Town_vorun\\Inn\\Vvox8.wav"};

const CRect kTipsRect{0, 0, 312, 200};

// Shifts both edges, so the width stays the same; a negative step moves the panel left, which is
// how ReturnInfoPanel undoes the shift made in Open.
void MoveRight(CVisualObject& panel, int by) {
    CRect r = panel.GetRect();
    r.left += by;
    r.right += by;
    panel.SetRect(r);
}

// Without a game view the key is dropped silently.
void DefaultTextWindow(const char* key) {
    if (CGameView* view = UiMainWindow().GetPanels().view) view->ShowTextWindow(key);
}
// Shared by all inn screens, not held per object, and kept non-null by SetTextWindow.
CInnScreen::TextWindowFn g_textWindow = &DefaultTextWindow;

// Builds a mission text key from two numbers: "npc%daccept%d" with 12 and 3 gives "npc12accept3".
// The buffer leaves ample room for the formats used here, and snprintf would cut a longer key
// instead of overrunning it.
std::string Key(const char* format, int a, int b) {
    char key[64];
    std::snprintf(key, sizeof key, format, a, b);
    return key;
}

}  // namespace

// Both the table and each function in it may be null, so every call tests the two before it is
// made.
const shell::ScenarioFunctions* CInnScreen::s_scenario = nullptr;
// Set by Open, cleared by Close and the destructor; the report hooks hold no screen pointer of
// their own and look here each time.
CInnScreen* CInnScreen::s_openInn = nullptr;

// Null brings the default window back, so a caller that replaced it needs no access to
// DefaultTextWindow.
void CInnScreen::SetTextWindow(TextWindowFn fn) { g_textWindow = fn ? fn : &DefaultTextWindow; }

CInnScreen::CInnScreen() = default;
CInnScreen::CInnScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {}
CInnScreen::CInnScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CInnScreen(id, CRect{left, top, right, bottom}) {}

CInnScreen::~CInnScreen() {
    // Compares addresses without touching the object, so it gives an answer even for a panel that
    // no longer exists.
    const auto here = [this](const CVisualObject* child) {
        return child && std::find(m_children.begin(), m_children.end(), child) != m_children.end();
    };
    // The info window is borrowed from the main window, so it goes back to its former parent
    // before the base class is torn down.
    if (here(m_info)) ReturnInfoPanel();
    m_info = nullptr;
    RemoveTips();
    // The druid and vorun destructors have already gone through this same function by way of their
    // own FreeSounds, so for them this is a second pass over the slots.
    CInnScreen::FreeSounds();
    // The two figure lists own nothing: they mix units lent by the view with units made in Open.
    // Ownership of the made ones lies in m_madeFigures, the only list whose units are deleted.
    m_questFigures.clear();
    m_npcFigures.clear();
    m_talkCodes.clear();
    for (CUnit* u : m_madeFigures) delete u;
    m_madeFigures.clear();
    for (CClientItem* r : m_rewards) delete r;
    m_rewards.clear();
    delete m_questList;
    m_questList = nullptr;
    if (s_openInn == this) s_openInn = nullptr;
}

bool CInnScreen::IsSinglePlayer() const { return UiMainWindow().GetNetworkRole() == NetworkRole::kSinglePlayer; }

// Virtual factory called from OnCreate, not from the constructor, so the druid and vorun overrides
// take effect.
CInnHirePanel* CInnScreen::MakeCentrePanel() { return new CInnHirePanel(kCentreId, {160, 0, 480, 480}, this); }

void CInnScreen::OnCreate() {
    // Lets OnCreate run again on the same screen without leaving a second set of panels among the
    // children.
    for (CVisualObject* p : std::initializer_list<CVisualObject*>{m_stats, m_talk, m_centre})
        if (p) DeleteChild(p);
    m_tips = nullptr;
    m_sounds.fill(nullptr);
    m_open = 0;
    m_stats = new CInnStatsPanel(kStatsId, {0, 0, 160, 480}, this);
    m_talk = new CInnTalkPanel(kTalkId, 480, 0, 640, 238, this);
    m_centre = MakeCentrePanel();
    AddChild(m_stats);
    AddChild(m_talk);
    AddChild(m_centre);
    m_selectedEntry = 0;
    m_questFigures.clear();
    // Kept when OnCreate runs again and across Close; the destructor alone deletes it.
    if (!m_questList) m_questList = new QuestList();
}

// Maps an entry number onto the two lists laid end to end. With 2 quests and 3 NPCs, entry 1 is
// the second quest, entry 3 is NPC 1, and entry 5 or any negative number gives null.
CUnit* CInnScreen::EntryFigure(int32_t i) const {
    if (i < 0) return nullptr;
    const size_t n = m_questFigures.size();
    if (size_t(i) < n) return m_questFigures[size_t(i)];
    if (size_t(i) - n < m_npcFigures.size()) return m_npcFigures[size_t(i) - n];
    return nullptr;
}

// Numbers outside the slot range are ignored, so a caller may pass one without checking.
void CInnScreen::PlaySound(int slot) {
    if (slot >= 0 && slot < kSounds) UiSoundPlay(&m_sounds[size_t(slot)]);
}

void CInnScreen::LoadSounds() {
    FreeSounds();
    for (int s = 0; s < kSounds; ++s) UiSoundLoad(&m_sounds[size_t(s)], kSoundFiles[s]);
}

void CInnScreen::FreeSounds() {
    // The leave button's sound as the screen closes on its release.
    UiSoundFreeWhenDone(&m_sounds[kOut]);
    // This loop covers kOut as well, so the leave sound has to be handed over first or it would be
    // cut off here.
    for (CSoundEffect*& s : m_sounds) UiSoundFree(&s);
}

void CInnScreen::LoadSequences() {
    if (m_centre) m_centre->LoadSequences();
}

void CInnScreen::FreeSequences() {
    if (m_centre) m_centre->FreeSequences();
}

// Detaches before deleting so the parent is not left with a dangling child. Calling it with no
// tips up does nothing, which is why Open, Close and the destructor can all use it freely.
void CInnScreen::RemoveTips() {
    if (!m_tips) return;
    if (CVisualObject* parent = m_tips->GetParent()) parent->RemoveChild(m_tips);
    delete m_tips;
    m_tips = nullptr;
}

// Reverses the borrowing done in Open. The step is worked out from the panel's width again: a 160
// wide panel was moved by 480 and comes back by 480, so the width must not change while the inn
// holds it.
void CInnScreen::ReturnInfoPanel() {
    if (!m_info) return;
    MoveRight(*m_info, -(640 - m_info->GetRect().Width()));
    RemoveChild(m_info);
    if (m_infoHome) m_infoHome->AddChild(m_info);
    m_info = nullptr;
    m_infoHome = nullptr;
}

void CInnScreen::Open() {
    g_mousePointer.DisableHints();

    const MainWindowPanels& panels = UiMainWindow().GetPanels();
    m_view = panels.view;
    m_info = panels.infoWindow;
    // The parent test keeps a panel that is already here from being shifted twice and from
    // recording this screen as its own home. A panel starting at left 0 ends with its right edge
    // at 640.
    if (m_info && m_info->GetParent() != this) {
        m_infoHome = m_info->GetParent();
        if (m_infoHome) m_infoHome->RemoveChild(m_info);
        MoveRight(*m_info, 640 - m_info->GetRect().Width());
        AddChild(m_info);
    }

    RemoveTips();
    // The tips hang under the centre panel, not under the screen, so RemoveTips asks the dialog
    // for its parent.
    if (g_tipsMode) {
        std::string text;
        ReadTipsSection(kInnTips, text);
        m_tips = new CTextDialog(kTipsId, kTipsRect, text.c_str());
        m_centre->AddChild(m_tips);
    }

    if (IsSinglePlayer()) {
        uint32_t codes[kMaxTalkCodes] = {};
        int32_t count = 0;
        if (s_scenario && s_scenario->ScenarioEnterInn) s_scenario->ScenarioEnterInn(codes, &count);
        // The library's count is not trusted beyond the buffer.
        if (count < 0 || size_t(count) > kMaxTalkCodes) {
            platform::LogWarning("inn: the campaign gave " + std::to_string(count) + " talk entries; kept within " +
                                 std::to_string(kMaxTalkCodes));
            count = std::clamp<int32_t>(count, 0, int32_t(kMaxTalkCodes));
        }
        m_talkCodes.assign(codes, codes + count);
    }

    m_questFigures.clear();
    m_npcFigures.clear();
    // The lists above are emptied first, since they may point at these units.
    for (CUnit* u : m_madeFigures) delete u;
    m_madeFigures.clear();
    if (IsSinglePlayer()) {
        // Each code takes the view's own unit of that type if there is one, else a portrait unit
        // that this screen must delete. Splitting by kind loses the order of the codes, so an
        // entry number is no index into m_talkCodes.
        for (uint32_t code : m_talkCodes) {
            const int b = BOf(code);
            CUnit* figure = m_view ? m_view->FindUnitByType(b) : nullptr;
            if (!figure) {
                figure = CGameView::NewPortraitUnit(b);
                m_madeFigures.push_back(figure);
            }
            (IsQuest(code) ? m_questFigures : m_npcFigures).push_back(figure);
        }
    }
    m_selectedEntry = EntryCount() > 0 ? 0 : -1;

    g_partyList.Fill(m_view);
    m_partyHeroes = g_partyList.GetHeroes();
    m_selectedHero = g_partyList.OwnHeroIndex();

    // The view gets the cancel before the new hero is marked, the same order SelectNextUnit and
    // SelectPrevUnit keep.
    if (m_view) m_view->OnMessage(platform::UM_VIEW_CANCEL, 0, 0);
    // Also covers a party without an own hero, where the index may be negative or past the end.
    if (m_selectedHero >= 0 && size_t(m_selectedHero) < m_partyHeroes.size()) {
        CUnit* hero = m_partyHeroes[size_t(m_selectedHero)];
        hero->SetSelected(1);
        if (m_view) m_view->UpdateSelection();
        hero->pictureFlags |= kPicPortraitStale;
    }

    m_centre->LoadFigures();
    LoadSequences();
    m_talk->LoadArt();
    m_talk->ResetPress();
    m_centre->LoadArt();
    m_stats->LoadArt();
    m_talk->UpdateCaptions();

    LoadSounds();
    // Draw skips the dialog while this is 0, so it is raised once art and sounds are loaded and
    // before the first Show and Update.
    m_open = 1;

    // The hooks act on whichever inn is open: the report that makes the inn
    // leave runs its hook while the inn closes, so they are never unbound.
    s_openInn = this;
    g_reportHooks.leaveInn = [] {
        if (s_openInn) s_openInn->Leave();
    };
    // The hook takes ownership of the item: an open inn keeps it in m_rewards until Close or the
    // destructor, and with no inn open it is deleted at once.
    g_reportHooks.addInnItem = [](CClientItem* item) {
        if (s_openInn)
            s_openInn->m_rewards.push_back(item);
        else
            delete item;
    };
    // The list is lent, not given; it is null when no inn is open, so callers must check.
    g_reportHooks.innQuests = []() -> QuestList* { return s_openInn ? s_openInn->m_questList : nullptr; };

    // Fills the whole screen with 0 and presents it, so areas no panel covers don't keep the
    // picture of the screen before.
    LockBackBuffer();
    FillRect(0, 0, ScreenWidth(), ScreenHeight(), 0);
    UnlockBackBuffer();
    PresentScreen();
    CDialogScreen::Show();
    Update();

    PlaySound(kEnter);
    SelectCursorIfChanged(g_cursorDefault);
    g_mousePointer.EnableHints();
    // -1 means nothing selected or chosen; a choice left from an earlier visit would otherwise be
    // sent by the next Close.
    m_networkSelection = -1;
    m_networkChoice = -1;
    StartAmbience();
}

// Leaves the figure lists alone, so they must be empty before this is called, as Close sees to.
void CInnScreen::DiscardPortraitUnits() {
    for (CUnit* u : m_madeFigures) delete u;
    m_madeFigures.clear();
}

void CInnScreen::Close(int32_t result) {
    Update();
    if (IsSinglePlayer() && s_scenario && s_scenario->ScenarioLeaveInn) s_scenario->ScenarioLeaveInn();
    // The figures go before the view discards the units they may stand for.
    m_questFigures.clear();
    m_npcFigures.clear();
    // Must come before m_view is cleared below. With no choice made, -1 goes out as 0xFFFFFFFF.
    if (m_view) m_view->SendInnRequest(uint32_t(m_networkChoice));
    m_open = 0;
    ReturnInfoPanel();
    RemoveTips();
    m_talk->FreeArt();
    m_centre->FreeArt();
    m_centre->FreeFigures();
    m_stats->FreeArt();
    FreeSequences();
    FreeSounds();
    m_partyHeroes.clear();
    DiscardPortraitUnits();
    // From here on the hooks find no inn: a leave request does nothing and a new item is deleted
    // rather than added.
    if (s_openInn == this) s_openInn = nullptr;
    m_view = nullptr;
    CDialogScreen::Close(result);
    // Empties the list of the quests filed under 0 but keeps the list object for the next Open.
    if (m_questList) m_questList->RemoveQuestsOf(0);
    for (CClientItem* r : m_rewards) delete r;
    m_rewards.clear();
}

// Sends the OK through OnMessage, then asks for the town if the main window's flags are exactly
// kScreenFlag. That request is posted, so it is handled after this call returns.
void CInnScreen::Leave() {
    OnMessage(platform::UM_OK, 0, 0);
    if (UiMainWindow().GetScreenFlags() == kScreenFlag) UiMainWindow().PostMessage(platform::UM_SHOW_TOWN, 0, 0);
}

// Messages handled here still go on to CDialogScreen, so a case must not assume it has the last
// word.
int CInnScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case platform::UM_FRAME: {
            // Rewards and quests can arrive through the hooks while the inn is open. A caption of
            // a single space marks the first button as blank, so the captions are worked out again
            // until it has a text.
            const bool offers = !m_rewards.empty() || (m_questList && m_questList->GetCount() > 0);
            if (offers && m_talk->Caption(0) == " ") m_talk->UpdateCaptions();
            const uint32_t flags = UiMainWindow().GetScreenFlags();
            if (m_open && (flags == 4 || flags == 5)) Update();
            break;
        }
        case kMsgPrevUnit: SelectPrevUnit(); break;
        case kMsgNextUnit: SelectNextUnit(); break;
        case kMsgTipsClosed: RemoveTips(); break;
        default: break;
    }
    return CDialogScreen::OnMessage(msg, wParam, lParam);
}

int CInnScreen::OnKeyDown(uint32_t key) {
    // 27 is the Escape key; the other keys return 0 as not handled.
    if (key == 27) {
        Leave();
        return 1;
    }
    return 0;
}

int CInnScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    if (m_talk) {
        CRect r;
        ClientToScreen(r, m_talk->GetRect());
        // Once the pointer is outside the talk panel, both the pressed and the highlighted button
        // are cleared, so a button held and dragged off does not stay down.
        if (!r.Contains(x, y)) m_talk->ResetPress();
    }
    return CVisualObject::OnMouseMove(keys, x, y);
}

void CInnScreen::Draw() {
    if (m_open) CDialogScreen::Draw();
    // Requested on every draw, even while the inn is closed. The druid and vorun inns don't load
    // kWater, so their slot has no sound.
    PlaySoundOnce(&m_sounds[kWater]);
}

// Returns the index of the first code whose type equals the figure's, or -1. For codes NPC type 7,
// quest type 9, entry 0 is the quest, and its figure leads to code 1. Two codes of one type would
// both lead to the first.
int CInnScreen::FindTalkCode(const CUnit* figure) const {
    if (!figure) return -1;
    for (size_t i = 0; i < m_talkCodes.size(); ++i)
        if (BOf(m_talkCodes[i]) == figure->unitType) return int(i);
    return -1;
}

void CInnScreen::SelectNextUnit() {
    if (m_partyHeroes.empty()) return;
    if (m_view) m_view->OnMessage(platform::UM_VIEW_CANCEL, 0, 0);
    // Wraps at the end: with 3 heroes 2 goes to 0, and -1, no hero selected, also goes to 0.
    m_selectedHero = m_selectedHero + 1 >= int32_t(m_partyHeroes.size()) ? 0 : m_selectedHero + 1;
    m_partyHeroes[size_t(m_selectedHero)]->SetSelected(1);
    if (m_view) m_view->UpdateSelection();
}

void CInnScreen::SelectPrevUnit() {
    if (m_partyHeroes.empty()) return;
    if (m_view) m_view->OnMessage(platform::UM_VIEW_CANCEL, 0, 0);
    // Wraps at the start: with 3 heroes both 0 and -1 go to 2.
    m_selectedHero = m_selectedHero <= 0 ? int32_t(m_partyHeroes.size()) - 1 : m_selectedHero - 1;
    m_partyHeroes[size_t(m_selectedHero)]->SetSelected(1);
    if (m_view) m_view->UpdateSelection();
}

void CInnScreen::ShowText(const std::string& key) {
    if (g_textWindow) g_textWindow(key.c_str());
}

// Works for quest entries alone; an NPC entry lies past the end of m_questFigures and returns at
// once.
void CInnScreen::TakeQuest() {
    if (m_selectedEntry < 0 || size_t(m_selectedEntry) >= m_questFigures.size()) return;
    const int i = FindTalkCode(m_questFigures[size_t(m_selectedEntry)]);
    if (i < 0) return;
    // A reference, so setting kTaken below changes the stored code and ReturnQuest can find it
    // later.
    uint32_t& code = m_talkCodes[size_t(i)];
    const int b = BOf(code);
    const int n = s_scenario && s_scenario->ScenarioGetVar ? s_scenario->ScenarioGetVar(kChapterVar) : 0;
    // An open quest is marked before the scenario is told, so the scenario receives the code with
    // kTaken set. Any other kind shows the reject text and leaves the code as it was; the sound
    // plays either way.
    if (KindOf(code) == kOpenQuest) {
        ShowText(Key("npc%daccept%d", b, n));
        code |= kTaken;
        if (s_scenario && s_scenario->ScenarioTalkTo) s_scenario->ScenarioTalkTo(code);
    } else {
        ShowText(Key("npc%dreject%d", b, n));
    }
    PlaySound(kAdd);
}

void CInnScreen::ReturnQuest() {
    if (m_selectedEntry < 0 || size_t(m_selectedEntry) >= m_questFigures.size()) return;
    const int i = FindTalkCode(m_questFigures[size_t(m_selectedEntry)]);
    if (i < 0) return;
    uint32_t& code = m_talkCodes[size_t(i)];
    // A quest that was not taken is left alone, without a sound or a call to the scenario.
    if (!(code & kTaken)) return;
    // Cleared before the call, so the scenario tells a return from a taking by the missing bit.
    code &= ~kTaken;
    if (s_scenario && s_scenario->ScenarioTalkTo) s_scenario->ScenarioTalkTo(code);
    PlaySound(kNoAdd);
}

void CInnScreen::TalkToNpc() {
    // NPC entries follow the quests: with 2 quests, entry 3 is NPC 1, while entry 1 gives -1 and
    // is refused.
    const int32_t j = m_selectedEntry - int32_t(m_questFigures.size());
    if (m_selectedEntry < 0 || j < 0 || size_t(j) >= m_npcFigures.size()) return;
    const int i = FindTalkCode(m_npcFigures[size_t(j)]);
    if (i < 0) return;
    const uint32_t code = m_talkCodes[size_t(i)];
    // The second number comes from the code itself, not from the chapter variable that TakeQuest
    // uses.
    ShowText(Key("npc%dtalk%d", BOf(code), AOf(code)));
    if (s_scenario && s_scenario->ScenarioTalkTo) s_scenario->ScenarioTalkTo(code);
    PlaySound(kTalk);
}

void CInnScreen::ToggleNetworkChoice() {
    // Choosing the same offer twice takes the choice back: selection 2 with choice 2 gives -1,
    // with choice 0 gives 2. Nothing is sent until Close.
    m_networkChoice = m_networkChoice == m_networkSelection ? -1 : m_networkSelection;
}

// ---- druid inn ---------------------------------------------------------------

CDruidInnScreen::~CDruidInnScreen() { CDruidInnScreen::FreeSounds(); }

CInnHirePanel* CDruidInnScreen::MakeCentrePanel() { return new CDruidInnHirePanel(kCentreId, {160, 0, 480, 480}, this); }

void CDruidInnScreen::LoadSounds() {
    // The virtual call frees the druid and the common sounds, so loading twice does not leak the
    // first set.
    FreeSounds();
    for (int s : kSharedSlots) UiSoundLoad(&m_sounds[size_t(s)], kSoundFiles[s]);
    // Fills the common kEnter slot with the druid sound, so the PlaySound(kEnter) in Open needs no
    // override.
    UiSoundLoad(&m_sounds[kEnter], "SFX\\Town_druid\\Inn\\din1.wav");
    for (int s = 0; s < kDruidSounds; ++s) UiSoundLoad(&m_druidSounds[size_t(s)], kDruidSoundFiles[s]);
}

void CDruidInnScreen::FreeSounds() {
    // Frees the druid sounds first, then lets the base handle the common slots, including the
    // leave sound that may still be playing.
    for (CSoundEffect*& s : m_druidSounds) UiSoundFree(&s);
    CInnScreen::FreeSounds();
}

void CDruidInnScreen::LoadSequences() { CInnScreen::LoadSequences(); }
void CDruidInnScreen::FreeSequences() { CInnScreen::FreeSequences(); }
// Called as the last step of Open, when the sounds are already loaded.
void CDruidInnScreen::StartAmbience() { PlaySoundOnce(&m_druidSounds[kForest]); }

// Takes numbers of the druid table, not the common slots of PlaySound; others are ignored.
void CDruidInnScreen::PlayDruidSound(int s) {
    if (s >= 0 && s < kDruidSounds) UiSoundPlay(&m_druidSounds[size_t(s)]);
}

// ---- vorun inn ---------------------------------------------------------------

CVorunInnScreen::~CVorunInnScreen() { CVorunInnScreen::FreeSounds(); }

CInnHirePanel* CVorunInnScreen::MakeCentrePanel() { return new CVorunInnHirePanel(kCentreId, {160, 0, 480, 480}, this); }

void CVorunInnScreen::LoadSounds() {
    FreeSounds();
    // The common slots not listed stay empty, apart from kEnter, which gets the vorun sound next.
    for (int s : kSharedSlots) UiSoundLoad(&m_sounds[size_t(s)], kSoundFiles[s]);
    UiSoundLoad(&m_sounds[kEnter], "SFX\\Town_vorun\\Inn\\Vin1.wav");
    for (int s = 0; s < kVorunSounds; ++s) UiSoundLoad(&m_vorunSounds[size_t(s)], kVorunSoundFiles[s]);
}

void CVorunInnScreen::FreeSounds() {
    for (CSoundEffect*& s : m_vorunSounds) UiSoundFree(&s);
    CInnScreen::FreeSounds();
}

void CVorunInnScreen::LoadSequences() { CInnScreen::LoadSequences(); }
void CVorunInnScreen::FreeSequences() { CInnScreen::FreeSequences(); }
// The vorun inn opens with a voice where the druid one starts its forest sound.
void CVorunInnScreen::StartAmbience() { PlaySoundOnce(&m_vorunSounds[kVoice5]); }

// Counts within the vorun table, so the same number means a different sound in PlaySound; numbers
// out of range do nothing.
void CVorunInnScreen::PlayVorunSound(int s) {
    if (s >= 0 && s < kVorunSounds) UiSoundPlay(&m_vorunSounds[size_t(s)]);
}
