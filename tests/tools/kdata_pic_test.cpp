// kdata pic info reports what the file says of itself: a .256 set carries a
// palette only when its trailer's flag says so.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/resources/res_fixture.h"
#include "tests/support/run_kdata.h"
#include "tools/kit/picture_writer.h"

namespace {

TEST(KdataPicInfo, ThePaletteIsTheTrailersFlag) {
    // Frames longer than 1024 bytes, so a flagless set's last bytes could pass for a palette.
    std::vector<uint8_t> literal = {0x7F};
    for (int i = 0; i < 127; ++i) literal.push_back(uint8_t(i));
    const std::vector<kit::EncodedFrame> big(10, kit::EncodedFrame{127, 1, literal});
    const kit::Palette palette{};
    const struct {
        const char* file;
        std::vector<uint8_t> bytes;
        bool palette;
        int frames;
    } cases[] = {
        {"flagged.256", kit::BuildFrameSet(big, &palette), true, 10},
        {"plain.256", kit::BuildFrameSet(big, nullptr), false, 10},
        {"small.256", kit::BuildFrameSet({{2, 1, {0x82}}}, nullptr), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        res_test::TempDir dir;
        dir.Write(c.file, c.bytes);
        const auto run = test_support::RunKdata(dir.Path(), {"pic", "info", c.file});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto info = nlohmann::json::parse(run.out);
        EXPECT_EQ(info.at("palette").get<bool>(), c.palette);
        EXPECT_EQ(info.at("frames").get<int>(), c.frames);
    }
}

}  // namespace
