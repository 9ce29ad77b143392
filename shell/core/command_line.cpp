/*
 * Splits the program's arguments into two-dash options, which end up in a CShellOptions, and the
 * game's own switches, which are joined into one text with blanks between them. Parse has to run
 * first, because it resets and fills the options, the text and the launch directory that the
 * lookups read. QuotedValue and WordAfter search that text anew on each call, both through
 * FindSwitch, which decides where a word begins and ends. TheCommandLine hands out one shared
 * instance.
 */
#include "shell/core/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fs.h"

namespace shell {
namespace {

// Switches whose value the game reads from double quotes right after them.
const char* const kQuotedSwitches[] = {"-cfg", "-session", "-map", "-ip", "-aslfile"};
// Switches whose value follows directly, up to a blank.
const char* const kGluedSwitches[] = {"-name", "-serverid"};

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// Takes the whole string or nothing: "80x" stops at the x and fails, and out keeps its old value
// on failure. The range is checked on the long, before it is narrowed to int.
bool ParseInt(const std::string& s, int lo, int hi, int& out) {
    if (s.empty()) return false;
    // strtol reports overflow through errno but never clears it, so an old error would otherwise
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

// The text is built only after all options were accepted, so a failure leaves it empty, while
// options read before the bad one stay set. error may be null.
bool CCommandLine::Parse(const std::vector<std::string>& args, std::string* error) {
    options_ = CShellOptions{};
    text_.clear();
    // Must be read before the program changes its working directory, or FromLaunchDirectory would
    // look in the wrong folder.
    launchDirectory_ = platform::CurrentDirectory();
    std::vector<std::string> game;
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return false;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!StartsWith(a, "--")) {
            game.push_back(a);
            continue;
        }
        std::string name = a, value;
        bool hasValue = false;
        // Only the first '=' splits, so "--data=a=b" gives the value "a=b". "--data=" counts as
        // having an empty value and does not take the next argument.
        if (size_t eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        }
        if (name == "--help") {
            options_.help = true;
            continue;
        }
        const bool known = name == "--data" || name == "--port" || name == "--status-port" || name == "--play" || name == "--frames" ||
                           name == "--every" || name == "--seconds";
        // Refused before a value is fetched, so an unknown option never swallows the argument
        // after it.
        if (!known) return fail(a + ": unknown option (see --help)");
        if (!hasValue) {
            if (i + 1 >= args.size()) return fail(name + ": needs a value");
            value = args[++i];
        }
        if (name == "--data") {
            options_.dataDir = value;
        } else if (name == "--port" || name == "--status-port") {
            // Both ports share one check. Zero passes it, and an option that was not given keeps
            // its default of -1.
            int& port = name == "--port" ? options_.port : options_.statusPort;
            if (!ParseInt(value, 0, 65535, port)) return fail(name + " " + value + ": not a port number");
        } else if (name == "--play") {
            options_.playScript = value;
        } else if (name == "--frames") {
            options_.framesDir = value;
        } else if (name == "--every") {
            if (!ParseInt(value, 1, 1000000, options_.every)) return fail(name + " " + value + ": not a step count");
        } else {
            // What is left here is --seconds; a name added to the known list without its own
            // branch would land here too.
            char* end = nullptr;
            options_.seconds = std::strtod(value.c_str(), &end);
            // Written as !(x > 0) so that NaN is refused as well, which a test for x <= 0 would
            // let through.
            if (value.empty() || *end || !(options_.seconds > 0)) return fail(name + " " + value + ": not a time");
        }
    }

    // A Unix shell has taken the quotes off "-cfg FILE" and split it in two:
    // give the game's form back before the scan.
    for (size_t i = 0; i < game.size(); ++i) {
        std::string a = game[i];
        for (const char* sw : kQuotedSwitches) {
            if (!StartsWith(a, sw)) continue;
            const std::string rest = a.substr(std::strlen(sw));
            // "-cfg" followed by "my file" becomes -cfg"my file". A switch that is the last
            // argument stays bare, so QuotedValue finds no value for it.
            if (rest.empty() && i + 1 < game.size()) {
                // The ++i uses up the value, so it is not added a second time as a word of its
                // own.
                a = std::string(sw) + "\"" + game[++i] + "\"";
            } else if (!rest.empty() && rest[0] != '"' && !std::strchr(rest.c_str(), '"')) {
                a = std::string(sw) + "\"" + rest + "\"";
            }
            break;
        }
        // "-name" and "Bob" become "-nameBob"; an argument that is already glued is not equal to
        // the switch and passes unchanged.
        for (const char* sw : kGluedSwitches)
            if (a == sw && i + 1 < game.size()) a += game[++i];
        if (!text_.empty()) text_ += ' ';
        text_ += a;
    }
    return true;
}

size_t CCommandLine::FindSwitch(const std::string& text, const char* word) {
    const size_t length = std::strlen(word);
    if (length == 0) return std::string::npos;
    // With prefix set, anything may follow the match: "-protocol" is found in "-protocol3", while
    // "-map" is not found in "-mapper".
    const bool prefix = word[length - 1] == '"' ||
                        std::any_of(std::begin(kGluedSwitches), std::end(kGluedSwitches),
                                    [&](const char* sw) { return std::strcmp(sw, word) == 0; }) ||
                        std::strcmp(word, "-protocol") == 0;
    for (size_t at = 0; at < text.size();) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] != ' ') {
            // A quote that is closed later holds its blanks inside the word.
            if (text[end] == '"') {
                // In -cfg"a b" -gui the quote at 4 jumps to its partner at 8, so the word ends at
                // 9 and not at the blank inside. An unclosed quote is an ordinary character.
                const size_t close = text.find('"', end + 1);
                if (close != std::string::npos) end = close;
            }
            ++end;
        }
        if (end - at >= length && text.compare(at, length, word) == 0) {
            const size_t rest = at + length;
            if (rest == end || prefix || text[rest] == '"') return at;
        }
        // Skips the whole word, so a switch name inside a path or a quoted value is never matched.
        at = end;
    }
    return std::string::npos;
}

// value is left alone on failure; an empty pair of quotes succeeds with an empty value.
bool CCommandLine::QuotedValue(const char* word, std::string& value) const {
    const std::string start = std::string(word) + "\"";
    size_t at = FindSwitch(text_, start.c_str());
    if (at == std::string::npos) return false;
    at += start.size();
    size_t end = text_.find('"', at);
    if (end == std::string::npos) return false;
    value = text_.substr(at, end - at);
    return true;
}

// In "-nameBob -gui" the value starts at 5 and the blank is at 8, which gives "Bob". A switch with
// nothing after it still returns true, with an empty value.
bool CCommandLine::WordAfter(const char* word, std::string& value, size_t maxLength) const {
    size_t at = FindSwitch(text_, word);
    if (at == std::string::npos) return false;
    at += std::strlen(word);
    size_t end = text_.find(' ', at);
    value = text_.substr(at, std::min(end == std::string::npos ? text_.size() - at : end - at, maxLength));
    return true;
}

// Empty and absolute paths come back unchanged.
std::string CCommandLine::FromLaunchDirectory(const std::string& path) const {
    if (path.empty() || path[0] == '/' || launchDirectory_.empty()) return path;
    const std::string launched = launchDirectory_ + "/" + path;
    // Not there: the name as given, in the folder the game works in.
    return platform::Probe(launched) == platform::PathKind::File ? launched : path;
}

// Built on the first call and empty until Parse has run on it.
CCommandLine& TheCommandLine() {
    static CCommandLine line;
    return line;
}

// Nothing ties this text to Parse, so a new option has to be added in both.
std::string CommandLineHelp(const std::string& program) {
    return "usage: " + program +
           " [game switches] [--data DIR] [--port N] [--status-port N] [--play SCRIPT] [--frames DIR [--every N]] [--seconds N]\n"
           "  --data DIR      the folder holding the game's archives (default: the INSTALLDIR setting,\n"
           "                  else ../share/kestra2 from the program's folder, else the current folder)\n"
           "  --port N        the port a hosted or dedicated server listens on (0: a free one, printed)\n"
           "  --status-port N the port its status is asked on (16671; 0: a free one, printed)\n"
           "  --play SCRIPT   drive the program by a script of input steps, one a line\n"
           "  --frames DIR    write presented pictures as PNG files into DIR\n"
           "  --every N       with --frames: one picture every N steps\n"
           "  --seconds N     end after N seconds of game time\n"
           "  --help          this text\n"
           "Game switches: -window -640 -800 -1024 -gui -nomusic -trace -safevideo -cfg FILE\n"
           "  -startserver -internetserver -serverid N -aslfile FILE -session NAME -protocol0..4\n"
           "  -map NAME -name NAME -mage -female -waitforever -ip ADDRESS -saveonserver\n"
           "Environment: KESTRA_VIDEO=headless, KESTRA_AUDIO=headless, KESTRA_CLOCK=step:MS,\n"
           "  KESTRA_CONFIG_DIR (where the settings and the hall of fame live),\n"
           "  KESTRA_MAP_HOUR_TURNS=N (for tests: an hour of a [maps] running time is N turns)\n";
}

}  // namespace shell
