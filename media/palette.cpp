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
    const Divider byRows{unsigned(rows)};
    // Low-memory shade levels are coarser, so the alpha colour is kept a little darker there.
    const Divider byAlpha(g_lowMemoryGraphics ? 18 : 16);

    for (int i = 0; i < kEntries; ++i) {
        const int B = source[i * 4], G = source[i * 4 + 1], R = source[i * 4 + 2];
        switch (type) {
            case kRampMask:
                m_rows[i] = i == 0 ? 0x0000 : 0xFFFF;
                break;
            case kRampPlain:
                m_rows[i] = pack(Clamp(R + tr), Clamp(G + tg), Clamp(B + tb));
                break;
            case kRampShaded2:
                for (int k = 0; k < rows; ++k) {
                    const int n = rows - k;
                    m_rows[size_t(k) * kEntries + i] = pack(Clamp(byRows((R + tr) * n * 2)),
                                                            Clamp(byRows((G + tg) * n * 2)),
                                                            Clamp(byRows((B + tb) * n * 2)));
                }
                break;
            case kRampShaded32:
                for (int k = 0; k < rows; ++k) {
                    const int n = rows - k;
                    m_rows[size_t(k) * kEntries + i] =
                        pack(Clamp((R + tr) * n / 32), Clamp((G + tg) * n / 32), Clamp((B + tb) * n / 32));
                }
                break;
            case kRampAlpha:
                for (int k = 0; k < 16; ++k) {
                    const int l = k + 1;
                    m_rows[size_t(k) * kEntries + i] = pack(byAlpha(R * l), byAlpha(G * l), byAlpha(B * l));
                }
                break;
            case kRampGrey:
                for (int k = 0; k < rows; ++k) {
                    const int n = rows - k;
                    const int grey = std::min(255, byRows((R + G + B) * n * 2 / 3));
                    m_rows[size_t(k) * kEntries + i] = pack(grey, grey, grey);
                }
                break;
            default:
                break;  // rows stay zero; nobody reads them
        }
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
