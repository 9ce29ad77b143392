#include "platform/game_clock.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace platform {
namespace {
constexpr int kPeriods[GameClock::kSpeeds] = {125, 100, 83, 71, 62, 50, 41, 35, 31};
constexpr uint64_t kTurnsPerHour = 57600;
uint64_t g_turnsPerMapHour = kTurnsPerHour;
}  // namespace

uint64_t TimeMs64() {
    Clock& clock = CurrentClock();
    const uint64_t freq = clock.CounterFrequency();
    const uint64_t counts = clock.Counter();
    if (freq >= 1000 && freq % 1000 == 0) return counts / (freq / 1000);
    // An odd frequency: split so the product cannot overflow.
    return counts / freq * 1000 + counts % freq * 1000 / freq;
}

int GameClock::PeriodForSpeed(int speed) {
    if (speed < 0) speed = 0;
    if (speed >= kSpeeds) speed = kSpeeds - 1;
    return kPeriods[speed];
}

void GameClock::SetSpeed(int speed, uint64_t now) {
    if (speed < 0) speed = 0;
    if (speed >= kSpeeds) speed = kSpeeds - 1;
    speed_ = speed;
    period_ = kPeriods[speed];
    count_ = 0;
    base_ = now;
    running_ = true;
}

uint64_t GameClock::NextTickAt() const {
    // The single-step mode may leave the count past the window; the timed
    // loops count within it.
    const uint64_t step = static_cast<uint64_t>(count_ % kWindow) + 1;
    return base_ + static_cast<uint64_t>(period_) * step;
}

void GameClock::TakeTick(uint64_t now) {
    count_ %= kWindow;
    if (count_ == 0) base_ = now;
    count_ = (count_ + 1) % kWindow;
}

bool MapLimitReached(int32_t limitHours, uint64_t turn) {
    // No time at all is no limit: "rotate at once" would load the map anew
    // every turn.
    if (limitHours == kNoMapLimit || limitHours <= 0) return false;
    return static_cast<uint64_t>(limitHours) * g_turnsPerMapHour < turn;
}

bool InstallMapHourFromEnvironment(std::string& error) {
    g_turnsPerMapHour = kTurnsPerHour;
    const char* value = std::getenv(kMapHourVariable);
    if (!value || !*value) return true;
    const char* end = value + std::strlen(value);
    uint64_t turns = 0;
    const auto [stop, ec] = std::from_chars(value, end, turns);
    if (ec != std::errc() || stop != end || turns < 1 || turns > kTurnsPerHour) {
        error = std::string(kMapHourVariable) + "=" + value + ": not a number of turns from 1 to " +
                std::to_string(kTurnsPerHour);
        return false;
    }
    g_turnsPerMapHour = turns;
    return true;
}

}  // namespace platform
