#pragma once
// The side bar at the right edge of the mission screen, and its top panel:
// the whole map shaded and fogged, a dot per visible object and a frame
// around the part in view; clicks scroll the view or give the order.
#include <memory>

#include "platform/messages.h"
#include "ui/toolkit/visual_object.h"

class CBmp64k;
class CGameView;

class CSideBarPanel : public CVisualObject {
public:
    CSideBarPanel(int32_t id, const CRect& rect) : CVisualObject(id, rect, nullptr) {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
};

// What a click on the minimap does, by the cursor it shows there.
enum class MiniMapCursor { kDefault, kMove, kAttack, kDefend, kCast, kPatrol };

class CMiniMapPanel : public CVisualObject {
public:
    CMiniMapPanel(int32_t id, const CRect& rect);
    ~CMiniMapPanel() override;

    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnRButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void Draw() override;
    void Build();
    void UpdateCursor();

    // Scale by the larger map side: 2, 1, 0 or -1.
    static int ScaleFor(int width, int height);
    // The picture's size and its corner inside the panel for a map.
    static void Layout(int width, int height, int& pictureW, int& pictureH, int& left, int& top);
    int GetScale() const { return m_scale; }
    CBmp64k* MapPicture() const { return m_map.get(); }
    CBmp64k* FogPicture() const { return m_fog.get(); }
    // The picture's corner on the screen.
    int32_t PictureLeft() const;
    int32_t PictureTop() const;
    // The map tile under a screen point (before the border is added back).
    void TileAt(int32_t x, int32_t y, int32_t& tx, int32_t& ty) const;
    // The cursor the minimap shows at a screen point.
    MiniMapCursor CursorAt(int32_t x, int32_t y) const;
    // Covers the map picture with the fog into the fog picture, taking the
    // never-seen pixels from the crystal frame.
    void ComposeFog();
    int32_t LastDrawTick() const { return m_lastDrawTick; }

private:
    void CentreOn(int32_t x, int32_t y);

    CGameView* m_view = nullptr;
    std::unique_ptr<CBmp64k> m_map;
    std::unique_ptr<CBmp64k> m_fog;
    int32_t m_scale = 0;
    int32_t m_lastDrawTick = -100;
    int32_t m_mapW = 0, m_mapH = 0;
};
