#pragma once
// The talk window's portrait: which window of a unit's 160 x 240 picture
// goes into the 88 x 108 portrait at (8, 7).
#include "media/picture.h"

// The source window for a unit kind (its `picture`).
PictureRect PortraitWindow(int unitKind);
