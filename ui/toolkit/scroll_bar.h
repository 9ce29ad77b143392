#pragma once
// The scroll bar (taller than wide: tells its parent what the user asked
// for) and slider (wider than tall: keeps its own position), and a control
// showing one picture.
#include "ui/toolkit/visual_object.h"

class CGameBitmap;

class CGameScrollBar : public CVisualObject {
public:
    CGameScrollBar() = default;
    // Both post UM_LAYOUT to the main window; the bar lays itself out when it comes back.
    CGameScrollBar(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* hint);
    CGameScrollBar(int32_t id, const CRect& rect, const char* hint);

    void SetRange(int32_t pos, int32_t count);
    void GetData(void* dest) override;
    void SetData(const void* src) override;
    void SetActive(int on) override;
    void Draw() override;
    void Update() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnUser(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;

    void Layout();
    int32_t PosFromX(int32_t x) const;
    // A vertical bar's thumb below its first arrow, in pixels.
    int32_t ThumbOffset() const;
    int32_t GetPos() const { return m_nPos; }
    int32_t GetCount() const { return m_nCount; }
    bool IsCaptured() const { return m_bCaptured != 0; }
    bool IsDragging() const { return m_bDragging != 0; }
    int32_t GetPageLock() const { return m_nPageLock; }
    bool IsHoverFirst() const { return m_bHoverFirst != 0; }
    bool IsHoverSecond() const { return m_bHoverSecond != 0; }
    const CRect& ThumbRect() const { return m_rcThumb; }

protected:
    bool Vertical() const { return m_rect.Width() < m_rect.Height(); }
    bool Usable() const { return m_pParent && (m_nFlags & VOF_ENABLED); }
    int32_t Step() const;
    void ComputeThumb();
    void Hover(int32_t& mark, const CRect& arrow, int32_t x, int32_t y);
    void DragTo(uint32_t keys, int32_t x, int32_t y);

    int32_t m_bCaptured = 0;
    int32_t m_bHoverFirst = 0;
    int32_t m_bHoverSecond = 0;
    int32_t m_bDragging = 0;
    int32_t m_nPageLock = 0;
    CRect m_rcFirstArrow, m_rcSecondArrow;
    CRect m_rcThumb;
    int32_t m_nPos = 0;
    int32_t m_nCount = 0;
};

class CPicture : public CVisualObject {
public:
    CPicture() = default;
    CPicture(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameBitmap* picture, int32_t mode);
    CPicture(int32_t id, const CRect& rect, CGameBitmap* picture, int32_t mode);
    ~CPicture() override;

    CGameBitmap* GetPicture() const { return m_pPicture; }
    // Does not delete the previous picture; the caller does.
    void SetPicture(CGameBitmap* picture) { m_pPicture = picture; }
    void Draw() override;

protected:
    CGameBitmap* m_pPicture = nullptr;
    int32_t m_nMode = 0;
};
