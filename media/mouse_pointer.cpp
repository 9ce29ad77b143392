/*
 * Keeps an animated pointer on the display by saving the pixels beneath it, drawing over them and
 * putting them back before anything changes. The hint box and the selection frame use the same
 * scheme, with the pointer as the top layer, so it comes off first and goes back last. A show
 * level pairs Draw with Erase, while Update moves the pointer, steps its frames, repeats
 * held-button messages and times the hint. Around a present, DrawIntoBackBuffer adds the layers to
 * the back buffer; RestoreBackBuffer then takes them off and refreshes the display saves.
 */
#include "media/mouse_pointer.h"

#include <algorithm>

#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/picture_sequence.h"
#include "media/primitives.h"
#include "media/sound.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/messages.h"
#include "platform/video.h"

CMousePointer g_mousePointer;

namespace {

// The edges are half-open, so rectangles that merely touch do not meet: 0 to 10 and 10 to 20 give
// false.
bool Meets(const ClipRect& a, const ClipRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

uint16_t Colour(int r, int g, int b) { return g_pixelFormat.Pack(r, g, b); }

// True also guarantees that g_mainWindow is not null, which Update relies on when it asks for the
// root screen.
bool WindowHasFocus() { return g_mainWindow && g_appActive; }

// The pieces of a hint text between the '#' marks.
std::vector<std::string> HintLines(const std::string& text) {
    // Starting with one empty line means that empty text yields one line, and a##b yields three,
    // the middle one empty.
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '#')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

void Save(CBmp64k& picture, int x, int y, int w, int h) {
    SaveTargetRect(x, y, w, h, picture.GetFrameWidth(0), picture.GetFrameHeight(0),
                   reinterpret_cast<uint16_t*>(picture.GetBits()));
}

void Restore(CBmp64k& picture, int x, int y, int w, int h) {
    // The rectangle may be larger than the picture, so it is cut to what the picture holds; a zero
    // or negative side draws nothing.
    w = std::min(w, picture.GetFrameWidth(0));
    h = std::min(h, picture.GetFrameHeight(0));
    if (w > 0 && h > 0) picture.DrawPart(x, y, PictureRect{0, 0, w, h});
}

}  // namespace

CMousePointer::CMousePointer() {
    m_hintDisplaySave = std::make_unique<CBmp64k>(kHintSaveWidth, kHintSaveHeight);
    m_hintBackSave = std::make_unique<CBmp64k>(kHintSaveWidth, kHintSaveHeight);
    for (int i = 0; i < 4; ++i) {
        // Entries 0 and 1 are the top and bottom strips, 1600 by 2; entries 2 and 3 are the side
        // strips, 2 by 1600.
        const bool row = i < 2;
        m_edgeDisplaySaves[i] = std::make_unique<CBmp64k>(row ? kEdgeSaveLength : 2, row ? 2 : kEdgeSaveLength);
        m_edgeBackSaves[i] = std::make_unique<CBmp64k>(row ? kEdgeSaveLength : 2, row ? 2 : kEdgeSaveLength);
    }
}

CMousePointer::~CMousePointer() = default;

void CMousePointer::SetSprite(CGameBitmap* sprite, int hotX, int hotY, int frameCount, unsigned periodMs) {
    if (g_bGuiConsole) return;
    // The old pointer must come off while the sprite, hot spot and save still describe it. On a
    // fresh object this Erase takes the level from 0 to -1 and the Draw at the end brings it back
    // to 0, so the pointer stays hidden until a further Draw.
    Erase();
    m_displaySave.reset();
    m_backSave.reset();
    m_sprite = sprite;
    m_hotX = hotX;
    m_hotY = hotY;
    m_frameCount = frameCount;
    m_period = periodMs;
    m_frame = 0;
    // From now, not from 0: otherwise the show below would step a new
    // cursor straight past its first frame.
    m_lastFrameTick = platform::TimeMs();
    m_lastPostTick = 0;
    if (m_sprite) {
        // The saves are sized from frame 0, at least 1 by 1, so the other frames must not be
        // larger.
        const int w = std::max(m_sprite->GetFrameWidth(0), 1);
        const int h = std::max(m_sprite->GetFrameHeight(0), 1);
        m_displaySave = std::make_unique<CBmp64k>(w, h);
        m_backSave = std::make_unique<CBmp64k>(w, h);
    }
    Draw();
}

// The level counts nested shows: the pointer is painted on the step from 0 to 1, and Erase removes
// it on the step from 1 to 0. Other steps change the count alone, so each Erase needs its matching
// Draw.
int CMousePointer::Draw() {
    if (g_bGuiConsole) return m_showLevel;
    if (m_showLevel == 0 && m_sprite) SaveUnderAndDraw();
    return ++m_showLevel;
}

void CMousePointer::Erase() {
    if (g_bGuiConsole) return;
    if (--m_showLevel == 0 && m_sprite) RestoreUnder();
}

// With the pointer at (100, 80), hot spot (4, 2) and a 32 by 32 save, this is 96, 78 to 128, 110.
// Without a sprite it is empty.
ClipRect CMousePointer::PointerRect() const {
    const int left = m_x - m_hotX, top = m_y - m_hotY;
    if (!m_displaySave) return ClipRect{left, top, left, top};
    return ClipRect{left, top, left + m_displaySave->GetFrameWidth(0), top + m_displaySave->GetFrameHeight(0)};
}

void CMousePointer::AdvanceFrame(uint32_t now) {
    m_lastFrameTick = now;
    if (++m_frame >= m_frameCount) m_frame = 0;
}

void CMousePointer::SaveUnderAndDraw() {
    const uint32_t now = platform::TimeMs();
    // Stepping here too keeps the animation going while constant moves redraw the pointer. The
    // unsigned subtraction stays right when the tick counter wraps.
    if (now - m_lastFrameTick > m_period) AdvanceFrame(now);
    const ClipRect r = PointerRect();
    LockFrontSurface();
    Save(*m_displaySave, r.left, r.top, r.right - r.left, r.bottom - r.top);
    m_sprite->Draw(r.left, r.top, m_frame, DrawRow(0), false);
    UnlockFrontSurface();
}

void CMousePointer::RestoreUnder() {
    const ClipRect r = PointerRect();
    LockFrontSurface();
    Restore(*m_displaySave, r.left, r.top, r.right - r.left, r.bottom - r.top);
    UnlockFrontSurface();
}

void CMousePointer::MoveTo(int x, int y) {
    m_restTime = 0;
    m_lastUpdateTick = platform::TimeMs();
    if (m_hintShown) {
        HideHint();
        m_hintShown = false;
    }
    // Pointer first, then frame, because the pointer's save holds frame pixels. Both must come off
    // before m_x, m_y and m_selection change, since the restores compute their rectangles from
    // them.
    Erase();
    if (m_selectionActive) EraseSelectionFrame();
    m_x = x;
    m_y = y;
    m_selection.right = x;
    m_selection.bottom = y;
    if (m_selectionActive) DrawSelectionFrame();
    Draw();
}

void CMousePointer::Update() {
    if (g_bGuiConsole || GetBackBufferLockCount() != 0) return;
    const uint32_t now = platform::TimeMs();
    const bool focus = WindowHasFocus();

    // While the right button is held the pointer stays put.
    if (focus && g_directDraw && !(g_directDraw->MouseButtons() & platform::MK_RBUTTON)) {
        const int x = g_directDraw->CursorX(), y = g_directDraw->CursorY();
        if ((x != m_x || y != m_y) && m_sprite) MoveTo(x, y);
    }

    // Repeats the held button: the first post comes more than 150 ms after ResetMoveTimer, later
    // ones more than 66 ms apart. The position is packed with y in the high 16 bits, so (300, 200)
    // is sent as 13107500.
    if (now - m_lastPostTick > m_postDelay && g_leftButtonHeld) {
        if (g_mainWindow)
            g_mainWindow->PostMessage(platform::UM_BUTTON_REPEAT, 1,
                                      static_cast<intptr_t>(static_cast<uint32_t>(m_y) << 16 | (m_x & 0xFFFF)));
        m_lastPostTick = now;
        m_postDelay = kPostDelayAfterPost;
    }

    if (now - m_lastFrameTick > m_period && m_frameCount > 1 && focus) {
        AdvanceFrame(now);
        Erase();
        Draw();
    }

    const int previous = m_restTime;
    // After a MoveTo in this same call, m_lastUpdateTick can be slightly later than now; the cast
    // turns the wrapped difference into a small negative number.
    m_restTime += static_cast<int>(now - m_lastUpdateTick);
    m_lastUpdateTick = now;
    // Testing the previous value makes the lookup happen once per rest: going from 490 to 510
    // triggers it, 510 to 530 does not. If another condition fails at that moment, no hint comes
    // until the rest time starts again from 0.
    if (m_restTime >= int(kHintShowMs) && m_restTime < int(kHintHideMs) && previous < int(kHintShowMs) &&
        !m_selectionActive && m_hintsEnabled && focus && g_mainWindow->GetRootScreen()) {
        platform::ScreenObject* widget = g_mainWindow->GetRootScreen()->HitTest(m_x, m_y);
        const char* text = widget ? widget->GetText() : nullptr;
        if (text && *text) ShowHintText(text);
    } else if (m_restTime >= int(kHintHideMs) && m_hintShown && focus) {
        m_hintShown = false;
        HideHint();
    }

    if (g_mainWindow) g_mainWindow->RunMusicHook();
}

// Restarts the wait for button repeats with the longer first delay; the rest time that drives the
// hint is left alone.
void CMousePointer::ResetMoveTimer() {
    m_lastPostTick = platform::TimeMs();
    m_postDelay = kPostDelayAfterMessage;
}

void CMousePointer::MeasureHint(const std::string& text) {
    std::vector<std::string> lines = HintLines(text);
    // The saves under the box hold 8 lines of at most 629 pixels.
    if (lines.size() > kHintMaxLines) lines.resize(kHintMaxLines);
    // The text is rebuilt from the kept lines so that DrawHintBox splits it into exactly the lines
    // measured here.
    m_hintText.clear();
    m_hintWidth = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) m_hintText += '#';
        m_hintText += lines[i];
        if (g_font2) m_hintWidth = std::max(m_hintWidth, g_font2->GetTextWidth(lines[i].c_str()));
    }
    m_hintWidth = std::min(m_hintWidth, kHintMaxTextWidth);
    m_hintLines = static_cast<int>(lines.size());
}

// ShowHint does not set m_hintShown itself; without the flag, MoveTo and ClearHint would leave the
// box standing and presents would omit it.
void CMousePointer::ShowHintText(const std::string& text) {
    m_hintShown = true;
    MeasureHint(text);
    ShowHint();
}

void CMousePointer::ShowHint() {
    ClipRect r{m_x, m_y - 5 - 14 * m_hintLines, m_x + m_hintWidth + 11, m_y};
    if (r.right > g_screenRect.right) {
        const int excess = r.right - g_screenRect.right;
        r.left -= excess;
        r.right -= excess;
    }
    if (r.top < g_screenRect.top) {
        const int excess = g_screenRect.top - r.top;
        r.top += excess;
        r.bottom += excess;
    }
    m_hintRect = r;
    // The pointer is taken off first so that its pixels do not end up in the hint's save, then
    // drawn again on top of the box.
    Erase();
    LockFrontSurface();
    Save(*m_hintDisplaySave, r.left, r.top, r.right - r.left, r.bottom - r.top);
    DrawHintBox();
    UnlockFrontSurface();
    Draw();
}

// Draws into whichever surface the caller has locked, so the display and the back buffer get the
// same box.
void CMousePointer::DrawHintBox() const {
    const int l = m_hintRect.left, t = m_hintRect.top, r = m_hintRect.right, b = m_hintRect.bottom;
    // The corners reach a pixel past the frame's lines on each side: the
    // lines keep that pixel inside the saved rectangle on the right too.
    const int L = l + 1, T = t + 1, R = r - 2, B = b - 2;
    FillRect(L, T, R, B, Colour(36, 44, 39));
    if (g_pBall) {
        const PictureRect corner{0, 0, 4, 4};
        g_pBall->DrawPartKeyed(L - 1, T - 1, corner);
        // With r = 100, R is 98 and this corner covers columns 96 to 99, the last ones inside the
        // box.
        g_pBall->DrawPartKeyed(R - 2, T - 1, corner);
        g_pBall->DrawPartKeyed(L - 1, B - 2, corner);
        g_pBall->DrawPartKeyed(R - 2, B - 2, corner);
    }
    const uint16_t light = Colour(160, 120, 50), dark = Colour(80, 60, 24);
    DrawLine(L + 2, T, R - 2, T, light);
    DrawLine(L + 2, T + 1, R - 2, T + 1, dark);
    DrawLine(L + 2, B - 1, R - 2, B - 1, light);
    DrawLine(L + 2, B, R - 2, B, dark);
    DrawLine(L, T + 2, L, B - 2, light);
    DrawLine(L + 1, T + 2, L + 1, B - 2, dark);
    DrawLine(R - 1, T + 2, R - 1, B - 2, light);
    DrawLine(R, T + 2, R, B - 2, dark);
    if (!g_font2) return;
    // A line cut to fit must not spill past what was saved under the box.
    const ClipRect saved = g_clipRect;
    g_clipRect = ClipRect{std::max(saved.left, l), std::max(saved.top, t), std::min(saved.right, r),
                          std::min(saved.bottom, b)};
    const std::vector<std::string> lines = HintLines(m_hintText);
    for (size_t i = 0; i < lines.size(); ++i)
        g_font2->DrawShadowed(l + 5, t + 4 + 14 * static_cast<int>(i), lines[i].c_str(), 0, g_HintTextColors, 1);
    g_clipRect = saved;
}

// Neither tests nor clears m_hintShown, so callers do both. m_hintRect must still be the rectangle
// ShowHint saved, or old pixels land in the wrong place.
void CMousePointer::HideHint() {
    Erase();
    LockFrontSurface();
    Restore(*m_hintDisplaySave, m_hintRect.left, m_hintRect.top, m_hintRect.right - m_hintRect.left,
            m_hintRect.bottom - m_hintRect.top);
    UnlockFrontSurface();
    Draw();
}

void CMousePointer::ClearHint() {
    if (!m_hintShown) return;
    m_hintShown = false;
    HideHint();
}

// The right and bottom fields follow the pointer and may be the smaller ones: a drag from (200,
// 150) to (120, 180) gives 120, 150 to 200, 180.
ClipRect CMousePointer::NormalisedSelection() const {
    return ClipRect{std::min(m_selection.left, m_selection.right), std::min(m_selection.top, m_selection.bottom),
                    std::max(m_selection.left, m_selection.right), std::max(m_selection.top, m_selection.bottom)};
}

void CMousePointer::SaveEdges(const EdgeSaves& saves) const {
    const ClipRect s = NormalisedSelection();
    const int w = s.right - s.left, h = s.bottom - s.top;
    Save(*saves[0], s.left, s.top, w, 1);
    Save(*saves[1], s.left, s.bottom - 1, w, 1);
    // The side strips leave out the top and bottom rows, which are already saved: a height of 10
    // leaves 8 rows, and a height of 2 or less leaves none.
    if (h > 2) {
        Save(*saves[2], s.left, s.top + 1, 2, h - 2);
        Save(*saves[3], s.right - 1, s.top + 1, 2, h - 2);
    }
}

void CMousePointer::RestoreEdges(const EdgeSaves& saves) const {
    const ClipRect s = NormalisedSelection();
    const int w = s.right - s.left, h = s.bottom - s.top;
    Restore(*saves[0], s.left, s.top, w, 1);
    Restore(*saves[1], s.left, s.bottom - 1, w, 1);
    if (h > 2) {
        Restore(*saves[2], s.left, s.top + 1, 1, h - 2);
        Restore(*saves[3], s.right - 1, s.top + 1, 1, h - 2);
    }
}

void CMousePointer::DrawSelectionFrame() {
    const ClipRect s = NormalisedSelection();
    // An empty selection is neither saved nor drawn; EraseSelectionFrame makes the same test, so
    // it does not restore strips that were not saved.
    if (s.right == s.left || s.bottom == s.top) return;
    LockFrontSurface();
    SaveEdges(m_edgeDisplaySaves);
    DrawFrameRect(s.left, s.top, s.right - 1, s.bottom - 1, Colour(255, 255, 255));
    UnlockFrontSurface();
}

void CMousePointer::EraseSelectionFrame() {
    const ClipRect s = NormalisedSelection();
    if (s.right == s.left || s.bottom == s.top) return;
    LockFrontSurface();
    RestoreEdges(m_edgeDisplaySaves);
    UnlockFrontSurface();
}

void CMousePointer::BeginRubberBand(int x, int y) {
    m_selectionActive = true;
    // The selection starts as a single point, so the frame first appears when MoveTo pulls the
    // other corner away.
    m_selection = ClipRect{x, y, x, y};
    ClearHint();
    Erase();
    DrawSelectionFrame();
    Draw();
}

// Expects an active selection, because EraseSelectionFrame restores the strips without checking.
// The rest time restarts, so a hint needs a full new wait.
void CMousePointer::EndRubberBand() {
    Erase();
    EraseSelectionFrame();
    Draw();
    m_selectionActive = false;
    m_restTime = 0;
    m_lastUpdateTick = platform::TimeMs();
}

// Layers go on as hint, frame, pointer, each saving what lies beneath it, earlier layers included.
// RestoreBackBuffer must follow with the same rectangle before the pointer, hint or selection
// changes, since both work out the areas afresh.
void CMousePointer::DrawIntoBackBuffer(const ClipRect& rect) {
    if (!m_sprite || m_showLevel == 0) return;
    const ClipRect s = NormalisedSelection();
    if (m_hintShown && Meets(rect, m_hintRect)) {
        LockBackBuffer();
        Save(*m_hintBackSave, m_hintRect.left, m_hintRect.top, m_hintRect.right - m_hintRect.left,
             m_hintRect.bottom - m_hintRect.top);
        DrawHintBox();
        UnlockBackBuffer();
    }
    // Both when both are shown, so neither is lost from the display by the copy.
    if (m_selectionActive && Meets(rect, s)) {
        LockBackBuffer();
        SaveEdges(m_edgeBackSaves);
        DrawFrameRect(s.left, s.top, s.right - 1, s.bottom - 1, Colour(255, 255, 255));
        UnlockBackBuffer();
    }
    const ClipRect p = PointerRect();
    if (Meets(rect, p)) {
        LockBackBuffer();
        Save(*m_backSave, p.left, p.top, p.right - p.left, p.bottom - p.top);
        m_sprite->Draw(p.left, p.top, m_frame, DrawRow(0), false);
        UnlockBackBuffer();
    }
}

void CMousePointer::RestoreBackBuffer(const ClipRect& rect) {
    if (!m_sprite || m_showLevel == 0) return;
    const ClipRect p = PointerRect();
    if (Meets(rect, p)) {
        LockBackBuffer();
        Restore(*m_backSave, p.left, p.top, p.right - p.left, p.bottom - p.top);
        // The display now shows new content under the pointer, so its save is renewed from the
        // back buffer. The hint and frame are still there at this point, just as they are beneath
        // the pointer on the display.
        Save(*m_displaySave, p.left, p.top, p.right - p.left, p.bottom - p.top);
        UnlockBackBuffer();
    }
    // In the reverse order of the draw: frame, then hint.
    const ClipRect s = NormalisedSelection();
    if (m_selectionActive && Meets(rect, s)) {
        LockBackBuffer();
        RestoreEdges(m_edgeBackSaves);
        SaveEdges(m_edgeDisplaySaves);
        UnlockBackBuffer();
    }
    if (m_hintShown && Meets(rect, m_hintRect)) {
        const int w = m_hintRect.right - m_hintRect.left, h = m_hintRect.bottom - m_hintRect.top;
        LockBackBuffer();
        Restore(*m_hintBackSave, m_hintRect.left, m_hintRect.top, w, h);
        Save(*m_hintDisplaySave, m_hintRect.left, m_hintRect.top, w, h);
        UnlockBackBuffer();
    }
}

// The hooks are bound to g_mousePointer, so no other instance is carried through a present. Update
// returns at once while the back buffer is locked, so a progress call made then has no effect.
void InstallMousePointerHooks() {
    g_presentPointerHooks.drawIntoBackBuffer = [](const ClipRect& r) { g_mousePointer.DrawIntoBackBuffer(r); };
    g_presentPointerHooks.restoreBackBuffer = [](const ClipRect& r) { g_mousePointer.RestoreBackBuffer(r); };
    g_soundLoadProgressHook = [] { g_mousePointer.Update(); };
    g_pictureLoadPointerUpdate = [] { g_mousePointer.Update(); };
}
