// Demo step "inns": the human, vorun and druid inns' rooms and innkeeper
// series, and the art every inn shares (statistics column, cell and border
// pictures, quest-kind pictures, the figure sets per unit kind and the two
// hero sets), drawn by the kit from the inn screen's own layout.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/kdata/commands.h"
#include "tools/kdata/inn_layout.h"
#include "tools/kit/output.h"

namespace kdata {
namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

int g_written = 0;

void BuildInns(const std::string&, const std::string& outDir) {
    g_written = 0;
    // Archive members are looked up in lower case.
    const kit::ArtSink sink = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
        kit::WriteOutputFile(outDir + "/tree/" + Lower(path), bytes);
        ++g_written;
    };
    try {
        kit::WriteInnCommonArt(InnCommonArt(), sink);
        for (int style = 1; style <= 3; ++style) kit::WriteInnRoomArt(InnRoomOf(style), sink);
    } catch (const std::exception& e) {
        throw Failure{std::string("inns: ") + e.what()};
    }
}

void ShowInns(const std::string&) { std::printf("  inns: %d pictures and sprite sets\n", g_written); }

const Registrar kStep{DemoStep{546, "inns", &BuildInns, &ShowInns}};

}  // namespace
}  // namespace kdata
