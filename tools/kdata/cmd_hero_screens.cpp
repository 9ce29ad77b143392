// Demo step "hero screens art": the pre-creation scene with its mask,
// overlays, torches and blind, and the hero loader's panels, drawn by the
// kit from the screens' layouts in the colours of data/chrgen/style.json.
#include <cstdio>
#include <string>
#include <vector>

#include "media/picture.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tools/kdata/commands.h"
#include "tools/kdata/hero_screens_layout.h"
#include "tools/kit/output.h"

namespace kdata {
namespace {

void BuildHeroScreensArt(const std::string& dataDir, const std::string& outDir) {
    const std::string source = dataDir + "/chrgen/style.json";
    const nlohmann::json style = ReadHeroScreensStyle(source);
    try {
        kit::WritePreCreateArt(PreCreateLayout(), style, TreeSink(outDir));
        kit::WriteHeroLoaderArt(HeroLoaderLayout(), style, TreeSink(outDir));
    } catch (const std::exception& e) {
        throw Failure{source + ": " + e.what()};
    }
}

void ShowHeroScreensArt(const std::string& outDir) {
    const std::string mask = outDir + "/tree/graphics/interface/chrgen/precreate/mask.bmp";
    CFile file;
    std::string error;
    CBmp256 picture;
    if (!file.Open(mask.c_str(), CFile::modeRead) || !picture.LoadFrom(file, error)) {
        std::printf("  pre-create mask missing or unreadable %s\n", error.c_str());
        return;
    }
    std::vector<int> counts(256, 0);
    const int w = picture.GetFrameWidth(0), h = picture.GetFrameHeight(0);
    for (int i = 0; i < w * h; ++i) ++counts[picture.GetBits()[i]];
    std::printf("  pre-create mask %dx%d:", w, h);
    for (int v = 1; v < 256; ++v)
        if (counts[size_t(v)]) std::printf(" %d", v);
    std::printf("\n");
}

const Registrar kStep{DemoStep{545, "hero screens art", &BuildHeroScreensArt, &ShowHeroScreensArt}};

}  // namespace
}  // namespace kdata
