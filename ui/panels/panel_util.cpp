/*
 * Gives the panels free functions over global text, fonts, screen size, selection, cursors and
 * pictures. Missing resources are tolerated: a null view, font, cursor or picture leads to an
 * empty result or to no drawing, so callers need no checks of their own. Nothing is cached here,
 * so a resource loaded later is picked up at the next call.
 */
#include "ui/panels/panel_util.h"

#include "client/objects/game_object.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/video.h"
#include "resources/text_table.h"
#include "ui/toolkit/ui_host.h"

const char* TextLine(int n) {
    return n >= 0 && size_t(n) < g_textLines.size() && g_textLines[size_t(n)] ? g_textLines[size_t(n)] : "";
}
int32_t ScreenWidth() { return g_screenRect.right; }
int32_t ScreenHeight() { return g_screenRect.bottom; }

CGameFont* Font(int n) {
    switch (n) {
        case 1: return g_font1;
        case 2: return g_font2;
        case 3: return g_font3;
        default: return g_font4;
    }
}
void DrawShadowedText(int font, int x, int y, const char* text, int align, const uint16_t* ramp) {
    if (CGameFont* f = Font(font)) f->DrawShadowed(x, y, text, align, ramp, 1);
}

CGameObject* SelectedObject(CGameView* view) {
    return view && view->selectedCount > 0 ? view->firstSelected : nullptr;
}
bool OneSelected(CGameView* view) { return view && view->selectedCount == 1 && view->firstSelected; }
bool IsWeaponBusy(const CGameObject& unit) {
    // The command stays after its animation until the next one: only a
    // blow, shot or cast still running holds the weapon.
    if (unit.segmentsLeft <= 0) return false;
    return unit.command == kCmdAttack || unit.command == kCmdShoot || unit.command == kCmdCast;
}

constexpr int kPlainRow = 0;

bool IsCurrentCursor(const CAnimatedCursor* cursor) {
    // Cursors are compared by their sprites, not by their own address. One without sprites never
    // counts as current, so SelectCursor selects it again each time.
    return cursor && cursor->GetSprites() && g_mousePointer.GetSprite() == cursor->GetSprites();
}
void SelectCursor(CAnimatedCursor* cursor) {
    if (cursor && !IsCurrentCursor(cursor)) cursor->Select();
}

void DrawPicture(CBmp64k* picture, int x, int y) {
    if (picture && picture->IsLoaded()) picture->Draw(x, y, 0, DrawRow(kPlainRow), false);
}
void DrawPictureKeyed(CBmp64k* picture, int x, int y) {
    if (picture && picture->IsLoaded())
        picture->DrawPartKeyed(x, y, {0, 0, picture->GetFrameWidth(0), picture->GetFrameHeight(0)});
}
void DrawPicturePart(CBmp64k* picture, int x, int y, const PictureRect& source, bool keyed) {
    if (!picture || !picture->IsLoaded()) return;
    // Cut the source to the picture: the demo art may be smaller than the layout.
    PictureRect s = source;
    // Only the right and bottom edges are cut: a source from 0 to 200 on a picture 150 wide
    // becomes 0 to 150.
    if (s.right > picture->GetFrameWidth(0)) s.right = picture->GetFrameWidth(0);
    if (s.bottom > picture->GetFrameHeight(0)) s.bottom = picture->GetFrameHeight(0);
    // A part that starts beyond the picture turns empty by the cut, such as left 160 with right
    // cut to 150, and must not reach the draw calls.
    if (s.right <= s.left || s.bottom <= s.top) return;
    if (keyed)
        picture->DrawPartKeyed(x, y, s);
    else
        picture->DrawPart(x, y, s);
}
int PictureWidth(const CBmp64k* picture) { return picture && picture->IsLoaded() ? picture->GetFrameWidth(0) : 0; }
int PictureHeight(const CBmp64k* picture) { return picture && picture->IsLoaded() ? picture->GetFrameHeight(0) : 0; }

CAnimatedCursor* RightEdgeCursor(int32_t x, int32_t y) {
    // The edge is two pixels wide: on a screen 1024 wide it begins at x = 1022.
    if (x < ScreenWidth() - 2 || ScreenFlags() != 1) return nullptr;
    if (y == 0) return g_cursorArrow1;
    if (y >= ScreenHeight() - 2) return g_cursorArrow3;
    return g_cursorArrow2;
}
