#pragma once
// The mission script as the AI holds it: checks (conditions worked out every
// AI turn), instants (actions) and patterns (triggers that compare check
// values and run instants). The map loader fills them from the map file; a
// saved game keeps only their values, so they are rebuilt on every load.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A group named by a script: its owner's player id and its number in the
// map file.
struct ScriptGroupRef {
    int16_t playerId = 0;
    int32_t number = 0;
    bool IsSet() const { return playerId != 0; }
};

// The fields checks and instants share. Subjects are kept by id and looked
// up when the script runs: units, players and buildings die and are deleted
// while the script lives on.
struct ScriptRecord {
    static constexpr int kArgs = 10;
    enum Scope : uint8_t { kNoVariable = 0, kLocal = 1, kGlobal = 2 };
    enum SubjectKind : uint8_t { kNone = 0, kGroup = 2, kPlayer = 3, kUnit = 4 };

    int32_t index = 0;
    int32_t type = 0;
    std::array<int32_t, kArgs> params{};
    std::array<uint8_t, kArgs> kinds{};
    std::array<uint8_t, kArgs> scopes{};
    std::array<uint8_t, kArgs> variableHigh{};  // variable number / 100
    std::array<uint8_t, kArgs> variableLow{};   // variable number % 100
    uint8_t variableCount = 0;
    int32_t unitId = 0;
    ScriptGroupRef group;
    int16_t playerId = 0;
    // The second subject of kind unit, group or player, whichever came.
    uint8_t secondKind = kNone;
    int32_t secondId = 0;  // unit or player id
    ScriptGroupRef secondGroup;
    uint16_t itemCode = 0;
    int32_t buildingId = 0;
};

// An entry of the AI's reference table: what an instant's reference
// argument stands for when it runs. Empty entries name nothing.
struct ScriptReference {
    uint8_t kind = ScriptRecord::kNone;
    int32_t id = 0;  // unit or player id
    ScriptGroupRef group;
};

struct ScriptInstant : ScriptRecord {};

struct ScriptCheck : ScriptRecord {
    int32_t enabled = 1;
    int32_t useCount = 0;  // pattern conditions that name the check
};

struct ScriptCondition {
    enum Operator : int32_t { kEqual = 0, kNotEqual, kGreater, kLess, kGreaterOrEqual, kLessOrEqual };
    int32_t a = 0;  // check indices
    int32_t b = 0;
    int32_t op = kEqual;
};

struct ScriptPattern {
    std::vector<ScriptCondition> conditions;
    std::vector<int32_t> instants;
    int32_t selfDestruct = 0;
    int32_t number = 0;
};

// Checks in the order they are worked out.
class ScriptCheckList {
public:
    void Append(const ScriptCheck& check) { checks_.push_back(check); }
    int GetCount() const { return static_cast<int>(checks_.size()); }
    // Null outside the list.
    ScriptCheck* At(int position);
    const ScriptCheck* At(int position) const;
    // False outside the list.
    bool Replace(int position, const ScriptCheck& check);
    void RemoveAll() { checks_.clear(); }
    auto begin() { return checks_.begin(); }
    auto end() { return checks_.end(); }
    auto begin() const { return checks_.begin(); }
    auto end() const { return checks_.end(); }

private:
    std::vector<ScriptCheck> checks_;
};

// Instants by number. Numbers come from map files and outposts, so access
// is checked.
class ScriptInstantTable {
public:
    // n fresh entries; what was there goes.
    void Resize(int n);
    // At least n entries; those there stay.
    void Grow(int n);
    int GetCount() const { return static_cast<int>(instants_.size()); }
    // Null outside the table.
    ScriptInstant* At(int number);
    const ScriptInstant* At(int number) const;
    void RemoveAll() { instants_.clear(); }

private:
    std::vector<ScriptInstant> instants_;
};

class ScriptPatternList {
public:
    void Append(const ScriptPattern& pattern) { patterns_.push_back(pattern); }
    int GetCount() const { return static_cast<int>(patterns_.size()); }
    ScriptPattern* At(int position);
    void RemoveAll() { patterns_.clear(); }
    auto begin() { return patterns_.begin(); }
    auto end() { return patterns_.end(); }
    auto begin() const { return patterns_.begin(); }
    auto end() const { return patterns_.end(); }

private:
    std::vector<ScriptPattern> patterns_;
};
