#pragma once
// kestra-server as a process on 127.0.0.1 with ephemeral ports, in a
// scratch directory with the demo rules and the small demo map.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/resources/res_fixture.h"
#include "tests/support/loopback_port.h"
#include "tests/support/run_kdata.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"

extern char** environ;

namespace server_process {

using namespace std::chrono_literals;

inline std::string SourceDir() {
    const char* d = std::getenv("KESTRA_SOURCE_DIR");
    return d ? d : ".";
}

// A blocking TCP client of 127.0.0.1 with a receive time limit.
class RawClient {
public:
    explicit RawClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = test_support::LoopbackAddress(port);
        timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool Connected() const { return connected_; }
    // Bytes read into buf, 0 when the server closed, -1 on time-out.
    ssize_t Read(void* buf, size_t n) { return ::recv(fd_, buf, n, 0); }
    // Everything the server says until it closes (or goes quiet).
    std::string ReadUntilClosed() {
        std::string told;
        char buf[256];
        for (ssize_t n; (n = Read(buf, sizeof buf)) > 0;) told.append(buf, static_cast<size_t>(n));
        return told;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class ServerProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        res_test::TempDir scratch;
        rules = new std::vector<uint8_t>(kit::BuildDataBin(kit::BuildRuleSet(world_test::SourceTables(), scratch.Path())));
        // A dedicated server plays the small map as a multiplayer one.
        kit::MapDescription source = kit::ReadMapSource(SourceDir() + "/data/maps/demo_small.json");
        source.playerSlots = 2;
        map = new std::vector<uint8_t>(kit::BuildMapFile(source));
    }
    static void TearDownTestSuite() {
        delete rules;
        delete map;
    }
    void SetUp() override {
        work.Write("world/data/data.bin", *rules);
        work.Write("data/scenario/demo_small.alm", *map);
        work.Write("passbase.txt", "ann\nopen\n");
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // One of our programs from the build, its output in the files named
    // under the scratch directory (and its input, when in is given); -1
    // when it could not be started.
    pid_t Spawn(const std::string& program, std::vector<std::string> args, const std::string& out,
                const std::string& err, const std::string& in = {}) {
        const char* bin = std::getenv("KESTRA_BINARY_DIR");
        args.insert(args.begin(), std::string(bin ? bin : ".") + "/bin/" + program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, (work / out).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (work / err).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!in.empty()) posix_spawn_file_actions_addopen(&files, 0, (work / in).c_str(), O_RDONLY, 0);
        pid_t child = -1;
        if (posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ) != 0) child = -1;
        posix_spawn_file_actions_destroy(&files);
        return child;
    }
    // The server runs in the scratch directory, where its files are.
    void Start(std::vector<std::string> args) {
        const std::string previous = std::filesystem::current_path();
        std::filesystem::current_path(work.Path());
        pid = Spawn("kestra-server", std::move(args), "out", "err", input);
        std::filesystem::current_path(previous);
        ASSERT_GT(pid, 0);
    }
    // Waits for the process to end: its exit status, -1 when it did not.
    int Wait(std::chrono::seconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    // The two ports it printed first; false when it did not get that far.
    bool Ports() {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            const std::string out = Out();
            if (std::sscanf(out.c_str(), "game port %hu\nstatus port %hu", &gamePort, &statusPort) == 2 &&
                out.find("Loaded map") != std::string::npos)
                return true;
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // The client count the status port answers (-1 without an answer).
    int StatusCount() {
        RawClient c(statusPort);
        uint8_t answer[8];
        size_t got = 0;
        while (c.Connected() && got < sizeof answer) {
            const ssize_t n = c.Read(answer + got, sizeof answer - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got != sizeof answer || std::memcmp(answer + 4, "K2ST", 4) != 0) return -1;
        return answer[0] | answer[1] << 8;
    }
    int StatusCountBecomes(int wanted) {
        int n = -1;
        for (int i = 0; i < 500 && (n = StatusCount()) != wanted; ++i) std::this_thread::sleep_for(10ms);
        return n;
    }
    pid_t StartBot(const std::string& name, std::vector<std::string> args) {
        const pid_t bot = Spawn("kestra-bot", std::move(args), name + ".out", name + ".err");
        EXPECT_GT(bot, 0);
        return bot;
    }
    static int WaitBot(pid_t bot, std::chrono::seconds limit = 60s) {
        if (bot <= 0) return -1;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(bot, &status, WNOHANG) == bot) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(20ms);
        }
        ::kill(bot, SIGKILL);
        ::waitpid(bot, nullptr, 0);
        return -1;
    }
    std::string Text(const std::string& file) const { return test_support::ReadFileText(work / file); }
    std::vector<std::string> BotArgs(const std::string& name, const std::string& script) {
        work.Write(name + ".script", script);
        return {"--port", std::to_string(gamePort), "--name", name, "--password", "pw-" + name,
                "--script", work / (name + ".script"), "--timeout-ms", "15000"};
    }
    std::string Out() const { return test_support::ReadFileText(work / "out"); }
    std::string Err() const { return test_support::ReadFileText(work / "err"); }
    // Whether the server's standard output holds the text within the limit.
    bool LogHasWithin(const std::string& text, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Out().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    static inline std::vector<uint8_t>* rules = nullptr;
    static inline std::vector<uint8_t>* map = nullptr;
    res_test::TempDir work;
    std::string input;  // a file of the work folder as the server's standard input
    pid_t pid = -1;
    uint16_t gamePort = 0, statusPort = 0;
};

}  // namespace server_process
