// Sessions and missions in the program's own main window over the demo
// install and the campaign library: the single-player road from the new
// server to a running mission, what leaving does in each role, the waits
// that a closed window or a lost link end, and the texts a mission reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/objects/level_map.h"
#include "client/reports/reports.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/music.h"
#include "media/sound.h"
#include "media/text_colors.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/message_loop.h"
#include "resources/resource_manager.h"
#include "resources/static_data.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "shell/core/command_line.h"
#include "shell/dialogs/std_dialogs.h"
#include "shell/main_window.h"
#include "shell/scenario_binding.h"
#include "shell/startup.h"
#include "tests/media/headless_video.h"
#include "tests/resources/res_fixture.h"
#include "tests/shell/install_fixture.h"
#include "ui/toolkit/mission_text.h"
#include "world/world.h"
#include "world/world_lists.h"

namespace {

using shell::CMainWindow;

// The command line of words separated by blanks.
shell::CCommandLine LineOf(const std::string& text) {
    std::vector<std::string> words;
    // The last word has no blank after it, so npos is cut down to the text's size and the next
    // start falls past the end. An empty text gives no words at all, and two blanks in a row would
    // give an empty word.
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    shell::CCommandLine line;
    std::string error;
    EXPECT_TRUE(line.Parse(words, &error)) << error;
    return line;
}

TEST(SessionCommandLine, HeroNameAndListenAddress) {
    const struct {
        std::string text;
        const char* name;
        const char* address;
    } cases[] = {
        {"", "Unnamed", "0.0.0.0"},
        {"-nameBob", "Bob", "0.0.0.0"},
        {"-nameBob Smith", "Bob", "0.0.0.0"},
        {"-name Bob", "Bob", "0.0.0.0"},  // the next word is glued on, as typed in the game's form
        {"-female -name", "", "0.0.0.0"},
        {"-name" + std::string(40, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "0.0.0.0"},
        {"-ip\"10.0.0.5\"", "Unnamed", "10.0.0.5"},
        {"-ip\"10.0.0.5 -nameAl", "Al", "0.0.0.0"},
        {"-ip 10.0.0.5", "Unnamed", "10.0.0.5"},
        {"-ip\"\"", "Unnamed", "0.0.0.0"},
    };
    for (const auto& c : cases) {
        const shell::CCommandLine line = LineOf(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shell::HeroNameFromCommandLine(line), c.name);
        EXPECT_EQ(shell::ListenAddressFromCommandLine(line), c.address);
    }
}

// The main text table's fallbacks are lines 282-284; the table here holds
// "main N" on line N.
TEST(MissionTexts, DefeatReasonsFallBackUpToFourAndSubObjectivesStopAtAGap) {
    std::string table;
    for (int n = 0; n < 300; ++n) table += "main " + std::to_string(n) + "\r\n";
    g_mainText.LoadFromBytes(std::vector<char>(table.begin(), table.end()), "main.txt");
    const struct {
        const char* text;
        std::vector<std::string> reasons, objectives;
        const char* briefing;
    } cases[] = {
        {"#briefing\r\nGo.\r\n#failure2\r\nFell.\r\n#failure4\r\nLost the cart.\r\n#failure6\r\nNever read.\r\n",
         {"Fell.\r\n", "main 283", "Lost the cart.\r\n"},
         {},
         "Go."},
        {"#failure5\r\nLate.\r\n#failure6\r\nToo late.\r\n#subobjective0\r\nOne.\r\n#subobjective1\r\nTwo.\r\n"
         "#subobjective3\r\nFour.\r\n",
         {"main 282", "main 283", "main 284", "Late.\r\n", "Too late.\r\n"},
         {"One.\r\n", "Two.\r\n"},
         ""},
        {"", {"main 282", "main 283", "main 284"}, {}, ""},
        {"#failure3\r\n#failure4\r\nFour.\r\n", {"main 282", "main 283", "Four.\r\n"}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        g_MissionText = CString(c.text);
        const shell::MissionTexts texts = shell::ReadMissionTexts();
        EXPECT_EQ(texts.defeatReasons, c.reasons);
        EXPECT_EQ(texts.subObjectives, c.objectives);
        // Three characters tell "Go." from an empty briefing; what follows them, such as a line
        // end, is left unchecked.
        EXPECT_EQ(texts.briefing.substr(0, 3), c.briefing);
    }
    // Both texts are globals that outlive the test, so they are emptied for whatever runs next in
    // this process.
    g_MissionText = CString();
    g_mainText.Free();
}

// A location the fake current-location function returns.
CScenarioLocation g_fakeLocation{0, 20, {}};
// Stands in for ScenarioGetCurrentLocation and pins the mission to location 20, whatever a new
// game would choose. The returned pointer is kept valid by the location being a global.
const CScenarioLocation* FakeCurrentLocation() { return &g_fakeLocation; }

// One install serves the whole suite, while the window, working folder, clock and scenario
// functions are new for each test. Much of the game's state is global, so SetUp and TearDown have
// to reset it by hand, in an order that lets the window go before what it points to.
class SessionsTest : public HeadlessVideo {
protected:
    static void SetUpTestSuite() { install_ = new shell_test::SuiteInstall("kestra-sessions"); }
    static void TearDownTestSuite() {
        delete install_;
        install_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(install_->ok) << "kdata demo failed";
        previousDir_ = platform::CurrentDirectory();
        // An empty temporary folder becomes the working one, so files named by relative path stay
        // out of the install, and a test can plant its own there, as the broken data.bin is.
        platform::SetCurrentDirectory(work_.Path());
        oldClock_ = platform::SetClock(&clock_);
        g_resourceManager.Reset();
        // The archives are mounted by bare name, so the install's data folder must be searchable
        // first; the startup tables in turn need the archives.
        AddSearchDirectory(install_->Data().c_str());
        for (const char* a : {"graphics.res", "main.res", "patch.res", "world.res", "sfx.res", "scenario.res"})
            MountArchive(a);
        shell::LoadStartupTables();
        LoadFonts();
        BuildTextColours();
        window_ = std::make_unique<CMainWindow>("-640", "");
        // The display takes its size from the window, so the window object has to exist before the
        // video starts.
        ASSERT_TRUE(Start(window_->screenWidth, window_->screenHeight));
        SetUiMainWindow(window_.get());
        window_->SetInputDevice(device_);
        window_->CreateScreens();
        window_->InitMedia();
        library_ = shell::ScenarioLibrary::Bind();
        ASSERT_TRUE(library_);
        functions_ = library_->Functions();
        // The window keeps a pointer to the fixture's copy of the functions, so a test can swap
        // one entry in functions_ and the window uses the replacement.
        window_->scenario = &functions_;
        g_sessionError = 0;
    }
    void TearDown() override {
        // Some tests have already closed the window or reset the pointer; media is freed here just
        // for a window that is still alive.
        if (window_ && !window_->IsDestroyed()) window_->FreeMedia();
        window_.reset();
        library_.reset();
        SetUiMainWindow(nullptr);
        // The two drivers are globals that outlive the window. Their waiting messages are read
        // off, their links marked dead and then dropped by Pump, or the next test would begin with
        // this one's connections.
        for (CHLDriver* d : {&g_serverDriver, &g_clientDriver}) {
            while (d->Receive()) {
            }
            for (CBufferManager* c : d->ActiveConnections()) d->MarkDead(c);
            d->Pump();
        }
        FreeFonts();
        shell::FreeStartupTables();
        g_staticData.Clear();
        ReleaseSound();
        HeadlessVideo::TearDown();
        // SetUp got the system clock back as an ordinary pointer if no other was set; null is
        // passed in that case to return to the default. It must happen before clock_ is destroyed
        // with the fixture.
        platform::SetClock(oldClock_ == &platform::SystemClock() ? nullptr : oldClock_);
        g_resourceManager.Reset();
        // TearDown runs before the members are destroyed, so the process has left the temporary
        // folder by the time work_ goes.
        platform::SetCurrentDirectory(previousDir_);
    }

    // What the new campaign does before the mission: a new game at its
    // first location, the single-player server, the default hero placed.
    void StartCampaign() {
        CMainWindow& w = *window_;
        functions_.ScenarioNewGame();
        w.StartSinglePlayer();
        // A failed ASSERT in this helper leaves the helper and not the calling test, which carries
        // on to its own checks.
        ASSERT_EQ(w.gameRunning, 1);
        w.profile.SetResult(40, 36, 25, 17, 1);
        // Connecting and waiting for the hero are separate steps, the second needing the link made
        // by the first; the lost-link test cuts the link between them.
        ASSERT_EQ(w.gameView->Connect(), 1) << g_sessionError;
        ASSERT_EQ(w.profile.WaitForServer(), 1) << g_sessionError;
    }
    // The speed goes into the settings before the start, since StartMission takes no speed of its
    // own. The result is 1 for a mission that came up and 0 for one that was given up.
    int MissionOf(int speed) {
        window_->settings.view.gameSpeed = speed;
        return window_->StartMission(0);
    }
    // The queued messages' numbers.
    std::vector<uint32_t> Queued() {
        // Peek leaves the messages queued, so a test can check for one and still let the window
        // handle it afterwards.
        std::vector<uint32_t> out;
        for (const auto& m : window_->Queue().Peek()) out.push_back(m.message);
        return out;
    }
    bool IsQueued(uint32_t message) {
        const std::vector<uint32_t> q = Queued();
        return std::find(q.begin(), q.end(), message) != q.end();
    }
    void Keep(const char* name) {
        // Frames are saved under the folder the tests were started from, as the present working
        // folder is temporary.
        const std::filesystem::path dir = std::filesystem::path(previousDir_) / "sessions-frames";
        std::filesystem::create_directories(dir);
        std::string error;
        EXPECT_TRUE(window_->SaveFrame((dir / (std::string(name) + ".png")).string(), error)) << error;
    }

    static inline shell_test::SuiteInstall* install_ = nullptr;
    res_test::TempDir work_;
    std::string previousDir_;
    platform::StepClock clock_{10};
    platform::Clock* oldClock_ = nullptr;
    std::unique_ptr<CMainWindow> window_;
    std::unique_ptr<shell::ScenarioLibrary> library_;
    shell::ScenarioFunctions functions_{};
};

// Speed 6 is asked for and must reach the clock, in contrast to a dedicated server, which runs at
// 4 whatever the setting.
TEST_F(SessionsTest, ANewCampaignsMissionComesUpOnItsMapAtTheSetSpeed) {
    StartCampaign();
    CMainWindow& w = *window_;
    ASSERT_EQ(functions_.ScenarioGetCurrentLocation()->id, 10);
    ASSERT_EQ(MissionOf(6), 1) << g_sessionError;
    EXPECT_EQ(w.screenFlags, shell::kFlagMission);
    ASSERT_NE(w.gameView->levelMap, nullptr);
    EXPECT_NE(w.gameView->ownHero, nullptr);
    EXPECT_EQ(w.clock.Speed(), 6);
    EXPECT_TRUE(w.clock.Running());
    EXPECT_EQ(g_gameServer->mapLoaded, 1);
    EXPECT_EQ(shell::g_briefingText.substr(0, 11), "Three gobli");
    ASSERT_EQ(shell::g_defeatReasons.size(), 3u);
    EXPECT_EQ(shell::g_defeatReasons[0].substr(0, 20), "Your hero has fallen");
    EXPECT_EQ(shell::g_defeatReasons[1].substr(0, 19), "You waited too long");
    EXPECT_EQ(shell::g_subObjectiveTexts.size(), 2u);
    EXPECT_TRUE(IsQueued(platform::UM_QUICK_SAVE)) << "a new mission is saved automatically";

    // The mission runs: ticks come at the set speed and the map is drawn.
    w.focus = 1;
    const int32_t before = g_gameServer->CurrentTick();
    // The loop itself moves the fixture's clock after each pass, so ticks fall due without waiting
    // in real time.
    for (int i = 0; i < 100; ++i) {
        w.OnIdle();
        clock_.AdvancePass();
    }
    EXPECT_GT(g_gameServer->CurrentTick(), before);
    Keep("mission10");
}

// The menu's new campaign: the hero the server makes carries the profile's
// name (the hall of fame shows it at the campaign's end).
TEST_F(SessionsTest, ANewCampaignsHeroJoinsUnderTheProfilesName) {
    CMainWindow& w = *window_;
    // The message goes straight to the window procedure, which prepares the campaign at once but
    // leaves the mission's start in the queue.
    w.WindowProc(platform::UM_NEW_CAMPAIGN, 0, 0);
    ASSERT_TRUE(IsQueued(platform::UM_START_MISSION)) << g_sessionError;
    // The queued start is the one that runs (a second would load the map
    // over the first).
    w.settings.view.gameSpeed = 4;
    while (IsQueued(platform::UM_START_MISSION)) w.PumpOneMessage();
    ASSERT_NE(w.gameView->ownHero, nullptr) << g_sessionError;
    // Without this check two empty names would count as a match.
    EXPECT_FALSE(w.profile.heroName.empty());
    EXPECT_EQ(w.gameView->ownHero->name, w.profile.heroName);
}

TEST_F(SessionsTest, TheMissionOfTheCurrentLocationLoadsItsMapAndItsText) {
    // Replaced before the campaign starts, so the mission takes its number from the fake: id 20
    // leads to 20.alm.
    functions_.ScenarioGetCurrentLocation = FakeCurrentLocation;
    StartCampaign();
    ASSERT_EQ(MissionOf(4), 1) << g_sessionError;
    EXPECT_EQ(g_gameServer->mapName, "20.alm");
    EXPECT_EQ(shell::g_briefingText.substr(0, 13), "A pack of wol");
}

TEST_F(SessionsTest, LeavingUndoesWhatTheRoleHas) {
    const struct {
        NetworkRole role;
        bool unloads, deletesObjects;
    } cases[] = {
        {NetworkRole::kSinglePlayer, true, true},
        {NetworkRole::kHost, true, true},
        {NetworkRole::kClient, false, true},
        {NetworkRole::kServer, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        StartCampaign();
        ASSERT_EQ(MissionOf(4), 1);
        CMainWindow& w = *window_;
        ASSERT_FALSE(w.gameView->objects.empty());
        // The mission is always started the single-player way and the role changed just before
        // leaving, so the differences below come from LeaveGame's own choice by role.
        w.role = c.role;
        w.LeaveGame();
        EXPECT_EQ(g_gameServer->mapLoaded == 0, c.unloads);
        EXPECT_EQ(w.gameView->objects.empty(), c.deletesObjects);
        EXPECT_EQ(w.screenFlags & shell::kFlagMission, 0u);
        // LeaveGame keeps the server object in all four roles; destroying it also stops the clock
        // and lets the next round start a campaign in the same window.
        w.DestroyServer();
        EXPECT_EQ(g_gameServer, nullptr);
        EXPECT_FALSE(w.clock.Running());
        EXPECT_EQ(w.gameRunning, 0);
    }
}

// A window closed in the middle of a dedicated server's mission takes its
// server along, and the server's world with the mission's bags, while the
// services the world frees its ids through are still there (not at the
// program's end, after them).
TEST_F(SessionsTest, AWindowClosedInAMissionTakesItsServerAndTheBagsOnTheMap) {
    CMainWindow& w = *window_;
    w.role = NetworkRole::kServer;
    // CreateServer reports success with 0, while StartMission does so with 1.
    ASSERT_EQ(w.CreateServer(GameServer::kDedicated), 0);
    w.mapName = "10.alm";
    ASSERT_EQ(MissionOf(4), 1) << g_sessionError;
    ASSERT_NE(g_sackList, nullptr);
    EXPECT_GE(g_sackList->GetCount(), 2) << "the demo mission's bags";
    // Media is freed here because TearDown skips that step once window_ is null.
    w.FreeMedia();
    window_.reset();
    EXPECT_EQ(g_gameServer, nullptr);
    EXPECT_EQ(g_world.sacks, nullptr);
}

TEST_F(SessionsTest, ADedicatedServersMissionNeitherWaitsNorPlaysAndRunsAtSpeedFour) {
    CMainWindow& w = *window_;
    w.role = NetworkRole::kServer;
    ASSERT_EQ(w.CreateServer(GameServer::kDedicated), 0);
    w.mapName = "10.alm";
    // Speed 7 is set on purpose: the clock must still show 4 below, which proves the setting is
    // ignored for this role.
    ASSERT_EQ(MissionOf(7), 1);
    EXPECT_EQ(g_gameServer->mapLoaded, 1);
    EXPECT_EQ(w.gameView->levelMap, nullptr) << "nothing waited for the map";
    EXPECT_EQ(w.screenFlags & shell::kFlagMission, 0u) << "no mission screen";
    EXPECT_EQ(w.ShownScreenName(), "CServerConsoleScreen");
    EXPECT_EQ(w.clock.Speed(), 4);
    ASSERT_TRUE(w.musicPlayer);
    EXPECT_TRUE(w.musicPlayer->GetPlaylist().empty());
    EXPECT_FALSE(IsQueued(platform::UM_QUICK_SAVE));
    EXPECT_NE(std::string(g_MissionText.c_str()).find('#'), std::string::npos) << "the network missions' text";
}

// Game data that fails to load ends the new campaign with a box the player
// answers; the program then ends with status 1.
TEST_F(SessionsTest, GameDataThatFailsToLoadIsToldInABoxBeforeTheProgramEnds) {
    CMainWindow& w = *window_;
    // With the static data emptied, the start has to load it again and meets the unreadable file
    // planted in the working folder.
    g_staticData.Clear();
    std::filesystem::create_directories(work_.Path() + "/world/data");
    std::ofstream(work_.Path() + "/world/data/data.bin") << "not the game's data";
    // The box is answered inside StartSinglePlayer, which does not return before that, so the
    // Enter must be waiting in the script beforehand.
    device_->Script().Key(platform::VK_RETURN);
    const size_t typed = device_->Script().Pending();
    w.StartSinglePlayer();
    Keep("data-failed");
    EXPECT_LT(device_->Script().Pending(), typed) << "the box took the Enter";
    int boxPixels = 0;
    for (int32_t y = 100; y < 380; ++y)
        for (int32_t x = 64; x < 594; ++x) boxPixels += Front()->Pixel(x, y) != 0;
    EXPECT_GT(boxPixels, 1000) << "the box was presented";
    EXPECT_TRUE(w.IsDestroyed());
    ASSERT_FALSE(w.Queue().Peek().empty());
    EXPECT_EQ(w.Queue().Peek().back().message, platform::WM_QUIT);
    // The wParam of WM_QUIT carries the program's exit status.
    EXPECT_EQ(w.Queue().Peek().back().wParam, 1u);
}

TEST_F(SessionsTest, AClosedWindowEndsTheMapWaitAndTheQuitReachesTheLoop) {
    StartCampaign();
    CMainWindow& w = *window_;
    // The close is queued before the mission starts, so it is met by the wait inside StartMission,
    // which then returns 0. The window object itself lives on in window_, so w can still be
    // examined after its destruction.
    w.PostMessage(platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(w.StartMission(0), 0);
    EXPECT_TRUE(w.IsDestroyed());
    EXPECT_EQ(w.gameView, nullptr);
    EXPECT_EQ(g_gameServer, nullptr);
    EXPECT_EQ(Queued(), std::vector<uint32_t>{platform::WM_QUIT});
    EXPECT_EQ(platform::RunMessageLoop(w, [&] { return w.OnIdle(); }), 0);
}

TEST_F(SessionsTest, ALostLoopBackEndsTheHeroWaitWithTheSessionError) {
    CMainWindow& w = *window_;
    functions_.ScenarioNewGame();
    w.StartSinglePlayer();
    ASSERT_EQ(w.gameView->Connect(), 1);
    for (CBufferManager* c : g_clientDriver.ActiveConnections()) g_clientDriver.MarkDead(c);
    const uint32_t start = platform::TimeMs();
    EXPECT_EQ(w.profile.WaitForServer(), 0);
    EXPECT_EQ(g_sessionError, 4104u);
    EXPECT_LT(platform::TimeMs() - start, 15000u) << "a dead link is not waited out";
    w.PostMessage(platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(platform::RunMessageLoop(w, [&] { return w.OnIdle(); }), 0);
    EXPECT_TRUE(w.IsDestroyed());
}

// A map the client could not keep ends the join with a box that says so and
// names the file, not with a time-out or a game begun.
TEST_F(SessionsTest, AMapDownloadThatFailsSaysWhatHappenedToWhichFile) {
    CGameView& view = *window_->gameView;
    g_downloadDirectory = work_.Path() + "downloads";
    const std::string plain = g_downloadDirectory + "/arena.alm";
    MsgRecord& chunk = g_recordMessage;
    chunk.command = GM_FileChunk;
    chunk.SetFileName("arena.alm");
    chunk.offset = 0;
    // One chunk covers the whole 100-byte file, so a single accepted chunk completes the download
    // and leads on to replacing the old map.
    chunk.totalSize = chunk.length = 100;
    const struct {
        const char* inTheWay;  // a folder with a file in it where the client writes
        std::string text;
    } cases[] = {
        {"arena.alm.tmp", "The map file arena.alm could not be written to the disk"},
        {"arena.alm", "The received map could not replace the old arena.alm"},
    };
    // A folder named arena.alm.tmp blocks the writing itself; one named arena.alm lets the writing
    // pass and blocks the replacement. The file inside keeps the folder from being removed like an
    // empty one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inTheWay);
        std::filesystem::remove_all(g_downloadDirectory);
        std::filesystem::create_directories(g_downloadDirectory + "/" + c.inTheWay);
        std::ofstream(g_downloadDirectory + "/" + c.inTheWay + "/kept") << "x";
        g_reportShell.transferError = 0;
        g_textMessage.command = GM_MapCheck;
        g_textMessage.value = 5;
        g_textMessage.SetText("arena.alm");
        view.HandleServerMessage(g_textMessage);
        // The same chunk is repeated until an error is reported, at most five times, so a client
        // that reports nothing fails the check below instead of looping forever.
        for (int i = 0; i < 5 && !g_reportShell.transferError; ++i) view.HandleServerMessage(chunk);
        ASSERT_NE(g_reportShell.transferError, 0u);
        EXPECT_EQ(shell::SessionErrorText(g_reportShell.transferError), c.text);
    }
    g_reportShell.transferError = 0;
    g_downloadDirectory.clear();
}

TEST_F(SessionsTest, SessionErrorsNameTheirLineOrTheGenericOne) {
    const struct {
        uint32_t code;
        std::string text;
    } cases[] = {
        {0x1000 | 10, g_mainText.GetLine(202)},
        {0x1000 | 0, g_mainText.GetLine(192)},
        {11, g_patchText.GetLine(11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A line absent from the table could make both sides empty and equal, so the expected text
        // must hold something first.
        EXPECT_FALSE(c.text.empty());
        EXPECT_EQ(shell::SessionErrorText(c.code), c.text);
    }
}

}  // namespace
