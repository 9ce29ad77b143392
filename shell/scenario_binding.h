#pragma once
// Binding the campaign library at start: the 18 functions the game calls,
// fetched by ordinal from "scenario.dll".
#include <memory>
#include <string>

#include "platform/dynlib.h"
#include "scenario/scenario_api.h"
#include "shell/core/scenario_functions.h"

namespace shell {

struct ScenarioOrdinal {
    unsigned ordinal;
    const char* name;
};
// The ordinals the game binds, with the export name of each.
extern const ScenarioOrdinal kScenarioOrdinals[18];

// The loaded library and its bound functions; unloading it ends the binding.
class ScenarioLibrary {
public:
    // Loads "scenario.dll" where the platform looks for the game's libraries.
    // On failure the message box is shown, the reason logged, and null returned.
    static std::unique_ptr<ScenarioLibrary> Bind(std::string* error = nullptr);
    // The same for a library at an explicit path.
    static std::unique_ptr<ScenarioLibrary> BindPath(const std::string& path, std::string* error = nullptr);

    // Single-player shops stop reading the town's assortment from it.
    ~ScenarioLibrary();
    ScenarioLibrary(const ScenarioLibrary&) = delete;
    ScenarioLibrary& operator=(const ScenarioLibrary&) = delete;

    const ScenarioFunctions& Functions() const { return functions_; }
    const ScenarioFunctions* operator->() const { return &functions_; }
    const platform::Library& Module() const { return *library_; }

private:
    static std::unique_ptr<ScenarioLibrary> BindLoaded(std::unique_ptr<platform::Library> library,
                                                       const std::string& loadError, std::string* error);
    explicit ScenarioLibrary(std::unique_ptr<platform::Library> library) : library_(std::move(library)) {}

    std::unique_ptr<platform::Library> library_;
    ScenarioFunctions functions_{};
};

}  // namespace shell
