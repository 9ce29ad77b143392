#pragma once
// Failed logins by address: a peer that guesses passwords gets a few tries
// a minute, then its logins are refused unchecked until the minute is over.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

class LoginGuard {
public:
    static constexpr uint32_t kWindowMs = 60000;
    // Addresses remembered at most; past that the quietest are forgotten.
    static constexpr size_t kMaxAddresses = 4096;

    // Whether a password from the address may be checked at time now (ms),
    // with at most perMinute failures in the last minute; when it may not,
    // secondsLeft says when it may again.
    bool MayTry(const std::string& address, uint32_t now, int perMinute, uint32_t& secondsLeft);
    void Failed(const std::string& address, uint32_t now);

private:
    void Forget(uint32_t now);
    std::map<std::string, std::deque<uint32_t>> failures_;
};
