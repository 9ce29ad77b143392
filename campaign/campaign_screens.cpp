#include "campaign/inn_screen.h"
#include "campaign/shop_screen.h"
#include "campaign/town_screen.h"

CInnScreen::CInnScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {}
CInnScreen::~CInnScreen() = default;
CTownScreen::CTownScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {}
CTownScreen::~CTownScreen() = default;
