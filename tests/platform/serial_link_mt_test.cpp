// Two sessions over a serial cable of pseudo-terminals: the server hosts on
// one end, the client finds it from the other, joins, and messages cross
// both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/session.h"
#include "tests/support/pty_cable.h"

namespace {

using platform::SessionResult;

platform::SerialSettings Line(const std::string& device, uint32_t baud, uint32_t flow) {
    platform::SerialSettings s;
    s.device = device;
    s.baudRate = baud;
    s.flowControl = flow;
    return s;
}

// The next message for the session within a few seconds, "" for none.
std::string NextMessage(platform::Session& session, uint32_t* from) {
    // The steady clock keeps the five-second limit right even if the system time is changed
    // meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        uint8_t buffer[256];
        // Goes in as the room in the buffer and comes back as the message's length, so it is set
        // afresh for every attempt.
        uint32_t size = sizeof buffer;
        if (session.Receive(from, buffer, &size) == SessionResult::Ok)
            return std::string(reinterpret_cast<const char*>(buffer), size);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An empty message would look the same as a timeout, so the tests using this helper send text
    // that is not empty.
    return "";
}

TEST(SerialLink, AClientFindsJoinsAndTalksToAServerAtTheOtherEnd) {
    test_support::PtyCable cable;
    ASSERT_TRUE(cable.Ok()) << "no pseudo-terminal";
    // The dialog's first speed and its default hardware flow control.
    const struct {
        uint32_t baud, flow;
    } kLines[] = {{57600, 4}, {14400, 0}, {256000, 2}};
    // Both ends get the same speed and flow control in each pass. The sessions are built anew each
    // time while the cable stays, so a finished pair must leave the line usable for the next one.
    for (const auto& line : kLines) {
        SCOPED_TRACE(std::to_string(line.baud) + " flow " + std::to_string(line.flow));
        platform::Session server(platform::MakeSerialSessionLink(Line(cable.End(0), line.baud, line.flow)));
        platform::Session client(platform::MakeSerialSessionLink(Line(cable.End(1), line.baud, line.flow)));
        platform::SessionDesc desc;
        // A new application id for each pass keeps the search from matching a session of an
        // earlier pass.
        desc.application = platform::NewGuid();
        desc.name = "Over the cable";
        // One place is enough for the guest although the server has a player of its own: both
        // creations below must succeed, so the server's player does not use up the place.
        desc.maxPlayers = 1;
        ASSERT_EQ(server.Host(desc), SessionResult::Ok);
        platform::Event serverNotify, clientNotify;
        ASSERT_EQ(server.CreateServerPlayer("host", &serverNotify), SessionResult::Ok);

        platform::SessionDesc found;
        // The callback copies the session it is given and returns false, having no use for a
        // second one. If nothing is found, found keeps its default values and the name check below
        // ends the test.
        client.FindSessions(desc.application, 3000, [&](const platform::SessionDesc& d) {
            found = d;
            return false;
        }, {});
        ASSERT_EQ(found.name, "Over the cable");
        ASSERT_EQ(client.Join(found.instance), SessionResult::Ok);
        uint32_t id = 0;
        ASSERT_EQ(client.CreatePlayer("guest", &clientNotify, &id), SessionResult::Ok);
        EXPECT_GE(id, 2u);

        const std::string up = "to the server", down = "to the client";
        uint32_t from = 0;
        // The server hears of the new player before its message.
        NextMessage(server, &from);
        // Only the sender is checked, not the content. This notice has to be taken out first, or
        // the next call would return it in place of the text.
        EXPECT_EQ(from, platform::kSystemPlayerId);
        // The text travels without a terminating zero, 13 bytes here; NextMessage rebuilds the
        // string from the length it receives.
        ASSERT_EQ(client.Send(id, platform::kServerPlayerId, reinterpret_cast<const uint8_t*>(up.data()), up.size()),
                  SessionResult::Ok);
        EXPECT_EQ(NextMessage(server, &from), up);
        EXPECT_EQ(from, id);
        ASSERT_EQ(server.Send(platform::kServerPlayerId, id, reinterpret_cast<const uint8_t*>(down.data()), down.size()),
                  SessionResult::Ok);
        EXPECT_EQ(NextMessage(client, &from), down);
        EXPECT_EQ(from, platform::kServerPlayerId);
    }
    // Shows that the exchange really went through the cable and not by some other path between two
    // sessions in one process.
    EXPECT_GT(cable.Carried(), 0u);
}

}  // namespace
