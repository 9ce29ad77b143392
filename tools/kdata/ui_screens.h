#pragma once
// The screens `kdata ui` can show, each registered from its own file:
//   const kdata::UiScreenRegistrar kMine{kdata::UiScreen{"name", "ARGS", &Build}};
// Build gets the root screen (screen size, already a child of the viewer's
// main window) and the words after the screen's name; it adds its screen
// as a child of root (or shows it through ShowDialog) and may leave it
// there: the viewer deletes root's children when it is done.
#include <string>
#include <vector>

#include "tools/kdata/commands.h"

class CVisualObject;

namespace kdata {

struct UiScreenContext {
    CVisualObject* root;
    int width, height;       // the screen
    std::string dataDir;     // OUTDIR
};

struct UiScreen {
    const char* name;  // the SCREEN word
    const char* args;  // words it takes after its name, for the usage ("" for none)
    int argCount;      // how many
    void (*build)(UiScreenContext& context, const Args& args);
};

struct UiScreenRegistrar {
    explicit UiScreenRegistrar(const UiScreen& screen);
};

// Every registered screen, in order of registration within a file.
const std::vector<UiScreen>& UiScreens();

}  // namespace kdata
