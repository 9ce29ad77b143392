/*
 * Writes the server's event log. ServerLog asks the installed role source, escapes the text, hands
 * it to the console sink and then appends it to the configured file behind a time prefix. The role
 * source, sink and clock are process-wide hooks; each setter returns the one it replaced, so a
 * caller can put it back later.
 */
#include "server/server_log.h"

#include <cstdio>
#include <utility>

#include "platform/file.h"
#include "server/server_config.h"

namespace {
// A function-local static is built on first use, so a hook can be set even while globals of other
// files are still being constructed.
ServerRoleSource& RoleSource() {
    static ServerRoleSource source;
    return source;
}
ServerConsoleSink& ConsoleSink() {
    static ServerConsoleSink sink;
    return sink;
}
ServerWallClock& WallClock() {
    static ServerWallClock clock;
    return clock;
}
}  // namespace

ServerRoleSource SetServerRoleSource(ServerRoleSource source) { return std::exchange(RoleSource(), std::move(source)); }

ServerConsoleSink SetServerConsoleSink(ServerConsoleSink sink) { return std::exchange(ConsoleSink(), std::move(sink)); }

ServerWallClock SetServerWallClock(ServerWallClock clock) { return std::exchange(WallClock(), std::move(clock)); }

std::string EscapeControlCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Through unsigned char, bytes from 0x80 up pass unchanged; as a signed char they would be
        // negative and get escaped.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out += c;
            continue;
        }
        // Four characters and the terminating zero: a line feed becomes \x0A.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
        out += escaped;
    }
    return out;
}

bool HasControlCharacters(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

void ServerLog(const std::string& raw) {
    if (!RoleSource() || RoleSource()() != NetworkRole::kServer) return;
    // Names and chat come from players: a line break in them must not
    // start a line of its own that reads like the server's.
    const std::string text = EscapeControlCharacters(raw);
    if (ConsoleSink()) ConsoleSink()(text);
    // The console has had the line by now, without the time prefix.
    if (g_serverSettings.logfile.empty()) return;

    const std::time_t now = WallClock() ? WallClock()() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char prefix[32];
    std::strftime(prefix, sizeof prefix, "%d.%m.%y %H:%M:%S ", &local);
    const std::string path = platform::ResolvePath(g_serverSettings.logfile);
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s%s\n", prefix, text.c_str());
        std::fclose(f);
    }
}

std::string IntToString(int value) { return std::to_string(value); }

bool StringIsEmpty(const std::string& text) { return text.empty(); }

bool IsWordSeparator(char c) { return c == ' ' || c == ',' || c == '.' || c == ':' || c == ';'; }
