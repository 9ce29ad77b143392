#pragma once
// kestra2 as processes on 127.0.0.1 with ephemeral ports: a dedicated
// server with its line console fed through a pipe, and clients started with
// -aslfile, each in an install of its own made from the demo data.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/shell/install_fixture.h"
#include "tests/support/run_kdata.h"

extern char** environ;

namespace network_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline void WriteText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// One of our programs, its output in files; its input a pipe the test
// writes, or nothing.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { Kill(); }

    bool Start(const std::string& program, std::vector<std::string> args, const std::string& dir,
               const std::string& out, const std::string& err, const std::vector<std::string>& env, bool input) {
        const char* bin = std::getenv("KESTRA_BINARY_DIR");
        args.insert(args.begin(), std::string(bin ? bin : ".") + "/bin/" + program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The test's own environment without a display, and the given values.
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("KESTRA_", 0) == 0) continue;
            vars.push_back(v);
        }
        vars.insert(vars.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        int pipeFds[2] = {-1, -1};
        if (input && ::pipe(pipeFds) != 0) return false;
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input) {
            posix_spawn_file_actions_adddup2(&files, pipeFds[0], 0);
            posix_spawn_file_actions_addclose(&files, pipeFds[1]);
        } else {
            posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        }
        const std::string previous = fs::current_path();
        fs::current_path(dir);
        const int rc = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data());
        fs::current_path(previous);
        posix_spawn_file_actions_destroy(&files);
        if (input) {
            ::close(pipeFds[0]);
            in_ = pipeFds[1];
        }
        if (rc != 0) pid_ = -1;
        out_ = out;
        err_ = err;
        return pid_ > 0;
    }
    void Type(const std::string& line) {
        const std::string text = line + "\n";
        if (in_ >= 0) (void)!::write(in_, text.data(), text.size());
    }
    // The exit status; -1 when it did not end in time (it is then killed).
    int Wait(std::chrono::seconds limit) {
        if (pid_ <= 0) return status_;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return status_;
            }
            std::this_thread::sleep_for(20ms);
        }
        Kill();
        return -1;
    }
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    void Signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }
    void Kill() {
        if (in_ >= 0) ::close(in_), in_ = -1;
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::string Out() const { return test_support::ReadFileText(out_); }
    std::string Err() const { return test_support::ReadFileText(err_); }
    // Waits until the output holds the text; false when the process ended
    // or the time ran out first.
    bool OutHas(const std::string& text, std::chrono::seconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Out().find(text) != std::string::npos) return true;
            if (!Running()) return Out().find(text) != std::string::npos;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int status_ = -1;
    std::string out_, err_;
};

// The end of a play script that has chosen its hero: the hero goes to the
// server and the map is entered. A new player is not asked; one the server
// knows from before answers Yes to the question whether his hero may go.
inline const std::string kSendHero =
    "until flags 1 40000\n"
    "wait 1500\n";
inline const std::string kSendReturningHero =
    "until flags 8 10000\n"
    "wait 300\n"
    "expect text Yes\n"
    "click 256 275\n" + kSendHero;

// The play steps from the pre-creation to the map: the tip goes, the first
// picture is taken and the name typed; the creation is accepted as it
// stands and the hero sent to the server; with frames, a picture of each
// screen.
inline std::string PreCreateScript(const std::string& hero, bool frames) {
    const auto frame = [&](const char* name) { return frames ? std::string("frame ") + name + "\n" : std::string(); };
    return "until screen CPreCreateScreen 10000\n"
           "wait 500\n"
           "click 560 153\n"
           "wait 200\n"
           "click 148 160\n"
           "wait 200\n"
           "click 380 440\n"
           "type " + hero + "\n"
           "wait 200\n" + frame("pre-create") +
           "click 588 438\n"
           "until screen CCharCreateScreen 10000\n"
           "wait 500\n"
           "click 392 448\n"
           "wait 200\n" + frame("creation") +
           "click 554 67\n" + kSendHero;
}

// The same from the hero loader of a client that makes a new hero: its
// new-hero row first.
inline std::string NewHeroScript(const std::string& hero, bool frames) {
    return "until screen CHeroLoaderScreen 30000\n"
           "wait 300\n" + std::string(frames ? "frame loader\n" : "") +
           "click 320 92\n"
           "wait 200\n"
           "click 554 41\n" + PreCreateScript(hero, frames);
}

class NetworkProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shell_test::MakeSuiteInstall("kestra2-net", root_, ok_); }
    static void TearDownTestSuite() { shell_test::RemoveSuiteInstall(root_); }
    void SetUp() override {
        ASSERT_TRUE(ok_) << "kdata demo failed";
        work_ = *root_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    void TearDown() override { fs::remove_all(work_); }

    // An install of its own: the demo data's files linked, so what the
    // program writes (heroes, downloads, the status file) stays in it. A
    // file the test already put there stays; a second program of the same
    // account finds the install it left.
    std::string Install(const std::string& name) {
        const std::string dir = work_ + "/" + name;
        if (fs::exists(dir)) return dir;
        fs::create_directories(dir);
        for (const auto& e : fs::directory_iterator(*root_ + "/data")) {
            const fs::path link = fs::path(dir) / e.path().filename();
            if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(e.path(), link);
        }
        for (const std::string& file : extraFiles_) {
            const fs::path copy = fs::path(dir) / fs::path(file).filename();
            if (!fs::exists(fs::symlink_status(copy))) fs::copy_file(file, copy);
        }
        return dir;
    }
    std::vector<std::string> Env(const std::string& name) const {
        const std::string config = work_ + "/" + name + "-config";
        fs::create_directories(config);
        return {"KESTRA_VIDEO=headless", "KESTRA_AUDIO=headless", "KESTRA_CONFIG_DIR=" + config};
    }
    // The dedicated server on map_ (the four-player demo map unless a test made its own; none when
    // empty) on a free port of 127.0.0.1 with the line console (without gui: its console screen);
    // its game port once it listens (0 when it did not).
    uint16_t StartServer(Process& server, const std::vector<std::string>& accounts,
                         std::vector<std::string> extra = {}, bool gui = true, const std::vector<std::string>& env = {}) {
        const std::string data = Install("server");
        std::string passwords;
        for (const std::string& a : accounts) passwords += a + "\npw-" + a + "\n-\n-\n";
        WriteText(data + "/passbase.txt", passwords);
        std::vector<std::string> args = {"-internetserver", "-ip", "127.0.0.1", "--port", "0", "--data", data};
        // No map: the operator picks one on the screen.
        if (!map_.empty()) args.insert(args.end(), {"-map", map_});
        if (gui) args.insert(args.begin(), "-gui");
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> vars = Env("server");
        vars.insert(vars.end(), env.begin(), env.end());
        if (!server.Start("kestra2", args, work_, work_ + "/server.out", work_ + "/server.err", vars, true)) return 0;
        if (!server.OutHas("game port ")) return 0;
        unsigned port = 0;
        const std::string out = server.Out();
        std::sscanf(out.c_str() + out.find("game port "), "game port %u", &port);
        return static_cast<uint16_t>(port);
    }
    // The server with its console screen driven by a play script, its
    // frames in ServerFrames(); its game port as StartServer gives it.
    uint16_t StartScreenServer(Process& server, const std::vector<std::string>& accounts, const std::string& script) {
        fs::create_directories(ServerFrames());
        WriteText(work_ + "/server.play", script);
        return StartServer(server, accounts, {"--play", work_ + "/server.play", "--frames", ServerFrames()}, false);
    }
    std::string ServerFrames() const { return work_ + "/server-frames"; }
    // kestra-server on map_ (with the files a test made for it), in a
    // working folder of its own where its passwords and heroes are; its
    // game port once it listens (0 when it did not).
    uint16_t StartDedicatedServer(Process& server, const std::vector<std::string>& accounts,
                                  const std::string& settings = "", const std::vector<std::string>& env = {}) {
        const std::string folder = work_ + "/dedicated";
        fs::create_directories(folder);
        std::string passwords;
        for (const std::string& a : accounts) passwords += a + "\npw-" + a + "\n-\n-\n";
        WriteText(folder + "/passbase.txt", passwords);
        std::vector<std::string> args = {"-map", map_, "-ip", "127.0.0.1", "--port", "0",
                                         "--status-port", "0", "--data", Install("dedicated-data")};
        if (!settings.empty()) {
            WriteText(folder + "/server.cfg", "[settings]\n" + settings);
            args.insert(args.end(), {"-cfg", "server.cfg"});
        }
        std::vector<std::string> vars = Env("server");
        vars.insert(vars.end(), env.begin(), env.end());
        // Its own files: a test may run it beside the game's own server.
        if (!server.Start("kestra-server", args, folder, folder + "/server.out", folder + "/server.err", vars, true))
            return 0;
        if (!server.OutHas("Loaded map")) return 0;
        unsigned port = 0;
        const std::string out = server.Out();
        if (out.find("game port ") == std::string::npos) return 0;
        std::sscanf(out.c_str() + out.find("game port "), "game port %u", &port);
        return static_cast<uint16_t>(port);
    }
    // A client of the account with its -aslfile (readable by its owner
    // only) and a play script.
    bool StartClient(Process& client, const std::string& account, uint16_t port, const std::string& script,
                     std::vector<std::string> extra = {}, const std::vector<std::string>& env = {}) {
        const std::string asl = work_ + "/" + account + ".asl";
        WriteText(asl, account + "\npw-" + account + "\n127.0.0.1\n");
        ::chmod(asl.c_str(), 0600);
        const std::string play = work_ + "/" + account + ".play";
        WriteText(play, script);
        const std::string frames = work_ + "/" + account + "-frames";
        fs::create_directories(frames);
        std::vector<std::string> args = {"-aslfile", asl, "--port", std::to_string(port), "--data", Install(account),
                                         "--play", play, "--frames", frames};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> vars = Env(account);
        vars.insert(vars.end(), env.begin(), env.end());
        return client.Start("kestra2", args, work_, work_ + "/" + account + ".out", work_ + "/" + account + ".err",
                            vars, false);
    }

    // Ann's client started for the server at the port with no play script,
    // which must end with status 1 and one line on stderr; that line.
    std::string RefusedClientErr(uint16_t port, int seconds) {
        WriteText(work_ + "/Ann.asl", "Ann\npw-Ann\n127.0.0.1\n");
        ::chmod((work_ + "/Ann.asl").c_str(), 0600);
        Process client;
        EXPECT_TRUE(client.Start("kestra2",
                                 {"-aslfile", work_ + "/Ann.asl", "--port", std::to_string(port), "--data",
                                  Install("Ann"), "--seconds", std::to_string(seconds)},
                                 work_, work_ + "/Ann.out", work_ + "/Ann.err", Env("Ann"), false));
        EXPECT_EQ(client.Wait(60s), 1) << client.Err();
        const std::string err = client.Err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        return err;
    }

    // kestra-bot as the account (its password as StartServer lists it),
    // playing the script's steps.
    bool StartBot(Process& bot, const std::string& account, uint16_t port, const std::string& script,
                  int timeoutMs = 20000, const std::vector<std::string>& extra = {}) {
        // Each run its own files: an account may come more than once.
        const std::string run = account + "-" + std::to_string(++botRuns_);
        WriteText(work_ + "/" + run + ".script", script);
        std::vector<std::string> args = {"--port", std::to_string(port), "--name", account, "--password",
                                         "pw-" + account, "--script", work_ + "/" + run + ".script", "--timeout-ms",
                                         std::to_string(timeoutMs)};
        args.insert(args.end(), extra.begin(), extra.end());
        return bot.Start("kestra-bot", args, work_, work_ + "/" + account + ".out", work_ + "/" + account + ".err", {},
                         false);
    }
    int botRuns_ = 0;

    // The four-player demo map with each text replaced by its pair, built
    // as NAME.alm, the map the server plays and every install holds; false
    // when a text is not there or the kit refuses the map.
    bool MakeDemoMapVariant(const std::string& name, const std::vector<std::pair<std::string, std::string>>& edits) {
        const char* source = std::getenv("KESTRA_SOURCE_DIR");
        std::string map = test_support::ReadFileText(std::string(source ? source : ".") + "/data/maps/demo_large.json");
        for (const auto& [from, to] : edits) {
            const size_t at = map.find(from);
            if (at == std::string::npos) return false;
            map.replace(at, from.size(), to);
        }
        WriteText(work_ + "/" + name + ".json", map);
        if (test_support::RunKdata(work_, {"map", "build", work_ + "/" + name + ".json", work_ + "/" + name + ".alm"})
                .status != 0)
            return false;
        map_ = name + ".alm";
        extraFiles_ = {work_ + "/" + map_};
        return true;
    }
    // The demo map as NAME.alm with every player's drop at one tile, so the
    // heroes meet there, and the news that opens a talk moved past the
    // game's end, with the further edits.
    bool MakeGatheringMap(const std::string& name, const std::string& drop,
                          std::vector<std::pair<std::string, std::string>> edits = {}) {
        for (const char* d : {"[66, 66]", "[170, 66]", "[66, 190]", "[154, 190]"}) edits.emplace_back(d, drop);
        edits.emplace_back("{\"name\": \"arrival turn\", \"constant\": 30}", "{\"name\": \"arrival turn\", \"constant\": 99999}");
        return MakeDemoMapVariant(name, edits);
    }
    // Until the client wrote the frame its script names (what it shows is then as the test wants it).
    bool Shown(Process& client, const std::string& account, const std::string& frame) {
        const std::string path = work_ + "/" + account + "-frames/" + frame + ".png";
        for (int i = 0; i < 900 && !fs::exists(path); ++i) {
            if (!client.Running()) return fs::exists(path);
            std::this_thread::sleep_for(100ms);
        }
        return fs::exists(path);
    }

    std::string map_ = "demo_large.alm";
    std::vector<std::string> extraFiles_;  // copied into every install
    static inline std::string* root_ = nullptr;
    static inline bool ok_ = false;
    std::string work_;
};

}  // namespace network_test
