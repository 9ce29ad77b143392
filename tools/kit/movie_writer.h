#pragma once
// Writer of the game's movie files: a small valid subset of the format
// (every block a full 4x4 block, balanced code trees, palettes in full,
// uncompressed 16-bit audio), enough for the demo cut-scene and for tests
// of the reader.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kit {

struct MovieRgb {
    uint8_t r = 0, g = 0, b = 0;
};
using MoviePalette = std::array<MovieRgb, 256>;

struct MovieFrame {
    std::vector<uint8_t> indices;          // width * height, rows top-down
    std::optional<MoviePalette> palette;   // a new palette from this frame on
    std::vector<int16_t> samples;          // this frame's audio, interleaved
};

struct MovieSource {
    int width = 0, height = 0;  // multiples of 4
    int framePeriodMs = 100;    // 1 .. 1000
    int audioRate = 0;          // 0: no audio track
    int audioChannels = 1;      // 1 or 2
    std::vector<MovieFrame> frames;  // the first carries a palette
};

// The movie's bytes; throws std::invalid_argument naming what is wrong.
std::vector<uint8_t> BuildMovie(const MovieSource& source);

// The palette entry as the format stores it (6 bits per channel) and as a
// reader expands it back to 8 bits.
uint8_t MovieChannelStored(uint8_t v);
uint8_t MovieChannelExpanded(uint8_t stored6);

// A source from JSON: size, frame period, palettes as colour ramps from a
// frame on, shapes of one palette index moving by a step per frame over a
// background index, and a tone. Throws std::invalid_argument naming where.
MovieSource ReadMovieSource(const std::string& jsonText, const std::string& where);

}  // namespace kit
