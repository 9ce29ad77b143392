// The server's save file: writing it whole under a temporary name, reading
// it into a fresh world that replaces the running one only when all of it
// was sound.
#include "server/save_game.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "platform/archive.h"
#include "platform/bytes.h"
#include "platform/crc32.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/random.h"
#include "resources/rle.h"
#include "server/game_server.h"
#include "server/requests.h"
#include "services/server_services.h"
#include "world/inn.h"
#include "world/player.h"
#include "world/serialize.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/map_file.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

using namespace savefile;

// The saved words by their index in the block; word 1 is the map's own.
constexpr int kSavedWordOrder[] = {0, 2, 3, 4, 5, 6, 7, 8, 11, 10, 9};

uint32_t Le32(const uint8_t* p) { return platform::LoadLE32(p); }

std::string HexWord(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
}

// Always returns false, so a check can set the text and leave in one return statement; error may
// be null.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The map file the save names: with a campaign number in "Scenario\", else
// as the loader found it (as given, then there).
// Set while CheckSavedGame reads: Serialize stops before the swap.
bool g_checkOnly = false;
// What saves are built in, kept from one save to the next: the image of a
// large mission is most of a megabyte, and fresh pages for it and its packed
// file cost more than the writing.
struct SaveRoom {
    std::vector<uint8_t> image;
    // A raw array, so growing it does not clear bytes that packing overwrites anyway.
    std::unique_ptr<uint8_t[]> file;
    size_t fileBytes = 0;
};
thread_local SaveRoom t_saveRoom;

std::unique_ptr<MapFile> OpenSavedMap(const std::string& mapName, int32_t mapNumber) {
    if (mapNumber != 0) return std::make_unique<MapFile>(("Scenario\\" + mapName).c_str());
    auto map = std::make_unique<MapFile>(mapName.c_str());
    if (map->HasLoaded()) return map;
    return std::make_unique<MapFile>(("Scenario\\" + mapName).c_str());
}

}  // namespace

namespace savefile {

bool ReadSaveImage(const std::vector<uint8_t>& file, const std::string& name, SaveFileInfo& info,
                   std::vector<uint8_t>& image, std::string* error, std::string* messageOut) {
    info = SaveFileInfo{};
    info.fileBytes = file.size();
    // The magic is judged before the full header is required, so a 10-byte file of another kind is
    // reported as not a save file rather than as cut short.
    if (file.size() < 4) return Fail(error, name + ": cut short before the magic");
    info.magic = Le32(file.data());
    if (info.magic != kMagic) {
        if (messageOut) *messageOut = "Invalid save file.";
        return Fail(error, name + ": not a save file (magic " + HexWord(info.magic) + ")");
    }
    if (file.size() < kHeaderBytes) return Fail(error, name + ": header cut short");
    info.serverPartLength = Le32(file.data() + 4);
    info.version = Le32(file.data() + 8);
    info.packedBytes = Le32(file.data() + 12);
    // Only older versions are refused, in signed order: 0x0BAD0001 is outdated, 0x0BAD0003 passes.
    if (static_cast<int32_t>(info.version) < static_cast<int32_t>(kVersion)) {
        if (messageOut) *messageOut = "Outdated save file.";
        return Fail(error, name + ": outdated version " + HexWord(info.version));
    }
    // The header check above keeps this subtraction from wrapping below zero.
    if (info.packedBytes > file.size() - kHeaderBytes)
        return Fail(error, name + ": packed body of " + std::to_string(info.packedBytes) + " bytes, only " +
                               std::to_string(file.size() - kHeaderBytes) + " in the file");
    const size_t end = kHeaderBytes + info.packedBytes;
    info.multiplayerBlock = file.size() - end >= kMultiplayerBlockBytes &&
                            std::memcmp(file.data() + end, kMultiplayerText, std::strlen(kMultiplayerText)) == 0;

    std::vector<uint16_t> words;
    const RleResult r = UnpackRleWords(file.data() + kHeaderBytes, info.packedBytes, words, kMaxImageBytes / 2);
    if (!r.ok) return Fail(error, name + ": packed body: " + r.error);
    image.resize(2 * words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        image[2 * i] = static_cast<uint8_t>(words[i]);
        image[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    info.imageBytes = static_cast<uint32_t>(image.size());
    // The check value ends the image, or the byte before the padding.
    auto checks = [&image](size_t length) {
        // The length test must come first: with fewer than 4 bytes, length - 4 would wrap.
        return length >= kTrailerBytes && platform::Crc32(image.data(), length - 4) == Le32(image.data() + length - 4);
    };
    size_t length = image.size();
    if (!checks(length)) {
        // An odd image gets one padding byte that holds the low byte of the padded length. For
        // 1001 bytes the writer adds 0xEA (1002 & 0xFF); here the check over 1002 bytes fails, the
        // last byte matches and the check over 1001 succeeds. The test for 0 protects
        // image.back().
        if (length == 0 || image.back() != static_cast<uint8_t>(length & 0xFF) || !checks(length - 1))
            return Fail(error, name + ": check value does not match: the file is damaged");
        --length;
        info.padded = true;
    }
    info.randomState = Le32(image.data() + length - 12);
    info.aiRandomState = Le32(image.data() + length - 8);
    info.checkValue = Le32(image.data() + length - 4);
    // The random states stay: the image's reader takes them.
    image.resize(length - 4);
    // Nine bytes are the tick, the cycle and the name's length byte. A length of 0xFF, or one
    // running past the image, leaves mapName empty without failing the read.
    if (image.size() >= 9) {
        info.tick = Le32(image.data());
        info.cycle = Le32(image.data() + 4);
        const size_t n = image[8];
        if (n < 0xFF && 9 + n <= image.size()) info.mapName.assign(reinterpret_cast<const char*>(image.data() + 9), n);
    }
    return true;
}

}  // namespace savefile

// ---------------------------------------------------------------- GameServer

uint32_t WordChecksum(const std::vector<uint8_t>& file) {
    // Adds the file up as little-endian 32-bit words, wrapping on overflow; one to three bytes
    // left over count as a word filled up with zeros. The bytes 01 00 00 00 02 03 give 1 + 0x0302
    // = 0x0303.
    uint32_t sum = 0;
    const size_t whole = file.size() / 4 * 4;
    for (size_t i = 0; i < whole; i += 4) sum += Le32(file.data() + i);
    uint32_t last = 0;
    for (size_t i = whole; i < file.size(); ++i) last |= uint32_t{file[i]} << (8 * (i - whole));
    return sum + last;
}

// A file that cannot be read gives 0, the same as an empty one; the CException does not reach the
// caller.
uint32_t GameServer::FileChecksum(const std::string& path) {
    try {
        return WordChecksum(platform::ReadWholeFile(platform::ResolvePath(path)));
    } catch (const CException&) {
        return 0;
    }
}

// One body serves both directions, so the reads must follow the writes item by item: segment,
// turn, map name, saved words, map number, difficulty, world, debug block, two random states. A
// change in one half needs the same change in the other. The check value is not handled here:
// BuildSaveFile appends it and ReadSaveImage strips it.
void GameServer::Serialize(CArchive& ar) {
    GameServerFields& f = ServerFields();
    if (ar.IsStoring()) {
        ar << f.segment << f.turn;
        ar.WriteString(mapName);
        for (int i : kSavedWordOrder) ar << savedWords[i];
        ar << mapNumber << difficulty;
        SaveWorld(ar);
        // The tracing switches are the block's first two words.
        debugBlock.resize(kDebugBlockBytes, 0);
        platform::StoreLE32(debugBlock.data(), static_cast<uint32_t>(f.turnTracing));
        platform::StoreLE32(debugBlock.data() + 4, static_cast<uint32_t>(f.scriptTracing));
        ar.Write(debugBlock.data(), kDebugBlockBytes);
        // Without an AI a 0 keeps its place, as the trailer has a fixed length.
        ar << GetRandomState() << (g_serverAI ? g_serverAI->random.State() : 0u);
        return;
    }

    // Everything is read into fresh objects and locals first; the running
    // game changes only after the last byte was read and found sound.
    uint32_t tick = 0, cycle = 0;
    ar >> tick >> cycle;
    const std::string name = ar.ReadString();
    int32_t words[kSavedWords] = {};
    for (int i : kSavedWordOrder) ar >> words[i];
    int32_t number = 0, level = 0;
    ar >> number >> level;

    std::unique_ptr<MapFile> mapFile;
    WorldLoadSetup setup;
    // mapFile is kept outside the lambda because the script and the map's settings are read from
    // it again after the swap.
    setup.makeServerMap = [&]() -> ServerMap* {
        mapFile = OpenSavedMap(name, number);
        if (!mapFile->HasLoaded()) return nullptr;
        auto* map = new ServerMap(*mapFile, nullptr);
        if (map->IsBuilt()) return map;
        delete map;
        return nullptr;
    };
    LoadedWorld loaded;
    std::string error;
    if (!LoadWorld(ar, setup, loaded, &error)) {
        // Set before the throw so that LoadGameFromBytes keeps this text instead of the
        // exception's own.
        lastLoadError = error;
        throw CArchiveException(CArchiveException::generic, {}, error);
    }
    std::vector<uint8_t> debug(kDebugBlockBytes, 0);
    uint32_t random = 0, aiRandom = 0;
    if (ar.Read(debug.data(), kDebugBlockBytes) != kDebugBlockBytes)
        throw CArchiveException(CArchiveException::endOfFile, {}, "debug block cut short");
    ar >> random >> aiRandom;
    // A check ends here; what was read is freed with the locals.
    if (g_checkOnly) return;

    // The running world goes, players first: they leave a map and an AI
    // that still exist. Quests are not saved: those of the running world
    // name its units and inns.
    ForgetAllQuests();
    // The old game cannot be brought back from here on, so whatever may still reject the file
    // belongs above. Each global is cleared right after its delete, leaving no stale pointer for
    // the deletions that follow.
    delete g_playerList;
    g_playerList = nullptr;
    DestroyWorldLists();
    delete g_serverAI;
    g_serverAI = nullptr;
    delete g_serverMap;
    g_serverMap = nullptr;
    mapLoader.Reset();

    // The ids of the old world are dropped and the loaded ones marked as taken, so that new
    // objects do not get an id a loaded one holds.
    Services().ObjectIdClear();
    for (uint32_t id : loaded.ids) ObjectIdMark(id);
    g_playerList = loaded.players.release();
    g_unitList = loaded.units ? loaded.units.release() : new UnitList;
    g_transientUnitList = loaded.transient ? loaded.transient.release() : new TokenList;
    g_world.deadUnits = loaded.deadUnits.release();
    g_world.buildings = loaded.buildings.release();
    g_world.effects = loaded.effects.release();
    g_world.sacks = loaded.sacks.release();
    // virtualCasters is a list held by value, so its tokens move over one at a time, each leaving
    // the old list before it joins the new one.
    while (Token* t = loaded.virtualCasters.GetFirst()) {
        loaded.virtualCasters.Remove(t);
        g_world.virtualCasters.Add(t);
    }
    f.segment = tick;
    f.turn = cycle;
    mapName = name;
    f.mapName = name;
    // Word 1 is not in the order, so this loop leaves it as it was.
    for (int i : kSavedWordOrder) savedWords[i] = words[i];
    mapNumber = number;
    mapLoader.mapNumber = number;
    // A level outside 1 to 3 leaves the current difficulty standing and does not fail the load.
    if (level >= 1 && level <= 3) {
        difficulty = level;
        f.difficulty = level;
    }
    debugBlock = std::move(debug);
    f.turnTracing = static_cast<int32_t>(Le32(debugBlock.data()));
    f.scriptTracing = static_cast<int32_t>(Le32(debugBlock.data() + 4));
    SeedRandomWith(random);

    mapLoaded = loaded.mapRunning ? 1 : 0;
    f.mapRunning = loaded.mapRunning;
    // A save made with no map running ends here; the AI random state it carries is not used.
    if (!loaded.mapRunning) return;
    g_world.CreateMapLists();
    g_serverMap = loaded.map.release();
    // The scanner too: it wakes the groups that players see.
    g_serverMap->SetUnitList(g_unitList);
    g_serverAI = loaded.ai.release();
    g_serverAI->random.Seed(aiRandom);
    ApplyScenarioVariables();
    // What the map sets rather than the save: the switches and the script,
    // read again without the groups' first orders.
    SetMultiplayer(mapFile->playerSlots > 1 ? 1 : 0);
    // Depends on multiplayer, so it has to follow SetMultiplayer.
    f.singlePlayerShop = !multiplayer;
    mapTitle = mapFile->name.IsEmpty() ? name : mapFile->name.str();
    mapLoader.LoadScript(*mapFile, 0);
    mapLoader.RebuildInnListeners();
    mapLoader.RestoreEliminationWatches(*mapFile);
    mapLoader.InstallSackScatterer();
}

// The order matters: empty groups go first, then the image is serialized, sealed with its check
// value, padded and packed, and the header is filled in last because it needs the packed size. The
// result points into t_saveRoom, so the caller must use it before the same thread builds another
// save.
std::span<const uint8_t> GameServer::BuildSaveFile(const std::string& path) {
    ServerLogString("Saving to: " + path);
    if (g_playerList)
        for (Player* p : g_playerList->Players()) {
            if (p->isComputer || !p->groups) continue;
            // A copy, since DeleteGroup changes the player's own groups during the loop.
            const std::vector<UnitGroup*> groups = p->groups->Groups();
            for (UnitGroup* g : groups)
                if (g->units.GetCount() == 0) p->groups->DeleteGroup(g);
        }

    SaveRoom& room = t_saveRoom;
    // clear() keeps the allocated memory, which travels through CMemFile and comes back by
    // Detach().
    room.image.clear();
    CMemFile memory(std::move(room.image));
    {
        CArchive ar(&memory, CArchive::store);
        Serialize(ar);
        // Closing flushes the archive, so it has to come before Detach().
        ar.Close();
    }
    std::vector<uint8_t>& image = room.image = memory.Detach();
    PutLe32(image, platform::Crc32(image.data(), image.size()));
    if (image.size() % 2) image.push_back(static_cast<uint8_t>((image.size() + 1) & 0xFF));
    const size_t words = image.size() / 2;

    // Room for the worst case, since PackRleWordsInto is given no limit to check against.
    const size_t most = kHeaderBytes + PackedRleWordsRoom(words) + kMultiplayerBlockBytes;
    if (room.fileBytes < most) {
        // The old buffer is freed before the new one is allocated, so the two do not exist
        // together. A need of 800,000 bytes allocates 900,000.
        room.file.reset();
        room.fileBytes = most + most / 8;  // a mission grows from save to save
        room.file.reset(new uint8_t[room.fileBytes]);
    }
    uint8_t* file = room.file.get();
    const size_t packed = PackRleWordsInto(image.data(), words, file + kHeaderBytes);
    platform::StoreLE32(file, kMagic);
    platform::StoreLE32(file + 4, static_cast<uint32_t>(kHeaderBytes + packed));
    platform::StoreLE32(file + 8, kVersion);
    platform::StoreLE32(file + 12, static_cast<uint32_t>(packed));
    size_t size = kHeaderBytes + packed;
    if (multiplayer) {
        std::memset(file + size, 0, kMultiplayerBlockBytes);
        std::memcpy(file + size, kMultiplayerText, std::strlen(kMultiplayerText));
        size += kMultiplayerBlockBytes;
    }
    return {file, size};
}

int GameServer::SaveGame(const std::string& path) {
    std::string error;
    if (!WriteFileReplacing(path, BuildSaveFile(path), &error)) {
        ServerLogString(error);
        return 1;
    }
    return 0;
}

int GameServer::WriteSaveGamePart(const std::string& path) {
    const std::span<const uint8_t> file = BuildSaveFile(path);
    try {
        // Writes straight to path instead of going through WriteFileReplacing as SaveGame does.
        platform::WriteWholeFile(path, file.data(), file.size());
    } catch (const CException& e) {
        ServerLogString(path + ": cannot be written (" + e.what() + ")");
        return 1;
    }
    return 0;
}

int GameServer::LoadGame(const std::string& path) {
    ServerLogString("Loading from: " + path);
    lastLoadError.clear();
    std::vector<uint8_t> file;
    try {
        file = platform::ReadWholeFile(platform::ResolvePath(path));
    } catch (const CException& e) {
        lastLoadError = path + ": cannot be opened (" + e.what() + ")";
        return 1;
    }
    return LoadGameFromBytes(file, path);
}

namespace savefile {

int CheckSavedGame(GameServer& server, const std::vector<uint8_t>& file, const std::string& name) {
    struct Reset {
        // Runs on every way out, exceptions included. With the flag left set, a later real load
        // would stop before the swap and still return 0.
        ~Reset() { g_checkOnly = false; }
    } reset;
    g_checkOnly = true;
    return server.LoadGameFromBytes(file, name);
}

}  // namespace savefile

// The running world stays as it is until the image has passed its check and Serialize has read it
// to the end; a failure before that returns 1 with the reason in lastLoadError.
int GameServer::LoadGameFromBytes(const std::vector<uint8_t>& file, const std::string& path) {
    lastLoadError.clear();
    SaveFileInfo info;
    std::vector<uint8_t> image;
    std::string message;
    if (!ReadSaveImage(file, path, info, image, &lastLoadError, &message)) {
        if (!message.empty()) ServerLogString(message);
        ServerLogString(lastLoadError);
        return 1;
    }
    CMemFile memory(std::move(image));
    memory.SetFilePath(path);
    try {
        CArchive ar(&memory, CArchive::load);
        Serialize(ar);
    } catch (const CException& e) {
        // A text set by Serialize is kept. Otherwise the exception's text is used, with the path
        // put in front unless it already begins with it; rfind from position 0 tests only the
        // start.
        if (lastLoadError.empty()) {
            lastLoadError = e.what();
            if (lastLoadError.rfind(path, 0) != 0) lastLoadError = path + ": " + lastLoadError;
        }
        ServerLogString(lastLoadError);
        return 1;
    }
    return 0;
}
