#pragma once
// Pre-creation, hero creation and the saved-hero loader; built out by their
// own issues. Hero creation and the loader borrow the side bar's info window
// as a child while shown.
#include "campaign/char_create_screen.h"
#include "ui/toolkit/dialog_screen.h"

class CPreCreateScreen : public CDialogScreen {
public:
    CPreCreateScreen(int32_t id, const CRect& rect);
    ~CPreCreateScreen() override;
};

class CHeroLoaderScreen : public CDialogScreen {
public:
    CHeroLoaderScreen(int32_t id, const CRect& rect);
    ~CHeroLoaderScreen() override;
};
