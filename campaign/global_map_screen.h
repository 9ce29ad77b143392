#pragma once
// The campaign map between two locations: a flag on every location the
// campaign offers, the hero's own flag where the hero stands, and a dotted
// road to the offered location nearest the pointer with its title and
// description. A click sends the hero along the road; on arrival the screen
// closes, tells the campaign which location is entered and asks the main
// window to start it. On the harbour map (the human-town flag) the hero
// goes at once to the first offered location.
#include <string>
#include <vector>

#include "campaign/global_map_paths.h"
#include "scenario/scenario_api.h"
#include "ui/toolkit/dialog_screen.h"

class CA16;
class CBmp64k;
class CSoundEffect;
namespace shell {
struct ScenarioFunctions;
}

class CGlobalMapScreen : public CDialogScreen {
public:
    static constexpr const char* kMapPicture = "main\\graphics\\Global.Map\\GMap.bmp";
    static constexpr const char* kHarborPicture = "main\\graphics\\Global.Map\\Harbor.bmp";
    static constexpr const char* kRouteDot = "graphics\\Global.Map\\BallMap.bmp";
    static constexpr const char* kFlagCycleSet = "graphics\\Global.Map\\Flag1\\sprites.16a";
    static constexpr const char* kHarborHeroFlagSet = "graphics\\Global.Map\\Flag\\sprites.16a";
    static constexpr const char* kCrossSet = "graphics\\Global.Map\\Cross\\sprites.16a";
    static constexpr const char* kTargetFlagSet = "graphics\\Global.Map\\MissionFlag\\sprites.16a";
    static constexpr const char* kLocationFlagSet = "graphics\\Global.Map\\FlagOnMap\\sprites.16a";
    static constexpr const char* kHeroFlagSet = "graphics\\Global.Map\\YourFlag\\sprites.16a";
    static constexpr const char* kTravelSounds[2] = {"SFX\\Point1.wav", "SFX\\Point2.wav"};
    static constexpr const char* kTextFile = "main\\text\\globalmap.txt";
    static constexpr uint32_t kRedrawMs = 100;
    static constexpr int kTravelStride = 8;
    // Where the target's title and description stand, relative to the map.
    static constexpr int kTextCentreX = 230, kTitleY = 27, kDescriptionY = 48, kDescriptionStep = 10;
    static constexpr int kDescriptionLeft = 70, kDescriptionTop = 48, kDescriptionRight = 390,
                         kDescriptionBottom = 200;

    CGlobalMapScreen(int32_t id, const CRect& rect);
    CGlobalMapScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* text);
    ~CGlobalMapScreen() override;

    void OnCreate() override;
    void Show() override;
    void Close(int32_t result) override;
    void Draw() override;
    void DrawBackground(const CRect&) override {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnRButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnRButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    int OnChar(uint32_t ch) override;

    // The campaign library the screen asks for the offered locations and
    // tells of the one entered; the shell sets it once it is bound.
    void SetScenario(const shell::ScenarioFunctions* scenario) { m_pScenario = scenario; }
    void SetHeroPosition(MapPoint point) { m_heroPosition = point; }
    // The screen reads what it shows at every redraw and Show: nothing to do.
    void Refresh() {}
    void Accept();
    void PlanRoute(MapPoint from, MapPoint to);

    // The mode: 0 the regular map, 1 the harbour map; the main window sets it.
    int32_t m_bHumanTown = 0;

    // What a test or a viewer reads.
    const PointList& Route() const { return m_route; }
    MapPoint HeroPosition() const { return m_heroPosition; }
    MapPoint TargetPosition() const { return m_targetPosition; }
    int TravelStep() const { return m_nTravelStep; }
    int CrossCounter() const { return m_nCrossCounter; }
    int LastTravelSound() const { return m_nLastTravelSound; }
    const std::string& Title() const { return m_strTitle; }
    const std::vector<std::string>& DescriptionLines() const { return m_descriptionLines; }
    const std::vector<MapPoint>& Locations() const { return m_locations; }
    CA16* CrossSet() const { return m_pCross; }

    // The time of the last redraw, shared by every instance; tests reset it.
    static void ResetRedrawClock();

private:
    void LoadArt();
    void FreeArt();
    void LoadSounds();
    void FreeSounds();
    // The offered location nearest the display point (x, y).
    void ChooseTarget(int32_t x, int32_t y);
    void SkipTravel();
    int UpdateCursor(int32_t x, int32_t y);
    const ScenarioLocationList* Offered() const;
    const CScenarioLocation* FirstOffered() const;
    void DrawRouteDots(int origin_x, int origin_y, size_t limit);
    void DrawText(int origin_x, int origin_y);

    const shell::ScenarioFunctions* m_pScenario = nullptr;
    CBmp64k* m_pMap = nullptr;
    CBmp64k* m_pRouteDot = nullptr;
    CA16* m_pFlagCycle = nullptr;
    CA16* m_pHarborHeroFlag = nullptr;
    CA16* m_pCross = nullptr;
    CA16* m_pTargetFlag = nullptr;
    CA16* m_pLocationFlag = nullptr;
    CA16* m_pHeroFlag = nullptr;
    std::vector<MapPoint> m_locations;
    SegmentMatrix m_matrix;
    PointList m_route;
    MapPoint m_heroPosition;
    MapPoint m_targetPosition;
    // A location was chosen since the screen came up: without one there is
    // nowhere to travel to.
    bool m_bHaveTarget = false;
    int m_nFlagCounter = 0;
    int m_nTravelStep = 0;
    int m_nHeroFlagCounter = 0;
    int m_nCrossCounter = 0;
    CSoundEffect* m_travelSounds[2] = {};
    int m_nLastTravelSound = 0;
    std::string m_strTitle;
    std::vector<std::string> m_descriptionLines;
};
