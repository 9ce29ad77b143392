#pragma once
// The dedicated server's game clock: real time turned into server ticks at
// a fixed period, the due ticks run together, and the map rotation of the
// configuration's [maps] list.
#include <cstdint>

class GameServer;
struct ServerSettings;

class DedicatedServerLoop {
public:
    // 16 ticks a second, the default game speed.
    static constexpr int32_t kDefaultPeriodMs = 62;
    static constexpr int kTicksPerWindow = 16;
    static constexpr uint32_t kTicksPerPeriod = 57600;

    DedicatedServerLoop(GameServer& server, ServerSettings& settings, int32_t periodMs = kDefaultPeriodMs);

    // Runs every tick that is due by the clock; returns the milliseconds
    // until the next one. A rotation to the next map ends the pass.
    uint32_t RunPass();

    // 0 while the running map stays; otherwise the map load's result of the
    // last rotation (0 is success too: see Rotations).
    int LastRotationResult() const { return lastRotationResult_; }
    int Rotations() const { return rotations_; }

private:
    bool TickIsDue(uint32_t now) const;
    // True when the map changed.
    bool RotateWhenDue();

    GameServer& server_;
    ServerSettings& settings_;
    int32_t periodMs_;
    uint32_t base_;
    int count_ = 0;
    int rotations_ = 0;
    int lastRotationResult_ = 0;
};
