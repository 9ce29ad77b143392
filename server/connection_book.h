#pragma once
// The server's side of connections coming and going: a lost connection
// ends its player's session (kept for a while on TCP/IP so the player can
// come back) and frees the account name the connection was admitted under.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net/hl_driver.h"

class ServerConnectionBook : public ConnectionListener {
public:
    // Ticks a TCP/IP player whose connection was lost stays in the game:
    // 300 turns of 16 ticks (some 5 minutes at the server's 16 a second).
    static constexpr int kKeepTicks = 300 * 16;
    // Tests shorten the wait; 1 and up.
    void SetKeepTicks(int ticks) { keepTicks_ = ticks < 1 ? 1 : ticks; }
    int KeepTicks() const { return keepTicks_; }

    void OnConnected(CHLDriver& driver, CBufferManager& connection) override;
    void OnDisconnected(CHLDriver& driver, CBufferManager& connection) override;

    // The user word: 0 a password is still wanted, -1 none is, otherwise the
    // name whose password was accepted, owned by the connection.
    static bool NeedsPassword(const CBufferManager& connection) { return connection.GetUserData() == 0; }
    static void SetAccountName(CBufferManager& connection, const std::string& name);
    // Empty while no password was accepted.
    static std::string GetAccountName(const CBufferManager& connection);
    // "account NAME, ADDRESS" for the log, who joined or left and from where.
    static std::string Describe(const CBufferManager& connection);
    // Frees the account name a connection still holds when the server goes
    // down without disconnecting it.
    static void ForgetAccount(CBufferManager& connection);

    // The connections still without an accepted password limitMs or more
    // after they came (at time now, ms).
    std::vector<CBufferManager*> SilentSince(const CHLDriver& driver, uint32_t now, uint32_t limitMs) const;

private:
    std::map<const CBufferManager*, uint32_t> connectedAt_;
    int keepTicks_ = kKeepTicks;
};
