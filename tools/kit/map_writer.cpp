/*
 * Serialises a MapDescription into the bytes of a map file and hands them to the output helper.
 * BuildMapFile validates the description, writes the file header, then for the requested block
 * ids, in the order given, a 20-byte block header followed by the data. One helper per structured
 * block appends its fields in file order, so moving a Put call changes the format. Several lists
 * are stored without a length of their own; General puts their counts into block 0, taken from the
 * same vectors the other helpers walk. The map version decides which fields are present.
 */
#include "tools/kit/map_writer.h"

#include <cstring>
#include <stdexcept>

#include "tools/kit/output.h"

namespace kit {
namespace {

// Negative values keep their two's complement bits, so -1 is stored as 0xFFFFFFFF.
void PutI32(std::vector<uint8_t>& out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }

// Copies the bit pattern of the float; a cast would convert 0.785 to the integer 0.
void PutF32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

// A text in a fixed field, zero-padded; it must leave room for the zero.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t field, const char* what) {
    if (text.size() >= field)
        throw std::invalid_argument(std::string(what) + " \"" + text + "\" is longer than " +
                                    std::to_string(field - 1) + " bytes");
    out.insert(out.end(), text.begin(), text.end());
    // The check above leaves at least one byte to fill, so the terminating zero is there even for
    // the longest text, and an empty text becomes a field of zeros.
    out.insert(out.end(), field - text.size(), 0);
}

uint32_t Count(size_t n) { return static_cast<uint32_t>(n); }

// The fields up to the group count sit at the same offsets in every version, and MapGeneralField
// repeats some of them for patching: seven 4-byte fields come first, which puts the player count
// at 28. The optional counts follow the group count, so the offset of the name depends on the
// version.
void General(std::vector<uint8_t>& o, const MapDescription& m) {
    const uint32_t v = m.version;
    PutI32(o, m.width);
    PutI32(o, m.height);
    PutF32(o, m.lightAngle);
    PutI32(o, m.levelMapValue);
    PutI32(o, m.terrainLightA);
    PutI32(o, m.terrainLightB);
    PutI32(o, m.unusedGeneralValue);
    PutU32(o, Count(m.players.size()));
    PutU32(o, Count(m.objects.size()));
    PutU32(o, Count(m.units.size()));
    // Instants and checks share one count here, while the script block stores a separate count for
    // each list.
    PutU32(o, Count(m.instants.size() + m.checks.size()));
    PutU32(o, Count(m.groups.size()));
    if (v >= 1150) PutU32(o, Count(m.groupGuards.size()));
    if (v >= 1230) {
        PutU32(o, Count(m.inns.size()));
        PutU32(o, Count(m.shops.size()));
        PutU32(o, Count(m.pointers.size()));
    }
    if (v >= 1300) PutU32(o, Count(m.musicZones.size()));
    PutText(o, m.name, kMapNameLength, "map name");
    PutI32(o, m.playerSlots);
    PutI32(o, m.secondCount);
    // Older versions have no experience range; the two values are dropped without an error.
    if (v >= 1160) {
        PutI32(o, m.minExperience);
        PutI32(o, m.maxExperience);
    }
    PutText(o, m.description, kMapDescriptionLength, "description");
}

// A record takes 20 bytes, or 28 for kind 33. The records carry no size, so a reader has to test
// the kind in the same way to find the next one.
void Objects(std::vector<uint8_t>& o, const MapDescription& m) {
    for (const auto& b : m.objects) {
        PutI32(o, b.x);
        PutI32(o, b.y);
        PutI32(o, b.kind);
        PutU16(o, b.hitPoints);
        PutI32(o, b.owner);
        PutU16(o, static_cast<uint16_t>(b.number));
        if (b.kind == 33) {
            PutU32(o, b.bridgeValue1);
            PutU32(o, b.bridgeValue2);
        }
    }
}

void Players(std::vector<uint8_t>& o, const MapDescription& m) {
    for (const auto& p : m.players) {
        PutU32(o, p.value);
        PutU32(o, p.flags);
        PutU32(o, p.money);
        PutText(o, p.name, CPlayer::kNameLength, "player name");
        for (uint16_t d : p.diplomacy) PutU16(o, d);
    }
}

// The record layout changes at several versions, and the fields are not aligned or tagged. A wrong
// version test shifts every field after it, and the following units too.
void Units(std::vector<uint8_t>& o, const MapDescription& m) {
    const uint32_t v = m.version;
    for (const auto& u : m.units) {
        PutI32(o, u.x);
        PutI32(o, u.y);
        PutU16(o, u.valueA);
        PutU16(o, u.valueB);
        PutU32(o, u.flags);
        if (v >= 1150) PutU32(o, u.extraFlags);
        if (v >= 987) PutU32(o, u.type);
        PutU32(o, u.owner);
        PutU32(o, u.groupNumber);
        PutU32(o, u.value);
        PutU16(o, static_cast<uint16_t>(u.hitPoints));
        PutU16(o, static_cast<uint16_t>(u.hitPoints2));
        if (v < 1100) {
            // The terms are the sizes of consecutive runs of old fields. They add up to 23 bytes
            // before version 951, 27 from 951 to 984 and 28 from 985 on, which is the full length
            // of oldStats, so the copy cannot run past the array.
            const size_t n = 4 + (v >= 951 ? 4 : 0) + 6 + (v >= 985 ? 1 : 0) + 2 + 6 + 5;
            o.insert(o.end(), u.oldStats.begin(), u.oldStats.begin() + static_cast<ptrdiff_t>(n));
        }
        // Before version 1110 the unit number has 16 bits and larger numbers lose their upper
        // half.
        if (v >= 1110)
            PutU32(o, u.unitNumber);
        else
            PutU16(o, static_cast<uint16_t>(u.unitNumber));
        PutU32(o, u.linkValue);
    }
}

// Unlike the lists counted in block 0, a script list starts with its own length. Names have a
// fixed width, so the records of a list are equally long.
void ScriptList(std::vector<uint8_t>& o, const std::vector<MapScriptRecord>& list) {
    PutU32(o, Count(list.size()));
    for (const auto& s : list) {
        PutText(o, s.name.str(), kScriptNameLength, "script record name");
        PutI32(o, s.type);
        PutI32(o, s.id);
        PutI32(o, s.last);
        for (int32_t a : s.args) PutI32(o, a);
        for (int32_t k : s.argKinds) PutI32(o, k);
        for (const auto& t : s.argNames) PutText(o, t.str(), kScriptNameLength, "argument name");
    }
}

void Script(std::vector<uint8_t>& o, const MapDescription& m) {
    ScriptList(o, m.instants);
    ScriptList(o, m.checks);
    PutU32(o, Count(m.patterns.size()));
    // Patterns are already held as raw file bytes and are copied unchanged.
    for (const auto& p : m.patterns) o.insert(o.end(), p.bytes.begin(), p.bytes.end());
}

void Groups(std::vector<uint8_t>& o, const MapDescription& m) {
    for (const auto& g : m.groups) {
        PutU32(o, Count(g.members.size()));
        for (int k = 0; k < 3; ++k) PutI32(o, g.values[k]);
        // The fourth value is dropped for versions before 989, although the description always has
        // room for it.
        if (m.version >= 989) PutI32(o, g.values[3]);
        for (const auto& e : g.members) {
            PutU32(o, e.unitId);
            PutU16(o, e.value);
            PutU32(o, e.link);
        }
    }
}

void GroupExtras(std::vector<uint8_t>& o, const MapDescription& m) {
    // Block 0 has no count for these entries, so the block begins with one.
    PutU32(o, Count(m.groupExtras.size()));
    for (const auto& e : m.groupExtras) {
        if (m.version >= 990) PutI32(o, e.id);
        PutI32(o, e.valueA);
        PutI32(o, e.valueB);
        o.insert(o.end(), e.bytes.begin(), e.bytes.end());
        PutI32(o, e.value);
        PutU32(o, Count(e.pairs.size()));
        for (const auto& [a, b] : e.pairs) {
            PutU32(o, a);
            PutU16(o, b);
        }
    }
}

void GroupGuards(std::vector<uint8_t>& o, const MapDescription& m) {
    for (const auto& g : m.groupGuards) {
        PutI32(o, g.groupNumber);
        PutI32(o, g.percentage);
        PutI32(o, g.flags);
        PutI32(o, g.instantCount);
    }
}

// The three lists follow each other without counts or separators. A reader splits them by the
// three counts General writes from version 1230 on, so the order inns, shops, pointers must stay
// as it is.
void BuildingContents(std::vector<uint8_t>& o, const MapDescription& m) {
    for (const auto& i : m.inns) {
        PutU32(o, i.buildingNumber);
        PutU32(o, i.flags);
        PutU32(o, i.value);
    }
    for (const auto& s : m.shops) {
        PutU32(o, s.buildingNumber);
        // The five arrays are written one after another, not interleaved by shelf or slot.
        for (const auto* group : {&s.masks, &s.minPrices, &s.maxPrices, &s.counts, &s.stackBounds})
            for (int32_t v : *group) PutI32(o, v);
    }
    for (const auto& p : m.pointers) {
        PutU32(o, p.buildingNumber);
        PutU32(o, p.flag);
        PutU32(o, p.instantCount);
    }
}

void Zone(std::vector<uint8_t>& o, const MapMusicZone& z) {
    PutI32(o, z.x);
    PutI32(o, z.y);
    PutI32(o, z.radius);
    for (int32_t t : z.tunes) PutI32(o, t);
}

// The head zone is written even when musicZones is empty, and it is not part of the count in block
// 0.
void MusicZones(std::vector<uint8_t>& o, const MapDescription& m) {
    Zone(o, m.headZone);
    for (const auto& z : m.musicZones) Zone(o, z);
}

void CheckPlane(size_t have, const MapDescription& m, const char* what) {
    // Widening before the multiplication keeps large sides from overflowing int. The caller has
    // already refused zero and negative sides, which would turn into huge sizes here.
    const size_t want = static_cast<size_t>(m.width) * static_cast<size_t>(m.height);
    if (have != want)
        throw std::invalid_argument(std::string(what) + " holds " + std::to_string(have) + " tiles, the map " +
                                    std::to_string(m.width) + " x " + std::to_string(m.height));
}

}  // namespace

// Throws before returning any bytes if the description does not fit. Leaving a block out of
// options.blocks does not lower its count in block 0, because the counts come from the lists
// alone.
std::vector<uint8_t> BuildMapFile(const MapDescription& m, const MapWriteOptions& options,
                                  std::vector<MapBlockSpan>* layout) {
    if (m.width <= 0 || m.height <= 0) throw std::invalid_argument("the map has no size");
    CheckPlane(m.tiles.size(), m, "the tile plane");
    CheckPlane(m.altitudes.size(), m, "the altitude plane");
    if (!m.thirdPlane.empty()) CheckPlane(m.thirdPlane.size(), m, "the third plane");
    // Block 0 of older versions has no count for these lists, so their
    // blocks must stay empty: the reader refuses bytes it has no fields for.
    const struct {
        // The first version whose block 0 carries the count; it must match the test in General.
        uint32_t since;
        size_t count;
        const char* what;
    } counted[] = {{1150, m.groupGuards.size(), "group guards"},
                   {1230, m.inns.size() + m.shops.size() + m.pointers.size(), "inn, shop or pointer records"},
                   {1300, m.musicZones.size(), "music zones besides the head zone"}};
    for (const auto& c : counted)
        if (m.version < c.since && c.count != 0)
            throw std::invalid_argument("version " + std::to_string(m.version) + " maps carry no " + c.what +
                                        " (from version " + std::to_string(c.since) + " on)");

    // Filtered before the file header is written, because the header stores the number of blocks
    // that really follow. Without a third plane, the default 13 ids become 12.
    std::vector<uint32_t> ids;
    for (uint32_t id : options.blocks)
        if (id != kBlockThirdPlane || !m.thirdPlane.empty()) ids.push_back(id);

    std::vector<uint8_t> out;
    out.insert(out.end(), {'M', '7', 'R', 0});
    // Each header gives its own size.
    PutU32(out, Count(kMapFileHeaderSize));
    PutU32(out, 0);
    PutU32(out, Count(ids.size()));
    PutU32(out, m.version);
    if (layout) layout->clear();
    for (uint32_t id : ids) {
        std::vector<uint8_t> data;
        switch (id) {
            case kBlockGeneral: General(data, m); break;
            case kBlockTiles:
                for (uint16_t t : m.tiles) PutU16(data, t);
                break;
            case kBlockAltitudes: data = m.altitudes; break;
            case kBlockThirdPlane: data = m.thirdPlane; break;
            case kBlockObjects: Objects(data, m); break;
            case kBlockPlayers: Players(data, m); break;
            case kBlockUnits: Units(data, m); break;
            case kBlockScript: Script(data, m); break;
            case kBlockGroups: Groups(data, m); break;
            case kBlockGroupExtras: GroupExtras(data, m); break;
            case kBlockGroupGuards: GroupGuards(data, m); break;
            case kBlockBuildingContents: BuildingContents(data, m); break;
            case kBlockMusicZones: MusicZones(data, m); break;
            default: data = options.unknownBlockBytes; break;
        }
        const size_t header = out.size();
        // The first header word has a meaning for the tile block alone; the others store 0.
        PutU32(out, id == kBlockTiles ? m.tileKindWord : 0);
        PutU32(out, Count(kMapFileHeaderSize));
        PutU32(out, Count(data.size()));
        PutU32(out, id);
        PutU32(out, 0);
        // Recorded between header and data, so out.size() is the data offset, which is header +
        // 20.
        if (layout) layout->push_back({id, header, out.size(), data.size()});
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

void WriteMapFile(const std::string& outPath, const MapDescription& map, const MapWriteOptions& options) {
    // The whole file is built in memory first, so a description that is refused leaves the output
    // path untouched.
    WriteOutputFile(outPath, BuildMapFile(map, options));
}

}  // namespace kit
