// Which portrait pictures the kit writes for a list of item codes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/kit/paper_doll_writer.h"

namespace {

// A weapon, boots (slot 3, a secondary everywhere), body armour (slot 7, a
// secondary only for casters), a potion and the money heap (no pictures),
// and the weapon again.
TEST(PaperDollWriter, PicturesPerFolderAndSlot) {
    kit::PaperDollStyle style;
    style.hair = {{0, 0, 0}, {1, 1, 1}};
    std::set<std::string> paths;
    const auto outline = [](uint16_t code) {
        return (code >> 8 & 15) == 8 ? kit::GoodsOutline::kBodyArmour : kit::GoodsOutline::kBoots;
    };
    for (const auto& file : kit::BuildPaperDollPictures(style, {0x0101, 0x040C, 0x0804, 0x0E01, 0xFFFF, 0x0101}, outline)) {
        EXPECT_FALSE(file.bytes.empty()) << file.path;
        EXPECT_TRUE(paths.insert(file.path).second) << "written twice: " << file.path;
    }
    std::set<std::string> expected = {"interface/heroback/backm.256", "interface/heroback/backf.256",
                                      "infowindow/horse.bmp"};
    for (std::string folder : {"mfighter", "ffighter", "mmage", "fmage"}) {
        const std::string base = "equipment/" + folder + "/";
        for (const char* p : {"0.256", "1.256", "primary/0001001.256", "primary/0004012.256",
                              "secondary/0004012.256", "primary/0008004.256"})
            expected.insert(base + p);
        if (folder.find("mage") != std::string::npos) expected.insert(base + "secondary/0008004.256");
    }
    EXPECT_EQ(paths, expected);
}

}  // namespace
