// A new hero made through the whole program, headless, as a person makes it
// before joining a network game: the main menu's network game opens the
// loader, whose new-hero row leads to the pre-creation (picture and name)
// and the creation (attributes, skill, portrait); on the way the player
// cancels the pre-creation and goes back from the creation once, and every
// button that closes its screen is heard after the close. OK writes the
// character file, which `kdata hero dump` reads back with what was chosen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/shell/install_fixture.h"

namespace {

namespace fs = std::filesystem;

// Clicks on the creation screen at 640 x 480: a row's plus and minus.
std::string Clicks(int row, bool plus, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += "click " + std::to_string(plus ? 117 : 142) + " " + std::to_string(64 + 32 * row) + "\n";
    return s;
}

// The sound a button that closed its screen started still plays near its
// end (its length in ms), as the next screen is up.
std::string HeardToItsEnd(const std::string& sound, int lengthMs) {
    return "wait " + std::to_string(lengthMs - 20) + "\nuntil sound " + sound + " 0\n";
}

// The loader's new-hero row (after Ann, Bran and Cara of the demo) and OK.
std::string NewHeroFromLoader() {
    return "click 300 126\n"
           "wait 100\n"
           "click 554 41\n"
           "until screen CPreCreateScreen\n" +
           HeardToItsEnd("sfx\\click_ok", 50) +
           "wait 500\n"
           // The first tip speaks of the heroes its highlight goes over.
           "expect text Choose your hero\n"
           "click 560 153\n"
           "wait 200\n";
}

// The female mage and a name one letter too long; OK is heard as the
// screen closes.
std::string FemaleMage() {
    return "click 424 160\n"
           "wait 200\n"
           "click 380 440\n"
           "type Vesnamirela\n"
           "wait 200\n"
           "frame pre-create\n"
           "click 588 438\n"
           "until sound sfx\\chrgen\\ok 500\n"
           "until screen CCharCreateScreen\n"
           "wait 500\n"
           "expect text A mage needs intellect most\n";
}

// From the reset (25 each, 100 points) every attribute is raised until its
// plus gives no more (the budget's edge), then lowered until its minus gives
// no more (15); the last raises end the spirit at the budget's edge again.
std::string Script() {
    std::string s =
        "until screen CMainMenuScreen\n"
        "post 1062\n"
        "until screen CHeroLoaderScreen\n"
        "wait 300\n"
        "frame loader\n" +
        NewHeroFromLoader() +
        // Cancel leads back to the loader, Back from the creation to the
        // pre-creation: each heard after its screen has closed.
        "click 48 438\n"
        "until screen CHeroLoaderScreen\n" +
        HeardToItsEnd("sfx\\chrgen\\ok", 60) + NewHeroFromLoader() + FemaleMage() +
        "click 392 448\n"
        "wait 200\n"
        "click 554 161\n"
        "until screen CPreCreateScreen\n" +
        HeardToItsEnd("sfx\\back", 80) +
        "wait 500\n"
        "expect text Choose your hero\n"
        "click 560 153\n"
        "wait 200\n" +
        FemaleMage() +
        // The mage's tip, then the first choice's: Earth, chosen again below.
        "click 324 247\n"
        "wait 100\n"
        "expect text The skill you chose is the one your hero starts with\n"
        "click 392 448\n"
        "wait 200\n"
        "click 554 114\n"
        "wait 100\n"
        // Earth; the portrait list of female mages (2, 3): next, next,
        // previous. Both stay through the attributes' changes after them.
        "click 324 247\n"
        "wait 100\n"
        "click 615 459\n"
        "wait 100\n"
        "click 615 459\n"
        "wait 100\n"
        "click 497 459\n"
        "wait 100\n";
    for (int row = 0; row < 4; ++row) s += Clicks(row, true, 20) + Clicks(row, false, 30);
    s += "frame all-lowest\n";
    for (const auto& [row, count] : std::vector<std::pair<int, int>>{{0, 20}, {1, 20}, {2, 10}, {3, 25}})
        s += Clicks(row, true, count);
    s += "wait 300\n"
         "frame chosen\n"
         "click 554 67\n"
         // The creation's OK too goes on after its screen.
         "until sound sfx\\click_ok 500\n"
         "wait 1000\n"
         "quit\n";
    return s;
}

// The creation played through kestra2 on the install: the run and the files
// it added to the data folder.
struct Creation {
    test_support::KdataRun run;
    std::vector<std::string> added;
};

Creation PlayCreation(const shell_test::SuiteInstall& install) {
    Creation c;
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    EXPECT_NE(source, nullptr) << "run through ctest";
    const std::string config = install.root + "/config", frames = install.root + "/frames";
    fs::create_directories(config);
    fs::create_directories(frames);
    std::set<fs::path> before;
    for (const auto& e : fs::directory_iterator(install.Data())) before.insert(e.path().filename());
    const std::string script = install.root + "/create.play";
    {
        std::FILE* f = std::fopen(script.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (!f) return c;
        const std::string text = Script();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    c.run = test_support::RunTool(
        "kestra2", install.root, {"--data", install.Data(), "--play", script, "--frames", frames},
        "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless KESTRA_CLOCK=step:10 "
        "KESTRA_CONFIG_DIR=" + test_support::ShellQuote(config));
    for (const char* frame : {"loader", "pre-create", "all-lowest", "chosen"})
        EXPECT_TRUE(fs::exists(frames + "/" + frame + ".png")) << frame;
    for (const auto& e : fs::directory_iterator(install.Data()))
        if (!before.count(e.path().filename())) c.added.push_back(e.path().string());
    return c;
}

// A hero file as `kdata hero dump` reads it; null when it cannot.
nlohmann::json HeroOf(const shell_test::SuiteInstall& install, const std::string& file) {
    const auto dump = test_support::RunKdata(install.root, {"hero", "dump", file, install.Data() + "/tree/world/data/data.bin"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    return dump.status == 0 ? nlohmann::json::parse(dump.out) : nlohmann::json();
}

TEST(HeroCreationPlay, ThePlayersChoicesThroughTheProgramEndInTheNewHerosFile) {
    shell_test::SuiteInstall install("hero-creation-play-test");
    ASSERT_TRUE(install.ok) << "kdata demo failed";
    const Creation c = PlayCreation(install);
    const auto& r = c.run;
    ASSERT_EQ(r.status, 0) << r.err;

    // One new file in the data folder, the new hero's.
    const std::vector<std::string>& added = c.added;
    ASSERT_EQ(added.size(), 1u) << r.err;
    EXPECT_EQ(fs::path(added[0]).extension(), ".k2c");
    const auto hero = HeroOf(install, added[0]);
    ASSERT_FALSE(hero.is_null());
    EXPECT_EQ(hero["header"]["name"], "Vesnamirel") << "ten characters";
    EXPECT_EQ(hero["header"]["female"], true);
    EXPECT_EQ(hero["header"]["mage"], true);
    EXPECT_EQ(hero["header"]["picture"], 3);
    EXPECT_EQ(hero["header"]["skillByte"], 4) << "earth";
    EXPECT_EQ(hero["header"]["serverId"], 0) << "made before any server answered";
    // 132 points at 15 each: 38 to body 35, 38 to reaction 35, 8 to mind
    // 25, and the last 48 take spirit to 36 (the next step costs 7).
    const auto& values = hero["statistics"]["values"];
    EXPECT_EQ(values["body"], 35);
    EXPECT_EQ(values["reaction"], 35);
    EXPECT_EQ(values["mind"], 25);
    EXPECT_EQ(values["spirit"], 36);
}

// npc.reg comes with the data: a face list written as text where numbers
// belong leaves that kind of hero without a portrait list, and the game goes
// on; the other lists still serve (the female mage steps through hers).
TEST(HeroCreationPlay, AFaceListOfAnotherTypeIsLeftOutInsteadOfEndingTheGame) {
    shell_test::SuiteInstall install("hero-creation-faces-test");
    ASSERT_TRUE(install.ok) << "kdata demo failed";
    const std::string scenario = install.root + "/scenario";
    fs::copy(install.Data() + "/tree/scenario", scenario, fs::copy_options::recursive);
    const std::string json = install.root + "/npc.json";
    std::ofstream(json) << R"({"Multiplayer": {"FacesMM": {"string": "0,1,2"}, "FacesFM": {"ints": [2, 3]}}})";
    for (const std::vector<std::string>& step : {std::vector<std::string>{"reg", "build", json, scenario + "/npc.reg"},
                                                 std::vector<std::string>{"res", "pack", scenario, install.Data() + "/scenario.res"}}) {
        const auto made = test_support::RunKdata(install.root, step);
        ASSERT_EQ(made.status, 0) << made.err;
    }

    const Creation c = PlayCreation(install);
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    EXPECT_NE(c.run.err.find("npc.reg"), std::string::npos) << c.run.err;
    EXPECT_NE(c.run.err.find("FacesMM"), std::string::npos) << c.run.err;
    ASSERT_EQ(c.added.size(), 1u) << c.run.err;
    EXPECT_EQ(HeroOf(install, c.added[0])["header"]["picture"], 3) << "next, next, previous over {2, 3}";
}

}  // namespace
