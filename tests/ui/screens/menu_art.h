/*
 * Writes a set of main menu files into a temporary directory, with pictures so plain that one
 * pixel tells which was drawn. A test calls WriteMenuArt before making its menu, then sends the
 * same Normal, Pressed or Caption colour through Packed to compare it with the back buffer.
 * Rectangles and mask values are read from the menu's own kButtonTable, so the art follows any
 * change there.
 */
#pragma once
// The main menu's art for tests: each button a plain picture of its own
// colour (pressed and caption too), the mask naming the button rectangles,
// and a stray patch of a mask value that is no button.
#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"
#include "ui/screens/main_menu.h"

namespace ui_test {

inline constexpr uint8_t kStrayMaskValue = 0x85;
inline const CRect kStrayPatch{20, 20, 60, 60};

struct MenuArt {
    // Red rises by 20 a button: button 6 gets 60 + 120 = 180. Index 10 would give 260 and wrap in
    // the byte.
    static kit::Rgb Normal(int i) { return {uint8_t(60 + 20 * i), 200, 40}; }
    static kit::Rgb Pressed(int i) { return {uint8_t(60 + 20 * i), 40, 200}; }
    static kit::Rgb Caption(int i) { return {250, uint8_t(40 + 20 * i), 250}; }
    static uint16_t Packed(kit::Rgb c) { return g_pixelFormat.Pack(c.r, c.g, c.b); }
    static kit::RgbaImage Plain(int w, int h, kit::Rgb c) {
        kit::RgbaImage image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = image.At(x, y);
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
            }
        return image;
    }
    static void WriteMenuArt(res_test::TempDir& dir) {
        // One byte a pixel, row after row of 640; pixels outside the buttons and the stray patch
        // stay 0.
        std::vector<uint8_t> mask(640 * 480, 0);
        for (int i = 0; i < CMainMenuScreen::kButtons; ++i) {
            const auto& b = CMainMenuScreen::kButtonTable[size_t(i)];
            for (int y = b.rect.top; y < b.rect.bottom; ++y)
                for (int x = b.rect.left; x < b.rect.right; ++x) mask[size_t(y) * 640 + size_t(x)] = b.maskValue;
            // File names count from 1: button 0 is button1.bmp, button1p.bmp and text1.bmp.
            const std::string n = std::to_string(i + 1);
            dir.Write("main/graphics/MainMenu/button" + n + ".bmp", kit::BuildBmp24(Plain(b.rect.Width(), b.rect.Height(), Normal(i))));
            dir.Write("main/graphics/MainMenu/button" + n + "p.bmp", kit::BuildBmp24(Plain(b.rect.Width(), b.rect.Height(), Pressed(i))));
            dir.Write("main/graphics/MainMenu/text" + n + ".bmp", kit::BuildBmp24(Plain(176, 40, Caption(i))));
        }
        // Written after the buttons, so the stray value would win wherever the two overlapped.
        for (int y = kStrayPatch.top; y < kStrayPatch.bottom; ++y)
            for (int x = kStrayPatch.left; x < kStrayPatch.right; ++x) mask[size_t(y) * 640 + size_t(x)] = kStrayMaskValue;
        kit::Palette grey{};
        // Entry i is grey level i, so a mask pixel's index and its colour carry the same number.
        for (int i = 0; i < 256; ++i) kit::SetPaletteEntry(grey, i, {uint8_t(i), uint8_t(i), uint8_t(i)});
        dir.Write("main/graphics/MainMenu/MenuMask.bmp", kit::BuildBmp8(640, 480, mask, grey));
        dir.Write("main/graphics/MainMenu/menu_.bmp", kit::BuildBmp24(Plain(640, 480, {30, 30, 30})));
        dir.Write("graphics/interface/sprites.16a",
                  kit::BuildFrameSet(kit::SpriteFormat::kA16, {Solid(16, 16, 3, 3)}, &grey));
    }
};

}  // namespace ui_test
