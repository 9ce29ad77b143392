// A new hero made through the whole program, headless, as a person makes it
// before joining a network game: the main menu's network game opens the
// loader, whose new-hero row leads to the pre-creation (picture and name)
// and the creation (attributes, skill, portrait); OK writes the character
// file, which `kdata hero dump` reads back with what was chosen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

// From the reset (25 each, 100 points) every attribute is raised until its
// plus gives no more (the budget's edge), then lowered until its minus gives
// no more (15); the last raises end the spirit at the budget's edge again.
std::string Script() {
    std::string s =
        "until screen CMainMenuScreen\n"
        "post 1062\n"
        "until screen CHeroLoaderScreen\n"
        "wait 300\n"
        "frame loader\n"
        // Ann, Bran and Cara of the demo, then the new-hero row.
        "click 300 126\n"
        "wait 100\n"
        "click 554 41\n"
        "until screen CPreCreateScreen\n"
        "wait 500\n"
        // The first tip speaks of the heroes its highlight goes over.
        "expect text Choose your hero\n"
        // The tip goes; the female mage; a name one letter too long.
        "click 560 153\n"
        "wait 200\n"
        "click 424 160\n"
        "wait 200\n"
        "click 380 440\n"
        "type Vesnamirela\n"
        "wait 200\n"
        "frame pre-create\n"
        "click 588 438\n"
        "until screen CCharCreateScreen\n"
        "wait 500\n"
        // The mage's tip, then the first choice's: Earth, chosen again below.
        "expect text A mage needs intellect most\n"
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
         "wait 1000\n"
         "quit\n";
    return s;
}

TEST(HeroCreationPlay, ThePlayersChoicesThroughTheProgramEndInTheNewHerosFile) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest";
    shell_test::SuiteInstall install("hero-creation-play-test");
    ASSERT_TRUE(install.ok) << "kdata demo failed";
    const std::string config = install.root + "/config", frames = install.root + "/frames";
    fs::create_directories(config);
    fs::create_directories(frames);
    std::set<fs::path> before;
    for (const auto& e : fs::directory_iterator(install.Data())) before.insert(e.path().filename());
    const std::string script = install.root + "/create.play";
    {
        std::FILE* f = std::fopen(script.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string text = Script();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    const auto r = test_support::RunTool(
        "kestra2", install.root, {"--data", install.Data(), "--play", script, "--frames", frames},
        "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless KESTRA_CLOCK=step:10 "
        "KESTRA_CONFIG_DIR=" + test_support::ShellQuote(config));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* frame : {"loader", "pre-create", "all-lowest", "chosen"})
        EXPECT_TRUE(fs::exists(frames + "/" + frame + ".png")) << frame;

    // One new file in the data folder, the new hero's.
    std::vector<std::string> added;
    for (const auto& e : fs::directory_iterator(install.Data()))
        if (!before.count(e.path().filename())) added.push_back(e.path().string());
    ASSERT_EQ(added.size(), 1u) << r.err;
    EXPECT_EQ(fs::path(added[0]).extension(), ".k2c");
    const auto dump = test_support::RunKdata(install.root, {"hero", "dump", added[0], install.Data() + "/tree/world/data/data.bin"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const auto hero = nlohmann::json::parse(dump.out);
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

}  // namespace
