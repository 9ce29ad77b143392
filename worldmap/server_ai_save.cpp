// The AI's part of a saved game: script values, fired flags, the turn timer,
// the diplomacy table and the mission outcome, in one fixed block.
#include <cstring>
#include <vector>

#include "platform/archive.h"
#include "platform/bytes.h"
#include "platform/exceptions.h"
#include "worldmap/server_ai.h"

using platform::LoadLE32;
using platform::LoadLE32Signed;
using platform::StoreLE32;

namespace {

constexpr size_t kValues = 0;
constexpr size_t kFlags = kValues + 4 * ServerAI::kScriptValues;
constexpr size_t kTimer = kFlags + ServerAI::kScriptValues;
constexpr size_t kTimerSize = 48;
constexpr size_t kReserved = kTimer + kTimerSize;
constexpr size_t kDiplomacy = kReserved + 400;
constexpr size_t kMatrix = kDiplomacy + 8;  // 4 codes, the owner link
constexpr size_t kTail = kMatrix + DiplomacyTable::kSize * DiplomacyTable::kSize;
constexpr size_t kTurns = kTail + 2;
constexpr size_t kComplete = kTurns + 4;
constexpr size_t kFailed = kComplete + 8;
static_assert(kFailed + 4 == ServerAI::kSavedSize);
static_assert(kTail - kDiplomacy == DiplomacyTable::kSavedSize);

}  // namespace

void ServerAI::Serialize(CArchive& ar) {
    std::vector<uint8_t> block(kSavedSize, 0);
    uint8_t* b = block.data();
    if (ar.IsStoring()) {
        for (int i = 0; i < kScriptValues; ++i) StoreLE32(b + kValues + 4 * i, static_cast<uint32_t>(scriptValues[i]));
        std::memcpy(b + kFlags, patternFlags.data(), kScriptValues);
        // The turn timer's record stays zero: its clock readings mean nothing
        // after a load, and one seeded world must save the same bytes each time.
        diplomacyTable.Encode(b + kDiplomacy);
        StoreLE32(b + kTurns, static_cast<uint32_t>(turnCounter));
        StoreLE32(b + kComplete, static_cast<uint32_t>(missionComplete));
        StoreLE32(b + kFailed, static_cast<uint32_t>(missionFailed));
        ar.Write(b, static_cast<uint32_t>(kSavedSize));
        return;
    }

    // Everything is checked before anything is taken, so a refused block
    // leaves the AI as it was.
    if (ar.Read(b, static_cast<uint32_t>(kSavedSize)) != kSavedSize)
        throw CArchiveException(CArchiveException::endOfFile, {}, "AI block cut short");
    for (int i = 0; i < kScriptValues; ++i)
        if (b[kFlags + i] > 1) throw CArchiveException(CArchiveException::generic, {}, "AI block: bad fired flag");
    if (LoadLE32Signed(b + kTurns) < 0)
        throw CArchiveException(CArchiveException::generic, {}, "AI block: negative turn count");
    if (b[kTail] != 0 || b[kTail + 1] != 0 || LoadLE32(b + kComplete + 4) != 0)
        throw CArchiveException(CArchiveException::generic, {}, "AI block: reserved bytes set");

    for (int i = 0; i < kScriptValues; ++i) scriptValues[i] = LoadLE32Signed(b + kValues + 4 * i);
    std::memcpy(patternFlags.data(), b + kFlags, kScriptValues);
    diplomacyTable.Decode(b + kDiplomacy);
    // An older save's timer readings are not taken: the next turn measures anew.
    turnCounter = LoadLE32Signed(b + kTurns);
    missionComplete = LoadLE32Signed(b + kComplete);
    missionFailed = LoadLE32Signed(b + kFailed);
}
