#pragma once
// A side as the client sees it; the map file's player records are read into it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/object.h"

class CPlayer : public CObject {
    DECLARE_RUNTIME_CLASS(CPlayer)
public:
    static constexpr int kNameLength = 32;
    static constexpr int kRelationWords = 32;
    // Relation word bits the client tests.
    static constexpr uint16_t kHostile = 0x1;
    static constexpr uint16_t kChatHidden = 0x4;
    static constexpr uint16_t kSharesVision = 0x8;
    // The own player's word toward itself.
    static constexpr uint16_t kSelfRelation = 0x3A;

    CPlayer() = default;
    static CPlayer CPlayerCopy(const CPlayer& other);
    static CPlayer CPlayerIdName(int id, int colour);

    std::string Dump() const { return "CPlayer"; }

    // The word toward a player id; 0 beyond the list (a relation report may
    // have made it shorter than the ids in use).
    uint16_t RelationTo(int playerId) const {
        return playerId >= 0 && static_cast<size_t>(playerId) < relations.size() ? relations[static_cast<size_t>(playerId)]
                                                                                 : 0;
    }
    int SharesVisionWith(int playerId) const { return (RelationTo(playerId) & kSharesVision) != 0; }
    int IsHostileTo(int playerId) const { return (RelationTo(playerId) & kHostile) != 0; }
    int HidesChatOf(int playerId) const { return (RelationTo(playerId) & kChatHidden) != 0; }

    int id = 0;
    int mapNumber = 0;
    int colour = 0;
    int money = 0;
    CString name;  // at most kNameLength - 1 characters
    int flags = 0;  // 0x1: a computer player
    std::vector<uint16_t> relations = std::vector<uint16_t>(kRelationWords, 0);
};
