// libs: media resources platform
// The four fonts on arbitrary files: the first byte picks the font, a 32-bit
// length splits the rest into its glyph set and its width file, served from
// a search directory. Whatever loads measures, wraps and draws text into a
// small target, so widths and glyphs the checks let through stay in bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_search_folder.h"
#include "media/font.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

struct Setup : fuzz::SearchFolder {
    Setup() : SearchFolder("fonts") {
        for (int i = 1; i <= 4; ++i) platform::MakeDirectories(dir + "/graphics/font" + std::to_string(i));
    }
    // "graphics\fontN\fontN" as a path below the folder.
    std::string Base(int font) const {
        const std::string n = std::to_string(font + 1);
        return dir + "/graphics/font" + n + "/font" + n;
    }
};

const char kText[] = "Iron ~Axe of the North\r\nA ~~tilde, \x80\xE5 and a long line that has to wrap twice\r\rend";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 5) return 0;
    const int font = data[0] % 4;
    const size_t split = std::min<size_t>(data[1] | data[2] << 8 | data[3] << 16 | uint32_t{data[4]} << 24, size - 5);
    for (int i = 0; i < 4; ++i)
        for (const char* ext : {".16", ".16a", ".dat"}) std::filesystem::remove(setup.Base(i) + ext);
    const std::string base = setup.Base(font);
    platform::WriteWholeFile(base + (font == 3 ? ".16a" : ".16"), data + 5, split);
    platform::WriteWholeFile(base + ".dat", data + 5 + split, size - 5 - split);

    BuildTextColours();
    LoadFonts();
    static std::vector<uint16_t> target(64 * 48);
    g_renderTarget = RenderTarget{64, 48, 64 * 2, reinterpret_cast<uint8_t*>(target.data())};
    g_clipRect = ClipRect{0, 0, 64, 48};
    CGameFont* fonts[4] = {g_font1, g_font2, g_font3, g_font4};
    CGameFont* f = fonts[font];
    f->GetTextWidth(kText);
    for (int flags : {0, kAlignRight | kAlignBottom, kAlignCentre | kAlignMiddle})
        f->DrawShadowed(-3, 40, kText, flags, g_DefaultTextColors, 1);
    const ClipRect box{2, 2, 60, 46};
    f->DrawInRectShadowed(box, kText, g_GoldTextColors, 0);
    const std::vector<CString> lines = f->WrapText(box, kText);
    f->DrawLinesRange(box, 0, static_cast<int>(lines.size()), lines, g_GreyTextColors, 0);
    FreeFonts();
    return 0;
}
