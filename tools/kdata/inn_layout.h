#pragma once
// The three inns' art as the art writer takes it, from the inn screen's own
// paths, frame counts and places, so the pictures fit what the screen draws.
#include <string>

#include "campaign/inn_panels.h"
#include "tools/kit/inn_art.h"

namespace kdata {

// Archive paths with '/' (the writers' form); case is the caller's.
inline std::string InnPath(const char* gameName) {
    std::string s = gameName;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

inline kit::InnSeries InnSeriesOf(const inn_art::Series& s, kit::InnFigure figure, kit::Rgb colour) {
    kit::InnSeries out;
    out.pattern = InnPath(s.pattern);
    out.first = s.first;
    out.last = s.last;
    out.rect = {s.x, s.y, s.x + s.width, s.y + s.height};
    out.figure = figure;
    out.colour = colour;
    return out;
}

// 1 human, 2 vorun, 3 druid.
inline kit::InnRoom InnRoomOf(int style) {
    using kit::InnFigure;
    namespace a = inn_art;
    kit::InnRoom r;
    if (style == 1) {
        r.path = InnPath(a::kHumanRoom);
        r.wall = {86, 60, 38};
        r.floor = {92, 70, 44};
        r.counter = {110, 70, 36};
        r.shelf = {70, 46, 24};
        r.keeper = {a::kBreath.x, a::kBreath.y, a::kBreath.x + a::kBreath.width, a::kBreath.y + a::kBreath.height};
        r.keeperColour = {120, 40, 36};
        // The candle is the demo's own drawing (data/graphics/drawings/candle); the rest is drawn here.
        r.series = {InnSeriesOf(a::kCauldron, InnFigure::kCauldron, {120, 150, 90}),
                    InnSeriesOf(a::kBreath, InnFigure::kKeeper, {120, 40, 36}),
                    InnSeriesOf(a::kDrink, InnFigure::kDrinker, {120, 40, 36})};
    } else if (style == 3) {
        r.path = InnPath(a::kDruidRoom);
        r.wall = {46, 70, 40};
        r.floor = {70, 60, 36};
        r.counter = {60, 84, 44};
        r.shelf = {40, 56, 28};
        r.keeper = {a::kDruidTaverner1.x, a::kDruidTaverner1.y, a::kDruidTaverner1.x + a::kDruidTaverner1.width,
                    a::kDruidTaverner1.y + a::kDruidTaverner1.height};
        r.keeperColour = {60, 110, 60};
        kit::InnSeries still;
        still.pattern = InnPath(a::kDruidStill);
        still.first = still.last = 0;
        still.rect = {a::kDruidStillX, a::kDruidStillY, a::kDruidStillX + a::kDruidStillW, a::kDruidStillY + a::kDruidStillH};
        still.figure = InnFigure::kStill;
        still.colour = {70, 130, 70};
        r.series = {InnSeriesOf(a::kWaterDrop, InnFigure::kDrop, {120, 180, 230}),
                    InnSeriesOf(a::kDruidTaverner1, InnFigure::kKeeper, {60, 110, 60}),
                    InnSeriesOf(a::kDruidTaverner2, InnFigure::kDrinker, {60, 110, 60}), still};
    } else {
        r.path = InnPath(a::kVorunRoom);
        r.wall = {90, 76, 60};
        r.floor = {100, 84, 60};
        r.counter = {120, 96, 60};
        r.shelf = {80, 60, 40};
        // The vorun taverner is never at rest: one of his five animations always runs.
        r.keeper = {0, 0, 0, 0};
        r.keeperColour = {150, 110, 50};
        const InnFigure figures[5] = {InnFigure::kKeeper, InnFigure::kDrinker, InnFigure::kKeeper, InnFigure::kKeeper,
                                      InnFigure::kDrinker};
        for (int i = 0; i < 5; ++i) r.series.push_back(InnSeriesOf(a::kVorunTaverner[i], figures[i], {150, 110, 50}));
    }
    return r;
}

// The unit kinds of the demo's units.reg that a figure may be.
inline constexpr int kInnFigureKinds[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                          16, 22, 23, 24, 33, 34, 35, 36, 64, 65, 66, 67, 68, 70, 71};

inline constexpr int kArcherKind = 16;

inline kit::InnCommon InnCommonArt() {
    namespace a = inn_art;
    kit::InnCommon c;
    c.leftStats = InnPath(a::kLeftStats);
    c.leftPicture = InnPath(a::kLeftPicture);
    c.questBack = InnPath(a::kQuestBack);
    c.talkBack = InnPath(a::kTalkBack);
    c.leftUpper = InnPath(a::kLeftUpper);
    c.leftLower = InnPath(a::kLeftLower);
    c.rightUpper = InnPath(a::kRightUpper);
    c.questKindPattern = InnPath(a::kQuestKind);
    c.questKinds = a::kQuestKinds;
    for (int kind : kInnFigureKinds) {
        kit::InnFigureSet s;
        char name[96];
        std::snprintf(name, sizeof name, a::kFigureSet, kind);
        s.path = InnPath(name);
        s.creature = kind >= 64;
        // The kinds' own weapons, as the rules arm them: mages a staff, archers a bow.
        s.weapon = kind == 35 || kind == 36 || kind == 71 ? kit::InnWeapon::kStaff
                   : kind == kArcherKind                  ? kit::InnWeapon::kBow
                                                          : kit::InnWeapon::kSword;
        s.colour = {uint8_t(60 + kind * 37 % 160), uint8_t(60 + kind * 53 % 150), uint8_t(70 + kind * 29 % 140)};
        c.figures.push_back(s);
    }
    kit::InnFigureSet mage{InnPath(a::kHeroMageSet), {70, 70, 170}, false, kit::InnWeapon::kStaff, 8};
    kit::InnFigureSet fighter{InnPath(a::kHeroFighterSet), {150, 150, 170}, false, kit::InnWeapon::kSword, 8};
    c.figures.push_back(mage);
    c.figures.push_back(fighter);
    return c;
}

}  // namespace kdata
