#include "shell/saved_games.h"

#include "platform/fs.h"
#include "resources/text_table.h"

namespace shell {

bool HasSavedGames() {
    // Before start-up records it, the start directory is where the program runs.
    const std::string folder = g_startDirectory.empty() ? platform::CurrentDirectory() : g_startDirectory;
    return !platform::ListDirectory(folder + "/game*.sav").empty();
}

}  // namespace shell

#include <string>

#include "platform/log.h"
#include "shell/main_window.h"

namespace shell {
using namespace platform;

void CMainWindow::SaveGame() { Log(LogLevel::Debug, "saving the game: not yet"); }
void CMainWindow::LoadOrStartGame() { Log(LogLevel::Debug, "loading a saved game: not yet"); }
int CMainWindow::ReadSaveBattleFlag() { return 0; }
void CMainWindow::LoadClientState() { Log(LogLevel::Debug, "a saved game's client part: not yet"); }

}  // namespace shell
