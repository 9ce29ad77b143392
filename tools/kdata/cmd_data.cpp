// kdata data: the static rule tables (Data.bin and its text tables).
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "platform/archive.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "resources/static_data.h"
#include "tools/kdata/commands.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/output.h"

namespace kdata {
namespace {

// The table decides which row type the casts below assume, so t must be the table the row was
// taken from. The row is used without a null test; i has to be a valid row number.
void PrintRow(const CStaticData& s, CStaticData::Table t, int i) {
    const TableLine* row = s.GetRow(t, i);
    std::printf("  %4d  %-28s", i, row->name.empty() ? "-" : row->name.c_str());
    // Rows of these two tables keep their numbers as floating point factors, while the others
    // print the integer values.
    if (t == CStaticData::Materials || t == CStaticData::Shapes) {
        for (double d : static_cast<const MaterialLine*>(row)->factors) std::printf(" %g", d);
    } else {
        for (int32_t v : row->values) std::printf(" %d", v);
    }
    switch (t) {
        case CStaticData::Armors:
        case CStaticData::Shields:
        case CStaticData::Weapons: {
            std::printf("  masks");
            for (uint16_t m : static_cast<const EquipmentLine*>(row)->masks) std::printf(" %04x", m);
            break;
        }
        case CStaticData::MagicItems: std::printf("  \"%s\"", static_cast<const MagicItemLine*>(row)->effect.c_str()); break;
        case CStaticData::Spells: std::printf("  \"%s\"", static_cast<const SpellLine*>(row)->text.c_str()); break;
        case CStaticData::Units:
            for (const auto& n : static_cast<const UnitLine*>(row)->names) std::printf("  [%s]", n.c_str());
            break;
        case CStaticData::Humans:
            // Empty names are skipped here, whereas the Units case prints them as empty brackets.
            for (const auto& n : static_cast<const HumanLine*>(row)->names)
                if (!n.empty()) std::printf("  [%s]", n.c_str());
            break;
        default: break;
    }
    std::printf("\n");
}

// A negative rowsPerTable means no limit. Only printed rows count towards it: with a limit of 3
// and nameless rows 0 and 2, rows 1, 3 and 4 are shown. The heading still gives the full row
// count.
void PrintTables(const CStaticData& s, int rowsPerTable) {
    for (int t = 0; t < CStaticData::TableCount; ++t) {
        const auto table = static_cast<CStaticData::Table>(t);
        const int n = s.GetRowCount(table);
        std::printf("%s: %d rows\n", CStaticData::TableName(table), n);
        int shown = 0;
        for (int i = 0; i < n && (rowsPerTable < 0 || shown < rowsPerTable); ++i) {
            if (s.GetRow(table, i)->name.empty()) continue;  // the "none" row and gaps
            PrintRow(s, table, i);
            ++shown;
        }
    }
}

// The argument list still includes the word "dump", so the path is the second entry and exactly
// two are required.
int Dump(const Args& a) {
    if (a.size() != 2) throw Failure{"usage: kdata data dump Data.bin"};
    const std::string& path = a[1];
    CFile file;
    CFileException error;
    if (!file.Open(path.c_str(), CFile::modeRead, &error)) throw Failure{path + ": " + CFileException::CauseText(error.m_cause)};
    // Created outside the try block so that the handler can still ask it which load step was
    // reached.
    auto store = std::make_unique<CStaticData>();
    try {
        CArchive ar(&file, CArchive::load);
        store->Serialize(ar);
    } catch (const CException& e) {
        throw Failure{path + ": invalid static data at " + store->LoadStep() + ": " + e.what()};
    }
    // A dump shows every named row, unlike the demo step, which stops after three per table.
    PrintTables(*store, -1);
    return 0;
}

// Anything other than "dump", including no argument at all, ends in the usage message.
int RunData(const Args& a) {
    if (!a.empty() && a[0] == "dump") return Dump(a);
    throw Failure{"usage: kdata data dump Data.bin"};
}

// ------------------------------------------------------------ demo step

void BuildStaticData(const std::string& dataDir, const std::string& outDir) {
    // The rule set builder and the final data.bin share this directory.
    const std::string target = outDir + "/tree/world/data";
    kit::DataTables tables;
    try {
        tables = kit::BuildRuleSet(dataDir + "/tables", target);
    } catch (const std::invalid_argument& e) {
        throw Failure{e.what()};
    }
    // An equipment row without an allowed pair can never be made; the data is wrong.
    const auto bare = kit::RowsWithoutMasks(tables);
    // Only the first offending row is named, so several bad rows show up one run at a time. The
    // check comes before the write, and data.bin is not produced from such tables.
    if (!bare.empty()) throw Failure{dataDir + "/tables/masks.txt: no allowed materials for " + bare.front()};
    kit::WriteOutputFile(target + "/data.bin", kit::BuildDataBin(tables));
}

void ShowStaticData(const std::string& outDir) {
    try {
        // The output directory has to be registered before Load, which is given only a relative
        // resource path.
        AddSearchDirectory(outDir.c_str());
    } catch (const CFileException& e) {
        throw Failure{outDir + ": " + e.what()};
    }
    // Loads into the global tables, and a result other than 0 counts as failure. Printing comes
    // after this test, so rows are shown only from a successful load.
    const int r = g_staticData.Load("World\\Data\\");
    if (r != 0) throw Failure{outDir + "/world.res: static data not loaded (result " + std::to_string(r) + ")"};
    PrintTables(g_staticData, 3);
}

// These objects are constructed during static initialisation, which is how the handlers are passed
// on without a call from elsewhere in this code.
const Registrar kCommand{Command{"data", "data dump Data.bin", &RunData}};
const Registrar kStep{DemoStep{300, "static data", &BuildStaticData, &ShowStaticData}};

}  // namespace
}  // namespace kdata
