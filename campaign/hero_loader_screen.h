#pragma once
// Before a network game: the saved heroes of the character profile, one row
// each and a last row for a new hero; the selected hero's record and full
// statistics; its clan renamed, the hero deleted (after a second press that
// confirms), a new one started, the choice accepted or the screen left. The
// heroes and their files are the profile's; the screen only drives it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/toolkit/dialog_screen.h"

class CBmp64k;
class CEditField;
class CGameFont;
class CGameView;
class CHeroLoaderScreen;
class CInfoWindowPanel;
class CSoundEffect;
class CUnit;
namespace shell {
class CCharacterProfile;
}

class CHeroLoaderStatsPanel : public CVisualObject {
public:
    CHeroLoaderStatsPanel() = default;
    CHeroLoaderStatsPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CHeroLoaderScreen* owner);
    ~CHeroLoaderStatsPanel() override;

    const char* GetText() override;
    void Draw() override;
    void LoadArt();
    void FreeArt();

private:
    CHeroLoaderScreen* m_owner = nullptr;
    std::unique_ptr<CBmp64k> m_upper, m_lower;
};

class CHeroLoaderButtonsPanel : public CVisualObject {
public:
    static constexpr int kButtons = 4;
    static constexpr int kOk = 0, kDelete = 1, kRename = 2, kBack = 3;
    static const std::array<CRect, kButtons> kButtonRects;  // relative to the screen
    static constexpr std::array<int, kButtons> kCaptionLines{238, 240, 241, 78};  // of the main text table
    // A caption as drawn: a delete waiting for its second press asks.
    static std::string Caption(const std::string& line, bool asking) { return asking ? line + " ?" : line; }
    // Where a caption lands on the screen, centred on its button (one pixel
    // lower while held), in the given font.
    static CRect CaptionExtent(int button, const std::string& caption, bool down, const CGameFont& font);

    CHeroLoaderButtonsPanel();
    CHeroLoaderButtonsPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CHeroLoaderScreen* owner);
    ~CHeroLoaderButtonsPanel() override;

    void Draw() override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;

    int ButtonAt(int32_t x, int32_t y) const;
    void TrackHover(uint32_t keys, int32_t x, int32_t y);
    void ResetState() { pressed = hovered = -1; }
    void LoadArt();
    void FreeArt();

    int32_t pressed = -1, hovered = -1;

private:
    CRect OnScreen(int i) const;

    CHeroLoaderScreen* m_owner = nullptr;
    std::array<std::unique_ptr<CBmp64k>, kButtons> m_pressedArt;
    std::unique_ptr<CBmp64k> m_background;
    std::array<std::string, kButtons> m_captions;
};

class CHeroLoaderListPanel : public CVisualObject {
public:
    static constexpr int32_t kRowWidth = 206;
    static constexpr CRect kUpArrow{280, 0, 360, 60}, kDownArrow{280, 392, 360, 444};  // relative to the screen
    enum Arrow { kUpShine, kUpShineOn, kDownShine, kDownShineOn, kArrows };

    CHeroLoaderListPanel() = default;
    CHeroLoaderListPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CHeroLoaderScreen* owner);
    ~CHeroLoaderListPanel() override;

    void Draw() override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;

    void Reset();
    int RowAt(int32_t x, int32_t y) const;
    void Select(int row);
    int SelectPrevious();
    int SelectNext();
    void UpdateArrows(int32_t x, int32_t y, bool pressed);
    void LoadArt();
    void FreeArt();

    int32_t RowHeight() const;
    int32_t VisibleRows() const;
    int32_t RowCount() const;
    // The list area relative to the screen.
    CRect ListArea() const;
    const CBmp64k* UpPicture() const { return m_up; }
    const CBmp64k* DownPicture() const { return m_down; }
    const CBmp64k* ArrowPicture(Arrow a) const { return m_arrows[a].get(); }

    int32_t top = 0, selected = 0, hovered = -1, renaming = 0;

private:
    CHeroLoaderScreen* m_owner = nullptr;
    std::unique_ptr<CBmp64k> m_background;
    std::array<std::unique_ptr<CBmp64k>, kArrows> m_arrows;
    CBmp64k* m_up = nullptr;
    CBmp64k* m_down = nullptr;
};

class CHeroLoaderScreen : public CDialogScreen {
public:
    static constexpr int32_t kScreenId = 1120, kButtonsId = 1121, kStatsId = 1122, kListId = 1123, kNameId = 1124;
    static constexpr uint32_t kScreenFlag = 0x400;
    static constexpr int kInfoShift = 640;
    enum Sound { kSoundOk, kSoundRename, kSoundDelete, kSoundBack, kSounds };

    CHeroLoaderScreen();
    CHeroLoaderScreen(int32_t id, const CRect& rect);
    CHeroLoaderScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom);
    ~CHeroLoaderScreen() override;

    void DrawBackground(const CRect&) override {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    void OnCreate() override;
    void OnDestroy() override {}
    void Show() override;
    void Close(int32_t result) override;

    void Accept();
    void Cancel();
    void ShowHero(CUnit* hero);
    // The new-hero row selected: no hero shows in the info window.
    void ShowNoHero();
    void StartRename();
    void EndRename();
    // Applies the typed clan and ends the rename.
    void ApplyRename();
    // The first press asks, a second one on the same row deletes; anything
    // else in between takes the question back.
    void RequestDelete();
    void CancelDelete() { m_confirmingDelete = 0; }
    bool ConfirmingDelete() const { return m_confirmingDelete != 0; }
    void LoadSounds();
    void FreeSounds();
    void PlaySound(Sound s);

    void SetProfile(shell::CCharacterProfile* profile) { m_profile = profile; }
    shell::CCharacterProfile* Profile() const { return m_profile; }
    bool IsNewHeroRow(int row) const;
    // The text a row shows.
    std::string RowText(int row) const;

    CHeroLoaderStatsPanel* StatsPanel() const { return m_stats; }
    CHeroLoaderButtonsPanel* ButtonsPanel() const { return m_buttons; }
    CHeroLoaderListPanel* ListPanel() const { return m_list; }
    CEditField* NameField() const { return m_nameField.get(); }
    CInfoWindowPanel* InfoPanel() const { return m_infoPanel; }
    CUnit* Hero() const { return m_hero; }
    bool IsActive() const { return m_active != 0; }
    CSoundEffect* SoundSlot(Sound s) const { return m_sounds[s]; }

private:
    void ReturnInfoPanel();

    shell::CCharacterProfile* m_profile = nullptr;
    CInfoWindowPanel* m_infoPanel = nullptr;
    CGameView* m_view = nullptr;
    CHeroLoaderStatsPanel* m_stats = nullptr;
    CHeroLoaderButtonsPanel* m_buttons = nullptr;
    CHeroLoaderListPanel* m_list = nullptr;
    std::unique_ptr<CEditField> m_nameField;
    CUnit* m_hero = nullptr;
    std::array<CSoundEffect*, kSounds> m_sounds{};
    int32_t m_active = 0;
    int32_t m_confirmingDelete = 0;
    // Where the borrowed info window was taken from.
    CVisualObject* m_sideBar = nullptr;
};
