// The interface sprite sets the kit draws from data/graphics/sets: the frame
// counts and cell sizes the toolkit and the dialog frames lay out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/picture.h"
#include "tests/resources/res_fixture.h"
#include "tools/kit/picture_writer.h"

namespace {

class InterfaceSetsTest : public res_test::ResTest {
protected:
    void SetUp() override {
        ResTest::SetUp();
        // Registered before any set is built, because Build opens the sprite by its bare file name
        // and relies on this directory being searched.
        AddSearchDirectory(dir.Path().c_str());
    }
    std::unique_ptr<CSprite256> Build(const std::string& source) {
        // Without the variable the description is looked up relative to the working directory, so
        // the test then has to run from the source root.
        const char* root = std::getenv("KESTRA_SOURCE_DIR");
        dir.Write(source + ".256", kit::BuildFrameSetFromDescription(std::string(root ? root : ".") +
                                                                       "/data/graphics/sets/" + source + ".json"));
        return std::make_unique<CSprite256>((source + ".256").c_str());
    }
    res_test::TempDir dir;
};

TEST_F(InterfaceSetsTest, FramesHaveTheCellSizesTheControlsLayOut) {
    struct Size {
        int w, h;
    };
    const auto scroll = Build("scrlbars");
    // Stops the test on a wrong count, before the loop asks for frames that may not exist.
    ASSERT_EQ(scroll->GetFrameCount(), 26);
    for (int i = 0; i < 24; ++i) {
        const Size want = i == 10 ? Size{16, 24} : Size{24, 24};  // the slider's thumb is 16 wide
        EXPECT_EQ(scroll->GetFrameWidth(i), want.w) << i;
        EXPECT_EQ(scroll->GetFrameHeight(i), want.h) << i;
    }
    // The last two frames are left out of the loop: 24 is checked for its width only and 25 for
    // its height only.
    EXPECT_EQ(scroll->GetFrameWidth(24), 20);
    EXPECT_EQ(scroll->GetFrameHeight(25), 20);

    const auto options = Build("radiob");
    ASSERT_EQ(options->GetFrameCount(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(options->GetFrameHeight(i), 16) << i;

    const auto frames = Build("lm");
    ASSERT_EQ(frames->GetFrameCount(), 18);
    // Frames 0 to 8 are the large tiles and 9 to 17 the small ones in the same piece order, so
    // frame 9 (48x32) is the small counterpart of the fill in frame 0 (96x64).
    const Size cells[18] = {{96, 64}, {48, 48}, {96, 48}, {48, 48}, {48, 64}, {48, 64}, {48, 48}, {96, 48}, {48, 48},
                            {48, 32}, {32, 32}, {48, 32}, {32, 32}, {32, 32}, {32, 32}, {32, 32}, {48, 32}, {32, 32}};
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(frames->GetFrameWidth(i), cells[i].w) << i;
        EXPECT_EQ(frames->GetFrameHeight(i), cells[i].h) << i;
    }
}

}  // namespace
