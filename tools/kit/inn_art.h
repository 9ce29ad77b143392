#pragma once
// An inn's pictures drawn plainly from a layout: the room of a style (walls,
// shelves, the counter and the innkeeper at rest), its frame series (the
// room's piece with the innkeeper or a living detail painted in it), and the
// art every inn shares: the statistics column, the cell backgrounds, the
// borders, one picture per quest kind and the small figures that stand in
// the room's cells, one alpha set per unit kind and the two hero sets.
#include <string>
#include <vector>

#include "tools/kit/hero_creation_art.h"
#include "tools/kit/picture_writer.h"

namespace kit {

// What a series shows over its frames.
enum class InnFigure { kKeeper, kDrinker, kCandle, kCauldron, kDrop, kStill };

struct InnSeries {
    std::string pattern;  // printf pattern of the frame number
    int first = 0, last = 0;
    ArtRect rect;         // in the room
    InnFigure figure = InnFigure::kKeeper;
    Rgb colour;
};

struct InnRoom {
    std::string path;
    Rgb wall, floor, counter, shelf;
    int counterTop = 260;   // the counter runs across the room from here
    ArtRect keeper;         // where the innkeeper rests in the room
    Rgb keeperColour;
    std::vector<InnSeries> series;
};

// What a person in a cell holds.
enum class InnWeapon { kSword, kStaff, kBow };
inline constexpr Rgb kInnBladeColour{200, 200, 210}, kInnStaffColour{150, 110, 60}, kInnBowColour{120, 80, 40};

struct InnFigureSet {
    std::string path;
    Rgb colour;
    bool creature = false;  // four legs, else a person
    InnWeapon weapon = InnWeapon::kSword;
    int frames = 8;
};

struct InnCommon {
    std::string leftStats, leftPicture, questBack, talkBack, leftUpper, leftLower, rightUpper;
    std::string questKindPattern;  // printf pattern of the kind, 1..kinds
    int questKinds = 13;
    std::vector<InnFigureSet> figures;
};

inline constexpr int kInnRoomWidth = 320, kInnRoomHeight = 480, kInnCellWidth = 48, kInnCellHeight = 64;

void WriteInnRoomArt(const InnRoom& room, const ArtSink& sink);
void WriteInnCommonArt(const InnCommon& common, const ArtSink& sink);
RgbaImage PaintInnRoom(const InnRoom& room);
// Frame f of a cell's figure.
RgbaImage PaintCellFigure(const InnFigureSet& s, int f);

}  // namespace kit
