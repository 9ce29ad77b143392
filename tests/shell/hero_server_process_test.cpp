// A player of kestra-server, started with -aslfile over 127.0.0.1, keeps
// heroes in their own folder: after the hello the loader lists the heroes of
// that server (a server started without an id is server 0), a clan is given
// to one, another is deleted, and a new one is made through the pre-creation
// and the creation before the player enters the map. The folder's character
// files change just so; other servers' heroes and damaged files stay. A map
// that cannot be written ends the join with a box naming it; and the heroes
// the server stored come back to their players after it was killed. On the
// large map the goblins strike a hero dropped beside them.
#include <map>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "records/hero_file.h"
#include "platform/file.h"
#include "tests/shell/network_process_fixture.h"

namespace {

using namespace network_test;

std::string ReadBytes(const fs::path& p) { return test_support::ReadFileText(p.string()); }

std::string Script() {
    return "until screen CHeroLoaderScreen 30000\n"
           "wait 300\n"
           "frame loader\n"
           // Cara (the newest, row 0) gets a clan with its number.
           "click 300 78\n"
           "wait 100\n"
           "click 553 137\n"
           "wait 100\n"
           "type Owls:3\n"
           "key Enter\n"
           "wait 300\n"
           "frame renamed\n"
           // Ann (row 1): the first press asks, the second deletes.
           "click 300 94\n"
           "wait 100\n"
           "click 553 90\n"
           "wait 300\n"
           "click 553 90\n"
           "wait 300\n"
           "frame deleted\n"
           // The new-hero row is now row 2.
           "click 300 110\n"
           "wait 100\n"
           "click 554 41\n" +
           PreCreateScript("Mirko", true) + "frame mission\n" + "quit\n";
}

TEST_F(NetworkProcessTest, TheLoaderOfADedicatedServersPlayerListsRenamesDeletesAndMakesHeroes) {
    Process server;
    const uint16_t port = StartDedicatedServer(server, {"Ann"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();

    // The player's folder: the demo's heroes as files of its own (Ann,
    // Bran and Cara of server 0, Dag of server 7), newest Cara, and two
    // damaged files.
    const fs::path folder = Install("Ann");
    const auto now = fs::file_time_type::clock::now();
    int age = 0;
    for (const char* name : {"cara.k2c", "11_0.k2c", "12_0.k2c", "14_0.k2c"}) {
        const fs::path p = folder / name;
        const fs::path target = fs::read_symlink(p);
        fs::remove(p);
        fs::copy_file(target, p);
        fs::last_write_time(p, now - std::chrono::hours(++age));
    }
    WriteText((folder / "broken.k2c").string(), "not a hero at all");
    WriteText((folder / "short.k2c").string(), ReadBytes(folder / "12_0.k2c").substr(0, 40));
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(folder))
        if (!fs::is_symlink(e.path())) before[e.path().filename().string()] = ReadBytes(e.path());

    Process ann;
    ASSERT_TRUE(StartClient(ann, "Ann", port, Script(), {"--seconds", "120"}));
    EXPECT_EQ(ann.Wait(90s), 0) << ann.Err() << server.Out();
    for (const char* frame : {"loader", "renamed", "deleted", "creation", "mission"})
        EXPECT_TRUE(fs::exists(work_ + "/Ann-frames/" + frame + ".png")) << frame;
    for (const char* damaged : {"broken.k2c", "short.k2c"})
        EXPECT_NE(ann.Err().find(std::string("Character file ") + damaged + " not listed"), std::string::npos) << damaged;

    std::map<std::string, std::string> after;
    std::vector<std::string> added;
    for (const auto& e : fs::directory_iterator(folder)) {
        // The data's links and the folder of maps the server sent are no hero files.
        if (fs::is_symlink(e.path()) || fs::is_directory(e.path())) continue;
        const std::string name = e.path().filename().string();
        after[name] = ReadBytes(e.path());
        if (!before.count(name)) added.push_back(name);
    }
    EXPECT_FALSE(after.count("11_0.k2c")) << "Ann deleted";
    for (const char* kept : {"12_0.k2c", "14_0.k2c", "broken.k2c", "short.k2c"})
        EXPECT_EQ(after[kept], before[kept]) << kept << " is left as it was";
    const auto dump = [&](const std::string& name) {
        const auto r = test_support::RunKdata(work_, {"hero", "dump", (folder / name).string()});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json::object();
    };
    const auto cara = dump("cara.k2c");
    EXPECT_EQ(cara["header"]["name"], "Cara|Owls");
    EXPECT_EQ(cara["header"]["side"], 3);
    ASSERT_EQ(added.size(), 1u) << "only the new hero's file is new";
    const auto made = dump(added[0]);
    EXPECT_EQ(made["header"]["name"], "Mirko");
    EXPECT_EQ(made["header"]["serverId"], 0) << "the server's own id, which a later visit lists";
    EXPECT_TRUE(server.OutHas("Player Mirko joined")) << server.Out();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

// A scripted client moves its clock a step a pass, far faster than the
// server's: the server's hello is still awaited for its 15 seconds.
TEST_F(NetworkProcessTest, AClientOnASteppedClockGetsTheDedicatedServersHello) {
    Process server;
    const uint16_t port = StartDedicatedServer(server, {"Ann"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    Process ann;
    ASSERT_TRUE(StartClient(ann, "Ann", port, "until screen CHeroLoaderScreen 30000\nframe loader\nquit\n",
                            {"--seconds", "60"}, {"KESTRA_CLOCK=step:10"}));
    EXPECT_EQ(ann.Wait(60s), 0) << ann.Err() << server.Out();
    EXPECT_TRUE(fs::exists(work_ + "/Ann-frames/loader.png"));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

// The map from the server cannot be written where downloads go: the join
// ends with a box that says so and names the file.
TEST_F(NetworkProcessTest, AMapThatCannotBeWrittenEndsTheJoinNamingTheFile) {
    Process server;
    const uint16_t port = StartDedicatedServer(server, {"Ann"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    const std::string inTheWay = Install("Ann") + "/netmaps/demo_large.alm.tmp";
    fs::create_directories(inTheWay);
    WriteText(inTheWay + "/kept", "x");
    std::string script = NewHeroScript("Annika", false);
    script.replace(script.find("click 320 92\n"), 13, "click 320 126\n");
    script.resize(script.rfind(kSendHero));
    Process ann;
    ASSERT_TRUE(StartClient(ann, "Ann", port, script + "until screen CMessageBox 30000\nwait 300\nframe failed\nquit\n",
                            {"--seconds", "120"}));
    EXPECT_EQ(ann.Wait(120s), 0) << ann.Err() << server.Out();
    EXPECT_NE(ann.Err().find("The map file demo_large.alm could not be written to the disk"), std::string::npos)
        << ann.Err();
    EXPECT_EQ(ann.Err().find("did not answer in time"), std::string::npos) << ann.Err();
    EXPECT_TRUE(fs::exists(work_ + "/Ann-frames/failed.png"));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

// The money a hero file holds; -1 when it is missing or unreadable.
int32_t StoredMoney(const fs::path& file) {
    std::error_code none;
    if (!fs::exists(file, none)) return -1;
    const std::vector<uint8_t> image = platform::ReadWholeFile(file.string());
    HeroFileReader r;
    return r.Read(image.data(), image.size()) == 1 && r.statistics ? r.statistics->money : -1;
}

// kestra-server keeps its players' heroes: killed outright and started
// again, it gives each player back the hero it stored, whether his program
// asks for a new one (kestra-bot's hero step), uploads a file of its own
// (kestra-bot's upload) or chooses the hero in kestra2's loader; no join
// writes a new hero over a stored one.
TEST_F(NetworkProcessTest, AfterTheServerIsKilledEveryPlayerGetsBackTheHeroItStored) {
    const std::vector<std::string> accounts = {"Ann", "Val", "Eve"};
    Process server;
    uint16_t port = StartDedicatedServer(server, accounts);
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    const fs::path chr = work_ + "/dedicated/chr";
    // The loader lists the demo's three heroes of server 0 first.
    std::string make = NewHeroScript("Annika", false);
    make.replace(make.find("click 320 92\n"), 13, "click 320 126\n");
    Process val, eve, ann;
    ASSERT_TRUE(StartBot(val, "Val", port, "hero\nenter\ndrop-money 81\nwait 8\nsleep 1500\n"));
    ASSERT_TRUE(StartBot(eve, "Eve", port, "hero\nenter\ndrop-money 50\nwait 8\nsleep 1500\n"));
    ASSERT_TRUE(StartClient(ann, "Ann", port, make + "wait 2000\nquit\n", {"--seconds", "120"}));
    EXPECT_EQ(val.Wait(60s), 0) << val.Out() << val.Err();
    EXPECT_EQ(eve.Wait(60s), 0) << eve.Out() << eve.Err();
    EXPECT_EQ(ann.Wait(120s), 0) << ann.Err() << server.Out();
    ASSERT_EQ(StoredMoney(chr / "Val/1_1.k2c"), 919) << server.Out();
    ASSERT_EQ(StoredMoney(chr / "Eve/1_1.k2c"), 950) << server.Out();
    fs::path annStored;
    std::error_code none;
    for (const auto& e : fs::directory_iterator(chr / "Ann", none))
        if (e.path().extension() == ".k2c") annStored = e.path();
    ASSERT_EQ(StoredMoney(annStored), 1000) << server.Out();
    // Her own copy names the same file.
    const fs::path annOwn = fs::path(Install("Ann")) / annStored.filename();
    ASSERT_EQ(StoredMoney(annOwn), 1000);

    server.Kill();
    // What the server stored of her differs from her copy: his record wins.
    {
        const std::vector<uint8_t> image = platform::ReadWholeFile(annStored.string());
        HeroFileReader r;
        ASSERT_EQ(r.Read(image.data(), image.size()), 1);
        HeroStatistics statistics = *r.statistics;
        statistics.money = 1919;
        ASSERT_EQ(WriteHeroFile(annStored.string(), nullptr, &statistics, nullptr, nullptr, nullptr, nullptr, 0), 1);
    }
    port = StartDedicatedServer(server, accounts);
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    // Eve uploads a file that is not hers (Ann's copy): the stored one is taken.
    ASSERT_TRUE(StartBot(val, "Val", port, "hero\nenter\nexpect money 919\n"));
    ASSERT_TRUE(StartBot(eve, "Eve", port, "upload " + annOwn.string() + "\nenter\nexpect money 950\n"));
    ASSERT_TRUE(StartClient(ann, "Ann", port,
                            "until screen CHeroLoaderScreen 30000\nwait 300\nframe loader\nclick 320 78\nwait 200\n"
                            "click 554 41\n" + kSendHero + "frame back\nwait 2000\nquit\n",
                            {"--seconds", "120"}));
    EXPECT_EQ(val.Wait(60s), 0) << val.Out() << val.Err();
    EXPECT_EQ(eve.Wait(60s), 0) << eve.Out() << eve.Err();
    EXPECT_EQ(ann.Wait(120s), 0) << ann.Err() << server.Out();
    EXPECT_EQ(StoredMoney(annOwn), 1919) << "her program heard of the hero the server kept";
    EXPECT_EQ(StoredMoney(chr / "Val/1_1.k2c"), 919);
    EXPECT_EQ(StoredMoney(chr / "Eve/1_1.k2c"), 950);
    EXPECT_EQ(StoredMoney(annStored), 1919);
    EXPECT_EQ(server.Out().find("not accepted"), std::string::npos) << server.Out();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}


// On the large map a joining player is at war with the sides whose creatures
// roam it: a bot's hero dropped beside the goblins at the ford is attacked.
TEST_F(NetworkProcessTest, TheLargeMapsGoblinsAttackABotsHeroBesideThem) {
    ASSERT_TRUE(MakeGatheringMap("ford", "[112, 128]"));
    Process server;
    const uint16_t port = StartDedicatedServer(server, {"Val"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    Process val;
    ASSERT_TRUE(StartBot(val, "Val", port, "hero\nenter\nwait 320\nleave\n", 120000));
    EXPECT_EQ(val.Wait(120s), 0) << val.Out() << val.Err();
    const std::string out = val.Out();
    std::smatch hero;
    ASSERT_TRUE(std::regex_search(out, hero, std::regex("Val: hero ([0-9]+)\n"))) << out;
    EXPECT_NE(out.find("Val: damaged " + hero[1].str() + " "), std::string::npos) << "the hero was struck: " << out;
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

}  // namespace
