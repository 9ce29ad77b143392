// Where the view meets the client objects, effects, message log and
// flying numbers: placing them each frame, their draw passes in the
// painter's order of the cells, their ticks and their deletion.
#include <vector>

#include "client/effects/flying_number.h"
#include "client/effects/message_log.h"
#include "client/objects/game_object.h"
#include "client/objects/level_map.h"
#include "client/objects/projectile.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/pixel_format.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "net/hl_driver.h"
#include "net/net_block.h"
#include "platform/cstring.h"
#include "resources/text_table.h"

namespace {

enum Layer { kBags = 0, kStructures = 1, kUnits = 2, kFlyingUnits = 3, kGroundUnits = 4 };

}  // namespace

void CGameView::CreateMessageLog() { messageLog = new CMessageLog(); }

void CGameView::PlaceMessageLog() {
    if (messageLog) messageLog->SetRect(ClipRect{m_rect.left, m_rect.top, m_rect.right, m_rect.bottom});
}

void CGameView::DeleteMessageLog() {
    delete messageLog;
    messageLog = nullptr;
}

void CGameView::DeleteLevelMap() {
    delete levelMap;
    levelMap = nullptr;
}

void CGameView::SetLevelMap(CLevelMap* map) {
    if (map != levelMap) delete levelMap;
    levelMap = map;
    if (map) SetMapPlanes(map->Planes());
}

void CGameView::DeleteObjects() {
    // Taken out first: a deleted object's destructor may look at the view.
    std::map<uint16_t, CGameObject*> gone;
    objects.swap(gone);
    for (auto& [id, object] : gone) {
        if (ownHero && object == static_cast<CGameObject*>(ownHero)) ownHero = nullptr;
        if (object == hoveredObject) hoveredObject = nullptr;
        delete object;
    }
    firstSelected = nullptr;
}

void CGameView::DeleteObjectsAndEffects() {
    DeleteObjects();
    std::map<uint16_t, CProjectile*> gone;
    gone.swap(effects);
    for (auto& [id, effect] : gone) delete effect;
    CFlyingNumberList::Clear(flyingNumbers);
}

void CGameView::MarkObjectsSight() {
    for (auto& [id, object] : objects) object->MarkSight();
}

void CGameView::PrepareObjects() {
    for (auto& [id, object] : objects) {
        object->UpdateScreenPos();
        object->AddToDrawLayer();
        object->EmitLight();
    }
}

void CGameView::PrepareEffects() {
    for (auto& [id, effect] : effects) {
        effect->UpdateScreenPos();
        effect->EmitLight();
    }
}

void CGameView::PrepareFlyingNumbers() {
    for (const CFlyingNumber* n : flyingNumbers) {
        if (!n->target) continue;
        const int32_t x = n->target->centrePixelX + n->offsetX;
        const int32_t y = n->target->centrePixelY + n->offsetY - n->target->altitude;
        const int32_t left = (x - 48) & ~31, right = ((x + 48) & ~31) + 32;
        WidenDirty(left, y - 48, right, y + 48);
    }
}

void CGameView::DrawObjectPasses() {
    const ViewSettings& s = g_viewSettings;
    auto at = [&](int layer, int32_t x, int32_t y) { return cellLayers[layer][CellIndex(x, y)]; };
    // Rows top to bottom, each right to left: the painter's order.
    auto visit = [&](const auto& body) {
        for (int32_t y = -4; y <= viewTilesH + 7; ++y)
            for (int32_t x = viewTilesW + 3; x >= -4; --x)
                if (x >= -3 && x < viewTilesW + 3 && y >= -3 && y < viewTilesH + 7) body(x, y);
    };
    auto light = [&](int32_t x, int32_t y) { return static_cast<int>(cellLight[CellIndex(x, y)]); };
    auto height = [&](int32_t x, int32_t y) { return cellHeight[CellHeightIndex(x, y)]; };

    if (s.shadows)
        visit([&](int32_t x, int32_t y) {
            if (CGameObject* o = at(kStructures, x, y); o && o->fogState < 2) o->DrawShadow(x, y, height(x, y));
        });
    visit([&](int32_t x, int32_t y) {
        for (int layer : {kGroundUnits, kBags})
            if (CGameObject* o = at(layer, x, y); o && o->fogState == 0) {
                if (s.shadows) o->DrawShadow(x, y, light(x, y));
                o->DrawBody(x, y, light(x, y));
            }
    });
    visit([&](int32_t x, int32_t y) {
        if (CGameObject* o = at(kStructures, x, y); o && o->fogState < 2) o->DrawBody(x, y, light(x, y));
        if (CGameObject* o = at(kUnits, x, y); o && o->fogState == 0) {
            if (s.shadows) o->DrawShadow(x, y, light(x, y));
            o->DrawBody(x, y, light(x, y));
        }
    });
    if (s.shadows)
        visit([&](int32_t x, int32_t y) {
            if (CGameObject* o = at(kFlyingUnits, x, y); o && o->fogState == 0) o->DrawShadow(x, y, height(x, y));
        });
    for (auto& [id, effect] : effects) effect->DrawBody(0, 0, 0);
    visit([&](int32_t x, int32_t y) {
        if (CGameObject* o = at(kFlyingUnits, x, y); o && o->fogState == 0) o->DrawBody(x, y, light(x, y));
    });
    visit([&](int32_t x, int32_t y) {
        if (CGameObject* o = at(kStructures, x, y); o && o->selected) o->DrawOverlay(x, y, light(x, y));
        for (int layer : {kUnits, kFlyingUnits})
            if (CGameObject* o = at(layer, x, y); o && (o->selected || (showAllHitPoints && o->fogState == 0)))
                o->DrawOverlay(x, y, light(x, y));
    });
}

void CGameView::DrawOverlays() {
    CFlyingNumberList::DrawAll(flyingNumbers);
    if (messageLog) messageLog->Draw();
}

int32_t CGameView::MessageLogLines() const { return messageLog ? messageLog->GetLineCount() : 0; }
void CGameView::TickMessageLog() {
    if (messageLog) messageLog->Tick();
}
void CGameView::ClearMessageLog() {
    if (messageLog) messageLog->Clear();
}
void CGameView::StepFlyingNumbers() { CFlyingNumberList::StepAll(flyingNumbers); }

bool CGameView::TickObjects() {
    std::vector<uint16_t> ended;
    for (auto& [id, object] : objects)
        if (object->Tick() == 0) ended.push_back(id);
    for (uint16_t id : ended) DeleteObject(id);
    return !ended.empty();
}

bool CGameView::UpdateObjectsFog() {
    bool changed = false;
    for (auto& [id, object] : objects) changed = object->UpdateFog() != 0 || changed;
    return changed;
}

void CGameView::TickEffects() {
    std::vector<uint16_t> ended;
    for (auto& [id, effect] : effects)
        if (effect->Tick() == 0) ended.push_back(id);
    for (uint16_t id : ended) {
        auto it = effects.find(id);
        if (it == effects.end()) continue;
        CProjectile* effect = it->second;
        effects.erase(it);
        delete effect;
    }
}

uint16_t CGameView::FindObjectAtCell(int32_t x, int32_t y) {
    for (auto& [id, object] : objects)
        if (object->fogState == 0 && object->tileX == x && object->tileY == y) return id;
    return 0;
}



void CGameView::ShowMessageLine(int32_t line, bool patchTable) {
    const CTextTable& table = patchTable ? g_patchText : g_mainText;
    lastMessage = table.IsLoaded() ? table.GetLine(line) : "";
    lastMessageLine = patchTable ? -line : line;
    if (messageLog && !lastMessage.empty()) messageLog->AddText(lastMessage.c_str(), g_DefaultTextColors, 2000);
}

void CGameView::DrawNetStats(const CRect& box) {
    FillRect(box.left, box.top, box.right, box.bottom, g_pixelFormat.Pack(8, 8, 8));
    if (!g_font1 || !g_patchText.IsLoaded()) return;
    const int32_t right = box.right + 30, top = box.top - 30;
    g_font1->DrawString(right - 105, top + 35, g_patchText.GetLine(74), 0, g_DefaultTextColors);
    CBufferManager* link = g_clientDriver.ActiveConnections().empty() ? nullptr : g_clientDriver.ActiveConnections()[0];
    const int counters[3] = {link ? link->QueuedBlocks() : 0, link ? link->PendingSegments() : 0,
                             static_cast<int>(g_clientDriver.PooledBlocks())};
    for (int i = 0; i < 3; ++i) {
        const std::string text =
            StringPrintf("%s %d %s", g_patchText.GetLine(75 + i), counters[i], g_patchText.GetLine(61));
        g_font1->DrawString(right - 175, top + 52 + 17 * i, text.c_str(), 0, g_DefaultTextColors);
    }
}
