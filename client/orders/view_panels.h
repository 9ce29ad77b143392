#pragma once
// What the orders ask of the panels that keep state of their own. The spell
// bar, the inventory bar and the chat window implement these; the view holds
// them in `panels` and skips whatever is absent.
#include <cstdint>

#include "client/view/game_view.h"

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
};

struct CGameView::IInventoryBar {
    virtual ~IInventoryBar() = default;
    // The unit whose items the bar shows, or null.
    virtual void AttachUnit(CUnit* unit) = 0;
};

struct CGameView::IChatWindow {
    virtual ~IChatWindow() = default;
    virtual void UpdateLayout() = 0;
};

// Panel messages the orders send.
namespace view_msg {
inline constexpr uint32_t kSetGameView = 1027;
inline constexpr uint32_t kBuildMiniMap = 1028;
inline constexpr uint32_t kPanelRefresh = 1032;
inline constexpr uint32_t kShowCommands = 1033;
inline constexpr uint32_t kHideCommands = 1034;
inline constexpr uint32_t kCommandReset = 1035;
inline constexpr uint32_t kCommandSelect = 1037;
inline constexpr uint32_t kInfoRefresh = 1040;
}  // namespace view_msg
