#pragma once
// The saved games in the start directory.

#include <string>

namespace shell {

// A file name in the start directory, where the saved games lie.
std::string StartDirectoryPath(const std::string& name);

// A "game*.sav" file (the automatic save too) lies in the start directory.
bool HasSavedGames();

}  // namespace shell
