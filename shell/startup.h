#pragma once
// What start-up loads for the game (kestra2, and the tests that start it
// in their own process), in start-up's order: the tables before the
// display opens, the media once it is open.
namespace shell {

// The help text, the fourteen text tables and the tune names, the static
// game tables ("World\Data\") and the item names. Throws CFileException
// naming the first file that is missing; a damaged static data set throws
// CFileException naming its directory.
void LoadStartupTables();
void FreeStartupTables();

// The media set-up: cursors, interface pictures, the unit registry and the
// sound effects; the default cursor becomes the pointer's picture and the
// pointer is shown. Needs the display. A missing file throws CFileException
// (or CRegException for a registry) naming it.
void InitMedia();
// Frees what InitMedia loaded, the pointer's picture first.
void FreeMedia();

}  // namespace shell
