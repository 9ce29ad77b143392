#pragma once
// The 16-entry text colour ramps the fonts draw with (entry i colours the
// glyph pixels of level i), packed for the current pixel format, and the six
// message colour slots of the chat and game message display. Also the five
// 16-row alpha palettes the alpha font and alpha sprites are drawn through.
#include <cstdint>
#include <memory>

class CGamePalette;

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

// 16 rows of the alpha ramp (row L: the colour at level L) over a source whose
// entry j is (R, G, B) * j / 255. Null until the first BuildTextColours.
extern std::unique_ptr<CGamePalette> g_GoldAlphaPalette;
extern std::unique_ptr<CGamePalette> g_YellowAlphaPalette;
extern std::unique_ptr<CGamePalette> g_BlackAlphaPalette;  // row 0: the alpha font's shadow
extern std::unique_ptr<CGamePalette> g_BrownAlphaPalette;
extern std::unique_ptr<CGamePalette> g_PurpleAlphaPalette;

// Fills every ramp above and re-creates the alpha palettes for g_pixelFormat
// (and g_lowMemoryGraphics); run after each pixel-format read.
void BuildTextColours();
// Deletes the alpha palettes (at exit, with the fonts).
void FreeAlphaPalettes();

// The "MessageColors" option and the ramp of each of the six message kinds.
extern int g_messageColorsOn;
extern const uint16_t* g_messageColorRamps[6];
// On: each kind its own ramp; off: the initial ramps (the default ramp for
// kind 1, the shadow ramp for the others).
void SelectMessageColors(int on);

// The ramps of control texts: without focus, with focus or hover, and a
// list's current row without focus.
extern const uint16_t* g_pTextColorNormal;
extern const uint16_t* g_pTextColorHighlight;
extern const uint16_t* g_pTextColorSelected;
