// The movement record's save form: every field at its own offset, so that two
// fields swapped or one forgotten by the reader shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/archive.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "services/recording_services.h"
#include "world/unit.h"
#include "worldmap/ai_records.h"
#include "worldmap/unit_path_state.h"

namespace {

// Assembling the value byte by byte, lowest first, keeps the expected numbers independent of the
// host's own byte order: the bytes 06 07 with size 2 give 0x0706. The caller must keep at + size
// inside b and size at 4 or less.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, size_t size) {
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}

std::vector<uint8_t> Stored(UnitPathState& ps) {
    CMemFile mem;
    {
        // The inner scope destroys the archive before Detach takes the memory, so bytes it might
        // still be buffering are not lost.
        CArchive ar(&mem, CArchive::store);
        ps.Serialize(ar);
    }
    return mem.Detach();
}

TEST(UnitPathStateSaveTest, EveryFieldKeepsItsOffsetAndComesBack) {
    RecordingServices services;
    Unit target;
    // Each field a value no other field has, none of them a default.
    UnitPathState ps;
    ps.angle = 0x01;
    ps.desiredAngle = 0x02;
    ps.stepCount = 0x03;
    ps.reserved4 = 0x04;
    ps.passMask = 0x05;
    ps.nextTile = 0x0706;
    ps.sightRadius = 0x08;
    ps.staticRefresh = 0x09;
    ps.turnRate = 0x0A;
    // Neighbouring bytes differ, so a block stored one place off shows as well as one left out.
    for (size_t i = 0; i < ps.reserved11.size(); ++i) ps.reserved11[i] = static_cast<uint8_t>(0x80 + i);
    ps.moveOrdered = 0x0E0D0C0B;
    ps.stepOrigin = 0x100F;
    ps.stepAllowance = 0x1211;
    ps.staticTarget = 0x1413;
    ps.pathEnd = 0x1615;
    ps.dynamicRefresh = 0x17;
    ps.targetUnit = &target;
    ps.markIndex = 0x1918;
    ps.lastEntered = {0x1A, 0x1B, 0x1C, 0x1D};
    ps.lastLeft = {0x1E, 0x1F, 0x20, 0x21};
    ps.staticLength = 0x2322;
    ps.targetTileAtSearch = 0x2524;
    ps.arrived = 0x29282726;
    ps.dynamicTarget = 0x2B2A;
    ps.dynamicOrigin = 0x2D2C;
    ps.needsAttention = 0x31302F2E;
    ps.reserved156 = 0x32;
    ps.turnCount = 0x33;
    ps.turning = 0x37363534;
    ps.turnSteps = 0x38;
    ps.reserved166 = 0x3A39;
    ps.stepSpeed = 0x3C3B;
    ps.subSteps = 0x3E3D;
    ps.subStepCount = 0x403F;
    ps.stepDirection = 0x4241;
    ps.stepDx = -0x43;
    ps.stepDy = 0x44;

    const std::vector<uint8_t> b = Stored(ps);
    // This has to stop the test, not just report: the lookups below index b without a bounds
    // check.
    ASSERT_EQ(b.size(), UnitPathState::kSavedSize);
    const uint32_t saved = SavedAddressOf(&target);
    struct Field {
        size_t offset, size;
        uint32_t value;
    };
    // Byte arrays are checked as one little-endian word, so lastEntered {1A, 1B, 1C, 1D} appears
    // as 0x1D1C1B1A. The negative stepDx appears as its two's complement byte: 256 - 0x43 = 0xBD.
    const Field fields[] = {
        {0, 1, 0x01},          {1, 1, 0x02},          {2, 1, 0x03},          {4, 1, 0x04},
        {5, 1, 0x05},          {6, 2, 0x0706},        {8, 1, 0x08},          {9, 1, 0x09},
        {10, 1, 0x0A},         {108, 4, 0x0E0D0C0B},  {112, 2, 0x100F},      {114, 2, 0x1211},
        {116, 2, 0x1413},      {118, 2, 0x1615},      {120, 1, 0x17},        {124, 4, saved},
        {128, 2, 0x1918},      {130, 4, 0x1D1C1B1A},  {134, 4, 0x21201F1E},  {138, 2, 0x2322},
        {140, 2, 0x2524},      {144, 4, 0x29282726},  {148, 2, 0x2B2A},      {150, 2, 0x2D2C},
        {152, 4, 0x31302F2E},  {156, 1, 0x32},        {157, 1, 0x33},        {160, 4, 0x37363534},
        {164, 1, 0x38},        {166, 2, 0x3A39},      {168, 2, 0x3C3B},      {170, 2, 0x3E3D},
        {172, 2, 0x403F},      {174, 2, 0x4241},      {176, 1, 0xBD},        {177, 1, 0x44},
    };
    // Marks the bytes that belong to a field. What stays unmarked, such as offset 3 or 121 to 123,
    // is padding and must be written as zero, so that no stray memory reaches a save.
    std::vector<bool> covered(b.size(), false);
    for (const Field& f : fields) {
        EXPECT_EQ(Le(b, f.offset, f.size), f.value) << "offset " << f.offset;
        for (size_t i = 0; i < f.size; ++i) covered[f.offset + i] = true;
    }
    for (size_t i = 0; i < ps.reserved11.size(); ++i) {
        EXPECT_EQ(b[11 + i], 0x80 + i) << "reserved byte " << 11 + i;
        covered[11 + i] = true;
    }
    for (size_t i = 0; i < b.size(); ++i) {
        if (!covered[i]) {
            EXPECT_EQ(b[i], 0) << "filler byte " << i;
        }
    }

    // Read back into a fresh record (every default differs from the above),
    // then written again: the same bytes, so the reader missed nothing.
    services.RelinkAdd(saved, &target);
    UnitPathState back;
    {
        CMemFile in(b);
        CArchive ar(&in, CArchive::load);
        back.Serialize(ar);
    }
    EXPECT_EQ(back.targetUnit, nullptr) << "no pointer before the relink pass";
    // Loading yields only the saved number; this looks it up among the registered addresses and
    // sets the pointer.
    back.Relink();
    EXPECT_EQ(back.targetUnit, &target);
    // Checks the sign on the way back: read as unsigned, the byte 0xBD would come out as 189.
    EXPECT_EQ(back.stepDx, -0x43);
    EXPECT_EQ(Stored(back), b);

    // The cut at 100 falls before moveOrdered at offset 108, so the reader runs out of input
    // partway through and has to throw instead of returning a half-read record.
    CMemFile shortFile(std::vector<uint8_t>(b.begin(), b.begin() + 100));
    CArchive shortAr(&shortFile, CArchive::load);
    EXPECT_THROW(back.Serialize(shortAr), CArchiveException);
}

}  // namespace
