// kestra-worldrun: builds a world on a map with a few hostile sides, gives
// each side's groups one order (move and fight toward the other camps), then
// lets the AI play them headless and prints a digest after every turn.
// The same seed gives the same lines, so a run can be replayed and two
// builds compared.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/static_data.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "tools/kit/output.h"
#include "world/combat.h"
#include "tools/worldrun/save_options.h"
#include "world/world_run.h"
#include "worldmap/map_file.h"
#include "worldmap/map_world_run.h"

namespace {

// Carries a finished message for the user. It does not derive from std::exception, so handlers for
// the standard types let it pass and main needs a separate catch for it.
struct Failure {
    std::string what;
};

int Usage() {
    std::fprintf(stdout,
                 "usage: kestra-worldrun [--seed S] [--turns N] [--sides 2-4] [--units PER_SIDE]\n"
                 "                       [--casters PERCENT] [--map MAP.json|MAP.alm] [--data DIR_WITH_DATA.BIN]\n"
                 "                       [--save-at SEGMENT FILE] [--load FILE]\n"
                 "  Without --map generated sides fight on the large demo map, each side's groups\n"
                 "  ordered to move and fight toward the other camps; with --map the map's own\n"
                 "  world (its players, units, buildings and script) is loaded and played, and\n"
                 "  --sides, --units and --casters do not apply. Without --data the rule set is\n"
                 "  built from data/tables. --casters is the share of mages among the recruits (20\n"
                 "  when not given). --save-at writes the world to FILE when the run reaches that\n"
                 "  segment (after the start, within --turns) and the run goes on; --load resumes\n"
                 "  a written run on the map it names. Neither goes with --map.\n");
    return 0;
}

// Base 0 lets strtol choose the radix from the prefix: "16" and "0x10" both give 16, while "010"
// gives 8. Empty text and trailing characters are refused, so "12x" fails although strtol reads 12
// from it. The bounds are inclusive.
long ParseNumber(const std::string& option, const char* text, long low, long high) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (!*text || *end || v < low || v > high)
        throw Failure{option + ": expected a number from " + std::to_string(low) + " to " + std::to_string(high) +
                      ", got \"" + text + "\""};
    return v;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Turns either kind of map into bytes in memory, so a .json source and a binary map go through the
// same MapFile parser. The suffix test is case sensitive: "A.JSON" is read as a binary map.
// Unreadable files and bad sources both leave as Failure.
std::unique_ptr<MapFile> LoadMap(const std::string& path) {
    std::vector<uint8_t> bytes;
    try {
        bytes = EndsWith(path, ".json") ? kit::BuildMapFile(kit::ReadMapSource(path)) : platform::ReadWholeFile(path);
    } catch (const std::invalid_argument& e) {
        throw Failure{e.what()};
    } catch (const CException&) {
        throw Failure{path + ": cannot be read"};
    }
    CMemFile f(std::move(bytes));
    auto map = std::make_unique<MapFile>(f, std::filesystem::path(path).filename().string());
    if (!map->HasLoaded()) throw Failure{path + ": not a usable map: " + map->GetError()};
    return map;
}

// The map's own world as the map loader builds it, played turn by turn.
int RunMapWorld(MapFile& map, const std::string& path, uint32_t seed, int turns) {
    // The run is built on the caller's map and receives only the file name, while messages keep
    // the full path. With zero turns the seed line is still printed and no turn is played.
    MapWorldRun run(map, std::filesystem::path(path).filename().string(), seed);
    if (!run.IsReady()) throw Failure{path + ": " + run.GetError()};
    std::printf("seed %u, the map's own world, %d units\n", seed, run.CountUnits());
    for (int t = 1; t <= turns; ++t) {
        run.RunTurn();
        std::printf("turn %d digest %016llx living %d\n", t, static_cast<unsigned long long>(run.Digest()),
                    run.CountLiving());
    }
    return 0;
}

// A scratch directory that goes with the run.
class ScratchDir {
public:
    // mkdtemp replaces the six X characters in place, which is why it gets the string's own
    // buffer. The stored path ends in a slash so that callers can append a file name directly.
    ScratchDir() {
        std::string t = platform::TempDirectory() + "kestra-worldrun-XXXXXX";
        if (!::mkdtemp(t.data())) throw Failure{t + ": cannot create a scratch directory"};
        path_ = t + "/";
    }
    // The error_code overload reports a failed removal through ec instead of throwing, which
    // matters because this destructor also runs while a Failure is unwinding the stack.
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Both routes end in LoadBinary: a given directory is read directly, while the source tables are
// first built into a Data.bin and read back. The built-in rules thus pass through the same loader
// as supplied ones.
void LoadRules(const std::string& dataDir) {
    g_staticData.Clear();
    if (!dataDir.empty()) {
        const std::string dir = EndsWith(dataDir, "/") ? dataDir : dataDir + "/";
        if (g_staticData.LoadBinary(dir) != 0) throw Failure{g_staticData.LoadFailure().what()};
        return;
    }
    const std::string tables = std::string(KESTRA_SOURCE_DIR) + "/data/tables";
    // Must stay alive until LoadBinary below has read Data.bin; the directory is removed when this
    // function returns or throws.
    ScratchDir scratch;
    try {
        const kit::DataTables rules = kit::BuildRuleSet(tables, scratch.Path());
        kit::WriteOutputFile(scratch.Path() + "Data.bin", kit::BuildDataBin(rules));
    } catch (const std::exception& e) {
        throw Failure{tables + ": " + e.what()};
    }
    if (g_staticData.LoadBinary(scratch.Path()) != 0)
        throw Failure{tables + ": the rule set does not load back: " + g_staticData.LoadFailure().what()};
}

// Parses all options before checking combinations, then loads the rules, then the map, then plays.
// Success and help return 0; each refusal leaves as an exception that main turns into status 1.
int Run(int argc, char** argv) {
    WorldRunSettings settings;
    settings.casterPercent = 20;
    settings.groupOrders = true;
    int turns = 20;
    std::string mapPath = std::string(KESTRA_SOURCE_DIR) + "/data/maps/demo_large.json";
    std::string dataDir;
    SaveOptions saves;
    bool mapGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "-h" || option == "--help") return Usage();
        try {
            // Asked before the general value check because --save-at takes two values. It moves i
            // past what it used, so the loop can go straight to the next option.
            if (ParseSaveOption(option, i, argc, argv, saves)) continue;
        } catch (const std::runtime_error& e) {
            throw Failure{e.what()};
        }
        // The options handled from here on take exactly one value. An unknown word at the end of
        // the line is therefore caught here, and one followed by another argument reaches the last
        // branch below.
        if (i + 1 >= argc) throw Failure{option + ": needs a value (or is unknown)"};
        const char* value = argv[++i];
        if (option == "--seed")
            settings.seed = static_cast<uint32_t>(ParseNumber(option, value, 0, 0xFFFFFFFFL));
        else if (option == "--turns")
            turns = static_cast<int>(ParseNumber(option, value, 0, 1000000));
        else if (option == "--sides")
            settings.sides = static_cast<int>(ParseNumber(option, value, 2, 4));
        else if (option == "--units")
            settings.unitsPerSide = static_cast<int>(ParseNumber(option, value, 0, 2000));
        else if (option == "--casters")
            settings.casterPercent = static_cast<int>(ParseNumber(option, value, 0, 100));
        else if (option == "--map") {
            mapPath = value;
            // mapPath already holds the demo map, so the path alone cannot tell whether --map was
            // given.
            mapGiven = true;
        }
        else if (option == "--data")
            dataDir = value;
        else
            throw Failure{option + ": unknown option"};
    }

    // The runner saves only the worlds it generates; a map's own world has a
    // script and a loader's state that its file does not hold.
    if (mapGiven && !saves.loadPath.empty()) throw Failure{"--load: not with --map (the saved run names its map)"};
    // saveAt stays -1 until --save-at is parsed, so a request for segment 0 counts as given too.
    if (mapGiven && saves.saveAt >= 0) throw Failure{"--save-at: not with --map (a map's own world is not saved here)"};
    BuildExperienceTable();
    LoadRules(dataDir);
    // The map has to be known before a WorldRun can be built, so the path is read from the saved
    // file first. The world itself is loaded later, in RunWithSaves.
    if (!saves.loadPath.empty()) {
        try {
            mapPath = SavedRunMapPath(saves.loadPath);
        } catch (const std::runtime_error& e) {
            throw Failure{e.what()};
        }
    }
    const std::unique_ptr<MapFile> map = LoadMap(mapPath);
    if (mapGiven) return RunMapWorld(*map, mapPath, settings.seed, turns);
    WorldRun run(*map, settings);
    if (!run.IsReady()) throw Failure{mapPath + ": " + run.GetError()};
    // A resumed run names its own seed once it is loaded.
    if (saves.loadPath.empty())
        std::printf("seed %u, %d sides, %d units placed\n", settings.seed, settings.sides, run.CountPlaced());
    // RunWithSaves plays and prints all the turns itself, so this branch must return before the
    // plain loop or the turns would be played twice.
    if (saves.Active()) {
        try {
            RunWithSaves(run, *map, mapPath, turns, saves);
        } catch (const std::runtime_error& e) {
            throw Failure{e.what()};
        }
        return 0;
    }
    for (int t = 1; t <= turns; ++t) {
        run.RunTurn();
        std::printf("turn %d digest %016llx living %d\n", t, static_cast<unsigned long long>(run.Digest()),
                    run.CountLiving());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const Failure& f) {
        std::fprintf(stderr, "kestra-worldrun: %s\n", f.what.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestra-worldrun: %s\n", e.what());
    }
    return 1;
}
