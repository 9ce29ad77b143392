// A network game as two people play it: kestra2 serving with its line
// console, and two kestra2 players on 127.0.0.1 who make their heroes,
// meet at the town's gate, hear the console, buy in the shop and sell
// back, and fight; one leaves and comes back with the hero she left.
#include <regex>

#include "tests/shell/network_process_fixture.h"

namespace {

using namespace network_test;

// The hero made before, the loader's first row under the new-hero row.
const std::string kKeptHero =
    "until screen CHeroLoaderScreen 30000\n"
    "wait 300\n"
    "click 320 112\n"
    "wait 200\n"
    "click 554 41\n" + kSendReturningHero;

class NetworkGameTest : public NetworkProcessTest {
protected:
    // Until the console lists the player in the game (not still joining).
    bool Listed(Process& server, const std::string& name) {
        for (int i = 0; i < 300; ++i) {
            server.Type("#players");
            std::this_thread::sleep_for(200ms);
            if (server.Out().find("Player " + name + "\n") != std::string::npos) return true;
            if (!server.Running()) return false;
        }
        return false;
    }
    // The player's details as the console shows them: "Column", "Row", "Value" (the money).
    int Detail(Process& server, const std::string& name, const std::string& field) {
        const size_t before = server.Out().size();
        server.Type("#select " + name);
        std::string out;
        for (int i = 0; i < 100 && out.find("Traffic: ") == std::string::npos; ++i) {
            std::this_thread::sleep_for(100ms);
            out = server.Out().substr(before);
        }
        std::smatch m;
        if (!std::regex_search(out, m, std::regex(field + ": (-?[0-9]+)"))) return -1;
        return std::stoi(m[1]);
    }
    // The server writes it in its data folder.
    std::string StatusFile() const { return test_support::ReadFileText(work_ + "/server/default.srv"); }
};

TEST_F(NetworkGameTest, TwoPlayersMeetHearTheConsoleTradeInTheShopFightAndOneComesBack) {
    ASSERT_TRUE(MakeGatheringMap("town", "[94, 118]"));  // the town's gate
    Process server;
    const uint16_t port = StartServer(server, {"Ann", "Bob"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    server.Type("#speed 8");

    // Ann comes first and stands on the gate; Bob is put next to her. She
    // hears the console, walks into the shop and out, and leaves the game.
    Process ann, bob;
    ASSERT_TRUE(StartClient(ann, "Ann", port,
                            NewHeroScript("Annika", false) +
                                "frame entered\n"
                                "until text 60000 player Bobbin\n"
                                "wait 1000\n"
                                "frame met\n"
                                "until text 30000 hello from the console\n"
                                "frame chat\n"
                                // The view scrolled to the shop, the hero sent next to it, then in.
                                "key right\nkey right\nkey right\nkey down\nkey down\n"
                                "key E\n"
                                "wait 300\n"
                                "click 334 316\n"
                                "wait 5000\n"
                                "move 340 300\n"
                                "wait 300\n"
                                "click 340 300\n"
                                "until flags 2 20000\n"
                                "wait 800\n"
                                // The tip closed; the first piece of the shelf shown bought,
                                // and sold back from the bag once the test saw the money.
                                "click 395 266\n"
                                "wait 300\n"
                                "frame shop-open\n"
                                "drag 41 71 72 343\n"
                                "wait 500\n"
                                "click 553 100\n"
                                "wait 1500\n"
                                "frame bought\n"
                                "until text 60000 sell it back\n"
                                "drag 72 435 72 343\n"
                                "wait 500\n"
                                "click 553 142\n"
                                "wait 1500\n"
                                "frame sold\n"
                                // A shelf chosen, and out by the Leave button.
                                "click 220 200\n"
                                "wait 500\n"
                                "frame shop\n"
                                "click 553 185\n"
                                "until flags 1 10000\n"
                                "wait 1500\n"
                                "frame left-shop\n"
                                // Back to the gate, where Bob stands.
                                "key E\n"
                                "wait 300\n"
                                "click 144 101\n"
                                "wait 5000\n"
                                "frame gate\n"
                                "wait 2000\n"
                                "quit\n",
                            {"--seconds", "300"}));
    ASSERT_TRUE(Listed(server, "Annika")) << server.Out() << ann.Err();
    const int money = Detail(server, "Annika", "Value");
    ASSERT_GT(money, 0) << server.Out();
    ASSERT_TRUE(Shown(ann, "Ann", "entered")) << ann.Err();
    ASSERT_TRUE(StartClient(bob, "Bob", port,
                            NewHeroScript("Bobbin", false) +
                                "frame entered\n"
                                "until text 60000 hello from the console\n"
                                "frame chat\n"
                                "until text 200000 nothing shows this\n",
                            {"--seconds", "400"}));
    ASSERT_TRUE(Listed(server, "Bobbin")) << server.Out() << bob.Err();
    ASSERT_TRUE(Shown(bob, "Bob", "entered")) << bob.Err();
    EXPECT_EQ(StatusFile(), "Demo: Four Crossings\n2\n");
    server.Type("hello from the console");
    EXPECT_TRUE(server.OutHas("hello from the console")) << server.Out();

    // The piece she bought is paid for; sold back, it brings half its price.
    ASSERT_TRUE(Shown(ann, "Ann", "bought")) << ann.Err();
    const int afterBuying = Detail(server, "Annika", "Value");
    EXPECT_GT(afterBuying, 0) << server.Out();
    EXPECT_LT(afterBuying, money) << server.Out();
    server.Type("sell it back");
    ASSERT_TRUE(Shown(ann, "Ann", "sold")) << ann.Err();
    EXPECT_EQ(Detail(server, "Annika", "Value"), afterBuying + (money - afterBuying + 1) / 2) << server.Out();

    // Where the two stand once she is out of the shop.
    ASSERT_TRUE(Shown(ann, "Ann", "gate")) << ann.Err();
    const int annX = Detail(server, "Annika", "Column"), annY = Detail(server, "Annika", "Row");
    const int bobX = Detail(server, "Bobbin", "Column"), bobY = Detail(server, "Bobbin", "Row");
    EXPECT_EQ(ann.Wait(60s), 0) << ann.Err() << server.Out();
    EXPECT_TRUE(server.OutHas("Player Annika left")) << server.Out();

    // She comes back with the hero she left, where she left it, and attacks
    // Bob's: her view, centred on her hero, is scrolled to centre his.
    ASSERT_TRUE(annX > 0 && annY > 0 && bobX > 0 && bobY > 0) << server.Out();
    std::string scroll;
    for (int i = annX; i < bobX; ++i) scroll += "key right\n";
    for (int i = bobX; i < annX; ++i) scroll += "key left\n";
    for (int i = annY; i < bobY; ++i) scroll += "key down\n";
    for (int i = bobY; i < annY; ++i) scroll += "key up\n";
    // Bob stands on the centre tile, his figure at about 240,160; the order
    // is given again a little above and below where a click fell short of him.
    std::string attack;
    for (const char* y : {"160", "150", "170", "160"})
        attack += std::string("key A\nmove 240 ") + y + "\nwait 300\nclick 240 " + y + "\nwait 3000\nframe fight\n";
    Process back;
    ASSERT_TRUE(StartClient(back, "Ann", port,
                            kKeptHero + scroll +
                                "wait 300\n"
                                "frame back\n"
                                "key E\n"
                                "wait 300\n" + attack +
                                "wait 30000\n"
                                "frame after\n"
                                "quit\n",
                            {"--seconds", "300"}));
    EXPECT_TRUE(server.OutHas("Player Annika returns to game.", 60s)) << server.Out() << back.Err();
    EXPECT_TRUE(server.OutHas("pkilled by", 60s)) << server.Out() << back.Err();
    EXPECT_EQ(back.Wait(90s), 0) << back.Err();
    server.Type("#exit");
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
    EXPECT_EQ(bob.Wait(30s), 1) << bob.Err();
}

}  // namespace
