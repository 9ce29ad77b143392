#pragma once
// A side as the client sees it; the map file's player records are read into it.
#include <array>
#include <cstdint>

#include "platform/cstring.h"
#include "platform/object.h"

class CPlayer : public CObject {
    DECLARE_RUNTIME_CLASS(CPlayer)
public:
    static constexpr int kNameLength = 32;
    static constexpr int kDiplomacyWords = 32;

    CPlayer() = default;
    static CPlayer CPlayerCopy(const CPlayer& other);
    static CPlayer CPlayerIdName(int number, int value);

    int number = 0;
    int value = 0;
    int money = 0;
    CString name;  // at most kNameLength - 1 characters
    int secondValue = 0;
    std::array<uint16_t, kDiplomacyWords> diplomacy{};
};
