/*
 * Holds the global view pointer, null until a view is constructed.
 */
#include "client/view/game_view.h"

CGameView* g_gameView = nullptr;
