// The player's road through the screen against the real server in this
// process: on the headless display, scripted mouse and keys drag a band over
// the own units, keep them as control group 1, arm and cancel the move mode,
// recall the group and click a cell; the units walk there on the server and
// in the client, and the last frame shows them there.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "net/ll_driver.h"
#include "server/password_list.h"
#include "platform/input.h"
#include "platform/thread.h"
#include "platform/video.h"
#include "tests/client/live_server_fixture.h"
#include "tests/support/golden.h"
#include "tools/kit/picture_writer.h"
#include "tools/kit/reg_json.h"
#include "worldmap/server_map.h"

using namespace client_test;

namespace {

constexpr int kUnitKinds = 128;

kit::RegJson Int(int v) { return {{"int", v}}; }
kit::RegJson Ints(std::vector<int> v) { return {{"ints", v}}; }

// The screen as the shell's main window will make it: the game view its
// only child, holding the focus; the modifier keys kept where the view reads
// them and the pointer following the mouse.
class ScreenRoot : public CVisualObject {
public:
    ScreenRoot() : CVisualObject(0, 0, 0, 640, 480, nullptr) {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        if (msg >= platform::WM_MOUSEMOVE && msg <= platform::WM_RBUTTONDBLCLK) {
            g_mousePointer.MoveTo(platform::PointParamX(lParam), platform::PointParamY(lParam));
        }
        return CVisualObject::OnMessage(msg, wParam, lParam);
    }
};

class OrdersLive : public LiveServerTest {
protected:
    void SetUp() override {
        platform::SetVideoDeviceFactory([this] {
            auto d = std::make_unique<platform::HeadlessVideoDevice>();
            device = d.get();
            return d;
        });
        SetScreenSize(640, 480);
        g_appActive = true;
        ASSERT_EQ(InitVideo(), 1);
        LiveServerTest::SetUp();
        // The view beside the side bar's place, as the view buffer is made.
        auto hook = view->mapLoadHook;
        view.reset();
        view = std::make_unique<CGameView>(0, 0, 480, 480);
        view->mapLoadHook = hook;
        WriteUnitPictures();
        LoadUnitRegistry();
        MakeTerrain();
        window.SetRoot(&root);
        window.SetInputDevice(device);
        root.AddChild(view.get());
        root.SetFocusChild(view.get(), 0);
    }
    void TearDown() override {
        root.DetachAllChildren();
        window.SetInputDevice(nullptr);
        window.SetRoot(nullptr);
        LiveServerTest::TearDown();
        FreeUnitRegistry();
        ClearTerrainTileTable();
        for (auto& p : g_terrainPalettes) p = nullptr;
        terrain.clear();
        g_mousePointer.MoveTo(0, 0);
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
    }

    // Every kind the server may name: a 32 x 48 box drawn from one set of
    // still, walk, attack and dying frames, each facing marked on its top.
    void WriteUnitPictures() {
        kit::RegJson registry{{"Global", {{"FileCount", Int(1)}, {"UnitCount", Int(kUnitKinds)}}},
                              {"Files", {{"File0", {{"string", "figure"}}}}}};
        for (int n = 0; n < kUnitKinds; ++n)
            registry[("Unit" + std::to_string(n)).c_str()] =
                kit::RegJson{{"ID", Int(n)},           {"File", Int(0)},          {"MovePhases", Int(2)},
                             {"AttackPhases", Int(2)}, {"DyingPhases", Int(2)},   {"Width", Int(32)},
                             {"Height", Int(48)},      {"CenterX", Int(16)},      {"CenterY", Int(40)},
                             {"SelectionX1", Int(6)},  {"SelectionY1", Int(4)},   {"SelectionX2", Int(26)},
                             {"SelectionY2", Int(44)}, {"MoveAnimTime", Ints({2, 2})}, {"MoveAnimFrame", Ints({0, 1})},
                             {"AttackAnimTime", Ints({3, 3})}, {"AttackAnimFrame", Ints({0, 1})}};
        Write("graphics\\units\\units.reg", kit::BuildRegBytes(registry));
        std::vector<uint8_t> sides(54, 0);
        for (int p = 0; p < 16; ++p)
            for (int i = 0; i < 256; ++i)
                for (uint8_t c : {uint8_t(i * 3), uint8_t(i * 2 + p * 10), uint8_t(255 - i), uint8_t(0)}) sides.push_back(c);
        Write("graphics\\units\\humans\\human.pal", sides);
        std::vector<kit::SpriteFrame> frames;
        for (int f = 0; f < 16 + 8 * 6; ++f) {
            kit::SpriteFrame frame(16, 28);
            for (int y = 0; y < 28; ++y)
                for (int x = 0; x < 16; ++x) frame.At(x, y) = static_cast<int16_t>(y < 4 && x / 4 == f % 4 ? 250 : 40 + y * 2);
            frames.push_back(frame);
        }
        kit::Palette palette{};
        Write("graphics\\units\\figure.256", kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette));
        Write("graphics\\units\\figureb.256", kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette));
    }
    void Write(std::string gamePath, const std::vector<uint8_t>& bytes) {
        for (char& c : gamePath) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        data.Write(gamePath, bytes);
    }
    // One plain picture per terrain kind, each kind its own colour.
    void MakeTerrain() {
        for (int k = 0; k < kTerrainKinds; ++k) {
            uint8_t raw[1024] = {};
            for (int i = 0; i < 256; ++i) {
                raw[i * 4 + 0] = uint8_t(40 + k * 6);
                raw[i * 4 + 1] = uint8_t(90 + (i & 31) * 3);
                raw[i * 4 + 2] = uint8_t(30 + k * 4);
            }
            for (int v = 0; v < kTerrainPicturesPerKind; ++v) {
                auto p = std::make_unique<CBmp256>(32, 512);
                p->SetRawPalette(raw);
                uint8_t* bits = p->GetBits();
                for (int i = 0; i < 32 * 512; ++i) bits[i] = uint8_t(1 + (i % 32 + i / 32) % 30);
                p->BuildPalette(96, kRampShaded32, true);
                g_terrainTiles[kTerrainPicturesPerKind * k + v] = p.get();
                if (v == 0) g_terrainPalettes[k] = &p->GetPalette();
                terrain.push_back(std::move(p));
            }
        }
    }

    virtual bool JoinGame() { return Join(); }
    // The segment a server step ended is on the client's side.
    virtual bool SegmentArrived() {
        g_clientDriver.Pump();
        return view->PendingClientSegments() > 0;
    }
    // What the client sent is on the server's side.
    virtual void RequestsArrive() {}
    // A server tick, its reports and the client's tick.
    void Turn() {
        RequestsArrive();
        server->FrameStep();
        ASSERT_TRUE(SegmentArrived()) << "no segment from the server";
        while (view->PendingClientSegments() > 0) view->DispatchServerMessages(GM_ReportNewSegment);
        view->Tick();
        clock.Advance(60);
    }

    // The hero made and the mission entered, as the game's start does.
    void EnterWithHero() {
        ASSERT_TRUE(JoinGame()) << "error " << g_sessionError;
        SendNewHero();
        for (int i = 0; i < 3; ++i) Turn();
        SendParams(CM_EnterMission);
        // Over the network the map's report may come a few segments later.
        for (int i = 0; i < 3 || (i < 50 && !view->levelMap); ++i) Turn();
        ASSERT_NE(view->levelMap, nullptr);
    }

    // A turn and the frame the pump then draws.
    void StepAndDraw() {
        Turn();
        view->DrawFrame();
    }
    void WalkTheRoad(const char* golden);
    void Pump() { ASSERT_TRUE(window.PumpAll()); }
    void Key(uint32_t vk) {
        device->Script().Key(vk);
        device->Script().KeyUp(vk);
        Pump();
    }
    void RightClick(int x, int y) {
        device->Script().Click(x, y, platform::MK_RBUTTON);
        Pump();
    }

    std::vector<uint16_t> OwnUnits() const {
        std::vector<uint16_t> ids;
        for (auto& [id, o] : view->objects)
            if (o->owner == view->ownPlayer && o->IsKindOf(RUNTIME_CLASS(CUnit))) ids.push_back(id);
        return ids;
    }
    std::vector<uint16_t> Selected() const {
        std::vector<uint16_t> ids;
        for (auto& [id, o] : view->objects)
            if (o->selected) ids.push_back(id);
        return ids;
    }
    // The drawn box of an object in the last frame; empty when not drawn.
    CRect DrawnBox(uint16_t id) const {
        for (int32_t i = 0; i < view->hitCount; ++i)
            if (view->hitIds[size_t(i)] == id) return view->hitRects[size_t(i)];
        return {};
    }
    // A view pixel over the map cell, found through the terrain's rows.
    bool PointOverCell(int cx, int cy, int32_t& x, int32_t& y) const {
        x = (cx - view->scrollX) * 32 + 16;
        std::vector<int32_t> rows;
        for (int32_t py = 0; py < view->viewTilesH * 32; ++py)
            if (view->ScreenToMapRow(x, py) + view->scrollY == cy) rows.push_back(py);
        if (rows.empty()) return false;
        y = rows[rows.size() / 2];
        return true;
    }

    platform::HeadlessVideoDevice* device = nullptr;
    ScreenRoot root;
    std::vector<std::unique_ptr<CBmp256>> terrain;
};

// The same game with the client on TCP on 127.0.0.1 and a dedicated server.
class OrdersLiveTcp : public OrdersLive {
protected:
    void SetUp() override {
        OrdersLive::SetUp();
        if (HasFatalFailure()) return;
        // Sockets wait on the real clock.
        platform::SetClock(previousClock);
        server.reset();
        for (CHLDriver* d : {&g_serverDriver, &g_clientDriver}) {
            for (CBufferManager* c : d->ActiveConnections()) d->MarkDead(c);
            d->Pump();
        }
        previousTransport = g_serverDriver.GetTransport();
        g_serverDriver.SetTransport(&serverTcp);
        serverTcp.SetPorts(0, 0);
        ASSERT_EQ(serverTcp.SetProvider(kProviderTcp), 1);
        ConnectionParams params{};
        std::strcpy(params.address, "127.0.0.1");
        ASSERT_EQ(serverTcp.StartServer(4, "orders", &params), 1);
        // A network server admits only players of its password file.
        data.Write("passwords.txt", std::string("tester\nsecret\n\n\n"));
        g_passwordList.SetFile("passwords.txt");
        server = std::make_unique<GameServer>();
        ASSERT_EQ(server->Init(GameServer::kDedicated), 0);
        ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
        window.SetNetworkRole(NetworkRole::kClient);
    }
    void TearDown() override {
        // The client's socket closes its own connection: marking that one
        // dead as well would have the driver free it twice.
        g_transport.Disconnect();
        g_transport.SetOwner(&g_serverDriver);
        if (previousClientTransport) g_clientDriver.SetTransport(previousClientTransport);
        OrdersLive::TearDown();
        serverTcp.Disconnect();
        g_serverDriver.SetTransport(previousTransport);
        g_passwordList.SetFile("");
    }
    // What the character profile does over the network: the password,
    // the server's hello, then the view's join.
    bool JoinGame() override {
        previousClientTransport = g_clientDriver.GetTransport();
        g_clientDriver.SetTransport(&g_transport);
        g_transport.SetOwner(&g_clientDriver);
        g_transport.SetPorts(serverTcp.BoundGamePort(), 0);
        static ConnectionParams any{};
        std::strcpy(any.address, "0.0.0.0");
        if (g_transport.SetProvider(kProviderTcp) != 1 || !g_transport.PrepareForConnect("127.0.0.1", &any) ||
            !g_transport.Connect("tester", nullptr))
            return false;
        if (!Until([] {
                g_clientDriver.Pump();
                return !g_clientDriver.ActiveConnections().empty();
            }))
            return false;
        view->SendPassword("tester", "secret");
        if (!Until([&] {
                g_serverDriver.Pump();
                server->Poll();
                return OrdersLive::SegmentArrived();
            }))
            return false;
        view->DispatchServerMessages(GM_ReportNewSegment);
        g_joinProfile.name = "tester";
        view->joinWaitHook = [this] {
            g_serverDriver.Pump();
            server->Poll();
            platform::Sleep(1);
            g_clientDriver.Pump();
        };
        const int joined = view->Join();
        view->joinWaitHook = nullptr;
        return joined == 1;
    }
    bool SegmentArrived() override { return Until([&] { return OrdersLive::SegmentArrived(); }); }
    // A request is a few milliseconds on its way through the sockets.
    void RequestsArrive() override {
        platform::Sleep(5);
        g_serverDriver.Pump();
    }
    static bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            platform::Sleep(1);
        }
        return true;
    }

    CLlDriver serverTcp{CLlDriver::Guid{}, &g_serverDriver};
    BlockTransport* previousTransport = nullptr;
    BlockTransport* previousClientTransport = nullptr;
};

TEST_F(OrdersLive, ABandAGroupAndAMoveClickWalkTheOwnUnitsToTheCell) { WalkTheRoad("client_orders_move_565"); }

// When the order reaches the server over TCP varies by a tick or two, and
// with it where each unit stops: no picture to compare.
TEST_F(OrdersLiveTcp, TheSameRoadOverTcp) { WalkTheRoad(nullptr); }

void OrdersLive::WalkTheRoad(const char* golden) {
    EnterWithHero();
    if (HasFatalFailure()) return;
    // Two more of the own side beside the hero, as a hire brings them.
    Player* player = g_playerList->FindById(static_cast<int16_t>(view->ownPlayer->id));
    ASSERT_TRUE(player && player->hero);
    for (int i = 0; i < 2; ++i) ASSERT_NE(server->CreateUnitNear("Wolf", player->hero, 0), nullptr);
    for (int i = 0; i < 3; ++i) Turn();
    StepAndDraw();
    const std::vector<uint16_t> own = OwnUnits();
    ASSERT_EQ(own.size(), 3u) << "the hero and the two beside it";

    // The band covers every own unit the frame drew, and nothing else of note.
    CRect band{10000, 10000, -10000, -10000};
    for (uint16_t id : own) {
        const CRect r = DrawnBox(id);
        ASSERT_GT(r.Width(), 0) << "unit " << id << " drawn with its box";
        band = CRect{std::min(band.left, r.left - 2), std::min(band.top, r.top - 2), std::max(band.right, r.right + 2),
                     std::max(band.bottom, r.bottom + 2)};
    }
    platform::InputQueue& input = device->Script();
    input.Move(band.left, band.top);
    input.Press(platform::MK_LBUTTON);
    input.Move(band.right, band.bottom);
    input.Release(platform::MK_LBUTTON);
    Pump();
    EXPECT_EQ(Selected(), own);

    // Ctrl + 1 keeps them as group 1.
    device->Script().Key(platform::VK_CONTROL);
    Key('1');
    device->Script().KeyUp(platform::VK_CONTROL);
    Pump();
    for (uint16_t id : own) EXPECT_TRUE(view->objects[id]->IsInGroup(1)) << "unit " << id;

    // M arms the move; a right click takes the mode back, a second one the selection.
    Key('M');
    EXPECT_EQ(view->commandMode, 2);
    RightClick(300, 300);
    EXPECT_EQ(view->commandMode, 0);
    EXPECT_EQ(Selected(), own);
    RightClick(300, 300);
    EXPECT_TRUE(Selected().empty());

    // 1 recalls the group; M and a click on the cell order the move.
    Key('1');
    EXPECT_EQ(Selected(), own);
    Key('M');
    constexpr int kCellX = 15, kCellY = 16;
    int32_t x = 0, y = 0;
    ASSERT_TRUE(PointOverCell(kCellX, kCellY, x, y));
    input.Click(x, y);
    Pump();
    EXPECT_EQ(view->commandMode, 0);
    const MsgUnitOrder& sent = g_unitOrderMessage;
    EXPECT_EQ(sent.command, CM_Move);
    EXPECT_EQ(sent.x * 1000 + sent.y, kCellX * 1000 + kCellY);
    EXPECT_EQ(std::vector<uint16_t>(sent.unitIds.begin(), sent.unitIds.begin() + sent.count), own);

    // Enough ticks for the walk; the steps come back as reports.
    bool moved = false;
    // Ticks until the walk is over: every unit idle for ten turns running.
    for (int turn = 0, idle = 0; turn < 600 && idle < 10; ++turn) {
        StepAndDraw();
        bool walking = false;
        for (uint16_t id : own) walking = walking || view->objects[id]->segmentsLeft > 0;
        moved = moved || walking;
        idle = walking || !moved ? 0 : idle + 1;
    }
    EXPECT_TRUE(moved) << "the server reported steps";

    std::map<int, Unit*> onServer;
    for (Unit* u : ServerUnits()) onServer[u->id] = u;
    int onTheCell = 0;
    for (uint16_t id : own) {
        ASSERT_TRUE(onServer.count(id)) << "unit " << id;
        const Unit& s = *onServer[id];
        ASSERT_NE(s.position, nullptr);
        // Units stand one to a cell, around the one ordered.
        EXPECT_LE(std::max(std::abs(s.position->x - kCellX), std::abs(s.position->y - kCellY)), 2) << "unit " << id;
        onTheCell += s.position->x == kCellX && s.position->y == kCellY;
        const CGameObject& c = *view->objects[id];
        EXPECT_EQ(c.segmentsLeft, 0) << "unit " << id;
        EXPECT_EQ((c.x >> 8) * 1000 + (c.y >> 8), s.position->x * 1000 + s.position->y) << "unit " << id;
        // The last frame drew it there: its box is over its cell's column.
        const CRect r = DrawnBox(id);
        const int32_t column = (s.position->x - view->scrollX) * 32;
        EXPECT_TRUE(r.left < column + 32 && r.right > column) << "unit " << id;
    }
    // On the loop-back pair every run is the same game: one unit is on it.
    if (golden) {
        EXPECT_EQ(onTheCell, 1);
    }

    if (!golden) return;
    view->DrawFrame();
    const CRect screen = view->ScreenRect();
    golden::Canvas canvas(screen.Width(), screen.Height());
    auto* back = static_cast<platform::HeadlessSurface*>(g_backBuffer.get());
    for (int32_t py = 0; py < screen.Height(); ++py)
        for (int32_t px = 0; px < screen.Width(); ++px) canvas.Set(px, py, back->Pixel(screen.left + px, screen.top + py));
    EXPECT_TRUE(golden::MatchesGolden(golden, canvas));
}

}  // namespace
