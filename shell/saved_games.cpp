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
