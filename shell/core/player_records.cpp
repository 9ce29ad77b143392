/*
 * Adds to the play time and kill counters without wrapping, and lists each docs page once, in the
 * order first added.
 */
#include "shell/core/player_records.h"

#include <algorithm>
#include <limits>

namespace shell {

namespace {

// Summed in 64 bits, then held to 0..2147483647; a negative amount stops at 0.
int32_t SaturatingAdd(int32_t value, int32_t amount) {
    const int64_t sum = static_cast<int64_t>(value) + amount;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void CPlayerRecords::AddPlayTime(int32_t units) { playTime_ = SaturatingAdd(playTime_, units); }

void CPlayerRecords::AddKill() { kills_ = SaturatingAdd(kills_, 1); }

void CPlayerRecords::AddDocPage(int32_t page) {
    if (std::find(docPages_.begin(), docPages_.end(), page) == docPages_.end()) docPages_.push_back(page);
}

}  // namespace shell
