#pragma once
// What the server benches share: a transport that drops what it is given,
// a scratch folder with the demo rules and the large demo map as the working
// directory, and a server started there with four computer sides of 125
// units.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/source_dir.h"
#include "net/hl_driver.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "server/game_server.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "tools/kit/output.h"

namespace bench {

// Drops what it is given, counting the bytes.
class DroppingTransport : public BlockTransport {
public:
    explicit DroppingTransport(int connectionType = 4) : connectionType_(connectionType) {}
    int SendData(uint32_t, NetBlock* block) override {
        bytes += static_cast<size_t>(block->writePos);
        g_serverDriver.FreeBlock(block);
        return 1;
    }
    void ReapClosed(uint32_t) override {}
    void DropClient(uint32_t) override {}
    void Poll() override {}
    int IsStarted() override { return 1; }
    int GetConnectionType() override { return connectionType_; }

    size_t bytes = 0;

private:
    int connectionType_;
};

// The folder made (empty when none could be): "World\Data\Data.bin" and
// "Scenario\demo_large.alm", searched and current. Without `mapUnits` the
// map keeps its ground and buildings but none of its units, so the server
// places generated sides.
inline std::string MakeDemoServerFolder(const std::string& tag, bool mapUnits = true) {
    std::string dir = platform::TempDirectory() + "kestra-bench-" + tag + "-XXXXXX";
    if (!::mkdtemp(dir.data())) return {};
    const kit::DataTables tables = kit::BuildRuleSet(SourceDir() + "/data/tables", dir + "/");
    kit::WriteOutputFile(dir + "/world/data/data.bin", kit::BuildDataBin(tables));
    kit::MapDescription map = kit::ReadMapSource(SourceDir() + "/data/maps/demo_large.json");
    if (!mapUnits) {
        map.units.clear();
        map.groups.clear();
    }
    kit::WriteOutputFile(dir + "/scenario/demo_large.alm", kit::BuildMapFile(map));
    platform::SetCurrentDirectory(dir);
    AddSearchDirectory(dir.c_str());
    return dir;
}

class DemoServer {
public:
    explicit DemoServer(BlockTransport& transport) {
        folder = MakeDemoServerFolder("server", /*mapUnits=*/false);
        if (folder.empty()) {
            error = "no scratch folder";
            return;
        }
        g_serverDriver.SetTransport(&transport);
        server = std::make_unique<GameServer>();
        server->mapLoader.sides = {4, 125, 1};
        if (server->Init(GameServer::kDedicated) != 0 || server->LoadMap("demo_large.alm") != 0)
            error = "the demo server did not start";
    }
    ~DemoServer() {
        server.reset();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    std::unique_ptr<GameServer> server;
    std::string folder, error;  // error empty: running
};

}  // namespace bench
