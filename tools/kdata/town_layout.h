/*
 * Describes the pictures, mask spots, animation series and sprite sets of the human, druid and
 * vorun towns for the art writer. TownLayoutOf takes a style and fills one layout in one of three
 * branches, mixing places, paths and frame counts from the screen classes with sizes and colours
 * written here. Within a branch, a rectangle is computed once and reused for the house, its
 * highlight and its series, which keeps the drawn thing and its mask spot together. The small
 * helpers turn the screens' names and positions into the writer's form and keep no state.
 */
#pragma once
// The three towns' layouts as the art writer takes them, from the screens'
// own places and file names: every hot spot is painted into the mask over
// the rectangle of the highlight or figure the screen draws there, so a
// point on a drawn thing is a point on its spot.
#include <string>

#include "campaign/town_screen.h"
#include "campaign/town_style.h"
#include "tools/kit/town_art.h"

namespace kdata {

// The game's name with '/' between the parts.
inline std::string TownPath(const char* gameName) {
    // Works on a copy and changes only the separators, so upper and lower case stay as the screen
    // has them.
    std::string s = gameName;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Callers pass -1 as k for a series that exists once, and a number from 1 up where one pattern
// serves several variants. The frames run from first for count frames. The alternative range and
// the reverse flag are not parameters; the vorun branch sets them on the result.
inline kit::TownSeries TownSeriesOf(std::string pattern, int k, int first, int count, kit::ArtRect rect,
                                    kit::TownFigure figure, kit::Rgb colour) {
    kit::TownSeries s;
    s.pattern = std::move(pattern);
    s.k = k, s.first = first, s.count = count, s.rect = rect, s.figure = figure, s.colour = colour;
    return s;
}

inline kit::ArtRect TownRect(CTownScreen::Spot at, int w, int h) { return {at.x, at.y, at.x + w, at.y + h}; }

// The final else takes every style that is neither human nor druid, so a style added to the enum
// would get the vorun layout until it has its own branch.
inline kit::TownLayout TownLayoutOf(TownStyle style) {
    using T = CTownScreen;
    using kit::TownFigure;
    kit::TownLayout l;
    if (style == TownStyle::kHuman) {
        l.mainPath = TownPath(T::kMain);
        l.maskPath = TownPath(T::kMask);
        l.sky = {120, 160, 210};
        l.ground = {120, 140, 80};
        l.road = {150, 130, 100};
        l.horizon = 150;
        // These rectangles feed the houses, spots, highlights and series below, so a changed size
        // applies to all of them at once. The places come from the screen, but the widths and
        // heights are set here. The school is written out in full, 120 by 90, so it does not
        // follow a constant of the screen.
        const kit::ArtRect shop = TownRect(T::kShopHighlightAt, 76, 72), tavern = TownRect(T::kTavernHighlightAt, 106, 78),
                           school{470, 240, 590, 330}, gate = TownRect(T::kGateAt, 120, 96),
                           stars = TownRect(T::kStarsAt, 40, 40);
        // Each house has its rectangle, two colours and its mask code. The first two have code 0
        // and are scenery. The shop is 0x90 and the tavern 0x80 in all three towns.
        l.houses = {{{100, 120, 380, 250}, {140, 130, 120}, {100, 90, 80}, 0},
                    {{296, 96, 336, 150}, {150, 140, 128}, {90, 60, 50}, 0},
                    {shop, {170, 120, 80}, {120, 50, 40}, 0x90},
                    {tavern, {160, 110, 70}, {110, 60, 30}, 0x80},
                    {school, {180, 170, 150}, {60, 70, 120}, 0xC0},
                    {gate, {90, 80, 70}, {70, 60, 50}, 0xA0}};
        // A spot is a masked rectangle without a house; this one is the rectangle the stars series
        // is drawn in.
        l.spots = {{stars, 0xB0}};
        l.highlights = {{TownPath(T::kShopHighlight), shop},
                        {TownPath(T::kTavernHighlight), tavern},
                        {TownPath(T::kSchoolHighlight), school}};
        // The gate and stars series reuse the rectangles of the gate house and the stars spot, so
        // their frames lie on what the mask marks.
        l.series = {TownSeriesOf(TownPath(T::kBannerSeries), -1, 0, T::kBannerFrames, TownRect(T::kBannerAt, 30, 50), TownFigure::kBanner, {200, 30, 40}),
                    TownSeriesOf(TownPath(T::kGateSeries), -1, 0, T::kGateFrames, gate, TownFigure::kGate, {60, 50, 40}),
                    TownSeriesOf(TownPath(T::kStarsSeries), -1, 0, T::kStarsFrames, stars, TownFigure::kStars, {250, 250, 180}),
                    TownSeriesOf(TownPath(T::kVaneSeries), -1, 0, T::kVaneFrames, TownRect(T::kVaneAt, 24, 32), TownFigure::kVane, {40, 40, 40})};
        // Appends one sprite set: path, frame count, frame width and height, figure and colour. It
        // captures the layout by reference and is used only inside this branch.
        auto set = [&](const std::string& path, int frames, int w, int h, TownFigure f, kit::Rgb c) {
            l.sprites.push_back({path, frames, w, h, f, c});
        };
        set(TownPath(T::kTavernBirdsSet), 10, 40, 20, TownFigure::kBirds, {40, 40, 40});
        set(TownPath(T::kFighterSet), 1, 16, 16, TownFigure::kPerson, {120, 120, 140});
        set(TownPath(T::kMageSet), 1, 16, 16, TownFigure::kPerson, {80, 60, 160});
        set(TownPath(T::kShopkeeperSet), 12, 28, 40, TownFigure::kPerson, {60, 110, 60});
        set(TownPath(T::kGuardsSet), 8, 40, 60, TownFigure::kPerson, {150, 150, 170});
        // One buffer serves all the numbered names below. TownPath copies the text before the next
        // snprintf overwrites it, and a name over 159 characters would be cut.
        char name[160];
        // The frame count grows with the set number: set 1 has 25 frames, set 2 has 26.
        for (int i = 1; i <= T::kBirdSets; ++i) {
            std::snprintf(name, sizeof name, T::kBirdsSet, i);
            set(TownPath(name), 24 + i, 640, 150, TownFigure::kBirds, {30, 30, 30});
        }
        // One file for each pair of p and a, which makes 5 * kHorseSets files. The arguments must
        // stay in the order in which the pattern expects them.
        for (int p = 1; p <= 5; ++p)
            for (int a = 1; a <= T::kHorseSets; ++a) {
                std::snprintf(name, sizeof name, T::kHorseSet, p, a);
                set(TownPath(name), 20, 60, 40, TownFigure::kHorse, {110, 70, 40});
            }
        // Built like the horses, with q from 1 to 4 and smaller frames of 12 each.
        for (int q = 1; q <= 4; ++q)
            for (int a = 1; a <= T::kWomanSets; ++a) {
                std::snprintf(name, sizeof name, T::kWomanSet, q, a);
                set(TownPath(name), 12, 24, 44, TownFigure::kPerson, {170, 60, 120});
            }
        for (int r = 1; r <= 4; ++r) {
            std::snprintf(name, sizeof name, T::kDervishSet, r);
            set(TownPath(name), 16, 24, 44, TownFigure::kPerson, {220, 200, 120});
        }
        l.overlayPath = TownPath(T::kOverlay);
        // The same rectangle as the second house above, 40 by 54. The two are separate literals,
        // so moving that house means changing both.
        l.overlayParts = {{296, 96, 336, 150}};
    } else if (style == TownStyle::kDruid) {
        using D = CDruidTownScreen;
        l.mainPath = TownPath(D::kMain);
        l.maskPath = TownPath(D::kMask);
        l.sky = {110, 150, 130};
        l.ground = {60, 100, 50};
        l.road = {100, 90, 60};
        l.horizon = 120;
        // As in the human town, the two rectangles serve both the house and its highlight.
        const kit::ArtRect shop = TownRect(D::kDruidShopHighlightAt, 120, 100),
                           tavern = TownRect(D::kDruidTavernHighlightAt, 150, 116);
        // The last two houses have no highlight picture, yet they carry the codes 0xA0 and 0xC0
        // and so are spots in the mask.
        l.houses = {{shop, {120, 90, 60}, {50, 90, 40}, 0x90},
                    {tavern, {110, 80, 50}, {40, 80, 30}, 0x80},
                    {{260, 40, 380, 150}, {70, 50, 30}, {30, 70, 30}, 0xA0},
                    {{480, 60, 600, 160}, {130, 110, 80}, {60, 100, 60}, 0xC0}};
        // The people's spots cover where they stand idle and where they greet.
        l.spots = {{{D::kManAt.x, D::kManGreetingAt.y, D::kManGreetingAt.x + 36, D::kManAt.y + 60}, 0x50},
                   {{D::kWomanGreetingAt.x, D::kWomanGreetingAt.y, D::kWomanAt.x + 32, D::kWomanAt.y + 56}, 0x60},
                   {{560, 400, 630, 470}, 0xB0}};
        l.highlights = {{TownPath(D::kShopHighlight), shop}, {TownPath(D::kTavernHighlight), tavern}};
        // Variants 1 and 2 stand at the idle place and variant 3 at the greeting place. The spots
        // above join both places from chosen corners: the man's covers both only while his
        // greeting place is neither left of nor below his idle one, the woman's only while hers is
        // neither right of nor below it. Check this before moving any of the four.
        for (int k = 1; k <= 3; ++k) {
            const bool greet = k == 3;
            l.series.push_back(TownSeriesOf(TownPath(D::kManSeries), k, 1, D::kSeriesFrames,
                                TownRect(greet ? D::kManGreetingAt : D::kManAt, 36, 60), TownFigure::kPerson, {200, 180, 140}));
            l.series.push_back(TownSeriesOf(TownPath(D::kWomanSeries), k, 1, D::kSeriesFrames,
                                TownRect(greet ? D::kWomanGreetingAt : D::kWomanAt, 32, 56), TownFigure::kPerson, {220, 220, 200}));
        }
        // The insect file holds three runs of kInsectFrames frames one after another, hence the
        // product.
        l.sprites = {{TownPath(D::kInsectSet), 3 * D::kInsectFrames, 640, 60, TownFigure::kInsect, {240, 220, 40}},
                     {TownPath(D::kLizardSet), 42, 80, 30, TownFigure::kLizard, {60, 160, 60}}};
    } else {
        using V = CVorunTownScreen;
        l.mainPath = TownPath(V::kMain);
        l.maskPath = TownPath(V::kMask);
        l.sky = {200, 170, 120};
        l.ground = {180, 150, 100};
        l.road = {150, 120, 80};
        l.horizon = 140;
        // The gates rectangle is used three ways: as a house, through that house's mask code 0xA0,
        // and for the opening series at the end of the branch.
        const kit::ArtRect shop = TownRect(V::kVorunShopHighlightAt, 86, 90),
                           tavern = TownRect(V::kVorunTavernHighlightAt, 140, 110),
                           gates = TownRect(V::kMainGatesAt, 60, 90);
        l.houses = {{{120, 150, 240, 256}, {150, 110, 70}, {120, 80, 40}, 0},
                    {shop, {170, 120, 70}, {140, 60, 30}, 0x90},
                    {tavern, {160, 110, 60}, {130, 50, 30}, 0x80},
                    {gates, {110, 80, 50}, {90, 60, 30}, 0xA0}};
        // The first four spots repeat the places and sizes given to the matching series below. A
        // size changed in one list must be changed in the other, or the mask no longer fits the
        // figure.
        l.spots = {{TownRect(V::kFirstGirlAt, 36, 60), 0x60},
                   {TownRect(V::kSecondGirlAt, 36, 60), 0xC0},
                   {TownRect(V::kGuardAt, 40, 70), 0x40},
                   {TownRect(V::kVorunDervishAt, 48, 64), 0x20},
                   {{20, 20, 100, 80}, 0xB0}};
        l.highlights = {{TownPath(V::kShopHighlight), shop}, {TownPath(V::kTavernHighlight), tavern}};
        kit::TownSeries guard = TownSeriesOf(TownPath(V::kGuardSeries), -1, 0, V::kGuardFrames,
                                             TownRect(V::kGuardAt, 40, 70), TownFigure::kPerson, {90, 90, 110});
        // Frames 13 to 37 use a second rectangle of the same 40 by 70 size at the walking place.
        // The guard's spot above covers only the standing place.
        guard.altFirst = 13, guard.altLast = 37, guard.altRect = TownRect(V::kGuardWalkAt, 40, 70);
        // This assignment replaces the whole list, so it has to come before the push_back calls
        // below.
        l.series = {TownSeriesOf(TownPath(V::kDervishSeries), -1, 0, V::kDervishFrames, TownRect(V::kVorunDervishAt, 48, 64),
                                 TownFigure::kPerson, {230, 210, 150}),
                    guard};
        // The second variant starts one frame later but ends at the same frame, so its count is
        // one less. If kGirlLast were 20, variant 1 would have frames 0 to 20, which is 21, and
        // variant 2 frames 1 to 20, which is 20.
        for (int k = 1; k <= 2; ++k) {
            l.series.push_back(TownSeriesOf(TownPath(V::kFirstGirlSeries), k, k - 1, V::kGirlLast - (k - 1) + 1,
                                TownRect(V::kFirstGirlAt, 36, 60), TownFigure::kPerson, {190, 60, 90}));
            l.series.push_back(TownSeriesOf(TownPath(V::kSecondGirlSeries), k, k - 1, V::kGirlLast - (k - 1) + 1,
                                TownRect(V::kSecondGirlAt, 36, 60), TownFigure::kPerson, {90, 60, 190}));
        }
        kit::TownSeries main =
            TownSeriesOf(TownPath(V::kMainGatesSeries), -1, 0, V::kMainGateFrames, gates, TownFigure::kGate, {70, 50, 30});
        // Set on the finished series because TownSeriesOf has no parameter for it. The human gate
        // series leaves the flag at its default.
        main.reverse = true;
        l.series.push_back(main);
    }
    return l;
}

}  // namespace kdata
