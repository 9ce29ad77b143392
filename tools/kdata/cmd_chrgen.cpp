// Demo step "hero creation art": the hero creation screen's pictures and
// skill masks, drawn by the kit from the screen's layout in the colours of
// data/chrgen/style.json (the portrait lists are data/reg/scenario/npc.json).
#include <cstdio>
#include <string>
#include <vector>

#include "media/picture.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tools/kdata/commands.h"
#include "tools/kdata/hero_creation_layout.h"
#include "tools/kit/output.h"

namespace kdata {

nlohmann::json ReadHeroScreensStyle(const std::string& source) {
    try {
        const std::vector<uint8_t> bytes = platform::ReadWholeFile(source);
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const CFileException& e) {
        throw Failure{source + ": " + CFileException::CauseText(e.m_cause)};
    } catch (const nlohmann::json::exception& e) {
        throw Failure{source + ": " + e.what()};
    }
}

// The returned function holds its own copy of outDir, so it can be used after this call has
// returned.
kit::ArtSink TreeSink(const std::string& outDir) {
    return [outDir](const std::string& path, const std::vector<uint8_t>& bytes) {
        // Archive members are looked up in lower case.
        std::string member = path;
        // Only A to Z change, whatever the locale, and separators stay as they are:
        // "Chrgen/Mask.BMP" becomes "chrgen/mask.bmp".
        for (char& c : member)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        kit::WriteOutputFile(outDir + "/tree/" + member, bytes);
    };
}

namespace {

void BuildHeroCreationArt(const std::string& dataDir, const std::string& outDir) {
    const std::string source = dataDir + "/chrgen/style.json";
    const nlohmann::json style = ReadHeroScreensStyle(source);
    // The style is read outside this block because its errors already carry the path; only errors
    // from drawing and writing get the prefix here.
    try {
        kit::WriteHeroCreationArt(HeroCreationLayout(), style, TreeSink(outDir));
    } catch (const std::exception& e) {
        throw Failure{source + ": " + e.what()};
    }
}

// A summary of the two skill masks. One that is missing or unreadable gets its own message, and
// the loop goes on with the other class.
void ShowHeroCreationArt(const std::string& outDir) {
    for (const char* cls : {"fighter", "mag"}) {
        const std::string mask = outDir + "/tree/graphics/interface/chrgen/" + cls + "/mask.bmp";
        if (platform::Probe(mask) != platform::PathKind::File) {
            std::printf("  %s skill mask missing\n", cls);
            continue;
        }
        // One counter for each value a mask byte can have, so a pixel can index the table
        // directly.
        std::vector<int> counts(256, 0);
        CFile file;
        std::string error;
        CBmp256 picture;
        if (!file.Open(mask.c_str(), CFile::modeRead) || !picture.LoadFrom(file, error)) {
            std::printf("  %s skill mask unreadable %s\n", cls, error.c_str());
            continue;
        }
        const int w = picture.GetFrameWidth(0), h = picture.GetFrameHeight(0);
        // Walks the first frame as w * h consecutive bytes, one per pixel.
        for (int i = 0; i < w * h; ++i) ++counts[picture.GetBits()[i]];
        std::printf("  %s skill mask %dx%d:", cls, w, h);
        // Value 0 is left out and the rest are listed in rising order without their counts: a mask
        // holding only 0, 2 and 5 prints "2 5".
        for (int v = 1; v < 256; ++v)
            if (counts[size_t(v)]) std::printf(" %d", v);
        std::printf("\n");
    }
}

const Registrar kStep{DemoStep{540, "hero creation art", &BuildHeroCreationArt, &ShowHeroCreationArt}};

}  // namespace
}  // namespace kdata
