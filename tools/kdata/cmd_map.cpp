// kdata map: builds .alm map files from the sources under data/maps and
// data/campaign and reads them back through the game's own map reader.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <iterator>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "resources/res_file.h"
#include "tools/kdata/commands.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "worldmap/map_file.h"

namespace kdata {
namespace {

using Json = nlohmann::ordered_json;

// Compiles map sources into .alm files and reads them back with the game's MapFile, as a JSON
// report on one file or as a line per demo map. Build serves both the command and the demo step.
// Describe reports on a map whether it loaded or not, and Info takes its exit code from HasLoaded.
// ShowMaps finds its maps through the game's search directories, so it needs the tree that
// BuildMaps wrote.
const char* BlockStatusText(int status) {
    switch (status) {
        case 0: return "read";
        case 1: return "skipped";
        default: return "refused";
    }
}

// Map text is in code page 1251, while the JSON library throws on dumping a string that is not
// valid UTF-8. Any new text field has to pass through here too.
std::string Utf8(const CString& s) { return platform::Cp1251ToUtf8(s.str()); }

// Also used for refused maps, where the status, the error and the block list tell how far the
// reader got.
Json Describe(const MapFile& m, const std::string& file) {
    Json j;
    j["file"] = file;
    j["status"] = m.status;
    j["loaded"] = m.HasLoaded();
    if (!m.GetError().empty()) j["error"] = platform::Cp1251ToUtf8(m.GetError());
    j["version"] = m.version;
    j["header"] = {{"width", m.width},
                   {"height", m.height},
                   {"name", Utf8(m.name)},
                   {"description", Utf8(m.description)},
                   {"playerSlots", m.playerSlots},
                   {"secondCount", m.secondCount},
                   {"experience", {m.minExperience, m.maxExperience}},
                   {"lightAngle", m.lightAngle},
                   {"levelMapValue", m.levelMapValue},
                   {"terrainLight", {m.terrainLightA, m.terrainLightB}},
                   {"tileKindWord", m.tileKindWord},
                   {"highestUnitLink", m.highestUnitLink}};
    Json blocks = Json::array();
    for (const auto& b : m.blocks) blocks.push_back({{"id", b.id}, {"size", b.size}, {"status", BlockStatusText(b.status)}});
    j["blocks"] = blocks;
    Json players = Json::array();
    for (const auto& p : m.players) {
        Json d = Json::array();
        for (int k = 0; k < 16; ++k) d.push_back(p->relations[size_t(k)]);
        players.push_back({{"number", p->id},
                           {"name", Utf8(p->name)},
                           {"value", p->colour},
                           {"secondValue", p->flags},
                           {"money", p->money},
                           {"diplomacy", d}});
    }
    j["players"] = players;
    // These are the plain list sizes. The script totals further down leave some records out and
    // can be smaller.
    j["counts"] = {{"objects", m.objects.size()},         {"units", m.units.size()},
                   {"instants", m.instants.size()},       {"checks", m.checks.size()},
                   {"patterns", m.patterns.size()},       {"groups", m.groups.size()},
                   {"groupExtras", m.groupExtras.size()}, {"groupGuards", m.groupGuards.size()},
                   {"inns", m.inns.size()},               {"shops", m.shops.size()},
                   {"pointers", m.pointers.size()},       {"musicZones", m.musicZones.size()}};
    // The mission script as the loader will see it.
    size_t instants = 0, drops = 0, checks = 0, constants = 0, patterns = 0;
    // Splits the records by type. Types below this value are ordinary instants or checks, the
    // value itself marks a drop or a constant, and higher types go uncounted: instants of types 3,
    // 65538 and 65539 give one instant and one drop.
    constexpr int32_t kPreset = 65538;
    for (const MapScriptRecord& r : m.instants) {
        if (r.type == kPreset) ++drops;
        if (r.type < kPreset) ++instants;
    }
    for (const MapScriptRecord& r : m.checks) {
        if (r.type == kPreset) ++constants;
        if (r.type < kPreset) ++checks;
    }
    // The four bytes are joined with OR, so a pattern counts as soon as one of them is not zero,
    // whatever their byte order. The comparison adds 1 or 0.
    for (const MapPatternRecord& p : m.patterns)
        patterns += (p.bytes[128] | p.bytes[129] | p.bytes[130] | p.bytes[131]) != 0;
    j["script"] = {{"instants", instants}, {"drops", drops},       {"checks", checks},
                   {"constants", constants}, {"patterns", patterns}};
    return j;
}

void Build(const std::string& source, const std::string& out) {
    try {
        // The source is read in full before WriteMapFile is entered, so a source that does not
        // parse leaves an existing output alone.
        kit::WriteMapFile(out, kit::ReadMapSource(source));
    } catch (const std::invalid_argument& e) {
        throw Failure{e.what()};
    } catch (const CFileException& e) {
        throw Failure{e.what()};
    }
}

// Returns 0 for a map that loads and 1 for one that is refused. A file that is missing or cannot
// be opened is a Failure instead, with no JSON printed.
int Info(const std::string& path) {
    if (platform::Probe(path) != platform::PathKind::File) throw Failure{path + ": no such file"};
    CFile file;
    CFileException cause;
    if (!file.Open(path.c_str(), CFile::modeRead, &cause)) throw Failure{path + ": " + cause.what()};
    // The reader logs what it refuses; held back here, so that a refusal
    // is the one line below and a loaded map's warnings still show.
    std::vector<std::pair<platform::LogLevel, std::string>> held;
    // The sink keeps a reference to held, so it must be taken out again before this function ends.
    const platform::LogSink previous =
        platform::SetLogSink([&](platform::LogLevel level, const std::string& text) { held.emplace_back(level, text); });
    // The constructor does all the reading, so it is the only call that has to stand between the
    // two sink changes.
    MapFile map(file, path);
    platform::SetLogSink(previous);
    std::printf("%s\n", Describe(map, path).dump(2).c_str());
    if (map.HasLoaded()) {
        // Replayed after the old sink is back; otherwise the messages would land in held again
        // while it is being walked.
        for (const auto& [level, text] : held) platform::Log(level, text);
        return 0;
    }
    // The JSON carries the refusal too; stderr is where a script looks.
    const std::string error = map.GetError().empty() ? path + ": not a loadable map (status " +
                                                           std::to_string(map.status) + ")"
                                                     : map.GetError();
    // Stdout is buffered. The flush puts the JSON ahead of the error line when both go to the same
    // terminal or file.
    std::fflush(stdout);
    std::fprintf(stderr, "kdata: %s\n", error.c_str());
    return 1;
}

int RunMap(const Args& a) {
    if (a.size() == 3 && a[0] == "build") {
        Build(a[1], a[2]);
        return 0;
    }
    if (a.size() == 2 && a[0] == "info") return Info(a[1]);
    throw Failure{"usage: kdata map build SOURCE OUT.alm | map info FILE.alm"};
}

// ------------------------------------------------------------ demo step

const char* const kDemoMaps[] = {"demo_small", "demo_large"};
// The campaign's maps by location id: the map of location n is "n.alm".
const char* const kCampaignMaps[] = {"10", "20"};
// Maps for more than one player, offered to network games.
const char* const kNetworkMaps[] = {"demo_large"};

// Stops at the first map that fails, since Build throws. demo_large is built twice: once into the
// tree for the game's scenario folder and once beside it for network games.
void BuildMaps(const std::string& dataDir, const std::string& outDir) {
    for (const char* name : kDemoMaps)
        Build(dataDir + "/maps/" + name + ".json", outDir + "/tree/scenario/" + name + ".alm");
    for (const char* name : kCampaignMaps)
        Build(dataDir + "/campaign/" + name + ".json", outDir + "/tree/scenario/" + name + ".alm");
    // The map list of a network game reads the start directory.
    for (const char* name : kNetworkMaps) Build(dataDir + "/maps/" + name + ".json", outDir + "/" + name + ".alm");
}

void ShowMaps(const std::string& outDir) {
    // The game finds campaign maps as "Scenario\NAME.alm"; look them up the same way.
    const std::string tree = outDir + "/tree";
    // Without a built tree there is nothing to show, and that is not an error.
    if (platform::Probe(tree) != platform::PathKind::Directory) return;
    try {
        AddSearchDirectory(tree.c_str());
    } catch (const CFileException& e) {
        throw Failure{tree + ": " + e.what()};
    }
    // The network list is left out, because its one map is already among the demo maps.
    std::vector<std::string> names(std::begin(kDemoMaps), std::end(kDemoMaps));
    names.insert(names.end(), std::begin(kCampaignMaps), std::end(kCampaignMaps));
    for (const std::string& name : names) {
        const std::string path = "Scenario\\" + name + ".alm";
        // Opened by its game path and not by a file handle as in Info, so the lookup is tested
        // along with the contents.
        MapFile m(path.c_str());
        // Unlike Info, a map that does not load ends the step, with the reader's own reason when
        // it gives one.
        if (!m.HasLoaded()) throw Failure{m.GetError().empty() ? path + ": not loaded" : m.GetError()};
        std::printf("%s: %d x %d \"%s\", %zu players (", path.c_str(), m.GetWidth(), m.GetHeight(),
                    Utf8(m.name).c_str(), m.players.size());
        for (size_t i = 0; i < m.players.size(); ++i)
            std::printf("%s%s", i ? ", " : "", Utf8(m.players[i]->name).c_str());
        std::printf("), %zu objects, %zu units, %zu groups, %zu instants\n", m.objects.size(), m.units.size(),
                    m.groups.size(), m.instants.size());
    }
}

const Registrar kCommand{Command{"map", "map build SOURCE OUT.alm | map info FILE.alm", &RunMap}};
const Registrar kStep{DemoStep{400, "maps", &BuildMaps, &ShowMaps}};

}  // namespace
}  // namespace kdata
