// Where the view meets the client objects, effects, message log and
// flying numbers. Those classes come with the client objects; until the
// view is built with them it holds none, so each pass here has nothing to
// visit: the frame draws terrain, light and fog, and ticks age the flashes.
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/pixel_format.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "net/hl_driver.h"
#include "net/net_block.h"
#include "platform/cstring.h"
#include "resources/text_table.h"

void CGameView::CreateMessageLog() {}
void CGameView::PlaceMessageLog() {}
void CGameView::DeleteMessageLog() { messageLog = nullptr; }
void CGameView::DeleteLevelMap() { levelMap = nullptr; }
void CGameView::SetLevelMap(CLevelMap* map) { levelMap = map; }

void CGameView::DeleteObjectsAndEffects() {
    objects.clear();
    effects.clear();
}

void CGameView::MarkObjectsSight() {}
void CGameView::PrepareObjects() {}
void CGameView::PrepareEffects() {}
void CGameView::PrepareFlyingNumbers() {}
void CGameView::DrawObjectPasses() {}
void CGameView::DrawOverlays() {}
int32_t CGameView::MessageLogLines() const { return 0; }

void CGameView::ShowMessageLine(int32_t line, bool patchTable) {
    const CTextTable& table = patchTable ? g_patchText : g_mainText;
    lastMessage = table.IsLoaded() ? table.GetLine(line) : "";
    lastMessageLine = patchTable ? -line : line;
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
        const std::string text = StringPrintf("%s %d %s", g_patchText.GetLine(75 + i), counters[i], g_patchText.GetLine(61));
        g_font1->DrawString(right - 175, top + 52 + 17 * i, text.c_str(), 0, g_DefaultTextColors);
    }
}

void CGameView::TickMessageLog() {}
void CGameView::ClearMessageLog() {}
void CGameView::StepFlyingNumbers() {}
bool CGameView::TickObjects() { return false; }
bool CGameView::UpdateObjectsFog() { return false; }
void CGameView::TickEffects() {}

uint16_t CGameView::FindObjectAtCell(int32_t, int32_t) { return 0; }

// Selection and orders come with the input orders; with no objects there is
// nothing to select, so deselecting clears the summary.
void CGameView::Deselect() {
    firstSelected = nullptr;
    selectedCount = 0;
    commandFlags = 0;
}
void CGameView::RecomputeSelection() {}
void CGameView::SelectGroup(int32_t) {}
void CGameView::HandleClick(int32_t, int32_t) {}
void CGameView::SendUnitOrder(int32_t) {}

void CGameView::DeleteObjects() { objects.clear(); }
void CGameView::HandleServerMessage(NetMessage&) {}
