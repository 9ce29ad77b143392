/*
 * Rolls are scaled from RandomDraw, which steps the calling thread's state, so the number of draws
 * made decides what follows a given seed.
 */
#include "resources/random.h"

#include "platform/clock.h"

namespace {
thread_local uint32_t t_state = 1;
}

void SeedRandom() { t_state = platform::TimeMs(); }
void SeedRandomWith(uint32_t seed) { t_state = seed; }
uint32_t GetRandomState() { return t_state; }

int RandomDraw() {
    t_state = t_state * 214013u + 2531011u;
    return static_cast<int>((t_state >> 16) & 0x7FFF);
}

double Random01() { return RandomDraw() / 32767.0; }

int RandomInt(int n) {
    if (n == 0) return 0;
    // 32-bit signed arithmetic truncating toward zero, as the rolls were tuned on.
    int64_t product = static_cast<int64_t>(RandomDraw()) * (static_cast<int64_t>(n) + 1);
    // With n = 3, draw 8191 gives 32764 / 32768 = 0 and draw 8192 gives 1.
    return static_cast<int>(static_cast<int32_t>(product) / 32768);
}

int RandomOneTo(int n) { return RandomInt(n - 1) + 1; }

int RollDice(int count, int sides) {
    // Starting at count supplies the 1 of each die, as RandomInt counts from 0.
    int sum = count;
    for (int i = 0; i < count; ++i) sum += RandomInt(sides - 1);
    return sum;
}
