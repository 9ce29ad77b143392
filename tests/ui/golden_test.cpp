// Every control in each state it draws, on one screen, against reviewed
// pictures in both display formats. Refresh with KESTRA_UPDATE_GOLDEN=1
// (tests/golden/README.md) and look at the result before committing it.
#include "tests/ui/ui_fixture.h"
#include "ui/toolkit/edit_field.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/option_group.h"
#include "ui/toolkit/scroll_bar.h"
#include "ui/toolkit/text_list.h"

namespace {

using namespace ui_test;

class GoldenTest : public UiTest, public ::testing::WithParamInterface<bool> {
protected:
    void UseFormat(bool is555) {
        if (!is555) return;
        FreeArt();
        StopVideo();
        StartVideo(golden::Format555());
        MakeArt();
    }
    void BuildScene() {
        CGameFont* f = font.get();
        // Buttons: normal, focused, disabled, pressed under the cursor, and the fixed-ramp style hovered.
        Add(new CPushButton(1, CRect{10, 10, 90, 34}, "Normal", f, 0, 2001, 0, nullptr));
        Add(new CPushButton(2, CRect{100, 10, 180, 34}, "Focus", f, 0, 2002, 0, nullptr))->SetFocus(1);
        Add(new CPushButton(3, CRect{190, 10, 270, 34}, "Off", f, 0, 2003, 0, nullptr))->ModifyFlags(VOF_ENABLED, 0);
        Add(new CPushButton(4, CRect{280, 10, 360, 34}, "Press", f, 0, 2004, 0, nullptr));
        Add(new CPushButton(5, CRect{370, 10, 450, 34}, "~Gold", f, 1, 2005, 0, nullptr));
        // Labels: given ramp and lit.
        Add(new CLabel(6, 10, 44, 120, 56, "Label", f, g_GoldTextColors, 0));
        auto* lit = Add(new CLabel(7, 130, 44, 240, 56, "Centre", f, g_GoldTextColors, 2 | 8));
        lit->SetHighlight(1);
        // Edit fields: with a selection and the caret, and unfocused.
        auto* edit = Add(new CEditField(8, 10, 64, 200, 84, f, g_GoldTextColors, nullptr));
        edit->SetData("caret here");
        edit->SetSelection(2, 5, 5);
        edit->ModifyFlags(VOF_FOCUSED, 1);
        Add(new CEditField(9, 210, 64, 400, 84, f, g_GoldTextColors, nullptr))->SetData("no focus");
        // Option groups: marks on and off, a focused radio, the B style, a disabled group.
        auto* check = Add(new CCheckBoxGroup(10, 10, 94, 150, 142, f, g_GoldTextColors, nullptr));
        auto* radio = Add(new CRadioGroup(11, 160, 94, 300, 142, f, g_GoldTextColors, nullptr));
        auto* checkB = Add(new CCheckBoxGroupB(12, 310, 94, 450, 142, f, g_GoldTextColors, nullptr));
        auto* off = Add(new CCheckBoxGroup(13, 460, 94, 600, 142, f, g_GoldTextColors, nullptr));
        for (COptionGroup* g : std::initializer_list<COptionGroup*>{check, radio, checkB, off})
            for (const char* t : {"one", "two", "three"}) g->AppendItem(t);
        const int32_t five = 5, one = 1;
        check->SetData(&five);
        radio->SetData(&one);
        radio->ModifyFlags(VOF_FOCUSED, 1);
        checkB->SetData(&one);
        off->SetData(&five);
        off->ModifyFlags(VOF_ENABLED, 0);
        // Lists: the current row focused and not, with a bar beside the first.
        auto* list = Add(new CTextList(14, 10, 152, 170, 152 + 5 * 12, f, g_GoldTextColors, 0, 15, nullptr));
        auto* list2 = Add(new CTextList(16, 220, 152, 380, 152 + 5 * 12, f, g_GoldTextColors, 0, -1, nullptr));
        for (int i = 0; i < 9; ++i) {
            list->AddItem(("row " + std::to_string(i)).c_str());
            list2->AddItem(("line " + std::to_string(i)).c_str());
        }
        list->SetCurIndex(2);
        list->ModifyFlags(VOF_FOCUSED, 1);
        list2->SetCurIndex(1);
        auto* bar = Add(new CGameScrollBar(15, 172, 152, 196, 152 + 5 * 12 + 2 + 48, nullptr));
        // A slider and a disabled one, and a text box.
        auto* slider = Add(new CGameScrollBar(17, 10, 280, 250, 304, nullptr));
        auto* offBar = Add(new CGameScrollBar(18, 260, 280, 500, 304, nullptr));
        Add(new CTextBox(19, CRect{400, 152, 630, 262}, "A text box wraps its words into lines of the box.", f,
                         g_GoldTextColors, 0));
        Pump();  // the bars' layout
        bar->SetRange(6, 9);
        slider->SetRange(30, 100);
        offBar->SetRange(80, 100);
        offBar->ModifyFlags(VOF_ENABLED, 0);
        // Pictures: mode 13 shows frame 3, mode 0 frame 0.
        dir.Write("ui/pic.256", kit::BuildFrameSet(kit::SpriteFormat::k256,
                                                   {Solid(20, 20, 2, 6), Solid(20, 20, 3, 6), Solid(20, 20, 4, 6),
                                                    Solid(30, 12, 5, 1)},
                                                   &PicturePalette()));
        for (auto [id, x, mode] : {std::tuple{20, 10, 13}, std::tuple{21, 50, 0}}) {
            auto* pic = new CSprite256("ui\\pic.256");
            pic->BuildPalette(1, kRampPlain, false);
            Add(new CPicture(id, x, 320, x + 30, 350, pic, mode));
        }
        // The press (and a hover over the bar's second arrow) through the input.
        Input().Move(300, 20);
        Input().Press(platform::MK_LBUTTON);
        Pump();
    }
    static const kit::Palette& PicturePalette() {
        static kit::Palette p = [] {
            kit::Palette q{};
            const kit::Rgb c[] = {{0, 0, 0}, {255, 255, 255}, {200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}, {90, 90, 90}};
            for (int i = 0; i < 7; ++i) kit::SetPaletteEntry(q, i, c[i]);
            return q;
        }();
        return p;
    }
};

TEST_P(GoldenTest, EveryControlInEachStateItDraws) {
    const bool is555 = GetParam();
    UseFormat(is555);
    BuildScene();
    root.Update();
    const auto canvas = Snapshot(CRect{0, 0, 640, 360});
    EXPECT_TRUE(golden::MatchesGolden(is555 ? "toolkit_controls_555" : "toolkit_controls_565", *canvas));
}

INSTANTIATE_TEST_SUITE_P(Formats, GoldenTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "555" : "565"; });

}  // namespace
