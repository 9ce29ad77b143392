#pragma once
// The toolkit fixture with what dialogs draw from: the interface set whose
// first 18 frames are the large and small frame tiles, each one solid colour
// of its own, the fonts as g_font1 and g_font2, the main and dialog text
// tables holding "L<n>" on line n, and a main window of its own.
#include <string>
#include <vector>

#include "media/interface_pictures.h"
#include "resources/text_table.h"
#include "tests/ui/ui_fixture.h"
#include "ui/toolkit/dialog_host.h"
#include "ui/toolkit/frame_tiles.h"

namespace ui_test {

// Palette index of frame f of the interface set; colours are far apart.
inline int16_t TileIndex(int frame) { return int16_t(20 + frame); }
inline kit::Rgb TileRgb(int frame) {
    return kit::Rgb{uint8_t(40 + 11 * frame), uint8_t(240 - 12 * frame), uint8_t((frame * 53) % 200 + 40)};
}

inline std::vector<char> NumberedLines(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += "L" + std::to_string(i) + "\r\n";
    return std::vector<char>(s.begin(), s.end());
}

class DialogTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        MakeDialogArt();
        g_mainText.LoadFromBytes(NumberedLines(400), "main\\text\\main.txt");
        g_dialogsText.LoadFromBytes(NumberedLines(60), "main\\text\\dialogs.txt");
        window.SetRoot(nullptr);
        window.SetInputDevice(nullptr);
        host.SetRoot(&root);
        host.SetInputDevice(device);
        SetUiMainWindow(&host);
    }
    void TearDown() override {
        root.DeleteAllChildren();
        host.SetInputDevice(nullptr);
        host.SetRoot(nullptr);
        SetUiMainWindow(nullptr);
        g_dialogsText.Free();
        g_mainText.Free();
        g_pInterfaceSprites = nullptr;
        g_font1 = g_font2 = nullptr;
        interfaceSet.reset();
        UiTest::TearDown();
    }
    void MakeDialogArt() {
        kit::Palette palette{};
        for (int f = 0; f < 18; ++f) kit::SetPaletteEntry(palette, TileIndex(f), TileRgb(f));
        std::vector<kit::SpriteFrame> frames;
        for (int f = 0; f < 18; ++f) {
            const FrameGrid& g = f < 9 ? kLargeFrame : kSmallFrame;
            const int piece = f < 9 ? f : f - 9;
            // Fill and the top and bottom edges are a cell wide, the side edges a cell high.
            const int w = (piece == 0 || piece == 2 || piece == 7) ? g.cellW : g.corner;
            const int h = (piece == 0 || piece == 4 || piece == 5) ? g.cellH : g.corner;
            frames.push_back(Solid(w, h, TileIndex(f), TileIndex(f)));
        }
        dir.Write("graphics/interface/lm.256", kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette));
        interfaceSet = std::make_unique<CSprite256>("graphics\\interface\\lm.256");
        interfaceSet->BuildPalette(1, kRampPlain, false);
        g_pInterfaceSprites = interfaceSet.get();
        g_font1 = g_font2 = font.get();
    }
    // The quest list's icons, 0 to 10.
    void WriteQuestIcons() {
        std::vector<kit::SpriteFrame> icons;
        for (int i = 0; i < 11; ++i) icons.push_back(Solid(24, 24, int16_t(1 + i % 7), 6));
        kit::Palette palette{};
        for (int i = 0; i < 8; ++i) kit::SetPaletteEntry(palette, i, kit::Rgb{uint8_t(30 * i), 90, 200});
        dir.Write("graphics/interface/subobj.256", kit::BuildFrameSet(kit::SpriteFormat::k256, icons, &palette));
    }
    uint16_t TileColour(int frame) const {
        const kit::Rgb c = TileRgb(frame);
        return g_pixelFormat.Pack(c.r, c.g, c.b);
    }
    // Pumps through the toolkit's own main window.
    void PumpHost() { ASSERT_TRUE(host.PumpAll()); }
    void HostType(const std::string& utf8) {
        Input().Text(utf8);
        PumpHost();
    }
    void HostKey(uint32_t vk) {
        Input().Key(vk);
        Input().KeyUp(vk);
        PumpHost();
    }
    // The left button through the toolkit's own main window: down at a point,
    // a move with whatever is held, up where the pointer is.
    void Press(int x, int y) {
        Input().Move(x, y);
        Input().Press(platform::MK_LBUTTON);
        PumpHost();
    }
    void MoveTo(int x, int y) {
        Input().Move(x, y);
        PumpHost();
    }
    void Release() {
        Input().Release(platform::MK_LBUTTON);
        PumpHost();
    }
    uint16_t Background() const { return g_pixelFormat.Pack(24, 40, 56); }
    void PaintRoot() {
        LockBackBuffer();
        root.DrawBackground(root.GetRect());
        UnlockBackBuffer();
    }

    CDialogHost host;
    std::unique_ptr<CSprite256> interfaceSet;
};

}  // namespace ui_test
