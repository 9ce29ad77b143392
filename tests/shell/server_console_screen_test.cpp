// The dedicated server's full-screen console: how a typed '#' line reads,
// which statistics entries make the players' table, and the screen in the
// main window over a server in this process: the operator's commands reach
// the player they name, chat goes out, and the screen draws its table.
#include <gtest/gtest.h>

#include "client/effects/message_log.h"
#include "client/view/game_view.h"
#include "ui/toolkit/edit_field.h"
#include "platform/input.h"
#include "resources/text_table.h"
#include "shell/main_window.h"
#include "shell/screens/server_console_screen.h"
#include "shell/server_console.h"
#include "tests/shell/server_window_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "world/humanoid.h"
#include "world/player.h"
#include "world/world.h"
#include "world/world_lists.h"

namespace {


TEST(ConsoleCommandTest, TheWordIsLowerCasedAndTheIdIsTheNumberAfterIt) {
    struct Case {
        const char* line;
        const char* word;
        int16_t player;
    } cases[] = {
        {"#disconnect 7", "disconnect", 7},
        {"#Disconnect 7", "disconnect", 7},
        // The number right after the word is still the number meant.
        {"#disconnect7", "disconnect", 7},
        {"#curse   3  ", "curse", 3},
        {"#curse x3", "curse", -1},
        {"#curse 3x", "curse", -1},
        {"#curse -3", "curse", -1},
        {"#curse 99999", "curse", -1},
        {"#curse", "curse", -1},
        {"#kick Ann", "kick", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const shell::ConsoleCommand command = shell::ParseConsoleCommand(c.line);
        EXPECT_EQ(command.word, c.word);
        EXPECT_EQ(command.player, c.player);
    }
}

// The terminal types and shows UTF-8, the game keeps its OEM code page: a
// Cyrillic line typed on the console screen reaches the game in the game's
// bytes, a letter rubbed out as a whole.
TEST(ConsoleTextTest, TheTerminalsUtf8IsTheGamesOemCodePage) {
    const std::string oem = "\x88\xa2\xa0\xad \xaf\xe0\xa8\xa2\xa5\xe2!", utf8 = "\u0418\u0432\u0430\u043d \u043f\u0440\u0438\u0432\u0435\u0442!";
    EXPECT_EQ(shell::OemToTerminal(oem), utf8);
    EXPECT_EQ(shell::TerminalToOem(utf8), oem);
    EXPECT_EQ(shell::TerminalToOem("#kick Ann"), "#kick Ann");

    struct ScreenFace : shell::CServerTextConsole {
        explicit ScreenFace(platform::MessageWindow& w) : CServerTextConsole(Face::Screen, w) {}
        void ShowLogLine(const std::string&) override {}
    };
    platform::MessageWindow window;
    ScreenFace console(window);
    std::string line;
    for (const char c : utf8 + "?") EXPECT_FALSE(console.TakeKey(static_cast<uint8_t>(c), line));
    EXPECT_FALSE(console.TakeKey(127, line));  // the '?'
    EXPECT_FALSE(console.TakeKey(127, line));  // the '!'
    EXPECT_FALSE(console.TakeKey(127, line));  // the last letter, two bytes
    ASSERT_TRUE(console.TakeKey('\r', line));
    EXPECT_EQ(line, oem.substr(0, oem.size() - 2));
}

TEST(ConsoleTableTest, AtMostSixteenEntriesAreLookedAtAndDepartedPlayersLeaveNoGap) {
    Player ann, bob;
    ann.id = 17;
    ann.name = "Ann";
    ann.kills = 4;
    bob.id = 18;
    bob.name = "Bob";
    std::vector<CServerConsoleScreen::StatsEntry> stats;
    for (uint32_t c = 1; c <= 20; ++c) {
        CHLDriver::ConnectionStats s;
        s.count = c == 1 ? 3725 : 0;
        s.sum = 700;
        s.last = 9;
        s.maximum = 300;
        stats.emplace_back(c, s);
    }
    // Connection 2's player has gone: its entry counts but shows nothing.
    const auto playerOf = [&](uint32_t c) -> const Player* { return c == 2 ? nullptr : c % 2 ? &ann : &bob; };
    const std::vector<CServerConsoleScreen::Row> rows = CServerConsoleScreen::TableRows(stats, 0, playerOf);
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[0].name, "Ann");
    EXPECT_EQ(rows[0].connected, "1:02:05");
    EXPECT_EQ(rows[0].average, 700 / 3725);
    EXPECT_EQ(rows[0].kills, 4);
    EXPECT_EQ(rows[0].colour, 1);
    EXPECT_EQ(rows[1].name, "Ann") << "the row after the departed one moved up";
    EXPECT_EQ(rows[2].name, "Bob");
    EXPECT_EQ(rows[2].average, 0) << "no closed period yet";
    // From the first row shown on, again at most sixteen.
    EXPECT_EQ(CServerConsoleScreen::TableRows(stats, 10, playerOf).size(), 10u);
}

class ServerConsoleScreenTest : public shell_test::ServerWindowTest {
protected:
    void SetUp() override {
        ServerWindowTest::SetUp();
        BuildTextColours();
        // A small font, so that the log and the table have something to draw.
        font_ = ui_test::WriteTestFont(data);
        g_font2 = font_.get();
        window_->mapName = "demo_small.alm";
        window_->role = NetworkRole::kServer;
        window_->gameRunning = 1;
        window_->CreateServerConsoleScreen();
        screen_ = dynamic_cast<CServerConsoleScreen*>(window_->serverConsole);
        ASSERT_NE(screen_, nullptr);
    }
    void TearDown() override {
        g_font2 = nullptr;
        ServerWindowTest::TearDown();
        font_.reset();
    }
    // Ann on connection 5 with a hero on the map.
    Player& AddAnn() {
        auto* ann = new Player;
        ann->name = "Ann";
        ann->isComputer = 0;
        ann->admitted = 1;
        EXPECT_TRUE(g_playerList->AddPlayer(ann));
        Connect(5, ann->id);
        auto* hero = new Human("Man_Soldier", 1, 1);
        hero->owner = ann;
        hero->flags |= Unit::kOffMap;
        EXPECT_TRUE(hero->EnterMap(30, 30, 6));
        ann->units->Add(hero);
        ann->hero = hero;
        g_serverDriver.UpdateConnectionStats();
        return *ann;
    }
    void Type(const std::string& text) {
        for (char c : text) window_->rootScreen->OnMessage(platform::WM_CHAR, static_cast<uint8_t>(c), 0);
        window_->rootScreen->OnMessage(platform::WM_KEYDOWN, platform::VK_RETURN, 0);
    }
    std::unique_ptr<CGameFont> font_;
    CServerConsoleScreen* screen_ = nullptr;
};

TEST_F(ServerConsoleScreenTest, TheOperatorsCommandsReachThePlayerTheyName) {
    Player& ann = AddAnn();
    auto* hero = static_cast<Human*>(ann.hero);
    hero->experience = 5000;
    hero->body = hero->reaction = hero->mind = hero->spirit = 40;
    const std::string id = std::to_string(ann.id);

    Type("#Curse " + id);
    EXPECT_EQ(hero->experience, 0);
    EXPECT_EQ(hero->body, 10);
    EXPECT_EQ(hero->reaction, 10);
    EXPECT_EQ(hero->mind, 10);
    EXPECT_EQ(hero->spirit, 1);
    EXPECT_EQ(dynamic_cast<CEditField*>(screen_->FindChild(CServerConsoleScreen::kCommandId))->GetEditText(), "")
        << "the command line is emptied";

    // Nobody by that id: said in the log, nothing else happens.
    Type("#disconnect 99");
    EXPECT_NE(screen_->TextShown().find("No player 99."), std::string::npos) << screen_->TextShown();
    EXPECT_NE(g_serverDriver.FindByPlayer(ann.id), nullptr);

    g_serverDriver.FlushAll();
    transport.sent.clear();
    Type("hello all");
    g_serverDriver.FlushAll();
    const std::vector<std::string> sent = Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "145"), sent.end()) << "the chat line went out";

    Type("#disconnect" + id);
    g_serverDriver.Pump();
    EXPECT_EQ(g_serverDriver.FindByPlayer(ann.id), nullptr);
}

// The kick tells the player before its connection closes; the other
// consoles' commands are unknown here.
TEST_F(ServerConsoleScreenTest, AKickTellsThePlayerFirstAndOtherConsolesCommandsAreUnknown) {
    Player& ann = AddAnn();
    g_serverDriver.FlushAll();
    transport.sent.clear();
    Type("#kick Ann");
    g_serverDriver.Pump();
    EXPECT_EQ(g_serverDriver.FindByPlayer(ann.id), nullptr);
    bool told = false;
    for (const auto& s : transport.sent) {
        NetSpanSource in(s.block.Payload(), static_cast<size_t>(s.block.writePos));
        uint8_t command = 0;
        while (s.connectionId == 5 && in.Remaining() > 0 && in.Read(&command, 1)) {
            const DecodeResult r = DecodeNetMessage(command, in, DecodeOrigin{true, 0, 0});
            if (!r.message) break;
            told = told || command == GM_ReportPlayerKicked;
        }
    }
    EXPECT_TRUE(told) << "the notice reached the kicked player's connection";

    for (const char* word : {"save", "locate"}) {
        Type(std::string("#") + word + " Ann");
        EXPECT_NE(screen_->TextShown().find(std::string("Unknown command #") + word), std::string::npos)
            << screen_->TextShown();
    }
}

// The state line's objects are the buildings, the dead and the sacks, in
// that order; the effects are not among them.
TEST_F(ServerConsoleScreenTest, TheStateLineCountsTheBuildingsTheDeadAndTheSacks) {
    std::string text;
    for (int i = 0; i < 66; ++i) text += "-\r\n";
    text += "Players %d  tokens %d  objects %d/%d/%d  cycle %d/%d  map %s  speed %s\r\n";
    g_patchText.Free();
    g_patchText.LoadFromBytes(std::vector<char>(text.begin(), text.end()), "patch");
    ASSERT_NE(g_world.buildings, nullptr);
    ASSERT_NE(g_world.sacks, nullptr);
    if (!g_world.deadUnits) g_world.CreateDeadList();
    Human dead("Man_Soldier", 1, 1), deader("Man_Soldier", 1, 1);
    g_world.deadUnits->Add(&dead);
    g_world.deadUnits->Add(&deader);
    const int64_t buildings = g_world.buildings->GetCount(), sacks = g_world.sacks->GetCount();
    ASSERT_NE(buildings, 2) << "the fixture tells the lists apart";
    ASSERT_NE(sacks, 2);
    const std::string line = window_->ServerStateLine();
    g_world.deadUnits->Remove(&dead);
    g_world.deadUnits->Remove(&deader);
    g_patchText.Free();
    EXPECT_NE(line.find("objects " + std::to_string(buildings) + "/2/" + std::to_string(sacks) + " "), std::string::npos)
        << line;
}

TEST_F(ServerConsoleScreenTest, TheScreenDrawsItsRulesAndListsTheConnectedPlayer) {
    AddAnn();
    screen_->Update();
    EXPECT_NE(screen_->TextShown().find("Ann 0:00:01"), std::string::npos) << screen_->TextShown();
    EXPECT_NE(screen_->TextShown().find("demo_small.alm"), std::string::npos) << "the state line";
    // The rules across the screen, black between them.
    LockBackBuffer();
    const RenderTarget& t = g_renderTarget;
    const auto pixel = [&](int x, int y) { return reinterpret_cast<const uint16_t*>(t.bits + y * t.pitch)[x]; };
    for (int y : {16, 32, 200, 216}) EXPECT_EQ(pixel(630, y), 0xFFFF) << y;
    EXPECT_EQ(pixel(630, 100), 0);
    EXPECT_EQ(pixel(24, 100), 0xFFFF) << "the column rules come with the first row";
    UnlockBackBuffer();

    // "End mission" closes the screen and ends the map.
    screen_->OnMessage(platform::UM_CANCEL, 0, 0);
    EXPECT_FALSE(screen_->IsShown());
    bool ended = false;
    window_->Queue().Drain([&](const platform::WindowMessage& m) { ended = ended || m.message == platform::UM_MISSION_END; });
    EXPECT_TRUE(ended);
}

}  // namespace
