#pragma once
// A screen's or panel's own sound kept in a slot it owns: loaded by name,
// played once at the effect volume unless it is still sounding, stopped,
// freed. A null slot holds no sound.
class CSoundEffect;

CSoundEffect** UiSoundLoad(CSoundEffect** slot, const char* name);
void UiSoundPlay(CSoundEffect** slot);
void UiSoundStop(CSoundEffect** slot);
CSoundEffect** UiSoundFree(CSoundEffect** slot);
// Empties the slot but lets a sound playing once play to its end (a loop
// stops): the sound a closing screen has just started is heard.
CSoundEffect** UiSoundFreeWhenDone(CSoundEffect** slot);
