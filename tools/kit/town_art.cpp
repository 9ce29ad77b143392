#include "tools/kit/town_art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace kit {
namespace {

constexpr int kViewWidth = 640, kViewHeight = 480;

void Put(RgbaImage& image, int x, int y, Rgb c, uint8_t alpha = 255) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    uint8_t* p = image.At(x, y);
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = alpha;
}

void Fill(RgbaImage& image, int x, int y, int w, int h, Rgb c) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) Put(image, i, j, c);
}

void Ellipse(RgbaImage& image, int cx, int cy, int rx, int ry, Rgb c) {
    if (rx <= 0 || ry <= 0) return;
    for (int j = -ry; j <= ry; ++j)
        for (int i = -rx; i <= rx; ++i)
            if (double(i * i) / (rx * rx) + double(j * j) / (ry * ry) <= 1.0) Put(image, cx + i, cy + j, c);
}

void Line(RgbaImage& image, int x0, int y0, int x1, int y1, Rgb c) {
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int s = 0; s <= n; ++s)
        Put(image, x0 + (n ? (x1 - x0) * s / n : 0), y0 + (n ? (y1 - y0) * s / n : 0), c);
}

Rgb Scale(Rgb c, double f) {
    auto ch = [f](uint8_t v) { return uint8_t(std::clamp(int(v * f), 0, 255)); };
    return {ch(c.r), ch(c.g), ch(c.b)};
}

Rgb Lit(Rgb c) { return {uint8_t(std::min(255, c.r + 60)), uint8_t(std::min(255, c.g + 60)), uint8_t(std::min(255, c.b + 40))}; }

int Width(const ArtRect& r) { return r.right - r.left; }
int Height(const ArtRect& r) { return r.bottom - r.top; }

// A figure at frame f of n in a box of w x h; (0, 0) is the box's corner.
void PaintFigure(RgbaImage& image, TownFigure figure, Rgb c, int f, int n, int w, int h) {
    const double t = n > 1 ? double(f) / (n - 1) : 0.0;
    switch (figure) {
        case TownFigure::kPerson: {
            const int sway = int(std::lround(std::sin(t * 6.283) * std::max(1, w / 8)));
            const int cx = w / 2 + sway, head = std::max(3, std::min(w, h) / 6);
            Ellipse(image, cx, h - h / 3, w / 3, h / 3 - 1, c);
            Ellipse(image, cx, head + 1, head, head, Scale(c, 1.4) );
            Line(image, cx - w / 3, h / 2, cx - w / 2 + 1, h / 2 - int(t * h / 4), Scale(c, 0.7));
            break;
        }
        case TownFigure::kGate: {
            // t 0 open .. 1 closed: the bars come down from the top.
            const int drop = int(std::lround(t * h));
            for (int x = 3; x < w; x += 8) Fill(image, x, 0, 3, drop, c);
            Fill(image, 0, std::max(0, drop - 4), w, std::min(4, drop), Scale(c, 0.7));
            break;
        }
        case TownFigure::kBanner: {
            Fill(image, 1, 0, 2, h, Scale(c, 0.5));
            for (int x = 3; x < w; ++x) {
                const int wave = int(std::lround(std::sin((x + f * 3) * 0.35) * 3));
                for (int y = 4 + wave; y < h / 2 + wave; ++y) Put(image, x, y, c);
            }
            break;
        }
        case TownFigure::kStars:
            for (int s = 0; s < f; ++s) {
                const int x = (s * 37 + 11) % std::max(1, w - 4) + 2, y = (s * 23 + 7) % std::max(1, h - 4) + 2;
                Line(image, x - 2, y, x + 2, y, c);
                Line(image, x, y - 2, x, y + 2, c);
            }
            break;
        case TownFigure::kVane: {
            const double a = t * 3.1416;
            const int cx = w / 2, cy = h / 2, r = std::min(w, h) / 2 - 1;
            Line(image, cx, cy, cx, h - 1, Scale(c, 0.5));
            Line(image, cx - int(std::cos(a) * r), cy - int(std::sin(a) * r / 3), cx + int(std::cos(a) * r),
                 cy + int(std::sin(a) * r / 3), c);
            Ellipse(image, cx + int(std::cos(a) * r), cy + int(std::sin(a) * r / 3), 3, 2, c);
            break;
        }
        case TownFigure::kBirds: {
            // Across the sky from left to right.
            const int x = int(t * (w - 12)), y = 40 + int(std::sin(t * 9.0) * 10) + (h > 100 ? 0 : -30);
            const int up = f % 2 ? -3 : 2;
            Line(image, x, y + up, x + 5, y, c);
            Line(image, x + 5, y, x + 10, y + up, c);
            break;
        }
        case TownFigure::kHorse: {
            const int step = int(std::lround(std::sin(t * 12.566) * 2));
            Ellipse(image, w / 2, h / 2, w / 3, h / 5, c);
            Ellipse(image, w / 2 + w / 3 + 2, h / 3 + step, w / 8, h / 8, c);
            for (int leg : {w / 3, w / 2 + w / 5}) Fill(image, leg + step, h / 2 + h / 6, 3, h / 3 - 1, Scale(c, 0.7));
            break;
        }
        case TownFigure::kLizard: {
            const int len = w / 3 + int(t * (w / 2));
            Ellipse(image, len / 2 + 2, h / 2, len / 2, std::max(2, h / 6), c);
            Line(image, 2, h / 2, std::max(2, len - w / 4), h / 2 - 3 + (f % 3), Scale(c, 0.7));
            break;
        }
        case TownFigure::kInsect: {
            const int x = int(t * (w - 8)), y = h / 2 + int(std::sin(t * 18.85) * (h / 3));
            Ellipse(image, x + 3, y, 3, 2, c);
            Put(image, x + 3, y - 3 + (f % 2), Lit(c));
            break;
        }
        case TownFigure::kTower: {
            Fill(image, w / 4, h / 5, w / 2, h - h / 5, c);
            for (int x = w / 4; x < w - w / 4; x += 6) Fill(image, x, h / 5 - 4, 3, 4, c);
            break;
        }
    }
}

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

std::string Name(const std::string& pattern, int k, int n) {
    char out[200];
    if (k >= 0)
        std::snprintf(out, sizeof out, pattern.c_str(), k, n);
    else
        std::snprintf(out, sizeof out, pattern.c_str(), n);
    return out;
}

}  // namespace

RgbaImage PaintTownView(const TownLayout& layout) {
    RgbaImage view(kViewWidth, kViewHeight);
    for (int y = 0; y < kViewHeight; ++y) {
        const bool sky = y < layout.horizon;
        const Rgb base = sky ? Scale(layout.sky, 0.8 + 0.3 * y / std::max(1, layout.horizon)) : layout.ground;
        for (int x = 0; x < kViewWidth; ++x) {
            // A fixed grain so the ground is not one flat colour.
            const int grain = sky ? 0 : ((x * 7 + y * 13) % 11) - 5;
            Put(view, x, y, {uint8_t(std::clamp(base.r + grain, 0, 255)), uint8_t(std::clamp(base.g + grain, 0, 255)),
                             uint8_t(std::clamp(base.b + grain, 0, 255))});
        }
    }
    // The road from the gate down to the foot of the view.
    for (int y = layout.horizon; y < kViewHeight; ++y) {
        const int half = 20 + (y - layout.horizon) / 3;
        Fill(view, kViewWidth / 2 - half, y, 2 * half, 1, layout.road);
    }
    for (const TownHouse& h : layout.houses) {
        const int w = Width(h.rect), roof = std::max(6, Height(h.rect) / 3);
        Fill(view, h.rect.left, h.rect.top + roof, w, Height(h.rect) - roof, h.wall);
        for (int j = 0; j < roof; ++j) {
            const int inset = (roof - j) * w / (2 * roof) / 2;
            Fill(view, h.rect.left + inset, h.rect.top + j, w - 2 * inset, 1, h.roof);
        }
        // A door and a window.
        Fill(view, h.rect.left + w / 2 - w / 10, h.rect.bottom - Height(h.rect) / 3, std::max(4, w / 5),
             Height(h.rect) / 3, Scale(h.wall, 0.45));
        Fill(view, h.rect.left + w / 6, h.rect.top + roof + 6, std::max(4, w / 6), std::max(4, w / 8), Scale(h.roof, 0.6));
    }
    return view;
}

void WriteTownArt(const TownLayout& layout, const ArtSink& sink) {
    const RgbaImage view = PaintTownView(layout);
    sink(layout.mainPath, BuildBmp24(view));

    std::vector<uint8_t> mask(size_t(kViewWidth) * kViewHeight, 0);
    auto paint = [&](const ArtRect& r, uint8_t byte) {
        for (int y = std::max(0, r.top); y < std::min(kViewHeight, r.bottom); ++y)
            for (int x = std::max(0, r.left); x < std::min(kViewWidth, r.right); ++x)
                mask[size_t(y) * kViewWidth + size_t(x)] = byte;
    };
    for (const TownHouse& h : layout.houses)
        if (h.maskByte) paint(h.rect, h.maskByte);
    for (const auto& [r, byte] : layout.spots) paint(r, byte);
    Palette grey{};
    for (int i = 0; i < 256; ++i) SetPaletteEntry(grey, i, {uint8_t(i), uint8_t(i), uint8_t(i)});
    sink(layout.maskPath, BuildBmp8(kViewWidth, kViewHeight, mask, grey));

    for (const TownHighlight& h : layout.highlights) {
        RgbaImage piece = Crop(view, h.rect);
        for (int y = 0; y < piece.height; ++y)
            for (int x = 0; x < piece.width; ++x) {
                uint8_t* p = piece.At(x, y);
                const Rgb c = Lit({p[0], p[1], p[2]});
                p[0] = c.r, p[1] = c.g, p[2] = c.b;
            }
        for (int i = 0; i < 2; ++i) {
            Fill(piece, i, 0, 1, piece.height, {250, 230, 120});
            Fill(piece, piece.width - 1 - i, 0, 1, piece.height, {250, 230, 120});
            Fill(piece, 0, i, piece.width, 1, {250, 230, 120});
            Fill(piece, 0, piece.height - 1 - i, piece.width, 1, {250, 230, 120});
        }
        sink(h.path, BuildBmp24(piece));
    }

    for (const TownSeries& s : layout.series)
        for (int f = 0; f < s.count; ++f) {
            RgbaImage piece = Crop(view, f >= s.altFirst && f <= s.altLast ? s.altRect : s.rect);
            PaintFigure(piece, s.figure, s.colour, s.reverse ? s.count - 1 - f : f, s.count, piece.width, piece.height);
            sink(Name(s.pattern, s.k, s.first + f), BuildBmp24(piece));
        }

    for (const TownSprites& s : layout.sprites) {
        Palette palette{};
        SetPaletteEntry(palette, 1, s.colour);
        SetPaletteEntry(palette, 2, Scale(s.colour, 0.7));
        SetPaletteEntry(palette, 3, Scale(s.colour, 1.4));
        SetPaletteEntry(palette, 4, Lit(s.colour));
        std::vector<SpriteFrame> frames;
        for (int f = 0; f < s.frames; ++f) {
            RgbaImage image(s.width, s.height);
            PaintFigure(image, s.figure, s.colour, f, s.frames, s.width, s.height);
            frames.push_back(FrameFromImage(SpriteFormat::kA16, image, palette));
        }
        sink(s.path, BuildFrameSet(SpriteFormat::kA16, frames, &palette));
    }

    if (!layout.overlayPath.empty()) {
        RgbaImage overlay(kViewWidth, kViewHeight);
        for (int y = 0; y < kViewHeight; ++y)
            for (int x = 0; x < kViewWidth; ++x) overlay.At(x, y)[3] = 255;
        for (const ArtRect& r : layout.overlayParts) {
            const RgbaImage piece = Crop(view, r);
            for (int y = 0; y < piece.height; ++y)
                for (int x = 0; x < piece.width; ++x) {
                    const uint8_t* p = piece.At(x, y);
                    // Black is the see-through key: the view's own black becomes near-black.
                    Put(overlay, r.left + x, r.top + y, {p[0], p[1], uint8_t(std::max<int>(p[2], 1))});
                }
        }
        sink(layout.overlayPath, BuildBmp24(overlay));
    }
}

}  // namespace kit
