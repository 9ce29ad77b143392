// libs: client
// Arbitrary bytes as the server's reports to a view on a small map: each
// decoded message goes to the dispatcher's handler, segment after segment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "client/objects/level_map.h"
#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/projectile_registry.h"
#include "media/unit_registry.h"
#include "net/messages.h"
#include "platform/log.h"
#include "worldmap/cplayer.h"

namespace {

// Drives a game view with decoded messages and periodic ticks. Setup runs once per process and
// fills the global registries with a few unit and projectile kinds, leaving the other slots null.
// Each input then builds its own view, map and players; its first byte sets the options and the
// rest is the message stream.
bool Setup() {
    platform::SetLogSink([](platform::LogLevel, const std::string&) {});
    g_unitKinds.resize(80);
    for (int id : {1, 40, 70, 71, 75}) {
        auto k = std::make_unique<CUnitKind>();
        k->AttackPhases = k->attackLength = 3;
        k->DyingPhases = 2;
        // Names a kind that is itself registered by this loop.
        k->Dying = 71;
        k->TileSize = 1;
        k->Z = id == 75;
        g_unitKinds[size_t(id)] = std::move(k);
    }
    g_projectileKinds.resize(40);
    for (int id : {5, 6, 7, 23, 31})
        g_projectileKinds[size_t(id)] = std::make_unique<CProjectileKind>("none", 0);
    g_projectileKinds[5]->Homing = 1;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kestra-fuzz-client-reports";
    std::filesystem::create_directories(dir);
    g_downloadDirectory = dir.string();
    // Static, so the registered pointer stays valid after Setup returns.
    static CRootWindow window;
    SetUiMainWindow(&window);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size == 0) return 0;
    // The same byte feeds both options: 5 gives role 2 with the packet trace on.
    static_cast<CRootWindow&>(UiMainWindow()).SetNetworkRole(static_cast<NetworkRole>(data[0] % 3));
    g_bPacketTrace = (data[0] & 4) != 0;

    auto view = std::make_unique<CGameView>(0, 0, 640, 480);
    auto* map = new CLevelMap();
    map->width = map->height = 64;
    map->tiles.assign(64 * 64, 0);
    map->altitudes.assign(64 * 64, 0);
    map->terrainObjects.assign(64 * 64, 0);
    map->light.assign(64 * 64, 0);
    view->SetLevelMap(map);
    for (int id : {1, 2, 17}) {
        // Id 17 grows the list to 18 entries, with null in the gaps.
        if (view->players.size() <= size_t(id)) view->players.resize(size_t(id) + 1, nullptr);
        view->players[size_t(id)] = new CPlayer(CPlayer::CPlayerIdName(id, id & 15));
    }
    view->ownPlayer = view->players[1];

    NetSpanSource in(data + 1, size - 1);
    uint8_t command = 0;
    while (in.Read(&command, 1)) {
        const DecodeResult r = DecodeNetMessage(command, in, DecodeOrigin{true, 0, 0});
        // Once framing is lost the next byte can't be taken as a command, so the input ends here.
        // Other failures skip just that message.
        if (FramingLost(r.status)) break;
        if (r.status != DecodeStatus::Ok || !r.message) continue;
        view->HandleServerMessage(*r.message);
        // Each segment ends with a client tick, as in the mission loop.
        if (command == 100) view->Tick();
    }
    view.reset();
    return 0;
}
