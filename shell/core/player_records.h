#pragma once
// The player's records kept by the main window: difficulty level, score
// counters and the docs pages read. A stand-in with what start-up calls;
// the hall of fame and the docs pages fill it out in their own issues.
#include <cstdint>
#include <vector>

namespace shell {

class CPlayerRecords {
public:
    void ResetCounters() { kills_ = 0, playTime_ = 0; }
    void SetLevel(int32_t level) { level_ = level; }
    int32_t Level() const { return level_; }
    // Remembers a docs page as known, once.
    void AddDocPage(int32_t page);
    const std::vector<int32_t>& DocPages() const { return docPages_; }

private:
    int32_t level_ = 0;
    int32_t kills_ = 0;
    int32_t playTime_ = 0;
    std::vector<int32_t> docPages_;
};

}  // namespace shell
