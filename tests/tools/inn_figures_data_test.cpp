// The figures that stand in an inn's cells against the rules that arm the
// people they stand for: an archer (Alric, the bowman of the demo) held a
// sword there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kdata/inn_layout.h"

namespace {

// A trailing empty cell is dropped and an empty line gives no cells at all, so a row can come out
// shorter than the header. Check the size before indexing into the result.
std::vector<std::string> Split(const std::string& line, char by) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, by);) out.push_back(cell);
    return out;
}

// Counts exact matches of opaque or partly opaque pixels. A colour that is off by one in a single
// channel is not counted, so the figures must be painted in the constants' very values.
int Pixels(const kit::RgbaImage& image, kit::Rgb c) {
    int n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            n += p[3] != 0 && p[0] == c.r && p[1] == c.g && p[2] == c.b;
        }
    return n;
}

TEST(InnFiguresData, EveryArmedHumansFigureHoldsTheWeaponItsRowGivesIt) {
    const kit::InnCommon common = kdata::InnCommonArt();
    std::ifstream table(std::string(std::getenv("KESTRA_SOURCE_DIR")) + "/data/tables/Humans.txt");
    std::string line;
    std::getline(table, line);
    const std::vector<std::string> header = Split(line, '\t');
    size_t kindColumn = 0, equipmentColumn = 0;
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == "Kind") kindColumn = i;
        if (header[i] == "Equipment") equipmentColumn = i;
    }
    // Index 0 doubles as "not found" here, so neither column may be the table's first one.
    ASSERT_TRUE(kindColumn && equipmentColumn);
    int checked = 0;
    while (std::getline(table, line)) {
        const std::vector<std::string> row = Split(line, '\t');
        if (row.size() <= equipmentColumn) continue;
        const std::vector<std::string> equipment = Split(row[equipmentColumn], ',');
        // The weapon is whatever stands first in the comma-separated list. A row whose list starts
        // with an empty entry counts as unarmed and is skipped.
        const std::string weapon = equipment.empty() ? std::string() : equipment[0];
        if (weapon.empty()) continue;
        // The slashes on both sides keep kind 1 from matching a path that holds Unit10 or Unit11.
        const std::string set = "/Unit" + row[kindColumn] + "/";
        const kit::InnFigureSet* figure = nullptr;
        for (const kit::InnFigureSet& s : common.figures)
            if (s.path.find(set) != std::string::npos) figure = &s;
        SCOPED_TRACE(row[0] + " (kind " + row[kindColumn] + ", " + weapon + ")");
        ASSERT_NE(figure, nullptr);
        const kit::RgbaImage image = kit::PaintCellFigure(*figure, 0);
        // A weapon that is neither a bow nor a staff by its name is expected to be a blade, so
        // each armed figure must show one of the three colours and none of the other two.
        const bool bow = weapon.find("Bow") != std::string::npos, staff = weapon.find("Staff") != std::string::npos;
        EXPECT_EQ(Pixels(image, kit::kInnBowColour) > 0, bow);
        EXPECT_EQ(Pixels(image, kit::kInnStaffColour) > 0, staff);
        EXPECT_EQ(Pixels(image, kit::kInnBladeColour) > 0, !bow && !staff);
        ++checked;
    }
    // Without a floor the test would pass on a table in which no row is armed.
    EXPECT_GE(checked, 5);
}

}  // namespace
