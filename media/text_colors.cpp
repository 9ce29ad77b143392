/*
 * Computes the 16-step text ramps and the five alpha palettes for whatever pixel format is
 * current, and hands out pointers that choose among the ramps. BuildTextColours reads
 * g_pixelFormat, so the format must be set first and the build repeated when it changes. The ramps
 * are refilled in place, so the message and control pointers stay valid and show the new colours
 * at once. The alpha palettes are replaced by new objects instead, so a raw pointer to one must
 * not be kept across a rebuild.
 */
#include "media/text_colors.h"

#include <array>

#include "media/palette.h"
#include "media/pixel_format.h"

TextColorRamp g_ShadowTextColors;
TextColorRamp g_GreyTextColors;
TextColorRamp g_DefaultTextColors;
TextColorRamp g_GoldTextColors;
TextColorRamp g_SageTextColors;
TextColorRamp g_YellowTextColors;
TextColorRamp g_RedTextColors;
TextColorRamp g_GreenTextColors;
TextColorRamp g_HintTextColors;
TextColorRamp g_BrownTextColors;
TextColorRamp g_OrangeTextColors;
TextColorRamp g_RedToGreenTextColors;
TextColorRamp g_RedToMintTextColors;
TextColorRamp g_FadingTextColors;

std::unique_ptr<CGamePalette> g_GoldAlphaPalette;
std::unique_ptr<CGamePalette> g_YellowAlphaPalette;
std::unique_ptr<CGamePalette> g_BlackAlphaPalette;
std::unique_ptr<CGamePalette> g_BrownAlphaPalette;
std::unique_ptr<CGamePalette> g_PurpleAlphaPalette;

int g_messageColorsOn = 0;
// Without message colours every kind of message is drawn in the controls'
// own text colour: the shadow ramp (8, 8, 8) cannot be read on the dark map.
const uint16_t* g_messageColorRamps[6] = {g_DefaultTextColors, g_DefaultTextColors, g_DefaultTextColors,
                                          g_DefaultTextColors, g_DefaultTextColors, g_DefaultTextColors};

void BuildTextColours() {
    const PixelFormat& f = g_pixelFormat;
    for (int i = 0; i < 16; ++i) {
        // The same dark grey at all 16 levels, so glyph pixels of any level come out alike.
        g_ShadowTextColors[i] = f.Pack(8, 8, 8);
        g_GreyTextColors[i] = f.Pack(17 * i, 17 * i, 17 * i);
        g_DefaultTextColors[i] = f.Pack(14 * i, 14 * i, 14 * i);
        // Multiplying before dividing keeps the steps: level 8 gives 185 * 8 / 15 = 98, while 8 /
        // 15 on its own would be 0.
        g_GoldTextColors[i] = f.Pack(185 * i / 15, 159 * i / 15, 73 * i / 15);
        g_SageTextColors[i] = f.Pack(107 * i / 15, 154 * i / 15, 120 * i / 15);
        g_YellowTextColors[i] = f.Pack(255 * i / 15, 255 * i / 15, 64 * i / 15);
        g_RedTextColors[i] = f.Pack(255 * i / 15, 64 * i / 15, 64 * i / 15);
        g_GreenTextColors[i] = f.Pack(64 * i / 15, 255 * i / 15, 64 * i / 15);
        g_HintTextColors[i] = f.Pack(160 * i / 15, 120 * i / 15, 50 * i / 15);
        g_BrownTextColors[i] = f.Pack(139 * i / 15, 65 * i / 15, 32 * i / 15);
        g_OrangeTextColors[i] = f.Pack(150 * i / 15, 90 * i / 15, 0);
        // Runs between two colours instead of up from black: (141, 0, 0) at level 0 to (80, 126,
        // 49) at level 15.
        g_RedToGreenTextColors[i] = f.Pack(141 - 61 * i / 15, 126 * i / 15, 49 * i / 15);
        g_RedToMintTextColors[i] = f.Pack(255 - 175 * i / 15, 252 * i / 15, 98 * i / 15);
        // Falls as the level rises, from (192, 180, 120) at level 0 to (32, 32, 32) at level 15.
        g_FadingTextColors[i] =
            f.Pack((15 - i) * 160 / 15 + 32, (15 - i) * 148 / 15 + 32, (15 - i) * 88 / 15 + 32);
    }

    struct AlphaSource {
        std::unique_ptr<CGamePalette>* palette;
        int red, green, blue;
    };
    const AlphaSource alpha[] = {
        {&g_GoldAlphaPalette, 185, 159, 73}, {&g_YellowAlphaPalette, 255, 255, 116},
        {&g_BlackAlphaPalette, 0, 0, 0},     {&g_BrownAlphaPalette, 65, 47, 20},
        {&g_PurpleAlphaPalette, 101, 39, 61},
    };
    std::array<uint8_t, CGamePalette::kSourceBytes> source{};
    for (const AlphaSource& a : alpha) {
        for (int j = 0; j < CGamePalette::kEntries; ++j) {
            // Source entries are laid out blue, green, red, zero. Gold's entry 128 is 36, 79, 92,
            // 0.
            source[j * 4] = static_cast<uint8_t>(a.blue * j / 255);
            source[j * 4 + 1] = static_cast<uint8_t>(a.green * j / 255);
            source[j * 4 + 2] = static_cast<uint8_t>(a.red * j / 255);
            source[j * 4 + 3] = 0;
        }
        *a.palette = std::make_unique<CGamePalette>();
        (*a.palette)->Build(source.data(), 16, kRampAlpha, false);
    }
}

void FreeAlphaPalettes() {
    g_GoldAlphaPalette.reset();
    g_YellowAlphaPalette.reset();
    g_BlackAlphaPalette.reset();
    g_BrownAlphaPalette.reset();
    g_PurpleAlphaPalette.reset();
}

// Any nonzero value turns the colours on. Slot 1 has the default ramp either way.
void SelectMessageColors(int on) {
    g_messageColorsOn = on;
    if (on) {
        const uint16_t* coloured[6] = {g_YellowTextColors, g_DefaultTextColors, g_GreenTextColors,
                                       g_RedTextColors, g_GoldTextColors, g_SageTextColors};
        for (int k = 0; k < 6; ++k) g_messageColorRamps[k] = coloured[k];
    } else {
        for (auto& ramp : g_messageColorRamps) ramp = g_DefaultTextColors;
    }
}

const uint16_t* g_pTextColorNormal = g_GoldTextColors;
const uint16_t* g_pTextColorHighlight = g_GreyTextColors;
const uint16_t* g_pTextColorSelected = g_OrangeTextColors;
