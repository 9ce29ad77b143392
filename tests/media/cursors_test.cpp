// Cursor objects, the game's cursors and making one current.
#include "tests/media/sprite_fixture.h"
#include "ui/toolkit/ui_host.h"

namespace {

class CursorTest : public SpriteFixture {
protected:
    void SetUp() override {
        // The base fixture is set up before Start, and a failed Start ends the set-up with a fatal
        // failure, so the test body does not run.
        SpriteFixture::SetUp();
        ASSERT_TRUE(Start(640, 480));
    }
};

// The sprite class follows from \"16a\" occurring anywhere in the path: 16a_set.bin has another
// extension and still becomes a CA16, while plain.256 does not.
TEST_F(CursorTest, AlphaSetsGetSixteenRowsOtherSetsOneAndTheNameTestLooksAnywhere) {
    WriteSetA16("graphics\\cursors\\a\\sprites.16a", 3);
    WriteSet256("graphics\\cursors\\plain.256", 2);
    WriteSetA16("graphics\\cursors\\16a_set.bin", 1);
    CAnimatedCursor alpha("graphics\\cursors\\a\\sprites.16a", 1, 2, 100);
    CAnimatedCursor plain("graphics\\cursors\\plain.256", 0, 0, kNeverAdvances);
    CAnimatedCursor named("graphics\\cursors\\16a_set.bin", 0, 0, 100);
    EXPECT_TRUE(fatal.empty());
    EXPECT_EQ(alpha.GetFrames(), 3);
    EXPECT_EQ(alpha.GetSprites()->GetPalette().GetRowCount(), 16);
    EXPECT_EQ(plain.GetSprites()->GetPalette().GetRowCount(), 1);
    EXPECT_EQ(plain.GetFrames(), 2);
    EXPECT_NE(dynamic_cast<CA16*>(named.GetSprites()), nullptr);
    EXPECT_EQ(dynamic_cast<CA16*>(plain.GetSprites()), nullptr);
}

// An item picked up with the mouse hangs on the pointer by its centre: 40, 40
// of an item's 80 x 80 picture, 8, 8 of the 16 x 16 coin.
TEST_F(CursorTest, ACarriedItemsPictureIsHeldAtItsCentre) {
    WriteSetA16("graphics\\inventory\\0001001.16a", 1, 80, 80);
    WriteSetA16("graphics\\interface\\money\\money.16a", 1, 16, 16);
    CRootWindow window;
    const struct {
        const char* picture;
        int hot;
    } cases[] = {{"graphics\\inventory\\0001001.16a", 40}, {"graphics\\interface\\money\\money.16a", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        // The second round replaces the first item without clearing it, so the pointer must move
        // on to the new cursor's sprites.
        window.SetCarriedItem(nullptr, 0, c.picture, 1);
        const CAnimatedCursor* cursor = window.GetCarriedItem().cursor;
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->GetHotX(), c.hot);
        EXPECT_EQ(cursor->GetHotY(), c.hot);
        EXPECT_EQ(g_mousePointer.GetSprite(), cursor->GetSprites());
    }
    window.ClearCarriedItem();
    EXPECT_TRUE(fatal.empty());
}

TEST_F(CursorTest, LoadCursorsMakesAllTwentyEightAndSelectRestartsTheAnimation) {
    WriteCursorSets();
    LoadCursors();
    EXPECT_TRUE(fatal.empty());
    // Each global is checked against its table row; the file name in the message tells which one
    // failed to load.
    for (int i = 0; i < kGameCursorCount; ++i) {
        ASSERT_NE(GameCursorGlobal(i), nullptr) << GameCursor(i).file;
        EXPECT_EQ(GameCursorGlobal(i)->GetHotX(), GameCursor(i).hotX);
    }
    EXPECT_EQ(g_cursorArrow4->GetHotY(), 28);
    EXPECT_EQ(g_cursorPickup->GetPeriod(), 66);
    EXPECT_EQ(g_cursorSMove->GetSprites()->GetPalette().GetRowCount(), 1);

    g_mousePointer.Draw();
    // Select switches the sprite at once, but time passing does not by itself change the frame:
    // that happens at the Draw after the clock has moved on.
    g_cursorWait->Select();
    EXPECT_EQ(g_mousePointer.GetSprite(), g_cursorWait->GetSprites());
    clock_.Advance(500);
    g_mousePointer.Erase();
    g_mousePointer.Draw();  // the show steps the animation
    EXPECT_EQ(g_mousePointer.GetFrame(), 1);
    // Selecting the cursor that is already current must still go back to frame 0.
    g_cursorWait->Select();
    EXPECT_EQ(g_mousePointer.GetFrame(), 0);
}

TEST_F(CursorTest, DeletingTheCurrentCursorHandsThePointerTheDefault) {
    WriteCursorSets();
    LoadCursors();
    g_mousePointer.Draw();
    g_cursorAttack->Select();
    delete g_cursorAttack;
    // Deleting leaves the global dangling, and FreeCursors still has to run over the globals
    // below, so it is set to null by hand.
    g_cursorAttack = nullptr;
    EXPECT_EQ(g_mousePointer.GetSprite(), g_cursorDefault->GetSprites());
    // The default itself going leaves no sprite rather than freed frames.
    FreeCursors();
    // The pointer stood on the default cursor when that was freed, so a sprite kept here would
    // point to deleted frames.
    EXPECT_EQ(g_mousePointer.GetSprite(), nullptr);
}

// The constructor returns normally after reporting: the fixture's handler collects the text, and
// the error must come exactly once, with the whole path as it was passed in.
TEST_F(CursorTest, MissingCursorFileIsTheFatalLoadError) {
    CAnimatedCursor missing("graphics\\cursors\\none\\sprites.16a", 0, 0, 100);
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_EQ(fatal[0], "FATAL ERROR: can't load graphics\\cursors\\none\\sprites.16a");
}

}  // namespace
