/*
 * Builds a palette-based movie file from frames of pixel indices and sound samples, and can
 * generate such frames from a JSON description. ReadMovieSource paints shapes, palettes and a tone
 * into a MovieSource; BuildMovie validates one and encodes it. Pixels are coded as horizontal
 * pairs through one code tree shared by the whole movie, so all frames are scanned for pairs
 * before the first is encoded. The tree stored in the header and the codes used in the frames both
 * come from CodeTree, and its Assign and Write must keep splitting their ranges identically or the
 * picture cannot be decoded.
 */
#include "tools/kit/movie_writer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kit {
namespace {

// The format reads its bit stream from the lowest bit of each byte up.
class BitWriter {
public:
    void Bit(bool b) {
        // A new byte is started only when a bit needs it, so a writer that got no bits holds no
        // bytes. Unused high bits of the last byte stay 0.
        if (used_ == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= uint8_t(1u << used_);
        used_ = (used_ + 1) & 7;
    }
    // The lowest bit goes first: Bits(6, 3) writes 0, 1, 1.
    void Bits(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) Bit((v >> i) & 1);
    }
    void Code(const std::vector<bool>& path) {
        for (bool b : path) Bit(b);
    }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int used_ = 0;
};

// A balanced code tree over sorted values: the path to each leaf, 0 for the
// first subtree. One value needs no bits at all.
struct CodeTree {
    std::vector<uint32_t> values;
    std::map<uint32_t, std::vector<bool>> codes;

    // The values must be sorted, distinct and not empty. An empty range would never reach the leaf
    // case of Assign.
    explicit CodeTree(std::vector<uint32_t> v) : values(std::move(v)) {
        std::vector<bool> path;
        Assign(0, values.size(), path);
    }
    // Handles the half-open range lo to hi and leaves path as it found it. With three values the
    // split is 1 and 2, so the codes are 0, 10 and 11.
    void Assign(size_t lo, size_t hi, std::vector<bool>& path) {
        if (hi - lo == 1) {
            // A single value reaches this point with an empty path, which is how it gets a code of
            // no bits.
            codes[values[lo]] = path;
            return;
        }
        const size_t mid = lo + (hi - lo) / 2;
        path.push_back(false);
        Assign(lo, mid, path);
        path.back() = true;
        Assign(mid, hi, path);
        path.pop_back();
    }
    // Node: 1, then both subtrees; leaf: 0, then what leaf() writes.
    template <typename Leaf>
    void Write(BitWriter& w, size_t lo, size_t hi, const Leaf& leaf) const {
        if (hi - lo == 1) {
            w.Bit(false);
            leaf(values[lo]);
            return;
        }
        w.Bit(true);
        const size_t mid = lo + (hi - lo) / 2;
        Write(w, lo, mid, leaf);
        Write(w, mid, hi, leaf);
    }
};

std::vector<uint32_t> Sorted(const std::set<uint32_t>& s) { return {s.begin(), s.end()}; }

// One 16-bit value tree as the header holds it: present bit, the trees of
// the low and the high bytes, three escape values, the tree itself. Returns
// the size a reader has to reserve for it.
uint32_t WriteValueTree(BitWriter& w, const std::set<uint32_t>& leaves) {
    std::set<uint32_t> lows, highs;
    for (uint32_t v : leaves) {
        lows.insert(v & 0xFF);
        highs.insert(v >> 8);
    }
    const CodeTree low(Sorted(lows)), high(Sorted(highs)), big(Sorted(leaves));
    w.Bit(true);
    for (const CodeTree* t : {&low, &high}) {
        w.Bit(true);
        t->Write(w, 0, t->values.size(), [&](uint32_t v) { w.Bits(v, 8); });
        w.Bit(false);
    }
    // Escapes mark the slots of recently used values; none of ours may equal a leaf.
    int escapes = 0;
    // Counts down from the top and skips values in use: if 0xFFFE is a leaf, the escapes are
    // 0xFFFF, 0xFFFD and 0xFFFC. At least three values must be free, which BuildMovie ensures by
    // limiting the pairs.
    for (uint32_t e = 0xFFFF; escapes < 3; --e)
        if (!leaves.count(e)) {
            w.Bits(e, 16);
            ++escapes;
        }
    big.Write(w, 0, big.values.size(), [&](uint32_t v) {
        w.Code(low.codes.at(v & 0xFF));
        w.Code(high.codes.at(v >> 8));
    });
    w.Bit(false);
    // A tree with n leaves has 2n - 1 nodes; three more entries, as many as there are escapes,
    // make 2n + 2 entries of 4 bytes. One leaf gives 16 bytes.
    return uint32_t(4 * (2 * leaves.size() + 2));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A full block of run 1: the only block type the writer uses.
constexpr uint32_t kFullBlock = 1;

// The left pixel is the low byte: indices 5 and 9 give 0x0905. The position must not be the last
// pixel.
uint32_t PairAt(const std::vector<uint8_t>& px, size_t at) { return px[at] | uint32_t(px[at + 1]) << 8; }

}  // namespace

// Scales 0..255 to 0..63 with rounding: 128 becomes 32 and 255 becomes 63.
uint8_t MovieChannelStored(uint8_t v) { return uint8_t((v * 63 + 127) / 255); }
// Repeats the top bits at the bottom so that the ends of the range survive: 63 gives 255 again,
// while 32 gives 130. Expects a value of at most 63.
uint8_t MovieChannelExpanded(uint8_t s) { return uint8_t((s << 2) | (s >> 4)); }

std::vector<uint8_t> BuildMovie(const MovieSource& m) {
    auto fail = [](const std::string& what) { throw std::invalid_argument("movie: " + what); };
    // Blocks are 4 x 4 pixels and the encoder has no partial blocks, so both sides must divide by
    // 4.
    if (m.width <= 0 || m.height <= 0 || m.width % 4 || m.height % 4 || m.width > 4096 || m.height > 4096)
        fail("the size must be a multiple of 4 up to 4096 on each side");
    if (m.framePeriodMs < 1 || m.framePeriodMs > 1000) fail("the frame period must be 1 to 1000 ms");
    if (m.frames.empty()) fail("no frames");
    if (!m.frames[0].palette) fail("the first frame has no palette");
    // The rate shares a header word with the flags and may use its low 24 bits only.
    if (m.audioRate < 0 || m.audioRate > 0xFFFFFF || (m.audioChannels != 1 && m.audioChannels != 2))
        fail("the audio is 1 or 2 channels at up to 16777215 Hz");
    const size_t pixels = size_t(m.width) * size_t(m.height);
    std::set<uint32_t> pairs;
    for (size_t f = 0; f < m.frames.size(); ++f) {
        const MovieFrame& fr = m.frames[f];
        if (fr.indices.size() != pixels) fail("frame " + std::to_string(f) + " is not width x height pixels");
        if (fr.samples.size() % size_t(m.audioChannels)) fail("frame " + std::to_string(f) + " cuts a sample");
        if (!m.audioRate && !fr.samples.empty()) fail("frame " + std::to_string(f) + " has audio but the movie none");
        // Starting at even positions matches the encoder below, which takes pairs at columns 0 and
        // 2 of a block. Each pair it looks up is therefore in the set.
        for (size_t i = 0; i < pixels; i += 2) pairs.insert(PairAt(fr.indices, i));
    }
    if (pairs.size() > 0xFFFF - 3) fail("too many different pixel pairs");

    BitWriter trees;
    trees.Bit(false);  // no mono-block trees: no mono blocks
    trees.Bit(false);
    // The trees follow the two absent ones in the order full, then type, and their sizes are put
    // in the header in that order.
    const uint32_t fullSize = WriteValueTree(trees, pairs);
    const uint32_t typeSize = WriteValueTree(trees, {kFullBlock});
    // Built from the same sorted pairs as the tree just written, so it yields the same codes.
    const CodeTree full(Sorted(pairs));
    std::vector<uint8_t> treeBytes = std::move(trees.Bytes());

    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> types;
    uint32_t maxAudio = 0;
    for (const MovieFrame& fr : m.frames) {
        std::vector<uint8_t> data;
        uint8_t type = 0;
        if (fr.palette) {
            type |= 1;
            // The chunk length counts units of 4 bytes and includes this byte: 1 + 768 bytes are
            // padded to 772, stored as 193.
            data.push_back(uint8_t((1 + 768 + 3) / 4));
            for (const MovieRgb& c : *fr.palette)
                for (uint8_t v : {c.r, c.g, c.b}) data.push_back(MovieChannelStored(v));
            while (data.size() % 4) data.push_back(0);
        }
        if (m.audioRate && !fr.samples.empty()) {
            type |= 2;
            const uint32_t bytes = uint32_t(fr.samples.size() * 2);
            // The header announces the largest audio chunk of the movie, so it can be written only
            // after the loop over the frames.
            maxAudio = std::max(maxAudio, bytes);
            // The length includes its own 4 bytes: 100 samples give 204.
            Put32(data, bytes + 4);
            for (int16_t s : fr.samples) {
                data.push_back(uint8_t(s));
                data.push_back(uint8_t(uint16_t(s) >> 8));
            }
        }
        // Blocks left to right, top to bottom; per row of 4 the right pair first.
        BitWriter video;
        for (int by = 0; by < m.height; by += 4)
            for (int bx = 0; bx < m.width; bx += 4)
                for (int row = 0; row < 4; ++row) {
                    const size_t at = size_t(by + row) * size_t(m.width) + size_t(bx);
                    video.Code(full.codes.at(PairAt(fr.indices, at + 2)));
                    video.Code(full.codes.at(PairAt(fr.indices, at)));
                }
        // If the whole movie has just one pixel pair, its code is empty and the writer has
        // produced nothing.
        std::vector<uint8_t>& bits = video.Bytes();
        // A reader takes a frame without video bytes for a damaged one.
        if (bits.empty()) bits.push_back(0);
        // The order within a frame is palette, audio, video. The padding below also keeps the two
        // low bits of the frame size clear.
        data.insert(data.end(), bits.begin(), bits.end());
        while (data.size() % 4) data.push_back(0);
        frames.push_back(std::move(data));
        types.push_back(type);
    }

    std::vector<uint8_t> out = {'S', 'M', 'K', '2'};
    Put32(out, uint32_t(m.width));
    Put32(out, uint32_t(m.height));
    Put32(out, uint32_t(m.frames.size()));
    Put32(out, uint32_t(m.framePeriodMs));
    Put32(out, 0);  // flags
    Put32(out, maxAudio);
    // The format has seven audio tracks, of which track 0 is used; the sizes and rates of the
    // other six are 0.
    for (int i = 1; i < 7; ++i) Put32(out, 0);
    Put32(out, uint32_t(treeBytes.size()));
    Put32(out, 0);  // mono-block tree sizes
    Put32(out, 0);
    Put32(out, fullSize);
    Put32(out, typeSize);
    // Rate with flags: bit 30 present, bit 29 16-bit, bit 28 stereo.
    const uint32_t audioFlags = m.audioRate ? (0x40u | 0x20u | (m.audioChannels == 2 ? 0x10u : 0u)) << 24 : 0;
    // For example, 22050 Hz mono is stored as 0x60005622.
    Put32(out, m.audioRate ? uint32_t(m.audioRate) | audioFlags : 0);
    for (int i = 1; i < 7; ++i) Put32(out, 0);
    Put32(out, 0);
    // Frame sizes are multiples of 4, so bit 0 is free for the flag: a frame of 772 bytes is
    // listed as 773.
    for (const auto& f : frames) Put32(out, uint32_t(f.size()) | 1);  // every frame a key frame
    out.insert(out.end(), types.begin(), types.end());
    out.insert(out.end(), treeBytes.begin(), treeBytes.end());
    for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
    return out;
}

namespace {

MovieRgb ParseHex(const std::string& text, const std::string& where) {
    if (text.size() != 7 || text[0] != '#') throw std::invalid_argument(where + ": colour '" + text + "' is not #rrggbb");
    // Red ends up in the highest byte: #ff8000 gives 255, 128, 0.
    const unsigned long v = std::stoul(text.substr(1), nullptr, 16);
    return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// 256 entries running evenly through the listed colours.
MoviePalette Ramp(const std::vector<MovieRgb>& stops) {
    MoviePalette p;
    for (int i = 0; i < 256; ++i) {
        if (stops.size() == 1) {
            p[size_t(i)] = stops[0];
            continue;
        }
        const double t = i / 255.0 * double(stops.size() - 1);
        // The last entry has t equal to the number of segments; the clamp keeps it in the final
        // segment with u = 1, so it hits the last colour exactly and k + 1 stays inside the list.
        const size_t k = std::min(size_t(t), stops.size() - 2);
        const double u = t - double(k);
        auto mix = [u](uint8_t a, uint8_t b) { return uint8_t(std::lround(a + (b - a) * u)); };
        p[size_t(i)] = {mix(stops[k].r, stops[k + 1].r), mix(stops[k].g, stops[k + 1].g), mix(stops[k].b, stops[k + 1].b)};
    }
    return p;
}

}  // namespace

// JSON errors are turned into std::invalid_argument with the source name; errors raised by fail
// pass the catch clause unchanged. The multiple-of-4 rule and the need for a palette on frame 0
// are left to BuildMovie.
MovieSource ReadMovieSource(const std::string& jsonText, const std::string& where) {
    using nlohmann::json;
    auto fail = [&](const std::string& what) -> void { throw std::invalid_argument(where + ": " + what); };
    MovieSource m;
    try {
        const json d = json::parse(jsonText);
        m.width = d.at("size").at(0).get<int>();
        m.height = d.at("size").at(1).get<int>();
        m.framePeriodMs = d.value("periodMs", 100);
        const int frames = d.at("frames").get<int>();
        if (frames < 1 || frames > 10000) fail("frames must be 1 to 10000");
        if (m.width <= 0 || m.height <= 0 || m.width > 4096 || m.height > 4096) fail("bad size");
        const int background = d.value("background", 0);
        std::map<int, MoviePalette> palettes;
        for (const json& p : d.at("palettes")) {
            std::vector<MovieRgb> stops;
            for (const json& c : p.at("ramp")) stops.push_back(ParseHex(c.get<std::string>(), where));
            if (stops.empty()) fail("a palette ramp needs a colour");
            // Keyed by the frame where the palette starts; a later entry for the same frame
            // replaces the earlier one.
            palettes[p.value("from", 0)] = Ramp(stops);
        }
        struct Shape {
            bool ellipse;
            int x, y, w, h, index, dx, dy;
        };
        std::vector<Shape> shapes;
        for (const json& s : d.value("shapes", json::array())) {
            const bool ellipse = s.contains("ellipse");
            // An ellipse gives its centre and two radii, a rectangle its left top corner, width
            // and height.
            const json& r = ellipse ? s["ellipse"] : s.at("rect");
            const json move = s.value("move", json::array({0, 0}));
            shapes.push_back({ellipse, r.at(0).get<int>(), r.at(1).get<int>(), r.at(2).get<int>(), r.at(3).get<int>(),
                              s.at("index").get<int>() & 255, move.at(0).get<int>(), move.at(1).get<int>()});
        }
        int toneRate = 0, toneHz = 0;
        double volume = 0;
        if (d.contains("tone")) {
            toneRate = d["tone"].at("rate").get<int>();
            toneHz = d["tone"].at("hz").get<int>();
            volume = d["tone"].value("volume", 0.25);
            if (toneRate < 1000 || toneRate > 48000) fail("the tone's rate must be 1000 to 48000");
        }
        // Stays 0 without a tone, and then no frame gets samples, as BuildMovie demands.
        m.audioRate = toneRate;
        m.audioChannels = 1;
        const size_t pixels = size_t(m.width) * size_t(m.height);
        size_t sample = 0;
        for (int f = 0; f < frames; ++f) {
            MovieFrame fr;
            fr.indices.assign(pixels, uint8_t(background));
            // Later shapes paint over earlier ones.
            for (const Shape& s : shapes) {
                // The position follows from the frame number: x = 10 with a step of 3 is at 22 in
                // frame 4. Shapes may leave the picture, since only pixels within it are tested.
                const int ox = s.x + s.dx * f, oy = s.y + s.dy * f;
                for (int y = 0; y < m.height; ++y)
                    for (int x = 0; x < m.width; ++x) {
                        bool inside;
                        if (s.ellipse) {
                            // A radius below 1 counts as 1, which avoids a division by zero.
                            const double ex = (x - ox) / double(std::max(s.w, 1)), ey = (y - oy) / double(std::max(s.h, 1));
                            inside = ex * ex + ey * ey <= 1.0;
                        } else {
                            inside = x >= ox && x < ox + s.w && y >= oy && y < oy + s.h;
                        }
                        if (inside) fr.indices[size_t(y) * size_t(m.width) + size_t(x)] = uint8_t(s.index);
                    }
            }
            if (auto it = palettes.find(f); it != palettes.end()) fr.palette = it->second;
            if (toneRate) {
                // The total up to the end of this frame, not a length per frame, so rounding does
                // not add up. At 22050 Hz and 33 ms the first frames get 727, 728 and 727 samples.
                // As sample runs on across frames, the sine wave has no jumps between them.
                const size_t end = size_t(double(f + 1) * m.framePeriodMs * toneRate / 1000.0);
                for (; sample < end; ++sample)
                    fr.samples.push_back(int16_t(std::lround(32767 * volume * std::sin(6.283185307179586 * toneHz * double(sample) / toneRate))));
            }
            m.frames.push_back(std::move(fr));
        }
    } catch (const json::exception& e) {
        fail(e.what());
    }
    return m;
}

}  // namespace kit
