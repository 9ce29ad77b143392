#pragma once
// The server part of a saved game: a 16-byte header (magic, the length of
// the server part, version, packed size), the archive image packed as words,
// and in multiplayer a 256-byte text block that the length leaves out. The
// image holds the server's values, the world part and the debug block; after
// it come both random generators' states and a CRC-32 of all bytes before
// it, so a resumed game goes on as the saved one would have and damage is
// found before anything is read.
//
// GameServer::SaveGame, LoadGame, Serialize and FileChecksum are defined in
// server/save_game.cpp.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/fs.h"

class GameServer;

namespace savefile {

constexpr uint32_t kMagic = 0x26677342u;  // "Bsg&"
constexpr uint32_t kVersion = 0x0BAD0002u;
constexpr size_t kHeaderBytes = 16;
constexpr size_t kMultiplayerBlockBytes = 256;
constexpr const char* kMultiplayerText = "Server Multiplayer save file.";
// The random states and the check value after the debug block.
constexpr size_t kTrailerBytes = 12;
// No world comes near this; a larger image is damage.
constexpr uint32_t kMaxImageBytes = 64u << 20;

// What a save file says of itself, as far as it can be read without a
// server: kdata's "save info" and the first checks of a load.
struct SaveFileInfo {
    uint32_t magic = 0;
    uint32_t serverPartLength = 0;
    uint32_t version = 0;
    uint32_t packedBytes = 0;
    uint64_t fileBytes = 0;
    uint32_t imageBytes = 0;  // the unpacked image, padding included
    bool padded = false;      // one byte after the check value
    bool multiplayerBlock = false;
    uint32_t randomState = 0;
    uint32_t aiRandomState = 0;
    uint32_t checkValue = 0;
    // Read from the image's start.
    uint32_t tick = 0, cycle = 0;
    std::string mapName;
};

// Checks the header, the sizes and the check value of a whole file and
// unpacks its image (the random states included, not the check value
// and padding) into image. False
// with error naming the file and the fault; messageOut then holds the
// server's own log line for the two faults it names ("Invalid save file.",
// "Outdated save file."), else stays empty.
// The saves are written as every file that must survive a crash is.
using platform::WriteFileReplacing;

bool ReadSaveImage(const std::vector<uint8_t>& file, const std::string& name, SaveFileInfo& info,
                   std::vector<uint8_t>& image, std::string* error, std::string* messageOut = nullptr);

// The reading of GameServer::LoadGameFromBytes without putting anything in
// play: 0 when the whole server part reads (its map included), 1 with the
// server's lastLoadError. The shell asks before it tears a game down.
int CheckSavedGame(GameServer& server, const std::vector<uint8_t>& file, const std::string& name);

}  // namespace savefile
