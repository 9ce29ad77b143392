#pragma once
// The client's copy of the running map: tile words with the sight marks,
// altitudes, terrain objects and per-tile light; loading a map also places
// its static objects and units into the game view under their map ids.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"

class CGameView;
struct ViewMapPlanes;
class MapFile;

class CLevelMap : public CObject {
public:
    static constexpr int kAllTerrainSets = 8191;

    CLevelMap() = default;
    ~CLevelMap() override = default;
    CLevelMap(const CLevelMap&) = delete;
    CLevelMap& operator=(const CLevelMap&) = delete;

    // Loads the map at the path and fills the view's objects; null (and the
    // reason in `error`) when the file gives no usable map, in which case
    // the view is left as it was.
    // difficulty: the embedded server's in single player, else 2 (creatures
    // as their type has them).
    static std::unique_ptr<CLevelMap> LoadFromPath(const char* path, CGameView* view, int difficulty = 2,
                                                   std::string* error = nullptr);
    // The same from a map already read.
    static std::unique_ptr<CLevelMap> LoadFromMapFile(MapFile& file, CGameView* view, int difficulty);

    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    uint16_t* GetTiles() { return tiles.empty() ? nullptr : tiles.data(); }
    int8_t* GetAltitudes() { return altitudes.empty() ? nullptr : altitudes.data(); }
    uint8_t* GetTerrainObjects() { return terrainObjects.empty() ? nullptr : terrainObjects.data(); }
    uint8_t* GetLightPlane() { return light.empty() ? nullptr : light.data(); }
    uint8_t* GetLight() { return GetLightPlane(); }

    void ComputeLight(int x0, int y0, int nx, int ny);
    // The planes as the view reads them.
    ViewMapPlanes Planes();
    double GetShadowAngle() const;

    bool Contains(int tx, int ty) const { return tx >= 0 && ty >= 0 && tx < width && ty < height; }
    uint16_t TileAt(int tx, int ty) const { return Contains(tx, ty) ? tiles[Index(tx, ty)] : 0; }
    int AltitudeAt(int tx, int ty) const { return Contains(tx, ty) ? altitudes[Index(tx, ty)] : 0; }
    void OrTile(int tx, int ty, uint16_t bits) {
        if (Contains(tx, ty)) tiles[Index(tx, ty)] |= bits;
    }
    size_t Index(int tx, int ty) const { return size_t(ty) * size_t(width) + size_t(tx); }

    int width = 0;
    int height = 0;
    std::vector<uint16_t> tiles;
    std::vector<int8_t> altitudes;
    std::vector<uint8_t> terrainObjects;
    std::vector<uint8_t> light;
    uint8_t ambient = 0;
    uint8_t contrast = 0;
    double sunAngle = 0.0;
    int terrainSetMask = 0;
};
