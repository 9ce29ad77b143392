// The main window's handlers that open the connection dialogs and the map
// selection, and take the maps its worker finds.
#include <string>

#include "media/music.h"
#include "net/ll_driver.h"
#include "platform/messages.h"
#include "server/server_config.h"
#include "shell/core/command_line.h"
#include "shell/dialogs/connection_dialogs.h"
#include "shell/main_window.h"
#include "shell/map_select.h"
#include "ui/toolkit/text_list.h"

namespace shell {

namespace {

using namespace platform;

constexpr int32_t kProviderListId = 2;

// The row of the dialog's list that offers the provider kind; -1 for none.
int32_t RowOfKind(const CProviderDialog& dialog, int kind) {
    const auto& rows = dialog.Providers();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == kind) return static_cast<int32_t>(i);
    return -1;
}

void SelectKind(CProviderDialog& dialog, int kind) {
    const int32_t row = RowOfKind(dialog, kind);
    auto* list = dynamic_cast<CTextList*>(dialog.FindChild(kProviderListId));
    if (row >= 0 && list) list->SetCurIndex(row);
}

}  // namespace

void CMainWindow::OnProtocolDialog(uintptr_t, intptr_t) {
    if (!aslLines[0].empty()) {
        JoinAslServer();
        return;
    }
    if (screenFlags != 0) return;
    const CCommandLine& line = TheCommandLine();
    const int32_t configured = g_serverSettings.protocol;
    const bool chosenAlready = line.Has("-protocol") || configured == kProviderSerial || configured == kProviderModem;
    // The windowed console draws no dialog: a choice left to the operator
    // would never come, and the console would serve nothing.
    if (console && !chosenAlready) {
        RefuseConsoleStart("-gui: the console has no screen to choose a connection on: "
                           "give -internetserver (TCP/IP) or -protocolN");
        return;
    }
    if (musicPlayer) musicPlayer->Stop();
    auto* dialog = new CProviderDialog(1, CRect{0, 0, 640, 350}, &settings.session.lastProtocol);
    ShowOwnDialog(dialog, &providerDialog);
    // -protocolN picks the row of provider kind N (the rows are the kinds
    // this system offers, so a position would shift with every one left out).
    for (int kind = 0; kind <= 4; ++kind)
        if (line.Has(("-protocol" + std::to_string(kind)).c_str())) SelectKind(*dialog, kind);
    if (line.Has("-protocol")) {
        dialog->OnMessage(UM_OK, 0, 0);
        return;
    }
    if (configured == kProviderSerial || configured == kProviderModem) {
        SelectKind(*dialog, configured);
        PostMessage(UM_OK, 0, 0);
    }
}

void CMainWindow::OnServerBrowser(uintptr_t, intptr_t) {
    if (role == NetworkRole::kServer) {
        StartDedicatedSession();
        return;
    }
    ShowOwnDialog(new CServerBrowserDialog(1, 0, 30, 640, 450, &browserRecord), &serverBrowserDialog);
}

void CMainWindow::OnConnectDialog(uintptr_t, intptr_t) {
    ShowOwnDialog(new CConnectDialog(1, CRect{0, 100, 640, 300}, &settings.session.lastIp));
    if (TheCommandLine().Has("-protocol")) PostMessage(UM_OK, 0, 0);
    if (g_serverSettings.protocol >= 0) PostMessage(UM_OK, 0, 0);
}

void CMainWindow::OnComPortDialog(uintptr_t, intptr_t) {
    ShowOwnDialog(new CComPortDialog(1, 100, 0, 540, 480, &settings.session.comPort));
}

void CMainWindow::OnConnectionDialog(uintptr_t, intptr_t) {
    ShowOwnDialog(new CConnectionDialog(1, 0, 100, 640, 400, &settings.session.phoneBook, &phoneNumber));
}

void CMainWindow::ShowMapSelection() {
    ShowOwnDialog(new CMapSelectDialog(1, 0, -64, 640, 480, &mapName), &mapSelectionDialog);
}

void CMainWindow::OnMapFound(uintptr_t wParam, intptr_t) {
    auto* info = reinterpret_cast<CMapInfo*>(wParam);
    auto* dialog = dynamic_cast<CMapSelectDialog*>(mapSelectionDialog);
    if (dialog && dialog->IsShown())
        dialog->AddMap(info);
    else
        delete info;
}

}  // namespace shell
