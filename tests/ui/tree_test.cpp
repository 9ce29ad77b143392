// The widget tree driven through the scripted input and the main window's
// pump: routing among overlapping and captured children, key offers, focus
// and Tab order, labels, links, hidden objects, removal and deletion.
#include "tests/ui/ui_fixture.h"
#include "ui/toolkit/edit_field.h"
#include "ui/toolkit/label.h"

namespace {

using namespace ui_test;

class TreeTest : public UiTest {
protected:
    CPushButton* Button(int id, CRect r, int command, const char* hint = "") {
        return Add(new CPushButton(id, r, "Ok", font.get(), 0, command, 0, hint));
    }
};

TEST_F(TreeTest, OverlapClickGoesToTheEarlierSiblingWhileTheHintIsTheLaterOnes) {
    CPushButton* first = Button(1, {100, 100, 200, 130}, 2001, "first");
    CPushButton* second = Button(2, {150, 100, 250, 130}, 2002, "second");
    Click(175, 115);
    EXPECT_EQ(root.Of(2001).size(), 1u);
    EXPECT_TRUE(root.Of(2002).empty());
    EXPECT_TRUE(first->IsHovered());
    EXPECT_FALSE(second->IsHovered());
    // The pointer asks the main window's root screen through the seam.
    platform::ScreenObject* screen = window.GetRootScreen();
    ASSERT_EQ(screen, &root);
    platform::ScreenObject* hit = screen->HitTest(175, 115);
    ASSERT_EQ(hit, second);
    EXPECT_STREQ(hit->GetText(), "second");
    EXPECT_EQ(root.HitTest(120, 115), first);
    EXPECT_EQ(root.HitTest(5, 5), &root);
    EXPECT_EQ(root.HitTest(700, 5), nullptr);
}

TEST_F(TreeTest, MouseCoordinatesReachNestedHandlersInScreenPixels) {
    auto* panel = Add(new CVisualObject(10, 200, 150, 500, 300, nullptr));
    auto* edit = new CEditField(11, 20, 20, 200, 40, font.get(), g_GoldTextColors, nullptr);
    panel->AddChild(edit);
    edit->SetData("abcdef");
    // Screen x of the field is 220; text starts at 224, each letter 6 wide.
    Click(224 + 6 * 2 + 1, 180);
    EXPECT_EQ(edit->GetCaret(), 2);
    EXPECT_EQ(root.HitTest(230, 180), edit);
    EXPECT_EQ(panel->GetFocusChild(), edit);  // hovering focused it
}

TEST_F(TreeTest, ActiveChildGetsFarMovesAndNoSiblingUnderTheCursorDoes) {
    CPushButton* held = Button(1, {100, 100, 200, 130}, 2001);
    CPushButton* other = Button(2, {400, 300, 500, 330}, 2002);
    Input().Move(150, 115);
    Input().Press(platform::MK_LBUTTON);
    Input().Move(450, 315);  // over the other button
    Pump();
    EXPECT_TRUE(held->IsPressed());
    EXPECT_EQ(g_leftButtonHeld, 1);
    EXPECT_FALSE(held->IsHovered());
    EXPECT_FALSE(other->IsHovered());
    EXPECT_EQ(root.GetActiveChild(), held);
    Input().Release(platform::MK_LBUTTON);
    Pump();
    EXPECT_EQ(g_leftButtonHeld, 0);
    EXPECT_TRUE(root.got.empty());  // released outside: nothing posted
    // Press, drag off, drag back in, release: the command goes.
    Input().Move(150, 115);
    Input().Press(platform::MK_LBUTTON);
    Input().Move(10, 10);
    Input().Move(160, 120);
    Input().Release(platform::MK_LBUTTON);
    Pump();
    EXPECT_EQ(root.Of(2001).size(), 1u);
    EXPECT_TRUE(root.Of(2002).empty());
}

TEST_F(TreeTest, AKeyTheFocusChildLeavesIsOfferedToEveryChildAndEnterTakesTheFirstButton) {
    auto* edit = Add(new CEditField(1, 10, 10, 200, 30, font.get(), g_GoldTextColors, nullptr));
    Button(2, {10, 50, 100, 80}, 3001);
    Button(3, {10, 90, 100, 120}, 3002);
    root.SetFocusChild(edit, 0);
    Key(platform::VK_RETURN);
    // The field saw the key twice (as focus child, then in the walk) and notified each time.
    EXPECT_EQ(root.Of(platform::UM_VALUE_CHANGED).size(), 2u + 1u);  // and once more for the Enter character
    EXPECT_EQ(root.Of(3001).size(), 1u);
    EXPECT_TRUE(root.Of(3002).empty());
}

TEST_F(TreeTest, TabVisitsEnabledTabStopsInOrderAndLightsTheLabel) {
    auto* label = Add(new CLabel(1, 10, 10, 100, 20, "Name", font.get(), g_GoldTextColors, 0));
    auto* edit = Add(new CEditField(2, 110, 10, 300, 30, font.get(), g_GoldTextColors, nullptr));
    auto* off = Add(new CPushButton(3, CRect{10, 50, 100, 80}, "Off", font.get(), 0, 1, 0, nullptr));
    auto* ok = Add(new CPushButton(4, CRect{10, 90, 100, 120}, "Ok", font.get(), 0, 1, 0, nullptr));
    off->ModifyFlags(VOF_ENABLED, 0);
    edit->SetLabel(label);

    root.FocusNextChild(0, 1);  // Shift+Tab with no focus starts at the front
    EXPECT_EQ(root.GetFocusChild(), edit);
    EXPECT_EQ(label->GetColors(), g_pTextColorHighlight);
    root.FocusNextChild(1, 1);
    EXPECT_EQ(root.GetFocusChild(), ok);  // the disabled button is skipped
    EXPECT_EQ(label->GetColors(), g_pTextColorNormal);
    EXPECT_FALSE(edit->TestFlags(VOF_FOCUSED));
    root.FocusNextChild(1, 1);
    EXPECT_EQ(root.GetFocusChild(), edit);  // wraps
    root.FocusNextChild(0, 1);
    EXPECT_EQ(root.GetFocusChild(), ok);  // backwards wraps the other way

    // The only qualifying child loses and takes the focus again.
    edit->ModifyFlags(VOF_TABSTOP, 0);
    root.FocusNextChild(1, 0);
    EXPECT_EQ(root.GetFocusChild(), ok);
    EXPECT_TRUE(ok->TestFlags(VOF_FOCUSED));
    // None qualifying: nothing changes.
    ok->ModifyFlags(VOF_ENABLED, 0);
    root.FocusNextChild(1, 0);
    EXPECT_EQ(root.GetFocusChild(), ok);

    label->LinkDown(edit);
    EXPECT_EQ(label->GetDown(), edit);
    EXPECT_EQ(edit->GetUp(), label);
}

TEST_F(TreeTest, HiddenObjectsStillTakeMessagesAndHitsButShowNoHintAndDoNotDraw) {
    CPushButton* b = Button(1, {100, 100, 200, 130}, 2001, "hint");
    b->ModifyFlags(VOF_HIDDEN, 1);
    root.Update();
    const uint16_t before = Back(150, 100);
    Click(150, 115);
    EXPECT_EQ(root.Of(2001).size(), 1u);
    EXPECT_EQ(root.HitTest(150, 115), b);
    EXPECT_EQ(b->GetText(), nullptr);
    b->Update();
    EXPECT_EQ(Back(150, 100), before);
    // The windowed server console draws nothing at all.
    b->ModifyFlags(VOF_HIDDEN, 0);
    g_bGuiConsole = true;
    b->Update();
    g_bGuiConsole = false;
    EXPECT_EQ(Back(150, 100), before);
    b->Update();
    EXPECT_NE(Back(150, 100), before);
}

TEST_F(TreeTest, ADetachedControlDrawsNothingAndIgnoresInput) {
    CPushButton lone(1, CRect{0, 0, 50, 20}, "Ok", font.get(), 0, 2001, 0, nullptr);
    root.Update();
    const uint16_t before = Back(10, 0);
    lone.Draw();
    EXPECT_EQ(Back(10, 0), before);
    EXPECT_EQ(lone.OnLButtonDown(1, 10, 10), 0);
    EXPECT_EQ(lone.OnKeyDown(platform::VK_RETURN), 0);
}

// Removing or deleting a child leaves no link of the parent or its siblings
// naming it; the focus falls back to a remembered child still there, or none.
TEST_F(TreeTest, RemovalAndDeletionClearEveryLinkNamingTheChild) {
    auto* a = Add(new CEditField(1, 10, 10, 100, 30, font.get(), g_GoldTextColors, nullptr));
    auto* b = Add(new CEditField(2, 10, 40, 100, 60, font.get(), g_GoldTextColors, nullptr));
    auto* c = Add(new CEditField(3, 10, 70, 100, 90, font.get(), g_GoldTextColors, nullptr));
    auto* label = Add(new CLabel(4, 200, 10, 300, 20, "L", font.get(), g_GoldTextColors, 0));
    c->SetLabel(label);
    a->LinkDown(b);
    a->SetFocus(1);
    b->SetFocus(1);  // b focused, a remembered

    root.RemoveChild(b);
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(root.GetFocusChild(), a);
    a->LinkDown(c);  // a no longer names b
    delete b;

    c->SetFocus(1);  // c focused, a remembered
    root.DeleteChild(a);       // the remembered child goes
    root.DeleteChild(label);   // and c's label
    EXPECT_EQ(root.GetFocusChild(), c);
    EXPECT_EQ(c->GetUp(), nullptr);
    root.DeleteChildById(3);
    EXPECT_EQ(root.GetFocusChild(), nullptr);
    EXPECT_TRUE(root.Children().empty());

    // A deleted active child is gone from the routing too.
    CPushButton* held = Button(5, {100, 100, 200, 130}, 2001);
    Input().Move(150, 115);
    Input().Press(platform::MK_LBUTTON);
    Pump();
    ASSERT_EQ(root.GetActiveChild(), held);
    root.DeleteChildById(5);
    EXPECT_EQ(root.GetActiveChild(), nullptr);
    Input().Move(160, 116);
    Input().Release(platform::MK_LBUTTON);
    Key('A');
    EXPECT_TRUE(root.got.empty());
}

TEST_F(TreeTest, ChildLookupsAndIndexWalksWrapAndAnswerMinusOneForUnknownIds) {
    for (int id : {7, 8, 9}) Add(new CVisualObject(id, 0, 0, 1, 1, nullptr));
    EXPECT_EQ(root.FindChild(8), root.Children()[1]);
    EXPECT_EQ(root.FindChild(99), nullptr);
    EXPECT_EQ(root.NextChildId(), 4);
    EXPECT_EQ(root.GetNextChildIndex(9), 0);
    EXPECT_EQ(root.GetPrevChildIndex(7), 2);
    EXPECT_EQ(root.GetNextChildIndex(99), -1);
    root.RemoveChildById(99);
    root.DeleteChildById(99);
    EXPECT_EQ(root.Children().size(), 3u);
}

}  // namespace
