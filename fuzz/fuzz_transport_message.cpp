// libs: net
// Arbitrary session messages reaching a server's transport with one joined
// client: notices, acknowledgements and blocks of any size and number. No
// input may crash it, and its books must stay true: the player map sorted
// and as long as the client count, no more held blocks than the window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "platform/log.h"
#include "tests/net/lossy_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetLogSink([](platform::LogLevel, const std::string&) {});
        return true;
    }();
    (void)quiet;

    lossy::Network net;
    CHLDriver serverDriver(1), clientDriver(0);
    const CLlDriver::Guid guid{1};
    CLlDriver server(guid, &serverDriver), client(guid, &clientDriver);
    for (CLlDriver* t : {&server, &client}) {
        t->SetSessionLinkFactory(
            [&net](int, const ConnectionParams&, const std::string&) { return std::make_unique<lossy::Link>(net); });
        t->SetReceiveThreadDp(false);
    }
    serverDriver.SetTransport(&server);
    ConnectionParams params{};
    server.SetProvider(kProviderSerial);
    client.SetProvider(kProviderSerial);
    if (!server.StartServer(4, "fuzz", &params) || !client.PrepareForConnect("", nullptr)) std::abort();
    SessionEntry* list = nullptr;
    int n = 0;
    client.GetActiveServers(&list, &n, nullptr, 10);
    if (n != 1 || !client.Connect("p", &list[0])) std::abort();
    server.ReceiveMessagesDp();
    const uint32_t joined = static_cast<uint32_t>(server.clients[0].dpid);

    // Each message: sender (0 notice, 1 the client, else that id), a 16-bit
    // size, then up to that many bytes of the input.
    size_t pos = 0;
    while (pos + 3 <= size) {
        const uint8_t who = data[pos];
        const uint32_t from = who == 0 ? 0 : who == 1 ? joined : who;
        const size_t want = static_cast<size_t>(data[pos + 1] | data[pos + 2] << 8) % 2100;
        pos += 3;
        const size_t take = std::min(want, size - pos);
        server.HandleMessageDp(from, data + pos, static_cast<uint32_t>(take));
        pos += take;
        serverDriver.Pump();

        int active = 0;
        for (int i = 0; i < server.GetMaxClients(); ++i) {
            const TransportClient& rec = server.clients[i];
            if (rec.state.load() != 1) continue;
            ++active;
            if (rec.outOfOrder.size() >= CLlDriver::kOutOfOrderWindow) std::abort();
        }
        if (active != server.GetClientCount() || server.dpidMap.size() != static_cast<size_t>(active)) std::abort();
        for (size_t i = 1; i < server.dpidMap.size(); ++i)
            if (server.dpidMap[i - 1].dpid >= server.dpidMap[i].dpid) std::abort();
    }
    client.Disconnect();
    server.Disconnect();
    return 0;
}
