// Saved-game files: the client state tree, the fog runs, the whole-file
// check that refuses damage before anything is applied, the temporary file
// and rename order, and the dialogs' names and hints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "resources/registry.h"
#include "resources/rle.h"
#include "shell/core/player_records.h"
#include "shell/dialogs/saved_game_dialogs.h"
#include "shell/saved_game_file.h"
#include "tests/shell/saved_game_fixture.h"

namespace {
using namespace shell;
using namespace shell::savegame;
using namespace saved_game_fixture;

// Checks the saved-game code against files built in memory: the fixture joins a server part to a
// client part, Read parses the whole with the fixture's docs and campaign readers, and the tests
// compare the result with what went in. The damage cases change one good file at a time and expect
// a refusal that names it. Only the SaveFolder tests touch the disk, in a folder made and removed
// around each of them. The last tests need no file, though the hint test changes the process's
// time zone and puts it back.
bool Read(const std::vector<uint8_t>& file, SavedGame& save, std::string& error) {
    return ReadSavedGame(file, "game0001.sav", ClientState{}, ReadDocs, ReadScenario, save, error);
}

TEST(SavedGameFile, ClientStateComesBackAsSaved) {
    for (const bool mission : {true, false}) {
        ClientState s = MissionState();
        if (!mission) {
            // A between-missions tree carries no projectiles or fog, so these mission values are
            // cleared first; left in place, they could not come back and the equality below would
            // fail.
            s.inBattle = 0, s.freeIndex = 0, s.projectiles.clear(), s.fogFirst = 0, s.fogRuns.clear();
        }
        SavedGame save;
        std::string error;
        ASSERT_TRUE(Read(WholeSave(s), save, error)) << error;
        EXPECT_EQ(save.state, s) << "mission " << mission;
        EXPECT_EQ(save.title, "Bridge");
        EXPECT_EQ(save.shortcuts[0].kind, CShortcut::kSpell);
    }
}

TEST(SavedGameFile, TreeKeepsMissionKeysAndGroupsOnlyWhereTheyBelong) {
    ClientState between = MissionState();
    // Only the flag is lowered here. The projectile and the fog runs stay in the state, so their
    // sections can be missing from the tree only because the writer looks at inBattle.
    between.inBattle = 0;
    between.groups = {};
    between.selection.clear();
    between.name = std::string(40, 'n');
    CRegistry tree;
    WriteClientTree(between, tree);
    std::vector<std::string> sections;
    tree.GetChildNames(sections);
    for (const std::string& s : sections) {
        EXPECT_NE(s, "Projectiles");
        EXPECT_NE(s, "Fog");
        // rfind with position 0 can match only at the start, so a result of 0 would mean a section
        // whose name begins with Prj.
        EXPECT_NE(s.rfind("Prj", 0), 0u) << s;
    }
    // Starts with one id so that an empty result shows the call emptied it. The default of -5 does
    // the same for Group0: getting it back means that no such key was written.
    std::vector<int32_t> ids{1};
    tree.GetIntArray("Objects", "Selection", ids);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(tree.GetInt("Objects", "Group0", -5), -5);
    // Saved mission keys in a between-missions tree are not read.
    ClientState read = ReadClientTree(tree, MissionState());
    // The name went in with 40 letters and comes back with 31. The defaults passed to the reader
    // hold a projectile and fog runs, so the empty lists also show that those defaults are not
    // carried into a state between missions.
    EXPECT_EQ(read.name, std::string(31, 'n'));
    EXPECT_TRUE(read.projectiles.empty());
    EXPECT_TRUE(read.fogRuns.empty());
    // A key of the wrong type is an error, not a value.
    CRegistry wrong;
    wrong.SetString("View", "X", "left");
    EXPECT_THROW(ReadClientTree(wrong, ClientState{}), CRegException);
}

// Fog is stored as the top bit of the first tile and then the lengths of the stretches that share
// a bit. Tiles 0x8000, 0x8001, 0x0002 give first 0x8000 and runs 2, 1: two tiles with the bit, one
// without. An empty map gives 0 and no runs.
TEST(SavedGameFile, FogRunsCoverTheMapExactly) {
    struct Case {
        std::vector<uint16_t> tiles;
        int32_t first;
        std::vector<int32_t> runs;
    };
    const Case cases[] = {
        {{0x8000, 0x8001, 0x0002}, 0x8000, {2, 1}},
        {{0x0001, 0x0002, 0x8000}, 0, {2, 1}},
        {{0x8000}, 0x8000, {1}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        int32_t first = -1;
        std::vector<int32_t> runs;
        EncodeFog(c.tiles.data(), c.tiles.size(), first, runs);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(runs, c.runs);
        std::vector<uint16_t> cleared(c.tiles.size());
        // Decoding gets tiles with only the top bit removed, so equality with the originals shows
        // that it restores that bit and leaves the low 15 alone.
        for (size_t i = 0; i < c.tiles.size(); ++i) cleared[i] = c.tiles[i] & 0x7FFF;
        std::string error;
        ASSERT_TRUE(DecodeFog(first, runs, cleared.data(), cleared.size(), error)) << error;
        EXPECT_EQ(cleared, c.tiles);
    }
    // Runs from a file that do not add up to the map touch nothing.
    for (const std::vector<int32_t>& bad : {std::vector<int32_t>{2, 5}, {1}, {4, -1}, {0x7FFFFFFF, 0x7FFFFFFF}}) {
        std::vector<uint16_t> tiles(3, 1);
        std::string error;
        EXPECT_FALSE(DecodeFog(0x8000, bad, tiles.data(), tiles.size(), error));
        EXPECT_EQ(tiles, std::vector<uint16_t>(3, 1));
    }
}

TEST(SavedGameFile, SaveLoadSaveIsByteIdentical) {
    const std::vector<uint8_t> first = WholeSave(MissionState());
    SavedGame save;
    std::string error;
    ASSERT_TRUE(Read(first, save, error)) << error;
    CRegistry tree;
    WriteClientTree(save.state, tree);
    CPlayerRecords records;
    size_t used = 0;
    ASSERT_TRUE(records.ReadDocs(first.data() + save.docsAt, save.docsBytes, used, error));
    // The server part is copied as it stands, since the client code does not rebuild it.
    // Everything after serverLength is written anew from the parsed values, so a field lost in
    // reading or written in another order shows up as a byte difference.
    std::vector<uint8_t> second(first.begin(), first.begin() + save.serverLength);
    const std::vector<uint8_t> client =
        BuildClientPart(save.title, tree, records.WriteDocs(), WriteScenario, save.shortcuts);
    second.insert(second.end(), client.begin(), client.end());
    EXPECT_EQ(second, first);
}

TEST(SavedGameFile, TitleAreaIsAlways256BytesEndingInZero) {
    const std::vector<uint8_t> server = ServerPart();
    for (const std::string& title : {std::string("A"), std::string(300, 'x')}) {
        const std::vector<uint8_t> file = WholeSave(MissionState(), title);
        SavedGame save;
        std::string error;
        ASSERT_TRUE(Read(file, save, error)) << error;
        // A title of 300 letters is cut to 255, which leaves the last byte of the 256-byte area
        // for the zero checked next.
        EXPECT_EQ(save.title, title.substr(0, 255));
        EXPECT_EQ(file[server.size() + 255], 0);
    }
}

TEST(SavedGameFile, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = WholeSave(MissionState());
    const size_t serverBytes = ServerPart().size();
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The header holds the signature in bytes 0 to 3 and the server part's length in bytes 4 to 7,
    // low byte first. Setting byte 6 to 0x7F therefore claims over eight million bytes, while a
    // length of 4 is less than the 16-byte header. The title's 256 bytes follow the server part
    // and the tree follows them, hence the offsets with serverBytes + 256. The shortcut offset
    // counts back nine records of eight bytes, then goes four bytes into the first.
    const Case cases[] = {
        {"empty", [](auto& f) { f.clear(); }},
        {"no signature", [](auto& f) { f[0] ^= 1; }},
        {"server length past the end", [](auto& f) { f[6] = 0x7F; }},
        {"server length too small", [](auto& f) { f[4] = 4, f[5] = f[6] = f[7] = 0; }},
        {"server part's check value", [&](auto& f) { f[serverBytes - 3] ^= 0x40; }},
        {"cut in the title", [&](auto& f) { f.resize(serverBytes + 100); }},
        {"cut in the tree", [&](auto& f) { f.resize(serverBytes + 256 + 30); }},
        {"tree's entry count", [&](auto& f) { f[serverBytes + 256 + 16] = 0xFF; }},
        {"cut in the shortcuts", [](auto& f) { f.resize(f.size() - 3); }},
        {"shortcut length", [](auto& f) { f[f.size() - 9 * 8 + 4] = 0xFF; }},
        {"bytes after the last record", [](auto& f) { f.push_back(0); }},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so one fault cannot hide behind another.
        std::vector<uint8_t> file = good;
        c.damage(file);
        SavedGame save;
        std::string error;
        EXPECT_FALSE(Read(file, save, error)) << c.what;
        EXPECT_NE(error.find("game0001.sav"), std::string::npos) << c.what << ": " << error;
    }
    // A refused campaign block refuses the file.
    SavedGame save;
    std::string error;
    EXPECT_FALSE(ReadSavedGame(good, "g", {}, ReadDocs, [](CFile&) { return false; }, save, error));
}

class SaveFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder.
        dir_ = std::filesystem::temp_directory_path() / ("kestra-saves-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    static std::vector<uint8_t> Bytes(const std::string& path) { return platform::ReadWholeFile(path); }
    std::filesystem::path dir_;
};

TEST_F(SaveFolder, ACutAtAnyStepLeavesTheOldSaveWhole) {
    const std::string path = Path("game0001.sav");
    const std::vector<uint8_t> old = WholeSave(MissionState(), "old");
    platform::WriteWholeFile(path, old.data(), old.size());
    ClientState next = MissionState();
    next.viewX = 99;
    const std::vector<uint8_t> fresh = WholeSave(next, "new");
    const std::vector<uint8_t> server = ServerPart();
    // The new file is split where its server part ends. ServerPart gives the same bytes on each
    // call, so writeServer's output followed by this tail must equal fresh.
    const std::vector<uint8_t> client(fresh.begin() + server.size(), fresh.end());
    const auto writeServer = [&](const std::string& temp) {
        platform::WriteWholeFile(temp, server.data(), server.size());
        return true;
    };
    std::string error;
    for (SaveStep cut : {SaveStep::ServerPart, SaveStep::ClientPart}) {
        // The last argument stops the save at the given step. The call reports failure, and the
        // file under the real name must still hold the old bytes, because the new ones go to a
        // temporary file first.
        EXPECT_FALSE(WriteSavedGame(path, writeServer, client, error, static_cast<int>(cut)));
        EXPECT_EQ(Bytes(path), old);
        SavedGame save;
        EXPECT_TRUE(Read(Bytes(path), save, error)) << error;
    }
    // A server part that cannot be written ends the save in the same way, without replacing the
    // old file.
    EXPECT_FALSE(WriteSavedGame(path, [](const std::string&) { return false; }, client, error));
    EXPECT_EQ(Bytes(path), old);
    ASSERT_TRUE(WriteSavedGame(path, writeServer, client, error)) << error;
    EXPECT_EQ(Bytes(path), fresh);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST_F(SaveFolder, TitleIsReadFromTheHeadOnly) {
    const std::vector<uint8_t> file = WholeSave(MissionState(), "Bridge");
    platform::WriteWholeFile(Path("game0003.sav"), file.data(), file.size());
    std::string title;
    EXPECT_TRUE(ReadSaveTitle(Path("game0003.sav"), title));
    EXPECT_EQ(title, "Bridge");
    // Four bytes hold no more than the signature, and 60 are too few for the 256-byte title area,
    // so neither cut yields a title.
    for (size_t cut : {size_t{4}, size_t{60}}) {
        platform::WriteWholeFile(Path("game0004.sav"), file.data(), cut);
        EXPECT_FALSE(ReadSaveTitle(Path("game0004.sav"), title)) << cut;
    }
}

TEST(SavedGameDialogs, NewFileNameIsTheSmallestFreeWellFormedOne) {
    struct Case {
        std::vector<std::string> existing;
        const char* expected;
    };
    // The lowest gap is taken, not the number after the highest: 0, 1 and 3 give 2, and a lone 5
    // gives 0. game1.sav does not occupy number 1, because only four digits count.
    const Case cases[] = {
        {{}, "game0000.sav"},
        {{"game0000.sav", "game0001.sav", "game0003.sav"}, "game0002.sav"},
        {{"game0000.sav", "game0001.sav", "game0002.sav"}, "game0003.sav"},
        {{"game0005.sav"}, "game0000.sav"},
        // Names that are no four-digit number never count, and are never reused.
        {{"game0000.sav", "gameABCD.sav", "game1.sav", "game12345.sav"}, "game0001.sav"},
        {{"game0000.sav", "game0/01.sav"}, "game0001.sav"},
    };
    for (const Case& c : cases) EXPECT_EQ(NewSaveFileName(c.existing), c.expected);
}

TEST(SavedGameDialogs, HintShowsTitleDateAndTime) {
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may change or free the text that getenv pointed to.
    const std::string keep = old ? old : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 5 March 2001, 09:07:02 UTC.
    EXPECT_EQ(SaveHint("Bridge", 983783222), "Bridge  05.03.2001  09:07:02");
    // An unset TZ is unset again, not set to an empty string, since the two can select different
    // time zones.
    if (old) ::setenv("TZ", keep.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
