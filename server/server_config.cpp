#include "server/server_config.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "net/ll_driver.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/log.h"

ServerSettings g_serverSettings;

namespace {

const char* const kBlanks = " \t";

std::string TrimRight(std::string s) {
    s.erase(s.find_last_not_of(kBlanks) + 1);
    return s;
}

std::string TrimLeft(const std::string& s) {
    const size_t first = s.find_first_not_of(kBlanks);
    return first == std::string::npos ? std::string() : s.substr(first);
}

std::string Trim(const std::string& s) { return TrimLeft(TrimRight(s)); }

// Leading digits (after an optional sign), 0 when there are none; the
// value saturates rather than wrapping.
int32_t LeadingNumber(const std::string& s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t{INT32_MAX} + 1);
    if (negative) v = -v;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool StartsWith(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// A "key=value" line of the settings section: false when it matches no key
// or its value is not one the key takes.
bool ApplySetting(const std::string& line, const std::string& value, ServerSettings& s) {
    const int32_t n = LeadingNumber(value);
    if (StartsWith(line, "repopdelay")) {
        s.repopdelay = std::clamp(n, 20, 500);
    } else if (StartsWith(line, "protocol")) {
        if (value == "dplay_ipx") s.protocol = 0;
        else if (value == "dplay_tcpip") s.protocol = 1;
        else if (value == "wsock_tcpip") s.protocol = 2;
        else return false;
    } else if (StartsWith(line, "gamespeed")) {
        s.gamespeed = (n < 0 || n > 8) ? 4 : n;
    } else if (StartsWith(line, "logfile")) {
        s.logfile = value;
    } else if (StartsWith(line, "ipaddress")) {
        s.ipaddress = value;
    } else if (StartsWith(line, "serverid")) {
        s.serverid = n;
    } else if (StartsWith(line, "sayrange")) {
        s.sayrange = (n <= 0 || n >= 256) ? 255 : n;
    } else if (StartsWith(line, "shoutdelay")) {
        s.shoutdelay = std::max(n, 0);
    } else if (StartsWith(line, "maxplayers")) {
        s.maxplayers = (n <= 0 || n > 16) ? 16 : n;
    } else if (StartsWith(line, "logintimeout")) {
        s.logintimeout = std::clamp(n, 1, 3600);
    } else if (StartsWith(line, "loginfailures")) {
        s.loginfailures = std::clamp(n, 1, 1000);
    } else if (StartsWith(line, "cheatcode")) {
        s.cheatcode = value;
    } else if (StartsWith(line, "save")) {
        if (value == "client") s.save = 0;
        else if (value == "server") s.save = 1;
        else return false;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int ReadServerConfig(const std::string& fileName, ServerSettings& settings, std::vector<ConfigProblem>* problems) {
    const std::string path = platform::ResolvePath(fileName);
    // A folder opens as a stream of nothing: it must not read as empty.
    if (platform::Probe(path) != platform::PathKind::File) return -1;
    std::ifstream in(path);
    if (!in) return -1;
    std::string section;
    std::string line;
    int first = 0;
    // A bad line is skipped, not the rest of the file: bans further down
    // must still hold.
    auto bad = [&](int number, std::string why) {
        if (first == 0) first = number;
        if (problems) problems->push_back({number, std::move(why)});
    };
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string asWritten = line;
        for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t semicolon = line.find(';');
        if (semicolon != std::string::npos) line.erase(semicolon);

        if (!line.empty() && line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) {
                bad(number, "a section header without ']'");
                continue;
            }
            section = TrimRight(line.substr(1, close - 1));
            continue;
        }
        if (section == "maps") {
            const std::string entry = Trim(line);
            if (entry.empty()) continue;
            const size_t eq = entry.find('=');
            if (eq == std::string::npos) {
                settings.mapNames.push_back(entry);
                settings.mapPeriods.push_back(ServerSettings::kNoPeriod);
            } else {
                settings.mapNames.push_back(TrimRight(entry.substr(0, eq)));
                int32_t period = LeadingNumber(TrimLeft(entry.substr(eq + 1)));
                // Read literally, no time would load the map anew on every
                // turn: the map stays, and the operator is told.
                if (period <= 0) {
                    platform::LogWarning(fileName + ": line " + std::to_string(number) + ": map \"" +
                                         settings.mapNames.back() + "\" has no running time: it stays, with no rotation");
                    period = ServerSettings::kNoPeriod;
                }
                settings.mapPeriods.push_back(period);
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            if (section == "bannedips") settings.bannedIps.push_back(Trim(line));
            else if (section == "bannedplayers") settings.bannedPlayers.push_back(Trim(line));
            else if (!TrimRight(line).empty()) bad(number, "text outside a key, in section [" + section + "]");
            continue;
        }
        // The key alone is named: a value may be a secret.
        const std::string key = "\"" + Trim(line.substr(0, eq)) + "\"";
        if (section != "settings") {
            bad(number, "key " + key + " outside [settings]");
        } else if (!ApplySetting(line, Trim(line.substr(eq + 1)), settings)) {
            bad(number, "key " + key + " unknown, or a value it does not take");
        } else if (StartsWith(line, "cheatcode")) {
            // The code is a secret typed as configured: its letter case counts.
            settings.cheatcode = Trim(asWritten.substr(eq + 1, line.size() - eq - 1));
        }
    }
    return first;
}

int ProviderKindForProtocol(int32_t protocol) {
    switch (protocol) {
    case 0: return kProviderIpx;
    case 1: return kProviderDirectPlayTcp;
    default: return kProviderTcp;
    }
}

namespace {
// The four dotted parts (a missing part is empty, text after the fourth is
// dropped); returns how many parts the text had, at most 4.
int SplitAddress(const std::string& s, std::string (&parts)[4]) {
    int present = 0;
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        parts[i].clear();
        if (start > s.size()) continue;
        const size_t dot = s.find('.', start);
        parts[i] = s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        start = dot == std::string::npos ? s.size() + 1 : dot + 1;
        ++present;
    }
    return present;
}
}  // namespace

bool MatchAddressPattern(const std::string& address, const std::string& pattern) {
    if (pattern.find('*') == std::string::npos) return address == pattern;
    std::string a[4], p[4];
    SplitAddress(address, a);
    const int given = SplitAddress(pattern, p);
    for (int i = 0; i < 4; ++i) {
        // A pattern cut short after a "*" ("*", "10.*") leaves the rest open.
        if (i >= given && p[given - 1] == "*") return true;
        if (p[i] != "*" && p[i] != a[i]) return false;
    }
    return true;
}
