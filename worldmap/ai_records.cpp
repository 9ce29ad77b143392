/*
 * Converts the AI's records for units and groups between memory and their saved form: a block of
 * fixed size, followed for unit states and group orders by a counted list of words. Unit state is
 * copied field by field to fixed little-endian offsets, while group orders and settings are held
 * in memory as the raw block itself. References to other objects cannot be restored while loading,
 * so they take two steps: Decode keeps the saved addresses, and Relink turns them into pointers
 * once the objects they name have been loaded.
 */
#include "worldmap/ai_records.h"

#include <cstring>

#include "platform/archive.h"
#include "platform/bytes.h"
#include "platform/exceptions.h"
#include "services/server_services.h"
#include "world/serialize.h"
#include "world/unit.h"

using platform::LoadLE16;
using platform::LoadLE32;
using platform::LoadLE32Signed;
using platform::StoreLE16;
using platform::StoreLE32;

namespace {

// A short read throws, so no caller goes on with a partly filled buffer.
void ReadExact(CArchive& ar, void* buffer, uint32_t size) {
    if (ar.Read(buffer, size) != size) throw CArchiveException(CArchiveException::endOfFile);
}


// Offsets of the object references, in the order savedRefs_ keeps them.
constexpr size_t kRefOffsets[8] = {12, 16, 24, 32, 40, 48, 104, 148};

}  // namespace

// One routine for both directions: a count, then that many 16-bit words. Loading replaces what the
// list held.
void SerializeWordList(CArchive& ar, WordList& words) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(words.size()));
        for (uint16_t w : words) ar << w;
        return;
    }
    const uint32_t count = ar.ReadCount();
    // No list of the game comes near this; more is damage, not data.
    if (count > 0x100000) throw CArchiveException(CArchiveException::badIndex);
    // Reached only after the count has passed the limit of 1,048,576, so a refused count leaves
    // the list as it was and reserves nothing.
    words.clear();
    words.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t w = 0;
        ar >> w;
        words.push_back(w);
    }
}

// Every offset here has its twin in Decode, and the two must change together. The block is zeroed
// first because the fields leave gaps, such as bytes 114 to 119, which would otherwise carry stray
// stack memory into the save.
void UnitAIState::Encode(uint8_t out[kSavedSize]) const {
    std::memset(out, 0, kSavedSize);
    StoreLE16(out + 0, homeTile);
    StoreLE16(out + 2, patrolPoint);
    StoreLE32(out + 4, patrolling);
    out[8] = action;
    out[9] = executionPhase;
    StoreLE16(out + 10, targetTile);
    out[20] = range;
    out[21] = phaseCounter;
    StoreLE16(out + 22, timeStamp);
    // Signed offsets travel as their 16-bit pattern: -3 is stored as 0xFFFD, and Decode's cast to
    // int16_t makes it -3 again.
    StoreLE16(out + 36, static_cast<uint16_t>(formationOffsetX));
    StoreLE16(out + 38, static_cast<uint16_t>(formationOffsetY));
    StoreLE32(out + 56, orderMark);
    StoreLE16(out + 60, castTile);
    StoreLE32(out + 64, avoidHitPoints);
    StoreLE32(out + 68, fleeHitPoints);
    out[76] = hitPointClass;
    StoreLE32(out + 80, orderDone);
    StoreLE32(out + 84, attacked);
    StoreLE16(out + 88, alarmTile);
    out[90] = alarmCount;
    StoreLE32(out + 92, castStarted);
    StoreLE32(out + 96, automaticCast);
    StoreLE32(out + 108, keepPace);
    out[112] = pursuitRange;
    out[113] = detectionRange;
    out[120] = preferredSpell;
    // Two arrays one after the other, not pairs: choices at 124, 128 and 132, chances at 136, 140
    // and 144. A fourth entry would run into the reference at 148.
    for (int i = 0; i < 3; ++i) {
        StoreLE32(out + 124 + 4 * i, spellChoices[i]);
        StoreLE32(out + 136 + 4 * i, spellChances[i]);
    }
    StoreLE32(out + 152, attackSegment);
    StoreLE16(out + 156, retreatTile);
    out[158] = tacticsCounter;
    StoreLE16(out + 160, tacticsTile);
    StoreLE32(out + 164, lastSpellOnMe);
    StoreLE32(out + 168, lastSpellSegment);
    StoreLE32(out + 172, toleratedHits);
    StoreLE16(out + 176, teleportDestination);
    // The order must follow kRefOffsets, so targetUnit goes to byte 12 and lastAttacker to 148,
    // and Relink picks by the same indexes. The live pointers are written, not savedRefs_, so a
    // state encoded between Decode and Relink would lose its references.
    const void* refs[8] = {targetUnit, escortUnit, approachUnit, tacticsTarget,
                           castTarget, castSpell, order15Target, lastAttacker};
    for (int i = 0; i < 8; ++i) StoreLE32(out + kRefOffsets[i], SavedAddressOf(refs[i]));
}

// Fills the plain fields at once but leaves the references unresolved; the state is complete only
// after Relink. patrolPoints is not part of the block and is not touched.
void UnitAIState::Decode(const uint8_t in[kSavedSize]) {
    homeTile = LoadLE16(in + 0);
    patrolPoint = LoadLE16(in + 2);
    patrolling = LoadLE32Signed(in + 4);
    action = in[8];
    executionPhase = in[9];
    targetTile = LoadLE16(in + 10);
    range = in[20];
    phaseCounter = in[21];
    timeStamp = LoadLE16(in + 22);
    formationOffsetX = static_cast<int16_t>(LoadLE16(in + 36));
    formationOffsetY = static_cast<int16_t>(LoadLE16(in + 38));
    orderMark = LoadLE32Signed(in + 56);
    castTile = LoadLE16(in + 60);
    avoidHitPoints = LoadLE32Signed(in + 64);
    fleeHitPoints = LoadLE32Signed(in + 68);
    hitPointClass = in[76];
    orderDone = LoadLE32Signed(in + 80);
    attacked = LoadLE32Signed(in + 84);
    alarmTile = LoadLE16(in + 88);
    alarmCount = in[90];
    castStarted = LoadLE32Signed(in + 92);
    automaticCast = LoadLE32Signed(in + 96);
    keepPace = LoadLE32Signed(in + 108);
    pursuitRange = in[112];
    detectionRange = in[113];
    preferredSpell = in[120];
    for (int i = 0; i < 3; ++i) {
        spellChoices[i] = LoadLE32Signed(in + 124 + 4 * i);
        spellChances[i] = LoadLE32Signed(in + 136 + 4 * i);
    }
    attackSegment = LoadLE32Signed(in + 152);
    retreatTile = LoadLE16(in + 156);
    tacticsCounter = in[158];
    tacticsTile = LoadLE16(in + 160);
    lastSpellOnMe = LoadLE32Signed(in + 164);
    lastSpellSegment = LoadLE32Signed(in + 168);
    toleratedHits = LoadLE32Signed(in + 172);
    teleportDestination = LoadLE16(in + 176);
    for (int i = 0; i < 8; ++i) savedRefs_[i] = LoadLE32(in + kRefOffsets[i]);
    // Nulled so that pointers from before the load cannot be followed while the saved addresses
    // wait for Relink.
    targetUnit = escortUnit = approachUnit = tacticsTarget = castTarget = lastAttacker = nullptr;
    order15Target = nullptr;
    castSpell = nullptr;
}

// The patrol points follow the block in both directions. When loading, the whole block is read
// before Decode runs, so a short one throws with the fields still unchanged.
void UnitAIState::Serialize(CArchive& ar) {
    uint8_t raw[kSavedSize];
    if (ar.IsStoring()) {
        Encode(raw);
        ar.Write(raw, kSavedSize);
    } else {
        ReadExact(ar, raw, kSavedSize);
        Decode(raw);
    }
    SerializeWordList(ar, patrolPoints);
}

// With freeMemory false only the destructor runs and the storage stays with the caller, who must
// not destroy the state a second time. A null state is ignored.
void DeleteUnitAiState(UnitAIState* state, bool freeMemory) {
    if (!state) return;
    if (freeMemory) {
        delete state;
    } else {
        state->~UnitAIState();
    }
}

// Second half of loading, to be called once per Decode and after every object a reference may name
// has been loaded.
void UnitAIState::Relink() {
    // Typed: a save naming an item or a player where a unit belongs is damage.
    Unit** units[6] = {&targetUnit, &escortUnit, &approachUnit, &tacticsTarget, &castTarget, &lastAttacker};
    // Positions in savedRefs_ that hold units. 5 is the spell and 6 may be any token, so both are
    // resolved separately below; that is why the sixth pointer, lastAttacker, takes index 7.
    const int unitRef[6] = {0, 1, 2, 3, 4, 7};
    for (int i = 0; i < 6; ++i) *units[i] = save::RelinkAs<Unit>(savedRefs_[unitRef[i]], RUNTIME_CLASS(Unit), "AI unit");
    castSpell = save::RelinkSpell(savedRefs_[5], "AI spell");
    order15Target = save::RelinkAs<Token>(savedRefs_[6], RUNTIME_CLASS(Token), "AI use object");
    // The addresses mean nothing once resolved. A second Relink would look up zeros and overwrite
    // the good pointers.
    std::memset(savedRefs_, 0, sizeof savedRefs_);
}

// A 32-bit value inside the raw block, so a change made here is saved with it and needs no
// separate field.
int32_t GroupOrder::AlwaysActive() const { return LoadLE32Signed(bytes + kAlwaysActive); }
void GroupOrder::SetAlwaysActive(int32_t v) { StoreLE32(bytes + kAlwaysActive, v); }

// offset counts bytes, not words, within the 76 usable ones. The last valid offset is 74; 75 gives
// 75 + 2 = 77 and reads as 0, which a caller cannot tell from a stored 0.
uint16_t GroupOrder::Word(size_t offset) const { return offset + 2 <= 76 ? LoadLE16(bytes + offset) : 0; }
void GroupOrder::SetWord(size_t offset, uint16_t v) {
    // A write that would pass byte 76 is dropped without notice.
    if (offset + 2 <= 76) StoreLE16(bytes + offset, v);
}
// The same rule for four bytes: 72 is the last valid offset, and 73 already reads as 0.
int32_t GroupOrder::Long(size_t offset) const { return offset + 4 <= 76 ? LoadLE32Signed(bytes + offset) : 0; }
void GroupOrder::SetLong(size_t offset, int32_t v) {
    if (offset + 4 <= 76) StoreLE32(bytes + offset, v);
}

// Bytes 76 to 79 lie beyond what Word and Long can reach and are saved as zero. The clearing is
// done on a copy, so saving does not alter the live order.
void GroupOrder::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        uint8_t raw[kSavedSize];
        std::memcpy(raw, bytes, kSavedSize);
        std::memset(raw + 76, 0, 4);
        ar.Write(raw, kSavedSize);
    } else {
        ReadExact(ar, bytes, kSavedSize);
        // Cleared on loading as well, whatever the file held there, so the tail does not depend on
        // who wrote the save.
        std::memset(bytes + 76, 0, 4);
    }
    SerializeWordList(ar, words);
}

// The block goes out and comes back byte for byte, with no word list after it and nothing to
// relink.
void GroupSettings::Serialize(CArchive& ar) {
    if (ar.IsStoring())
        ar.Write(bytes, kSavedSize);
    else
        ReadExact(ar, bytes, kSavedSize);
}
