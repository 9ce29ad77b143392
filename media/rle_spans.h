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
    // .256 frames, for the vector builds: each row in words of 32 columns,
    // a bit per opaque column (opaque), and the row's indices with 0 where
    // transparent, padded to whole words (indices); a row is then drawn a
    // word at a time whatever its runs. Empty for the other encodings.
    int words = 0;
    std::vector<uint32_t> opaque;  // height * words
    std::vector<uint8_t> indices;  // height * words * 32
};

enum class RleEncoding { k16, k256, kA16 };

// The table of width x height frame data as the blitters read it (data read
// from a file is checked first, see ValidateRle256 and the others).
RleSpanTable BuildRleSpans(RleEncoding encoding, const uint8_t* data, int width, int height);
