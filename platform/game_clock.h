#pragma once
// The game clock: real time turned into server turns ("ticks") at the rate
// the game speed sets. Ticks are counted in windows of sixteen from a base
// time; the base re-anchors at every wrap of the count, so a stall is caught
// up only to the end of its window and the rest is dropped.
//
// Times are 64-bit milliseconds, and a stopped clock is a flag, not a far
// base time: a 32-bit tick count wraps after 49.7 days and a "far" base
// stops holding ticks back long before that.
#include <cstdint>
#include <string>

namespace platform {

// Milliseconds of the current clock as a 64-bit count that does not wrap.
uint64_t TimeMs64();

class GameClock {
public:
    static constexpr int kSpeeds = 9;
    static constexpr int kDefaultSpeed = 4;
    static constexpr int kWindow = 16;

    // Length of one tick at a speed (0..8; others are clamped), in ms.
    static int PeriodForSpeed(int speed);

    // Sets the speed, counts from 0 and starts the clock at now.
    void SetSpeed(int speed, uint64_t now);
    // Stops the clock: no tick is due until SetSpeed starts it again.
    void Stop() { running_ = false; }
    bool Running() const { return running_; }

    // When the next tick falls due: base + period * (count + 1).
    uint64_t NextTickAt() const;
    // True when the next tick is due at now on a running clock.
    bool TickDue(uint64_t now) const { return running_ && NextTickAt() <= now; }
    // Takes one due tick: re-anchors at count 0, then steps the count
    // modulo the window. Call only while TickDue holds.
    void TakeTick(uint64_t now);
    // Runs tick() for every tick due at now; returns how many ran. tick may
    // stop the run early by returning false (its tick still counts).
    template <class F>
    int RunDueTicks(uint64_t now, F&& tick) {
        int ran = 0;
        while (TickDue(now)) {
            TakeTick(now);
            ++ran;
            if (!tick()) break;
        }
        return ran;
    }

    // The single-step mode counts without the window; leaving it counts from
    // 0 so the next timed tick re-anchors.
    void StepCount() { ++count_; }
    void ResetCount() { count_ = 0; }

    int Speed() const { return speed_; }
    int Period() const { return period_; }
    int Count() const { return count_; }
    uint64_t Base() const { return base_; }

private:
    int speed_ = kDefaultSpeed;
    int period_ = 62;
    int count_ = 0;
    uint64_t base_ = 0;
    bool running_ = false;
};

// Turns a map of the rotation list may run: its limit in hours (the number
// after '=' in the list) at sixteen turns a second. A map without a limit,
// or with a limit of 0, never rotates.
constexpr int32_t kNoMapLimit = 0x7FFFFFFF;
bool MapLimitReached(int32_t limitHours, uint64_t turn);

// For tests, which cannot wait an hour for a rotation: the environment's
// KESTRA_MAP_HOUR_TURNS=N makes an hour of a map's running time N turns.
// False, with error set, for a value that is not a number from 1 to 57600.
inline constexpr const char* kMapHourVariable = "KESTRA_MAP_HOUR_TURNS";
bool InstallMapHourFromEnvironment(std::string& error);

}  // namespace platform
