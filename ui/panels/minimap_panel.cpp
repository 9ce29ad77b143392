/*
 * Renders the level as a small picture and turns mouse positions on it into scrolls or orders.
 * Build makes the shaded map picture, ComposeFog combines it with the fog state into a second
 * picture, and Draw shows that one with the objects and the view frame on top. The outer 8 tiles
 * on each side are left out, so picture tile 0 is map tile 8, and code going between the two adds
 * or subtracts 8. The view pointer must arrive before Build can do anything. CursorAt decides both
 * the cursor shown and the action of a left click, which keeps them in agreement.
 */
#include "ui/panels/minimap_panel.h"

#include <algorithm>

#include "client/objects/game_object.h"
#include "client/objects/level_map.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/pixel_format.h"
#include "media/primitives.h"
#include "media/video.h"
#include "platform/messages.h"
#include "ui/panels/client_seams.h"
#include "ui/panels/command_panel.h"
#include "ui/panels/panel_util.h"
#include "ui/panels/spell_bar.h"

namespace {
// Row y of a bottom-up picture.
uint16_t* Row(CBmp64k& picture, int y) {
    const int w = picture.GetFrameWidth(0), h = picture.GetFrameHeight(0);
    // Row 0 of a 100-row picture is stored as row 99. The row number is not checked, so callers
    // must stay within the height.
    return reinterpret_cast<uint16_t*>(picture.GetBits()) + size_t(h - 1 - y) * size_t(w);
}
uint16_t PixelOf(CBmp64k* picture, int x, int y) {
    // A missing picture or a position outside it reads as 0, so absent tile colours give a black
    // map instead of a failure.
    if (!picture || !picture->IsLoaded() || x < 0 || y < 0 || x >= picture->GetFrameWidth(0) ||
        y >= picture->GetFrameHeight(0))
        return 0;
    return Row(*picture, y)[x];
}
// Each channel's bits kept below its top `keep` bits: 63 >> (8 - w) or 127 >> (8 - w) at its place.
uint16_t ChannelMask(int below) {
    const PixelFormat& f = g_pixelFormat;
    // A whole pixel shifted right lets bits of one channel slide into the top of the next, and
    // this mask removes them. For a 5-bit channel, 63 gives 63 >> 3 = 7, fitting a shift by two;
    // 127 gives 15, fitting a shift by one.
    auto part = [&](int width, int shift) { return uint16_t(((below >> (8 - width)) & ((1 << width) - 1)) << shift); };
    return uint16_t(part(f.redWidth, f.redShift) | part(f.greenWidth, f.greenShift) | part(f.blueWidth, f.blueShift));
}
}  // namespace

int CSideBarPanel::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == 512 && g_mousePointer.IsRubberBandActive()) g_mousePointer.EndRubberBand();
    // The message still goes on to the base class, so ending the rubber band does not consume it.
    return CVisualObject::OnMessage(msg, wParam, lParam);
}

CMiniMapPanel::CMiniMapPanel(int32_t id, const CRect& rect) : CVisualObject(id, rect, nullptr) {}
CMiniMapPanel::~CMiniMapPanel() = default;

int CMiniMapPanel::ScaleFor(int width, int height) {
    // The result is a shift count, with -1 meaning half size. The limits hold the picture to 128
    // pixels: (48 - 16) << 2, (80 - 16) << 1 and 144 - 16 all give 128. Larger maps are halved and
    // pass 128 once a side exceeds 273 tiles.
    const int L = width > height ? width : height;
    if (L <= 48) return 2;
    if (L <= 80) return 1;
    if (L <= 144) return 0;
    return -1;
}

// Centres the picture on point (72, 82) of the panel. An 80 x 80 map has scale 1, so it is 128
// pixels wide and high, with its corner at (8, 18).
void CMiniMapPanel::Layout(int width, int height, int& pw, int& ph, int& left, int& top) {
    const int scale = ScaleFor(width, height);
    if (scale < 0) {
        pw = (width - 16) / 2;
        ph = (height - 16) / 2;
        left = 72 - (width - 16) / 4;
        top = 82 - (height - 16) / 4;
    } else {
        pw = (width - 16) << scale;
        ph = (height - 16) << scale;
        left = 72 - pw / 2;
        top = 82 - ph / 2;
    }
}

int32_t CMiniMapPanel::PictureLeft() const {
    int pw, ph, left, top;
    Layout(m_mapW, m_mapH, pw, ph, left, top);
    return ScreenRect().left + left;
}
int32_t CMiniMapPanel::PictureTop() const {
    int pw, ph, left, top;
    Layout(m_mapW, m_mapH, pw, ph, left, top);
    return ScreenRect().top + top;
}

void CMiniMapPanel::Build() {
    // Dropped before the checks, so a failed build leaves no picture of an earlier map. ComposeFog
    // and Draw both test for that.
    m_map.reset();
    m_fog.reset();
    CLevelMap* map = m_view ? m_view->levelMap : nullptr;
    if (!map || map->width <= 16 || map->height <= 16 || !map->GetTiles()) return;
    m_mapW = map->width;
    m_mapH = map->height;
    const int tw = m_mapW - 16, th = m_mapH - 16;
    std::vector<uint16_t> T(size_t(tw) * size_t(th));
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            // The low 13 bits are the tile number; ComposeFog reads the top two bits of the same
            // word. Tile 291 takes its colour from column 18, row 3.
            const int t = map->TileAt(x + 8, y + 8) & 0x1FFF;
            T[size_t(y) * size_t(tw) + size_t(x)] = PixelOf(g_pMiniMapData, t >> 4, t & 15);
        }
    m_scale = ScaleFor(m_mapW, m_mapH);
    int pw, ph, left, top;
    Layout(m_mapW, m_mapH, pw, ph, left, top);
    m_map = std::make_unique<CBmp64k>(pw, ph);
    m_fog = std::make_unique<CBmp64k>(pw, ph);
    const uint16_t quarter = ChannelMask(63);
    for (int y = 0; y < ph; ++y) {
        uint16_t* row = Row(*m_map, y);
        for (int x = 0; x < pw; ++x) {
            if (m_scale >= 0) {
                row[x] = T[size_t(y >> m_scale) * size_t(tw) + size_t(x >> m_scale)];
            } else {
                // Each pixel is divided by four before adding, so no channel can carry into its
                // neighbour: in 5 bits, 31 becomes 7 and four of them make 28.
                auto at = [&](int tx, int ty) { return uint16_t((T[size_t(ty) * size_t(tw) + size_t(tx)] >> 2) & quarter); };
                row[x] = uint16_t(at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1));
            }
        }
    }
    // Shade by the light plane, one colour per block.
    const uint8_t* light = map->GetLightPlane();
    // Without a light plane, or outside the map, the light reads as 0, which gives the strongest
    // brightening below.
    auto lightAt = [&](int tx, int ty) { return light && map->Contains(tx, ty) ? int(light[map->Index(tx, ty)]) : 0; };
    const int s = std::max(m_scale, 0), b = 1 << s, step = m_scale < 0 ? 2 : 1;
    const PixelFormat& f = g_pixelFormat;
    for (int ty = 8; ty < m_mapH - 8; ty += step)
        for (int tx = 8; tx < m_mapW - 8; tx += step) {
            const int a = (lightAt(tx, ty) + lightAt(tx + 1, ty) + lightAt(tx, ty + 1) + lightAt(tx + 1, ty + 1)) / 4;
            // The colour is scaled by K / 32. An average of 64 leaves it unchanged, 0 triples it,
            // and 96 or more gives black, since the clamp catches negative products.
            const int K = 96 - a;
            const int px = m_scale < 0 ? (tx - 8) / 2 : (tx - 8) << s, py = m_scale < 0 ? (ty - 8) / 2 : (ty - 8) << s;
            // At half scale an odd size leaves one tile over: 129 inner tiles make 64 pixels, but
            // the last step arrives at pixel 64.
            if (px >= pw || py >= ph) continue;
            const uint16_t first = Row(*m_map, py)[px];
            auto channel = [&](int width, int shift) {
                const int c = (first >> shift) & ((1 << width) - 1);
                // Clamped in 8 bits so a brightened channel saturates instead of spilling over: a
                // 5-bit 20 at K = 96 gives 60, then 480, held at 255 and stored as 31.
                const int c8 = std::clamp(((c * K) >> 5) << (8 - width), 0, 255);
                return uint16_t((c8 >> (8 - width)) << shift);
            };
            const uint16_t colour = uint16_t(channel(f.redWidth, f.redShift) | channel(f.greenWidth, f.greenShift) |
                                             channel(f.blueWidth, f.blueShift));
            const int bw = m_scale < 0 ? 1 : b;
            for (int y = py; y < std::min(py + bw, ph); ++y)
                std::fill_n(Row(*m_map, y) + px, std::min(bw, pw - px), colour);
        }
}

// Reads the map picture and writes only the fog picture, so it can run again after every fog
// change without a new Build.
void CMiniMapPanel::ComposeFog() {
    if (!m_map || !m_fog || !m_view || !m_view->levelMap) return;
    CLevelMap* map = m_view->levelMap;
    const int pw = m_map->GetFrameWidth(0), ph = m_map->GetFrameHeight(0);
    int w, h, left, top;
    Layout(m_mapW, m_mapH, w, h, left, top);
    const uint16_t half = ChannelMask(127);
    const int s = std::max(m_scale, 0), step = m_scale < 0 ? 2 : 1, bw = m_scale < 0 ? 1 : 1 << s;
    // The crystal frame's row at a panel y, null outside it.
    const bool haveCrystal = g_pCrystalR && g_pCrystalR->IsLoaded();
    const int crystalW = haveCrystal ? g_pCrystalR->GetFrameWidth(0) : 0;
    const int crystalH = haveCrystal ? g_pCrystalR->GetFrameHeight(0) : 0;
    auto crystalRow = [&](int y) -> const uint16_t* {
        return haveCrystal && y >= 0 && y < crystalH ? Row(*g_pCrystalR, y) : nullptr;
    };
    for (int ty = 8; ty < m_mapH - 8; ty += step)
        for (int tx = 8; tx < m_mapW - 8; tx += step) {
            // One block takes the fog bits of four neighbouring tiles together, so a single seen
            // tile uncovers it.
            const uint16_t v = uint16_t((map->TileAt(tx, ty) | map->TileAt(tx + 1, ty) | map->TileAt(tx, ty + 1) |
                                         map->TileAt(tx + 1, ty + 1)) &
                                        0xC000);
            const int px = m_scale < 0 ? (tx - 8) / 2 : (tx - 8) << s, py = m_scale < 0 ? (ty - 8) / 2 : (ty - 8) << s;
            for (int y = py; y < std::min(py + bw, ph); ++y) {
                const uint16_t* src = Row(*m_map, y);
                uint16_t* dst = Row(*m_fog, y);
                const uint16_t* frame = crystalRow(top + y);
                for (int x = px; x < std::min(px + bw, pw); ++x) {
                    // The crystal frame is drawn at the panel's corner, so its pixels are looked
                    // up in panel coordinates. That makes the never-seen parts blend into the
                    // frame around the picture.
                    const int cx = left + x;
                    const uint16_t crystal = frame && cx >= 0 && cx < crystalW ? frame[cx] : 0;
                    // No bits shows the frame, 0x8000 alone mixes frame and map evenly, and 0x4000
                    // shows the map in full. Both halves are shifted before adding, so 31 + 31 in
                    // 5 bits becomes 15 + 15 = 30 and stays in its channel.
                    if (v == 0)
                        dst[x] = crystal;
                    else if (v == 0x8000)
                        dst[x] = uint16_t(((crystal >> 1) & half) + ((src[x] >> 1) & half));
                    else
                        dst[x] = src[x];
                }
            }
        }
}

void CMiniMapPanel::Draw() {
    if (!m_view || (ScreenFlags() & 6)) return;
    // Redraws at most once in 11 ticks; the UM_SCROLLED message resets the stored tick to get past
    // this.
    if (m_view->tickCount - m_lastDrawTick < 11) return;
    m_lastDrawTick = m_view->tickCount;
    if (!m_view->levelMap) return;
    // Every early return must stay above this line, because the lock is released only at the end.
    LockBackBuffer();
    const CRect r = ScreenRect();
    DrawPicture(g_pCrystalR, r.left, r.top);
    if (m_map) {
        // The fog picture is kept between draws and composed again only when the view reports a
        // change.
        if (m_view->fogChanged) {
            ComposeFog();
            m_view->fogChanged = 0;
        }
        DrawPicture(m_fog.get(), PictureLeft(), PictureTop());
    }
    for (auto& [id, object] : m_view->objects)
        if (object) object->DrawOnMiniMap(PictureLeft(), PictureTop(), m_scale);
    const int b = 1 << std::max(m_scale, 0);
    int left, top, w, h;
    if (m_scale < 0) {
        left = PictureLeft() + (m_view->scrollX - 8) / 2;
        top = PictureTop() + (m_view->scrollY - 8) / 2;
        w = m_view->viewTilesW / 2;
        h = m_view->viewTilesH / 2;
    } else {
        // At scale 1, scroll 20 and a view 20 tiles wide start the frame 24 pixels into the
        // picture and make it 40 wide, ending at 63. A scroll below 8 starts it left of the
        // picture.
        left = PictureLeft() + (m_view->scrollX - 8) * b;
        top = PictureTop() + (m_view->scrollY - 8) * b;
        w = m_view->viewTilesW * b;
        h = m_view->viewTilesH * b;
    }
    DrawFrameRect(left, top, left + w - 1, top + h - 1, g_pixelFormat.Pack(255, 255, 255));
    UnlockBackBuffer();
}

void CMiniMapPanel::TileAt(int32_t x, int32_t y, int32_t& tx, int32_t& ty) const {
    const int s = std::max(m_scale, 0);
    if (m_scale < 0) {
        tx = (x - PictureLeft()) * 2;
        ty = (y - PictureTop()) * 2;
    } else {
        // At scale 1, 25 pixels into the picture is tile 12, which callers turn into map tile 20.
        // Nothing is clamped, so points outside the picture give tiles outside the map.
        tx = (x - PictureLeft()) >> s;
        ty = (y - PictureTop()) >> s;
    }
}

MiniMapCursor CMiniMapPanel::CursorAt(int32_t x, int32_t y) const {
    if (!m_view) return MiniMapCursor::kDefault;
    // Only the picture orders: the frame around it (and at one pixel for
    // 2 x 2 tiles a click's tile lies past the map) only scrolls.
    int pw, ph, left, top;
    Layout(m_mapW, m_mapH, pw, ph, left, top);
    const int32_t px = x - PictureLeft(), py = y - PictureTop();
    if (px < 0 || py < 0 || px >= pw || py >= ph || !SelectedObject(m_view)) return MiniMapCursor::kDefault;
    // Either of these flags turns orders off, so the click scrolls as it does with nothing
    // selected.
    if (m_view->commandFlags & 0x24) return MiniMapCursor::kDefault;
    // Mode 0, which OnLButtonDown restores after a click that does not scroll, falls to the
    // default and means a move.
    switch (m_view->commandMode) {
        case 1:
        case 6: return MiniMapCursor::kAttack;
        case 4: return MiniMapCursor::kDefend;
        case 5: return MiniMapCursor::kCast;
        case 8: return MiniMapCursor::kPatrol;
        default: return MiniMapCursor::kMove;
    }
}

void CMiniMapPanel::UpdateCursor() {
    const int32_t x = g_mousePointer.GetX(), y = g_mousePointer.GetY();
    if (!ScreenRect().Contains(x, y)) return;
    // The screen edges come before the map's own cursor, and a carried item's cursor replaces them
    // all, so its test must stay last.
    CAnimatedCursor* cursor = RightEdgeCursor(x, y);
    if (!cursor && y == 0 && ScreenFlags() == 1) cursor = g_cursorArrow0;
    if (!cursor) {
        switch (CursorAt(x, y)) {
            case MiniMapCursor::kDefault: cursor = g_cursorSDefault; break;
            case MiniMapCursor::kMove: cursor = g_cursorSMove; break;
            case MiniMapCursor::kAttack: cursor = g_cursorSAttack; break;
            case MiniMapCursor::kDefend: cursor = g_cursorSDefend; break;
            case MiniMapCursor::kCast: cursor = g_cursorSCast; break;
            case MiniMapCursor::kPatrol: cursor = g_cursorSPatrol; break;
        }
    }
    if (CAnimatedCursor* carried = UiMainWindow().CarriedCursor()) cursor = carried;
    SelectCursor(cursor);
}

void CMiniMapPanel::CentreOn(int32_t x, int32_t y) {
    int32_t tx, ty;
    TileAt(x, y, tx, ty);
    // Tile 40 with a view 20 tiles wide asks for scroll 40 + 8 - 10 = 38. Near the left or top
    // edge the value can be negative and is passed on unclamped. Callers make sure the view
    // exists.
    m_view->OnMessage(platform::UM_SCROLL_TO, uintptr_t(tx + 8 - m_view->viewTilesW / 2),
                      intptr_t(ty + 8 - m_view->viewTilesH / 2));
}

int CMiniMapPanel::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (!m_view || !m_view->levelMap) return 0;
    // While an item is carried its cursor shows: no scroll and no order.
    const MiniMapCursor cursor = Carried().item ? MiniMapCursor::kMove : CursorAt(x, y);
    if (cursor == MiniMapCursor::kDefault) {
        CentreOn(x, y);
        return 0;
    }
    int32_t tx, ty;
    TileAt(x, y, tx, ty);
    const int32_t cx = tx + 8, cy = ty + 8;
    // With an item on the pointer the order is skipped, but the command mode below is still reset.
    if (!Carried().item) switch (cursor) {
            case MiniMapCursor::kMove: OrderMove(m_view, cx, cy); break;
            case MiniMapCursor::kAttack:
                // Id 0 means no object at the cell, and the attack then becomes a swarm order to
                // that place. Defending has no such fallback and sends nothing.
                if (const uint16_t id = m_view->FindObjectAtCell(cx, cy))
                    OrderAttack(m_view, id);
                else
                    OrderSwarm(m_view, cx, cy);
                break;
            case MiniMapCursor::kDefend:
                if (const uint16_t id = m_view->FindObjectAtCell(cx, cy)) OrderDefend(m_view, id);
                break;
            case MiniMapCursor::kPatrol: OrderPatrol(m_view, cx, cy); break;
            case MiniMapCursor::kCast:
                // A negative entry means no spell is chosen, so no order goes out. The orders
                // count from one: entry 0 is sent as 1.
                if (CSpellBar* bar = Panels().spellBar; bar && bar->GetCastEntry() >= 0) {
                    const uint16_t id = m_view->FindObjectAtCell(cx, cy);
                    // Targeting a unit needs both the spell's flag and an object there; otherwise
                    // the cell is the target.
                    if (bar->GetCurrentTargetFlag() && id)
                        OrderCastAtUnit(m_view, id, bar->GetCastEntry() + 1);
                    else
                        OrderCastAtCell(m_view, cx, cy, bar->GetCastEntry() + 1);
                }
                break;
            case MiniMapCursor::kDefault: break;
        }
    // A chosen command serves for one click, even if no order was sent.
    m_view->commandMode = 0;
    if (Panels().commandPanel) Panels().commandPanel->OnMessage(platform::UM_COMMAND_RESET, 0, 0);
    return 0;
}

int CMiniMapPanel::OnRButtonDown(uint32_t, int32_t x, int32_t y) {
    // Scrolls whatever the command mode or carried item, and leaves both as they are.
    if (m_view && m_view->levelMap) CentreOn(x, y);
    return 0;
}

int CMiniMapPanel::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    // A drag repeats the press at every move. After the first order the mode is 0, so a continued
    // left drag over the picture gives move orders.
    if (keys & 1) return OnLButtonDown(keys, x, y);
    if (keys & 2) return OnRButtonDown(keys, x, y);
    return 0;
}

int CMiniMapPanel::OnLButtonUp(uint32_t, int32_t, int32_t) {
    // A drag ending here puts the item back where it came from.
    PutCarriedItemBack();
    return 1;
}

int CMiniMapPanel::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // The base class goes first, and the cases below see only messages for which it returned 0.
    if (const int r = CVisualObject::OnMessage(msg, wParam, lParam)) return r;
    switch (msg) {
        case 1026:
            if (ScreenFlags() == 1) {
                Update();
                UpdateCursor();
            }
            return 0;
        // The view is borrowed, not owned. Without it UM_BUILD_MINIMAP only clears the pictures.
        case 1027: m_view = reinterpret_cast<CGameView*>(wParam); return 0;
        case platform::UM_BUILD_MINIMAP: Build(); return 1;
        // Even at tick 0 the difference is then 100, above the 11 that Draw asks for, so the moved
        // frame shows at the next draw.
        case platform::UM_SCROLLED: m_lastDrawTick = -100; return 0;
        default: return 0;
    }
}
