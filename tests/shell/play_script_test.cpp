// Play scripts: what the parser refuses, and the driver's steps against a
// target double, passed one loop pass at a time in game time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/game_clock.h"
#include "platform/input.h"
#include "platform/message_loop.h"
#include "platform/messages.h"
#include "shell/play_script.h"
#include "shell/play_target.h"

namespace {

namespace fs = std::filesystem;
using platform::InputEvent;
using shell::PlayStatus;
using Kind = InputEvent::Kind;

// Test double for the driver's target. The public fields run in both directions: a test sets
// `screen`, `flags`, `text`, `digest` and `frameError` for the driver to read, and inspects
// `input`, `posted`, `frames` and `closes` for what the driver did. Changes made between passes
// are seen by the next step.
class FakeTarget : public shell::IPlayTarget {
public:
    std::string screen;
    uint32_t flags = 0;
    std::string text;
    platform::InputQueue input;
    std::vector<platform::WindowMessage> posted;
    std::vector<std::string> frames;
    std::string frameError;  // non-empty: SaveFrame fails with it
    int closes = 0;

    std::string ShownScreenName() const override { return screen; }
    uint32_t ScreenFlags() const override { return flags; }
    platform::InputQueue& Input() override { return input; }
    // Records the message without handling it, so a script's `post` has no effect here beyond the
    // entry in `posted`.
    bool PostMessage(uint32_t m, uintptr_t w, intptr_t l) override {
        posted.push_back({m, w, l});
        return true;
    }
    // The path is recorded before the outcome is decided, so a test can check where a failing
    // frame would have gone. On success `error` is overwritten with an empty string.
    bool SaveFrame(const std::string& path, std::string& error) override {
        frames.push_back(path);
        error = frameError;
        return frameError.empty();
    }
    std::string ShownText() const override { return text; }
    // Only counts. The fake program goes on after a close, which lets a test keep stepping the
    // driver afterwards.
    void RequestClose() override { ++closes; }
    uint64_t digest = 0;
    uint64_t WorldDigest() const override { return digest; }
};

// The default name gives the script the folder "dir" and makes failures start with
// "dir/s.play:LINE:". A parse error is a non-fatal expectation, so the script is returned even
// then and the calling test runs on.
shell::PlayScript Parse(const std::string& text, const std::string& name = "dir/s.play") {
    shell::PlayScript script;
    std::string error;
    EXPECT_TRUE(shell::ParsePlayScript(name, text, script, error)) << error;
    return script;
}

// Passes of the main loop, `stepMs` of game time apart.
class Passes {
public:
    // The driver works on the caller's target, not on a copy, so the target has to outlive this
    // object.
    Passes(const std::string& text, FakeTarget& target) : driver_(Parse(text), target) {}
    // Stops early at the first status other than Running. The time advances after each step, the
    // last one included, so `Now()` is the time of the next pass: after `Run(1)` from the start it
    // is 1010, while the step ran at 1000.
    PlayStatus Run(int passes, uint64_t stepMs = 10) {
        PlayStatus s = PlayStatus::Running;
        for (int i = 0; i < passes && s == PlayStatus::Running; ++i, now_ += stepMs) s = driver_.Step(now_);
        return s;
    }
    shell::PlayDriver& Driver() { return driver_; }
    uint64_t Now() const { return now_; }

private:
    shell::PlayDriver driver_;
    // Starting away from zero shows that limits count from a step's start: measured from zero, a
    // 50 ms limit would be over on the first pass.
    uint64_t now_ = 1000;
};

// Messages are compared in full, so any rewording in the parser, usage texts included, has to be
// repeated in this table.
TEST(PlayScriptTest, RefusedLinesNameTheLineAndTheFault) {
    // Several rows sit just past a limit: 4294967296 is one more than 32 bits hold, and 32768 is
    // one more than the largest coordinate. The row with "wait soon" on its fourth line shows that
    // comments and blank lines yield no step but still count as lines.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"jump 3", "s.play:1: unknown step 'jump'"},
        {"# a comment\n\n   \nwait soon", "s.play:4: 'soon' is not a number of milliseconds"},
        {"wait -5", "s.play:1: '-5' is not a number of milliseconds"},
        {"wait 4294967296", "s.play:1: '4294967296' is not a number of milliseconds"},
        {"wait", "s.play:1: missing arguments: wait MS"},
        {"wait 1 2", "s.play:1: too many arguments: wait MS"},
        {"until screen", "s.play:1: missing arguments: until screen NAME [MS] | until flags MASK [MS] | until text MS WORDS"},
        {"until window CMain", "s.play:1: 'until window': expected until screen NAME [MS] | until flags MASK [MS] | until text MS WORDS"},
        {"until text 500", "s.play:1: missing arguments: until text MS WORDS"},
        {"until text soon hello", "s.play:1: 'soon' is not a number of milliseconds"},
        {"until flags 0xZ", "s.play:1: '0xZ' is not a 32-bit flag mask"},
        {"until flags 0x", "s.play:1: '0x' is not a 32-bit flag mask"},
        {"click 10", "s.play:1: missing arguments: click X Y [right]"},
        {"click 10 20 left", "s.play:1: 'left': expected click X Y [right]"},
        {"move 10 32768", "s.play:1: '32768' is not a pixel coordinate (0 to 32767)"},
        {"drag 1 2 3", "s.play:1: missing arguments: drag X1 Y1 X2 Y2 [right]"},
        {"key", "s.play:1: missing arguments: key NAME [+ctrl] [+shift] [+alt]"},
        {"key Escape", "s.play:1: 'Escape' is not a key name"},
        {"key F13", "s.play:1: 'F13' is not a key name"},
        {"key A +meta", "s.play:1: '+meta' is not a modifier (+ctrl, +shift, +alt, each once)"},
        {"key A +ctrl +ctrl", "s.play:1: '+ctrl' is not a modifier (+ctrl, +shift, +alt, each once)"},
        {"type   ", "s.play:1: missing arguments: type TEXT"},
        {"post", "s.play:1: missing arguments: post MSG [WPARAM [LPARAM]]"},
        {"post 1024 x", "s.play:1: 'x' is not a WPARAM"},
        {"post 1024 1 --2", "s.play:1: '--2' is not an LPARAM"},
        {"frame ../menu", "s.play:1: frame name '../menu' is not a plain file name"},
        {"frame shots/menu", "s.play:1: frame name 'shots/menu' is not a plain file name"},
        {"frame", "s.play:1: missing arguments: frame NAME"},
        {"digest ../world", "s.play:1: digest name '../world' is not a plain file name"},
        {"expect screen", "s.play:1: missing arguments: expect screen NAME | flags MASK | text WORDS | file PATH"},
        {"expect screen A B", "s.play:1: too many arguments: expect screen NAME"},
        {"expect colour red", "s.play:1: 'expect colour': expected expect screen NAME | flags MASK | text WORDS | file PATH"},
        {"quit now", "s.play:1: too many arguments: quit"},
    };
    // Each row gets a fresh script and error string, so a message left by one row can't satisfy
    // the next. The trace adds the row's script text to a failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        shell::PlayScript script;
        std::string error;
        EXPECT_FALSE(shell::ParsePlayScript("s.play", c.text, script, error));
        EXPECT_EQ(error, c.error);
    }
}

// Six lines give five steps, since the comment yields none. The mix of line endings and the
// indented `post` show that a trailing carriage return and leading blanks don't end up in the
// arguments.
TEST(PlayScriptTest, StepsKeepTheirLinesAndArguments) {
    const shell::PlayScript s = Parse(
        "# menu\r\n"
        "until screen CMainMenuScreen\r\n"
        "until flags 0x10 500\n"
        "  post 1046 0xFFFFFFFF -1\n"
        "type  Hello, world # not a comment\n"
        "expect file saves/my game.sav\n");
    EXPECT_EQ(s.folder, "dir");
    // Fatal, because the lines below index into `steps`.
    ASSERT_EQ(s.steps.size(), 5u);
    EXPECT_EQ(s.steps[0].line, 2);
    EXPECT_EQ(s.steps[0].text, "CMainMenuScreen");
    // With no limit written, the step gets the default one; the next step's 500 replaces it.
    EXPECT_EQ(s.steps[0].ms, shell::kDefaultUntilMs);
    EXPECT_EQ(s.steps[1].mask, 0x10u);
    EXPECT_EQ(s.steps[1].ms, 500u);
    EXPECT_EQ(s.steps[2].line, 4);
    EXPECT_EQ(s.steps[2].message, 1046u);
    EXPECT_EQ(s.steps[2].wParam, 0xFFFFFFFFu);
    EXPECT_EQ(s.steps[2].lParam, -1);
    // A `#` begins a comment only at the start of a line. Within `type` it is text, while the
    // extra blank after the step's name is dropped.
    EXPECT_EQ(s.steps[3].text, "Hello, world # not a comment");
    EXPECT_EQ(s.steps[4].text, "saves/my game.sav");
    // A script name without a directory part gives the current folder, not an empty string.
    EXPECT_EQ(Parse("quit", "s.play").folder, ".");
}

// Zero is the answer for a name that is no key. Letter case doesn't matter, and numbered names
// must match exactly: f12 is 0x70 + 11 = 0x7B and KP9 is 96 + 9 = 105, but F0, F01 and KP10 are
// refused.
TEST(PlayScriptTest, KeyNamesAreTheGamesVirtualKeys) {
    const struct {
        const char* name;
        uint32_t vk;
    } cases[] = {
        {"A", 'A'},   {"z", 'Z'},    {"0", '0'},     {"9", '9'},     {"F1", 0x70},  {"f12", 0x7B}, {"Esc", 27},
        {"ENTER", 13}, {"Space", 32}, {"Tab", 9},     {"Left", 37},   {"Down", 40},  {"KP0", 96},   {"KP9", 105},
        {"KP+", 107}, {"KP-", 109},  {"Pause", 19},  {"insert", 45}, {"F0", 0},      {"F01", 0},    {"KP", 0},     {"KP10", 0},
        {"AB", 0},    {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::PlayKeyByName(c.name), c.vk) << c.name;
}

TEST(PlayScriptTest, LoadNamesTheFile) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("kestra-play-load-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string good = (dir / "good.play").string(), bad = (dir / "bad.play").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(good) << "until screen CMainMenuScreen\nframe menu\nquit\n";
    std::ofstream(bad) << "wait 10\nclick here\n";
    shell::PlayScript script;
    std::string error;
    ASSERT_TRUE(shell::LoadPlayScript(good, script, error)) << error;
    EXPECT_EQ(script.steps.size(), 3u);
    EXPECT_EQ(script.folder, dir.string());
    EXPECT_FALSE(shell::LoadPlayScript(bad, script, error));
    EXPECT_EQ(error, bad + ":2: missing arguments: click X Y [right]");
    // A directory exists but can't be read as a script, so it gets a different message from a
    // missing path.
    EXPECT_FALSE(shell::LoadPlayScript(dir.string(), script, error));
    EXPECT_EQ(error, dir.string() + ": not a file");
    EXPECT_FALSE(shell::LoadPlayScript((dir / "none.play").string(), script, error));
    EXPECT_EQ(error, (dir / "none.play").string() + ": no such script file");
    fs::remove_all(dir);
}

TEST(PlayDriverTest, UntilScreenTimesOutInGameTimeNamingWhatWasShown) {
    FakeTarget target;
    target.screen = "CLogoScreen";
    Passes passes("wait 500\nuntil screen CMainMenuScreen", target);
    // The limit counts from the step's start (pass 51): at 10 ms a pass it
    // still waits 19990 ms later and fails at 20000.
    EXPECT_EQ(passes.Run(50 + 2000), PlayStatus::Running);
    // Pass 2051 runs at 1000 + 2050 * 10 = 21500, exactly 20000 ms after the step began at 1500.
    // Reaching the limit is already a failure.
    EXPECT_EQ(passes.Run(1), PlayStatus::Failed);
    EXPECT_EQ(passes.Driver().Failure(), "dir/s.play:2: expected screen CMainMenuScreen within 20000 ms, saw CLogoScreen");

    FakeTarget empty;
    Passes none("until screen CMainMenuScreen 50", empty);
    // The step begins at 1000 and fails at 1050, on the sixth pass; the other passes asked for are
    // not run.
    EXPECT_EQ(none.Run(100), PlayStatus::Failed);
    EXPECT_EQ(none.Driver().Failure(), "dir/s.play:1: expected screen CMainMenuScreen within 50 ms, saw no screen");
    EXPECT_EQ(empty.closes, 0) << "the main program ends a failed run";
}

// Every bit of the mask must be set, and bits outside it are ignored: 0x1 lacks the 4 of 0x5,
// while 0x105 satisfies it.
TEST(PlayDriverTest, UntilFlagsHoldsOnceEveryBitIsSet) {
    FakeTarget target;
    target.flags = 0x1;
    Passes passes("until flags 0x5 1000\nexpect flags 4", target);
    EXPECT_EQ(passes.Run(50), PlayStatus::Running);
    target.flags = 0x4 | 0x1 | 0x100;
    // One pass is enough for the `until`, the `expect` and the end of the script, because a check
    // that holds lets the driver go straight on to the next step.
    EXPECT_EQ(passes.Run(1), PlayStatus::Passed);
    EXPECT_EQ(target.closes, 1) << "a script that ends without quit closes the program";

    FakeTarget late;
    late.flags = 0x4;
    Passes failing("until flags 0x5 100", late);
    // Having one bit of two is not enough. The limit is reached on the eleventh pass, at 1100.
    EXPECT_EQ(failing.Run(20), PlayStatus::Failed);
    EXPECT_EQ(failing.Driver().Failure(), "dir/s.play:1: expected flags 0x5 within 100 ms, saw 0x4");
}

// What another program does shows in time: the step waits for every word, then fails naming what it saw.
TEST(PlayDriverTest, UntilTextWaitsForEveryWordWithinItsLimit) {
    FakeTarget target;
    target.text = "player Ann\n";
    Passes passes("until text 1000 player Bob\nexpect text Ann", target);
    // "player" is already shown but "Bob" is not, so the step keeps waiting. The 50 passes cover
    // 490 ms, well within the limit of 1000.
    EXPECT_EQ(passes.Run(50), PlayStatus::Running);
    target.text += "player Bob\n";
    EXPECT_EQ(passes.Run(2), PlayStatus::Passed);

    // The target now shows two lines. The failure joins them with " | " and leaves out the final
    // line break, so the message stays on one line.
    Passes failing("until text 100 hello 42", target);
    EXPECT_EQ(failing.Run(20), PlayStatus::Failed);
    EXPECT_EQ(failing.Driver().Failure(),
              "dir/s.play:1: expected text 'hello 42' within 100 ms, saw 'player Ann | player Bob'");
}

// The part of an input event that these tests compare, with one field for either a button or a
// key.
struct Seen {
    Kind kind;
    uint32_t code;  // button or key
    int32_t x, y;
    uint32_t keys;
    // Lets whole vectors of events be compared in one expectation.
    bool operator==(const Seen&) const = default;
};

// Used by the test framework to print events when an expectation fails.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << int(s.kind) << " " << s.code << " @" << s.x << "," << s.y << " keys " << s.keys << "}";
}

// Empties the queue, so each call returns only the events added since the one before.
std::vector<Seen> Take(platform::InputQueue& q) {
    std::vector<Seen> out;
    InputEvent e;
    // Only ButtonDown and ButtonUp are read through `button`. Other kinds report `key`, which is
    // why moves and double clicks are expected with code 0.
    while (q.Poll(e)) out.push_back({e.kind, e.kind == Kind::ButtonDown || e.kind == Kind::ButtonUp ? e.button : e.key,
                                     e.x, e.y, e.keys});
    return out;
}

TEST(PlayDriverTest, InputStepsFeedTheQueueOnePassApart) {
    using platform::MK_CONTROL;
    using platform::MK_LBUTTON;
    using platform::MK_RBUTTON;
    using platform::MK_SHIFT;
    FakeTarget target;
    shell::PlayDriver driver(Parse("click 10 20\n"
                                   "click 30 40 right\n"
                                   "key S +shift +ctrl\n"
                                   "drag 0 0 80 16 right\n"
                                   "type Hi\n"
                                   "move 5 6\n"
                                   "dblclick 7 8\n"),
                             target);
    std::vector<std::vector<Seen>> passes;
    // The step runs in the loop's condition, so each entry holds the events of one pass that
    // returned Running. The pass that ends the script adds no entry; the line after the loop
    // checks that it queued nothing.
    for (uint64_t now = 0; driver.Step(now) == PlayStatus::Running; now += 10) passes.push_back(Take(target.input));
    EXPECT_TRUE(Take(target.input).empty());
    // 2 clicks, a key, 10 for the drag, type, move, a double click; the pass after them closes.
    ASSERT_EQ(passes.size(), 16u);
    // A whole click fits in one pass. The move comes first to put the pointer in place, and the
    // button mask includes the button on the press but no longer on the release.
    EXPECT_EQ(passes[0], (std::vector<Seen>{{Kind::MouseMove, 0, 10, 20, 0},
                                            {Kind::ButtonDown, MK_LBUTTON, 10, 20, MK_LBUTTON},
                                            {Kind::ButtonUp, MK_LBUTTON, 10, 20, 0}}));
    EXPECT_EQ(passes[1][1], (Seen{Kind::ButtonDown, MK_RBUTTON, 30, 40, MK_RBUTTON}));
    // Modifiers go down as Ctrl, then Shift, although the script names them the other way round,
    // and come up in reverse. Each one's own press already carries its bit and its release
    // doesn't. Key events keep the last pointer position, here 30,40.
    EXPECT_EQ(passes[2], (std::vector<Seen>{{Kind::KeyDown, platform::VK_CONTROL, 30, 40, MK_CONTROL},
                                            {Kind::KeyDown, platform::VK_SHIFT, 30, 40, MK_CONTROL | MK_SHIFT},
                                            {Kind::KeyDown, 'S', 30, 40, MK_CONTROL | MK_SHIFT},
                                            {Kind::KeyUp, 'S', 30, 40, MK_CONTROL | MK_SHIFT},
                                            {Kind::KeyUp, platform::VK_SHIFT, 30, 40, MK_CONTROL},
                                            {Kind::KeyUp, platform::VK_CONTROL, 30, 40, 0}}));
    // The drag: press at the start, eight moves a pass with the button held, release.
    EXPECT_EQ(passes[3], (std::vector<Seen>{{Kind::MouseMove, 0, 0, 0, 0}, {Kind::ButtonDown, MK_RBUTTON, 0, 0, MK_RBUTTON}}));
    // The path is split evenly: 80 / 8 = 10 and 16 / 8 = 2 pixels a pass. The eighth move is
    // already at the end point, so the release needs no move of its own.
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(passes[size_t(3 + i)], (std::vector<Seen>{{Kind::MouseMove, 0, 10 * i, 2 * i, MK_RBUTTON}})) << i;
    EXPECT_EQ(passes[12], (std::vector<Seen>{{Kind::ButtonUp, MK_RBUTTON, 80, 16, 0}}));
    // Typed text arrives as one Char event per character, all in the same pass, without key
    // presses around them.
    EXPECT_EQ(passes[13], (std::vector<Seen>{{Kind::Char, 'H', 80, 16, 0}, {Kind::Char, 'i', 80, 16, 0}}));
    EXPECT_EQ(passes[14], (std::vector<Seen>{{Kind::MouseMove, 0, 5, 6, 0}}));
    // The second press arrives as DoubleClick in place of a ButtonDown, followed by a release of
    // its own.
    EXPECT_EQ(passes[15], (std::vector<Seen>{{Kind::MouseMove, 0, 7, 8, 0},
                                             {Kind::ButtonDown, MK_LBUTTON, 7, 8, MK_LBUTTON},
                                             {Kind::ButtonUp, MK_LBUTTON, 7, 8, 0},
                                             {Kind::DoubleClick, 0, 7, 8, MK_LBUTTON},
                                             {Kind::ButtonUp, MK_LBUTTON, 7, 8, 0}}));
    // The script has no `quit`, so the close comes from running out of steps, and it is asked for
    // once.
    EXPECT_EQ(target.closes, 1);
}

TEST(PlayDriverTest, ExpectTextNeedsEveryWordOfTheShownText) {
    FakeTarget target;
    target.text = "Save the game?\nYes\nNo\n";
    // Words may appear in any order and on different lines, so the first line holds. Both lines
    // are checked in one pass, and the failure names the second.
    Passes passes("expect text game? No Yes\nexpect text Quit Yes", target);
    EXPECT_EQ(passes.Run(1), PlayStatus::Failed);
    EXPECT_EQ(passes.Driver().Failure(), "dir/s.play:2: expected text 'Quit Yes', saw 'Save the game? | Yes | No'");

    FakeTarget none;
    Passes nothing("expect text Yes", none);
    // Unlike `until`, `expect` doesn't wait: it fails on the pass that reaches it.
    EXPECT_EQ(nothing.Run(1), PlayStatus::Failed);
    EXPECT_EQ(nothing.Driver().Failure(), "dir/s.play:1: expected text 'Yes', saw no text");
}

TEST(PlayDriverTest, ExpectFileAndFrameNameTheirFiles) {
    const fs::path dir = fs::temp_directory_path() / ("kestra-play-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "saved.sav") << "x";
    FakeTarget target;
    Passes passes("expect file " + (dir / "saved.sav").string() + "\nframe menu\nexpect file " +
                      (dir / "missing.sav").string(),
                  target);
    // All three steps run in this single pass. The frame is therefore already recorded when the
    // missing file ends the run.
    EXPECT_EQ(passes.Run(1), PlayStatus::Failed);
    EXPECT_EQ(passes.Driver().Failure(), "dir/s.play:3: expected file " + (dir / "missing.sav").string() + ", saw no such file");
    EXPECT_EQ(target.frames, (std::vector<std::string>{"dir/menu.png"})) << "frames go beside the script";

    FakeTarget failing;
    failing.frameError = "out/menu.png: cannot be written";
    // A folder given to the driver takes the place of the script's own for its output, so the
    // frame goes to "out" and not to "dir".
    shell::PlayDriver driver(Parse("frame menu"), failing, "out");
    EXPECT_EQ(driver.Step(0), PlayStatus::Failed);
    EXPECT_EQ(failing.frames, (std::vector<std::string>{"out/menu.png"}));
    EXPECT_EQ(driver.Failure(), "dir/s.play:1: frame menu: out/menu.png: cannot be written");

    // A digest is written beside the frames, as the fixed-width hex of the world's.
    FakeTarget world;
    // Ten hex digits, so the 16 digits expected below include six leading zeros.
    world.digest = 0xABCDEF0123ull;
    shell::PlayDriver digests(Parse("digest end"), world, dir.string());
    // The file has to be complete when the step returns, since it is read back straight away.
    EXPECT_NE(digests.Step(0), PlayStatus::Failed) << digests.Failure();
    std::string written;
    std::getline(std::ifstream(dir / "end.txt"), written);
    EXPECT_EQ(written, "000000abcdef0123");
    fs::remove_all(dir);
}

TEST(PlayDriverTest, WaitCountsGameTimeNotPasses) {
    FakeTarget target;
    shell::PlayDriver driver(Parse("wait 100\npost 1046 2 3"), target);
    // Repeated passes at the same time bring the wait no closer to its end. It began at 500, so it
    // holds at 599 and ends at 600.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(driver.Step(500), PlayStatus::Running);
    EXPECT_EQ(driver.Step(599), PlayStatus::Running);
    EXPECT_TRUE(target.posted.empty());
    EXPECT_EQ(driver.NextStepAt(599), 600u) << "a real-time loop may sleep until the wait ends";
    // Posting ends the pass, so the driver still reports Running after the last step; the end of
    // the script is left to the next pass.
    EXPECT_EQ(driver.Step(600), PlayStatus::Running);
    EXPECT_EQ(driver.NextStepAt(600), 600u) << "after an input step the next pass is due at once";
    ASSERT_EQ(target.posted.size(), 1u);
    EXPECT_EQ(target.posted[0].message, 1046u);
    EXPECT_EQ(target.posted[0].wParam, 2u);
    EXPECT_EQ(target.posted[0].lParam, 3);
}

TEST(PlayDriverTest, QuitClosesAndTheExitDecides) {
    FakeTarget target;
    Passes passes("quit\nexpect screen Never", target);
    // Passed here means that the script is done and the close was asked for. The program may still
    // be running, so later steps and `NotifyExit` have a say in the result.
    EXPECT_EQ(passes.Run(1), PlayStatus::Passed);
    EXPECT_EQ(target.closes, 1);
    EXPECT_EQ(passes.Driver().Step(passes.Now()), PlayStatus::Passed) << "steps after quit do not run";
    EXPECT_EQ(target.closes, 1);
    EXPECT_EQ(passes.Driver().NotifyExit(), PlayStatus::Passed);

    // A close that never ends the program fails after the limit.
    FakeTarget stuck;
    stuck.screen = "CMainMenuScreen";
    Passes hanging("quit", stuck);
    hanging.Run(1);
    // The close was asked for at 1000 and `Now()` is 1010, so this step comes 19990 ms after it
    // and the next one 20010 ms after, on either side of the limit.
    EXPECT_EQ(hanging.Driver().Step(hanging.Now() + shell::kDefaultUntilMs - 20), PlayStatus::Passed);
    EXPECT_EQ(hanging.Driver().Step(hanging.Now() + shell::kDefaultUntilMs), PlayStatus::Failed);
    EXPECT_EQ(hanging.Driver().Failure(),
              "dir/s.play:1: expected the program to end within 20000 ms of closing, saw it still running on "
              "CMainMenuScreen");

    // The program ends on its own before the script does.
    FakeTarget early;
    Passes cut("click 1 1\n# then\nexpect screen CMainMenuScreen", early);
    // A click ends its pass, which leaves the `expect` pending when the exit is reported. The
    // failure names that step's own line, 3, because the comment between them is not a step.
    EXPECT_EQ(cut.Run(1), PlayStatus::Running);
    EXPECT_EQ(cut.Driver().NotifyExit(), PlayStatus::Failed);
    EXPECT_EQ(cut.Driver().Failure(), "dir/s.play:3: the program ended before this step");
}

// The driver in a real loop's idle handler under a step clock: the window
// procedure has handled a step's input before the next step looks.
class LoopTarget : public platform::MessageWindow, public FakeTarget {
public:
    platform::HeadlessVideoDevice device;
    // The device is registered only for this object's lifetime. The destructor's body runs before
    // the members are destroyed, so the registration is gone before `device` is.
    LoopTarget() { SetInputDevice(&device); }
    ~LoopTarget() override { SetInputDevice(nullptr); }
    // Hands the driver the device's scripted queue instead of the fake's own, so its input reaches
    // `WindowProc` through the loop.
    platform::InputQueue& Input() override { return device.Script(); }
    // Both bases have a function of this name. The qualified call picks the real window queue and
    // keeps this override from calling itself; the fake's `posted` list stays empty.
    bool PostMessage(uint32_t m, uintptr_t w, intptr_t l) override { return MessageWindow::PostMessage(m, w, l); }
    // Closing takes two messages: `WindowProc` answers WM_CLOSE by posting WM_QUIT, which ends the
    // loop. The `closes` counter isn't touched here.
    void RequestClose() override { MessageWindow::PostMessage(platform::WM_CLOSE, 0, 0); }
    // Turns handled messages into the flags and the screen name that the script checks, so a step
    // can succeed only once the loop has delivered the event before it.
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t) override {
        if (message == platform::WM_LBUTTONUP) flags |= 1;
        if (message == platform::WM_KEYDOWN && wParam == platform::VK_ESCAPE) screen = "CMainMenuScreen";
        // The flag is set by a second message posted from this handler. The script's `expect flags
        // 3` thus also needs messages posted during handling to be delivered before the next step.
        if (message == platform::WM_USER) MessageWindow::PostMessage(platform::WM_USER + 1, 0, 0);
        if (message == platform::WM_USER + 1) flags |= 2;
        if (message == platform::WM_CLOSE) MessageWindow::PostMessage(platform::WM_QUIT, 0, 0);
        return 0;
    }
};

TEST(PlayDriverTest, InALoopEachStepSeesTheLastOnesEventsHandled) {
    platform::StepClock clock(10);
    // The clock is global, so the old one is put back after the loop; otherwise it would go on
    // pointing at a local that no longer exists.
    platform::Clock* const old = platform::SetClock(&clock);
    LoopTarget target;
    shell::PlayDriver driver(Parse("click 5 5\nexpect flags 1\npost 1024\nexpect flags 3\n"
                                   "key Esc\nexpect screen CMainMenuScreen\nwait 1000\nquit"),
                             target);
    PlayStatus status = PlayStatus::Running;
    uint64_t waitedFrom = 0;
    // The idle handler takes one driver step per call and returns the time at which the next is
    // due.
    const int code = platform::RunMessageLoop(target, [&]() -> uint64_t {
        // Once the script has passed or failed, the driver isn't stepped again and the status
        // stays as it was.
        if (status == PlayStatus::Running) status = driver.Step(platform::TimeMs64());
        // Without this a failed script would never close the window. The exit code 1 also tells
        // such an end from the normal 0.
        if (status == PlayStatus::Failed) target.MessageWindow::PostMessage(platform::WM_QUIT, 1, 0);
        // Zero means not yet noted. The time is taken on the first idle call that finds the menu
        // shown, which is also the one in which `expect screen` holds and the wait begins.
        if (target.screen == "CMainMenuScreen" && waitedFrom == 0) waitedFrom = platform::TimeMs64();
        return driver.NextStepAt(platform::TimeMs64());
    });
    platform::SetClock(old);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(status, PlayStatus::Passed) << driver.Failure();
    EXPECT_EQ(driver.NotifyExit(), PlayStatus::Passed);
    // The counter is divided by 1000 to compare it with the milliseconds in `waitedFrom`.
    EXPECT_GE(clock.Counter() / 1000 - waitedFrom, 1000u) << "the wait ran in game time";
}

}  // namespace
