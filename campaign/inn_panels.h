#pragma once
// The inn screen's own panels: the talk buttons, the room in the middle (in
// its three styles) and the statistics column; every style shares the talk
// and statistics panels and everything of the room but its innkeeper.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/picture_sequence.h"
#include "ui/toolkit/visual_object.h"

class CA16;
class CBmp256;
class CBmp64k;
class CInnScreen;
class CUnit;
class Quest;

// Where the inn's art lives and how it is laid out; the data kit draws the
// art from the same numbers.
namespace inn_art {
inline constexpr const char* kButtonOn = "graphics\\interface\\Inn\\button%don.bmp";
inline constexpr const char* kButtonOff = "graphics\\interface\\Inn\\button%doff.bmp";
inline constexpr const char* kButtonsArea = "graphics\\interface\\Inn\\ButtonsArea.bmp";
inline constexpr const char* kLeftStats = "graphics\\Interface\\Inn\\LeftStats.bmp";
inline constexpr const char* kLeftPicture = "graphics\\Interface\\Inn\\LeftPicture.bmp";
inline constexpr const char* kQuestBack = "graphics\\Interface\\Inn\\manback.bmp";
inline constexpr const char* kTalkBack = "graphics\\Interface\\Inn\\ManBackTalk.bmp";
inline constexpr const char* kLeftUpper = "graphics\\interface\\inn\\LUOver.bmp";
inline constexpr const char* kLeftLower = "graphics\\interface\\inn\\LDOver.bmp";
inline constexpr const char* kRightUpper = "graphics\\interface\\inn\\RUOver.bmp";
inline constexpr const char* kQuestKind = "graphics\\interface\\inn\\quests\\%02d.bmp";
inline constexpr const char* kFigureSet = "graphics\\interface\\inn\\Unit%d\\sprites.16a";
inline constexpr const char* kHeroMageSet = "graphics\\interface\\inn\\HeroMage\\sprites.16a";
inline constexpr const char* kHeroFighterSet = "graphics\\interface\\inn\\HeroFighter\\sprites.16a";
inline constexpr const char* kHumanRoom = "graphics\\Interface\\Inn\\CenterArea.bmp";
inline constexpr const char* kDruidRoom = "graphics\\Interface\\Inn_druid\\TavernMain.bmp";
inline constexpr const char* kDruidStill = "graphics\\interface\\inn_druid\\taverner\\a30001.bmp";
inline constexpr const char* kVorunRoom = "graphics\\Interface\\inn_vorun\\TavernMain.bmp";
inline constexpr int kQuestKinds = 13;

// A frame series: a printf pattern of the frame number, first..last.
struct Series {
    const char* pattern;
    int first, last;
    int x, y;            // where the room draws it, from the panel's top-left
    int width, height;   // the kit's size for it
};
// Human: candle, cauldron, breath, drink.
inline constexpr Series kCandle{"graphics\\interface\\inn\\candle\\t%.4d.bmp", 0, 9, 0, 48, 40, 72};
inline constexpr Series kCauldron{"graphics\\interface\\inn\\cauldron\\t%.4d.bmp", 0, 20, 260, 160, 56, 64};
inline constexpr Series kBreath{"graphics\\interface\\inn\\tender\\breath\\br%.4d.bmp", 1, 24, 80, 152, 96, 120};
inline constexpr Series kDrink{"graphics\\interface\\inn\\tender\\drink\\dr%.4d.bmp", 1, 40, 80, 152, 96, 120};
// Druid: water drop, taverner 1 and 2.
inline constexpr Series kWaterDrop{"graphics\\interface\\inn_druid\\waterdrop\\d%04d.bmp", 0, 9, 168, 144, 16, 48};
inline constexpr Series kDruidTaverner1{"graphics\\interface\\inn_druid\\taverner\\a1%04d.bmp", 0, 39, 40, 128, 120, 136};
inline constexpr Series kDruidTaverner2{"graphics\\interface\\inn_druid\\taverner\\a2%04d.bmp", 0, 29, 40, 128, 120, 136};
inline constexpr int kDruidStillX = 104, kDruidStillY = 152, kDruidStillW = 64, kDruidStillH = 104;
// Vorun: taverner 1 to 5.
inline constexpr Series kVorunTaverner[5] = {
    {"graphics\\interface\\inn_vorun\\taverner\\a1%04d.bmp", 0, 14, 72, 88, 120, 136},
    {"graphics\\interface\\inn_vorun\\taverner\\a2%04d.bmp", 0, 24, 72, 88, 120, 136},
    {"graphics\\interface\\inn_vorun\\taverner\\a3%04d.bmp", 0, 2, 112, 112, 64, 96},
    {"graphics\\interface\\inn_vorun\\taverner\\a4%04d.bmp", 0, 6, 200, 136, 64, 96},
    {"graphics\\interface\\inn_vorun\\taverner\\a5%04d.bmp", 0, 28, 88, 84, 112, 140},
};
std::vector<std::string> SeriesNames(const Series& s);
}  // namespace inn_art

class CInnTalkPanel : public CVisualObject {
public:
    static constexpr int kButtons = 3;
    static constexpr int kTakeLine = 258, kReturnLine = 259, kAskLine = 242, kFirstLine = 243, kLeaveLine = 232;
    static constexpr int kChooseLine = 351, kDescribeLine = 352, kRewardChooseLine = 356, kRewardDescribeLine = 357;
    static const std::array<CRect, kButtons> kButtonRects;  // in the inn screen's frame

    CInnTalkPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CInnScreen* owner);
    ~CInnTalkPanel() override;

    const char* GetText() override { return nullptr; }
    void Draw() override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;

    void Init();
    void LoadArt();
    void FreeArt();
    void ResetPress() { m_pressed = m_highlighted = -1; }
    int ButtonAt(int32_t x, int32_t y) const;
    void TrackPointer(uint32_t keys, int32_t x, int32_t y);
    void UpdateCaptions();
    // The text key of button 1 on the network selection ("" for none).
    std::string NetworkDescriptionKey() const;

    const std::string& Caption(int i) const { return m_captions[size_t(i)]; }
    int Pressed() const { return m_pressed; }
    int Highlighted() const { return m_highlighted; }

private:
    void Carry(int button);

    CInnScreen* m_owner;
    std::array<std::string, kButtons> m_captions;
    std::array<CBmp64k*, kButtons> m_pressedArt{};
    std::array<CBmp64k*, kButtons> m_releasedArt{};
    CBmp64k* m_area = nullptr;
    int m_pressed = -1;
    int m_highlighted = -1;
};

class CInnHirePanel : public CVisualObject {
public:
    static constexpr int kColumns = 6, kRows = 3, kCells = kColumns * kRows;
    static constexpr int kRewardCells = 9;
    static constexpr uint32_t kFigureStepMs = 125;
    static constexpr int kTakenLine = 257, kChosenQuestLine = 344, kChosenRewardLine = 355;
    static constexpr int kAllyLine = 358, kExperienceLine = 46, kMoneyLine = 74;
    static constexpr uint16_t kMoneyCode = 0xFFFF, kExperienceCode = 0xFFFE, kAllyCode = 0xFFFD;
    static constexpr uint16_t kLastItemCode = 65520;  // the codes above it mark rewards that are no item

    CInnHirePanel(int32_t id, const CRect& rect, CInnScreen* owner);
    ~CInnHirePanel() override;

    const char* GetText() override;
    void Draw() override;
    int OnMouseMove(uint32_t, int32_t, int32_t) override { return 0; }
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;

    virtual void LoadFigures();
    virtual void FreeFigures();
    virtual void LoadArt();
    virtual void FreeArt();
    // The human innkeeper's four series; the druid and vorun forms load their own.
    virtual void LoadSequences();
    virtual void FreeSequences();

    // In the inn screen's frame.
    static CRect FigureCell(int i);
    static CRect RewardCell(int i);
    // The talk-list index, quest id or reward index under a display point; -1 none.
    int EntryAt(int32_t x, int32_t y) const;
    // The quests of the owner's list in iteration order.
    std::vector<Quest*> OfferedQuests() const;

    uint32_t FigureFrame(int entry) const;
    CA16* FigureSet(int entry) const;
    bool HasArt() const { return m_background != nullptr; }
    // The class timing starts again at the next draw (tests).
    static void ResetClassTiming();
    // The human innkeeper: 0 idle, 1 drinking, 2 breathing.
    static int HumanState();

protected:
    // Steps 1 to 7 of the draw: the room and its innkeeper.
    virtual void DrawRoom(int px, int py);
    void DrawFigures(int ox, int oy);
    void DrawNetworkOffers(int ox, int oy);
    void DrawBorders(int ox, int oy);
    void LoadCommonArt(const char* room);

    CInnScreen* m_owner;
    std::vector<CA16*> m_rewardPictures;
    std::vector<CA16*> m_questSets;
    std::vector<CA16*> m_npcSets;
    std::vector<uint32_t> m_questFrames;
    std::vector<uint32_t> m_npcFrames;
    CBmp64k* m_questBack = nullptr;
    CBmp64k* m_talkBack = nullptr;
    CBmp64k* m_background = nullptr;
    CPictureSequence m_candle, m_cauldron, m_breath, m_drink;
    CBmp64k* m_leftUpper = nullptr;
    CBmp64k* m_leftLower = nullptr;
    CBmp64k* m_rightUpper = nullptr;
    std::array<CBmp64k*, inn_art::kQuestKinds> m_questKinds{};
    bool m_questKindsLoaded = false;
};

class CDruidInnHirePanel : public CInnHirePanel {
public:
    CDruidInnHirePanel(int32_t id, const CRect& rect, CInnScreen* owner);
    ~CDruidInnHirePanel() override;
    void Draw() override;
    void LoadArt() override;
    void FreeArt() override;
    void LoadSequences() override;
    void FreeSequences() override;
    // -1 rest, 1 and 2 the two animations, 3 and 4 the still picture.
    static int State();

protected:
    void DrawRoom(int px, int py) override;

private:
    CBmp64k* m_still = nullptr;
    CPictureSequence m_waterDrop, m_taverner1, m_taverner2;
    uint32_t m_birdClock = 0, m_birdPause = 0;
};

class CVorunInnHirePanel : public CInnHirePanel {
public:
    static constexpr int kScriptSteps = 95;
    CVorunInnHirePanel(int32_t id, const CRect& rect, CInnScreen* owner);
    ~CVorunInnHirePanel() override;
    void LoadSequences() override;
    void FreeSequences() override;
    void LoadArt() override;
    // State 5's frame script: 95 steps, then -1.
    static const std::vector<int>& Script();
    // -1 between animations, else 1..5.
    static int State();

protected:
    void DrawRoom(int px, int py) override;

private:
    std::array<CPictureSequence, 5> m_taverner;
    int32_t m_scriptPosition = 0;
    uint32_t m_dishClock = 0, m_dishPause = 0, m_voiceClock = 0, m_voicePause = 0;
};

class CInnStatsPanel : public CVisualObject {
public:
    static constexpr int kPortraitW = 160, kPortraitH = 240;
    static constexpr int kNoEntryLine1 = 47, kNoEntryLine2 = 48, kQuestTextLine = 284, kRegionLine = 317;

    CInnStatsPanel(int32_t id, const CRect& rect, CInnScreen* owner);
    ~CInnStatsPanel() override;

    const char* GetText() override;
    void Draw() override;
    int OnLButtonDown(uint32_t, int32_t, int32_t) override { return 0; }

    void Layout();
    void LoadArt();
    void FreeArt();
    void SelectEntry(int32_t i);
    void DrawEntry(CUnit* figure);

    // The network quest's target name, region, place and description.
    struct QuestText {
        std::string target, region, place, description;
        std::string picture;  // an info-window picture name, "" for none
    };
    QuestText DescribeQuest(const Quest& quest) const;
    const std::string& PictureName() const { return m_pictureName; }
    int PortraitLoads() const { return m_portraitLoads; }
    CBmp256* Mask() const { return m_mask.get(); }

private:
    void UpdatePortrait(CUnit& unit);
    void LoadInfoPicture(const std::string& name);
    void ComposePortrait(CUnit& unit, const std::string& path);

    CInnScreen* m_owner;
    std::string m_pictureName;
    std::unique_ptr<CBmp64k> m_portrait;
    std::unique_ptr<CBmp256> m_mask;
    CBmp64k* m_statsBack = nullptr;
    CBmp64k* m_pictureBack = nullptr;
    int m_portraitLoads = 0;
    std::string m_hint;
};
