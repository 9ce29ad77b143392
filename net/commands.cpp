/*
 * Turns a command byte into its payload layout, its order kind or its statistics name by one
 * lookup in a 256-entry table. The three tables are built at compile time from the short lists
 * here: each builder fills in a default, then writes the listed bytes over it. The tables are
 * constant, so lookups need no set-up call and no lock. They are also independent of each other:
 * byte 121 has a name, yet its class is Unknown.
 */
#include "net/commands.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace {

// Both ends are inclusive, so a single byte has first equal to last. Ranges must not overlap: the
// later row would silently win.
struct ClassRange {
    uint8_t first, last;
    MessageClass cls;
};

// Every command byte the decoder knows. Gaps (21, 32, 39, 121, ...) are
// deliberate: those bytes have no layout.
constexpr ClassRange kClassRanges[] = {
    {2, 2, MessageClass::Join},
    {3, 3, MessageClass::Base},
    {4, 4, MessageClass::Params},
    {5, 5, MessageClass::Base},
    {6, 8, MessageClass::Text},
    {9, 10, MessageClass::Base},
    {11, 11, MessageClass::Params},
    {14, 14, MessageClass::NewSegment},
    {15, 15, MessageClass::Text},
    {18, 20, MessageClass::UnitOrder},
    {22, 31, MessageClass::UnitOrder},
    {33, 33, MessageClass::UnitOrder},
    {34, 34, MessageClass::ItemOrder},
    {35, 35, MessageClass::Params},
    {36, 38, MessageClass::UnitOrder},
    {50, 54, MessageClass::ObjectId},
    {56, 56, MessageClass::ObjectId},
    {57, 59, MessageClass::Params},
    {61, 64, MessageClass::Params},
    {69, 69, MessageClass::WordList},
    {70, 70, MessageClass::Params},
    {72, 72, MessageClass::Params},
    {73, 73, MessageClass::Text},
    {74, 75, MessageClass::Base},
    {100, 100, MessageClass::NewSegment},
    {101, 101, MessageClass::Params},
    {103, 103, MessageClass::Params},
    {105, 105, MessageClass::ObjectId},
    {106, 106, MessageClass::UnitPlace},
    {107, 107, MessageClass::UnitMove},
    {108, 108, MessageClass::UnitChange},
    {109, 109, MessageClass::UnitMove},
    {110, 112, MessageClass::UnitChange},
    {113, 113, MessageClass::UnitMove},
    {114, 114, MessageClass::RangedAttack},
    {115, 115, MessageClass::UnitDamaged},
    {116, 116, MessageClass::ObjectId},
    {118, 118, MessageClass::ItemList},
    {122, 122, MessageClass::UnitPlace},
    {130, 130, MessageClass::BuildingState},
    {131, 132, MessageClass::Params},
    {134, 134, MessageClass::Effect},
    {135, 135, MessageClass::AreaEffect},
    {136, 137, MessageClass::EffectState},
    {138, 138, MessageClass::WordList},
    {139, 139, MessageClass::Effect},
    {140, 140, MessageClass::WordList},
    {145, 145, MessageClass::Text},
    {146, 146, MessageClass::Params},
    {147, 147, MessageClass::Text},
    {148, 148, MessageClass::Params},
    {150, 150, MessageClass::Text},
    {151, 151, MessageClass::Params},
    {155, 155, MessageClass::WordList},
    {156, 156, MessageClass::EnemyEquipment},
    {170, 173, MessageClass::Params},
    {174, 174, MessageClass::Text},
    {175, 175, MessageClass::Base},
    {179, 179, MessageClass::NewSegment},
    {180, 182, MessageClass::Params},
    {183, 184, MessageClass::Base},
    {185, 185, MessageClass::WordList},
    {186, 186, MessageClass::Bytes},
    {187, 188, MessageClass::WordList},
    {190, 190, MessageClass::Bytes},
    {191, 191, MessageClass::Text},
    {192, 192, MessageClass::Record},
};

// Expands the ranges to one entry per byte: {22, 31} writes the ten entries 22 to 31, while 21, in
// no range, stays Unknown.
constexpr std::array<MessageClass, 256> MakeClassTable() {
    std::array<MessageClass, 256> t{};
    // Keeps the default right even if Unknown stops being the enumerator with value 0.
    for (auto& c : t) c = MessageClass::Unknown;
    // The counter is an int because a uint8_t would wrap from 255 to 0, and a range ending at 255
    // would never finish.
    for (const auto& r : kClassRanges)
        for (int c = r.first; c <= r.last; ++c) t[static_cast<size_t>(c)] = r.cls;
    return t;
}
constexpr auto kClassTable = MakeClassTable();

// The three lists together hold exactly the bytes classed as UnitOrder above. A new unit order
// needs an entry in both places, or its kind stays 0. For example, 25 gives 3, while 34, an
// ItemOrder, gives 0.
constexpr std::array<uint8_t, 256> MakeKindTable() {
    std::array<uint8_t, 256> t{};
    for (int c : {18, 19, 20, 23, 24}) t[static_cast<size_t>(c)] = 1;
    for (int c : {22, 26, 28, 29, 31, 33, 36, 38}) t[static_cast<size_t>(c)] = 2;
    for (int c : {25, 27, 30, 37}) t[static_cast<size_t>(c)] = 3;
    return t;
}
constexpr auto kKindTable = MakeKindTable();

// The name points at a string literal, which lives as long as the program.
struct StatName {
    uint8_t command;
    const char* name;
};
// Names may repeat, as for 108 and 110 to 112, but a command should appear once, since a later row
// replaces an earlier one.
constexpr StatName kStatNames[] = {
    {100, "GM_ReportNewSegment"},
    {103, "GM_ReportMoney"},
    {105, "GM_ReportUnitShown"},
    {107, "GM_ReportUnitMove"},
    {108, "GM_ReportUnitChange"},
    {109, "GM_ReportUnitTurn"},
    {110, "GM_ReportUnitChange"},
    {111, "GM_ReportUnitChange"},
    {112, "GM_ReportUnitChange"},
    {113, "GM_ReportUnitAttack"},
    {114, "GM_ReportRangedAttack"},
    {115, "GM_ReportUnitDamaged"},
    {116, "GM_ReportUnitHidden"},
    {118, "GM_ReportItemList"},
    {121, "GM_ReportUnitWearItems"},
    {122, "GM_ReportSack"},
    {134, "GM_ReportEffect"},
    {135, "GM_ReportAreaEffect"},
    {136, "GM_ReportEffectHang"},
    {137, "GM_ReportEffectGone"},
    {138, "GM_ReportEffectMultiTarget"},
    {139, "GM_ReportEffectFrom"},
    {140, "GM_ReportEffectMultiFrom"},
    {141, "GM_ReportMessage"},
    {150, "GM_ReportNewPlayer"},
    {151, "GM_ReportDeletePlayer"},
    {152, "GM_ReportAshMap"},
    {156, "GM_ReportEnemyEquipment"},
    {185, "GM_ReportDiplomacy"},
    {186, "GM_ReportCreatureKnowledge"},
    {187, "GM_ReportPlayerQuests"},
    {188, "GM_ReportInnQuests"},
};

constexpr std::array<const char*, 256> MakeNameTable() {
    std::array<const char*, 256> t{};
    // Value-initialised entries would be null pointers; this makes every unlisted byte yield an
    // empty string instead.
    for (auto& n : t) n = "";
    for (const auto& s : kStatNames) t[s.command] = s.name;
    return t;
}
constexpr auto kNameTable = MakeNameTable();

}  // namespace

// A uint8_t index cannot leave the 256 entries, so no range check is needed here or in the two
// lookups below.
MessageClass CommandClass(uint8_t command) { return kClassTable[command]; }

// A result of 0 also means the byte is not a unit order.
uint8_t OrderKind(uint8_t command) { return kKindTable[command]; }

// Never null; the text is static and must not be freed.
const char* CommandStatName(uint8_t command) { return kNameTable[command]; }
