#pragma once
// A game server on the demo data for the benches: the rule set and the
// large demo map with four computer sides of 125 units written into a
// scratch folder, which becomes the working directory, and the server
// started there on the transport given.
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
    int SendData(uint32_t, NetBlock* block) override {
        bytes += static_cast<size_t>(block->writePos);
        g_serverDriver.FreeBlock(block);
        return 1;
    }
    void ReapClosed(uint32_t) override {}
    void DropClient(uint32_t) override {}
    void Poll() override {}
    int IsStarted() override { return 1; }
    int GetConnectionType() override { return 4; }

    size_t bytes = 0;
};

class DemoServer {
public:
    explicit DemoServer(BlockTransport& transport) {
        std::string dir = platform::TempDirectory() + "kestra-bench-server-XXXXXX";
        if (!::mkdtemp(dir.data())) {
            error = "no scratch folder";
            return;
        }
        folder = dir;
        const kit::DataTables tables = kit::BuildRuleSet(SourceDir() + "/data/tables", dir + "/");
        kit::WriteOutputFile(dir + "/world/data/data.bin", kit::BuildDataBin(tables));
        kit::WriteOutputFile(dir + "/scenario/demo_large.alm",
                             kit::BuildMapFile(kit::ReadMapSource(SourceDir() + "/data/maps/demo_large.json")));
        platform::SetCurrentDirectory(dir);
        AddSearchDirectory(dir.c_str());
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
