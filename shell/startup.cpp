/*
 * Loads start-up data in two stages, the text and static tables first and then the media that
 * needs the display, with a matching free for each stage that undoes its loads in reverse order.
 */
#include "shell/startup.h"

#include "media/cursors.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/sfx_registry.h"
#include "media/unit_registry.h"
#include "platform/exceptions.h"
#include "resources/static_data.h"
#include "resources/text_table.h"

namespace shell {

void LoadStartupTables() {
    LoadStartupTexts();
    // A nonzero result ends the load here, so the item names are read only after the static data.
    if (g_staticData.Load("World\\Data\\") != 0) throw g_staticData.LoadFailure();
    LoadItemNames();
}

void FreeStartupTables() {
    FreeItemNames();
    g_staticData.Clear();
    FreeStartupTexts();
}

void InitMedia() {
    // Presents carry the pointer through the copy instead of wiping it.
    InstallMousePointerHooks();
    ClearTerrainTileTable();
    LoadCursors();
    LoadInterfaceBitmaps();
    LoadUnitRegistry();
    LoadSoundEffects();
    if (g_cursorDefault) g_cursorDefault->Select();
    g_mousePointer.Draw();
}

void FreeMedia() {
    g_mousePointer.Erase();
    FreeSoundEffects();
    FreeUnitRegistry();
    FreeInterfaceBitmaps();
    FreeCursors();
}

}  // namespace shell
