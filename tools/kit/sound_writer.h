#pragma once
// Writes the game's sound files: WAV with the format chunk first, PCM of any
// rate, channel count and 8 or 16 bits, or Microsoft ADPCM by our own
// encoder, with optional chunks before "data". Sounds are synthesised from a
// readable JSON source (tones, noise, sweeps, envelopes).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kit {

struct WavLayout {
    uint32_t rate = 22050;
    uint16_t channels = 1;
    uint16_t bits = 16;
    bool adpcm = false;         // mono only
    uint16_t blockAlign = 512;  // ADPCM block size in bytes
    // PCM only: the 18-byte format chunk with its (zero) extension size, as
    // many sound tools write it.
    bool formatExtension = false;
    // Written between the format and the data, in order; an odd body gets a
    // zero byte so the next chunk starts where its size says.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
};

// 16-bit samples (channels interleaved) to WAV bytes; 8-bit layouts keep
// the high byte. Throws std::invalid_argument for a layout it cannot write.
std::vector<uint8_t> BuildWav(const std::vector<int16_t>& samples, const WavLayout& layout);

// Mono samples to ADPCM blocks of blockAlign bytes; the last block is padded
// with silence. samplesPerBlock receives the block's sample count.
std::vector<uint8_t> EncodeAdpcm(const std::vector<int16_t>& samples, uint16_t blockAlign,
                                 uint16_t* samplesPerBlock);

// A sine of hz at amplitude (0 .. 1 of full scale), the same on every channel.
std::vector<int16_t> Tone(double hz, double seconds, uint32_t rate, uint16_t channels, double amplitude);

// The source form:
//   {"rate": 22050, "channels": 1, "bits": 16, "adpcm": false, "blockAlign": 512, "seed": 1,
//    "formatExtension": false,
//    "parts": [{"kind": "tone", "hz": 440, "ms": 300, "level": 0.5, "wave": "sine",
//               "attack": 5, "release": 50, "pan": 0, "at": 0}, ...],
//    "chunks": [{"id": "LIST", "text": "..."}]}
// kind is "tone", "sweep" (hz to "to"), "noise", "silence" or "melody"
// ({"notes": "C4 E4 G4:2 - C5", "beat": 250, ...}: one tone per note, a
// beat long or ":N" beats, "-" a rest, the other fields as for a tone); wave "sine",
// "square", "triangle" or "saw"; a part starts where the previous one ended
// unless "at" (ms) places it; pan (-1 .. 1) weights a stereo part. Throws
// std::invalid_argument naming the source and the field.
std::vector<int16_t> SynthesizeSound(const nlohmann::json& source, const std::string& sourceName,
                                     WavLayout& layout);
std::vector<uint8_t> BuildSoundFromSource(const nlohmann::json& source, const std::string& sourceName);

// A voice's murmur in the source form: two to four voiced syllables (saw
// sweeps a little above or below the voice's pitch, some led by a breath of
// noise), 11025 Hz 8-bit mono, under 0.7 s. The seed picks the syllables'
// pitch, glide and length, so each name sounds its own.
nlohmann::json MurmurSource(uint32_t seed, double voiceHz);

// The RIFF header, the format fields and every chunk (id, offset, size) of a
// WAV file, read by the kit itself; {"error": ...} where the file ends early.
nlohmann::ordered_json DescribeWav(const std::vector<uint8_t>& bytes);

}  // namespace kit
