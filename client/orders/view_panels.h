#pragma once
// What the orders ask of the panels that keep state of their own. The spell
// bar, the inventory bar and the chat window implement these; the view holds
// them in `panels` and skips whatever is absent.
#include <cstdint>

#include "client/view/game_view.h"
#include "platform/messages.h"

class CDialogScreen;

// Makes the talk window of a mission-text section; the screens library
// installs it (the client cannot reach the talk view itself). Null: none.
using TextWindowMaker = CDialogScreen* (*)(const char* key);
void SetTextWindowMaker(TextWindowMaker maker);

struct CGameView::ISpellBar {
    virtual ~ISpellBar() = default;
    // The entry an order casts: the item entry when one is taken from an
    // item, else the chosen cell; -1 none.
    virtual int CurrentEntry() const = 0;
    // 1 when the current entry is cast at a unit.
    virtual int GetCurrentTargetFlag() const = 0;
    // Index of the carried item the current entry came from, -1 none.
    virtual int ItemSource() const = 0;
    // Item source and item entry back to -1.
    virtual void ClearItemSource() = 0;
    virtual void ReleaseItemEntry() = 0;
    // Whether the selection knows the entry's spell, and whether the entry
    // is enabled (an item entry it can cast).
    virtual bool KnowsEntry(int) const = 0;
    virtual bool EntryEnabled(int) const = 0;
    // The chosen cell's spell is no friendly one (the spell table's mark):
    // it is cast at hostile units only.
    virtual bool HostileOnly() const = 0;
};

struct CGameView::IInventoryBar {
    virtual ~IInventoryBar() = default;
    // The unit whose items the bar shows, or null.
    virtual void AttachUnit(CUnit* unit) = 0;
};

struct CGameView::IChatWindow {
    virtual ~IChatWindow() = default;
    virtual void UpdateLayout() = 0;
    // The main window shows the chat line over the view; keys go to it then.
    virtual void Open() = 0;
};

