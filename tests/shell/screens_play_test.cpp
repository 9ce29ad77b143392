// The screens around the game and the saved games played through the whole
// program by the scripts under scripts/, headless: the docs read in a
// mission, saves made and loaded in a mission and in a town to the world
// they were made in, deletion after the question and a damaged save refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "media/png_file.h"
#include "platform/file.h"
#include "tests/shell/install_fixture.h"
#include "tests/support/play_frames.h"

namespace {

namespace fs = std::filesystem;

class ScreensPlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shell_test::MakeSuiteInstall("kestra-screens-play", root_, ok_); }
    static void TearDownTestSuite() { shell_test::RemoveSuiteInstall(root_); }
    void SetUp() override {
        ASSERT_TRUE(ok_) << "kdata demo failed";
        const char* source = std::getenv("KESTRA_SOURCE_DIR");
        ASSERT_NE(source, nullptr) << "run through ctest";
        source_ = source;
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        config_ = *root_ + "/config-" + name;
        frames_ = config_ + "/frames";
        fs::remove_all(config_);
        fs::create_directories(frames_);
        // Each test plays in an install of its own: saves lie in it.
        install_ = *root_ + "/install-" + name;
        fs::remove_all(install_);
        test_support::CopyDemoData(*root_ + "/data", install_);
    }
    void TearDown() override { fs::remove_all(install_); }
    // `env`: more variables of the program's environment ("NAME=value ...").
    test_support::KdataRun Play(const std::string& script, const std::vector<std::string>& before = {},
                                const std::string& env = "") {
        return PlayPath(source_ + "/scripts/" + script, frames_, before, env);
    }
    // Two scripts played as one by a program of its own, its frames in a
    // folder of the frames folder; the install and the settings folder are
    // the test's, as the next run of the program finds them.
    test_support::KdataRun PlayJoined(const std::string& first, const std::string& then, const std::string& folder) {
        const std::string script = config_ + "/" + folder + ".play";
        std::ofstream(script) << std::ifstream(source_ + "/scripts/" + first).rdbuf()
                              << std::ifstream(source_ + "/scripts/" + then).rdbuf();
        fs::create_directories(frames_ + "/" + folder);
        return PlayPath(script, frames_ + "/" + folder, {"-800"});
    }
    test_support::KdataRun PlayPath(const std::string& script, const std::string& frames,
                                    const std::vector<std::string>& before, const std::string& env = "") {
        std::vector<std::string> args = before;
        for (const std::string& a : {std::string("--data"), install_, std::string("--play"), script,
                                     std::string("--frames"), frames})
            args.push_back(a);
        return test_support::RunTool("kestra2", *root_, args,
                                     "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless "
                                     "KESTRA_CLOCK=step:50 KESTRA_CONFIG_DIR=" +
                                         test_support::ShellQuote(config_) + " " + env);
    }
    std::string Digest(const std::string& name) const {
        std::ifstream in(frames_ + "/" + name + ".txt");
        std::string line;
        std::getline(in, line);
        return line;
    }
    std::vector<uint8_t> Frame(const std::string& name) const {
        int32_t w = 0, h = 0;
        std::vector<uint8_t> rgba;
        std::string error;
        EXPECT_TRUE(ReadPngFile(frames_ + "/" + name + ".png", w, h, rgba, error)) << name << ": " << error;
        return rgba;
    }
    // A save of a header and a title only, as old as `time`: listed by the
    // load dialog, refused when loaded.
    std::string WriteTitleOnlySave(const std::string& file, const std::string& title, time_t time) const {
        std::string bytes(256 + 16, '\0');
        const char head[] = {0x42, 0x73, 0x67, 0x26, 16, 0, 0, 0};
        bytes.replace(0, sizeof head, head, sizeof head);
        bytes.replace(16, title.size(), title);
        const std::string path = install_ + "/" + file;
        std::ofstream(path, std::ios::binary) << bytes;
        const utimbuf times{time, time};
        EXPECT_EQ(::utime(path.c_str(), &times), 0) << path;
        return bytes;
    }
    std::vector<std::string> Saves() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(install_)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("game", 0) == 0 && e.path().extension() == ".sav") names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline std::string* root_ = nullptr;
    static inline bool ok_ = false;
    std::string source_, config_, frames_, install_;
};

using test_support::Area;
using test_support::Differing;

// The page's rectangle of the reader (the pointer stays off it).
std::vector<uint8_t> PageArea(const std::vector<uint8_t>& rgba) { return Area(rgba, 80 + 92, 60 + 72, 80 + 548, 60 + 416); }

// The shop's shelves and the bag under them, left of the keeper, whose idle
// pose follows the clock.
std::vector<uint8_t> Shelves(const std::vector<uint8_t>& rgba) { return Area(rgba, 0, 0, 246, 600); }

// The most frequent colour of an area.
std::array<uint8_t, 3> MostCommonColour(const std::vector<uint8_t>& area) {
    std::map<std::array<uint8_t, 3>, int> seen;
    for (size_t i = 0; i + 2 < area.size(); i += 3) ++seen[{area[i], area[i + 1], area[i + 2]}];
    std::array<uint8_t, 3> most{};
    int count = 0;
    for (const auto& [colour, n] : seen)
        if (n > count) most = colour, count = n;
    return most;
}

// The contrast ratio of two colours by their relative luminance, 1 to 21.
double Contrast(const std::array<uint8_t, 3>& a, const std::array<uint8_t, 3>& b) {
    const auto luminance = [](const std::array<uint8_t, 3>& c) {
        double l = 0;
        const double weight[] = {0.2126, 0.7152, 0.0722};
        for (size_t k = 0; k < 3; ++k) {
            const double v = c[k] / 255.0;
            l += weight[k] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The full colour of the gold text that numbers and prices are drawn in.
constexpr std::array<uint8_t, 3> kGoldDigits{185, 159, 73};

// The side bar's panel of the selected units.
std::vector<uint8_t> SideBarInfo(const std::vector<uint8_t>& rgba) { return Area(rgba, 640, 240, 800, 480); }

TEST_F(ScreensPlay, TheDocsOpenInAMissionAndLeafSheetBySheetWithTheArrows) {
    const auto r = Play("docs-in-mission.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> one = PageArea(Frame("sheet-1")), two = PageArea(Frame("sheet-2")),
                               three = PageArea(Frame("sheet-3")), back = PageArea(Frame("back-to-2"));
    EXPECT_NE(one, two) << "the right arrow shows the next 21 lines";
    EXPECT_NE(two, three);
    EXPECT_EQ(back, two) << "the left arrow goes back a sheet";
    // Closed, the mission is on screen again: the sheet's colour is gone.
    EXPECT_NE(PageArea(Frame("docs-closed")), one);
}

// The bag by the first mission's start: the hero walks up to it and a click
// on it takes its gold and its potion; then the bag of a sword and a potion
// south of the road, each of its things told (the script expects the
// game's lines); the goblins come at him there, and standing by the bag he
// strikes back until the last of them is down.
TEST_F(ScreensPlay, TheHeroPicksUpTheBagByTheFirstMissionsStart) {
    const auto r = Play("bags.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(Frame("bag-taken"), Frame("bag-near"));
}

// What a player does with his hands (scripts/wear.play): a piece of every
// slot of the paper doll and each worn piece come off the doll into the
// bag and go back on, by a drag or a drop and by double clicks, in the
// mission (the sword also in the shop); a quick drag from a
// bag cell carries that cell's item; a sale pays what the counter showed.
TEST_F(ScreensPlay, ThePiecesAreWornAndTakenOffAndTheSalePaysWhatItShows) {
    const auto r = Play("wear.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The mission: the doll's figure and the bag's cells.
    const auto doll = [](const std::vector<uint8_t>& f) { return Area(f, 660, 250, 760, 350); };
    const auto bag = [](const std::vector<uint8_t>& f) { return Area(f, 32, 492, 592, 572); };
    const auto cell = [](const std::vector<uint8_t>& f, int i) { return Area(f, 32 + 80 * i, 492, 112 + 80 * i, 572); };
    // Every other slot of the doll, from the bag west of the start, one piece
    // after another (each stays on for the next): on by a drop, off by a
    // double click on the doll (into the first cell, where it was), on by a
    // double click in the bag, off by a drag into the third cell (or before
    // the money when fewer are left).
    const struct {
        const char* piece;
        int cell;
    } pieces[] = {{"belt", 2},  {"ring", 2},    {"amulet", 2},  {"cloak", 2},
                  {"boots", 2}, {"greaves", 2}, {"helm", 1},     {"gauntlets", 0}};
    std::vector<uint8_t> before = Frame("n-picked");
    for (const auto& p : pieces) {
        SCOPED_TRACE(p.piece);
        const std::string n = std::string("n-") + p.piece;
        const std::vector<uint8_t> on = Frame(n + "-on"), off2 = Frame(n + "-off2"), on2 = Frame(n + "-on2"),
                                   off = Frame(n + "-off");
        EXPECT_NE(doll(on), doll(before)) << "worn by a drop";
        EXPECT_NE(cell(on, 0), cell(before, 0)) << "out of the bag";
        EXPECT_EQ(doll(off2), doll(before)) << "taken off by a double click";
        EXPECT_EQ(bag(off2), bag(before)) << "back in the first cell";
        EXPECT_EQ(doll(on2), doll(on)) << "worn by a double click";
        EXPECT_EQ(bag(on2), bag(on));
        EXPECT_EQ(doll(off), doll(before)) << "taken off by a drag";
        EXPECT_EQ(cell(off, p.cell), cell(before, 0)) << "into the cell it was dropped on";
        before = on;
    }
    const std::vector<uint8_t> worn = Frame("m-worn");
    for (const char* piece : {"sword", "shield", "jerkin"}) {
        SCOPED_TRACE(piece);
        for (const char* way : {"", "2"}) {
            const std::vector<uint8_t> off = Frame(std::string("m-") + piece + "-off" + way),
                                       on = Frame(std::string("m-") + piece + "-on" + way);
            EXPECT_NE(doll(off), doll(worn)) << "taken off" << way;
            EXPECT_NE(bag(off), bag(worn)) << "into the bag" << way;
            EXPECT_EQ(doll(on), doll(worn)) << "worn again" << way;
            EXPECT_EQ(bag(on), bag(worn)) << "out of the bag" << way;
        }
    }
    const std::vector<uint8_t> cells = Frame("m-cells"), first = Frame("m-cell-0"), second = Frame("m-cell-1");
    EXPECT_EQ(cell(first, 0), cell(cells, 1)) << "cell 0 carried: the rest moved up";
    EXPECT_EQ(cell(first, 1), cell(cells, 2));
    EXPECT_EQ(cell(first, 2), cell(cells, 0)) << "cell 0's item went last";
    EXPECT_EQ(cell(second, 0), cell(first, 0));
    EXPECT_EQ(cell(second, 1), cell(first, 2)) << "cell 1 carried";
    EXPECT_EQ(cell(second, 2), cell(first, 1));

    // The shop (its origin at 80, 60): the doll of its info panel, its bag
    // and the menu's balance ("Leave").
    const auto shopDoll = [](const std::vector<uint8_t>& f) { return Area(f, 580, 305, 690, 410); };
    const auto shopBag = [](const std::vector<uint8_t>& f) { return Area(f, 112, 456, 512, 536); };
    const std::vector<uint8_t> open = Frame("s-open");
    for (const char* way : {"", "2"}) {
        const std::vector<uint8_t> off = Frame(std::string("s-sword-off") + way),
                                   on = Frame(std::string("s-sword-on") + way);
        EXPECT_NE(shopDoll(off), shopDoll(open)) << "taken off in the shop" << way;
        EXPECT_NE(shopBag(off), shopBag(open)) << way;
        EXPECT_EQ(shopDoll(on), shopDoll(open)) << "worn again in the shop" << way;
        EXPECT_EQ(shopBag(on), shopBag(open)) << way;
    }
    const auto balance = [](const std::vector<uint8_t>& f) { return Area(f, 576, 226, 692, 270); };
    const std::vector<uint8_t> bought = Frame("s-bought");
    EXPECT_EQ(balance(bought), balance(Frame("s-buy-on-counter"))) << "the money after the purchase is the balance shown";
    // The price tags of the shelf's first good and of the bag's first item,
    // at the top right of their cells: their gold digits stand out from the
    // tag (a 6 on a light tag read as an 8, its shadow closing the loop).
    for (const auto& [what, right, top] : {std::tuple{"price tag", 161, 92}, std::tuple{"sell tag", 192, 456}}) {
        const std::vector<uint8_t> tag = Area(open, right - 15, top + 2, right - 2, top + 12);
        EXPECT_GE(Contrast(MostCommonColour(tag), kGoldDigits), 3.0) << what;
    }
    const std::vector<uint8_t> offered = Frame("s-sale-on-counter");
    EXPECT_NE(balance(offered), balance(Frame("s-bought"))) << "the sword on the counter raises the balance";
    EXPECT_EQ(balance(Frame("s-sold")), balance(offered)) << "the money after the sale is the balance shown";
}

// A quick drag off the paper doll (scripts/quick-drag.play): its first move
// already lies beyond the side bar, and the piece pressed comes off all the
// same; it goes back on the same way.
TEST_F(ScreensPlay, AQuickDragWhoseFirstMoveLeavesThePanelCarriesThePiecePressed) {
    const auto r = Play("quick-drag.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doll = [](const std::vector<uint8_t>& f) { return Area(f, 660, 250, 760, 350); };
    const auto firstCell = [](const std::vector<uint8_t>& f) { return Area(f, 32, 492, 112, 572); };
    const std::vector<uint8_t> start = Frame("q-start"), off = Frame("q-off"), on = Frame("q-on");
    EXPECT_NE(doll(off), doll(start)) << "the jerkin stayed on the doll";
    EXPECT_NE(firstCell(off), firstCell(start)) << "the jerkin is not in the bag";
    EXPECT_EQ(doll(on), doll(start)) << "the jerkin is not back on";
    EXPECT_EQ(firstCell(on), firstCell(start));
}

// The text view over the doll (scripts/closed-doll.play): a double click
// where the doll held the sword leaves it on, and the bag as it was.
TEST_F(ScreensPlay, ADoubleClickOnTheTextViewTakesNothingOff) {
    const auto r = Play("closed-doll.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto firstCell = [](const std::vector<uint8_t>& f) { return Area(f, 32, 492, 112, 572); };
    const std::vector<uint8_t> open = Frame("a-open"), closed = Frame("b-closed"), clicked = Frame("c-closed-dblclick"),
                               again = Frame("d-open-again");
    ASSERT_NE(SideBarInfo(closed), SideBarInfo(open)) << "Tab did not show the text view";
    EXPECT_EQ(SideBarInfo(clicked), SideBarInfo(closed)) << "the hero's values changed";
    EXPECT_EQ(firstCell(clicked), firstCell(open)) << "a piece went into the bag";
    EXPECT_EQ(SideBarInfo(again), SideBarInfo(open)) << "the doll lost a piece";
}

// Without a private temporary folder the paper doll is composed each time,
// and stands as it does with its cache (scripts/closed-doll.play).
TEST_F(ScreensPlay, ThePaperDollStandsUprightWithoutAPortraitCache) {
    auto r = Play("closed-doll.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> cached = Frame("a-open");
    r = Play("closed-doll.play", {"-800"}, "TMPDIR=" + test_support::ShellQuote(config_ + "/missing"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find("no private temporary folder"), std::string::npos) << r.err;
    EXPECT_EQ(Differing(SideBarInfo(Frame("a-open")), SideBarInfo(cached)), 0u);
    EXPECT_EQ(SideBarInfo(Frame("c-closed-dblclick")), SideBarInfo(Frame("b-closed")));
}

// Shift+F6 over the place of the closed bag (scripts/closed-bar-shortcut.play)
// binds nothing: the F5 bound over the open bag stays on its belt.
TEST_F(ScreensPlay, AClosedBagTakesNoShortcut) {
    const auto r = Play("closed-bar-shortcut.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto firstCell = [](const std::vector<uint8_t>& f) { return Area(f, 32, 492, 112, 572); };
    const std::vector<uint8_t> bound = firstCell(Frame("b-bound"));
    ASSERT_NE(bound, firstCell(Frame("a-unbound"))) << "Shift+F5 over the open bag bound nothing";
    EXPECT_EQ(firstCell(Frame("c-after")), bound);
}

// W over a tip (scripts/tip-and-quests.play): the quest list takes the
// tip's place, and W again leaves the map as it was before the tip.
TEST_F(ScreensPlay, TheQuestListTakesTheTipsPlace) {
    const auto r = Play("tip-and-quests.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto corner = [](const std::vector<uint8_t>& f) { return Area(f, 0, 0, 400, 200); };
    const std::vector<uint8_t> plain = corner(Frame("a-plain"));
    ASSERT_NE(corner(Frame("b-tip")), plain) << "no tip shown";
    EXPECT_EQ(Differing(corner(Frame("d-after")), plain), 0u);
}

// A band pulled from the map onto the side bar (scripts/band-to-side-bar.play):
// the pointer stays in the map while it is drawn, and letting go over the
// portrait selects the hero it holds: his portrait and backpack come back.
TEST_F(ScreensPlay, ABandPulledOntoTheSideBarSelectsWhatItHolds) {
    const auto r = Play("band-to-side-bar.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto bar = [](const std::vector<uint8_t>& f) { return Area(f, 0, 486, 640, 576); };
    const std::vector<uint8_t> selected = Frame("band-selected"), nobody = Frame("band-nobody"),
                               after = Frame("band-after");
    ASSERT_NE(SideBarInfo(nobody), SideBarInfo(selected)) << "the right click let the hero go";
    ASSERT_NE(bar(nobody), bar(selected));
    EXPECT_EQ(SideBarInfo(after), SideBarInfo(selected)) << "the band selected the hero";
    EXPECT_EQ(bar(after), bar(selected)) << "his backpack is shown again";
}

// What a player uses up (scripts/use.play): a potion double-clicked in the
// bag or dropped on the paper doll is drunk, and a healing potion gives
// back hit points the fight took (how many it took depends on the AI's
// draws, so not whether it makes them whole).
TEST_F(ScreensPlay, APotionDoubleClickedOrDroppedOnTheDollIsDrunk) {
    const auto r = Play("use.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The text view's hit points and the bag's cells.
    const auto health = [](const std::vector<uint8_t>& f) { return Area(f, 730, 292, 800, 304); };
    const auto cell = [](const std::vector<uint8_t>& f, int i) { return Area(f, 32 + 80 * i, 492, 112 + 80 * i, 572); };
    const std::vector<uint8_t> whole = Frame("whole"), hurt = Frame("hurt"), healed = Frame("healed"),
                               drunk = Frame("medium-drunk");
    ASSERT_NE(health(hurt), health(whole)) << "the fight cost hit points";
    EXPECT_EQ(health(Frame("hurt-still")), health(hurt)) << "nothing heals him by itself meanwhile";
    EXPECT_NE(health(healed), health(hurt)) << "the small healing potion was drunk";
    EXPECT_EQ(cell(healed, 2), cell(hurt, 3)) << "the potion is gone: the money took its cell";
    EXPECT_EQ(cell(healed, 1), cell(hurt, 1));
    EXPECT_EQ(cell(drunk, 1), cell(hurt, 3)) << "the medium one dropped on the doll is gone too";
    EXPECT_EQ(cell(drunk, 0), cell(hurt, 0)) << "the sword stays";
}

// Each save is made while the world stands still and loaded after the hero
// walked away; the damaged save lies in the folder from before, the oldest.
TEST_F(ScreensPlay, SavesInAMissionComeBackToTheWorldTheyWereMadeIn) {
    const std::string damaged = WriteTitleOnlySave("game0007.sav", "Damaged", 1000000000);
    const std::string damagedPath = install_ + "/game0007.sav";

    const auto r = Play("saves-in-mission.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* way : {"menu", "keys", "quick"}) {
        SCOPED_TRACE(way);
        const std::string saved = Digest(std::string("saved-") + way);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(Digest(std::string("loaded-") + way), saved) << "the world of the save";
    }
    for (const char* walked : {"walked-1", "walked-2", "walked-3"})
        EXPECT_NE(Digest(walked), Digest("saved-menu")) << walked << ": the hero had walked away";
    // The second row was deleted after the question (which save that is
    // depends on the file times, kept to the second); the damaged one was
    // refused by name and the game went on as it was.
    const std::vector<std::string> left = Saves();
    EXPECT_EQ(left.size(), 3u);
    EXPECT_NE(std::find(left.begin(), left.end(), "game0007.sav"), left.end());
    EXPECT_EQ(platform::ReadWholeFile(damagedPath).size(), damaged.size());
    EXPECT_NE(r.err.find("game0007.sav"), std::string::npos) << r.err;
    EXPECT_EQ(Digest("after-damaged"), Digest("loaded-quick"));
}

// scripts/readme-pictures.play, which makes the README's pictures: the main
// menu, mission 10's fight and the vorun town after it, each where the
// script expects it.
TEST_F(ScreensPlay, TheReadmePicturesShowTheMenuAFightAndTheTown) {
    const auto r = Play("readme-pictures.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* frame : {"main-menu", "mission", "town"}) EXPECT_FALSE(Frame(frame).empty()) << frame;
}

// scripts/saved-games.play over three saves: the load dialog over the main
// menu lists them newest first, so the third row is the oldest, which Delete
// names in its question and, after Yes, deletes.
TEST_F(ScreensPlay, TheLoadDialogListsNewestFirstAndDeletesAfterTheQuestion) {
    WriteTitleOnlySave("game0001.sav", "Oldest", 1000000000);
    WriteTitleOnlySave("game0002.sav", "Newest", 1000000200);
    WriteTitleOnlySave("game0003.sav", "Middle", 1000000100);
    const auto r = Play("saved-games.play");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Saves(), (std::vector<std::string>{"game0002.sav", "game0003.sav"}));
}

// After mission 10, in the vorun town: saved with F2, the town left for the
// global map and entered again, and loaded with F3 back into the town; the
// shop visited at each entry.
TEST_F(ScreensPlay, ASaveInTheTownLoadsBackIntoTheTown) {
    const auto r = Play("saves-in-town.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(Digest("saved-town").empty());
    EXPECT_EQ(Digest("loaded-town"), Digest("saved-town"));
    EXPECT_TRUE(fs::exists(frames_ + "/town-loaded.png"));
    EXPECT_EQ(Saves(), (std::vector<std::string>{"game0000.sav", "game9999.sav"}));
    // The shelves are drawn with the world's numbers at each entry: the
    // second entry finds other goods. The goods are not saved, but the
    // world's numbers are: the loaded town draws what the entry after the
    // save drew, not what it showed before the save.
    const std::vector<uint8_t> saved = Shelves(Frame("shop-saved"));
    EXPECT_NE(Shelves(Frame("shop-again")), saved) << "the second entry";
    EXPECT_EQ(Shelves(Frame("shop-loaded")), Shelves(Frame("shop-again"))) << "after the load";
}

// A save made in one run and loaded from the main menu of the next, with
// the same install and settings folder, gives the world that loading it in
// the run that made it gives, and the game goes on alike from there.
TEST_F(ScreensPlay, AMissionSaveLoadsInTheNextRun) {
    const auto made = PlayJoined("saved-mission.play", "after-mission-load.play", "made");
    ASSERT_EQ(made.status, 0) << made.err;
    const auto next = PlayJoined("load-from-menu.play", "after-mission-load.play", "next");
    ASSERT_EQ(next.status, 0) << next.err;
    ASSERT_FALSE(Digest("made/saved").empty());
    EXPECT_EQ(Digest("made/loaded"), Digest("made/saved"));
    EXPECT_EQ(Digest("next/loaded"), Digest("made/loaded")) << "the world of the save";
    EXPECT_EQ(next.err.find("mission0.txt"), std::string::npos) << "the mission's own texts: " << next.err;
    // E selects the hero: the view is the save's and the side bar's panels
    // show him.
    // Animations and effects draw from the world's random numbers, which the
    // two runs spent differently before the load: a few objects' frames
    // differ, a view that had moved would differ almost everywhere.
    const std::vector<uint8_t> there = Frame("made/hero-selected"), here = Frame("next/hero-selected");
    EXPECT_LT(Differing(Area(here, 0, 0, 624, 600), Area(there, 0, 0, 624, 600)), 624u * 600u / 100u);
    EXPECT_LT(Differing(Area(here, 640, 0, 800, 600), Area(there, 640, 0, 800, 600)), 160u * 600u / 100u);
    EXPECT_NE(SideBarInfo(here), SideBarInfo(Frame("next/loaded"))) << "nobody selected";
    EXPECT_NE(Digest("next/walked"), Digest("next/loaded"));
}

// The same for a save made in the vorun town: the town of the save, whose
// inn shows its persons and whose shop shows its goods, and mission 20
// from there starts with the hero.
TEST_F(ScreensPlay, ATownSaveLoadsInTheNextRunAndTheCampaignGoesOn) {
    const auto made = PlayJoined("saved-town.play", "after-town-load.play", "made");
    ASSERT_EQ(made.status, 0) << made.err;
    // Mission 20 saved itself as it started: the town's save is made the
    // newest again, the row the next run loads.
    const utimbuf old{1000000000, 1000000000};
    ASSERT_EQ(::utime((install_ + "/game9999.sav").c_str(), &old), 0);
    const auto next = PlayJoined("load-from-menu.play", "after-town-load.play", "next");
    ASSERT_EQ(next.status, 0) << next.err;
    ASSERT_FALSE(Digest("made/saved").empty());
    EXPECT_EQ(Digest("made/loaded"), Digest("made/saved"));
    EXPECT_EQ(Digest("next/loaded"), Digest("made/loaded")) << "the world of the save";
    for (const char* frame : {"town", "inn", "inn-offer"}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(Frame(std::string("next/") + frame), Frame(std::string("made/") + frame));
    }
    // The shelves are not saved: the town fills them again as the save comes
    // back, with the same goods in either run, and the rest of the shop is
    // the same.
    const std::vector<uint8_t> shopThere = Frame("made/shop"), shopHere = Frame("next/shop");
    EXPECT_EQ(Shelves(shopHere), Shelves(shopThere));
    EXPECT_EQ(Area(shopHere, 246, 0, 800, 600), Area(shopThere, 246, 0, 800, 600));
    for (const std::vector<uint8_t>* shop : {&shopThere, &shopHere}) {
        const std::vector<uint8_t> goods = Area(*shop, 78, 86, 246, 330);
        size_t tags = 0;  // the light price tags on the cells
        for (size_t i = 0; i + 2 < goods.size(); i += 3) tags += goods[i] > 200 && goods[i + 1] > 200 && goods[i + 2] > 150;
        EXPECT_GT(tags, 100u) << "the shelves show goods";
    }
    // Mission 20 places the party where a new map's draws put it: the side
    // bar says who E selected, the hero and the hunter, and they walk.
    EXPECT_EQ(SideBarInfo(Frame("next/hero-selected")), SideBarInfo(Frame("made/hero-selected")));
    EXPECT_NE(Digest("next/walked"), Digest("next/mission20"));
}

// Mission 10 heard: the script waits for each voice, blow and cry to start.
TEST_F(ScreensPlay, AMissionSoundsItsVoicesBlowsAndCries) {
    const auto r = Play("mission-sounds.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
}

// Mission 10: the chat line opens on Enter, its line comes back in the log,
// and the keys of the mission are the view's again after it.
TEST_F(ScreensPlay, EnterOpensTheChatLineAndItsLineIsSent) {
    const auto r = Play("mission-chat.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The inventory bar's brown frame under the map, where the map shows green or black before it.
    const auto brown = [](const std::vector<uint8_t>& rgba) {
        int n = 0;
        for (int y = 515; y < 595; ++y)
            for (int x = 120; x < 620; ++x) {
                const uint8_t* p = &rgba[(size_t(y) * 800 + size_t(x)) * 4];
                n += p[0] > 60 && p[0] > p[1] && p[1] > p[2];
            }
        return n;
    };
    EXPECT_LT(brown(Frame("chat-sent")), 100);
    EXPECT_GT(brown(Frame("inventory-open")), 5000);
}

// Mission 10's briefing (scripts/briefing.play): under the story, each
// objective stands with its icon from the first moments on, the time limit
// among them, before the mission can be failed for it.
TEST_F(ScreensPlay, TheBriefingListsTheMissionsObjectivesFromTheStart) {
    const auto r = Play("briefing.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> f = Frame("briefing");
    const auto background = MostCommonColour(Area(f, 560, 340, 640, 370));
    const auto goal = MostCommonColour(Area(f, 162, 269, 174, 281)), life = MostCommonColour(Area(f, 162, 311, 174, 323));
    EXPECT_NE(goal, background) << "no icon by the first objective";
    EXPECT_NE(life, background) << "no icon by the second objective";
    EXPECT_EQ(goal, life) << "both objectives stand open";
}

// scripts/unit-colours.play: by day the mission shows the hero's face in
// the sprite sheet's skin (#e0b090) and the goblins in its green (#5a7a30 and
// its shades), not in greys.
TEST_F(ScreensPlay, ByDayTheHerosSkinAndTheGoblinsGreenShow) {
    const auto r = Play("unit-colours.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto count = [](const std::vector<uint8_t>& area, auto match) {
        size_t n = 0;
        for (size_t i = 0; i + 2 < area.size(); i += 3) n += match(area[i], area[i + 1], area[i + 2]);
        return n;
    };
    // The hero at his start, the tile around him.
    const size_t skin = count(Area(Frame("hero-start"), 185, 185, 225, 235), [](int r, int g, int b) {
        return std::abs(r - 0xe0) <= 16 && std::abs(g - 0xb0) <= 16 && std::abs(b - 0x90) <= 16;
    });
    EXPECT_GE(skin, 20u) << "the hero's face is not in the skin colour";
    // The road by the camp, where the goblins stand: green pixels (green
    // above red and blue) off the grass, whose green is far brighter.
    const size_t goblin = count(Area(Frame("near-camp"), 330, 170, 470, 320), [](int r, int g, int b) {
        return g > r + 12 && g > b + 24 && g < 150;
    });
    EXPECT_GE(goblin, 100u) << "no goblin green on the road";
}

// Mission 10 through scripts/mission-screen.play at 800x600.
TEST_F(ScreensPlay, TheMissionScreenAsAPlayerMeetsIt) {
    const auto r = Play("mission-screen.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    constexpr int kWidth = 800, kHeight = 600;
    const auto pixel = [](const std::vector<uint8_t>& rgba, int x, int y) {
        return &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
    };

    // The move pointer's ring is centred on the pointer at (330, 330), over
    // the fog: the box of its lit pixels.
    const std::vector<uint8_t> move = Frame("move-pointer");
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    for (int y = 280; y < 380; ++y)
        for (int x = 280; x < 380; ++x) {
            const uint8_t* p = pixel(move, x, y);
            if (p[0] + p[1] + p[2] <= 30) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GT(right - left, 20) << "the ring is drawn";
    EXPECT_NEAR((left + right) / 2.0, 330, 1) << "ring from x " << left << " to " << right;
    EXPECT_NEAR((top + bottom) / 2.0, 330, 1) << "ring from y " << top << " to " << bottom;

    // Resting on the first command button shows its hint box above the
    // pointer; the box's fill is nowhere on the side bar without it.
    const auto hintFill = [&](const std::vector<uint8_t>& rgba) {
        int n = 0;
        for (int y = 130; y < 180; ++y)
            for (int x = 650; x < kWidth; ++x) {
                const uint8_t* p = pixel(rgba, x, y);
                n += std::abs(p[0] - 36) < 6 && std::abs(p[1] - 44) < 6 && std::abs(p[2] - 39) < 8;
            }
        return n;
    };
    EXPECT_GT(hintFill(Frame("command-hint")), 200) << "the hint of the command button";
    const std::vector<uint8_t> before = Frame("before-inventory");
    EXPECT_EQ(hintFill(before), 0);

    // The money amount and its shadow lie inside the open bar, above the
    // frame's bottom edge.
    const std::vector<uint8_t> open = Frame("inventory-open");
    int lowest = -1;
    for (int y = 540; y < kHeight; ++y)
        for (int x = 32; x < 112; ++x) {
            const uint8_t* p = pixel(open, x, y);
            if (p[0] > 140 && p[1] > 110 && p[2] < 110) lowest = y;
        }
    ASSERT_GE(lowest, 0) << "the money amount is drawn";
    EXPECT_LE(lowest, kHeight - 4) << "the amount's lowest row";

    // Closed again, the bar leaves nothing on the rows under the map's last
    // whole tile row.
    const std::vector<uint8_t> closed = Frame("inventory-closed");
    size_t leftOver = 0;
    for (int y = 576; y < kHeight; ++y)
        for (int x = 0; x < 640; ++x) leftOver += std::memcmp(pixel(closed, x, y), pixel(before, x, y), 3) != 0;
    EXPECT_EQ(leftOver, 0u) << "pixels of the closed bar";
}

// The sound options opened from mission 10's menu name the mission's
// battle tunes, the playlist the music plays from (the script expects two
// titles among the rows).
TEST_F(ScreensPlay, TheSoundOptionsInAMissionNameTheTunesPlaying) {
    const auto r = Play("sound-options.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(frames_ + "/sound-options.png"));
}

// A mission left by its menu's "Leave the game": the press sounds on over
// the main menu that follows (the script waits for it).
TEST_F(ScreensPlay, TheButtonThatLeavesAMissionIsHeardOverTheMainMenu) {
    const auto r = Play("leave-game.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(frames_ + "/left-game.png"));
}

// The saved-game dialogs of scripts/save-dialogs.play. A title wider than
// the load list's rows ends in dots inside the row's clip (no letter cut
// at its edge), and the delete question, up while the pointer rests on the
// Delete button behind it, brings no hint of that button.
TEST_F(ScreensPlay, TheSavedGameDialogsCutLongTitlesWithDotsAndTheQuestionHasNoHintBehindIt) {
    const auto r = Play("save-dialogs.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The long title's row; the list's rows are clipped at x 574.
    const std::vector<uint8_t> list = Area(Frame("load-list"), 571, 247, 574, 260);
    ASSERT_FALSE(list.empty());
    size_t lit = 0;  // the gold of a letter, brighter than the row's dark green
    for (size_t i = 0; i + 2 < list.size(); i += 3) lit += list[i] > 90;
    EXPECT_EQ(lit, 0u) << "a letter reaches the clip edge";
    // Right of the pointer at (400, 437), where a hint box opens.
    EXPECT_EQ(Differing(Area(Frame("question-rested"), 404, 405, 620, 436),
                        Area(Frame("question-at-once"), 404, 405, 620, 436)),
              0u)
        << "a hint came up";
}

// scripts/save-over.play: a row chosen in the save dialog and its title
// lengthened makes a new save; the chosen row's save keeps its title.
TEST_F(ScreensPlay, ARenamedRowMakesANewSaveAndKeepsTheChosenOne) {
    const auto r = Play("save-over.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> titles;
    for (const std::string& name : Saves()) {
        if (name == "game9999.sav") continue;
        std::ifstream in(install_ + "/" + name, std::ios::binary);
        char head[8] = {};
        in.read(head, sizeof head);
        uint32_t at = 0;
        std::memcpy(&at, head + 4, sizeof at);
        char title[256] = {};
        in.seekg(at);
        in.read(title, sizeof title - 1);
        titles.push_back(title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Camp", "Road", "Campfire"}));
}

// Enter in a single-player mission opens the chat line over the view's
// bottom left, which shows what is typed (the script expects the sent line
// in the message log).
TEST_F(ScreensPlay, EnterOpensTheChatLineInASinglePlayerMission) {
    const auto r = Play("chat-line.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(Differing(Area(Frame("chat-typed"), 0, 540, 320, 600), Area(Frame("before-chat"), 0, 540, 320, 600)), 50u)
        << "the typed words";
}

// Esc while typing closes the chat line without sending, and opens no menu.
TEST_F(ScreensPlay, EscClosesTheChatLineAndSendsNothing) {
    const auto r = Play("chat-cancel.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(Differing(Area(Frame("chat-cancelled"), 0, 540, 320, 600), Area(Frame("chat-typed"), 0, 540, 320, 600)), 50u)
        << "the line is gone";
}

}  // namespace
