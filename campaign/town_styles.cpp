// The druid and vorun towns: the human town's screen with their own view,
// townspeople, sounds and hot spots for people who talk by chapter.
#include <algorithm>

#include "campaign/campaign_helpers.h"
#include "campaign/party_list.h"
#include "campaign/town_screen.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/sound.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"

namespace {

// The least time between two picture steps in both towns; 30 frames therefore take about three
// seconds.
constexpr uint32_t kStyleStepMs = 100;

// Indexed by DruidSound, so an entry moved here without moving its enumerator plays the wrong
// sound.
constexpr const char* kDruidSoundFiles[CDruidTownScreen::kDruidSounds] = {
    "sfx\\town_druid\\Dlizard1.wav", "sfx\\town_druid\\Dlizard2.wav", "sfx\\town_druid\\Dlizard3.wav",
    "sfx\\town_druid\\Dlizard4.wav", "sfx\\town_druid\\Dbug1.wav",    "sfx\\town_druid\\Dbug2.wav",
    "sfx\\town_druid\\Dbug3.wav",    "sfx\\town_druid\\Dbird1.wav",   "sfx\\town_druid\\Dbird2.wav",
    "sfx\\town_druid\\Dbird3.wav",   "sfx\\town_druid\\Dtree1.wav",   "sfx\\town_druid\\Dtree2.wav",
    "sfx\\town_druid\\Dtree3.wav",   "sfx\\town_druid\\Dtree4.wav",   "sfx\\town_druid\\Dforest1.wav",
    "sfx\\town_druid\\Ddruid1.wav",  "sfx\\town_druid\\Ddruid2.wav",  "sfx\\town_druid\\Denter2.wav",
    "sfx\\town_druid\\Denter1.wav",  "sfx\\town_druid\\Dout.wav",     "sfx\\town_druid\\Dwolf1.wav"};

constexpr const char* kVorunSoundFiles[CVorunTownScreen::kVorunSounds] = {
    "sfx\\town_vorun\\Vvox2.wav",    "sfx\\town_vorun\\Vvox3.wav",    "sfx\\town_vorun\\Vvox4.wav",
    "sfx\\town_vorun\\Vbird1.wav",   "sfx\\town_vorun\\Vbird2.wav",   "sfx\\town_vorun\\Vbird3.wav",
    "sfx\\town_vorun\\Vbird4.wav",   "sfx\\town_vorun\\Vvox1.wav",    "sfx\\town_vorun\\Venter2.wav",
    "sfx\\town_vorun\\Venter1.wav",  "sfx\\town_vorun\\Vman1.wav",    "sfx\\town_vorun\\Vsteps2.wav",
    "sfx\\town_vorun\\Vsteps21.wav", "sfx\\town_vorun\\Vsteps1.wav",  "sfx\\town_vorun\\Vsteps11.wav",
    "sfx\\town_vorun\\Vsteps3.wav",  "sfx\\town_vorun\\Vsteps31.wav"};

// The first-call pauses each style keeps for the whole run.
bool g_druidPausesSet = false;
// Left at zero, these would make the first sounds due almost at once, so RunTimers fills them with
// random pauses the first time it runs.
uint32_t g_druidBirdPause = 0, g_druidTreePause = 0;
bool g_vorunPausesSet = false;
uint32_t g_vorunVoicePause = 0, g_vorunBirdPause = 0;

// Gives 2000 to 3999 ms.
uint32_t ShortPause() { return uint32_t(RandomIndex(2000) + 2000); }

// One of `choices` sounds from `first` on when the pause since the clock is
// over; a new short pause unless the period is fixed.
void SoundWhenDue(uint32_t now, uint32_t& clock, uint32_t& pause, CSoundEffect** first, int choices, bool fixed = false) {
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFF00 to
    // 0x100 it is 512. Comparing now with clock + pause would not be.
    if (now - clock <= pause) return;
    // The offset is added to the slot's address, so the choices must be neighbours in the sound
    // enum.
    UiSoundPlay(first + (choices > 1 ? RandomIndex(choices) : 0));
    if (!fixed) pause = ShortPause();
    clock = now;
}

template <typename T>
void Free(T*& p) {
    delete p;
    // Cleared so that a second FreeArt, from LoadArt or the destructor, deletes null and does
    // nothing.
    p = nullptr;
}

void DrawAt(CGameBitmap* picture, int x, int y) {
    // A frame that is missing or out of range arrives here as null and is simply not drawn.
    if (picture) picture->Draw(x, y, 0, 0, false);
}

template <size_t N>
CBmp64k* FrameOf(const std::array<std::vector<CBmp64k*>, N>& series, int animation, int frame) {
    // An animation of -1 means no run, so there is no series to look in.
    if (animation < 0 || size_t(animation) >= N) return nullptr;
    const auto& s = series[size_t(animation)];
    // The size is that of the loaded series, which may be shorter than the constants say when
    // files are missing.
    return frame >= 0 && size_t(frame) < s.size() ? s[size_t(frame)] : nullptr;
}

CBmp64k* FrameOf(const std::vector<CBmp64k*>& series, int frame) {
    return frame >= 0 && size_t(frame) < series.size() ? series[size_t(frame)] : nullptr;
}

std::vector<int> Repeat(int value, int times) { return std::vector<int>(size_t(times), value); }
std::vector<int> Range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(i);
    return out;
}
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    // The end mark that StepAnimations looks for; picture numbers start at 1, so it cannot be
    // mistaken for one.
    out.push_back(-1);
    return out;
}

}  // namespace

// Clears the flags alone; the next RunTimers of each town then draws new pauses.
void ResetTownStylePauses() { g_druidPausesSet = g_vorunPausesSet = false; }

// ---- druid town ------------------------------------------------------------

const std::vector<int>& CDruidTownScreen::LizardSequence(int n) {
    // Built once on the first call, so the returned references stay valid. A repeated number holds
    // a pose: the last sequence has 6 + 13 + 10 + 10 + 8 = 47 pictures, about 4.7 seconds at 100
    // ms a step.
    static const std::vector<int> kSequences[4] = {
        Join({{39, 40, 41, 42, 41, 40, 39, 38}}),
        Join({Range(28, 38)}),
        Join({Range(2, 7), Repeat(8, 13), Range(22, 27)}),
        Join({Range(2, 7), Repeat(8, 13), Range(9, 18), Repeat(19, 10), Range(20, 27)}),
    };
    return kSequences[std::clamp(n, 0, 3)];
}

CDruidTownScreen::~CDruidTownScreen() {
    // Done here because the base destructor can no longer reach this class's overrides or members.
    // The explicit class name shows that no further override is meant.
    CDruidTownScreen::FreeArt();
    CDruidTownScreen::FreeSounds();
}

void CDruidTownScreen::LoadSounds() {
    // Releases the sounds of the last visit before their slots are filled again.
    FreeSounds();
    for (int i = 0; i < kDruidSounds; ++i) LoadSlot(&m_druidSounds[size_t(i)], kDruidSoundFiles[i]);
    m_nShopLatch = m_nTavernLatch = m_nDruidGateLatch = 0;
}

void CDruidTownScreen::FreeSounds() {
    FreeSlots(m_druidSounds.data(), m_druidSounds.size());
    CTownScreen::FreeSounds();
}

void CDruidTownScreen::StartAmbience() { PlaySoundOnce(&m_druidSounds[kForest]); }

void CDruidTownScreen::LoadArt() {
    FreeArt();
    LoadMask(kMask);
    m_pBackground = new CBmp64k(kMain);
    m_pTavernHighlight = new CBmp64k(kTavernHighlight);
    m_pShopHighlight = new CBmp64k(kShopHighlight);
    g_mousePointer.Update();
    // Files numbered 1 to 3 go to the indexes 0 to 2, so the third series becomes animation 2, the
    // greeting.
    for (int k = 1; k <= 3; ++k) LoadSeries(m_womanSeries[size_t(k - 1)], kWomanSeries, 1, kSeriesFrames, k);
    for (int k = 1; k <= 3; ++k) LoadSeries(m_manSeries[size_t(k - 1)], kManSeries, 1, kSeriesFrames, k);
    m_pInsect = new CA16(kInsectSet);
    m_pInsect->BuildPalette(16, 4, false);
    m_pLizard = new CA16(kLizardSet);
    m_pLizard->BuildPalette(16, 4, false);
    g_mousePointer.Update();
    // -1 in the two animation members means standing still, which DrawFigure shows with a first
    // picture.
    m_nTavernBirdsFrame = m_nWomanAnimation = m_nShopkeeperFrame = m_nManAnimation = -1;
    // With no sequence chosen, the first RunTimers starts the lizard at once.
    m_nLizardSequence = m_nLizardStep = m_nInsectKind = -1;
}

void CDruidTownScreen::FreeArt() {
    FreeCommonArt();
    for (auto* all : {&m_womanSeries, &m_manSeries})
        for (auto& s : *all) FreeSeries(s);
    Free(m_pInsect);
    Free(m_pLizard);
    // The base part goes last, after this class's own series and sprite sets are gone.
    CTownScreen::FreeArt();
}

void CDruidTownScreen::Show() {
    // Loads the art and sounds and resets the counters, so the values set below must come after
    // it.
    BeginShow(kTips);
    const uint32_t now = platform::TimeMs();
    m_nManClock = now;
    m_nManPause = ShortPause();
    m_nDruidWomanClock = now;
    m_nDruidWomanPause = ShortPause();
    m_nBirdClock = m_nTreeClock = m_nWolfClock = now;
    // The first insect comes after 7000 to 11999 ms; later ones are 10000 to 19999 ms apart.
    m_nInsectPause = uint32_t(RandomIndex(5000) + 7000);
    m_nInsectClock = now;
    m_nInsectFrame = -1;
    m_nLizardStep = -1;
    // Draws the first frame and with it calls RunTimers, so all clocks must be set by now. With
    // old clock values, every timer would be due at once.
    EndShow();
    StartAmbience();
    // Hints were switched off by BeginShow and come back once the screen is up.
    g_mousePointer.EnableHints();
}

void CDruidTownScreen::DrawFigure(const std::array<std::vector<CBmp64k*>, 3>& series, int frame, int animation,
                                  bool hovered, Spot idle, Spot greeting, int ox, int oy) {
    // No run in progress: with the pointer on the figure, the first greeting picture stays up even
    // after the greeting has ended; otherwise the first idle one is shown.
    if (animation < 0) {
        if (hovered)
            DrawAt(FrameOf(series, 2, 0), ox + greeting.x, oy + greeting.y);
        else
            DrawAt(FrameOf(series, 0, 0), ox + idle.x, oy + idle.y);
        return;
    }
    // Integer division gives 0 for the idle animations 0 and 1, and 1 for the greeting. For the
    // man in animation 2 that is 336 + (340 - 336) = 340 across and 244 + (224 - 244) = 224 down.
    const int half = animation / 2;
    DrawAt(FrameOf(series, animation, frame), ox + idle.x + half * (greeting.x - idle.x),
           oy + idle.y + half * (greeting.y - idle.y));
}

void CDruidTownScreen::Draw() {
    if (!m_bShown) return;
    const uint32_t now = platform::TimeMs();
    if (StepDue(now, kStyleStepMs)) {
        // The pointer is read before the figures move, so a greeting begun now is already part of
        // this step.
        TrackPointer(g_mousePointer.GetX(), g_mousePointer.GetY());
        StepAnimations();
    }
    // Runs after the step, so a run started here shows its first picture before StepAnimations can
    // advance it.
    RunTimers();
    const CRect r = ScreenRect();
    const int ox = r.left, oy = r.top;
    LockBackBuffer();
    DrawAt(m_pBackground, ox, oy);
    // A greeting in progress keeps the highlight lit even if the pointer has already left the
    // shop.
    if (m_nHotSpot == kShop || m_nManAnimation == 2)
        DrawAt(m_pShopHighlight, ox + kDruidShopHighlightAt.x, oy + kDruidShopHighlightAt.y);
    DrawFigure(m_manSeries, m_nShopkeeperFrame, m_nManAnimation, m_nHotSpot == kShop, kManAt, kManGreetingAt, ox, oy);
    if (m_nHotSpot == kTavern || m_nWomanAnimation == 2)
        DrawAt(m_pTavernHighlight, ox + kDruidTavernHighlightAt.x, oy + kDruidTavernHighlightAt.y);
    DrawFigure(m_womanSeries, m_nTavernBirdsFrame, m_nWomanAnimation, m_nHotSpot == kTavern, kWomanAt,
               kWomanGreetingAt, ox, oy);
    if (m_pLizard && m_pLizard->GetFrameCount() > 0) {
        int frame = 0;
        if (m_nLizardSequence >= 0 && m_nLizardStep >= 0) {
            const std::vector<int>& s = LizardSequence(m_nLizardSequence);
            // Sequences count pictures from 1 and the sprite set from 0. The test for > 0 keeps
            // the end mark -1 from becoming a frame, and picture 0 stays as the fallback.
            if (size_t(m_nLizardStep) < s.size() && s[size_t(m_nLizardStep)] > 0) frame = s[size_t(m_nLizardStep)] - 1;
        }
        if (frame < m_pLizard->GetFrameCount()) m_pLizard->Draw(ox + kLizardAt.x, oy + kLizardAt.y, frame, 0, false);
    }
    if (m_pInsect && m_nInsectKind >= 0 && m_nInsectFrame >= 0) {
        // Kind 2 at frame 5 is picture 2 * 61 + 5 = 127 of the set.
        const int frame = m_nInsectKind * kInsectFrames + m_nInsectFrame;
        if (frame < m_pInsect->GetFrameCount()) m_pInsect->Draw(ox + kInsectAt.x, oy + kInsectAt.y, frame, 0, false);
    }
    UnlockBackBuffer();
    // Goes straight to the dialog base, past CTownScreen::Draw, which would bring in the human
    // town's drawing.
    CDialogScreen::Draw();
}

void CDruidTownScreen::Greet(int& frame, int& animation, uint32_t& clock, uint32_t flag, CSoundEffect** voice) {
    UiSoundStop(voice);
    // Restarts the idle timer, so the next idle move waits a full pause counted from the greeting.
    clock = platform::TimeMs();
    animation = 2;
    // StepFigure adds one before it checks, so -1 lands on picture 0. If the greeting series is
    // empty, the same call ends the run and clears the flag.
    frame = -1;
    m_nAnimFlags |= flag;
    StepFigure(frame, animation, flag == kAnimMan ? m_manSeries : m_womanSeries, flag);
    PlaySlot(voice);
}

void CDruidTownScreen::TrackPointer(int32_t x, int32_t y) {
    const int32_t code = HotSpotAt(x, y);
    const int32_t previous = m_nHotSpot;
    m_nHotSpot = code;
    switch (code) {
        case kGate:
            m_nShopLatch = m_nTavernLatch = 0;
            Latch(m_nDruidGateLatch, {&m_druidSounds[kEnter2], &m_druidSounds[kEnter1]}, &m_druidSounds[kOut]);
            break;
        case kShop:
            // Greets when the pointer arrives, not while it stays. The test for 2 also lets a
            // greeting finish if the pointer leaves and comes back meanwhile; an idle animation is
            // cut short.
            if (m_nManAnimation != 2 && previous != kShop)
                Greet(m_nShopkeeperFrame, m_nManAnimation, m_nManClock, kAnimMan, &m_druidSounds[kDruid1]);
            Latch(m_nShopLatch, {&m_druidSounds[kEnter1], &m_druidSounds[kOut]}, &m_druidSounds[kEnter2]);
            m_nTavernLatch = m_nDruidGateLatch = 0;
            break;
        case kTavern:
            if (m_nWomanAnimation != 2 && previous != kTavern)
                Greet(m_nTavernBirdsFrame, m_nWomanAnimation, m_nDruidWomanClock, kAnimWoman, &m_druidSounds[kDruid2]);
            Latch(m_nTavernLatch, {&m_druidSounds[kEnter2], &m_druidSounds[kOut]}, &m_druidSounds[kEnter1]);
            m_nShopLatch = m_nDruidGateLatch = 0;
            break;
        case kSchool:
        case kSpot200:
        // The latches stay as they are here, so passing from the shop over one of these spots and
        // back does not repeat the shop's sound.
        case kSpot1000: break;
        case kNone:
            SelectCursorIfChanged(g_cursorDefault);
            m_nShopLatch = m_nTavernLatch = m_nDruidGateLatch = 0;
            break;
        default:
            // Reached by kMenu, kSpot400 and kSpot800, whose bits belong to none of this town's
            // animations, so StepAnimations ignores them.
            m_nAnimFlags |= uint32_t(code);
            m_nShopLatch = m_nTavernLatch = m_nDruidGateLatch = 0;
            break;
    }
}

void CDruidTownScreen::RunTimers() {
    const uint32_t now = platform::TimeMs();
    int32_t x = 0, y = 0;
    PointerOnScreen(x, y);
    const int32_t code = HotSpotAt(x, y);
    // Holds references to the members, so one loop can serve the man and the woman and still write
    // to the right counters.
    struct Figure {
        uint32_t &clock, &pause;
        int &frame, &animation;
        int32_t spot;
        uint32_t flag;
        int voice;
    };
    Figure figures[] = {{m_nManClock, m_nManPause, m_nShopkeeperFrame, m_nManAnimation, kShop, kAnimMan, kDruid1},
                        {m_nDruidWomanClock, m_nDruidWomanPause, m_nTavernBirdsFrame, m_nWomanAnimation, kTavern,
                         kAnimWoman, kDruid2}};
    for (Figure& f : figures) {
        if (now - f.clock <= f.pause) continue;
        // 3500 to 8499 ms. The pause and clock are renewed even if the figure is still moving; it
        // then skips this turn and is not restarted.
        f.pause = uint32_t(RandomIndex(5000) + 3500);
        f.clock = now;
        if (f.animation >= 0) continue;
        f.frame = 0;
        // A figure under the pointer repeats its greeting, while others take one of the two idle
        // animations.
        f.animation = code == f.spot ? 2 : RandomIndex(2);
        m_nAnimFlags |= f.flag;
        UiSoundStop(&m_druidSounds[size_t(f.voice)]);
        PlaySlot(&m_druidSounds[size_t(f.voice)]);
    }
    if (!g_druidPausesSet) {
        g_druidPausesSet = true;
        g_druidBirdPause = ShortPause();
        g_druidTreePause = ShortPause();
    }
    // Not const because SoundWhenDue takes the pause by reference; the fixed argument keeps it
    // from being changed.
    static uint32_t wolfPeriod = 60000;
    SoundWhenDue(now, m_nBirdClock, g_druidBirdPause, &m_druidSounds[kBird1], 3);
    SoundWhenDue(now, m_nTreeClock, g_druidTreePause, &m_druidSounds[kTree1], 4);
    SoundWhenDue(now, m_nWolfClock, wolfPeriod, &m_druidSounds[kWolf], 1, true);
    if (now - m_nInsectClock > m_nInsectPause) {
        const int k = RandomIndex(3);
        // The same number picks both the sound and the run of pictures, so insect k always has
        // voice k.
        PlaySlot(&m_druidSounds[size_t(kInsect1 + k)]);
        m_nInsectKind = k;
        m_nAnimFlags |= kAnimInsect;
        m_nInsectPause = uint32_t(RandomIndex(10000) + 10000);
        m_nInsectClock = now;
    }
    // StepAnimations sets -1 at the end of a sequence and Draw calls this right afterwards, so the
    // next sequence begins in the same Draw.
    if (m_nLizardSequence < 0) {
        const int r = RandomIndex(15);
        // Of the values 0 to 14, the first three choose sequences 1 to 3 and the other twelve the
        // short sequence 0.
        m_nLizardSequence = r <= 2 ? r + 1 : 0;
        PlaySlot(&m_druidSounds[size_t(kLizard1 + m_nLizardSequence)]);
        m_nAnimFlags |= kAnimLizard;
        m_nLizardStep = 0;
    }
}

void CDruidTownScreen::StepFigure(int& frame, int& animation, const std::array<std::vector<CBmp64k*>, 3>& series,
                                  uint32_t flag) {
    if (animation < 0) return;
    ++frame;
    // Covers an empty series too: its size 0 ends the run on the first step. The caller's frame
    // and animation go back to rest along with the flag.
    if (size_t(frame) >= series[size_t(animation)].size()) {
        frame = 0;
        animation = -1;
        m_nAnimFlags &= ~flag;
    }
}

void CDruidTownScreen::StepAnimations() {
    if (m_nAnimFlags & kAnimMan) StepFigure(m_nShopkeeperFrame, m_nManAnimation, m_manSeries, kAnimMan);
    if (m_nAnimFlags & kAnimWoman) StepFigure(m_nTavernBirdsFrame, m_nWomanAnimation, m_womanSeries, kAnimWoman);
    if ((m_nAnimFlags & kAnimInsect) && m_nInsectKind >= 0) {
        if (++m_nInsectFrame >= kInsectFrames) {
            // Rewound here because RunTimers sets a new kind but not the frame.
            m_nInsectFrame = 0;
            m_nInsectKind = -1;
            m_nAnimFlags &= ~uint32_t(kAnimInsect);
        }
    }
    if ((m_nAnimFlags & kAnimLizard) && m_nLizardSequence >= 0) {
        const std::vector<int>& s = LizardSequence(m_nLizardSequence);
        ++m_nLizardStep;
        // Sequence 0 has eight pictures at steps 0 to 7 and meets the end mark at step 8; the size
        // test guards the read before it.
        if (size_t(m_nLizardStep) >= s.size() || s[size_t(m_nLizardStep)] == -1) {
            m_nLizardStep = m_nLizardSequence = -1;
            m_nAnimFlags &= ~uint32_t(kAnimLizard);
        }
    }
}

int CDruidTownScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    // Looks the spot up from the click's own position, since m_nHotSpot may be a step old.
    switch (HotSpotAt(x, y)) {
        // The chapter fills the %d: in chapter 2 the key is druidinnkeeper2.
        case kSpot200: TalkTo("druidinnkeeper%d"); return 1;
        case kSpot1000: TalkTo("druidshopkeeper%d"); return 1;
        case kGate:
            // This town's gate is never locked.
            Leave();
            UiMainWindow().PostMessage(platform::UM_TO_GLOBAL_MAP, 0, 0);
            return 1;
        default: return CTownScreen::OnLButtonDown(keys, x, y);
    }
}

// ---- vorun town ------------------------------------------------------------

CVorunTownScreen::~CVorunTownScreen() {
    CVorunTownScreen::FreeArt();
    CVorunTownScreen::FreeSounds();
}

void CVorunTownScreen::LoadSounds() {
    // The old objects are freed first, or every visit would leave them behind.
    FreeSounds();
    for (int i = 0; i < kVorunSounds; ++i) LoadSlot(&m_vorunSounds[size_t(i)], kVorunSoundFiles[i]);
    m_nShopLatch = m_nTavernLatch = m_nVorunGateLatch = 0;
}

void CVorunTownScreen::FreeSounds() {
    FreeSlots(m_vorunSounds.data(), m_vorunSounds.size());
    CTownScreen::FreeSounds();
}

void CVorunTownScreen::LoadArt() {
    FreeArt();
    LoadMask(kMask);
    m_pBackground = new CBmp64k(kMain);
    m_pTavernHighlight = new CBmp64k(kTavernHighlight);
    m_pShopHighlight = new CBmp64k(kShopHighlight);
    g_mousePointer.Update();
    LoadSeries(m_dervishFrames, kDervishSeries, 0, kDervishFrames - 1);
    LoadSeries(m_guardFrames, kGuardSeries, 0, kGuardFrames - 1);
    // The first series starts at file 0 and has up to 31 pictures, the second at file 1 and has up
    // to 30.
    for (int k = 1; k <= 2; ++k) LoadSeries(m_firstGirlSeries[size_t(k - 1)], kFirstGirlSeries, k - 1, kGirlLast, k);
    for (int k = 1; k <= 2; ++k) LoadSeries(m_secondGirlSeries[size_t(k - 1)], kSecondGirlSeries, k - 1, kGirlLast, k);
    LoadSeries(m_mainGateFrames, kMainGatesSeries, 0, kMainGateFrames - 1);
    // The base default of 8 would show this gate partly along its 11 frames; at rest it belongs at
    // 0.
    m_nGateIndex = 0;
    m_nFighterCounter = m_nWomanFrame = m_nFirstGirlAnimation = m_nDervishFrame = -1;
}

void CVorunTownScreen::FreeArt() {
    FreeCommonArt();
    for (std::vector<CBmp64k*>* s : {&m_guardFrames, &m_dervishFrames, &m_mainGateFrames}) FreeSeries(*s);
    for (auto* all : {&m_firstGirlSeries, &m_secondGirlSeries})
        for (auto& s : *all) FreeSeries(s);
    CTownScreen::FreeArt();
}

void CVorunTownScreen::Show() {
    BeginShow(kTips);
    const uint32_t now = platform::TimeMs();
    // The second girl's counters are not among those LoadArt resets, so they are set back here.
    m_nSecondGirlFrame = m_nSecondGirlAnimation = -1;
    m_nWomanClock = now;
    m_nWomanPause = ShortPause();
    m_nSecondGirlClock = now;
    m_nSecondGirlPause = ShortPause();
    m_nGuardClock = now;
    m_nGuardPause = ShortPause();
    m_nDervishClock = now;
    m_nDervishPause = uint32_t(RandomIndex(500) + 4000);
    m_nBirdClock = m_nVorunBirdClock = m_nManVoiceClock = now;
    EndShow();
    // Played directly because this class has no StartAmbience of its own.
    PlaySoundOnce(&m_vorunSounds[kVoice1]);
    g_mousePointer.EnableHints();
}

const char* CVorunTownScreen::GetText() {
    // No hint before the screen is shown, and none below for spots without a text.
    if (!m_bShown) return nullptr;
    switch (HotSpotAt(g_mousePointer.GetX(), g_mousePointer.GetY())) {
        case kShop: return g_mainText.GetLine(kHintShop);
        case kTavern: return g_mainText.GetLine(kHintTavern);
        case kGate: return g_mainText.GetLine(kHintGate);
        case kMenu: return g_mainText.GetLine(kHintMenu);
        case kSpot200: return g_mainText.GetLine(kHintFirstGirl);
        case kSchool: return g_mainText.GetLine(kHintSecondGirl);
        case kSpot800: return g_mainText.GetLine(kHintGuard);
        case kSpot400: return g_mainText.GetLine(kHintDervish);
        default: return nullptr;
    }
}

CTownScreen::Spot CVorunTownScreen::GuardSpot() const {
    const int f = m_nFighterCounter;
    // Frames 13 to 37 of a running walk are drawn 44 pixels further left and 4 higher than the
    // rest. Without the flag the guard stands at his post whatever the counter says.
    return (m_nAnimFlags & kAnimGuard) && f >= 13 && f <= 37 ? kGuardWalkAt : kGuardAt;
}

void CVorunTownScreen::Draw() {
    if (!m_bShown) return;
    const uint32_t now = platform::TimeMs();
    if (StepDue(now, kStyleStepMs)) {
        TrackPointer(g_mousePointer.GetX(), g_mousePointer.GetY());
        StepAnimations();
    }
    RunTimers();
    const CRect r = ScreenRect();
    const int ox = r.left, oy = r.top;
    LockBackBuffer();
    DrawAt(m_pBackground, ox, oy);
    if (m_nHotSpot == kShop) DrawAt(m_pShopHighlight, ox + kVorunShopHighlightAt.x, oy + kVorunShopHighlightAt.y);
    if (m_nHotSpot == kTavern) DrawAt(m_pTavernHighlight, ox + kVorunTavernHighlightAt.x, oy + kVorunTavernHighlightAt.y);
    // The flag decides between the running picture and the still one; the same pattern serves the
    // second girl, the guard and the dervish.
    DrawAt((m_nAnimFlags & kAnimFirstGirl) ? FrameOf(m_firstGirlSeries, m_nFirstGirlAnimation, m_nWomanFrame)
                                           : FrameOf(m_firstGirlSeries, 0, 0),
           ox + kFirstGirlAt.x, oy + kFirstGirlAt.y);
    DrawAt((m_nAnimFlags & kAnimSecondGirl) ? FrameOf(m_secondGirlSeries, m_nSecondGirlAnimation, m_nSecondGirlFrame)
                                            : FrameOf(m_secondGirlSeries, 0, 0),
           ox + kSecondGirlAt.x, oy + kSecondGirlAt.y);
    const Spot guard = GuardSpot();
    DrawAt((m_nAnimFlags & kAnimGuard) ? FrameOf(m_guardFrames, m_nFighterCounter) : FrameOf(m_guardFrames, 0),
           ox + guard.x, oy + guard.y);
    DrawAt(FrameOf(m_dervishFrames, (m_nAnimFlags & kAnimDervish) ? m_nDervishFrame : 0), ox + kVorunDervishAt.x,
           oy + kVorunDervishAt.y);
    DrawAt(FrameOf(m_mainGateFrames, m_nGateIndex), ox + kMainGatesAt.x, oy + kMainGatesAt.y);
    UnlockBackBuffer();
    CDialogScreen::Draw();
}

void CVorunTownScreen::TrackPointer(int32_t x, int32_t y) {
    const int32_t code = HotSpotAt(x, y);
    m_nHotSpot = code;
    switch (code) {
        case kGate:
            m_nShopLatch = m_nTavernLatch = 0;
            // No sound of its own here, as the door sounds come from StepMainGates; the latch just
            // silences the shop and tavern sounds.
            Latch(m_nVorunGateLatch, {&m_vorunSounds[kEnter2], &m_vorunSounds[kEnter1]}, nullptr);
            break;
        case kShop:
            Latch(m_nShopLatch, {&m_vorunSounds[kEnter1]}, &m_vorunSounds[kEnter2]);
            m_nTavernLatch = m_nVorunGateLatch = 0;
            break;
        case kTavern:
            Latch(m_nTavernLatch, {&m_vorunSounds[kEnter2]}, &m_vorunSounds[kEnter1]);
            m_nShopLatch = m_nVorunGateLatch = 0;
            break;
        case kSchool:
        case kSpot200:
        case kSpot400:
        // These four codes equal this town's animation flags. In the default branch a hover would
        // raise a flag without the timer's frame and animation behind it.
        case kSpot800: break;
        case kNone:
            SelectCursorIfChanged(g_cursorDefault);
            m_nShopLatch = m_nTavernLatch = m_nVorunGateLatch = 0;
            break;
        default:
            m_nAnimFlags |= uint32_t(code);
            m_nShopLatch = m_nTavernLatch = m_nVorunGateLatch = 0;
            break;
    }
}

void CVorunTownScreen::RunTimers() {
    const uint32_t now = platform::TimeMs();
    // The timers below restart a figure without asking whether it is still moving. The pauses
    // allow for that: 30 dervish frames at 100 ms take 3000 ms against at least 3700, and 55 guard
    // frames 5500 against at least 7500. Longer series or slower steps need longer pauses.
    if (now - m_nDervishClock > m_nDervishPause) {
        m_nDervishPause = uint32_t(RandomIndex(500) + 3700);
        m_nDervishClock = now;
        m_nDervishFrame = 0;
        m_nAnimFlags |= kAnimDervish;
    }
    if (now - m_nWomanClock > m_nWomanPause) {
        m_nWomanPause = uint32_t(RandomIndex(5000) + 3500);
        m_nWomanClock = now;
        m_nWomanFrame = 0;
        m_nFirstGirlAnimation = RandomIndex(2);
        m_nAnimFlags |= kAnimFirstGirl;
    }
    if (now - m_nSecondGirlClock > m_nSecondGirlPause) {
        m_nSecondGirlPause = uint32_t(RandomIndex(5000) + 3500);
        m_nSecondGirlClock = now;
        m_nSecondGirlFrame = 0;
        m_nSecondGirlAnimation = RandomIndex(2);
        m_nAnimFlags |= kAnimSecondGirl;
    }
    if (now - m_nGuardClock > m_nGuardPause) {
        m_nGuardPause = uint32_t(RandomIndex(5000) + 7500);
        m_nGuardClock = now;
        m_nFighterCounter = 0;
        m_nAnimFlags |= kAnimGuard;
    }
    if (!g_vorunPausesSet) {
        g_vorunPausesSet = true;
        g_vorunVoicePause = ShortPause();
        g_vorunBirdPause = ShortPause();
    }
    static uint32_t manPeriod = 45000;
    // Voices 2-4: the first voice is the ambience.
    SoundWhenDue(now, m_nBirdClock, g_vorunVoicePause, &m_vorunSounds[kVoice2], 3);
    SoundWhenDue(now, m_nVorunBirdClock, g_vorunBirdPause, &m_vorunSounds[kBird1], 4);
    SoundWhenDue(now, m_nManVoiceClock, manPeriod, &m_vorunSounds[kMan], 1, true);
    // Called on each Draw while he walks, which can be many times per picture, so PlayFootsteps
    // keeps its own latch.
    if (m_nAnimFlags & kAnimGuard) PlayFootsteps();
}

void CVorunTownScreen::PlayFootsteps() {
    int pair = -1;
    switch (m_nFighterCounter) {
        // The frames on which a foot lands. No two are neighbours, so a frame without a sound lies
        // between them and reopens the latch: 21 plays, 22 clears, 23 plays.
        case 5: case 13: case 21: case 47: pair = 0; break;
        case 9: case 17: case 23: case 51: pair = 1; break;
        case 31: pair = 2; break;
        default: break;
    }
    if (pair < 0) {
        m_nFootstepLatch = 0;
        return;
    }
    if (m_nFootstepLatch) return;
    // Each step: its rare sound one time in four, else the common one.
    static constexpr VorunSound kRare[3] = {kSteps21, kSteps11, kSteps31}, kCommon[3] = {kSteps2, kSteps1, kSteps3};
    PlaySlot(&m_vorunSounds[RandomIndex(4) == 0 ? kRare[pair] : kCommon[pair]]);
    m_nFootstepLatch = 1;
}

void CVorunTownScreen::StepGirl(int& frame, int& animation, const std::array<std::vector<CBmp64k*>, 2>& series,
                                uint32_t flag) {
    ++frame;
    // Checked after the increment, so an animation of -1 or an empty series ends the run at once
    // without being indexed.
    if (animation < 0 || size_t(animation) >= series.size() || size_t(frame) >= series[size_t(animation)].size()) {
        frame = 0;
        animation = -1;
        m_nAnimFlags &= ~flag;
    }
}

void CVorunTownScreen::StepMainGates() {
    int32_t x = 0, y = 0;
    PointerOnScreen(x, y);
    if (HotSpotAt(x, y) == kGate) {
        if (m_nGateLatch == 0) {
            // One slot serves both door sounds, so the right one is loaded just before it is
            // played.
            LoadSlot(&m_sounds[kGateSound], "SFX\\Town_vorun\\Vdoor1.wav");
            PlaySlot(&m_sounds[kGateSound]);
            m_nGateLatch = 1;
        }
        // One frame per step up to index 10, so moving from rest to the end takes ten steps, about
        // a second. If the pointer leaves at 4, the gate runs back through 3, 2 and 1 to 0.
        m_nGateIndex = std::min(kMainGateFrames - 1, m_nGateIndex + 1);
    } else {
        if (m_nGateLatch == 1) {
            LoadSlot(&m_sounds[kGateSound], "SFX\\Town_vorun\\Vdoor2.wav");
            PlaySlot(&m_sounds[kGateSound]);
            m_nGateLatch = 0;
        }
        m_nGateIndex = std::max(0, m_nGateIndex - 1);
    }
}

void CVorunTownScreen::StepAnimations() {
    if (m_nAnimFlags & kAnimFirstGirl) StepGirl(m_nWomanFrame, m_nFirstGirlAnimation, m_firstGirlSeries, kAnimFirstGirl);
    if (m_nAnimFlags & kAnimSecondGirl)
        StepGirl(m_nSecondGirlFrame, m_nSecondGirlAnimation, m_secondGirlSeries, kAnimSecondGirl);
    if (m_nAnimFlags & kAnimDervish) {
        // Back to frame 0 with the flag cleared, which is also the still picture Draw falls back
        // on.
        if (size_t(++m_nDervishFrame) >= m_dervishFrames.size()) {
            m_nDervishFrame = 0;
            m_nAnimFlags &= ~uint32_t(kAnimDervish);
        }
    }
    if (m_nAnimFlags & kAnimGuard) {
        if (size_t(++m_nFighterCounter) >= m_guardFrames.size()) {
            m_nFighterCounter = 0;
            m_nAnimFlags &= ~uint32_t(kAnimGuard);
        }
    }
    // Has no flag, because the gate must follow the pointer in both directions at every step.
    StepMainGates();
}

int CVorunTownScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    switch (HotSpotAt(x, y)) {
        case kSchool:
        // Both girls share one talk per chapter.
        case kSpot200: TalkTo("vorunwoman%d"); return 1;
        case kSpot400: TalkTo("vorunman%d"); return 1;
        case kSpot800: TalkTo("vorunguard%d"); return 1;
        // Answered here, so the click never reaches the base class's handling of the gate.
        case kGate:
            Leave();
            UiMainWindow().PostMessage(platform::UM_TO_GLOBAL_MAP, 0, 0);
            return 1;
        default: return CTownScreen::OnLButtonDown(keys, x, y);
    }
}
