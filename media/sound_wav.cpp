/*
 * Finds the format and the sample data of a WAVE file without trusting any size in it.
 * ReadWavHeader takes the format fields from their fixed offset, reading more or fewer by format
 * tag, then walks the chunks until "data". Throughout, `at` holds the offset where the next read
 * starts, and ReadAt checks each range against the file length before seeking. After a failure the
 * header may be partly filled.
 */
#include "media/sound_wav.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "platform/file.h"

using platform::LoadLE16;
using platform::LoadLE32;

namespace {

// Reads count bytes at offset when they lie inside the file.
bool ReadAt(CFile& file, uint64_t length, uint64_t offset, void* out, uint32_t count) {
    // Compared by subtraction so that a huge count cannot wrap; the first test keeps length -
    // offset from going below zero. With length 100 and offset 90, a count of 20 exceeds the 10
    // left and is refused.
    if (offset > length || count > length - offset) return false;
    file.Seek(static_cast<int64_t>(offset), CFile::begin);
    return file.Read(out, count) == count;
}

// A chunk's name for a message: its four characters, or their codes when
// they are not printable.
std::string ChunkName(const uint8_t* id) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        // The quote is written as a code too, since quotes enclose the name: the bytes d, a, 0, t
        // become 'da\x00t'.
        if (id[i] >= 0x20 && id[i] < 0x7F && id[i] != '\'') {
            out += char(id[i]);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", id[i]);
            out += hex;
        }
    }
    return "'" + out + "'";
}

}  // namespace

bool ReadWavHeader(CFile& file, WavHeader& out, std::string& error) {
    // Coefficients are appended further down, so a reused header must start empty or it would keep
    // those of the previous file.
    out = WavHeader{};
    const uint64_t length = file.GetLength();
    WavFormat& f = out.format;
    uint8_t b[16];
    // Tag, channels, rate, bytes per second and block align come with every tag.
    if (!ReadAt(file, length, kWavFormatOffset, b, 14)) {
        error = "header cut short";
        return false;
    }
    f.formatTag = LoadLE16(b);
    f.channels = LoadLE16(b + 2);
    f.samplesPerSec = LoadLE32(b + 4);
    f.avgBytesPerSec = LoadLE32(b + 8);
    f.blockAlign = LoadLE16(b + 12);
    uint64_t at = kWavFormatOffset + 14;
    // Other tags are not refused here: bitsPerSample stays 0 and the walk goes on from the common
    // fields.
    if (f.formatTag == kWaveFormatPcm || f.formatTag == kWaveFormatAdpcm) {
        if (!ReadAt(file, length, at, b, 2)) {
            error = "header cut short";
            return false;
        }
        f.bitsPerSample = LoadLE16(b);
        at += 2;
    }
    if (f.formatTag == kWaveFormatAdpcm) {
        if (!ReadAt(file, length, at, b, 2)) {
            error = "ADPCM header cut short";
            return false;
        }
        f.extraSize = LoadLE16(b);
        at += 2;
        // Only zero or non-zero matters here; how far to read is decided by the pair count. With
        // zero, samplesPerBlock stays 0 and the coefficient list empty.
        if (f.extraSize != 0) {
            if (!ReadAt(file, length, at, b, 4)) {
                error = "ADPCM header cut short";
                return false;
            }
            f.samplesPerBlock = LoadLE16(b);
            const uint16_t pairs = LoadLE16(b + 2);
            at += 4;
            if (pairs > kMaxAdpcmCoefficients) {
                error = "ADPCM coefficient count " + std::to_string(pairs) + " is more than " +
                        std::to_string(kMaxAdpcmCoefficients);
                return false;
            }
            std::vector<uint8_t> raw(4u * pairs);
            if (pairs && !ReadAt(file, length, at, raw.data(), static_cast<uint32_t>(raw.size()))) {
                error = "ADPCM coefficients past the end of the file";
                return false;
            }
            at += raw.size();
            for (uint16_t i = 0; i < pairs; ++i)
                f.coefficients.push_back({static_cast<int16_t>(LoadLE16(&raw[4 * i])),
                                          static_cast<int16_t>(LoadLE16(&raw[4 * i + 2]))});
        }
    }
    // Many tools write a longer format chunk than its fields (the 2-byte
    // extension size of PCM): the chunks start where its own size ends.
    if (ReadAt(file, length, kWavFormatOffset - 8, b, 8) && std::memcmp(b, "fmt ", 4) == 0) {
        const uint32_t size = LoadLE32(b + 4);
        // Cannot wrap: the 14 bytes already read at this offset prove the file is longer than it.
        if (size > length - kWavFormatOffset) {
            error = "chunk 'fmt ' of " + std::to_string(size) + " bytes runs past the end of the file";
            return false;
        }
        // The larger of the two wins, so a size smaller than the fields read cannot move the walk
        // back into them. For PCM the fields end at 36; a size of 18 moves the start to 38, a size
        // of 16 leaves it at 36.
        at = std::max<uint64_t>(at, kWavFormatOffset + uint64_t(size));
    }
    // The chunks after the format, each skipped by its size, until "data".
    while (at + 8 <= length) {
        if (!ReadAt(file, length, at, b, 8)) break;
        const uint32_t size = LoadLE32(b + 4);
        const uint64_t body = at + 8;
        if (size > length - body) {
            error = "chunk " + ChunkName(b) + " of " + std::to_string(size) +
                    " bytes runs past the end of the file";
            return false;
        }
        // Tested after the size check, so a returned dataOffset and dataSize lie inside the file;
        // dataSize may still be 0.
        if (std::memcmp(b, "data", 4) == 0) {
            out.dataOffset = static_cast<uint32_t>(body);
            out.dataSize = size;
            return true;
        }
        at = body + size;
    }
    error = "no \"data\" chunk";
    return false;
}
