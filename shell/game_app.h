#pragma once
// The application: start-up in the game's order, the message loop with the
// frame pump, and shutdown. A start-up that cannot go on shows why (a
// message box and one line on stderr) and ends without running the game.
#include <memory>
#include <string>

#include "shell/main_window.h"
#include "shell/scenario_binding.h"

namespace shell {

class CGameApp {
public:
    CGameApp();
    ~CGameApp();
    CGameApp(const CGameApp&) = delete;
    CGameApp& operator=(const CGameApp&) = delete;

    // Start-up, the loop, shutdown; the program's exit code. The command
    // line is TheCommandLine(), already parsed.
    int Run();

    // True when start-up finished; false when it failed (the reason shown).
    bool InitInstance();
    // One pass of the frame pump: when the next one is due.
    uint64_t OnIdle();
    int ExitInstance(int loopResult);

    CMainWindow* MainWindow() const { return window_.get(); }
    // The scenario library's file: beside the program, or in ../lib from it.
    // Empty when there is none, with *why naming what was found instead.
    static std::string ScenarioLibraryPath(std::string* why = nullptr);

    // Called once the loop is about to run (the program's frame writer).
    void SetBeforeLoop(std::function<void(CMainWindow&)> hook) { beforeLoop_ = std::move(hook); }
    // Called as soon as the main window exists: a play script installed
    // here runs while the start-up picture shows, too.
    void SetWindowMade(std::function<void(CMainWindow&)> hook) { windowMade_ = std::move(hook); }

private:
    // Shows the reason start-up stopped.
    void Refuse(const std::string& text);
    bool Start();

    std::unique_ptr<CMainWindow> window_;
    std::unique_ptr<ScenarioLibrary> scenario_;
    std::function<void(CMainWindow&)> beforeLoop_;
    std::function<void(CMainWindow&)> windowMade_;
    bool tablesLoaded_ = false;
    bool fontsLoaded_ = false;
    bool videoStarted_ = false;
    bool exitRan_ = false;
};

// The message box of the program: one line on stderr, and a box on the
// display when one is in use.
void ShowMessageBox(const std::string& text, const std::string& caption, const std::string& reason);

}  // namespace shell
