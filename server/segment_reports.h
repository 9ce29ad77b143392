#pragma once
// The segment messages that end every server tick, and the hello that opens
// a connection.
#include <cstdint>

class CBufferManager;
class Player;

// The id the server gives itself in the hello (-serverid).
extern int32_t g_nServerId;

// Command 100 with the value to everybody, then every connection flushed.
void SendNewSegment(uint32_t value);
// Command 100 with the current tick to one player (everybody when null);
// not flushed.
void SendNewSegmentTo(Player* player);
// Written straight into the connection, before any player is admitted on
// it: 14 with the server id, then 100 with the current tick, as one
// complete segment; then every connection is flushed.
void SendHello(CBufferManager* connection);
