// kestra-server as a process on 127.0.0.1 with ephemeral ports: its
// status answer, its player limit, its refusals and its orderly end.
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
#include "tests/support/run_kdata.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string SourceDir() {
    const char* d = std::getenv("KESTRA_SOURCE_DIR");
    return d ? d : ".";
}

// A blocking TCP client of 127.0.0.1 with a receive time limit.
class RawClient {
public:
    explicit RawClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool Connected() const { return connected_; }
    // Bytes read into buf, 0 when the server closed, -1 on time-out.
    ssize_t Read(void* buf, size_t n) { return ::recv(fd_, buf, n, 0); }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class ServerProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        res_test::TempDir scratch;
        rules = new std::vector<uint8_t>(kit::BuildDataBin(kit::BuildRuleSet(world_test::SourceTables(), scratch.Path())));
        map = new std::vector<uint8_t>(kit::BuildMapFile(kit::ReadMapSource(SourceDir() + "/data/maps/demo_small.json")));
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

    void Start(std::vector<std::string> args) {
        const char* bin = std::getenv("KESTRA_BINARY_DIR");
        args.insert(args.begin(), std::string(bin ? bin : ".") + "/bin/kestra-server");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, (work / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (work / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string previous = std::filesystem::current_path();
        std::filesystem::current_path(work.Path());
        ASSERT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ), 0);
        std::filesystem::current_path(previous);
        posix_spawn_file_actions_destroy(&files);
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
    std::string Out() const { return test_support::ReadFileText(work / "out"); }
    std::string Err() const { return test_support::ReadFileText(work / "err"); }

    static inline std::vector<uint8_t>* rules = nullptr;
    static inline std::vector<uint8_t>* map = nullptr;
    res_test::TempDir work;
    pid_t pid = -1;
    uint16_t gamePort = 0, statusPort = 0;
};

TEST_F(ServerProcessTest, ServesUpToItsLimitAndEndsCleanlyOnSigterm) {
    work.Write("server.cfg", "[settings]\nmaxplayers=2\n[maps]\ndemo_small.alm\n");
    Start({"-cfg", "server.cfg", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0",
           "-internetserver", "k2.srv", "-trace"});
    ASSERT_TRUE(Ports()) << Out() << Err();
    EXPECT_NE(gamePort, 0);
    EXPECT_TRUE(std::filesystem::exists(work / "k2.srv"));
    EXPECT_EQ(StatusCount(), 0);

    RawClient first(gamePort), second(gamePort);
    ASSERT_TRUE(first.Connected() && second.Connected());
    EXPECT_EQ(StatusCountBecomes(2), 2);
    // One past the limit is let in by the system and closed by the server.
    RawClient third(gamePort);
    char byte;
    EXPECT_EQ(third.Read(&byte, 1), 0);
    EXPECT_EQ(StatusCount(), 2);

    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Err();
    EXPECT_NE(Out().find("Server closed"), std::string::npos) << Out();
    EXPECT_NE(Out().find("password(s) stored in clear"), std::string::npos);
    EXPECT_EQ(Out().find("open"), std::string::npos) << "a password reached the log";
    EXPECT_FALSE(std::filesystem::exists(work / "k2.srv"));
    EXPECT_NE(test_support::ReadFileText(work / "pkt.log").find("Cmd|Packets|Avg Size| Total Size |Comment"),
              std::string::npos);
}

TEST_F(ServerProcessTest, WithoutPasswordsOrAWritablePacketLogItWarnsAndRuns) {
    std::filesystem::create_directories(work / "pkt.log");
    std::filesystem::remove(work / "passbase.txt");
    Start({"-map", "demo_small.alm", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0",
           "-trace"});
    ASSERT_TRUE(Ports()) << Out() << Err();
    ::kill(pid, SIGINT);
    EXPECT_EQ(Wait(), 0) << Err();
    EXPECT_NE(Out().find("pkt.log: cannot be written"), std::string::npos) << Out();
    EXPECT_NE(Out().find("passbase.txt: missing: every TCP/IP join will be refused"), std::string::npos) << Out();
}

TEST_F(ServerProcessTest, RefusesWhatItCannotRunWithOneLineAndItsExitCode) {
    // A port in use: a listening socket of our own.
    const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string busyPort = std::to_string(ntohs(a.sin_port));

    work.Write("broken/scenario/broken.alm", std::string("no map here"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit;
        const char* says;
    };
    const Case cases[] = {
        {"no map", {"--port", "0", "--status-port", "0"}, 2, "no map"},
        {"missing map", {"-map", "nowhere.alm", "--data", "data", "--port", "0", "--status-port", "0"}, 1,
         "nowhere.alm"},
        {"damaged map", {"-map", "broken.alm", "--data", "broken", "--port", "0", "--status-port", "0"}, 1,
         "broken.alm"},
        {"port in use", {"-map", "demo_small.alm", "--data", "data", "-ip", "127.0.0.1", "--port", busyPort,
                         "--status-port", "0"}, 1, busyPort.c_str()},
        {"bad number", {"--port", "70000"}, 1, "--port"},
        {"missing data", {"-map", "demo_small.alm", "--data", "nothing-here"}, 1, "nothing-here"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Start(k.args);
        EXPECT_EQ(Wait(), k.exit);
        const std::string err = Err();
        EXPECT_NE(err.find(k.says), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    ::close(busy);

    // A configuration error is shown and the start goes on: here to the missing map.
    work.Write("bad.cfg", "[settings]\nmaxplayers=4\nwhat=ever\n");
    Start({"-cfg", "bad.cfg"});
    EXPECT_EQ(Wait(), 2);
    EXPECT_NE(Err().find("Error in bad.cfg. Line 3."), std::string::npos) << Err();
    EXPECT_NE(Err().find("no map"), std::string::npos) << Err();

    Start({"--help"});
    EXPECT_EQ(Wait(), 0);
    EXPECT_NE(Out().find("usage: kestra-server"), std::string::npos);
}

}  // namespace
