#include "server/server_loop.h"

#include "platform/clock.h"
#include "server/game_server.h"
#include "server/server_config.h"
#include "services/server_services.h"

DedicatedServerLoop::DedicatedServerLoop(GameServer& server, ServerSettings& settings, int32_t periodMs)
    : server_(server), settings_(settings), periodMs_(periodMs > 0 ? periodMs : kDefaultPeriodMs),
      base_(platform::TimeMs()) {}

bool DedicatedServerLoop::TickIsDue(uint32_t now) const {
    // Unsigned 32-bit, as the millisecond clock wraps.
    return static_cast<uint32_t>(base_ + static_cast<uint32_t>(periodMs_) * static_cast<uint32_t>(count_ + 1)) <= now;
}

uint32_t DedicatedServerLoop::RunPass() {
    uint32_t now = platform::TimeMs();
    while (TickIsDue(now)) {
        // The clock re-anchors at every wrap of the count: after a stall the
        // rest of the lost time is dropped.
        if (count_ == 0) base_ = now;
        count_ = (count_ + 1) % kTicksPerWindow;
        server_.FrameStep();
        if (RotateWhenDue()) break;
        now = platform::TimeMs();
    }
    const uint32_t next = base_ + static_cast<uint32_t>(periodMs_) * static_cast<uint32_t>(count_ + 1);
    now = platform::TimeMs();
    return static_cast<int32_t>(next - now) > 0 ? next - now : 0;
}

bool DedicatedServerLoop::RotateWhenDue() {
    const size_t entries = settings_.mapNames.size();
    if (entries == 0) return false;
    if (settings_.mapIndex < 0 || static_cast<size_t>(settings_.mapIndex) >= entries) settings_.mapIndex = 0;
    const uint32_t limit = static_cast<uint32_t>(settings_.mapPeriods[static_cast<size_t>(settings_.mapIndex)]);
    if (!(limit * kTicksPerPeriod < ServerFields().segment)) return false;
    settings_.mapIndex = static_cast<int32_t>((static_cast<size_t>(settings_.mapIndex) + 1) % entries);
    server_.UnloadMap();
    lastRotationResult_ = server_.LoadMap(settings_.mapNames[static_cast<size_t>(settings_.mapIndex)]);
    ++rotations_;
    return true;
}
