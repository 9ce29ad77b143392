#pragma once
// The eleven rule text tables, each as small as a build accepts; a test
// replaces the files it is about.
#include <map>
#include <string>

namespace res_test {

inline std::map<std::string, std::string> MinimalTables() {
    return {
        {"Spells.txt", "Name\tA\nrem gap\nHeal\t0\t5\tI\n"},
        {"Armors.txt", "Name\nHelm\tx\tx\t60\t20\t1\n"},
        {"Materials.txt", "Name\nIron        \t1\t1\t1\n"},
        {"Shapes.txt", "Name\nNormal      \t1\t1\t1\n"},
        {"Magic.txt", "Name\nprice\t1\t0\t0\t0\t5\n"},
        {"Weapons.txt", "Name\nAxe\tx\tx\t90\t34\t\taxe\n"},
        {"Shields.txt", "Name\nBuckler\tx\tx\t40\n"},
        {"Magic Items.txt", "Name\nPotion\t20\t1\thealth=20\n"},
        {"Units.txt", "Name\nWolf\t30\n"},
        {"Humans.txt", "Name\nMan\t30\n"},
        {"Buildings.txt", "Name\nHouse\t4\t3\n"},
    };
}

}  // namespace res_test
