#pragma once
// The dedicated server's console in a terminal: the server's state line,
// the players, the selected player's details, the server log and a command
// line. Two faces show the same content: a full-screen ncurses screen when
// standard input and output are a terminal, and plain lines (the log on
// standard output, commands from standard input) where they are not. What
// is typed reaches the main window as messages on its queue.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class MessageWindow;
}

namespace shell {

// A whole typed line (wParam: a heap std::string the handler frees), and
// one byte typed on the terminal screen (wParam: the byte).
inline constexpr uint32_t UM_CONSOLE_LINE = 1170;
inline constexpr uint32_t UM_CONSOLE_KEY = 1171;

// A typed line is cut here.
inline constexpr size_t kConsoleLineChars = 255;

// Seconds as "h:mm:ss".
std::string ClockText(int64_t seconds);

// A typed line as the console takes it: control characters dropped, at
// most kConsoleLineChars characters, blanks at either end taken off.
std::string CleanConsoleLine(const std::string& text);

// The console holds the game's texts (names, the log, typed lines) in its
// OEM code page; the terminal shows and types UTF-8. A character the other
// side has no equal of becomes '?'.
std::string OemToTerminal(const std::string& oem);
std::string TerminalToOem(const std::string& utf8);

// A typed '#' line: its word lower-cased, the rest, and the player id the
// rest is when it is a number alone (-1 otherwise).
struct ConsoleCommand {
    std::string word, rest;
    int16_t player = -1;
};
ConsoleCommand ParseConsoleCommand(const std::string& line);

class CServerTextConsole {
public:
    enum class Face { Lines, Screen };
    // The screen where standard input and output are a terminal (and TERM
    // names one), else lines.
    static Face ChooseFace();
    static std::unique_ptr<CServerTextConsole> Create(Face face, platform::MessageWindow& window);
    virtual ~CServerTextConsole();

    Face GetFace() const { return face_; }
    // The log: each line is added and selected.
    void AddLogLine(const std::string& line);
    // A reply to a typed command: a log line of the console's own.
    void Reply(const std::string& line) { AddLogLine(line); }
    // The state line, the player entries and the details (all in the OEM
    // code page, as the log lines are); redrawn.
    void SetState(const std::string& stateLine, std::vector<std::string> players, const std::string& details);
    const std::string& StateLine() const { return state_; }
    const std::vector<std::string>& Players() const { return players_; }
    const std::string& Details() const { return details_; }
    const std::deque<std::string>& Log() const { return log_; }
    // The selected player entry; empty for none. Select keeps an entry that
    // is listed, or none.
    const std::string& SelectedPlayer() const { return selected_; }
    void Select(const std::string& entry);
    void SelectStep(int step);
    // A byte typed on the screen (UTF-8): true with the line, in the OEM
    // code page, when Enter ends it.
    bool TakeKey(uint8_t key, std::string& line);

    static constexpr size_t kLogLines = 500;

protected:
    CServerTextConsole(Face face, platform::MessageWindow& window) : face_(face), window_(window) {}
    virtual void ShowLogLine(const std::string& line) = 0;
    virtual void Redraw() {}
    // The thread that reads standard input and posts what it read.
    void StartReader();
    void StopReader();

    Face face_;
    platform::MessageWindow& window_;
    std::string state_ = "Map not loaded";
    std::vector<std::string> players_;
    std::string selected_, details_;
    std::deque<std::string> log_;
    std::string edit_;
    int escape_ = 0;  // where an arrow key's escape sequence stands

private:
    void ReadInput();
    std::thread reader_;
    std::atomic<bool> stop_{false};
};

}  // namespace shell
