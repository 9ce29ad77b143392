/*
 * Shows the campaign map, lets the player pick a destination and plays the journey there as a
 * growing row of dots. The state is m_nTravelStep: 0 while choosing, otherwise how many route
 * points the journey has covered. Show takes the location points and road matrix from
 * CGlobalMapPaths, ChooseTarget plans a route over them, a click starts the journey, and Draw
 * advances it by one stride per redraw. On arrival Draw sends OK and tells the scenario which
 * location was entered. In human-town mode the first offered location is the target and the
 * journey starts without a click.
 */
#include "campaign/global_map_screen.h"

#include <algorithm>

#include "campaign/party_list.h"
#include "media/cursors.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/clock.h"
#include "resources/text_table.h"
#include "shell/core/scenario_functions.h"
#include "ui/toolkit/mission_text.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"

namespace {

// Every screen's redraw clock; it starts 100 ms before the first frame.
bool g_redrawClockStarted = false;
uint32_t g_lastRedraw = 0;

// Called between the picture loads, so the pointer is updated during a long LoadArt.
void KeepPointerMoving() { g_mousePointer.Update(); }

// Takes the pointer by reference and nulls it, so freeing twice does nothing and the drawing
// code's null checks hold.
template <typename T>
void Free(T*& picture) {
    delete picture;
    picture = nullptr;
}

CA16* LoadSet(const char* name) {
    auto* set = new CA16(name);
    set->BuildPalette(16, 4, false);
    KeepPointerMoving();
    return set;
}

// A set that failed to load has no frames; counters run modulo at least 1.
int Frames(const CGameBitmap* set) { return set ? std::max(1, set->GetFrameCount()) : 1; }

// Clamps the frame to the set's last one, because some counters run over the frame count of
// another set. Frame 9 of an 8-frame set draws frame 7.
void DrawFrame(CA16* set, int frame, int x, int y) {
    if (set && set->GetFrameCount() > 0) set->Draw(x, y, std::min(frame, set->GetFrameCount() - 1), 0, false);
}

// The section reader keeps the text's own line break, and the wrapper ends a
// paragraph's last line with a CR; only those go, never a character.
std::string WithoutLineBreak(std::string text) {
    // The line feed goes first, so a text ending in CR LF loses both. At most one of each is
    // removed.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

}  // namespace

CGlobalMapScreen::CGlobalMapScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) { OnCreate(); }

CGlobalMapScreen::CGlobalMapScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                   const char* text)
    : CGlobalMapScreen(id, CRect{left, top, right, bottom}) {
    SetText(text);
}

CGlobalMapScreen::~CGlobalMapScreen() {
    FreeArt();
    FreeSounds();
}

void CGlobalMapScreen::OnCreate() {
    FreeArt();
    FreeSounds();
    m_matrix = {};
    m_nFlagCounter = 0;
    m_nTravelStep = 0;
}

// The next UM_FRAME then redraws at once instead of waiting out the interval.
void CGlobalMapScreen::ResetRedrawClock() { g_redrawClockStarted = false; }

void CGlobalMapScreen::LoadArt() {
    FreeArt();
    // The mode picks the map here and the road picture in Show, so m_bHumanTown has to be set
    // before Show.
    m_pMap = new CBmp64k(m_bHumanTown ? kHarborPicture : kMapPicture);
    KeepPointerMoving();
    m_pRouteDot = new CBmp64k(kRouteDot);
    KeepPointerMoving();
    m_pFlagCycle = LoadSet(kFlagCycleSet);
    m_pHarborHeroFlag = LoadSet(kHarborHeroFlagSet);
    m_pCross = LoadSet(kCrossSet);
    m_pTargetFlag = LoadSet(kTargetFlagSet);
    m_pLocationFlag = LoadSet(kLocationFlagSet);
    m_pHeroFlag = LoadSet(kHeroFlagSet);
}

void CGlobalMapScreen::FreeArt() {
    Free(m_pMap);
    Free(m_pRouteDot);
    Free(m_pFlagCycle);
    Free(m_pHarborHeroFlag);
    Free(m_pCross);
    Free(m_pTargetFlag);
    Free(m_pLocationFlag);
    Free(m_pHeroFlag);
}

void CGlobalMapScreen::LoadSounds() {
    for (int i = 0; i < 2; ++i) {
        UiSoundFree(&m_travelSounds[i]);
        UiSoundLoad(&m_travelSounds[i], kTravelSounds[i]);
    }
}

void CGlobalMapScreen::FreeSounds() {
    for (CSoundEffect*& slot : m_travelSounds) UiSoundFree(&slot);
}

void CGlobalMapScreen::Show() {
    g_mousePointer.DisableHints();
    LoadArt();
    LoadSounds();
    LoadTextFile(kTextFile, g_MissionText);
    m_nLastTravelSound = 0;
    {
        auto paths = std::make_unique<CGlobalMapPaths>(m_bHumanTown);
        // TakeMatrix inserts in front of what the list holds, so old points would stay behind the
        // new ones. Matrix row i belongs to m_locations[i], which is why both are replaced
        // together.
        m_locations.clear();
        m_matrix = paths->TakeMatrix(m_locations);
    }
    m_nHeroFlagCounter = 0;
    m_nCrossCounter = 0;
    m_bHaveTarget = false;
    LockBackBuffer();
    FillRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, 0);
    UnlockBackBuffer();
    PresentScreen();
    CDialogScreen::Show();
    if (g_cursorSelect) g_cursorSelect->Select();
    g_mousePointer.EnableHints();
}

void CGlobalMapScreen::Close(int32_t result) {
    const int32_t wasShown = m_bShown;
    // Draw returns at once while this is 0, so no draw can use the art being freed. The old value
    // is put back for the base Close.
    m_bShown = 0;
    FreeArt();
    FreeSounds();
    m_matrix = {};
    m_locations.clear();
    // With an empty route, the first Draw of the next showing chooses a target again.
    m_route.clear();
    m_bShown = wasShown;
    CDialogScreen::Close(result);
}

void CGlobalMapScreen::Accept() { OnMessage(platform::UM_OK, 0, 0); }

// Null when there is no scenario or it has no such function; callers must check.
const ScenarioLocationList* CGlobalMapScreen::Offered() const {
    return m_pScenario && m_pScenario->ScenarioGetAvailableLocations ? m_pScenario->ScenarioGetAvailableLocations()
                                                                     : nullptr;
}

const CScenarioLocation* CGlobalMapScreen::FirstOffered() const {
    const ScenarioLocationList* list = Offered();
    return list && list->count > 0 && list->items ? list->items[0] : nullptr;
}

// The planner keeps references to the locations and matrix, so it lives only for this call. The
// route is empty when no chain of roads joins the two points.
void CGlobalMapScreen::PlanRoute(MapPoint from, MapPoint to) {
    m_route = CRoutePlanner(m_locations, m_matrix).PlanRoute(from, to);
}

// Picks the offered location nearest to the given point, replans the route if needed and reads the
// location's texts. With nothing offered, m_bHaveTarget becomes false, which blocks the click that
// starts a journey.
void CGlobalMapScreen::ChooseTarget(int32_t x, int32_t y) {
    const MapPoint old = m_targetPosition;
    const CRect r = ScreenRect();
    const int32_t px = x - r.left, py = y - r.top;
    const CScenarioLocation* chosen = nullptr;
    int64_t best = 2147483647;
    if (const ScenarioLocationList* list = Offered())
        for (int32_t k = 0; k < list->count; ++k) {
            const CScenarioLocation* location = list->items[k];
            if (!location) continue;
            // Distances are squared and 64-bit, so no root is needed and the products do not
            // overflow. With the pointer at (100, 100), a location at (103, 104) scores 9 + 16 =
            // 25 and beats one at (106, 108) with 100.
            const int64_t dx = location->GetRect()->left - px, dy = location->GetRect()->top - py;
            const int64_t d = dx * dx + dy * dy;
            // Strictly less, so of equally near locations the first in the list wins.
            if (d < best) {
                best = d;
                m_targetPosition = {location->GetRect()->left, location->GetRect()->top};
                chosen = location;
            }
        }
    m_bHaveTarget = chosen != nullptr;
    // Close emptied the route of a target chosen on an earlier showing.
    if (!(m_targetPosition == old) || m_route.empty()) PlanRoute(m_heroPosition, m_targetPosition);
    if (!chosen) return;
    std::string title, description;
    ReadTitleOrTownSection(chosen->GetType(), chosen->GetId(), title);
    m_strTitle = WithoutLineBreak(title);
    ReadBriefingOrDescriptionSection(chosen->GetType(), chosen->GetId(), description);
    description = WithoutLineBreak(description);
    m_descriptionLines.clear();
    if (g_font2)
        for (const CString& line : g_font2->WrapText(
                 ClipRect{kDescriptionLeft, kDescriptionTop, kDescriptionRight, kDescriptionBottom}, description.c_str()))
            m_descriptionLines.emplace_back(line.c_str());
    if (!m_descriptionLines.empty()) m_descriptionLines.back() = WithoutLineBreak(m_descriptionLines.back());
}

// Puts both counters where the next Draw ends the journey. With 50 route points and 10 cross
// frames they become 51 and 11; that Draw raises the cross counter to 12, above its limit of 11,
// and the step is already past 50.
void CGlobalMapScreen::SkipTravel() {
    if (m_nTravelStep == 0) return;
    m_nTravelStep = int(m_route.size()) + 1;
    m_nCrossCounter = Frames(m_pCross) + 1;
}

int CGlobalMapScreen::UpdateCursor(int32_t, int32_t) {
    SelectCursorIfChanged(g_cursorSelect);
    return 0;
}

void CGlobalMapScreen::DrawRouteDots(int ox, int oy, size_t limit) {
    if (!m_pRouteDot) return;
    const int w = m_pRouteDot->GetFrameWidth(0), h = m_pRouteDot->GetFrameHeight(0);
    // One dot for every kTravelStride points, beginning with the route's first point; the limit
    // itself is excluded.
    for (size_t i = 0; i < limit && i < m_route.size(); i += kTravelStride)
        m_pRouteDot->Draw(ox + m_route[i].x - w / 2, oy + m_route[i].y - h / 2, 0, 0, false);
}

void CGlobalMapScreen::DrawText(int ox, int oy) {
    // An empty title suppresses the description as well.
    if (m_strTitle.empty()) return;
    if (g_font4 && g_BrownAlphaPalette)
        g_font4->DrawString(ox + kTextCentreX, oy + kTitleY, m_strTitle.c_str(), kAlignCentre,
                            g_BrownAlphaPalette->GetRow(0));
    if (!g_font2) return;
    for (size_t n = 0; n < m_descriptionLines.size(); ++n)
        g_font2->DrawString(ox + kTextCentreX, oy + kDescriptionY + kDescriptionStep * int(n),
                            m_descriptionLines[n].c_str(), kAlignCentre, g_FadingTextColors);
}

void CGlobalMapScreen::Draw() {
    if (!m_bShown) return;
    const CRect r = ScreenRect();
    const int ox = r.left, oy = r.top;
    bool arrived = false;
    LockBackBuffer();
    if (m_pMap) m_pMap->Draw(ox, oy, 0, 0, false);

    if (!m_bHumanTown) {
        // Covers the time before the first mouse move, when no target has been chosen yet. It
        // repeats on each redraw while the route stays empty.
        if (m_route.empty() && m_nTravelStep == 0) ChooseTarget(g_mousePointer.GetX(), g_mousePointer.GetY());
    } else if (unsigned(m_nTravelStep) < unsigned(kTravelStride)) {
        // Without an offered location the harbour has nowhere to go.
        if (const CScenarioLocation* first = FirstOffered()) {
            m_targetPosition = {first->GetRect()->left, first->GetRect()->top};
            m_bHaveTarget = true;
            PlanRoute(m_heroPosition, m_targetPosition);
            // A step of kTravelStride no longer meets the condition above, so this start happens
            // once per journey.
            m_nTravelStep = kTravelStride;
        }
    }

    if (m_nTravelStep == 0) {
        DrawRouteDots(ox, oy, m_route.size());
        if (const ScenarioLocationList* list = m_bHumanTown ? nullptr : Offered())
            for (int32_t k = 0; k < list->count; ++k) {
                const CScenarioLocation* location = list->items[k];
                if (!location) continue;
                const MapPoint p{location->GetRect()->left, location->GetRect()->top};
                // The hero's own flag is drawn at this place further down.
                if (p == m_heroPosition) continue;
                if (p == m_targetPosition)
                    DrawFrame(m_pTargetFlag, m_nFlagCounter, ox + p.x - 5, oy + p.y - 41);
                else
                    DrawFrame(m_pLocationFlag, m_nFlagCounter, ox + p.x - 5, oy + p.y - 37);
            }
    } else {
        // Leaves out the last route point, where the cross goes: with 30 points and a step of 40
        // the limit is 29. The empty case is tested separately because size() - 1 would wrap to a
        // huge number.
        const size_t shown = std::min(size_t(m_nTravelStep), m_route.empty() ? 0 : m_route.size() - 1);
        DrawRouteDots(ox, oy, shown);
        DrawFrame(m_pCross, std::min(m_nCrossCounter, Frames(m_pCross) - 1), ox + m_targetPosition.x - 10,
                  oy + m_targetPosition.y - 12);
        ++m_nCrossCounter;
        m_nTravelStep += kTravelStride;
        // The two sounds take turns, each starting only after the other has ended, and none starts
        // once the route is nearly covered. Show sets the index to 0 and it advances before
        // playing, so sound 1 comes first.
        if (m_nTravelStep < int(m_route.size()) - 1 && !IsUiSoundPlaying(&m_travelSounds[m_nLastTravelSound])) {
            m_nLastTravelSound = (m_nLastTravelSound + 1) % 2;
            UiSoundPlay(&m_travelSounds[m_nLastTravelSound]);
        }
        // The journey ends only when the route is covered and the cross has played out, whichever
        // takes longer. An empty route therefore waits for the cross alone.
        if (m_nTravelStep > int(m_route.size()) && m_nCrossCounter > Frames(m_pCross) + 1) {
            m_heroPosition = m_targetPosition;
            m_nTravelStep = 0;
            m_route.clear();
            arrived = true;
        }
    }

    // m_pFlagCycle is not drawn; its frame count sets the pace for the target and location flags.
    m_nFlagCounter = (m_nFlagCounter + 1) % Frames(m_pFlagCycle);
    if (m_bHumanTown)
        DrawFrame(m_pHarborHeroFlag, m_nHeroFlagCounter, ox + m_heroPosition.x - 10, oy + m_heroPosition.y - 24);
    else
        DrawFrame(m_pHeroFlag, m_nHeroFlagCounter, ox + m_heroPosition.x - 20, oy + m_heroPosition.y - 44);
    // The harbour set's frame count times the hero flag in both modes; DrawFrame clamps if the
    // other set is shorter.
    m_nHeroFlagCounter = (m_nHeroFlagCounter + 1) % Frames(m_pHarborHeroFlag);
    // The texts are read by ChooseTarget, which human-town mode does not call.
    if (!m_bHumanTown) DrawText(ox, oy);
    UnlockBackBuffer();
    CVisualObject::Draw();

    // Left until the back buffer is unlocked, so neither the OK message nor the scenario call runs
    // while it is locked.
    if (arrived) {
        // The location is found first: an arrival that matches nothing the
        // campaign offers enters nothing and starts nothing.
        const CScenarioLocation* entered = nullptr;
        if (m_bHumanTown) {
            entered = FirstOffered();
        } else if (const ScenarioLocationList* list = Offered()) {
            for (int32_t k = 0; k < list->count && !entered; ++k)
                if (list->items[k] && MapPoint{list->items[k]->GetRect()->left, list->items[k]->GetRect()->top} ==
                                          m_targetPosition)
                    entered = list->items[k];
        }
        // A location can be found only through m_pScenario, so the pointer is not null here.
        if (entered) {
            Accept();
            UiMainWindow().PostMessage(platform::UM_ENTER_LOCATION, 0, 0);
            m_pScenario->ScenarioEnterLocation(entered);
        }
    }
    UpdateCursor(g_mousePointer.GetX(), g_mousePointer.GetY());
}

int CGlobalMapScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_FRAME) {
        const uint32_t now = platform::TimeMs();
        if (!g_redrawClockStarted) {
            // Makes the first difference exactly kRedrawMs, which passes the test below.
            g_lastRedraw = now - kRedrawMs;
            g_redrawClockStarted = true;
        }
        // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
        // 5 is 21 ms.
        if (now - g_lastRedraw >= kRedrawMs) {
            Update();
            // Stores the time taken before Update, so the time spent drawing counts towards the
            // interval.
            g_lastRedraw = now;
        }
    }
    return CDialogScreen::OnMessage(msg, wParam, lParam);
}

int CGlobalMapScreen::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    // The move's own point: the pointer follows the cursor only at the end
    // of the pass, so it still stands where the last move left it.
    if (m_nTravelStep == 0 && !m_bHumanTown) ChooseTarget(x, y);
    UpdateCursor(x, y);
    return 0;
}

// The first click starts the journey and a click during it skips to the end. The start value is
// kTravelStride because 0 means choosing. If the target is where the hero stands, the route is two
// equal points and the cross still plays before the location is entered.
int CGlobalMapScreen::OnLButtonDown(uint32_t, int32_t, int32_t) {
    if (m_nTravelStep != 0)
        SkipTravel();
    else if (m_bHaveTarget)
        m_nTravelStep = kTravelStride;
    return 1;
}

int CGlobalMapScreen::OnLButtonUp(uint32_t, int32_t, int32_t) { return 0; }
int CGlobalMapScreen::OnRButtonDown(uint32_t, int32_t, int32_t) { return 1; }
int CGlobalMapScreen::OnRButtonUp(uint32_t, int32_t, int32_t) { return 1; }

// Any key skips a running journey and does nothing while choosing. The base class is not called,
// so Return does not accept the screen from here.
int CGlobalMapScreen::OnKeyDown(uint32_t) {
    SkipTravel();
    return 1;
}

// One key press may arrive both here and in OnKeyDown; a second skip just sets the same end values
// again.
int CGlobalMapScreen::OnChar(uint32_t) {
    SkipTravel();
    return 1;
}
