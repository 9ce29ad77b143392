#include "campaign/campaign_helpers.h"

#include <cassert>

#include "campaign/party_list.h"
#include "media/sound.h"
#include "resources/random.h"

int32_t RandomIndex(int32_t n) {
    assert(n >= 1);
    if (n < 1) return 0;
    // The draw of 32767 reaches n before the modulo, which folds it to 0.
    return int32_t(int64_t(RandomDraw()) * n / 32767 % n);
}

void PlaySoundOnce(CSoundEffect** slot) {
    if (!slot || !*slot || IsUiSoundPlaying(slot)) return;
    (*slot)->Play(g_nSfxVolume, 0, true, 128, 0);
}
