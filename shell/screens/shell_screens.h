#pragma once
// The shell's own full-screen screens: the hall of fame, the credits, the
// logo sequence's picture and the docs reader.
#include "shell/screens/credits_screen.h"
#include "shell/screens/docs_screen.h"
#include "shell/screens/hall_of_fame.h"
#include "shell/screens/logo_screen.h"

// The whole display black, presented: before and after a full-screen
// picture or movie, and as the credits and the docs open.
void ClearDisplay();
