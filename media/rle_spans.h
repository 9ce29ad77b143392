#pragma once
// Per-row span tables of run-length frames, built once when a frame is
// loaded: each literal run as its row, column, pixel count and the offset of
// its source bytes. A blitter given one goes straight to the rows inside the
// clip and never reads a skip code; it draws the same pixels as from the
// codes alone.
#include <cstddef>
#include <cstdint>
#include <vector>

struct RleSpan {
    uint16_t column;  // frame column of the run's first pixel
    uint16_t count;   // its pixels, cut at the row's end
    uint32_t source;  // byte offset of its data in the frame data
};

struct RleSpanTable {
    int width = 0, height = 0;
    // height + 1 entries: the spans of row r are [rowStart[r], rowStart[r + 1]).
    std::vector<uint32_t> rowStart;
    std::vector<RleSpan> spans;
};

enum class RleEncoding { k16, k256, kA16 };

// The table of width x height frame data as the blitters read it (data read
// from a file is checked first, see ValidateRle256 and the others).
RleSpanTable BuildRleSpans(RleEncoding encoding, const uint8_t* data, int width, int height);
