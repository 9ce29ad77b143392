#pragma once
// The dedicated server's pass: the game clock turns real time into server
// ticks, the due ticks run together, and the map rotation of the
// configuration's [maps] list moves to the next map once the running one's
// hours are up.
#include <cstdint>
#include <functional>

#include "platform/game_clock.h"

class GameServer;
struct ServerSettings;

// The map rotation's rule, shared by every loop that runs a server: when
// the running entry of the [maps] list has used up its hours at this turn,
// the index moves to the next entry (back to the first after the last) and
// true is returned. A list without entries never rotates.
bool AdvanceMapRotation(ServerSettings& settings, uint64_t turn);

// The rotation's step in every program that runs a server: the running map
// is unloaded and the [maps] entry at the index loaded in its place. The
// players stay connected (the server and its port are the same) and enter
// the new map. Gives the map load's result, 0 on success.
int LoadRotationEntry(GameServer& server, const ServerSettings& settings);

class DedicatedServerLoop {
public:
    // What a rotation does with the entry it moved to; gives the map load's
    // result. The default unloads the running map and loads the next.
    using RotateFn = std::function<int(size_t index)>;

    DedicatedServerLoop(GameServer& server, ServerSettings& settings,
                        int speed = platform::GameClock::kDefaultSpeed, RotateFn rotate = nullptr);

    // Runs every tick that is due by the clock; returns the milliseconds
    // until the next one. A rotation to the next map ends the pass.
    uint32_t RunPass();

    // 0 while the running map stays; otherwise the result of the last
    // rotation (0 is success too: see Rotations).
    int LastRotationResult() const { return lastRotationResult_; }
    int Rotations() const { return rotations_; }

private:
    // True when the map changed.
    bool RotateWhenDue();

    GameServer& server_;
    ServerSettings& settings_;
    RotateFn rotate_;
    platform::GameClock clock_;
    int rotations_ = 0;
    int lastRotationResult_ = 0;
};
