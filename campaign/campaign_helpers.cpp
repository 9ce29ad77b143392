/*
 * Small services shared by campaign screens: a bounded random pick, starting a UI sound only when
 * it is idle, loading a picture while refreshing the pointer, and hit-testing a list of
 * rectangles.
 */
#include "campaign/campaign_helpers.h"

#include <cassert>

#include "campaign/party_list.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/sound.h"
#include "resources/random.h"

int32_t RandomIndex(int32_t n) {
    assert(n >= 1);
    // With asserts compiled out, this keeps a zero n from reaching the modulo, where it would
    // divide by zero.
    if (n < 1) return 0;
    // The draw of 32767 reaches n before the modulo, which folds it to 0.
    return int32_t(int64_t(RandomDraw()) * n / 32767 % n);
}

void PlaySoundOnce(CSoundEffect** slot) {
    if (!slot || !*slot || IsUiSoundPlaying(slot)) return;
    (*slot)->Play(g_nSfxVolume, 0, true, 128, 0);
}

std::unique_ptr<CBmp64k> LoadScreenPicture(const std::string& name) {
    auto p = std::make_unique<CBmp64k>(name.c_str());
    g_mousePointer.Update();
    return p;
}

int RectIndexAt(const CRect* rects, int count, const CRect& origin, int32_t x, int32_t y) {
    for (int i = 0; i < count; ++i) {
        const CRect& r = rects[i];
        if (CRect{r.left + origin.left, r.top + origin.top, r.right + origin.left, r.bottom + origin.top}.Contains(x, y)) return i;
    }
    return -1;
}
