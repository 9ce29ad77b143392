#pragma once
// The kinds of static map objects and their sprite files, read from
// "graphics\objects\objects.reg" when a mission starts. A kind may take its
// values from an earlier kind (its parent); sprite sets load on first draw.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/picture.h"
#include "media/sprite_registry.h"
#include "platform/object.h"

inline constexpr const char* kObjectRegistryFile = "graphics\\objects\\objects.reg";

class CObjectSpriteFile : public CSpriteSetPair {
public:
    explicit CObjectSpriteFile(const std::string& name) : CSpriteSetPair("graphics\\objects\\" + name, true) {}
};

class CObjectKind : public CObject {
public:
    int32_t ID = -1;
    int32_t section = 0;  // the n of "Object%d"; maps and Parent use it
    int32_t File = -1;
    int32_t Index = -1;
    int32_t Phases = -1;
    int32_t Width = -1;
    int32_t Height = -1;
    int32_t CenterX = -1;
    int32_t CenterY = -1;
    std::vector<int32_t> animation;
    int32_t animationLength = 0;
    int32_t FireObject = -1;
    int32_t DeadObject = -1;
    int32_t InMapEditor = 0;
    char DescText[32] = {};
};

extern std::vector<std::unique_ptr<CObjectSpriteFile>> g_objectSpriteFiles;
extern std::vector<std::unique_ptr<CObjectKind>> g_objectKinds;

// Appends the registry's files and kinds to the tables. A missing file
// throws CRegException; what was read stays. A number or list of the wrong
// type takes its default, logged naming the file and the key.
void LoadObjectRegistry();
void FreeObjectRegistry();

// The kind's sprite file; null when its File names none.
CObjectSpriteFile* GetObjectSpriteFile(const CObjectKind& kind);
