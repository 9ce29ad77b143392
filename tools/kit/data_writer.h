#pragma once
// Writes the static rule tables: the eleven text tables and Data.bin. The
// text tables cannot say which shape and material an equipment row may be
// made of, so Data.bin is written here byte by byte, with the masks taken
// from a small source of their own (masks.txt).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/static_data.h"

namespace kit {

// One row as Data.bin stores it; each table uses the fields of its row class.
struct DataRow {
    std::string name;
    std::vector<int32_t> values;
    std::array<double, 9> factors{};   // Materials, Shapes
    std::array<uint16_t, 7> masks{};   // equipment; MagicItems keep masks[0] low byte
    std::vector<std::string> strings;  // equipment string list
    std::string text;                  // MagicItems effect, Spells text
    std::vector<std::string> names;    // Units 2, Humans 10
};

struct DataTables {
    std::array<std::vector<std::string>, kRowFamilyCount> columnNames;
    std::array<std::vector<DataRow>, CStaticData::TableCount> tables;

    std::vector<DataRow>& operator[](CStaticData::Table t) { return tables[t]; }
    const std::vector<DataRow>& operator[](CStaticData::Table t) const { return tables[t]; }
};

// The names of the eleven text tables, as the game opens them.
extern const char* const kTextTableFiles[11];

// A copy of what a store holds.
DataTables TablesFromStore(const CStaticData& store);
// The Data.bin bytes of the tables. Units and Humans rows get exactly 2 and
// 10 names (missing ones empty).
std::vector<uint8_t> BuildDataBin(const DataTables& tables);
// Adds the allowed-material masks of a masks.txt text; throws
// std::invalid_argument "SOURCE:LINE: what is wrong".
void ApplyMaterialMasks(DataTables& tables, const std::string& text, const std::string& sourceName);
// Equipment rows with a name but no allowed pair: "Weapons 'Staff'" ...
std::vector<std::string> RowsWithoutMasks(const DataTables& tables);

// Copies the text tables from sourceDir (UTF-8) into outDir in code page
// 1251 with CR LF line ends, file names in lower case. Throws
// std::invalid_argument naming a missing source.
void WriteTextTables(const std::string& sourceDir, const std::string& outDir);
// The rule set of sourceDir: its text tables written into outDir, read back
// through the game's text build, and the masks of sourceDir/masks.txt.
DataTables BuildRuleSet(const std::string& sourceDir, const std::string& outDir);

}  // namespace kit
