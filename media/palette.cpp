#include "media/palette.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "media/pixel_format.h"
#include "media/video.h"
#include "platform/log.h"

IMPLEMENT_ABSTRACT_CLASS(CGamePalette, CObject)

namespace {
int Clamp(int v) { return std::clamp(v, 0, 255); }

// x / d for every 32-bit x by a multiply with ceil(2^64 / d): the ramps
// divide by a row count known only at run time, and the hardware division
// was most of building the start-up's palettes.
class Divider {
public:
    explicit Divider(unsigned d) : d_(d), m_(d > 1 ? UINT64_MAX / d + 1 : 0) {}
    int operator()(int x) const {
        assert(x >= 0);
        return d_ > 1 ? int(static_cast<unsigned __int128>(m_) * unsigned(x) >> 64) : x;
    }

private:
    unsigned d_;
    uint64_t m_;
};
}  // namespace

CGamePalette::CGamePalette(const CGamePalette& other) : CObject(other) { *this = other; }

CGamePalette& CGamePalette::operator=(const CGamePalette& other) {
    if (this == &other) return *this;
    m_rowCount = other.m_rowCount;
    if (!other.m_rows) {
        m_rows.reset();
        return *this;
    }
    const size_t n = size_t(m_rowCount) * kEntries;
    m_rows = std::make_unique<uint16_t[]>(n);
    std::memcpy(m_rows.get(), other.m_rows.get(), n * sizeof(uint16_t));
    return *this;
}

namespace {

// Row after row, 256 entries at a time with each channel apart, so the
// compiler can take the entries four or eight at once: the start-up's 45
// palettes were a tenth of its time entry by entry.
template <class T, class Scale>
void FillRow(uint16_t* out, const T* R, const T* G, const T* B, const PixelPacker& pack, Scale scale) {
    for (int i = 0; i < CGamePalette::kEntries; ++i) out[i] = pack(scale(R[i]), scale(G[i]), scale(B[i]));
}

// floor(c * num / den), clamped to a byte, in single precision. For
// quotients up to 1020, c times the rounded num / den, plus half of 1 / den,
// is within 2e-4 of the quotient plus that half; for den up to
// kMaxRampDivisor that is less than the half, so the sum stays in the
// quotient's own integer (a quotient with a fraction is at least 1 / den
// short of the next).
struct RampByReciprocal {
    float scale, half;
    RampByReciprocal(int num, int den) : scale(float(num) / float(den)), half(0.5f / float(den)) {}
    int operator()(float c) const { return int(std::min(c * scale + half, 255.0f)); }
};
constexpr int kMaxRampDivisor = 2048;

}  // namespace

bool CGamePalette::Build(const uint8_t* source, int rows, int type, bool tinted) {
    // The alpha ramp always fills 16 rows; fewer would write past the block.
    const int needed = type == kRampAlpha ? 16 : 1;
    if (rows < needed || source == nullptr) {
        platform::LogError("CGamePalette: refused a ramp of type " + std::to_string(type) + " with " +
                           std::to_string(rows) + " rows");
        Free();
        return false;
    }
    m_rowCount = rows;
    m_rows = std::make_unique<uint16_t[]>(size_t(rows) * kEntries);

    const PixelPacker pack(g_pixelFormat);
    const int tr = tinted ? g_ambientTint.red : 0;
    const int tg = tinted ? g_ambientTint.green : 0;
    const int tb = tinted ? g_ambientTint.blue : 0;
    // Every numerator below is at least 0: channels and tints are bytes.
    alignas(32) int R[kEntries], G[kEntries], B[kEntries];
    alignas(32) float Rf[kEntries], Gf[kEntries], Bf[kEntries];
    const bool tintable = type == kRampPlain || type == kRampShaded2 || type == kRampShaded32;
    for (int i = 0; i < kEntries; ++i) {
        B[i] = source[i * 4] + (tintable ? tb : 0);
        G[i] = source[i * 4 + 1] + (tintable ? tg : 0);
        R[i] = source[i * 4 + 2] + (tintable ? tr : 0);
        Bf[i] = float(B[i]), Gf[i] = float(G[i]), Rf[i] = float(R[i]);
    }
    uint16_t* row = m_rows.get();
    const auto clamp = [](int v) { return Clamp(v); };

    switch (type) {
        case kRampMask:
            for (int i = 0; i < kEntries; ++i) row[i] = i == 0 ? 0x0000 : 0xFFFF;
            break;
        case kRampPlain:
            FillRow(row, R, G, B, pack, clamp);
            break;
        case kRampShaded2: {
            const Divider byRows{unsigned(rows)};
            for (int k = 0; k < rows; ++k, row += kEntries) {
                const int n2 = (rows - k) * 2;
                if (rows <= kMaxRampDivisor) FillRow(row, Rf, Gf, Bf, pack, RampByReciprocal(n2, rows));
                else FillRow(row, R, G, B, pack, [&](int c) { return Clamp(byRows(c * n2)); });
            }
            break;
        }
        case kRampShaded32:
            for (int k = 0; k < rows; ++k, row += kEntries) {
                const int n = rows - k;
                FillRow(row, R, G, B, pack, [n](int c) { return Clamp(c * n / 32); });
            }
            break;
        case kRampAlpha: {
            // Low-memory shade levels are coarser, so the alpha colour is kept a little darker there.
            const int by = g_lowMemoryGraphics ? 18 : 16;
            for (int k = 0; k < 16; ++k, row += kEntries) FillRow(row, Rf, Gf, Bf, pack, RampByReciprocal(k + 1, by));
            break;
        }
        case kRampGrey: {
            const Divider byRows{unsigned(rows)};
            for (int k = 0; k < rows; ++k, row += kEntries) {
                const int n = rows - k;
                for (int i = 0; i < kEntries; ++i) {
                    const int grey = std::min(255, byRows((R[i] + G[i] + B[i]) * n * 2 / 3));
                    row[i] = pack(grey, grey, grey);
                }
            }
            break;
        }
        default:
            break;  // rows stay zero; nobody reads them
    }
    return true;
}

void CGamePalette::Free() {
    m_rows.reset();
}

uint16_t* CGamePalette::GetRow(int i) const {
    assert(m_rows && i >= 0 && i < m_rowCount);
    return m_rows.get() + size_t(i) * kEntries;
}
