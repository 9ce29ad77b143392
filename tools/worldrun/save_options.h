#pragma once
// kestra-worldrun's saved runs: --save-at SEGMENT FILE writes the world when
// the run reaches that segment and goes on; --load FILE resumes a saved run.
#include <string>

class MapFile;
class WorldRun;

struct SaveOptions {
    long saveAt = -1;
    std::string savePath;
    std::string loadPath;
    bool Active() const { return saveAt >= 0 || !loadPath.empty(); }
};

// Takes the option (and its values, advancing i) when it is one of ours.
// Throws std::runtime_error naming the option when its values are bad.
bool ParseSaveOption(const std::string& option, int& i, int argc, char** argv, SaveOptions& out);
// The map a saved run names; throws std::runtime_error naming the file.
std::string SavedRunMapPath(const std::string& file);
// Loads (when asked), then runs the turns segment by segment, saving at the
// asked segment, and prints a digest after each turn like the plain run.
// Throws std::runtime_error naming the file and the problem, or the save
// segment when the run does not reach it.
void RunWithSaves(WorldRun& run, const MapFile& map, const std::string& mapPath, int turns, const SaveOptions& options);
