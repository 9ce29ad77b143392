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
    int value[32], step[32];    // per column: light in 1/512 of a row, its step per row
    int rows;
};

void DrawTerrainJobScalar(TerrainJob& job);
void DrawTerrainJobAvx512(TerrainJob& job);
