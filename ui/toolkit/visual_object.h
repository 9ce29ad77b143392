#pragma once
// The base of every screen, dialog, panel and control the game draws itself:
// a tree of objects that routes window messages, keeps the keyboard focus
// and the mouse capture, draws into the back buffer and exchanges values
// with its dialog.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/object.h"
#include "platform/screen_object.h"

class CLabel;

struct CRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

enum : int32_t {
    VOF_ENABLED = 1,
    VOF_TABSTOP = 2,
    VOF_FOCUSED = 4,
    VOF_ACTIVE = 8,
    VOF_HIDDEN = 32,
    // A screen or dialog while shown: it covers its siblings before it.
    VOF_SHOWN = 64,
};

// The pointer finds hover hints through the root screen as a ScreenObject.
class CVisualObject : public CObject, public platform::ScreenObject {
public:
    CVisualObject();
    CVisualObject(int32_t id, const CRect& rect, const char* text);
    CVisualObject(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* text);
    ~CVisualObject() override;
    CVisualObject(const CVisualObject&) = delete;
    CVisualObject& operator=(const CVisualObject&) = delete;

    const char* GetText() override;
    virtual void SetText(const char* text);
    virtual CVisualObject* ModifyFlags(int32_t mask, int set);
    virtual int32_t TestFlags(int32_t mask) const { return m_nFlags & mask; }
    virtual void SetActive(int on);
    virtual void SetFocus(int on);
    virtual void Draw();
    // Repaints this object's background under a screen rectangle.
    virtual void DrawBackground(const CRect& screenRect);
    virtual void Update();
    virtual void Present();
    virtual void GetData(void* dest);
    virtual int GetDataSize();
    virtual void SetData(const void* src);
    virtual int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    virtual int OnMouseMove(uint32_t keys, int32_t x, int32_t y);
    virtual int OnUser(uint32_t keys, int32_t x, int32_t y);
    virtual int OnLButtonDown(uint32_t keys, int32_t x, int32_t y);
    virtual int OnLButtonUp(uint32_t keys, int32_t x, int32_t y);
    virtual int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y);
    virtual int OnRButtonDown(uint32_t keys, int32_t x, int32_t y);
    virtual int OnRButtonUp(uint32_t keys, int32_t x, int32_t y);
    virtual int OnRButtonDblClk(uint32_t keys, int32_t x, int32_t y);
    virtual int OnKeyDown(uint32_t key);
    virtual int OnKeyUp(uint32_t key);
    virtual int OnChar(uint32_t ch);

    int32_t GetId() const { return m_nId; }
    CRect& GetRect() { return m_rect; }
    const CRect& GetRect() const { return m_rect; }
    void SetRect(const CRect& rect) { m_rect = rect; }
    void SetRectCoords(int32_t left, int32_t top, int32_t right, int32_t bottom) { m_rect = {left, top, right, bottom}; }
    // In the frame the object's own rectangle is given in, to the screen and back.
    void ClientToScreenPoint(int32_t& outX, int32_t& outY, int32_t inX, int32_t inY) const;
    void ClientToScreen(CRect& out, const CRect& in) const;
    void ScreenToClientPoint(int32_t& outX, int32_t& outY, int32_t inX, int32_t inY) const;
    void ScreenToClient(CRect& out, const CRect& in) const;
    CRect ScreenRect() const;

    void AddChild(CVisualObject* child);
    void RemoveChild(CVisualObject* child);
    void RemoveChildById(int32_t id);
    void DeleteChild(CVisualObject* child);
    void DeleteChildById(int32_t id);
    void DetachAllChildren();
    void DeleteAllChildren();
    CVisualObject* FindChild(int32_t id) const;
    int32_t NextChildId() const { return static_cast<int32_t>(m_children.size()) + 1; }
    int32_t GetNextChildIndex(int32_t id) const;
    int32_t GetPrevChildIndex(int32_t id) const;
    const std::vector<CVisualObject*>& Children() const { return m_children; }
    CVisualObject* GetParent() const { return m_pParent; }
    CVisualObject* GetActiveChild() const { return m_pActiveChild; }
    CVisualObject* GetFocusChild() const { return m_pFocusChild; }

    void FocusNextChild(int forward, int redraw);
    void SetFocusChild(CVisualObject* child, int redraw);
    void LinkLeft(CVisualObject* other);
    void LinkRight(CVisualObject* other);
    void LinkUp(CVisualObject* other);
    void LinkDown(CVisualObject* other);
    CVisualObject* GetUp() const { return m_pUp; }
    CVisualObject* GetDown() const { return m_pDown; }
    CVisualObject* GetLeft() const { return m_pLeft; }
    CVisualObject* GetRight() const { return m_pRight; }
    void SetLabel(CLabel* label) { m_pLabel = label; }

    // The deepest object under a screen point; later children before earlier.
    CVisualObject* HitTest(int32_t x, int32_t y) override;
    int RouteToChildren(uint32_t msg, uintptr_t wParam, intptr_t lParam);

protected:
    // Tells the parent of a change: its OnMessage(code, this id, value).
    int Notify(uint32_t code, intptr_t value);
    // The control drawing protocol's start and end: false (nothing locked)
    // without a parent; else the back buffer is locked and the parent has
    // repainted under the rectangle.
    bool BeginControlDraw(const CRect& screenRect);
    static void EndControlDraw();

    int32_t m_nId = -1;
    CRect m_rect;
    int32_t m_nFlags = VOF_ENABLED;
    std::vector<CVisualObject*> m_children;
    CVisualObject* m_pParent = nullptr;
    CVisualObject* m_pActiveChild = nullptr;
    CVisualObject* m_pFocusChild = nullptr;
    std::string m_strText;
    CVisualObject* m_pPrevActiveChild = nullptr;
    CVisualObject* m_pPrevFocusChild = nullptr;
    CVisualObject* m_pUp = nullptr;
    CVisualObject* m_pDown = nullptr;
    CVisualObject* m_pLeft = nullptr;
    CVisualObject* m_pRight = nullptr;
    CLabel* m_pLabel = nullptr;

private:
    bool IsChild(const CVisualObject* child) const;
    CVisualObject* TopmostShownChild() const;
    // Clears every link of this object that names the child, the focus
    // falling back to a remembered child still in the list, or none.
    void ForgetChild(CVisualObject* child, bool deleting);
};
