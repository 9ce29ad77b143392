// The main window's side of the logo sequence, the credits, the hall of
// fame, the docs reader and the list of watched cut-scenes: showing each
// screen and what follows its close.
#include <string>
#include <vector>

#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "media/music.h"
#include "media/primitives.h"
#include "media/video.h"
#include "resources/text_table.h"
#include "shell/cutscene.h"
#include "shell/dialogs/std_dialogs.h"
#include "shell/main_window.h"
#include "shell/screens/shell_screens.h"
#include "ui/panels/panel_util.h"

void ClearDisplay() {
    LockBackBuffer();
    FillRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, 0);
    UnlockBackBuffer();
    PresentScreen();
}

namespace shell {

namespace {

constexpr uint32_t kFirstLogoMs = 4000, kTitleLogoMs = 6000, kIntroLogoMs = 30000;
constexpr int32_t kVideoListId = 17;
const CRect kVideoListRect{100, 30, 540, 450};

}  // namespace

void CMainWindow::ShowLogo(int32_t index, uint32_t ms) {
    logo->OnMessage(platform::UM_LOGO_PICTURE, static_cast<uintptr_t>(index), 0);
    logo->OnMessage(platform::UM_LOGO_DURATION, ms, 0);
    rootScreen->Update();
}

void CMainWindow::StepLogo(uintptr_t index) {
    // Two clicks before the step is handled post it twice: only the step of
    // the picture on show counts, once.
    if (!(screenFlags & kFlagLogo) || !logo->IsShown() || static_cast<int32_t>(index) != logo->PictureIndex()) return;
    switch (index) {
        case 0:
        case 1: ShowLogo(static_cast<int32_t>(index) + 1, kFirstLogoMs); return;
        case 2:
            ShowLogo(3, kTitleLogoMs);
            InitMedia();
            return;
        case 3: ShowLogo(4, kIntroLogoMs); return;
        default: break;
    }
    if (index > 9) return;
    logo->Close(platform::UM_OK);
    rootScreen->RemoveChild(logo);
    screenFlags &= ~uint32_t{kFlagLogo};
    PostMessage(platform::UM_SHOW_MAIN_MENU, 0, 0);
    if (index == 5) PostMessage(platform::WM_CLOSE, 0, 0);
    if (index >= 6) PostMessage(platform::UM_NEW_CAMPAIGN, 0, 0);
}

void CMainWindow::ShowVideoList() {
    if (!g_bVideoEnabled) {
        PostMessage(platform::UM_SHOW_MAIN_MENU, 0, 0);
        return;
    }
    std::vector<std::string> titles;
    for (int n : WatchedCutscenes(static_cast<uint32_t>(settings.session.watchedVideos)))
        titles.push_back(n < g_cutsceneText.GetLineCount() ? g_cutsceneText.GetLine(n) : "");
    // One list at a time: a second request while it is up changes nothing.
    if (videoListDialog) return;
    ShowOwnDialog(new CTextPageDialog(kVideoListId, kVideoListRect, std::move(titles)), &videoListDialog);
}

void CMainWindow::AddCurrentHeroToHall() {
    const CUnit* hero = gameView ? gameView->ownHero : nullptr;
    if (hero) records.AddCurrentHero(hero->name, hero->ExperienceTotal());
}

}  // namespace shell
