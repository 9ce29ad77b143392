// Saving and resuming a headless run.
#include <cstring>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/file.h"
#include "resources/random.h"
#include "resources/rle.h"
#include "services/server_services.h"
#include "world/player.h"
#include "world/serialize.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "world/world_run.h"
#include "worldmap/map_file.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

// ReadHeader compares this first, before the version and before any text is read, so another kind
// of file is refused as "not a saved run" and not as a bad version.
constexpr uint32_t kRunMagic = 0x4E52574Bu;  // "KWRN"
// Only this exact number is accepted. A change to the header's fields or to the world part's
// framing needs a new number, or older files would be read with their fields shifted.
constexpr uint16_t kRunVersion = 2;
// No world of the run comes near this; a larger count is damage.
constexpr uint32_t kMaxWorldBytes = 64u << 20;

// What stands between the version and the world part, in file order. The last two are generator
// states at the time of saving, while seed is the number the run began with.
struct RunHeader {
    std::string mapPath;
    uint32_t seed = 0, segment = 0, turn = 0, random = 0, aiRandom = 0;
};

// Checks magic and version, then fills h, leaving the archive at the world part's byte count. A
// CException from a read becomes a message and false; h may then be half filled, so callers use it
// only on true. error may be null.
bool ReadHeader(CArchive& ar, RunHeader& h, std::string* error) {
    const std::string file = ar.GetFile() ? ar.GetFile()->GetFilePath() : std::string("saved run");
    try {
        uint32_t magic = 0;
        uint16_t version = 0;
        ar >> magic >> version;
        if (magic != kRunMagic) {
            if (error) *error = file + ": not a saved run";
            return false;
        }
        if (version != kRunVersion) {
            if (error) *error = file + ": saved run version " + std::to_string(version) + ", expected " +
                                std::to_string(kRunVersion);
            return false;
        }
        h.mapPath = ar.ReadString();
        ar >> h.seed >> h.segment >> h.turn >> h.random >> h.aiRandom;
    } catch (const CException& e) {
        if (error) *error = file + ": header: " + e.what();
        return false;
    }
    return true;
}

}  // namespace

// The world is written to memory first because its size and packed size go ahead of it in the
// file. The run does not keep its map's path, so the caller supplies it.
void WorldRun::Save(CArchive& ar, const std::string& mapPath) const {
    CMemFile world;
    {
        // The inner archive is closed and destroyed before Detach takes the bytes from under it.
        CArchive inner(&world, CArchive::store);
        SaveWorld(inner);
        inner.Close();
    }
    std::vector<uint8_t> bytes = world.Detach();
    // Counted before padding, so Load can drop the pad byte: a world of 7 bytes stores 7 here,
    // grows to 8 and is packed as 4 words.
    const uint32_t byteCount = static_cast<uint32_t>(bytes.size());
    if (bytes.size() % 2) bytes.push_back(0);
    std::vector<uint16_t> words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    const std::vector<uint8_t> packed = PackRleWords(words.data(), words.size());

    const GameServerFields& f = ServerFields();
    ar << kRunMagic << kRunVersion;
    ar.WriteString(mapPath);
    // The order must match the reads in ReadHeader. A run without an AI writes 0 for its random
    // state to keep the layout fixed.
    ar << settings_.seed << f.segment << f.turn << GetRandomState() << (ai_ ? ai_->random.State() : 0u);
    ar << byteCount << static_cast<uint32_t>(packed.size());
    ar.Write(packed.data(), static_cast<uint32_t>(packed.size()));
}

// Reads only the header, so true says nothing about the world part. Load reads the header itself
// and needs the archive at its start again. mapPath is unchanged on failure.
bool WorldRun::ReadSavedMapPath(CArchive& ar, std::string& mapPath, std::string* error) {
    RunHeader h;
    if (!ReadHeader(ar, h, error)) return false;
    mapPath = h.mapPath;
    return true;
}

// Works in two halves: everything is read and checked into locals, then the old world is swapped
// for the new one. Each return of false comes before the first change to this run, and a new check
// must stay there too. mapFile has to be the map that ReadSavedMapPath names.
bool WorldRun::Load(CArchive& ar, const MapFile& mapFile, std::string* error) {
    const std::string file = ar.GetFile() ? ar.GetFile()->GetFilePath() : std::string("saved run");
    RunHeader h;
    if (!ReadHeader(ar, h, error)) return false;
    std::vector<uint16_t> words;
    uint32_t byteCount = 0;
    try {
        uint32_t packedCount = 0;
        ar >> byteCount >> packedCount;
        // Both counts come from the file and are checked before packed is allocated, so a damaged
        // count cannot ask for gigabytes.
        if (byteCount > kMaxWorldBytes || packedCount > 4 + kMaxWorldBytes + kMaxWorldBytes / 126 + 1) {
            if (error) *error = file + ": world part of " + std::to_string(byteCount) + " bytes is too large";
            return false;
        }
        std::vector<uint8_t> packed(packedCount);
        if (ar.Read(packed.data(), packedCount) != packedCount) {
            if (error) *error = file + ": world part cut short";
            return false;
        }
        const RleResult r = UnpackRleWords(packed.data(), packed.size(), words, (kMaxWorldBytes + 1) / 2);
        if (!r.ok) {
            if (error) *error = file + ": " + r.error;
            return false;
        }
    } catch (const CException& e) {
        if (error) *error = file + ": " + e.what();
        return false;
    }
    // Half the byte count, rounded up: 7 bytes must have unpacked to (7 + 1) / 2 = 4 words. The
    // resize below then cuts the 8 bytes back to 7.
    if (words.size() != (byteCount + 1) / 2) {
        if (error) *error = file + ": world part of " + std::to_string(2 * words.size()) + " bytes, header says " +
                            std::to_string(byteCount);
        return false;
    }
    std::vector<uint8_t> bytes(2 * words.size());
    std::memcpy(bytes.data(), words.data(), bytes.size());
    bytes.resize(byteCount);
    CMemFile world(std::move(bytes));
    world.SetFilePath(file);
    CArchive inner(&world, CArchive::load);

    WorldLoadSetup setup;
    // The map starts with no unit list, since the loaded one is not in place yet; SetUnitList
    // joins them further down. A map that was not built is deleted here and reported as null.
    setup.makeServerMap = [&mapFile]() -> ServerMap* {
        auto* map = new ServerMap(mapFile, nullptr);
        if (map->IsBuilt()) return map;
        delete map;
        return nullptr;
    };
    LoadedWorld loaded;
    if (!LoadWorld(inner, setup, loaded, error)) return false;

    // The old world goes, in the order the destructor uses.
    DestroyWorldLists();
    // Each global is cleared before its object is deleted, so none is left dangling. The AI goes
    // first because it was built on the map and the player list.
    g_serverAI = nullptr;
    ai_.reset();
    g_playerList = nullptr;
    players_.reset();
    g_serverMap = nullptr;
    map_.reset();

    // The id table is rebuilt from the loaded ids alone, so the old world's ids do not stay taken
    // and those of loaded objects are marked as in use.
    Services().ObjectIdClear();
    for (uint32_t id : loaded.ids) ObjectIdMark(id);
    map_ = std::move(loaded.map);
    g_serverMap = map_.get();
    players_ = std::move(loaded.players);
    g_playerList = players_.get();
    ai_ = std::move(loaded.ai);
    // A save without an AI gets a fresh one, which needs the map and players set just above.
    // Either way its generator continues from the header's state.
    if (!ai_) ai_ = std::make_unique<ServerAI>(map_.get(), players_.get());
    ai_->safeMode = 1;
    ai_->random.Seed(h.aiRandom);
    g_serverAI = ai_.get();
    // From here the raw globals own the lists, and DestroyWorldLists deletes them.
    g_unitList = loaded.units ? loaded.units.release() : new UnitList;
    map_->SetUnitList(g_unitList);
    g_transientUnitList = loaded.transient ? loaded.transient.release() : new TokenList;
    g_world.deadUnits = loaded.deadUnits.release();
    g_world.buildings = loaded.buildings.release();
    g_world.effects = loaded.effects.release();
    g_world.sacks = loaded.sacks.release();
    g_world.CreateMapLists();
    // The world's caster list is a member and not a pointer, so its tokens are moved one by one,
    // each leaving the loaded list before it joins the other.
    while (Token* t = loaded.virtualCasters.GetFirst()) {
        loaded.virtualCasters.Remove(t);
        g_world.virtualCasters.Add(t);
    }
    GameServerFields& f = ServerFields();
    f.segment = h.segment;
    f.turn = h.turn;
    f.mapRunning = loaded.mapRunning;
    settings_.seed = h.seed;
    // The saved state, not the seed, so the sequence goes on where it stopped. It is set this late
    // so that numbers drawn while loading cannot shift it.
    SeedRandomWith(h.random);
    // IsReady looks only at this string, so a run whose constructor failed becomes usable after a
    // good load.
    error_.clear();
    return true;
}
