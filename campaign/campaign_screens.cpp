#include "campaign/inn_screen.h"
#include "campaign/shop_screen.h"

CInnScreen::CInnScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {}
CInnScreen::~CInnScreen() = default;
