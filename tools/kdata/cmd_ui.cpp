// kdata ui: one screen of the game's interface, built from the demo data
// through the game's own classes and a made-up client state, shown in a
// window (real mouse and keys) or written as a PNG; `all` writes every
// registered screen.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/text_table.h"
#include "tools/kdata/commands.h"
#include "tools/kdata/screen_video.h"
#include "tools/kdata/ui_screens.h"
#include "tools/kit/picture_writer.h"
#include "ui/screens/chat_window.h"
#include "ui/screens/screen_client.h"
#include "ui/screens/screen_gallery.h"
#include "ui/toolkit/client_state.h"
#include "ui/toolkit/dialog_host.h"
#include "ui/toolkit/mission_text.h"

namespace kdata {

namespace {

// A local static is built on first use. Registrars in other files may run before this file's own
// globals are initialised, and a plain global vector might not exist yet.
std::vector<UiScreen>& Table() {
    static std::vector<UiScreen> screens;
    return screens;
}

}  // namespace

UiScreenRegistrar::UiScreenRegistrar(const UiScreen& screen) { Table().push_back(screen); }

// Screens stand in order of registration, which is also the order `all` draws them in. Between
// source files that order is not fixed.
const std::vector<UiScreen>& UiScreens() { return Table(); }

namespace {

// A hero (a woman, a mage), three quests on a 64 x 64 map, a few units.
class DemoClientState final : public IUiClientState {
public:
    int32_t HeroPictureFlags() const override { return kPictureFemale | kPictureMage; }
    bool HasUnitOfType(int32_t type) const override { return type == 31 || type == 40 || type == 12; }
    int32_t PictureFlagsOfType(int32_t) override { return kPictureFemale | kPictureMage; }
    int QuestCount() const override { return 3; }
    // The index is not checked, so callers must stay within 0 to QuestCount() - 1. The 100 and 200
    // in the rows are the two ids FindObject knows.
    UiQuestInfo Quest(int i) const override {
        static const UiQuestInfo quests[3] = {{1, 1, 0, 100, 200, 0}, {2, 6, 1, 0, 200, 3000}, {3, 2, 2, 0x0203, 0, 5}};
        return quests[i];
    }
    // The comma expression fills out and then yields true; for an unknown id out is left
    // untouched.
    bool FindObject(uint32_t id, UiObjectInfo& out) const override {
        if (id == 100) return out = {3, 2, 12, 12}, true;
        if (id == 200) return out = {2, 1, 50, 40}, true;
        return false;
    }
    int32_t MapWidth() const override { return 64; }
    int32_t MapHeight() const override { return 64; }
    // Quest 2 counts as hovered wherever the mouse is, so a PNG made without a mouse gets the same
    // answer.
    bool IsHoveredQuest(int32_t id) const override { return id == 2; }
    void SetViewDirty() override {}
    CVisualObject* GameViewObject() override { return nullptr; }
};

// Stands in for the running game: questions get fixed answers, and orders a screen sends are
// printed to stdout, where they can be checked.
class DemoScreenClient final : public IScreenClient {
public:
    // Makes a new picture on every call and keeps no pointer to it, so the caller receives the
    // only one. The type varies the colours: type 3 gives a background red of 60 + 3 * 20 = 120
    // and a shoulder green of 60 + 3 * 30 = 150.
    CBmp64k* GetInfoPicture(int32_t type) override {
        // A drawn bust: background, head, shoulders (rows bottom-up).
        auto* p = new CBmp64k(88, 108);
        auto* px = reinterpret_cast<uint16_t*>(p->GetBits());
        for (int y = 0; y < 108; ++y)
            for (int x = 0; x < 88; ++x) {
                // Row 0 of the buffer is the bottom of the picture, so y = 0 becomes top = 107 and
                // the shapes below can be given from the top down.
                const int top = 107 - y;
                uint16_t c = g_pixelFormat.Pack(60 + type % 8 * 20, 90, 120);
                // The head is a disc of radius 20 around column 44, row 36. The shoulders fill
                // columns 15 to 73 from row 63 down, and as the disc ends at row 55 the two never
                // overlap.
                if ((x - 44) * (x - 44) + (top - 36) * (top - 36) < 400) c = g_pixelFormat.Pack(220, 180, 140);
                if (top > 62 && x > 14 && x < 74) c = g_pixelFormat.Pack(120, 60 + type % 5 * 30, 60);
                px[y * 88 + x] = c;
            }
        return p;
    }
    std::vector<ScreenPlayer> Players() const override { return {{"", 0}, {"Alric", 0}, {"alba", 0}}; }
    void SendChatTo(const std::string& text, uint32_t extra, int32_t player) override {
        std::printf("chat: \"%s\" extra %u player %d\n", text.c_str(), extra, player);
    }
    int32_t OpenBarsHeight() const override { return 90; }
    int32_t ViewBottom() const override { return g_screenRect.bottom; }
    bool OwnHeroTile(int32_t& x, int32_t& y) const override { return x = 10, y = 3, true; }
    void LowerOwnMoney(int32_t amount) override { std::printf("money: -%d\n", amount); }
    void SendItemOrder35(uint32_t amount, uint32_t position) override {
        std::printf("drop: %u gold at %u\n", amount, position);
    }
    void FadeToTrack(int32_t track) override { std::printf("music: track %d\n", track); }
};

class UiRoot final : public CVisualObject {
public:
    UiRoot(int w, int h) : CVisualObject(0, 0, 0, w, h, nullptr) {}
    void DrawBackground(const CRect& r) override { FillRect(r.left, r.top, r.right, r.bottom, g_pixelFormat.Pack(28, 34, 44)); }
    // The lock spans the whole pass, and the background goes first because it would cover anything
    // drawn before it. Presenting is left to DrawAll, after the unlock.
    void Draw() override {
        LockBackBuffer();
        DrawBackground(m_rect);
        CVisualObject::Draw();
        UnlockBackBuffer();
    }
};

// An empty png means no picture is written, and seconds = 0 means the window has no time limit.
struct Options {
    std::string outDir, screen;
    Args screenArgs;
    bool window = false;
    std::string png;
    int seconds = 0;
    int width = 640, height = 480;
};

const char* kUsage = "usage: kdata ui OUTDIR SCREEN [ARGS] [--window] [--png FILE] [--seconds N] [--size 640|800|1024]";

// The first two words are the directory and the screen; later words without leading dashes go to
// the screen in their order. For example, `out talk talk7 --size 800` gives screenArgs {talk7} and
// 800 x 600.
Options ParseOptions(const Args& a) {
    if (a.size() < 2 || a[0].rfind("--", 0) == 0) throw Failure{kUsage};
    Options o;
    o.outDir = a[0];
    o.screen = a[1];
    // An option with a value takes the next word by raising i. If it is the last word, its branch
    // does not match and it ends in the usage message.
    for (size_t i = 2; i < a.size(); ++i) {
        if (a[i] == "--window") {
            o.window = true;
        } else if (a[i] == "--png" && i + 1 < a.size()) {
            o.png = a[++i];
        } else if (a[i] == "--size" && i + 1 < a.size()) {
            const std::string s = a[++i];
            if (s == "640") o.width = 640, o.height = 480;
            else if (s == "800") o.width = 800, o.height = 600;
            else if (s == "1024") o.width = 1024, o.height = 768;
            else throw Failure{"--size: 640, 800 or 1024, not " + s};
        } else if (a[i] == "--seconds" && i + 1 < a.size()) {
            char* end = nullptr;
            const long n = std::strtol(a[++i].c_str(), &end, 10);
            // end must reach the terminator, so "12x" is refused. The limit of 3600 keeps the
            // milliseconds in RunWindow at 3,600,000 or less, well within 32 bits.
            if (!end || *end || n < 0 || n > 3600) throw Failure{"--seconds: not a number of seconds 0..3600: " + a[i]};
            o.seconds = int(n);
        } else if (a[i].rfind("--", 0) != 0) {
            o.screenArgs.push_back(a[i]);
        } else {
            throw Failure{kUsage};
        }
    }
    return o;
}

// Matches the exact name, case included, and returns null for an unknown one. The pointer leads
// into the table and would dangle if another screen were registered.
const UiScreen* FindScreen(const std::string& name) {
    for (const UiScreen& s : UiScreens())
        if (name == s.name) return &s;
    return nullptr;
}

// Puts back what the command changed in the game's globals however it ends.
struct UiScope {
    // Installed before the constructor body runs. While the scope lives, a fatal load error is
    // thrown as a Failure, so the stack unwinds and the destructor cleans up.
    FatalLoadHandler previous = SetFatalLoadHandler([](const std::string& text) { throw Failure{text}; });
    DemoClientState state;
    DemoScreenClient client;
    // The game keeps the addresses of these members, so the scope must stay in place and outlive
    // every screen.
    UiScope() {
        SetUiClientState(&state);
        SetScreenClient(&client);
    }
    // Takes the client pointers away first, since state and client die with this object. Pictures,
    // texts and fonts are freed before the video is released, and the old load handler returns
    // last.
    ~UiScope() {
        SetScreenClient(nullptr);
        SetUiClientState(nullptr);
        SetUiMainWindow(nullptr);
        g_MissionText.Empty();
        FreeInterfaceBitmaps();
        FreeStartupTexts();
        FreeFonts();
        ReleaseVideo();
        platform::SelectVideoBackend(platform::VideoBackend::Automatic);
        g_resourceManager.Reset();
        SetFatalLoadHandler(previous);
    }
};

// Needs a live UiScope, which undoes these loads even when one of them throws halfway. The
// archives are mounted first because the later loads read from them.
void LoadDemo(const Options& o) {
    g_resourceManager.Reset();
    try {
        AddSearchDirectory(o.outDir.c_str());
        // Drops the four characters of the extension, so main.res is mounted as main.
        for (const auto& f : platform::ListDirectory(o.outDir + "/*.res"))
            if (!f.isDirectory) MountArchive(f.name.substr(0, f.name.size() - 4).c_str());
    } catch (const CFileException& e) {
        throw Failure{o.outDir + ": " + e.what()};
    }
    // A window is asked for only when a display is present; otherwise video starts without one,
    // which is enough for writing a PNG.
    if (!StartVideo(o.window && DisplayPresent(), o.width, o.height)) throw Failure{"video: cannot start"};
    try {
        BuildTextColours();
        LoadFonts();
        LoadStartupTexts();
        LoadInterfaceBitmaps();
        LoadTextFile("main\\text\\mission1.txt", g_MissionText);
    } catch (const CFileException& e) {
        throw Failure{e.m_strFileName + ": " + CFileException::CauseText(e.m_cause)};
    }
}

void DrawAll(CVisualObject& root) {
    root.Draw();
    PresentScreen();
}

// Checks the number of arguments before calling build, which lets builders such as talk read a[0]
// without a test of their own. Surplus arguments are passed along. The context lives only for this
// call, so a builder must not keep its address.
void Build(const UiScreen& s, const Options& o, CVisualObject& root, const Args& args) {
    if (int(args.size()) < s.argCount) throw Failure{std::string("ui ") + s.name + ": needs " + s.args};
    UiScreenContext c{&root, o.width, o.height, o.outDir};
    s.build(c, args);
}

// Runs the window's own input until it closes, Esc is pressed on the root
// or the time is over; a frame message every 30 ms drives blinking and the
// menu's lit buttons.
void RunWindow(CDialogHost& host, CVisualObject& root, int seconds) {
    const uint32_t start = platform::TimeMs();
    uint32_t lastFrame = start;
    DrawAll(root);
    for (;;) {
        if (!host.PumpAll()) return;
        const uint32_t now = platform::TimeMs();
        // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
        // 0x10 gives 32, and a frame is due.
        if (now - lastFrame >= 30) {
            lastFrame = now;
            // The message goes out before the drawing, so the changes it causes are visible in the
            // same frame.
            root.OnMessage(platform::UM_FRAME, 0, 0);
            DrawAll(root);
        }
        if (seconds > 0 && now - start >= uint32_t(seconds) * 1000u) return;
        if (root.Children().empty()) return;  // the last screen closed
        // Yields the processor between polls; a frame can therefore come somewhat later than 30
        // ms.
        platform::Sleep(10);
    }
}

// Options and screen name are checked before UiScope changes any globals, so a mistyped name costs
// no loading. `all` is tested apart because it is not in the table.
int RunUi(const Args& a) {
    const Options o = ParseOptions(a);
    if (o.screen != "all" && !FindScreen(o.screen)) {
        std::string names;
        for (const UiScreen& s : UiScreens()) names += std::string(" ") + s.name;
        throw Failure{"ui: no screen " + o.screen + "; screens:" + names + " all"};
    }
    // Declared before root and host so that it is destroyed after them, when nothing drawn with
    // its pictures and fonts remains.
    UiScope scope;
    LoadDemo(o);
    UiRoot root(o.width, o.height);
    CDialogHost host;
    host.SetRoot(&root);
    host.SetInputDevice(g_directDraw.get());
    // Must be set before the first Build, because Gallery reaches the host through UiMainWindow().
    SetUiMainWindow(&host);

    if (o.screen == "all") {
        // With `all`, --png names a folder for the pictures instead of a file; without it they go
        // into OUTDIR.
        const std::string dir = o.png.empty() ? o.outDir : o.png;
        for (const UiScreen& s : UiScreens()) {
            // Screens that require arguments get them here. A new one with argCount above 0 needs
            // a line too, or Build throws and ends the run.
            Args defaults;
            if (std::string(s.name) == "talk") defaults = {"talk7"};
            if (std::string(s.name) == "tips") defaults = {"1"};
            host.SetScreenFlags(0);
            host.SetPanels({});  // the last screen's panels went with its children
            Build(s, o, root, defaults);
            // Handles waiting messages before the drawing, so their effects are in the captured
            // picture.
            host.PumpAll();
            DrawAll(root);
            const std::string file = dir + "/ui-" + s.name + ".png";
            kit::WritePng(file, CaptureFront(o.width, o.height));
            std::printf("%s\n", file.c_str());
            // Empties the root, or the next screen would be built on top of this one.
            root.DeleteAllChildren();
        }
        return 0;
    }
    // FindScreen cannot return null here, as the name was checked at the start.
    Build(*FindScreen(o.screen), o, root, o.screenArgs);
    host.PumpAll();
    DrawAll(root);
    // Captured before the window loop, so the picture shows the screen as built even when --window
    // is given too.
    if (!o.png.empty()) {
        try {
            kit::WritePng(o.png, CaptureFront(o.width, o.height));
        } catch (const std::exception& e) {
            throw Failure{o.png + ": " + e.what()};
        }
    }
    if (o.window) RunWindow(host, root, o.seconds);
    // Deletes the screen while host, fonts and client state still exist for its destructors.
    root.DeleteAllChildren();
    return 0;
}

const Registrar kUiCommand{Command{"ui",
                                   "ui OUTDIR SCREEN [ARGS] [--window] [--png FILE] [--seconds N] [--size 640|800|1024]"
                                   "   show an interface screen (all: a PNG of each)",
                                   &RunUi}};

// The dialog screens; other files add theirs the same way.
CDialogHost& Host() { return static_cast<CDialogHost&>(UiMainWindow()); }

// Works only while RunUi's host is the main window, since Host() casts that window without a
// check.
void Gallery(UiScreenContext& c, const char* name, const std::string& arg) {
    if (!BuildGalleryScreen(Host(), *c.root, name, arg)) throw Failure{std::string("ui: cannot build ") + name};
}

// The argument is optional: argCount is 0, so the empty case is handled here and falls back to
// "lit".
const UiScreenRegistrar kMenu{UiScreen{"menu", "", 0, [](UiScreenContext& c, const Args& a) {
                                           Gallery(c, "menu", a.empty() ? "lit" : a[0]);
                                       }}};
// argCount 1 is what makes a[0] valid here; lowering it would require a check as in the menu's
// builder.
const UiScreenRegistrar kTalk{UiScreen{"talk", "KEY", 1, [](UiScreenContext& c, const Args& a) { Gallery(c, "talk", a[0]); }}};
const UiScreenRegistrar kTips{UiScreen{"tips", "N", 1, [](UiScreenContext& c, const Args& a) { Gallery(c, "tips", a[0]); }}};
const UiScreenRegistrar kObjectives{
    UiScreen{"objectives", "", 0, [](UiScreenContext& c, const Args&) { Gallery(c, "objectives", ""); }}};
const UiScreenRegistrar kCombo{UiScreen{"combo", "", 0, [](UiScreenContext& c, const Args&) { Gallery(c, "combo", ""); }}};
const UiScreenRegistrar kChat{UiScreen{"chat", "", 0, [](UiScreenContext& c, const Args&) { Gallery(c, "chat", ""); }}};
const UiScreenRegistrar kAmount{UiScreen{"amount", "", 0, [](UiScreenContext& c, const Args&) { Gallery(c, "amount", ""); }}};
const UiScreenRegistrar kDialog{UiScreen{"dialog", "", 0, [](UiScreenContext& c, const Args&) { Gallery(c, "dialog", ""); }}};

}  // namespace
}  // namespace kdata
