// `make install` as an operator meets it: the built tree installed under a
// scratch DESTDIR, then the installed game started from a folder of its
// own without --data. It must find its data and its campaign library from
// where it was installed, play the menu and the campaign scripts, and leave
// the installed data as it was: what a player writes goes to his own folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/run_kdata.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : ".";
}

// Every file under dir, relative to it, with its size.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.insert(fs::relative(e.path(), dir).string() +
                   (e.is_regular_file() ? " " + std::to_string(e.file_size()) : std::string("/")));
    return out;
}

// A command in workDir with its streams through files there.
test_support::KdataRun InFolder(const fs::path& workDir, const std::string& command) {
    const std::string out = (workDir / "out").string(), err = (workDir / "err").string();
    const std::string cmd = "cd " + test_support::ShellQuote(workDir.string()) + " && " + command + " >" +
                            test_support::ShellQuote(out) + " 2>" + test_support::ShellQuote(err);
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, test_support::ReadFileText(out), test_support::ReadFileText(err)};
}

class InstallTest : public ::testing::Test {
   protected:
    void SetUp() override {
        work_ = fs::temp_directory_path() / ("kestra-install-" + std::to_string(::getpid()));
        fs::remove_all(work_);
        fs::create_directories(work_ / "player");
        stage_ = work_ / "stage";
        prefix_ = stage_ / "usr" / "local";
    }
    void TearDown() override {
        // The installed data was made read-only below; its owner may remove it.
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(work_, ec))
            fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
        fs::remove_all(work_, ec);
    }

    // The installed kestra2, headless, started in the player's folder.
    test_support::KdataRun Game(const std::vector<std::string>& args) {
        std::string cmd =
            "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless "
            "KESTRA_CLOCK=step:10 KESTRA_CONFIG_DIR=" +
            test_support::ShellQuote((work_ / "config").string()) + " " +
            test_support::ShellQuote((prefix_ / "bin" / "kestra2").string());
        for (const std::string& a : args) cmd += " " + test_support::ShellQuote(a);
        return InFolder(work_ / "player", cmd);
    }

    fs::path work_, stage_, prefix_;
};

TEST_F(InstallTest, TheInstalledGameFindsItsDataAndPlaysTheMenuAndTheCampaignWithoutData) {
    const test_support::KdataRun install =
        InFolder(work_, "env DESTDIR=" + test_support::ShellQuote(stage_.string()) + " " +
                            test_support::ShellQuote(KESTRA_CMAKE_COMMAND) + " --install " +
                            test_support::ShellQuote(Env("KESTRA_BINARY_DIR")) + " --prefix /usr/local");
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    // Only the prefix, under DESTDIR, was written.
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(stage_)) top.insert(e.path().filename().string());
    EXPECT_EQ(top, std::set<std::string>{"usr"});
    for (const char* file : {"bin/kestra2", "bin/kestra-server", "bin/kestra-bot", "bin/kdata",
                             "lib/libscenario.so", "share/kestra2/graphics.res", "share/kestra2/scenario.res",
                             "share/applications/kestra2.desktop", "share/icons/hicolor/128x128/apps/kestra2.png"})
        EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file;
    const std::string entry = test_support::ReadFileText((prefix_ / "share/applications/kestra2.desktop").string());
    EXPECT_NE(entry.find("\nExec=kestra2 "), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=kestra2\n"), std::string::npos) << entry;

    // A patch beside the installed data: its list and one text table that
    // the list sends to disk, whose refusal line the client below shows.
    const fs::path data = prefix_ / "share" / "kestra2";
    {
        std::ifstream source(Env("KESTRA_SOURCE_DIR") + "/data/text/patch.txt");
        std::string lines, line;
        for (int n = 0; std::getline(source, line); ++n)
            lines += (n == 3 ? std::string("No server answers here (patched)") : line) + "\r\n";
        fs::create_directories(data / "patch");
        std::ofstream(data / "patch" / "patch.txt", std::ios::binary) << lines;
        std::ofstream(data / "update.lst", std::ios::binary) << "patch\\patch.txt\r\n";
    }

    // As a system install is: the data is not the player's to write.
    for (const auto& e : fs::recursive_directory_iterator(data))
        fs::permissions(e.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    fs::permissions(data, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const std::set<std::string> before = Listing(data);

    const std::string source = Env("KESTRA_SOURCE_DIR");
    struct Case {
        const char* script;
        std::vector<std::string> switches;
    };
    const Case cases[] = {
        {"scripts/demo-menu.play", {}},
        {"data/demo/campaign.play", {"-800"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // A copy of the script: nothing of the source tree is read but it.
        const fs::path script = work_ / fs::path(c.script).filename();
        fs::copy_file(source + "/" + c.script, script, fs::copy_options::overwrite_existing);
        const fs::path frames = work_ / ("frames-" + script.stem().string());
        fs::create_directories(frames);
        std::vector<std::string> args = c.switches;
        args.insert(args.end(), {"--play", script.string(), "--frames", frames.string()});
        const test_support::KdataRun r = Game(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::is_empty(frames)) << "no frame written";
    }
    EXPECT_EQ(Listing(data), before) << "the installed data was written to";
    EXPECT_TRUE(fs::exists(work_ / "config" / "settings.txt"));

    // The installed server and client find the installed data too; the
    // server runs in an operator's folder of its own until it is stopped.
    fs::create_directories(work_ / "server");
    const test_support::KdataRun server = InFolder(
        work_ / "server", "timeout -s INT 5 " + test_support::ShellQuote((prefix_ / "bin/kestra-server").string()) +
                              " -map demo_large.alm --port 0 --status-port 0");
    EXPECT_EQ(server.status, 124) << "the server did not run until stopped: " << server.err;
    EXPECT_NE(server.out.find("Loaded map \"demo_large.alm\""), std::string::npos) << server.out << server.err;
    // The installed game joining by its -aslfile finds the installed data
    // too: the refusal of a closed port is its text, in its box.
    std::ofstream(work_ / "player.asl") << "watcher\nwatch\n127.0.0.1\n";
    fs::permissions(work_ / "player.asl", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    std::ofstream(work_ / "refused.play") << "until flags 8 20000\nkey enter\nwait 5000\n";
    const test_support::KdataRun client = Game({"-aslfile", (work_ / "player.asl").string(), "--port", "1", "--play",
                                                (work_ / "refused.play").string()});
    EXPECT_NE(client.err.find("No server answers here (patched)"), std::string::npos)
        << "the data or the patch beside it was not loaded: " << client.err;

    // A server hosted by the installed game without -map offers the maps of
    // the installed data, and its OK starts the first one.
    // The OK once the list's worker has found the map, on a loaded machine too.
    std::ofstream(work_ / "host.play") << "until screen CMapSelectDialog 30000\nuntil text 30000 Four Crossings\n"
                                          "wait 300\nclick 248 432\nuntil screen CServerConsoleScreen 30000\nquit\n";
    const test_support::KdataRun host = Game({"-internetserver", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0",
                                              "--play", (work_ / "host.play").string()});
    EXPECT_EQ(host.status, 0) << host.err;

    // --data still names the data folder: an empty one has no archives.
    fs::create_directories(work_ / "empty");
    const test_support::KdataRun told = Game({"--data", (work_ / "empty").string(), "--seconds", "1"});
    EXPECT_EQ(told.status, 1);
    EXPECT_EQ(std::count(told.err.begin(), told.err.end(), '\n'), 1) << told.err;
    EXPECT_NE(told.err.find("graphics.res"), std::string::npos) << told.err;
}

}  // namespace
