/*
 * Checks that CPlayerRecords adds up play time and kills, caps play time at the int32 maximum, and
 * keeps the level when the counters are reset.
 */
#include <gtest/gtest.h>

#include <limits>

#include "shell/core/player_records.h"

using shell::CPlayerRecords;

TEST(PlayerRecords, CountersGrowStopAtTheirEndAndResetWithoutTheLevel) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    CPlayerRecords r;
    EXPECT_EQ(r.GetLevel(), 0);
    r.SetLevel(2);
    r.AddPlayTime(8);  // a mission of 128 turns
    r.AddPlayTime(3);
    for (int i = 0; i < 20; ++i) r.AddKill();
    EXPECT_EQ(r.PlayTime(), 11);
    EXPECT_EQ(r.Kills(), 20);

    // A long campaign does not wrap into a negative score.
    r.AddPlayTime(kMax);
    // 11 + kMax would overflow, so the total stops at kMax.
    EXPECT_EQ(r.PlayTime(), kMax);
    r.AddPlayTime(-5);
    EXPECT_EQ(r.PlayTime(), kMax - 5);

    r.ResetCounters();
    EXPECT_EQ(r.PlayTime(), 0);
    EXPECT_EQ(r.Kills(), 0);
    EXPECT_EQ(r.GetLevel(), 2);
}
