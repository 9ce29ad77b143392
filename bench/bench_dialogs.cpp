// libs: ui_screens kit
// A full-screen framed dialog (tiles and shadow) and the main menu drawn on
// a 1024x768 display, beside a memcpy of one frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/back_buffer.h"
#include "bench/ratio_main.h"
#include "media/interface_pictures.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"
#include "ui/screens/main_menu.h"
#include "ui/toolkit/dialog_screen.h"
#include "ui/toolkit/ui_host.h"

namespace {

// Draws two real interface screens on a headless display, using art generated into a temporary
// folder. Screen brings up the video, writes the pictures, makes the folder searchable, loads the
// frame tiles and hooks up the window, in that order; its destructor takes this down again. Each
// drawing benchmark builds its own Screen, hangs one dialog under the root and redraws it between
// locking and unlocking the back buffer.
kit::RgbaImage Plain(int w, int h, uint8_t shade) {
    kit::RgbaImage image(w, h);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = shade, image.rgba[i + 1] = uint8_t(255 - shade), image.rgba[i + 2] = 90, image.rgba[i + 3] = 255;
    }
    return image;
}

// The display, the frame tiles and the menu's art in a temporary folder.
struct Screen {
    std::string dir;
    std::unique_ptr<CSprite256> tiles;
    CRootWindow window;
    CVisualObject root{0, 0, 0, bench::kScreenWidth, bench::kScreenHeight, nullptr};

    Screen() {
        // The factory has to be in place before InitVideo, so that the headless device is the one
        // created.
        platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
        SetScreenSize(bench::kScreenWidth, bench::kScreenHeight);
        InitVideo();
        BuildTextColours();
        dir = platform::TempDirectory() + "kestra-bench-dialogs-XXXXXX";
        // mkdtemp replaces the six X's inside the string itself, so from here on dir holds the
        // real folder name.
        if (!::mkdtemp(dir.data())) std::abort();
        kit::Palette palette{};
        // Entries 1 to 11 are filled, which are the indices the frames below use; entry 11 is
        // (220, 35, 90), so no channel overflows a byte.
        for (int i = 1; i < 12; ++i) kit::SetPaletteEntry(palette, i, kit::Rgb{uint8_t(20 * i), uint8_t(200 - 15 * i), 90});
        std::vector<kit::SpriteFrame> frames;
        const int sizes[9][2] = {{96, 64}, {48, 48}, {96, 48}, {48, 48}, {48, 64}, {48, 64}, {48, 48}, {96, 48}, {48, 48}};
        for (int f = 0; f < 9; ++f) {
            kit::SpriteFrame frame(sizes[f][0], sizes[f][1]);
            // The remainder plus one stays within 1 to 11: for f = 0, x = 2, y = 3 the sum 23
            // leaves 1 and gives index 2.
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) frame.At(x, y) = int16_t(1 + (x * 7 + y * 3 + f) % 11);
            frames.push_back(std::move(frame));
        }
        kit::WriteOutputFile(dir + "/graphics/interface/lm.256", kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette));
        const std::string menu = dir + "/main/graphics/MainMenu/";
        // One byte per menu pixel. Pixels outside the button rectangles stay 0; right and bottom
        // edges are exclusive.
        std::vector<uint8_t> mask(640 * 480, 0);
        for (int i = 0; i < CMainMenuScreen::kButtons; ++i) {
            const auto& b = CMainMenuScreen::kButtonTable[size_t(i)];
            for (int y = b.rect.top; y < b.rect.bottom; ++y)
                for (int x = b.rect.left; x < b.rect.right; ++x) mask[size_t(y) * 640 + size_t(x)] = b.maskValue;
            // File numbers start at one: i = 2 writes button3.bmp, button3p.bmp and text3.bmp, in
            // shades 40, 50 and 60.
            const std::string n = std::to_string(i + 1);
            kit::WriteOutputFile(menu + "button" + n + ".bmp", kit::BuildBmp24(Plain(b.rect.Width(), b.rect.Height(), uint8_t(20 * i))));
            kit::WriteOutputFile(menu + "button" + n + "p.bmp", kit::BuildBmp24(Plain(b.rect.Width(), b.rect.Height(), uint8_t(25 * i))));
            kit::WriteOutputFile(menu + "text" + n + ".bmp", kit::BuildBmp24(Plain(176, 40, uint8_t(30 * i))));
        }
        kit::WriteOutputFile(menu + "MenuMask.bmp", kit::BuildBmp8(640, 480, mask, palette));
        kit::WriteOutputFile(menu + "menu_.bmp", kit::BuildBmp24(Plain(640, 480, 40)));
        kit::WriteOutputFile(dir + "/graphics/interface/sprites.16a",
                             kit::BuildFrameSet(kit::SpriteFormat::kA16, {frames[1]}, &palette));
        // Needed before the sprite below is opened, since its name is relative to this folder.
        AddSearchDirectory(dir.c_str());
        tiles = std::make_unique<CSprite256>("graphics\\interface\\lm.256");
        tiles->BuildPalette(1, kRampPlain, false);
        // A borrowed pointer: tiles keeps ownership, so the destructor clears this global before
        // releasing the sprite.
        g_pInterfaceSprites = tiles.get();
        window.SetRoot(&root);
        SetUiMainWindow(&window);
    }
    ~Screen() {
        SetUiMainWindow(nullptr);
        // Deletes the dialog a benchmark allocated and added, while the tiles and the video are
        // still there.
        root.DeleteAllChildren();
        g_pInterfaceSprites = nullptr;
        tiles.reset();
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_DrawFullScreenDialog(benchmark::State& state) {
    Screen screen;
    auto* dialog = new CFramedDialog(1, 0, 0, bench::kScreenWidth, bench::kScreenHeight, nullptr);
    screen.root.AddChild(dialog);
    for (auto _ : state) {
        // Locking and unlocking are part of the measured time.
        LockBackBuffer();
        dialog->Draw();
        UnlockBackBuffer();
        benchmark::ClobberMemory();
    }
}

void BM_DrawMainMenu(benchmark::State& state) {
    Screen screen;
    screen.window.SetScreenFlags(0x80);
    // Centres the 640x480 menu: (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144. The last two
    // arguments are the right and bottom edges, not a size.
    auto* menu = new CMainMenuScreen(1090, 192, 144, 192 + 640, 144 + 480);
    screen.root.AddChild(menu);
    menu->Show();
    const CRect& b = menu->ButtonRect(3);
    // Moved once ahead of the loop, so the pointer's arrival is not timed.
    menu->OnMouseMove(0, (b.left + b.right) / 2, (b.top + b.bottom) / 2);  // lit, with its caption
    for (auto _ : state) {
        LockBackBuffer();
        menu->Draw();
        UnlockBackBuffer();
        benchmark::ClobberMemory();
    }
}

// This wrapper registers the copy under the plain name that the ratio list in main looks up.
void BM_MemcpyFrame(benchmark::State& state) { bench::MemcpyFrame(state); }

BENCHMARK(BM_DrawFullScreenDialog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawMainMenu)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // These names must match the registered ones exactly; setting a unit adds no suffix to them.
    return bench::RunWithRatios(argc, argv, {{"BM_DrawFullScreenDialog", "BM_MemcpyFrame"},
                                             {"BM_DrawMainMenu", "BM_MemcpyFrame"}});
}
