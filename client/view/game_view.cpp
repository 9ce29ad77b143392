/*
 * Builds and tears down the game view, sizes its drawing buffers to the viewport and queues
 * scrolling. SetViewport derives whole-tile counts, which fix the buffer sizes and, with the map
 * size from SetMapPlanes, the furthest scroll position. Resizing drops the old buffers along with
 * any pending scroll and requests a full redraw. ScrollX and ScrollY change just the pending
 * offsets, leaving scrollX and scrollY as they were.
 */
#include "client/view/game_view.h"

#include <cstring>

#include "media/picture.h"
#include "world/item.h"
#include "world/quest.h"
#include "worldmap/cplayer.h"

CGameView* g_gameView = nullptr;
ViewSettings g_viewSettings;

CGameView::CGameView(int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CVisualObject(1, left, top, right, bottom, nullptr) {
    g_gameView = this;
    levelMap = nullptr;
    // Before the viewport: it gives the log its rectangle, and a log without
    // one keeps no line.
    CreateMessageLog();
    SetViewport();
    scrollX = scrollY = 8;
    hitRects.reserve(64);
    hitIds.reserve(64);
    blendTile = new CBmp256(32, 32);
    sightShift = 7;
    sightUnit = 128;
    BuildSightTables();
    auto* first = new CPlayer(CPlayer::CPlayerIdName(0, 15));
    first->flags |= 1;
    players.push_back(first);
    quests = new QuestList();
}

CGameView::~CGameView() {
    AbandonTransfer();
    delete blendTile;
    FreeBuffers();
    DeleteLevelMap();
    DeleteObjectsAndEffects();
    for (CPlayer* p : players) delete p;
    players.clear();
    delete quests;
    while (!heroPack.empty()) {
        delete heroPack.front();
        heroPack.erase(heroPack.begin());
    }
    for (Item*& item : heroWorn) {
        delete item;
        item = nullptr;
    }
    DeleteMessageLog();
    // A view constructed later may have taken over the pointer, which must then stay.
    if (g_gameView == this) g_gameView = nullptr;
}

void CGameView::SetViewport() {
    viewTilesW = m_rect.Width() / 32;
    viewTilesH = m_rect.Height() / 32;
    // Without a map mapWidth is 0, and a view 20 tiles wide would be clamped to scrollX -28.
    if (planes_.tiles) {
        if (scrollX + viewTilesW >= mapWidth - 8) scrollX = mapWidth - 8 - viewTilesW;
        if (scrollY + viewTilesH >= mapHeight - 8) scrollY = mapHeight - 8 - viewTilesH;
    }
    // Trims the height to whole tiles: 470 pixels give 14 rows, so 448 remain.
    m_rect.bottom = m_rect.top + viewTilesH * 32;
    // The margins match CellIndex: three columns on either side, three rows above and seven below.
    // A 20 by 15 view needs 26 * 25 = 650 cells, or 2600 bytes.
    cellBufferBytes = (viewTilesW + 6) * (viewTilesH + 10) * 4;
    cornerBufferBytes = (viewTilesW + 7) * (viewTilesH + 11) * 4;
    FreeBuffers();
    const size_t cells = static_cast<size_t>(cellBufferBytes) / 4;
    const size_t corners = static_cast<size_t>(cornerBufferBytes) / 4;
    for (auto& layer : cellLayers) layer = new CGameObject*[cells]();
    cornerFog = new int32_t[corners]();
    cornerLight = new uint8_t[corners]();
    cellLight = new uint8_t[cells]();
    cornerY = new int32_t[corners]();
    cellTop = new int32_t[cells]();
    cellBottom = new int32_t[cells]();
    cellHeight = new int32_t[static_cast<size_t>(viewTilesW + 8) * (viewTilesH + 12)]();
    fullRedraw = 1;
    pendingScrollX = pendingScrollY = 0;
    PlaceMessageLog();
}

void CGameView::FreeBuffers() {
    for (auto& layer : cellLayers) {
        delete[] layer;
        // Nulling the pointers lets SetViewport and the destructor both call this without a double
        // delete.
        layer = nullptr;
    }
    delete[] cornerFog;
    delete[] cornerLight;
    delete[] cellLight;
    delete[] cornerY;
    delete[] cellTop;
    delete[] cellBottom;
    delete[] cellHeight;
    cornerFog = nullptr;
    cornerLight = cellLight = nullptr;
    cornerY = cellTop = cellBottom = cellHeight = nullptr;
}

void CGameView::SetMapPlanes(const ViewMapPlanes& planes) {
    // Copies the pointers, not the planes, so the arrays must outlive their use here.
    planes_ = planes;
    mapWidth = planes.width;
    mapHeight = planes.height;
    fullRedraw = 1;
    fogChanged = 1;
}

// The lower bound is tested first, so on a map narrower than the view plus
// 16 tiles the upper one wins; the planes are read through the checked
// accessors, so such a scroll position shows black, never-seen tiles.
void CGameView::ScrollX(int32_t tiles) {
    pendingScrollX += tiles;
    // Limits the sum, not the step: at scrollX 10 a request of -5 leaves -2 pending, stopping at
    // 8.
    if (scrollX + pendingScrollX < MinScrollX()) pendingScrollX = MinScrollX() - scrollX;
    if (scrollX + pendingScrollX > MaxScrollX()) pendingScrollX = MaxScrollX() - scrollX;
}

void CGameView::ScrollY(int32_t tiles) {
    pendingScrollY += tiles;
    if (scrollY + pendingScrollY < MinScrollY()) pendingScrollY = MinScrollY() - scrollY;
    if (scrollY + pendingScrollY > MaxScrollY()) pendingScrollY = MaxScrollY() - scrollY;
}
