#pragma once
// The sound options (music track, volumes, voices) and the game options of
// a mission (speed, display, colours, casting, unit behaviour).
#include <cstdint>

#include "ui/toolkit/dialog_screen.h"

class CMusicPlayer;

namespace shell {

struct CSoundSettings;

// Every change but the voices takes effect at once and stays after Esc; the
// voices switch is taken on OK only.
class CSoundOptionsDialog : public CFramedDialog {
public:
    enum : int32_t {
        kOkId = 1, kTrackListId = 3, kPlayId = 4, kStopId = 5, kMusicSliderId = 6, kEffectsSliderId = 7,
        kSpeechSliderId = 8, kTrackBarId = 10, kVoicesId = 40,
    };
    // The sample effect the effects slider plays when released.
    static constexpr int kEffectsSample = 100;

    CSoundOptionsDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        CGameBitmap* background, CMusicPlayer* music, CSoundSettings* settings);
    void OnCreate() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

    int32_t SelectedRow() const { return selectedRow_; }

private:
    void OnValueChanged(int32_t control, int32_t position);
    void OnSliderReleased(int32_t control);
    void PlaySelected();
    void StopMusic();

    CMusicPlayer* music_ = nullptr;
    int32_t selectedRow_ = 0;
    CSoundSettings* settings_ = nullptr;
};

// Filled from the live values when created; OK writes them all back and
// tells the server the unit behaviour, Cancel leaves everything.
class COptionsDialog : public CFramedDialog {
public:
    enum : int32_t {
        kSpeedId = 2, kSmoothingId = 3, kAllHitPointsId = 4, kFlyingHitPointsId = 5, kFormationId = 7,
        kWimpyId = 9, kOkId = 10, kCancelId = 11, kTimeFlowId = 12, kTipsOrClansId = 13, kShadowsId = 31,
        kLightingId = 32, kAnimationId = 33, kMessageColorsId = 41, kCastHealId = 131, kCastProtectId = 132,
        kCastAttackId = 133, kCastModeId = 141,
    };

    COptionsDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom);
    void OnCreate() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

private:
    void Apply();
    int32_t Value(int32_t control) const;
};

// The casting mode the radio group shows for a stored mask: 2 with bit 5,
// else 1 with bit 4, else 0.
int32_t AutoCastingMode(uint32_t mask);
// The mask OK stores: 0x18 for mode 1, 0x38 for mode 2, else 0x08, with the
// three boxes as bits 0, 1 and 2.
uint32_t AutoCastingMask(int32_t mode, bool heal, bool protect, bool attack);

}  // namespace shell
