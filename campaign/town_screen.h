/*
 * Declares the screen class that runs a town and two subclasses that replace its view, sounds and
 * people. In those two, Show loads through BeginShow, starts the clocks and ends with EndShow;
 * from then on Draw drives everything. When StepDue allows, Draw runs TrackPointer and
 * StepAnimations, then on every call RunTimers, and then it paints. RunTimers and TrackPointer
 * raise bits in m_nAnimFlags; StepAnimations moves the raised figures on and clears a bit when its
 * run ends. The subclasses reuse base counters and clocks for their own figures, so a member's
 * name need not match what it holds there.
 */
#pragma once
// The town between missions in its three styles: one painted 640 x 480 view
// with living details, and hot spots found through an 8-bit mask of the same
// size whose bytes name the spot under the pointer. A click on the shop, the
// tavern or the gate closes the town and asks the main window for the next
// screen; townspeople answer in the game view's text window. The screen
// keeps no campaign state: it asks the campaign library for the two
// variables that change it.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "media/picture.h"
#include "ui/toolkit/dialog_screen.h"

class CA16;
class CBmp256;
class CBmp64k;
class CSoundEffect;
class CTextDialog;
namespace shell {
struct ScenarioFunctions;
}

class CTownScreen : public CDialogScreen {
public:
    static constexpr int kWidth = 640, kHeight = 480;
    static constexpr int32_t kScreenId = 1020, kTipsId = 1127, kButtonId = 4;
    // Hot-spot codes.
    enum : int32_t {
        // Needs its own case in the subclasses' TrackPointer: their default branch ORs the code
        // into m_nAnimFlags, and -1 there would raise all 32 bits at once.
        kNone = -1,
        kShop = 1,
        kTavern = 2,
        kSchool = 4,
        kGate = 8,
        kMenu = 16,
        kSpot200 = 0x200,
        kSpot400 = 0x400,
        kSpot800 = 0x800,
        kSpot1000 = 0x1000,
    };
    // The byte and the code are unrelated numbers: kGate is 0xA0 in the mask but 8 as a code, so a
    // mask pixel has to go through the table before it can be compared with a hot spot.
    struct MaskCode {
        uint8_t byte;
        int32_t code;
    };
    static constexpr MaskCode kMaskCodes[] = {{0x90, kShop},     {0x80, kTavern},   {0xC0, kSchool},
                                              {0xA0, kGate},     {0xB0, kMenu},     {0x60, kSpot200},
                                              {0x20, kSpot400},  {0x40, kSpot800},  {0x50, kSpot1000}};
    // Animation flags of the human town.
    enum : uint32_t {
        // The subclasses put their own bits into the same m_nAnimFlags, and their names hide
        // these: kAnimWoman is 0x200 here but 0x2 inside CDruidTownScreen.
        kAnimShopkeeper = 0x1,
        kAnimTavernBirds = 0x2,
        kAnimStars = 0x10,
        kAnimVane = 0x20,
        kAnimBanner = 0x40,
        kAnimBirds = 0x80,
        kAnimHorse = 0x100,
        kAnimWoman = 0x200,
        kAnimDervish = 0x400,
    };
    static constexpr int32_t kGateOpenVar = 769, kChapterVar = 768;
    // Line numbers in g_mainText, the way the vorun GetText uses them.
    static constexpr int kHintShop = 233, kHintSchool = 234, kHintMenu = 235, kHintTavern = 236, kHintGate = 237;
    // The nine gate frames have the indexes 0 to 8, so kGateClosed is the last of them. The vorun
    // gate counts the other way: it rests at 0 and climbs while the pointer is on it.
    static constexpr int kGateClosed = 8, kBannerFrames = 10, kGateFrames = 9, kStarsFrames = 9, kVaneFrames = 8;
    static constexpr int kBirdSets = 9, kHorseSets = 3, kWomanSets = 2;

    // Where the human town's art stands in the view.
    struct Spot {
        // Offsets from the view's top left corner. The subclasses' Draw adds the left and top of
        // ScreenRect, so with the view at (80, 60) a picture at {264, 264} lands on (344, 324).
        int x, y;
    };
    static constexpr Spot kShopHighlightAt{264, 264}, kTavernHighlightAt{144, 332}, kTavernBirdsAt{124, 312},
        kBannerAt{360, 232}, kGateAt{180, 148}, kStarsAt{340, 288}, kShopkeeperAt{276, 296}, kVaneAt{308, 64},
        kGuardsAt{184, 158};
    static constexpr Spot kHorseSpots[5] = {{104, 404}, {104, 404}, {256, 344}, {448, 400}, {140, 400}};
    static constexpr Spot kWomanSpots[4] = {{216, 364}, {308, 424}, {384, 424}, {580, 384}};
    static constexpr Spot kDervishSpots[4] = {{224, 364}, {324, 424}, {392, 420}, {592, 388}};

    // The subclasses declare kMask, kMain and the shop and tavern highlight names again. Static
    // members are not virtual, so each LoadArt sees the paths of its own class, and base code
    // keeps using these.
    static constexpr const char* kMask = "graphics\\interface\\town\\townmask.bmp";
    static constexpr const char* kMain = "graphics\\interface\\town\\townmain.bmp";
    static constexpr const char* kTavernHighlight = "graphics\\interface\\town\\Tavern_l.bmp";
    static constexpr const char* kSchoolHighlight = "graphics\\interface\\town\\Trener_l.bmp";
    static constexpr const char* kShopHighlight = "graphics\\interface\\town\\Shop_l.bmp";
    static constexpr const char* kOverlay = "graphics\\interface\\Town\\Town_add.bmp";
    static constexpr const char* kTavernBirdsSet = "graphics\\interface\\townbirds\\tavern\\sprites.16a";
    static constexpr const char* kFighterSet = "graphics\\interface\\townbirds\\fighter\\sprites.16a";
    static constexpr const char* kMageSet = "graphics\\interface\\townbirds\\mage\\sprites.16a";
    static constexpr const char* kShopkeeperSet = "graphics\\interface\\townbirds\\shopie\\sprites.16a";
    static constexpr const char* kGuardsSet = "graphics\\interface\\TownBirds\\Guards\\sprites.16a";
    // The number is padded to two digits: frame 3 gives V03.bmp.
    static constexpr const char* kBannerSeries = "graphics\\interface\\town\\sign\\V%.2d.bmp";
    static constexpr const char* kGateSeries = "graphics\\interface\\town\\door\\T%.2d.bmp";
    static constexpr const char* kStarsSeries = "graphics\\interface\\town\\stars\\S%.2d.bmp";
    static constexpr const char* kVaneSeries = "graphics\\interface\\town\\fluger\\F%.2d.bmp";
    static constexpr const char* kBirdsSet = "graphics\\interface\\TownBirds\\Birds%d\\sprites.16a";
    static constexpr const char* kHorseSet = "graphics\\interface\\TownBirds\\HORSE%d\\A%d\\sprites.16a";
    static constexpr const char* kWomanSet = "graphics\\interface\\TownBirds\\BABA%d\\A%d\\sprites.16a";
    static constexpr const char* kDervishSet = "graphics\\interface\\TownBirds\\DERVISH%d\\sprites.16a";

    enum Sound {
        // Indexes into m_sounds. kSounds comes last and so equals the count that sizes the array;
        // a new sound has to go before it.
        kCrowd, kGateSound, kGuardsSound, kBirds1, kBirds2, kVaneSound, kBannerSound, kPoint,
        kShopEnter, kSchoolPoint, kStarsSound, kHorse2, kHorse3, kHorse1, kSounds
    };

    CTownScreen();
    CTownScreen(int32_t id, const CRect& rect);
    CTownScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom);
    ~CTownScreen() override;

    const char* GetText() override;
    void Draw() override;
    // The druid and vorun Draw paint m_pBackground themselves, inside the same back buffer lock as
    // the figures, so this separate step has nothing to add.
    void DrawBackground(const CRect&) override {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    void OnCreate() override;
    void Show() override;
    void Close(int32_t result) override;

    virtual void LoadSounds();
    // The overrides release their own array and then call this version, because the subclasses use
    // base slots too: the vorun gate plays through m_sounds[kGateSound].
    virtual void FreeSounds();
    virtual void StartAmbience();
    int32_t HotSpotAt(int32_t x, int32_t y) const;
    virtual void TrackPointer(int32_t x, int32_t y);
    // The subclasses call this on every Draw, not once per picture step, so whatever it starts
    // must be held back by a clock, a latch or a running index.
    virtual void RunTimers();
    virtual void LoadArt();
    virtual void FreeArt();
    // In the subclasses' Draw one call means one picture forward, so the length of a run is its
    // number of frames times the step period.
    virtual void StepAnimations();
    void Leave();

    // The campaign library every town asks; the shell sets it once bound.
    static void SetScenario(const shell::ScenarioFunctions* scenario) { s_scenario = scenario; }
    // Opens the game view's text window for a key; tests put their own.
    using TextWindowFn = void (*)(const char* key);
    static void SetTextWindow(TextWindowFn fn) { s_textWindow = fn; }
    // The clocks every town shares start again at the next draw.
    static void ResetClassClocks();

    // What a test or a viewer reads.
    int32_t HotSpot() const { return m_nHotSpot; }
    uint32_t AnimationFlags() const { return m_nAnimFlags; }
    int GateIndex() const { return m_nGateIndex; }
    int GuardsFrame() const { return m_nGuardsFrame; }
    int StarsIndex() const { return m_nStarsIndex; }
    bool HasMask() const { return m_pMask != nullptr; }
    CTextDialog* TipsDialog() const { return m_pTips; }

protected:
    int32_t ScenarioVar(int32_t index) const;
    static void OpenTextWindow(const char* key);
    // Opens the talk of a townsperson: the key filled with the chapter.
    void TalkTo(const char* keyFormat) const;
    // Steps 1-4 of every style's Show: hints off, art, sounds, latches, tips.
    void BeginShow(int tipsNumber);
    // The last steps of every style's Show: black display, shown, first frame.
    void EndShow();
    // A step of every style's pictures is due: true once per period.
    static bool StepDue(uint32_t now, uint32_t periodMs);
    void PlaySlot(CSoundEffect** slot);
    // A hover sound once per stay: while the latch is clear, stops the others,
    // plays this one (none: only stops) and sets the latch.
    void Latch(int& latch, std::initializer_list<CSoundEffect**> stop, CSoundEffect** play);
    // Takes the slot's address so that its sound can be replaced while callers go on using the
    // same array place; the vorun gate loads its two door sounds into one slot in turn.
    void LoadSlot(CSoundEffect** slot, const char* name);
    static void FreeSlots(CSoundEffect** slots, size_t count);
    // Frames of a numbered series while they exist; missing ends it quietly.
    static void LoadSeries(std::vector<CBmp64k*>& into, const char* format, int first, int last, int k = -1);
    static void FreeSeries(std::vector<CBmp64k*>& series);
    // Loads the mask; one of another size than the view is refused.
    void LoadMask(const char* name);
    void FreeCommonArt();
    void DeleteTips();
    bool PointerOnScreen(int32_t& x, int32_t& y) const;

    // The subclasses create this and the mask and highlights anew in LoadArt, right after FreeArt.
    // The null defaults here are what let that first FreeArt run before anything was loaded.
    CBmp64k* m_pBackground = nullptr;
    CBmp256* m_pMask = nullptr;
    CBmp64k* m_pOverlay = nullptr;
    PictureRect m_overlayPart{0, 0, 0, 0};  // the overlay's pixels that are not see-through
    std::array<CSoundEffect*, kSounds> m_sounds{};
    // Nonzero once the shop's hover sound has played for the present stay; moving to the tavern,
    // the gate or off the spots clears it in the subclasses, so the next visit sounds again.
    int m_nShopLatch = 0;
    int m_nSecondLatch = 0;
    // The spot found by the last TrackPointer, which may be a picture step behind the pointer. The
    // subclasses' clicks and RunTimers therefore ask HotSpotAt again instead of reading this.
    int32_t m_nHotSpot = kNone;
    // The druid town times its bird calls with this clock, while the vorun town times voices 2 to
    // 4 with it and has m_nVorunBirdClock for its birds.
    uint32_t m_nBirdClock = 0;
    int m_nFlock = 0;
    int m_nBirdCount = 1;
    std::vector<CA16*> m_birdSets;
    int m_birdFrames[3] = {};
    CA16* m_pGuards = nullptr;
    int m_nGuardsFrame = 0, m_nGuardsDirection = 0, m_nGuardsRaised = 0;
    CA16* m_pWoman = nullptr;
    std::vector<CA16*> m_womanSets;
    Spot m_womanAt{0, 0};
    // In the vorun town this frame, with the woman's clock and pause below, belongs to the first
    // girl.
    int m_nWomanFrame = -1;
    uint32_t m_nWomanClock = 0, m_nWomanPause = 0;
    CA16* m_pHorse = nullptr;
    std::vector<CA16*> m_horseSets;
    Spot m_horseAt{0, 0};
    int m_nHorseFrame = -1, m_nHorseAnimation = 0;
    uint32_t m_nHorseClock = 0, m_nHorsePause = 0;
    CA16* m_pDervish = nullptr;
    Spot m_dervishAt{0, 0};
    int m_nDervishFrame = -1;
    CA16* m_pTavernBirds = nullptr;
    CBmp64k* m_pTavernHighlight = nullptr;
    // In the druid town this is the frame of the woman at the tavern.
    int m_nTavernBirdsFrame = 0;
    std::vector<CBmp64k*> m_bannerFrames;
    CBmp64k* m_pBanner = nullptr;
    int m_nBannerIndex = 0;
    std::vector<CBmp64k*> m_gateFrames;
    CBmp64k* m_pGate = nullptr;
    // The default fits the human town's frames; the vorun LoadArt sets 0, the resting end of its
    // own series.
    int m_nGateIndex = kGateClosed;
    // In the vorun town this is 1 from the first door sound, when the pointer comes onto the gate,
    // until the second, when it leaves; without it the sounds would start again at each step.
    int m_nGateLatch = 0;
    std::vector<CBmp64k*> m_starsFrames;
    CBmp64k* m_pStars = nullptr;
    int m_nStarsIndex = 0;
    CBmp64k* m_pSchoolHighlight = nullptr;
    CA16* m_pFighter = nullptr;
    // In the vorun town this is the guard's frame, the value GuardFrame returns.
    int m_nFighterCounter = 0;
    CA16* m_pMage = nullptr;
    int m_nMageCounter = 0;
    CA16* m_pShopkeeper = nullptr;
    CBmp64k* m_pShopHighlight = nullptr;
    // In the druid town this is the frame of the man at the shop.
    int m_nShopkeeperFrame = 0;
    std::vector<CBmp64k*> m_vaneFrames;
    CBmp64k* m_pVane = nullptr;
    int m_nVaneIndex = 0;
    CTextDialog* m_pTips = nullptr;
    // Which figure a bit stands for depends on the class. In the subclasses a raised bit makes
    // StepAnimations advance the figure, and the end of the run clears it.
    uint32_t m_nAnimFlags = 0;

    // Shared by all towns and held as a plain pointer, so the table passed to SetScenario must
    // stay alive for as long as a town may use it.
    static const shell::ScenarioFunctions* s_scenario;
    static TextWindowFn s_textWindow;

private:
    int32_t StartBirdFlight();
    void DrawBirds(int ox, int oy);
    void FindOverlayPart();
    void StepShopkeeper();
    void StepTavernBirds();
    void StepGate();
    void StepStars();
    void StepBanner();
    void StepVane();
    void StepDervish();
    void StepWoman();
    void StepHorse();
    void StepGuards();
    void PlayHorseSounds();
};

// The first-call pauses of the druid and vorun towns start again.
void ResetTownStylePauses();

// The druid town has a man at the shop and a woman at the tavern who greet an arriving pointer, an
// insect that comes at intervals and a lizard that moves without a break. It takes over drawing,
// timing and tracking completely, and passes on to the base class the clicks it has no answer for.
class CDruidTownScreen : public CTownScreen {
public:
    static constexpr int kTips = 11;
    // kAnimMan equals kShop and kAnimWoman equals kTavern. TrackPointer gives both spots their own
    // case, so hovering raises these bits through Greet, together with a valid animation and
    // frame.
    enum : uint32_t { kAnimMan = 0x1, kAnimWoman = 0x2, kAnimInsect = 0x80, kAnimLizard = 0x100 };
    static constexpr Spot kDruidShopHighlightAt{420, 224}, kDruidTavernHighlightAt{0, 184}, kManAt{336, 244},
        kManGreetingAt{340, 224}, kWomanAt{164, 200}, kWomanGreetingAt{152, 184}, kLizardAt{0, 300},
        kInsectAt{0, 212};
    // kSeriesFrames is an upper limit for loading, since the figures step by the size of the
    // series actually loaded. kInsectFrames is a stride as well: the insect set is read as three
    // runs of 61 pictures in a row.
    static constexpr int kSeriesFrames = 20, kInsectFrames = 61;
    static constexpr const char* kMask = "graphics\\interface\\town_druid\\townmask.bmp";
    static constexpr const char* kMain = "graphics\\interface\\town_druid\\townmain.bmp";
    static constexpr const char* kTavernHighlight = "graphics\\interface\\town_druid\\hili_tavern.bmp";
    static constexpr const char* kShopHighlight = "graphics\\interface\\town_druid\\hili_shop.bmp";
    // The first number is the animation, 1 to 3, and the second the frame: animation 2, frame 7 is
    // a20007.bmp.
    static constexpr const char* kWomanSeries = "graphics\\interface\\town_druid\\woman\\a%d%04d.bmp";
    static constexpr const char* kManSeries = "graphics\\interface\\town_druid\\man\\a%d%04d.bmp";
    static constexpr const char* kInsectSet = "graphics\\interface\\town_druid\\bug\\sprites.16a";
    static constexpr const char* kLizardSet = "graphics\\interface\\town_druid\\Lizard\\sprites.16a";
    enum DruidSound {
        // The order has to match kDruidSoundFiles, and numbered groups must stay together:
        // RunTimers adds a random offset to kBird1, kTree1 and kInsect1, and the sequence number
        // to kLizard1.
        kLizard1, kLizard2, kLizard3, kLizard4, kInsect1, kInsect2, kInsect3, kBird1, kBird2, kBird3,
        kTree1, kTree2, kTree3, kTree4, kForest, kDruid1, kDruid2, kEnter2, kEnter1, kOut, kWolf, kDruidSounds
    };
    // The lizard's sequences: frame numbers from 1, ended by -1.
    static const std::vector<int>& LizardSequence(int n);

    using CTownScreen::CTownScreen;
    ~CDruidTownScreen() override;

    void Draw() override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void Show() override;
    void LoadSounds() override;
    void FreeSounds() override;
    void StartAmbience() override;
    void TrackPointer(int32_t x, int32_t y) override;
    void RunTimers() override;
    void LoadArt() override;
    void FreeArt() override;
    void StepAnimations() override;

    int LizardSequenceNow() const { return m_nLizardSequence; }
    int LizardStep() const { return m_nLizardStep; }
    int ManAnimation() const { return m_nManAnimation; }

private:
    void StepFigure(int& frame, int& animation, const std::array<std::vector<CBmp64k*>, 3>& series, uint32_t flag);
    void Greet(int& frame, int& animation, uint32_t& clock, uint32_t flag, CSoundEffect** voice);
    void DrawFigure(const std::array<std::vector<CBmp64k*>, 3>& series, int frame, int animation, bool hovered,
                    Spot idle, Spot greeting, int ox, int oy);

    std::array<CSoundEffect*, kDruidSounds> m_druidSounds{};
    int m_nTavernLatch = 0, m_nDruidGateLatch = 0;
    // Indexes 0 and 1 are the idle animations and 2 is the greeting. The first pictures of 0 and 2
    // also serve as the still poses without and with the pointer on the figure.
    std::array<std::vector<CBmp64k*>, 3> m_womanSeries;
    // The index into m_womanSeries, or -1 while she stands still.
    int m_nWomanAnimation = -1;
    uint32_t m_nDruidWomanClock = 0, m_nDruidWomanPause = 0;
    std::array<std::vector<CBmp64k*>, 3> m_manSeries;
    int m_nManAnimation = -1;
    uint32_t m_nManClock = 0, m_nManPause = 0;
    uint32_t m_nTreeClock = 0, m_nWolfClock = 0;
    CA16* m_pInsect = nullptr;
    uint32_t m_nInsectClock = 0, m_nInsectPause = 0;
    // The kind, 0 to 2, chooses one of the three runs in the insect set; -1 means there is no
    // insect to draw.
    int m_nInsectKind = -1, m_nInsectFrame = -1;
    CA16* m_pLizard = nullptr;
    // The step is a position within the chosen sequence, not a picture number. Both are -1 between
    // sequences.
    int m_nLizardSequence = -1, m_nLizardStep = -1;
};

// The vorun town has two girls, a guard and a dervish, each started by a timer of its own, and a
// gate that follows the pointer. Nobody here greets the pointer; the townspeople react to clicks
// and show hints through GetText.
class CVorunTownScreen : public CTownScreen {
public:
    static constexpr int kTips = 12;
    // These equal the hot-spot codes of the same people: kSchool, kSpot200, kSpot400 and kSpot800.
    // A change to either set must keep TrackPointer from raising one of these bits through a mere
    // hover.
    enum : uint32_t { kAnimSecondGirl = 0x4, kAnimFirstGirl = 0x200, kAnimDervish = 0x400, kAnimGuard = 0x800 };
    static constexpr Spot kVorunShopHighlightAt{328, 256}, kVorunTavernHighlightAt{480, 196}, kFirstGirlAt{216, 284},
        kSecondGirlAt{260, 284}, kGuardAt{184, 156}, kGuardWalkAt{140, 152}, kVorunDervishAt{416, 328},
        kMainGatesAt{152, 256};
    // kGirlLast is the number of the last file, while the other three are counts.
    static constexpr int kGuardFrames = 55, kDervishFrames = 30, kGirlLast = 30, kMainGateFrames = 11;
    static constexpr int kHintFirstGirl = 359, kHintSecondGirl = 360, kHintGuard = 361, kHintDervish = 362;
    static constexpr const char* kMask = "graphics\\interface\\town_vorun\\townmask.bmp";
    static constexpr const char* kMain = "graphics\\interface\\town_vorun\\townmain.bmp";
    static constexpr const char* kTavernHighlight = "graphics\\interface\\town_vorun\\hili_tavern.bmp";
    static constexpr const char* kShopHighlight = "graphics\\interface\\town_vorun\\hili_shop.bmp";
    static constexpr const char* kDervishSeries = "graphics\\interface\\town_vorun\\dervish\\d%04d.bmp";
    static constexpr const char* kGuardSeries = "graphics\\interface\\town_vorun\\guard\\g%04d.bmp";
    static constexpr const char* kFirstGirlSeries = "graphics\\interface\\town_vorun\\girl1\\g%d%03d.bmp";
    static constexpr const char* kSecondGirlSeries = "graphics\\interface\\town_vorun\\girl2\\g%d%03d.bmp";
    static constexpr const char* kMainGatesSeries = "graphics\\interface\\town_vorun\\maingates\\m%04d.bmp";
    enum VorunSound {
        // The order has to match kVorunSoundFiles. kVoice2 to kVoice4 stand together because
        // RunTimers picks one of the three by offset; kVoice1 stands apart as the sound Show
        // starts.
        kVoice2, kVoice3, kVoice4, kBird1, kBird2, kBird3, kBird4, kVoice1, kEnter2, kEnter1, kMan,
        kSteps2, kSteps21, kSteps1, kSteps11, kSteps3, kSteps31, kVorunSounds
    };

    using CTownScreen::CTownScreen;
    ~CVorunTownScreen() override;

    const char* GetText() override;
    void Draw() override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void Show() override;
    void LoadSounds() override;
    void FreeSounds() override;
    void TrackPointer(int32_t x, int32_t y) override;
    void RunTimers() override;
    void LoadArt() override;
    void FreeArt() override;
    void StepAnimations() override;

    int GuardFrame() const { return m_nFighterCounter; }
    // Where the guard stands in the view at his present frame.
    Spot GuardSpot() const;

private:
    void StepGirl(int& frame, int& animation, const std::array<std::vector<CBmp64k*>, 2>& series, uint32_t flag);
    void StepMainGates();
    void PlayFootsteps();

    std::array<CSoundEffect*, kVorunSounds> m_vorunSounds{};
    int m_nTavernLatch = 0, m_nVorunGateLatch = 0, m_nFootstepLatch = 0;
    uint32_t m_nVorunBirdClock = 0, m_nManVoiceClock = 0;
    std::vector<CBmp64k*> m_guardFrames;
    uint32_t m_nGuardClock = 0, m_nGuardPause = 0;
    std::vector<CBmp64k*> m_dervishFrames;
    uint32_t m_nDervishClock = 0, m_nDervishPause = 0;
    // Two animations per girl; the first picture of the first one is also her still pose.
    std::array<std::vector<CBmp64k*>, 2> m_firstGirlSeries;
    int m_nFirstGirlAnimation = -1;
    std::array<std::vector<CBmp64k*>, 2> m_secondGirlSeries;
    int m_nSecondGirlAnimation = -1, m_nSecondGirlFrame = -1;
    uint32_t m_nSecondGirlClock = 0, m_nSecondGirlPause = 0;
    std::vector<CBmp64k*> m_mainGateFrames;
};
