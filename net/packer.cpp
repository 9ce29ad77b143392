/*
 * Builds a prefix code from 256 byte counts and uses it to code and decode payloads. Setting or
 * loading counts builds the tree and then the code table from it; Encode looks codes up in the
 * table, while Decode walks the tree bit by bit. Both ends need identical counts, since the tree's
 * shape follows from them alone. CountBytes and ClearStatistics change just the counts, so an
 * existing tree and its codes stay in force until they are rebuilt.
 */
#include "net/packer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/bytes.h"
#include "platform/exceptions.h"
#include "platform/file.h"

void Packer::ClearStatistics() { std::memset(counts, 0, sizeof counts); }

void Packer::CountBytes(const uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) {
        int32_t& c = counts[bytes[i]];
        if (c < INT32_MAX) ++c;  // saturate: a long statistics run must not wrap negative
    }
}

void Packer::SaveStatistics(const char* fileName) const {
    uint8_t raw[kStatisticsBytes];
    for (int i = 0; i < 256; ++i) platform::StoreLE32(raw + 4 * i, static_cast<uint32_t>(counts[i]));
    CFile file(fileName, CFile::modeCreate | CFile::modeWrite);
    file.Write(raw, sizeof raw);
    file.Close();
}

void Packer::LoadStatistics(const char* fileName) {
    uint8_t raw[kStatisticsBytes];
    CFile file(fileName, CFile::modeRead);
    // Thrown before counts is touched, so a short file leaves the previous table, tree and codes
    // in use.
    if (file.Read(raw, sizeof raw) != sizeof raw) throw CFileException(CFileException::endOfFile, fileName);
    file.Close();
    for (int i = 0; i < 256; ++i) counts[i] = static_cast<int32_t>(platform::LoadLE32(raw + 4 * i));
    // The tree comes first, because BuildCodes reads the codes off it.
    BuildTree();
    BuildCodes();
}

void Packer::SetStatistics(const int32_t (&table)[256]) {
    std::memcpy(counts, table, sizeof counts);
    BuildTree();
    BuildCodes();
}

namespace {

std::unique_ptr<PackerNode> Leaf(uint8_t symbol, int64_t weight) {
    auto n = std::make_unique<PackerNode>();
    n->symbol = symbol;
    n->weight = weight;
    return n;
}

int Depth(const PackerNode* n) {
    if (!n->left) return 0;
    return 1 + std::max(Depth(n->left.get()), Depth(n->right.get()));
}

}  // namespace

// Weights are count + 1, with the counts shifted right first; returns the
// depth of the tree built.
int Packer::BuildTreeWithShift(int shift) {
    std::pair<int32_t, int> order[256];
    for (int i = 0; i < 256; ++i) order[i] = {counts[i], i};
    // Largest count first; equal counts by ascending byte value, so both
    // ends build the same tree from the same table.
    std::stable_sort(order, order + 256, [](const auto& a, const auto& b) { return a.first > b.first; });
    // The added 1 gives even unseen bytes some weight; negative counts are taken as 0. A count of
    // 10 at shift 2 weighs 2 + 1 = 3.
    auto weightOf = [shift](int32_t c) { return (static_cast<int64_t>(std::max(c, 0)) >> shift) + 1; };

    root = Leaf(static_cast<uint8_t>(order[0].second), weightOf(order[0].first));
    for (int i = 1; i < 256; ++i) {
        int64_t w = weightOf(order[i].first);
        PackerNode* node = root.get();
        // Goes down the lighter side, left on a tie, adding the new weight on the way. Weights 5,
        // 3, 1 for A, B, C put A left and B right; C then goes right, as 3 < 5, and splits B's
        // leaf.
        while (node->left) {
            if (node->rightWeight < node->leftWeight) {
                node->rightWeight += w;
                node = node->right.get();
            } else {
                node->leftWeight += w;
                node = node->left.get();
            }
        }
        // The leaf becomes an inner node with its old symbol on the left; its weight is copied
        // before w is added to it.
        node->left = Leaf(node->symbol, node->weight);
        node->right = Leaf(static_cast<uint8_t>(order[i].second), w);
        node->leftWeight = node->weight;
        node->rightWeight = w;
        node->weight += w;
    }
    return Depth(root.get());
}

void Packer::BuildTree() {
    // The insertion rule can build a chain 255 deep from skewed counts; codes
    // are 32 bits, so flatten the weights until every code fits. Shift 31
    // makes every weight 1, whose tree is 8 deep.
    for (int shift = 0; shift < 32; ++shift)
        if (BuildTreeWithShift(shift) <= kMaxCodeLength) return;
}

namespace {

// Each step puts its bit, 1 for left, at the top and moves earlier ones down, so the first step
// ends up lowest. Left then right gives 0x40000000 at depth 2, and shifting by 30 leaves 1.
void Walk(const PackerNode* n, uint32_t code, int depth, uint32_t* codes, int32_t* lengths) {
    if (!n->left) {
        lengths[n->symbol] = depth;
        // Depth 0 is handled apart because shifting a 32-bit value by 32 is undefined.
        codes[n->symbol] = depth == 0 ? 0 : code >> (32 - depth);
        return;
    }
    Walk(n->left.get(), code >> 1 | 0x80000000u, depth + 1, codes, lengths);
    Walk(n->right.get(), code >> 1, depth + 1, codes, lengths);
}

}  // namespace

void Packer::BuildCodes() {
    std::memset(codes, 0, sizeof codes);
    std::memset(codeLengths, 0, sizeof codeLengths);
    if (root) Walk(root.get(), 0, 0, codes, codeLengths);
}

int Packer::Encode(const uint8_t* bytes, int n, uint32_t* out) const {
    int word = 0, pos = 0, total = 0;
    out[0] = 0;
    for (int i = 0; i < n; ++i) {
        // 64 bits are needed, as a 32-bit code may start at position 31.
        uint64_t v = static_cast<uint64_t>(codes[bytes[i]]) << pos;
        int l = codeLengths[bytes[i]];
        out[word] |= static_cast<uint32_t>(v);
        // At position 30 a 5-bit code leaves 2 bits here and carries 3 over. On an exact fit this
        // stores 0, which clears the next word for the ORs to come.
        if (pos + l >= 32) out[++word] = static_cast<uint32_t>(v >> 32);
        pos = (pos + l) % 32;
        total += l;
    }
    return total;
}

int Packer::Decode(const uint8_t* coded, int codedBytes, int bits, uint8_t* out, int capacity) const {
    // A root without children is refused too: it would use up no bits and the loop would not end.
    if (!root || !root->left || bits < 0 || codedBytes < 0 || bits > codedBytes * 8) return -1;
    int count = 0;
    int bit = 0;
    while (bit < bits) {
        const PackerNode* node = root.get();
        while (node->left) {
            if (bit >= bits) return -1;  // the bits end inside a code
            bool one = coded[bit >> 3] >> (bit & 7) & 1;
            ++bit;
            node = one ? node->left.get() : node->right.get();
        }
        // Counting goes on past capacity, so the caller can tell an oversized result from one that
        // fits.
        if (count < capacity) out[count] = node->symbol;
        ++count;
    }
    return count;
}
