/*
 * Turns the object registry into two global tables joined by index: a kind's File selects a sprite
 * file, and Parent selects an earlier kind. LoadObjectRegistry takes the counts and file names
 * first, then one section per kind in ascending order, so that a parent is resolved before its
 * children ask for its values. GetObjectSpriteFile follows the File index with a bounds check.
 * Loading appends to the tables, so FreeObjectRegistry has to run before a second load, or File
 * and Parent would select entries of the first.
 */
#include "media/object_registry.h"

#include <cstring>

#include "media/mouse_pointer.h"
#include "media/sprite_registry.h"
#include "platform/cstring.h"
#include "platform/log.h"
#include "resources/registry.h"

std::vector<std::unique_ptr<CObjectSpriteFile>> g_objectSpriteFiles;
std::vector<std::unique_ptr<CObjectKind>> g_objectKinds;

void LoadObjectRegistry() {
    CRegistry registry;
    registry.Open(kObjectRegistryFile);
    const int32_t fileCount = ReadRegistryCount(registry, kObjectRegistryFile, "Global", "FileCount");
    const int32_t objectCount = ReadRegistryCount(registry, kObjectRegistryFile, "Global", "ObjectCount");
    for (const std::string& name : ReadRegistryFileNames(registry, fileCount))
        g_objectSpriteFiles.push_back(std::make_unique<CObjectSpriteFile>(name.c_str()));
    for (int32_t n = 0; n < objectCount; ++n) {
        g_mousePointer.Update();
        const std::string s = StringPrintf("Object%d", n);
        auto kind = std::make_unique<CObjectKind>();
        // A value of the wrong type takes its default: the other kinds still load.
        auto setting = [&](const char* key, int32_t def) {
            return GetIntSetting(registry, kObjectRegistryFile, s.c_str(), key, def);
        };
        kind->ID = setting("ID", -1);
        kind->section = n;
        const int32_t parentNumber = setting("Parent", -1);
        const CObjectKind* parent = nullptr;
        if (parentNumber != -1) {
            // Only an earlier kind has its values resolved already.
            if (parentNumber >= 0 && static_cast<size_t>(parentNumber) < g_objectKinds.size())
                parent = g_objectKinds[static_cast<size_t>(parentNumber)].get();
            else
                platform::LogWarning(StringPrintf("%s: %s names Parent %d, which is not an earlier kind; no parent",
                                                  kObjectRegistryFile, s.c_str(), parentNumber));
        }
        // Lists are inherited through the parent's section name, not its struct, because a kind
        // keeps the expanded animation and not the two raw lists it was made from.
        const std::string p = parent ? StringPrintf("Object%d", parent->section) : std::string();
        // File is not inherited: a child without its own gets -1, and GetObjectSpriteFile then
        // gives null.
        kind->File = setting("File", -1);
        // The parent's field is already resolved, so values pass down a chain: if Object0 has
        // Width 64, Object1 names Parent 0 and Object2 names Parent 1, both get 64 unless they set
        // their own.
        auto inherited = [&](const char* key, int32_t CObjectKind::*field) {
            kind.get()->*field = setting(key, parent ? parent->*field : -1);
        };
        inherited("Index", &CObjectKind::Index);
        inherited("Phases", &CObjectKind::Phases);
        inherited("Width", &CObjectKind::Width);
        inherited("Height", &CObjectKind::Height);
        inherited("CenterX", &CObjectKind::CenterX);
        inherited("CenterY", &CObjectKind::CenterY);
        inherited("FireObject", &CObjectKind::FireObject);
        inherited("DeadObject", &CObjectKind::DeadObject);
        kind->InMapEditor = setting("InMapEditor", 0);
        std::memset(kind->DescText, 0, sizeof kind->DescText);
        registry.GetAsString(s.c_str(), "DescText", " ", kind->DescText, sizeof kind->DescText);
        const std::vector<int32_t> times = ReadListOrParent(registry, kObjectRegistryFile, s, p, "AnimationTime");
        const std::vector<int32_t> frames = ReadListOrParent(registry, kObjectRegistryFile, s, p, "AnimationFrame");
        kind->animation = ExpandAnimation(times, frames, std::string(kObjectRegistryFile) + ": " + s);
        kind->animationLength = static_cast<int32_t>(kind->animation.size());
        g_objectKinds.push_back(std::move(kind));
    }
}

void FreeObjectRegistry() {
    // Pointers handed out earlier by GetObjectSpriteFile dangle from here on.
    g_objectSpriteFiles.clear();
    g_objectKinds.clear();
}

CObjectSpriteFile* GetObjectSpriteFile(const CObjectKind& kind) {
    if (kind.File < 0 || static_cast<size_t>(kind.File) >= g_objectSpriteFiles.size()) return nullptr;
    return g_objectSpriteFiles[static_cast<size_t>(kind.File)].get();
}
