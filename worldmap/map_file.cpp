/*
 * Loads a map file into a MapFile, or builds a blank, default or copied map in memory. The bytes
 * are read whole, then the header is checked and the blocks are walked in file order; each known
 * block goes through a BlockReader, which guards the bounds, and a BlockParser, which fills the
 * map's fields. Record counts come from the general block, and units and groups link to records
 * read earlier, so block order matters. The planes are compared with the map size only at the end.
 * Damage sets status and error and drops the contents read so far.
 */
#include "platform/bytes.h"
#include "worldmap/map_file.h"

#include <cassert>
#include <cstring>
#include <iterator>

#include "platform/file.h"
#include "platform/log.h"
#include "resources/res_file.h"

namespace {

// Of these bytes the reader uses the mark at offset 0, the block count at 12 and the version at
// 16.
constexpr size_t kFileHeaderSize = 20;
constexpr size_t kBlockHeaderSize = 20;
// Far above any real map; a larger file is refused rather than read whole.
constexpr uint64_t kMaxMapFileSize = 64u << 20;
// Files of this version carry no block headers.
constexpr uint32_t kHeaderlessVersion = 1000;

// The position in the list is the block id, so a new block's name must be added in the place of
// its id; ids past the end read as "unknown".
const char* BlockName(uint32_t id) {
    static const char* const names[] = {"general",   "tiles",  "altitudes",      "third plane", "objects",
                                        "players",   "units",  "script",         "groups",      "group extras",
                                        "group guards", "building contents", "music zones"};
    return id < std::size(names) ? names[id] : "unknown";
}

std::string BlockLabel(uint32_t id) { return "block " + std::to_string(id) + " (" + BlockName(id) + ")"; }

// Little-endian reads inside one block's data. A read past the end yields
// zeros and marks the block cut, so no field is ever taken from beyond it.
class BlockReader {
public:
    // Borrows the data without copying it, so the buffer must outlive the reader.
    BlockReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Cannot wrap below zero, as the position never moves past the size. Holds relies on this and
    // divides the rest instead of multiplying the count, which could overflow with a damaged
    // count.
    size_t Left() const { return size_ - pos_; }
    size_t Position() const { return pos_; }
    bool Cut() const { return cut_; }
    // True when count records of at least recordSize bytes can still follow.
    bool Holds(uint64_t count, size_t recordSize) const { return count <= Left() / recordSize; }

    void Bytes(void* out, size_t n) {
        if (n == 0) return;  // an empty plane's buffer may be null
        if (n > Left()) {
            // Moving to the end makes every later non-empty read fail too, so nothing is picked up
            // from a wrong offset after a cut. Callers may go on reading zeros and check Cut once
            // at the end.
            cut_ = true;
            pos_ = size_;
            std::memset(out, 0, n);
            return;
        }
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
    }
    uint32_t U32() {
        uint8_t b[4];
        Bytes(b, 4);
        // Put together byte by byte, so the result depends neither on the machine's byte order nor
        // on alignment.
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    uint16_t U16() {
        uint8_t b[2];
        Bytes(b, 2);
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint8_t U8() {
        uint8_t b;
        Bytes(&b, 1);
        return b;
    }
    // The bits are copied with memcpy, as reading the integer through a float pointer would break
    // the aliasing rules.
    float F32() {
        uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    // A fixed text field; the text ends at its first zero or at the field end.
    CString Text(size_t n) {
        // Takes all n bytes from the block even if the text is shorter, so the next field starts
        // at the right place.
        std::vector<char> buf(n);
        Bytes(buf.data(), n);
        return CString(buf.data(), strnlen(buf.data(), n));
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool cut_ = false;
};

// Reads the known blocks into a MapFile; every failure names the block.
class BlockParser {
public:
    // Keeps references to both arguments; the map and the name string must outlive the parser.
    BlockParser(MapFile& map, const std::string& fileName) : m_(map), file_(fileName) {}

    // False with error() set when the block is refused.
    bool Read(uint32_t id, BlockReader& r) {
        // Remembered so that Fail and Warn can name the block without being told which one it is.
        id_ = id;
        bool ok = false;
        switch (id) {
            case kBlockGeneral: ok = General(r); break;
            case kBlockTiles: ok = Tiles(r); break;
            case kBlockAltitudes: ok = Plane(r, m_.altitudes); break;
            case kBlockThirdPlane: ok = Plane(r, m_.thirdPlane); break;
            case kBlockObjects: ok = Objects(r); break;
            case kBlockPlayers: ok = Players(r); break;
            case kBlockUnits: ok = Units(r); break;
            case kBlockScript: ok = Script(r); break;
            case kBlockGroups: ok = Groups(r); break;
            case kBlockGroupExtras: ok = GroupExtras(r); break;
            case kBlockGroupGuards: ok = GroupGuards(r); break;
            case kBlockBuildingContents: ok = BuildingContents(r); break;
            case kBlockMusicZones: ok = MusicZones(r); break;
            // Not reached from MapFile::Read, which skips ids above the last known block before
            // calling the parser.
            default: assert(false); break;
        }
        // Tested before the leftover check, because a cut moves the position to the end and would
        // leave 0 bytes over, which looks like a clean finish.
        if (ok && r.Cut()) return Fail("the data ends inside a record");
        // Known blocks are read field by field: bytes beyond the fields mean
        // records of another size or layout, read from the wrong offsets.
        if (ok && r.Left() != 0)
            return Fail(std::to_string(r.Left()) + (r.Left() == 1 ? " byte follows" : " bytes follow") +
                        " its fields (data size " +
                        std::to_string(r.Position() + r.Left()) + ", the fields take " +
                        std::to_string(r.Position()) + ")");
        return ok;
    }

    bool Fail(const std::string& what) {
        error_ = file_ + ": " + BlockLabel(id_) + ": " + what;
        return false;
    }
    void Warn(const std::string& what) { platform::LogWarning(file_ + ": " + BlockLabel(id_) + ": " + what); }
    const std::string& error() const { return error_; }

private:
    uint32_t Version() const { return m_.version; }

    // Returns false through Fail, so a parser can return it directly. It is used before reserving
    // memory, so a damaged count is reported instead of causing a huge allocation.
    bool TooMany(const char* what, uint64_t count, const BlockReader& r, size_t recordSize) {
        return Fail(std::to_string(count) + " " + what + " of at least " + std::to_string(recordSize) +
                     " bytes do not fit in the " + std::to_string(r.Left()) + " bytes left");
    }

    bool General(BlockReader& r) {
        // Held in locals until the range check has passed, so a refused size is never written to
        // the map.
        const int32_t width = r.I32();
        const int32_t height = r.I32();
        m_.lightAngle = r.F32();
        m_.levelMapValue = r.I32();
        m_.terrainLightA = r.I32();
        m_.terrainLightB = r.I32();
        m_.unusedGeneralValue = r.I32();
        MapBlockCounts& c = m_.counts;
        // Reset first, so that counts the file's version does not carry keep their defaults: a
        // version 1200 file has group guards but no inns, shops, pointers or music zones.
        c = MapBlockCounts{};
        c.players = r.U32();
        c.objects = r.U32();
        c.units = r.U32();
        c.scripts = r.U32();
        c.groups = r.U32();
        if (Version() >= 1150) c.groupGuards = r.U32();
        if (Version() >= 1230) {
            c.inns = r.U32();
            c.shops = r.U32();
            c.pointers = r.U32();
        }
        if (Version() >= 1300) c.musicZones = r.U32();
        m_.name = r.Text(kMapNameLength);
        m_.playerSlots = r.I32();
        m_.secondCount = r.I32();
        if (Version() >= 1160) {
            m_.minExperience = r.I32();
            m_.maxExperience = r.I32();
            // A reversed range would admit nobody, so it is replaced by 0 to 1000000000.
            if (m_.maxExperience < m_.minExperience) {
                m_.minExperience = 0;
                m_.maxExperience = 1000000000;
            }
        }
        m_.description = r.Text(kMapDescriptionLength);
        // Checked before the size, since fields past a cut read as zero and would otherwise be
        // reported as a bad map size.
        if (r.Cut()) return Fail("the data ends inside the general fields");
        // The server's planes are 256 x 256 and its play area leaves an
        // 8-tile frame, so anything outside this range cannot be played.
        if (width < kMapMinSide || width > kMapMaxSide || height < kMapMinSide || height > kMapMaxSide)
            return Fail("map size " + std::to_string(width) + " x " + std::to_string(height) + " is outside " +
                        std::to_string(kMapMinSide) + " .. " + std::to_string(kMapMaxSide));
        m_.width = width;
        m_.height = height;
        return true;
    }

    // Planes are checked against the map size once every block is read,
    // since block 0 may come after them; until then only the largest map bounds them.
    bool Tiles(BlockReader& r) {
        // The element count comes from the data size, as the map size may not be known yet. An odd
        // size cannot be whole 16-bit tiles and is refused.
        const size_t n = r.Left() / 2;
        if (r.Left() % 2 != 0 || n > size_t{kMapMaxSide} * kMapMaxSide)
            return Fail("data size " + std::to_string(r.Left()) + " is no plane of 16-bit tiles");
        m_.tiles.resize(n);
        for (auto& t : m_.tiles) t = r.U16();
        return true;
    }

    bool Plane(BlockReader& r, std::vector<uint8_t>& plane) {
        if (r.Left() > size_t{kMapMaxSide} * kMapMaxSide)
            return Fail("data size " + std::to_string(r.Left()) + " is larger than any plane");
        plane.resize(r.Left());
        r.Bytes(plane.data(), plane.size());
        return true;
    }

    bool Objects(BlockReader& r) {
        // The count comes from the general block, so that block must precede this one in the file.
        // The same holds for players, units, groups, group guards, building contents and music
        // zones.
        const uint32_t n = m_.counts.objects;
        // 20 bytes is the shortest record: four 4-byte and two 2-byte fields. Records of kind 33
        // take 8 more, so this check is only a lower bound and the loop also stops at a cut.
        if (!r.Holds(n, 20)) return TooMany("objects", n, r, 20);
        m_.objects.clear();
        m_.objects.reserve(n);
        for (uint32_t i = 0; i < n && !r.Cut(); ++i) {
            MapObjectRecord o;
            // Positions carry 8 fraction bits, which are dropped: 0x0A80 becomes tile 10.
            o.x = static_cast<uint16_t>(r.I32() >> 8);
            o.y = static_cast<uint16_t>(r.I32() >> 8);
            const int32_t kind = r.I32();
            o.kind = static_cast<uint16_t>(kind);
            o.hitPoints = r.U16();
            o.owner = static_cast<uint16_t>(r.I32());
            o.number = r.I16();
            // Compares the full 32-bit value rather than the stored 16-bit one, so a value that
            // merely ends in 33 does not take the longer layout.
            if (kind == 33) {
                o.bridgeValue1 = static_cast<uint16_t>(r.U32());
                o.bridgeValue2 = static_cast<uint16_t>(r.U32());
            }
            m_.objects.push_back(o);
        }
        return true;
    }

    bool Players(BlockReader& r) {
        const uint32_t n = m_.counts.players;
        if (!r.Holds(n, 76)) return TooMany("players", n, r, 76);
        m_.players.clear();
        m_.players.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto p = std::make_unique<CPlayer>();
            // Players are numbered from 1 in file order; the number is not stored in the record.
            p->id = static_cast<int>(i) + 1;
            p->colour = r.I32();
            p->flags = r.I32();
            p->money = r.I32();
            p->name = r.Text(CPlayer::kNameLength);
            for (int k = 0; k < 16; ++k) p->relations[k] = r.U16();
            m_.players.push_back(std::move(p));
        }
        // A borrowed pointer into the list, which owns the players; it has to be set again
        // whenever the list is replaced.
        m_.firstPlayer = m_.players.empty() ? nullptr : m_.players.front().get();
        return true;
    }

    // Must match the reads in Units field for field and version for version. From version 1150 on
    // a record is 48 bytes; before 951 it is 61, as the old statistics are still stored in it.
    size_t UnitRecordSize() const {
        const uint32_t v = Version();
        size_t n = 8 + 4 + 4;
        if (v >= 1150) n += 4;
        if (v >= 987) n += 4;
        n += 4 + 4 + 4 + 4;
        if (v < 1100) n += 4 + (v >= 951 ? 4 : 0) + 6 + (v >= 985 ? 1 : 0) + 2 + 6 + 5;
        n += (v >= 1110 ? 4 : 2) + 4;
        return n;
    }

    bool Units(BlockReader& r) {
        const uint32_t n = m_.counts.units;
        const size_t size = UnitRecordSize();
        if (!r.Holds(n, size)) return TooMany("units", n, r, size);
        const uint32_t v = Version();
        m_.units.clear();
        m_.units.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            MapUnitRecord u;
            u.x = r.I32();
            u.y = r.I32();
            u.valueA = static_cast<int16_t>(r.U16());
            u.valueB = r.U16();
            u.flags = r.U32();
            if (v >= 1150) u.extraFlags = r.U32();
            if (v >= 987) u.type = r.U32();
            u.owner = static_cast<uint16_t>(r.U32());
            const uint32_t groupNumber = r.U32();
            u.value = r.U32();
            u.hitPoints = r.I16();
            u.hitPoints2 = r.I16();
            if (v < 1100) {
                u.oldStatsA[0] = r.U16();
                u.oldStatsA[1] = r.U16();
                if (v >= 951) {
                    u.oldStatsB[0] = r.U16();
                    u.oldStatsB[1] = r.U16();
                }
                uint8_t* b = u.oldStatsBytes.data();
                r.Bytes(b, 6);
                // Older files lack this byte, but the ones after it keep their places in the
                // array, so the same index means the same field in every version.
                if (v >= 985) b[6] = r.U8();
                r.Bytes(b + 7, 2);
                r.Bytes(b + 9, 6);
                r.Bytes(b + 15, 5);
            }
            // Unit numbers grew from 2 to 4 bytes with version 1110; reading the wrong width would
            // shift all records that follow.
            u.unitNumber = v >= 1110 ? r.U32() : r.U16();
            u.linkValue = r.U32();
            if (u.linkValue > m_.highestUnitLink) m_.highestUnitLink = u.linkValue;
            u.groupIndex = -1;
            // Group numbers start at 1, so number 3 is index 2, and 0 means no group. A number
            // above the group count leaves the unit without a group and without a warning.
            if (groupNumber != 0 && groupNumber <= m_.counts.groups) {
                const size_t index = groupNumber - 1;
                // The count alone does not prove that the groups are there: if their block comes
                // after the units, the list is still empty and the link is dropped with a warning.
                if (index < m_.groups.size()) {
                    u.groupIndex = static_cast<int32_t>(index);
                    // Every unit of the group writes here, so the last one read leaves its number,
                    // cut to 16 bits.
                    m_.groups[index]->values[0] = static_cast<int16_t>(u.unitNumber & 0xFFFF);
                } else {
                    Warn("unit " + std::to_string(u.unitNumber) + " names group " + std::to_string(groupNumber) +
                         ", which has not been read; group dropped");
                }
            }
            m_.units.push_back(u);
        }
        return true;
    }

    bool ScriptList(BlockReader& r, std::vector<MapScriptRecord>& list, const char* what) {
        // The script lists carry their own counts, so they do not depend on the general block.
        const uint32_t n = r.U32();
        if (!r.Holds(n, kScriptRecordSize)) return TooMany(what, n, r, kScriptRecordSize);
        list.clear();
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            MapScriptRecord s;
            s.name = r.Text(kScriptNameLength);
            s.type = r.I32();
            s.id = r.I32();
            s.last = r.I32();
            for (auto& a : s.args) a = r.I32();
            for (auto& k : s.argKinds) k = r.I32();
            for (auto& t : s.argNames) t = r.Text(kScriptNameLength);
            list.push_back(std::move(s));
        }
        return true;
    }

    bool Script(BlockReader& r) {
        // The three lists follow one another without marks between them; the || stops at the first
        // failure, before the next list is read from a wrong offset.
        if (!ScriptList(r, m_.instants, "instants") || !ScriptList(r, m_.checks, "checks")) return false;
        const uint32_t n = r.U32();
        if (!r.Holds(n, kPatternRecordSize)) return TooMany("patterns", n, r, kPatternRecordSize);
        m_.patterns.assign(n, MapPatternRecord{});
        for (auto& p : m_.patterns) r.Bytes(p.bytes.data(), p.bytes.size());
        return true;
    }

    bool Groups(BlockReader& r) {
        const uint32_t n = m_.counts.groups;
        const size_t headSize = Version() >= 989 ? 20 : 16;
        if (!r.Holds(n, headSize)) return TooMany("groups", n, r, headSize);
        // The extras point into the old groups, which are destroyed just below, so the pointers
        // are cleared first to keep them from dangling.
        for (auto& e : m_.groupExtras) e.linkedGroup = nullptr;
        m_.groups.clear();
        m_.groups.reserve(n);
        for (uint32_t g = 0; g < n; ++g) {
            auto group = std::make_unique<MapGroupRecord>();
            const uint32_t members = r.U32();
            for (int k = 0; k < 3; ++k) group->values[k] = r.I32();
            if (Version() >= 989) group->values[3] = r.I32();
            if (!r.Holds(members, 10)) return TooMany("group members", members, r, 10);
            for (uint32_t k = 0; k < members; ++k) {
                const uint32_t id = r.U32();
                const uint16_t value = r.U16();
                uint32_t link = r.U32();
                // Links start at 1, with 0 for none, and refer to block 9, which must have been
                // read before this one. Otherwise the list is empty and each link is ignored with
                // a warning.
                if (link > m_.groupExtras.size()) {
                    Warn("group " + std::to_string(g + 1) + " member " + std::to_string(k) + " links to entry " +
                         std::to_string(link) + " of " + std::to_string(m_.groupExtras.size()) +
                         " in block 9; link ignored");
                    link = 0;
                }
                if (link != 0) {
                    MapBlock9Entry& e = m_.groupExtras[link - 1];
                    // Replaces the value read from block 9 with the member's index. If two members
                    // link to the same entry, the later one stays.
                    e.first = static_cast<int32_t>(k);
                    // Stays valid after the group moves into the list below, as only the owning
                    // pointer moves and not the record.
                    e.linkedGroup = group.get();
                }
                group->memberIds.push_back(id);
                group->memberValues.push_back(value);
                group->memberLinks.push_back(link);
            }
            m_.groups.push_back(std::move(group));
        }
        return true;
    }

    bool GroupExtras(BlockReader& r) {
        const uint32_t n = r.U32();
        // The size of an entry without pairs: 26 bytes from version 990 on and 22 before. The
        // pairs are checked per entry once their count is known.
        const size_t minSize = (Version() >= 990 ? 4 : 0) + 4 + 4 + 6 + 4 + 4;
        if (!r.Holds(n, minSize)) return TooMany("entries", n, r, minSize);
        m_.groupExtras.assign(n, MapBlock9Entry{});
        for (auto& e : m_.groupExtras) {
            if (Version() >= 990) e.first = r.I32();
            e.valueA = r.I32();
            e.valueB = r.I32();
            r.Bytes(e.bytes.data(), e.bytes.size());
            e.value = r.I32();
            const uint32_t m = r.U32();
            // Must come before the reserve, which would otherwise ask for as much memory as a
            // damaged count demands. A pair is 4 + 2 bytes.
            if (!r.Holds(m, 6)) return TooMany("pairs", m, r, 6);
            e.pairs.reserve(m);
            for (uint32_t k = 0; k < m; ++k) {
                const uint32_t a = r.U32();
                const uint16_t b = r.U16();
                e.pairs.emplace_back(a, b);
            }
        }
        return true;
    }

    bool GroupGuards(BlockReader& r) {
        const uint32_t n = m_.counts.groupGuards;
        if (!r.Holds(n, 16)) return TooMany("group guards", n, r, 16);
        m_.groupGuards.assign(n, MapGroupGuardRecord{});
        for (auto& g : m_.groupGuards) {
            g.groupNumber = r.I32();
            g.percentage = r.I32();
            g.flags = r.I32();
            g.instantCount = r.I32();
        }
        return true;
    }

    bool BuildingContents(BlockReader& r) {
        const MapBlockCounts& c = m_.counts;
        // Summed in 64 bits, so three large counts cannot wrap round to a total that seems to fit.
        // All three kinds are checked together because they share one block.
        const uint64_t bytes = uint64_t{c.inns} * 12 + uint64_t{c.shops} * 84 + uint64_t{c.pointers} * 12;
        if (bytes > r.Left())
            return Fail(std::to_string(c.inns) + " inn, " + std::to_string(c.shops) + " shop and " +
                        std::to_string(c.pointers) + " pointer records need " + std::to_string(bytes) +
                        " bytes, " + std::to_string(r.Left()) + " are left");
        m_.inns.assign(c.inns, MapInnRecord{});
        for (auto& i : m_.inns) {
            i.buildingNumber = r.U32();
            i.flags = r.U32();
            i.value = r.U32();
        }
        m_.shops.assign(c.shops, MapShopRecord{});
        for (auto& s : m_.shops) {
            s.buildingNumber = r.U32();
            // The order of this list is the order of the arrays in the file; moving an entry would
            // put prices into masks or counts.
            for (auto* group : {&s.masks, &s.minPrices, &s.maxPrices, &s.counts, &s.stackBounds})
                for (auto& v : *group) v = r.I32();
        }
        m_.pointers.assign(c.pointers, MapPointerRecord{});
        for (auto& p : m_.pointers) {
            p.buildingNumber = r.U32();
            p.flag = r.U32();
            p.instantCount = r.U32();
        }
        return true;
    }

    static void Zone(BlockReader& r, MapMusicZone& z) {
        z.x = r.I32();
        z.y = r.I32();
        z.radius = r.I32();
        for (auto& t : z.tunes) t = r.I32();
    }

    bool MusicZones(BlockReader& r) {
        const uint32_t n = m_.counts.musicZones;
        // One zone more than the count is stored, as the head zone comes first. The sum is made in
        // 64 bits, so the largest count does not wrap to 0. A zone is three fields and its tunes,
        // 28 bytes.
        if (!r.Holds(uint64_t{n} + 1, 28)) return TooMany("music zones", uint64_t{n} + 1, r, 28);
        Zone(r, m_.headZone);
        m_.musicZones.assign(n, MapMusicZone{});
        for (auto& z : m_.musicZones) Zone(r, z);
        return true;
    }

    MapFile& m_;
    const std::string& file_;
    uint32_t id_ = 0;
    std::string error_;
};

// The rest of the file from its current position; false when it is too large.
bool ReadRest(CFile& file, std::vector<uint8_t>& out) {
    const uint64_t length = file.GetLength();
    const uint64_t pos = file.GetPosition();
    const uint64_t left = length > pos ? length - pos : 0;
    // Refused before the buffer is sized, so an oversized file costs no memory.
    if (left > kMaxMapFileSize) return false;
    out.resize(static_cast<size_t>(left));
    size_t got = 0;
    while (got < out.size()) {
        // A read may return less than asked for, so it is repeated until the buffer is full or
        // nothing more comes. The buffer is then cut to what arrived, and a short file shows up as
        // a block running past the end.
        const uint32_t n = file.Read(out.data() + got, static_cast<uint32_t>(out.size() - got));
        if (n == 0) break;
        got += n;
    }
    out.resize(got);
    return true;
}

}  // namespace

MapFile::MapFile(const char* path) {
    CResFile file;
    CFileException cause;
    // A file that cannot be opened sets only the error text and leaves status at its initial
    // value, unlike the failures further down.
    if (!file.Open(path, CFile::modeRead, &cause)) {
        error = std::string(path) + ": cannot open (" + FileExceptionText(cause) + ")";
        return;
    }
    std::vector<uint8_t> bytes;
    const bool whole = ReadRest(file, bytes);
    file.Close();
    if (!whole) {
        status = kMapDamaged;
        error = std::string(path) + ": larger than any map file";
        platform::LogError(error);
        return;
    }
    Read(bytes, path);
}

// Reads from the file's current position, so a map stored inside a larger file can be loaded once
// the caller has moved there. The file is left open for the caller.
MapFile::MapFile(CFile& file, const std::string& fileName) {
    std::vector<uint8_t> bytes;
    if (!ReadRest(file, bytes)) {
        status = kMapDamaged;
        error = fileName + ": larger than any map file";
        platform::LogError(error);
        return;
    }
    Read(bytes, fileName);
}

void MapFile::Read(const std::vector<uint8_t>& bytes, const std::string& fileName) {
    // The length test has to come first: it makes the comparison and the two header reads below
    // stay inside the buffer.
    if (bytes.size() < kFileHeaderSize || std::memcmp(bytes.data(), "M7R\0", 4) != 0) {
        status = kMapNotAMapFile;
        error = fileName + ": not a map file";
        return;
    }
    const uint32_t blockCount = platform::LoadLE32(&bytes[12]);
    version = platform::LoadLE32(&bytes[16]);
    if (blockCount < 3) {
        status = kMapWrongBlockNumber;
        error = fileName + ": " + std::to_string(blockCount) + " blocks, at least 3 are needed";
        return;
    }
    if (version > kMapNewestVersion) {
        status = kMapVersionTooNew;
        error = fileName + ": version " + std::to_string(version) + " is newer than " +
                std::to_string(kMapNewestVersion);
        return;
    }
    // The one way out for damage found from here on: it sets the status, logs the error and
    // empties the map. Each caller must still return afterwards.
    auto refuse = [&](const std::string& what) {
        status = kMapDamaged;
        error = what;
        platform::LogError(error);
        DropContents();
    };
    if (version == kHeaderlessVersion) {
        refuse(fileName + ": version 1000 maps carry no block headers and cannot be read");
        return;
    }

    BlockParser parser(*this, fileName);
    bool seen[13] = {};
    size_t pos = kFileHeaderSize;
    for (uint32_t i = 0; i < blockCount; ++i) {
        // The subtraction cannot wrap: pos moves on only by sizes that were checked against the
        // bytes left.
        if (bytes.size() - pos < kBlockHeaderSize) {
            refuse(fileName + ": block header " + std::to_string(i + 1) + " of " + std::to_string(blockCount) +
                   " runs past the end of the file");
            return;
        }
        const uint8_t* h = &bytes[pos];
        MapBlockInfo info{platform::LoadLE32(h + 12), platform::LoadLE32(h + 8), 0};
        pos += kBlockHeaderSize;
        const std::string label = fileName + ": " + BlockLabel(info.id);
        // Compared with what is left rather than by adding to pos, so a size near the 32-bit limit
        // cannot overflow the test.
        if (info.size > bytes.size() - pos) {
            info.status = 2;
            blocks.push_back(info);
            refuse(label + ": data size " + std::to_string(info.size) + " runs past the end of the file (" +
                   std::to_string(bytes.size() - pos) + " bytes left)");
            return;
        }
        // An unknown block is noted with status 1 and stepped over by its size, so it does not
        // stop the load; status 2 marks the block that made the map fail.
        if (info.id > kBlockMusicZones) {
            info.status = 1;
        } else if (seen[info.id]) {
            // A second copy would replace records that others already point to, such as the groups
            // linked from the extras.
            info.status = 2;
            blocks.push_back(info);
            refuse(label + ": appears twice");
            return;
        } else {
            seen[info.id] = true;
            if (info.id == kBlockTiles) tileKindWord = platform::LoadLE32(h);
            BlockReader r(&bytes[pos], info.size);
            if (!parser.Read(info.id, r)) {
                info.status = 2;
                blocks.push_back(info);
                refuse(parser.error());
                return;
            }
        }
        blocks.push_back(info);
        pos += info.size;
    }

    // Only here are the map size and all planes known, whatever order their blocks came in.
    const size_t tileCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    const struct {
        size_t have;
        uint32_t id;
        size_t elementSize;
    } planes[] = {{tiles.size(), kBlockTiles, 2},
                  {altitudes.size(), kBlockAltitudes, 1},
                  {thirdPlane.size(), kBlockThirdPlane, 1}};
    for (const auto& p : planes) {
        // An absent plane is no size error: missing tiles or altitudes get a status of their own
        // below, and a missing third plane is filled with zeros.
        if (p.have == 0 || p.have == tileCount) continue;
        for (auto& b : blocks)
            if (b.id == p.id) b.status = 2;
        refuse(fileName + ": " + BlockLabel(p.id) + ": data size " + std::to_string(p.have * p.elementSize) +
               " does not match " + std::to_string(width) + " x " + std::to_string(height) + " x " +
               std::to_string(p.elementSize));
        return;
    }
    if (tiles.empty()) {
        status = kMapNoTiles;
        error = fileName + ": " + BlockLabel(kBlockTiles) + " not found";
        return;
    }
    if (altitudes.empty()) {
        status = kMapNoAltitudes;
        error = fileName + ": " + BlockLabel(kBlockAltitudes) + " not found";
        return;
    }
    if (thirdPlane.empty()) thirdPlane.assign(altitudes.size(), 0);
    // A loaded map has at least one player, so firstPlayer is not null once the status says
    // loaded.
    if (players.empty()) {
        auto p = std::make_unique<CPlayer>(CPlayer::CPlayerIdName(1, 1));
        p->money = 5000;
        p->flags = 0;
        players.push_back(std::move(p));
        firstPlayer = players.front().get();
    }
    if (!seen[kBlockGeneral]) {
        name.Empty();
        description.Empty();
        playerSlots = 1;
        secondCount = 1;
    }
    // Set last, after every check has passed, so no failed path can leave the map marked as
    // loaded.
    status = kMapStatusLoaded;
}

// A refused map keeps nothing half-read.
void MapFile::DropContents() {
    tiles.clear();
    altitudes.clear();
    thirdPlane.clear();
    players.clear();
    firstPlayer = nullptr;
    instants.clear();
    checks.clear();
    patterns.clear();
    // Cleared before the groups, as the entries hold plain pointers to them.
    groupExtras.clear();
    groups.clear();
    groupGuards.clear();
    shops.clear();
    inns.clear();
    pointers.clear();
    musicZones.clear();
    objects.clear();
    units.clear();
}

// The size is checked by assert alone, so callers must keep both sides between 1 and kMapMaxSide.
// All three planes get width * height elements, the same rule that Read enforces for files.
std::unique_ptr<MapFile> MapFile::MapFileBlank(int width, int height, uint16_t tile, uint8_t altitude) {
    assert(width > 0 && height > 0 && width <= kMapMaxSide && height <= kMapMaxSide);
    std::unique_ptr<MapFile> m(new MapFile);
    m->width = width;
    m->height = height;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    m->tiles.assign(n, tile);
    m->altitudes.assign(n, altitude);
    m->thirdPlane.assign(n, 0);
    m->lightAngle = 0.7853982f;
    m->levelMapValue = 360;
    m->terrainLightA = 21;
    m->terrainLightB = 63;
    m->players.push_back(std::make_unique<CPlayer>(CPlayer::CPlayerIdName(1, 1)));
    m->firstPlayer = m->players.front().get();
    m->minExperience = 0;
    m->maxExperience = 60000000;
    m->tileKindWord = 5;
    return m;
}

// Takes the planes, the single player and the experience range from MapFileBlank, a 16 x 16 map of
// 256 tiles, and overrides only the light values and the tile kind word.
std::unique_ptr<MapFile> MapFile::MapFileDefault() {
    std::unique_ptr<MapFile> m = MapFileBlank(16, 16, 17, 63);
    m->lightAngle = 0.0f;
    m->terrainLightA = 32;
    m->terrainLightB = 32;
    m->tileKindWord = 0;
    return m;
}

// Copies the planes, the general values and the players. Objects, units, groups, scripts, building
// contents and music zones are not taken over, so the copy is bare terrain with its players.
std::unique_ptr<MapFile> MapFile::MapFileCopy(const MapFile& other) {
    std::unique_ptr<MapFile> m(new MapFile);
    m->width = other.width;
    m->height = other.height;
    m->tiles = other.tiles;
    m->thirdPlane = other.thirdPlane;
    m->altitudes = other.altitudes;
    m->lightAngle = other.lightAngle;
    m->levelMapValue = other.levelMapValue;
    m->terrainLightA = other.terrainLightA;
    m->terrainLightB = other.terrainLightB;
    m->highestUnitLink = other.highestUnitLink;
    m->name = other.name;
    m->description = other.description;
    m->playerSlots = other.playerSlots;
    m->secondCount = other.secondCount;
    m->minExperience = other.minExperience;
    m->maxExperience = other.maxExperience;
    m->status = other.status;
    // Each map owns its players, so they are duplicated one by one, and firstPlayer is then
    // pointed at the copy's own first player; the other map's pointer would dangle once that map
    // is gone.
    for (const auto& p : other.players) m->players.push_back(std::make_unique<CPlayer>(CPlayer::CPlayerCopy(*p)));
    m->firstPlayer = m->players.empty() ? nullptr : m->players.front().get();
    // Set to a fixed value instead of being taken over from the other map.
    m->tileKindWord = 7;
    return m;
}
