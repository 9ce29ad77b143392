#pragma once
// The spell book at the bottom of the mission screen: 24 cells, one per
// spell entry, the current one cast at the next click on the map.
#include <string>

#include "platform/messages.h"
#include "ui/toolkit/visual_object.h"

extern const int g_spellTargetsUnit[24];
extern const int g_itemSpellTargetsUnit[24];
extern const int g_spellAutoCastable[24];
extern const int g_spellUsableAtOnce[24];

class CSpellBar : public CVisualObject {
public:
    CSpellBar(int32_t id, const CRect& rect);

    int IsCellKnown(int i) const;
    int IsCellEnabled(int i) const;
    int IsAvailable(int i) const { return IsCellKnown(i) || IsCellEnabled(i); }
    int GetCastEntry() const { return m_itemEntry >= 0 ? m_itemEntry : m_currentEntry; }
    int HasItemEntry() const { return m_itemEntry >= 0; }
    int GetCurrentTargetFlag() const;
    // The current entry's spell is marked in the spell table as no friendly
    // one: it is cast at hostile units only.
    bool IsHostileOnly() const;
    void SetItemEntry(int backpackIndex);
    void ReleaseItemEntry();
    // Forgets the item entry without using the item up.
    void ClearItemSource() { m_itemEntry = m_itemIndex = -1; }
    int GetCurrentEntry() const { return m_currentEntry; }
    int GetItemEntry() const { return m_itemEntry; }
    int GetItemIndex() const { return m_itemIndex; }
    void SetCurrentEntry(int e) { m_currentEntry = e; }

    // Entry under a screen point, -1 none.
    int HitTestCell(int32_t x, int32_t y) const;
    using CVisualObject::HitTest;
    // The hint of an entry, empty for none.
    std::string HintFor(int entry) const;
    // Cell i's top-left corner on the screen.
    void CellCorner(int i, int32_t& x, int32_t& y) const;

    const char* GetText() override;
    void Draw() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnUser(uint32_t keys, int32_t x, int32_t y) override { return OnLButtonDown(keys, x, y); }
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    int OnRButtonDown(uint32_t, int32_t, int32_t) override;
    int OnRButtonUp(uint32_t, int32_t, int32_t) override;
    int OnRButtonDblClk(uint32_t, int32_t, int32_t) override { return 1; }
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;

private:
    int32_t Offset() const;
    int EntryUnderCursor() const;

    int m_currentEntry = -1;
    int m_itemEntry = -1;
    int m_itemIndex = -1;
};

// Puts the carried item back where it was taken from (the shop screen, the
// backpack at its index, a worn item into the backpack at the bar's scroll
// position), with the default cursor: the main window's ReturnCarriedItem.
void PutCarriedItemBack();
