#include "shell/cutscene.h"

#include <cstdio>

#include "media/mouse_pointer.h"
#include "media/movie_player.h"
#include "media/music.h"
#include "media/video.h"
#include "platform/exceptions.h"
#include "platform/log.h"
#include "platform/message_loop.h"
#include "resources/registry.h"
#include "resources/res_file.h"
#include "resources/text_table.h"
#include "shell/main_window.h"
#include "shell/screens/shell_screens.h"

namespace shell {

namespace {

// How often a playing movie looks whether its next frame is due.
constexpr uint64_t kMoviePollMs = 5;

}  // namespace

std::string CutscenePartName(const std::string& folder, int part) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", part);
    return "video\\" + folder + "\\" + number + ".smk";
}

std::vector<int> WatchedCutscenes(uint32_t mask) {
    std::vector<int> out;
    for (int n = 0; n < 32; ++n)
        if (mask >> n & 1) out.push_back(n);
    return out;
}

uint32_t MarkWatched(uint32_t mask, int n) { return n >= 0 && n < 32 ? mask | uint32_t{1} << n : mask; }

bool CMainWindow::OnPictureMessage(uint32_t message) {
    const bool input = message == platform::WM_LBUTTONDOWN || message == platform::WM_RBUTTONDOWN ||
                       message == platform::WM_KEYDOWN || message == platform::WM_SYSKEYDOWN;
    if (videoPlaying_) {
        // A key or a click ends the movie and goes no further; closing the
        // window ends it too, and is handled.
        if (input || message == platform::WM_CLOSE) videoInterrupted_ = true;
        return input;
    }
    if (input || message == platform::WM_CLOSE) logoEnded_ = true;
    return false;
}

int CMainWindow::PlayVideo(const std::string& name) {
    CMoviePlayer player;
    player.SetWindow(this);
    player.SetSurface(g_backBuffer.get(), ReadPixelFormat() == 0x7C00 ? platform::kMasks555 : platform::kMasks565);
    player.SetDestination(g_centredArea.left, g_centredArea.top + kMovieTop);
    int loaded = 0;
    try {
        loaded = player.LoadScript(name.c_str(), 640, 360);
    } catch (const CRegException& e) {
        platform::LogWarning(name + ": its script: " + e.Text());
    }
    if (!loaded) return 1;
    int width = 0, height = 0;
    player.GetFrameSize(width, height);
    if (height == 480) {
        // Shown whole from the centred origin, not cut to the 360-row picture
        // it was loaded for; the player keeps a doubled movie in its own pixels.
        const int scale = player.DoubleSize() ? 2 : 1;
        player.SetDestination(g_centredArea.left / scale, g_centredArea.top / scale);
        player.SetSourceSize(player.SourceWidth(), height / scale);
    }

    bool ended = false;
    videoInterrupted_ = false;
    videoPlaying_ = true;
    platform::RunNested(
        *this, [&] { return ended || videoInterrupted_ || destroyed_; },
        [&] {
            const int before = player.CurrentFrame();
            ended = player.PlayFrame(0) == 0;
            if (ended || player.CurrentFrame() != before) PresentScreen();
            // A script and the frame writer go on while the movie plays.
            if (afterPass_) afterPass_();
            return Now() + kMoviePollMs;
        });
    videoPlaying_ = false;
    player.Reset();
    return videoInterrupted_ ? 0 : 1;
}

void CMainWindow::PlayCutscene(int n) {
    if (musicPlayer) musicPlayer->Stop();
    if (!g_bVideoEnabled) return;
    screenFlags |= kFlagPicture;
    settings.session.watchedVideos = static_cast<int32_t>(MarkWatched(static_cast<uint32_t>(settings.session.watchedVideos), n));
    StoreSettings();
    // A number past the table names no folder: nothing plays.
    const std::string folder = n >= 0 && n < g_cutPathsText.GetLineCount() ? g_cutPathsText.GetLine(n) : "";
    int played = 0;
    for (int part = 1; part <= kLastCutscenePart && !folder.empty() && !destroyed_; ++part) {
        const std::string name = CutscenePartName(folder, part);
        if (!ResourceExists(name)) continue;
        if (played++ == 0) {
            g_mousePointer.Update();
            g_mousePointer.Erase();
            ClearDisplay();
        }
        if (PlayVideo(name) == 0) break;
    }
    screenFlags &= ~uint32_t{kFlagPicture};
    if (played) g_mousePointer.Draw();
    ClearDisplay();
}

}  // namespace shell
