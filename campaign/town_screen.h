#pragma once
// The town screens of the three styles; built out by their own issue.
#include "ui/toolkit/dialog_screen.h"

class CTownScreen : public CDialogScreen {
public:
    CTownScreen(int32_t id, const CRect& rect);
    ~CTownScreen() override;
};

class CDruidTownScreen : public CTownScreen {
public:
    using CTownScreen::CTownScreen;
};

class CVorunTownScreen : public CTownScreen {
public:
    using CTownScreen::CTownScreen;
};
