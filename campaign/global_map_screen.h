#pragma once
// The global map between missions; built out by its own issue.
#include "ui/toolkit/dialog_screen.h"

class CGlobalMapScreen : public CDialogScreen {
public:
    CGlobalMapScreen(int32_t id, const CRect& rect);
    ~CGlobalMapScreen() override;
};
