#pragma once
// A static prefix coder for block payloads, built from a table of byte counts.
#include <cstddef>
#include <cstdint>
#include <memory>

struct PackerNode {
    std::unique_ptr<PackerNode> left, right;  // no left child: a leaf
    int64_t leftWeight = 0, rightWeight = 0;  // 64-bit: 256 counts of 2^31 must not overflow
    uint8_t symbol = 0;
    int64_t weight = 0;
};

class Packer {
public:
    // Longest code we hand out; the tree is flattened until it fits.
    static constexpr int kMaxCodeLength = 32;
    static constexpr int kStatisticsBytes = 256 * 4;

    void ClearStatistics();
    void CountBytes(const uint8_t* bytes, int n);
    // Raw 1024 bytes of counts; throws CFileException.
    void SaveStatistics(const char* fileName) const;
    // Throws CFileException (endOfFile when shorter than 1024 bytes).
    void LoadStatistics(const char* fileName);
    // Counts from memory; builds the tree and the codes.
    void SetStatistics(const int32_t (&table)[256]);
    void BuildTree();
    void BuildCodes();
    bool HasTree() const { return root != nullptr; }

    // out needs n + 1 words. Returns the number of bits written.
    int Encode(const uint8_t* bytes, int n, uint32_t* out) const;
    // coded holds codedBytes bytes of the coded bits (32-bit little-endian
    // words, cut to bytes). Returns the number of bytes decoded, which may
    // exceed capacity (only capacity are stored), or -1 when the bits
    // cannot be decoded: no tree, or more bits than the input holds.
    int Decode(const uint8_t* coded, int codedBytes, int bits, uint8_t* out, int capacity) const;

    uint32_t codes[256] = {};
    int32_t codeLengths[256] = {};
    int32_t counts[256] = {};

private:
    int BuildTreeWithShift(int shift);
    std::unique_ptr<PackerNode> root;
};
