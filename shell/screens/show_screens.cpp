// The main window's side of the logo sequence, the credits, the hall of
// fame, the docs reader and the list of watched cut-scenes: showing each
// screen and what follows its close.
#include <functional>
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
#include "ui/toolkit/text_list.h"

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

// These screens live as long as the window: a close only detaches them.
void CMainWindow::SetShellScreenFollowUps() {
    const auto follow = [this](CDialogScreen* screen, uint32_t flag, std::function<uint32_t()> next) {
        if (!screen) return;
        SetFollowUp(screen, [this, flag, next](CDialogScreen& closed, int32_t) {
            if (rootScreen) rootScreen->RemoveChild(&closed);
            screenFlags &= ~flag;
            if (const uint32_t message = next ? next() : 0) PostMessage(message, 0, 0);
        });
    };
    follow(hallOfFame, kFlagHallOfFame, [] { return platform::UM_SHOW_MAIN_MENU; });
    follow(docs, kFlagDocs, nullptr);
    follow(credits, kFlagCredits, [this] {
        return IsCampaignFinished() ? platform::UM_SHOW_HALL_OF_FAME : platform::UM_SHOW_MAIN_MENU;
    });
    follow(logo, kFlagLogo, nullptr);
}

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
    delete videoListDialog;
    videoListDialog = new CTextPageDialog(kVideoListId, kVideoListRect, std::move(titles));
    ShowDialog(videoListDialog);
    SetFollowUp(
        videoListDialog,
        [this](CDialogScreen& closed, int32_t result) {
            videoListDialog = nullptr;
            const auto* list = dynamic_cast<const CTextList*>(closed.FindChild(2));
            const std::vector<int> watched = WatchedCutscenes(static_cast<uint32_t>(settings.session.watchedVideos));
            const int32_t index = list ? list->GetCurIndex() : -1;
            if (result == static_cast<int32_t>(platform::UM_OK) && index >= 0 && index < int32_t(watched.size())) {
                // The chosen one plays, then the list shows again.
                g_lastVideoIndex = index;
                PlayCutscene(watched[size_t(index)]);
                PostMessage(platform::UM_VIDEO_LIST, 0, 0);
                return;
            }
            PostMessage(platform::UM_SHOW_MAIN_MENU, 0, 0);
        },
        true);
}

void CMainWindow::AddCurrentHeroToHall() {
    const CUnit* hero = gameView ? gameView->ownHero : nullptr;
    if (hero) records.AddCurrentHero(hero->name, hero->ExperienceTotal());
}

}  // namespace shell
