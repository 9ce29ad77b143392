#pragma once
// Microsoft ADPCM: blocks of a small header (predictor, delta and two
// samples per channel) and 4-bit codes, decoded to 16-bit PCM.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/sound_wav.h"

// The seven predictor pairs every encoder writes, and the step adaptation.
extern const AdpcmCoefficient kAdpcmStandardCoefficients[7];
extern const int32_t kAdpcmAdaptation[16];

// Header bytes of a block: 7 per channel.
constexpr uint32_t AdpcmBlockHeaderBytes(uint16_t channels) { return 7u * channels; }
// Samples per channel that a block of blockAlign bytes holds; 0 when the
// block cannot even hold its header.
uint32_t AdpcmSamplesPerBlock(uint16_t blockAlign, uint16_t channels);

// Decodes one whole block into samplesPerBlock frames (channels
// interleaved) at out. False for a predictor index the coefficient table
// does not have or a block shorter than samplesPerBlock needs.
bool DecodeAdpcmBlock(const uint8_t* block, size_t bytes, uint16_t channels, uint32_t samplesPerBlock,
                      const std::vector<AdpcmCoefficient>& coefficients, int16_t* out);
