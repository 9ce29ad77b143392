#pragma once
// The main window as everything below the shell reaches it: the one owner of
// the application state that the toolkit, the client and the panels read
// (network role, screen flags, Shift/Ctrl/Alt, the item on the mouse
// pointer, the panels' pointers), posting and sending messages and the
// system cursor. The shell installs its main window; without one, a
// CRootWindow keeps that state itself and hands posted messages and the
// display's input to a root screen (tests, viewers).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/message_queue.h"
#include "services/network_role.h"

class CAnimatedCursor;
class CClientItem;
class CCommandPanel;
class CExtraInfoPanel;
class CGameView;
class CInfoWindowPanel;
class CInventoryBar;
class CMiniMapPanel;
class CSpellBar;
class CVisualObject;

// The one item the mouse pointer carries: taken out of its list (or split
// off a stack) until it is dropped, returned or cleared.
struct CarriedItem {
    CClientItem* item = nullptr;  // not owned by the main window
    int index = -1;  // the list index it was taken from
    int kind = -1;  // the place code of the panel it came from
    std::string cursorName;  // the picture file the cursor was made of
    CAnimatedCursor* cursor = nullptr;  // owned; null when its picture is missing
};

// The panels the panels and the view reach each other through; absent ones
// are null (not owned by the interface).
struct MainWindowPanels {
    CGameView* view = nullptr;
    CInventoryBar* inventoryBar = nullptr;
    CSpellBar* spellBar = nullptr;
    CInfoWindowPanel* infoWindow = nullptr;
    CExtraInfoPanel* extraInfo = nullptr;
    CCommandPanel* commandPanel = nullptr;
    CMiniMapPanel* miniMap = nullptr;
};

class IUiMainWindow {
public:
    virtual ~IUiMainWindow() = default;
    virtual bool PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual intptr_t SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // The system cursor in screen pixels.
    virtual void GetCursorPos(int32_t& x, int32_t& y) const = 0;

    virtual NetworkRole GetNetworkRole() const = 0;
    // Which screens are up (1 a mission, 2 a shop, 4 an inn, 8 a dialog...).
    virtual uint32_t GetScreenFlags() const = 0;
    virtual bool IsShiftDown() const = 0;
    virtual bool IsCtrlDown() const = 0;
    virtual bool IsAltDown() const = 0;

    virtual const CarriedItem& GetCarriedItem() const = 0;
    // The cursor is a still picture of the named file, held at its centre; a name that
    // names no file leaves the pointer as it is.
    virtual void SetCarriedItem(CClientItem* item, int index, const char* pictureName, int kind) = 0;
    // Forgets the item (not deleted) and deletes its cursor.
    virtual void ClearCarriedItem() = 0;
    // Back where it was taken from (the shop screen, the backpack at its
    // index, a worn item into the backpack), with the default cursor.
    virtual void ReturnCarriedItem() = 0;
    // Into the inventory bar at its scroll position, with the default cursor
    // (the unit it came from is no longer selected).
    virtual void DropCarriedItemInBar() = 0;

    virtual CVisualObject* GetRoot() const = 0;
    virtual const MainWindowPanels& GetPanels() const = 0;

    // While the game view draws a band the pointer stays inside the view,
    // so that a band pulled toward the side bar still ends in the view;
    // the release gives back the clip from before.
    virtual void ClipCursorToView() = 0;
    virtual void RestoreClipCursor() = 0;

    // Shorthands of the above.
    CClientItem* CarriedObject() const { return GetCarriedItem().item; }
    // The carried item's cursor, null when nothing is carried.
    CAnimatedCursor* CarriedCursor() const { return GetCarriedItem().item ? GetCarriedItem().cursor : nullptr; }
    // To the root screen's OnMessage when there is one.
    void SendToRoot(uint32_t message, uintptr_t wParam, intptr_t lParam) const;
    // While nothing is carried, the carried slot's index and kind name the
    // item the left button went down on, so that a drag carries the item
    // pressed and not the one its first move reached. The window forgets
    // it at every press (-1, -1); the panel pressed then notes its item.
    void NotePressedItem(int index, int kind, CVisualObject* panel = nullptr);
    // The pressed item's index when it was pressed on a panel of this kind
    // and nothing is carried, else -1.
    int PressedItem(int kind) const;
    // A move with the left button held goes first to the panel that noted
    // the item pressed while nothing is carried: a quick drag's first move
    // may already lie outside that panel, which would never see it.
    void OfferMoveToPressedPanel(uintptr_t keys, intptr_t lParam);

private:
    CVisualObject* m_pressedPanel = nullptr;
};

// Null restores the built-in window (which has no root screen). A window
// that is a MessageWindow becomes the video layer's g_mainWindow too.
void SetUiMainWindow(IUiMainWindow* window);
IUiMainWindow& UiMainWindow();

// A main window of its own, for the tests and the viewers: every
// message it handles goes to the root screen's OnMessage; it keeps the
// Shift, Ctrl and Alt flags from the keys and g_leftButtonHeld from the
// left button, and holds the role, the screen flags, the carried item and
// the panel pointers that its owner sets. WM_CLOSE (the window closed)
// ends its loop.
class CRootWindow : public platform::MessageWindow, public IUiMainWindow {
public:
    ~CRootWindow() override;

    // Also the screen the pointer looks in for hints.
    void SetRoot(CVisualObject* root);
    // Virtual: the dialog host sets its bits through it, into whatever a
    // derived window keeps the flags in.
    virtual void SetScreenFlags(uint32_t flags) { m_screenFlags = flags; }
    void SetNetworkRole(NetworkRole role) { m_role = role; }
    void SetPanels(const MainWindowPanels& panels) { m_panels = panels; }
    // As if the keys were held; the next key message changes them again.
    void SetModifierKeys(bool shift, bool ctrl, bool alt) { m_shift = shift, m_ctrl = ctrl, m_alt = alt; }

    bool PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        return MessageWindow::PostMessage(message, wParam, lParam);
    }
    intptr_t SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        return WindowProc(message, wParam, lParam);
    }
    void GetCursorPos(int32_t& x, int32_t& y) const override;
    NetworkRole GetNetworkRole() const override { return m_role; }
    uint32_t GetScreenFlags() const override { return m_screenFlags; }
    bool IsShiftDown() const override { return m_shift; }
    bool IsCtrlDown() const override { return m_ctrl; }
    bool IsAltDown() const override { return m_alt; }
    const CarriedItem& GetCarriedItem() const override { return m_carried; }
    void SetCarriedItem(CClientItem* item, int index, const char* pictureName, int kind) override;
    void ClearCarriedItem() override;
    // Where the two below put the carried item: the owner's panels (the
    // panels' PutCarriedItemBack and PutCarriedItemInBar). A window given
    // none has no panels to put it into, and the item stays carried.
    void SetCarriedItemPlaces(std::function<void()> returnItem, std::function<void()> dropInBar) {
        m_returnItem = std::move(returnItem);
        m_dropInBar = std::move(dropInBar);
    }
    void ReturnCarriedItem() override {
        if (m_returnItem) m_returnItem();
    }
    void DropCarriedItemInBar() override {
        if (m_dropInBar) m_dropInBar();
    }
    CVisualObject* GetRoot() const override { return m_pRoot; }
    const MainWindowPanels& GetPanels() const override { return m_panels; }
    // To the root's game view (child 1), free again.
    void ClipCursorToView() override;
    void RestoreClipCursor() override;

    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void OnWindowEvent(platform::WindowEvent event) override;
    // Pumps until nothing waits; false when a quit came.
    bool PumpAll();

private:
    CVisualObject* m_pRoot = nullptr;
    uint32_t m_screenFlags = 0;
    NetworkRole m_role = NetworkRole::kSinglePlayer;
    bool m_shift = false, m_ctrl = false, m_alt = false;
    int32_t m_lastX = 0, m_lastY = 0;  // cursor of the last mouse message
    CarriedItem m_carried;
    MainWindowPanels m_panels;
    std::function<void()> m_returnItem, m_dropInBar;
};
