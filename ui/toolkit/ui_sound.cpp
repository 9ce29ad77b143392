/*
 * Manages one heap-allocated sound effect through a pointer slot the caller owns; the slot must
 * hold null or a live effect before the first load, because loading frees what is there.
 */
#include "ui/toolkit/ui_sound.h"

#include "media/sound.h"

CSoundEffect** UiSoundLoad(CSoundEffect** slot, const char* name) {
    if (!slot) return slot;
    UiSoundFree(slot);
    *slot = new CSoundEffect(name ? name : "");
    return slot;
}

void UiSoundPlay(CSoundEffect** slot) {
    if (!slot || !*slot || (*slot)->GetPlayingChannel()) return;
    (*slot)->Play(g_nSfxVolume, 0, false, 128, 0);
}

void UiSoundStop(CSoundEffect** slot) {
    if (!slot || !*slot) return;
    if (CSoundChannel* channel = (*slot)->GetPlayingChannel()) channel->StopAndRewind();
}

CSoundEffect** UiSoundFree(CSoundEffect** slot) {
    if (!slot || !*slot) return slot;
    // Every channel still holding a copy lets go of it before the copies die.
    for (CSoundChannel& channel : g_soundChannels)
        if (channel.owner == *slot) channel.StopAndClear();
    delete *slot;
    *slot = nullptr;
    return slot;
}

CSoundEffect** UiSoundFreeWhenDone(CSoundEffect** slot) {
    if (!slot || !*slot) return slot;
    // Ownership passes to the deferred delete here, so the slot is cleared at once and a later
    // free or load cannot delete the effect twice.
    DeleteSoundEffectWhenDone(*slot);
    *slot = nullptr;
    return slot;
}
