/*
 * Copies the front surface into a bottom-up 24-bit bitmap and writes it to disk. SaveScreenshot
 * picks a number, fills a local pixel buffer, points a CDib at it and passes that CDib an open
 * file. CDib keeps its information header as raw little-endian bytes, so the accessors decode
 * fields on demand and Write sends the header as it stands. The pixel buffer has to live until
 * Write returns, and the surface is locked just for the copying, not for the file work.
 */
#include "media/screenshot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "media/video.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/log.h"

IMPLEMENT_RUNTIME_CLASS(CDib, CObject, 0xFFFF)

namespace {

// Low byte first, whatever the byte order of the machine.
void Store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Offsets inside the information header.
enum : size_t { kWidth = 4, kHeight = 8, kPlanes = 12, kBitCount = 14, kSizeImage = 20 };

}  // namespace

CDib::CDib(int32_t width, int32_t height, int bitCount) : m_header(kInfoHeaderSize, 0) {
    uint8_t* h = m_header.data();
    platform::StoreLE32(h, kInfoHeaderSize);
    platform::StoreLE32(h + kWidth, static_cast<uint32_t>(width));
    platform::StoreLE32(h + kHeight, static_cast<uint32_t>(height));
    Store16(h + kPlanes, 1);
    // The image size field is left at 0, which makes ImageSize work the figure out from width,
    // height and depth.
    Store16(h + kBitCount, static_cast<uint16_t>(bitCount));
}

CDib::~CDib() = default;

int32_t CDib::Width() const {
    // A default-constructed CDib has an empty header; the size test makes it report 0 instead of
    // indexing past the vector.
    return m_header.size() >= kInfoHeaderSize ? static_cast<int32_t>(platform::LoadLE32(&m_header[kWidth])) : 0;
}
int32_t CDib::Height() const {
    return m_header.size() >= kInfoHeaderSize ? static_cast<int32_t>(platform::LoadLE32(&m_header[kHeight])) : 0;
}
int CDib::BitCount() const { return m_header.size() >= kInfoHeaderSize ? platform::LoadLE16(&m_header[kBitCount]) : 0; }

uint32_t CDib::ImageSize() const {
    if (m_header.size() < kInfoHeaderSize) return 0;
    if (const uint32_t stored = platform::LoadLE32(&m_header[kSizeImage])) return stored;
    // Rows round up to whole 32-bit words: 101 pixels of 24 bits are 2424 bits, (2424 + 31) / 32
    // gives 76 words, so 304 bytes. The abs calls let a negative height, the mark of a top-down
    // bitmap, give the same size.
    const uint64_t rowBytes = (static_cast<uint64_t>(BitCount()) * static_cast<uint32_t>(std::abs(Width())) + 31) / 32 * 4;
    return static_cast<uint32_t>(rowBytes * static_cast<uint32_t>(std::abs(Height())));
}

bool CDib::Write(CFile* file) const {
    if (!file || m_header.size() < kInfoHeaderSize || !m_lpImage) {
        platform::LogError("CDib: nothing to write");
        return false;
    }
    const uint32_t table = 4 * m_nColorTableEntries, image = ImageSize();
    uint8_t fileHeader[kFileHeaderSize] = {'B', 'M'};
    platform::StoreLE32(fileHeader + 2, kFileHeaderSize + kInfoHeaderSize + table + image);
    // The offset from the file's start to the pixels: 14 + 40 = 54 when there is no colour table.
    platform::StoreLE32(fileHeader + 10, kFileHeaderSize + kInfoHeaderSize + table);
    try {
        file->Write(fileHeader, sizeof fileHeader);
        file->Write(m_header.data(), static_cast<uint32_t>(m_header.size()));
        file->Write(m_lpImage, image);
    } catch (const CFileException&) {
        // A failed write is reported and swallowed here, so the handler in SaveScreenshot is left
        // with failures from opening and closing the file.
        platform::MessageBox("write error");
        return false;
    }
    return true;
}

int g_screenshotCounter = 0;

namespace {

std::string ScreenshotName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "Kestra%04d.bmp", n);
    return name;
}

// The channel's bits at the top of a byte; the low bits stay 0.
uint8_t Channel(uint16_t pixel, uint16_t mask, int shift, int width) {
    const unsigned v = (pixel & mask) >> shift;
    // A full 5-bit channel gives 31 << 3 = 248, so white comes out slightly below 255.
    return static_cast<uint8_t>(width >= 8 ? v >> (width - 8) : v << (8 - width));
}

}  // namespace

bool SaveScreenshot() {
    // Earlier shots stay: take the first number not on disk yet.
    std::string name = ScreenshotName(g_screenshotCounter);
    // The try limit keeps the search finite. Numbers above 9999 just print more digits, which the
    // name buffer has room for.
    for (int tries = 0; platform::Probe(name) != platform::PathKind::None && tries < 100000; ++tries)
        name = ScreenshotName(++g_screenshotCounter);
    // Moves on before the shot is taken, so a failed attempt still uses up its number.
    ++g_screenshotCounter;

    const int32_t width = g_screenRect.right, height = g_screenRect.bottom;
    if (width <= 0 || height <= 0) return false;
    CDib dib(width, height, 24);
    std::vector<uint8_t> image(static_cast<size_t>(width) * height * 3, 0);
    dib.SetImage(image.data());

    if (!LockFrontSurface()) {
        // Called on the failed path too, so each lock attempt is paired with one unlock.
        UnlockFrontSurface();
        platform::LogWarning("screenshot: the display cannot be read");
        return false;
    }
    const PixelFormat& f = g_pixelFormat;
    // The smaller of both sizes bounds the copy, keeping reads inside the surface and writes
    // inside the image.
    const int32_t rows = std::min(height, g_renderTarget.height), cols = std::min(width, g_renderTarget.width);
    uint8_t* out = image.data();
    // Bottom row first; a display smaller than the screen leaves black.
    for (int32_t y = height - 1; y >= 0; --y, out += static_cast<size_t>(width) * 3) {
        if (y >= rows) continue;
        const auto* row =
            reinterpret_cast<const uint16_t*>(g_renderTarget.bits + static_cast<ptrdiff_t>(y) * g_renderTarget.pitch);
        for (int32_t x = 0; x < cols; ++x) {
            const uint16_t p = row[x];
            // Bitmap pixels are stored blue, green, red.
            out[x * 3 + 0] = Channel(p, f.blueMask, f.blueShift, f.blueWidth);
            out[x * 3 + 1] = Channel(p, f.greenMask, f.greenShift, f.greenWidth);
            out[x * 3 + 2] = Channel(p, f.redMask, f.redShift, f.redWidth);
        }
    }
    UnlockFrontSurface();

    // A shot that cannot be written must not end the game.
    try {
        CFile file(name.c_str(), CFile::modeCreate | CFile::modeWrite);
        const bool ok = dib.Write(&file);
        file.Close();
        return ok;
    } catch (const CFileException& e) {
        platform::LogError("cannot write screenshot " + name + ": " + e.what());
        return false;
    }
}
