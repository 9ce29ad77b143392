#pragma once
// The damage figures that pop up over a unit and drift away for a second;
// hits on one unit within one server segment add up into one number.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CGameObject;

// The server segment current on the client, kept by the main window from
// the segment reports.
extern uint32_t g_currentSegment;

class CFlyingNumber {
public:
    static constexpr uint32_t kLifetimeMs = 1000;

    CFlyingNumber() = default;
    CFlyingNumber(int value, const uint16_t* colours, int leftward, int offsetX, int offsetY, CGameObject* target);
    // Born at `createdAt`: the reports of one segment share one clock read.
    CFlyingNumber(int value, const uint16_t* colours, int leftward, int offsetX, int offsetY, CGameObject* target,
                  uint32_t createdAt);

    void Step();
    // 0 once expired; a live number over a hidden target is not drawn.
    int Draw();
    // `text` written again from `value`.
    void SetText();

    std::string text;
    int value = 0;
    const uint16_t* colours = nullptr;
    int offsetX = 0;
    int offsetY = 0;
    uint32_t created = 0;
    int leftward = 1;
    CGameObject* target = nullptr;
    uint32_t segment = 0;
};

// The view's list of numbers; the list owns them.
struct CFlyingNumberList {
    // The numbers in list order, with each target's numbers beside them, so
    // a hit finds the number it adds to, and a deleted object its numbers,
    // without a walk. Changed only through CFlyingNumberList.
    class List {
    public:
        using Numbers = std::list<CFlyingNumber*>;
        using const_iterator = Numbers::const_iterator;

        List() = default;
        List(const List&) = delete;
        List& operator=(const List&) = delete;

        const_iterator begin() const { return numbers_.begin(); }
        const_iterator end() const { return numbers_.end(); }
        size_t size() const { return numbers_.size(); }
        bool empty() const { return numbers_.empty(); }
        CFlyingNumber* front() const { return numbers_.front(); }
        CFlyingNumber* back() const { return numbers_.back(); }

    private:
        friend struct CFlyingNumberList;
        // One target's numbers; null is a target too (a number over nothing).
        struct Entry {
            const CGameObject* target = nullptr;
            bool used = false;
            std::vector<Numbers::iterator> numbers;
        };

        void Append(CFlyingNumber* number);
        // Out of the list and deleted; the iterator after it.
        Numbers::iterator Erase(Numbers::iterator it);
        // The targets sit in an open-addressed table at most half full: a
        // hit on a unit with a number finds it in a probe or two.
        size_t Home(const CGameObject* target) const {
            return static_cast<size_t>((reinterpret_cast<uintptr_t>(target) * 0x9E3779B97F4A7C15ull) >> 40) &
                   (entries_.size() - 1);
        }
        Entry* Find(const CGameObject* target);
        Entry& Insert(const CGameObject* target);
        void Remove(Entry& entry);
        void Grow();

        Numbers numbers_;
        std::vector<Entry> entries_;
        size_t targets_ = 0;
    };

    static void AddOrMerge(List& list, const CFlyingNumber& number);
    // Adds `value` to the target's number of `segment`; false when it has none.
    static bool Merge(List& list, const CGameObject* target, uint32_t segment, int value);
    static void Clear(List& list);
    static int StepAll(List& list);
    static void DrawAll(List& list);
    // Drops the numbers over an object that is going away.
    static void RemoveTarget(List& list, const CGameObject* target);
};
