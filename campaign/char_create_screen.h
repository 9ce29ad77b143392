#pragma once
// The second step of making a hero: the attribute points, the starting
// skill and, in network play, the portrait. Every change goes at once into
// the main window's character profile and its preview hero; the screen
// keeps no result but OK or Cancel, and the main window takes it from there.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/toolkit/dialog_screen.h"

class CChrGenButtonsPanel;
class CChrGenFullStatsPanel;
class CChrGenSkillPanel;
class CChrGenStatsPanel;
class CGameView;
class CInfoWindowPanel;
class CSoundEffect;
class CTextDialog;
class CUnit;
namespace shell {
class CCharacterProfile;
}

// 1 when the name is exactly one of the pre-create screen's default names
// (lines 23-26 of the npc names) or "Unnamed".
int IsReservedHeroName(const std::string& name);

class CCharCreateScreen : public CDialogScreen {
public:
    static constexpr int32_t kScreenId = 1110;
    static constexpr int32_t kStatsId = 1111, kFullStatsId = 1112, kButtonsId = 1113, kSkillId = 1114;
    static constexpr int32_t kTipsId = 1127;
    static constexpr uint32_t kScreenFlag = 0x200;
    static constexpr int kInfoShift = 640;  // the info window moves right by this less its width
    enum Sound { kSoundStep, kSoundOk, kSoundReset, kSoundBack, kSounds };
    // Lists in the order male mage, male fighter, female mage, female fighter.
    enum List { kMaleMage, kMaleFighter, kFemaleMage, kFemaleFighter, kLists };
    static constexpr const char* kFaceKeys[kLists] = {"FacesMM", "FacesMF", "FacesFM", "FacesFF"};

    CCharCreateScreen();
    CCharCreateScreen(int32_t id, const CRect& rect);
    CCharCreateScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom);
    ~CCharCreateScreen() override;

    void Draw() override;
    void DrawBackground(const CRect&) override {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    void OnCreate() override;
    void OnDestroy() override {}
    void Show() override;
    void Close(int32_t result) override;

    void Accept();
    void Cancel();
    void ResetAttributes();
    void NextPortrait();
    void PrevPortrait();
    void ShowSkillTip();
    CUnit* GetHero() const;
    void LoadSounds();
    void FreeSounds();
    void PlaySound(Sound s);
    void RestartSound(Sound s);

    // The main window's profile; the screen does not own it.
    void SetProfile(shell::CCharacterProfile* profile) { m_profile = profile; }
    shell::CCharacterProfile* Profile() const { return m_profile; }
    // SetResult with the stats panel's attributes and the skill given (1-5).
    void StoreResult(int32_t skill);

    CChrGenStatsPanel* StatsPanel() const { return m_stats; }
    CChrGenFullStatsPanel* FullStatsPanel() const { return m_fullStats; }
    CChrGenButtonsPanel* ButtonsPanel() const { return m_buttons; }
    CChrGenSkillPanel* SkillPanel() const { return m_skill; }
    CTextDialog* TipsDialog() const { return m_tips; }
    CInfoWindowPanel* InfoPanel() const { return m_infoPanel; }
    CUnit* Hero() const { return m_hero; }
    const std::vector<uint16_t>& PortraitList(List l) const { return m_lists[l]; }
    CSoundEffect* SoundSlot(Sound s) const { return m_sounds[s]; }
    int32_t IsActive() const { return m_active; }
    int32_t IsMage() const { return m_mage; }
    int32_t IsFemale() const { return m_female; }
    int32_t Portrait() const { return m_portrait; }
    int32_t PortraitIndex() const { return m_portraitIndex; }
    int32_t TipCount() const { return m_tipCount; }

private:
    void StepPortrait(int step);
    void ReadPortraitLists();
    void DeleteTips();

    CInfoWindowPanel* m_infoPanel = nullptr;
    CGameView* m_view = nullptr;
    CChrGenStatsPanel* m_stats = nullptr;
    CChrGenFullStatsPanel* m_fullStats = nullptr;
    CChrGenButtonsPanel* m_buttons = nullptr;
    CChrGenSkillPanel* m_skill = nullptr;
    CTextDialog* m_tips = nullptr;
    std::array<CSoundEffect*, kSounds> m_sounds{};
    CUnit* m_hero = nullptr;
    std::array<std::vector<uint16_t>, kLists> m_lists;
    int32_t m_mage = 0, m_female = 0, m_portrait = 0, m_portraitIndex = 0, m_tipCount = 0, m_active = 0;
    shell::CCharacterProfile* m_profile = nullptr;
    // Where the borrowed info window was taken from.
    CVisualObject* m_sideBar = nullptr;
};
