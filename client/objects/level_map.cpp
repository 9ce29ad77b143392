/*
 * Turns a map file into the client's running map and computes its per-tile light. The path loader
 * reports an unusable file and hands a good one to the second loader, which copies the tile planes
 * and, when given a view, creates the structures and units in the view's object table. Each unit
 * record first becomes a temporary world unit, whose stats the client unit copies. The light plane
 * starts at zero and holds real values only after ComputeLight, which takes its sun settings from
 * the global lighting rather than from the file.
 */
#include "client/objects/level_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/structure_registry.h"
#include "media/unit_registry.h"
#include "platform/log.h"
#include "resources/game_tables.h"
#include "resources/static_data.h"
#include "resources/table_line.h"
#include "world/humanoid.h"
#include "worldmap/cplayer.h"
#include "worldmap/map_file.h"

namespace {

// Falls back to the view's first player when no other player has the id, so an unknown owner never
// gives null while that first entry is set.
CPlayer* OwnerFor(CGameView* view, int ownerId) {
    if (!view || view->players.empty()) return nullptr;
    CPlayer* owner = view->players[0];
    for (size_t i = 1; i < view->players.size(); ++i)
        if (view->players[i] && view->players[i]->id == ownerId) owner = view->players[i];
    return owner;
}

// The temporary world unit a unit record describes, with the picture number
// and flag byte the client unit takes.
struct MapWorldUnit {
    std::unique_ptr<Unit> unit;
    int picture = 0;
    uint8_t flagByte = 0;
};

// Stats come in layers: the table row first, then the difficulty (creatures only), then the
// record's own hit points. The later layers must stay later or they would be overwritten.
MapWorldUnit WorldUnitOf(const MapUnitRecord& r, int difficulty) {
    MapWorldUnit w;
    w.picture = r.valueA;
    if (r.flags & 0x10) {
        const int type = g_staticData.FindHumanTypeByKey(static_cast<int32_t>(r.type));
        const TableLine* row = g_staticData.GetRow(CStaticData::Humans, type);
        // Made by its row's name, a human reads the row and wears its kit.
        const auto* line = dynamic_cast<const HumanLine*>(row);
        auto human = line ? std::make_unique<Human>(line->name, 0, 0) : std::make_unique<Human>();
        int typeKey = row && row->values.size() >= 25 ? row->Column(24) : static_cast<int>(r.type);
        // Long keys carry the type in their middle digits: 10213 / 10 is 1021, and modulo 1000
        // that is 21.
        if (typeKey > 10000) typeKey = (typeKey / 10) % 1000;
        if (row && row->Column(18) != 0) w.flagByte |= 0x80;
        human->SetExperienceFromLevels();
        human->RecalcStats();
        // Set after RecalcStats so the record's values stand. A maximum of 0 or less and a current
        // value of -1 mean "keep the computed one"; a current value of 0 is taken as it is.
        if (r.hitPoints2 > 0) human->maxHitPoints = r.hitPoints2;
        if (r.hitPoints != -1) human->hitPoints = r.hitPoints;
        if (human->maxMana > 0) human->flags |= Unit::kMage;
        if (typeKey >= 21 && typeKey <= 23 && row) {
            // With column 18 at 1 and some mana this gives 1 + 33 + 2 = 36. The mask below also
            // drops the 0x80 set above, since the picture now carries that column.
            w.picture = row->Column(18) + 33 + (human->maxMana > 0 ? 2 : 0);
            w.flagByte &= 0x3F;
        }
        human->type = static_cast<uint16_t>(typeKey);
        w.unit = std::move(human);
        return w;
    }
    auto unit = std::make_unique<Unit>();
    const int type = g_staticData.FindUnitTypeByKey(static_cast<int32_t>(r.type));
    const TableLine* row = g_staticData.GetRow(CStaticData::Units, type);
    if (row) unit->ReadStats(row->values);
    const int typeKey = row && row->values.size() >= 56 ? row->Column(55) : static_cast<int>(r.type);
    // Difficulty 1 weakens creatures, 2 keeps the row as it is, and any other value strengthens
    // them. The casts truncate: 30 hit points become 19 at 0.66 and 45 at 1.5.
    if (difficulty == 1) {
        unit->maxHitPoints = static_cast<int16_t>(unit->maxHitPoints * 0.66);
        unit->hitPoints = unit->maxHitPoints;
    } else if (difficulty != 2) {
        unit->attack.toHit = static_cast<int16_t>(unit->attack.toHit + 50);
        unit->defence.defence = static_cast<int16_t>(unit->defence.defence + 50);
        unit->maxHitPoints = static_cast<int16_t>(unit->maxHitPoints * 1.5);
        unit->hitPoints = unit->maxHitPoints;
    }
    if (r.hitPoints2 > 0) unit->maxHitPoints = r.hitPoints2;
    if (r.hitPoints != -1) unit->hitPoints = r.hitPoints;
    unit->type = static_cast<uint16_t>(typeKey);
    w.unit = std::move(unit);
    return w;
}

}  // namespace

// The pointers lead into this map's own vectors, so they hold only while the map lives and its
// planes are not resized. An empty plane gives null.
ViewMapPlanes CLevelMap::Planes() {
    ViewMapPlanes p;
    p.width = width;
    p.height = height;
    p.tiles = GetTiles();
    p.altitudes = GetAltitudes();
    p.shade = GetLightPlane();
    p.decorations = GetTerrainObjects();
    return p;
}

// Angles close to zero are pushed out to 0.05 on their own side, while exactly 0 stays 0. The rest
// shrink by a third: 0.6 gives 0.4.
double CLevelMap::GetShadowAngle() const {
    const double a = sunAngle;
    if (a > -0.05 && a < 0.0) return -0.05;
    if (a > 0.0 && a < 0.05) return 0.05;
    return a / 1.5;
}

// A size of 0 by 0 asks for the whole map; from a start of (1, 1) that covers every tile inside
// the edge. Edge tiles are never written and keep their old light.
void CLevelMap::ComputeLight(int x0, int y0, int nx, int ny) {
    if (light.empty()) return;
    if (nx == 0 && ny == 0) {
        nx = width - 2;
        ny = height - 2;
    }
    sunAngle = g_lighting.lightAngle;
    ambient = static_cast<uint8_t>(g_lighting.terrainLightA);
    contrast = static_cast<uint8_t>(g_lighting.terrainLightB);
    // Every tile reads its neighbours: keep one tile inside the edge.
    const int xa = std::max(x0, 1), ya = std::max(y0, 1);
    const int xb = std::min(x0 + nx, width - 1), yb = std::min(y0 + ny, height - 1);
    const double T = std::tan(std::abs(sunAngle));
    const double K = 32.0 / std::cos(std::abs(sunAngle));
    const int base = ambient + (contrast >> 1) + 32;
    auto H = [this](int x, int y) { return static_cast<double>(altitudes[Index(x, y)]); };
    // Turns a height difference into a light level, brighter as the ground rises towards larger y.
    // With ambient 10 and contrast 40 the base is 62, and flat ground loses half the contrast,
    // giving 42.
    auto level = [&](double d) {
        const double s = std::atan2(d, K);
        double v = base - std::sin(0.5235987666666667 - s) * contrast;
        return std::clamp(v, 0.0, 94.0);
    };
    for (int x = xa; x < xb; ++x)
        for (int y = ya; y < yb; ++y) {
            double A, B;
            // A and B are heights in the rows below and above, shifted sideways by the tangent of
            // the sun angle, so the slope is measured along the light. The sign of the angle picks
            // which neighbours are blended.
            if (sunAngle < 0) {
                A = H(x, y + 1) + (H(x + 1, y + 1) - H(x, y + 1)) * T;
                B = H(x, y - 1) - (H(x, y - 1) - H(x - 1, y - 1)) * T;
            } else {
                A = H(x, y + 1) - (H(x, y + 1) - H(x - 1, y + 1)) * T;
                B = H(x, y - 1) + (H(x + 1, y - 1) - H(x, y - 1)) * T;
            }
            const double v1 = level(A - H(x, y)), v2 = level(H(x, y) - B);
            light[Index(x, y)] = static_cast<uint8_t>(static_cast<int>((v1 + v2) / 2.0));
        }
}

std::unique_ptr<CLevelMap> CLevelMap::LoadFromPath(const char* path, CGameView* view, int difficulty, std::string* error) {
    MapFile file(path);
    if (!file.HasLoaded()) {
        const std::string why = file.GetError().empty() ? std::string(path) + ": not a usable map" : file.GetError();
        platform::LogError(why);
        if (error) *error = why;
        return nullptr;
    }
    return LoadFromMapFile(file, view, difficulty);
}

// A null view loads the planes alone. The call also appends to the global music zones and empties
// the file's own list, so the file is changed by loading.
std::unique_ptr<CLevelMap> CLevelMap::LoadFromMapFile(MapFile& file, CGameView* view, int difficulty) {
    if (!file.HasLoaded()) return nullptr;
    auto map = std::make_unique<CLevelMap>();
    map->width = file.GetWidth();
    map->height = file.GetHeight();
    const size_t n = size_t(map->width) * size_t(map->height);
    // Checked before the view is touched, so a short plane leaves its objects as they were.
    if (file.tiles.size() < n || file.altitudes.size() < n) return nullptr;
    map->sunAngle = file.lightAngle;
    map->ambient = static_cast<uint8_t>(file.terrainLightA);
    map->contrast = static_cast<uint8_t>(file.terrainLightB);
    map->terrainSetMask = kAllTerrainSets;
    map->tiles.assign(file.tiles.begin(), file.tiles.begin() + static_cast<long>(n));
    map->altitudes.resize(n);
    // Heights are signed: a stored 250 becomes -6.
    for (size_t i = 0; i < n; ++i) map->altitudes[i] = static_cast<int8_t>(file.altitudes[i]);
    map->terrainObjects.assign(n, 0);
    if (file.thirdPlane.size() >= n) std::copy_n(file.thirdPlane.begin(), n, map->terrainObjects.begin());
    map->light.assign(n, 0);

    if (view) {
        for (const MapObjectRecord& r : file.objects) {
            CStructure* s;
            if (r.kind == '!')
                s = new CVerticalWoodenBridge(r.bridgeValue1, r.bridgeValue2);
            else if (r.kind == '%')
                s = new CHorisontalWoodenBridge(r.bridgeValue1, r.bridgeValue2);
            else
                s = new CStructure;
            s->view = view;
            s->id = static_cast<uint16_t>(kMapObjectIdBase + r.number);
            s->picture = r.kind;
            // Structure records count in tiles, and positions in 1/256 tile, so tile 5 lands on
            // its centre at 1408. Unit records below are used unscaled.
            s->x = s->drawX = r.x * 256 + 128;
            s->y = s->drawY = r.y * 256 + 128;
            s->elevation = 0;
            s->owner = OwnerFor(view, r.owner);
            const CStructureKind* kind = GetStructureKind(r.kind);
            s->visionRange = static_cast<int16_t>(kind ? kind->Parameter(2) * 256 : 0);
            // A kind that is unknown or has no hit points gets 1000. Of the record's own value
            // only 0 matters: the structure then starts at 0 with its maximum kept.
            const int hp = kind && kind->Parameter(3) != 0 ? kind->Parameter(3) : 1000;
            s->maxHitPoints = s->hitPoints = static_cast<int16_t>(hp);
            if (r.hitPoints == 0) s->hitPoints = 0;
            view->DeleteObject(s->id);  // a replaced object leaves no pointer behind
            view->objects[s->id] = s;
        }
        for (const MapUnitRecord& r : file.units) {
            const MapWorldUnit w = WorldUnitOf(r, difficulty);
            const CUnitKind* kind = GetUnitKind(w.picture);
            CUnit* u = kind && kind->Z ? new CAirUnit : new CUnit;
            u->view = view;
            u->id = static_cast<uint16_t>(kMapObjectIdBase + static_cast<int>(r.unitNumber));
            u->tag = static_cast<int32_t>(r.value);
            // Position, owner and the hidden flag are set after the copy so that they stand over
            // it. The world unit dies at the end of this pass, so the client unit must not keep a
            // pointer to it.
            u->CopyFromWorldUnit(*w.unit, w.picture, w.flagByte);
            u->x = u->drawX = r.x;
            u->y = u->drawY = r.y;
            u->owner = OwnerFor(view, r.owner);
            u->pictureFlags |= kPicHidden;
            view->DeleteObject(u->id);  // a replaced object leaves no pointer behind
            view->objects[u->id] = u;
        }
    }
    // A negative first tune marks a head zone that is not in use.
    if (file.headZone.tunes[0] >= 0) g_musicZones.push_back(file.headZone);
    for (const MusicZone& z : file.musicZones) g_musicZones.push_back(z);
    file.musicZones.clear();
    // Clears the mark that projectile kind 13 sets on the tiles it hits, so the map starts without
    // any.
    for (uint16_t& t : map->tiles) t &= static_cast<uint16_t>(~0x2000);
    return map;
}
