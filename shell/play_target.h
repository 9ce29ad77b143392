#pragma once
// What a play script drives and reads: the program's own input queue, its
// window messages, the presented picture and what is on screen. The main
// window implements it; tests use a double.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class InputQueue;
}

namespace shell {

class IPlayTarget {
public:
    virtual ~IPlayTarget() = default;
    // Class name of the screen shown under the root screen (the top one),
    // e.g. "CMainMenuScreen"; "" when nothing is shown.
    virtual std::string ShownScreenName() const = 0;
    virtual uint32_t ScreenFlags() const = 0;
    // The display's input: events put here reach the window procedure as
    // the player's own would.
    virtual platform::InputQueue& Input() = 0;
    virtual bool PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // The presented picture as a PNG file; false with the reason.
    virtual bool SaveFrame(const std::string& pngPath, std::string& error) = 0;
    // Texts of the dialog or message box now shown, one per line; "" when none.
    virtual std::string ShownText() const = 0;
    // WM_CLOSE to the main window.
    virtual void RequestClose() = 0;
    // A digest of the running world (its units, items, positions); 0 without
    // one. Two runs of one script give equal digests at equal steps.
    virtual uint64_t WorldDigest() const { return 0; }
    // The file of each sound playing now, one per busy channel; none
    // without sound.
    virtual std::vector<std::string> PlayingSounds() const { return {}; }
};

}  // namespace shell
