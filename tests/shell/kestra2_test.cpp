// The game program as a person starts it: its help, its refusal of an
// install folder that lacks a required archive, and a whole start-up to the
// main menu and shutdown, headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/clock.h"
#include "media/png_file.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/registry.h"
#include "shell/core/command_line.h"
#include "shell/core/fame_file.h"
#include "shell/core/settings.h"
#include "shell/game_app.h"
#include "tests/shell/install_fixture.h"

namespace {

namespace fs = std::filesystem;

class Kestra2Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shell_test::MakeSuiteInstall("kestra2-test", root_, ok_); }
    static void TearDownTestSuite() { shell_test::RemoveSuiteInstall(root_); }
    void SetUp() override {
        ASSERT_TRUE(ok_) << "kdata demo failed";
        config_ = *root_ + "/config-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(config_);
        fs::create_directories(config_);
    }
    test_support::KdataRun Run(const std::vector<std::string>& args, const std::string& clock = "step:50") {
        return test_support::RunTool("kestra2", *root_, args,
                                     "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless "
                                     "KESTRA_CLOCK=" + clock + " KESTRA_CONFIG_DIR=" +
                                         test_support::ShellQuote(config_));
    }
    static std::string Install() { return *root_ + "/data"; }

    static inline std::string* root_ = nullptr;
    static inline bool ok_ = false;
    std::string config_;
};

TEST_F(Kestra2Test, HelpAndBadOptionsAnswerWithoutStarting) {
    const auto help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: kestra2"), std::string::npos) << help.out;
    const auto bad = Run({"--frames", *root_ + "/no-such-folder"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    EXPECT_NE(bad.err.find("no-such-folder"), std::string::npos) << bad.err;
}

// Where nothing can show the game, it says so and ends: no display at all,
// or one that cannot be reached (SDL would fall back to a window of no
// screen). A run that hung unseen ends by the time limit with 124.
TEST_F(Kestra2Test, WithoutADisplayTheGameSaysSoAndEnds) {
    const struct {
        const char* display;
        const char* named;
    } cases[] = {{"", "no display"}, {"DISPLAY=:4711 ", "no display could be opened"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        const auto r = test_support::RunTool(
            "kestra2", *root_, {"--data", Install()},
            std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u KESTRA_VIDEO -u SDL_VIDEODRIVER ") + c.display +
                "KESTRA_AUDIO=headless KESTRA_CONFIG_DIR=" + test_support::ShellQuote(config_) + " timeout 20");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("Unable to initialize video"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

TEST_F(Kestra2Test, APlayScriptOpensTheFileMenuOverTheMainMenuAndQuitEndsTheProgram) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest";
    const std::string frames = config_ + "/frames";
    fs::create_directories(frames);
    const auto r = Run({"--data", Install(), "--play", std::string(source) + "/scripts/file-menu.play", "--frames",
                        frames});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(frames + "/main-menu.png"));
    EXPECT_TRUE(fs::exists(frames + "/file-menu.png"));
}

TEST_F(Kestra2Test, ANewCampaignFromTheMenuAndTheVictoryAndDefeatScreensPlayThrough) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest";
    const std::string frames = config_ + "/frames";
    fs::create_directories(frames);
    const auto r = Run({"--data", Install(), "--play", std::string(source) + "/scripts/campaign-flow.play",
                        "--frames", frames});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* frame : {"flow-new-campaign", "flow-won-popup", "flow-defeat-prompt"})
        EXPECT_TRUE(fs::exists(frames + "/" + frame + ".png")) << frame;
}

// The hall of fame file's entries; a file that does not read fails.
std::vector<shell::CFameEntry> Hall(const std::string& path) {
    const std::vector<uint8_t> bytes = platform::ReadWholeFile(path);
    std::vector<shell::CFameEntry> entries;
    std::string error;
    EXPECT_TRUE(shell::ParseFameFile(bytes.data(), bytes.size(), entries, error)) << error;
    return entries;
}

// The demo campaign played by clicks and keys at 800x600, the way `make demo`
// plays it (twice, to the same worlds after mission 10 and after the load in
// mission 20), and mission 10 lost by waiting.
TEST_F(Kestra2Test, TheDemoCampaignIsPlayedTwiceToOneWorldAndMissionTenLostByWaiting) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest";
    struct Case {
        const char* script;
        const char* frames;
        std::vector<const char*> shown;
    };
    const Case cases[] = {
        {"data/demo/campaign.play", "won-1",
         {"04-paused", "05-hero-selected", "09-victory", "10-global-map", "11-next", "12-inn", "16-shop-bought",
          "17-shop-sold", "24-loaded", "27-mission20-won", "28-closing-film"}},
        {"data/demo/campaign.play", "won-2", {"28-closing-film"}},
        {"scripts/campaign-lost.play", "lost", {"lost-prompt", "lost-main-menu"}},
    };
    for (const Case& c : cases) {
        const std::string frames = config_ + "/" + c.frames;
        fs::create_directories(frames);
        const auto r = Run({"-800", "--data", Install(), "--play", std::string(source) + "/" + c.script, "--frames",
                            frames});
        EXPECT_EQ(r.status, 0) << c.frames << ": " << r.err;
        for (const char* frame : c.shown)
            EXPECT_TRUE(fs::exists(frames + "/" + frame + ".png")) << c.frames << ": " << frame;
    }
    // The hero saved and loaded in mission 20 is still the campaign's hero at its end.
    const std::vector<shell::CFameEntry> hall = Hall(config_ + "/famehall.dat");
    EXPECT_TRUE(std::any_of(hall.begin(), hall.end(),
                            [](const shell::CFameEntry& e) { return e.name == "Rowan" && e.score > 0; }));
    for (const char* name : {"campaign-won", "mission20-loaded"}) {
        std::string digest[2];
        for (int i = 0; i < 2; ++i) {
            std::ifstream in(config_ + "/won-" + std::to_string(i + 1) + "/" + name + ".txt");
            std::getline(in, digest[i]);
        }
        EXPECT_FALSE(digest[0].empty()) << name;
        EXPECT_EQ(digest[0], digest[1]) << name;
    }
}

TEST_F(Kestra2Test, AMissingRequiredArchiveIsNamedAndNothingStarts) {
    for (const char* archive : {"graphics.res", "world.res", "sfx.res", "scenario.res"}) {
        SCOPED_TRACE(archive);
        const std::string install = shell_test::InstallWithout(*root_, Install(), archive);
        const auto r = Run({"--data", install, "--seconds", "1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(archive), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(config_ + "/settings.txt")) << "a failed start-up leaves the settings alone";
        fs::remove_all(install);
    }
}

TEST_F(Kestra2Test, WithoutTheScenarioLibraryTheWindowIsDestroyedAndTheExitRuns) {
    // The program alone in a folder: no library beside it or in ../lib.
    const std::string bin = *root_ + "/lonely/bin";
    fs::create_directories(bin);
    const char* built = std::getenv("KESTRA_BINARY_DIR");
    fs::copy_file(std::string(built ? built : ".") + "/bin/kestra2", bin + "/kestra2",
                  fs::copy_options::overwrite_existing);
    const std::string cmd = "cd " + test_support::ShellQuote(*root_) +
                            " && env -u DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless KESTRA_CLOCK=step:50 "
                            "KESTRA_CONFIG_DIR=" + test_support::ShellQuote(config_) + " " +
                            test_support::ShellQuote(bin + "/kestra2") + " --data " + test_support::ShellQuote(Install()) +
                            " -trace >/dev/null 2>" + test_support::ShellQuote(config_ + "/err");
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1);
    const std::string err = test_support::ReadFileText(config_ + "/err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("Can't find scenario.dll"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(config_ + "/settings.txt")) << "the window's destruction wrote the settings";
    EXPECT_TRUE(fs::exists(Install() + "/pkt.log")) << "the exit ran and wrote the packet log of -trace";
    fs::remove(Install() + "/pkt.log");
}

TEST_F(Kestra2Test, ABrokenScenarioLibraryIsNamedAndTheProgramEndsWithOneLine) {
    // The program in a folder of its own, with ../lib/libscenario.so as each case makes it.
    const std::string bin = *root_ + "/broken/bin", lib = *root_ + "/broken/lib";
    fs::create_directories(bin);
    const char* built = std::getenv("KESTRA_BINARY_DIR");
    const std::string builtDir = built ? built : ".";
    fs::copy_file(builtDir + "/bin/kestra2", bin + "/kestra2", fs::copy_options::overwrite_existing);
    const std::string library = lib + "/libscenario.so";
    const std::string whole = test_support::ReadFileText(builtDir + "/lib/libscenario.so");
    ASSERT_GT(whole.size(), 5000u);
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* said;
    } cases[] = {
        {"cut short", [&] { std::ofstream(library, std::ios::binary) << whole.substr(0, 5000); }, "cut short"},
        {"a folder", [&] { fs::create_directories(library); }, "a folder, not a library"},
        {"a script", [&] { std::ofstream(library) << "#!/bin/sh\necho hello\n"; }, "no ELF header"},
        {"a program", [&] { fs::copy_file(builtDir + "/bin/kestra-bot", library); }, "a program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(lib);
        fs::create_directories(lib);
        c.make();
        const std::string cmd = "cd " + test_support::ShellQuote(*root_) +
                                " && env -u DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless KESTRA_CLOCK=step:50 "
                                "KESTRA_CONFIG_DIR=" + test_support::ShellQuote(config_) + " " +
                                test_support::ShellQuote(bin + "/kestra2") + " --data " +
                                test_support::ShellQuote(Install()) + " >/dev/null 2>" +
                                test_support::ShellQuote(config_ + "/err");
        const int rc = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc)) << "ended by a signal";
        EXPECT_EQ(WEXITSTATUS(rc), 1);
        const std::string err = test_support::ReadFileText(config_ + "/err");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("Can't find scenario.dll"), std::string::npos) << err;
        EXPECT_NE(err.find("libscenario.so: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
    fs::remove_all(*root_ + "/broken");
}

TEST_F(Kestra2Test, OptionalArchivesMayBeMissing) {
    const std::string install = shell_test::InstallWithout(*root_, Install(), "music.res");
    fs::remove(fs::path(install) / "speech.res");
    const auto r = Run({"--data", install, "--seconds", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    fs::remove_all(install);
}

// A copy of the install whose world.res is the demo's world tree after edit.
std::string InstallWithWorld(const std::string& root, const std::string& install, const std::string& work,
                             const std::function<void(const std::string& world)>& edit) {
    const std::string copy = shell_test::InstallWithout(root, install, "world.res");
    const std::string world = work + "/world";
    fs::copy(install + "/tree/world", world, fs::copy_options::recursive);
    edit(world);
    EXPECT_EQ(test_support::RunKdata(work, {"res", "pack", world, copy + "/world.res"}).status, 0);
    return copy;
}

// A start that reaches the first mission.
std::string MissionScript(const std::string& dir) {
    const std::string script = dir + "/mission.play";
    std::ofstream(script) << "until screen CMainMenuScreen\nclick 336 160\nuntil flags 1 20000\nframe mission\nquit\n";
    return script;
}

// Without a Data.bin anywhere the game builds its rule tables from the text
// files on disk and writes one; the next start reads that one, also when a
// header holds more headings than a Data.bin keeps.
TEST_F(Kestra2Test, RuleTablesBuiltFromTextServeTheNextStartToo) {
    const std::string install = InstallWithWorld(*root_, Install(), config_, [](const std::string& world) {
        fs::remove(world + "/data/data.bin");
    });
    const std::string tables = install + "/World/Data/";
    fs::create_directories(tables);
    for (const auto& f : fs::directory_iterator(config_ + "/world/data"))
        if (f.path().extension() == ".txt") fs::copy(f.path(), tables + f.path().filename().string());
    std::string spells = test_support::ReadFileText(tables + "spells.txt");
    std::string headings;
    for (int i = 0; i < 1100; ++i) headings += "\tSpare";
    spells.insert(spells.find('\r'), headings);
    std::ofstream(tables + "spells.txt", std::ios::binary) << spells;

    const std::string script = MissionScript(config_);
    for (const char* run : {"first", "second"}) {
        const std::string frames = config_ + "/" + run;
        fs::create_directories(frames);
        const auto r = Run({"-800", "--data", install, "--play", script, "--frames", frames});
        EXPECT_EQ(r.status, 0) << run << ": " << r.err;
        EXPECT_TRUE(fs::exists(frames + "/mission.png")) << run;
        EXPECT_TRUE(fs::exists(tables + "Data.bin")) << run;
    }
    fs::remove_all(install);
}

// Rule tables that cannot be loaded end the start with one line naming the
// file and the problem.
TEST_F(Kestra2Test, RuleTablesThatCannotBeLoadedAreNamedInOneLine) {
    const std::string install = InstallWithWorld(*root_, Install(), config_, [](const std::string& world) {
        fs::remove(world + "/data/data.bin");
    });
    const std::string tables = install + "/World/Data/";
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* named;
        const char* problem;
    };
    const Case cases[] = {
        {"a text table missing", [&] {
             fs::create_directories(tables);
             for (const auto& f : fs::directory_iterator(config_ + "/world/data"))
                 if (f.path().extension() == ".txt" && f.path().filename() != "shields.txt")
                     fs::copy(f.path(), tables + f.path().filename().string());
         },
         "World\\Data\\Shields.txt", "could not be located"},
        {"Data.bin damaged", [&] { std::ofstream(tables + "Data.bin") << "not the rule tables"; }, "World\\Data\\Data.bin",
         "column names"},
    };
    for (const Case& c : cases) {
        c.damage();
        const auto r = Run({"--data", install, "--seconds", "1"});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << c.what << ": " << r.err;
    }
    fs::remove_all(install);
}

// A map.reg whose settings are texts where numbers belong: the mission
// starts on the defaults, and the program says which key it passed over.
TEST_F(Kestra2Test, MapSettingsOfTheWrongTypeTakeTheirDefaults) {
    const std::string install = InstallWithWorld(*root_, Install(), config_, [](const std::string& world) {
        CRegistry reg;
        reg.SetString("Terrain", "CostGrass", "8");
        reg.SetString("Path Finding", "SpeedMultiplier", "8");
        reg.SetString("Scanning", "ScanShift", "7");
        CMemFile out;
        reg.Write(out);
        const std::vector<uint8_t> bytes = out.Detach();
        std::ofstream(world + "/data/map.reg", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    });
    const std::string frames = config_ + "/frames";
    fs::create_directories(frames);
    const auto r = Run({"-800", "--data", install, "--play", MissionScript(config_), "--frames", frames});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(frames + "/mission.png"));
    EXPECT_NE(r.err.find("Scanning\\ScanShift"), std::string::npos) << r.err;
    fs::remove_all(install);
}

TEST_F(Kestra2Test, APlayScriptsKeysReachTheMainWindow) {
    // Alt+S takes a picture in the program's folder; the keypad, Pause and
    // F10 on the main menu leave it as it is.
    const std::string script = config_ + "/keys.play";
    std::ofstream(script) << "until screen CMainMenuScreen\nkey KP+\nkey KP5\nkey Pause\nkey F10\nkey S +alt\n"
                             "expect file Kestra0000.bmp\nexpect screen CMainMenuScreen\nexpect flags 0x80\nquit\n";
    const auto r = Run({"--data", Install(), "--play", script});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(Install() + "/Kestra0000.bmp"));
    fs::remove(Install() + "/Kestra0000.bmp");
}

// The demo data has no battle music: the mission plays none and asks for
// none, and the sound options over it offer no track to play or stop.
TEST_F(Kestra2Test, WithoutBattleMusicTheSoundOptionsOfferNothingToPlay) {
    const std::string frames = config_ + "/frames";
    fs::create_directories(frames);
    const std::string script = config_ + "/sound.play";
    std::ofstream(script) << "until screen CMainMenuScreen\nclick 258 100\nuntil flags 1 20000\nwait 1000\n"
                             "click 316 308\nwait 300\npost 1058\nuntil screen CSoundOptionsDialog 2000\nwait 300\n"
                             "frame no-tracks\nexpect text The playlist is empty\nquit\n";
    // The demo has its battle tunes: an install without its music archive
    // has none.
    const std::string silent = config_ + "/silent";
    test_support::CopyDemoData(Install(), silent);
    fs::remove(silent + "/music.res");
    const auto r = Run({"--data", silent, "--play", script, "--frames", frames});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(frames + "/no-tracks.png"));
    EXPECT_EQ(r.err.find("music\\B"), std::string::npos) << r.err;
}

TEST_F(Kestra2Test, StartsToTheMainMenuAndClosesWithTheSettingsWritten) {
    // In this process, to see the screen: headless, time moving 20 ms a pass.
    ::setenv("KESTRA_VIDEO", "headless", 1);
    ::setenv("KESTRA_CLOCK", "step:20", 1);
    ::setenv("KESTRA_CONFIG_DIR", config_.c_str(), 1);
    std::string clockError;
    ASSERT_TRUE(platform::InstallClockFromEnvironment(clockError)) << clockError;
    const std::string cwd = platform::CurrentDirectory();
    std::string error;
    ASSERT_TRUE(shell::TheCommandLine().Parse({"--data", Install(), "-window"}, &error)) << error;
    std::string shown;
    uint32_t flags = 0;
    bool bound = false, finished = true;
    int exit = -1;
    {
        shell::CGameApp app;
        app.SetBeforeLoop([&](shell::CMainWindow& w) {
            w.SetAfterPass([&] {
                if (!shown.empty()) return;
                shown = w.ShownScreenName();
                flags = w.ScreenFlags();
                bound = w.scenario != nullptr;
                finished = w.IsCampaignFinished();
                if (!shown.empty()) w.RequestClose();
            });
        });
        exit = app.Run();
    }
    platform::SetCurrentDirectory(cwd);
    ::unsetenv("KESTRA_CLOCK");
    platform::SetClock(nullptr);
    EXPECT_EQ(exit, 0);
    EXPECT_EQ(shown, "CMainMenuScreen");
    EXPECT_EQ(flags, uint32_t{shell::kFlagMainMenu});
    EXPECT_TRUE(bound) << "the scenario library is bound from beside the program";
    EXPECT_FALSE(finished) << "a new campaign is at its first chapter";
    EXPECT_TRUE(fs::exists(config_ + "/settings.txt")) << "shutdown writes the settings";
}

// A person's window: under Xvfb the program opens it, shows the menu it
// draws headless, and SIGTERM shuts it down with the settings written.
TEST_F(Kestra2Test, OpensItsWindowUnderXvfbShowsTheMenuAndEndsOnSigterm) {
    if (std::system("command -v xvfb-run >/dev/null && command -v import >/dev/null") != 0)
        GTEST_SKIP() << "xvfb-run or ImageMagick's import is not installed";
    const std::string work = *root_ + "/xvfb";
    fs::remove_all(work);
    fs::create_directories(work + "/frames");
    const char* bin = std::getenv("KESTRA_BINARY_DIR");
    const std::string q = test_support::ShellQuote(work);
    const std::string script = work + "/run.sh";
    {
        std::ofstream out(script);
        // Leak-checked as every test process is: the suite's suppressions
        // name the display's libraries, which keep buffers until exit.
        out << "KESTRA_VIDEO=sdl KESTRA_AUDIO=headless KESTRA_CONFIG_DIR="
            << test_support::ShellQuote(config_) << " " << test_support::ShellQuote(std::string(bin ? bin : ".") + "/bin/kestra2")
            << " -window -1024 --data " << test_support::ShellQuote(Install()) << " --frames " << q
            << "/frames --every 1000000 >" << q << "/out 2>" << q << "/err &\n"
            << "pid=$!\n"
            << "for i in $(seq 1 300); do [ -f " << q << "/frames/frame-00000.png ] && break; sleep 0.1; done\n"
            << "sleep 0.5\n"
            << "import -window root " << q << "/shot.png\n"
            << "kill -TERM $pid\n"
            << "wait $pid\n"
            << "echo $? >" << q << "/status\n";
    }
    std::system(("xvfb-run -a -s '-screen 0 1024x768x24' sh " + test_support::ShellQuote(script) + " >/dev/null 2>&1").c_str());
    if (!fs::exists(work + "/status")) GTEST_SKIP() << "Xvfb could not start";
    EXPECT_EQ(test_support::ReadFileText(work + "/status"), "0\n") << test_support::ReadFileText(work + "/err");
    EXPECT_TRUE(fs::exists(config_ + "/settings.txt")) << "SIGTERM shuts down in order";

    int32_t sw = 0, sh = 0, fw = 0, fh = 0;
    std::vector<uint8_t> shot, frame;
    std::string error;
    ASSERT_TRUE(ReadPngFile(work + "/shot.png", sw, sh, shot, error)) << error;
    ASSERT_TRUE(ReadPngFile(work + "/frames/frame-00000.png", fw, fh, frame, error)) << error;
    ASSERT_EQ(fw, 1024);
    ASSERT_GE(sw, 1024);
    // The pointer stands where each mouse is: the headless one at the
    // corner, the display's at the screen's centre where Xvfb puts it.
    auto pointer = [](int x, int y) { return (x < 40 && y < 40) || (x >= 472 && x < 552 && y >= 344 && y < 424); };
    int differing = 0, lit = 0;
    for (int y = 0; y < fh; y += 4)
        for (int x = 0; x < fw; x += 4) {
            if (pointer(x, y)) continue;
            const uint8_t* a = &shot[(size_t(y) * size_t(sw) + size_t(x)) * 4];
            const uint8_t* b = &frame[(size_t(y) * size_t(fw) + size_t(x)) * 4];
            for (int k = 0; k < 3; ++k) differing += std::abs(a[k] - b[k]) > 8;
            lit += b[0] + b[1] + b[2] > 60;
        }
    EXPECT_EQ(differing, 0) << "the window shows what the program drew";
    EXPECT_GT(lit, 1000) << "the menu, not a black screen";
}

// The screens around the game through scripts/shell-screens.play: the hall
// shows the entries of the file in the settings folder and writes them back
// at the end, the credits scroll, the logos step and the closing cut-scene
// is skipped; a damaged hall file is refused, kept aside and replaced.

TEST_F(Kestra2Test, EachScreenShowsItsContentAndTheHallIsWrittenBack) {
    fs::copy_file(*root_ + "/data/famehall.dat", config_ + "/famehall.dat");
    const std::vector<shell::CFameEntry> before = Hall(config_ + "/famehall.dat");
    ASSERT_EQ(before.size(), 5u);
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    const std::string frames = config_ + "/frames";
    fs::create_directories(frames);
    const auto r = Run({"--data", *root_ + "/data", "--play", std::string(source ? source : ".") + "/scripts/shell-screens.play",
                        "--frames", frames});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* frame : {"startup", "hall", "credits", "credits-later", "logo1", "logo2", "logo4", "outro"}) {
        int32_t w = 0, h = 0;
        std::vector<uint8_t> rgba;
        std::string error;
        ASSERT_TRUE(ReadPngFile(frames + "/" + frame + ".png", w, h, rgba, error)) << frame << ": " << error;
        size_t lit = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) lit += (rgba[i] | rgba[i + 1] | rgba[i + 2]) ? 1 : 0;
        EXPECT_GT(lit, size_t(w) * size_t(h) / 50) << frame << " shows something";
        if (std::string(frame) != "hall") continue;
        // The hall's invisible OK holder draws nothing in its corner: the
        // corner is the background around it.
        const auto at = [&](int x, int y) { return std::vector<uint8_t>(&rgba[(size_t(y) * size_t(w) + size_t(x)) * 4], &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4] + 3); };
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, y), at(6, 6)) << "hall corner pixel " << x << ", " << y;
    }
    const std::vector<shell::CFameEntry> after = Hall(config_ + "/famehall.dat");
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].score, before[i].score);
    }
    EXPECT_NE(test_support::ReadFileText(config_ + "/settings.txt").find("Using VxD"), std::string::npos);
}

// The screens are sent 30 frames a second (one every 33 ms, however late the
// passes bring them), and the credits climb about 43 pixels a second: under
// a clock of 10 ms a pass, a frame every 33 ms would come every 40 if each
// were timed from the pass that sent the last.
TEST_F(Kestra2Test, FramesComeThirtyASecondAndTheCreditsClimbFortyThreePixels) {
    const std::string every = config_ + "/every";
    fs::create_directories(every);
    constexpr int kSeconds = 4, kEvery = 8;
    const auto r = Run({"--data", Install(), "--frames", every, "--every", std::to_string(kEvery), "--seconds",
                        std::to_string(kSeconds)},
                       "step:10");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto written = size_t(std::distance(fs::directory_iterator(every), fs::directory_iterator{}));
    // Written: every kEvery-th frame from the first.
    const size_t low = (30 * kSeconds - 1) / kEvery + 1, high = (31 * kSeconds - 1) / kEvery + 1;
    EXPECT_GE(written, low) << "frames written every " << kEvery;
    EXPECT_LE(written, high);

    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest";
    const std::string frames = config_ + "/frames";
    fs::create_directories(frames);
    for (const char* clock : {"step:10", "step:1"}) {
        SCOPED_TRACE(clock);
        const auto play = Run({"--data", Install(), "--play", std::string(source) + "/scripts/credits-pace.play",
                               "--frames", frames},
                              clock);
        ASSERT_EQ(play.status, 0) << play.err;
        int32_t w = 0, h = 0, w2 = 0, h2 = 0;
        std::vector<uint8_t> a, b;
        std::string error;
        ASSERT_TRUE(ReadPngFile(frames + "/credits-a.png", w, h, a, error)) << error;
        ASSERT_TRUE(ReadPngFile(frames + "/credits-b.png", w2, h2, b, error)) << error;
        ASSERT_EQ(w, w2);
        const size_t row = size_t(w) * 4;
        auto rowOf = [&](const std::vector<uint8_t>& rgba, int y) { return rgba.begin() + ptrdiff_t(row * size_t(y)); };
        size_t lit = 0;
        for (size_t i = 0; i < b.size(); i += 4) lit += (b[i] | b[i + 1] | b[i + 2]) != 0;
        ASSERT_GT(lit, 100u) << "the credits are on screen";
        // The shift that lays the second frame on the first: row y of the
        // later frame is row y + d of the earlier one.
        int shift = -1;
        for (int d = 0; d < 100 && shift < 0; ++d) {
            bool same = true;
            for (int y = 0; y + d < h && same; ++y) same = std::equal(rowOf(b, y), rowOf(b, y) + ptrdiff_t(row), rowOf(a, y + d));
            if (same) shift = d;
        }
        EXPECT_GE(shift, 42) << "pixels climbed in a second";
        EXPECT_LE(shift, 44);
    }
}

TEST_F(Kestra2Test, TheSettingsItDoesNotWriteAreKeptAcrossRuns) {
    std::ofstream(config_ + "/settings.txt") << "RESOLUTION = sz \"-800\"\nGameSpeed = dword 6\n"
                                                "GameSpeed = dword 99999999999999999999\n";
    const std::string script = config_ + "/menu.play";
    std::ofstream(script) << "until screen CMainMenuScreen\nframe menu\nquit\n";
    const std::string frames = config_ + "/frames";
    fs::create_directories(frames);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const auto r = Run({"--data", Install(), "--play", script, "--frames", frames});
        ASSERT_EQ(r.status, 0) << r.err;
        // The bad line is named once, the first run; the write drops it.
        EXPECT_EQ(r.err.find("line 3: not a dword") != std::string::npos, run == 1) << r.err;
        int32_t w = 0, h = 0;
        std::vector<uint8_t> rgba;
        std::string error;
        ASSERT_TRUE(ReadPngFile(frames + "/menu.png", w, h, rgba, error)) << error;
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 600);
        const std::string kept = test_support::ReadFileText(config_ + "/settings.txt");
        EXPECT_NE(kept.find("RESOLUTION = sz \"-800\""), std::string::npos) << kept;
        EXPECT_NE(kept.find("GameSpeed = dword 6"), std::string::npos) << kept;
    }
}

// A formation stored as -2 steps on with Ctrl+F to a formation, told with
// its own line, not the wimpy line that comes before the formation lines.
TEST_F(Kestra2Test, AFormationStoredOutOfRangeStepsOnToAFormation) {
    std::ofstream(config_ + "/settings.txt") << "FormationMode = dword -2\n";
    const std::string script = config_ + "/formation.play";
    std::ofstream(script) << "until screen CMainMenuScreen\nclick 336 160\nuntil flags 1 20000\nwait 1000\n"
                             "click 397 368\nwait 300\nkey F +ctrl\nwait 200\nexpect text Units keep a line\nquit\n";
    const auto r = Run({"-800", "--data", Install(), "--play", script});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(test_support::ReadFileText(config_ + "/settings.txt").find("FormationMode = dword 2"), std::string::npos);
}

TEST_F(Kestra2Test, ARelativeSettingsFolderIsTheOneTheProgramStartedIn) {
    const std::string relative = fs::path(config_).filename().string();
    const auto r = test_support::RunTool("kestra2", *root_, {"--data", Install(), "--seconds", "1"},
                                         "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless "
                                         "KESTRA_CLOCK=step:50 KESTRA_CONFIG_DIR=" + relative);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("famehall"), std::string::npos) << r.err;
    EXPECT_FALSE(Hall(config_ + "/famehall.dat").empty()) << "the hall is saved where the settings are";
    EXPECT_TRUE(fs::exists(config_ + "/settings.txt"));
    EXPECT_FALSE(fs::exists(Install() + "/" + relative)) << "nothing is made in the data folder";
}

// scripts/video-list.play: the watched intro chosen from the list plays
// through the movie player twice, skipped by Esc and by a click, and the
// list comes back each time before the movie's end.
TEST_F(Kestra2Test, TheVideoListPlaysTheChosenCutsceneAndComesBack) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest";
    const std::string frames = config_ + "/frames";
    fs::create_directories(frames);
    const auto r = Run({"--data", Install(), "--play", std::string(source) + "/scripts/video-list.play", "--frames", frames});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto read = [&](const char* name) {
        int32_t w = 0, h = 0;
        std::vector<uint8_t> rgba;
        std::string error;
        EXPECT_TRUE(ReadPngFile(frames + "/" + name + ".png", w, h, rgba, error)) << name << ": " << error;
        return rgba;
    };
    const std::vector<uint8_t> list = read("videos-list"), playing = read("videos-playing");
    EXPECT_NE(playing, list) << "the movie covers the list while it plays";
    EXPECT_NE(read("videos-list-again"), playing) << "the list is back";
    EXPECT_NE(read("videos-playing-again"), list);
}

// scripts/campaign-end.play: the demo's last mission won, the closing film
// and the hall of fame, whose OK ends the program; the hero's entry is the
// one the hall gained, scored by its kills, shown there and in the file
// written at the end.
TEST_F(Kestra2Test, TheCampaignsEndPutsTheHeroInTheHallOfFame) {
    fs::copy_file(*root_ + "/data/famehall.dat", config_ + "/famehall.dat");
    const std::vector<shell::CFameEntry> before = Hall(config_ + "/famehall.dat");
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest";
    const std::string frames = config_ + "/frames";
    fs::create_directories(frames);
    // A wait after the script's last step: the program must end by itself
    // after the hall's OK, before the wait is over.
    const std::string script = config_ + "/campaign-end.play";
    std::ofstream(script) << test_support::ReadFileText(std::string(source) + "/scripts/campaign-end.play")
                          << "wait 60000\n";
    const auto r = Run({"-800", "--data", Install(), "--play", script, "--frames", frames});
    EXPECT_NE(r.err.find("the program ended before this step"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(frames + "/end-cutscene.png"));
    EXPECT_TRUE(fs::exists(frames + "/end-hall.png")) << "no hall of fame after the film";
    std::vector<shell::CFameEntry> added = Hall(config_ + "/famehall.dat");
    ASSERT_EQ(added.size(), before.size() + 1);
    for (const shell::CFameEntry& old : before) {
        const auto same = std::find_if(added.begin(), added.end(), [&](const shell::CFameEntry& e) {
            return e.name == old.name && e.score == old.score;
        });
        ASSERT_NE(same, added.end()) << old.name << " kept its place in the hall";
        added.erase(same);
    }
    ASSERT_EQ(added.size(), 1u);
    EXPECT_FALSE(added[0].name.empty());
    EXPECT_GT(added[0].score, 0) << "the kills of both missions count";
}

TEST_F(Kestra2Test, ADamagedHallIsNamedKeptAsideAndTheDefaultHallWritten) {
    std::ofstream(config_ + "/famehall.dat", std::ios::binary) << std::string("\x05\x00\x00\x00\xff\xff\xff\x7f", 8);
    const auto r = Run({"--data", *root_ + "/data", "--seconds", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("famehall.dat"), std::string::npos) << r.err;
    EXPECT_EQ(test_support::ReadFileText(config_ + "/famehall.dat.damaged").size(), 8u);
    EXPECT_EQ(Hall(config_ + "/famehall.dat").size(), 10u) << "the default hall, written at the end";
}

}  // namespace
