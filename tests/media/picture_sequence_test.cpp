// Picture sequences over pictures made by the kit: stepping at both ends and
// round, the accessors, and the work done between pictures of a load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/picture_sequence.h"
#include "media/sound.h"
#include "media/video.h"
#include "platform/message_queue.h"
#include "tests/resources/res_fixture.h"
#include "tools/kit/picture_writer.h"

namespace {

using res_test::TempDir;

class PictureSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_resourceManager.Reset();
        g_foldFileNames = 1;
        AddSearchDirectory(dir.Path().c_str());
        g_pixelFormat = PixelFormat::FromMasks(kRgb565Masks[0], kRgb565Masks[1], kRgb565Masks[2]);
    }
    void TearDown() override {
        g_resourceManager.Reset();
        g_soundWindow = nullptr;
        g_pictureLoadPointerUpdate = nullptr;
    }
    // n pictures "p0.bmp" ..., picture k 1 x 1 of red k.
    std::vector<std::string> Make(int n) {
        std::vector<std::string> names;
        for (int k = 0; k < n; ++k) {
            kit::RgbaImage image(1, 1);
            image.At(0, 0)[0] = uint8_t(k * 8);
            image.At(0, 0)[3] = 255;
            names.push_back("p" + std::to_string(k) + ".bmp");
            dir.Write(names.back(), kit::BuildBmp24(image));
        }
        return names;
    }
    TempDir dir;
};

TEST_F(PictureSequenceTest, StepsAtTheEndsAndRound) {
    CPictureSequence ten;
    CBmp64k* first = ten.LoadAll(Make(10));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, ten.GetAt(0));
    EXPECT_EQ(ten.GetCurIndex(), 0);
    // Cycle shows every picture, the last included, then starts again.
    std::vector<int> seen;
    for (int k = 0; k < 12; ++k) {
        ten.Cycle();
        seen.push_back(ten.GetCurIndex());
        ASSERT_EQ(ten.GetCurrent(), ten.GetAt(ten.GetCurIndex()));
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2}));

    ten.SetCurIndex(9);
    EXPECT_EQ(ten.Next(), nullptr);
    EXPECT_EQ(ten.GetCurIndex(), 9);
    EXPECT_EQ(ten.Prev(), ten.GetAt(8));
    ten.SetCurIndex(0);
    EXPECT_EQ(ten.Prev(), nullptr);
    EXPECT_EQ(ten.GetCurIndex(), 0);
    EXPECT_EQ(ten.Next(), ten.GetAt(1));
    ten.SetCurIndex(10);  // out of range: kept
    ten.SetCurIndex(-1);
    EXPECT_EQ(ten.GetCurIndex(), 1);

    // The back-and-forth pattern: Next until null, then Prev until null.
    ten.SetCurIndex(0);
    int forth = 0, back = 0;
    while (ten.Next()) ++forth;
    while (ten.Prev()) ++back;
    EXPECT_EQ(forth, 9);
    EXPECT_EQ(back, 9);

    ten.FreeAll();
    EXPECT_EQ(ten.Next(), nullptr);
    EXPECT_EQ(ten.Prev(), nullptr);
    ten.Cycle();
    EXPECT_EQ(ten.GetCurIndex(), -1);
    EXPECT_EQ(ten.GetCurrent(), nullptr);
    EXPECT_EQ(ten.GetSize(), 0);
}

TEST_F(PictureSequenceTest, OneAndNone) {
    CPictureSequence one;
    ASSERT_NE(one.LoadAll(Make(1)), nullptr);
    one.Cycle();
    EXPECT_EQ(one.GetCurIndex(), 0);
    EXPECT_EQ(one.Next(), nullptr);
    EXPECT_EQ(one.Prev(), nullptr);
    EXPECT_EQ(one.GetCurIndex(), 0);

    CPictureSequence none;
    EXPECT_EQ(none.LoadAll({}), nullptr);
    EXPECT_EQ(none.GetCurIndex(), -1);
    none.Cycle();
    EXPECT_EQ(none.GetCurIndex(), -1);
    none.DrawHeld(0, 0);  // nothing to draw, nothing touched
    none.DrawItem(0, 0, 3);
}

// What ran between pictures, with the number of pictures loaded by then.
std::vector<std::string> g_calls;
CPictureSequence* g_loading = nullptr;
void CountHook(platform::MessageWindow*) { g_calls.push_back("hook " + std::to_string(g_loading->GetSize())); }
void CountPointer() { g_calls.push_back("pointer " + std::to_string(g_loading->GetSize())); }

TEST_F(PictureSequenceTest, LoadRunsTheMusicHookAndThePointerOncePerPicture) {
    platform::MessageWindow window;
    window.SetMusicHook(&CountHook);
    g_soundWindow = &window;
    g_pictureLoadPointerUpdate = &CountPointer;
    CPictureSequence three;
    g_loading = &three;
    g_calls.clear();
    three.LoadAll(Make(3));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"hook 1", "pointer 1", "hook 2", "pointer 2", "hook 3", "pointer 3"}));

    // Without a hook (or a window) the load goes on alone.
    window.SetMusicHook(nullptr);
    g_calls.clear();
    three.FreeAll();
    three.LoadAll(Make(2));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"pointer 1", "pointer 2"}));
    g_loading = nullptr;
}

TEST_F(PictureSequenceTest, DrawsTheHeldPictureAndAnyOther) {
    CPictureSequence s;
    s.LoadAll(Make(4));
    uint16_t target[3] = {0, 0, 0};
    g_renderTarget = RenderTarget{1, 3, 6, reinterpret_cast<uint8_t*>(target)};
    g_clipRect = {0, 0, 3, 1};
    s.Cycle();
    s.Cycle();
    s.DrawHeld(0, 0);
    s.DrawItem(2, 0, 3);
    s.DrawItem(1, 0, 4);  // past the end: nothing
    EXPECT_EQ(target[0], g_pixelFormat.Pack(16, 0, 0));
    EXPECT_EQ(target[1], 0);
    EXPECT_EQ(target[2], g_pixelFormat.Pack(24, 0, 0));
    g_renderTarget = {};
    g_clipRect = {0, 0, 0, 0};
}

}  // namespace
