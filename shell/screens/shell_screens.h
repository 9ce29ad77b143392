#pragma once
// The shell's own full-screen screens: the hall of fame, the credits, the
// logo sequence's picture and the docs reader; built out by their own issues.
#include "ui/toolkit/dialog_screen.h"

class CHallOfFameScreen : public CDialogScreen {
public:
    CHallOfFameScreen(int32_t id, const CRect& rect);
    ~CHallOfFameScreen() override;
};

class CCreditsScreen : public CDialogScreen {
public:
    CCreditsScreen(int32_t id, const CRect& rect);
    ~CCreditsScreen() override;
};

class CLogoScreen : public CDialogScreen {
public:
    CLogoScreen(int32_t id, const CRect& rect);
    ~CLogoScreen() override;
};

class CDocsScreen : public CDialogScreen {
public:
    CDocsScreen(int32_t id, const CRect& rect);
    ~CDocsScreen() override;
};
