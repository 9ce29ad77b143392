// Failed logins by address: the limit, the minute it lasts, and the time
// a refused peer is told to wait.
#include <gtest/gtest.h>

#include "server/login_guard.h"

namespace {

TEST(LoginGuard, AnAddressGetsItsTriesAMinuteAndOthersAreNotTouched) {
    LoginGuard guard;
    uint32_t wait = 0;
    // Near the clock's wrap, as a long-running server sees it.
    const uint32_t t0 = 0xFFFFF000u;
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(guard.MayTry("10.0.0.1", t0 + i * 1000, 3, wait)) << i;
        guard.Failed("10.0.0.1", t0 + i * 1000);
    }
    struct Case {
        const char* address;
        uint32_t at;  // ms after t0
        bool may;
        uint32_t wait;
    };
    const Case cases[] = {
        {"10.0.0.1", 2500, false, 58},    // the first failure counts until t0 + 60 s
        {"10.0.0.2", 2500, true, 0},      // another address
        {"10.0.0.1", 59999, false, 1},
        {"10.0.0.1", 60000, true, 0},     // the first failure has left the minute
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.address) + " at " + std::to_string(k.at));
        EXPECT_EQ(guard.MayTry(k.address, t0 + k.at, 3, wait), k.may);
        EXPECT_EQ(wait, k.wait);
    }
}

TEST(LoginGuard, ManyAddressesAreForgottenBeforeTheyFillMemory) {
    LoginGuard guard;
    uint32_t wait = 0;
    guard.Failed("10.9.9.9", 0);
    guard.Failed("10.9.9.9", 0);
    for (size_t i = 0; i < LoginGuard::kMaxAddresses + 10; ++i) guard.Failed("a" + std::to_string(i), 1000);
    // The busiest recent guesser is kept.
    EXPECT_FALSE(guard.MayTry("10.9.9.9", 2000, 2, wait));
}

}  // namespace
