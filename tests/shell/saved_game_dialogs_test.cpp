// The load and save dialogs on the real main window over the demo data:
// the rows newest first, what OK writes into the window's fields, the new
// file's name, deletion after the question, and how they look.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "world/player.h"
#include "media/font.h"
#include "media/sound.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/text_table.h"
#include "shell/dialogs/saved_game_dialogs.h"
#include "server/game_server.h"
#include "shell/main_window.h"
#include "shell/scenario_binding.h"
#include "shell/saved_games.h"
#include "shell/startup.h"
#include "tests/media/headless_video.h"
#include "tests/shell/install_fixture.h"
#include "tests/shell/saved_game_fixture.h"
#include "tests/support/env_guard.h"
#include "tests/support/golden.h"
#include "ui/toolkit/edit_field.h"
#include "ui/toolkit/text_list.h"

namespace {

namespace fs = std::filesystem;
using shell::CMainWindow;
using shell::CSavedGameDialog;

class SavedGameDialogs : public HeadlessVideo {
protected:
    static void SetUpTestSuite() {
        root_ = new std::string(fs::temp_directory_path() / ("kestra-save-dialogs-" + std::to_string(::getpid())));
        ok_ = shell_test::MakeDemoInstall(*root_);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*root_);
        delete root_;
    }
    void SetUp() override {
        ASSERT_TRUE(ok_) << "kdata demo failed";
        env_.Set("KESTRA_CONFIG_DIR", (*root_ + "/config").c_str());
        fs::create_directories(*root_ + "/config");
        saves_ = *root_ + "/saves";
        fs::remove_all(saves_);
        fs::create_directories(saves_);
        keepStart_ = g_startDirectory;
        g_startDirectory = saves_;
        g_resourceManager.Reset();
        AddSearchDirectory((*root_ + "/data/tree").c_str());
        AddSearchDirectory((*root_ + "/data").c_str());
        for (const char* a : {"graphics", "main", "patch", "world", "sfx"}) MountArchive(a);
        window_ = std::make_unique<CMainWindow>("-640", "");
        ASSERT_TRUE(Start(window_->screenWidth, window_->screenHeight));
        SetUiMainWindow(window_.get());
        window_->SetInputDevice(device_);
        shell::LoadStartupTables();
        LoadFonts();
        window_->CreateScreens();
        window_->InitMedia();
    }
    void TearDown() override {
        window_.reset();
        SetUiMainWindow(nullptr);
        FreeFonts();
        shell::FreeMedia();
        shell::FreeStartupTables();
        ReleaseSound();
        HeadlessVideo::TearDown();
        g_resourceManager.Reset();
        g_startDirectory = keepStart_;
    }
    CMainWindow& W() { return *window_; }
    // The campaign library bound to the window, a new campaign begun and
    // its variable 700 at 41; null without the library.
    const shell::ScenarioFunctions* NewCampaign() {
        library_ = shell::ScenarioLibrary::Bind();
        if (!library_) return nullptr;
        W().scenario = &library_->Functions();
        W().scenario->ScenarioNewGame();
        W().scenario->ScenarioSetVar(700, 41);
        return W().scenario;
    }
    // Mission 10 on a single-player server, the given ticks in; null when
    // it does not start.
    static std::unique_ptr<GameServer> MissionTen(int ticks) {
        auto server = std::make_unique<GameServer>();
        if (server->Init(GameServer::kSinglePlayer) != 0 || server->LoadMap("10.alm") != 0) return nullptr;
        for (int i = 0; i < ticks; ++i) server->FrameStep();
        return server;
    }
    // A save with this title, last written at the given time.
    void Save(const std::string& name, const std::string& title, int64_t when) {
        const std::vector<uint8_t> file = saved_game_fixture::WholeSave(saved_game_fixture::MissionState(), title);
        const std::string path = saves_ + "/" + name;
        platform::WriteWholeFile(path, file.data(), file.size());
        utimbuf times{static_cast<time_t>(when), static_cast<time_t>(when)};
        ::utime(path.c_str(), &times);
    }
    CSavedGameDialog* Open(uint32_t message) {
        W().WindowProc(message, 0, 0);
        W().PumpAll();
        return dynamic_cast<CSavedGameDialog*>(message == platform::UM_LOAD_DIALOG ? W().loadDialog : W().saveDialog);
    }
    static CTextList* List(CSavedGameDialog* d) { return static_cast<CTextList*>(d->FindChild(3)); }
    static bool Enabled(CSavedGameDialog* d, int32_t id) { return d->FindChild(id)->TestFlags(VOF_ENABLED) != 0; }
    static std::vector<std::string> Rows(CSavedGameDialog* d) {
        std::vector<std::string> rows;
        for (int32_t i = 0; i < List(d)->GetItemCount(); ++i) rows.push_back(List(d)->GetItemText(i));
        return rows;
    }
    ::testing::AssertionResult DrawnMatches(const std::string& name) {
        W().rootScreen->Update();
        platform::HeadlessSurface& back = *Back();
        golden::Canvas canvas(back.Width(), back.Height());
        for (int32_t y = 0; y < back.Height(); ++y)
            for (int32_t x = 0; x < back.Width(); ++x) canvas.Set(x, y, back.Pixel(x, y));
        return golden::MatchesGolden(name, canvas);
    }

    std::unique_ptr<shell::ScenarioLibrary> library_;
    std::unique_ptr<CMainWindow> window_;
    std::string saves_, keepStart_;
    test_support::EnvGuard env_;
    static inline std::string* root_ = nullptr;
    static inline bool ok_ = false;
};

TEST_F(SavedGameDialogs, LoadListsNewestFirstAndFillsTheFields) {
    EXPECT_FALSE(shell::HasSavedGames());
    CSavedGameDialog* empty = Open(platform::UM_LOAD_DIALOG);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(Rows(empty).empty());
    EXPECT_FALSE(Enabled(empty, 4));
    EXPECT_FALSE(Enabled(empty, 6));
    empty->OnMessage(shell::kCancelSaveCommand, 0, 0);
    W().PumpAll();

    Save("game0000.sav", "Old bridge", 1000000000);
    Save("game0001.sav", "River crossing", 1200000000);
    Save("game9999.sav", "Automatic save", 1100000000);
    const std::string notASave = saves_ + "/game0002.sav";
    platform::WriteWholeFile(notASave, "not a save file", 15);
    EXPECT_TRUE(shell::HasSavedGames());
    CSavedGameDialog* load = Open(platform::UM_LOAD_DIALOG);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(Rows(load), (std::vector<std::string>{"River crossing", "Automatic save", "Old bridge"}));
    EXPECT_TRUE(DrawnMatches("shell_load_dialog_640"));
    load->OnMessage(platform::UM_VALUE_CHANGED, 3, 2);
    load->OnMessage(platform::UM_LIST_DBLCLK, 3, 0);
    EXPECT_EQ(load->GetResult(), static_cast<int32_t>(platform::UM_OK));
    EXPECT_EQ(W().saveTitle, "Old bridge");
    EXPECT_EQ(W().saveFileName, "game0000.sav");
}

TEST_F(SavedGameDialogs, SavesMadeWithinOneSecondListTheNewerFirst) {
    Save("game0000.sav", "First", 1200000000);
    Save("game0001.sav", "Second", 1200000000);
    const auto at = [&](const char* name, long ns) {
        const timespec when[2] = {{1200000000, ns}, {1200000000, ns}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (saves_ + "/" + name).c_str(), when, 0), 0);
    };
    at("game0000.sav", 100000000);
    at("game0001.sav", 900000000);
    const std::vector<shell::SavedGameEntry> saves = shell::FindSavedGames(false);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].name, "game0001.sav");
    EXPECT_EQ(saves[1].name, "game0000.sav");
}

TEST_F(SavedGameDialogs, SaveProposesAFreeNameAndAnEqualTitleOverwrites) {
    Save("game9999.sav", "Automatic save", 1100000000);
    CSavedGameDialog* only = Open(platform::UM_SAVE_DIALOG);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(Rows(only).size(), 1u);
    EXPECT_EQ(only->FileNames()[0], "game0000.sav");
    EXPECT_FALSE(Enabled(only, 4));
    only->OnMessage(shell::kCancelSaveCommand, 0, 0);
    W().PumpAll();

    Save("game0000.sav", "Old bridge", 1000000000);
    Save("game0001.sav", "River crossing", 1200000000);
    Save("game0003.sav", "Mill", 1300000000);
    CSavedGameDialog* save = Open(platform::UM_SAVE_DIALOG);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->FileNames()[0], "game0002.sav");
    auto* field = static_cast<CEditField*>(save->FindChild(1));
    field->SetData("River crossing");
    save->OnMessage(platform::UM_VALUE_CHANGED, 1, 0);
    EXPECT_TRUE(Enabled(save, 4));
    EXPECT_TRUE(DrawnMatches("shell_save_dialog_640"));
    save->OnMessage(shell::kChooseSaveCommand, 0, 0);
    EXPECT_EQ(save->GetResult(), static_cast<int32_t>(platform::UM_OK));
    EXPECT_EQ(W().saveTitle, "River crossing");
    EXPECT_EQ(W().saveFileName, "game0001.sav");
}

// A row chosen in the save dialog lends its title to the field, where typing
// goes on after it; whatever row was chosen last, a new title makes a new save
// and a save is written over only under its own title.
TEST_F(SavedGameDialogs, ASaveIsReplacedOnlyUnderItsOwnTitle) {
    enum class Choice { kClick, kDelete };
    const struct {
        const char* what;
        Choice choice;
        int32_t row;       // clicked, or deleted with the next row then chosen
        const char* typed;  // after the title the row gave
        const char* title;
        const char* file;
    } cases[] = {
        {"a row clicked, its title kept", Choice::kClick, 2, "", "River crossing", "game0001.sav"},
        {"a row clicked, a word typed after its title", Choice::kClick, 2, " 2", "River crossing 2", "game0003.sav"},
        {"the row after a deleted one, a word typed", Choice::kDelete, 1, "!", "River crossing!", "game0003.sav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        Save("game0000.sav", "Old bridge", 1000000000);
        Save("game0001.sav", "River crossing", 1200000000);
        Save("game0002.sav", "Mill", 1300000000);
        CSavedGameDialog* save = Open(platform::UM_SAVE_DIALOG);
        ASSERT_NE(save, nullptr);
        ASSERT_EQ(Rows(save), (std::vector<std::string>{g_dialogsText.GetLine(28), "Mill", "River crossing", "Old bridge"}));
        List(save)->SelectItem(c.row);
        if (c.choice == Choice::kClick) {
            save->OnMessage(platform::UM_VALUE_CHANGED, 3, c.row);
        } else {
            W().PostMessage(platform::UM_YES, 0, 0);
            save->OnMessage(shell::kDeleteSaveCommand, 0, 0);
        }
        auto* field = static_cast<CEditField*>(save->FindChild(1));
        for (const char* t = c.typed; *t; ++t) field->OnChar(static_cast<uint8_t>(*t));
        save->OnMessage(platform::UM_VALUE_CHANGED, 1, 0);
        EXPECT_EQ(field->GetEditText(), c.title);
        save->OnMessage(shell::kChooseSaveCommand, 0, 0);
        EXPECT_EQ(save->GetResult(), static_cast<int32_t>(platform::UM_OK));
        EXPECT_EQ(W().saveTitle, c.title);
        EXPECT_EQ(W().saveFileName, c.file);
    }
}

// A row clicked lends its title, and every editing key works on it at once,
// not only the letters that take the focus back.
TEST_F(SavedGameDialogs, TheTitleARowLentIsEditedWithTheCaretKeys) {
    Save("game0001.sav", "River crossing", 1200000000);
    CSavedGameDialog* save = Open(platform::UM_SAVE_DIALOG);
    ASSERT_NE(save, nullptr);
    auto* field = static_cast<CEditField*>(save->FindChild(1));
    const CRect r = List(save)->ScreenRect();
    // The first row with a hint is the save's (the new-save row has none).
    auto* rows = static_cast<shell::CSavedGameList*>(List(save));
    int32_t y = r.top;
    while (y < r.bottom && !rows->HintAt(y)) ++y;
    ASSERT_LT(y, r.bottom);
    const intptr_t at = platform::MakePointParam(r.left + 20, y + 2);
    W().WindowProc(platform::WM_MOUSEMOVE, 0, at);
    W().WindowProc(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, at);
    W().WindowProc(platform::WM_LBUTTONUP, 0, at);
    W().PumpAll();
    ASSERT_EQ(field->GetEditText(), "River crossing");
    const auto key = [&](uint32_t k) { W().WindowProc(platform::WM_KEYDOWN, k, 0); };
    key(platform::VK_BACK);
    key(platform::VK_BACK);
    key(platform::VK_BACK);
    key(platform::VK_HOME);
    key(platform::VK_DELETE);
    key(platform::VK_END);
    W().WindowProc(platform::WM_CHAR, 'e', 0);
    W().WindowProc(platform::WM_CHAR, 's', 0);
    EXPECT_EQ(field->GetEditText(), "iver crosses");
    // The list keeps its own keys: Up moves to the row above.
    W().WindowProc(platform::WM_MOUSEMOVE, 0, at);
    key(platform::VK_UP);
    EXPECT_EQ(save->SelectedRow(), 0);
}

TEST_F(SavedGameDialogs, DeleteAsksAndTheLastRowDisablesLoad) {
    Save("game0000.sav", "Old bridge", 1000000000);
    CSavedGameDialog* load = Open(platform::UM_LOAD_DIALOG);
    ASSERT_NE(load, nullptr);
    // No: the file and the row stay.
    W().PostMessage(platform::UM_NO, 0, 0);
    load->OnMessage(shell::kDeleteSaveCommand, 0, 0);
    EXPECT_TRUE(fs::exists(saves_ + "/game0000.sav"));
    EXPECT_EQ(Rows(load).size(), 1u);
    W().PostMessage(platform::UM_YES, 0, 0);
    load->OnMessage(shell::kDeleteSaveCommand, 0, 0);
    EXPECT_FALSE(fs::exists(saves_ + "/game0000.sav"));
    EXPECT_TRUE(Rows(load).empty());
    EXPECT_FALSE(Enabled(load, 4));
    EXPECT_FALSE(Enabled(load, 6));
}

// A mission as the shell holds one: the server with its map, the campaign
// library, the view's options and selection, the profile's shortcuts.
TEST_F(SavedGameDialogs, SaveLoadSaveKeepsTheGameAndDamageChangesNothing) {
    ASSERT_TRUE(NewCampaign());
    const shell::ScenarioFunctions& f = *W().scenario;
    std::unique_ptr<GameServer> server = MissionTen(20);
    ASSERT_TRUE(server);

    CGameView& view = *W().gameView;
    for (uint16_t id : {5, 6}) {
        auto* unit = new CUnit;
        unit->id = id;
        view.objects[id] = unit;
    }
    view.FindObject(6)->selected = 1;
    view.FindObject(5)->AddToGroup(3);
    view.wimpyMode = 2;
    view.scrollX = 17;
    W().screenFlags = shell::kFlagMission;
    W().profile.heroName = "Ilsa";
    W().profile.shortcuts[3].SetId(12);
    W().records.AddDocPage(4);
    W().saveTitle = "Before the bridge";
    W().saveFileName = "game0000.sav";
    W().SaveGame();
    const std::string path = saves_ + "/game0000.sav";
    ASSERT_TRUE(fs::exists(path));
    const std::vector<uint8_t> first = platform::ReadWholeFile(path);
    EXPECT_EQ(W().ReadSaveBattleFlag(), 1);

    const auto change = [&] {
        f.ScenarioSetVar(700, 3);
        view.wimpyMode = 0;
        view.scrollX = 9;
        view.FindObject(6)->selected = 0;
        view.FindObject(5)->groups = 0;
        W().profile.heroName = "Other";
        W().profile.shortcuts[3].Clear();
    };
    change();
    // A damaged copy is refused whole: nothing of it is applied.
    std::vector<uint8_t> damaged = first;
    damaged.resize(damaged.size() - 5);
    platform::WriteWholeFile(saves_ + "/game0001.sav", damaged.data(), damaged.size());
    W().saveFileName = "game0001.sav";
    W().missionFromSave = 1;
    EXPECT_FALSE(W().LoadClientState());
    W().LoadOrStartGame();
    EXPECT_EQ(g_gameServer, server.get());
    EXPECT_EQ(f.ScenarioGetVar(700), 3);
    EXPECT_EQ(view.wimpyMode, 0);
    EXPECT_EQ(W().profile.heroName, "Other");

    W().saveFileName = "game0000.sav";
    ASSERT_TRUE(W().LoadClientState());
    EXPECT_EQ(f.ScenarioGetVar(700), 41);
    EXPECT_EQ(view.wimpyMode, 2);
    EXPECT_EQ(view.scrollX, 17);
    EXPECT_TRUE(view.FindObject(6)->IsSelected());
    EXPECT_TRUE(view.FindObject(5)->IsInGroup(3));
    EXPECT_EQ(W().profile.heroName, "Ilsa");
    EXPECT_EQ(W().profile.shortcuts[3].kind, CShortcut::kSpell);
    EXPECT_EQ(W().profile.shortcuts[3].id, 12);

    // The server resumes the file, and saving again writes the same bytes.
    ASSERT_EQ(server->LoadGame(path), 0) << server->lastLoadError;
    W().SaveGame();
    EXPECT_EQ(platform::ReadWholeFile(path), first);
    W().scenario = nullptr;
}

// A save whose check value is sound but whose world the server cannot read
// (its map is gone) is refused before the running game is torn down.
TEST_F(SavedGameDialogs, ASaveTheServerCannotReadLeavesTheRunningGamePlaying) {
    std::unique_ptr<shell::ScenarioLibrary> library = shell::ScenarioLibrary::Bind();
    ASSERT_TRUE(library);
    W().scenario = &library->Functions();
    library->Functions().ScenarioNewGame();
    fs::copy_file(*root_ + "/data/tree/scenario/10.alm", saves_ + "/gone.alm");
    AddSearchDirectory(saves_.c_str());
    auto server = std::make_unique<GameServer>();
    ASSERT_EQ(server->Init(GameServer::kSinglePlayer), 0);
    ASSERT_EQ(server->LoadMap("gone.alm"), 0);
    for (int i = 0; i < 5; ++i) server->FrameStep();
    W().role = NetworkRole::kSinglePlayer;
    W().screenFlags = shell::kFlagMission;
    W().saveTitle = "Over the gone map";
    W().saveFileName = "game0000.sav";
    W().SaveGame();
    ASSERT_TRUE(fs::exists(saves_ + "/game0000.sav"));
    fs::remove(saves_ + "/gone.alm");

    W().WindowProc(platform::UM_LOAD_GAME, 0, 0);
    EXPECT_EQ(g_gameServer, server.get()) << "the running server stays";
    EXPECT_NE(W().screenFlags & uint32_t{shell::kFlagMission}, 0u) << "the mission goes on";
    EXPECT_FALSE(server->lastLoadError.empty());
    EXPECT_TRUE(fs::exists(saves_ + "/game0000.sav")) << "a refused save is kept";
    W().scenario = nullptr;
}

// A save made between missions, loaded by a window that began no game of
// its own (as the next run of the program does): the world's own player is
// the one that joins, not a new one under the name another game's join
// left behind, and the save's difficulty and campaign state are the game's.
TEST_F(SavedGameDialogs, ALoadInAFreshWindowJoinsAsTheSavesPlayer) {
    ASSERT_TRUE(NewCampaign());
    const shell::ScenarioFunctions& f = *W().scenario;
    std::string self;
    int players = 0;
    {
        std::unique_ptr<GameServer> server = MissionTen(5);
        ASSERT_TRUE(server);
        server->difficulty = 3;
        ASSERT_NE(g_playerList->GetFirst(), nullptr);
        self = g_playerList->GetFirst()->name;
        players = g_playerList->GetCount();
        W().role = NetworkRole::kSinglePlayer;
        W().screenFlags = 0;
        W().saveTitle = "Between missions";
        W().saveFileName = "game0000.sav";
        W().SaveGame();
    }
    ASSERT_EQ(W().ReadSaveBattleFlag(), 0);
    // What a fresh window has: a new campaign's library, the first level,
    // and the join's own default name.
    f.ScenarioNewGame();
    W().records.SetLevel(0);
    g_joinProfile.name = "player";

    W().LoadOrStartGame();
    ASSERT_NE(g_gameServer, nullptr);
    EXPECT_EQ(g_playerList->GetCount(), players) << "no player joined beside the save's own";
    EXPECT_EQ(g_playerList->FindByName("player"), nullptr);
    ASSERT_NE(g_playerList->FindByName(self), nullptr);
    EXPECT_NE(g_playerList->FindByName(self)->admitted, 0);
    EXPECT_EQ(g_gameServer->difficulty, 3);
    EXPECT_EQ(W().records.GetLevel(), 2);
    EXPECT_EQ(f.ScenarioGetVar(700), 41);
    W().DestroyServer();
    W().scenario = nullptr;
}

}  // namespace
