// A player of kestra-server, started with -aslfile over 127.0.0.1, keeps
// heroes in their own folder: after the hello the loader lists the heroes of
// that server (a server started without an id is server 0), a clan is given
// to one, another is deleted, and a new one is made through the pre-creation
// and the creation before the player enters the map. The folder's character
// files change just so; other servers' heroes and damaged files stay.
#include <map>
#include <set>

#include <nlohmann/json.hpp>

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

}  // namespace
