/*
 * Runs a dedicated server from the game clock. RunPass steps the server for the due ticks, and
 * after each step RotateWhenDue asks AdvanceMapRotation whether the map's time is up; if so, the
 * rotate function loads the entry that settings.mapIndex now names.
 */
#include "server/server_loop.h"

#include <string>

#include "server/game_server.h"
#include "server/server_config.h"
#include "services/server_services.h"

DedicatedServerLoop::DedicatedServerLoop(GameServer& server, ServerSettings& settings, int speed, RotateFn rotate)
    : server_(server), settings_(settings), rotate_(std::move(rotate)) {
    // The index argument is ignored because AdvanceMapRotation has already stored it in the
    // settings.
    if (!rotate_) rotate_ = [this](size_t) { return LoadRotationEntry(server_, settings_); };
    clock_.SetSpeed(speed, platform::TimeMs64());
}

uint32_t DedicatedServerLoop::RunPass() {
    clock_.RunDueTicks(platform::TimeMs64(), [this] {
        server_.FrameStep();
        return !RotateWhenDue();
    });
    const uint64_t next = clock_.NextTickAt();
    // Read afresh, since the ticks took time; an overdue tick gives 0 instead of an unsigned wrap.
    const uint64_t now = platform::TimeMs64();
    return next > now ? static_cast<uint32_t>(next - now) : 0;
}

bool AdvanceMapRotation(ServerSettings& settings, uint64_t turn) {
    const size_t entries = settings.mapNames.size();
    if (entries == 0) return false;
    if (settings.mapIndex < 0 || static_cast<size_t>(settings.mapIndex) >= entries) settings.mapIndex = 0;
    const size_t index = static_cast<size_t>(settings.mapIndex);
    const int32_t limit = index < settings.mapPeriods.size() ? settings.mapPeriods[index] : platform::kNoMapLimit;
    if (!platform::MapLimitReached(limit, turn)) return false;
    // With three entries, 2 is followed by 0; a single entry follows itself and is loaded anew.
    settings.mapIndex = static_cast<int32_t>((index + 1) % entries);
    return true;
}

int LoadRotationEntry(GameServer& server, const ServerSettings& settings) {
    const size_t index = static_cast<size_t>(settings.mapIndex);
    // Checked before unloading, so a bad index leaves the running map in place.
    if (index >= settings.mapNames.size()) return 3;
    server.UnloadMap();
    return server.LoadMap(settings.mapNames[index]);
}

bool DedicatedServerLoop::RotateWhenDue() {
    if (!AdvanceMapRotation(settings_, ServerFields().segment)) return false;
    lastRotationResult_ = rotate_(static_cast<size_t>(settings_.mapIndex));
    ++rotations_;
    return true;
}
