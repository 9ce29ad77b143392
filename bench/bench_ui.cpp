// libs: ui kit
// A full 1024x768 screen of toolkit controls drawn, and a burst of mouse
// moves routed through it by the main window's pump, beside a memcpy of
// one frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/back_buffer.h"
#include "bench/ratio_main.h"
#include "media/font.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "tools/kit/font_writer.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"
#include "ui/toolkit/edit_field.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/option_group.h"
#include "ui/toolkit/scroll_bar.h"
#include "ui/toolkit/text_list.h"
#include "ui/toolkit/ui_host.h"

namespace {

// Measures toolkit painting and mouse dispatch against generated art, so nothing has to be
// installed beforehand. Each of the two UI benchmarks builds its own Screen outside the timed
// loop: the constructor brings up a headless display, writes a font and two sprite sets made of
// Box frames to a scratch folder, loads them back and fills the root with controls. One benchmark
// then draws the root directly, while the other posts messages to the window and pumps them. The
// destructor undoes the global setup, and main prints both times as ratios to the frame copy.
kit::SpriteFrame Box(int w, int h, int16_t index) {
    kit::SpriteFrame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.At(x, y) = (x == 0 || y == 0) ? 1 : index;
    return f;
}

// The display, the art and a screen of 20 columns x 16 rows of controls.
struct Screen {
    std::string dir;
    // The controls and the two sprite globals hold plain pointers to this art, so it has to
    // outlive them; the destructor body keeps that order explicitly.
    std::unique_ptr<CGameFont> font;
    std::unique_ptr<CSprite256> options, scroll;
    CRootWindow window;
    CVisualObject root{0, 0, 0, bench::kScreenWidth, bench::kScreenHeight, nullptr};

    Screen() {
        platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
        SetScreenSize(bench::kScreenWidth, bench::kScreenHeight);
        InitVideo();
        BuildTextColours();
        dir = platform::TempDirectory() + "kestra-bench-ui-XXXXXX";
        // mkdtemp replaces the six X characters inside dir's own buffer, so from here on dir is
        // the real path.
        if (!::mkdtemp(dir.data())) std::abort();
        std::vector<kit::FontGlyph> glyphs;
        glyphs.emplace_back(4, 8, 4);
        // Starts at 1 because glyph 0, narrower and with its levels left as constructed, is
        // already in the list; the total comes to kFontGlyphCount.
        for (int i = 1; i < kit::kFontGlyphCount; ++i) {
            kit::FontGlyph g(5, 8, 6);
            for (auto& l : g.levels) l = 12;
            glyphs.push_back(std::move(g));
        }
        std::vector<uint8_t> widths;
        // One 32-bit advance per glyph, in glyph order: 4 for the first, then 6 for the others.
        for (const auto& g : glyphs) kit::PutU32(widths, uint32_t(g.advance));
        kit::WriteOutputFile(dir + "/font.16", kit::BuildFontGlyphFile(kit::FontFormat::k16, glyphs));
        kit::WriteOutputFile(dir + "/font.dat", widths);
        kit::Palette palette{};
        // Entry 1, the colour of Box's top and left edges, becomes (30, 180, 90) and entry 7
        // becomes (210, 60, 90). The frames below use fills 2 to 7, so they stay within the
        // entries set here.
        for (int i = 1; i < 8; ++i) kit::SetPaletteEntry(palette, i, kit::Rgb{uint8_t(30 * i), uint8_t(200 - 20 * i), 90});
        std::vector<kit::SpriteFrame> marks, bar;
        for (int i = 0; i < 6; ++i) marks.push_back(Box(16, 16, int16_t(2 + i)));
        for (int i = 0; i < 26; ++i) bar.push_back(Box(24, 24, int16_t(2 + i % 5)));
        kit::WriteOutputFile(dir + "/options.256", kit::BuildFrameSet(kit::SpriteFormat::k256, marks, &palette));
        kit::WriteOutputFile(dir + "/scroll.256", kit::BuildFrameSet(kit::SpriteFormat::k256, bar, &palette));
        // The art is opened below by bare name, so the folder must be on the search path first.
        AddSearchDirectory(dir.c_str());
        font = std::make_unique<CGameFont16>("font", 0);
        options = std::make_unique<CSprite256>("options.256");
        scroll = std::make_unique<CSprite256>("scroll.256");
        options->BuildPalette(1, kRampPlain, false);
        scroll->BuildPalette(1, kRampPlain, false);
        g_pOptionSprites = options.get();
        g_pScrollBarSprites = scroll.get();
        window.SetRoot(&root);
        SetUiMainWindow(&window);

        const int cw = bench::kScreenWidth / 8, rh = bench::kScreenHeight / 8;
        int id = 1;
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col, ++id) {
                // At 1024x768 a cell is 128 by 96, so the first control spans 4,4 to 120,88 and
                // the next column starts at 132, leaving a gap of 12.
                const int l = col * cw + 4, t = row * rh + 4, r = l + cw - 12, b = t + rh - 12;
                // The kind shifts by one from row to row, so kinds run along diagonals. The 64
                // cells give 12 buttons, 13 edit fields, 14 check box groups, 13 lists and 12
                // scroll bars.
                switch ((row + col) % 5) {
                    case 0: root.AddChild(new CPushButton(id, CRect{l, t, r, t + 24}, "Button", font.get(), 0, 2000 + id, 0, "hint")); break;
                    case 1: {
                        auto* e = new CEditField(id, l, t, r, t + 20, font.get(), g_GoldTextColors, nullptr);
                        e->SetData("some text");
                        root.AddChild(e);
                        break;
                    }
                    case 2: {
                        auto* g = new CCheckBoxGroup(id, l, t, r, t + 64, font.get(), g_GoldTextColors, nullptr);
                        for (const char* s : {"one", "two", "three", "four"}) g->AppendItem(s);
                        root.AddChild(g);
                        break;
                    }
                    case 3: {
                        auto* list = new CTextList(id, l, t, r - 26, b, font.get(), g_GoldTextColors, 0, -1, nullptr);
                        for (int i = 0; i < 20; ++i) list->AddItem("list row");
                        root.AddChild(list);
                        break;
                    }
                    default: root.AddChild(new CGameScrollBar(id, l, t, r, t + 24, nullptr)); break;
                }
            }
        // Handles anything the setup queued now, so that it isn't charged to the first timed
        // iteration.
        window.PumpAll();
    }
    // Teardown order matters: the window is unhooked and the heap-allocated controls deleted while
    // their font and sprites still exist, then the globals are cleared before the sprites they
    // point to are freed. Video goes after the art. The error_code overload keeps a failed folder
    // removal from throwing out of the destructor.
    ~Screen() {
        SetUiMainWindow(nullptr);
        root.DeleteAllChildren();
        g_pOptionSprites = g_pScrollBarSprites = nullptr;
        options.reset();
        scroll.reset();
        font.reset();
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_DrawScreenOfControls(benchmark::State& state) {
    Screen screen;
    for (auto _ : state) {
        // Locking and unlocking sit inside the loop, so their cost is part of the measured frame.
        LockBackBuffer();
        screen.root.Draw();
        UnlockBackBuffer();
        benchmark::ClobberMemory();
    }
}

// 256 moves sweeping the screen, each hovering and leaving controls.
void BM_RouteMouseMoves(benchmark::State& state) {
    Screen screen;
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i) {
            // Steps of 37 and 23 wrap at the screen edges: move 28 has x = 1036, which becomes 12,
            // and y = 644. Every iteration replays the same path from 0,0.
            const int x = (i * 37) % bench::kScreenWidth, y = (i * 23) % bench::kScreenHeight;
            screen.window.PostMessage(platform::WM_MOUSEMOVE, 0, platform::MakePointParam(x, y));
        }
        // Posting comes first and the pump second, so one iteration times both queueing and
        // dispatching the whole burst.
        screen.window.PumpAll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}

void BM_MemcpyFrame(benchmark::State& state) { bench::MemcpyFrame(state); }

BENCHMARK(BM_DrawScreenOfControls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteMouseMoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // These strings must match the registered benchmark names; PrintRatios silently skips a pair
    // when either name has no recorded time.
    return bench::RunWithRatios(argc, argv, {{"BM_DrawScreenOfControls", "BM_MemcpyFrame"},
                                             {"BM_RouteMouseMoves", "BM_MemcpyFrame"}});
}
