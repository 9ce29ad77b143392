// The campaign's own data in the demo tree the built kdata makes: the map of
// the first location under the name the game asks for, and the mission,
// town and network-mission texts with every section their readers ask for.
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "platform/fs.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/text_table.h"
#include "tests/support/run_kdata.h"
#include "ui/toolkit/mission_text.h"
#include "worldmap/map_file.h"

namespace {

class CampaignData : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tree_ = std::make_unique<test_support::DemoTree>("kestra-campaign-data"); }
    static void TearDownTestSuite() { tree_.reset(); }
    void SetUp() override {
        ASSERT_EQ(tree_->error, "");
        g_resourceManager.Reset();
        AddSearchDirectory((tree_->dir + "/data").c_str());
        for (const char* archive : {"main", "scenario"}) MountArchive(archive);
    }
    void TearDown() override {
        g_MissionText = CString();
        g_resourceManager.Reset();
    }
    static std::string Section(const char* name) { return FindSection(g_MissionText.str(), name); }
    // A message of the map's script opens the text window of "#event<n>";
    // without it the players read "Nothing to say".
    static void ExpectEveryScriptMessageHasItsText(const MapFile& map) {
        constexpr int32_t kMessage = 2;
        int messages = 0;
        for (const MapScriptRecord& instant : map.instants) {
            if (instant.type != kMessage) continue;
            ++messages;
            const std::string key = "#event" + std::to_string(instant.args[0]);
            EXPECT_FALSE(Section(key.c_str()).empty()) << key;
        }
        EXPECT_GT(messages, 0) << "the map's script sends no message";
    }

    static inline std::unique_ptr<test_support::DemoTree> tree_;
};

TEST_F(CampaignData, EachFirstMissionHasItsMapAndEveryTextItsScreenReads) {
    std::string text;
    // A new campaign starts at location 10, the vorun town offers 20; location
    // n is played on "n.alm".
    for (const std::string id : {"10", "20"}) {
        SCOPED_TRACE(id);
        MapFile map(("Scenario\\" + id + ".alm").c_str());
        ASSERT_TRUE(map.HasLoaded()) << map.GetError();
        EXPECT_EQ(map.playerSlots, 1);

        LoadTextFile(("main\\text\\mission" + id + ".txt").c_str(), g_MissionText);
        ReadBriefingSection(text);
        EXPECT_FALSE(text.empty());
        ReadFailureSection(2, text);
        EXPECT_FALSE(text.empty());
        // Two sub-objectives: the list ends at the first missing one.
        for (int n = 0; n < 3; ++n) {
            ReadSubObjectiveSection(n, text);
            EXPECT_EQ(text.empty(), n == 2) << n;
        }
        for (int n : {1, 2}) {
            ReadTipsSection(n, text);
            EXPECT_FALSE(text.empty()) << n;
        }
        ExpectEveryScriptMessageHasItsText(map);
    }

    LoadTextFile("main\\text\\town.txt", g_MissionText);
    for (int n = 1; n <= 12; ++n) {
        ReadTipsSection(n, text);
        EXPECT_FALSE(text.empty()) << "town tips " << n;
    }
    LoadTextFile("main\\text\\quest.txt", g_MissionText);
    ReadBriefingSection(text);
    EXPECT_FALSE(text.empty());
    // The inn's and the shop's tips of a network game, and what the inn's
    // second button tells of each quest kind and each reward.
    for (int n : {2, 3, 4}) {
        ReadTipsSection(n, text);
        EXPECT_FALSE(text.empty()) << "network tips " << n;
    }
    for (int kind = 1; kind <= 13; ++kind) {
        if (kind == 7) continue;
        EXPECT_FALSE(Section(("#quest" + std::to_string(kind)).c_str()).empty()) << "quest kind " << kind;
    }
    for (const char* key : {"#treasuremoney", "#treasurexp", "#treasureally", "#treasureenchant", "#treasureitem"})
        EXPECT_FALSE(Section(key).empty()) << key;
    // A network game reads its messages from this one text, whatever the map.
    for (const char* name : {"demo_small", "demo_large"}) {
        SCOPED_TRACE(name);
        MapFile map((std::string("Scenario\\") + name + ".alm").c_str());
        ASSERT_TRUE(map.HasLoaded()) << map.GetError();
        ExpectEveryScriptMessageHasItsText(map);
    }
}

// The briefing opens only when asked: a time limit its objectives give is
// told in the talk that opens the mission as well, or a player loses to a
// clock he was never shown.
TEST_F(CampaignData, AMissionsTimeLimitIsToldInItsOpeningTalk) {
    for (const std::string id : {"10", "20"}) {
        SCOPED_TRACE(id);
        MapFile map(("Scenario\\" + id + ".alm").c_str());
        ASSERT_TRUE(map.HasLoaded()) << map.GetError();
        LoadTextFile(("main\\text\\mission" + id + ".txt").c_str(), g_MissionText);
        std::string limit, text;
        for (int n = 0; n < 2; ++n) {
            ReadSubObjectiveSection(n, text);
            for (const char* unit : {"minute", "second"})
                if (const size_t at = text.find(unit); at != std::string::npos && limit.empty()) {
                    const size_t from = text.rfind(' ', at - 2);
                    limit = text.substr(from == std::string::npos ? 0 : from + 1, at + std::string(unit).size() - from - 1);
                }
        }
        if (limit.empty()) continue;
        const MapScriptRecord* opening = nullptr;
        for (const MapScriptRecord& instant : map.instants)
            if (instant.type == 2 && !opening) opening = &instant;
        ASSERT_NE(opening, nullptr);
        const std::string key = "#event" + std::to_string(opening->args[0]);
        EXPECT_NE(Section(key.c_str()).find(limit), std::string::npos) << key << " does not tell \"" << limit << "\": "
                                                                       << Section(key.c_str());
    }
}

}  // namespace
