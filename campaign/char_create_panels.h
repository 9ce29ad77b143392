#pragma once
// The four panels of the hero creation screen: the attributes with their
// plus and minus buttons and the pool of free points, the preview hero's
// full statistics, the OK / reset / back buttons, and the five pictured
// starting skills hit-tested through a mask. Each works on its owner
// screen's fields and hands every change to the character profile.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/toolkit/visual_object.h"

class CBmp256;
class CBmp64k;
class CCharCreateScreen;
class CSoundEffect;

// The attribute costs of the server's admission check: one step from v to
// v + 1 costs the difference of the scale's values.
int AttributeRaiseCost(int value);
int AttributeLowerRefund(int value);

class CChrGenStatsPanel : public CVisualObject {
public:
    static constexpr int kRows = 4;
    static constexpr int kMinAttribute = 15, kMaxAttribute = 45;
    static constexpr int kPartValue = 0, kPartPlus = 1, kPartMinus = 2;
    enum Picture { kOn, kOff, kUnlitOn, kNormal, kDisabled, kPictures };

    CChrGenStatsPanel();
    CChrGenStatsPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CCharCreateScreen* owner);
    ~CChrGenStatsPanel() override;

    const char* GetText() override;
    void Draw() override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnUser(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;

    void Init();
    void ReadAttributes();
    // row * 256 + part, or -1; (x, y) on the display.
    int PartAt(int32_t x, int32_t y) const;
    int UpdateButtons(uint32_t keys, int32_t x, int32_t y);
    int Raise(int row);
    int Lower(int row);
    static int RaiseCost(int value) { return AttributeRaiseCost(value); }
    static int LowerRefund(int value) { return AttributeLowerRefund(value); }
    // Relative to the panel: a row's value box, plus or minus button, and
    // the top of its name.
    static CRect RowRect(int row, int part) {
        const int32_t left = part == kPartValue ? 82 : part == kPartPlus ? 107 : 132, top = 54 + 32 * row;
        return {left, top, left + 20, top + 20};
    }
    static int32_t NameTop(int row) { return 57 + 33 * row; }
    static constexpr CRect kPointsBox{46, 181, 123, 203};
    void LoadArt();
    void FreeArt();

    std::array<int32_t, kRows> attributes{};  // body, reaction, mind, spirit
    int32_t freePoints = 0;
    // The picture each row shows (kPictures: none), plus then minus.
    Picture Shown(int row, bool minus) const;
    bool ArtLoaded() const { return m_background != nullptr; }

private:
    void Changed();
    CRect At(const CRect& r) const;

    CCharCreateScreen* m_owner = nullptr;
    std::unique_ptr<CBmp64k> m_background;
    std::array<CRect, kRows> m_nameRects{};
    std::array<std::array<Picture, 2>, kRows> m_current{};
    std::array<std::unique_ptr<CBmp64k>, kPictures> m_plus, m_minus;
    std::array<std::string, kRows> m_names;
    std::string m_hint;
};

class CChrGenFullStatsPanel : public CVisualObject {
public:
    CChrGenFullStatsPanel() = default;
    CChrGenFullStatsPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CCharCreateScreen* owner);
    ~CChrGenFullStatsPanel() override;

    const char* GetText() override;
    void Draw() override;
    void LoadArt();
    void FreeArt();
    bool ArtLoaded() const { return m_picture != nullptr; }

private:
    CCharCreateScreen* m_owner = nullptr;
    std::unique_ptr<CBmp64k> m_picture;
};

class CChrGenButtonsPanel : public CVisualObject {
public:
    static constexpr int kButtons = 3;
    static constexpr int kOk = 0, kReset = 1, kBack = 2;
    static const std::array<CRect, kButtons> kButtonRects;  // relative to the screen

    CChrGenButtonsPanel();
    CChrGenButtonsPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CCharCreateScreen* owner);
    ~CChrGenButtonsPanel() override;

    void Draw() override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;

    void Init();
    int ButtonAt(int32_t x, int32_t y) const;
    void TrackHover(uint32_t keys, int32_t x, int32_t y);
    void ResetState() { pressed = hovered = -1; }
    void LoadArt();
    void FreeArt();

    int32_t pressed = -1, hovered = -1;

private:
    CRect OnScreen(int i) const;

    CCharCreateScreen* m_owner = nullptr;
    std::array<std::string, kButtons> m_captions;
    std::array<std::unique_ptr<CBmp64k>, kButtons> m_pressedArt, m_releasedArt;
    std::unique_ptr<CBmp64k> m_background;
};

class CChrGenSkillPanel : public CVisualObject {
public:
    static constexpr int kChoices = 5;
    static constexpr int32_t kSelected = 1, kHovered = 2;
    static constexpr int kMaskWidth = 320, kMaskHeight = 480;
    struct Choice {
        const char* folder;
        int32_t x, y, width, height;  // relative to the screen
        uint8_t maskCode;
        const char* sound;
    };
    // [0] fighter, [1] mage; choice c is starting skill c + 1.
    static const std::array<std::array<Choice, kChoices>, 2> kChoiceTable;
    static const char* ClassFolder(bool mage) { return mage ? "mag" : "fighter"; }

    CChrGenSkillPanel();
    CChrGenSkillPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CCharCreateScreen* owner);
    ~CChrGenSkillPanel() override;

    const char* GetText() override;
    void Draw() override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;

    void Init();
    void LoadArt(bool mage);
    void FreeArt();
    void LoadSounds(bool mage);
    void FreeSounds();
    int SkillAt(int32_t x, int32_t y) const;
    void DrawShine();
    bool ArtLoaded() const { return m_column != nullptr; }

    std::array<int32_t, kChoices> states{};
    int32_t selected = 0;

    // Shared by every skill panel, kept from one visit to the next.
    struct Shine {
        bool started = false;
        uint32_t idleClock = 0, stepClock = 0;
        int32_t index = 0, remembered = -1, cycle = kChoices;
        int32_t drawn = -1;  // the choice the last Draw lit, -1 none
    };
    static Shine& SharedShine();

private:
    void DrawChoice(int c, CBmp64k* picture) const;

    CCharCreateScreen* m_owner = nullptr;
    std::unique_ptr<CBmp64k> m_column;
    std::unique_ptr<CBmp256> m_mask;
    std::array<std::unique_ptr<CBmp64k>, kChoices> m_on, m_shineOff, m_shineOn;
    std::array<CRect, kChoices> m_places{};  // display position and size
    std::array<uint8_t, kChoices> m_codes{};
    std::array<CSoundEffect*, kChoices> m_sounds{};
    bool m_mage = false;
};
