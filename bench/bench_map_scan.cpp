// libs: shell kit
// The map list of a network game. Scanning: reading the headers of the 200
// maps of a folder, beside listing the folder and reading the same header
// bytes of each file plainly; once on the bench's thread and once on the
// dialog's low-priority worker. Drawing: a frame of a framed list of 200
// maps while the worker scans the folder over and over, beside the same
// frame with no scan.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/back_buffer.h"
#include "media/video.h"
#include "bench/ratio_main.h"
#include "media/interface_pictures.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "resources/res_file.h"
#include "shell/map_select.h"
#include "tools/kit/map_writer.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"
#include "ui/toolkit/dialog_screen.h"
#include "ui/toolkit/text_list.h"
#include "ui/toolkit/ui_host.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaps = 200;
// The file header, block 0's header and the general block of version 1300.
constexpr size_t kHeaderBytes = 20 + 20 + 676;

const std::string& Folder() {
    static const std::string dir = [] {
        std::string d = platform::TempDirectory() + "kestra-bench-maps-XXXXXX";
        if (!::mkdtemp(d.data())) std::abort();
        for (int i = 0; i < kMaps; ++i) {
            kit::MapDescription m;
            m.width = m.height = 64;
            m.tiles.assign(64 * 64, 0x30);
            m.altitudes.assign(64 * 64, 0);
            m.name = "Map " + std::to_string(i);
            m.playerSlots = 4;
            char name[32];
            std::snprintf(name, sizeof name, "/net%03d.alm", i);
            kit::WriteMapFile(d + name, m);
        }
        return d;
    }();
    return dir;
}

// The scan on the bench's own thread, so that it meets the plain reads on
// the same footing.
void BM_ScanMapHeaders(benchmark::State& state) {
    int listed = 0;
    for (auto _ : state) {
        listed = 0;
        shell::ScanMapFolder(
            Folder(),
            [&listed](shell::CMapInfo* info) {
                ++listed;
                delete info;
            },
            [](size_t) { return true; });
    }
    if (listed != kMaps) state.SkipWithError("not every map was listed");
}
BENCHMARK(BM_ScanMapHeaders)->Unit(benchmark::kMicrosecond);

// The dialog's worker: started, run at its low priority and joined. Its
// figure depends on what else the machine runs, so it is reported beside
// the same reference but not held to the scan's goal.
void BM_ScanMapHeadersOnWorker(benchmark::State& state) {
    shell::CMapScanner scanner;
    int listed = 0;
    for (auto _ : state) {
        listed = 0;
        scanner.Start(Folder(), [&listed](shell::CMapInfo* info) {
            ++listed;
            delete info;
        });
        scanner.WaitForEnd();
    }
    if (listed != kMaps) state.SkipWithError("not every map was listed");
}
BENCHMARK(BM_ScanMapHeadersOnWorker)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReadHeaderBytesReference(benchmark::State& state) {
    uint8_t buffer[kHeaderBytes];
    for (auto _ : state) {
        DIR* dir = ::opendir(Folder().c_str());
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            const int fd = ::open((Folder() + "/" + e->d_name).c_str(), O_RDONLY);
            benchmark::DoNotOptimize(::pread(fd, buffer, sizeof buffer, 0));
            ::close(fd);
        }
        ::closedir(dir);
    }
}
BENCHMARK(BM_ReadHeaderBytesReference)->Unit(benchmark::kMicrosecond);

// A framed dialog holding a list of the 200 maps' rows, on the display.
struct Screen {
    std::string dir;
    std::unique_ptr<CSprite256> tiles;
    CRootWindow window;
    CVisualObject root{0, 0, 0, bench::kScreenWidth, bench::kScreenHeight, nullptr};
    std::unique_ptr<CFramedDialog> dialog;

    Screen() {
        platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
        SetScreenSize(bench::kScreenWidth, bench::kScreenHeight);
        InitVideo();
        BuildTextColours();
        dir = platform::TempDirectory() + "kestra-bench-mapframe-XXXXXX";
        if (!::mkdtemp(dir.data())) std::abort();
        kit::Palette palette{};
        for (int i = 1; i < 12; ++i) kit::SetPaletteEntry(palette, i, kit::Rgb{uint8_t(20 * i), 90, uint8_t(200 - 15 * i)});
        std::vector<kit::SpriteFrame> frames;
        const int sizes[9][2] = {{96, 64}, {48, 48}, {96, 48}, {48, 48}, {48, 64}, {48, 64}, {48, 48}, {96, 48}, {48, 48}};
        for (int f = 0; f < 9; ++f) {
            kit::SpriteFrame frame(sizes[f][0], sizes[f][1]);
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) frame.At(x, y) = int16_t(1 + (x * 5 + y * 3 + f) % 11);
            frames.push_back(std::move(frame));
        }
        kit::WriteOutputFile(dir + "/graphics/interface/lm.256", kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette));
        AddSearchDirectory(dir.c_str());
        tiles = std::make_unique<CSprite256>("graphics\\interface\\lm.256");
        tiles->BuildPalette(1, kRampPlain, false);
        g_pInterfaceSprites = tiles.get();
        window.SetRoot(&root);
        SetUiMainWindow(&window);
        dialog = std::make_unique<CFramedDialog>(1, 0, -64, 640, 480, nullptr);
        auto* list = new CTextList(2, CRect{40, 68, 520, 244}, nullptr, g_DefaultTextColors, 0, -1, nullptr);
        for (int i = 0; i < kMaps; ++i) list->AppendItem(("Map " + std::to_string(i) + "#48x48#4#1").c_str());
        list->SelectItem(3);
        dialog->AddChild(list);
        root.AddChild(dialog.get());
        dialog->Show();
    }
    ~Screen() {
        root.RemoveChild(dialog.get());
        dialog.reset();
        SetUiMainWindow(nullptr);
        g_pInterfaceSprites = nullptr;
        tiles.reset();
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
        fs::remove_all(dir);
    }
    void Frame() {
        LockBackBuffer();
        dialog->Draw();
        for (CVisualObject* c : dialog->Children()) c->Draw();
        UnlockBackBuffer();
        benchmark::ClobberMemory();
    }
};

Screen& TheScreen() {
    static Screen screen;
    return screen;
}

void BM_FrameWhileScanning(benchmark::State& state) {
    Screen& screen = TheScreen();
    std::atomic<bool> done{false};
    std::atomic<int> scans{0};
    // The worker scanning the folder again and again while the frames draw.
    std::thread again([&] {
        shell::CMapScanner scanner;
        while (!done) {
            scanner.Start(Folder(), [](shell::CMapInfo* info) { delete info; });
            scanner.WaitForEnd();
            ++scans;
        }
    });
    for (auto _ : state) screen.Frame();
    done = true;
    again.join();
    state.counters["scans"] = scans.load();
}
BENCHMARK(BM_FrameWhileScanning)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FrameReference(benchmark::State& state) {
    Screen& screen = TheScreen();
    for (auto _ : state) screen.Frame();
}
BENCHMARK(BM_FrameReference)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    platform::SetLogSink([](platform::LogLevel, const std::string&) {});
    const int result = bench::RunWithRatios(argc, argv,
                                            {{"BM_ScanMapHeaders", "BM_ReadHeaderBytesReference"},
                                             {"BM_ScanMapHeadersOnWorker/real_time", "BM_ReadHeaderBytesReference"},
                                             {"BM_FrameWhileScanning/real_time", "BM_FrameReference/real_time"}});
    fs::remove_all(Folder());
    return result;
}
