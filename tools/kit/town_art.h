#pragma once
// A town's pictures drawn plainly from a layout: the view (sky, ground and
// the houses), the 8-bit mask whose bytes name the hot spots painted from
// the same rectangles, the highlights (the view's piece, lit and framed),
// the opaque frame series (the view's piece with a figure in it) and the
// alpha sprite sets of the living details.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kit/hero_creation_art.h"
#include "tools/kit/picture_writer.h"

namespace kit {

// How a figure moves over its frames.
enum class TownFigure { kPerson, kGate, kBanner, kStars, kVane, kBirds, kHorse, kLizard, kInsect, kTower };

struct TownHouse {
    ArtRect rect;  // in the view
    Rgb wall, roof;
    uint8_t maskByte = 0;  // 0: no hot spot
};

// A series of 24-bit frames named by a printf pattern: with k >= 0 the
// pattern takes k and the number, else the number alone.
struct TownSeries {
    std::string pattern;
    int k = -1, first = 0, count = 1;
    ArtRect rect;  // where the screen draws it in the view
    TownFigure figure = TownFigure::kPerson;
    Rgb colour;
    bool reverse = false;  // the motion runs from the last frame to the first
    // Frames altFirst..altLast (counted from 0) stand at altRect instead.
    int altFirst = -1, altLast = -1;
    ArtRect altRect;
};

// An alpha sprite set: frames of width x height drawn at `at` in the view
// (the figure is painted over the view's colours there).
struct TownSprites {
    std::string path;
    int frames = 1, width = 16, height = 16;
    TownFigure figure = TownFigure::kPerson;
    Rgb colour;
};

struct TownHighlight {
    std::string path;
    ArtRect rect;
};

struct TownLayout {
    std::string mainPath, maskPath;
    Rgb sky, ground, road;
    int horizon = 160;
    std::vector<TownHouse> houses;
    // Mask rectangles of their own (people, the menu spot), painted after
    // the houses so they win where they overlap.
    std::vector<std::pair<ArtRect, uint8_t>> spots;
    std::vector<TownHighlight> highlights;
    std::vector<TownSeries> series;
    std::vector<TownSprites> sprites;
    // A picture of the whole view that is black but for these rectangles
    // of the view (the parts standing in front of flying birds).
    std::string overlayPath;
    std::vector<ArtRect> overlayParts;
};

void WriteTownArt(const TownLayout& layout, const ArtSink& sink);

// The view alone, as the layout paints it.
RgbaImage PaintTownView(const TownLayout& layout);

}  // namespace kit
