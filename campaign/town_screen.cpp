/*
 * Runs an animated town screen in which a mask picture turns the pointer position into a hot spot
 * code, and that code picks the highlight, animation, sound, hint and click target. Show loads art
 * and sounds, seeds the timers and marks the screen shown; Close undoes this. Draw moves the
 * animations on only when the step clock says so, then paints from back to front, so their speed
 * does not follow the redraw rate. A trigger sets a bit in m_nAnimFlags, and a one-shot animation
 * clears its bit after its last frame. The step clock, bird pause and star counter live outside
 * the object and carry over between towns.
 */
#include "campaign/town_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "campaign/campaign_helpers.h"
#include "campaign/party_list.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/sound.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/res_file.h"
#include "resources/text_table.h"
#include "shell/core/scenario_functions.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/mission_text.h"
#include "ui/toolkit/text_dialog.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"

namespace {

// StepDue needs more than this gap, so a step comes after 68 ms at the earliest, a little under 15
// steps a second.
constexpr uint32_t kHumanStepMs = 67;
const CRect kTipsRect{328, 0, 640, 200};

// The position in this table is the slot number in m_sounds, so the order must match the slot
// constants. LoadSounds skips a null entry. The gate and guard sounds are loaded just before they
// play, in StepGate and StepGuards.
constexpr const char* kSoundFiles[CTownScreen::kSounds] = {
    "SFX\\Town\\Crowd.wav",  nullptr, nullptr, "SFX\\Town\\Birds1.wav", "SFX\\Town\\Birds2.wav",
    "SFX\\Town\\Flugel.wav", "SFX\\Town\\Flag.wav", "SFX\\Town\\Point.wav", "SFX\\Town\\Shop\\enter.wav",
    "SFX\\Town\\School\\Point.wav", "SFX\\Town\\Stars.wav", "SFX\\Town\\Horse2.wav", "SFX\\Town\\Horse3.wav",
    "SFX\\Town\\Horse1.wav"};

// The clocks every town shares: the animation step and the human town's
// pause before the next bird flight, both set on the first draw.
bool g_stepClockStarted = false;
uint32_t g_stepClock = 0;
uint32_t g_humanBirdPause = 0;
// Counts the triggered steps on which StepStars has no frame left to show. It outlives a visit,
// and only a count of ten or ResetClassClocks sets it back to 0.
int g_starsCounter = 0;

// Called after each picture load, so the pointer is updated during a long run of loads and not
// only at its end.
void KeepPointerMoving() { g_mousePointer.Update(); }

template <typename T>
void Free(T*& p) {
    // Nulling the pointer makes a second call harmless. That matters because LoadArt, Close,
    // OnCreate and the destructor all free the same members.
    delete p;
    p = nullptr;
}

// The caller owns the returned set and has to release it with Free.
CA16* LoadSet(const std::string& name) {
    auto* set = new CA16(name.c_str());
    set->BuildPalette(16, 4, false);
    KeepPointerMoving();
    return set;
}

CBmp64k* LoadPicture(const std::string& name) {
    auto* picture = new CBmp64k(name.c_str());
    KeepPointerMoving();
    return picture;
}

// The format must hold exactly one integer field. snprintf cuts a result longer than 159
// characters instead of running past the buffer.
std::string Format(const char* format, int a) {
    char name[160];
    std::snprintf(name, sizeof name, format, a);
    return name;
}

std::string Format(const char* format, int a, int b) {
    char name[160];
    std::snprintf(name, sizeof name, format, a, b);
    return name;
}

// A missing set or a frame out of range draws nothing, so callers can pass the idle frame -1 or a
// set that was not loaded.
void DrawSet(CA16* set, int frame, int x, int y) {
    if (set && frame >= 0 && frame < set->GetFrameCount()) set->Draw(x, y, frame, 0, false);
}

void DrawPicture(CGameBitmap* picture, int x, int y) {
    if (picture) picture->Draw(x, y, 0, 0, false);
}

// A missing set counts as 0 frames, which lets the Step methods end or skip its animation without
// a null check of their own.
int FrameCount(const CGameBitmap* set) { return set ? set->GetFrameCount() : 0; }

void DefaultTextWindow(const char* key) {
    if (CGameView* view = UiMainWindow().GetPanels().view) view->ShowTextWindow(key);
}

}  // namespace

// While this is null, ScenarioVar answers 0 for any index, and the town then treats its gate as
// closed.
const shell::ScenarioFunctions* CTownScreen::s_scenario = nullptr;
CTownScreen::TextWindowFn CTownScreen::s_textWindow = &DefaultTextWindow;

CTownScreen::CTownScreen() { OnCreate(); }
CTownScreen::CTownScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) { OnCreate(); }
CTownScreen::CTownScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CTownScreen(id, CRect{left, top, right, bottom}) {}

CTownScreen::~CTownScreen() {
    // The styles free their own art in their destructors; what is left is the base's.
    CTownScreen::FreeArt();
    CTownScreen::FreeSounds();
    DeleteTips();
}

// Makes the next StepDue call start the clock afresh and draw a new bird pause, as on the first
// town.
void CTownScreen::ResetClassClocks() {
    g_stepClockStarted = false;
    g_starsCounter = 0;
    ResetTownStylePauses();
}

void CTownScreen::OnCreate() {
    // Named with the class because a derived town's part does not exist yet while this constructor
    // code runs. Art and sounds are loaded later, by BeginShow.
    CTownScreen::FreeArt();
    CTownScreen::FreeSounds();
    m_nShopLatch = m_nSecondLatch = 0;
    m_nHotSpot = kNone;
    m_nAnimFlags = 0;
    m_bShown = 0;
    if (!FindChild(kButtonId)) {
        // Holds the keyboard focus and draws nothing: an empty button would still paint its corner.
        auto* button = new CPushButton(kButtonId, CRect{0, 0, 0, 0}, nullptr, nullptr, 0, int32_t(platform::UM_OK), 0, nullptr);
        button->ModifyFlags(VOF_HIDDEN, 1);
        AddChild(button);
    }
}

int32_t CTownScreen::ScenarioVar(int32_t index) const {
    return s_scenario && s_scenario->ScenarioGetVar ? s_scenario->ScenarioGetVar(index) : 0;
}

void CTownScreen::OpenTextWindow(const char* key) {
    if (s_textWindow) s_textWindow(key);
}

void CTownScreen::TalkTo(const char* keyFormat) const { OpenTextWindow(Format(keyFormat, ScenarioVar(kChapterVar)).c_str()); }

void CTownScreen::PlaySlot(CSoundEffect** slot) { UiSoundPlay(slot); }

// TrackPointer runs on each mouse move and each step, so without the latch the sound would restart
// all the time. It plays once, then stays quiet until the latch is set back to 0 when the pointer
// goes elsewhere.
void CTownScreen::Latch(int& latch, std::initializer_list<CSoundEffect**> stop, CSoundEffect** play) {
    if (latch) return;
    for (CSoundEffect** slot : stop) UiSoundStop(slot);
    if (play) PlaySlot(play);
    latch = 1;
}

void CTownScreen::LoadSlot(CSoundEffect** slot, const char* name) { UiSoundLoad(slot, name); }

// A negative k means the format takes only the picture number; otherwise it takes k and then the
// number. Loading stops at the first file that does not open: asked for 0 to 9 with only 0 to 3
// present, it appends four pictures. The series can therefore be shorter than asked, and callers
// must go by its size.
void CTownScreen::LoadSeries(std::vector<CBmp64k*>& into, const char* format, int first, int last, int k) {
    for (int n = first; n <= last; ++n) {
        const std::string name = k < 0 ? Format(format, n) : Format(format, k, n);
        CResFile probe;
        if (!probe.Open(name.c_str(), CFile::modeRead)) break;
        probe.Close();
        into.push_back(new CBmp64k(name.c_str()));
        KeepPointerMoving();
    }
}

void CTownScreen::FreeSeries(std::vector<CBmp64k*>& series) {
    for (CBmp64k*& p : series) Free(p);
    series.clear();
}

void CTownScreen::LoadMask(const char* name) {
    Free(m_pMask);
    m_pMask = new CBmp256(name);
    KeepPointerMoving();
    // Bytes are read at 640 a row: a mask of another size would be read past its end.
    if (m_pMask->GetFrameWidth(0) != kWidth || m_pMask->GetFrameHeight(0) != kHeight || !m_pMask->GetBits()) {
        // The sizes in the message are read from the mask, so it has to be built before the mask
        // is freed.
        platform::LogWarning(std::string(name) + ": the mask is " + std::to_string(m_pMask->GetFrameWidth(0)) + "x" +
                             std::to_string(m_pMask->GetFrameHeight(0)) + ", not 640x480; the town has no hot spots");
        Free(m_pMask);
    }
}

void CTownScreen::FreeCommonArt() {
    Free(m_pBackground);
    Free(m_pMask);
    Free(m_pTavernHighlight);
    Free(m_pShopHighlight);
}

// The dialog leaves the child list before it is deleted, or the list would keep a dangling
// pointer. With no tips open this does nothing.
void CTownScreen::DeleteTips() {
    if (!m_pTips) return;
    RemoveChild(m_pTips);
    Free(m_pTips);
}

// Fills x and y even when it returns false. StepGate relies on that: it ignores the result and
// lets HotSpotAt reject a point off the screen.
bool CTownScreen::PointerOnScreen(int32_t& x, int32_t& y) const {
    x = g_mousePointer.GetX();
    y = g_mousePointer.GetY();
    return ScreenRect().Contains(x, y);
}

// The first call only starts the clock, so it returns false.
bool CTownScreen::StepDue(uint32_t now, uint32_t periodMs) {
    if (!g_stepClockStarted) {
        g_stepClockStarted = true;
        g_stepClock = now;
        g_humanBirdPause = uint32_t(RandomIndex(2000) + 1000);
    }
    // Unsigned subtraction stays right when the millisecond counter wraps. With a period of 67, a
    // gap of 67 is not yet due and 68 is. The clock then restarts from now, so a 300 ms stall
    // gives one step and no burst of catching up.
    if (now - g_stepClock <= periodMs) return false;
    g_stepClock = now;
    return true;
}

// Returns kNone without a mask, outside the screen, or for a byte not in kMaskCodes. The mask
// holds one byte per pixel: a point 10 right and 2 down from the corner reads byte 2 * 640 + 10 =
// 1290.
int32_t CTownScreen::HotSpotAt(int32_t x, int32_t y) const {
    const CRect r = ScreenRect();
    if (!m_pMask || !r.Contains(x, y)) return kNone;
    const int32_t dx = x - r.left, dy = y - r.top;
    if (dx >= kWidth || dy >= kHeight) return kNone;
    const uint8_t byte = m_pMask->GetBits()[size_t(dx) + size_t(kWidth) * size_t(dy)];
    for (const MaskCode& m : kMaskCodes)
        if (m.byte == byte) return m.code;
    return kNone;
}

// Looks the pointer up in the mask afresh, since m_nHotSpot may be as old as the last step or
// mouse move.
const char* CTownScreen::GetText() {
    if (!m_bShown) return nullptr;
    switch (HotSpotAt(g_mousePointer.GetX(), g_mousePointer.GetY())) {
        case kShop: return g_mainText.GetLine(kHintShop);
        case kSchool: return g_mainText.GetLine(kHintSchool);
        case kMenu: return g_mainText.GetLine(kHintMenu);
        case kTavern: return g_mainText.GetLine(kHintTavern);
        case kGate: return g_mainText.GetLine(kHintGate);
        default: return nullptr;
    }
}

// ---- visit ---------------------------------------------------------------

void CTownScreen::BeginShow(int tipsNumber) {
    // Hints stay off while art and sounds are swapped; Show turns them on again as its last act.
    g_mousePointer.DisableHints();
    LoadArt();
    LoadSounds();
    m_nAnimFlags = 0;
    m_nGateLatch = 0;
    m_nGuardsRaised = 0;
    DeleteTips();
    if (g_tipsMode) {
        std::string text;
        ReadTipsSection(tipsNumber, text);
        m_pTips = new CTextDialog(kTipsId, kTipsRect, text.c_str());
        AddChild(m_pTips);
    }
}

void CTownScreen::EndShow() {
    m_nHotSpot = kNone;
    LockBackBuffer();
    FillRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, 0);
    UnlockBackBuffer();
    PresentScreen();
    CDialogScreen::Show();
    // Draw returns at once while this is 0, so it has to be set before Update.
    m_bShown = 1;
    Update();
}

void CTownScreen::Show() {
    BeginShow(1);
    const uint32_t now = platform::TimeMs();
    m_nBirdClock = now;
    // The guards start on their last frame, the one they rest on when the pointer is not at a
    // closed gate. The max keeps the frame at 0 if the set is missing.
    m_nGuardsFrame = std::max(0, FrameCount(m_pGuards) - 1);
    m_nGuardsDirection = 0;
    m_nAnimFlags |= kAnimDervish;
    m_nDervishFrame = 0;
    m_nWomanClock = now;
    m_nWomanPause = uint32_t(RandomIndex(2000) + 2000);
    m_pWoman = m_womanSets.empty() ? nullptr : m_womanSets[0];
    // Frame -1 means idle: StepWoman leaves it alone and Draw shows frame 0 until RunTimers starts
    // an animation. The horse works the same way.
    m_nWomanFrame = -1;
    m_nHorseClock = now;
    m_nHorsePause = uint32_t(RandomIndex(2000) + 2000);
    m_pHorse = m_horseSets.empty() ? nullptr : m_horseSets[0];
    m_nHorseAnimation = 0;
    m_nHorseFrame = -1;
    EndShow();
    StartAmbience();
    g_mousePointer.EnableHints();
}

void CTownScreen::Close(int32_t result) {
    // Cleared before the art goes, so that Draw and the frame tick no longer act on a town that is
    // being taken down.
    m_bShown = 0;
    DeleteTips();
    FreeArt();
    FreeSounds();
    CDialogScreen::Close(result);
}

// Naming the class sends the message to this version of OnMessage even if a derived town overrides
// it.
void CTownScreen::Leave() { CTownScreen::OnMessage(platform::UM_OK, 0, 0); }

int CTownScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case platform::UM_FRAME:
            // Ticks are ignored while any screen flag of the main window is set, and the
            // animations do not advance from them.
            if (m_bShown && UiMainWindow().GetScreenFlags() == 0) Update();
            break;
        case platform::WM_KEYDOWN:
            // Return and cancel end here, and OnKeyDown does the same for Return and Escape, so
            // the dialog base gets no chance to act on them.
            if (wParam == platform::VK_RETURN) return 1;
            break;
        case platform::UM_CANCEL: return 1;
        case platform::UM_TOGGLE_TIP: DeleteTips(); break;
        default: break;
    }
    return CDialogScreen::OnMessage(msg, wParam, lParam);
}

int CTownScreen::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    TrackPointer(x, y);
    return 0;
}

int CTownScreen::OnKeyDown(uint32_t key) {
    if (key == platform::VK_RETURN || key == platform::VK_ESCAPE) return 1;
    return CDialogScreen::OnKeyDown(key);
}

// Shop, tavern and open gate leave the town first and then ask for the next screen. The menu is
// requested without leaving, and a closed gate only opens a text window. The school has no action
// here.
int CTownScreen::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    IUiMainWindow& w = UiMainWindow();
    switch (HotSpotAt(x, y)) {
        case kShop:
            Leave();
            w.PostMessage(platform::UM_SHOW_SHOP, 0, 0);
            break;
        case kTavern:
            Leave();
            w.PostMessage(platform::UM_SHOW_INN, 0, 0);
            break;
        case kGate:
            if (ScenarioVar(kGateOpenVar) == 0) {
                OpenTextWindow("gateguard");
            } else {
                Leave();
                w.PostMessage(platform::UM_TO_GLOBAL_MAP, 0, 0);
            }
            break;
        case kMenu: w.PostMessage(platform::UM_FILE_MENU, 0, 0); break;
        default: break;
    }
    return 1;
}

// ---- art and sounds ------------------------------------------------------

void CTownScreen::LoadSounds() {
    FreeSounds();
    for (int i = 0; i < kSounds; ++i)
        if (kSoundFiles[i]) LoadSlot(&m_sounds[size_t(i)], kSoundFiles[i]);
}

void CTownScreen::FreeSounds() {
    FreeSlots(m_sounds.data(), m_sounds.size());
}

// A sound is stopped before it is freed. Empty slots are passed on too, so the whole array can be
// handed over, including gate and guard slots that may not have been loaded.
void CTownScreen::FreeSlots(CSoundEffect** slots, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        UiSoundStop(&slots[i]);
        UiSoundFree(&slots[i]);
    }
}

void CTownScreen::StartAmbience() { PlaySoundOnce(&m_sounds[kCrowd]); }

void CTownScreen::LoadArt() {
    // Frees first, so showing the town again without closing it does not leak the earlier set.
    FreeArt();
    LoadMask(kMask);
    m_pBackground = LoadPicture(kMain);
    m_pTavernHighlight = LoadPicture(kTavernHighlight);
    m_pSchoolHighlight = LoadPicture(kSchoolHighlight);
    m_pShopHighlight = LoadPicture(kShopHighlight);
    m_pTavernBirds = LoadSet(kTavernBirdsSet);
    for (int i = 0; i < kBannerFrames; ++i) m_bannerFrames.push_back(LoadPicture(Format(kBannerSeries, i)));
    // One loop fills two series, so the stars also get kGateFrames pictures; StepStars checks the
    // size before it indexes.
    for (int i = 0; i < kGateFrames; ++i) {
        m_gateFrames.push_back(LoadPicture(Format(kGateSeries, i)));
        m_starsFrames.push_back(LoadPicture(Format(kStarsSeries, i)));
    }
    m_pFighter = LoadSet(kFighterSet);
    m_pMage = LoadSet(kMageSet);
    m_pShopkeeper = LoadSet(kShopkeeperSet);
    for (int i = 0; i < kVaneFrames; ++i) m_vaneFrames.push_back(LoadPicture(Format(kVaneSeries, i)));
    for (int i = 0; i < kBirdSets; ++i) m_birdSets.push_back(LoadSet(Format(kBirdsSet, i + 1)));
    m_pOverlay = LoadPicture(kOverlay);
    FindOverlayPart();
    m_pGuards = LoadSet(kGuardsSet);

    // The same number picks the place and the art made for it, and file numbers start at 1: p = 2
    // uses kHorseSpots[2] and sets named with 3.
    const int p = RandomIndex(5);
    m_horseAt = kHorseSpots[p];
    for (int a = 0; a < kHorseSets; ++a) m_horseSets.push_back(LoadSet(Format(kHorseSet, p + 1, a + 1)));
    const int q = RandomIndex(4);
    m_womanAt = kWomanSpots[q];
    for (int a = 0; a < kWomanSets; ++a) m_womanSets.push_back(LoadSet(Format(kWomanSet, q + 1, a + 1)));
    // Drawn again until it differs from the woman's number, so the two do not share a spot number.
    // With q = 2 the dervish gets 0, 1 or 3.
    int r = RandomIndex(4);
    while (r == q) r = RandomIndex(4);
    m_dervishAt = kDervishSpots[r];
    m_pDervish = LoadSet(Format(kDervishSet, r + 1));

    m_nTavernBirdsFrame = 0;
    m_nBannerIndex = 0;
    // m_pBanner, m_pGate, m_pStars and m_pVane only borrow from their series, which own the
    // pictures.
    m_pBanner = m_bannerFrames[0];
    // kGateClosed is the highest gate index and 0 is fully open.
    m_nGateIndex = kGateClosed;
    m_pGate = m_gateFrames[kGateClosed];
    m_nStarsIndex = 0;
    m_pStars = m_starsFrames[0];
    m_nShopkeeperFrame = 0;
    m_nVaneIndex = 0;
    m_pVane = m_vaneFrames[0];
    m_nWomanFrame = m_nHorseFrame = m_nDervishFrame = -1;
}

// The keyed copy skips the see-through pixels anyway; only the part that
// holds others is copied, which keeps a flight's frames cheap.
void CTownScreen::FindOverlayPart() {
    m_overlayPart = {0, 0, 0, 0};
    const auto* bits = m_pOverlay ? reinterpret_cast<const uint16_t*>(m_pOverlay->GetBits()) : nullptr;
    if (!bits) return;
    const int w = m_pOverlay->GetFrameWidth(0), h = m_pOverlay->GetFrameHeight(0);
    // The box starts inside out, so the first non-zero pixel sets all four sides. Right and bottom
    // are exclusive: a single pixel at (5, 7) gives {5, 7, 6, 8}. If every pixel is zero, left
    // stays at w and right at 0, and the part stays empty.
    int left = w, right = 0, top = h, bottom = 0;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            if (bits[size_t(row) * size_t(w) + size_t(x)]) {
                const int y = h - 1 - row;  // rows are kept bottom-up
                left = std::min(left, x), right = std::max(right, x + 1);
                top = std::min(top, y), bottom = std::max(bottom, y + 1);
            }
    if (left < right) m_overlayPart = {left, top, right, bottom};
}

void CTownScreen::FreeArt() {
    FreeCommonArt();
    Free(m_pOverlay);
    Free(m_pSchoolHighlight);
    for (std::vector<CA16*>* sets : {&m_birdSets, &m_womanSets, &m_horseSets}) {
        for (CA16*& s : *sets) Free(s);
        sets->clear();
    }
    for (CA16** set : {&m_pGuards, &m_pDervish, &m_pTavernBirds, &m_pFighter, &m_pMage, &m_pShopkeeper}) Free(*set);
    // These point into the sets just freed, so they are cleared and not deleted.
    m_pWoman = m_pHorse = nullptr;
    for (std::vector<CBmp64k*>* series : {&m_bannerFrames, &m_gateFrames, &m_starsFrames, &m_vaneFrames})
        FreeSeries(*series);
    m_pBanner = m_pGate = m_pStars = m_pVane = nullptr;
}

// ---- the frame -----------------------------------------------------------

void CTownScreen::Draw() {
    if (!m_bShown) return;
    const uint32_t now = platform::TimeMs();
    if (StepDue(now, kHumanStepMs)) {
        // Tracking is repeated here because a pointer at rest sends no mouse moves, yet its hot
        // spot must keep triggering animations.
        TrackPointer(g_mousePointer.GetX(), g_mousePointer.GetY());
        // The values 95 to 99 pass, about 5 steps in 100; for the vane only 98 and 99 do. Setting
        // the bit during a run changes nothing.
        if (RandomIndex(100) > 94) m_nAnimFlags |= kAnimBanner;
        if (RandomIndex(100) > 97) m_nAnimFlags |= kAnimVane;
        StepAnimations();
    }
    RunTimers();
    // DrawBirds renews m_nBirdClock on each drawn frame of a flight, so the pause runs from the
    // end of the last flight, not from its start.
    if (now - m_nBirdClock > g_humanBirdPause && !(m_nAnimFlags & kAnimBirds))
        g_humanBirdPause = uint32_t(StartBirdFlight());

    const CRect r = ScreenRect();
    const int ox = r.left, oy = r.top;
    LockBackBuffer();
    DrawPicture(m_pBackground, ox, oy);
    // Drawn right after the background, so the highlights, gate and figures below cover the birds.
    DrawBirds(ox, oy);
    if (m_nHotSpot == kShop) DrawPicture(m_pShopHighlight, ox + kShopHighlightAt.x, oy + kShopHighlightAt.y);
    if (m_nHotSpot == kTavern) DrawPicture(m_pTavernHighlight, ox + kTavernHighlightAt.x, oy + kTavernHighlightAt.y);
    DrawSet(m_pTavernBirds, m_nTavernBirdsFrame, ox + kTavernBirdsAt.x, oy + kTavernBirdsAt.y);
    DrawPicture(m_pBanner, ox + kBannerAt.x, oy + kBannerAt.y);
    DrawPicture(m_pGate, ox + kGateAt.x, oy + kGateAt.y);
    DrawPicture(m_pStars, ox + kStarsAt.x, oy + kStarsAt.y);
    DrawSet(m_pShopkeeper, m_nShopkeeperFrame, ox + kShopkeeperAt.x, oy + kShopkeeperAt.y);
    DrawPicture(m_pVane, ox + kVaneAt.x, oy + kVaneAt.y);
    DrawSet(m_pGuards, m_nGuardsFrame, ox + kGuardsAt.x, oy + kGuardsAt.y);
    PlayHorseSounds();
    DrawSet(m_pHorse, std::max(0, m_nHorseFrame), ox + m_horseAt.x, oy + m_horseAt.y);
    DrawSet(m_pWoman, std::max(0, m_nWomanFrame), ox + m_womanAt.x, oy + m_womanAt.y);
    DrawSet(m_pDervish, m_nDervishFrame, ox + m_dervishAt.x, oy + m_dervishAt.y);
    UnlockBackBuffer();
    CDialogScreen::Draw();
}

// Each animation has its own sounding frames: animation 2 plays kHorse1 on frame 1 and kHorse2 on
// frame 14. An idle horse is silent although Draw shows its frame 0.
void CTownScreen::PlayHorseSounds() {
    const int f = m_nHorseFrame;
    if (f < 0) return;
    switch (m_nHorseAnimation) {
        case 0:
            if (f == 14) PlaySlot(&m_sounds[kHorse2]);
            break;
        case 1:
            if (f == 8 || f == 14) PlaySlot(&m_sounds[kHorse2]);
            break;
        case 2:
            if (f == 1) PlaySlot(&m_sounds[kHorse1]);
            if (f == 14) PlaySlot(&m_sounds[kHorse2]);
            break;
        default: break;
    }
}

// Starts one to three birds of one of three flocks and returns the pause before the next flight,
// 1000 to 2999 ms, which the caller has to store.
int32_t CTownScreen::StartBirdFlight() {
    m_nAnimFlags |= kAnimBirds;
    m_nFlock = RandomIndex(3);
    m_nBirdCount = RandomIndex(3) + 1;
    PlaySlot(&m_sounds[m_nBirdCount == 1 ? kBirds1 : kBirds2]);
    m_nBirdClock = platform::TimeMs();
    for (int& f : m_birdFrames) f = 0;
    return RandomIndex(2000) + 1000;
}

void CTownScreen::DrawBirds(int ox, int oy) {
    if (!(m_nAnimFlags & kAnimBirds)) return;
    int finished = 0;
    for (int b = 0; b < m_nBirdCount; ++b) {
        // Each flock owns three sets in a row: flock 2, bird 1 is index 7, loaded from the file
        // numbered 8.
        const size_t i = size_t(m_nFlock * 3 + b);
        CA16* set = i < m_birdSets.size() ? m_birdSets[i] : nullptr;
        if (set && m_birdFrames[b] < set->GetFrameCount())
            set->Draw(ox, oy, m_birdFrames[b], 0, false);
        else
            ++finished;
    }
    // Painted over the birds so that they pass behind whatever the overlay shows.
    if (m_pOverlay && m_overlayPart.right > m_overlayPart.left)
        m_pOverlay->DrawPartKeyed(ox + m_overlayPart.left, oy + m_overlayPart.top, m_overlayPart);
    if (finished == m_nBirdCount) m_nAnimFlags &= ~uint32_t(kAnimBirds);
    m_nBirdClock = platform::TimeMs();
}

void CTownScreen::TrackPointer(int32_t x, int32_t y) {
    const int32_t code = HotSpotAt(x, y);
    // The guards go forward by default; only a closed gate under the pointer turns them back.
    m_nGuardsDirection = 1;
    m_nHotSpot = code;
    switch (code) {
        case kNone:
            SelectCursorIfChanged(g_cursorDefault);
            m_nShopLatch = m_nSecondLatch = 0;
            break;
        case kShop:
            // Passes for 96 to 99, a 4 in 100 chance on each mouse move or step over the shop.
            if (std::rand() % 100 > 95 && !(m_nAnimFlags & kAnimShopkeeper)) m_nAnimFlags |= kAnimShopkeeper;
            Latch(m_nShopLatch, {&m_sounds[kSchoolPoint]}, &m_sounds[kShopEnter]);
            m_nSecondLatch = 0;
            break;
        case kSchool: break;
        case kGate:
            m_nGuardsDirection = ScenarioVar(kGateOpenVar) == 0 ? -1 : 1;
            m_nShopLatch = m_nSecondLatch = 0;
            break;
        default:
            // For the remaining codes the hot spot value is itself the animation bit, so the two
            // groups of constants must keep matching values.
            m_nAnimFlags |= uint32_t(code);
            m_nShopLatch = m_nSecondLatch = 0;
            break;
    }
}

void CTownScreen::RunTimers() {
    // Read again instead of using Draw's time, because StepWoman and StepHorse may just have set
    // their clocks a little later. Subtracting a clock of 1001 from 1000 would wrap to over four
    // billion and start a new animation at once.
    const uint32_t now = platform::TimeMs();
    if (now - m_nWomanClock > m_nWomanPause) {
        m_nWomanPause = uint32_t(RandomIndex(5000) + 2000);
        m_nWomanClock = now;
        m_nWomanFrame = 0;
        const int a = RandomIndex(2);
        m_pWoman = size_t(a) < m_womanSets.size() ? m_womanSets[size_t(a)] : nullptr;
        m_nAnimFlags |= kAnimWoman;
    }
    if (now - m_nHorseClock > m_nHorsePause) {
        m_nHorsePause = uint32_t(RandomIndex(5000) + 2000);
        m_nHorseClock = now;
        m_nHorseFrame = 0;
        m_nHorseAnimation = RandomIndex(3);
        m_pHorse = size_t(m_nHorseAnimation) < m_horseSets.size() ? m_horseSets[size_t(m_nHorseAnimation)] : nullptr;
        m_nAnimFlags |= kAnimHorse;
    }
}

void CTownScreen::StepAnimations() {
    if (m_nAnimFlags & kAnimShopkeeper) StepShopkeeper();
    if (m_nAnimFlags & kAnimTavernBirds) StepTavernBirds();
    // Gate and guards have no animation bit: they follow the pointer, so they are stepped each
    // time.
    StepGate();
    if (m_nAnimFlags & kAnimStars) StepStars();
    if (m_nAnimFlags & kAnimBanner) StepBanner();
    if (m_nAnimFlags & kAnimVane) StepVane();
    // Only the frames advance here; DrawBirds clears the bit once the whole flight has run out of
    // frames.
    if (m_nAnimFlags & kAnimBirds)
        for (int& f : m_birdFrames) ++f;
    if (m_nAnimFlags & kAnimDervish) StepDervish();
    if (m_nAnimFlags & kAnimWoman) StepWoman();
    if (m_nAnimFlags & kAnimHorse) StepHorse();
    StepGuards();
}

void CTownScreen::StepShopkeeper() {
    if (++m_nShopkeeperFrame >= FrameCount(m_pShopkeeper)) {
        m_nShopkeeperFrame = 0;
        m_nAnimFlags &= ~uint32_t(kAnimShopkeeper);
    }
}

void CTownScreen::StepTavernBirds() {
    // Frame 0 marks the start of a run, so the sound plays once per run, and the two pointer
    // sounds are cut off first.
    if (m_nTavernBirdsFrame == 0) {
        UiSoundStop(&m_sounds[kShopEnter]);
        UiSoundStop(&m_sounds[kSchoolPoint]);
        PlaySlot(&m_sounds[kPoint]);
    }
    if (++m_nTavernBirdsFrame >= FrameCount(m_pTavernBirds)) {
        m_nTavernBirdsFrame = 0;
        m_nAnimFlags &= ~uint32_t(kAnimTavernBirds);
    }
}

// With the gate allowed to open, a pointer over it moves the index one frame a step towards 0, and
// a pointer elsewhere moves it back towards kGateClosed. The latch remembers which way it last
// went, so a sound plays only on a change. Both sounds share one slot, hence the load before each
// play.
void CTownScreen::StepGate() {
    if (ScenarioVar(kGateOpenVar) == 0) {
        m_nGateIndex = kGateClosed;
    } else {
        int32_t x = 0, y = 0;
        PointerOnScreen(x, y);
        if (HotSpotAt(x, y) == kGate) {
            if (m_nGateLatch == 0) {
                LoadSlot(&m_sounds[kGateSound], "SFX\\Town\\GateUp.wav");
                PlaySlot(&m_sounds[kGateSound]);
            }
            m_nGateLatch = 1;
            m_nGateIndex = std::max(0, m_nGateIndex - 1);
        } else {
            if (m_nGateLatch == 1) {
                LoadSlot(&m_sounds[kGateSound], "SFX\\Town\\GateDn.wav");
                PlaySlot(&m_sounds[kGateSound]);
            }
            m_nGateLatch = 0;
            m_nGateIndex = std::min(kGateClosed, m_nGateIndex + 1);
        }
    }
    m_pGate = size_t(m_nGateIndex) < m_gateFrames.size() ? m_gateFrames[size_t(m_nGateIndex)] : nullptr;
}

void CTownScreen::StepStars() {
    if (m_nStarsIndex == 0) PlaySlot(&m_sounds[kStarsSound]);
    if (m_nStarsIndex + 1 < kStarsFrames) {
        ++m_nStarsIndex;
        m_pStars = size_t(m_nStarsIndex) < m_starsFrames.size() ? m_starsFrames[size_t(m_nStarsIndex)] : nullptr;
        return;
    }
    // Past the last frame the index parks here and nothing is drawn. The step that ends a run
    // counts as 1, so from a counter of 0 it takes nine more triggered steps to reach 10 and
    // rewind; the next trigger then plays the stars again.
    m_nStarsIndex = kStarsFrames;
    if (++g_starsCounter >= 10) m_nStarsIndex = g_starsCounter = 0;
    m_pStars = nullptr;
    m_nAnimFlags &= ~uint32_t(kAnimStars);
}

// The sound belongs to frame 0, the start of a run. After the last frame the index returns to 0,
// and that picture stays up until the next run.
void CTownScreen::StepBanner() {
    if (m_nBannerIndex == 0) PlaySlot(&m_sounds[kBannerSound]);
    if (++m_nBannerIndex >= kBannerFrames) {
        m_nBannerIndex = 0;
        m_nAnimFlags &= ~uint32_t(kAnimBanner);
    }
    m_pBanner = size_t(m_nBannerIndex) < m_bannerFrames.size() ? m_bannerFrames[size_t(m_nBannerIndex)] : nullptr;
}

void CTownScreen::StepVane() {
    if (m_nVaneIndex == 0) PlaySlot(&m_sounds[kVaneSound]);
    if (++m_nVaneIndex >= kVaneFrames) {
        m_nVaneIndex = 0;
        m_nAnimFlags &= ~uint32_t(kAnimVane);
    }
    m_pVane = size_t(m_nVaneIndex) < m_vaneFrames.size() ? m_vaneFrames[size_t(m_nVaneIndex)] : nullptr;
}

// Loops for the whole visit, as its bit is not cleared here. From -1 the first step gives 0; an
// empty or missing set keeps it at -1.
void CTownScreen::StepDervish() {
    const int n = FrameCount(m_pDervish);
    m_nDervishFrame = n > 0 ? (m_nDervishFrame + 1) % n : -1;
}

void CTownScreen::StepWoman() {
    if (!m_pWoman || m_nWomanFrame == -1) return;
    ++m_nWomanFrame;
    // Renewed on each step, so the pause chosen in RunTimers counts from the end of the animation
    // and cannot cut it short.
    m_nWomanClock = platform::TimeMs();
    if (m_nWomanFrame >= FrameCount(m_pWoman)) {
        m_nWomanFrame = -1;
        m_nAnimFlags &= ~uint32_t(kAnimWoman);
    }
}

void CTownScreen::StepHorse() {
    if (!m_pHorse || m_nHorseFrame == -1) return;
    ++m_nHorseFrame;
    m_nHorseClock = platform::TimeMs();
    if (m_nHorseFrame >= FrameCount(m_pHorse)) {
        m_nHorseFrame = -1;
        m_nAnimFlags &= ~uint32_t(kAnimHorse);
    }
}

// With 10 frames and direction -1 the frame runs from 9 down to 0, then hits -1 and is set back to
// 0. TrackPointer sets the direction again before the next step, so this clamp repeats while the
// pointer stays. m_nGuardsRaised keeps the last direction sounded, which stops the sound from
// being loaded again each time.
void CTownScreen::StepGuards() {
    m_nGuardsFrame += m_nGuardsDirection;
    if (m_nGuardsDirection == 1 && m_nGuardsRaised == 0) {
        LoadSlot(&m_sounds[kGuardsSound], "SFX\\Town\\Guard2.wav");
        PlaySlot(&m_sounds[kGuardsSound]);
        m_nGuardsRaised = 1;
    } else if (m_nGuardsDirection == -1 && m_nGuardsRaised == 1) {
        LoadSlot(&m_sounds[kGuardsSound], "SFX\\Town\\Guard1.wav");
        PlaySlot(&m_sounds[kGuardsSound]);
        m_nGuardsRaised = 0;
    }
    const int n = FrameCount(m_pGuards);
    if (m_nGuardsFrame < 0 || m_nGuardsFrame >= n) {
        m_nGuardsFrame = m_nGuardsFrame < 0 ? 0 : std::max(0, n - 1);
        m_nGuardsDirection = 0;
        UiSoundStop(&m_sounds[kGuardsSound]);
        UiSoundFree(&m_sounds[kGuardsSound]);
    }
}
