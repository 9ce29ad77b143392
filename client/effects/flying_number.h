#pragma once
// The damage figures that pop up over a unit and drift away for a second;
// hits on one unit within one server segment add up into one number.
#include <cstdint>
#include <list>
#include <string>

class CGameObject;

// The server segment current on the client, kept by the main window from
// the segment reports.
extern uint32_t g_currentSegment;

class CFlyingNumber {
public:
    static constexpr uint32_t kLifetimeMs = 1000;

    CFlyingNumber() = default;
    CFlyingNumber(int value, const uint16_t* colours, int leftward, int offsetX, int offsetY, CGameObject* target);

    void Step();
    // 0 once expired; a live number over a hidden target is not drawn.
    int Draw();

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
    using List = std::list<CFlyingNumber*>;
    static void AddOrMerge(List& list, const CFlyingNumber& number);
    static void Clear(List& list);
    static int StepAll(List& list);
    static void DrawAll(List& list);
    // Drops the numbers over an object that is going away.
    static void RemoveTarget(List& list, const CGameObject* target);
};
