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

    const PixelFormat& f = g_pixelFormat;
    const int tr = tinted ? g_ambientTint.red : 0;
    const int tg = tinted ? g_ambientTint.green : 0;
    const int tb = tinted ? g_ambientTint.blue : 0;

    for (int i = 0; i < kEntries; ++i) {
        const int B = source[i * 4], G = source[i * 4 + 1], R = source[i * 4 + 2];
        switch (type) {
            case kRampMask:
                m_rows[i] = i == 0 ? 0x0000 : 0xFFFF;
                break;
            case kRampPlain:
                m_rows[i] = f.Pack(Clamp(R + tr), Clamp(G + tg), Clamp(B + tb));
                break;
            case kRampShaded2:
                for (int k = 0; k < rows; ++k) {
                    const int n = rows - k;
                    m_rows[size_t(k) * kEntries + i] = f.Pack(Clamp((R + tr) * n * 2 / rows),
                                                              Clamp((G + tg) * n * 2 / rows),
                                                              Clamp((B + tb) * n * 2 / rows));
                }
                break;
            case kRampShaded32:
                for (int k = 0; k < rows; ++k) {
                    const int n = rows - k;
                    m_rows[size_t(k) * kEntries + i] =
                        f.Pack(Clamp((R + tr) * n / 32), Clamp((G + tg) * n / 32), Clamp((B + tb) * n / 32));
                }
                break;
            case kRampAlpha: {
                // Low-memory shade levels are coarser, so the colour is kept a little darker there.
                const int d = g_lowMemoryGraphics ? 18 : 16;
                for (int k = 0; k < 16; ++k) {
                    const int l = k + 1;
                    m_rows[size_t(k) * kEntries + i] = f.Pack(R * l / d, G * l / d, B * l / d);
                }
                break;
            }
            case kRampGrey:
                for (int k = 0; k < rows; ++k) {
                    const int n = rows - k;
                    const int grey = std::min(255, ((R + G + B) * n * 2 / 3) / rows);
                    m_rows[size_t(k) * kEntries + i] = f.Pack(grey, grey, grey);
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
