/*
 * Copies the locked 16-bit front surface row by row into a packed four-byte buffer, and unlocks it
 * before the PNG is written.
 */
#include "shell/frame_capture.h"

#include <vector>

#include "media/picture.h"
#include "media/png_file.h"
#include "media/video.h"

namespace shell {

bool SavePresentedFrame(const std::string& path, std::string& error) {
    const bool locked = LockFrontSurface() != 0;
    // Copied before the unlock, so the size passed to the writer still matches the pixels read.
    const RenderTarget front = g_renderTarget;
    std::vector<uint8_t> rgba;
    if (locked && front.bits && front.width > 0 && front.height > 0) {
        rgba.resize(size_t(front.width) * size_t(front.height) * 4);
        std::vector<uint8_t> bgr(size_t(front.width) * 3);
        for (int32_t y = 0; y < front.height; ++y) {
            // Pitch counts bytes, so it is added before the cast; a row may be longer than width *
            // 2.
            PixelsToRgb(reinterpret_cast<const uint16_t*>(front.bits + ptrdiff_t(y) * front.pitch), bgr.data(),
                        size_t(front.width));
            uint8_t* row = &rgba[size_t(y) * size_t(front.width) * 4];
            for (size_t x = 0; x < size_t(front.width); ++x) {
                // Swaps the first and third bytes: pixel 1 takes bytes 5, 4, 3 into 4, 5, 6.
                row[x * 4] = bgr[x * 3 + 2];
                row[x * 4 + 1] = bgr[x * 3 + 1];
                row[x * 4 + 2] = bgr[x * 3];
                row[x * 4 + 3] = 255;
            }
        }
    }
    UnlockFrontSurface();
    // Still empty after a failed lock, null bits or a size of zero or less.
    if (rgba.empty()) {
        error = path + ": the display's picture cannot be read";
        return false;
    }
    return WritePngFile(path, front.width, front.height, rgba.data(), error);
}

}  // namespace shell
