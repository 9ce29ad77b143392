// libs: resources services platform
// Arbitrary bytes as one of the eleven rule text tables (the first byte picks
// which, in the order of their names; the others are small and valid): the
// text build must read them, and the Data.bin it writes must load back with
// the same rows, or every later start would refuse it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "platform/fs.h"
#include "platform/log.h"
#include "resources/static_data.h"
#include "tests/resources/minimal_tables.h"

namespace {

void Write(const std::string& path, std::span<const uint8_t> bytes) {
    std::string error;
    if (!platform::WriteFileReplacing(path, bytes, &error)) std::abort();
}

bool SameRows(const CStaticData& a, const CStaticData& b) {
    for (int t = 0; t < CStaticData::TableCount; ++t) {
        const auto table = static_cast<CStaticData::Table>(t);
        if (a.GetRowCount(table) != b.GetRowCount(table)) return false;
        const int first = t == CStaticData::Materials || t == CStaticData::Shapes || t == CStaticData::Magic ? 0 : 1;
        for (int r = first; r < a.GetRowCount(table); ++r) {
            const TableLine* x = a.GetRow(table, r);
            const TableLine* y = b.GetRow(table, r);
            // Materials and Shapes keep their factors, not their columns.
            const bool factors = t == CStaticData::Materials || t == CStaticData::Shapes;
            if (x->name != y->name || (!factors && x->values != y->values)) return false;
        }
    }
    for (int f = 0; f < kRowFamilyCount; ++f)
        if (a.families[f].columnNames != b.families[f].columnNames) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        platform::SetLogSink([](platform::LogLevel, const std::string&) {});
        std::string d = platform::TempDirectory() + "kestra-fuzz-tables-" + std::to_string(getpid()) + "/";
        platform::MakeDirectories(d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(platform::TempDirectory() + "kestra-fuzz-tables-" + std::to_string(getpid()), ec);
        });
        return d;
    }();
    if (size == 0) return 0;
    const auto tables = res_test::MinimalTables();
    const size_t pick = data[0] % tables.size();
    size_t i = 0;
    for (const auto& [file, text] : tables) {
        if (i++ == pick)
            Write(dir + file, std::span<const uint8_t>(data + 1, size - 1));
        else
            Write(dir + file, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    std::error_code ec;
    std::filesystem::remove(dir + "Data.bin", ec);

    CStaticData built;
    if (built.ParseTextFiles(dir) != 0) std::abort();  // every file is there
    if (!built.SaveBinary(dir)) std::abort();
    CStaticData loaded;
    if (loaded.LoadBinary(dir) != 0 || !SameRows(built, loaded)) std::abort();
    return 0;
}
