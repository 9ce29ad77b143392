// Screenshots: the bitmap file, its pixels and its numbering.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "media/screenshot.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tests/media/headless_video.h"
#include "tests/support/log_capture.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh directory of its own.
class ScreenshotTest : public HeadlessVideo {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the name needs a writable buffer,
        // and t holds the real directory name afterwards.
        std::string t = platform::TempDirectory() + "kestra-shot-XXXXXX";
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir_ = t;
        // Saved before the change, because TearDown has to return here. Screenshots are named
        // relative to the current directory, so this switch keeps them out of the source tree.
        old_ = fs::current_path();
        fs::current_path(dir_);
        // The counter is a global that outlives a test. Without the reset, the file names expected
        // below would depend on which tests ran earlier.
        g_screenshotCounter = 0;
        platform::SetPhysicalMemoryOverride(512ull << 20);
    }
    void TearDown() override {
        // Leave the directory before deleting it. The error_code overload keeps a failed removal
        // from throwing out of TearDown.
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        HeadlessVideo::TearDown();
    }
    std::vector<uint8_t> Read(const std::string& name) { return platform::ReadWholeFile(dir_ + "/" + name); }

    std::string dir_;
    fs::path old_;
};

TEST_F(ScreenshotTest, FileIsABottomUp24BitBitmap) {
    ASSERT_TRUE(Start(800, 600));
    Front()->SetPixel(0, 599, 0xF800);  // bottom-left: red
    Front()->SetPixel(0, 0, 0x001F);    // top-left: blue
    ASSERT_TRUE(SaveScreenshot());
    const auto f = Read("Kestra0000.bmp");
    // A row is 800 * 3 = 2400 bytes, already a multiple of 4, so there is no padding: 2400 * 600 +
    // 54 = 1440054.
    ASSERT_EQ(f.size(), 1440054u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    // Little-endian 32-bit header fields by file offset. The height at 22 is positive, which is
    // what marks the rows as bottom-up. The image size at 34 may be 0 because the bitmap is
    // uncompressed.
    const struct {
        size_t offset;
        uint32_t value;
    } fields32[] = {{2, 1440054}, {6, 0}, {10, 54}, {14, 40}, {18, 800}, {22, 600},
                    {30, 0},      {34, 0}, {38, 0}, {42, 0},  {46, 0},   {50, 0}};
    for (const auto& c : fields32) EXPECT_EQ(platform::LoadLE32(&f[c.offset]), c.value) << "offset " << c.offset;
    EXPECT_EQ(platform::LoadLE16(&f[26]), 1);
    EXPECT_EQ(platform::LoadLE16(&f[28]), 24);

    // The last row in the file is the top row of the screen, 599 rows of 2400 bytes after the
    // headers.
    const size_t lastRow = 54 + 599 * 800 * 3;
    // Bytes are stored blue, green, red. Full 5-bit red is 31, and 31 << 3 = 248 lands in the
    // third byte.
    EXPECT_EQ(std::vector<uint8_t>(&f[54], &f[57]), (std::vector<uint8_t>{0, 0, 248}));
    EXPECT_EQ(std::vector<uint8_t>(&f[lastRow], &f[lastRow + 3]), (std::vector<uint8_t>{248, 0, 0}));
}

TEST_F(ScreenshotTest, PixelsKeepTheirTopBits) {
    // Channel bits move to the top of their byte and the low bits stay 0. For 0x0821 in 5-6-5 each
    // channel is 1, giving 1 << 3 = 8 for blue and red but 1 << 2 = 4 for the 6-bit green. In
    // 5-5-5 green has 5 bits too, so its maximum drops from 252 to 248.
    const struct {
        platform::DisplayMasks masks;
        uint16_t pixel;
        uint8_t blue, green, red;
    } cases[] = {
        {platform::kMasks565, 0xFFFF, 248, 252, 248},
        {platform::kMasks565, 0x07E0, 0, 252, 0},
        {platform::kMasks565, 0x0821, 8, 4, 8},
        {platform::kMasks555, 0x7FFF, 248, 248, 248},
        {platform::kMasks555, 0x03E0, 0, 248, 0},
        {platform::kMasks555, 0x7C00, 0, 0, 248},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Start(640, 480, c.masks));
        // Row 479 is the bottom one and so the first in the file. Column 5 starts 5 * 3 = 15 bytes
        // after the headers.
        Front()->SetPixel(5, 479, c.pixel);
        // Both the old file and the counter must go. With the file left in place the next shot
        // would take number 1, and Read would return the previous case's pixels.
        fs::remove("Kestra0000.bmp");
        g_screenshotCounter = 0;
        ASSERT_TRUE(SaveScreenshot());
        const auto f = Read("Kestra0000.bmp");
        ASSERT_EQ(f.size(), 54u + 640 * 480 * 3);
        EXPECT_EQ(f[54 + 15], c.blue) << std::hex << c.pixel;
        EXPECT_EQ(f[54 + 16], c.green) << std::hex << c.pixel;
        EXPECT_EQ(f[54 + 17], c.red) << std::hex << c.pixel;
    }
}

TEST_F(ScreenshotTest, NumbersCountUpAndSkipFilesOnDisk) {
    ASSERT_TRUE(Start(640, 480));
    ASSERT_TRUE(SaveScreenshot());
    ASSERT_TRUE(SaveScreenshot());
    EXPECT_EQ(platform::Probe("Kestra0000.bmp"), platform::PathKind::File);
    EXPECT_EQ(platform::Probe("Kestra0001.bmp"), platform::PathKind::File);

    // A new run starts at 0 again but keeps the shots already there.
    g_screenshotCounter = 0;
    // Four bytes are enough to tell this file from a real shot, so its size shows later whether it
    // was overwritten.
    platform::WriteWholeFile(dir_ + "/Kestra0003.bmp", "keep", 4);
    // Numbers 0 and 1 are taken, so this shot becomes 2. The next one finds 3 on disk and becomes
    // 4, which leaves the counter one past it, at 5.
    ASSERT_TRUE(SaveScreenshot());
    ASSERT_TRUE(SaveScreenshot());
    EXPECT_EQ(platform::Probe("Kestra0002.bmp"), platform::PathKind::File);
    EXPECT_EQ(Read("Kestra0003.bmp").size(), 4u);
    EXPECT_EQ(platform::Probe("Kestra0004.bmp"), platform::PathKind::File);
    EXPECT_EQ(g_screenshotCounter, 5);
}

TEST_F(ScreenshotTest, UnwritableDirectoryIsLoggedNotFatal) {
    ASSERT_TRUE(Start(640, 480));
    // Even root cannot create a file in a directory that is gone.
    const fs::path gone = fs::path(dir_) / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    fs::remove(gone);
    LogCapture log;
    EXPECT_FALSE(SaveScreenshot());
    EXPECT_TRUE(log.Has("cannot write screenshot Kestra0000.bmp"));
    // The failure path must give back its surface locks as well, or later drawing would find the
    // counts unbalanced.
    EXPECT_EQ(GetBackBufferLockCount(), 0);
    EXPECT_EQ(g_frontSurfaceLockCount, 0);
}

TEST_F(ScreenshotTest, NoDisplayNoShot) {
    ASSERT_TRUE(Start(640, 480));
    // With the front surface lost and its restore failing there are no pixels to copy, so the save
    // has to give up before it creates a file.
    Front()->Lose();
    device_->FailRestores(1);
    LogCapture log;
    EXPECT_FALSE(SaveScreenshot());
    EXPECT_EQ(g_frontSurfaceLockCount, 0);
    EXPECT_EQ(platform::Probe("Kestra0000.bmp"), platform::PathKind::None);
}

// A file whose writes fail after the headers.
class FailingFile : public CMemFile {
public:
    void Write(const void* buffer, uint32_t count) override {
        // The test is on the length already stored: writes pass until 54 bytes are in, then the
        // next one throws as a full disk would.
        if (GetLength() >= 54) throw CFileException(CFileException::diskFull, "full.bmp");
        CMemFile::Write(buffer, count);
    }
};

TEST(CDibTest, CreatedByNameAndWritesItsHeaders) {
    std::unique_ptr<CObject> made(CRuntimeClass::CreateObject("CDib"));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CDib)));

    // Rows are padded to 4 bytes when the header gives no image size.
    CDib dib(3, 2, 24);
    // A row of 3 pixels is 9 bytes, padded to 12, and there are two rows.
    EXPECT_EQ(dib.ImageSize(), 2u * 12);
    std::vector<uint8_t> image(24, 0x5A);
    dib.SetImage(image.data());
    CMemFile out;
    ASSERT_TRUE(dib.Write(&out));
    ASSERT_EQ(out.Data().size(), 54u + 24);
    EXPECT_EQ(platform::LoadLE32(&out.Data()[2]), 78u);
    EXPECT_EQ(out.Data()[54], 0x5A);

    FailingFile bad;
    LogCapture log;
    // Write catches the file exception itself and reports it as false plus a log line, so callers
    // need no handler.
    EXPECT_FALSE(dib.Write(&bad));
    EXPECT_TRUE(log.Has("write error"));
}

}  // namespace
