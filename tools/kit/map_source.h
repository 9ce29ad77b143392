#pragma once
// The readable source of a map (data/maps/*.json) turned into a
// MapDescription. The terrain is painted from ASCII rows, each character a
// square of `scale` tiles whose look comes from the legend, with seeded
// variation and scattered obstacles, so a 256-tile map needs 32 short rows.
//
//   "size": [W, H], "name", "description", "playerSlots", "secondCount",
//   "experience": [min, max], "light": {"angle", "levelMap", "terrainA", "terrainB"},
//   "terrain": {"seed", "scale", "rows": [...],
//               "legend": {"c": {"tile", "variants", "altitude", "altitudeNoise", "obstacle"}},
//               "scatter": [{"on": "c", "put": "c", "density"}]},
//   "sides": [{"name", "value", "flags", "money", "diplomacy": [...]}],
//   "objects": [{"tile": [x, y], "kind", "hitPoints", "owner", "number", "bridge": [a, b]}],
//   "units": [{"tile": [x, y], "type", "owner", "number", "hitPoints", "hitPoints2",
//              "flags", "extraFlags", "group", "link", "value", "valueA", "valueB"}],
//   "instants", "checks": [{"name", "type", "id", "args", "argKinds", "argNames", "last"}],
//   "patterns": [{"checks": [[a, b] x3], "instants": [4], "operators": [3], "selfDestruct"}],
//   "groups": [{"values": [4], "members": [{"id", "value", "link"}]}],
//   "groupExtras": [{"id", "values": [2], "bytes": [6], "value", "pairs": [[code, value]]}],
//   "groupGuards": [{"group", "percentage", "flags", "instantCount"}],
//   "inns": [{"building", "flags", "value"}],
//   "shops": [{"building", "masks", "minPrices", "maxPrices", "counts", "stackBounds"}],
//   "pointers": [{"building", "flag", "instantCount"}],
//   "headZone", "musicZones": [{"tile": [x, y], "radius", "tunes": [4]}],
//   "script": {"drops": [[x, y]],
//              "checks": [{"name", "kind": word, "args"} or {"name", "constant"}],
//              "instants": [{"name", "kind": word, "args"}],
//              "patterns": [{"if": [[check, "==" | "!=" | ">" | "<" | ">=" | "<=", check]] (1..3),
//                            "do": [instant] (up to 4), "once"}]}
//   where args are numbers or {"unit" | "group" | "player" | "building" | "item": n}
//   (the map's numbers) and the kind words are those of kCheckKinds and kInstantKinds.
//
// Tile words and numbers may be written as "0x..." strings.
#include <string>

#include "tools/kit/map_writer.h"

namespace kit {

// Throws std::invalid_argument "PATH: what is wrong" for a malformed source
// (unknown keys included, so a misspelt key is not silently dropped).
MapDescription ReadMapSource(const std::string& path);
MapDescription ParseMapSource(const std::string& text, const std::string& path);

}  // namespace kit
