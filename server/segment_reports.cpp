/*
 * Tells clients the server's id and current segment number through one shared message,
 * g_segmentMessage, which each sender fills with command, value and target before handing it to
 * the server driver. A target of 0 names no single player. SendNewSegment and SendHello flush at
 * once, while SendNewSegmentTo leaves the flush to its caller.
 */
#include "server/segment_reports.h"

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "services/server_services.h"
#include "world/player.h"

int32_t g_nServerId = 0;

void SendNewSegment(uint32_t value) {
    g_segmentMessage.command = GM_ReportNewSegment;
    g_segmentMessage.value = value;
    g_segmentMessage.target = 0;
    g_serverDriver.Send(g_segmentMessage);
    g_serverDriver.FlushAll();
}

void SendNewSegmentTo(Player* player) {
    g_segmentMessage.command = GM_ReportNewSegment;
    g_segmentMessage.value = ServerFields().segment;
    g_segmentMessage.target = player ? static_cast<uint16_t>(player->id) : 0;
    g_serverDriver.Send(g_segmentMessage);
}

void SendHello(CBufferManager* connection) {
    if (!connection) return;
    g_segmentMessage.target = 0;
    g_segmentMessage.command = GM_Hello;
    g_segmentMessage.value = static_cast<uint32_t>(g_nServerId);
    g_serverDriver.SendTo(connection, g_segmentMessage);
    // The target of 0 set above still holds for this second message.
    g_segmentMessage.command = GM_ReportNewSegment;
    g_segmentMessage.value = ServerFields().segment;
    g_serverDriver.SendTo(connection, g_segmentMessage);
    g_serverDriver.FlushAll();
}
