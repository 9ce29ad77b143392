/*
 * Draws and drives a bar of two arrows, a track and a thumb, and its shape decides who owns the
 * position. A bar taller than wide reports presses and drags through Notify and leaves m_nPos
 * alone until SetRange or SetData brings a new one. A wider bar changes m_nPos itself, redraws and
 * then reports the value. Arrow hit tests depend on Layout having run, which the constructors
 * arrange by a posted message. A small control that owns and draws one picture follows at the end.
 */
#include "ui/toolkit/scroll_bar.h"

#include <algorithm>
#include <cstring>

#include "media/picture.h"
#include "media/primitives.h"
#include "media/video.h"
#include "ui/toolkit/option_group.h"
#include "ui/toolkit/ui_host.h"

namespace {

// Frames of the scroll-bar sprite set: first arrow, its hover form, track,
// thumb, second arrow, its hover form.
struct BarFrames {
    int first, firstHover, track, thumb, second, secondHover;
};
// Values follow the member order of BarFrames. A hover form lies 3 above its plain arrow, as 18
// and 21 or 8 and 11 do.
constexpr BarFrames kVerticalFrames{18, 21, 19, 22, 20, 23};
constexpr BarFrames kHorizontalFrames{0, 3, 7, 10, 8, 11};

// The shadow goes first so that the piece covers their overlap. It reaches 4 pixels right and
// down, which is why Draw and Update widen their areas by 4.
void DrawPiece(int32_t x, int32_t y, int frame) {
    g_pScrollBarSprites->DrawShadow(x + 4, y + 4, frame, 4, false);
    g_pScrollBarSprites->Draw(x, y, frame, 0, false);
}

}  // namespace

CGameScrollBar::CGameScrollBar(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* hint)
    : CGameScrollBar(id, CRect{left, top, right, bottom}, hint) {}

CGameScrollBar::CGameScrollBar(int32_t id, const CRect& rect, const char* hint) : CVisualObject(id, rect, hint) {
    // Until this message is handled the arrow rectangles are not computed and a slider has no tab
    // stop.
    UiMainWindow().PostMessage(platform::UM_LAYOUT, 0, 0);
}

// A sixteenth of the range, but at least 1 so short ranges still move: a count of 100 steps by 6,
// a count of 10 by 1.
int32_t CGameScrollBar::Step() const { return std::max(1, m_nCount / 16); }

// A negative argument leaves its field as it is, so SetRange(-1, 50) changes just the count. The
// count is stored first because the position is checked against the new one.
void CGameScrollBar::SetRange(int32_t pos, int32_t count) {
    if (count >= 0) m_nCount = count;
    if (pos >= 0 && pos < m_nCount) m_nPos = pos;
    Update();
}

void CGameScrollBar::GetData(void* dest) {
    const int32_t v[2] = {m_nPos, m_nCount};
    std::memcpy(dest, v, sizeof v);
}

// Takes position then count, 8 bytes, with no range check and no redraw; the new position shows at
// the next Draw.
void CGameScrollBar::SetData(const void* src) {
    int32_t v[2];
    std::memcpy(v, src, sizeof v);
    m_nPos = v[0];
    m_nCount = v[1];
}

void CGameScrollBar::SetActive(int on) {
    CVisualObject::SetActive(on);
    // Marks a press that holds the pointer. Hover calls the base SetActive directly, so a bar that
    // is active just from hovering stays uncaptured.
    m_bCaptured = on ? 1 : 0;
}

void CGameScrollBar::ComputeThumb() {
    const CRect r = ScreenRect();
    const int32_t W = r.Width(), H = r.Height();
    int32_t x = r.left + H - 4;
    // The product is 64-bit so a large range cannot overflow it. With a 200 by 20 bar at 50 of
    // 100, 156 * 50 / 100 = 78 is added to 16, and the thumb starts 94 pixels from the left.
    if (m_nCount != 0) x += static_cast<int32_t>(static_cast<int64_t>(W - 2 * H - 4) * m_nPos / m_nCount);
    m_rcThumb = {x, r.top, x + 16, r.bottom};
}

void CGameScrollBar::Layout() {
    const CRect r = ScreenRect();
    const int32_t W = r.Width(), H = r.Height();
    if (W < H) {
        m_rcFirstArrow = {r.left, r.top, r.right, r.top + W - 4};
        m_rcSecondArrow = {r.left, r.bottom - W + 4, r.right, r.bottom};
    } else {
        m_rcFirstArrow = {r.left, r.top, r.left + H - 4, r.bottom};
        m_rcSecondArrow = {r.right - H + 4, r.top, r.right, r.bottom};
        // Lets the slider take focus by Tab; OnKeyDown ignores a bar without focus.
        m_nFlags |= VOF_TABSTOP;
        ComputeThumb();
    }
}

// Inverse of ComputeThumb, measured from 6 pixels inside the thumb so the pointer lands on it. On
// a 200 by 20 bar with count 100, x at 100 gives 78 * 100 / 156 = 50, whose thumb covers 94 to
// 110. The result may equal the count, and a bar too short for any travel gives 0.
int32_t CGameScrollBar::PosFromX(int32_t x) const {
    const CRect r = ScreenRect();
    const int32_t W = r.Width(), H = r.Height();
    const int32_t span = W - 2 * H - 4;
    if (span <= 0) return 0;
    const int64_t p = static_cast<int64_t>(x - (r.left + H + 2)) * m_nCount / span;
    return static_cast<int32_t>(std::clamp<int64_t>(p, 0, m_nCount));
}

// The last position here is m_nCount - 1, and the early return keeps that divisor above zero. A 20
// by 200 bar has 148 pixels of travel, so position 5 of 11 gives 74; at full travel the thumb ends
// where the second arrow's rectangle begins.
int32_t CGameScrollBar::ThumbOffset() const {
    if (m_nCount < 2) return 0;
    const int32_t W = m_rect.Width(), H = m_rect.Height();
    return static_cast<int32_t>(static_cast<int64_t>(H - 3 * W + 8) * m_nPos / (m_nCount - 1));
}

int CGameScrollBar::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_LAYOUT) Layout();
    return CVisualObject::OnMessage(msg, wParam, lParam);
}

void CGameScrollBar::Draw() {
    if (!m_pParent || !g_pScrollBarSprites) return;
    const CRect r = ScreenRect();
    const int32_t W = r.Width(), H = r.Height();
    LockBackBuffer();
    m_pParent->DrawBackground(CRect{r.left, r.top, r.right + 4, r.bottom + 4});
    if (W < H) {
        const BarFrames& f = kVerticalFrames;
        const int32_t d = ThumbOffset();
        DrawPiece(r.left, r.top, m_bHoverFirst ? f.firstHover : f.first);
        // For a 20 by 200 bar k runs from 1 to 9, and the last tile is covered by the second
        // arrow.
        for (int32_t k = 1; k <= H / W - 1; ++k) DrawPiece(r.left, r.top + k * W, f.track);
        // The thumb's shadow is drawn before the second arrow and the thumb itself after it, so
        // the shadow cannot darken the arrow and the thumb stays on top.
        g_pScrollBarSprites->DrawShadow(r.left + 4, r.top + W + d, f.thumb, 4, false);
        DrawPiece(r.left, r.bottom - W, m_bHoverSecond ? f.secondHover : f.second);
        g_pScrollBarSprites->Draw(r.left, r.top + W + d - 4, f.thumb, 0, false);
    } else {
        const BarFrames& f = kHorizontalFrames;
        // SetData and the arrow steps change m_nPos without moving the rectangle, so it is
        // recomputed before use.
        ComputeThumb();
        DrawPiece(r.left, r.top, m_bHoverFirst ? f.firstHover : f.first);
        for (int32_t k = 1; k <= W / std::max(1, H) - 1; ++k) DrawPiece(r.left + k * H, r.top, f.track);
        g_pScrollBarSprites->DrawShadow(m_rcThumb.left + 5, r.top + 4, f.thumb, 4, false);
        DrawPiece(r.right - H, r.top, m_bHoverSecond ? f.secondHover : f.second);
        g_pScrollBarSprites->Draw(m_rcThumb.left + 1, r.top, f.thumb, 0, false);
    }
    if (!(m_nFlags & VOF_ENABLED)) ShadeRect(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1, 3);
    UnlockBackBuffer();
}

void CGameScrollBar::Update() {
    if (g_bGuiConsole) return;
    Draw();
    const CRect r = ScreenRect();
    PresentRectLTRB(r.left, r.top, r.right + 4, r.bottom + 4);
}

int CGameScrollBar::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (!Usable()) return 0;
    const CRect r = ScreenRect();
    const int32_t W = r.Width();
    if (W < r.Height()) {
        // Splits the height into zones around the thumb. With a 20 by 200 bar and an offset of 74
        // the thumb spans 90 to 109 from the top: above it is page up, below it page down, and the
        // ends are the arrows.
        const int32_t d = ThumbOffset();
        if (y - r.top < W) {
            Notify(platform::UM_SCROLL_LINE_UP, 0);
        } else if (r.bottom - y < W - 4) {
            Notify(platform::UM_SCROLL_LINE_DOWN, 0);
        } else if (y - r.top - W + 4 < d) {
            // DragTo repeats the press while the button is held. The lock (1 up, 2 down) stops
            // paging from turning back once the thumb passes the pointer, and holds until release.
            if (m_nPageLock != 2) {
                Notify(platform::UM_SCROLL_PAGE_UP, 0);
                m_nPageLock = 1;
            }
        } else if (y - r.top - 2 * W + 4 >= d) {
            if (m_nPageLock != 1) {
                Notify(platform::UM_SCROLL_PAGE_DOWN, 0);
                m_nPageLock = 2;
            }
        } else {
            SetActive(1);
        }
        return 1;
    }
    if (m_rcFirstArrow.Contains(x, y)) {
        m_nPos = std::max(0, m_nPos - Step());
    } else if (m_rcSecondArrow.Contains(x, y)) {
        m_nPos = std::min(m_nCount, m_nPos + Step());
    } else {
        // The thumb jumps to the pointer before the hit test, so a press on the track can start a
        // drag at once. With few steps the thumb may land away from the pointer, and then no drag
        // starts.
        m_nPos = PosFromX(x);
        ComputeThumb();
        if (!m_bDragging && m_rcThumb.Contains(x, y)) {
            m_bDragging = 1;
            SetActive(1);
        }
    }
    Update();
    // Sent even when the position was already at its end and did not change.
    Notify(platform::UM_VALUE_CHANGED, m_nPos);
    return 1;
}

// The second press of a double click arrives as this message, so it is played as a full press and
// release.
int CGameScrollBar::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    OnLButtonDown(keys, x, y);
    return OnLButtonUp(keys, x, y);
}

int CGameScrollBar::OnLButtonUp(uint32_t, int32_t, int32_t) {
    if (!Usable()) return 0;
    // Cleared outside the capture test because paging does not capture the bar.
    m_nPageLock = 0;
    if (m_bCaptured) {
        Notify(platform::UM_SCROLL_RELEASED, 0);
        SetActive(0);
        m_bDragging = 0;
    }
    return 0;
}

// Acts just when the pointer enters or leaves the arrow, so moves within it cause no redraw.
// Leaving gives up the active state unless a press has captured the bar.
void CGameScrollBar::Hover(int32_t& mark, const CRect& arrow, int32_t x, int32_t y) {
    const bool over = arrow.Contains(x, y);
    if (over && !mark) {
        mark = 1;
        Update();
        if (!(m_nFlags & VOF_ACTIVE)) CVisualObject::SetActive(1);
    } else if (!over && mark) {
        mark = 0;
        if ((m_nFlags & VOF_ACTIVE) && !m_bCaptured) CVisualObject::SetActive(0);
        Update();
    }
}

void CGameScrollBar::DragTo(uint32_t keys, int32_t x, int32_t y) {
    const CRect r = ScreenRect();
    const int32_t W = r.Width(), H = r.Height();
    if (m_bCaptured && W < H) {
        int32_t v;
        if (m_nCount < 2) {
            v = m_nCount - 1;
        } else {
            const int32_t span = H - 3 * W + 12;
            // On a 20 by 200 bar with count 11, a pointer 100 below the top gives 10 * 76 / 152 =
            // 5. The position is just reported, not stored.
            v = span > 0 ? static_cast<int32_t>(static_cast<int64_t>(m_nCount - 1) * (y - r.top - 24) / span) : 0;
        }
        v = std::clamp(v, 0, std::max(0, m_nCount - 1));
        // Straying more than one bar width outside ends the drag with no further message.
        if (x < r.left - W || x > r.right + W || y < r.top - W || y > r.bottom + W) {
            SetActive(0);
            return;
        }
        Notify(platform::UM_SCROLL_DRAG, v);
        return;
    }
    if (m_bCaptured && m_bDragging) {
        m_nPos = PosFromX(x);
        Update();
        Notify(platform::UM_VALUE_CHANGED, m_nPos);
        return;
    }
    // With the button down and no drag in progress, a move counts as another press, which also
    // repeats the arrows and paging.
    if (keys & platform::MK_LBUTTON) OnLButtonDown(keys, x, y);
}

int CGameScrollBar::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    if (!Usable()) return 0;
    // Hover and the plain active state only; a capture stays until release.
    if (!m_bCaptured) {
        Hover(m_bHoverFirst, m_rcFirstArrow, x, y);
        Hover(m_bHoverSecond, m_rcSecondArrow, x, y);
    }
    // A slider takes focus from the pointer alone, so the arrow keys work without a click.
    if (m_rect.Width() > m_rect.Height() && !(m_nFlags & VOF_FOCUSED)) m_pParent->SetFocusChild(this, 1);
    DragTo(keys, x, y);
    return 0;
}

int CGameScrollBar::OnUser(uint32_t keys, int32_t x, int32_t y) {
    if (!Usable()) return 0;
    if (!Vertical()) {
        // A slider repeats just its arrows here; elsewhere on the bar the call changes nothing.
        if ((m_nFlags & VOF_ACTIVE) && (m_rcFirstArrow.Contains(x, y) || m_rcSecondArrow.Contains(x, y)))
            return OnLButtonDown(keys, x, y);
        return 1;
    }
    // An exact match: with Shift or Ctrl also set in keys, nothing repeats.
    if (keys == platform::MK_LBUTTON) {
        DragTo(keys, x, y);
        return 0;
    }
    return 1;
}

int CGameScrollBar::OnKeyDown(uint32_t key) {
    if (!(m_nFlags & VOF_FOCUSED) || m_rect.Width() <= m_rect.Height()) return 0;
    if (key == platform::VK_LEFT) m_nPos = std::max(0, m_nPos - Step());
    else if (key == platform::VK_RIGHT) m_nPos = std::min(m_nCount, m_nPos + Step());
    else return 0;
    Update();
    Notify(platform::UM_VALUE_CHANGED, m_nPos);
    return 1;
}

// ---- picture ----------------------------------------------------------------------

CPicture::CPicture(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameBitmap* picture,
                   int32_t mode)
    : CPicture(id, CRect{left, top, right, bottom}, picture, mode) {}

CPicture::CPicture(int32_t id, const CRect& rect, CGameBitmap* picture, int32_t mode)
    : CVisualObject(id, rect, nullptr), m_pPicture(picture), m_nMode(mode) {}

// The control owns the picture it holds at this point, so it must come from new and have no other
// owner.
CPicture::~CPicture() { delete m_pPicture; }

void CPicture::Draw() {
    if (!m_pPicture) return;
    const CRect r = ScreenRect();
    LockBackBuffer();
    if (m_nMode == 1 || m_nMode == 2) {
        if (m_pParent) m_pParent->DrawBackground(r);
        if (m_nMode == 2) FillRect(r.left + 8, r.top + 7, r.left + 80, r.top + 101, 0);
        if (auto* bmp = dynamic_cast<CBmp64k*>(m_pPicture))
            bmp->DrawPartKeyed(r.left, r.top, PictureRect{0, 0, bmp->GetFrameWidth(0), bmp->GetFrameHeight(0)});
        else
            m_pPicture->Draw(r.left, r.top, 0, 0, false);
    } else {
        // Modes from 11 up pick a frame, 11 giving frame 1 and 14 frame 4; lower ones reaching
        // this branch draw frame 0.
        m_pPicture->Draw(r.left, r.top, m_nMode >= 11 ? m_nMode - 10 : 0, 0, false);
    }
    UnlockBackBuffer();
}
