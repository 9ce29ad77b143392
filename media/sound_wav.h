#pragma once
// The sound files of the game: RIFF WAVE with the format chunk first (its
// body at offset 20, at least as long as the fields read; a longer one, as
// with PCM's extension size, is skipped by its own size), then any chunks
// up to "data". Only the fields of the format's own tag are read. Every size
// is checked against the file: a damaged file is refused with the reason.
#include <cstdint>
#include <string>
#include <vector>

class CFile;

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatAdpcm = 2;
// A predictor index is one byte in an ADPCM block, so no file needs more.
inline constexpr uint16_t kMaxAdpcmCoefficients = 256;
inline constexpr uint32_t kWavFormatOffset = 20;

struct AdpcmCoefficient {
    int16_t coef1, coef2;
};

struct WavFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    // ADPCM only.
    uint16_t extraSize = 0;
    uint16_t samplesPerBlock = 0;
    std::vector<AdpcmCoefficient> coefficients;
};

struct WavHeader {
    WavFormat format;
    uint32_t dataOffset = 0;  // the first byte of the "data" chunk's body
    uint32_t dataSize = 0;
};

// Reads the header from the start of the file; false with the reason in
// error. The file position is left undefined.
bool ReadWavHeader(CFile& file, WavHeader& out, std::string& error);
