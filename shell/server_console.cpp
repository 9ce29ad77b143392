/*
 * Runs the server's text console as a plain line log or a full curses screen. A reader thread
 * polls standard input and only posts to the window: whole lines for the line face, single bytes
 * for the screen face, which TakeKey assembles into a line. The base class stores log, state,
 * players and selection, and the faces show them through ShowLogLine and Redraw. Stored texts are
 * CP866 and become UTF-8 on output, while the line being typed stays UTF-8 until Return.
 */
#include "shell/server_console.h"

// The wide library's line characters are Unicode letters in a UTF-8 locale.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/message_queue.h"


namespace shell {

namespace {

// The log on standard output, commands from standard input.
class LineConsole final : public CServerTextConsole {
public:
    explicit LineConsole(platform::MessageWindow& window) : CServerTextConsole(Face::Lines, window) { StartReader(); }
    // The reader is joined here, while the derived object is still whole, rather than in the base
    // destructor.
    ~LineConsole() override { StopReader(); }

private:
    void ShowLogLine(const std::string& line) override {
        std::fputs(OemToTerminal(line).c_str(), stdout);
        std::fputc('\n', stdout);
        // Flushing each line makes it appear at once even when the output is a pipe or a file.
        std::fflush(stdout);
    }
};

// The windowed console's six controls as rows and columns of a terminal:
// the state line on top, the players on the left under it with the
// details beside them, the log below and the command line at the bottom.
class ScreenConsole final : public CServerTextConsole {
public:
    explicit ScreenConsole(platform::MessageWindow& window) : CServerTextConsole(Face::Screen, window) {
        // The screen draws what it is given as UTF-8 letters, not bytes.
        std::setlocale(LC_CTYPE, "");
        // A locale with another character set is replaced, since the strings drawn below are
        // UTF-8.
        if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
        // Unlike initscr, newterm returns null on failure instead of ending the program. Redraw
        // then does nothing, but the reader still starts.
        screen_ = newterm(nullptr, stdout, stdin);
        if (screen_) {
            set_term(screen_);
            // Keys must arrive one by one without waiting for Return, and without echo, because
            // Redraw paints the typed line itself.
            cbreak();
            noecho();
            curs_set(0);
        }
        Redraw();
        StartReader();
    }
    ~ScreenConsole() override {
        // The reader stops before the terminal is given back, and endwin has to come before
        // delscreen frees the screen.
        StopReader();
        if (screen_) {
            endwin();
            delscreen(screen_);
        }
    }

private:
    void ShowLogLine(const std::string&) override { Redraw(); }
    void Redraw() override {
        if (!screen_) return;
        int rows = 0, cols = 0;
        getmaxyx(stdscr, rows, cols);
        erase();
        // 640 x 480 pixels are 80 x 24 cells: 8 pixels a column, 20 a row.
        const int listCols = std::clamp(cols * 200 / 640, 12, std::max(12, cols - 10));
        // At 80 by 24 the list gets 25 columns and 12 rows, so the log's rule is at row 14, the
        // log fills rows 15 to 22 and the command line takes row 23. The inner max above keeps the
        // clamp's upper bound from falling below 12 on a narrow terminal.
        const int listRows = std::max(3, rows * 240 / 480);
        const int logTop = 2 + listRows;
        const int commandRow = rows - 1;
        attron(A_REVERSE);
        mvhline(0, 0, ' ', cols);
        mvaddnstr(0, 0, OemToTerminal(state_).c_str(), cols);
        attroff(A_REVERSE);
        mvhline_set(1, 0, WACS_HLINE, cols);
        for (int i = 0; i < listRows && i < static_cast<int>(players_.size()); ++i) {
            const std::string& entry = players_[static_cast<size_t>(i)];
            if (entry == selected_) attron(A_REVERSE);
            mvaddnstr(2 + i, 0, OemToTerminal(entry).c_str(), listCols - 1);
            if (entry == selected_) attroff(A_REVERSE);
        }
        mvvline_set(2, listCols - 1, WACS_VLINE, listRows);
        int row = 2;
        // Cuts the details at newlines. For "a\nb" the pieces start at 0 and 2, then at becomes 4,
        // past the size of 3, and the loop ends.
        for (size_t at = 0; at <= details_.size() && row < logTop; ++row) {
            const size_t end = std::min(details_.find('\n', at), details_.size());
            mvaddnstr(row, listCols, OemToTerminal(details_.substr(at, end - at)).c_str(), cols - listCols);
            at = end + 1;
        }
        mvhline_set(logTop, 0, WACS_HLINE, cols);
        const int logRows = std::max(0, commandRow - logTop - 1);
        // Only the newest lines fit: 20 lines in 8 rows start at index 12.
        const size_t first = log_.size() > static_cast<size_t>(logRows) ? log_.size() - static_cast<size_t>(logRows) : 0;
        for (size_t i = first; i < log_.size(); ++i) {
            const bool last = i + 1 == log_.size();
            if (last) attron(A_BOLD);
            mvaddnstr(logTop + 1 + static_cast<int>(i - first), 0, OemToTerminal(log_[i]).c_str(), cols);
            if (last) attroff(A_BOLD);
        }
        // The typed line is already UTF-8, so it isn't converted like the other texts.
        mvaddnstr(commandRow, 0, ("> " + edit_).c_str(), cols);
        refresh();
    }

    SCREEN* screen_ = nullptr;
};

}  // namespace

// 3725 seconds give 1:02:05; the hours aren't padded and negative input counts as 0.
std::string ClockText(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60));
    return text;
}

std::string CleanConsoleLine(const std::string& text) {
    std::string out;
    // Through the unsigned cast, letters from 0x80 up survive; as negative chars they would fall
    // below 0x20 and be dropped.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    const size_t begin = out.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    out = out.substr(begin, out.find_last_not_of(' ') - begin + 1);
    // The cut comes after the trimming, so leading spaces don't use up the limit.
    if (out.size() > kConsoleLineChars) out.resize(kConsoleLineChars);
    return out;
}

std::string OemToTerminal(const std::string& oem) { return platform::Cp1251ToUtf8(platform::Cp866ToCp1251(oem)); }

std::string TerminalToOem(const std::string& utf8) { return platform::Cp1251ToCp866(platform::Utf8ToCp1251(utf8)); }

CServerTextConsole::Face CServerTextConsole::ChooseFace() {
    const char* term = std::getenv("TERM");
    // A server in a shell's background may not take the terminal over.
    const bool terminal = ::isatty(0) && ::isatty(1) && ::tcgetpgrp(0) == ::getpgrp() && term && *term &&
                          std::string(term) != "dumb";
    return terminal ? Face::Screen : Face::Lines;
}

std::unique_ptr<CServerTextConsole> CServerTextConsole::Create(Face face, platform::MessageWindow& window) {
    if (face == Face::Screen) return std::make_unique<ScreenConsole>(window);
    return std::make_unique<LineConsole>(window);
}

CServerTextConsole::~CServerTextConsole() = default;

void CServerTextConsole::AddLogLine(const std::string& line) {
    // The line is stored before it is shown, because the screen face repaints from log_ and
    // ignores the argument.
    log_.push_back(line);
    if (log_.size() > kLogLines) log_.pop_front();
    ShowLogLine(line);
}

void CServerTextConsole::SetState(const std::string& stateLine, std::vector<std::string> players,
                                  const std::string& details) {
    state_ = stateLine;
    players_ = std::move(players);
    // The selection is held as the entry's text, so it survives a reordered list and is cleared
    // once that text is gone.
    if (std::find(players_.begin(), players_.end(), selected_) == players_.end()) selected_.clear();
    details_ = details;
    Redraw();
}

void CServerTextConsole::Select(const std::string& entry) {
    selected_ = std::find(players_.begin(), players_.end(), entry) != players_.end() ? entry : std::string();
    Redraw();
}

void CServerTextConsole::SelectStep(int step) {
    if (players_.empty()) return;
    const auto it = std::find(players_.begin(), players_.end(), selected_);
    const int count = static_cast<int>(players_.size());
    // With nothing selected, a step down starts from -1 and lands on the first entry, a step up
    // starts from count and lands on the last. The clamp stops at both ends instead of wrapping
    // round.
    int index = it == players_.end() ? (step > 0 ? -1 : count) : static_cast<int>(it - players_.begin());
    index = std::clamp(index + step, 0, count - 1);
    Select(players_[static_cast<size_t>(index)]);
}

// Takes one byte at a time, with escape_ remembering how much of an arrow sequence has come in. It
// returns true only on Return, and the line may then be empty.
bool CServerTextConsole::TakeKey(uint8_t key, std::string& line) {
    // Up and down arrive as ESC [ A and ESC [ B: they move the selection.
    if (escape_ == 1) {
        // Any byte other than '[' after ESC is swallowed and ends the sequence.
        escape_ = key == '[' ? 2 : 0;
        return false;
    }
    if (escape_ == 2) {
        escape_ = 0;
        if (key == 'A') SelectStep(-1);
        if (key == 'B') SelectStep(1);
        return false;
    }
    if (key == 27) {
        escape_ = 1;
        return false;
    }
    if (key == '\r' || key == '\n') {
        // Converting to one-byte CP866 before cleaning makes the length limit count characters,
        // not UTF-8 bytes.
        line = CleanConsoleLine(TerminalToOem(edit_));
        edit_.clear();
        Redraw();
        return true;
    }
    // Terminals differ in which of these two codes the backspace key sends.
    if (key == 127 || key == 8) {
        // A letter of more than one byte goes as a whole.
        while (!edit_.empty() && (static_cast<uint8_t>(edit_.back()) & 0xC0) == 0x80) edit_.pop_back();
        if (!edit_.empty()) edit_.pop_back();
    } else if (key >= 0x20 && edit_.size() < 4 * kConsoleLineChars) {
        // A UTF-8 character takes at most four bytes, hence the limit of four times
        // kConsoleLineChars.
        edit_ += static_cast<char>(key);
    }
    Redraw();
    return false;
}

void CServerTextConsole::StartReader() { reader_ = std::thread([this] { ReadInput(); }); }

void CServerTextConsole::StopReader() {
    // The flag must be set before the join, or the reader would go on polling and the join might
    // not return.
    stop_ = true;
    if (reader_.joinable()) reader_.join();
}

void CServerTextConsole::ReadInput() {
    std::string pending;
    while (!stop_) {
        pollfd in{0, POLLIN, 0};
        // The timeout of 100 ms bounds how long StopReader waits when nothing is typed.
        const int ready = ::poll(&in, 1, 100);
        if (ready < 0) return;
        if (ready == 0) continue;
        if (in.revents & POLLNVAL) return;
        char buf[256];
        const ssize_t n = ::read(0, buf, sizeof buf);
        // The end of the input leaves the console to the log alone.
        if (n <= 0) return;
        if (face_ == Face::Screen) {
            // The cast keeps bytes above 127 from being sign-extended in the message parameter.
            for (ssize_t i = 0; i < n; ++i) window_.PostMessage(UM_CONSOLE_KEY, static_cast<uint8_t>(buf[i]), 0);
            continue;
        }
        // One read may bring part of a line or several: "ab\ncd" posts "ab" and keeps "cd" for the
        // next read. Each posted string is allocated here and its pointer isn't kept, so its life
        // rests with the handler of UM_CONSOLE_LINE.
        pending.append(buf, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            window_.PostMessage(UM_CONSOLE_LINE, reinterpret_cast<uintptr_t>(new std::string(TerminalToOem(pending.substr(0, end)))), 0);
        // A line without an end is not a command anybody typed.
        if (pending.size() > 4 * kConsoleLineChars) pending.clear();
    }
}

}  // namespace shell
