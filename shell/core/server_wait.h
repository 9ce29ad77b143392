#pragma once
// The waits for the server's answer (its hello, the map, the placed hero):
// a nested loop on the program's one message queue that dispatches each
// segment of reports as it arrives, until the answer is there.
#include <cstdint>
#include <functional>

class CGameView;
namespace platform {
class MessageWindow;
}

namespace shell {

enum class WaitEnd {
    Answered,  // done() holds
    Quit,      // WM_QUIT came; it is posted again for the loop outside
    TimedOut,  // no answer within the time
    Ended,     // the dispatcher ended the game (its session error stands)
    Lost,      // the client driver has no connection any more
};

// The stop command of each dispatch: the end of a segment.
inline constexpr uint8_t kWaitStopCommand = 100;

// Waits on the main window's queue (a plain loop without one); timeMs is
// counted from the call in real time, whatever clock the game runs on. done(view) is tested before each message and
// pass. A message may delete the view (the window closed): the wait reads
// it through view() each time and ends as by a quit when it is gone.
WaitEnd WaitForAnswer(const std::function<CGameView*()>& view, const std::function<bool(CGameView&)>& done,
                      uint32_t timeMs);

// One pass of a wait that the transport runs (a search, a connect): one
// message of the window's queue and the pointer. False on WM_QUIT, which is
// posted again for the loop outside.
bool PumpWaitPass(platform::MessageWindow& window);

}  // namespace shell
