#include "shell/core/player_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "resources/random.h"
#include "resources/text_table.h"
#include "shell/core/settings.h"

namespace shell {

namespace {

constexpr int kFirstFameNameLine = 263, kLastFameNameLine = 272;

// A draw in 0 .. n - 1 of the game's generator.
int32_t RandomIndex(int32_t n) { return static_cast<int32_t>(int64_t{RandomDraw()} * n / 32767 % n); }

// More than the most entries a file may hold at their longest.
constexpr uintmax_t kMaxFameFileBytes = 4 + uintmax_t{kMaxFameFileEntries} * (4 + kMaxFameNameBytes + 12);

void KeepAside(const std::string& path, const std::string& why) {
    const std::string aside = path + ".damaged";
    std::rename(path.c_str(), aside.c_str());
    platform::LogWarning("hall of fame: " + path + ": " + why + "; kept as " + aside + ", the default hall is used");
}

int32_t SaturatingAdd(int32_t value, int32_t amount) {
    const int64_t sum = static_cast<int64_t>(value) + amount;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void CPlayerRecords::AddPlayTime(int32_t units) { playTime_ = SaturatingAdd(playTime_, units); }

void CPlayerRecords::AddKill() { kills_ = SaturatingAdd(kills_, 1); }

std::string FameHallPath() { return SettingsDirectory() + "/famehall.dat"; }

int32_t FameScore(int32_t kills, int64_t experience, int32_t playTime) {
    const double e = static_cast<double>(experience);
    const double score = playTime != 0 ? kills * (e / (10.0 * playTime)) : kills * (e / 500000.0);
    if (!(score == score)) return 0;
    const double low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::trunc(std::clamp(score, low, high)));
}

void CPlayerRecords::AddFameEntry(const CFameEntry& entry) {
    const auto at = std::find_if(fame_.begin(), fame_.end(), [&](const CFameEntry& e) { return e.score <= entry.score; });
    fame_.insert(at, entry);
    if (fame_.size() > static_cast<size_t>(kMaxFameEntries)) fame_.resize(kMaxFameEntries);
}

void CPlayerRecords::AddCurrentHero(const std::string& name, int64_t experience) {
    AddFameEntry(CFameEntry{name, FameScore(kills_, experience, playTime_), {0, 0}});
}

void CPlayerRecords::SetDefaultFame() {
    const auto line = [](int n) {
        const char* text = g_mainText.GetLine(n);
        return std::string(text ? text : "");
    };
    for (int i = 0; i < kLastFameNameLine - kFirstFameNameLine; ++i)
        AddFameEntry(CFameEntry{line(kFirstFameNameLine + i), 70000 - 7000 * i + RandomIndex(5000), {0, 0}});
    AddFameEntry(CFameEntry{line(kLastFameNameLine), 0, {0, 0}});
}

void CPlayerRecords::ReadFameFile(const std::string& path) {
    fame_.clear();
    fameRead_ = true;
    std::vector<uint8_t> bytes;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // No hall this program writes comes near it: a bigger file is not read.
    if (!ec && size > kMaxFameFileBytes) {
        KeepAside(path, "larger than any hall (" + std::to_string(size) + " bytes)");
        SetDefaultFame();
        return;
    }
    if (platform::Probe(path) == platform::PathKind::File) {
        try {
            bytes = platform::ReadWholeFile(path);
        } catch (const CFileException& e) {
            platform::LogWarning("hall of fame: " + path + ": " + e.what() + "; the default hall is used");
        }
    }
    if (bytes.empty()) {
        SetDefaultFame();
        return;
    }
    std::string error;
    std::vector<CFameEntry> entries;
    if (!ParseFameFile(bytes.data(), bytes.size(), entries, error)) {
        KeepAside(path, error);
        SetDefaultFame();
        return;
    }
    fame_ = std::move(entries);
}

bool CPlayerRecords::WriteFameFile(const std::string& path) const {
    const std::vector<uint8_t> bytes = BuildFameFile(fame_);
    const std::string temp = path + ".new";
    try {
        platform::WriteWholeFile(temp, bytes.data(), bytes.size());
    } catch (const CFileException& e) {
        platform::LogWarning("hall of fame: " + temp + ": " + e.what() + "; the hall is not saved");
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        platform::LogWarning("hall of fame: cannot replace " + path + "; the hall is not saved");
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

int CPlayerRecords::AddDocPage(int32_t id) {
    const auto same = [id](const CDocPageRef& p) { return p.kind == 1 && p.id == id; };
    if (std::any_of(docPages_.begin(), docPages_.end(), same)) return 0;
    docPages_.push_back(CDocPageRef{id, 1});
    return 1;
}

std::vector<uint8_t> CPlayerRecords::WriteDocs() const {
    return BuildDocsBlock(CDocsBlock{docPages_, playTime_, kills_});
}

bool CPlayerRecords::ReadDocs(const uint8_t* data, size_t size, size_t& used, std::string& error) {
    CDocsBlock block;
    if (!ParseDocsBlock(data, size, block, used, error)) return false;
    docPages_ = std::move(block.pages);
    playTime_ = block.playTime;
    kills_ = block.kills;
    return true;
}

}  // namespace shell
