/*
 * Builds column menus from small tables of captions, hot keys and command numbers. Each menu hands
 * its table to AddButtons, which makes the buttons, and AddButton stacks them by moving next_
 * down. A command comes back to the menu as UM_MENU_COMMAND with its number in wParam; the menu
 * closes first and then posts that number to the main window. Which rows are enabled is worked out
 * once, from the network role, the transport and the music player at the moment the menu is built.
 */
#include "shell/dialogs/button_menus.h"

#include "media/font.h"
#include "media/music.h"
#include "media/text_colors.h"
#include "net/ll_driver.h"
#include "resources/text_table.h"
#include "shell/saved_games.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/ui_host.h"

namespace shell {

namespace {

constexpr int32_t kMenuRow = 30;
constexpr int32_t kPopupRow = 24;
// The music player without a sound buffer.
constexpr int kMusicNoBuffer = 5;

// One row of a menu. The order of the rows in a table is their order on the screen; id only names
// the child. Tables give enabled just for rows that can be off.
struct MenuEntry {
    int32_t id;
    int line;  // of the caption, in the dialogs' text table
    char hotKey;
    uint32_t command;
    bool enabled = true;
};

// Stacks the buttons of the entries in order. The hot key matches typed
// letters in either case, so it is kept in lower case as the button compares it.
void AddButtons(CButtonMenuBase& menu, std::initializer_list<MenuEntry> entries, int32_t height) {
    for (const MenuEntry& e : entries) {
        auto* button = new CMenuButton(e.id, g_dialogsText.GetLine(e.line), g_font1, 0, static_cast<int32_t>(e.command),
                                       static_cast<uint8_t>(LowerOemChar(e.hotKey)), nullptr);
        // A row that does not apply is disabled rather than left out, so the rows below it keep
        // their places.
        button->ModifyFlags(VOF_ENABLED, e.enabled);
        menu.AddButton(button, height);
    }
}

NetworkRole Role() { return UiMainWindow().GetNetworkRole(); }

}  // namespace

// Of firstButton only bottom has an effect, as AddButton moves down before it places anything.
// With a bottom of 50 and rows of 30, the first button covers 50 to 80 and the second 80 to 110.
CButtonMenuBase::CButtonMenuBase(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 CGameBitmap* background, int32_t value, const CRect& firstButton)
    : CFramedDialog(id, left, top, right, bottom, background), value_(value), next_(firstButton) {
    next_.left = 40;
    next_.right = m_rect.Width() - 48;
}

// Between calls next_ holds the rectangle of the last button placed, so rows of different heights
// can follow one another without gaps.
void CButtonMenuBase::AddButton(CVisualObject* button, int32_t height) {
    next_.top = next_.bottom;
    next_.bottom = next_.top + height;
    button->SetRect(next_);
    AddChild(button);
}

int CButtonMenuBase::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg != platform::UM_MENU_COMMAND) return CDialogScreen::OnMessage(msg, wParam, lParam);
    // A menu already closed posts nothing more.
    if (!m_bShown) return 0;
    // Command 0 closes the menu as cancelled and posts no command.
    if (wParam == 0) return CDialogScreen::OnMessage(platform::UM_CANCEL, 0, 0);
    // The menu is closed before its command is posted, so the main window acts on the command with
    // this menu already shut.
    const int result = CDialogScreen::OnMessage(platform::UM_OK, 0, 0);
    UiMainWindow().PostMessage(static_cast<uint32_t>(wParam), 0, 0);
    return result;
}

int CButtonMenuBase::OnKeyDown(uint32_t key) {
    if (key == platform::VK_UP || key == platform::VK_DOWN) {
        FocusNextChild(key == platform::VK_DOWN, 1);
        return 1;
    }
    return CFramedDialog::OnKeyDown(key);
}

// The rows follow the network role. A client or host cannot save; a kServer role counts as neither
// single nor network here, so it can save but gets the player list in the second row and a
// disabled information row.
CMissionMenu::CMissionMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           CGameBitmap* background, int32_t value, const CRect& firstButton)
    : CButtonMenuBase(id, left, top, right, bottom, background, value, firstButton) {
    const NetworkRole role = Role();
    const bool single = role == NetworkRole::kSinglePlayer;
    const bool network = role == NetworkRole::kClient || role == NetworkRole::kHost;
    // The pointer is tested first, so having no music player at all disables the row too.
    const bool sound = g_activeMusicPlayer && g_activeMusicPlayer->GetState() != kMusicNoBuffer;
    // The second button loads in single player, else it opens the relations.
    const MenuEntry second = single ? MenuEntry{2, 35, 'L', platform::UM_LOAD_DIALOG, HasSavedGames()}
                                    : MenuEntry{7, 76, 'D', platform::UM_PLAYER_LIST};
    AddButtons(*this,
               {{1, 34, 'S', platform::UM_SAVE_DIALOG, !network},
                second,
                {3, 36, 'O', platform::UM_OPTIONS_DIALOG},
                {4, 37, 'N', platform::UM_SOUND_OPTIONS, sound},
                {5, 38, 'M', platform::UM_INFO_BOX, single},
                {6, 39, 'E', platform::UM_LEAVE_MENU},
                {8, 40, 'R', platform::UM_CANCEL}},
               kMenuRow);
}

CEndGameMenu::CEndGameMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           CGameBitmap* background, int32_t value, const CRect& firstButton, int32_t mayContinue)
    : CButtonMenuBase(id, left, top, right, bottom, background, value, firstButton) {
    const bool single = Role() == NetworkRole::kSinglePlayer;
    // mayContinue counts in single player alone: 0 there disables the first row, while a client
    // with 0 keeps it. A kProviderTcp connection disables it for every role.
    const bool canContinue = !(single && mayContinue == 0) && g_transport.GetConnectionType() != kProviderTcp;
    AddButtons(*this,
               {{1, single ? 43 : 42, single ? 'V' : 'C', platform::UM_MISSION_END, canContinue},
                {2, 44, 'E', platform::UM_LEAVE_GAME},
                {3, 45, 'W', platform::WM_CLOSE},
                {4, 40, 'R', platform::UM_CANCEL}},
               kMenuRow);
}

CFileMenu::CFileMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const CRect& firstButton)
    : CButtonMenuBase(id, left, top, right, bottom, nullptr, 0, firstButton) {
    AddButtons(*this,
               {{2, 34, 'S', platform::UM_SAVE_DIALOG},
                {1, 35, 'L', platform::UM_LOAD_DIALOG},
                {3, 37, 'N', platform::UM_SOUND_OPTIONS},
                {4, 77, 'E', platform::UM_LEAVE_MENU},
                {5, 40, 'R', platform::UM_CANCEL}},
               kMenuRow);
}

CLeaveMenu::CLeaveMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const CRect& firstButton)
    : CButtonMenuBase(id, left, top, right, bottom, nullptr, 0, firstButton) {
    AddButtons(*this,
               {{1, 44, 'E', platform::UM_LEAVE_GAME}, {2, 45, 'W', platform::WM_CLOSE}, {3, 40, 'R', platform::UM_CANCEL}},
               kMenuRow);
}

// The text is kept in text_ because the label that shows it is not made until OnCreate.
CButtonPopup::CButtonPopup(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           const std::string& text, const CRect& firstButton)
    : CButtonMenuBase(id, left, top, right, bottom, nullptr, 0, firstButton), text_(text) {}

void CButtonPopup::OnCreate() {
    AddChild(new CLabel(1, CRect{40, 32, 232, 80}, text_.c_str(), g_font1, g_pTextColorNormal, 2));
    AddButtons(*this, {{2, 43, 'V', platform::UM_MISSION_END}, {3, 154, 'C', platform::UM_CANCEL}}, kPopupRow);
}

}  // namespace shell
