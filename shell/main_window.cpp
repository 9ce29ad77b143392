#include "shell/main_window.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "campaign/global_map_screen.h"
#include "campaign/hero_screens.h"
#include "campaign/inn_screen.h"
#include "campaign/shop_screen.h"
#include "campaign/town_screen.h"
#include "client/view/game_view.h"
#include "server/game_server.h"
#include "server/server_log.h"
#include "world/world_run.h"
#include "client/effects/message_log.h"
#include "media/mouse_pointer.h"
#include "media/cursors.h"
#include "media/music.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "platform/fs.h"
#include "platform/input.h"
#include "platform/message_loop.h"
#include "platform/messages.h"
#include "shell/core/command_line.h"
#include "shell/frame_capture.h"
#include "shell/live_settings.h"
#include "shell/scenario_binding.h"
#include "shell/screens/server_console_screen.h"
#include "shell/screens/shell_screens.h"
#include "shell/startup.h"
#include "ui/panels/command_panel.h"
#include "ui/panels/info_window.h"
#include "ui/panels/inventory_bar.h"
#include "ui/panels/minimap_panel.h"
#include "ui/panels/spell_bar.h"
#include "ui/screens/amount_dialog.h"
#include "ui/screens/chat_window.h"
#include "ui/screens/main_menu.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/text_list.h"
#include "worldmap/cplayer.h"

CRect g_centredArea{0, 0, 640, 480};

namespace shell {

uint8_t g_nMenuOptions = kDefaultMenuOptions;
bool g_bVideoEnabled = true;

namespace {

constexpr uint32_t kLogoMs = 5000;
constexpr int32_t kSideBarWidth = 160;
constexpr int32_t kBottomBarHeight = 90;
constexpr uint32_t kMusicBufferSmall = 0x56000, kMusicBufferLarge = 0xAC000;

template <class T>
void DeleteOnce(T*& object) {
    delete object;
    object = nullptr;
}

}  // namespace

ScreenSize ChooseScreenSize(const std::string& commandLine, const std::string& resolution, bool console) {
    if (console) return {640, 480};
    const auto has = [](const std::string& text, const char* word) { return text.find(word) != std::string::npos; };
    const auto given = [&](const char* word) { return CCommandLine::FindSwitch(commandLine, word) != std::string::npos; };
    if (given("-800")) return {800, 600};
    if (given("-1024")) return {1024, 768};
    if (given("-640")) return {640, 480};
    if (has(resolution, "-800")) return {800, 600};
    if (has(resolution, "-1024")) return {1024, 768};
    return {640, 480};
}

CRect CentredArea(int32_t width, int32_t height) {
    const int32_t left = (width - 640) / 2, top = (height - 480) / 2;
    return {left, top, width - left, height - top};
}

PassLoop ChoosePassLoop(NetworkRole role, bool haveServer, uint32_t screenFlags, bool gameRunning, bool singleStep) {
    if (role == NetworkRole::kServer && haveServer) return PassLoop::Server;
    if (!(screenFlags & kFlagMission)) return PassLoop::Menus;
    if (!gameRunning) return PassLoop::Client;
    // A single-player mission stands still under a dialog or the docs;
    // network games go on under them.
    if (role == NetworkRole::kSinglePlayer && (screenFlags & (kFlagDialog | kFlagDocs))) return PassLoop::Paused;
    return singleStep ? PassLoop::SingleStep : PassLoop::Mission;
}

CMainWindow::CMainWindow(const std::string& commandLine, const std::string& resolution, bool consoleMode)
    : console(consoleMode) {
    const ScreenSize size = ChooseScreenSize(commandLine, resolution, consoleMode);
    screenWidth = size.width;
    screenHeight = size.height;
    SetScreenSize(screenWidth, screenHeight);
    g_centredArea = CentredArea(screenWidth, screenHeight);
    // No tick is due until a mission sets the speed.
    clock.Stop();
    // The server's log speaks only while the main window is a dedicated server.
    SetServerRoleSource([] { return UiMainWindow().GetNetworkRole(); });
}

CMainWindow::~CMainWindow() {
    // The server's world goes while the services it frees its ids through
    // are still there, not at the program's end after them.
    DestroyServer();
    DeleteServerConsole();
    DestroyScreens();
    if (&UiMainWindow() == static_cast<IUiMainWindow*>(this)) SetUiMainWindow(nullptr);
}

void CMainWindow::CreateScreens() {
    const int32_t W = screenWidth, H = screenHeight;
    const CRect& C = g_centredArea;
    rootScreen = new CVisualObject(0, 0, 0, W, H, nullptr);
    gameView = new CGameView(0, 0, W - kSideBarWidth, H);
    // The bottom bars end with the view's whole tiles (at 800 x 600, 24
    // pixels above the screen's edge), where the spell bar is stacked on them.
    const int32_t B = gameView->GetRect().bottom;
    sideBar = new CSideBarPanel(4, {W - kSideBarWidth, 0, W, H});
    miniMap = new CMiniMapPanel(5, {0, 0, 160, 158});
    commandPanel = new CCommandPanel(6, {0, 158, 160, 238});
    infoWindow = new CInfoWindowPanel(7, {0, 238, 160, 480});
    extraInfo = new CExtraInfoPanel(8, {0, 480, 160, H});
    inventoryBar = new CInventoryBar(2, {0, B - kBottomBarHeight, W - kSideBarWidth, B});
    spellBar = new CSpellBar(3, {0, B - kBottomBarHeight, W - kSideBarWidth, B});
    spellBar->OnMessage(platform::UM_SPELLBAR_RESET, 0, 0);
    globalMap = new CGlobalMapScreen(1050, C);
    mainMenu = new CMainMenuScreen(1090, C);
    for (const TownStyle style : kTownStyles) {
        const size_t i = TownStyleIndex(style);
        shops[i] = MakeShopScreen(style, CShopScreen::kScreenId, C);
        inns[i] = MakeInnScreen(style, CInnScreen::kScreenId, C);
        towns[i] = MakeTownScreen(style, CTownScreen::kScreenId, C);
    }
    credits = new CCreditsScreen(1110, C);
    logo = new CLogoScreen(1200, C);
    heroCreation = new CCharCreateScreen(1110, C);
    heroCreation->SetProfile(&profile);
    heroLoader = new CHeroLoaderScreen(1120, C);
    heroLoader->SetProfile(&profile);
    preCreation = new CPreCreateScreen(1126, C);
    hallOfFame = new CHallOfFameScreen(1200, C);
    docs = new CDocsScreen(1210, C);
    chatWindow = new CChatWindow(1200, CRect{0, 0, W - kSideBarWidth, 30});
    chatOpen = 0;
    amountDialog = new CAmountDialog(1000000000, 100, H - 200);
    for (CShopScreen* s : shops) s->OnCreate();
    for (CInnScreen* s : inns) s->OnCreate();

    SetRoot(rootScreen);
    SetViewObject(gameView);
    SetPanels({gameView, inventoryBar, spellBar, infoWindow, extraInfo, commandPanel, miniMap});
    CGameView::Panels& vp = gameView->panels;
    vp.sideBar = sideBar;
    vp.commandPanel = commandPanel;
    vp.infoWindow = infoWindow;
    vp.extraInfo = extraInfo;
    vp.miniMap = miniMap;
    vp.inventoryBar = inventoryBar;
    vp.spellBar = spellBar;
    vp.chatWindow = chatWindow;
    InstallClientSeams();
}

void CMainWindow::DestroyScreens() {
    // Shown, the hero creation screen holds the borrowed info window and
    // would give it back to a side bar already deleted: it closes first.
    if (heroCreation) heroCreation->Close(static_cast<int32_t>(platform::UM_CANCEL));
    DeleteOpenOneUseDialogs();
    RemoveClientSeams();
    for (CDialogScreen* dialog : ownDialogs_) {
        if (CVisualObject* parent = dialog->GetParent()) parent->RemoveChild(dialog);
        delete dialog;
    }
    ownDialogs_.clear();
    loadDialog = saveDialog = playerListDialog = nullptr;
    promptDialog = buttonPopup = videoListDialog = nullptr;
    serverBrowserDialog = providerDialog = mapSelectionDialog = nullptr;
    if (sideBar) sideBar->DetachAllChildren();
    if (rootScreen) rootScreen->DetachAllChildren();
    if (gameView) {
        // The quest list and a tip are the view's own children; the other
        // children are owned here.
        gameView->DeleteChildById(kObjectivesId);
        gameView->DeleteChildById(kTipsId);
        gameView->DetachAllChildren();
    }
    if (rootScreen) {
        SetRoot(nullptr);
        SetViewObject(nullptr);
    }
    DeleteOnce(rootScreen);
    DeleteOnce(sideBar);
    // Every screen that borrows the info window while shown gives it back,
    // the hero loader too: a screen deletes its children with itself.
    if (infoWindow) {
        std::vector<CVisualObject*> borrowers = {heroCreation, heroLoader};
        for (size_t i = 0; i < kTownStyleCount; ++i) borrowers.insert(borrowers.end(), {inns[i], shops[i]});
        for (CVisualObject* b : borrowers)
            if (b) b->RemoveChild(infoWindow);
        if (CVisualObject* parent = infoWindow->GetParent()) parent->RemoveChild(infoWindow);
    }
    // A shop shows the spell bar in its counter's place: it leaves the
    // shop, which goes after it, before it is deleted.
    if (spellBar)
        if (CVisualObject* parent = spellBar->GetParent()) parent->RemoveChild(spellBar);
    DeleteOnce(infoWindow);
    DeleteOnce(extraInfo);
    DeleteOnce(commandPanel);
    DeleteOnce(miniMap);
    // An open inn's made-up figures point at the view: they go before it.
    for (CInnScreen*& s : inns) DeleteOnce(s);
    DeleteOnce(gameView);
    DeleteOnce(inventoryBar);
    DeleteOnce(spellBar);
    for (CShopScreen*& s : shops) DeleteOnce(s);
    DeleteOnce(globalMap);
    DeleteOnce(mainMenu);
    DeleteOnce(heroCreation);
    DeleteOnce(heroLoader);
    DeleteOnce(preCreation);
    DeleteOnce(amountDialog);
    for (CTownScreen*& s : towns) DeleteOnce(s);
    DeleteOnce(credits);
    DeleteOnce(logo);
    // The console screen is a child of the root, detached above.
    DeleteOnce(serverConsole);
    DeleteOnce(chatWindow);
    DeleteOnce(hallOfFame);
    DeleteOnce(docs);
    SetPanels({});
}

void CMainWindow::ReturnCarriedItem() { PutCarriedItemBack(); }

void CMainWindow::DropCarriedItemInBar() { PutCarriedItemInBar(); }

void CMainWindow::ShowMissionScreen() {
    sideBar->DetachAllChildren();
    for (CVisualObject* panel : std::initializer_list<CVisualObject*>{miniMap, commandPanel, infoWindow, extraInfo})
        sideBar->AddChild(panel);
    rootScreen->DetachAllChildren();
    if (gameView->messageLog) gameView->messageLog->Clear();
    rootScreen->AddChild(gameView);
    rootScreen->AddChild(sideBar);
    screenFlags = kFlagMission;
}

void CMainWindow::ShowViewScreen() {
    sideBar->DetachAllChildren();
    sideBar->AddChild(infoWindow);
    rootScreen->DetachAllChildren();
    rootScreen->AddChild(gameView);
    rootScreen->AddChild(sideBar);
    screenFlags &= ~uint32_t{kFlagMission};
    sideBar->OnMessage(platform::UM_SET_GAME_VIEW, reinterpret_cast<uintptr_t>(gameView), 0);
}

void CMainWindow::InitMedia() {
    if (mediaLoaded_) FreeMedia();
    shell::InitMedia();
    mediaLoaded_ = true;
    if (!soundStarted_) {
        if (InitSound(this, 16, nullptr) != 0) settings.sound.musicAvailable = 0;
        soundStarted_ = true;
    }
    musicPlayer.reset();
    musicPlayer = std::make_unique<CMusicPlayer>(g_lowMemoryGraphics ? kMusicBufferSmall : kMusicBufferLarge);
    musicPlayer->SetVolume(settings.sound.musicVolume);
}

void CMainWindow::FreeMedia() {
    if (!mediaLoaded_) return;
    shell::FreeMedia();
    mediaLoaded_ = false;
}

void CMainWindow::ShowStartupLogo() {
    screenFlags |= kFlagPicture;
    g_mousePointer.Erase();
    {
        CBmp64k picture("main\\graphics\\logo\\kestra.bmp");
        LockBackBuffer();
        FillRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, 0);
        picture.Draw(g_centredArea.left, g_centredArea.top, 0, 0, false);
        UnlockBackBuffer();
        PresentScreen();
    }
    const uint64_t start = Now();
    logoEnded_ = false;
    platform::RunNested(
        *this, [&] { return logoEnded_ || destroyed_ || Now() - start > kLogoMs; },
        [&] {
            // A script and the frame writer go on while the picture shows.
            if (afterPass_) afterPass_();
            return start + kLogoMs + 1;
        });
    screenFlags &= ~uint32_t{kFlagPicture};
    LockBackBuffer();
    FillRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, 0);
    UnlockBackBuffer();
    PresentScreen();
    g_mousePointer.Draw();
}

void CMainWindow::OnClose() {
    // Shown, the hero creation screen draws the hero once more as it closes:
    // that must happen before leaving deletes the hero.
    if (heroCreation) heroCreation->Close(static_cast<int32_t>(platform::UM_CANCEL));
    LeaveGame();
    screenFlags = 0;
    if (g_cursorDefault) g_cursorDefault->Select();
    DestroyWindow(closeStatus_);
}

int CMainWindow::RunModal(CDialogScreen* dialog) {
    if (!dialog) return 0;
    // A modal wait inside another keeps the outer one's dialog for after.
    CDialogScreen* const outer = modalDialog_;
    const bool outerClosed = modalClosed_;
    modalDialog_ = dialog;
    modalClosed_ = false;
    // The screens behind a modal box give no hints: the pointer looks in the box alone.
    platform::ScreenObject* const hintScreen = GetRootScreen();
    SetRootScreen(dialog);
    ShowDialog(dialog);
    // The close (1100) of this dialog ends the wait once it was handled,
    // so the dialog is off the root when the caller deletes it; a quit is
    // posted again for the loop outside.
    const bool closed = platform::RunNested(
        *this, [&] { return modalClosed_ || destroyed_; },
        [this] {
            const uint64_t next = OnIdle();
            g_mousePointer.Update();
            return next;
        });
    const bool ended = closed && modalClosed_;
    // Left open by a quit: off the screen before the caller deletes it.
    if (!ended && dialog->GetParent()) {
        dialog->GetParent()->RemoveChild(dialog);
        screenFlags &= ~uint32_t{kFlagDialog | kFlagSpecialDialog};
    }
    modalDialog_ = outer;
    modalClosed_ = outerClosed;
    // A destroyed window has taken its root away.
    SetRootScreen(destroyed_ ? GetRootScreen() : hintScreen);
    return ended ? dialog->GetResult() : 0;
}

int CMainWindow::RefreshPlayerList() {
    playerList.Clear();
    if (!gameView) return 0;
    const CPlayer* own = gameView->ownPlayer;
    int slots = 0;
    for (const CPlayer* player : gameView->players) {
        ++slots;
        if (!player || (player->flags & 1)) continue;
        const uint16_t relation = own ? own->RelationTo(player->id) : 0;
        const int bits[4] = {0, 1, 4, 2};
        int32_t flags[4];
        for (int i = 0; i < 4; ++i) flags[i] = (relation >> bits[i]) & 1;
        playerList.Add(player->name.c_str(), flags);
    }
    return slots;
}

void CMainWindow::DestroyWindow(int exitCode) {
    if (destroyed_) return;
    destroyed_ = true;
    OnDestroy();
    CDialogHost::PostMessage(platform::WM_QUIT, static_cast<uintptr_t>(exitCode), 0);
}

void CMainWindow::OnDestroy() {
    if (records.FameWasRead()) records.WriteFameFile(FameHallPath());
    if ((screenFlags & kFlagMission) && gameView) {
        gameView->DeleteAllObjects(1);
        DestroyServer();
    }
    FreeUnitRegistry();
    FreeSoundEffects();
    StoreSettings();
    DestroyServer();
    DeleteServerConsole();
    DestroyScreens();
    musicPlayer.reset();
}

void CMainWindow::StoreSettings() {
    if (!settingsRead) return;
    CollectGameOptions(settings, gameView);
    WriteSettings(settings);
}

uint64_t CMainWindow::Now() const { return platform::TimeMs64(); }

uint64_t CMainWindow::WorldDigest() const { return g_gameServer ? DigestWorld() : 0; }

std::vector<std::string> CMainWindow::PlayingSounds() const {
    std::vector<std::string> files;
    for (const CSoundChannel& c : g_soundChannels)
        if (c.owner && c.buffer && c.buffer->IsPlaying()) files.push_back(c.owner->FileName());
    return files;
}

void CMainWindow::OnPaint() {
    if (IsDirectDrawCreated()) PresentScreen();
}

bool CMainWindow::OnSetCursor() { return true; }

bool CMainWindow::IsCampaignFinished() const {
    constexpr int32_t kChapterVar = 768, kLastChapter = 39;
    return scenario && scenario->ScenarioGetVar(kChapterVar) > kLastChapter;
}

void CMainWindow::SetTitle(const std::string& title) {
    title_ = title;
    if (g_directDraw) g_directDraw->SetTitle(title_);
}

void CMainWindow::OnWindowEvent(platform::WindowEvent event) {
    switch (event) {
        case platform::WindowEvent::FocusGained: WindowProc(platform::WM_SETFOCUS, 0, 0); break;
        case platform::WindowEvent::FocusLost: WindowProc(platform::WM_KILLFOCUS, 0, 0); break;
        case platform::WindowEvent::Exposed: CDialogHost::PostMessage(platform::WM_PAINT, 0, 0); break;
        default: break;
    }
    CDialogHost::OnWindowEvent(event);
}

namespace {

// The object's class as a script names it (without the shell's namespace).
std::string ClassNameOf(const CVisualObject& o) {
    int status = 0;
    char* text = abi::__cxa_demangle(typeid(o).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && text ? text : "";
    std::free(text);
    if (name.rfind("shell::", 0) == 0) name.erase(0, 7);
    return name;
}

}  // namespace

std::string CMainWindow::NameOf(const CVisualObject* o) const {
    if (!o) return "";
    const struct {
        const CVisualObject* object;
        const char* name;
    } names[] = {
        {rootScreen, "CVisualObject"},        {gameView, "CGameView"},
        {sideBar, "CSideBarPanel"},           {miniMap, "CMiniMapPanel"},
        {commandPanel, "CCommandPanel"},      {infoWindow, "CInfoWindowPanel"},
        {extraInfo, "CExtraInfoPanel"},       {inventoryBar, "CInventoryBar"},
        {spellBar, "CSpellBar"},              {globalMap, "CGlobalMapScreen"},
        {mainMenu, "CMainMenuScreen"},        {credits, "CCreditsScreen"},
        {logo, "CLogoScreen"},
        {heroCreation, "CCharCreateScreen"},  {heroLoader, "CHeroLoaderScreen"},
        {preCreation, "CPreCreateScreen"},    {hallOfFame, "CHallOfFameScreen"},
        {docs, "CDocsScreen"},                {chatWindow, "CChatWindow"},
        {amountDialog, "CAmountDialog"},
    };
    for (const auto& n : names)
        if (n.object == o) return n.name;
    // The town styles' screens go by their classes.
    for (size_t i = 0; i < kTownStyleCount; ++i)
        if (o == shops[i] || o == inns[i] || o == towns[i]) return ClassNameOf(*o);
    return "";
}

std::string CMainWindow::ShownScreenName() const {
    if (!rootScreen || rootScreen->Children().empty()) return "";
    const CVisualObject* top = rootScreen->Children().back();
    std::string name = NameOf(top);
    if (!name.empty() || !dynamic_cast<const CDialogScreen*>(top)) return name;
    // A dialog a handler made: its class, as a script names it.
    return ClassNameOf(*top);
}

platform::InputQueue& CMainWindow::Input() {
    if (g_directDraw)
        if (platform::InputQueue* q = g_directDraw->InjectedInput()) return *q;
    return spareInput_;
}

bool CMainWindow::SaveFrame(const std::string& pngPath, std::string& error) {
    return SavePresentedFrame(pngPath, error);
}

namespace {

// The texts of a screen's children and of theirs: a panel's tips box is
// read as the screen's own.
void AppendShownTexts(const CVisualObject& parent, std::string& text) {
    for (CVisualObject* c : parent.Children()) {
        const char* t = c->GetText();
        if (t && *t) text += std::string(t) + "\n";
        // A menu's buttons show their captions too.
        if (const auto* button = dynamic_cast<const CPushButton*>(c); button && !button->GetCaption().empty())
            text += button->GetCaption() + "\n";
        // A list shows the rows of its page.
        if (const auto* list = dynamic_cast<const CTextList*>(c))
            for (int32_t i = list->GetFirst(); i < list->GetFirst() + list->GetPageLines() && i < list->GetItemCount(); ++i)
                if (*list->GetItemText(i)) text += std::string(list->GetItemText(i)) + "\n";
        AppendShownTexts(*c, text);
    }
}

}  // namespace

std::string CMainWindow::ShownText() const {
    if (!rootScreen || rootScreen->Children().empty()) return "";
    CVisualObject* top = rootScreen->Children().back();
    // A mission shows the lines of its message log and the players it
    // knows, under whatever dialog is over it.
    std::string mission;
    if ((screenFlags & kFlagMission) && gameView) {
        if (gameView->messageLog)
            for (const std::string& line : gameView->messageLog->lines) mission += line + "\n";
        for (const CPlayer* player : gameView->players)
            if (player) mission += std::string("player ") + player->name.c_str() + "\n";
    }
    if (const auto* screen = dynamic_cast<const CServerConsoleScreen*>(top)) return screen->TextShown();
    if (!dynamic_cast<CDialogScreen*>(top) || top == mainMenu) return mission;
    std::string text;
    AppendShownTexts(*top, text);
    // The global map paints its target's title and description itself.
    if (top == globalMap) {
        if (!globalMap->Title().empty()) text += globalMap->Title() + "\n";
        for (const std::string& line : globalMap->DescriptionLines()) text += line + "\n";
    }
    return text + mission;
}

}  // namespace shell
