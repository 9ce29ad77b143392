/* A plain C program using the campaign library through dlopen. */
#include <dlfcn.h>
#include <stdio.h>

#include "scenario/scenario_api.h"

/* Looks up five functions of the campaign library by name, starts a new game, then enters town 2
   with a record of its own and checks the answers. Failed checks are printed and counted here, and
   the count decides the exit status. */
static int failures = 0;
/* The do-while wrapper makes the macro a single statement that is safe under an if without braces.
   Execution goes on after a failure. */
#define CHECK(cond)                                                  \
    do {                                                             \
        if (!(cond)) {                                               \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                              \
        }                                                            \
    } while (0)

int main(void) {
    void* lib = dlopen(KESTRA_SCENARIO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    ScenarioNewGameFn newGame = (ScenarioNewGameFn)dlsym(lib, "ScenarioNewGame");
    ScenarioGetVarFn getVar = (ScenarioGetVarFn)dlsym(lib, "ScenarioGetVar");
    ScenarioGetCurrentLocationFn current = (ScenarioGetCurrentLocationFn)dlsym(lib, "ScenarioGetCurrentLocation");
    ScenarioGetAvailableLocationsFn available =
        (ScenarioGetAvailableLocationsFn)dlsym(lib, "ScenarioGetAvailableLocations");
    ScenarioEnterLocationFn enter = (ScenarioEnterLocationFn)dlsym(lib, "ScenarioEnterLocation");
    CHECK(newGame && getVar && current && available && enter);
    /* The calls below go through these pointers, so a missing symbol has to end the run here. */
    if (failures) return 1;

    newGame();
    const CScenarioLocation* here = current();
    CHECK(here != NULL);
    if (here) {
        CHECK(here->type == SCENARIO_LOCATION_MISSION);
        CHECK(here->id == 10);
        CHECK(here->position.left == 380 && here->position.top == 364);
    }
    CHECK(getVar(768) == 10);
    CHECK(getVar(2000) == 0);
    const ScenarioLocationList* open = available();
    CHECK(open->count == 1 && open->items[0] == here);

    /* A record built by the caller stands for the library's own. */
    CScenarioLocation town2 = {SCENARIO_LOCATION_TOWN, 2, {0, 0, 0, 0}};
    enter(&town2);
    here = current();
    /* The record passed in had left 0, yet the current one is a different record with left 370:
       type and id were enough to find it. */
    CHECK(here != NULL && here != &town2 && here->id == 2 && here->position.left == 370);

    /* Unloading comes last because here and open may point into the library. */
    dlclose(lib);
    if (failures == 0) printf("ok\n");
    return failures ? 1 : 0;
}
