// Demo step "shell screens": the pictures of the hall of fame, the docs
// reader, the logo sequence (8-bit) and the credits, drawn from
// data/screens/screens.json; the docs pages from data/screens/docs/<n>.txt;
// and a hall of fame file for tests, famehall.dat beside the archives.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file.h"
#include "platform/fs.h"
#include "shell/core/fame_file.h"
#include "tools/kdata/commands.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"
#include "tools/kit/text_writer.h"

namespace kdata {
namespace {

using nlohmann::json;

// Turns a read error into a Failure that carries the path, the form in which main prints it.
std::string SourceText(const std::string& path) {
    try {
        const std::vector<uint8_t> bytes = platform::ReadWholeFile(path);
        return {bytes.begin(), bytes.end()};
    } catch (const CFileException& e) {
        throw Failure{path + ": " + CFileException::CauseText(e.m_cause)};
    }
}

// Archive members are looked up in lower case.
std::string Lower(std::string s) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 could become.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// DrawPicture takes the drawing as text, so the parsed object is dumped back to JSON. A missing
// "drawing" or "out" key ends in the same Failure as a drawing error, with the source file named
// first.
kit::RgbaImage DrawOne(const json& entry, const std::string& where) {
    try {
        return kit::DrawPicture(entry.at("drawing").dump(), where + ": " + entry.at("out").get<std::string>());
    } catch (const std::exception& e) {
        throw Failure{where + ": " + e.what()};
    }
}

// Six levels of each primary and sixteen greys: any drawing maps onto it.
kit::Palette ColourCube() {
    kit::Palette p{};
    int i = 0;
    // The colour with levels r, g, b lands at index 36r + 6g + b: levels 1, 2, 3 give index 51 and
    // the colour 51, 102, 153. The step of 51 makes level 5 exactly 255.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                kit::SetPaletteEntry(p, i++, {uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b)});
    // The greys follow at 216 to 231, from 0 to 17 * 15 = 255. The entries from 232 up keep their
    // initial value.
    for (int k = 0; k < 16; ++k) kit::SetPaletteEntry(p, i++, {uint8_t(17 * k), uint8_t(17 * k), uint8_t(17 * k)});
    return p;
}

void BuildShellScreens(const std::string& dataDir, const std::string& outDir) {
    const std::string source = dataDir + "/screens/screens.json";
    json d;
    try {
        d = json::parse(SourceText(source));
    } catch (const json::exception& e) {
        throw Failure{source + ": " + e.what()};
    }
    const std::string tree = outDir + "/tree/";
    try {
        // A section that is absent from the JSON counts as an empty list, so its pictures are
        // skipped without an error. The same holds for the sections below.
        for (const auto& p : d.value("mainPictures", json::array()))
            kit::WriteOutputFile(tree + "main/graphics/" + Lower(p.at("out")), kit::BuildBmp24(DrawOne(p, source)));
        for (const auto& p : d.value("pictures", json::array()))
            kit::WriteOutputFile(tree + "graphics/" + Lower(p.at("out")), kit::BuildBmp24(DrawOne(p, source)));
        // The logos share one fixed palette, so it is built once before the loop.
        const kit::Palette cube = ColourCube();
        for (const auto& p : d.value("logos", json::array()))
            kit::WriteOutputFile(tree + "graphics/" + Lower(p.at("out")), kit::BuildBmp8FromImage(DrawOne(p, source), cube));
        // Each entry is a page number that names both the source text and the archive member: 3
        // reads docs/3.txt and writes main/text/docs/3.txt.
        for (const auto& n : d.value("docs", json::array())) {
            const std::string page = std::to_string(n.get<int>()) + ".txt";
            kit::WriteOutputFile(tree + "main/text/docs/" + page,
                                 kit::BuildTextTableFromSource(SourceText(dataDir + "/screens/docs/" + page)));
        }
        // Each entry is an array of name and score, and a shorter one throws and is reported with
        // the source path. The file is written even when the list is empty, since ShowShellScreens
        // reads it back.
        std::vector<shell::CFameEntry> fame;
        for (const auto& e : d.value("fame", json::array())) fame.push_back({e.at(0), e.at(1).get<int32_t>(), {0, 0}});
        kit::WriteOutputFile(outDir + "/famehall.dat", shell::BuildFameFile(fame));
    } catch (const json::exception& e) {
        throw Failure{source + ": " + e.what()};
    }
}

// A missing picture or page is only printed as missing. The fame file is also read and parsed, so
// its absence or a parse error ends the command with a Failure after the list is printed.
void ShowShellScreens(const std::string& outDir) {
    for (const char* f : {"/tree/main/graphics/famehall/hall.bmp", "/tree/graphics/interface/docs/sheet.bmp",
                          "/tree/graphics/interface/logo/vex256.bmp", "/tree/main/text/docs/1.txt", "/famehall.dat"})
        std::printf("%-44s %s\n", f, platform::Probe(outDir + f) == platform::PathKind::File ? "made" : "missing");
    std::vector<shell::CFameEntry> fame;
    std::string error;
    try {
        const std::vector<uint8_t> bytes = platform::ReadWholeFile(outDir + "/famehall.dat");
        if (!shell::ParseFameFile(bytes.data(), bytes.size(), fame, error)) throw Failure{"famehall.dat: " + error};
    } catch (const CFileException& e) {
        throw Failure{outDir + "/famehall.dat: " + e.what()};
    }
    for (const auto& e : fame) std::printf("  %-24s %d\n", e.name.c_str(), e.score);
}

// Constructing this object is what adds the step; nothing calls the two functions by name. 540 is
// its place among the sorted steps.
const Registrar kStep{DemoStep{540, "shell screens", &BuildShellScreens, &ShowShellScreens}};

}  // namespace
}  // namespace kdata
