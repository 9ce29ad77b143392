#pragma once
// kdata's commands and demo steps register themselves from their own files.
#include <filesystem>
#include <string>
#include <vector>

#include "tools/kit/text_writer.h"

namespace kdata {

using Args = std::vector<std::string>;

// Thrown for bad usage or bad input; main prints it as one line and exits 1.
struct Failure {
    std::string message;
};

struct Command {
    const char* name;   // first word: "res", "reg", ...
    const char* usage;  // shown by `kdata help`
    int (*run)(const Args& args);  // args after the name
};

// One step of `kdata demo OUTDIR` and `kdata show OUTDIR`. Steps run in
// order of `order`; build writes into outDir from the sources in dataDir,
// show prints what it finds in outDir through the game's readers.
struct DemoStep {
    int order;
    const char* name;
    void (*build)(const std::string& dataDir, const std::string& outDir);
    void (*show)(const std::string& outDir);
};

struct Registrar {
    explicit Registrar(const Command& c);
    explicit Registrar(const DemoStep& s);
};

// The rule set of data/tables, loaded once into the static data, for items
// given by name.
void LoadRules();

// Appends a named entry for every item the shops' stock can hold that items
// has no line for, so the client knows all the goods the server offers.
void AddShopGoods(std::vector<kit::ItemSource>& items);

// The data/ folder of the source tree (or $KESTRA_DATA_DIR).
std::string DataDirectory();

// Every file below dir with this extension, sorted; none when dir is missing.
std::vector<std::filesystem::path> FilesWithExtension(const std::filesystem::path& dir, const char* extension);

}  // namespace kdata
