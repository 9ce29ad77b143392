#include "server/login_guard.h"

#include <algorithm>

bool LoginGuard::MayTry(const std::string& address, uint32_t now, int perMinute, uint32_t& secondsLeft) {
    secondsLeft = 0;
    auto it = failures_.find(address);
    if (it == failures_.end()) return true;
    std::deque<uint32_t>& times = it->second;
    while (!times.empty() && now - times.front() >= kWindowMs) times.pop_front();
    if (times.empty()) {
        failures_.erase(it);
        return true;
    }
    if (static_cast<int>(times.size()) < perMinute) return true;
    // The oldest failure that still counts has to leave the window first.
    const size_t oldest = times.size() - static_cast<size_t>(std::max(perMinute, 1));
    secondsLeft = (kWindowMs - (now - times[oldest]) + 999) / 1000;
    return false;
}

void LoginGuard::Failed(const std::string& address, uint32_t now) {
    if (failures_.size() >= kMaxAddresses && !failures_.count(address)) Forget(now);
    std::deque<uint32_t>& times = failures_[address];
    times.push_back(now);
    // More than a minute's worth is never needed to decide.
    while (times.size() > 1000) times.pop_front();
}

void LoginGuard::Forget(uint32_t now) {
    for (auto it = failures_.begin(); it != failures_.end();) {
        const bool old = it->second.empty() || now - it->second.back() >= kWindowMs;
        it = old ? failures_.erase(it) : std::next(it);
    }
    // All still recent: the one with the fewest failures goes.
    if (failures_.size() >= kMaxAddresses)
        failures_.erase(std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
            return a.second.size() < b.second.size();
        }));
}
