#pragma once
// The program's log. Message boxes have no window here: their text goes to
// the log and to stderr. Tests install a sink to see what was logged.
#include <functional>
#include <string>

namespace platform {

enum class LogLevel { Debug, Info, Warning, Error };

using LogSink = std::function<void(LogLevel, const std::string&)>;

void Log(LogLevel level, const std::string& text);
inline void LogInfo(const std::string& t) { Log(LogLevel::Info, t); }
inline void LogWarning(const std::string& t) { Log(LogLevel::Warning, t); }
inline void LogError(const std::string& t) { Log(LogLevel::Error, t); }

// Replaces the sink; returns the previous one. A null sink restores stderr.
LogSink SetLogSink(LogSink sink);

// A plain message box with an OK button. Without a handler its text is
// logged as an error with its caption; the program installs one that shows
// it.
void MessageBox(const std::string& text, const std::string& caption = "Kestra 2");
// The same box; the line said on stderr and in the log adds the reason
// (which file, what is wrong with it) to the box's own text.
void MessageBox(const std::string& text, const std::string& caption, const std::string& reason);
using MessageBoxHandler =
    std::function<void(const std::string& text, const std::string& caption, const std::string& reason)>;
// Returns the previous handler; an empty one restores the log.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace platform
