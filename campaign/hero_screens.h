#pragma once
// Pre-creation, hero creation and the saved-hero loader. Hero creation and
// the loader borrow the side bar's info window as a child while shown.
#include "campaign/char_create_screen.h"
#include "campaign/hero_loader_screen.h"
#include "campaign/pre_create_screen.h"
