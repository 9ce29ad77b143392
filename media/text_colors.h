#pragma once
// The 16-entry text colour ramps the fonts draw with (entry i colours the
// glyph pixels of level i), packed for the current pixel format, and the six
// message colour slots of the chat and game message display.
#include <cstdint>

using TextColorRamp = uint16_t[16];

extern TextColorRamp g_ShadowTextColors;
extern TextColorRamp g_GreyTextColors;
extern TextColorRamp g_DefaultTextColors;
extern TextColorRamp g_GoldTextColors;
extern TextColorRamp g_SageTextColors;
extern TextColorRamp g_YellowTextColors;
extern TextColorRamp g_RedTextColors;
extern TextColorRamp g_GreenTextColors;
extern TextColorRamp g_HintTextColors;
extern TextColorRamp g_BrownTextColors;
extern TextColorRamp g_OrangeTextColors;
extern TextColorRamp g_RedToGreenTextColors;
extern TextColorRamp g_RedToMintTextColors;
extern TextColorRamp g_FadingTextColors;

// Fills every ramp above for g_pixelFormat; run after each pixel-format read.
void BuildTextColours();

// The "MessageColors" option and the ramp of each of the six message kinds.
extern int g_messageColorsOn;
extern const uint16_t* g_messageColorRamps[6];
// On: each kind its own ramp; off: the initial ramps (the default ramp for
// kind 1, the shadow ramp for the others).
void SelectMessageColors(int on);
