#include "tools/kit/unit_palette.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kit {
namespace {

constexpr int kShownNumerator = (16 - UnitPaletteColours::kDaylightRow) * 2;  // of 16
// A colour shown within this of the asked one on every channel needs no entry of its own.
constexpr int kClose = 6;

Rgb EntryOf(const std::vector<uint8_t>& sides, int side, int i) {
    const size_t o = size_t(side) * 1024 + size_t(i) * 4;
    return Rgb{sides[o + 2], sides[o + 1], sides[o]};
}

}  // namespace

Rgb UnitPaletteColours::Shown(Rgb c) {
    const auto shown = [](uint8_t v) { return uint8_t(std::min(255, v * kShownNumerator / 16)); };
    return Rgb{shown(c.r), shown(c.g), shown(c.b)};
}

Rgb UnitPaletteColours::Stored(Rgb c) {
    // Rounded up, so that the palette's rounding down shows the colour again.
    const auto stored = [](uint8_t v) { return uint8_t((v * 16 + kShownNumerator - 1) / kShownNumerator); };
    return Rgb{stored(c.r), stored(c.g), stored(c.b)};
}

UnitPaletteColours::UnitPaletteColours(std::vector<uint8_t> sides, int first, int last, int firstFree)
    : sides_(std::move(sides)), first_(std::clamp(first, 0, 255)), last_(std::clamp(last, 0, 255)), used_(256, false) {
    if (sides_.size() < size_t(kSides) * 1024)
        throw std::invalid_argument("unit palettes: " + std::to_string(sides_.size()) + " bytes, 16 palettes need 16384");
    for (int i = first_; i <= last_; ++i) {
        bool black = true;
        for (int s = 0; s < kSides && black; ++s) {
            const Rgb e = EntryOf(sides_, s, i);
            black = e.r == 0 && e.g == 0 && e.b == 0;
        }
        if (black && i >= firstFree) free_.push_back(i);
        else used_[size_t(i)] = true;
    }
    std::reverse(free_.begin(), free_.end());
}

Palette UnitPaletteColours::Side(int side) const {
    Palette p;
    std::copy_n(sides_.begin() + std::clamp(side, 0, kSides - 1) * 1024, 1024, p.begin());
    return p;
}

int UnitPaletteColours::operator()(Rgb colour) {
    const uint32_t key = uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b;
    if (const auto it = answers_.find(key); it != answers_.end()) return it->second;
    int best = first_, bestDistance = INT_MAX, bestSpread = INT_MAX;
    for (int i = first_; i <= last_; ++i) {
        if (!used_[size_t(i)]) continue;
        const Rgb s = Shown(EntryOf(sides_, 0, i));
        const int dr = s.r - colour.r, dg = s.g - colour.g, db = s.b - colour.b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            best = i, bestDistance = d;
            bestSpread = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
        }
    }
    if (bestSpread > kClose && !free_.empty()) {
        best = free_.back();
        free_.pop_back();
        used_[size_t(best)] = true;
        const Rgb stored = Stored(colour);
        for (int s = 0; s < kSides; ++s) {
            const size_t o = size_t(s) * 1024 + size_t(best) * 4;
            sides_[o] = stored.b;
            sides_[o + 1] = stored.g;
            sides_[o + 2] = stored.r;
            sides_[o + 3] = 0;
        }
    }
    answers_[key] = best;
    return best;
}

}  // namespace kit
