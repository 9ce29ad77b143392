// Two kestra2 players on 127.0.0.1: each opens his quest list, and one, a
// mage, marks his spell for auto-casting on the spell bar and takes the
// mark off again, each toggle a round trip to the server.
#include "media/png_file.h"

#include "tests/shell/network_process_fixture.h"

namespace {

using namespace network_test;

// A mage (the third figure) made from the hero loader's new-hero row.
std::string NewMageScript(const std::string& hero) {
    std::string s = NewHeroScript(hero, false);
    const std::string warrior = "click 148 160\n";
    s.replace(s.find(warrior), warrior.size(), "click 424 160\n");
    return s;
}

class NetworkQuestsTest : public NetworkProcessTest {
protected:
    // The four-player demo map with every drop before the town's inn, the
    // inn kept by nobody (a click on a hostile player's inn attacks it) and
    // the news that opens a talk moved past the game's end.
    bool MakeInnMap() {
        std::vector<std::pair<std::string, std::string>> edits;
        for (const char* drop : {"[66, 66]", "[170, 66]", "[66, 190]", "[154, 190]"}) edits.emplace_back(drop, "[114, 118]");
        edits.emplace_back("\"kind\": \"C\", \"hitPoints\": 400, \"owner\": 3", "\"kind\": \"C\", \"hitPoints\": 400, \"owner\": 0");
        edits.emplace_back("{\"name\": \"arrival turn\", \"constant\": 30}", "{\"name\": \"arrival turn\", \"constant\": 99999}");
        return MakeDemoMapVariant("inn", edits);
    }
    // The near-white pixels of the frame in the box, where the bar writes
    // its auto-cast letter on the first spell's cell; -1 when unreadable.
    int MarkPixels(const std::string& account, const std::string& frame) {
        int32_t w = 0, h = 0;
        std::vector<uint8_t> rgba;
        std::string error;
        if (!ReadPngFile(work_ + "/" + account + "-frames/" + frame + ".png", w, h, rgba, error) || w < 24 || h < 448) {
            ADD_FAILURE() << frame << ": " << error;
            return -1;
        }
        int n = 0;
        for (int y = 426; y < 448; ++y)
            for (int x = 6; x < 24; ++x) {
                const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
                if (p[0] > 190 && p[1] > 190 && p[2] > 190) ++n;
            }
        return n;
    }
};

TEST_F(NetworkQuestsTest, EachPlayerOpensHisQuestListAndAnAutoCastMarkComesAndGoes) {
    ASSERT_TRUE(MakeInnMap());
    Process server;
    const uint16_t port = StartServer(server, {"Ann", "Bob"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    server.Type("#speed 8");
    // The pointer rests on the bar's first cell, Fire Arrow, while Ctrl+A
    // asks the server to auto-cast it and again to stop.
    Process ann, bob;
    ASSERT_TRUE(StartClient(ann, "Ann", port,
                            NewMageScript("Annika") +
                                "frame entered\n"
                                "key W\nwait 500\nframe quests\nkey W\nwait 300\n"
                                "key E\nwait 300\nkey B\nwait 500\n"
                                "move 25 418\nwait 300\nframe spells\n"
                                "key A +ctrl\nwait 2000\nframe auto-on\n"
                                "key A +ctrl\nwait 2000\nframe auto-off\n"
                                "until text 60000 player Bobbin\n"
                                "wait 500\nframe met\n"
                                "quit\n",
                            {"--seconds", "200"}));
    ASSERT_TRUE(Shown(ann, "Ann", "entered")) << ann.Err();
    ASSERT_TRUE(StartClient(bob, "Bob", port,
                            NewHeroScript("Bobbin", false) +
                                "frame entered\n"
                                "key W\nwait 500\nframe quests\n"
                                "wait 1000\nquit\n",
                            {"--seconds", "200"}));
    EXPECT_EQ(bob.Wait(120s), 0) << bob.Err();
    EXPECT_EQ(ann.Wait(120s), 0) << ann.Err();
    const int before = MarkPixels("Ann", "spells"), on = MarkPixels("Ann", "auto-on"), off = MarkPixels("Ann", "auto-off");
    ASSERT_GE(before, 0);
    EXPECT_GT(on, before + 10) << "no auto-cast mark after the first toggle";
    EXPECT_LT(off, on - 10) << "the auto-cast mark stayed after the second toggle";
    server.Type("#exit");
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

}  // namespace
