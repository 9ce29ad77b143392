// libs: media resources platform
// The game's cursors on an arbitrary sprite set: the first byte picks the
// cursor, the rest is its file, served from a search directory; the others
// are missing. The cursor is then made the pointer's and shown, animated and
// moved about a small headless screen, its edges and corners included.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_search_folder.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/video.h"

namespace {

struct Setup : fuzz::SearchFolder {
    platform::ManualClock clock;
    Setup() : SearchFolder("cursors") {
        platform::SetClock(&clock);
        platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
        SetScreenSize(640, 480);
        if (InitVideo() != 1) __builtin_trap();
        // Shown once, as the game starts it; a cursor made current is drawn.
        g_mousePointer.Draw();
    }
    // The table's "graphics\cursors\...\sprites.16a" as a path below the folder.
    std::string PathOf(int cursor) const {
        std::string path = dir + "/" + GameCursor(cursor).file;
        for (char& c : path)
            if (c == '\\') c = '/';
        return path;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    const int cursor = data[0] % kGameCursorCount;
    const std::string path = setup.PathOf(cursor);
    platform::MakeDirectories(std::filesystem::path(path).parent_path().string());
    platform::WriteWholeFile(path, data + 1, size - 1);

    LoadCursors();
    GameCursorGlobal(cursor)->Select();
    for (const auto& [x, y] : {std::pair{320, 240}, {0, 0}, {639, 479}, {-5, 470}, {636, -2}}) {
        setup.clock.Advance(120);
        g_mousePointer.MoveTo(x, y);
    }
    FreeCursors();
    std::filesystem::remove(path);
    return 0;
}
