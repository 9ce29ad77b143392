#pragma once
// The popup that asks how much money to take out of the inventory bar's
// money cell; on OK the money goes onto the pointer, off the player's purse
// and onto the ground at the hero.
#include <cstdint>

#include "ui/toolkit/dialog_screen.h"

// The inventory bar as the popup uses it.
class IMoneyCells {
public:
    virtual ~IMoneyCells() = default;
    // The money lying in the cell.
    virtual int64_t MoneyInCell(int32_t cell) const = 0;
    // Takes the amount out of the cell into the object the mouse carries
    // (the main window's carried item); the carried amount, or false when
    // nothing was picked up.
    virtual bool PickUpItem(int32_t cell, int32_t amount, int32_t& carried) = 0;
};

// Null: no bar, nothing can be taken.
void SetMoneyCells(IMoneyCells* cells);

class CAmountDialog : public CDialogScreen {
public:
    static constexpr int32_t kWidth = 296, kHeight = 168;
    static constexpr int32_t kFieldId = 10000005, kOkId = 10000001, kCancelId = 10000002;

    CAmountDialog(int32_t id, int32_t x, int32_t y);

    void SetItemIndex(int32_t index) { m_nItem = index; }
    void OnCreate() override;
    void Show() override;
    void Close(int32_t result) override;
    int OnKeyDown(uint32_t key) override;
    void Update() override;

private:
    void Transfer();

    int32_t m_nItem = 0;
    char m_text[100] = {};
};

// The amount a text asks for: a number not below 0 (else 0), at most the
// money there is, truncated toward zero.
int32_t AmountFromText(const char* text, int64_t available);
