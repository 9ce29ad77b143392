/*
 * Parses the save and load options, finds the map a saved run belongs to, and plays a world
 * segment by segment so that it can be written or resumed within a turn. The caller fills a
 * SaveOptions first, uses the saved map path to build a WorldRun, and then hands that run over for
 * loading and playing. A saved file is thus opened twice, once for its path and once for its
 * world. File exceptions and refused loads leave as std::runtime_error.
 */
#include "tools/worldrun/save_options.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/archive.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "world/world_run.h"

namespace {

std::runtime_error Refusal(const std::string& what) { return std::runtime_error(what); }

// There are two ways to fail: a CException becomes a message naming the file, while a false result
// from Load passes on the text it left in error.
void Resume(WorldRun& run, const MapFile& map, const std::string& path) {
    std::string error;
    bool loaded = false;
    try {
        CFile f(path.c_str(), CFile::modeRead);
        CArchive ar(&f, CArchive::load);
        loaded = run.Load(ar, map, &error);
    } catch (const CException&) {
        throw Refusal(path + ": cannot be read");
    }
    if (!loaded) throw Refusal(error);
}

}  // namespace

bool ParseSaveOption(const std::string& option, int& i, int argc, char** argv, SaveOptions& out) {
    if (option == "--save-at") {
        if (i + 2 >= argc) throw Refusal("--save-at: needs a segment and a file");
        const char* text = argv[i + 1];
        char* end = nullptr;
        const long v = std::strtol(text, &end, 0);
        // The upper limit keeps the later cast to uint32_t exact, and the lower one keeps -1 free
        // to mean that no save was asked for.
        if (!*text || *end || v < 0 || v > 0x7FFFFFFFL)
            throw Refusal(std::string("--save-at: expected a segment number, got \"") + text + "\"");
        out.saveAt = v;
        out.savePath = argv[i + 2];
        // Leaves i on the last value used; the caller's loop then steps to the next option.
        i += 2;
        return true;
    }
    if (option == "--load") {
        if (i + 1 >= argc) throw Refusal("--load: needs a file");
        out.loadPath = argv[++i];
        return true;
    }
    return false;
}

std::string SavedRunMapPath(const std::string& file) {
    std::string mapPath, error;
    try {
        CFile f(file.c_str(), CFile::modeRead);
        CArchive ar(&f, CArchive::load);
        if (!WorldRun::ReadSavedMapPath(ar, mapPath, &error)) throw Refusal(error);
    } catch (const CException&) {
        throw Refusal(file + ": cannot be read");
    }
    return mapPath;
}

void RunWithSaves(WorldRun& run, const MapFile& map, const std::string& mapPath, int turns, const SaveOptions& options) {
    if (!options.loadPath.empty()) {
        Resume(run, map, options.loadPath);
        std::printf("seed %u, resumed %s at segment %u\n", run.GetSeed(), options.loadPath.c_str(), run.GetSegment());
    }
    if (!run.IsReady()) throw Refusal("the world is not ready to run");
    // A save the run never reaches would write nothing without a word.
    const long first = static_cast<long>(run.GetSegment()) + 1;
    // The turn under way counts as the first one. If a turn had 10 segments, a run resumed at 23
    // for 2 turns would play 24 to 40 and print at 30 and 40.
    const long last = (static_cast<long>(run.GetSegment()) / WorldRun::kSegmentsPerTurn + turns) * WorldRun::kSegmentsPerTurn;
    if (options.saveAt >= 0 && (options.saveAt < first || options.saveAt > last))
        throw Refusal("--save-at " + std::to_string(options.saveAt) + ": the run plays segments " +
                      std::to_string(first) + " to " + std::to_string(last));
    // A digest at every turn's end, as the plain run prints them, also when
    // the run was saved (and so resumed) within a turn.
    for (int printed = 0; printed < turns;) {
        run.RunSegment();
        const uint32_t segment = run.GetSegment();
        if (options.saveAt >= 0 && segment == static_cast<uint32_t>(options.saveAt)) {
            try {
                CFile f(options.savePath.c_str(), CFile::modeCreate | CFile::modeWrite);
                CArchive ar(&f, CArchive::store);
                run.Save(ar, mapPath);
                // Closed inside the try, so that a CException raised while finishing the file is
                // also reported as a failed write.
                ar.Close();
            } catch (const CException&) {
                throw Refusal(options.savePath + ": cannot be written");
            }
            std::printf("saved segment %u to %s\n", segment, options.savePath.c_str());
        }
        // Only a segment that ends a turn prints and counts toward turns; the others just go round
        // again.
        if (segment % WorldRun::kSegmentsPerTurn != 0) continue;
        std::printf("turn %u digest %016llx living %d\n", segment / WorldRun::kSegmentsPerTurn,
                    static_cast<unsigned long long>(run.Digest()), run.CountLiving());
        ++printed;
    }
}
