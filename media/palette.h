#pragma once
// A 256-entry palette (blue, green, red, reserved per entry, as the picture
// files store it) turned into rows of ready-made display colours: each row a
// differently lit, shaded or faded version, so drawing an 8-bit pixel costs
// one look-up.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/object.h"
#include "resources/game_tables.h"

// Tinted builds add g_ambientTint, which SetLightingForTime sets from the
// time of day.

enum RampType : int {
    kRampMask = 0,      // row 0: index 0 -> 0, the rest all bits set
    kRampPlain = 1,     // row 0: the palette itself
    kRampShaded2 = 2,   // row k: (rows - k) * 2 / rows of the palette
    kRampShaded32 = 3,  // row k: (rows - k) / 32 of the palette
    kRampAlpha = 4,     // 16 rows: level k holds (k + 1) / 16 of the colour
    kRampGrey = 5,      // row k: grey, (rows - k) * 2 / rows of the mean
};

class CGamePalette : public CObject {
    DECLARE_RUNTIME_CLASS(CGamePalette)
public:
    static constexpr int kEntries = 256;
    static constexpr int kSourceBytes = 1024;

    CGamePalette() = default;
    CGamePalette(const CGamePalette& other);
    CGamePalette& operator=(const CGamePalette& other);
    ~CGamePalette() override = default;

    // Fills `rows` rows from the 1024-byte source by the ramp type. A count
    // below 1, or below 16 for the alpha ramp, is refused: the palette is
    // left empty, the refusal logged, and false returned.
    bool Build(const uint8_t* source, int rows, int type, bool tinted);
    void Free();

    // Row i: 256 display colours. The index is the caller's to keep in range.
    uint16_t* GetRow(int i) const;
    int GetRowCount() const { return m_rowCount; }
    bool IsBuilt() const { return m_rows != nullptr; }

    std::string Dump() const { return "CGamePalette"; }

private:
    int32_t m_rowCount = 0;
    std::unique_ptr<uint16_t[]> m_rows;  // m_rowCount * 256 colours
};
