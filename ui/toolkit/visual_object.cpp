/*
 * Implements a tree of rectangles in which an object owns its children, deletes them with itself,
 * and keeps its own rectangle relative to its parent. Messages enter at OnMessage, go down to the
 * active child, the focus child or the children in list order, and reach the object's own handlers
 * only when no child returned non-zero. List order matters: drawing and data exchange run front to
 * back, hit testing back to front. The parent holds the active and focus links, with one
 * remembered predecessor for each, so taking a child out must also clear them.
 */
#include "ui/toolkit/visual_object.h"

#include <algorithm>

#include "media/video.h"
#include "ui/toolkit/label.h"

CVisualObject::CVisualObject() = default;

CVisualObject::CVisualObject(int32_t id, const CRect& rect, const char* text) : m_nId(id), m_rect(rect) {
    if (text) m_strText = text;
}

CVisualObject::CVisualObject(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* text)
    : CVisualObject(id, CRect{left, top, right, bottom}, text) {}

CVisualObject::~CVisualObject() {
    // A child leaves the list before it is deleted, so code running in its destructor does not
    // find the dying child there.
    while (!m_children.empty()) {
        CVisualObject* child = m_children.front();
        m_children.erase(m_children.begin());
        delete child;
    }
}

// Null while hidden. Otherwise the pointer belongs to m_strText and is good only until the text
// changes or the object dies.
const char* CVisualObject::GetText() { return (m_nFlags & VOF_HIDDEN) ? nullptr : m_strText.c_str(); }

void CVisualObject::SetText(const char* text) { m_strText = text ? text : ""; }

CVisualObject* CVisualObject::ModifyFlags(int32_t mask, int set) {
    if (set) m_nFlags |= mask;
    else m_nFlags &= ~mask;
    return this;
}

// The parent keeps one step of history. If A is active and B is activated, B becomes current and A
// remembered; deactivating B makes A current again. Only the links move for A: its own VOF_ACTIVE
// flag is not touched.
void CVisualObject::SetActive(int on) {
    ModifyFlags(VOF_ACTIVE, on);
    if (!m_pParent) return;
    if (on) {
        m_pParent->m_pPrevActiveChild = m_pParent->m_pActiveChild;
        m_pParent->m_pActiveChild = this;
    } else if (m_pParent->m_pActiveChild == this) {
        m_pParent->m_pActiveChild = m_pParent->m_pPrevActiveChild;
    }
}

// Changes the flag of this object alone. A caller that moves the focus has to unfocus the former
// child itself, as SetFocusChild and FocusNextChild do.
void CVisualObject::SetFocus(int on) {
    ModifyFlags(VOF_FOCUSED, on);
    if (!m_pParent) return;
    if (on) {
        m_pParent->m_pPrevFocusChild = m_pParent->m_pFocusChild;
        m_pParent->m_pFocusChild = this;
    } else if (m_pParent->m_pFocusChild == this) {
        m_pParent->m_pFocusChild = m_pParent->m_pPrevFocusChild;
    }
    // Reached only with a parent: the early return above skips the label as well.
    if (m_pLabel) m_pLabel->SetHighlight(on);
}

void CVisualObject::Draw() {
    if (m_nFlags & VOF_HIDDEN) return;
    // Later children paint over earlier ones.
    for (CVisualObject* child : m_children)
        if (!child->TestFlags(VOF_HIDDEN)) child->Draw();
}

void CVisualObject::DrawBackground(const CRect&) {}

void CVisualObject::Update() {
    if ((m_nFlags & VOF_HIDDEN) || g_bGuiConsole) return;
    Draw();
    Present();
}

// Hands over only this object's own rectangle, so what a child paints outside it is not included.
void CVisualObject::Present() {
    const CRect r = ScreenRect();
    PresentRectLTRB(r.left, r.top, r.right, r.bottom);
}

// dest is one packed buffer, and a child writes at the sum of the sizes before it. With sizes 4, 0
// and 8 the offsets are 0, 4 and 4, and GetDataSize returns 12, the least the buffer must hold.
// Overrides of GetData, SetData and GetDataSize have to agree on the size.
void CVisualObject::GetData(void* dest) {
    auto* p = static_cast<uint8_t*>(dest);
    for (CVisualObject* child : m_children) {
        child->GetData(p);
        p += child->GetDataSize();
    }
}

int CVisualObject::GetDataSize() {
    int size = 0;
    for (CVisualObject* child : m_children) size += child->GetDataSize();
    return size;
}

// Reads the layout GetData writes; adding, removing or reordering children between the two calls
// can shift the values that follow.
void CVisualObject::SetData(const void* src) {
    auto* p = static_cast<const uint8_t*>(src);
    for (CVisualObject* child : m_children) {
        child->SetData(p);
        p += child->GetDataSize();
    }
}

namespace {

bool IsPositional(uint32_t msg) {
    // These carry a screen point in lParam, which picks the child that gets them. The range test
    // relies on the mouse messages from move to right double click having consecutive values.
    return (msg >= platform::WM_MOUSEMOVE && msg <= platform::WM_RBUTTONDBLCLK) || msg == platform::UM_BUTTON_REPEAT;
}

bool IsFramePulse(uint32_t msg) {
    return msg == platform::UM_FRAME || msg == platform::UM_TICK || msg == platform::UM_IDLE;
}

}  // namespace

int CVisualObject::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    int result;
    if (IsPositional(msg)) {
        // An active child captures the pointer: it gets positional messages wherever the point
        // lies, and its siblings are not asked even when it returns 0, apart from the move handled
        // below.
        if (CVisualObject* active = m_pActiveChild) {
            result = active->OnMessage(msg, wParam, lParam);
            // A control that holds the pointer only to see it leave lets go on
            // the move that leaves it; that move is the first over whatever is
            // under the pointer now, which would otherwise light one move late.
            if (!result && msg == platform::WM_MOUSEMOVE && !m_pActiveChild) result = RouteToChildren(msg, wParam, lParam);
        } else {
            result = RouteToChildren(msg, wParam, lParam);
        }
    } else if (msg >= platform::WM_KEYDOWN && msg <= platform::WM_CHAR) {
        // Keys try the focus child first and then the ordinary child walk, so a key the focused
        // control declines can still reach a sibling.
        result = m_pFocusChild ? m_pFocusChild->OnMessage(msg, wParam, lParam) : 0;
        if (!result) result = RouteToChildren(msg, wParam, lParam);
    } else {
        result = RouteToChildren(msg, wParam, lParam);
    }
    if (result) return result;

    const auto keys = static_cast<uint32_t>(wParam);
    // The handlers receive screen coordinates; nothing here converts them to this object's frame.
    const int32_t x = platform::PointParamX(lParam), y = platform::PointParamY(lParam);
    switch (msg) {
        case platform::WM_KEYDOWN: return OnKeyDown(keys);
        case platform::WM_KEYUP: return OnKeyUp(keys);
        case platform::WM_CHAR: return OnChar(keys);
        case platform::WM_MOUSEMOVE: return OnMouseMove(keys, x, y);
        case platform::WM_LBUTTONDOWN: return OnLButtonDown(keys, x, y);
        case platform::WM_LBUTTONUP: return OnLButtonUp(keys, x, y);
        case platform::WM_LBUTTONDBLCLK: return OnLButtonDblClk(keys, x, y);
        case platform::WM_RBUTTONDOWN: return OnRButtonDown(keys, x, y);
        case platform::WM_RBUTTONUP: return OnRButtonUp(keys, x, y);
        case platform::WM_RBUTTONDBLCLK: return OnRButtonDblClk(keys, x, y);
        case platform::UM_BUTTON_REPEAT: return OnUser(keys, x, y);
        // Frame, tick, idle and notification codes have no handler in this switch; a class that
        // wants them overrides OnMessage.
        default: return 0;
    }
}

// The default handlers return 0, meaning not handled, which lets the message go on to the parent's
// handlers.
int CVisualObject::OnMouseMove(uint32_t, int32_t, int32_t) { return 0; }
int CVisualObject::OnUser(uint32_t, int32_t, int32_t) { return 0; }
int CVisualObject::OnLButtonDown(uint32_t, int32_t, int32_t) { return 0; }
int CVisualObject::OnLButtonUp(uint32_t, int32_t, int32_t) { return 0; }
int CVisualObject::OnLButtonDblClk(uint32_t, int32_t, int32_t) { return 0; }
int CVisualObject::OnRButtonDown(uint32_t, int32_t, int32_t) { return 0; }
int CVisualObject::OnRButtonUp(uint32_t, int32_t, int32_t) { return 0; }
int CVisualObject::OnRButtonDblClk(uint32_t, int32_t, int32_t) { return 0; }
int CVisualObject::OnKeyDown(uint32_t) { return 0; }
int CVisualObject::OnKeyUp(uint32_t) { return 0; }
int CVisualObject::OnChar(uint32_t) { return 0; }

// Adds the left and top of the ancestors but not of this object, because m_rect is already in the
// parent's frame. With a parent at 100,50 under a root at 0,0, the point 10,20 becomes 110,70.
void CVisualObject::ClientToScreenPoint(int32_t& outX, int32_t& outY, int32_t inX, int32_t inY) const {
    outX = inX;
    outY = inY;
    for (const CVisualObject* p = m_pParent; p; p = p->m_pParent) {
        outX += p->m_rect.left;
        outY += p->m_rect.top;
    }
}

void CVisualObject::ClientToScreen(CRect& out, const CRect& in) const {
    // The result is built in a local, so out may be the same rectangle as in.
    CRect r;
    ClientToScreenPoint(r.left, r.top, in.left, in.top);
    ClientToScreenPoint(r.right, r.bottom, in.right, in.bottom);
    out = r;
}

void CVisualObject::ScreenToClientPoint(int32_t& outX, int32_t& outY, int32_t inX, int32_t inY) const {
    // Mapping the origin forward gives the total offset, which is then subtracted: with an offset
    // of 100,50 the screen point 110,70 gives 10,20.
    int32_t dx = 0, dy = 0;
    ClientToScreenPoint(dx, dy, 0, 0);
    outX = inX - dx;
    outY = inY - dy;
}

void CVisualObject::ScreenToClient(CRect& out, const CRect& in) const {
    CRect r;
    ScreenToClientPoint(r.left, r.top, in.left, in.top);
    ScreenToClientPoint(r.right, r.bottom, in.right, in.bottom);
    out = r;
}

CRect CVisualObject::ScreenRect() const {
    CRect r;
    ClientToScreen(r, m_rect);
    return r;
}

// ---- children ---------------------------------------------------------------

bool CVisualObject::IsChild(const CVisualObject* child) const {
    // Compares addresses without reading the object, so the pointer need not refer to a living
    // child.
    return child && std::find(m_children.begin(), m_children.end(), child) != m_children.end();
}

void CVisualObject::ForgetChild(CVisualObject* child, bool deleting) {
    if (m_pActiveChild == child) m_pActiveChild = nullptr;
    if (m_pPrevActiveChild == child) m_pPrevActiveChild = nullptr;
    // Relies on the caller having erased the child from m_children already. If the remembered
    // focus is that same child, IsChild fails and the focus becomes null instead of pointing back
    // at it.
    if (m_pFocusChild == child) m_pFocusChild = IsChild(m_pPrevFocusChild) ? m_pPrevFocusChild : nullptr;
    if (m_pPrevFocusChild == child) m_pPrevFocusChild = nullptr;
    if (!deleting) return;
    // Siblings keep neighbour and label links to it; a deleted one must not be reached.
    for (CVisualObject* c : m_children) {
        if (c->m_pUp == child) c->m_pUp = nullptr;
        if (c->m_pDown == child) c->m_pDown = nullptr;
        if (c->m_pLeft == child) c->m_pLeft = nullptr;
        if (c->m_pRight == child) c->m_pRight = nullptr;
        if (static_cast<CVisualObject*>(c->m_pLabel) == child) c->m_pLabel = nullptr;
    }
}

// Takes ownership. The child must not be null and must not be in a list already: neither a
// duplicate nor an earlier parent is looked for here.
void CVisualObject::AddChild(CVisualObject* child) {
    m_children.push_back(child);
    child->m_pParent = this;
}

// Hands the child back alive, and the caller owns it from then on. A pointer that is not in the
// list is ignored.
void CVisualObject::RemoveChild(CVisualObject* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return;
    m_children.erase(it);
    child->m_pParent = nullptr;
    ForgetChild(child, false);
}

void CVisualObject::RemoveChildById(int32_t id) {
    if (CVisualObject* c = FindChild(id)) RemoveChild(c);
}

void CVisualObject::DeleteChild(CVisualObject* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return;
    m_children.erase(it);
    // The links go before the delete, so the child's destructor runs when this object no longer
    // points at it.
    ForgetChild(child, true);
    delete child;
}

void CVisualObject::DeleteChildById(int32_t id) {
    if (CVisualObject* c = FindChild(id)) DeleteChild(c);
}

void CVisualObject::DetachAllChildren() {
    // No child is deleted; whoever holds the pointers owns them afterwards.
    for (CVisualObject* c : m_children) c->m_pParent = nullptr;
    m_children.clear();
    m_pActiveChild = m_pFocusChild = m_pPrevActiveChild = m_pPrevFocusChild = nullptr;
}

void CVisualObject::DeleteAllChildren() {
    std::vector<CVisualObject*> children;
    // With the list swapped out and the links cleared first, a destructor that calls back into
    // this object sees no children and no focus.
    children.swap(m_children);
    m_pActiveChild = m_pFocusChild = m_pPrevActiveChild = m_pPrevFocusChild = nullptr;
    for (CVisualObject* c : children) delete c;
}

// Looks at direct children only; with duplicate ids the first in list order wins.
CVisualObject* CVisualObject::FindChild(int32_t id) const {
    for (CVisualObject* c : m_children)
        if (c->m_nId == id) return c;
    return nullptr;
}

// Returns a position in Children(), not an id, or -1 for an unknown id. It wraps: of three
// children, index 2 is followed by 0.
int32_t CVisualObject::GetNextChildIndex(int32_t id) const {
    const auto n = static_cast<int32_t>(m_children.size());
    for (int32_t i = 0; i < n; ++i)
        if (m_children[static_cast<size_t>(i)]->m_nId == id) return (i + 1) % n;
    return -1;
}

int32_t CVisualObject::GetPrevChildIndex(int32_t id) const {
    const auto n = static_cast<int32_t>(m_children.size());
    // Adding n before subtracting keeps the remainder from going negative: index 0 of 3 gives (0 +
    // 3 - 1) % 3 = 2.
    for (int32_t i = 0; i < n; ++i)
        if (m_children[static_cast<size_t>(i)]->m_nId == id) return (i + n - 1) % n;
    return -1;
}

// ---- focus ------------------------------------------------------------------

void CVisualObject::SetFocusChild(CVisualObject* child, int redraw) {
    if (m_pFocusChild) {
        CVisualObject* old = m_pFocusChild;
        // Unfocusing first lets the parent's link fall back to the remembered child. With B
        // focused and A remembered, moving to C leaves C focused and A, not B, remembered.
        old->SetFocus(0);
        if (redraw) old->Update();
    }
    child->SetFocus(1);
    if (redraw) child->Update();
}

void CVisualObject::FocusNextChild(int forward, int redraw) {
    CVisualObject* old = m_pFocusChild;
    const auto n = static_cast<int32_t>(m_children.size());
    auto it = std::find(m_children.begin(), m_children.end(), old);
    int32_t index;
    if (!old || it == m_children.end()) {
        // Without a usable current child the search is forced forward from -1, so child 0 is the
        // first one tried.
        index = -1;
        forward = 1;
    } else {
        index = static_cast<int32_t>(it - m_children.begin());
    }
    if (n == 0) return;
    CVisualObject* found = nullptr;
    // After n steps the search is back at the old child, so a lone tab stop is unfocused and
    // focused again.
    for (int32_t tried = 0; tried < n && !found; ++tried) {
        // Both directions wrap: going back from 0 of 4 gives (0 - 1 + 4) % 4 = 3.
        index = forward ? (index + 1) % n : (index - 1 + n) % n;
        CVisualObject* c = m_children[static_cast<size_t>(index)];
        // A stop needs both bits. Asking through the virtual TestFlags lets an override decide
        // what it reports.
        if ((c->TestFlags(-1) & (VOF_ENABLED | VOF_TABSTOP)) == (VOF_ENABLED | VOF_TABSTOP)) found = c;
    }
    if (!found) return;
    if (old) {
        old->SetFocus(0);
        if (redraw) old->Update();
    }
    found->SetFocus(1);
    if (redraw) found->Update();
}

// Sets both directions at once, so other must not be null. Earlier partners of the two objects
// keep their links.
void CVisualObject::LinkLeft(CVisualObject* other) {
    m_pLeft = other;
    other->m_pRight = this;
}
void CVisualObject::LinkRight(CVisualObject* other) {
    m_pRight = other;
    other->m_pLeft = this;
}
void CVisualObject::LinkUp(CVisualObject* other) {
    m_pUp = other;
    other->m_pDown = this;
}
void CVisualObject::LinkDown(CVisualObject* other) {
    m_pDown = other;
    other->m_pUp = this;
}

// ---- routing ----------------------------------------------------------------

CVisualObject* CVisualObject::HitTest(int32_t x, int32_t y) {
    // Children are asked before this object's own rectangle is tested, so a child reaching outside
    // its parent can still be hit.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if (CVisualObject* hit = (*it)->HitTest(x, y)) return hit;
    return ScreenRect().Contains(x, y) ? this : nullptr;
}

int CVisualObject::RouteToChildren(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (IsPositional(msg)) {
        const int32_t x = platform::PointParamX(lParam), y = platform::PointParamY(lParam);
        // The first child in list order that contains the point gives the final answer, even if it
        // is 0.
        for (CVisualObject* c : m_children)
            if (c->ScreenRect().Contains(x, y)) return c->OnMessage(msg, wParam, lParam);
        return 0;
    }
    // What a shown screen's buttons post is its own: the topmost shown
    // screen answers before the screens it covers. The frame pump's
    // messages keep the drawing order, last on top.
    CVisualObject* top = IsFramePulse(msg) ? nullptr : TopmostShownChild();
    if (top)
        if (const int result = top->OnMessage(msg, wParam, lParam)) return result;
    // A child may delete a sibling while handling; walk by index.
    int result = 0;
    for (size_t i = 0; i < m_children.size(); ++i) {
        // The topmost screen has already answered 0 and is not asked twice. Only its address is
        // compared, so it may have been deleted meanwhile.
        if (m_children[i] == top) continue;
        result = m_children[i]->OnMessage(msg, wParam, lParam);
        if (result) break;
    }
    return result;
}

CVisualObject* CVisualObject::TopmostShownChild() const {
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if ((*it)->m_nFlags & VOF_SHOWN) return *it;
    return nullptr;
}

int CVisualObject::Notify(uint32_t code, intptr_t value) {
    // Without a parent the result is 0, the same as not handled.
    return m_pParent ? m_pParent->OnMessage(code, static_cast<uintptr_t>(m_nId), value) : 0;
}

// A true result obliges the caller to call EndControlDraw. The lock comes first because the parent
// paints its background into the locked buffer.
bool CVisualObject::BeginControlDraw(const CRect& screenRect) {
    if (!m_pParent) return false;
    LockBackBuffer();
    m_pParent->DrawBackground(screenRect);
    return true;
}

void CVisualObject::EndControlDraw() { UnlockBackBuffer(); }
