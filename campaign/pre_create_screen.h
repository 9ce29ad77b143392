#pragma once
// The first step of making a hero: one of four pictures, one of three
// difficulty levels and the name (in network play also the clan), chosen on
// one painted scene whose regions an 8-bit mask names. The main window
// presets the name and the level and reads the choices back after OK.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/dialog_screen.h"

class CA16;
class CBmp256;
class CBmp64k;
class CPreCreateScreen;
class CSoundEffect;
class CTextDialog;

// A one-line entry of at most ten characters with a blinking caret.
class CPreCreateNameField : public CVisualObject {
public:
    static constexpr size_t kMaxChars = 10;
    static constexpr uint32_t kCaretMs = 500;

    CPreCreateNameField(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CPreCreateScreen* parent);

    void SetText(const char* text) override;
    const std::string& Text() const { return m_strText; }
    int OnChar(uint32_t ch) override;
    void AppendChar(uint32_t ch);
    int OnKeyDown(uint32_t key) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void Draw() override;
    const char* GetText() override;

private:
    CPreCreateScreen* m_owner = nullptr;
    bool m_caret = false;
    uint32_t m_caretTime = 0;
};

class CPreCreateScreen : public CDialogScreen {
public:
    static constexpr int32_t kScreenId = 1126, kNameId = 1124, kClanId = 1125, kTipsId = 1127;
    static constexpr int kMaskWidth = 640;
    static constexpr uint32_t kSelected = 0x1, kHovered = 0x2;
    static constexpr int kHeroes = 4, kLevels = 3, kTorchFrames = 15;
    enum Code : int {
        kCodeLevel0 = 20, kCodeLevel1 = 40, kCodeLevel2 = 60,
        kCodeHero1 = 80, kCodeHero2 = 100, kCodeHero3 = 120, kCodeHero4 = 140,
        kCodeCancel = 160, kCodeAccept = 180,
    };
    enum Sound { kSoundLevel0, kSoundLevel1, kSoundLevel2, kSoundHero, kSoundAccept, kSoundCancel, kSoundLetter, kSounds };
    // Regions, relative to the screen.
    static const std::array<CRect, kLevels> kLevelRects;
    static const std::array<CRect, kHeroes> kHeroRects;
    static constexpr CRect kCancelRect{16, 400, 80, 476}, kAcceptRect{548, 400, 628, 476};
    // Where a hero pair's picture goes (heroes 1-2, heroes 3-4) and its size.
    static constexpr int kPairX[2] = {112, 260}, kPairY = 44, kPairWidth = 268, kPairHeight = 340;
    // The class-and-sex code of each picture: bit 0 mage, bit 1 female.
    static constexpr int kClassCodes[kHeroes] = {0, 2, 3, 1};

    CPreCreateScreen(int32_t id, const CRect& rect);
    CPreCreateScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom);
    ~CPreCreateScreen() override;

    void OnCreate() override;
    void Show() override;
    void Close(int32_t result) override;
    void Draw() override;
    void DrawBackground(const CRect&) override {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    const char* GetText() override;

    void SetHeroName(const std::string& name) { m_heroName = name; }
    void SetLevel(int level);
    // The picture of a class-and-sex code (bit 0 mage, bit 1 female) that
    // the next showing selects, so that coming back keeps the choice.
    void SetHeroClassCode(int code);
    const std::string& GetHeroName() const { return m_heroName; }
    const std::string& GetClan() const { return m_clan; }
    int GetLevel() const { return m_level; }
    int GetHeroClassCode() const { return kClassCodes[m_heroIndex]; }

    void Accept();
    void Cancel();
    // The widget tree's hit test, which the pointer's hints use, stays beside it.
    using CDialogScreen::HitTest;
    int HitTest(int32_t x, int32_t y, int select);
    // The mask's code under a display point, -1 outside the screen or the mask.
    int MaskCodeAt(int32_t x, int32_t y) const;
    void PlayLetterSound();
    void AdvanceTipStage(int code);
    void DrawTipHighlight(int code);
    // A spot for the blind inside one of its rectangles, from two draws of
    // `pick(n)` (0 .. n - 1) for the rectangle, then x, then y.
    template <typename Pick>
    static void PickBlindSpot(const std::vector<CRect>& rects, Pick pick, int32_t& x, int32_t& y) {
        const CRect& r = rects[size_t(pick(static_cast<int32_t>(rects.size())))];
        x = r.left + pick(r.Width());
        y = r.top + pick(r.Height());
    }

    // The field the name is typed into in the present role.
    CPreCreateNameField* NameField() const;
    CPreCreateNameField* ClanField() const { return m_clanField.get(); }
    CTextDialog* TipsDialog() const { return m_tips; }
    int TipStage() const { return m_tipStage; }
    int HeroIndex() const { return m_heroIndex; }
    uint32_t HeroState(int k) const { return m_heroStates[size_t(k)]; }
    uint32_t LevelState(int l) const { return m_levelStates[size_t(l)]; }
    bool IsActive() const { return m_active != 0; }
    CSoundEffect* SoundSlot(Sound s) const { return m_sounds[s]; }
    const std::vector<CRect>& BlindRects() const { return m_blindRects; }

private:
    void LoadArt();
    void FreeArt();
    void LoadSounds();
    void FreeSounds();
    void RestartSound(Sound s);
    void DeleteTips();
    bool SinglePlayer() const;
    void DrawAt(CBmp64k* picture, const CRect& r) const;
    void DrawPair(int k, bool withPartner) const;

    std::unique_ptr<CBmp64k> m_background, m_cancelArt, m_acceptArt;
    std::unique_ptr<CBmp256> m_mask;
    std::unique_ptr<CA16> m_blind;
    int32_t m_blindFrame = 0;
    int32_t m_blindX = 0, m_blindY = 0;
    std::array<std::unique_ptr<CBmp64k>, kHeroes> m_heroHover, m_heroSelected, m_heroPartner;
    // Per level: selected, hovered, selected and hovered.
    std::array<std::array<std::unique_ptr<CBmp64k>, 3>, kLevels> m_levelArt;
    CBmp64k* m_hoverCancel = nullptr;
    CBmp64k* m_hoverAccept = nullptr;
    std::array<std::vector<std::unique_ptr<CBmp64k>>, 2> m_torches;
    std::vector<CRect> m_blindRects;
    std::array<uint32_t, kHeroes> m_heroStates{};
    std::array<uint32_t, kLevels> m_levelStates{};
    int m_heroIndex = 0, m_level = 1, m_lastHero = 0, m_lastLevel = 1, m_presetHero = 0;
    std::unique_ptr<CPreCreateNameField> m_singleField, m_netField, m_clanField;
    std::string m_heroName, m_clan;
    CTextDialog* m_tips = nullptr;
    int m_tipStage = 0;
    uint32_t m_torchCounter = 0;
    std::array<CSoundEffect*, kSounds> m_sounds{};
    int32_t m_active = 0;
    // Frame clocks; the blind's delay is drawn anew after each start.
    uint32_t m_lastFrame = 0, m_lastBlindStep = 0, m_blindDelay = 0;
    bool m_clocksStarted = false;
    struct Highlight {
        bool started = false;
        uint32_t hoverTime = 0, stepTime = 0;
        int remembered = -1, index = 0, count = 1;
    } m_highlight;
};
