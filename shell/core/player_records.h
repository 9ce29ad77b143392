#pragma once
// The player's records kept by the main window: the campaign's difficulty
// level, the two score counters (play time and kills) and the docs pages
// read.
#include <cstdint>
#include <vector>

namespace shell {

class CPlayerRecords {
public:
    // Start-up, a new campaign and the main menu start the counters again;
    // the level stays.
    void ResetCounters() { kills_ = 0, playTime_ = 0; }
    // 0-2 as chosen on the pre-create screen; the server gets level + 1.
    void SetLevel(int32_t level) { level_ = level; }
    int32_t GetLevel() const { return level_; }
    int32_t Level() const { return level_; }
    // In units of 16 server turns, added at the end of each won mission. The
    // counters stop at their largest value rather than wrap.
    void AddPlayTime(int32_t units);
    void AddKill();
    int32_t PlayTime() const { return playTime_; }
    int32_t Kills() const { return kills_; }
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
