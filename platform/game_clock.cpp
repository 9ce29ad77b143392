#include "platform/game_clock.h"

#include "platform/clock.h"

namespace platform {
namespace {
constexpr int kPeriods[GameClock::kSpeeds] = {125, 100, 83, 71, 62, 50, 41, 35, 31};
constexpr uint64_t kTurnsPerHour = 57600;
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
    if (limitHours == kNoMapLimit || limitHours < 0) return false;
    return static_cast<uint64_t>(limitHours) * kTurnsPerHour < turn;
}

}  // namespace platform
