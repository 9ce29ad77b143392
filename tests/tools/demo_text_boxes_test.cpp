// The demo's fonts and text tables, made by the built kdata, against the
// boxes the screens lay their texts in: the server console's header and the
// hero loader's button captions each lie inside their own box, and none
// covers another.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "campaign/hero_loader_screen.h"
#include "media/font.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/text_format.h"
#include "resources/text_table.h"
#include "shell/screens/server_console_screen.h"
#include "tests/support/golden.h"
#include "tests/support/run_kdata.h"
#include "tools/kit/hero_screens_art.h"

namespace {

std::string Show(const CRect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}
bool Inside(const CRect& inner, const CRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}
// The rectangle of a canvas's coloured pixels.
CRect Ink(const golden::Canvas& c) {
    CRect r{c.Width(), c.Height(), 0, 0};
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            if (c.At(x, y)) r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
    return r;
}
bool Overlap(const CRect& a, const CRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

class DemoTextBoxes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tree_ = std::make_unique<test_support::DemoTree>("kestra-demo-text-boxes"); }
    static void TearDownTestSuite() { tree_.reset(); }

    void SetUp() override {
        ASSERT_EQ(tree_->error, "");
        previous_ = SetFatalLoadHandler([](const std::string& text) { ADD_FAILURE() << text; });
        g_resourceManager.Reset();
        AddSearchDirectory((tree_->dir + "/data/tree").c_str());
        golden::UseFormat(golden::Format565());
        BuildTextColours();
        LoadFonts();
        g_mainText.Load("main\\text\\main.txt");
        g_patchText.Load("patch\\patch.txt");
        ASSERT_TRUE(g_font2 && g_font4);
    }
    void TearDown() override {
        g_patchText.Free();
        g_mainText.Free();
        FreeFonts();
        g_resourceManager.Reset();
        SetFatalLoadHandler(previous_);
    }

    FatalLoadHandler previous_;

    static inline std::unique_ptr<test_support::DemoTree> tree_;
};

TEST_F(DemoTextBoxes, TheServerConsolesHeaderTextsKeepInsideTheirBoxes) {
    // The state line as long as a running map makes it: every player in, big
    // lists, slow cycles, the longest speed name.
    std::string speed;
    for (int n = 108; n <= 116; ++n)
        if (std::string(g_mainText.GetLine(n)).size() > speed.size()) speed = g_mainText.GetLine(n);
    const std::optional<std::string> state = FillFormat(
        g_patchText.GetLine(66), {int64_t{16}, int64_t{999}, int64_t{999}, int64_t{99}, int64_t{99}, int64_t{250},
                                  int64_t{120}, std::string("demo_large.alm"), speed});
    ASSERT_TRUE(state) << g_patchText.GetLine(66);
    std::array<uint16_t, 16> white{};
    white.fill(0xFFFF);
    for (int32_t width : {640, 800, 1024}) {
        SCOPED_TRACE(width);
        const std::vector<CServerConsoleScreen::PlacedText> texts = CServerConsoleScreen::HeaderTexts(width, *state);
        // What each text colours, drawn alone where the screen draws it.
        std::vector<CRect> inked;
        for (const auto& t : texts) {
            EXPECT_NE(t.text, "");
            golden::Canvas canvas(width, 240, 0);
            if (t.shadowed)
                g_font2->DrawShadowed(t.extent.left, t.extent.top, t.text.c_str(), 0, white.data(), 1);
            else
                g_font2->DrawString(t.extent.left, t.extent.top, t.text.c_str(), 0, white.data());
            inked.push_back(Ink(canvas));
            EXPECT_TRUE(Inside(inked.back(), t.box))
                << '"' << t.text << "\" covers " << Show(inked.back()) << ", its box is " << Show(t.box);
        }
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE(Overlap(inked[i], inked[j])) << '"' << texts[i].text << "\" and \"" << texts[j].text << '"';
    }
}

// Room inside each button's face as the kit draws it, whether the caption
// shows released, held or asking.
TEST_F(DemoTextBoxes, TheHeroLoadersCaptionsKeepInsideTheirButtonsFaces) {
    constexpr int32_t kRoom = kit::HeroLoaderLayout::kFaceInset + kit::HeroLoaderLayout::kFaceFrame;
    for (int i = 0; i < CHeroLoaderButtonsPanel::kButtons; ++i) {
        const CRect& r = CHeroLoaderButtonsPanel::kButtonRects[size_t(i)];
        const CRect face{r.left + kRoom, r.top + kRoom, r.right - kRoom, r.bottom - kRoom};
        const std::string line = g_mainText.GetLine(CHeroLoaderButtonsPanel::kCaptionLines[size_t(i)]);
        EXPECT_NE(line, "") << "button " << i;
        for (bool asking : {false, true}) {
            if (asking && i != CHeroLoaderButtonsPanel::kDelete) continue;
            const std::string caption = CHeroLoaderButtonsPanel::Caption(line, asking);
            for (bool down : {false, true}) {
                const CRect e = CHeroLoaderButtonsPanel::CaptionExtent(i, caption, down, *g_font4);
                EXPECT_TRUE(Inside(e, face)) << '"' << caption << "\" covers " << Show(e) << ", the face is " << Show(face);
            }
        }
    }
}

// The inventory bar shows one line when it shows no backpack: with nobody
// selected, with several units or with one that is no hero. It lies
// between the bar's arrows at the narrowest screen and claims no empty
// selection, since several units may be selected.
TEST_F(DemoTextBoxes, TheInventoryBarsLineWithoutABackpackFitsAndFitsEverySelection) {
    const std::string line = g_mainText.GetLine(51);
    ASSERT_NE(line, "");
    // At 640 the bar is 480 wide, its five cells from 32 to 432; the line is centred on 232.
    const int32_t width = g_font2->GetTextWidth(line.c_str());
    EXPECT_LE(width, 400) << '"' << line << '"';
    EXPECT_EQ(line.find("Nobody"), std::string::npos) << '"' << line << "\" shows while three units are selected";
}

}  // namespace
