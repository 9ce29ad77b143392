// Two kestra2 players on 127.0.0.1: each takes a quest at the town's inn
// and finds it, and it alone, in his quest list; and one, a mage, marks his
// spell for auto-casting on the spell bar and takes the mark off again,
// each toggle a round trip to the server.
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

// The own units selected, a click on the town's inn (the hero walks in),
// the first offer chosen there and taken along on leaving, a step out of
// the inn's door; then the quest list, open in the frame named.
std::string TakeQuestScript(const std::string& frame) {
    return "key E\nwait 300\nclick 385 330\n"
           "until flags 4 30000\nwait 2000\nframe " + frame + "-inn\n"
           "click 200 448\nwait 300\nclick 554 67\nwait 300\nclick 554 161\n"
           "until flags 1 10000\nwait 500\nclick 150 200\nwait 2000\n"
           "key W\nwait 500\nframe " + frame + "\nkey W\nwait 300\n";
}

// A new hero made on the loader's only row, for a server that takes no
// hero made elsewhere.
std::string HeroOfThisServer(const std::string& hero) {
    return "until screen CHeroLoaderScreen 30000\nwait 300\nclick 320 78\nwait 200\nclick 554 41\n" +
           PreCreateScript(hero, false);
}

class NetworkQuestsTest : public NetworkProcessTest {
protected:
    // The heroes meet by the town's inn, out of reach of the raiders at the
    // ford, who fight every player: they wait in the south-east corner.
    bool MakeInnMap() {
        return MakeGatheringMap("inn", "[117, 121]",
                                {{"\"tile\": [112, 130]", "\"tile\": [222, 222]"},
                                 {"\"tile\": [114, 130]", "\"tile\": [220, 222]"}});
    }
    // A frame the account's client wrote, at least minW x minH; false, with
    // a failure, when unreadable.
    bool ReadFrame(const std::string& account, const std::string& frame, int32_t minW, int32_t minH, int32_t& w,
                   int32_t& h, std::vector<uint8_t>& rgba) {
        std::string error;
        if (ReadPngFile(work_ + "/" + account + "-frames/" + frame + ".png", w, h, rgba, error) && w >= minW &&
            h >= minH)
            return true;
        ADD_FAILURE() << frame << ": " << error;
        return false;
    }
    // The lowest row of the quest list's frame in the frame named: its box
    // grows a row with every quest listed; -1 when unreadable.
    int QuestBoxBottom(const std::string& account, const std::string& frame) {
        int32_t w = 0, h = 0;
        std::vector<uint8_t> rgba;
        if (!ReadFrame(account, frame, 200, 300, w, h, rgba)) return -1;
        // Down the box's right side, past its texts, to the first row of
        // the frame's border under the dark inside.
        const int x = 330;
        int y = 40;
        const auto dark = [&](int row) {
            const uint8_t* p = &rgba[(static_cast<size_t>(row) * w + x) * 4];
            return p[0] < 80 && p[1] < 80 && p[2] < 80;
        };
        while (y < h && dark(y)) ++y;
        return y < h ? y : -1;
    }
    // The near-white pixels of the frame in the box, where the bar writes
    // its auto-cast letter on the first spell's cell; -1 when unreadable.
    int MarkPixels(const std::string& account, const std::string& frame) {
        int32_t w = 0, h = 0;
        std::vector<uint8_t> rgba;
        if (!ReadFrame(account, frame, 24, 448, w, h, rgba)) return -1;
        int n = 0;
        for (int y = 426; y < 448; ++y)
            for (int x = 6; x < 24; ++x) {
                const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
                if (p[0] > 190 && p[1] > 190 && p[2] > 190) ++n;
            }
        return n;
    }
};

TEST_F(NetworkQuestsTest, EachPlayerTakesAQuestAndListsHisOwnAndAnAutoCastMarkComesAndGoes) {
    // Before the inn, so that a hero who comes there finds its door at one place of his view.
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
                                "key B\nwait 300\n" + TakeQuestScript("ann-quest") +
                                "until text 60000 player Bobbin\n"
                                "wait 500\nframe met\n"
                                // The operator's word that Bob holds his quest too.
                                "until text 90000 Bob holds his quest\n"
                                "key W\nwait 500\nframe ann-after\nkey W\nwait 300\n"
                                "quit\n",
                            {"--seconds", "200"}));
    // Bob comes once Ann has left the inn's door, where his hero walks.
    ASSERT_TRUE(Shown(ann, "Ann", "ann-quest")) << ann.Err();
    ASSERT_TRUE(StartClient(bob, "Bob", port,
                            NewHeroScript("Bobbin", false) +
                                "frame entered\n"
                                "key W\nwait 500\nframe quests\nkey W\nwait 300\n" + TakeQuestScript("bob-quest") +
                                "wait 1000\nquit\n",
                            {"--seconds", "200"}));
    EXPECT_TRUE(Shown(bob, "Bob", "bob-quest")) << bob.Err();
    server.Type("Bob holds his quest");
    EXPECT_EQ(bob.Wait(120s), 0) << bob.Err();
    EXPECT_EQ(ann.Wait(120s), 0) << ann.Err();
    const int before = MarkPixels("Ann", "spells"), on = MarkPixels("Ann", "auto-on"), off = MarkPixels("Ann", "auto-off");
    ASSERT_GE(before, 0);
    EXPECT_GT(on, before + 10) << "no auto-cast mark after the first toggle";
    EXPECT_LT(off, on - 10) << "the auto-cast mark stayed after the second toggle";
    // One quest in each list, also in Ann's once Bob holds his.
    const int none = QuestBoxBottom("Ann", "quests");
    ASSERT_GT(none, 0);
    for (auto [account, frame] : {std::pair{"Ann", "ann-quest"}, std::pair{"Bob", "bob-quest"}, std::pair{"Ann", "ann-after"}})
        EXPECT_EQ(QuestBoxBottom(account, frame), none + 32) << account << " " << frame;
    EXPECT_EQ(QuestBoxBottom("Bob", "quests"), none);
    server.Type("#exit");
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

// A player who left takes his quest with him: the next one given his id
// (Bob, once Ann's keep time on kestra-server is over) is offered quests at
// the inn she took hers from, and his list holds his own alone.
TEST_F(NetworkQuestsTest, ANewcomerUnderADepartedPlayersIdIsOfferedQuestsAfresh) {
    ASSERT_TRUE(MakeInnMap());
    Process server;
    const uint16_t port = StartDedicatedServer(server, {"Ann", "Bob"}, "", {"KESTRA_SERVER_KEEP_TICKS=96"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    // The demo's heroes are kestra-server's too: each player makes his own.
    for (const char* account : {"Ann", "Bob"})
        for (const auto& e : fs::directory_iterator(Install(account)))
            if (e.path().extension() == ".k2c") fs::remove(e.path());
    Process ann;
    ASSERT_TRUE(StartClient(ann, "Ann", port,
                            HeroOfThisServer("Annika") + "key W\nwait 500\nframe quests\nkey W\nwait 300\n" +
                                TakeQuestScript("ann-quest") + "quit\n",
                            {"--seconds", "200"}));
    EXPECT_EQ(ann.Wait(200s), 0) << ann.Err();
    ASSERT_TRUE(server.OutHas("disconnected.", 60s)) << server.Out();
    Process bob;
    ASSERT_TRUE(StartClient(bob, "Bob", port, HeroOfThisServer("Bobbin") + TakeQuestScript("bob-quest") + "quit\n",
                            {"--seconds", "200"}));
    EXPECT_EQ(bob.Wait(200s), 0) << bob.Err();
    const int none = QuestBoxBottom("Ann", "quests");
    ASSERT_GT(none, 0);
    EXPECT_EQ(QuestBoxBottom("Ann", "ann-quest"), none + 32);
    EXPECT_EQ(QuestBoxBottom("Bob", "bob-quest"), none + 32) << "Bob took no quest of his own";
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

}  // namespace
