#pragma once
// The byte run-length code of packed client data (creature knowledge, hero
// files): a u32 unpacked size, then runs (1nnnnnnn value) and literals
// (0nnnnnnn followed by n bytes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RleResult {
    bool ok;            // false: the stream was damaged
    std::string error;  // what was wrong
};

// Decodes into out (sized to the stated size; what it held before does not
// matter, so a caller may reuse one buffer). Never writes past that size
// nor reads past the stream; a stream that is cut, overflows the stated size
// or falls short of it is reported damaged, with the bytes decoded so far
// kept and the rest zero. A stated size above maxSize is refused.
RleResult UnpackRle(const uint8_t* stream, size_t streamLength, std::vector<uint8_t>& out,
                    uint32_t maxSize = 64u << 20);

// The encoder the tools and tests use.
std::vector<uint8_t> PackRle(const uint8_t* data, size_t size);

// The same code over 16-bit words, for save files: a u32 word count n, then
// runs (0x80 + k, one word, k copies) and literals (k, then k words). The
// block is at most 4 + 2n + ceil(n / 126) bytes.
std::vector<uint8_t> PackRleWords(const uint16_t* words, size_t n);
constexpr size_t PackedRleWordsBound(size_t n) { return 4 + 2 * n + (n + 125) / 126; }
// The room PackRleWordsInto writes in: the bound and a little slack.
constexpr size_t PackedRleWordsRoom(size_t n) { return PackedRleWordsBound(n) + 16; }
// The same block made from n words given as 2n little-endian bytes, into
// that room; returns the bytes written.
size_t PackRleWordsInto(const uint8_t* littleEndianWords, size_t n, uint8_t* out);
// Decodes into words (n of them). A block that is cut, gives more or fewer
// than n words, or states more than maxWords, is refused; nothing is ever
// written past n.
RleResult UnpackRleWords(const uint8_t* block, size_t length, std::vector<uint16_t>& words,
                         uint32_t maxWords = 32u << 20);
