// The connection dialogs' rules: which providers a role is offered and the
// row a remembered one selects, the order of the games found, the serial
// dialog's boxes (a speed it does not offer, undo), and the phone book
// (a number dialled twice, Delete).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "net/ll_driver.h"
#include "platform/input.h"
#include "shell/dialogs/connection_dialogs.h"
#include "shell/main_window.h"
#include "tests/ui/dialog_fixture.h"
#include "ui/toolkit/combo_box.h"

namespace {

using shell::CComPortDialog;
using shell::CConnectionDialog;
using shell::CConnectionList;

ProviderEntry Provider(const char* name, int32_t kind) {
    ProviderEntry e{};
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.kind = kind;
    return e;
}

SessionEntry Server(const std::string& name) {
    SessionEntry e{};
    std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
    return e;
}

TEST(ConnectionRules, EachRoleIsOfferedTheProvidersItCanUse) {
    const ProviderEntry all[] = {Provider("TCP/IP", kProviderTcp), Provider("Serial", kProviderSerial),
                                 Provider("Modem", kProviderModem), Provider("IPX", kProviderIpx),
                                 Provider("Sessions", kProviderDirectPlayTcp)};
    struct Case {
        NetworkRole role;
        std::vector<int32_t> kinds;
    };
    for (const Case& c : {Case{NetworkRole::kClient, {0, 1, 2, 3}}, Case{NetworkRole::kHost, {0, 1, 2, 3}},
                          Case{NetworkRole::kServer, {2, 3}}}) {
        std::vector<int32_t> kinds;
        for (const ProviderEntry& e : shell::OfferedProviders(all, 5, c.role)) kinds.push_back(e.kind);
        EXPECT_EQ(kinds, c.kinds) << "role " << c.role;
    }
    // A remembered row outside the list (or negative) takes the last.
    EXPECT_EQ(shell::ClampProviderRow(1, 3), 1);
    EXPECT_EQ(shell::ClampProviderRow(3, 3), 2);
    EXPECT_EQ(shell::ClampProviderRow(-1, 3), 2);
    EXPECT_EQ(shell::ClampProviderRow(0, 0), -1);
}

TEST(ConnectionRules, TheOwnGameIsListedFirstAndTheOthersByName) {
    const std::string own = shell::OwnGameName();
    ASSERT_EQ(own.front(), '-');
    ASSERT_EQ(own.back(), '-');
    EXPECT_LE(own.size(), 18u);
    std::vector<SessionEntry> servers = {Server("beta"), Server("Zeta"), Server(own), Server("alpha"),
                                         Server("\xC0lpha")};
    std::sort(servers.begin(), servers.end(),
              [&](const SessionEntry& a, const SessionEntry& b) { return shell::CompareServerEntries(a, b, own); });
    std::vector<std::string> names;
    for (const SessionEntry& s : servers) names.push_back(s.name);
    // Byte order: capitals before small letters, high bytes last.
    EXPECT_EQ(names, (std::vector<std::string>{own, "Zeta", "alpha", "beta", "\xC0lpha"}));
    for (int type : {kProviderDirectPlayTcp, kProviderIpx, kProviderModem, kProviderSerial})
        EXPECT_EQ(shell::SearchBudget(type), type == 3 ? 1500u : type == 2 ? 300u : type == 1 ? 60000u : 0u);
}

// The demo data's lines that the connection dialogs show as headings,
// labels, hints and buttons each speak of what they stand beside: a line
// that a dialog borrowed from another one shows beside the wrong control.
TEST(ConnectionDialogTexts, EachLineSpeaksOfTheControlItStandsBeside) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/data/text/dialogs.txt");
    ASSERT_TRUE(in) << "data/text/dialogs.txt";
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lines.push_back(l);
    }
    const struct {
        int line;
        const char* what;
        const char* word;
    } cases[] = {
        {80, "browser heading", "connect"},      {82, "server list hint", "game"},
        {84, "player list hint", "player"},      {86, "create button", "create"},
        {87, "join button", "join"},             {147, "modem heading", "phone"},
        {90, "phone book hint", "number"},       {92, "phone book label", "number"},
        {91, "number field hint", "number"},     {152, "number and modem label", "number"},
        {93, "modem list hint", "modem"},        {120, "dial button", "dial"},
        {148, "serial heading", "serial"},       {106, "port caption", "port"},
        {107, "speed caption", "speed"},         {108, "parity caption", "parity"},
        {109, "flow caption", "flow"},           {110, "stop bits caption", "stop"},
        {116, "address heading", "address"},     {117, "address field hint", "address"},
    };
    for (const auto& c : cases) {
        ASSERT_LT(static_cast<size_t>(c.line), lines.size()) << c.what;
        EXPECT_NE(lines[c.line].find(c.word), std::string::npos)
            << "line " << c.line << ", the " << c.what << ", reads \"" << lines[c.line] << "\"";
    }
}

class ConnectionDialogTest : public ui_test::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        g_dialogsText.Free();
        g_dialogsText.LoadFromBytes(ui_test::NumberedLines(200), "main\\text\\dialogs.txt");
    }
    void TearDown() override {
        for (auto& d : owned_) {
            if (d->GetParent()) d->GetParent()->RemoveChild(d.get());
            d.reset();
        }
        DialogTest::TearDown();
    }
    template <typename T>
    T* Show(T* dialog) {
        owned_.emplace_back(dialog);
        host.ShowDialog(dialog);
        return dialog;
    }
    static std::string Shown(CVisualObject* dialog, int32_t box) {
        char text[CEditField::kDialogTextSize] = {};
        dialog->FindChild(box)->GetData(text);
        return text;
    }
    std::vector<std::unique_ptr<CDialogScreen>> owned_;
};

TEST_F(ConnectionDialogTest, TheSerialBoxesShowTheSettingsAndUndoPutsThemBack) {
    shell::CSerialSettings s;
    s.port = 3;
    s.speed = 9600;  // not offered: the first speed shows
    s.stopBits = 2;
    s.parity = 1;
    s.flowControl = 2;
    auto* d = Show(new CComPortDialog(1, 100, 0, 540, 480, &s));
    EXPECT_EQ(Shown(d, 1), "COM3");
    EXPECT_EQ(Shown(d, 2), "14400");
    EXPECT_EQ(Shown(d, 3), "L100");  // two stop bits
    EXPECT_EQ(Shown(d, 4), "L95");   // odd parity
    EXPECT_EQ(Shown(d, 5), "L101");  // flow control 2
    // A change in a box, then undo: every box shows the settings again.
    static_cast<CGameComboBox*>(d->FindChild(1))->SetCurSel(0);
    static_cast<CGameComboBox*>(d->FindChild(4))->SetCurSel(3);
    d->OnMessage(shell::kSerialUndoCommand, 0, 0);
    EXPECT_EQ(Shown(d, 1), "COM3");
    EXPECT_EQ(Shown(d, 4), "L95");
    EXPECT_EQ(s.speed, 9600);
    // Read back: the shown speed replaces the one not offered.
    static_cast<CGameComboBox*>(d->FindChild(5))->SetCurSel(4);
    d->ReadControls();
    EXPECT_EQ(s.port, 3);
    EXPECT_EQ(s.speed, 14400);
    EXPECT_EQ(s.stopBits, 2);
    EXPECT_EQ(s.parity, 1);
    EXPECT_EQ(s.flowControl, 4);
    const ConnectionParams entry = CComPortDialog::EntryFor(s);
    EXPECT_STREQ(entry.name, "COM3");
    EXPECT_EQ(entry.comPort, 3u);
    EXPECT_EQ(entry.baudRate, 14400u);
}

TEST_F(ConnectionDialogTest, ThePhoneBookKeepsEachNumberOnceAndDeleteRemovesItFromTheBook) {
    std::vector<std::string> book = {"555-01", "555-02"};
    CConnectionDialog::RememberNumber(book, "555-02");
    EXPECT_EQ(book, (std::vector<std::string>{"555-01", "555-02"}));
    CConnectionDialog::RememberNumber(book, "555-03");
    EXPECT_EQ(book, (std::vector<std::string>{"555-03", "555-01", "555-02"}));

    std::string current;
    auto* d = Show(new CConnectionDialog(1, 0, 100, 640, 400, &book, &current));
    auto* list = dynamic_cast<CConnectionList*>(d->FindChild(1));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(Shown(d, 3), "555-03");
    EXPECT_TRUE(d->FindChild(10)->TestFlags(VOF_ENABLED));
    d->SetFocusChild(list, 0);
    list->SelectItem(2);
    list->OnKeyDown(platform::VK_DELETE);
    EXPECT_EQ(book, (std::vector<std::string>{"555-03", "555-01"}));
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetCurIndex(), 1);
    // The row taken from the book goes into the number field.
    d->OnMessage(platform::UM_VALUE_CHANGED, 1, 1);
    EXPECT_EQ(Shown(d, 3), "555-01");
}

// A search again keeps the game that was selected, the first row of its
// name when it is there more than once; one that is gone gives the first.
TEST_F(ConnectionDialogTest, ASearchAgainKeepsTheSelectedGameWhereItIsNow) {
    struct Case {
        std::vector<std::string> after;
        int32_t selected;
    };
    for (const Case& c : {Case{{"Ann", "Yew", "Ann"}, 0}, Case{{"Yew", "Ann", "Ann"}, 1}, Case{{"Yew", "Zed"}, 0}}) {
        std::vector<SessionEntry> servers = {Server("Xan"), Server("Ann")};
        shell::CServerBrowserRecord record;
        record.servers = servers.data();
        record.serverCount = 2;
        auto* d = Show(new shell::CServerBrowserDialog(1, 0, 30, 640, 450, &record));
        d->OnMessage(shell::kBrowserSearchDone, 0, 0);
        d->OnMessage(platform::UM_VALUE_CHANGED, shell::CServerBrowserDialog::kServerListId, 1);
        ASSERT_EQ(d->SelectedServer(), 1);
        std::vector<SessionEntry> found;
        for (const std::string& name : c.after) found.push_back(Server(name));
        record.servers = found.data();
        record.serverCount = static_cast<int32_t>(found.size());
        d->OnMessage(shell::kBrowserSearchDone, 0, 0);
        EXPECT_EQ(d->SelectedServer(), c.selected) << c.after[0] << " " << c.after[1];
        EXPECT_EQ(record.selectedServer, c.selected);
        EXPECT_EQ(dynamic_cast<CTextList*>(d->FindChild(shell::CServerBrowserDialog::kServerListId))->GetCurIndex(),
                  c.selected);
        root.RemoveChild(d);
    }
}

}  // namespace
