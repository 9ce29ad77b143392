/*
 * Loads the campaign library, looks up its functions by ordinal and keeps the typed pointers in an
 * object that also owns the loaded module. Bind and BindPath differ only in how they load; both
 * hand over to BindLoaded, which returns either a fully bound object or null. A successful binding
 * also makes the library the source of the shops' town assortment. A file-wide pointer remembers
 * which binding did that last, and only that one's destructor takes the source away.
 */
#include "shell/scenario_binding.h"

#include "platform/log.h"
#include "world/shop.h"

namespace shell {

// The position of a row matters as much as its number: BindLoaded ties each index to a fixed slot.
// Ordinal 4 is skipped, so index 3 holds ordinal 5, and a row moved or inserted here shifts every
// later pair there.
const ScenarioOrdinal kScenarioOrdinals[18] = {
    {1, "ScenarioGetVar"},
    {2, "ScenarioSetVar"},
    {3, "ScenarioTalkTo"},
    {5, "ScenarioEnterLocation"},
    {6, "ScenarioLeaveLocation"},
    {7, "ScenarioEnterShop"},
    {8, "ScenarioLeaveShop"},
    {9, "ScenarioEnterInn"},
    {10, "ScenarioLeaveInn"},
    {11, "ScenarioNewGame"},
    {12, "ScenarioSave"},
    {13, "ScenarioLoad"},
    {14, "ScenarioGetAvailableLocations"},
    {15, "ScenarioGetShopAssortment"},
    {16, "ScenarioIsTownAvailable"},
    {17, "ScenarioIsMissionAvailable"},
    {18, "ScenarioGetCurrentLocation"},
    {19, "ScenarioGetAllLocations"},
};

namespace {

constexpr const char* kLibraryName = "scenario.dll";

// The library whose assortment the shops read: only it takes it away again.
const ScenarioLibrary* g_assortmentSource = nullptr;

void Fail(const std::string& text, std::string* error) {
    platform::MessageBox(text);
    if (error) *error = text;
}

template <class Fn>
bool BindOrdinal(const platform::Library& library, const ScenarioOrdinal& entry, Fn& slot, std::string* error) {
    void* fn = library.ByOrdinal(entry.ordinal);
    if (!fn) {
        Fail(std::string(kLibraryName) + " has no function at ordinal " + std::to_string(entry.ordinal) + " (" +
                 entry.name + ")",
             error);
        return false;
    }
    // The cast takes whatever type the slot declares, so that declaration must match the library's
    // export; the compiler cannot check it.
    slot = reinterpret_cast<Fn>(fn);
    return true;
}

}  // namespace

std::unique_ptr<ScenarioLibrary> ScenarioLibrary::Bind(std::string* error) {
    std::string loadError;
    auto library = platform::Library::Load(kLibraryName, &loadError);
    return BindLoaded(std::move(library), loadError, error);
}

std::unique_ptr<ScenarioLibrary> ScenarioLibrary::BindPath(const std::string& path, std::string* error) {
    std::string loadError;
    auto library = platform::Library::LoadPath(path, &loadError);
    return BindLoaded(std::move(library), loadError, error);
}

std::unique_ptr<ScenarioLibrary> ScenarioLibrary::BindLoaded(std::unique_ptr<platform::Library> library,
                                                             const std::string& loadError, std::string* error) {
    if (!library) {
        // The box is the game's own; the line names the file and its fault.
        platform::MessageBox("Can't find scenario.dll", "Kestra 2", loadError);
        if (error) *error = "Can't find scenario.dll";
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it. The move leaves the
    // parameter empty, which is why the lines below go through bound.
    std::unique_ptr<ScenarioLibrary> bound(new ScenarioLibrary(std::move(library)));
    const platform::Library& lib = *bound->library_;
    ScenarioFunctions& f = bound->functions_;
    const ScenarioOrdinal* o = kScenarioOrdinals;
    // The chain stops at the first missing ordinal, so the player gets one message box and not one
    // for each function.
    const bool ok = BindOrdinal(lib, o[0], f.ScenarioGetVar, error) && BindOrdinal(lib, o[1], f.ScenarioSetVar, error) &&
                    BindOrdinal(lib, o[2], f.ScenarioTalkTo, error) &&
                    BindOrdinal(lib, o[3], f.ScenarioEnterLocation, error) &&
                    BindOrdinal(lib, o[4], f.ScenarioLeaveLocation, error) &&
                    BindOrdinal(lib, o[5], f.ScenarioEnterShop, error) &&
                    BindOrdinal(lib, o[6], f.ScenarioLeaveShop, error) &&
                    BindOrdinal(lib, o[7], f.ScenarioEnterInn, error) &&
                    BindOrdinal(lib, o[8], f.ScenarioLeaveInn, error) &&
                    BindOrdinal(lib, o[9], f.ScenarioNewGame, error) && BindOrdinal(lib, o[10], f.ScenarioSave, error) &&
                    BindOrdinal(lib, o[11], f.ScenarioLoad, error) &&
                    BindOrdinal(lib, o[12], f.ScenarioGetAvailableLocations, error) &&
                    BindOrdinal(lib, o[13], f.ScenarioGetShopAssortment, error) &&
                    BindOrdinal(lib, o[14], f.ScenarioIsTownAvailable, error) &&
                    BindOrdinal(lib, o[15], f.ScenarioIsMissionAvailable, error) &&
                    BindOrdinal(lib, o[16], f.ScenarioGetCurrentLocation, error) &&
                    BindOrdinal(lib, o[17], f.ScenarioGetAllLocations, error);
    // Dropping bound here leaves the shops alone, since it has not become their source yet.
    if (!ok) return nullptr;
    // Single-player shops restock from the town the campaign stands in.
    Shop::SetTownAssortment([fn = f.ScenarioGetShopAssortment] { return fn(); });
    g_assortmentSource = bound.get();
    return bound;
}

ScenarioLibrary::~ScenarioLibrary() {
    // An older binding that a newer one has replaced must not clear the newer one's assortment.
    // This body runs before library_ is destroyed, so the shops let go of the function pointer
    // while the module is still held.
    if (g_assortmentSource != this) return;
    Shop::SetTownAssortment(nullptr);
    g_assortmentSource = nullptr;
}

}  // namespace shell
