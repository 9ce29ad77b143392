#pragma once
// The inn screens of the three town styles. In single player the hero meets
// the townsfolk that the campaign library lists for the town's inn: each
// stands as a small figure in the room, and the player takes or returns a
// quest, asks about it, or talks; in a network game the same screen shows
// the server's offered quests and, after a finished one, the rewards, and
// sends the choice when the inn is left. Four panels: the statistics of the
// selected figure (left), the three talk buttons (upper right), the room
// with the innkeeper and the figures (middle), and the side bar's info
// window, borrowed while the inn is open.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/toolkit/dialog_screen.h"

class CClientItem;
class CGameView;
class CInfoWindowPanel;
class CInnHirePanel;
class CInnStatsPanel;
class CInnTalkPanel;
class CSoundEffect;
class CTextDialog;
class CUnit;
class QuestList;
namespace shell {
struct ScenarioFunctions;
}

// The inn's reading of the campaign library's talk code.
namespace inn_talk {
inline constexpr uint32_t kTaken = 0x80000000u;
enum Kind : int { kPerson = 0, kOpenQuest = 1, kDoneQuest = 2, kMissionOffer = 3 };
inline int KindOf(uint32_t code) { return int((code >> 28) & 7u); }
inline int AOf(uint32_t code) { return int((code >> 16) & 0xFFFu); }
inline int BOf(uint32_t code) { return int(code & 0xFFFFu); }
inline bool IsQuest(uint32_t code) { return KindOf(code) == kOpenQuest || KindOf(code) == kDoneQuest; }
}  // namespace inn_talk

class CInnScreen : public CDialogScreen {
public:
    static constexpr int32_t kScreenId = 1100, kStatsId = 1101, kTalkId = 1102, kCentreId = 1104, kTipsId = 1127;
    static constexpr int32_t kInfoId = 7;
    static constexpr uint32_t kScreenFlag = 4;
    static constexpr int kInnTips = 2;
    static constexpr int32_t kChapterVar = 768;
    static constexpr size_t kMaxTalkCodes = 32;
    static constexpr uint32_t kMsgPrevUnit = 1044, kMsgNextUnit = 1045, kMsgTipsClosed = 1114;
    // The human inn's slots; the shared ones every style fills.
    enum Sound : int {
        kDrink, kSwallow, kSteam, kWater, kChair, kAdd, kNoAdd, kNoFit, kEnter, kSelect, kBreath, kOut, kTalk, kSounds
    };

    CInnScreen();
    CInnScreen(int32_t id, const CRect& rect);
    CInnScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom);
    ~CInnScreen() override;

    void Draw() override;
    void DrawBackground(const CRect&) override {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    void OnCreate() override;
    void Show() override { Open(); }
    void Close(int32_t result) override;

    virtual void Open();
    virtual void LoadSounds();
    virtual void FreeSounds();
    // The style's innkeeper animations into the centre panel, and out.
    virtual void LoadSequences();
    virtual void FreeSequences();
    // The style's ambient loop, started at the end of Open.
    virtual void StartAmbience() {}
    // 1 human, 2 vorun, 3 druid.
    virtual int Style() const { return 1; }

    void Leave();
    int FindTalkCode(const CUnit* figure) const;
    void SelectNextUnit();
    void SelectPrevUnit();
    void TakeQuest();
    void ReturnQuest();
    void TalkToNpc();
    // Shows a text of the current mission text in the game view's speech window.
    void ShowText(const std::string& key);
    void PlaySound(int slot);

    // The campaign library every inn asks; the shell sets it once bound.
    static void SetScenario(const shell::ScenarioFunctions* scenario) { s_scenario = scenario; }
    static const shell::ScenarioFunctions* Scenario() { return s_scenario; }
    // Opens the game view's speech window for a key; tests put their own.
    using TextWindowFn = void (*)(const char* key);
    static void SetTextWindow(TextWindowFn fn);

    // What the panels, a test or a viewer read and change.
    bool IsOpen() const { return m_open != 0; }
    bool IsSinglePlayer() const;
    CGameView* View() const { return m_view; }
    CInfoWindowPanel* InfoPanel() const { return m_info; }
    CInnStatsPanel* StatsPanel() const { return m_stats; }
    CInnTalkPanel* TalkPanel() const { return m_talk; }
    CInnHirePanel* CentrePanel() const { return m_centre; }
    CTextDialog* TipsBox() const { return m_tips; }
    int32_t SelectedEntry() const { return m_selectedEntry; }
    void SetSelectedEntry(int32_t i) { m_selectedEntry = i; }
    int32_t SelectedHero() const { return m_selectedHero; }
    const std::vector<CUnit*>& QuestFigures() const { return m_questFigures; }
    const std::vector<CUnit*>& NpcFigures() const { return m_npcFigures; }
    const std::vector<CUnit*>& PartyHeroes() const { return m_partyHeroes; }
    // The figure of talk-list entry i (quest figures first), or null.
    CUnit* EntryFigure(int32_t i) const;
    int32_t EntryCount() const { return int32_t(m_questFigures.size() + m_npcFigures.size()); }
    std::vector<uint32_t>& TalkCodes() { return m_talkCodes; }
    const std::vector<uint32_t>& TalkCodes() const { return m_talkCodes; }
    QuestList* Quests() const { return m_questList; }
    std::vector<CClientItem*>& Rewards() { return m_rewards; }
    const std::vector<CClientItem*>& Rewards() const { return m_rewards; }
    // -1 for none, so every quest id and reward index can be chosen.
    int32_t NetworkSelection() const { return m_networkSelection; }
    void SetNetworkSelection(int32_t s) { m_networkSelection = s; }
    int32_t NetworkChoice() const { return m_networkChoice; }
    void SetNetworkChoice(int32_t c) { m_networkChoice = c; }
    // The choice toggles: the selection, or none when it is chosen already.
    void ToggleNetworkChoice();
    CSoundEffect** SoundSlot(int s) { return &m_sounds[size_t(s)]; }

protected:
    virtual CInnHirePanel* MakeCentrePanel();
    void RemoveTips();
    void ReturnInfoPanel();
    void DiscardPortraitUnits();

    CGameView* m_view = nullptr;
    CInfoWindowPanel* m_info = nullptr;
    CVisualObject* m_infoHome = nullptr;
    CInnStatsPanel* m_stats = nullptr;
    CInnTalkPanel* m_talk = nullptr;
    CInnHirePanel* m_centre = nullptr;
    CTextDialog* m_tips = nullptr;
    std::array<CSoundEffect*, kSounds> m_sounds{};
    int32_t m_selectedEntry = -1;
    int32_t m_selectedHero = -1;
    std::vector<CUnit*> m_questFigures;
    std::vector<CUnit*> m_partyHeroes;
    std::vector<CUnit*> m_npcFigures;
    std::vector<uint32_t> m_talkCodes;
    int32_t m_open = 0;
    QuestList* m_questList = nullptr;
    int32_t m_networkSelection = -1;
    int32_t m_networkChoice = -1;
    std::vector<CClientItem*> m_rewards;
    // Figures made for type ids the game view does not hold: in no
    // object map, so the inn deletes them at Close.
    std::vector<CUnit*> m_madeFigures;

    static const shell::ScenarioFunctions* s_scenario;
    static CInnScreen* s_openInn;  // the inn the client's reports reach
};

class CDruidInnScreen : public CInnScreen {
public:
    enum DruidSound : int { kWater1, kWater2, kWater3, kWater4, kDruid3, kDruid4, kDruid41, kForest, kBird1, kBird2, kBird3, kDruidSounds };
    using CInnScreen::CInnScreen;
    ~CDruidInnScreen() override;
    void LoadSounds() override;
    void FreeSounds() override;
    void LoadSequences() override;
    void FreeSequences() override;
    void StartAmbience() override;
    int Style() const override { return 3; }
    void PlayDruidSound(int s);

protected:
    CInnHirePanel* MakeCentrePanel() override;

private:
    std::array<CSoundEffect*, kDruidSounds> m_druidSounds{};
};

class CVorunInnScreen : public CInnScreen {
public:
    enum VorunSound : int { kDish1, kDish2, kDish3, kDish4, kMan2, kMan3, kVoice5, kVoice6, kVoice7, kVoice8, kVorunSounds };
    using CInnScreen::CInnScreen;
    ~CVorunInnScreen() override;
    void LoadSounds() override;
    void FreeSounds() override;
    void LoadSequences() override;
    void FreeSequences() override;
    void StartAmbience() override;
    int Style() const override { return 2; }
    void PlayVorunSound(int s);

protected:
    CInnHirePanel* MakeCentrePanel() override;

private:
    std::array<CSoundEffect*, kVorunSounds> m_vorunSounds{};
};
