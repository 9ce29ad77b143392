#pragma once
// The inn screens of the three town styles; built out by their own issue.
#include "ui/toolkit/dialog_screen.h"

class CInnScreen : public CDialogScreen {
public:
    CInnScreen(int32_t id, const CRect& rect);
    ~CInnScreen() override;
};

class CDruidInnScreen : public CInnScreen {
public:
    using CInnScreen::CInnScreen;
};

class CVorunInnScreen : public CInnScreen {
public:
    using CInnScreen::CInnScreen;
};
