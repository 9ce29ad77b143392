#include "campaign/hero_screens.h"
#include "campaign/inn_screen.h"
#include "campaign/shop_screen.h"

CShopScreen::CShopScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {}
CShopScreen::~CShopScreen() = default;
CInnScreen::CInnScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {}
CInnScreen::~CInnScreen() = default;
CPreCreateScreen::CPreCreateScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {}
CPreCreateScreen::~CPreCreateScreen() = default;
CHeroLoaderScreen::CHeroLoaderScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {}
CHeroLoaderScreen::~CHeroLoaderScreen() = default;
