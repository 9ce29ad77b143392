/*
 * Paints the inn's room, its moving pieces, the side panels, the quest pictures and the walking
 * figures from plain shapes, and hands each finished picture to a sink under its name.
 * WriteInnRoomArt paints the whole room first, then cuts a piece of it for each series frame and
 * draws the moving part on that cut, so the background lines up when the frame is laid over the
 * room. WriteInnCommonArt makes panels that need no room and turns the figures into palette
 * sprites. Variation comes from positions and frame numbers, not from a random source, so the same
 * input gives the same pictures.
 */
#include "tools/kit/inn_art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace kit {
namespace {

// Pixels outside the image are dropped, which lets the shapes below run past an edge. The colour
// replaces what was there; alpha is stored, not blended.
void Put(RgbaImage& image, int x, int y, Rgb c, uint8_t alpha = 255) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    uint8_t* p = image.At(x, y);
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = alpha;
}

// The right and bottom edges are exclusive, and a width or height of zero or less draws nothing.
void Fill(RgbaImage& image, int x, int y, int w, int h, Rgb c) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) Put(image, i, j, c);
}

void Frame(RgbaImage& image, int x, int y, int w, int h, Rgb c) {
    Fill(image, x, y, w, 1, c);
    Fill(image, x, y + h - 1, w, 1, c);
    Fill(image, x, y, 1, h, c);
    Fill(image, x + w - 1, y, 1, h, c);
}

// Radii count from the centre pixel, so rx 3 spans 7 columns. The early return also keeps a zero
// radius from dividing by zero below.
void Ellipse(RgbaImage& image, int cx, int cy, int rx, int ry, Rgb c) {
    if (rx <= 0 || ry <= 0) return;
    for (int j = -ry; j <= ry; ++j)
        for (int i = -rx; i <= rx; ++i)
            if (double(i * i) / (rx * rx) + double(j * j) / (ry * ry) <= 1.0) Put(image, cx + i, cy + j, c);
}

// Takes one step per pixel of the longer axis, so a slanted line has no gaps. Equal end points
// give n = 0, which skips the division and stamps a single dot.
void Line(RgbaImage& image, int x0, int y0, int x1, int y1, Rgb c, int thick = 1) {
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int s = 0; s <= n; ++s) {
        const int x = x0 + (n ? (x1 - x0) * s / n : 0), y = y0 + (n ? (y1 - y0) * s / n : 0);
        Fill(image, x - thick / 2, y - thick / 2, thick, thick, c);
    }
}

// A factor above 1 brightens: a channel of 200 at 1.3 would be 260 and is held at 255 instead of
// wrapping round.
Rgb Scale(Rgb c, double f) {
    auto ch = [f](uint8_t v) { return uint8_t(std::clamp(int(v * f), 0, 255)); };
    return {ch(c.r), ch(c.g), ch(c.b)};
}

// t = 0 gives a and t = 1 gives b; a channel going from 200 to 80 is 140 at t = 0.5.
Rgb Mix(Rgb a, Rgb b, double t) {
    auto ch = [t](uint8_t x, uint8_t y) { return uint8_t(std::clamp(int(x + (y - x) * t), 0, 255)); };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b)};
}

int Width(const ArtRect& r) { return r.right - r.left; }
int Height(const ArtRect& r) { return r.bottom - r.top; }

// The result has the rectangle's size even where that reaches beyond the view; only pixels inside
// the view are copied, and alpha is made opaque throughout.
RgbaImage Crop(const RgbaImage& view, const ArtRect& r) {
    RgbaImage out(Width(r), Height(r));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const int vx = r.left + x, vy = r.top + y;
            uint8_t* p = out.At(x, y);
            if (vx >= 0 && vy >= 0 && vx < view.width && vy < view.height) {
                const uint8_t* v = view.At(vx, vy);
                p[0] = v[0], p[1] = v[1], p[2] = v[2];
            }
            p[3] = 255;
        }
    return out;
}

// The innkeeper from the waist up behind the counter: t 0..1 lifts the arm
// (and the mug, for a drinker) and tilts the head back; `breath` swells him.
void PaintKeeper(RgbaImage& image, int w, int h, Rgb c, double lift, double breath, bool mug) {
    const int cx = w / 2, base = h - 1;
    // bodyW serves as the ellipse's radius, so the body is about twice that wide. With w = 100 it
    // is 31 at rest and 33 at breath 1.
    const int bodyW = int(w / 3.2 * (1.0 + 0.06 * breath)), bodyH = h / 2;
    Ellipse(image, cx, base - bodyH / 2, bodyW, bodyH / 2 + 2, c);
    Fill(image, cx - bodyW / 2, base - bodyH / 2, bodyW, bodyH / 2, Scale(c, 0.85));  // apron
    Fill(image, cx - bodyW / 3, base - bodyH / 2 + 4, 2 * bodyW / 3, bodyH / 2 - 4, {200, 196, 180});
    // The 4 sinks the head a little into the shoulders. Full lift moves it 3 pixels up and 3 to
    // the right, and the hair and eyes add the same shift to stay on it.
    const int headR = std::max(6, w / 9), headY = base - bodyH - headR + 4 - int(lift * 3);
    Ellipse(image, cx + int(lift * 3), headY, headR, headR, {214, 168, 128});
    Fill(image, cx - headR + int(lift * 3), headY - headR, 2 * headR, headR / 2, Scale(c, 0.5));  // hair
    Put(image, cx - headR / 3 + int(lift * 3), headY - 1, {30, 20, 20});
    Put(image, cx + headR / 3 + int(lift * 3), headY - 1, {30, 20, 20});
    // The right arm from the shoulder to the hand, lifted by t.
    const int sx = cx + bodyW - 4, sy = base - bodyH + 6;
    // With w = h = 100 and no breath, the hand goes from (89, 91) at lift 0 to (73, 30) at lift 1:
    // up by body plus head radius, and inward towards the face.
    const int hx = sx + w / 8 - int(lift * w / 6), hy = base - 8 - int(lift * (bodyH + headR));
    Line(image, sx, sy, hx, hy, Scale(c, 0.9), 5);
    Ellipse(image, hx, hy, 3, 3, {214, 168, 128});
    if (mug) {
        Fill(image, hx - 5, hy - 12, 10, 12, {160, 130, 70});
        Fill(image, hx - 5, hy - 12, 10, 3, {240, 236, 220});
    }
    // The left arm rests on the counter.
    Line(image, cx - bodyW + 4, base - bodyH + 6, cx - bodyW - 6, base - 4, Scale(c, 0.9), 5);
}

// Draws over what the image already holds, so the caller supplies the background. t runs from 0 on
// the first frame to 1 on the last, and stays 0 for a series of one frame.
void PaintSeriesFrame(RgbaImage& image, const InnSeries& s, int f, int n) {
    const double t = n > 1 ? double(f) / (n - 1) : 0.0;
    const int w = image.width, h = image.height;
    switch (s.figure) {
        case InnFigure::kKeeper:
            // Half a sine wave raises the arm to 0.6 and brings it back, while a full wave swells
            // and then shrinks the body. Both end where they began, so the series can loop without
            // a jump.
            PaintKeeper(image, w, h, s.colour, std::sin(t * 3.1416) * 0.6, std::sin(t * 6.283), false);
            break;
        case InnFigure::kDrinker:
            // The mug is up before the series ends and stays there: of 11 frames, number 7 lifts
            // to 0.98 and 8 to 10 hold 1.0.
            PaintKeeper(image, w, h, s.colour, std::min(1.0, t * 1.4), 0.0, true);
            break;
        case InnFigure::kStill:
            PaintKeeper(image, w, h, s.colour, 0.15, 0.0, false);
            break;
        case InnFigure::kCandle: {
            Fill(image, w / 2 - 3, h / 2, 6, h / 2, {232, 220, 192});
            // Gives -1, 0, 1 over three frames, while the flame's height alternates over two, so
            // the whole flicker repeats after six.
            const int flicker = (f * 7) % 3 - 1;
            Ellipse(image, w / 2 + flicker, h / 2 - 6, 3, 6 + (f % 2), {250, 200, 80});
            break;
        }
        case InnFigure::kCauldron: {
            Ellipse(image, w / 2, h - h / 3, w / 2 - 2, h / 3 - 2, {40, 40, 44});
            Fill(image, 6, h - h / 3 - 4, w - 12, 4, Scale(s.colour, 0.8));
            for (int b = 0; b < 3; ++b) {
                // The multiples of b spread the three bubbles out and those of f move them on. The
                // remainder wraps each one round within the cauldron's width, and max keeps the
                // divisor above zero in a narrow picture.
                const int x = 10 + ((f * 5 + b * 17) % std::max(1, w - 20));
                // A growing f lowers y, so a bubble rises until the remainder wraps and it starts
                // again just above the rim.
                const int y = h - h / 3 - 8 - ((f * 3 + b * 11) % (h / 2));
                Ellipse(image, x, y, 3 + b % 2, 3 + b % 2, Mix(s.colour, {230, 230, 230}, 0.6));
            }
            break;
        }
        case InnFigure::kDrop: {
            Fill(image, w / 2 - 1, 0, 2, 4, s.colour);
            // Falls from y = 4 to h - 6 on the last frame. Multiplying before dividing keeps the
            // steps even: h = 40 with 7 frames gives 4, 9, 14 and so on to 34.
            const int y = 4 + f * (h - 10) / std::max(1, n - 1);
            Ellipse(image, w / 2, y, 2, 3, s.colour);
            break;
        }
    }
}

// The pattern is a printf format that must take exactly one int. A name longer than 199 characters
// is cut off.
std::string Name(const std::string& pattern, int n) {
    char out[200];
    std::snprintf(out, sizeof out, pattern.c_str(), n);
    return out;
}

// The picture of a quest kind: a framed symbol and the kind's number in dots.
RgbaImage PaintQuestKind(int kind, int kinds) {
    RgbaImage image(kInnCellWidth, kInnCellHeight);
    const Rgb back{48, 38, 28}, edge{150, 120, 70};
    // Kinds count from 1, so the first is red and the last blue; kind 3 of 5 lies halfway, at
    // {140, 120, 130}. A single kind divides by 1 and stays red.
    const Rgb ink = Mix({200, 80, 60}, {80, 160, 200}, double(kind - 1) / std::max(1, kinds - 1));
    Fill(image, 0, 0, kInnCellWidth, kInnCellHeight, back);
    Frame(image, 0, 0, kInnCellWidth, kInnCellHeight, edge);
    Frame(image, 2, 2, kInnCellWidth - 4, kInnCellHeight - 4, Scale(edge, 0.6));
    // A scroll with a seal of the kind's colour.
    Fill(image, 10, 12, 28, 30, {226, 210, 170});
    Fill(image, 8, 10, 32, 4, {190, 170, 120});
    Fill(image, 8, 40, 32, 4, {190, 170, 120});
    for (int l = 0; l < 4; ++l) Fill(image, 14, 18 + 5 * l, 20 - 4 * (l % 2), 1, {110, 90, 60});
    Ellipse(image, 32, 38, 5, 5, ink);
    // Seven dots to a row: kind 9 fills the first row and puts two more at x 6 and 11 on the
    // second.
    for (int d = 0; d < kind; ++d) Fill(image, 6 + (d % 7) * 5, 48 + (d / 7) * 6, 3, 3, ink);
    return image;
}

RgbaImage Panel(int w, int h, Rgb face, Rgb edge) {
    RgbaImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A repeating pattern from -3 to 3, added equally to the three channels so that only
            // the brightness varies.
            const int grain = ((x * 5 + y * 3) % 7) - 3;
            Put(image, x, y, {uint8_t(std::clamp(face.r + grain, 0, 255)), uint8_t(std::clamp(face.g + grain, 0, 255)),
                              uint8_t(std::clamp(face.b + grain, 0, 255))});
        }
    Frame(image, 0, 0, w, h, edge);
    Frame(image, 1, 1, w - 2, h - 2, Scale(edge, 0.6));
    return image;
}

}  // namespace

// A small figure of a cell (48 x 64): a person with a sword, a staff or a
// bow, or a creature on four legs; frame f steps and sways.
RgbaImage PaintCellFigure(const InnFigureSet& s, int f) {
    RgbaImage image(kInnCellWidth, kInnCellHeight);
    // Divides by the frame count, not by one less as the series do, so the last frame stops a step
    // short of the first and the walk loops without a doubled pose.
    const double t = double(f) / std::max(1, s.frames);
    const int sway = int(std::lround(std::sin(t * 6.283) * 2));
    const Rgb c = s.colour, dark = Scale(c, 0.6), skin{214, 168, 128};
    if (s.creature) {
        Ellipse(image, 24 + sway, 40, 15, 8, c);
        Ellipse(image, 38 + sway, 32, 6, 5, c);
        Put(image, 40 + sway, 31, {250, 230, 90});
        for (int leg : {14, 20, 28, 34}) {
            // leg / 6 gives 2, 3, 4 and 5, so neighbouring legs step opposite ways, and adding f
            // swaps them on each frame.
            const int step = ((leg / 6 + f) % 2) ? 2 : -2;
            Line(image, leg + sway, 46, leg + sway + step, 58, dark, 3);
        }
        Line(image, 9 + sway, 38, 3 + sway, 32 - sway, dark, 2);
        return image;
    }
    Ellipse(image, 24, 38 + (f % 2), 9, 13, c);            // body
    Ellipse(image, 24, 19, 6, 6, skin);                    // head
    Fill(image, 18, 13, 12, 3, dark);                      // hair or hood
    // The feet move by opposite amounts, so the stride opens and closes: they stand at x 16 and 32
    // for sway 2, and at 20 and 28 for sway -2.
    Line(image, 20, 50, 18 - sway, 62, dark, 4);           // legs
    Line(image, 28, 50, 30 + sway, 62, dark, 4);
    if (s.weapon == InnWeapon::kStaff) {
        Line(image, 36, 22 - sway, 36, 60, kInnStaffColour, 2);
        Ellipse(image, 36, 20 - sway, 3, 3, {120, 200, 250});
    } else if (s.weapon == InnWeapon::kBow) {
        // Held upright at the side: the arc bends outward, the string is straight.
        for (int y = 24; y <= 52; ++y) {
            // d goes from -1 to 1 down the bow, so the bulge is 0 at both tips, where the arc
            // meets the string at x 40, and 4 in the middle.
            const double d = (y - 38) / 14.0;
            Put(image, 40 + int(std::lround(4 * (1 - d * d))), y - sway, kInnBowColour);
            Put(image, 41 + int(std::lround(4 * (1 - d * d))), y - sway, kInnBowColour);
        }
        Line(image, 40, 24 - sway, 40, 52 - sway, {220, 210, 180}, 1);
    } else {
        Line(image, 33, 40, 42, 22 - sway, kInnBladeColour, 2);
    }
    return image;
}

// Paints from back to front. The counter must come after the innkeeper, because it hides whatever
// part of him reaches below its top.
RgbaImage PaintInnRoom(const InnRoom& room) {
    RgbaImage image(kInnRoomWidth, kInnRoomHeight);
    // Planked wall with beams, a shelf of bottles and jugs, the counter, the floor.
    for (int y = 0; y < room.counterTop + 40; ++y)
        for (int x = 0; x < kInnRoomWidth; ++x) {
            const bool seam = x % 32 == 0;
            const int grain = ((x * 3 + y * 7) % 9) - 4;
            const Rgb c = seam ? Scale(room.wall, 0.7) : room.wall;
            Put(image, x, y, {uint8_t(std::clamp(c.r + grain, 0, 255)), uint8_t(std::clamp(c.g + grain, 0, 255)),
                              uint8_t(std::clamp(c.b + grain, 0, 255))});
        }
    for (int y : {40, 150}) Fill(image, 0, y, kInnRoomWidth, 8, Scale(room.wall, 0.55));
    for (int shelfY : {96, 128}) {
        Fill(image, 180, shelfY, 120, 4, room.shelf);
        for (int b = 0; b < 7; ++b) {
            // The remainders run 0, 2, 4, 6, 1, 3, 5, so the seven bottles on a shelf each get a
            // different tint between green and red.
            const Rgb glass = Mix({60, 120, 60}, {140, 50, 40}, (b * 37 % 7) / 6.0);
            const int x = 186 + b * 16, hgt = 14 + (b * 5) % 9;
            Fill(image, x, shelfY - hgt, 8, hgt, glass);
            Fill(image, x + 3, shelfY - hgt - 4, 2, 4, glass);
        }
    }
    // The innkeeper at rest: the series draw over this place.
    if (Width(room.keeper) > 0 && Height(room.keeper) > 0) {
        // He is painted on a copy of his rectangle, so his proportions follow its size and an arm
        // reaching too far is cut at its border. The rectangle must lie within the room, as the
        // copy below does no bounds test of its own.
        RgbaImage keeper(Width(room.keeper), Height(room.keeper));
        for (int y = 0; y < keeper.height; ++y)
            for (int x = 0; x < keeper.width; ++x) {
                const uint8_t* v = image.At(room.keeper.left + x, room.keeper.top + y);
                uint8_t* p = keeper.At(x, y);
                p[0] = v[0], p[1] = v[1], p[2] = v[2], p[3] = 255;
            }
        PaintKeeper(keeper, keeper.width, keeper.height, room.keeperColour, 0.0, 0.0, false);
        for (int y = 0; y < keeper.height; ++y)
            for (int x = 0; x < keeper.width; ++x) {
                const uint8_t* p = keeper.At(x, y);
                Put(image, room.keeper.left + x, room.keeper.top + y, {p[0], p[1], p[2]});
            }
    }
    Fill(image, 0, room.counterTop, kInnRoomWidth, 40, room.counter);
    Fill(image, 0, room.counterTop, kInnRoomWidth, 5, Scale(room.counter, 1.3));
    Fill(image, 0, room.counterTop + 36, kInnRoomWidth, 4, Scale(room.counter, 0.6));
    const Rgb seamColour = Scale(room.floor, 0.7), shadow = Scale(room.floor, 0.8);
    for (int y = room.counterTop + 40; y < kInnRoomHeight; ++y) {
        const Rgb board = Mix(room.floor, shadow, (y % 24) / 24.0);
        for (int x = 0; x < kInnRoomWidth; ++x) {
            // The joints between board ends shift by 40 from one band of 24 rows to the next: x 0,
            // 80, 160 in even bands and 40, 120, 200 in odd ones.
            const bool seam = (y - room.counterTop) % 24 == 0 || (x + (y / 24) * 40) % 80 == 0;
            Put(image, x, y, seam ? seamColour : board);
        }
    }
    return image;
}

void WriteInnRoomArt(const InnRoom& room, const ArtSink& sink) {
    const RgbaImage image = PaintInnRoom(room);
    sink(room.path, BuildBmp24(image));
    std::optional<RgbaImage> bareRoom;  // painted once, for the moving keeper's frames
    for (const InnSeries& s : room.series) {
        // Both ends are included: first 3 and last 7 make five frames, numbered 3 to 7 in their
        // names. A last below first makes none.
        const int n = s.last - s.first + 1;
        for (int f = 0; f < n; ++f) {
            // Cut afresh for each frame, so nothing drawn for the previous one remains.
            RgbaImage piece = Crop(image, s.rect);
            // A still series is the plain cut of the finished room, with the resting innkeeper
            // wherever the rectangle covers him.
            if (s.figure == InnFigure::kStill) {
                sink(Name(s.pattern, s.first + f), BuildBmp24(piece));
                continue;
            }
            if (s.figure == InnFigure::kKeeper || s.figure == InnFigure::kDrinker) {
                // The resting keeper is painted over: the series shows him moving.
                if (!bareRoom) {
                    // The room is const, so a copy gets the empty keeper rectangle. Without the
                    // bare room, the resting figure would show behind the moving one.
                    InnRoom r = room;
                    r.keeper = {0, 0, 0, 0};
                    bareRoom = PaintInnRoom(r);
                }
                piece = Crop(*bareRoom, s.rect);
            }
            PaintSeriesFrame(piece, s, f, n);
            sink(Name(s.pattern, s.first + f), BuildBmp24(piece));
        }
    }
}

void WriteInnCommonArt(const InnCommon& common, const ArtSink& sink) {
    const Rgb edge{150, 120, 70};
    // The upper pieces are 238 high and the lower ones 242, which together make 480.
    sink(common.leftStats, BuildBmp24(Panel(160, 238, {38, 32, 44}, edge)));
    RgbaImage picture = Panel(160, 242, {30, 26, 34}, edge);
    Frame(picture, 10, 1, 162 - 20, 241, Scale(edge, 0.8));
    sink(common.leftPicture, BuildBmp24(picture));
    RgbaImage quest = Panel(kInnCellWidth, kInnCellHeight, {70, 54, 30}, {200, 160, 80});
    RgbaImage talk = Panel(kInnCellWidth, kInnCellHeight, {34, 48, 62}, {110, 150, 190});
    sink(common.questBack, BuildBmp24(quest));
    sink(common.talkBack, BuildBmp24(talk));
    sink(common.leftUpper, BuildBmp24(Panel(16, 238, {60, 44, 28}, edge)));
    sink(common.leftLower, BuildBmp24(Panel(16, 242, {60, 44, 28}, edge)));
    sink(common.rightUpper, BuildBmp24(Panel(16, 238, {60, 44, 28}, edge)));
    // Starts at 1 because PaintQuestKind counts kinds from 1; the total goes along so that the ink
    // colours spread over all of them.
    for (int k = 1; k <= common.questKinds; ++k)
        sink(Name(common.questKindPattern, k), BuildBmp24(PaintQuestKind(k, common.questKinds)));
    for (const InnFigureSet& s : common.figures) {
        Palette palette{};
        std::vector<SpriteFrame> frames;
        // The palette is made from the colours the frames use.
        std::vector<Rgb> colours;
        std::vector<RgbaImage> images;
        // All frames are painted before any is converted, because they share one palette that must
        // hold the colours of the whole set.
        for (int f = 0; f < s.frames; ++f) images.push_back(PaintCellFigure(s, f));
        for (const RgbaImage& image : images)
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    const uint8_t* p = image.At(x, y);
                    // Pixels less than half opaque are left out, so their colours take up no
                    // palette entry.
                    if (p[3] < 128) continue;
                    const Rgb c{p[0], p[1], p[2]};
                    if (std::none_of(colours.begin(), colours.end(),
                                     [&](const Rgb& o) { return o.r == c.r && o.g == c.g && o.b == c.b; }))
                        colours.push_back(c);
                }
        // Colours go to entries 1 to 255 in the order they were first met, and entry 0 is not
        // assigned here. Any beyond the first 255 get no entry. This must come before the
        // conversion below, which reads the palette.
        for (size_t i = 0; i < colours.size() && i < 255; ++i) SetPaletteEntry(palette, int(i) + 1, colours[i]);
        for (const RgbaImage& image : images) frames.push_back(FrameFromImage(SpriteFormat::kA16, image, palette));
        sink(s.path, BuildFrameSet(SpriteFormat::kA16, frames, &palette));
    }
}

}  // namespace kit
