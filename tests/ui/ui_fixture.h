#pragma once
// A screen of controls on the headless display: the video layer started at
// 640x480, a root screen that paints a plain background and records every
// message that reaches it, a CRootWindow pumping the scripted input into it,
// a manual clock, and a small font and sprite sets made by the kit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/font.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "resources/game_tables.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/golden.h"
#include "tools/kit/font_writer.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"
#include "ui/toolkit/option_group.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/visual_object.h"

namespace ui_test {

using platform::WindowMessage;

// Every glyph but the blank is 6 pixels on (advance 6, no spacing): a text
// of n letters is 6n wide.
constexpr int kGlyphAdvance = 6;
constexpr int kFontHeight = 8;
constexpr int kOptionRow = 16;  // option mark frames are 16 x 16
constexpr int kBarSide = 24;

struct Message {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Message&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Message& m) {
    return os << "{" << m.msg << ", " << static_cast<intptr_t>(m.wParam) << ", " << m.lParam << "}";
}

// The root screen: paints its background and keeps what reached it that
// is none of the input messages (notifications, posted commands).
class RecordingScreen : public CVisualObject {
public:
    RecordingScreen() : CVisualObject(0, 0, 0, 640, 480, nullptr) {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        if (msg >= platform::WM_USER && msg != platform::UM_BUTTON_REPEAT && msg != platform::UM_IDLE &&
            msg != platform::UM_LAYOUT)
            got.push_back({msg, wParam, lParam});
        return CVisualObject::OnMessage(msg, wParam, lParam);
    }
    void DrawBackground(const CRect& r) override { FillRect(r.left, r.top, r.right, r.bottom, g_pixelFormat.Pack(24, 40, 56)); }
    void Draw() override {
        LockBackBuffer();
        DrawBackground(m_rect);
        CVisualObject::Draw();
        UnlockBackBuffer();
    }
    // The messages of one code.
    std::vector<Message> Of(uint32_t msg) const {
        std::vector<Message> out;
        for (const Message& m : got)
            if (m.msg == msg) out.push_back(m);
        return out;
    }
    std::vector<Message> got;
};

inline std::vector<kit::FontGlyph> TestGlyphs() {
    std::vector<kit::FontGlyph> glyphs;
    glyphs.emplace_back(4, kFontHeight, 4);
    for (int i = 1; i < kit::kFontGlyphCount; ++i) {
        kit::FontGlyph g(5, kFontHeight, kGlyphAdvance);
        for (int y = 1; y < kFontHeight - 1; ++y)
            for (int x = 0; x < 5; ++x)
                // A box with a notch whose place follows the code, so texts differ on screen.
                if (!(y == 1 + i % 6 && x >= 1 && x <= 3)) g.At(x, y) = static_cast<uint8_t>(y == 1 ? 15 : 11);
        glyphs.push_back(std::move(g));
    }
    return glyphs;
}

// The font of TestGlyphs as "ui\\font" in the folder, loaded.
inline std::unique_ptr<CGameFont> WriteTestFont(const res_test::TempDir& dir) {
    dir.Write("ui/font.16", kit::BuildFontGlyphFile(kit::FontFormat::k16, TestGlyphs()));
    std::vector<uint8_t> widths;
    for (const kit::FontGlyph& g : TestGlyphs()) kit::PutU32(widths, static_cast<uint32_t>(g.advance));
    dir.Write("ui/font.dat", widths);
    return std::make_unique<CGameFont16>("ui\\font", 0);
}

inline kit::SpriteFrame Solid(int w, int h, int16_t index, int16_t edge) {
    kit::SpriteFrame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.At(x, y) = (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? edge : index;
    return f;
}

class UiTest : public res_test::ResTest {
protected:
    void SetUp() override {
        ResTest::SetUp();
        AddSearchDirectory(dir.Path().c_str());
        oldClock_ = platform::SetClock(&clock);
        clock.Set(1000);
        StartVideo(golden::Format565());
        g_oemTextFlag = 1;
        MakeArt();
        window.SetRoot(&root);
        SetUiMainWindow(&window);
    }
    void TearDown() override {
        root.DeleteAllChildren();
        SetUiMainWindow(nullptr);
        FreeArt();
        StopVideo();
        g_oemTextFlag = 0;
        platform::SetClock(oldClock_ == &platform::SystemClock() ? nullptr : oldClock_);
        ResTest::TearDown();
    }

    void StartVideo(const PixelFormat& format, int width = 640, int height = 480) {
        const bool is555 = format.greenWidth == 5;
        const platform::DisplayMasks masks = is555 ? platform::kMasks555 : platform::kMasks565;
        platform::SetVideoDeviceFactory([this, masks] {
            auto d = std::make_unique<platform::HeadlessVideoDevice>(platform::HeadlessVideoDevice::Options{masks, masks});
            device = d.get();
            return d;
        });
        SetScreenSize(width, height);
        g_appActive = true;
        ASSERT_EQ(InitVideo(), 1);
        golden::UseFormat(format);
        BuildTextColours();
        window.SetInputDevice(device);
    }
    void StopVideo() {
        window.SetInputDevice(nullptr);
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
        g_pixelFormat = golden::Format565();
        device = nullptr;
    }

    void MakeArt() {
        font = WriteTestFont(dir);

        kit::Palette palette{};
        const kit::Rgb colours[] = {{0, 0, 0},     {200, 60, 40},  {60, 200, 80}, {60, 90, 220},
                                    {230, 210, 90}, {150, 150, 150}, {250, 250, 250}, {120, 40, 160}};
        for (int i = 0; i < 8; ++i) kit::SetPaletteEntry(palette, i, colours[i]);
        std::vector<kit::SpriteFrame> marks;
        for (int i = 0; i < 6; ++i) marks.push_back(Solid(kOptionRow, kOptionRow, int16_t(i % 2 ? 2 : 5), int16_t(1 + i / 2)));
        dir.Write("ui/options.256", kit::BuildFrameSet(kit::SpriteFormat::k256, marks, &palette));
        std::vector<kit::SpriteFrame> bar;
        for (int i = 0; i < 26; ++i) {
            // Hover forms (3, 11, 21, 23) are told apart from their normal pieces.
            const bool hover = i == 3 || i == 11 || i == 21 || i == 23;
            const int side = i >= 24 ? 20 : kBarSide;
            bar.push_back(Solid(side, side, int16_t(hover ? 4 : (i == 10 || i == 22) ? 6 : 3), int16_t(hover ? 1 : 7)));
        }
        dir.Write("ui/scroll.256", kit::BuildFrameSet(kit::SpriteFormat::k256, bar, &palette));
        options = std::make_unique<CSprite256>("ui\\options.256");
        scroll = std::make_unique<CSprite256>("ui\\scroll.256");
        // One plain palette row, as the interface sets are loaded.
        options->BuildPalette(1, kRampPlain, false);
        scroll->BuildPalette(1, kRampPlain, false);
        g_pOptionSprites = options.get();
        g_pScrollBarSprites = scroll.get();
    }
    void FreeArt() {
        g_pOptionSprites = g_pScrollBarSprites = nullptr;
        options.reset();
        scroll.reset();
        font.reset();
    }

    template <typename T>
    T* Add(T* child) {
        root.AddChild(child);
        return child;
    }
    // Runs the main window's pump over everything waiting.
    void Pump() { ASSERT_TRUE(window.PumpAll()); }
    platform::InputQueue& Input() { return device->Script(); }
    // A scripted click, pumped.
    void Click(int x, int y) {
        Input().Click(x, y);
        Pump();
    }
    void Key(uint32_t vk) {
        Input().Key(vk);
        Input().KeyUp(vk);
        Pump();
    }
    void Type(const std::string& utf8) {
        Input().Text(utf8);
        Pump();
    }
    uint16_t Back(int x, int y) const { return static_cast<platform::HeadlessSurface*>(g_backBuffer.get())->Pixel(x, y); }
    // The back buffer's rectangle as a canvas for the golden comparison.
    std::unique_ptr<golden::Canvas> Snapshot(const CRect& r) const {
        auto c = std::make_unique<golden::Canvas>(r.Width(), r.Height());
        for (int y = 0; y < r.Height(); ++y)
            for (int x = 0; x < r.Width(); ++x) c->Set(x, y, Back(r.left + x, r.top + y));
        return c;
    }

    res_test::TempDir dir;
    platform::ManualClock clock;
    platform::HeadlessVideoDevice* device = nullptr;
    CRootWindow window;
    RecordingScreen root;
    std::unique_ptr<CGameFont> font;
    std::unique_ptr<CSprite256> options, scroll;

private:
    platform::Clock* oldClock_ = nullptr;
};

}  // namespace ui_test
