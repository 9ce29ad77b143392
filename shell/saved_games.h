#pragma once
// The saved games in the start directory.

#include <string>

namespace shell {

// A file name in the start directory, where the saved games lie.
std::string StartDirectoryPath(const std::string& name);

// A "game*.sav" file (the automatic save too) lies in the start directory.
bool HasSavedGames();

class CMainWindow;
// The whole file in the window's saveFileName checked, its server part read
// by the running server too, before anything of the running game goes;
// false (logged, the player told why, nothing changed) when it is refused.
bool SaveIsLoadable(CMainWindow& window);

}  // namespace shell
