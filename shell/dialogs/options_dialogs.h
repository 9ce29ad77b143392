#pragma once
// The sound options (music track, volumes, voices) and the game options of
// a mission (speed, display, colours, casting, unit behaviour).
#include <cstdint>

#include "ui/toolkit/dialog_screen.h"

class CMusicPlayer;

namespace shell {

struct CSoundSettings;

class CSoundOptionsDialog : public CFramedDialog {
public:
    CSoundOptionsDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        CGameBitmap* background, CMusicPlayer* music, CSoundSettings* settings);
    void OnCreate() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

private:
    CMusicPlayer* music_ = nullptr;
    int32_t selectedRow_ = 0;
    CSoundSettings* settings_ = nullptr;
};

class COptionsDialog : public CFramedDialog {
public:
    COptionsDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom);
    void OnCreate() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
};

}  // namespace shell
