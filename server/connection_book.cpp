/*
 * Tracks when connections reached the server and which account name they were admitted under, and
 * ends a player's session when the connection is lost. Arrival times sit in a map keyed by the
 * connection's address. The account name is a heap string whose pointer is kept in the
 * connection's own user word, which is why the account functions can be static. SilentSince uses
 * both records to find peers that still owe a password.
 */
#include "server/connection_book.h"

#include "net/ll_driver.h"
#include "platform/clock.h"
#include "server/game_server.h"
#include "services/server_services.h"
#include "world/player.h"

namespace {
// Both marker words give null, so a caller may delete the result in either state.
std::string* AccountOf(const CBufferManager& connection) {
    const intptr_t word = connection.GetUserData();
    return word == 0 || word == -1 ? nullptr : reinterpret_cast<std::string*>(word);
}
}  // namespace

void ServerConnectionBook::OnConnected(CHLDriver&, CBufferManager& connection) {
    connectedAt_[&connection] = platform::TimeMs();
}

std::vector<CBufferManager*> ServerConnectionBook::SilentSince(const CHLDriver& driver, uint32_t now,
                                                               uint32_t limitMs) const {
    std::vector<CBufferManager*> out;
    for (CBufferManager* c : driver.ActiveConnections()) {
        auto it = connectedAt_.find(c);
        // Unsigned subtraction stays right when the clock wraps: arrival 0xFFFFFF00 and now 0x100
        // give 512 ms.
        if (NeedsPassword(*c) && it != connectedAt_.end() && now - it->second >= limitMs) out.push_back(c);
    }
    return out;
}

void ServerConnectionBook::OnDisconnected(CHLDriver& driver, CBufferManager& connection) {
    BlockTransport* transport = driver.GetTransport();
    const int provider = transport ? transport->GetConnectionType() : kProviderNone;
    // The modem answers only one call: it must be made ready for the next.
    if (auto* ll = dynamic_cast<CLlDriver*>(transport); ll && ll->IsServer() && provider == kProviderModem)
        ll->RestartServerDp();
    if (g_gameServer && g_playerList && connection.GetPlayerId() != 0) {
        if (Player* p = g_playerList->FindById(connection.GetPlayerId())) {
            p->ResetSession();
            const bool kept = provider == kProviderTcp;
            // Lost at tick 1000 with the default 4800, the player is due for removal at tick 5800.
            if (kept) p->removeAtTurn = static_cast<int32_t>(ServerFields().segment) + keepTicks_;
            // Logged as it happens; the removal comes only when the time is up.
            ServerLogString("Player " + p->name + " left (" + Describe(connection) + ")" +
                            (kept ? "; kept " + std::to_string(keepTicks_) + " ticks for a return." : "."));
        }
    }
    // Has to follow the log line, because Describe still reads the account name.
    ForgetAccount(connection);
    connectedAt_.erase(&connection);
}

void ServerConnectionBook::SetAccountName(CBufferManager& connection, const std::string& name) {
    delete AccountOf(connection);
    connection.SetUserData(reinterpret_cast<intptr_t>(new std::string(name)));
}

void ServerConnectionBook::ForgetAccount(CBufferManager& connection) {
    delete AccountOf(connection);
    // -1 rather than 0, or NeedsPassword would turn true again and SilentSince could list the
    // connection.
    connection.SetUserData(-1);
}

std::string ServerConnectionBook::Describe(const CBufferManager& connection) {
    const std::string account = GetAccountName(connection);
    return (account.empty() ? std::string("no account") : "account " + account) + ", " +
           (*connection.GetAddress() ? connection.GetAddress() : "no address");
}

std::string ServerConnectionBook::GetAccountName(const CBufferManager& connection) {
    const std::string* name = AccountOf(connection);
    return name ? *name : std::string();
}
