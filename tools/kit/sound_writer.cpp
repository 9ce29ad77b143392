/*
 * Turns a JSON description of a sound into the bytes of a WAV file, and lists what a finished WAV
 * file holds. BuildSoundFromSource drives the main path: SynthesizeSound checks the source, fills
 * the WavLayout and mixes the parts to 16-bit samples, then BuildWav wraps those samples as PCM or
 * sends them through EncodeAdpcm. Melodies are unrolled into tone parts before mixing, so the
 * mixer has no case for them. MurmurSource yields a source in the same JSON form, to be passed
 * through that path. DescribeWav works from bytes alone and shares no state with the writers.
 */
#include "tools/kit/sound_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "tools/kit/output.h"

namespace kit {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The format's own tables, written out here again so that the encoder and
// the game's decoder are two independent readings of the format.
constexpr int16_t kCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
// Indexed by the raw 4-bit code, so entries 8 to 15 stand for the codes -8 to -1. Small codes
// shrink the step (230/256) and large ones grow it: a step of 16 becomes 38 after code 7 and 48
// after code -8.
constexpr int32_t kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Mirrors what a decoder knows at a given sample: the coefficient pair, the current step and the
// last two decoded samples, s1 being the newer. The state must start from the values written in
// the block header, otherwise encoder and decoder drift apart.
struct EncoderState {
    int32_t c1, c2, delta, s1, s2;

    // Picks the nearest code for x, steps the state as a decoder would and
    // returns the code; err receives the squared error.
    int Encode(int32_t x, int64_t& err) {
        // Coefficients are in 1/256 units, hence the shift. With c1 = 256, c2 = 0 and s1 = 100 the
        // prediction is 100; for x = 150 and delta 16 the code is (50 + 8) / 16 = 3, the decoded
        // sample 148 and the squared error 4.
        const int32_t predicted = (s1 * c1 + s2 * c2) >> 8;
        const int32_t diff = x - predicted;
        // Negative differences are negated before the division so that both signs round to the
        // nearest step in the same way; integer division alone would cut toward zero.
        int32_t code = diff >= 0 ? (diff + delta / 2) / delta : -((-diff + delta / 2) / delta);
        code = std::clamp(code, -8, 7);
        const int32_t decoded = std::clamp(predicted + code * delta, -32768, 32767);
        err += int64_t{decoded - x} * (decoded - x);
        // The history takes the decoded value, not x, because a decoder has nothing else to
        // predict from. Errors are thus corrected by the next codes instead of piling up.
        s2 = s1;
        s1 = decoded;
        const int nibble = code & 15;
        // The floor of 16 keeps the step usable as a divisor in the next call: 16 * 230 >> 8 would
        // give 14, and repeated quiet codes would shrink it further.
        delta = std::max(16, (kAdapt[nibble] * delta) >> 8);
        return nibble;
    }
};

// One block: the predictor and first step with the smallest error.
void EncodeBlock(const int16_t* x, uint32_t count, uint32_t samplesPerBlock, uint16_t blockAlign,
                 std::vector<uint8_t>& out) {
    // Reads past the end of the input give 0, which pads a short last block with silence and lets
    // a block of a single sample still fill both header samples.
    auto sample = [&](uint32_t i) -> int32_t { return i < count ? x[i] : 0; };
    int bestPredictor = 0;
    int32_t bestDelta = 16;
    int64_t bestErr = std::numeric_limits<int64_t>::max();
    // Tries 7 coefficient pairs with 5 first steps, 35 trial encodings of the whole block. A trial
    // stops once its error reaches the best so far, and the strict comparison keeps the earlier
    // candidate on a tie.
    for (int p = 0; p < 7; ++p) {
        for (int32_t d : {16, 64, 256, 1024, 4096}) {
            EncoderState s{kCoef[p][0], kCoef[p][1], d, sample(1), sample(0)};
            int64_t err = 0;
            for (uint32_t i = 2; i < samplesPerBlock && err < bestErr; ++i) s.Encode(sample(i), err);
            if (err < bestErr) {
                bestErr = err;
                bestPredictor = p;
                bestDelta = d;
            }
        }
    }
    // The header takes 7 bytes: predictor index, first step, then sample 1 before sample 0. These
    // two samples are stored exactly, so the coded samples begin at index 2.
    const size_t start = out.size();
    out.push_back(static_cast<uint8_t>(bestPredictor));
    PutU16(out, static_cast<uint16_t>(bestDelta));
    PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(sample(1))));
    PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(sample(0))));
    // Starts afresh from the winning settings, since the trials kept their error but not their
    // codes. The state must match the header just written.
    EncoderState s{kCoef[bestPredictor][0], kCoef[bestPredictor][1], bestDelta, sample(1), sample(0)};
    int64_t err = 0;
    for (uint32_t i = 2; i < samplesPerBlock; i += 2) {
        // The earlier sample of each pair goes into the high four bits, and both calls must run in
        // sample order because each one moves the state on.
        const int high = s.Encode(sample(i), err);
        const int low = i + 1 < samplesPerBlock ? s.Encode(sample(i + 1), err) : 0;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    out.resize(start + blockAlign, 0);
}

enum class WaveShape { kSine, kSquare, kTriangle, kSaw };

// Any unknown name falls back to a sine here; SynthesizeSound rejects unknown names before it
// calls this.
WaveShape ShapeOf(const std::string& wave) {
    if (wave == "square") return WaveShape::kSquare;
    if (wave == "triangle") return WaveShape::kTriangle;
    if (wave == "saw") return WaveShape::kSaw;
    return WaveShape::kSine;
}

// The phase counts whole cycles, not radians, and just its fraction matters, so callers may let it
// grow without wrapping it. The triangle runs from -1 at 0 through 0 at 0.25 to 1 at 0.5 and back
// down.
double Wave(WaveShape wave, double phase) {
    const double f = phase - std::floor(phase);
    switch (wave) {
        case WaveShape::kSquare: return f < 0.5 ? 1.0 : -1.0;
        case WaveShape::kTriangle: return f < 0.5 ? 4 * f - 1 : 3 - 4 * f;
        case WaveShape::kSaw: return 2 * f - 1;
        case WaveShape::kSine: break;
    }
    return std::sin(2 * kPi * f);
}

[[noreturn]] void Bad(const std::string& source, const std::string& what) {
    throw std::invalid_argument(source + ": " + what);
}

// The default stands in for a missing key alone. A key that is present with another type, null
// included, throws instead of being passed over.
double Number(const nlohmann::json& j, const char* key, double def, const std::string& where) {
    if (!j.contains(key)) return def;
    if (!j[key].is_number()) Bad(where, std::string("\"") + key + "\" must be a number");
    return j[key].get<double>();
}

// "A4" is 440 Hz; a sharp "#" or flat "b" follows the letter. 0 for a name
// that is not a note.
double NoteHz(const std::string& note) {
    // Semitones are counted from C, not from A, because an octave number changes at C: B3 is
    // directly followed by C4.
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (note.size() < 2 || note[0] < 'A' || note[0] > 'G') return 0;
    int semi = kSemitone[note[0] - 'A'];
    size_t i = 1;
    if (note[i] == '#') ++semi, ++i;
    else if (note[i] == 'b') --semi, ++i;
    // Exactly one octave digit, 0 to 8, must remain after the optional accidental, so "A", "A#"
    // and "A10" are refused.
    if (i + 1 != note.size() || note[i] < '0' || note[i] > '8') return 0;
    // A4 gives (4 + 1) * 12 + 9 = 69, the reference for 440 Hz, and C4 gives 60, about 261.6 Hz.
    // An accidental may cross the octave: Cb4 is 59, the same pitch as B3.
    const int midi = (note[i] - '0' + 1) * 12 + semi;
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A "melody" part is a line of notes, each a beat long unless ":N" gives N
// beats, "-" a rest; it becomes one tone part per note so that tunes stay
// short to write.
nlohmann::json ExpandMelodies(const nlohmann::json& parts, const std::string& name) {
    nlohmann::json out = nlohmann::json::array();
    int index = 0;
    for (const auto& part : parts) {
        const std::string where = name + " part " + std::to_string(index++);
        // Other parts pass through unchanged, even ones that are not objects; SynthesizeSound
        // reports those.
        if (!part.is_object() || part.value("kind", "") != "melody") {
            out.push_back(part);
            continue;
        }
        if (!part.contains("notes") || !part["notes"].is_string()) Bad(where, "a melody needs \"notes\"");
        const double beat = Number(part, "beat", 250, where);
        if (beat < 10 || beat > 10000) Bad(where, "\"beat\" must be 10 .. 10000");
        double at = Number(part, "at", 0, where);
        const std::string notes = part["notes"].get<std::string>();
        size_t pos = 0;
        while (pos < notes.size()) {
            // With no further space, find returns npos and the minimum makes it the end of the
            // string. Repeated spaces yield empty tokens, which are skipped.
            const size_t end = std::min(notes.find(' ', pos), notes.size());
            std::string token = notes.substr(pos, end - pos);
            pos = end + 1;
            if (token.empty()) continue;
            double beats = 1;
            if (const size_t colon = token.find(':'); colon != std::string::npos) {
                // atof gives 0 for text that is not a number, so the range test below also catches
                // "C4:" and "C4:x". The token is cut at the colon first, so that NoteHz sees the
                // bare note.
                beats = std::atof(token.c_str() + colon + 1);
                token.resize(colon);
                if (beats <= 0 || beats > 64) Bad(where, "note '" + token + "' has a bad length");
            }
            if (token != "-") {
                const double hz = NoteHz(token);
                if (hz == 0) Bad(where, "'" + token + "' is not a note");
                // Copying the whole part carries wave, level, attack and pan over to each note.
                // With a beat of 250, "G4:2" becomes a 500 ms tone which, unless the part sets a
                // release, fades over its last third, about 167 ms.
                nlohmann::json tone = part;
                tone.erase("notes");
                tone.erase("beat");
                tone["kind"] = "tone";
                tone["hz"] = hz;
                tone["at"] = at;
                tone["ms"] = beat * beats;
                if (!tone.contains("release")) tone["release"] = beat * beats / 3;
                out.push_back(tone);
            }
            // Rests advance the time too but add no part. The gap appears because the following
            // note carries its own start time.
            at += beat * beats;
        }
    }
    return out;
}

}  // namespace

// Each block carries its own predictor, step and two starting samples, so it can be decoded
// without the ones before it. Empty input gives no blocks, though samplesPerBlock is still set.
std::vector<uint8_t> EncodeAdpcm(const std::vector<int16_t>& samples, uint16_t blockAlign,
                                 uint16_t* samplesPerBlock) {
    if (blockAlign < 8) throw std::invalid_argument("ADPCM block of " + std::to_string(blockAlign) + " bytes");
    // Two samples sit in the 7-byte header and every further byte holds two more: a 512-byte block
    // has 505 * 2 + 2 = 1012 samples. The result must fit the 16-bit field of the format chunk,
    // hence the upper check; the lower one guards the unsigned subtraction.
    const uint32_t perBlock = (blockAlign - 7u) * 2 + 2;
    if (perBlock > 0xFFFF) throw std::invalid_argument("ADPCM block too large");
    if (samplesPerBlock) *samplesPerBlock = static_cast<uint16_t>(perBlock);
    std::vector<uint8_t> out;
    for (size_t at = 0; at < samples.size(); at += perBlock)
        EncodeBlock(samples.data() + at, static_cast<uint32_t>(std::min<size_t>(perBlock, samples.size() - at)),
                    perBlock, blockAlign, out);
    return out;
}

// Checks the layout first, then builds the format fields and the sample data apart, because chunk
// sizes precede their contents. Samples of a stereo layout must already be interleaved.
std::vector<uint8_t> BuildWav(const std::vector<int16_t>& samples, const WavLayout& layout) {
    if (layout.channels < 1 || layout.channels > 2) throw std::invalid_argument("channels must be 1 or 2");
    if (layout.bits != 8 && layout.bits != 16) throw std::invalid_argument("bits must be 8 or 16");
    if (layout.adpcm && layout.channels != 1) throw std::invalid_argument("ADPCM sounds are mono");
    std::vector<uint8_t> data;
    std::vector<uint8_t> fmt;
    if (layout.adpcm) {
        uint16_t perBlock = 0;
        data = EncodeAdpcm(samples, layout.blockAlign, &perBlock);
        PutU16(fmt, 2);
        PutU16(fmt, 1);
        PutU32(fmt, layout.rate);
        // Average bytes per second, worked out in 64 bits before the division: 22050 * 512 / 1012
        // gives 11155.
        PutU32(fmt, static_cast<uint32_t>(uint64_t{layout.rate} * layout.blockAlign / perBlock));
        PutU16(fmt, layout.blockAlign);
        PutU16(fmt, 4);
        // Size of what follows in the format chunk: two 16-bit fields, samples per block and the
        // number of pairs, then seven pairs of 4 bytes, 32 in all. It must change together with
        // kCoef.
        PutU16(fmt, 4 + 4 * 7);
        PutU16(fmt, perBlock);
        PutU16(fmt, 7);
        for (const auto& c : kCoef) {
            PutU16(fmt, static_cast<uint16_t>(c[0]));
            PutU16(fmt, static_cast<uint16_t>(c[1]));
        }
    } else {
        for (int16_t s : samples) {
            // 8-bit WAV samples are unsigned with silence at 128, so the high byte is shifted up:
            // -32768 becomes 0, 0 becomes 128 and 32767 becomes 255.
            if (layout.bits == 16)
                PutU16(data, static_cast<uint16_t>(s));
            else
                data.push_back(static_cast<uint8_t>((s >> 8) + 128));
        }
        // Bytes per frame across the channels, 4 for 16-bit stereo; the byte rate is this times
        // the sample rate.
        const uint16_t align = static_cast<uint16_t>(layout.channels * layout.bits / 8);
        PutU16(fmt, 1);
        PutU16(fmt, layout.channels);
        PutU32(fmt, layout.rate);
        PutU32(fmt, layout.rate * align);
        PutU16(fmt, align);
        PutU16(fmt, layout.bits);
        if (layout.formatExtension) PutU16(fmt, 0);
    }
    // Collected separately because the RIFF size in front counts everything after itself, the
    // "WAVE" tag included.
    std::vector<uint8_t> body;
    PutTag(body, "WAVE");
    PutTag(body, "fmt ");
    PutU32(body, static_cast<uint32_t>(fmt.size()));
    body.insert(body.end(), fmt.begin(), fmt.end());
    for (const auto& [id, bytes] : layout.chunks) {
        if (id.size() != 4) throw std::invalid_argument("chunk id '" + id + "' is not 4 characters");
        std::vector<uint8_t> padded = bytes;
        if (padded.size() % 2) padded.push_back(0);
        PutTag(body, id.c_str());
        PutU32(body, static_cast<uint32_t>(padded.size()));
        body.insert(body.end(), padded.begin(), padded.end());
    }
    PutTag(body, "data");
    PutU32(body, static_cast<uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    PutU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The frame count is rounded to the nearest whole frame, so 0.5 s at 22050 Hz gives 11025 frames.
// The 16-bit cast relies on an amplitude of at most 1, where the peak is 32767.
std::vector<int16_t> Tone(double hz, double seconds, uint32_t rate, uint16_t channels, double amplitude) {
    const size_t frames = static_cast<size_t>(std::llround(seconds * rate));
    std::vector<int16_t> out(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(32767.0 * amplitude * std::sin(2 * kPi * hz * i / rate)));
        for (uint16_t c = 0; c < channels; ++c) out[i * channels + c] = v;
    }
    return out;
}

// Resets the caller's layout, fills it from the checked source and returns interleaved samples.
// The layout belongs with the returned samples and should go to BuildWav together with them.
std::vector<int16_t> SynthesizeSound(const nlohmann::json& source, const std::string& name, WavLayout& layout) {
    if (!source.is_object()) Bad(name, "the source must be a JSON object");
    layout = WavLayout{};
    const double rate = Number(source, "rate", 22050, name);
    const double channels = Number(source, "channels", 1, name);
    const double bits = Number(source, "bits", 16, name);
    const double align = Number(source, "blockAlign", 512, name);
    // The ranges are tested while the values are still doubles, so the casts below cannot overflow
    // their narrower types. A fractional rate passes and is cut to a whole number.
    if (rate < 100 || rate > 100000) Bad(name, "\"rate\" must be 100 .. 100000");
    if (channels != 1 && channels != 2) Bad(name, "\"channels\" must be 1 or 2");
    if (bits != 8 && bits != 16) Bad(name, "\"bits\" must be 8 or 16");
    if (align < 8 || align > 8192) Bad(name, "\"blockAlign\" must be 8 .. 8192");
    layout.rate = static_cast<uint32_t>(rate);
    layout.channels = static_cast<uint16_t>(channels);
    layout.bits = static_cast<uint16_t>(bits);
    layout.blockAlign = static_cast<uint16_t>(align);
    if (source.contains("adpcm")) {
        if (!source["adpcm"].is_boolean()) Bad(name, "\"adpcm\" must be true or false");
        layout.adpcm = source["adpcm"].get<bool>();
    }
    if (source.contains("formatExtension")) {
        if (!source["formatExtension"].is_boolean()) Bad(name, "\"formatExtension\" must be true or false");
        layout.formatExtension = source["formatExtension"].get<bool>();
    }
    // One generator state serves the whole sound and runs on from part to part, so two noise parts
    // differ while the same source gives the same samples again.
    uint32_t noise = static_cast<uint32_t>(Number(source, "seed", 1, name));
    if (source.contains("chunks")) {
        if (!source["chunks"].is_array()) Bad(name, "\"chunks\" must be a list");
        for (const auto& c : source["chunks"]) {
            if (!c.is_object() || !c.contains("id") || !c["id"].is_string() || c["id"].get<std::string>().size() != 4)
                Bad(name, "a chunk needs a 4-character \"id\"");
            const std::string text = c.value("text", "");
            layout.chunks.push_back({c["id"].get<std::string>(), std::vector<uint8_t>(text.begin(), text.end())});
        }
    }
    if (!source.contains("parts") || !source["parts"].is_array()) Bad(name, "\"parts\" must be a list");

    // Parts are added up as doubles and limited once at the end, so an overlap may exceed full
    // scale on the way without wrapping.
    std::vector<double> mix;  // frames x channels
    double cursor = 0;        // ms
    int index = 0;
    for (const auto& part : ExpandMelodies(source["parts"], name)) {
        const std::string where = name + " part " + std::to_string(index++);
        if (!part.is_object()) Bad(where, "a part must be an object");
        const std::string kind = part.value("kind", "tone");
        const double ms = Number(part, "ms", 0, where);
        if (ms < 0 || ms > 600000) Bad(where, "\"ms\" must be 0 .. 600000");
        const double at = Number(part, "at", cursor, where);
        if (at < 0 || at > 600000) Bad(where, "\"at\" must be 0 .. 600000");
        const double level = Number(part, "level", 0.5, where);
        const double hz = Number(part, "hz", 440, where);
        const double to = Number(part, "to", hz, where);
        const double attack = Number(part, "attack", 0, where);
        const double release = Number(part, "release", 0, where);
        const double pan = std::clamp(Number(part, "pan", 0, where), -1.0, 1.0);
        const std::string wave = part.value("wave", "sine");
        if (kind != "tone" && kind != "sweep" && kind != "noise" && kind != "silence")
            Bad(where, "unknown kind '" + kind + "'");
        if (wave != "sine" && wave != "square" && wave != "triangle" && wave != "saw")
            Bad(where, "unknown wave '" + wave + "'");
        const size_t first = static_cast<size_t>(at * layout.rate / 1000);
        const size_t frames = static_cast<size_t>(ms * layout.rate / 1000);
        // Grows the mix but does not shrink it, since a part placed early with "at" may end before
        // what is already there. New room starts as silence.
        if (mix.size() < (first + frames) * layout.channels) mix.resize((first + frames) * layout.channels, 0.0);
        // The next part without "at" follows this one, even where this one was placed by hand: at
        // 500 with ms 300 puts the next start at 800. Silence skips the mixing after this point,
        // so it still lengthens the sound and moves the cursor.
        cursor = at + ms;
        if (kind == "silence") continue;
        // Decided once per part, not per sample.
        const bool isNoise = kind == "noise", isSweep = kind == "sweep";
        const WaveShape shape = ShapeOf(wave);
        double phase = 0;
        for (size_t i = 0; i < frames; ++i) {
            const double t = 1000.0 * i / layout.rate;
            double env = 1;
            if (attack > 0 && t < attack) env = t / attack;
            // Where attack and release overlap, the lower of the two ramps wins. In a 100 ms part
            // with a release of 50, the envelope at 75 ms is 25 / 50 = 0.5.
            if (release > 0 && ms - t < release) env = std::min(env, (ms - t) / release);
            double v;
            if (isNoise) {
                // The unsigned arithmetic wraps by design. Fifteen of the upper bits give 0 ..
                // 32767, which the next line maps to -1 .. 1.
                noise = noise * 1103515245u + 12345u;
                v = ((noise >> 16) & 0x7FFF) / 16383.5 - 1.0;
            } else {
                // The sweep's pitch moves linearly by frame: from 440 to 880 it is 660 halfway.
                // Adding up the phase, rather than multiplying the pitch by the time, keeps the
                // wave continuous while the pitch changes.
                const double f = isSweep ? hz + (to - hz) * i / std::max<size_t>(1, frames) : hz;
                v = Wave(shape, phase);
                phase += f / layout.rate;
            }
            v *= level * env;
            const size_t o = (first + i) * layout.channels;
            if (layout.channels == 1) {
                mix[o] += v;
            } else {
                // Panning lowers the far side and leaves the near one at full level: pan 0 keeps
                // both at 1, while pan 0.5 gives 0.5 left and 1 right.
                mix[o] += v * std::min(1.0, 1 - pan);
                mix[o + 1] += v * std::min(1.0, 1 + pan);
            }
        }
    }
    std::vector<int16_t> out(mix.size());
    // Overlaps beyond full scale are clipped here: two peaks of 0.7 sum to 1.4, about 45874, and
    // are stored as 32767.
    for (size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(mix[i] * 32767.0), -32768L, 32767L));
    return out;
}

// SynthesizeSound names the source in its own errors, but BuildWav does not know it, so its errors
// are caught and thrown again with the name. Stereo ADPCM, for one, passes the first step and is
// refused in the second.
std::vector<uint8_t> BuildSoundFromSource(const nlohmann::json& source, const std::string& sourceName) {
    WavLayout layout;
    const std::vector<int16_t> samples = SynthesizeSound(source, sourceName, layout);
    try {
        return BuildWav(samples, layout);
    } catch (const std::invalid_argument& e) {
        Bad(sourceName, e.what());
    }
}

nlohmann::ordered_json DescribeWav(const std::vector<uint8_t>& b) {
    nlohmann::ordered_json out;
    // Both readers take little-endian bytes and check no bounds, so each use must first make sure
    // that its bytes exist.
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (b.size() < 12) {
        out["error"] = "shorter than a RIFF header";
        return out;
    }
    out["riff"] = std::string(b.begin(), b.begin() + 4);
    out["riffSize"] = u32(4);
    out["form"] = std::string(b.begin() + 8, b.begin() + 12);
    out["fileSize"] = b.size();
    nlohmann::ordered_json chunks = nlohmann::ordered_json::array();
    size_t at = 12;
    // Needs a full 8-byte chunk header before reading one; fewer bytes left at the end finish the
    // walk without an error entry.
    while (at + 8 <= b.size()) {
        const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
        const uint32_t size = u32(at + 4);
        nlohmann::ordered_json c;
        c["id"] = id;
        c["offset"] = at + 8;
        c["size"] = size;
        // Comparing with the bytes that remain, rather than adding size to the offset, avoids
        // overflow for huge sizes. The loop condition ensures that the subtraction does not go
        // below zero.
        if (size > b.size() - (at + 8)) c["error"] = "runs past the end of the file";
        // Both the stated size and the actual file must cover the 16 basic bytes, so a cut-off
        // format chunk is listed without its fields.
        if (id == "fmt " && size >= 16 && at + 8 + 16 <= b.size()) {
            const size_t f = at + 8;
            nlohmann::ordered_json fmt;
            fmt["formatTag"] = u16(f);
            fmt["channels"] = u16(f + 2);
            fmt["samplesPerSec"] = u32(f + 4);
            fmt["avgBytesPerSec"] = u32(f + 8);
            fmt["blockAlign"] = u16(f + 12);
            fmt["bitsPerSample"] = u16(f + 14);
            // 22 bytes are the 16 basic ones plus three 16-bit fields. The 16- and 18-byte PCM
            // forms fall short of that and show none of the three.
            if (size >= 22 && f + 22 <= b.size()) {
                fmt["extraSize"] = u16(f + 16);
                fmt["samplesPerBlock"] = u16(f + 18);
                fmt["coefficientPairs"] = u16(f + 20);
            }
            c["format"] = fmt;
        }
        chunks.push_back(c);
        // An overlong chunk is still listed with its error, but nothing after it can be located.
        if (size > b.size() - (at + 8)) break;
        at += 8 + size;
    }
    out["chunks"] = chunks;
    return out;
}

// Draws syllable after syllable from one generator, so the order and number of draws are part of
// the result: an added or moved call to next changes the sound of existing seeds. No part sets
// "at", so they play one after another.
nlohmann::json MurmurSource(uint32_t seed, double voiceHz) {
    // A small generator of our own, so a seed sounds the same on every machine.
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 16) % uint32_t(n));
    };
    nlohmann::json parts = nlohmann::json::array();
    const int syllables = 2 + next(3);
    for (int i = 0; i < syllables; ++i) {
        if (next(3) == 0)
            parts.push_back({{"kind", "noise"}, {"ms", 15 + next(10)}, {"level", 0.12}, {"attack", 3}, {"release", 8}});
        // The start pitch is 0.85 to 1.15 times the voice, 170 to 230 for a voice of 200, and the
        // glide ends at 0.8 to 1.2 times that start.
        const double hz = voiceHz * (0.85 + 0.05 * next(7));
        const double to = hz * (0.8 + 0.05 * next(9));
        parts.push_back({{"kind", "sweep"}, {"wave", "saw"}, {"hz", hz}, {"to", to}, {"ms", 60 + 10 * next(6)},
                         {"level", 0.35}, {"attack", 12}, {"release", 30}});
        // No gap follows the last syllable. The longest murmur is four syllables of 24 + 110 ms
        // and three gaps of 35 ms, 641 ms together.
        if (i + 1 < syllables) parts.push_back({{"kind", "silence"}, {"ms", 15 + 5 * next(5)}});
    }
    // The generator has changed seed by now, so the noise seed, 1 to 1000, comes from the state
    // after the last draw and not from the caller's value.
    return {{"rate", 11025}, {"channels", 1}, {"bits", 8}, {"seed", int(seed % 1000) + 1}, {"parts", parts}};
}

}  // namespace kit
