// The bot's view of what the server told it: whose units it has in sight.
#include <gtest/gtest.h>

#include "net/commands.h"
#include "net/messages.h"
#include "tools/bot/bot.h"

namespace {

MsgText PlayerNotice(int id, const char* name) {
    MsgText m(name);
    m.command = GM_ReportNewPlayer;
    m.value = static_cast<uint32_t>(id) | 2u << 24;
    return m;
}

// A change as the server composes one for another player's unit: hit
// points and maxima before the cell, so the cell and owner are found past them.
MsgUnitChange Change(uint16_t unit, int x, int y, int owner) {
    MsgUnitChange m;
    m.command = GM_ReportUnitChange;
    m.unitId = unit;
    m.Clear();
    m.AddWord(0, 40);
    m.AddWord(3, 40);
    m.AddWord(3, 0);
    m.AddByte(4, 0);
    m.AddByte(4, static_cast<uint8_t>(x));
    m.AddByte(4, static_cast<uint8_t>(y));
    if (owner >= 0) m.AddByte(6, static_cast<uint8_t>(owner));
    return m;
}

MsgObjectId Sight(uint16_t unit, bool shown) {
    MsgObjectId m;
    m.command = shown ? GM_ReportUnitShown : GM_ReportUnitHidden;
    m.objectId = unit;
    return m;
}

TEST(BotView, AnotherPlayersUnitIsInSightFromItsReportUntilItIsHidden) {
    bot::View view;
    for (const MsgText& m : {PlayerNotice(16, "Ann"), PlayerNotice(17, "Bob")}) bot::Apply(view, m);
    EXPECT_FALSE(bot::SeesPlayerUnit(view, "Bob"));

    // Reported in sight without a shown message, as a full report is.
    EXPECT_EQ(bot::Apply(view, Change(9, 12, 16, 17)), "unit 9 at 12,16");
    EXPECT_TRUE(bot::SeesPlayerUnit(view, "Bob"));
    EXPECT_FALSE(bot::SeesPlayerUnit(view, "Ann"));

    bot::Apply(view, Sight(9, false));
    EXPECT_FALSE(bot::SeesPlayerUnit(view, "Bob"));
    // Back in sight: a change without the owner keeps the one it had.
    bot::Apply(view, Change(9, 13, 16, -1));
    EXPECT_TRUE(bot::SeesPlayerUnit(view, "Bob"));
    EXPECT_EQ(view.units[9].x, 13);

    // Owner byte 1 is nobody's unit.
    bot::Apply(view, Change(9, 13, 16, 1));
    EXPECT_FALSE(bot::SeesPlayerUnit(view, "Bob"));
}

TEST(BotView, AScriptKeepsItsLineNumbersAndRefusesAnUnknownStep) {
    std::vector<bot::Step> steps;
    std::string error;
    ASSERT_TRUE(bot::ParseScript("# a comment\nupload hero.k2c\n\nexpect refused 11\n", steps, error)) << error;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].line, 2);
    EXPECT_EQ(steps[0].rest, "hero.k2c");
    EXPECT_FALSE(bot::ParseScript("hero\nfly 3 4\n", steps, error));
    EXPECT_EQ(error, "line 2: unknown step \"fly\"");
}

}  // namespace
