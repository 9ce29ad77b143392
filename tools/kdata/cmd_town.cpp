// Demo step "towns": the human, vorun and druid towns' views, masks,
// highlights, frame series and sprite sets, drawn by the kit from the
// screens' own layout.
#include <cstdio>
#include <string>
#include <vector>

#include "media/picture.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tools/kdata/commands.h"
#include "tools/kdata/town_layout.h"
#include "tools/kit/output.h"

namespace kdata {
namespace {

// Changes only ASCII A to Z and leaves other bytes alone, so the result does not depend on the
// locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The kit draws the art and hands each finished file to the callback, which picks the place on
// disk. Standard exceptions are rethrown with the town's number; a Failure passes unchanged.
void BuildTowns(const std::string&, const std::string& outDir) {
    for (const TownStyle style : kTownStyles) {
        try {
            // Archive members are looked up in lower case.
            kit::WriteTownArt(TownLayoutOf(style), [&](const std::string& path, const std::vector<uint8_t>& bytes) {
                kit::WriteOutputFile(outDir + "/tree/" + Lower(path), bytes);
            });
        } catch (const std::exception& e) {
            throw Failure{"town " + std::to_string(LocationOfTownStyle(style)) + ": " + e.what()};
        }
    }
}

void ShowTowns(const std::string& outDir) {
    for (const TownStyle style : kTownStyles) {
        // Lowers the path just as BuildTowns did, or a case-sensitive file system would not find
        // the mask.
        const std::string mask = outDir + "/tree/" + Lower(TownLayoutOf(style).maskPath);
        CFile file;
        std::string error;
        CBmp256 picture;
        // When Open fails, LoadFrom is not tried and the error text stays empty. Either way the
        // other towns are still shown.
        if (!file.Open(mask.c_str(), CFile::modeRead) || !picture.LoadFrom(file, error)) {
            std::printf("  town %d mask unreadable %s\n", LocationOfTownStyle(style), error.c_str());
            continue;
        }
        std::vector<int> counts(256, 0);
        const int w = picture.GetFrameWidth(0), h = picture.GetFrameHeight(0);
        for (int i = 0; i < w * h; ++i) ++counts[picture.GetBits()[i]];
        std::printf("  town %d mask %dx%d:", LocationOfTownStyle(style), w, h);
        // Index 0 is left out: a mask holding 0, 1 and 5 prints 0x01 0x05.
        for (int v = 1; v < 256; ++v)
            if (counts[size_t(v)]) std::printf(" 0x%02X", v);
        std::printf("\n");
    }
}

const Registrar kStep{DemoStep{545, "towns", &BuildTowns, &ShowTowns}};

}  // namespace
}  // namespace kdata
