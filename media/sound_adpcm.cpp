/*
 * Turns one ADPCM block at a time into 16-bit PCM. DecodeAdpcmBlock checks the sizes, fills a
 * ChannelState for each channel from the block header, writes the two header samples as the first
 * two frames and then deals the 4-bit codes to the channels in turn. No state outlives a block, so
 * blocks can be decoded in any order.
 */
#include "media/sound_adpcm.h"

#include <algorithm>
#include <climits>

const AdpcmCoefficient kAdpcmStandardCoefficients[7] = {{256, 0},   {512, -256}, {0, 0},     {192, 64},
                                                         {240, 0},   {460, -208}, {392, -232}};
const int32_t kAdpcmAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                      768, 614, 512, 409, 307, 230, 230, 230};

uint32_t AdpcmSamplesPerBlock(uint16_t blockAlign, uint16_t channels) {
    if (channels == 0 || blockAlign < AdpcmBlockHeaderBytes(channels)) return 0;
    // Two codes fit in a byte and the header itself holds two samples: a mono block of 256 bytes
    // gives (256 - 7) * 2 + 2 = 500.
    return (blockAlign - AdpcmBlockHeaderBytes(channels)) * 2u / channels + 2;
}

namespace {
// 768 is the largest adaptation factor, so a delta up to this limit can be multiplied in Next
// without overflowing 32 bits.
constexpr int32_t kMaxDelta = INT32_MAX / 768;

struct ChannelState {
    int32_t coef1, coef2, delta, sample1, sample2;

    int16_t Next(int code) {
        // Codes 8 to 15 mean -8 to -1 here, while the adaptation table is indexed by the unsigned
        // code.
        const int32_t signedCode = code >= 8 ? code - 16 : code;
        const int64_t predicted = ((int64_t{sample1} * coef1 + int64_t{sample2} * coef2) >> 8) +
                                  int64_t{signedCode} * delta;
        sample2 = sample1;
        sample1 = static_cast<int32_t>(std::clamp<int64_t>(predicted, -32768, 32767));
        // A damaged block can grow the step without bound; keep it in range.
        delta = std::clamp((kAdpcmAdaptation[code] * delta) >> 8, 16, kMaxDelta);
        return static_cast<int16_t>(sample1);
    }
};
}  // namespace

bool DecodeAdpcmBlock(const uint8_t* block, size_t bytes, uint16_t channels, uint32_t samplesPerBlock,
                      const std::vector<AdpcmCoefficient>& coefficients, int16_t* out) {
    if (channels < 1 || channels > 2 || samplesPerBlock < 2) return false;
    const size_t codes = static_cast<size_t>(samplesPerBlock - 2) * channels;
    // An odd number of codes still takes its last byte whole: 3 mono samples need 1 code, so 7 + 1
    // = 8 bytes.
    if (bytes < AdpcmBlockHeaderBytes(channels) + (codes + 1) / 2) return false;
    auto s16 = [&](size_t at) { return static_cast<int16_t>(static_cast<uint16_t>(block[at] | block[at + 1] << 8)); };
    ChannelState state[2]{};
    for (uint16_t c = 0; c < channels; ++c) {
        const uint8_t predictor = block[c];
        if (predictor >= coefficients.size()) return false;
        state[c].coef1 = coefficients[predictor].coef1;
        state[c].coef2 = coefficients[predictor].coef2;
        // The header is grouped by field, not by channel: in stereo the deltas are at 2 and 4, the
        // newer samples at 6 and 8, the older at 10 and 12.
        state[c].delta = s16(channels + 2 * c);
        state[c].sample1 = s16(3 * channels + 2 * c);
        state[c].sample2 = s16(5 * channels + 2 * c);
    }
    // The older sample comes first.
    for (uint16_t c = 0; c < channels; ++c) out[c] = static_cast<int16_t>(state[c].sample2);
    for (uint16_t c = 0; c < channels; ++c) out[channels + c] = static_cast<int16_t>(state[c].sample1);
    const uint8_t* p = block + AdpcmBlockHeaderBytes(channels);
    int16_t* o = out + 2 * channels;
    for (size_t i = 0; i < codes; ++i) {
        // The high half of a byte comes first, so in stereo it belongs to channel 0 and the low
        // half to channel 1.
        const int code = i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 15;
        o[i] = state[i % channels].Next(code);
    }
    return true;
}
