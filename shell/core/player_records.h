#pragma once
// The player's records kept by the main window: difficulty level, the two
// score counters, the hall of fame and the docs pages the player owns.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/core/fame_file.h"

namespace shell {

// The hall's file, beside the settings: never a path from the command line.
std::string FameHallPath();

// kills x (experience / (10 x play time)), or / 500000 without play time,
// truncated toward zero and held inside 32 bits.
int32_t FameScore(int32_t kills, int64_t experience, int32_t playTime);

class CPlayerRecords {
public:
    static constexpr int32_t kMaxFameEntries = 10;

    void ResetCounters() { kills_ = 0, playTime_ = 0; }
    void SetLevel(int32_t level) { level_ = level; }
    int32_t GetLevel() const { return level_; }
    int32_t Level() const { return level_; }
    // In units of 16 server turns, added at the end of each won mission. The
    // counters stop at their largest value rather than wrap.
    void AddPlayTime(int32_t units);
    void AddKill();
    int32_t PlayTime() const { return playTime_; }
    int32_t Kills() const { return kills_; }

    // Before the first entry whose score is less than or equal to the new
    // one; the hall is then cut to its ten.
    void AddFameEntry(const CFameEntry& entry);
    // The player's own hero enters with the score of this run's counters.
    void AddCurrentHero(const std::string& name, int64_t experience);
    // Nine names of the main text (lines 263-271) with falling scores, then
    // line 272 with 0.
    void SetDefaultFame();
    const std::vector<CFameEntry>& FameEntries() const { return fame_; }
    void SetFameEntries(std::vector<CFameEntry> entries) { fame_ = std::move(entries); }

    // Start-up: a missing or empty file gives the default hall; a damaged
    // one is moved aside (".damaged"), logged, and the default hall used.
    void ReadFameFile(const std::string& path);
    // A hall never read is never written: it would empty the player's file.
    bool FameWasRead() const { return fameRead_; }
    // Shutdown: a temporary file renamed over the old one, so a failed
    // write leaves the last hall whole; false (and logged) on failure.
    bool WriteFameFile(const std::string& path) const;

    // 1 when a text page with this id was added, 0 when it was there.
    int AddDocPage(int32_t id);
    const std::vector<CDocPageRef>& DocPages() const { return docPages_; }
    // The docs block of a saved game: the pages and the two counters.
    std::vector<uint8_t> WriteDocs() const;
    // The list afterwards holds exactly the block's pages; a damaged block
    // changes nothing and says why.
    bool ReadDocs(const uint8_t* data, size_t size, size_t& used, std::string& error);

private:
    int32_t level_ = 0;
    int32_t kills_ = 0;
    int32_t playTime_ = 0;
    std::vector<CFameEntry> fame_;
    bool fameRead_ = false;
    std::vector<CDocPageRef> docPages_;
};

}  // namespace shell
