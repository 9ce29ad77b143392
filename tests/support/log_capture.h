/*
 * Swaps in a log sink that appends each message at or above a chosen level to a public list, and
 * reinstalls the previous sink on destruction.
 */
#pragma once
// Collects what the code under test logs, for as long as it lives.
#include <string>
#include <vector>

#include "platform/log.h"

class LogCapture {
public:
    explicit LogCapture(platform::LogLevel least = platform::LogLevel::Debug) {
        previous_ = platform::SetLogSink([this, least](platform::LogLevel level, const std::string& text) {
            if (level >= least) lines.push_back(text);
        });
    }
    ~LogCapture() { platform::SetLogSink(std::move(previous_)); }
    // The installed sink holds this object's address, so a copy's lines would stay empty.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Has(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    platform::LogSink previous_;
};
