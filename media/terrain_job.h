#pragma once
// The rows of a lit terrain tile with their light already laid out, as the
// plain loop and the vector builds draw them (the same pixels each way).
#include <cstddef>
#include <cstdint>

struct TerrainJob {
    uint16_t* target;           // the tile's first row to draw, column 0
    ptrdiff_t pitch;            // target row to row, in pixels
    const uint8_t* tile;        // its 32 texels
    const uint16_t* lightRows;  // row r of 256 colours at lightRows + 256 * r
    int rows;
    // Light in 1/512 of a row: column 0's at the tile's top and bottom row,
    // their change a column; column i's steps down by a 32nd of the two's
    // difference a row. skipped: tile rows above the first drawn.
    int top, bottom, dTop, dBottom, skipped;
};

void DrawTerrainJobScalar(const TerrainJob& job);
void DrawTerrainJobAvx512(const TerrainJob& job);

// A slanted cell: each column its own rows, its light and its tile row
// stepping down it. Column j covers target rows [first[j], end[j]).
struct CutTerrainJob {
    uint16_t* target;           // target row 0, the cell's column 0
    ptrdiff_t pitch;            // in pixels
    const uint8_t* tile;        // 32 x 32 texels
    const uint16_t* lightRows;  // as TerrainJob's
    int colours;                // entries behind lightRows, at least 256
    int rowsFrom, rowsTo;       // the rows any column covers
    int first[32], end[32];
    int value[32], step[32];       // light in 1/512 of a row, its step per row
    int texture[32], texStep[32];  // tile row in 16.16, its step per row
};

void DrawCutTerrainJobScalar(CutTerrainJob& job);
void DrawCutTerrainJobAvx512(CutTerrainJob& job);
