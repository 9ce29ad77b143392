// The modem link against two fake modems on pseudo-terminals joined by a
// fake exchange: dialing, answering on a ring, data, hanging up, and
// answering again only once the server is re-armed.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "tests/net/transport_pty.h"

namespace {

using pty_test::NumberedBlock;
using pty_test::Pty;
using pty_test::ReadNumbered;
using pty_test::WaitUntil;

constexpr CLlDriver::Guid kGuid = {0x3D, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const char* const kServerNumber = "5551234";

// Two modems on one exchange. Side 0 is the server's, whose number is
// kServerNumber; side 1 dials.
class FakeExchange {
public:
    // The thread starts here, so both terminals must already be open and must outlive this object.
    // Only their descriptors are copied.
    FakeExchange(Pty& server, Pty& client) : fd_{server.master, client.master}, thread_([this] { Run(); }) {}
    // Run looks at stop_ on each pass and polls for at most 10 ms, so the join is short.
    // Destroying a thread that is still joinable would end the program.
    ~FakeExchange() {
        stop_ = true;
        thread_.join();
    }
    int Calls() const { return calls_; }

private:
    // Each side has its own mode. A call takes side 0 from Command through Ringing to Data, and
    // side 1 from Command through Dialing to Data. After an escape one side is in Command while
    // the other is still in Data.
    enum class Mode { Command, Ringing, Dialing, Data };
    struct Side {
        Mode mode = Mode::Command;
        std::string line;
    };

    void Say(int side, const std::string& text) {
        const std::string out = "\r\n" + text + "\r\n";
        (void)!write(fd_[side], out.data(), out.size());
    }

    void Command(int side, const std::string& cmd) {
        Side& me = sides_[side];
        Side& other = sides_[1 - side];
        // The prefix test leaves the number from index 4 on: "ATDT5551234" gives "5551234". The
        // match is exact, so anything appended to the number makes it a wrong one.
        if (cmd.rfind("ATDT", 0) == 0) {
            if (cmd.substr(4) != kServerNumber || side == 0) {
                Say(side, "NO CARRIER");
            } else if (other.mode != Mode::Command) {
                Say(side, "BUSY");
            } else {
                me.mode = Mode::Dialing;
                other.mode = Mode::Ringing;
                ringStart_ = Now();
                // Zero makes the next pass of Run send the first RING at once instead of 200 ms
                // later.
                lastRing_ = 0;
            }
        } else if (cmd == "ATA") {
            // Both halves of the call must still be waiting. An ATA that comes after the ringing
            // has timed out gets NO CARRIER and is not counted, so calls_ holds answered calls
            // only.
            if (me.mode == Mode::Ringing && other.mode == Mode::Dialing) {
                me.mode = other.mode = Mode::Data;
                ++calls_;
                Say(0, "CONNECT 57600");
                Say(1, "CONNECT 57600");
            } else {
                Say(side, "NO CARRIER");
            }
        } else if (cmd == "ATH") {
            Say(side, "OK");
            // The other side's mode decides whether there is a call to drop, because the side
            // hanging up is already back in Command after its escape.
            if (other.mode == Mode::Data || other.mode == Mode::Ringing || other.mode == Mode::Dialing) {
                other.mode = Mode::Command;
                Say(1 - side, "NO CARRIER");
            }
            me.mode = Mode::Command;
        } else {
            Say(side, "OK");
        }
    }

    static long Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void Run() {
        uint8_t buf[4096];
        while (!stop_) {
            // The server's modem rings until answered, for a second and a half.
            if (sides_[0].mode == Mode::Ringing) {
                // Giving up resets both sides together. If either kept its old mode, the next dial
                // would be told BUSY or a late ATA could match half a call.
                if (Now() - ringStart_ > 1500) {
                    sides_[0].mode = sides_[1].mode = Mode::Command;
                    Say(1, "NO ANSWER");
                } else if (Now() - lastRing_ >= 200) {
                    Say(0, "RING");
                    lastRing_ = Now();
                }
            }
            pollfd p[2] = {{fd_[0], POLLIN, 0}, {fd_[1], POLLIN, 0}};
            // The 10 ms limit keeps the ring timer and the stop flag working while both lines are
            // silent.
            if (poll(p, 2, 10) <= 0) continue;
            for (int side = 0; side < 2; ++side) {
                if (!(p[side].revents & POLLIN)) continue;
                const ssize_t n = read(fd_[side], buf, sizeof buf);
                if (n <= 0) continue;
                Side& me = sides_[side];
                if (me.mode == Mode::Data) {
                    // The escape, alone between quiet times, leaves the call for commands.
                    if (n == 3 && std::memcmp(buf, "+++", 3) == 0) {
                        // Only this side changes mode; the call stays up until ATH. Three plus
                        // signs read together with other bytes do not match and are passed on as
                        // data.
                        me.mode = Mode::Command;
                        Say(side, "OK");
                        continue;
                    }
                    // Data for a side that has left Data mode is dropped, so it cannot turn up
                    // among that modem's command replies.
                    if (sides_[1 - side].mode == Mode::Data) (void)!write(fd_[1 - side], buf, static_cast<size_t>(n));
                    continue;
                }
                // A command may arrive over several reads, so its text is kept in the side until
                // the carriage return. Line feeds are skipped.
                for (ssize_t i = 0; i < n; ++i) {
                    const char c = static_cast<char>(buf[i]);
                    if (c == '\r') {
                        Command(side, me.line);
                        me.line.clear();
                    } else if (c != '\n') {
                        me.line += c;
                    }
                }
            }
        }
    }

    int fd_[2];
    // The modes, partial lines and ring times are touched only by the exchange's own thread and
    // need no lock. What other threads use, stop_ and calls_, is atomic.
    Side sides_[2];
    long ringStart_ = 0, lastRing_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> calls_{0};
    // Declared last so that every field Run uses is initialized before the thread starts.
    std::thread thread_;
};

class ModemTest : public ::testing::Test {
protected:
    ModemTest() {
        // The names must equal those the tests copy into ConnectionParams. The slave paths are
        // ready because members are built before this body runs.
        platform::SetModemDevices({{"Fake server modem", serverLine.slave}, {"Fake client modem", clientLine.slave}});
        platform::SetModemGuardTime(30);
        serverDriver.SetTransport(&server);
        clientDriver.SetTransport(&client);
    }
    ~ModemTest() override {
        // This body runs before any member is destroyed, so the exchange is still there to answer
        // while the two ends hang up. The device list and guard time are global and are put back
        // for later tests.
        client.Disconnect();
        server.Disconnect();
        client.ShutdownProvider();
        server.ShutdownProvider();
        platform::SetModemDevices({});
        platform::SetModemGuardTime(1000);
    }

    // Dials and, when a session answers, joins it.
    int DialAndJoin(const char* number) {
        // Returns 1 when joined, 0 when no session was found, -1 when the parameters were refused
        // and -2 when a session was found but joining failed.
        ConnectionParams p{};
        std::strcpy(p.name, "Fake client modem");
        if (!client.PrepareForConnect(number, &p)) return -1;
        SessionEntry* list = nullptr;
        int n = 0;
        if (!client.GetActiveServers(&list, &n, nullptr, 10000) || n == 0) return 0;
        const SessionEntry entry = list[0];
        return client.Connect("ann", &entry) ? 1 : -2;
    }

    void Exchange(uint16_t number) {
        // Needs a joined client, since it uses clients[0]. A failed ASSERT leaves only this
        // helper, not the test that called it.
        CBufferManager& atServer = *server.clients[0].buffer;
        CBufferManager& atClient = *client.self.buffer;
        ASSERT_TRUE(client.SendData(client.self.connectionId, NumberedBlock(clientDriver, number, 300)));
        ASSERT_TRUE(server.SendData(server.clients[0].connectionId, NumberedBlock(serverDriver, number, 900)));
        int atS = -1, atC = -1;
        ASSERT_TRUE(WaitUntil([&] {
            server.Poll();
            client.Poll();
            // A result is kept once it is no longer -1, so a block is read once. A damaged block
            // gives -2, which ends the wait and then fails the comparison below.
            if (atS == -1) atS = ReadNumbered(atServer, 300);
            if (atC == -1) atC = ReadNumbered(atClient, 900);
            return atS != -1 && atC != -1;
        }));
        EXPECT_EQ(atS, number);
        EXPECT_EQ(atC, number);
    }

    // The order matters: members are destroyed in reverse, so the transports go first, then the
    // exchange joins its thread, and the terminals close last.
    Pty serverLine, clientLine;
    FakeExchange exchange{serverLine, clientLine};
    CHLDriver serverDriver{1}, clientDriver{0};
    CLlDriver server{kGuid, &serverDriver}, client{kGuid, &clientDriver};
};

TEST_F(ModemTest, ACallIsAnsweredCarriesDataHangsUpAndIsAnsweredAgainOnceReArmed) {
    ASSERT_TRUE(serverLine.Ok() && clientLine.Ok());
    ASSERT_TRUE(server.SetProvider(kProviderModem));
    ConnectionParams p{};
    std::strcpy(p.name, "Fake server modem");
    ASSERT_TRUE(server.StartServer(1, "Dial-in", &p));
    EXPECT_EQ(server.resendInterval, 1000);
    EXPECT_GE(server.ackTimeout, 10000u);
    ASSERT_TRUE(client.SetProvider(kProviderModem));

    // A number that goes nowhere, and one that is no number at all.
    EXPECT_EQ(DialAndJoin("999"), 0);
    EXPECT_EQ(DialAndJoin("555;ATH"), 0);
    EXPECT_EQ(exchange.Calls(), 0);

    ASSERT_EQ(DialAndJoin(kServerNumber), 1);
    // Nothing is polled here, so the count has to rise without a call to Poll.
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientCount() == 1; }));
    Exchange(1);

    client.Disconnect();  // hangs up
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientCount() == 0; }));
    // Until the server re-arms, a ring goes unanswered.
    EXPECT_EQ(DialAndJoin(kServerNumber), 0);
    EXPECT_EQ(exchange.Calls(), 1);

    ASSERT_TRUE(server.RestartServerDp());
    ASSERT_EQ(DialAndJoin(kServerNumber), 1);
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientCount() == 1; }));
    // A new number tells this call's blocks from the first one's: a leftover block would read as 1
    // and fail.
    Exchange(2);
    EXPECT_EQ(exchange.Calls(), 2);
}

}  // namespace
