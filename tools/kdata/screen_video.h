#pragma once
// The display as kdata's viewing commands use it: headless or a window, and
// what it shows read back as a picture.
#include "tools/kit/picture_writer.h"

namespace kdata {

bool DisplayPresent();
// Starts the game's video at this screen size; a window that cannot open
// falls back to headless drawing.
bool StartVideo(bool window, int width, int height);
// The display's top-left width x height through the game's colour unpacking.
kit::RgbaImage CaptureFront(int width, int height);

}  // namespace kdata
