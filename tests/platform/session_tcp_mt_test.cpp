// The TCP/IP session link on 127.0.0.1: a peer that stops reading must
// never hold the sender (the server's turn sends to every player in turn).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/session.h"
#include "platform/socket.h"
#include "platform/thread.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(2);
    }
    return true;
}

}  // namespace

TEST(TcpSessionLink, APeerThatStopsReadingNeverHoldsASendAndIsDropped) {
    TcpSessionSettings settings;
    settings.localAddress = "127.0.0.1";
    settings.findPort = 0;
    std::unique_ptr<SessionLink> link = MakeTcpSessionLink(settings);
    std::mutex mutex;
    std::shared_ptr<SessionChannel> atServer;
    ASSERT_TRUE(link->Listen(
        [&](std::shared_ptr<SessionChannel> c) {
            std::lock_guard<std::mutex> guard(mutex);
            atServer = std::move(c);
        },
        [](const uint8_t*, size_t) { return std::vector<uint8_t>(); }));

    Socket stalled = Socket::OpenTcp();
    ASSERT_TRUE(stalled.SetReceiveBuffer(4096));
    ASSERT_TRUE(stalled.Connect({SocketAddress::kLoopback, link->SessionPort()}));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(mutex);
        return atServer != nullptr;
    }));
    std::atomic<bool> ended{false};
    atServer->Start([](const uint8_t*, size_t) {}, [&] { ended = true; });

    // Far more than any socket buffer holds: the sends that do not fit wait
    // in the channel until it gives the peer up, and none of them waits.
    const std::vector<uint8_t> frame(2000, 'f');
    auto longest = 0ms;
    int sent = 0;
    for (; sent < 10000; ++sent) {
        const auto start = std::chrono::steady_clock::now();
        const SessionResult r = atServer->Send(frame.data(), frame.size());
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start));
        if (r != SessionResult::Ok) break;
    }
    EXPECT_LT(sent, 10000) << "the stalled peer was never given up";
    EXPECT_LT(longest, 200ms) << "a send waited for the peer";
    EXPECT_TRUE(WaitUntil([&] { return ended.load(); })) << "the channel's end was never told";
    EXPECT_NE(atServer->Send(frame.data(), frame.size()), SessionResult::Ok);
    atServer->Close();
    link->StopListening();
}
