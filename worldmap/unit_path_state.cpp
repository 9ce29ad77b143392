/*
 * Turns a unit's movement record into its 180-byte save form and back, and picks the pass mask
 * from the unit's move class. Serialize is the way in from an archive: storing goes through Encode
 * and loading through Decode, so the two must agree on every offset. A load takes two steps,
 * because Decode can only keep the followed unit's saved id. Relink has to follow it before
 * targetUnit can be used.
 */
#include "worldmap/unit_path_state.h"

#include <cstring>

#include "platform/archive.h"
#include "platform/bytes.h"
#include "platform/exceptions.h"
#include "services/server_services.h"
#include "world/serialize.h"
#include "world/token.h"
#include "world/unit.h"

using platform::LoadLE16;
using platform::LoadLE32;
using platform::LoadLE32Signed;
using platform::StoreLE16;
using platform::StoreLE32;

void UnitPathState::SetPassMask(const Token* unit) {
    // A null unit leaves the mask alone, just as an unlisted move class does, so a fresh record
    // stays at kPassWalker.
    if (!unit) return;
    switch (unit->GetMoveClass()) {
    case 1: passMask = kPassWalker; break;
    case 2: passMask = kPassSecondGround; break;
    case 3: passMask = kPassFlyer; break;
    default: break;
    }
}

void UnitPathState::Encode(uint8_t out[kSavedSize]) const {
    // The offsets no field covers (3, 121-123, 142-143, 158-159, 165, 178-179) are zeroed here.
    // Serialize passes an uninitialised buffer, so without this they would carry stray stack bytes
    // into the archive.
    std::memset(out, 0, kSavedSize);
    out[0] = angle;
    out[1] = desiredAngle;
    out[2] = stepCount;
    out[4] = reserved4;
    out[5] = passMask;
    StoreLE16(out + 6, nextTile);
    out[8] = sightRadius;
    out[9] = staticRefresh;
    out[10] = turnRate;
    // The 97 bytes from offset 11 end at 107, right before moveOrdered at 108; a larger array
    // would run into it.
    std::memcpy(out + 11, reserved11.data(), reserved11.size());
    StoreLE32(out + 108, moveOrdered);
    StoreLE16(out + 112, stepOrigin);
    StoreLE16(out + 114, stepAllowance);
    StoreLE16(out + 116, staticTarget);
    StoreLE16(out + 118, pathEnd);
    out[120] = dynamicRefresh;
    // The id comes from targetUnit and not from savedTarget_, so a loaded record has to be
    // relinked before it is stored again.
    StoreLE32(out + 124, SavedAddressOf(targetUnit));
    StoreLE16(out + 128, markIndex);
    std::memcpy(out + 130, lastEntered.data(), 4);
    std::memcpy(out + 134, lastLeft.data(), 4);
    StoreLE16(out + 138, staticLength);
    StoreLE16(out + 140, targetTileAtSearch);
    StoreLE32(out + 144, arrived);
    StoreLE16(out + 148, dynamicTarget);
    StoreLE16(out + 150, dynamicOrigin);
    StoreLE32(out + 152, needsAttention);
    out[156] = reserved156;
    out[157] = turnCount;
    StoreLE32(out + 160, turning);
    out[164] = turnSteps;
    StoreLE16(out + 166, reserved166);
    StoreLE16(out + 168, stepSpeed);
    StoreLE16(out + 170, subSteps);
    StoreLE16(out + 172, subStepCount);
    StoreLE16(out + 174, stepDirection);
    // A step of -1 is stored as 0xFF, and the int8_t cast in Decode brings it back to -1.
    out[176] = static_cast<uint8_t>(stepDx);
    out[177] = static_cast<uint8_t>(stepDy);
}

void UnitPathState::Decode(const uint8_t in[kSavedSize]) {
    angle = in[0];
    desiredAngle = in[1];
    stepCount = in[2];
    reserved4 = in[4];
    passMask = in[5];
    nextTile = LoadLE16(in + 6);
    sightRadius = in[8];
    staticRefresh = in[9];
    turnRate = in[10];
    std::memcpy(reserved11.data(), in + 11, reserved11.size());
    moveOrdered = LoadLE32Signed(in + 108);
    stepOrigin = LoadLE16(in + 112);
    stepAllowance = LoadLE16(in + 114);
    staticTarget = LoadLE16(in + 116);
    pathEnd = LoadLE16(in + 118);
    dynamicRefresh = in[120];
    savedTarget_ = LoadLE32(in + 124);
    // Cleared so that no pointer from before the load survives until Relink.
    targetUnit = nullptr;
    markIndex = LoadLE16(in + 128);
    std::memcpy(lastEntered.data(), in + 130, 4);
    std::memcpy(lastLeft.data(), in + 134, 4);
    staticLength = LoadLE16(in + 138);
    targetTileAtSearch = LoadLE16(in + 140);
    arrived = LoadLE32Signed(in + 144);
    dynamicTarget = LoadLE16(in + 148);
    dynamicOrigin = LoadLE16(in + 150);
    needsAttention = LoadLE32Signed(in + 152);
    reserved156 = in[156];
    turnCount = in[157];
    turning = LoadLE32Signed(in + 160);
    turnSteps = in[164];
    reserved166 = LoadLE16(in + 166);
    stepSpeed = LoadLE16(in + 168);
    subSteps = LoadLE16(in + 170);
    subStepCount = LoadLE16(in + 172);
    stepDirection = LoadLE16(in + 174);
    stepDx = static_cast<int8_t>(in[176]);
    stepDy = static_cast<int8_t>(in[177]);
}

void UnitPathState::Serialize(CArchive& ar) {
    uint8_t raw[kSavedSize];
    if (ar.IsStoring()) {
        Encode(raw);
        ar.Write(raw, kSavedSize);
        return;
    }
    // A short read throws before Decode runs, so the record keeps its former values.
    if (ar.Read(raw, kSavedSize) != kSavedSize) throw CArchiveException(CArchiveException::endOfFile);
    Decode(raw);
}

void UnitPathState::Relink() {
    targetUnit = save::RelinkAs<Unit>(savedTarget_, RUNTIME_CLASS(Unit), "path target");
    // The id is spent after one use; a second Relink would look up 0 and overwrite targetUnit with
    // the result.
    savedTarget_ = 0;
}
