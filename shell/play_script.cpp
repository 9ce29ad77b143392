/*
 * Turns a plain text script, one step a line, into a list of steps and plays them against a
 * running program as timed input, posted messages, captures and checks. Loading reads the file and
 * parses the whole text first, so a bad line is reported with its number before a step runs. The
 * driver then works in passes: the caller calls Step again and again with the current time, and
 * each call carries on from the position and start time kept in the driver. A failed check ends
 * the play with one line naming the script, the line and what was seen. When the steps run out, or
 * at a quit step, the driver asks the program to close and still watches that it really ends.
 */
#include "shell/play_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/input.h"
#include "platform/messages.h"
#include "shell/play_target.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using Kind = PlayStep::Kind;

// A script is a page of steps; anything far larger is not one.
constexpr std::uintmax_t kMaxScriptBytes = 1 << 20;
// Moves of a drag after the press, one a pass.
constexpr int kDragMoves = 8;

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 becomes
    // where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        // Trailing blanks leave start at the end of the line, so no empty token is added and a
        // token always has at least one character.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// What follows the first `skip` tokens, from its first non-blank character.
std::string RestAfter(const std::string& line, size_t skip) {
    size_t i = 0;
    for (size_t t = 0; t < skip; ++t) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
    }
    while (i < line.size() && IsBlank(line[i])) ++i;
    // With fewer than `skip` tokens i stops at line.size(), where substr gives an empty string
    // instead of throwing.
    return line.substr(i);
}

// Decimal, or hexadecimal after 0x; no sign.
bool ParseUnsigned(const std::string& t, uint64_t max, uint64_t& value) {
    int base = 10;
    size_t from = 0;
    // A bare "0x" is too short for this test, stays decimal and is refused below because
    // from_chars stops at the x.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, from = 2;
    // This refuses an empty token and a leading sign. A letter such as f passes here even in
    // decimal, but from_chars then finds no digit and reports an error.
    if (from >= t.size() || !std::isxdigit(static_cast<unsigned char>(t[from]))) return false;
    const char* end = t.data() + t.size();
    const auto [stop, ec] = std::from_chars(t.data() + from, end, value, base);
    // The whole token must be used up: "12ab" stops at the a and fails. A number too big for 64
    // bits comes back as an error in ec, not as a wrapped value.
    return ec == std::errc() && stop == end && value <= max;
}

bool ParseSigned(const std::string& t, int64_t& value) {
    uint64_t magnitude = 0;
    if (!t.empty() && t[0] == '-') {
        // The negative side reaches one further than the positive, so a magnitude of 2^63 is let
        // through here for the smallest int64_t. A second sign, as in "--1", fails because
        // ParseUnsigned takes none.
        if (!ParseUnsigned(t.substr(1), uint64_t(std::numeric_limits<int64_t>::max()) + 1, magnitude)) return false;
        // Negating in unsigned arithmetic avoids signed overflow at the smallest value. For "-1"
        // the magnitude is 1, 0 - 1 wraps to all bits set, and the cast makes that -1.
        value = static_cast<int64_t>(0 - magnitude);
        return true;
    }
    if (!ParseUnsigned(t, uint64_t(std::numeric_limits<int64_t>::max()), magnitude)) return false;
    value = static_cast<int64_t>(magnitude);
    return true;
}

std::string Hex(uint32_t v) {
    // The longest result, "0xFFFFFFFF", takes 11 bytes with its terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", v);
    return buffer;
}

std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// The shown text on one line, for a one-line failure.
std::string OneLine(const std::string& text) {
    // Separators left at the end by closing line breaks are cut again, so "Yes\r\nNo\n" becomes
    // "Yes | No".
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') out += " | ";
        else out += c;
    }
    while (out.size() >= 3 && out.compare(out.size() - 3, 3, " | ") == 0) out.resize(out.size() - 3);
    return out;
}

std::string Saw(const std::string& screen) { return screen.empty() ? "no screen" : screen; }

// One line's step; false with what is wrong.
class LineParser {
public:
    LineParser(const std::string& line, PlayStep& step) : line_(line), t_(Tokens(line)), step_(step) {}

    // Needs at least one token, as t_[0] is read unchecked; ParsePlayScript skips blank lines
    // before it comes here. Verbs must be in lower case, while key names and modifiers may be in
    // either.
    bool Parse(std::string& wrong) {
        const std::string verb = t_[0];
        if (verb == "wait") return Wait(wrong);
        if (verb == "until") return Until(wrong);
        if (verb == "move") return Pointer(Kind::Move, 3, 3, "move X Y", wrong);
        if (verb == "click") return Pointer(Kind::Click, 3, 4, "click X Y [right]", wrong);
        if (verb == "dblclick") return Pointer(Kind::DoubleClick, 3, 4, "dblclick X Y [right]", wrong);
        if (verb == "drag") return Pointer(Kind::Drag, 5, 6, "drag X1 Y1 X2 Y2 [right]", wrong);
        if (verb == "key") return Key(wrong);
        if (verb == "type") return Rest(Kind::Type, 1, "type TEXT", wrong);
        if (verb == "post") return Post(wrong);
        if (verb == "frame") return Frame(Kind::Frame, "frame NAME", wrong);
        if (verb == "digest") return Frame(Kind::Digest, "digest NAME", wrong);
        if (verb == "expect") return Expect(wrong);
        if (verb == "quit") return Count(1, 1, "quit", wrong) && Set(Kind::Quit);
        wrong = "unknown step '" + verb + "'";
        return false;
    }

private:
    // Returns true so that it can close a chain of && checks, which puts the kind in place only
    // after the arguments have passed.
    bool Set(Kind kind) {
        step_.kind = kind;
        return true;
    }

    // The verb counts as a token: "wait 500" has 2. Callers run this before they index t_, since
    // the other helpers do not check the index.
    bool Count(size_t least, size_t most, const char* form, std::string& wrong) {
        if (t_.size() >= least && t_.size() <= most) return true;
        wrong = std::string(t_.size() < least ? "missing arguments" : "too many arguments") + ": " + form;
        return false;
    }

    bool Ms(size_t i, uint32_t& out, std::string& wrong) {
        uint64_t v = 0;
        if (!ParseUnsigned(t_[i], std::numeric_limits<uint32_t>::max(), v)) {
            wrong = "'" + t_[i] + "' is not a number of milliseconds";
            return false;
        }
        out = static_cast<uint32_t>(v);
        return true;
    }

    // All the mask's bits must be set for a match later, so a mask of 0 matches whatever the flags
    // are.
    bool Mask(size_t i, std::string& wrong) {
        uint64_t v = 0;
        if (!ParseUnsigned(t_[i], std::numeric_limits<uint32_t>::max(), v)) {
            wrong = "'" + t_[i] + "' is not a 32-bit flag mask";
            return false;
        }
        step_.mask = static_cast<uint32_t>(v);
        return true;
    }

    // ParseUnsigned takes no sign, so a negative coordinate is refused along with one above the
    // limit.
    bool Coordinate(size_t i, int32_t& out, std::string& wrong) {
        uint64_t v = 0;
        if (!ParseUnsigned(t_[i], kMaxScriptCoordinate, v)) {
            wrong = "'" + t_[i] + "' is not a pixel coordinate (0 to " + std::to_string(kMaxScriptCoordinate) + ")";
            return false;
        }
        out = static_cast<int32_t>(v);
        return true;
    }

    bool Wait(std::string& wrong) { return Count(2, 2, "wait MS", wrong) && Ms(1, step_.ms, wrong) && Set(Kind::Wait); }

    bool Until(std::string& wrong) {
        const char* form = "until screen NAME [MS] | until flags MASK [MS] | until text MS WORDS";
        // Another program's doing is waited for by what it shows: the limit first, the words may hold numbers.
        if (t_.size() >= 2 && t_[1] == "text") {
            // The limit is required in this form, unlike the other two. "until text 5000 Level 2"
            // gives ms 5000 and the words "Level" and "2"; without the fixed place for the limit,
            // the 2 could be read as one.
            if (!Count(4, SIZE_MAX, "until text MS WORDS", wrong) || !Ms(2, step_.ms, wrong)) return false;
            step_.words.assign(t_.begin() + 3, t_.end());
            return Set(Kind::UntilText);
        }
        if (!Count(3, 4, form, wrong)) return false;
        // The default stands unless a fourth token replaces it.
        step_.ms = kDefaultUntilMs;
        if (t_.size() == 4 && !Ms(3, step_.ms, wrong)) return false;
        if (t_[1] == "screen") {
            step_.text = t_[2];
            return Set(Kind::UntilScreen);
        }
        if (t_[1] == "flags") return Mask(2, wrong) && Set(Kind::UntilFlags);
        wrong = std::string("'until ") + t_[1] + "': expected " + form;
        return false;
    }

    // `points` is the token count without the optional button, verb included: 3 for one point, 5
    // for two. In "drag 10 20 90 60 right" tokens 1 to 4 fill x1, y1, x2 and y2, and token 5 must
    // be "right". For move, `most` equals `points`, so Count already refuses a button.
    bool Pointer(Kind kind, size_t points, size_t most, const char* form, std::string& wrong) {
        if (!Count(points, most, form, wrong)) return false;
        int32_t* xy[] = {&step_.x1, &step_.y1, &step_.x2, &step_.y2};
        for (size_t i = 1; i < points; ++i)
            if (!Coordinate(i, *xy[i - 1], wrong)) return false;
        if (t_.size() > points) {
            if (t_[points] != "right") {
                wrong = "'" + t_[points] + "': expected " + form;
                return false;
            }
            step_.right = true;
        }
        return Set(kind);
    }

    bool Key(std::string& wrong) {
        if (!Count(2, 5, "key NAME [+ctrl] [+shift] [+alt]", wrong)) return false;
        // Zero is the answer for an unknown name, so it can never stand for a key.
        step_.key = PlayKeyByName(t_[1]);
        if (!step_.key) {
            wrong = "'" + t_[1] + "' is not a key name";
            return false;
        }
        for (size_t i = 2; i < t_.size(); ++i) {
            const std::string m = Lower(t_[i]);
            // Picks the field the modifier sets. One that is already true means the modifier was
            // given twice, which is refused like an unknown one.
            bool* flag = m == "+ctrl" ? &step_.ctrl : m == "+shift" ? &step_.shift : m == "+alt" ? &step_.alt : nullptr;
            if (!flag || *flag) {
                wrong = "'" + t_[i] + "' is not a modifier (+ctrl, +shift, +alt, each once)";
                return false;
            }
            *flag = true;
        }
        return Set(Kind::Key);
    }

    bool Rest(Kind kind, size_t skip, const char* form, std::string& wrong) {
        // Taken from the raw line and not from the tokens, so blanks inside the text survive:
        // "type a  b" keeps both spaces. Blanks at either end are dropped.
        step_.text = RestAfter(line_, skip);
        while (!step_.text.empty() && IsBlank(step_.text.back())) step_.text.pop_back();
        if (step_.text.empty()) {
            wrong = std::string("missing arguments: ") + form;
            return false;
        }
        return Set(kind);
    }

    bool Post(std::string& wrong) {
        if (!Count(2, 4, "post MSG [WPARAM [LPARAM]]", wrong)) return false;
        uint64_t message = 0, wParam = 0;
        int64_t lParam = 0;
        if (!ParseUnsigned(t_[1], std::numeric_limits<uint32_t>::max(), message)) {
            wrong = "'" + t_[1] + "' is not a message number";
            return false;
        }
        if (t_.size() > 2 && !ParseUnsigned(t_[2], std::numeric_limits<uintptr_t>::max(), wParam)) {
            wrong = "'" + t_[2] + "' is not a WPARAM";
            return false;
        }
        // The range test matters where intptr_t is narrower than 64 bits; there the cast below
        // would otherwise cut the value. A hexadecimal value above the int64_t maximum is refused
        // by ParseSigned, so all bits set has to be written as -1.
        if (t_.size() > 3 && (!ParseSigned(t_[3], lParam) || lParam < std::numeric_limits<intptr_t>::min() ||
                              lParam > std::numeric_limits<intptr_t>::max())) {
            wrong = "'" + t_[3] + "' is not an LPARAM";
            return false;
        }
        step_.message = static_cast<uint32_t>(message);
        step_.wParam = static_cast<uintptr_t>(wParam);
        step_.lParam = static_cast<intptr_t>(lParam);
        return Set(Kind::Post);
    }

    // A frame or a digest: a plain file name in the frames folder.
    bool Frame(Kind kind, const char* form, std::string& wrong) {
        if (!Count(2, 2, form, wrong)) return false;
        const std::string& name = t_[1];
        // The length 3 is given because the string holds a NUL, which would otherwise end it and
        // drop out of the search. Two dots in a row are refused anywhere in the name, so "a..b"
        // fails too.
        if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || name.find("..") != std::string::npos) {
            wrong = t_[0] + " name '" + name + "' is not a plain file name";
            return false;
        }
        // Kept without an extension; Run adds .png for a frame and .txt for a digest.
        step_.text = name;
        return Set(kind);
    }

    bool Expect(std::string& wrong) {
        const char* form = "expect screen NAME | flags MASK | text WORDS | file PATH";
        if (!Count(3, SIZE_MAX, form, wrong)) return false;
        const std::string& what = t_[1];
        if (what == "screen") {
            step_.text = t_[2];
            return Count(3, 3, "expect screen NAME", wrong) && Set(Kind::ExpectScreen);
        }
        if (what == "flags") return Count(3, 3, "expect flags MASK", wrong) && Mask(2, wrong) && Set(Kind::ExpectFlags);
        if (what == "text") {
            step_.words.assign(t_.begin() + 2, t_.end());
            return Set(Kind::ExpectText);
        }
        // Skips "expect" and "file" and takes the rest of the line, so the path may contain
        // spaces.
        if (what == "file") return Rest(Kind::ExpectFile, 2, "expect file PATH", wrong);
        wrong = "'expect " + what + "': expected " + form;
        return false;
    }

    // Both this and step_ refer to the caller's objects, so the parser must not outlive them.
    // ParsePlayScript uses it as a temporary within one statement.
    const std::string& line_;
    std::vector<std::string> t_;
    PlayStep& step_;
};

}  // namespace

// Returns the virtual key code, or 0 for an unknown name. Letters and digits need no table, as
// their codes equal the ASCII codes of the capital letter or the digit.
uint32_t PlayKeyByName(const std::string& name) {
    const std::string n = Lower(name);
    if (n.size() == 1 && n[0] >= 'a' && n[0] <= 'z') return static_cast<uint32_t>(n[0] - 'a' + 'A');
    if (n.size() == 1 && n[0] >= '0' && n[0] <= '9') return static_cast<uint32_t>(n[0]);
    uint64_t number = 0;
    // ParseUnsigned would also take "05" or "0x5", so a zero right after the f is refused. "f12"
    // gives VK_F1 + 11, while "f" alone was already taken as the letter.
    if (n.size() >= 2 && n[0] == 'f' && ParseUnsigned(n.substr(1), 12, number) && number >= 1 && n[1] != '0')
        return platform::VK_F1 + static_cast<uint32_t>(number - 1);
    if (n.size() == 3 && n.compare(0, 2, "kp") == 0 && n[2] >= '0' && n[2] <= '9')
        return platform::VK_NUMPAD0 + static_cast<uint32_t>(n[2] - '0');
    static const struct {
        const char* name;
        uint32_t vk;
    } kNamed[] = {
        {"esc", platform::VK_ESCAPE},   {"enter", platform::VK_RETURN}, {"space", platform::VK_SPACE},
        {"tab", platform::VK_TAB},      {"left", platform::VK_LEFT},    {"right", platform::VK_RIGHT},
        {"up", platform::VK_UP},        {"down", platform::VK_DOWN},    {"kp+", platform::VK_ADD},
        {"kp-", platform::VK_SUBTRACT}, {"pause", platform::VK_PAUSE},  {"backspace", platform::VK_BACK},
        {"delete", platform::VK_DELETE}, {"home", platform::VK_HOME},   {"end", platform::VK_END},
        {"pageup", platform::VK_PRIOR}, {"pagedown", platform::VK_NEXT}, {"insert", platform::VK_INSERT},
    };
    for (const auto& k : kNamed)
        if (n == k.name) return k.vk;
    return 0;
}

// Works on a local script and moves it to `out` only when each line has parsed, so a failure
// leaves `out` as it was and sets `error` to the first bad line.
bool ParsePlayScript(const std::string& name, const std::string& text, PlayScript& out, std::string& error) {
    PlayScript script;
    script.name = name;
    const fs::path folder = fs::path(name).parent_path();
    // A script named without a folder has an empty parent path, which becomes the current folder.
    script.folder = folder.empty() ? "." : folder.string();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the numbers in failures match those in an editor.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        // A # starts a comment only as the first non-blank character; "type #1" still types "#1".
        if (first == std::string::npos || line[first] == '#') continue;
        PlayStep step;
        step.line = number;
        std::string wrong;
        if (!LineParser(line, step).Parse(wrong)) {
            error = name + ":" + std::to_string(number) + ": " + wrong;
            return false;
        }
        script.steps.push_back(std::move(step));
    }
    script.lines = number;
    out = std::move(script);
    return true;
}

bool LoadPlayScript(const std::string& path, PlayScript& out, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = path + (fs::exists(path, ec) ? ": not a file" : ": no such script file");
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    // The size is checked before reading, so a huge file is never pulled into memory.
    if (ec || size > kMaxScriptBytes) {
        error = path + (ec ? ": cannot be read" : ": larger than a script can be (1 MiB)");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Tests the input stream, not `text`: streaming an empty file sets the fail bit on `text`
    // alone. An empty file therefore parses as a script without steps, which goes straight to
    // closing.
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    return ParsePlayScript(path, text.str(), out, error);
}

// ---- the driver -------------------------------------------------------------

PlayDriver::PlayDriver(PlayScript script, IPlayTarget& target, std::string framesFolder)
    : script_(std::move(script)), target_(target),
      frames_(framesFolder.empty() ? script_.folder : std::move(framesFolder)) {}

// Runs as many steps as one pass allows. Steps that are Done follow one another at the same nowMs,
// a Pending step is run again on the next call, and a Yield step ends the pass. After Failed,
// further calls change nothing.
PlayStatus PlayDriver::Step(uint64_t nowMs) {
    if (status_ == PlayStatus::Failed) return status_;
    if (status_ == PlayStatus::Passed) {
        // Passed is provisional while the program still runs: if it is alive kDefaultUntilMs after
        // the close request, the result turns into Failed. Taking the minimum first makes the
        // difference 0, not a huge wrapped number, if nowMs is before closedAt_.
        if (nowMs - std::min(nowMs, closedAt_) >= kDefaultUntilMs) {
            failure_ = script_.name + ":" + std::to_string(closeLine_) + ": expected the program to end within " +
                       std::to_string(kDefaultUntilMs) + " ms of closing, saw it still running on " +
                       Saw(target_.ShownScreenName());
            status_ = PlayStatus::Failed;
        }
        return status_;
    }
    while (next_ < script_.steps.size()) {
        const PlayStep& step = script_.steps[next_];
        // The start time is taken once per step, on its first run, so the limits of wait and until
        // count from when the step is reached.
        if (!started_) {
            started_ = true;
            startedAt_ = nowMs;
            dragPhase_ = 0;
        }
        const Progress progress = Run(step, nowMs);
        if (progress == Progress::Pending) return status_;
        // Moves on even after a failure or a quit; the status test below is what stops the loop
        // then. Run must read next_ before this point, as Close does to find the quit step's line.
        ++next_;
        started_ = false;
        if (status_ != PlayStatus::Running || progress == Progress::Yield) return status_;
    }
    Close(nowMs);
    return status_;
}

PlayStatus PlayDriver::NotifyExit() {
    // next_ advances only when a step finishes, so a wait or a drag still in progress counts as
    // not done and fails here. An exit after Close finds Passed and leaves it so.
    if (status_ == PlayStatus::Running && next_ < script_.steps.size()) {
        failure_ = script_.name + ":" + std::to_string(script_.steps[next_].line) +
                   ": the program ended before this step";
        status_ = PlayStatus::Failed;
    } else if (status_ == PlayStatus::Running) {
        status_ = PlayStatus::Passed;  // every step held before the driver could close
    }
    return status_;
}

// The time at which Step next has something to do, never before nowMs, so that a caller can sleep
// until then. After a failure there is nothing left, hence the largest value.
uint64_t PlayDriver::NextStepAt(uint64_t nowMs) const {
    if (status_ == PlayStatus::Failed) return UINT64_MAX;
    if (status_ == PlayStatus::Passed) return std::max(nowMs, closedAt_ + kDefaultUntilMs);
    // A step that has not started must run at once, since its clock starts only in Step.
    if (!started_ || next_ >= script_.steps.size()) return nowMs;
    const PlayStep& step = script_.steps[next_];
    switch (step.kind) {
        case Kind::Wait: return std::max(nowMs, startedAt_ + step.ms);
        case Kind::UntilScreen:
        case Kind::UntilFlags:
        // What the target shows can change at a moment that cannot be computed, so these steps are
        // polled rather than slept through to their limit.
        case Kind::UntilText: return nowMs + kUntilPollMs;
        default: return nowMs;
    }
}

void PlayDriver::Close(uint64_t nowMs) {
    // A quit step gets here with next_ still on itself and gives its own line; a script that ran
    // out gives its last line.
    closeLine_ = next_ < script_.steps.size() ? script_.steps[next_].line : script_.lines;
    closedAt_ = nowMs;
    // Set before the request, so a NotifyExit arriving from within that call would already find
    // the play passed.
    status_ = PlayStatus::Passed;
    target_.RequestClose();
}

// Returns Done so that Run can return it directly; Step then sees the Failed status and ends the
// pass.
PlayDriver::Progress PlayDriver::Fail(const PlayStep& step, const std::string& what) {
    failure_ = script_.name + ":" + std::to_string(step.line) + ": " + what;
    status_ = PlayStatus::Failed;
    return Progress::Done;
}

PlayDriver::Progress PlayDriver::Run(const PlayStep& step, uint64_t nowMs) {
    // Held at 0 if the clock reads earlier than the step's start, so an unsigned wrap cannot end a
    // wait early.
    const uint64_t elapsed = nowMs - std::min(nowMs, startedAt_);
    platform::InputQueue& input = target_.Input();
    const uint32_t button = step.right ? platform::MK_RBUTTON : platform::MK_LBUTTON;
    switch (step.kind) {
        case Kind::Wait: return elapsed >= step.ms ? Progress::Done : Progress::Pending;
        case Kind::UntilScreen: {
            const std::string shown = target_.ShownScreenName();
            // The condition is tested before the limit, so a screen that appears just as time runs
            // out still passes. With a limit of 0 the step checks once.
            if (shown == step.text) return Progress::Done;
            if (elapsed < step.ms) return Progress::Pending;
            return Fail(step, "expected screen " + step.text + " within " + std::to_string(step.ms) + " ms, saw " +
                                  Saw(shown));
        }
        case Kind::UntilFlags: {
            const uint32_t flags = target_.ScreenFlags();
            // Each bit of the mask must be set and other bits are ignored: mask 0x5 accepts flags
            // 0x7 but not 0x4.
            if ((flags & step.mask) == step.mask) return Progress::Done;
            if (elapsed < step.ms) return Progress::Pending;
            return Fail(step, "expected flags " + Hex(step.mask) + " within " + std::to_string(step.ms) +
                                  " ms, saw " + Hex(flags));
        }
        case Kind::Move: input.Move(step.x1, step.y1); return Progress::Yield;
        case Kind::Click: input.Click(step.x1, step.y1, button); return Progress::Yield;
        case Kind::DoubleClick:
            input.Click(step.x1, step.y1, button);
            input.DoubleClick(button);
            input.Release(button);
            return Progress::Yield;
        // Takes ten passes: phase 0 presses, phases 1 to 8 move, phase 9 releases. Step resets
        // dragPhase_ when the step starts, so a second drag begins with its own press.
        case Kind::Drag: {
            // The press, then one move a pass with the button held, then the release.
            const int phase = dragPhase_++;
            if (phase == 0) {
                input.Move(step.x1, step.y1);
                input.Press(button);
                return Progress::Pending;
            }
            if (phase <= kDragMoves) {
                // Multiplying before dividing lands the last move exactly on the end point. From x
                // 10 to 90, phase 1 gives 20 and phase 8 gives 90.
                input.Move(step.x1 + (step.x2 - step.x1) * phase / kDragMoves,
                           step.y1 + (step.y2 - step.y1) * phase / kDragMoves);
                return Progress::Pending;
            }
            input.Release(button);
            return Progress::Yield;
        }
        case Kind::Key: {
            // An entry of 0 is a modifier not asked for. The others go down before the key and
            // come up after it in reverse order, so the key is pressed and released while they are
            // held.
            const uint32_t held[] = {step.ctrl ? platform::VK_CONTROL : 0u, step.shift ? platform::VK_SHIFT : 0u,
                                     step.alt ? platform::VK_MENU : 0u};
            for (uint32_t vk : held)
                if (vk) input.Key(vk);
            input.Key(step.key);
            input.KeyUp(step.key);
            for (auto it = std::rbegin(held); it != std::rend(held); ++it)
                if (*it) input.KeyUp(*it);
            return Progress::Yield;
        }
        case Kind::Type: input.Text(step.text); return Progress::Yield;
        case Kind::Post:
            if (!target_.PostMessage(step.message, step.wParam, step.lParam))
                return Fail(step, "message " + std::to_string(step.message) + " could not be posted");
            return Progress::Yield;
        case Kind::Frame: {
            std::string error;
            const std::string path = (fs::path(frames_) / (step.text + ".png")).string();
            if (!target_.SaveFrame(path, error)) return Fail(step, "frame " + step.text + ": " + error);
            // Done and not Yield, so a frame and a digest on neighbouring lines are taken in the
            // same pass.
            return Progress::Done;
        }
        case Kind::Digest: {
            const std::string path = (fs::path(frames_) / (step.text + ".txt")).string();
            // The folder is not created here; if it is missing, the stream fails to open and the
            // write below reports it.
            std::ofstream out(path, std::ios::trunc);
            char hex[32];
            // Padded to 16 digits, so digests have the same length and can be compared as text.
            std::snprintf(hex, sizeof hex, "%016llx\n", static_cast<unsigned long long>(target_.WorldDigest()));
            if (!(out << hex)) return Fail(step, "digest " + step.text + ": cannot write " + path);
            return Progress::Done;
        }
        case Kind::ExpectScreen: {
            const std::string shown = target_.ShownScreenName();
            if (shown == step.text) return Progress::Done;
            return Fail(step, "expected screen " + step.text + ", saw " + Saw(shown));
        }
        case Kind::ExpectFlags: {
            const uint32_t flags = target_.ScreenFlags();
            if ((flags & step.mask) == step.mask) return Progress::Done;
            return Fail(step, "expected flags " + Hex(step.mask) + ", saw " + Hex(flags));
        }
        case Kind::UntilText:
        case Kind::ExpectText: {
            // Each word is looked for by itself, in any order and with case counting, and may be
            // part of a longer word: "ten" is found in "Listen".
            const std::string shown = target_.ShownText();
            const bool all = std::all_of(step.words.begin(), step.words.end(),
                                         [&](const std::string& w) { return shown.find(w) != std::string::npos; });
            if (all) return Progress::Done;
            if (step.kind == Kind::UntilText && elapsed < step.ms) return Progress::Pending;
            const std::string seen = OneLine(shown);
            const std::string within =
                step.kind == Kind::UntilText ? " within " + std::to_string(step.ms) + " ms" : std::string();
            return Fail(step, "expected text '" + Join(step.words) + "'" + within + ", saw " +
                                  (seen.empty() ? std::string("no text") : "'" + seen + "'"));
        }
        case Kind::ExpectFile: {
            std::error_code ec;
            // The path is used as written, so a relative one starts from the process's current
            // folder, not the script's.
            if (fs::is_regular_file(step.text, ec)) return Progress::Done;
            return Fail(step, "expected file " + step.text + ", saw " +
                                  (fs::exists(step.text, ec) ? "something that is not a file" : "no such file"));
        }
        // Close sets Passed, which makes Step return, so steps after a quit are not run.
        case Kind::Quit: Close(nowMs); return Progress::Done;
    }
    return Progress::Done;
}

}  // namespace shell
