/*
 * Builds one named screen and brings it into a telling state by driving it as a player would, with
 * mouse events, typed characters and messages. BuildGalleryScreen picks the branch. Some screens
 * are added to the root and shown directly, others are handed to the host as dialogs or raised by
 * a message the host handles.
 */
#include "ui/screens/screen_gallery.h"

#include <cstdlib>

#include "media/font.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/messages.h"
#include "ui/screens/amount_dialog.h"
#include "ui/screens/chat_window.h"
#include "ui/screens/main_menu.h"
#include "ui/screens/speech_view.h"
#include "ui/toolkit/combo_box.h"
#include "ui/toolkit/dialog_host.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/text_dialog.h"

namespace {

// The menu paints only while the host's flags equal this value, so Menu sets them before showing
// it.
constexpr uint32_t kMainMenuAlone = 0x80;

void Menu(CDialogHost& host, CVisualObject& root, const std::string& arg) {
    // Centres the menu: on an 800 x 600 screen left is (800 - 640) / 2 = 80 and top is 60.
    const int32_t left = (g_screenRect.right - CMainMenuScreen::kWidth) / 2;
    const int32_t top = (g_screenRect.bottom - CMainMenuScreen::kHeight) / 2;
    auto* menu = new CMainMenuScreen(1090, left, top, left + CMainMenuScreen::kWidth, top + CMainMenuScreen::kHeight);
    host.SetScreenFlags(kMainMenuAlone);
    root.AddChild(menu);
    menu->Show();
    // Any argument other than "pressed" gives the lit state. The event goes to the middle of the
    // button's rectangle, and the button reacts only if the mask marks that pixel as its own.
    const int button = arg == "pressed" ? 2 : 0;
    const CRect& r = menu->ButtonRect(button);
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    if (arg == "pressed")
        menu->OnLButtonDown(platform::MK_LBUTTON, x, y);
    else
        menu->OnMouseMove(0, x, y);
}

void Chat(CVisualObject& root) {
    auto* chat = new CChatWindow(1200, 0, 0, g_screenRect.right - 160, 30);
    root.AddChild(chat);
    chat->Show();
    // Placed only after Show, from the height the window has then, so that its bottom edge lies 90
    // pixels above the screen's. With a 600 pixel screen and a height of 30, top is 480.
    const int32_t top = g_screenRect.bottom - 90 - chat->GetRect().Height();
    chat->SetRectCoords(0, top, chat->GetRect().Width(), top + chat->GetRect().Height());
    const std::string message =
        "-Alric meet me at the old mill before the bridge burns again, and bring every archer and every rider you "
        "can find on the way through the north woods, for they will come back tonight";
    // Typed character by character because SetData would fill only the current line.
    for (char c : message) chat->Line()->InsertChar(c);
}

void Combo(CDialogHost& host) {
    auto* dialog = new CFramedDialog(30, 0, 0, 296, 296, nullptr);
    dialog->AddChild(new CLabel(31, 24, 28, 270, 44, "Serial port", g_font1, g_DefaultTextColors, 0));
    auto* combo = new CGameComboBox(32, 24, 48, 224, 168, nullptr);
    dialog->AddChild(combo);
    for (const char* port : {"COM1", "COM2", "COM3", "COM4"}) combo->AddString(port);
    host.ShowDialog(dialog);
    combo->SetCurSel(1);
    combo->ToggleDropDown();
}

void Dialog(CDialogHost& host) {
    auto* dialog = new CFramedDialog(40, 0, 0, 392, 232, nullptr);
    dialog->AddChild(new CLabel(41, 24, 40, 360, 56, "Leave the valley and lose what you carry?", g_font1,
                                g_DefaultTextColors, kAlignCentre));
    dialog->AddChild(new CPushButton(42, 80, 150, 170, 172, "OK", g_font1, 0, int32_t(platform::UM_OK), 0, nullptr));
    dialog->AddChild(new CPushButton(43, 210, 150, 300, 172, "Cancel", g_font1, 0, int32_t(platform::UM_CANCEL), 0, nullptr));
    // The lookups rely on both buttons having been added just above under these ids; the result is
    // used without a null check.
    for (int id : {42, 43}) dialog->FindChild(id)->ModifyFlags(VOF_TABSTOP, 1);
    host.ShowDialog(dialog);
}

}  // namespace

// Names are compared exactly, including case, and an unknown one builds nothing. An empty argument
// falls back to "talk7" for a talk and to 1 for a tip.
bool BuildGalleryScreen(CDialogHost& host, CVisualObject& root, const std::string& name, const std::string& arg) {
    if (name == "menu") {
        Menu(host, root, arg);
    } else if (name == "talk") {
        CSpeechView* view = MakeSpeechView(arg.empty() ? "talk7" : arg.c_str());
        host.SetFollowUp(view, nullptr, true);
        host.ShowDialog(view);
    } else if (name == "tips") {
        // Set ahead of the message, since SendMessage delivers it at once.
        g_tipsMode = 1;
        host.SendMessage(platform::UM_SHOW_TIP, uintptr_t(std::atoi(arg.empty() ? "1" : arg.c_str())), 0);
    } else if (name == "objectives") {
        host.SendMessage(platform::UM_TOGGLE_OBJECTIVES, 0, 0);
    } else if (name == "combo") {
        Combo(host);
    } else if (name == "chat") {
        Chat(root);
    } else if (name == "amount") {
        auto* popup = new CAmountDialog(1000000000, 100, g_screenRect.bottom - 200);
        root.AddChild(popup);
        popup->Show();
    } else if (name == "dialog") {
        Dialog(host);
    } else {
        return false;
    }
    return true;
}
