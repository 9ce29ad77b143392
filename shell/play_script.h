#pragma once
// A play script: the steps `--play SCRIPT` drives the program through, one a
// line, and the driver that runs them against an IPlayTarget once per pass of
// the main loop, in the game clock's time.
#include <cstdint>
#include <string>
#include <vector>

namespace shell {

class IPlayTarget;

struct PlayStep {
    enum class Kind {
        Wait,          // ms
        UntilScreen,   // text, ms (the limit)
        UntilFlags,    // mask, ms
        UntilText,     // words, ms
        Move,          // x1, y1
        Click,         // x1, y1, right
        DoubleClick,   // x1, y1, right: a click, then the second press and its release
        Drag,          // x1, y1 to x2, y2, right
        Key,           // key, ctrl, shift, alt
        Type,          // text (UTF-8)
        Post,          // message, wParam, lParam
        Frame,         // text (the file name without .png)
        Digest,        // text (the file name without .txt)
        ExpectScreen,  // text
        ExpectFlags,   // mask
        ExpectText,    // words
        ExpectFile,    // text (a path, from the working directory)
        Quit,
    };
    Kind kind = Kind::Quit;
    int line = 0;
    std::string text;
    std::vector<std::string> words;
    uint32_t ms = 0;
    uint32_t mask = 0;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool right = false;
    uint32_t key = 0;
    bool ctrl = false, shift = false, alt = false;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

struct PlayScript {
    std::string name;    // as given, in every message
    std::string folder;  // the script's folder: where frames go by default
    std::vector<PlayStep> steps;
    int lines = 0;
};

inline constexpr uint32_t kDefaultUntilMs = 20000;
// Screen coordinates travel in 16 bits of a mouse message.
inline constexpr int32_t kMaxScriptCoordinate = 32767;

// The virtual key of a key name (letters, digits, F1-F12, Esc, Enter,
// Space, Tab, arrows, KP0-KP9, KP+, KP-, Pause, Backspace, Insert, Delete,
// Home, End, PageUp, PageDown; any case); 0 for none.
uint32_t PlayKeyByName(const std::string& name);

// Parses a script's text; false with "NAME:LINE: what is wrong".
bool ParsePlayScript(const std::string& name, const std::string& text, PlayScript& out, std::string& error);
// Reads and parses a script file; false with "PATH: ..." or "PATH:LINE: ...".
bool LoadPlayScript(const std::string& path, PlayScript& out, std::string& error);

enum class PlayStatus { Running, Passed, Failed };

class PlayDriver {
public:
    // framesFolder "" means the script's folder.
    PlayDriver(PlayScript script, IPlayTarget& target, std::string framesFolder = {});

    // Once per pass of the main loop with the game clock's time: does what is
    // due. After an input step it returns, so the window procedure handles
    // the events before the next step. At `quit` or the script's end it asks
    // the program to close and returns Passed from then on; Failed when a
    // step did not hold, or when the program still runs kDefaultUntilMs after
    // it was asked to close.
    PlayStatus Step(uint64_t nowMs);
    // The main program calls this once its loop has ended: Passed when the
    // script had finished, else Failed, with Failure() naming the step that
    // was left.
    PlayStatus NotifyExit();
    // When Step next has something to do, for the idle handler's deadline
    // on a real clock: the end of a wait, the next look of an until
    // (kUntilPollMs), now for the other steps; UINT64_MAX once failed.
    static constexpr uint64_t kUntilPollMs = 10;
    uint64_t NextStepAt(uint64_t nowMs) const;
    PlayStatus Status() const { return status_; }
    // "SCRIPT:LINE: expected ..., saw ..."
    const std::string& Failure() const { return failure_; }
    const std::string& FramesFolder() const { return frames_; }

private:
    enum class Progress { Done, Yield, Pending };
    Progress Run(const PlayStep& step, uint64_t nowMs);
    Progress Fail(const PlayStep& step, const std::string& what);
    void Close(uint64_t nowMs);

    PlayScript script_;
    IPlayTarget& target_;
    std::string frames_;
    size_t next_ = 0;
    bool started_ = false;  // the step at next_ has begun
    uint64_t startedAt_ = 0;
    int dragPhase_ = 0;
    int closeLine_ = 0;  // the line of quit, or the last line
    uint64_t closedAt_ = 0;
    PlayStatus status_ = PlayStatus::Running;
    std::string failure_;
};

}  // namespace shell
