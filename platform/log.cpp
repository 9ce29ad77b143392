/*
 * Sends log lines to an installed sink, or to stderr without one, and message boxes to an
 * installed handler, or to the log as errors without one. Both setters hand back what they
 * replace, so a caller can restore it later.
 */
#include "platform/log.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {
std::mutex g_logMutex;
LogSink g_sink;

const char* LevelName(LogLevel l) {
    switch (l) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    return "?";
}
}  // namespace

void Log(LogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_sink) {
        // The sink runs with the mutex held, and the mutex isn't recursive: a sink must not call
        // Log or SetLogSink itself.
        g_sink(level, text);
        return;
    }
    // Debug lines reach a sink only; stderr starts at Info.
    if (level == LogLevel::Debug) return;
    std::fprintf(stderr, "kestra2 %s: %s\n", LevelName(level), text.c_str());
}

LogSink SetLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    LogSink old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}

namespace {
MessageBoxHandler& BoxHandler() {
    static MessageBoxHandler handler;
    return handler;
}
}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler old = std::move(BoxHandler());
    BoxHandler() = std::move(handler);
    return old;
}

void MessageBox(const std::string& text, const std::string& caption) { MessageBox(text, caption, ""); }

void MessageBox(const std::string& text, const std::string& caption, const std::string& reason) {
    if (BoxHandler()) {
        BoxHandler()(text, caption, reason);
        return;
    }
    // Caption "A", text "B" and reason "C" give "[A] B: C"; an empty reason drops the colon as
    // well.
    Log(LogLevel::Error, "[" + caption + "] " + text + (reason.empty() ? "" : ": " + reason));
}

}  // namespace platform
