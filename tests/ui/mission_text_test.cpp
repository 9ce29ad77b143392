// Story texts: sections found by their whole name, and the paragraph tags
// with their conditions on the hero and the units present.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/ui/fake_client_state.h"
#include "ui/toolkit/mission_text.h"

namespace {

using ui_test::FakeClientState;

// The section readers are not handed the mission text, nor the tag parser the hero and the units:
// tests supply these through the global g_MissionText and through state, which lives as long as
// the test.
class MissionTextTest : public ::testing::Test {
protected:
    // g_MissionText outlives the fixture, so it is emptied here to keep one test's sections out of
    // the next.
    void TearDown() override { g_MissionText.Empty(); }
    FakeClientState state;
};

TEST_F(MissionTextTest, SectionsAreFoundByTheirWholeName) {
    // Longer names stand before the shorter ones they begin with, #tips12 before #tips1 and
    // #briefing1 before #briefing, so a reader that stops at the first matching prefix returns the
    // wrong text and fails.
    g_MissionText = CString(
        "#tips12\r\nTwelve\r\n#tips1\r\nOne\r\n#briefing1\r\nB1\r\n#briefing\r\nB\r\n"
        "#failure10\r\nF10\r\n#failure1\r\nF1\r\n#subobjective2\r\nS2\r\n#title3\r\nT3\r\n#town3\r\nW3\r\n"
        "#description4\r\nD4\r\n#briefing4\r\nB4\r\n#tips7\nunix\n#tips8");
    struct Case {
        const char* what;
        std::string (*read)();
        const char* want;
    };
    // The last two rows start from a filled string and expect an empty one: a reader has to clear
    // its output both when the section has no body and when it does not exist.
    const Case cases[] = {
        {"tips 1 not at tips 12", [] { std::string s; ReadTipsSection(1, s); return s; }, "One\r\n"},
        {"tips 12", [] { std::string s; ReadTipsSection(12, s); return s; }, "Twelve\r\n"},
        {"briefing not at briefing 1", [] { std::string s; ReadBriefingSection(s); return s; }, "B\r\n"},
        {"failure 1 not at failure 10", [] { std::string s; ReadFailureSection(1, s); return s; }, "F1\r\n"},
        {"sub-objective", [] { std::string s; ReadSubObjectiveSection(2, s); return s; }, "S2\r\n"},
        {"title", [] { std::string s; ReadTitleOrTownSection(1, 3, s); return s; }, "T3\r\n"},
        {"town", [] { std::string s; ReadTitleOrTownSection(0, 3, s); return s; }, "W3\r\n"},
        {"numbered briefing", [] { std::string s; ReadBriefingOrDescriptionSection(1, 4, s); return s; }, "B4\r\n"},
        {"description", [] { std::string s; ReadBriefingOrDescriptionSection(2, 4, s); return s; }, "D4\r\n"},
        {"line feeds alone", [] { std::string s; ReadTipsSection(7, s); return s; }, "unix\n"},
        {"name at the very end", [] { std::string s = "x"; ReadTipsSection(8, s); return s; }, ""},
        {"missing", [] { std::string s = "old"; ReadTipsSection(3, s); return s; }, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read(), c.want) << c.what;
}

// Parts 2, 3 and 4 have two tags each, and the conditions decide between them. The second tag of
// part 2 is in capitals to show that case does not matter.
constexpr const char kTalk[] =
    "<part=1 npc=00031 tune=00002 tips=00004>\r\nFirst.\r\n"
    "<part=10 npc=00007>\r\nTenth.\r\n"
    "<part=50>\r\nFifty.\r\n"
    "<part=2 npc=00031 iamfemale sound=\"Her Line\">\r\nShe.\r\n"
    "<PART=2 NPC=00031 IAMMALE sound=His_Line;>\r\nHe.\r\n"
    "<part=3 npcalive=00012 npcalive=00034 sound=nosemi>\r\nBoth.\r\n"
    "<part=3 npcdead=00012 tune=abc>\r\nNone.\r\n"
    "<part=4 iammage>\r\nMage.\r\n"
    "<part=4 iamfighter>\r\n\r\n"
    "<part=7>\r\nLast line\r\nand more.";

TEST_F(MissionTextTest, TagsChooseTheParagraphByPartHeroAndUnits) {
    struct Case {
        int part;
        int32_t hero;
        std::set<int32_t> units;
        bool found;
        int32_t speaker;
        const char* sound;
        int32_t tune, tips;
        const char* paragraph;
    };
    // With units {34} the first tag of part 3 fails because 12 is absent, and npcdead=00012 holds,
    // which gives "None."; with {12} both fail, since 34 is missing and 12 is present. An
    // unreadable tune gives -1, the same as no tune, and a sound with neither quotes nor a
    // semicolon gives an empty name.
    const Case cases[] = {
        {1, 0, {}, true, 31, "", 2, 4, "First."},
        {10, 0, {}, true, 7, "", -1, 0, "Tenth."},
        {5, 0, {}, false, 0, "", -1, 0, ""},  // part=50 is not part 5
        {2, kPictureFemale, {}, true, 31, "her line", -1, 0, "She."},
        {2, 0, {}, true, 31, "his_line", -1, 0, "He."},
        {3, 0, {12, 34}, true, 0, "", -1, 0, "Both."},
        {3, 0, {34}, true, 0, "", -1, 0, "None."},
        {3, 0, {12}, false, 0, "", -1, 0, ""},
        {4, kPictureMage, {}, true, 0, "", -1, 0, "Mage."},
        {4, kPictureFemale, {}, true, 0, "", -1, 0, ""},  // an empty paragraph
        {7, 0, {}, true, 0, "", -1, 0, "Last line\r\nand more."},
        {6, 0, {}, false, 0, "", -1, 0, ""},
    };
    for (const Case& c : cases) {
        state.heroFlags = c.hero;
        state.unitTypes = c.units;
        // A new parse state for each row, because tips would otherwise carry over from the row
        // before.
        TextMarkupState st;
        st.text = kTalk;
        TextMarkupResult r;
        ASSERT_EQ(ParseTextMarkup(st, c.part, r), c.found ? 1 : 0) << "part " << c.part;
        if (!c.found) continue;
        EXPECT_EQ(r.speaker, c.speaker) << c.part;
        EXPECT_EQ(r.sound, c.sound) << c.part;
        EXPECT_EQ(r.tune, c.tune) << c.part;
        EXPECT_EQ(st.tips, c.tips) << c.part;
        EXPECT_EQ(std::string(kTalk + r.start, kTalk + r.end), c.paragraph) << c.part;
    }
}

TEST_F(MissionTextTest, TipsStayFromAnEarlierPartAndBrokenTagsEndTheTalk) {
    TextMarkupState st;
    st.text = kTalk;
    TextMarkupResult r;
    ASSERT_EQ(ParseTextMarkup(st, 1, r), 1);
    // Neither tag of part 2 names tips, so the 4 from part 1 remains. Both carry a hero condition,
    // so heroCondition is 1 whichever is chosen.
    ASSERT_EQ(ParseTextMarkup(st, 2, r), 1);
    EXPECT_EQ(st.tips, 4);
    EXPECT_EQ(st.hasSpeaker, 1);
    EXPECT_EQ(st.heroCondition, 1);

    for (const char* broken : {"<part=1 npc=00005", "<part=1>", "text only", "<part=1 npc=>\r\nx", "<part=1 tips=>\r\n"}) {
        TextMarkupState b;
        b.text = broken;
        TextMarkupResult out;
        // Whether a broken tag counts as found is left open; the paragraph's range has to stay
        // inside the text either way.
        const int found = ParseTextMarkup(b, 1, out);
        if (found) {
            EXPECT_EQ(out.speaker, 0) << broken;  // unreadable numbers count as 0
        }
        EXPECT_LE(out.start, out.end);
        EXPECT_LE(out.end, std::string_view(broken).size());
    }
}

}  // namespace
