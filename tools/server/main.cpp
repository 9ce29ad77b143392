// kestra-server: the dedicated game server. It listens on TCP/IP (natively
// or as a session, as the configuration's protocol says), loads the
// map named on the command line or in the configuration's [maps] list, and
// runs the world at 16 ticks a second until SIGINT or SIGTERM.
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "resources/res_file.h"
#include "resources/static_data.h"
#include "server/game_server.h"
#include "server/host_services.h"
#include "server/operator_commands.h"
#include "server/password_list.h"
#include "server/segment_reports.h"
#include "server/server_config.h"
#include "server/server_log.h"
#include "server/server_loop.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

struct Options {
    std::string configFile;
    std::string map;
    std::string dataDir;
    std::string address = "0.0.0.0";
    long port = CLlDriver::kGamePort;
    bool portGiven = false;
    long statusPort = CLlDriver::kStatusPort;
    std::string statusFile;
    long serverId = 0;
    bool trace = false;
    long keepTicks = 0;  // 0: the standard keep
};

struct Refusal {
    int code;
    std::string what;
};

int Usage() {
    std::printf(
        "usage: kestra-server [-cfg FILE] [-map NAME] [--data DIR] [-ip ADDR] [--port N] [--status-port N]\n"
        "                     [-internetserver [NAME.srv]] [-serverid N] [-trace]\n"
        "  -cfg FILE         server configuration ([settings], [maps], [bannedips], [bannedplayers])\n"
        "  -map NAME         the map to run; without it the [maps] entry at the rotation index\n"
        "  --data DIR        the data set (its archives and map tree); default: ../share/kestra2 from\n"
        "                    the program's folder when installed, else the working directory\n"
        "  -ip ADDR          the local address to listen on (0.0.0.0: every one)\n"
        "  --port N          game port (16415); 0 takes a free one. The bound ports are printed first.\n"
        "                    With protocol=dplay_tcpip in the configuration: where sessions are found (16417)\n"
        "  --status-port N   status port (16671); 0 takes a free one\n"
        "  -internetserver   keep a status file (default kestra.srv): map title and player count\n"
        "  -serverid N       the id sent to every client in its hello\n"
        "  -trace            write the packet statistics to pkt.log at exit\n"
        "Passwords are read from passbase.txt in the working directory. SIGINT or SIGTERM ends the server.\n"
        "Standard input takes \"save NAME\" lines: the game is saved as saves/NAME.sav (network players cannot save).\n"
        "For tests: KESTRA_SERVER_KEEP_TICKS=N keeps a player who left N ticks for his return instead of 4800 (300 turns);\n"
        "  KESTRA_MAP_HOUR_TURNS=N makes an hour of a [maps] running time N turns instead of 57600.\n");
    return 0;
}

long Number(const std::string& option, const char* text, long low, long high) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high)
        throw Refusal{1, option + ": expected a number from " + std::to_string(low) + " to " + std::to_string(high) +
                             ", got \"" + text + "\""};
    return v;
}

Options Parse(int argc, char** argv, bool& help) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            help = true;
            return o;
        }
        if (a == "-trace") {
            o.trace = true;
            continue;
        }
        if (a == "-internetserver") {
            o.statusFile = (i + 1 < argc && argv[i + 1][0] != '-') ? argv[++i] : "kestra.srv";
            continue;
        }
        if (i + 1 >= argc) throw Refusal{1, a + ": unknown, or needs a value"};
        const char* v = argv[++i];
        if (a == "-cfg") o.configFile = v;
        else if (a == "-map") o.map = v;
        else if (a == "--data") o.dataDir = v;
        else if (a == "-ip") o.address = v;
        else if (a == "--port") o.port = Number(a, v, 0, 65535), o.portGiven = true;
        else if (a == "--status-port") o.statusPort = Number(a, v, 0, 65535);
        else if (a == "-serverid") o.serverId = Number(a, v, 0, 0x7FFFFFFF);
        else throw Refusal{1, a + ": unknown option"};
    }
    if (const char* keep = std::getenv("KESTRA_SERVER_KEEP_TICKS"); keep && *keep)
        o.keepTicks = Number("KESTRA_SERVER_KEEP_TICKS", keep, 1, 1000000);
    if (std::string error; !platform::InstallMapHourFromEnvironment(error)) throw Refusal{1, error};
    return o;
}

void PrintLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void SleepMs(uint32_t ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    ::nanosleep(&t, nullptr);
}

// The commands standard input takes, as "save NAME".
std::string Commands() {
    std::string text;
    for (const OperatorCommand& c : OperatorCommands())
        if (c.consoles & kStandardInput) text += (text.empty() ? "" : ", ") + std::string(c.word) + " " + c.arguments;
    return text;
}

// The operator's console: "save NAME" lines on standard input save the
// game into the saves folder. Read without waiting; at its end it is left.
class Console {
public:
    void Poll(GameServer& server) {
        if (done_) return;
        pollfd in{0, POLLIN, 0};
        while (!done_ && ::poll(&in, 1, 0) > 0) {
            if (in.revents & (POLLNVAL | POLLERR)) {
                done_ = true;
                break;
            }
            char buf[256];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                done_ = true;
                break;
            }
            pending_.append(buf, static_cast<size_t>(n));
            for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1))
                Run(server, pending_.substr(0, end));
            if (pending_.size() > 1024) pending_.clear();
        }
    }

private:
    static void Run(GameServer& server, std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t blank = line.find(' ');
        const OperatorCommand* command =
            blank == std::string::npos ? nullptr : FindOperatorCommand(line.substr(0, blank), kStandardInput);
        // Matched as typed: the words are lower case.
        if (command && line.compare(0, blank, command->word) != 0) command = nullptr;
        if (command && command->id == OperatorCommandId::kSave)
            server.SaveGameRequest(line.substr(blank + 1));
        else if (!line.empty())
            ServerLog("Console: \"" + line + "\" is not a command (" + Commands() + ")");
    }
    bool done_ = false;
    std::string pending_;
};

void StartTransport(const Options& o) {
    g_transport.SetOwner(&g_serverDriver);
    g_serverDriver.SetTransport(&g_transport);
    const int kind = ProviderKindForProtocol(g_serverSettings.protocol);
    if (kind == kProviderIpx)
        throw Refusal{1, "protocol dplay_ipx: IPX is not available (the Linux kernel no longer carries it); "
                         "use dplay_tcpip or wsock_tcpip"};
    if (!g_transport.SetProvider(kind))
        throw Refusal{1, "protocol: the transport of kind " + std::to_string(kind) + " is not available here"};
    // Sessions are found on their own port unless one is given.
    const long port = kind == kProviderDirectPlayTcp && !o.portGiven ? CLlDriver::kSessionPort : o.port;
    g_transport.SetPorts(static_cast<uint16_t>(port), static_cast<uint16_t>(o.statusPort));
    static ConnectionParams params{};
    std::snprintf(params.address, sizeof params.address, "%s", o.address.c_str());
    if (!g_transport.StartServer(g_serverSettings.maxplayers, "kestra-server", &params)) {
        uint32_t ip = 0;
        if (!platform::ParseDottedAddress(o.address, &ip))
            throw Refusal{1, o.address + ": not a dotted IPv4 address (the address to listen on is not looked up)"};
        throw Refusal{1, o.address + ": cannot listen on port " + std::to_string(port) + " or " +
                             std::to_string(o.statusPort) + (ip == platform::SocketAddress::kNone ? "" : " (in use?)")};
    }
    PrintLine("game port " + std::to_string(g_transport.BoundGamePort()));
    PrintLine("status port " + std::to_string(g_transport.BoundStatusPort()));
}

void WarnOfPasswords() {
    g_passwordList.SetFile("passbase.txt");
    if (g_passwordList.GetFile().empty()) {
        ServerLog("passbase.txt: missing: every TCP/IP join will be refused (no password can be checked)");
        return;
    }
    if (const int plain = g_passwordList.CountPlain())
        ServerLog("passbase.txt: " + std::to_string(plain) +
                  " password(s) stored in clear; store salted crypt(3) hashes instead");
}

int Run(int argc, char** argv) {
    bool help = false;
    const Options o = Parse(argc, argv, help);
    if (help) return Usage();

    SetServerRoleSource([] { return NetworkRole::kServer; });
    SetServerConsoleSink(PrintLine);
    // What the readers below the server warn of goes to the console and the
    // log file too (the transport's threads among them: the log takes a
    // line from any thread); stderr keeps the one line that says why the
    // server would not run.
    platform::SetLogSink([](platform::LogLevel, const std::string& text) { ServerLog(text); });
    if (!o.configFile.empty()) {
        const platform::PathKind kind = platform::Probe(platform::ResolvePath(o.configFile));
        if (kind == platform::PathKind::Directory)
            throw Refusal{1, o.configFile + ": a directory, not a configuration file"};
        std::vector<ConfigProblem> problems;
        if (ReadServerConfig(o.configFile, g_serverSettings, &problems) == -1)
            throw Refusal{1, o.configFile + ": " + (kind == platform::PathKind::None ? "no such file" : "cannot be read")};
        for (const ConfigProblem& p : problems)
            std::fprintf(stderr, "kestra-server: %s: line %d: %s; the line is skipped\n", o.configFile.c_str(), p.line,
                         p.what.c_str());
    }
    std::string map = o.map;
    if (map.empty()) {
        if (g_serverSettings.mapNames.empty())
            throw Refusal{1, "no map: give -map NAME or a [maps] section in the configuration"};
        if (g_serverSettings.mapIndex < 0 || g_serverSettings.mapIndex >= static_cast<int>(g_serverSettings.mapNames.size()))
            g_serverSettings.mapIndex = 0;
        map = g_serverSettings.mapNames[static_cast<size_t>(g_serverSettings.mapIndex)];
    }
    // An installed server reads the data installed with it.
    const std::string data = o.dataDir.empty() ? platform::InstalledDataDirectory() : o.dataDir;
    if (!data.empty()) {
        if (platform::Probe(data) != platform::PathKind::Directory)
            throw Refusal{1, data + ": no such data directory"};
        AddSearchDirectory(data.c_str());
        if (platform::Probe(data + "/tree") == platform::PathKind::Directory)
            AddSearchDirectory((data + "/tree").c_str());
    }

    HostServices services;
    ServerServices* previous = InstallServices(&services);
    ServerFields().repopDelayPercent = g_serverSettings.repopdelay;
    StartTransport(o);
    g_strServerList = o.statusFile;
    g_nServerId = static_cast<int32_t>(o.serverId);

    auto server = std::make_unique<GameServer>();
    server->mapLoader.warnOfOneSlot = true;
    if (o.keepTicks > 0) server->SetKeepTicks(static_cast<int>(o.keepTicks));
    int result = 0;
    const int init = server->Init(GameServer::kDedicated);
    // The dedicated server keeps every hero: a file a client sends is not
    // trusted to be the hero it played here.
    server->noHeroFiles = 0;
    if (init != 0) {
        // The rule tables are all the start can fail on.
        std::fprintf(stderr, "kestra-server: %s: %s\n", data.empty() ? "." : data.c_str(), g_staticData.LoadFailure().what());
        result = 1;
    } else if (WarnOfPasswords(), server->LoadMap(map) != 0) {
        std::fprintf(stderr, "kestra-server: %s: the map is missing or damaged: %s\n", map.c_str(),
                     server->mapLoader.GetError().c_str());
        result = 1;
    }

    if (result == 0) {
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        // A server in a shell's background must not be stopped by reading the
        // terminal: the read then fails and the console is left.
        ::signal(SIGTTIN, SIG_IGN);
        DedicatedServerLoop loop(*server, g_serverSettings);
        Console console;
        while (!g_stop) {
            console.Poll(*server);
            const uint32_t wait = loop.RunPass();
            if (loop.Rotations() > 0 && loop.LastRotationResult() != 0) {
                std::fprintf(stderr, "kestra-server: %s: the next map is missing or damaged\n",
                             server->mapName.c_str());
                result = 1;
                break;
            }
            g_serverDriver.Pump();
            SleepMs(std::min<uint32_t>(wait, 10));
        }
    }
    server->Shutdown();
    g_serverDriver.Pump();
    g_transport.ShutdownProvider();
    g_serverDriver.SetTransport(nullptr);
    if (o.trace) {
        try {
            g_serverDriver.WritePacketLog("pkt.log");
        } catch (const CFileException& e) {
            ServerLog(std::string("pkt.log: cannot be written: ") + e.what());
        }
    }
    server.reset();
    InstallServices(previous);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const Refusal& r) {
        std::fprintf(stderr, "kestra-server: %s\n", r.what.c_str());
        return r.code;
    }
}
