#include "shell/game_app.h"

#include <cstdio>
#include <cstdlib>

#include "campaign/global_map_screen.h"
#include "campaign/shop_screen.h"
#include "campaign/inn_screen.h"
#include "campaign/town_screen.h"
#include "client/reports/reports.h"
#include "media/cursors.h"
#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/picture.h"
#include "media/sound.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "net/hl_driver.h"
#include "platform/codepage.h"
#include "platform/dynlib.h"
#include "platform/exceptions.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/message_loop.h"
#include "platform/messages.h"
#include "resources/game_tables.h"
#include "resources/registry.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/text_table.h"
#include "server/server_config.h"
#include "shell/core/command_line.h"
#include "shell/live_settings.h"
#include "shell/map_select.h"
#include "shell/startup.h"
#include "ui/toolkit/ui_host.h"
#include "world/combat.h"

namespace shell {

namespace {

constexpr int kMainTitleLine = 150;
constexpr const char* kDownloadFolder = "netmaps";

struct Archive {
    const char* name;
    bool required;
};
// Mounted in this order; the switches -nomusic and -trace are read after video.res.
constexpr Archive kArchivesBeforeSwitches[] = {
    {"graphics.res", true}, {"main.res", true}, {"patch.res", true}, {"world.res", true},
    {"music.res", false},   {"video.res", false},
};
constexpr Archive kArchivesAfterSwitches[] = {
    {"sfx.res", true}, {"movies.res", true}, {"scenario.res", true}, {"speech.res", false},
};

// A refusal that ends start-up with its text already shown.
struct StartupRefused {};

}  // namespace

void ShowMessageBox(const std::string& text, const std::string& caption, const std::string& reason) {
    std::fprintf(stderr, "kestra2: %s%s\n", text.c_str(), reason.empty() ? "" : (": " + reason).c_str());
    std::fflush(stderr);
    platform::ShowDisplayMessageBox(caption, text, g_directDraw.get());
}

CGameApp::CGameApp() {
    platform::SetMessageBoxHandler(ShowMessageBox);
    // A picture start-up cannot do without is a refusal of its file.
    SetFatalLoadHandler([](const std::string& text) {
        platform::MessageBox(text);
        std::_Exit(1);
    });
}

CGameApp::~CGameApp() {
    if (!exitRan_) ExitInstance(0);
    SetFatalLoadHandler(nullptr);
    platform::SetMessageBoxHandler(nullptr);
}

std::string CGameApp::ScenarioLibraryPath(std::string* why) {
    // Only beside the program: a library found through the current folder
    // or a search path could be anyone's.
    const std::string dir = platform::ProgramDirectory();
    const std::string file = platform::Library::LinuxFileName("scenario.dll");
    std::string found;
    for (const std::string& path : {dir + "/" + file, dir + "/../lib/" + file}) {
        const platform::PathKind kind = platform::Probe(path);
        if (kind == platform::PathKind::File) return path;
        if (kind != platform::PathKind::None && found.empty()) found = path + ": a folder, not a library";
    }
    if (why) *why = found.empty() ? "no " + file + " in " + dir + " or " + dir + "/../lib" : found;
    return "";
}

void CGameApp::Refuse(const std::string& text) {
    platform::MessageBox(text);
    throw StartupRefused{};
}

bool CGameApp::InitInstance() {
    try {
        return Start();
    } catch (const StartupRefused&) {
    } catch (const CFileException& e) {
        platform::MessageBox(e.what());
    } catch (const CRegException& e) {
        platform::MessageBox(e.what());
    }
    return false;
}

bool CGameApp::Start() {
    CCommandLine& line = TheCommandLine();
    const CShellOptions& options = line.Options();
    g_bGuiConsole = line.Has("-gui");

    // The settings key, and the two values start-up reads from it.
    FixSettingsDirectory();
    CreateSettingsKey();
    CSettingsKey key;
    std::string keyError;
    // A damaged file is reported and kept aside once, by ReadSettings below.
    key.Load(SettingsPath(), &keyError);
    std::string resolution = "-640";
    key.QueryString("RESOLUTION", resolution, 255);
    std::string installDir;
    std::string installed;
    // --data names the install folder for this run, in place of INSTALLDIR.
    if (!options.dataDir.empty()) {
        if (platform::Probe(options.dataDir) != platform::PathKind::Directory)
            Refuse(options.dataDir + ": no such data folder");
        platform::SetCurrentDirectory(options.dataDir);
    } else if (key.QueryString("INSTALLDIR", installDir, 255) && !installDir.empty()) {
        try {
            platform::SetCurrentDirectory(installDir);
        } catch (const CFileException& e) {
            platform::LogWarning(std::string("INSTALLDIR: ") + e.what());
        }
    } else {
        installed = platform::InstalledDataDirectory();
        if (!installed.empty()) platform::SetCurrentDirectory(installed);
    }

    // The first search folder is the current one, the install folder now.
    g_resourceManager.Reset();
    SetDataFolder(platform::CurrentDirectory());
    // An installed data folder is not the player's to write: saved games,
    // heroes and screenshots go to the settings folder, which start-up
    // works in from here on.
    if (!installed.empty()) platform::SetCurrentDirectory(SettingsDirectory());
    // Maps a server sends go into a folder of their own: nothing the player
    // keeps there can be written over from the network.
    g_downloadDirectory = platform::CurrentDirectory() + "/" + kDownloadFolder;

    window_ = std::make_unique<CMainWindow>(line.Text(), resolution, g_bGuiConsole);
    SetUiMainWindow(window_.get());
    CMainWindow& w = *window_;
    if (windowMade_) windowMade_(w);

    RecordStartDirectory();
    const std::string temp = platform::ProcessTempDirectory();
    if (!temp.empty()) AddSearchDirectory(temp.substr(0, temp.size() - 1).c_str());

    const auto mount = [this](const Archive& a) {
        try {
            MountArchive(a.name);
            return true;
        } catch (const CFileException& e) {
            if (a.required) Refuse(std::string(a.name) + ": the game cannot start without it (" + e.what() + ")");
            return false;
        }
    };
    bool musicArchive = true;
    for (const Archive& a : kArchivesBeforeSwitches) {
        const bool mounted = mount(a);
        if (std::string(a.name) == "music.res") musicArchive = mounted;
        if (std::string(a.name) == "video.res") g_bVideoEnabled = mounted;
    }
    if (!musicArchive || line.Has("-nomusic")) w.settings.sound.musicAvailable = 0;
    g_bPacketTrace = line.Has("-trace");
    for (const Archive& a : kArchivesAfterSwitches) mount(a);
    // The list names files of the data folder: it lies there, beside them.
    LoadUpdateList((DataFolder() + "/update.lst").c_str());

    InitGameTables();
    w.records.ResetCounters();
    w.records.SetLevel(1);
    w.records.AddDocPage(1);
    g_bSafeVideo = line.Has("-safevideo");

    std::string config;
    if (line.QuotedValue("-cfg", config)) {
        const int r = ReadServerConfig(line.FromLaunchDirectory(config));
        if (r < 0) platform::MessageBox("Error loading " + config + ".");
        else if (r > 0) platform::MessageBox("Error in " + config + ". Line " + std::to_string(r) + ".");
    }

    // With no display the game would run where nobody sees it; a script, a
    // frame writer and the console need none.
    if (!g_bGuiConsole && options.playScript.empty() && options.framesDir.empty() &&
        platform::HeadlessForWantOfDisplay()) {
        platform::MessageBox("Unable to initialize video", "Kestra 2",
                             "no display (DISPLAY and WAYLAND_DISPLAY are unset; KESTRA_VIDEO=headless runs without one)");
        throw StartupRefused{};
    }
    if (!InitVideo()) Refuse("Unable to initialize video");
    videoStarted_ = true;
    if (!line.Has("-window") && !SetFullScreenMode()) Refuse("Unable to set video mode");
    w.SetInputDevice(g_directDraw.get());
    // The window is shown with the keyboard focus.
    w.OnSetFocus();

    LoadStartupTables();
    tablesLoaded_ = true;
    // The default hall takes its names from the main text.
    w.records.ReadFameFile(FameHallPath());
    const char* title = g_mainText.GetLine(kMainTitleLine);
    if (title && *title) w.SetTitle(platform::Cp1251ToUtf8(platform::Cp866ToCp1251(title)));
    LoadFonts();
    fontsLoaded_ = true;

    w.CreateScreens();
    ReadSettings(w.settings);
    w.settingsRead = true;
    ApplyGameOptions(w.settings, w.gameView);
    ApplySoundSettings(w.settings.sound);
    w.InitMedia();
    // The console's controls come with the window; nothing is drawn there,
    // so the start-up picture is left out.
    w.CreateServerConsole();
    if (!w.console) w.ShowStartupLogo();
    if (w.IsDestroyed()) return true;  // closed while the picture showed
    w.PostMessage(platform::UM_SHOW_MAIN_MENU, 0, 0);
    g_nMenuOptions = kDefaultMenuOptions;

    std::string missing;
    const std::string library = ScenarioLibraryPath(&missing);
    if (library.empty()) {
        platform::MessageBox("Can't find scenario.dll", "Kestra 2", missing);
        return false;
    }
    std::string bindError;
    scenario_ = ScenarioLibrary::BindPath(library, &bindError);
    if (!scenario_) return false;
    w.scenario = &scenario_->Functions();
    if (w.globalMap) w.globalMap->SetScenario(w.scenario);
    for (CShopScreen* shop : w.shops)
        if (shop) shop->SetScenario(w.scenario);
    CTownScreen::SetScenario(w.scenario);
    CInnScreen::SetScenario(w.scenario);

    BuildExperienceTable();
    SelectMessageColors(w.settings.view.messageColors);
    return true;
}

uint64_t CGameApp::OnIdle() { return window_ ? window_->OnIdle() : platform::MessageWindow::kNoDeadline; }

int CGameApp::ExitInstance(int loopResult) {
    if (exitRan_) return loopResult;
    exitRan_ = true;
    if (g_bPacketTrace) g_serverDriver.WritePacketLog("pkt.log");
    if (window_) window_->scenario = nullptr;
    if (window_ && window_->globalMap) window_->globalMap->SetScenario(nullptr);
    if (window_)
        for (CShopScreen* shop : window_->shops)
            if (shop) shop->SetScenario(nullptr);
    CTownScreen::SetScenario(nullptr);
    CInnScreen::SetScenario(nullptr);
    scenario_.reset();
    g_downloadDirectory.clear();
    if (tablesLoaded_) FreeStartupTables();
    FreeGameTables();
    FreeInterfaceBitmaps();
    ReleaseSound();
    if (fontsLoaded_) FreeFonts();
    FreeCursors();
    if (window_) {
        SetUiMainWindow(nullptr);
        window_.reset();
    }
    if (videoStarted_) ReleaseVideo();
    FreeShadeTables();
    // The portrait files and every other scratch file live in this
    // process's own folder; no other program's are touched.
    platform::RemoveProcessTempDirectory();
    return loopResult;
}

int CGameApp::Run() {
    if (!InitInstance()) {
        // The window is destroyed as at a normal end, then the exit runs.
        if (window_) window_->DestroyWindow(1);
        ExitInstance(1);
        return 1;
    }
    CMainWindow& w = *window_;
    if (TheCommandLine().Options().seconds > 0)
        w.SetCloseAt(w.Now() + static_cast<uint64_t>(TheCommandLine().Options().seconds * 1000));
    if (beforeLoop_) beforeLoop_(w);
    const int result = platform::RunMessageLoop(w, [this] { return OnIdle(); });
    return ExitInstance(result);
}

}  // namespace shell
