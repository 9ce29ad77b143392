// What a unit shows: its body frame by command and facing, the hero picture
// sets, the info text by knowledge level and the hints.
#include "tests/client/client_fixture.h"

#include "client/objects/client_item.h"
#include "client/objects/unit.h"
#include "client/objects/unit_info.h"
#include "net/commands.h"
#include "net/messages.h"
#include "resources/text_table.h"

using namespace client_test;

// Checks what a unit shows on the map and in its info panel. SetUp writes and loads a registry of
// four small kinds, so that the expected frames can be worked out by hand. The tests then fill in
// a unit's fields and ask for its body frame, sprite set, info rows or hint, with no ticks in
// between. The texts and material paths they load are globals and are emptied again after use.
class UnitViewTest : public ClientTest {
protected:
    // Kind 70: 8 facings, move 2 + 4 begin... (m = 6), attack 3, dying 2,
    // idle 0, dying kind 71 with bones 3; kind 72 the same with Flip; kind
    // 73 dies into itself and has no bones.
    void SetUp() override {
        ClientTest::SetUp();
        // Builds one registry row. With times of 1 and frames counting up, a sequence step equals
        // the frame it shows. Dying defaults to 71, so 71 dies into itself and 70 and 72 die into
        // 71.
        auto kind = [](int id, int flip, int bones = 3, int dying = 71) {
            return kit::RegJson{{"ID", Int(id)},           {"File", Int(0)},           {"MovePhases", Int(4)},
                                {"MoveBeginPhases", Int(2)}, {"AttackPhases", Int(3)}, {"DyingPhases", Int(2)},
                                {"BonePhases", Int(bones)}, {"Dying", Int(dying)},     {"Flip", Int(flip)},
                                {"MoveAnimTime", Ints({1, 1, 1, 1})}, {"MoveAnimFrame", Ints({0, 1, 2, 3})},
                                {"AttackAnimTime", Ints({1, 1, 1})},  {"AttackAnimFrame", Ints({0, 1, 2})}};
        };
        WriteRegistry(kUnitRegistryFile, {{"Global", {{"FileCount", Int(1)}, {"UnitCount", Int(4)}}},
                                          {"Files", {{"File0", Text("beast")}}},
                                          {"Unit0", kind(70, 0)},
                                          {"Unit1", kind(71, 0)},
                                          {"Unit2", kind(72, 1)},
                                          {"Unit3", kind(73, 0, 0, 73)}});
        Write("graphics\\units\\humans\\human.pal", std::vector<uint8_t>(54 + 1024 * 16, 0));
        LoadUnitRegistry();
    }
    void TearDown() override {
        g_mainText.Free();
        g_heroPictureText.Free();
        g_spellText.Free();
        g_unitNameText.Free();
        ClientTest::TearDown();
    }
    // The result of BodyFrame tells whether there is anything to draw, so false is turned into -1,
    // which no real frame uses.
    static int Frame(CUnit& u) {
        int f = -1;
        bool mirror = false;
        CUnitKind* from = nullptr;
        return u.BodyFrame(f, mirror, from) ? f : -1;
    }
    static bool Mirrored(CUnit& u) {
        int f = -1;
        bool mirror = false;
        CUnitKind* from = nullptr;
        u.BodyFrame(f, mirror, from);
        return mirror;
    }
};

// The sheet holds 16 still frames, then for 8 facings 6 walk, 3 attack, 2 dying and 3 bone frames,
// so the blocks start at 16, 64, 88 and 104. Facing 8 comes first: still facing 3 gives (3 - 8)
// mod 16 = 11, and walking at facing 12 uses block (12 - 8) / 2 = 2.
TEST_F(UnitViewTest, BodyFrameByCommandAndFacing) {
    // s = 16, R = 8, m = 6, A = 3, D = 2 (B = 3 in the dying kind).
    struct Case {
        const char* what;
        // A walk skips the 2 begin phases and repeats its 4 steps, so step 5 counts as 1: 16 + 2 *
        // 6 + 2 + 1 = 31. A dying step past the end holds the last frame: step 3 facing 0 gives 88
        // + 4 * 2 + 1 = 97.
        int picture, command, direction, frame, deathStage;
        // Death stage 1 shows the last dying frame, later stages bone frame stage - 2: stage 4 at
        // facing 10 gives 104 + 3 + 2 = 109. Stage 5 would need a fourth bone frame, so nothing is
        // drawn and -1 is expected.
        int expected;
        // With Flip there are 9 still frames instead of 16, and facing 4 borrows the picture of
        // facing 12, 9 + 2 * 6 + 2 = 23, drawn mirrored.
        bool mirror;
    } cases[] = {
        {"still, facing 8", 70, 0, 8, 0, 0, 0, false},
        {"still, facing 3", 70, 0, 3, 0, 0, 11, false},
        {"turning shows the still frame", 70, 5, 12, 0, 0, 4, false},
        {"walking down, sequence step 1", 70, 1, 8, 1, 0, 16 + 2 + 1, false},
        {"walking left wraps the sequence", 70, 1, 12, 5, 0, 16 + 2 * 6 + 2 + 1, false},
        {"attack right", 70, 3, 4, 2, 0, 16 + 8 * 6 + 6 * 3 + 2, false},
        {"cast uses the attack block", 70, 8, 0, 1, 0, 16 + 48 + 4 * 3 + 1, false},
        {"dying up", 70, 6, 0, 3, 0, 16 + 8 * 9 + 4 * 2 + 1, false},
        {"freshly dead shows the last dying frame", 70, 0, 8, 0, 1, 16 + 72 + 2 - 1, false},
        {"bones of age 2", 70, 0, 8, 0, 2, 16 + 8 * 11 + 0, false},
        {"bones of age 4", 70, 0, 10, 0, 4, 16 + 88 + 3 + 2, false},
        {"gone", 70, 0, 8, 0, 5, -1, false},
        {"without bones the body lies as it fell at age 2", 73, 0, 8, 0, 2, 16 + 72 + 2 - 1, false},
        {"and at age 4, facing 10", 73, 0, 10, 0, 4, 16 + 72 + 2 * 2 - 1, false},
        {"Flip: facing 4 from block 2 mirrored", 72, 1, 4, 0, 0, 9 + 2 * 6 + 2, true},
        {"Flip: facing 12 from block 2", 72, 1, 12, 0, 0, 9 + 2 * 6 + 2, false},
        {"Flip: still facing 4 mirrored", 72, 0, 4, 0, 0, 4, true},
        {"Flip: still facing 12", 72, 0, 12, 0, 0, 4, false},
    };
    for (const Case& c : cases) {
        CUnit u;
        u.picture = c.picture;
        u.animCommand = c.command;
        u.direction = c.direction;
        u.frame = c.frame;
        u.deathStage = static_cast<uint8_t>(c.deathStage);
        EXPECT_EQ(Frame(u), c.expected) << c.what;
        if (c.expected >= 0) {
            EXPECT_EQ(Mirrored(u), c.mirror) << c.what;
        }
    }
    // Timed effect 44 (stone) shows the still frame whatever the command.
    CUnit stone;
    stone.picture = 70;
    stone.animCommand = 1;
    stone.direction = 10;
    // The walk command alone would give a frame of 16 or more; the still frame for facing 10 is 10
    // - 8 = 2.
    stone.timedEffects = {44u << 16 | 5};
    EXPECT_EQ(Frame(stone), 2);
    // A picture without a registry row draws nothing.
    CUnit unknown;
    unknown.picture = 200;
    EXPECT_EQ(Frame(unknown), -1);
}

TEST_F(UnitViewTest, HeroPictureSetsByWeaponArmourAndDeath) {
    LoadLines(g_heroPictureText, 8, {{0, "unarmed"}, {2, "swordsman"}, {4, "bowman"}});
    g_materialPaths = {"heroes_l", "leather"};
    struct Case {
        const char* what;
        uint32_t flags;
        int weaponKind;  // 0 none
        bool offHand, armour, dying;
        const char* set;
        int picture;
    } cases[] = {
        {"unarmed fighter", kPicHero, 0, false, false, false, "unarmed", 1},
        {"sword and shield", kPicHero, 3, true, false, false, "swordsman_", 4},
        {"sword, dying", kPicHero, 3, true, false, true, "unarmed", 1},
        {"bow in armour", kPicHero, 5, false, true, false, "bowman", 14},
        {"caster without weapon", kPicHero | kPicCaster, 0, false, false, false, "mage", 23},
        {"caster dying", kPicHero | kPicCaster, 0, false, false, true, "mage_st", 24},
    };
    for (const Case& c : cases) {
        CUnit u;
        u.pictureFlags = c.flags;
        if (c.weaponKind) {
            u.equipment[0] = new CClientItem;
            u.equipment[0]->code = static_cast<uint16_t>(0x0100 | c.weaponKind);
        }
        if (c.offHand) u.equipment[1] = new CClientItem;
        if (c.armour) {
            u.equipment[7] = new CClientItem;
            u.equipment[7]->code = 0x1801;  // group 1
        }
        // SetSpriteSet looks at the current command, so this has to come before the call. A death
        // overrides the weapon: the fighter with the sword falls back to the unarmed set, and the
        // caster changes to mage_st.
        if (c.dying) u.command = kCmdDie;
        u.SetSpriteSet();
        EXPECT_EQ(u.spriteSetName, c.set) << c.what;
        EXPECT_EQ(u.picture, c.picture) << c.what;
        EXPECT_EQ(u.armourMaterial, c.armour ? 1 : -1) << c.what;
        // The pictures are not in the test's data: nothing to draw, no end.
        EXPECT_EQ(u.sprites, nullptr) << c.what;
    }
    // TearDown frees the text tables but not this global, so it is emptied here for the tests that
    // follow.
    g_materialPaths.clear();
}

TEST_F(UnitViewTest, InfoTextByKnowledge) {
    LoadLines(g_mainText, 200, {});
    LoadLines(g_unitNameText, 100, {{70, "Beast"}});
    CUnit* u = Add(new CUnit, 3);
    u->owner = enemy;
    u->picture = 70;
    u->unitType = 12;
    // For a creature 0x83 leaves 3 without its top bit and is scaled: 3 * 15 = 45 and (3 + 2) * 15
    // = 75. For a hero the same fields read 131 and 131 + 2 = 133.
    u->damageMin = 0x83;
    u->damageRange = 2;
    u->visionRange = 0x0180;
    u->statValue2 = 123;
    auto texts = [&] {
        std::vector<std::string> out;
        for (const InfoTextRow& r : CollectInfoText(*u, ClipRect{0, 0, 160, 240})) out.push_back(r.text);
        return out;
    };
    auto has = [&](const std::string& t) {
        const auto all = texts();
        return std::find(all.begin(), all.end(), t) != all.end();
    };
    view->creatureKnowledge[12] = 1;  // level 0: the titles only
    EXPECT_EQ(texts(), (std::vector<std::string>{"", "Beast"}));
    view->creatureKnowledge[12] = 9;  // level 4
    EXPECT_TRUE(has("T19"));
    EXPECT_TRUE(has("45-75"));
    EXPECT_TRUE(has("T24"));
    EXPECT_TRUE(has("1.5"));
    EXPECT_FALSE(has("T15"));
    EXPECT_FALSE(has("T28"));
    // Heroes' damage bytes are plain.
    u->pictureFlags = kPicHero;
    EXPECT_TRUE(has("131-133"));
    EXPECT_FALSE(has("12.3"));
    // The server's whole-map sight shows every row, and its end the rows of
    // the player's knowledge again.
    const auto showMap = [&](uint32_t on) {
        MsgParams m;
        m.command = GM_ReportShowMap;
        m.value1 = on;
        view->HandleServerMessage(m);
    };
    showMap(1);
    EXPECT_TRUE(has("12.3"));
    EXPECT_TRUE(has("T46"));
    EXPECT_TRUE(has("T15"));
    showMap(0);
    EXPECT_FALSE(has("12.3"));
    // An own unit shows every row; a caster without a weapon no damage row.
    u->owner = own;
    u->pictureFlags = kPicCaster;
    EXPECT_TRUE(has("T28"));
    EXPECT_FALSE(has("T23"));
    EXPECT_FALSE(has("T25"));
}

TEST_F(UnitViewTest, HintsAndTheSpellList) {
    LoadLines(g_mainText, 200, {{192, "Spells"}});
    LoadLines(g_spellText, 32, {});
    CUnit* u = Add(new CUnit, 3);
    u->owner = own;
    EXPECT_EQ(u->GetHintText(159, 50), nullptr);
    EXPECT_STREQ(u->GetHintText(10, 54), "T156");
    EXPECT_STREQ(u->GetHintText(100, 64), "T160");
    // Bit n stands for line n - 1 of the table, so bits 1 and 3 give T0 and T2. The # breaks go by
    // the spell's number, not by how many are listed: T2 opens a new line although T0 stands alone
    // on its own.
    u->spellBits = (1u << 1) | (1u << 3);
    EXPECT_STREQ(u->GetHintText(20, 176), "Spells#T0,#T2");
    u->spellBits = 0x7FE;  // spells 1..10: two names between the breaks
    EXPECT_STREQ(u->GetHintText(20, 176), "Spells#T0, T1,#T2, T3,#T4, T5,#T6, T7,#T8, T9");
    u->owner = enemy;
    u->spellBits = 0;
    // The unit's type was not set in this test, so entry 0 is the one that counts. With no spells
    // and no knowledge, the place that gave the list now gives null.
    view->creatureKnowledge[0] = 0;
    EXPECT_EQ(u->GetHintText(20, 176), nullptr);
}
