#pragma once
// The campaign library's functions as the game calls them: the shell binds
// the table at start, the campaign screens call through it.
#include "scenario/scenario_api.h"

namespace shell {

struct ScenarioFunctions {
    ScenarioGetVarFn ScenarioGetVar;
    ScenarioSetVarFn ScenarioSetVar;
    ScenarioTalkToFn ScenarioTalkTo;
    ScenarioEnterLocationFn ScenarioEnterLocation;
    ScenarioLeaveLocationFn ScenarioLeaveLocation;
    ScenarioEnterShopFn ScenarioEnterShop;
    ScenarioLeaveShopFn ScenarioLeaveShop;
    ScenarioEnterInnFn ScenarioEnterInn;
    ScenarioLeaveInnFn ScenarioLeaveInn;
    ScenarioNewGameFn ScenarioNewGame;
    ScenarioSaveFn ScenarioSave;
    ScenarioLoadFn ScenarioLoad;
    ScenarioGetAvailableLocationsFn ScenarioGetAvailableLocations;
    ScenarioGetShopAssortmentFn ScenarioGetShopAssortment;
    ScenarioIsTownAvailableFn ScenarioIsTownAvailable;
    ScenarioIsMissionAvailableFn ScenarioIsMissionAvailable;
    ScenarioGetCurrentLocationFn ScenarioGetCurrentLocation;
    ScenarioGetAllLocationsFn ScenarioGetAllLocations;
};

}  // namespace shell
