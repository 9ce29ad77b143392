#pragma once
// The shop screens of the three town styles; built out by their own issue.
#include "ui/toolkit/dialog_screen.h"

class CShopScreen : public CDialogScreen {
public:
    CShopScreen(int32_t id, const CRect& rect);
    ~CShopScreen() override;
};

class CDruidShopScreen : public CShopScreen {
public:
    using CShopScreen::CShopScreen;
};

class CVorunShopScreen : public CShopScreen {
public:
    using CShopScreen::CShopScreen;
};
