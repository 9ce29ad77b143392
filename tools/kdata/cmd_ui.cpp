// kdata ui: one screen of the game's interface, built from the demo data
// through the game's own classes, in a window or written as a PNG.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/kdata/commands.h"
#include "tools/kdata/ui_screens.h"

namespace kdata {

namespace {

std::vector<UiScreen>& Table() {
    static std::vector<UiScreen> screens;
    return screens;
}

}  // namespace

UiScreenRegistrar::UiScreenRegistrar(const UiScreen& screen) { Table().push_back(screen); }

const std::vector<UiScreen>& UiScreens() { return Table(); }

}  // namespace kdata
