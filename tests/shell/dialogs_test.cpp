// The shell's standard dialogs and button menus on the headless display,
// driven through the toolkit's own main window's queue as a person drives them:
// their layout, buttons and texts, what they answer and post when closed,
// the briefing's sub-objective rows, and the player list's check boxes. Two
// pictures are compared with reviewed ones; refresh them with
// KESTRA_UPDATE_GOLDEN=1 (tests/golden/README.md) and look before keeping.
#include <gtest/gtest.h>

#include "media/music.h"
#include "media/sound.h"
#include "net/ll_driver.h"
#include "shell/dialogs/button_menus.h"
#include "shell/dialogs/std_dialogs.h"
#include "shell/main_window.h"
#include "shell/scenario_binding.h"
#include "tests/ui/dialog_fixture.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/scroll_bar.h"

namespace {

using platform::UM_CANCEL;
using platform::UM_OK;
using shell::CStdDialog;

// Flattens a rectangle to "left,top,right,bottom" so that one EXPECT_EQ compares four edges and a
// failure prints the numbers of both sides.
std::string Text(const CRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// A standard dialog with a top text, which none of the fixed ones lets a
// caller choose; its content is a text box as a message box's.
class TopTextDialog : public CStdDialog {
public:
    // Style 1 brings the OK and Cancel pair. "Hello" travels through the base class as an untyped
    // content pointer and comes back in BuildContent, so the two must agree on its being a C
    // string.
    TopTextDialog(const char* top, const char* heading)
        : CStdDialog(1, CRect{100, 100, 540, 380}, "Hello", heading, 1, top) {}
    // Id 2 is the one the layout tests look the content up by, both here and in the shell's own
    // dialogs, so a content control must keep it.
    CVisualObject* BuildContent(const void* content, const CRect& rect) override {
        auto* box = new CTextBox(2, rect, static_cast<const char*>(content), g_font1, g_pTextColorNormal, 0);
        AddChild(box);
        box->AddScrollBarIfNeeded();
        return box;
    }
};

// A message box that keeps what its OnResult heard.
class RecordingBox : public shell::CMessageBox {
public:
    using CMessageBox::CMessageBox;
    // Records the command and does not call the base, so a test can tell how many times the dialog
    // reported an answer as well as which one.
    void OnResult(uint32_t command) override { heard.push_back(command); }
    std::vector<uint32_t> heard;
};

// Dialogs stay alive after they close because owned_ holds them. That is why the tests can still
// read a closed dialog's result, controls and parent. closedWith gathers the results in the order
// the dialogs closed.
class ShellDialogTest : public ui_test::DialogTest {
protected:
    // The base set-up comes first because the rest uses its temporary directory. The captions
    // expected below, such as "L0" or "L141", are taken from these numbered lines, and the start
    // directory points to where the tests write their saved games.
    void SetUp() override {
        DialogTest::SetUp();
        g_dialogsText.Free();
        g_dialogsText.LoadFromBytes(ui_test::NumberedLines(200), "main\\text\\dialogs.txt");
        g_startDirectory = dir.Path();
    }
    // A dialog still on display is taken out of its parent before it is deleted, or the parent
    // would keep a pointer to freed memory. The globals are put back afterwards, and the base goes
    // last because the dialogs hang in its windows.
    void TearDown() override {
        for (auto& d : owned_) {
            if (d->GetParent()) d->GetParent()->RemoveChild(d.get());
            d.reset();
        }
        g_startDirectory.clear();
        shell::g_briefingText.clear();
        shell::g_subObjectiveTexts.clear();
        shell::g_lastVideoIndex = 0;
        g_transport.provider = kProviderNone;
        DialogTest::TearDown();
    }
    // Shown by the toolkit's own main window; the test owns it, as the main
    // window deletes a closed dialog.
    template <typename T>
    T* Show(T* dialog) {
        // Ownership is taken before anything else, so the dialog is freed at the latest in
        // TearDown. The follow-up appends to closedWith and never clears it; tests that show
        // several dialogs clear it themselves or look at back().
        owned_.emplace_back(dialog);
        host.ShowDialog(dialog);
        host.SetFollowUp(dialog, [this](CDialogScreen&, int32_t result) { closedWith.push_back(result); });
        return dialog;
    }
    // Looks at direct children only and matches both id and type: a child with the right id but
    // another class is passed over and the search goes on. Returns null when nothing fits.
    template <typename T = CVisualObject>
    T* Child(const CVisualObject* parent, int32_t id) {
        for (CVisualObject* c : parent->Children())
            if (c->GetId() == id)
                if (auto* t = dynamic_cast<T*>(c)) return t;
        return nullptr;
    }
    // Clicks the middle of the control in screen coordinates and then runs the queue, so the
    // click's effects have happened on return. The click goes through normal input, so a disabled
    // or closed control is tested as a person would meet it.
    void ClickOn(const CVisualObject* control) {
        const CRect r = control->ScreenRect();
        Input().Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        PumpHost();
    }
    // Keeps the order of the child list, which the layout test relies on when it expects ids 4, 5,
    // 6 from left to right.
    std::vector<CPushButton*> Buttons(const CVisualObject* dialog) {
        std::vector<CPushButton*> out;
        for (CVisualObject* c : dialog->Children())
            if (auto* b = dynamic_cast<CPushButton*>(c)) out.push_back(b);
        return out;
    }
    // What reached the root after the dialogs: the commands posted.
    std::vector<uint32_t> Posted() const {
        // Keeps the arrival order and drops the parameters. The root's record goes on growing
        // until a test clears root.got.
        std::vector<uint32_t> out;
        for (const ui_test::Message& m : root.got) out.push_back(m.msg);
        return out;
    }

    std::vector<int32_t> closedWith;
    std::vector<std::unique_ptr<CDialogScreen>> owned_;
};

// ---- the standard layout ---------------------------------------------------------------

TEST_F(ShellDialogTest, EachButtonStyleHasItsCaptionsCommandsAndPlaces) {
    // The box (100, 100, 540, 380) is 392 wide once on the frame's grid.
    struct Button {
        const char* caption;
        uint32_t command;
        int32_t left, right;
    };
    // Left and right are relative to the dialog. On 392, the pair of buttons stands on sevenths
    // (56, 168, 224, 336), and three buttons are 79 wide in steps of 98, a quarter of the width.
    // The single button's middle is 196, half the width.
    const struct {
        int32_t style;
        std::vector<Button> buttons;
    } cases[] = {
        {0, {{"L0", UM_OK, 148, 244}}},
        {1, {{"L0", UM_OK, 56, 168}, {"L1", UM_CANCEL, 224, 336}}},
        {2, {{"L2", 1097, 58, 137}, {"L3", 1098, 156, 235}, {"L4", 1099, 254, 333}}},
        {3, {{"L75", 1095, 58, 137}, {"L76", 1096, 156, 235}, {"L1", UM_CANCEL, 254, 333}}},
        {4, {{"L75", 1095, 56, 168}, {"L76", 1096, 224, 336}}},
        {5, {{"L3", 1098, 56, 168}, {"L1", UM_CANCEL, 224, 336}}},
        {0xFFFF, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        auto* box = Show(new shell::CMessageBox(1, CRect{100, 100, 540, 380}, "Hello", nullptr, c.style));
        ASSERT_EQ(box->GetRect().Width(), 392);
        // The height follows from the message, so the buttons' vertical places are checked from
        // the bottom edge: 24 tall, ending 36 above it.
        const int32_t H = box->GetRect().Height();
        const auto buttons = Buttons(box);
        ASSERT_EQ(buttons.size(), c.buttons.size());
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->GetId(), int32_t(4 + i));
            EXPECT_EQ(buttons[i]->GetCaption(), c.buttons[i].caption);
            EXPECT_EQ(buttons[i]->GetCommand(), int32_t(c.buttons[i].command));
            EXPECT_EQ(Text(buttons[i]->GetRect()), Text({c.buttons[i].left, H - 60, c.buttons[i].right, H - 36}));
            // Left to right, and up to the message.
            EXPECT_EQ(buttons[i]->GetUp(), box->FindChild(2));
            EXPECT_EQ(buttons[i]->GetRight(), i + 1 < buttons.size() ? buttons[i + 1] : nullptr);
        }
        // The link has to hold both ways: each button leads up to the message, and the message
        // leads down to the first button. With style 0xFFFF there is nothing below it, so the link
        // must be null.
        EXPECT_EQ(box->FindChild(2)->GetDown(), buttons.empty() ? nullptr : buttons[0]);
        // Cancel closes the box even when the style has no Cancel button, so that the next round
        // starts with an empty screen.
        host.SendMessage(UM_CANCEL, 0, 0);
        PumpHost();
    }
}

TEST_F(ShellDialogTest, TheTopTextAndHeadingPushTheContentDown) {
    // The test font's letters are 6 wide: 70 letters do not fit 392.
    const std::string wide(70, 'w');
    // The content starts at 56. A heading adds 12 and a short top text adds 12. A long top text
    // becomes a text box that may reach 104, and the content then starts 12 below that, at 116, or
    // at 128 with a heading. Empty strings count the same as null.
    const struct {
        const char *top, *heading;
        int32_t contentTop;
        int32_t topId;  // -2: no top text control
        CRect topRect;
    } cases[] = {
        {nullptr, nullptr, 56, -2, {}},
        {"", "", 56, -2, {}},
        {nullptr, "Head", 68, -2, {}},
        {"Short", nullptr, 68, 1, {40, 32, 352, 56}},
        // The text box ends below its lines, at 104 at most.
        {wide.c_str(), nullptr, 116, 0, {40, 32, 342, 104}},
        {wide.c_str(), "Head", 128, 0, {40, 32, 342, 104}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.top ? c.top : "(none)") + " / " + (c.heading ? c.heading : "(none)"));
        auto* d = Show(new TopTextDialog(c.top, c.heading));
        const CVisualObject* content = d->FindChild(2);
        ASSERT_TRUE(content);
        EXPECT_EQ(content->GetRect().top, c.contentTop);
        // Id 1 is a label for a text that fits on one line, id 0 a text box for one that does not.
        // The lookup is typed, so the right id on the wrong kind of control fails too.
        if (c.topId >= -1) {
            const CVisualObject* top = c.topId == 0 ? static_cast<CVisualObject*>(Child<CTextBox>(d, 0))
                                                    : Child<CLabel>(d, 1);
            ASSERT_TRUE(top);
            const CRect& r = top->GetRect();
            // The bottom is set to 0 on both sides because it depends on how many lines the text
            // takes. It is checked as a range below instead.
            EXPECT_EQ(Text({r.left, r.top, r.right, 0}), Text({c.topRect.left, c.topRect.top, c.topRect.right, 0}));
            EXPECT_LE(r.bottom, c.topRect.bottom);
            EXPECT_GT(r.bottom, r.top);
        } else {
            EXPECT_FALSE(d->FindChild(0) || d->FindChild(1));
        }
        const CLabel* heading = Child<CLabel>(d, -1);
        // A heading control must exist exactly when there is a non-empty heading: null and "" both
        // give false here, and the null test has to come first.
        EXPECT_EQ(heading != nullptr, c.heading && *c.heading);
        if (heading) {
            // The heading is 16 tall and ends 4 above the content. With the content at 68 it lies
            // from 48 to 64.
            EXPECT_EQ(Text(heading->GetRect()), Text({40, c.contentTop - 20, 352, c.contentTop - 4}));
        }
        // One line of message: the dialog ends 144 below it, on the grid, centred.
        const int32_t wanted = content->GetRect().bottom + 144;
        // The integer division rounds down to a step of 64 on top of a base of 104. A content
        // ending at 76, for example, wants 220: 116 / 64 is 1, so the height is 168 and the top
        // (480 - 168) / 2 = 156.
        EXPECT_EQ(d->GetRect().Height(), (wanted - 104) / 64 * 64 + 104);
        EXPECT_EQ(d->GetRect().top, (480 - d->GetRect().Height()) / 2);
        host.SendMessage(UM_CANCEL, 0, 0);
        PumpHost();
    }
}

// ---- answers -----------------------------------------------------------------------------------

TEST_F(ShellDialogTest, TheChosenButtonIsTheResultAndEscIsCancel) {
    // Three ways to answer, run against several styles. The button id is used for clicks and for
    // the focus check before Enter; the Esc rows carry 0 because they need no button.
    enum class Do { Click, Enter, Esc };
    const struct {
        int32_t style;
        Do action;
        int32_t button;  // id
        int32_t result;
    } cases[] = {
        {1, Do::Click, 4, UM_OK},
        {1, Do::Click, 5, UM_CANCEL},
        {2, Do::Click, 5, 1098},
        {5, Do::Click, 4, 1098},
        {3, Do::Enter, 4, 1095},  // Tab leads from the message to the first button
        {4, Do::Esc, 0, UM_CANCEL},
        {0xFFFF, Do::Esc, 0, UM_CANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + " button " + std::to_string(c.button));
        // Show appends to closedWith, and the check below compares the whole vector, so the
        // results of earlier rounds must go first.
        closedWith.clear();
        root.got.clear();
        auto* box = Show(new RecordingBox(1, CRect{100, 100, 540, 380}, "Hello", nullptr, c.style));
        switch (c.action) {
            case Do::Click: ClickOn(box->FindChild(c.button)); break;
            case Do::Enter:
                HostKey(platform::VK_TAB);
                // Enter acts on the control that has the focus. Without this check a wrong Tab
                // order would show up merely as a wrong result.
                ASSERT_EQ(box->GetFocusChild(), box->FindChild(c.button));
                HostKey(platform::VK_RETURN);
                break;
            case Do::Esc: HostKey(platform::VK_ESCAPE); break;
        }
        EXPECT_FALSE(box->IsShown());
        // Readable after closing because the test, not the main window, owns the box.
        EXPECT_EQ(box->GetResult(), c.result);
        EXPECT_EQ(closedWith, std::vector<int32_t>{c.result});
        // OnResult once, Esc's Cancel included.
        EXPECT_EQ(box->heard, std::vector<uint32_t>{uint32_t(c.result)});
        // A closed dialog has been detached from its window, which is why TearDown asks for a
        // parent before removing one.
        EXPECT_EQ(box->GetParent(), nullptr);
    }
}

TEST_F(ShellDialogTest, ABoxWithoutButtonsClosesOnlyWithEsc) {
    auto* box = Show(new shell::CMessageBox(1, CRect{100, 100, 540, 380}, "Hello", nullptr, 0xFFFF));
    // Keys that could press a button or move to one. With no button in the box they must neither
    // close it nor leave an answer behind.
    for (uint32_t vk : {platform::VK_RETURN, platform::VK_SPACE, platform::VK_DOWN, platform::VK_TAB}) HostKey(vk);
    HostType("y");
    Input().Click(320, 240);
    PumpHost();
    EXPECT_TRUE(box->IsShown());
    EXPECT_TRUE(closedWith.empty());
    HostKey(platform::VK_ESCAPE);
    EXPECT_EQ(closedWith, std::vector<int32_t>{UM_CANCEL});
}

// The first answer is final. Button 4 of style 2 gives 1097; a 1098 arriving afterwards must
// neither reach OnResult nor change the stored result.
TEST_F(ShellDialogTest, ALateAnswerDoesNotReachAClosedDialog) {
    auto* box = Show(new RecordingBox(1, CRect{100, 100, 540, 380}, "Hello", nullptr, 2));
    ClickOn(box->FindChild(4));
    ASSERT_EQ(box->heard, std::vector<uint32_t>{1097});
    // Told again directly (as a second click's command would be).
    box->OnMessage(1098, 0, 0);
    EXPECT_EQ(box->heard, std::vector<uint32_t>{1097});
    EXPECT_EQ(box->GetResult(), 1097);
}

// ---- the briefing -----------------------------------------------------------------------------------

// The fake campaign library: the sub-objective states by variable.
std::map<int32_t, int32_t> g_fakeVars;
// A plain function because it is stored in the table of library functions, so its state has to
// live outside it. An unknown variable reads as 0, and the count check keeps the lookup from
// adding entries to the map.
int32_t FakeGetVar(int32_t index) { return g_fakeVars.count(index) ? g_fakeVars[index] : 0; }

TEST_F(ShellDialogTest, TheBriefingShowsTheSetSubObjectivesInTheirColoursAndIcons) {
    // Icons 10, 11 and 12 are solid colours of their own.
    std::vector<kit::SpriteFrame> icons;
    // Frames 0 to 9 use palette entry 1, and frames 10, 11 and 12 use entries 2, 3 and 4. Each of
    // the last three can thus be recognised from a single pixel.
    for (int i = 0; i < 13; ++i) icons.push_back(ui_test::Solid(24, 24, int16_t(i < 10 ? 1 : i - 8), int16_t(i < 10 ? 1 : i - 8)));
    kit::Palette palette{};
    const kit::Rgb colours[] = {{0, 0, 0}, {10, 10, 10}, {200, 30, 200}, {30, 200, 200}, {200, 200, 30}};
    for (int i = 0; i < 5; ++i) kit::SetPaletteEntry(palette, i, colours[i]);
    dir.Write("graphics/interface/subobj.256", kit::BuildFrameSet(kit::SpriteFormat::k256, icons, &palette));
    // The colour a frame should have on screen, packed in the display's format. Frame 11 gives
    // entry 3, which is (30, 200, 200), and frame 12 gives entry 4, (200, 200, 30).
    auto icon = [&](int frame) { return g_pixelFormat.Pack(colours[frame - 8].r, colours[frame - 8].g, colours[frame - 8].b); };

    shell::g_briefingText = "Hold the bridge";
    shell::g_subObjectiveTexts = {"Hidden", "Done one", "Failed one"};
    // The states go with the texts by position, starting at variable 752. "Hidden" has state 0 and
    // gets no row, "Done one" has 2 and "Failed one" has 5.
    g_fakeVars = {{752, 0}, {753, 2}, {754, 5}};
    shell::ScenarioFunctions functions{};
    functions.ScenarioGetVar = FakeGetVar;
    // The briefing asks the program's main window for the campaign library;
    // the toolkit's window still shows it, so the picture is the dialog's alone.
    shell::CMainWindow main("", "");
    main.scenario = &functions;
    // Must be in place before the info box is built and shown, since it looks for the scenario
    // functions through this window.
    SetUiMainWindow(&main);

    auto* info = new shell::CInfoBox(1, CRect{20, 0, 620, 500});
    // Owned like the others but without a follow-up, because this test never answers the box;
    // TearDown takes it off the screen.
    owned_.emplace_back(info);
    host.ShowDialog(info);
    const CVisualObject* briefing = info->FindChild(2);
    ASSERT_TRUE(briefing);
    EXPECT_EQ(Child<CLabel>(info, -1)->GetLabel(), "L68");
    const int32_t W = info->GetRect().Width();

    std::vector<CTextBox*> rows;
    std::vector<CPicture*> pictures;
    for (CVisualObject* c : info->Children()) {
        // The briefing may be a text box itself, so it is skipped by identity before the children
        // are sorted by type.
        if (c == briefing) continue;
        if (auto* t = dynamic_cast<CTextBox*>(c)) rows.push_back(t);
        if (auto* p = dynamic_cast<CPicture*>(c)) pictures.push_back(p);
    }
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(pictures.size(), 2u);
    // The first row starts 16 below the briefing. A row is the font height plus 4, and 10 more
    // separate it from the next.
    const int32_t y0 = briefing->GetRect().bottom + 16, rowStep = ui_test::kFontHeight + 4 + 10;
    EXPECT_EQ(Text(rows[0]->GetRect()), Text({80, y0, W - 48, y0 + ui_test::kFontHeight + 4}));
    EXPECT_EQ(rows[0]->GetFullText(), "Done one");
    EXPECT_EQ(rows[1]->GetRect().top, y0 + rowStep);
    EXPECT_EQ(rows[1]->GetFullText(), "Failed one");
    // A picture's id is made from its row's position, so it changes with the height of the
    // briefing and must not be written as a fixed number.
    EXPECT_EQ(pictures[0]->GetId(), y0 + 1);
    // The icon is 24 square and starts 3 above its row. It ends at 72, leaving 8 before the text
    // at 80.
    EXPECT_EQ(Text(pictures[0]->GetRect()), Text({48, y0 - 3, 72, y0 + 21}));
    // One OK button, centred in the row.
    const auto buttons = Buttons(info);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->GetCommand(), int32_t(UM_OK));
    EXPECT_EQ(Text(buttons[0]->GetRect()), Text(CStdDialog::ButtonRect(1, 0, W, info->GetRect().Height())));

    // As drawn: the first row white with icon 11, the second red with icon 12.
    auto coloursIn = [&](const CVisualObject* o) {
        std::set<uint16_t> seen;
        const CRect r = o->ScreenRect();
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) seen.insert(Back(x, y));
        return seen;
    };
    const uint16_t white = g_GreyTextColors[15], red = g_RedTextColors[15];
    // Each row is checked for its own colour and for the absence of the other one, so a row drawn
    // partly in the wrong colour fails as well.
    EXPECT_TRUE(coloursIn(rows[0]).count(white));
    EXPECT_FALSE(coloursIn(rows[0]).count(red));
    EXPECT_TRUE(coloursIn(rows[1]).count(red));
    EXPECT_FALSE(coloursIn(rows[1]).count(white));
    // The small test font's rows are closer than the icons are tall: the
    // second icon covers the first one's lowest rows.
    auto centre = [&](const CVisualObject* o) {
        const CRect r = o->ScreenRect();
        return Back((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    EXPECT_EQ(centre(pictures[0]), icon(11));
    EXPECT_EQ(centre(pictures[1]), icon(12));
    EXPECT_TRUE(golden::MatchesGolden("shell_briefing_565", *Snapshot(info->ScreenRect())));


    // The function table and this window are locals of the test. The toolkit must point to the
    // host window again before they go out of scope, because TearDown still has to remove the info
    // box.
    main.scenario = nullptr;
    SetUiMainWindow(&host);
}

// ---- the mission-failed prompt ------------------------------------------------------------------------

TEST_F(ShellDialogTest, TheFailedPromptLoadsOnlyWhenASavedGameExists) {
    // The order matters: the save written in the second round stays in the directory, so the round
    // without saves has to come first.
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "with a save" : "without saves");
        if (save) dir.Write("game3.sav", std::vector<uint8_t>{0});
        dir.Write("quick.sav", std::vector<uint8_t>{0});  // not a "game" save
        auto* prompt = Show(new shell::CPromptDialog(1, CRect{100, 100, 540, 380}, "You lost"));
        EXPECT_EQ(Child<CLabel>(prompt, -1)->GetLabel(), "L141");
        const int32_t W = prompt->GetRect().Width(), H = prompt->GetRect().Height();
        auto* leave = Child<CPushButton>(prompt, 4);
        auto* load = Child<CPushButton>(prompt, 5);
        ASSERT_TRUE(leave && load);
        // The button spans the middle six eighths of the dialog. At a width of 392 that is 49 to
        // 343.
        EXPECT_EQ(Text(leave->GetRect()), Text({W / 8, H - 96, 7 * W / 8, H - 72}));
        EXPECT_EQ(leave->GetCaption(), "L44");
        EXPECT_EQ(load->GetCaption(), "L35");
        EXPECT_EQ(bool(load->TestFlags(VOF_ENABLED)), save);
        EXPECT_EQ(leave->GetDown(), load);
        // Taller by 64 but where the standard layout centred it.
        EXPECT_EQ(prompt->GetRect().top, (480 - (H - 64)) / 2);
        // Without a save the load button is disabled and the click does nothing, so the prompt
        // stays for the next click to answer. With a save this click closes it.
        ClickOn(load);
        EXPECT_EQ(prompt->IsShown(), !save);
        ClickOn(leave);
        // Loading answers Cancel and leaving answers OK. In the round with a save, the second
        // click falls where the closed prompt used to be and must not add a later answer.
        EXPECT_EQ(closedWith.back(), save ? int32_t(UM_CANCEL) : int32_t(UM_OK));
        closedWith.clear();
    }
}

// ---- the video list ----------------------------------------------------------------------------------

TEST_F(ShellDialogTest, TheVideoListStartsOnTheLastVideoWithItsScrollBar) {
    shell::g_lastVideoIndex = 2;
    auto* d = Show(new shell::CTextPageDialog(1, CRect{100, 40, 540, 440}, {"Intro", "Bridge", "Tower", "Outro"}));
    EXPECT_EQ(Child<CLabel>(d, 1)->GetLabel(), "L153");
    auto* list = Child<CTextList>(d, 2);
    auto* bar = Child<CGameScrollBar>(d, 667);
    ASSERT_TRUE(list && bar);
    EXPECT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(list->GetCurIndex(), 2);
    // The 64 to the right of the list hold the 24 wide scroll bar, which touches the list, and a
    // margin of 40.
    EXPECT_EQ(list->GetRect().right, d->GetRect().Width() - 64);
    EXPECT_EQ(Text(bar->GetRect()), Text({list->GetRect().right, list->GetRect().top, list->GetRect().right + 24,
                                          list->GetRect().bottom}));
    EXPECT_EQ(Buttons(d).size(), 2u);
    ClickOn(d->FindChild(4));
    EXPECT_EQ(closedWith, std::vector<int32_t>{UM_OK});
    // Answering must not move the selection: a caller reading the list after OK still finds index
    // 2.
    EXPECT_EQ(list->GetCurIndex(), 2);
}

// ---- the player list ---------------------------------------------------------------------------------

TEST_F(ShellDialogTest, OkWritesThePlayersCheckBoxesBackAndCancelDoesNot) {
    for (uint32_t answer : {UM_OK, UM_CANCEL}) {
        SCOPED_TRACE(answer);
        // Built anew in each round, so that the boxes written back by OK do not carry over into
        // the Cancel round.
        shell::CPlayerEntryList players;
        players.Add("Ana", {1, 0, 0, 0});
        players.Add("Bo", {0, 0, 0, 1});
        auto* d = Show(new shell::CPlayerListDialog(1, CRect{10, 0, 630, 480}, &players));
        EXPECT_EQ(Child<CLabel>(d, 1)->GetLabel(), "L145");
        EXPECT_EQ(Child<CLabel>(d, -1)->GetLabel(), "L79");
        auto* box = Child<CCheckListBox>(d, 2);
        ASSERT_TRUE(box);
        // The same sum as in the standard layout: 56, plus 12 for the short top text and 12 for
        // the heading.
        EXPECT_EQ(box->GetRect().top, 80);
        EXPECT_EQ(box->GetItemCount(), 2);
        int32_t on = 1, off = 0;
        // The first argument picks the flag and the second the player. These two calls turn Ana's
        // {1, 0, 0, 0} into {0, 0, 1, 0} on screen, while the list itself changes on OK alone.
        box->Box(2, 0)->SetData(&on);
        box->Box(0, 0)->SetData(&off);
        ClickOn(d->FindChild(answer == UM_OK ? 4 : 5));
        EXPECT_EQ(closedWith.back(), int32_t(answer));
        const std::vector<int32_t> ana(players.entries[0]->flags, players.entries[0]->flags + 4);
        const std::vector<int32_t> wanted = answer == UM_OK ? std::vector<int32_t>{0, 0, 1, 0} : std::vector<int32_t>{1, 0, 0, 0};
        EXPECT_EQ(ana, wanted);
        // Bo's boxes were not touched, so his flag must survive either answer, including OK, which
        // writes the boxes back.
        EXPECT_EQ(players.entries[1]->flags[3], 1);
        // The dialog refers to this round's player list, so it is destroyed here, before the list
        // goes out of scope. Left to TearDown, it would outlive the list.
        if (d->GetParent()) d->GetParent()->RemoveChild(d);
        owned_.pop_back();
    }
}

// With two entries in the list and one row in the dialog, the boxes no longer match the players.
// OK then writes nothing back, so Ana's ticked box is lost and her flag stays 0.
TEST_F(ShellDialogTest, AListThatGrewUnderTheDialogIsLeftAsItIs) {
    shell::CPlayerEntryList players;
    players.Add("Ana", {1, 0, 0, 0});
    auto* d = Show(new shell::CPlayerListDialog(1, CRect{10, 0, 630, 480}, &players));
    int32_t on = 1;
    Child<CCheckListBox>(d, 2)->Box(1, 0)->SetData(&on);
    players.Add("Bo", {0, 0, 0, 1});  // joined, and no SetData came
    ClickOn(d->FindChild(4));
    ASSERT_EQ(players.entries.size(), 2u);
    EXPECT_EQ(players.entries[0]->flags[1], 0);
    EXPECT_EQ(players.entries[1]->text, "Bo");
}

TEST_F(ShellDialogTest, NewPlayerDataRebuildsTheListWithOneScrollBarAtMost) {
    auto fill = [](shell::CPlayerEntryList& list, int n) {
        // Odd players have flag 1 set. The last check of the test uses this: P1 must still have it
        // after OK.
        for (int i = 0; i < n; ++i) list.Add("P" + std::to_string(i), {0, i % 2, 0, 0});
    };
    auto bars = [](const CVisualObject* d) {
        int n = 0;
        for (CVisualObject* c : d->Children()) n += dynamic_cast<CGameScrollBar*>(c) != nullptr;
        return n;
    };
    shell::CPlayerEntryList many, few, again;
    fill(many, 12);  // more rows than the box holds
    fill(few, 2);
    fill(again, 12);
    auto* d = Show(new shell::CPlayerListDialog(1, CRect{10, 0, 630, 480}, &many));
    // The box's place while it has a scroll bar, kept as a value because SetData replaces the
    // control itself.
    const CRect full = Child<CCheckListBox>(d, 2)->GetRect();
    EXPECT_EQ(bars(d), 1);
    const struct {
        shell::CPlayerEntryList* list;
        int rows, bars;
    } steps[] = {{&few, 2, 0}, {&again, 12, 1}, {&few, 2, 0}};
    for (const auto& s : steps) {
        // Switches the dialog to another list. Pointers to the old check list must not be used
        // after this, so the box is looked up again in each step.
        d->SetData(s.list);
        auto* box = Child<CCheckListBox>(d, 2);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->GetItemCount(), s.rows);
        EXPECT_EQ(bars(d), s.bars);
        EXPECT_EQ(box->GetRect().left, full.left);
        // Without a bar the box takes over its space and grows by 26 to the right, while the left
        // edge stays.
        EXPECT_EQ(box->GetRect().right, s.bars ? full.right : full.right + 26);
        // The buttons lead up to the new box, not the deleted one.
        for (CPushButton* b : Buttons(d)) EXPECT_EQ(b->GetUp(), box);
        EXPECT_EQ(box->GetDown(), Buttons(d)[0]);
    }
    // Walks the rebuilt link with a real key press: Up from the button has to land on the new box.
    // A link to the deleted one would fail here, not just in the comparison above.
    d->SetFocusChild(Buttons(d)[0], 0);
    HostKey(platform::VK_UP);
    ClickOn(Buttons(d)[0]);
    EXPECT_EQ(closedWith, std::vector<int32_t>{UM_OK});
    // OK writes to the list given last, which is the short one, and the unchanged boxes leave its
    // flags as they were.
    EXPECT_EQ(few.entries[1]->flags[1], 1);
}

// ---- the button menus ----------------------------------------------------------------------------------

struct MenuRow {
    int32_t id;
    const char* caption;
    char hotKey;
    uint32_t command;
    bool enabled;
};

// Lists a menu's buttons in child order. The caption is left null, and the test reads it from the
// control by id instead.
std::vector<MenuRow> RowsOf(const CVisualObject* menu) {
    std::vector<MenuRow> out;
    for (CVisualObject* c : menu->Children())
        if (auto* b = dynamic_cast<CMenuButton*>(c))
            out.push_back({b->GetId(), nullptr, char(b->GetHotKey()), uint32_t(b->GetCommand()),
                           b->TestFlags(VOF_ENABLED) != 0});
    return out;
}

class ShellMenuTest : public ShellDialogTest {
protected:
    // The reverse of how a test builds them: the player goes before the sound it was created on,
    // and the sound before the base takes down the host window it was given.
    void TearDown() override {
        music.reset();
        ReleaseSound();
        ShellDialogTest::TearDown();
    }
    // The menus as the main window's handlers open them.
    CDialogScreen* Make(const std::string& which, int32_t mayContinue = 0) {
        // A menu's first button starts at the bottom edge of the rectangle passed here: 40 for
        // this one, 50 for "end", 70 for "leave". Its left and right edges are not taken over.
        if (which == "mission") return new shell::CMissionMenu(1, 100, 60, 440, 400, nullptr, 0, CRect{0, 0, 240, 40});
        if (which == "end")
            return new shell::CEndGameMenu(1, 100, 100, 440, 340, nullptr, 0, CRect{0, 0, 300, 50}, mayContinue);
        if (which == "leave") return new shell::CLeaveMenu(1, 100, 100, 440, 340, CRect{0, 0, 300, 70});
        if (which == "file") return new shell::CFileMenu(1, 100, 100, 440, 340, CRect{0, 0, 240, 40});
        // The popup's own size, 512 - 128 by 380 - 200. The rectangle becomes (48, 60, 336, 84),
        // so its buttons start at 84. A name that matches none of the menus above also ends up
        // here.
        const int32_t W = 384, H = 180;
        return new shell::CButtonPopup(1, 128, 200, 512, 380, "Won", CRect{W / 8, H - 120, 7 * W / 8, H - 96});
    }
    std::unique_ptr<CMusicPlayer> music;
};

TEST_F(ShellMenuTest, EachMenuHasItsButtonsInOrderWithCaptionsKeysAndCommands) {
    const uint32_t CLOSE = platform::WM_CLOSE;
    // What the rows pin down: role 2 offers loading, and then only with a save, where the other
    // roles get command 1084. Options need sound in the mission menu but not in the file menu.
    // Continuing depends on mayContinue for role 2 but not for role 0.
    const struct {
        const char* menu;
        int role;
        bool saves, sound, tcp;
        int32_t mayContinue;
        std::vector<std::pair<const char*, MenuRow>> rows;  // caption, row
    } cases[] = {
        {"mission", 2, false, true, false, 0,
         {{"L34", {1, nullptr, 's', 1050, true}}, {"L35", {2, nullptr, 'l', 1048, false}},
          {"L36", {3, nullptr, 'o', 1051, true}}, {"L37", {4, nullptr, 'n', 1058, true}},
          {"L38", {5, nullptr, 'm', 1056, true}}, {"L39", {6, nullptr, 'e', 1052, true}},
          {"L40", {8, nullptr, 'r', UM_CANCEL, true}}}},
        {"mission", 2, true, false, false, 0,
         {{"L34", {1, nullptr, 's', 1050, true}}, {"L35", {2, nullptr, 'l', 1048, true}},
          {"L36", {3, nullptr, 'o', 1051, true}}, {"L37", {4, nullptr, 'n', 1058, false}},
          {"L38", {5, nullptr, 'm', 1056, true}}, {"L39", {6, nullptr, 'e', 1052, true}},
          {"L40", {8, nullptr, 'r', UM_CANCEL, true}}}},
        {"mission", 0, true, true, false, 0,
         {{"L34", {1, nullptr, 's', 1050, false}}, {"L76", {7, nullptr, 'd', 1084, true}},
          {"L36", {3, nullptr, 'o', 1051, true}}, {"L37", {4, nullptr, 'n', 1058, true}},
          {"L38", {5, nullptr, 'm', 1056, false}}, {"L39", {6, nullptr, 'e', 1052, true}},
          {"L40", {8, nullptr, 'r', UM_CANCEL, true}}}},
        {"mission", 1, true, true, false, 0,
         {{"L34", {1, nullptr, 's', 1050, false}}, {"L76", {7, nullptr, 'd', 1084, true}},
          {"L36", {3, nullptr, 'o', 1051, true}}, {"L37", {4, nullptr, 'n', 1058, true}},
          {"L38", {5, nullptr, 'm', 1056, false}}, {"L39", {6, nullptr, 'e', 1052, true}},
          {"L40", {8, nullptr, 'r', UM_CANCEL, true}}}},
        {"mission", 3, false, true, false, 0,
         {{"L34", {1, nullptr, 's', 1050, true}}, {"L76", {7, nullptr, 'd', 1084, true}},
          {"L36", {3, nullptr, 'o', 1051, true}}, {"L37", {4, nullptr, 'n', 1058, true}},
          {"L38", {5, nullptr, 'm', 1056, false}}, {"L39", {6, nullptr, 'e', 1052, true}},
          {"L40", {8, nullptr, 'r', UM_CANCEL, true}}}},
        {"end", 2, false, true, false, 1,
         {{"L43", {1, nullptr, 'v', 1053, true}}, {"L44", {2, nullptr, 'e', 1054, true}},
          {"L45", {3, nullptr, 'w', CLOSE, true}}, {"L40", {4, nullptr, 'r', UM_CANCEL, true}}}},
        {"end", 2, false, true, false, 0,
         {{"L43", {1, nullptr, 'v', 1053, false}}, {"L44", {2, nullptr, 'e', 1054, true}},
          {"L45", {3, nullptr, 'w', CLOSE, true}}, {"L40", {4, nullptr, 'r', UM_CANCEL, true}}}},
        {"end", 0, false, true, false, 0,
         {{"L42", {1, nullptr, 'c', 1053, true}}, {"L44", {2, nullptr, 'e', 1054, true}},
          {"L45", {3, nullptr, 'w', CLOSE, true}}, {"L40", {4, nullptr, 'r', UM_CANCEL, true}}}},
        {"end", 1, false, true, true, 1,  // native TCP/IP never continues
         {{"L42", {1, nullptr, 'c', 1053, false}}, {"L44", {2, nullptr, 'e', 1054, true}},
          {"L45", {3, nullptr, 'w', CLOSE, true}}, {"L40", {4, nullptr, 'r', UM_CANCEL, true}}}},
        {"end", 2, false, true, true, 1,
         {{"L43", {1, nullptr, 'v', 1053, false}}, {"L44", {2, nullptr, 'e', 1054, true}},
          {"L45", {3, nullptr, 'w', CLOSE, true}}, {"L40", {4, nullptr, 'r', UM_CANCEL, true}}}},
        {"leave", 2, false, true, false, 0,
         {{"L44", {1, nullptr, 'e', 1054, true}}, {"L45", {2, nullptr, 'w', CLOSE, true}},
          {"L40", {3, nullptr, 'r', UM_CANCEL, true}}}},
        {"file", 2, false, false, false, 0,
         {{"L34", {2, nullptr, 's', 1050, true}}, {"L35", {1, nullptr, 'l', 1048, true}},
          {"L37", {3, nullptr, 'n', 1058, true}}, {"L77", {4, nullptr, 'e', 1052, true}},
          {"L40", {5, nullptr, 'r', UM_CANCEL, true}}}},
        {"popup", 2, false, true, false, 0,
         {{"L43", {2, nullptr, 'v', 1053, true}}, {"L154", {3, nullptr, 'c', UM_CANCEL, true}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.menu) + " role " + std::to_string(c.role) + (c.saves ? " saves" : "") +
                     (c.sound ? " sound" : "") + (c.tcp ? " tcp" : "") + " continue " + std::to_string(c.mayContinue));
        host.SetNetworkRole(static_cast<NetworkRole>(c.role));
        // Earlier cases may have left the save behind. Removing a file that does not exist is no
        // error, so the first round passes here too.
        std::filesystem::remove(dir.Path() + "/game0.sav");
        if (c.saves) dir.Write("game0.sav", std::vector<uint8_t>{0});
        // Save, sound, role and provider must all be settled before Make, because the buttons'
        // states are read as soon as the menu is shown. The player is dropped before the sound is
        // released.
        music.reset();
        ReleaseSound();
        if (c.sound) {
            ASSERT_EQ(InitSound(&host, 16, nullptr), 0);
            music = std::make_unique<CMusicPlayer>(65536);
        }
        g_transport.provider = c.tcp ? kProviderTcp : kProviderNone;
        auto* menu = Show(Make(c.menu, c.mayContinue));
        const auto rows = RowsOf(menu);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            const MenuRow& want = c.rows[i].second;
            EXPECT_EQ(rows[i].id, want.id);
            // Looked up by id, not by position, since the two differ: the file menu begins with id
            // 2 and then 1.
            EXPECT_EQ(dynamic_cast<CMenuButton*>(menu->FindChild(rows[i].id))->GetCaption(), c.rows[i].first);
            EXPECT_EQ(rows[i].hotKey, want.hotKey);
            EXPECT_EQ(rows[i].command, want.command);
            EXPECT_EQ(rows[i].enabled, want.enabled);
        }
        host.SendMessage(UM_CANCEL, 0, 0);
        PumpHost();
    }
}

TEST_F(ShellMenuTest, ButtonsStackFromTheFirstRectangleWithoutGaps) {
    const struct {
        const char* menu;
        int32_t top, height, right;
    } cases[] = {
        {"mission", 40, 30, 248},  // 296 wide on the grid
        {"end", 50, 30, 248},
        {"leave", 70, 30, 248},
        {"file", 40, 30, 248},
        {"popup", 84, 24, 248},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu);
        auto* menu = Show(Make(c.menu));
        int32_t y = c.top;
        for (CVisualObject* b : menu->Children()) {
            // Skips other children, such as the popup's label, which would otherwise upset the
            // running position.
            if (!dynamic_cast<CMenuButton*>(b)) continue;
            EXPECT_EQ(Text(b->GetRect()), Text({40, y, c.right, y + c.height}));
            // The next button must begin where this one ends. The mission menu's seven buttons of
            // 30 run from 40 to 250.
            y += c.height;
        }
        host.SendMessage(UM_CANCEL, 0, 0);
        PumpHost();
    }
    auto* popup = Show(Make("popup"));
    auto* label = Child<CLabel>(popup, 1);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->GetLabel(), "Won");
    // The text ends at 80, which leaves 4 above the first button at 84.
    EXPECT_EQ(Text(label->GetRect()), "40,32,232,80");
}

// Each way of closing posts 1100, and a chosen button's command comes after it. "Back" and Esc
// therefore differ: the first gives OK followed by UM_CANCEL as a command, the second gives Cancel
// as the result and no command.
TEST_F(ShellMenuTest, AChoiceClosesTheMenuAndThenPostsItsCommand) {
    enum class Do { Click, HotKey, HotKeyUpper, Enter, Esc };
    const struct {
        Do action;
        int32_t button;
        const char* typed;
        std::vector<uint32_t> posted;  // after the menu closed, in order
        int32_t result;
    } cases[] = {
        {Do::Click, 3, "", {1100, 1058}, UM_OK},
        {Do::HotKey, 0, "l", {1100, 1048}, UM_OK},
        {Do::HotKeyUpper, 0, "E", {1100, 1052}, UM_OK},
        {Do::Click, 5, "", {1100, UM_CANCEL}, UM_OK},  // "back" closes as OK, then 1094 follows
        {Do::Enter, 0, "", {1100, 1050}, UM_OK},        // the first button has the focus
        {Do::Esc, 0, "", {1100}, UM_CANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.action));
        closedWith.clear();
        auto* menu = Show(Make("file"));
        // What the menu posts reaches the root (the main window's default
        // path) once the menu is gone from it.
        root.got.clear();
        switch (c.action) {
            case Do::Click: ClickOn(menu->FindChild(c.button)); break;
            case Do::HotKey:
            // Lower and upper case take the same path, and "E" must find the button whose key is
            // 'e'.
            case Do::HotKeyUpper: HostType(c.typed); break;
            case Do::Enter: HostKey(platform::VK_RETURN); break;
            case Do::Esc: HostKey(platform::VK_ESCAPE); break;
        }
        EXPECT_EQ(closedWith, std::vector<int32_t>{c.result});
        std::vector<uint32_t> posted;
        // UM_MENU_COMMAND is no part of the expected sequences, so it is dropped; the order of the
        // others is kept, as it is what the test is about.
        for (uint32_t m : Posted())
            if (m != platform::UM_MENU_COMMAND) posted.push_back(m);
        EXPECT_EQ(posted, c.posted);
        EXPECT_FALSE(menu->IsShown());
    }
}

TEST_F(ShellMenuTest, ArrowsMoveTheFocusOverEnabledButtonsAndWrap) {
    host.SetNetworkRole(NetworkRole::kClient);  // save and briefing disabled
    auto* menu = Show(Make("mission"));
    // Gives -1 when nothing has the focus, so a lost focus shows up in the sequence instead of
    // crashing the test.
    auto focus = [&] { return menu->GetFocusChild() ? menu->GetFocusChild()->GetId() : -1; };
    EXPECT_EQ(focus(), 7);  // the first enabled button
    // Sound options (4) are disabled too: there is no music player.
    std::vector<int32_t> seen;
    for (int i = 0; i < 5; ++i) {
        HostKey(platform::VK_DOWN);
        seen.push_back(focus());
    }
    for (int i = 0; i < 3; ++i) {
        HostKey(platform::VK_UP);
        seen.push_back(focus());
    }
    // The enabled buttons are 7, 3, 6 and 8 in order. Five steps down go 3, 6, 8 and wrap to 7,
    // then 3; three steps up go back to 7, wrap to 8 and end on 6.
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 6, 8, 7, 3, 7, 8, 6}));
    EXPECT_TRUE(menu->IsShown());
    // Drawn: save, briefing and sound shaded, the focus on the end menu.
    LockBackBuffer();
    // Drawn afresh so that the picture shows the focus where the keys left it. Changing the number
    // of key presses above changes the picture too.
    root.Draw();
    UnlockBackBuffer();
    EXPECT_TRUE(golden::MatchesGolden("shell_mission_menu_client_565", *Snapshot(CRect{0, 0, 640, 480})));
}

}  // namespace
