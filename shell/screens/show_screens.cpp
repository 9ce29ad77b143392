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

void CMainWindow::ShowShellScreen(CDialogScreen* screen, uint32_t flag) {
    SelectCursor(g_cursorWait);
    rootScreen->AddChild(screen);
    screen->Show();
    rootScreen->Update();
    screenFlags |= flag;
    SelectCursor(g_cursorDefault);
}

void CMainWindow::ShowHallOfFameScreen() {
    ShowShellScreen(hallOfFame, kFlagHallOfFame);
    SetFollowUp(hallOfFame, [this](CDialogScreen&, int32_t) {
        screenFlags &= ~uint32_t{kFlagHallOfFame};
        PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
    });
}

void CMainWindow::ShowDocsScreen() {
    if (g_mousePointer.IsRubberBandActive()) g_mousePointer.EndRubberBand();
    ShowShellScreen(docs, kFlagDocs);
    SetFollowUp(docs, [this](CDialogScreen&, int32_t) { screenFlags &= ~uint32_t{kFlagDocs}; });
}

void CMainWindow::ShowCreditsScreen() {
    rootScreen->AddChild(credits);
    credits->Show();
    rootScreen->Update();
    screenFlags |= kFlagCredits;
    if (musicPlayer && settings.sound.musicAvailable) {
        musicPlayer->SetPlaylist({"music\\credit.wav"});
        musicPlayer->Play();
    }
    SetFollowUp(credits, [this](CDialogScreen&, int32_t) {
        screenFlags &= ~uint32_t{kFlagCredits};
        PostMessage(IsCampaignFinished() ? platform::UM_SHOW_HALL_OF_FAME : UM_SHOW_MAIN_MENU, 0, 0);
    });
}

void CMainWindow::ShowLogoScreen() {
    rootScreen->AddChild(logo);
    logo->Show();
    screenFlags |= kFlagLogo;
    SetFollowUp(logo, [this](CDialogScreen&, int32_t) { screenFlags &= ~uint32_t{kFlagLogo}; });
}

void CMainWindow::ShowLogo(int32_t index, uint32_t ms) {
    logo->OnMessage(platform::UM_LOGO_PICTURE, static_cast<uintptr_t>(index), 0);
    logo->OnMessage(platform::UM_LOGO_DURATION, ms, 0);
    rootScreen->Update();
}

void CMainWindow::OnLogoStep(uintptr_t index) {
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
    PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
    if (index == 5) PostMessage(platform::WM_CLOSE, 0, 0);
    if (index >= 6) PostMessage(platform::UM_NEW_CAMPAIGN, 0, 0);
}

void CMainWindow::ShowVideoList() {
    if (!g_bVideoEnabled) {
        PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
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
        [this](CDialogScreen&, int32_t) {
            videoListDialog = nullptr;
            PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
        },
        true);
}

void CMainWindow::AddCurrentHeroToHall() {
    const CUnit* hero = gameView ? gameView->ownHero : nullptr;
    if (hero) records.AddCurrentHero(hero->name, hero->ExperienceTotal());
}

bool CMainWindow::OnShellScreenMessage(uint32_t message, uintptr_t wParam) {
    switch (message) {
        case platform::UM_SHOW_LOGOS:
            ShowLogoScreen();
            ShowLogo(1, kFirstLogoMs);
            return true;
        case platform::UM_LOGO_STEP: OnLogoStep(wParam); return true;
        case platform::UM_SHOW_CREDITS: ShowCreditsScreen(); return true;
        case platform::UM_SHOW_HALL_OF_FAME: ShowHallOfFameScreen(); return true;
        case platform::UM_VIDEO_LIST: ShowVideoList(); return true;
        case platform::UM_SHOW_DOCS:
            if (screenFlags == kFlagMission) ShowDocsScreen();
            return true;
        default: return false;
    }
}

}  // namespace shell
