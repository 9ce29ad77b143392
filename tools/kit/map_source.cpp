/*
 * Turns the JSON source of a map into a MapDescription and refuses what does not fit.
 * ReadMapSource loads the bytes, ParseMapSource parses them and Parse walks the sections in a
 * fixed order. Small readers check kind, size and range on the way, and a failed check throws Bad
 * with the place in the source, which ParseMapSource turns into std::invalid_argument with the
 * path. The order matters: the terrain needs the size and the tiles taken by units and objects,
 * and the script section numbers its records after those of the plain lists.
 */
#include "tools/kit/map_source.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/codepage.h"
#include "platform/file.h"

namespace kit {
namespace {

using Json = nlohmann::json;

// Carries a message from any depth of the parsing up to ParseMapSource. It does not derive from
// std::exception, so it needs a catch of its own there.
struct Bad {
    std::string what;
};

// Refuses a key that is not on the list, so a misspelled one is reported instead of quietly giving
// a default. Missing keys pass; whoever reads the value decides what their absence means.
void Keys(const Json& j, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!j.is_object()) throw Bad{where + ": expected an object"};
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || it.key() == a;
        if (!ok) throw Bad{where + ": unknown key \"" + it.key() + "\""};
    }
}

// Accepts a JSON integer or a text holding one, and returns it only if it lies in lo .. hi, both
// included. A number with a fraction part, even 1.0, is refused.
int64_t Number(const Json& v, const std::string& where, int64_t lo, int64_t hi) {
    int64_t n = 0;
    if (v.is_number_integer()) {
        n = v.get<int64_t>();
    } else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        size_t used = 0;
        try {
            // Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10.
            n = std::stoll(s, &used, 0);
        } catch (const std::exception&) {
            // Text that is no number and text too large for 64 bits both end here, and the zero
            // makes the next test refuse them.
            used = 0;
        }
        // The whole text must be used up: for "12px" the parse stops after 2 of 4 characters.
        if (used == 0 || used != s.size()) throw Bad{where + ": \"" + s + "\" is not a number"};
    } else {
        throw Bad{where + ": expected a whole number"};
    }
    if (n < lo || n > hi)
        throw Bad{where + ": " + std::to_string(n) + " is outside " + std::to_string(lo) + " .. " + std::to_string(hi)};
    return n;
}

// The bounds come from T, so the cast cannot lose anything: as uint16_t, both -1 and 65536 are
// refused. The fallback serves for a missing key alone; a key that is present with null is an
// error.
template <class T>
T Get(const Json& j, const char* key, const std::string& where, T fallback) {
    if (!j.contains(key)) return fallback;
    return static_cast<T>(Number(j[key], where + "." + key, std::numeric_limits<T>::min(),
                                 static_cast<int64_t>(std::numeric_limits<T>::max())));
}

// Source texts are UTF-8; the map holds code page 1251.
std::string Text(const Json& j, const char* key, const std::string& where) {
    // A missing text is empty and no error, while a present value of another kind is refused.
    if (!j.contains(key)) return {};
    if (!j[key].is_string()) throw Bad{where + "." + key + ": expected a text"};
    return platform::Utf8ToCp1251(j[key].get<std::string>());
}

// Hands back the same element it was given, so the reference lives as long as the document that
// holds j.
const Json& Array(const Json& j, const std::string& where, size_t maxSize) {
    if (!j.is_array()) throw Bad{where + ": expected a list"};
    if (j.size() > maxSize) throw Bad{where + ": more than " + std::to_string(maxSize) + " entries"};
    return j;
}

// A shorter list fills the front and leaves the rest of out as the caller set it; a longer one is
// refused. Callers therefore put the defaults in first: tunes of [5] over four times -1 give 5,
// -1, -1, -1.
template <class T, size_t N>
void Fill(const Json& j, const char* key, const std::string& where, std::array<T, N>& out) {
    if (!j.contains(key)) return;
    const Json& a = Array(j[key], where + "." + key, N);
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = static_cast<T>(Number(a[i], where + "." + key + "[" + std::to_string(i) + "]",
                                       std::numeric_limits<T>::min(),
                                       static_cast<int64_t>(std::numeric_limits<T>::max())));
}

// Fine coordinates of a tile's centre.
std::pair<int32_t, int32_t> TileCentre(const Json& j, const std::string& where) {
    // A tile spans 256 fine units, so tile 3 has its centre at 3 * 256 + 128 = 896, and dividing
    // by 256 gives back 3.
    if (!j.contains("tile")) throw Bad{where + ": no \"tile\""};
    const Json& t = Array(j["tile"], where + ".tile", 2);
    // Array has already refused more than two entries, so this catches the shorter lists.
    if (t.size() != 2) throw Bad{where + ".tile: expected [x, y]"};
    // The range 0 .. 255 also keeps y * 256 + x inside the 65536 entries of the reserved table in
    // Parse.
    const int64_t x = Number(t[0], where + ".tile[0]", 0, 255);
    const int64_t y = Number(t[1], where + ".tile[1]", 0, 255);
    return {static_cast<int32_t>(x * 256 + 128), static_cast<int32_t>(y * 256 + 128)};
}

// A small seeded generator of our own; the source's seed fixes the terrain.
struct SplitMix {
    // The whole state of the generator. The same seed gives the same sequence, so adding, dropping
    // or moving a draw changes the terrain that follows from an unchanged source.
    uint64_t state;
    uint64_t Next() {
        // The state moves on by a fixed step and the mixing works on a copy. Overflow is intended
        // and well defined for unsigned numbers.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 .. n - 1. With one choice or none it returns without a draw, so brushes without
    // variants or noise leave the sequence where it was.
    int Below(int n) { return n <= 1 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    // The top 53 bits over 2 to the 53rd give a value from 0 up to but not including 1, which a
    // double holds exactly. A test "less than density" thus always hits at density 1 and never at
    // 0.
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
};

// What one legend character paints on a tile.
struct Brush {
    uint16_t tile = 0;
    int variants = 1;  // consecutive column values starting at tile
    int altitude = 64;
    int altitudeNoise = 0;
    bool obstacle = false;  // marks the third plane
};

// reserved: tiles (y * 256 + x) where units and objects stand; scatter leaves them alone.
void Terrain(const Json& t, MapDescription& m, const std::vector<bool>& reserved) {
    // Works in stages: read the legend, blow the rows up to one character per tile, let scatter
    // swap characters, then turn the characters into tiles and altitudes. The width and height of
    // m must be set before.
    const std::string w = "terrain";
    Keys(t, w, {"seed", "scale", "rows", "legend", "scatter"});
    const int scale = static_cast<int>(Number(t.value("scale", Json(1)), w + ".scale", 1, 256));
    SplitMix rng{static_cast<uint64_t>(Get<uint32_t>(t, "seed", w, 1))};

    std::map<char, Brush> legend;
    if (!t.contains("legend")) throw Bad{w + ": no \"legend\""};
    for (auto it = t["legend"].begin(); it != t["legend"].end(); ++it) {
        const std::string where = w + ".legend." + it.key();
        // The size counts bytes, so a letter that takes two bytes in UTF-8 is refused. The rows
        // are read byte by byte and could not match it.
        if (it.key().size() != 1) throw Bad{where + ": a legend key is one character"};
        const Json& b = *it;
        Keys(b, where, {"tile", "variants", "altitude", "altitudeNoise", "obstacle"});
        Brush br;
        br.tile = Get<uint16_t>(b, "tile", where, 0);
        br.variants = static_cast<int>(Number(b.value("variants", Json(1)), where + ".variants", 1, 16));
        // The low four bits of a tile are its column. Tile 0x2E with 2 variants uses columns 14
        // and 15 and passes; with 3 it would run into the next row.
        if ((br.tile & 0xF) + br.variants > 16) throw Bad{where + ": the variants run past column 15"};
        br.altitude = Get<uint8_t>(b, "altitude", where, 64);
        br.altitudeNoise = static_cast<int>(Number(b.value("altitudeNoise", Json(0)), where + ".altitudeNoise", 0, 128));
        br.obstacle = b.value("obstacle", false);
        legend[it.key()[0]] = br;
    }

    if (!t.contains("rows")) throw Bad{w + ": no \"rows\""};
    const Json& rows = Array(t["rows"], w + ".rows", 256);
    // The rows must cover the height exactly: 32 rows at scale 4 make 128, and nothing is cut or
    // padded. The width is held to the same rule below.
    if (static_cast<int64_t>(rows.size()) * scale != m.height)
        throw Bad{w + ".rows: " + std::to_string(rows.size()) + " rows x scale " + std::to_string(scale) +
                  " do not make the height " + std::to_string(m.height)};
    std::vector<std::string> paint(static_cast<size_t>(m.height));
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string where = w + ".rows[" + std::to_string(r) + "]";
        if (!rows[r].is_string()) throw Bad{where + ": expected a text"};
        const std::string row = rows[r].get<std::string>();
        if (static_cast<int64_t>(row.size()) * scale != m.width)
            throw Bad{where + ": " + std::to_string(row.size()) + " characters x scale " + std::to_string(scale) +
                      " do not make the width " + std::to_string(m.width)};
        std::string wide;
        for (char c : row) {
            // Checked here so that the lookup by character further down meets known brushes;
            // operator[] would quietly add a default brush for a stranger.
            if (!legend.count(c)) throw Bad{where + ": '" + std::string(1, c) + "' is not in the legend"};
            wide.append(static_cast<size_t>(scale), c);
        }
        // Each source row is repeated downwards as its characters were across: at scale 4, row 2
        // fills the map rows 8 to 11.
        for (int k = 0; k < scale; ++k) paint[r * static_cast<size_t>(scale) + static_cast<size_t>(k)] = wide;
    }

    // Entries run in list order on the same grid, so a later one also sees the characters an
    // earlier one has put.
    if (t.contains("scatter")) {
        const Json& list = Array(t["scatter"], w + ".scatter", 64);
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string where = w + ".scatter[" + std::to_string(i) + "]";
            Keys(list[i], where, {"on", "put", "density"});
            const std::string on = Text(list[i], "on", where), put = Text(list[i], "put", where);
            if (on.size() != 1 || put.size() != 1 || !legend.count(on[0]) || !legend.count(put[0]))
                throw Bad{where + ": \"on\" and \"put\" are legend characters"};
            const double density = list[i].value("density", 0.0);
            // Stated as a negated range so that a value which fails every comparison is refused as
            // well.
            if (!(density >= 0 && density <= 1)) throw Bad{where + ".density: expected 0 .. 1"};
            for (size_t y = 0; y < paint.size(); ++y)
                for (size_t x = 0; x < paint[y].size(); ++x) {
                    char& c = paint[y][x];
                    // The draw comes before the look at reserved, so a taken tile uses up a number
                    // like any other and the tiles after it in this pass keep their result. The
                    // reserved table has a fixed row length of 256, whatever the map's width.
                    if (c == on[0] && rng.Unit() < density && !reserved[y * 256 + x]) c = put[0];
                }
        }
    }

    const size_t n = static_cast<size_t>(m.width) * static_cast<size_t>(m.height);
    m.tiles.resize(n);
    m.altitudes.resize(n);
    bool anyObstacle = false;
    // Goes by the legend, not by the characters in use. Without an obstacle brush the third plane
    // is not filled here at all; with one it has an entry for each tile, which the write in the
    // loop below relies on.
    for (const auto& [c, b] : legend) anyObstacle = anyObstacle || b.obstacle;
    if (anyObstacle) m.thirdPlane.assign(n, 0);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            // Unlike the reserved table, the planes of the map are packed by the map's own width.
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(m.width) + static_cast<size_t>(x);
            const Brush& b = legend[paint[static_cast<size_t>(y)][static_cast<size_t>(x)]];
            m.tiles[i] = static_cast<uint16_t>(b.tile + rng.Below(b.variants));
            // Spreads evenly to both sides: a noise of 3 draws 0 .. 6 and subtracts 3, giving -3
            // .. 3.
            const int noise = b.altitudeNoise ? rng.Below(2 * b.altitudeNoise + 1) - b.altitudeNoise : 0;
            // Clamped before the cast, so 250 + 10 stays at 255 instead of wrapping round to 4.
            m.altitudes[i] = static_cast<uint8_t>(std::clamp(b.altitude + noise, 0, 255));
            if (b.obstacle) m.thirdPlane[i] = 1;
        }
}

// Reads a record in its plain form, with type, id and argument kinds given as numbers and taken
// over as they are. ScriptSection builds the same kind of record from names and words.
MapScriptRecord ScriptRecord(const Json& j, const std::string& where) {
    Keys(j, where, {"name", "type", "id", "args", "argKinds", "argNames", "last"});
    MapScriptRecord s;
    s.name = Text(j, "name", where);
    s.type = Get<int32_t>(j, "type", where, 0);
    s.id = Get<int32_t>(j, "id", where, 0);
    s.last = Get<int32_t>(j, "last", where, 0);
    Fill(j, "args", where, s.args);
    Fill(j, "argKinds", where, s.argKinds);
    if (j.contains("argNames")) {
        // Read by hand because Fill handles numbers only. Names not given keep the record's
        // default.
        const Json& a = Array(j["argNames"], where + ".argNames", kScriptArgs);
        for (size_t i = 0; i < a.size(); ++i) {
            if (!a[i].is_string()) throw Bad{where + ".argNames: expected texts"};
            s.argNames[i] = platform::Utf8ToCp1251(a[i].get<std::string>());
        }
    }
    return s;
}

// Writes a number in four bytes, lowest first: 0x12345678 becomes 78 56 34 12. The cast to
// unsigned keeps the shifts plain for negative values.
void PutWord(MapPatternRecord& p, size_t offset, int32_t v) {
    for (int k = 0; k < 4; ++k) p.bytes[offset + static_cast<size_t>(k)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
}

// Fills the tail of the record, which is laid out without gaps: three pairs of check ids at 128 ..
// 151, four instant ids at 152 .. 167, three operators at 168 .. 179 and one flag at 180. The
// "patterns" part of ScriptSection writes to the same offsets, so both must change together.
MapPatternRecord Pattern(const Json& j, const std::string& where) {
    Keys(j, where, {"checks", "instants", "operators", "selfDestruct"});
    MapPatternRecord p;
    if (j.contains("checks")) {
        const Json& c = Array(j["checks"], where + ".checks", 3);
        for (size_t i = 0; i < c.size(); ++i) {
            std::array<int32_t, 2> pair{};
            // Fill reads a list under a key, so the bare pair is wrapped in an object first. A
            // missing second number stays 0.
            Json holder = {{"pair", c[i]}};
            Fill(holder, "pair", where + ".checks[" + std::to_string(i) + "]", pair);
            PutWord(p, 128 + 8 * i, pair[0]);
            PutWord(p, 132 + 8 * i, pair[1]);
        }
    }
    std::array<int32_t, 4> instants{};
    std::array<int32_t, 3> operators{};
    Fill(j, "instants", where, instants);
    Fill(j, "operators", where, operators);
    // All slots are written, so instants and operators missing from the source go in as 0.
    for (size_t i = 0; i < 4; ++i) PutWord(p, 152 + 4 * i, instants[i]);
    for (size_t i = 0; i < 3; ++i) PutWord(p, 168 + 4 * i, operators[i]);
    PutWord(p, 180, Get<int32_t>(j, "selfDestruct", where, 0));
    return p;
}

MapMusicZone Zone(const Json& j, const std::string& where) {
    Keys(j, where, {"tile", "radius", "tunes"});
    MapMusicZone z{0, 0, 0, {-1, -1, -1, -1}};
    // TileCentre insists on a tile, but a zone may go without one and then stays at 0, 0. The
    // division takes the fine centre back to whole tiles.
    if (j.contains("tile")) {
        auto [fx, fy] = TileCentre(j, where);
        z.x = fx / 256;
        z.y = fy / 256;
    }
    z.radius = Get<int32_t>(j, "radius", where, 0);
    // -1 marks a tune that was not given, since 0 can be a value from the source.
    std::array<int32_t, 4> tunes{-1, -1, -1, -1};
    Fill(j, "tunes", where, tunes);
    std::copy(tunes.begin(), tunes.end(), z.tunes);
    return z;
}

// Runs f on each element of an optional list, with a name for messages.
template <class F>
void Each(const Json& root, const char* key, size_t maxSize, F f) {
    // A missing list counts as empty. The name handed to f holds just the key and the index, such
    // as "units[3]", so callers of nested lists put the outer place in front themselves.
    if (!root.contains(key)) return;
    const Json& a = Array(root[key], key, maxSize);
    for (size_t i = 0; i < a.size(); ++i) f(a[i], std::string(key) + "[" + std::to_string(i) + "]");
}

// Map objects and units both take the id number + 0x6000, so one number may
// name only one of them: a second would replace the first on every client.
void CheckIdsApart(const MapDescription& m) {
    // Maps each id to the entry that took it first, so that the message can name both sides of a
    // clash.
    std::map<uint16_t, std::string> taken;
    auto claim = [&](uint32_t number, const std::string& what) {
        // Compared after the cut to 16 bits, because different numbers can meet there: 0 and 65536
        // both give 0x6000.
        const uint16_t id = static_cast<uint16_t>(number + 0x6000);
        const auto [it, fresh] = taken.emplace(id, what);
        if (fresh) return;
        // Room for "0x", four digits and the closing zero; id has 16 bits, so four digits are
        // enough.
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", id);
        throw Bad{what + ": number " + std::to_string(number) + " gives id " + hex + ", which " + it->second +
                  " has already"};
    };
    // An object's number is signed and goes through uint16_t first, so -1 counts as 65535 and
    // gives 0x5FFF. A number left out reads as 0, so two entries without one clash.
    for (size_t i = 0; i < m.objects.size(); ++i)
        claim(static_cast<uint16_t>(m.objects[i].number), "objects[" + std::to_string(i) + "]");
    for (size_t i = 0; i < m.units.size(); ++i) claim(m.units[i].unitNumber, "units[" + std::to_string(i) + "]");
}

// ------------------------------------------------------------ script section
// Checks, constants and instants by name with a word for each kind; the
// kit numbers the records and patterns name what they use.

// Index + 1 is the kind.
const char* const kCheckKinds[27] = {
    "group-size",      "in-area",          "near",           "unit-value",     "alive",
    "unit-distance",   "distance",         "player-units",   "attack-target",  "relation",
    "unused-11",       "carries",          "unused-13",      "sack-at",        "player-distance",
    "carrier-distance", "carries-2",       "fail-on-death",  "copy",           "living-buildings",
    "building-state",  "move-from-tile",   "campaign-var",   "quest-var",      "effect-layer",
    "state-bit",       "stands-on"};
// Here too the kind is the index plus 1, so "complete" is 4. Moving or removing a word would
// renumber those after it and change the meaning of existing sources.
const char* const kInstantKinds[39] = {
    "tally",           "message",          "set",            "complete",       "fail",
    "group-order",     "formation",        "increment",      "nothing",        "diplomacy",
    "pass-item",       "create-item",      "destroy-item",   "show-equipment", "show-equipment-2",
    "leave-map",       "return-to-map",    "swap-units",     "change-owner",   "drop-items",
    "cast-at-point",   "group-owner",      "give-money",     "cast-at-unit",   "tile-trigger",
    "set-building-state", "move-unit",     "hand-over-items", "area-duration", "effect-value",
    "outpost-countdown", "group-leaves",   "group-returns",  "set-unit-value", "set-campaign-var",
    "quest-state",     "bad",              "destroy-everywhere", "unscript-group"};
// Operators are stored by their plain index, without the plus 1 of the kinds: "==" is 0 and "<="
// is 5.
const char* const kOperators[6] = {"==", "!=", ">", "<", ">=", "<="};

// The table's length is deduced from the array itself, so a longer table needs no change here.
// Gives -1 for a word that is not listed; the match is exact, including case.
template <size_t N>
int32_t WordIndex(const char* const (&words)[N], const std::string& word) {
    for (size_t i = 0; i < N; ++i)
        if (word == words[i]) return static_cast<int32_t>(i);
    return -1;
}

// For texts that must be there: unlike Text, a missing key is an error.
std::string Word(const Json& j, const char* key, const std::string& where) {
    if (!j.contains(key) || !j[key].is_string()) throw Bad{where + ": expected a text \"" + key + "\""};
    return j[key].get<std::string>();
}

// Arguments: plain numbers, or {"unit" | "group" | "player" | "building" | "item": n}.
void ScriptArguments(const Json& j, const std::string& where, MapScriptRecord& r) {
    if (!j.contains("args")) return;
    const Json& a = Array(j["args"], where + ".args", kScriptArgs);
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string w = where + ".args[" + std::to_string(i) + "]";
        // A bare number gets kind 1 and may take any 32-bit value. Arguments not given keep the
        // defaults of the record.
        if (!a[i].is_object()) {
            r.argKinds[i] = 1;
            r.args[i] = static_cast<int32_t>(Number(a[i], w, INT32_MIN, INT32_MAX));
            continue;
        }
        // Exactly one key, because the code below reads the first entry alone and would otherwise
        // ignore the rest.
        if (a[i].size() != 1) throw Bad{w + ": expected one subject"};
        static const std::pair<const char*, int32_t> kSubjects[] = {
            {"group", 2}, {"player", 3}, {"unit", 4}, {"item", 8}, {"building", 9}};
        const std::string key = a[i].begin().key();
        int32_t kind = 0;
        for (const auto& [name, k] : kSubjects)
            if (key == name) kind = k;
        // 0 can stand for "not found" because no subject in the table uses it.
        if (kind == 0) throw Bad{w + ": unknown subject \"" + key + "\""};
        r.argKinds[i] = kind;
        // {"unit": 7} becomes kind 4 with argument 7. Numbers of subjects may not be negative.
        r.args[i] = static_cast<int32_t>(Number(a[i].begin().value(), w + "." + key, 0, INT32_MAX));
    }
}

// Adds the records written by name to the lists of m. Checks and instants come before patterns
// because patterns refer to them by name, and each name must have its id by then.
void ScriptSection(const Json& s, MapDescription& m) {
    const std::string w = "script";
    Keys(s, w, {"drops", "checks", "instants", "patterns"});
    // One counter serves both lists and starts above the highest id already there: plain records
    // with ids 4 and 9 make the first new id 10. This is why the plain lists must be read before.
    int32_t nextId = 1;
    for (const auto* list : {&m.instants, &m.checks})
        for (const MapScriptRecord& r : *list) nextId = std::max(nextId, r.id + 1);
    // The type of records that are not built from a kind word: the drops and the constant checks.
    // It lies far beyond the kinds 1 .. 39, so the two cannot be confused.
    constexpr int32_t kPreset = 65538;

    // Starts a record with its name and the next id and enters both into ids. Checks and instants
    // have separate maps, so a check and an instant may share a name.
    auto named = [&](const Json& j, const std::string& where, std::map<std::string, int32_t>& ids) {
        const std::string name = Word(j, "name", where);
        if (name.empty() || name.size() >= kScriptNameLength) throw Bad{where + ": a name is 1 .. 63 characters"};
        if (!ids.emplace(name, nextId).second) throw Bad{where + ": \"" + name + "\" is named twice"};
        MapScriptRecord r;
        r.name = name;
        r.id = nextId++;
        return r;
    };
    std::map<std::string, int32_t> checkIds, instantIds;
    // Drops go in among the instants without a name, so no pattern can refer to them.
    Each(s, "drops", 256, [&](const Json& j, const std::string& we) {
        // The element type sets the range: each coordinate is read as 0 .. 255.
        std::array<uint8_t, 2> tile{};
        Json holder = {{"tile", j}};
        Fill(holder, "tile", w + "." + we, tile);
        MapScriptRecord r;
        r.type = kPreset;
        r.id = nextId++;
        r.args = {tile[0], tile[1]};
        r.argKinds = {1, 1};
        m.instants.push_back(r);
    });
    Each(s, "checks", 1000, [&](const Json& j, const std::string& we) {
        const std::string where = w + "." + we;
        MapScriptRecord r = named(j, where, checkIds);
        // The key "constant" picks the form. Each form has its own list of keys, so a check with
        // both a constant and a kind is refused.
        if (j.contains("constant")) {
            Keys(j, where, {"name", "constant"});
            r.type = kPreset;
            r.args[0] = static_cast<int32_t>(Number(j["constant"], where + ".constant", INT32_MIN, INT32_MAX));
            r.argKinds[0] = 1;
        } else {
            Keys(j, where, {"name", "kind", "args"});
            const std::string kind = Word(j, "kind", where);
            const int32_t k = WordIndex(kCheckKinds, kind);
            if (k < 0) throw Bad{where + ": unknown check kind \"" + kind + "\""};
            // "near" has index 2 and so becomes type 3.
            r.type = k + 1;
            r.last = 1;
            ScriptArguments(j, where, r);
        }
        m.checks.push_back(r);
    });
    Each(s, "instants", 4096, [&](const Json& j, const std::string& we) {
        const std::string where = w + "." + we;
        Keys(j, where, {"name", "kind", "args"});
        MapScriptRecord r = named(j, where, instantIds);
        const std::string kind = Word(j, "kind", where);
        const int32_t k = WordIndex(kInstantKinds, kind);
        if (k < 0) throw Bad{where + ": unknown instant kind \"" + kind + "\""};
        r.type = k + 1;
        ScriptArguments(j, where, r);
        m.instants.push_back(r);
    });
    Each(s, "patterns", 4096, [&](const Json& j, const std::string& we) {
        const std::string where = w + "." + we;
        Keys(j, where, {"if", "do", "once"});
        MapPatternRecord p;
        // Turns a name into the id given above, using the map for checks or for instants. An
        // unknown name stops the parse, so a pattern never gets an id that belongs to no record.
        auto id = [&](const std::map<std::string, int32_t>& ids, const Json& v, const std::string& at, const char* what) {
            if (!v.is_string()) throw Bad{at + ": expected the name of " + what};
            auto it = ids.find(v.get<std::string>());
            if (it == ids.end()) throw Bad{at + ": no " + what + " named \"" + v.get<std::string>() + "\""};
            return it->second;
        };
        // The loader skips a pattern without a first check; one that is to
        // hold every turn compares a constant with itself.
        if (!j.contains("if")) throw Bad{where + ": a pattern needs an \"if\""};
        {
            const Json& c = Array(j["if"], where + ".if", 3);
            if (c.empty()) throw Bad{where + ".if: no condition"};
            for (size_t i = 0; i < c.size(); ++i) {
                const std::string at = where + ".if[" + std::to_string(i) + "]";
                if (!c[i].is_array() || c[i].size() != 3 || !c[i][1].is_string())
                    throw Bad{at + ": expected [check, operator, check]"};
                // Written between the two checks in the source but stored apart from them. With
                // ids 5 and 6, a first condition [a, ">=", b] puts 5 at 128, 6 at 132 and 4 at
                // 168.
                const int32_t op = WordIndex(kOperators, c[i][1].get<std::string>());
                if (op < 0) throw Bad{at + ": unknown operator \"" + c[i][1].get<std::string>() + "\""};
                PutWord(p, 128 + 8 * i, id(checkIds, c[i][0], at, "a check"));
                PutWord(p, 132 + 8 * i, id(checkIds, c[i][2], at, "a check"));
                PutWord(p, 168 + 4 * i, op);
            }
        }
        if (j.contains("do")) {
            // The ids are stored in the order of the list, and more than four would run into the
            // operators at 168.
            const Json& d = Array(j["do"], where + ".do", 4);
            for (size_t i = 0; i < d.size(); ++i)
                PutWord(p, 152 + 4 * i, id(instantIds, d[i], where + ".do[" + std::to_string(i) + "]", "an instant"));
        }
        // Tested by hand so that the message names the place in the source; value() would throw
        // the library's own error for another kind.
        if (j.contains("once") && !j["once"].is_boolean()) throw Bad{where + ".once: expected true or false"};
        PutWord(p, 180, j.value("once", false) ? 1 : 0);
        m.patterns.push_back(p);
    });
}

// Builds the whole description or throws; nothing half read reaches the caller.
MapDescription Parse(const Json& root) {
    Keys(root, "the source",
         {"version", "size", "name", "description", "playerSlots", "secondCount", "experience", "light", "terrain",
          "sides", "objects", "units", "instants", "checks", "patterns", "groups", "groupExtras", "groupGuards", "inns",
          "shops", "pointers", "headZone", "musicZones", "script"});
    MapDescription m;
    m.version = Get<uint32_t>(root, "version", "version", kMapNewestVersion);
    if (!root.contains("size")) throw Bad{"no \"size\""};
    std::array<int32_t, 2> size{};
    Fill(root, "size", "size", size);
    // Must hold before Terrain runs, which sizes the planes by these sides and uses them to index
    // the reserved table.
    if (size[0] < kMapMinSide || size[0] > kMapMaxSide || size[1] < kMapMinSide || size[1] > kMapMaxSide)
        throw Bad{"size: each side is " + std::to_string(kMapMinSide) + " .. " + std::to_string(kMapMaxSide)};
    m.width = size[0];
    m.height = size[1];
    m.name = Text(root, "name", "");
    m.description = Text(root, "description", "");
    m.playerSlots = Get<int32_t>(root, "playerSlots", "", 1);
    m.secondCount = Get<int32_t>(root, "secondCount", "", 1);
    // Without the key, both bounds keep the defaults of the description.
    if (root.contains("experience")) {
        std::array<int32_t, 2> xp{};
        Fill(root, "experience", "", xp);
        m.minExperience = xp[0];
        m.maxExperience = xp[1];
    }
    if (root.contains("light")) {
        const Json& l = root["light"];
        Keys(l, "light", {"angle", "levelMap", "terrainA", "terrainB"});
        if (l.contains("angle")) {
            if (!l["angle"].is_number()) throw Bad{"light.angle: expected a number"};
            m.lightAngle = l["angle"].get<float>();
        }
        // The present value serves as the fallback, so a light section may name just the values it
        // changes.
        m.levelMapValue = Get<int32_t>(l, "levelMap", "light", m.levelMapValue);
        m.terrainLightA = Get<int32_t>(l, "terrainA", "light", m.terrainLightA);
        m.terrainLightB = Get<int32_t>(l, "terrainB", "light", m.terrainLightB);
    }
    // One flag per tile at y * 256 + x, with room for the largest coordinates TileCentre accepts.
    std::vector<bool> reserved(256 * 256);
    // A first pass over both lists for their tiles alone. The full records are read after the
    // terrain, but scatter has to know the taken tiles now.
    for (const char* list : {"units", "objects"})
        Each(root, list, 0x10000, [&](const Json& j, const std::string& w) {
            auto [fx, fy] = TileCentre(j, w);
            reserved[static_cast<size_t>(fy / 256) * 256 + static_cast<size_t>(fx / 256)] = true;
        });
    if (!root.contains("terrain")) throw Bad{"no \"terrain\""};
    Terrain(root["terrain"], m, reserved);

    Each(root, "sides", 16, [&](const Json& j, const std::string& w) {
        Keys(j, w, {"name", "value", "flags", "money", "diplomacy"});
        MapPlayerData p;
        p.name = Text(j, "name", w);
        p.value = Get<uint32_t>(j, "value", w, 0);
        p.flags = Get<uint32_t>(j, "flags", w, 0);
        p.money = Get<uint32_t>(j, "money", w, 0);
        Fill(j, "diplomacy", w, p.diplomacy);
        m.players.push_back(p);
    });
    Each(root, "objects", 0x7FFF, [&](const Json& j, const std::string& w) {
        Keys(j, w, {"tile", "kind", "hitPoints", "owner", "number", "bridge"});
        MapObjectData o;
        std::tie(o.x, o.y) = TileCentre(j, w);
        // A kind is a character code; "A" reads better than 65.
        if (j.contains("kind") && j["kind"].is_string() && j["kind"].get<std::string>().size() == 1)
            o.kind = static_cast<unsigned char>(j["kind"].get<std::string>()[0]);
        else
            o.kind = Get<int32_t>(j, "kind", w, 0);
        // The unsigned 16-bit type refuses negative hit points here, whereas units below take
        // signed ones and use -1 when none are given.
        o.hitPoints = Get<uint16_t>(j, "hitPoints", w, 0);
        o.owner = Get<int32_t>(j, "owner", w, 0);
        o.number = Get<int16_t>(j, "number", w, 0);
        std::array<uint32_t, 2> bridge{};
        Fill(j, "bridge", w, bridge);
        o.bridgeValue1 = bridge[0];
        o.bridgeValue2 = bridge[1];
        m.objects.push_back(o);
    });
    Each(root, "units", 0x10000, [&](const Json& j, const std::string& w) {
        Keys(j, w, {"tile", "type", "owner", "number", "hitPoints", "hitPoints2", "flags", "extraFlags", "group",
                    "link", "value", "valueA", "valueB"});
        MapUnitData u;
        std::tie(u.x, u.y) = TileCentre(j, w);
        u.type = Get<uint32_t>(j, "type", w, 0);
        u.owner = Get<uint32_t>(j, "owner", w, 0);
        u.unitNumber = Get<uint32_t>(j, "number", w, 0);
        u.hitPoints = Get<int16_t>(j, "hitPoints", w, -1);
        u.hitPoints2 = Get<int16_t>(j, "hitPoints2", w, -1);
        u.flags = Get<uint32_t>(j, "flags", w, 0);
        u.extraFlags = Get<uint32_t>(j, "extraFlags", w, 0);
        u.groupNumber = Get<uint32_t>(j, "group", w, 0);
        u.linkValue = Get<uint32_t>(j, "link", w, 0);
        u.value = Get<uint32_t>(j, "value", w, 0);
        u.valueA = Get<uint16_t>(j, "valueA", w, 0);
        u.valueB = Get<uint16_t>(j, "valueB", w, 0);
        m.units.push_back(u);
    });
    // Needs both lists complete, so it cannot run any earlier.
    CheckIdsApart(m);
    Each(root, "instants", 4096, [&](const Json& j, const std::string& w) { m.instants.push_back(ScriptRecord(j, w)); });
    Each(root, "checks", 4096, [&](const Json& j, const std::string& w) { m.checks.push_back(ScriptRecord(j, w)); });
    Each(root, "patterns", 4096, [&](const Json& j, const std::string& w) { m.patterns.push_back(Pattern(j, w)); });
    Each(root, "groups", 4096, [&](const Json& j, const std::string& w) {
        Keys(j, w, {"values", "members"});
        MapGroupData g;
        Fill(j, "values", w, g.values);
        Each(j, "members", 256, [&](const Json& e, const std::string& we) {
            Keys(e, w + "." + we, {"id", "value", "link"});
            // Braces fill the fields by position, so this order has to follow the declaration of
            // the member record.
            g.members.push_back({Get<uint32_t>(e, "id", we, 0), Get<uint16_t>(e, "value", we, 0),
                                 Get<uint32_t>(e, "link", we, 0)});
        });
        m.groups.push_back(g);
    });
    Each(root, "groupExtras", 4096, [&](const Json& j, const std::string& w) {
        Keys(j, w, {"id", "values", "bytes", "value", "pairs"});
        MapBlock9Data e;
        e.id = Get<int32_t>(j, "id", w, 0);
        std::array<int32_t, 2> values{};
        Fill(j, "values", w, values);
        e.valueA = values[0];
        e.valueB = values[1];
        Fill(j, "bytes", w, e.bytes);
        e.value = Get<int32_t>(j, "value", w, 0);
        Each(j, "pairs", 256, [&](const Json& p, const std::string& wp) {
            // Fill reads one element type for the whole list, but the two numbers have different
            // ranges. They are read as 64 bits, and the test below applies 32 bits to the first
            // and 16 to the second before the casts.
            std::array<int64_t, 2> pair{};
            Json holder = {{"pair", p}};
            Fill(holder, "pair", w + "." + wp, pair);
            if (pair[0] < 0 || pair[0] > 0xFFFFFFFFll || pair[1] < 0 || pair[1] > 0xFFFF)
                throw Bad{w + "." + wp + ": expected [u32, u16]"};
            e.pairs.emplace_back(static_cast<uint32_t>(pair[0]), static_cast<uint16_t>(pair[1]));
        });
        m.groupExtras.push_back(e);
    });
    Each(root, "groupGuards", 4096, [&](const Json& j, const std::string& w) {
        Keys(j, w, {"group", "percentage", "flags", "instantCount"});
        m.groupGuards.push_back({Get<int32_t>(j, "group", w, 0), Get<int32_t>(j, "percentage", w, 0),
                                 Get<int32_t>(j, "flags", w, 0), Get<int32_t>(j, "instantCount", w, 0)});
    });
    Each(root, "inns", 4096, [&](const Json& j, const std::string& w) {
        Keys(j, w, {"building", "flags", "value"});
        m.inns.push_back({Get<uint32_t>(j, "building", w, 0), Get<uint32_t>(j, "flags", w, 0),
                          Get<uint32_t>(j, "value", w, 0)});
    });
    Each(root, "shops", 4096, [&](const Json& j, const std::string& w) {
        Keys(j, w, {"building", "masks", "minPrices", "maxPrices", "counts", "stackBounds"});
        MapShopRecord s;
        s.buildingNumber = Get<uint32_t>(j, "building", w, 0);
        Fill(j, "masks", w, s.masks);
        Fill(j, "minPrices", w, s.minPrices);
        Fill(j, "maxPrices", w, s.maxPrices);
        Fill(j, "counts", w, s.counts);
        Fill(j, "stackBounds", w, s.stackBounds);
        m.shops.push_back(s);
    });
    Each(root, "pointers", 4096, [&](const Json& j, const std::string& w) {
        Keys(j, w, {"building", "flag", "instantCount"});
        m.pointers.push_back({Get<uint32_t>(j, "building", w, 0), Get<uint32_t>(j, "flag", w, 0),
                              Get<uint32_t>(j, "instantCount", w, 0)});
    });
    if (root.contains("headZone")) m.headZone = Zone(root["headZone"], "headZone");
    Each(root, "musicZones", 4096, [&](const Json& j, const std::string& w) { m.musicZones.push_back(Zone(j, w)); });
    // Comes after the plain instants, checks and patterns, since it appends to those lists and
    // counts its ids on from theirs.
    if (root.contains("script")) ScriptSection(root["script"], m);
    return m;
}

}  // namespace

// Failures of the checks and of the JSON library leave as the same exception type, with the path
// in front of the message. The path is used for messages only; nothing is read from it here.
MapDescription ParseMapSource(const std::string& text, const std::string& path) {
    try {
        return Parse(Json::parse(text));
    } catch (const Bad& b) {
        throw std::invalid_argument(path + ": " + b.what);
    } catch (const Json::exception& e) {
        throw std::invalid_argument(path + ": " + e.what());
    }
}

MapDescription ReadMapSource(const std::string& path) {
    std::vector<uint8_t> bytes;
    try {
        // A file that cannot be read is reported by the same exception type as bad content, so
        // callers need a single catch.
        bytes = platform::ReadWholeFile(path);
    } catch (const CFileException& e) {
        throw std::invalid_argument(e.what());
    }
    return ParseMapSource(std::string(bytes.begin(), bytes.end()), path);
}

}  // namespace kit
