#pragma once
// Device-independent bitmaps and the screenshot that writes what the display
// shows as a numbered 24-bit .bmp in the current directory.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"

class CFile;

class CDib : public CObject {
    DECLARE_RUNTIME_CLASS(CDib)
public:
    CDib() = default;
    // An empty picture with no colour table and no image; the caller attaches one.
    CDib(int32_t width, int32_t height, int bitCount);
    ~CDib() override;
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // File header, information header with its colour table, image. False
    // (after the box "write error") when the file fails.
    bool Write(CFile* file) const;

    // The header's figure when set, else rows padded to 4 bytes.
    uint32_t ImageSize() const;
    int32_t Width() const;
    int32_t Height() const;
    int BitCount() const;
    // Not owned: the caller keeps and frees it.
    void SetImage(uint8_t* image) { m_lpImage = image; }
    uint8_t* Image() const { return m_lpImage; }

    static constexpr uint32_t kInfoHeaderSize = 40;
    static constexpr uint32_t kFileHeaderSize = 14;

private:
    std::vector<uint8_t> m_header;  // information header, then the colour table
    uint32_t m_nColorTableEntries = 0;
    uint8_t* m_lpImage = nullptr;
};

// The number of the next screenshot; numbers already on disk are skipped.
extern int g_screenshotCounter;

// Writes the display into the next free "Kestra%04d.bmp". False (logged)
// when the display cannot be read or the file cannot be written.
bool SaveScreenshot();
