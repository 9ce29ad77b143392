#pragma once
// The saved games in the start directory.

namespace shell {

// A "game*.sav" file (the automatic save too) lies in the start directory.
bool HasSavedGames();

}  // namespace shell
