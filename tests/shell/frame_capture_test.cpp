// The presented picture as a PNG: the front surface's pixels in RGB order at
// its size, and a refusal naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "media/png_file.h"
#include "shell/frame_capture.h"
#include "tests/media/headless_video.h"

namespace {

namespace fs = std::filesystem;

// Writes known pixels into the front surface, saves the presented frame and reads the PNG back to
// compare, then provokes two failures and checks the message. No display exists until a test calls
// Start, which the refusal test relies on. Files go into a temporary directory named by process
// id, so test processes running side by side keep apart.
class FrameCaptureTest : public HeadlessVideo {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kestra-frame-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        HeadlessVideo::TearDown();
    }
    fs::path dir_;
};

TEST_F(FrameCaptureTest, SavesTheFrontSurfaceInItsColours) {
    ASSERT_TRUE(Start(640, 480));
    ASSERT_TRUE(LockFrontSurface());
    // Row 479 is the last of 480; the offset is applied before the cast to 16-bit pixels, because
    // pitch does not count pixels.
    auto* row = reinterpret_cast<uint16_t*>(g_renderTarget.bits + ptrdiff_t(479) * g_renderTarget.pitch);
    row[0] = 0xF800, row[1] = 0x07E0, row[2] = 0x001F, row[639] = 0xFFFF;  // 565 red, green, blue, white
    UnlockFrontSurface();

    // SetUp makes only dir_, so saving has to create "shots" itself.
    const std::string path = (dir_ / "shots/menu.png").string();
    std::string error;
    ASSERT_TRUE(shell::SavePresentedFrame(path, error)) << error;
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(ReadPngFile(path, w, h, rgba, error)) << error;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    // Colour channels become 1 from 0xF0 up, so full 5-bit red passes as 248 (31 << 3) or 255;
    // alpha is compared exactly.
    auto at = [&](int x, int y) {
        const uint8_t* p = &rgba[(size_t(y) * 640 + size_t(x)) * 4];
        return std::vector<int>{p[0] >= 0xF0, p[1] >= 0xF0, p[2] >= 0xF0, p[3]};
    };
    EXPECT_EQ(at(0, 479), (std::vector<int>{1, 0, 0, 255}));
    EXPECT_EQ(at(1, 479), (std::vector<int>{0, 1, 0, 255}));
    EXPECT_EQ(at(2, 479), (std::vector<int>{0, 0, 1, 255}));
    EXPECT_EQ(at(639, 479), (std::vector<int>{1, 1, 1, 255}));
    EXPECT_EQ(at(0, 0), (std::vector<int>{0, 0, 0, 255}));
}

TEST_F(FrameCaptureTest, RefusalsNameTheFile) {
    std::string error;
    EXPECT_FALSE(shell::SavePresentedFrame((dir_ / "none.png").string(), error)) << "no display yet";
    EXPECT_EQ(error, (dir_ / "none.png").string() + ": the display's picture cannot be read");

    ASSERT_TRUE(Start(640, 480));
    // A regular file stands where the path needs a directory, so the save must fail.
    std::ofstream(dir_ / "file") << "x";
    const std::string under = (dir_ / "file/menu.png").string();
    EXPECT_FALSE(shell::SavePresentedFrame(under, error));
    // rfind from position 0 matches only a prefix, leaving the reason's wording free.
    EXPECT_EQ(error.rfind(under + ": ", 0), 0u) << error;
}

}  // namespace
