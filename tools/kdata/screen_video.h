#pragma once
// The display as kdata's viewing commands use it: headless or a window, and
// what it shows read back as a picture.
#include <string>
#include <utility>
#include <vector>

#include "media/surface_view.h"
#include "tools/kit/picture_writer.h"

namespace kdata {

bool DisplayPresent();
// Starts the game's video at this screen size; a window that cannot open
// falls back to headless drawing.
bool StartVideo(bool window, int width, int height);
// The display's top-left width x height through the game's colour unpacking.
kit::RgbaImage CaptureFront(int width, int height);

// Named rectangles of a test screen page, listed on stdout.
using ScreenRegions = std::vector<std::pair<std::string, ClipRect>>;
// The second page: cursors, a unit of units.reg, tinted palettes and the
// pointer, through the game's loaders; FreeSpritePage puts it all away.
void DrawSpritePage(ScreenRegions& regions);
void FreeSpritePage();

}  // namespace kdata
