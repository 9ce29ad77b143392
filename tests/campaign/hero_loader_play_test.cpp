// The network game's hero loader through the whole program:
// scripts/hero-loader.play over the demo's saved heroes. Its frames show the
// list without the other server's hero, the clan changed in its row, the
// question before a deletion and the list without the deleted hero, whose
// file is gone while the others stay.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/support/play_frames.h"

namespace {

namespace fs = std::filesystem;
using test_support::Area;
using test_support::Differing;

// The list's row n (0 first), above the reach of a chosen row's bar below
// it, and an empty one far below the last hero.
std::vector<uint8_t> Row(const std::vector<uint8_t>& frame, int n) {
    return Area(frame, 212, 72 + 16 * n, 420, 84 + 16 * n, 640);
}
std::vector<uint8_t> EmptyRow(const std::vector<uint8_t>& frame) { return Area(frame, 212, 232, 420, 244, 640); }
std::vector<uint8_t> DeleteButton(const std::vector<uint8_t>& frame) { return Area(frame, 482, 70, 616, 110, 640); }

TEST(HeroLoaderPlay, TheListTakesAClanAndLosesAHeroAfterTheQuestion) {
    // The loader lists the newest file first: Cara, Bran, then Ann.
    auto ageHeroes = [](const fs::path& data) {
        const auto now = fs::file_time_type::clock::now();
        int hours = 0;
        for (const char* file : {"cara.k2c", "12_0.k2c", "11_0.k2c"})
            fs::last_write_time(data / file, now - std::chrono::hours(++hours));
    };
    const test_support::ScriptPlay play =
        test_support::PlayDemoScript("hero-loader-play", "hero-loader.play", {}, ageHeroes);
    ASSERT_EQ(play.run.status, 0) << play.run.err;
    auto frame = [&](const char* name) { return play.Read(name); };
    const auto loader = frame("loader"), renamed = frame("renamed"), asking = frame("asking"), deleted = frame("deleted");

    EXPECT_NE(Differing(Row(loader, 3), EmptyRow(loader)), 0u) << "three heroes, then the new-hero row";
    EXPECT_EQ(Differing(Row(loader, 4), EmptyRow(loader)), 0u) << "the other server's hero is not listed";
    EXPECT_EQ(Differing(Row(loader, 1), Row(renamed, 1)), 0u) << "Bran keeps his row";
    EXPECT_NE(Differing(Row(loader, 2), Row(renamed, 2)), 0u) << "Ann's row shows her new clan";
    EXPECT_NE(Differing(DeleteButton(renamed), DeleteButton(asking)), 0u) << "the first press asks";
    EXPECT_EQ(Differing(Row(asking, 3), Row(deleted, 2)), 0u) << "the new-hero row moved up one";
    EXPECT_EQ(Differing(Row(deleted, 3), EmptyRow(deleted)), 0u) << "two heroes are left";

    const fs::path data = play.root / "data";
    EXPECT_FALSE(fs::exists(data / "cara.k2c")) << "Cara's file is deleted";
    for (const char* kept : {"11_0.k2c", "12_0.k2c", "14_0.k2c"}) EXPECT_TRUE(fs::exists(data / kept)) << kept;
    if (!::testing::Test::HasFailure()) fs::remove_all(play.root);
}

}  // namespace
