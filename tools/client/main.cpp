// kestra-client: joins a game server over TCP/IP as a network client, enters
// with a new hero of the default values (or the one it had) and shows the
// mission screen, in a window or headless with frames written as PNG
// pictures, so a person can watch the computer sides play.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/objects/level_map.h"
#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/object_registry.h"
#include "media/picture.h"
#include "media/projectile_registry.h"
#include "media/structure_registry.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/exceptions.h"
#include "platform/fs.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/video.h"
#include "resources/registry.h"
#include "resources/res_file.h"
#include "resources/text_table.h"
#include "shell/frame_capture.h"
#include "shell/startup.h"
#include "ui/toolkit/ui_host.h"

namespace {

// Runs a whole client session in one thread: Run parses the options, loads the data, starts the
// video, joins through Enter and then loops until a signal, a closed window, the time limit or the
// end of the connection. The loop has two clocks: each segment from the server moves the game on
// by one tick, while local time decides when a frame is drawn. The view holds the game's state,
// and the dumps, counts and frame records are read from it before it is destroyed. Problems that
// prevent a start or a join travel as a Refusal up to main.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
// Whole-number division makes this 62 ms, not 62.5. It paces the drawing and the scripted mouse;
// the game's own ticks follow the server's segments.
constexpr uint32_t kTickMs = 1000 / 16;

// Set by the signal handler and also by the main loop when the server ends the game. The waits in
// Enter test it too, so SIGINT works before the mission is entered. An atomic flag is all the
// handler touches, as little else may be used inside one.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

struct Options {
    std::string host = "127.0.0.1";
    long port = CLlDriver::kGamePort;
    std::string name = "watcher";
    std::string password;
    std::string dataDir;
    long seconds = 0;
    std::string framesDir;
    long every = 16;
    std::vector<std::string> chat;
    std::string dumpFile;
    bool stdinInput = false;
};

// Thrown for a problem that ends the program with a message. main prints it and returns 1. Code
// that throws one while the video is running relies on Run to release the video on the way out.
struct Refusal {
    std::string what;
};

int Usage() {
    std::printf(
        "usage: kestra-client [--host ADDR] [--port N] [--name NAME] [--password TEXT] [--data DIR]\n"
        "                     [--seconds N] [--frames DIR [--every N]] [--chat TEXT]... [--dump FILE] [--stdin]\n"
        "  --host ADDR       the server (127.0.0.1)\n"
        "  --port N          its game port (16415)\n"
        "  --name NAME       the player name, also the password list's name (watcher)\n"
        "  --password TEXT   the password sent when joining\n"
        "  --data DIR        the data set (archives and map tree); default: ../share/kestra2 from\n"
        "                    the program's folder when installed, else the working directory\n"
        "  --seconds N       leave the game after N seconds (0: until SIGINT)\n"
        "  --frames DIR      headless: write presented frames as DIR/frame-NNNNN.png, each with its\n"
        "                    records in frame-NNNNN.txt (scroll, pointer cell, drawn unit bodies, selection)\n"
        "  --every N         with --frames: every Nth frame (16, one a second)\n"
        "  --chat TEXT       a chat line sent after entry; may be repeated\n"
        "  --dump FILE       write the objects held at entry and at the end (kind, id, tile) to FILE\n"
        "  --stdin           headless: take the mouse from standard input, a line a step:\n"
        "                    move X Y | click X Y | right X Y (screen pixels)\n"
        "It joins, makes a new hero of the default values (or takes back the one it has) and enters the\n"
        "mission the server names.\n"
        "Keys: arrows scroll; the right button drags the view. SIGINT or closing the window leaves.\n");
    return 0;
}

// Unlike a parser that returns a flag, this one throws, so Parse can assign the result directly.
// Text with a rest ("80a"), empty text and values outside low to high are refused; strtol clamps a
// huge number, which the range test then catches for the limits used here.
long Number(const std::string& option, const char* text, long low, long high) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high)
        throw Refusal{option + ": expected a number from " + std::to_string(low) + " to " + std::to_string(high) +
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
        // Tested before the check for a following word, because it takes no value and may stand
        // last.
        if (a == "--stdin") {
            o.stdinInput = true;
            continue;
        }
        if (i + 1 >= argc) throw Refusal{a + ": unknown, or needs a value"};
        const char* v = argv[++i];
        if (a == "--host") o.host = v;
        else if (a == "--port") o.port = Number(a, v, 1, 65535);
        else if (a == "--name") o.name = v;
        else if (a == "--password") o.password = v;
        else if (a == "--data") o.dataDir = v;
        else if (a == "--seconds") o.seconds = Number(a, v, 0, 86400);
        else if (a == "--frames") o.framesDir = v;
        else if (a == "--every") o.every = Number(a, v, 1, 100000);
        else if (a == "--chat") o.chat.push_back(v);
        else if (a == "--dump") o.dumpFile = v;
        else throw Refusal{a + ": unknown option"};
    }
    // Checked after the loop, so it covers the default as well and, for a repeated --name, the one
    // that counts, the last.
    if (o.name.empty() || o.name.size() > 31) throw Refusal{"--name: 1 to 31 characters"};
    return o;
}

// nanosleep wants seconds and nanoseconds apart: 2 ms become 0 s and 2,000,000 ns. A signal may
// cut the sleep short, which does no harm here, since the callers sleep in loops that test their
// conditions again.
void SleepMs(uint32_t ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    ::nanosleep(&t, nullptr);
}

// A line of "patch\patch.txt", or the plain words when the table is absent.
std::string PatchLine(int n, const char* fallback) {
    const char* line = g_patchText.IsLoaded() ? g_patchText.GetLine(n) : "";
    // A line that is null or empty counts as missing too, so a message never ends in nothing after
    // its colon.
    return line && *line ? std::string(line) : std::string(fallback);
}

std::string FileProblem(const CFileException& e) {
    return (e.m_strFileName.empty() ? std::string("data") : e.m_strFileName) + ": " +
           CFileException::CauseText(e.m_cause);
}

// The order matters: the search directories are added first, so that the archives and tables can
// be found in them. With neither --data nor an installed data directory none is added, and the
// files are looked for from the working directory.
void LoadData(const Options& o) {
    // An installed client reads the data installed with it.
    const std::string data = o.dataDir.empty() ? platform::InstalledDataDirectory() : o.dataDir;
    if (!data.empty()) {
        if (platform::Probe(data) != platform::PathKind::Directory) throw Refusal{data + ": no such data directory"};
        AddSearchDirectory(data.c_str());
        if (platform::Probe(data + "/tree") == platform::PathKind::Directory)
            AddSearchDirectory((data + "/tree").c_str());
    }
    // A data set may hold its files in a tree instead of the archives.
    for (const char* archive : {"graphics", "main", "patch", "world", "sfx"}) {
        // A failed mount is passed over for each archive by itself. Whether the data is good
        // enough shows just below, where LoadStartupTables must succeed or the program stops.
        try {
            MountArchive(archive);
        } catch (const CFileException&) {
        }
    }
    try {
        shell::LoadStartupTables();
    } catch (const CFileException& e) {
        throw Refusal{FileProblem(e)};
    }
    // The sprite registries of the mission (the unit kinds come with the
    // media). A missing one leaves its kinds out, each logged when named.
    for (void (*load)() : {LoadObjectRegistry, LoadStructureRegistry, LoadProjectileRegistry}) {
        try {
            load();
        } catch (const CFileException&) {
        } catch (const CRegException&) {
        }
    }
}

// The map the server names, with its objects; a watcher is shown all of it.
bool LoadMap(const std::string& name, CGameView& view) {
    std::string error;
    std::unique_ptr<CLevelMap> map = CLevelMap::LoadFromPath(("Scenario\\" + name).c_str(), &view, 2, &error);
    // The second attempt reuses error, so the warning tells about the plain name and not about the
    // Scenario path.
    if (!map) map = CLevelMap::LoadFromPath(name.c_str(), &view, 2, &error);
    if (!map) {
        platform::LogWarning("kestra-client: " + name + ": " + (error.empty() ? "the map is missing or damaged" : error));
        return false;
    }
    map->ComputeLight(1, 1, 0, 0);
    for (uint16_t& t : map->tiles) t |= 0xc000;
    LoadTerrainTiles(static_cast<uint32_t>(map->terrainSetMask ? map->terrainSetMask : kMapTerrainMask));
    // Ownership passes from the unique_ptr to the view here. Everything that needs map, such as
    // the tile bits and the terrain mask, has to come before this line, because map is null
    // afterwards.
    view.SetLevelMap(map.release());
    view.wholeMapSight = 1;
    // Centres the view once it has its map, since the sums use the view's mapWidth and mapHeight.
    // A map 100 tiles wide seen through 28 tiles starts at (100 - 28) / 2 = 36. A map smaller than
    // the view would give a negative start, which max raises to the lowest scroll allowed.
    view.scrollX = std::max(view.MinScrollX(), (view.mapWidth - view.viewTilesW) / 2);
    view.scrollY = std::max(view.MinScrollY(), (view.mapHeight - view.viewTilesH) / 2);
    view.ScrollX(0);
    view.ScrollY(0);
    view.fullRedraw = 1;
    return true;
}

void WriteFrame(const std::string& path) {
    std::string error;
    if (!shell::SavePresentedFrame(path, error)) platform::LogWarning("kestra-client: " + error);
}

// Connects, answers the password, waits for the hello, joins.
void Enter(const Options& o, CGameView& view, CRootWindow& window) {
    const std::string where = o.host + ":" + std::to_string(o.port);
    window.SetNetworkRole(IUiMainWindow::kRoleClient);
    g_clientDriver.SetTransport(&g_transport);
    g_transport.SetOwner(&g_clientDriver);
    if (!g_transport.SetProvider(kProviderTcp)) throw Refusal{where + ": TCP/IP is not available"};
    g_transport.SetPorts(static_cast<uint16_t>(o.port), 0);
    // Static, so the pointer given to the transport stays valid after this function has returned.
    static ConnectionParams params{};
    std::snprintf(params.address, sizeof params.address, "%s", "0.0.0.0");
    if (!g_transport.PrepareForConnect(o.host.c_str(), &params) || !g_transport.Connect(o.name.c_str(), nullptr))
        throw Refusal{where + ": " + PatchLine(3, "cannot connect to the server")};
    g_clientDriver.Pump();
    view.SendPassword(o.name.c_str(), o.password.c_str());
    view.serverHello = 0;
    // Cleared before the first dispatch below, which is where the hello can be taken in. Clearing
    // it later could wipe out a hello that had already come and leave the loop waiting for its
    // timeout.
    view.helloReceived = false;
    const uint32_t start = platform::TimeMs();
    while (!view.helloReceived) {
        if (window.PumpOneMessage() == platform::PumpResult::Quit || g_stop) throw Refusal{where + ": left before the server answered"};
        g_clientDriver.Pump();
        // The connection and the clock are looked at only when no segment is waiting. What the
        // server sent just before it closed is therefore still read, and a refusal in it is
        // reported as such and not as a lost connection.
        if (view.PendingClientSegments() == 0) {
            if (!g_clientDriver.IsConnected()) throw Refusal{where + ": " + PatchLine(1, "the server closed the connection")};
            if (platform::TimeMs() - start > 15000) throw Refusal{where + ": " + PatchLine(0, "no answer in 15 seconds")};
            SleepMs(5);
        } else if (view.DispatchServerMessages(GM_ReportNewSegment), g_sessionError != 0) {
            throw Refusal{where + ": " + PatchLine(1, "the server refused the connection")};
        }
    }
    g_joinProfile.name = o.name;
    // Join waits inside itself, so this hook keeps the network going meanwhile; the 2 ms sleep
    // stops the wait from using a whole processor. It is removed again once the join has
    // succeeded.
    view.joinWaitHook = [] {
        g_clientDriver.Pump();
        SleepMs(2);
    };
    if (!view.Join()) {
        // The low byte of the code picks the text: up to 10 it is a line of the main table from
        // 192 on, above that the line of that number in the patch table. Code 4104 is 0x1008, so n
        // is 8 and the line is 200. The message shows the full code as well, since several codes
        // share a low byte.
        const uint32_t n = g_sessionError & 255;
        const char* line = n <= 10 ? (g_mainText.IsLoaded() ? g_mainText.GetLine(192 + static_cast<int>(n)) : "")
                                   : (g_patchText.IsLoaded() ? g_patchText.GetLine(static_cast<int>(n)) : "");
        throw Refusal{where + ": the join failed (code " + std::to_string(g_sessionError) + ")" +
                      (line && *line ? std::string(": ") + line : std::string())};
    }
    view.joinWaitHook = nullptr;

    // A new hero of the default values, then the mission entry.
    view.SendHeroSettings({25, 25, 25, 25, 1, 0, 0, 0});
    const uint32_t asked = platform::TimeMs();
    // Whether the server makes a new hero or gives back an old one, the sign is the same: ownHero
    // is set. The 15 seconds count from the request and not from the start of the connection.
    while (!view.ownHero) {
        if (window.PumpOneMessage() == platform::PumpResult::Quit || g_stop) throw Refusal{where + ": left before the hero came"};
        g_clientDriver.Pump();
        if (view.PendingClientSegments() == 0) {
            if (!g_clientDriver.IsConnected()) throw Refusal{where + ": " + PatchLine(1, "the server closed the connection")};
            if (platform::TimeMs() - asked > 15000) {
                // Recorded in the shared error state too, so that it agrees with the code in the
                // message.
                g_sessionError = 4104;
                throw Refusal{where + ": no hero from the server in 15 seconds (code 4104)"};
            }
            SleepMs(5);
        } else if (!view.DispatchServerMessages(GM_ReportNewSegment) || g_sessionError != 0) {
            throw Refusal{where + ": the server ended the game (code " + std::to_string(g_sessionError) + ")"};
        }
    }
    view.SendEnterMission(0);
}

// Own units and all units in view, and how many of them moved since `start`.
struct UnitCount {
    size_t all = 0, own = 0, moved = 0;
};
// A unit counts as moved when its position differs at all from the one in start, even within its
// tile. One that is missing from start is left out of moved, and so is one that walked and came
// back to the exact spot. With an empty start, moved is 0.
UnitCount CountUnits(const CGameView& view, const std::map<uint16_t, std::pair<int32_t, int32_t>>& start) {
    UnitCount n;
    for (const auto& [id, object] : view.objects) {
        if (!object->IsKindOf(RUNTIME_CLASS(CUnit))) continue;
        ++n.all;
        // The test for ownPlayer keeps objects without an owner from being counted as own while
        // the player is not yet known, when both pointers would be null.
        if (view.ownPlayer && object->owner == view.ownPlayer) ++n.own;
        const auto it = start.find(id);
        if (it != start.end() && it->second != std::make_pair(object->x, object->y)) ++n.moved;
    }
    return n;
}

size_t KnownPlayers(const CGameView& view) {
    size_t n = 0;
    // Slot 0 is left out of the count; of the others, those that hold a player add one each.
    for (size_t i = 1; i < view.players.size(); ++i) n += view.players[i] != nullptr;
    return n;
}

void SendChat(const std::string& text) {
    // g_textMessage is shared by the whole program, so each field is set anew; a target or value
    // left from an earlier message would otherwise go out with the chat line.
    g_textMessage.command = CM_Chat;
    g_textMessage.target = 0;
    g_textMessage.value = 0;
    g_textMessage.SetText(text);
    g_clientDriver.Send(g_textMessage);
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every object the view holds: kind, id, picture and tile.
std::string DumpObjects(const CGameView& view) {
    std::ostringstream out;
    if (view.ownHero) out << "hero " << view.ownHero->id << "\n";
    for (const auto& [id, object] : view.objects) {
        const char* kind = object->IsKindOf(RUNTIME_CLASS(CUnit))                         ? "unit"
                           : dynamic_cast<const CStructure*>(object) != nullptr ? "structure"
                                                                                : "object";
        // Positions are in 256ths of a tile, so the division gives the tile: x = 2688 is 10 * 256
        // + 128, the middle of tile 10.
        out << kind << " " << id << " " << object->picture << " " << object->x / 256 << " " << object->y / 256
            << "\n";
    }
    return out.str();
}

// What a frame showed: the scroll, the cell under the pointer, the own
// hero, the selection box of every object drawn, the units whose bodies
// were drawn, and the selection.
std::string FrameRecords(const CGameView& view) {
    std::ostringstream out;
    out << "scroll " << view.scrollX << " " << view.scrollY << "\n";
    out << "pointer " << g_mousePointer.GetX() << " " << g_mousePointer.GetY() << " cell " << view.cursorCellX << " "
        << view.cursorCellY << "\n";
    if (view.ownHero) out << "hero " << view.ownHero->id << "\n";
    // hitRects and hitIds run side by side, and just the first hitCount entries belong to this
    // frame. Whatever is not found as a unit is written as a structure.
    for (int32_t i = 0; i < view.hitCount; ++i) {
        const CRect& r = view.hitRects[size_t(i)];
        const auto it = view.objects.find(view.hitIds[size_t(i)]);
        const bool unit = it != view.objects.end() && it->second->IsKindOf(RUNTIME_CLASS(CUnit));
        out << "box " << view.hitIds[size_t(i)] << (unit ? " unit " : " structure ") << r.left << " " << r.top << " " << r.right << " " << r.bottom
            << "\n";
    }
    // Copied because the view is const and the list needs sorting. unique removes only neighbours
    // that are equal, so the sort has to come first: 7, 3, 7 becomes 3, 7, 7 and then 3, 7.
    std::vector<uint16_t> drawn = view.drawnBodies;
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    for (uint16_t id : drawn) out << "drawn " << id << "\n";
    for (const auto& [id, object] : view.objects)
        if (object->selected) out << "selected " << id << "\n";
    return out.str();
}

// The mouse of a headless run, from standard input: each line becomes the
// steps a hand makes (a move, then the press and the release).
class MouseScript {
public:
    // Takes whatever is there and returns at once, which needs standard input set to non-blocking,
    // as Run does; otherwise read would hold up the whole main loop. A line cut in two waits in
    // pending_: after "click 100 200\nmo" the click is parsed and "mo" is kept for the next call.
    // Text without a newline behind it is not run.
    void Read() {
        char buf[512];
        ssize_t n;
        while ((n = ::read(0, buf, sizeof buf)) > 0) pending_.append(buf, size_t(n));
        size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            Parse(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
    }
    // Hands over at most one action a call and is called once a drawing tick. A click is three
    // actions and so takes three ticks, about 186 ms.
    void Step(platform::InputQueue& input) {
        if (steps_.empty()) return;
        const Action a = steps_.front();
        steps_.pop_front();
        if (a.kind == 'm') input.Move(a.x, a.y);
        else if (a.kind == 'p') input.Press(a.button);
        else input.Release(a.button);
    }

private:
    struct Action {
        char kind;
        int32_t x, y;
        uint32_t button;
    };
    void Parse(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        int32_t x = 0, y = 0;
        // A bad line is logged and dropped, and the lines after it still run. The coordinates must
        // lie on the screen, from 0 to 1023 and 0 to 767. Words after the two numbers are not
        // looked at.
        if (!(in >> verb >> x >> y) || x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight ||
            (verb != "move" && verb != "click" && verb != "right")) {
            platform::LogWarning("kestra-client: standard input: \"" + line +
                                 "\" skipped (move X Y, click X Y or right X Y within the screen)");
            return;
        }
        steps_.push_back({'m', x, y, 0});
        if (verb == "move") return;
        const uint32_t button = verb == "click" ? platform::MK_LBUTTON : platform::MK_RBUTTON;
        steps_.push_back({'p', x, y, button});
        steps_.push_back({'r', x, y, button});
    }
    std::string pending_;
    std::deque<Action> steps_;
};

// Sets things up in the order of what they need: options, data, video, media, window and view,
// then the network. Returns 0 for a normal end and 1 when the connection was lost; a Refusal
// leaves it as an exception, after whatever was started by then has been released.
int Run(int argc, char** argv) {
    bool help = false;
    const Options o = Parse(argc, argv, help);
    if (help) return Usage();
    platform::SetLogSink([](platform::LogLevel, const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    // Asking for frames means headless even with a display present; without that option, headless
    // is chosen when neither display variable is set.
    const bool headless = !o.framesDir.empty() || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"));
    // Checked before the data is loaded and the server is contacted, so a wrong folder fails at
    // once.
    if (!o.framesDir.empty() && platform::Probe(o.framesDir) != platform::PathKind::Directory)
        throw Refusal{o.framesDir + ": no such directory"};
    if (o.stdinInput && !headless) throw Refusal{"--stdin: only headless (with --frames or without a display)"};
    LoadData(o);

    platform::SelectVideoBackend(headless ? platform::VideoBackend::Headless : platform::VideoBackend::Automatic);
    SetScreenSize(kScreenWidth, kScreenHeight);
    if (InitVideo() != 1) throw Refusal{"video: cannot start"};
    g_appActive = true;
    try {
        // The cursors too: the pointer follows the mouse only with a picture.
        shell::InitMedia();
    } catch (const CFileException& e) {
        // The video must be released by hand here, as the catch that cleans up after a Refusal
        // belongs to a later try block and does not cover this one.
        ReleaseVideo();
        throw Refusal{FileProblem(e)};
    } catch (const CRegException& e) {
        ReleaseVideo();
        throw Refusal{e.what()};
    }
    // Null when the video device is not the headless one; the main loop tests it before it plays
    // the scripted mouse.
    auto* script = dynamic_cast<platform::HeadlessVideoDevice*>(g_directDraw.get());
    MouseScript mouse;
    if (o.stdinInput) ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);

    CRootWindow window;
    window.SetScreenFlags(1);
    SetUiMainWindow(&window);
    window.SetInputDevice(g_directDraw.get());
    // The view leaves 160 pixels of the screen's width free, so it is 864 wide. The window gets a
    // plain pointer and the unique_ptr stays the owner.
    auto view = std::make_unique<CGameView>(0, 0, kScreenWidth - 160, kScreenHeight);
    window.SetRoot(view.get());
    // The server names the map once the join is answered; the join clears
    // the objects, so a map loaded before it would come back without them.
    view->mapLoadHook = [&](const std::string& name) { LoadMap(name, *view); };

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // Installed before Enter, so SIGINT or SIGTERM during the connection is noticed by its waits
    // and ends in an orderly way out.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    int result = 0;
    // Where each unit stood at entry, to tell a watcher that the game runs.
    std::map<uint16_t, std::pair<int32_t, int32_t>> entry;
    std::string entryDump;
    try {
        Enter(o, *view, window);
        std::printf("joined %s:%ld as %s\n", o.host.c_str(), o.port, o.name.c_str());
        std::fflush(stdout);
        for (const std::string& line : o.chat) SendChat(line);
        bool counted = false, pointerMoved = false;
        const uint32_t start = platform::TimeMs();
        uint32_t nextTick = start;
        long frame = 0;
        while (!g_stop) {
            // A limit of 0 means none. The largest one allowed, 86400 seconds, makes 86,400,000
            // ms, which fits in 32 bits.
            if (o.seconds > 0 && platform::TimeMs() - start >= static_cast<uint32_t>(o.seconds) * 1000u) break;
            if (!window.PumpAll()) break;
            g_clientDriver.Pump();
            if (!g_clientDriver.IsConnected()) {
                std::fprintf(stderr, "kestra-client: %s:%ld: %s\n", o.host.c_str(), o.port,
                             PatchLine(1, "the connection was lost").c_str());
                result = 1;
                break;
            }
            // One tick for each segment the server ended, so the units move in
            // step with the server's turns however late the segments arrive.
            while (!g_stop && view->PendingClientSegments() > 0) {
                if (!view->DispatchServerMessages(GM_ReportNewSegment) || g_sessionError != 0) g_stop = true;
                view->OnMessage(platform::UM_TICK, 0, 0);
            }
            // Entered: the map the server named is loaded and the hero stands on it.
            if (!counted && view->ownPlayer && view->levelMap && view->ownHero &&
                !(view->ownHero->pictureFlags & kPicHidden)) {
                // The positions are taken anew on each pass until at least one own unit is among
                // them. The final count of moved units therefore compares with the moment the
                // "entered" line was printed, not with a half-filled view.
                for (const auto& [id, object] : view->objects) entry[id] = {object->x, object->y};
                counted = CountUnits(*view, entry).own > 0;
                if (counted) {
                    std::printf("entered: %zu players, %zu units, %zu own\n", KnownPlayers(*view),
                                CountUnits(*view, entry).all, CountUnits(*view, entry).own);
                    std::fflush(stdout);
                    entryDump = DumpObjects(*view);
                }
            }
            if (o.stdinInput) mouse.Read();
            g_mousePointer.Update();
            if (platform::TimeMs() >= nextTick) {
                // Added to the old value and not to the present time, so the pace holds after a
                // delay. With nextTick at 62 and the clock at 200, the next three passes each draw
                // one frame, and nextTick ends at 248.
                nextTick += kTickMs;
                // One step a tick, so the pointer has followed a move before the press.
                if (script) mouse.Step(script->Script());
                // The edges scroll a tile a tick, once the pointer has been moved.
                const int px = g_mousePointer.GetX(), py = g_mousePointer.GetY();
                // Until the mouse has moved the pointer reads 0, 0, which is also the top left
                // edge; without this the view would scroll into that corner by itself.
                pointerMoved = pointerMoved || px != 0 || py != 0;
                if (!headless && pointerMoved) {
                    if (px <= 0) view->ScrollX(-1);
                    else if (px >= kScreenWidth - 2) view->ScrollX(1);
                    if (py <= 0) view->ScrollY(-1);
                    else if (py >= kScreenHeight - 2) view->ScrollY(1);
                }
                view->OnMessage(platform::UM_FRAME, 0, 0);
                // Comes after UM_FRAME, so the picture and its records describe the same frame.
                // The first frame is number 0 and is written; with every at 16, frame 32 becomes
                // frame-00002.
                if (!o.framesDir.empty() && frame % o.every == 0) {
                    char name[32];
                    std::snprintf(name, sizeof name, "/frame-%05ld.png", frame / o.every);
                    WriteFrame(o.framesDir + name);
                    std::snprintf(name, sizeof name, "/frame-%05ld.txt", frame / o.every);
                    WriteText(o.framesDir + name, FrameRecords(*view));
                }
                ++frame;
            }
            SleepMs(2);
        }
    } catch (const Refusal&) {
        g_transport.Disconnect();
        view.reset();
        SetUiMainWindow(nullptr);
        ReleaseVideo();
        throw;
    }
    // Has to come before view.reset() below, as do the counts. If the mission was never entered,
    // entryDump is empty and "left" follows "entered" directly.
    if (!o.dumpFile.empty()) WriteText(o.dumpFile, "entered\n" + entryDump + "left\n" + DumpObjects(*view));
    const UnitCount last = CountUnits(*view, entry);
    std::printf("left: %zu players, %zu units, %zu own, %zu moved since entry\n", KnownPlayers(*view), last.all,
                last.own, last.moved);
    // The view goes first, before the tiles, registries and media it draws with, and the video is
    // released after those. A new resource belongs in this list after whatever uses it.
    g_transport.Disconnect();
    g_clientDriver.Pump();
    view.reset();
    SetUiMainWindow(nullptr);
    FreeTerrainTiles();
    FreeProjectileRegistry();
    FreeStructureRegistry();
    FreeObjectRegistry();
    shell::FreeMedia();
    ReleaseVideo();
    shell::FreeStartupTables();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const Refusal& r) {
        std::fprintf(stderr, "kestra-client: %s\n", r.what.c_str());
        return 1;
    }
}
