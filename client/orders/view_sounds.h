#pragma once
// What the ambient sound hears around the view: the water and fire loops
// and the three groups of terrain objects that pick the random sounds.
#include <cstdint>

class CGameView;

struct AmbientScan {
    // Loop A water, loop B fire: tiles counted, mean pan, loudest weight - 10000.
    int32_t loopCount[2] = {0, 0};
    int32_t loopPan[2] = {0, 0};
    int32_t loopLoudness[2] = {-10000, -10000};
    // Terrain objects (only scanned when a random sound is due).
    int32_t groups[3] = {0, 0, 0};
    int32_t objectPanSum = 0;
};

// The tiles within one view of the view around it.
AmbientScan ScanAmbient(const CGameView& view, bool due);
// The same, a tile at a time with the loudness worked out for each: what the
// quick one must match.
AmbientScan ScanAmbientPlain(const CGameView& view, bool due);
// The first sound number of the random ambient sounds for a draw r below
// the groups' total, at a game time (sixteenths of a minute from 06:00).
int AmbientSoundBase(int r, const int32_t groups[3], uint32_t gameTime);
// Interface sound n at the sound-effect volume, centred, once; nothing when
// the registry has no such sound.
void PlayInterfaceSound(int n);
