// The demo's numbered text lines, as the built kdata writes them, against
// what the program shows each of them for: a line that speaks of another
// thing (a refusal named by another cause, a hint over the wrong box, a
// scroll casting another spell) is shown where nothing checks it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/text_table.h"
#include "tests/support/run_kdata.h"
#include "tools/kit/reg_json.h"

namespace {

// Holds the text tables of a built demo data tree to their meaning in three ways. The hand-written
// rows of kUses name a table, a line and some words, and the line's text must contain at least one
// of them. The other tests read source tables or the unit registry from the source tree and
// compare them with the built lines by index. The fixture builds the tree once for the whole suite
// and mounts it anew for each test, and Lines reads a table through the program's own CTextTable.
// Both sides of a text comparison are in lower case, so capitals never decide a result.
std::string Lower(std::string s) {
    // The step through unsigned char is needed because std::tolower is undefined for negative
    // values other than EOF, and a plain char above 127 can be negative. The text is lowered byte
    // by byte, in place on the by-value copy.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The use of one line and words of which its text must hold one ('|' parts).
struct LineUse {
    // A short key that FileOf turns into a table path, not a path itself.
    const char* file;
    // Counted from 0, as an index into the vector that Lines returns.
    int line;
    // Goes only into the failure trace and is never compared, so it can be worded freely.
    const char* use;
    // Write these in lower case: the table's text is lowered before the search, these words are
    // not. They match as plain substrings, so "hit" is also found inside "white", the space in "no
    // " counts, and "%d%%" is looked for character by character. An empty string asks only that
    // the line has some text.
    const char* words;
};

// main.txt: "m", patch.txt: "p", stats.txt: "s"; the others by their names.
const LineUse kUses[] = {
    {"m", 0, "command button: attack", "attack"},
    {"m", 1, "command button: move", "move"},
    {"m", 7, "command button: retreat", "retreat"},
    {"m", 8, "book button, bar closed", "open|show"},
    {"m", 9, "book button, bar open", "close|hide"},
    {"m", 10, "backpack button, bar closed", "open|show"},
    {"m", 11, "backpack button, bar open", "close|hide"},
    {"m", 14, "the diskette: save the hero", "save"},
    {"m", 15, "attribute row of the unit's body", "strength"},
    {"m", 19, "hit points label", "health|hit"},
    {"m", 23, "damage label", "dmg|damage"},
    {"m", 24, "absorption label", "absorb|absorpt"},
    {"m", 25, "attack rating label", "attack"},
    {"m", 26, "defence label", "defence"},
    {"m", 35, "hero's level label", "level"},
    {"m", 46, "experience label and reward", "experience"},
    {"m", 47, "no unit selected, first half", "nobody|no "},
    {"m", 51, "inventory bar without a hero", "hero"},
    {"m", 54, "backpack scrolled left", "left"},
    {"m", 55, "backpack scrolled right", "right"},
    {"m", 56, "shelf arrow up", "up"},
    {"m", 57, "shelf arrow down", "down"},
    {"m", 58, "empty backpack place", "empty"},
    {"m", 59, "counter place", "counter"},
    {"m", 60, "the keeper's shelf", "shelf"},
    {"m", 61, "the keeper", "shopkeeper|keeper"},
    {"m", 70, "shop menu: buy", "buy"},
    {"m", 71, "shop menu: sell", "sell"},
    {"m", 72, "shop menu: undo", "undo"},
    {"m", 73, "shop menu: leave", "leave"},
    {"m", 74, "money in the bag", "money"},
    {"m", 85, "item picked up", "got"},
    {"m", 88, "money paid", "paid"},
    {"m", 89, "gold, also the loader's money caption", "gold"},
    {"m", 90, "a scroll or book casts", "cast"},
    {"m", 92, "an item holds a spell", "spell"},
    {"m", 94, "Ctrl+W: no fleeing", "fight on"},
    {"m", 96, "Ctrl+W: flee at the first wound", "first wound"},
    {"m", 97, "Ctrl+F: no formation", "no formation"},
    {"m", 100, "Ctrl+H off", "selection"},
    {"m", 101, "Ctrl+H on", "every"},
    {"m", 102, "Ctrl+L off", "hidden"},
    {"m", 103, "Ctrl+L on", "shown"},
    {"m", 104, "Ctrl+N off", "hidden"},
    {"m", 105, "Ctrl+N on", "shown"},
    {"m", 106, "Ctrl+O off", "off"},
    {"m", 107, "Ctrl+O on", "on"},
    {"m", 108, "slowest speed", "slowest"},
    {"m", 112, "normal speed", "normal"},
    {"m", 116, "fastest speed", "fastest"},
    {"m", 117, "spell's mana cost", "mana"},
    {"m", 118, "spell's damage", "damage"},
    {"m", 119, "the pause box", "paused"},
    {"m", 120, "the loader's new hero row", "new hero"},
    {"m", 121, "previous hero arrow", "previous"},
    {"m", 122, "next hero arrow", "next"},
    // The level the bar shows is how far the spell reaches.
    {"m", 123, "spell's reach", "range|reach"},
    {"m", 124, "spell's duration", "duration"},
    {"m", 127, "text window's close button", "close"},
    {"m", 128, "text window's tips box", "tips"},
    {"m", 130, "fighter's skill grows (blades)", "blade"},
    {"m", 135, "caster's skill grows (fire)", "fire"},
    {"m", 140, "the won popup", "victory|won|complete"},
    {"m", 141, "the lost mission's heading", "fail|lost"},
    {"m", 142, "alliance made", "allied"},
    {"m", 148, "war declared", "war"},
    {"m", 150, "the window title", "kestra"},
    {"m", 151, "Esc: back to the main menu?", "menu"},
    {"m", 152, "the network kind failed", "network"},
    {"m", 154, "the connection failed", "connection"},
    {"m", 155, "hint over strength", "strength"},
    {"m", 158, "hint over the fourth attribute", "body"},
    {"m", 159, "hint over hit points", "hit points"},
    {"m", 160, "hint over mana", "mana"},
    {"m", 161, "hint over the damage row", "damage"},
    {"m", 162, "hint over the attack row", "attack|hit"},
    {"m", 163, "hint over the absorption row", "absorb|absorpt"},
    {"m", 164, "hint over the defence row", "defence"},
    {"m", 165, "hint over the hero's level row", "level"},
    {"m", 166, "hint over the sight row", "sight|see"},
    {"m", 167, "hint over the speed row", "speed|fast"},
    {"m", 168, "hint over a hero's skills", "skill"},
    {"m", 169, "hint over the protection column", "protection"},
    {"m", 170, "hint over the hero's experience row", "experience"},
    {"m", 171, "hint over the blade skill", "blade"},
    {"m", 175, "hint over the bow skill", "bow"},
    {"m", 176, "hint over fire skill or fire protection", "fire"},
    {"m", 180, "hint over astral skill or protection", "astral"},
    {"m", 181, "continue where you left?", "continue"},
    {"m", 182, "spell adds speed", "speed|haste"},
    {"m", 183, "spell adds protection", "protection"},
    {"m", 184, "spell changes light", "light"},
    {"m", 185, "spell blesses", "bless"},
    {"m", 186, "prismatic rays", "ray"},
    {"m", 187, "spell curses", "curse"},
    {"m", 188, "hint over a creature's skills", "skill"},
    {"m", 189, "an item of its own effects", "enchant"},
    {"m", 190, "label of a creature knowing spells", "spell"},
    {"m", 192, "the join failed", "could not|failed"},
    {"m", 193, "refusal 1: no free place or a bad name", "name|place"},
    {"m", 194, "refusal 2: a banned name or address", "not allowed|banned"},
    {"m", 195, "refusal 3: the name is taken", "already"},
    {"m", 196, "4100: the server's map does not load", "map"},
    {"m", 197, "4101: no map from the server in time", "map"},
    {"m", 199, "4103: no player in the join answer", "player"},
    {"m", 200, "4104: the hero not placed in time", "hero"},
    {"m", 201, "4105: no join answer in 15 seconds", "answer"},
    {"m", 204, "a player joined", "player"},
    {"m", 205, "a player joined, second half", "joined"},
    {"m", 207, "a player is back, second half", "back"},
    {"m", 208, "welcome back", "welcome"},
    {"m", 210, "the hero goes to the server", "server"},
    {"m", 217, "spell shields", "shield"},
    {"m", 218, "Ctrl+U: cast seldom", "seldom"},
    {"m", 219, "Ctrl+U: cast often", "often"},
    {"m", 220, "Ctrl+U: cast whenever", "whenever|always"},
    {"m", 232, "inn talk: leave", "leave"},
    {"m", 233, "town hint: the shop", "shop"},
    {"m", 235, "town hint: the menu", "menu"},
    {"m", 236, "town hint: the tavern", "tavern|inn"},
    {"m", 237, "town hint: the gate", "gate"},
    {"m", 238, "character creation: accept", "accept"},
    {"m", 239, "character creation: reset", "reset"},
    {"m", 242, "inn talk: ask", "ask"},
    {"m", 244, "loader: kills", "kill"},
    {"m", 245, "loader: heroes slain", "hero"},
    {"m", 246, "loader: deaths", "death"},
    {"m", 247, "pre-create hint: level 0", "easy"},
    {"m", 249, "pre-create hint: level 2", "hard"},
    {"m", 250, "pre-create hint: hero 1", "male fighter"},
    {"m", 251, "pre-create hint: hero 4", "male mage"},
    {"m", 252, "pre-create hint: hero 2", "female fighter"},
    {"m", 253, "pre-create hint: hero 3", "female mage"},
    {"m", 254, "pre-create hint: accept", "accept"},
    {"m", 255, "pre-create hint: cancel", "cancel"},
    {"m", 256, "pre-create hint: the name field", "name"},
    {"m", 257, "a taken quest's figure", "taken"},
    {"m", 258, "inn talk: take quest", "take"},
    {"m", 259, "inn talk: return quest", "return"},
    {"m", 260, "character creation: back", "back"},
    {"m", 272, "the hall of fame's last default entry", "nobody|no one"},
    {"m", 273, "character creation: the free points box", "point"},
    {"m", 274, "druid shop: armour shelf", "armour"},
    {"m", 277, "druid shop: the fourth shelf", "goods|weapon"},
    {"m", 278, "vorun shop: armour shelf", "armour"},
    {"m", 281, "vorun shop: weapons shelf", "weapon"},
    {"m", 282, "defeat: the hero fell", "fallen|dead|died"},
    {"m", 283, "defeat: the time ran out", "time"},
    // The quests' tasks by kind, as the server's quests are won.
    {"m", 285, "quest kind 1: kill a unit", "kill"},
    {"m", 286, "quest kind 2: kill creatures", "slay|kill"},
    {"m", 287, "quest kind 3: destroy a band", "destroy"},
    {"m", 288, "quest kind 4: escort a unit to an inn", "escort"},
    {"m", 289, "quest kind 5: deliver an item to an inn", "carry|deliver"},
    {"m", 290, "quest kind 6: reach an inn in time", "reach"},
    {"m", 292, "quest kind 8: bring raised dead", "raised"},
    {"m", 293, "quest kind 9: bring raised dead", "raised"},
    {"m", 294, "quest kind 10: bring raised dead", "raised"},
    {"m", 295, "quest kind 11: kill a unit before it reaches the inn", "kill"},
    {"m", 296, "quest kind 12: destroy a band before it reaches the inn", "destroy"},
    {"m", 297, "quest kind 13: wipe out a side", "wipe out"},
    {"m", 317, "region: north-west", "north-west"},
    {"m", 329, "region: the middle", "middle"},
    {"m", 341, "region: south-east", "south-east"},
    {"m", 342, "quest list title", "quest"},
    {"m", 343, "no quests", "no quests"},
    {"m", 344, "the chosen quest", "chosen"},
    {"m", 351, "network inn: choose the quest", "quest"},
    {"m", 356, "network inn: choose the reward", "reward"},
    {"m", 358, "an ally reward", "ally"},
    {"m", 359, "vorun town hint: a girl", "girl"},
    {"m", 361, "vorun town hint: the guard", "guard"},
    {"m", 362, "vorun town hint: the dervish", "dervish"},
    {"m", 363, "receiving a file", "receiv"},
    {"m", 364, "file transfer percentage", "%d%%"},
    {"m", 365, "pre-create label: name", "name"},
    {"m", 366, "pre-create label: clan", "clan"},
    {"m", 367, "Ctrl+K off", "hidden"},
    {"m", 368, "Ctrl+K on", "shown"},
    {"m", 369, "the map file not written", "%s"},
    {"m", 370, "the map file not renamed", "%s"},

    {"p", 0, "no answer in 15 seconds", "answer"},
    {"p", 1, "the server ended the session", "closed|ended"},
    {"p", 2, "the host cannot listen", "start|listen"},
    {"p", 3, "the client cannot connect", "connect"},
    {"p", 11, "refusal 11: a hero made elsewhere", "made|hero"},
    {"p", 12, "refusal 12: another hero of the account plays", "one hero|account"},
    {"p", 14, "refusal 14: experience outside the map's range", "experience"},
    {"p", 50, "delete a save?, first half", "delete"},
    {"p", 55, "the quick save's title", "quick save"},
    {"p", 56, "console: heroes kept on the server", "kept"},
    {"p", 57, "console title", "server"},
    {"p", 61, "network counters' unit", "bytes"},
    {"p", 66, "console state line", "%d"},
    {"p", 67, "console player details", "%s"},
    {"p", 68, "the own hero fell in a network game", "fallen"},
    {"p", 69, "how he rises again: Space", "space"},
    {"p", 71, "vision shared", "now shares"},
    {"p", 73, "vision no longer shared", "no longer"},
    {"p", 74, "network counters' title", "network"},
    {"p", 75, "last counter", "last"},
    {"p", 76, "average counter", "average"},
    {"p", 77, "maximum counter", "maximum"},
    {"p", 79, "removed by the server", "removed"},
    {"p", 81, "a fighter lost", "lost"},
    {"p", 83, "shouting too often", "shout"},
    {"p", 85, "Ctrl+C: plain colours", "plain"},
    {"p", 86, "Ctrl+C: colours by kind", "kind"},

    {"s", 2, "item: body", "strength"},
    {"s", 3, "item: mind", "intellect"},
    {"s", 4, "item: reaction", "dexterity"},
    {"s", 6, "item: health", "heal"},
    {"s", 7, "item: hit points", "hit points"},
    {"s", 8, "item: hit point regeneration", "hit point regeneration"},
    {"s", 9, "item: mana", "mana"},
    {"s", 11, "item: mana regeneration", "mana regeneration"},
    {"s", 12, "item: to hit", "hit"},
    {"s", 13, "item: damage", "damage"},
    {"s", 15, "item: defence", "defence"},
    {"s", 16, "item: absorption", "absorption"},
    {"s", 17, "item: speed", "speed"},
    {"s", 19, "item: sight", "sight|scan"},
    {"s", 21, "item: fire protection", "fire protection"},
    {"s", 25, "item: astral protection", "astral protection"},
    {"s", 27, "item: blade skill", "blade"},
    {"s", 31, "item: shooting skill", "shooting|bow"},
    {"s", 33, "item: fire skill", "fire skill"},
    {"s", 37, "item: astral skill", "astral skill"},
    {"s", 44, "item: fire damage", "fire damage"},
    {"s", 48, "item: astral damage", "astral damage"},

    {"dialogs", 0, "OK button", "ok"},
    {"dialogs", 1, "Cancel button", "cancel"},
    {"dialogs", 35, "the prompt's load button", "load"},
    {"dialogs", 44, "the prompt's leave button", "leave"},
    {"dialogs", 46, "amount popup: OK's hint", "money"},
    {"dialogs", 48, "amount popup: the question", "how much"},
    {"dialogs", 68, "briefing heading", "briefing"},
    {"dialogs", 79, "player list heading", "diplomacy|players"},
    {"dialogs", 153, "video list heading", "video"},
    {"npcnames", 20, "the default hero name", ""},
};

// A key that matches none of the comparisons falls through to npcnames.txt, which is how
// "npcnames" itself is resolved. A new table therefore needs its own branch here, or its rows
// would be checked against the names. The results are string literals, so the pointers stay valid
// for the whole run.
const char* FileOf(const std::string& key) {
    if (key == "m") return "main\\text\\main.txt";
    if (key == "p") return "patch\\patch.txt";
    if (key == "s") return "main\\text\\stats.txt";
    if (key == "dialogs") return "main\\text\\dialogs.txt";
    if (key == "spell") return "main\\text\\spell.txt";
    if (key == "unitname") return "main\\text\\unitname.txt";
    return "main\\text\\npcnames.txt";
}

// The tree is shared by the whole suite while the global resource manager is set up and reset
// around each test. A test can thus load tables freely without leaving a mounted directory to the
// next one.
class DemoTextLines : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. It cannot use ASSERT to stop the tests from
    // here with the same effect, so the build's outcome stays in tree_->error for SetUp to look
    // at.
    static void SetUpTestSuite() { tree_ = std::make_unique<test_support::DemoTree>("kestra-demo-text-lines"); }
    // Destroys the tree after the suite's last test instead of leaving it to the end of the
    // program, when static objects go.
    static void TearDownTestSuite() { tree_.reset(); }

    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test's body, so a tree that did not
        // build is reported with its error text and not as a string of missing lines. TearDown
        // still runs.
        ASSERT_EQ(tree_->error, "");
        // The manager is global to the test program, so it is reset before this suite's directory
        // is added; the other order would put the reset after the mount.
        g_resourceManager.Reset();
        AddSearchDirectory((tree_->dir + "/data/tree").c_str());
    }
    void TearDown() override { g_resourceManager.Reset(); }

    // Every line of one built table, lower case.
    std::vector<std::string> Lines(const char* file) {
        // A new table is loaded on each call and nothing is cached, so a caller that needs several
        // lines of one file should keep the returned vector.
        CTextTable table;
        table.Load(file);
        std::vector<std::string> out;
        // Lines are pushed in table order and empty ones are kept, so out[i] is line i of the
        // table. Dropping the empty ones would shift every later index and set the tests against
        // the wrong lines.
        for (int i = 0; i < table.GetLineCount(); ++i) out.push_back(Lower(table.GetLine(i)));
        // Can be freed here because Lower returned strings of their own; nothing in out points
        // into the table.
        table.Free();
        return out;
    }

    // Static because the suite-level set-up and tear-down are static functions with no test
    // object. The inline keyword lets the member be defined inside the class.
    static inline std::unique_ptr<test_support::DemoTree> tree_;
};

TEST_F(DemoTextLines, EachLineTheProgramShowsSpeaksOfWhatItIsShownFor) {
    for (const LineUse& u : kUses) {
        // Read again for every row, so rows need not be grouped by file.
        const std::vector<std::string> lines = Lines(FileOf(u.file));
        // Added to every failure up to the end of this round of the loop, so the checks below need
        // not name the file and line themselves.
        SCOPED_TRACE(testing::Message() << FileOf(u.file) << " line " << u.line << " (" << u.use << ")");
        // Must come before the indexing below. Being fatal, it ends the whole test at the first
        // row whose line does not exist, while the EXPECTs let the later rows still be checked.
        ASSERT_LT(u.line, int(lines.size()));
        const std::string& text = lines[size_t(u.line)];
        // Needed apart from the word search, since a row with no words counts as found whatever
        // the text is.
        EXPECT_FALSE(text.empty());
        // True from the start when the row gives no words, as for the default hero name, which may
        // be any name.
        bool found = !*u.words;
        std::stringstream words(u.words);
        // Splits the words at '|' and accepts the first that occurs. With "close|hide" and the
        // text "hide the book", "close" is not found, "hide" is, and found becomes true; once true
        // it stays so and later words are not searched for.
        for (std::string w; std::getline(words, w, '|');) found = found || text.find(w) != std::string::npos;
        EXPECT_TRUE(found) << "\"" << text << "\" holds none of " << u.words;
    }
}

// A scroll or a book names its spell by line id - 1 of spell.txt; the ids
// are the rows of the spells table.
TEST_F(DemoTextLines, SpellLinesNameTheSpellsOfTheirRows) {
    // The source table is looked for under the current directory when the variable is not set. The
    // null check matters because a std::string cannot be made from a null pointer.
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/data/tables/Spells.txt");
    ASSERT_TRUE(in) << "data/tables/Spells.txt";
    std::vector<std::string> names;
    std::string row;
    std::getline(in, row);  // the column names
    while (std::getline(in, row)) {
        // The name is the first cell. In a row without a tab, find gives npos and substr takes the
        // whole row.
        std::string name = row.substr(0, row.find('\t'));
        // getline leaves the '\r' of a Windows line end in place. It reaches the name only when
        // the row has a single cell; otherwise it sits in the last one.
        if (!name.empty() && name.back() == '\r') name.pop_back();
        // Rows without a name are not counted, so a blank line in the table does not move the ids
        // of the spells after it.
        if (name.empty()) continue;
        // The table joins words with underscores where the text has spaces: a cell "Some_Spell" is
        // compared as "some spell".
        std::replace(name.begin(), name.end(), '_', ' ');
        names.push_back(Lower(name));
    }
    const std::vector<std::string> lines = Lines("main\\text\\spell.txt");
    // A lower limit on the rows read, so that a cut or empty table cannot pass by leaving the loop
    // below little to compare.
    ASSERT_GE(names.size(), 29u);
    // Keeps the indexing below within bounds. The text may have more lines than there are spells;
    // the extra ones are not compared.
    ASSERT_GE(lines.size(), names.size());
    // Here j is the spell's id, counted from 1: id 1 is lines[0] and names[0]. The match is exact,
    // not a substring search.
    for (size_t j = 1; j <= names.size(); ++j)
        EXPECT_EQ(lines[j - 1], names[j - 1]) << "spell " << j;
}

// A creature or a machine is named by line "its kind" of unitname.txt (the
// info window, the inn's quests, the quest list): every kind of the units
// table has its line.
TEST_F(DemoTextLines, UnitNamesNameEveryKindOfTheUnitsTable) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/data/tables/Units.txt");
    ASSERT_TRUE(in) << "data/tables/Units.txt";
    std::string row;
    std::getline(in, row);
    std::vector<std::string> columns;
    std::stringstream head(row);
    for (std::string c; std::getline(head, c, '\t');) columns.push_back(c);
    // The column is found by its heading, so others may be added or moved. When it is missing,
    // find returns end() and the index equals columns.size(), which the next check catches.
    const size_t kind = size_t(std::find(columns.begin(), columns.end(), "Kind") - columns.begin());
    ASSERT_LT(kind, columns.size()) << "no Kind column";
    const std::vector<std::string> lines = Lines(FileOf("unitname"));
    while (std::getline(in, row)) {
        std::vector<std::string> cells;
        std::stringstream cellsIn(row);
        // A row that ends early gives fewer cells than the heading has, since getline yields no
        // cell for an empty end of the row. The size test below must therefore come before
        // cells[kind] is read.
        for (std::string c; std::getline(cellsIn, c, '\t');) cells.push_back(c);
        if (cells.size() <= kind || cells[kind].empty()) continue;
        // stoi throws when the cell does not begin with a number, which googletest reports as a
        // failure of this test.
        const int k = std::stoi(cells[kind]);
        // The range is tested first, so a kind past the last line fails the expectation without
        // reading outside the vector. Any text will do here; whether it is the right name is not
        // checked.
        EXPECT_TRUE(k < int(lines.size()) && !lines[size_t(k)].empty()) << cells[0] << ": no name for kind " << k;
    }
}

// A person has no row in the units table: a nameless one (a militiaman, an
// archer, a peasant) is named by the line of his picture, which is the
// description the unit registry gives that picture.
TEST_F(DemoTextLines, PeopleAreNamedAsTheUnitRegistryDescribesTheirPicture) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/data/reg/graphics/units/units.json");
    ASSERT_TRUE(in) << "data/reg/graphics/units/units.json";
    const kit::RegJson units = kit::RegJson::parse(in);
    const std::vector<std::string> lines = Lines(FileOf("unitname"));
    int people = 0;
    for (const auto& [key, row] : units.items()) {
        // rfind with position 0 can match only at the start, so this keeps the keys that begin
        // with "Unit". Entries without an ID or a description are passed over, not failed.
        if (key.rfind("Unit", 0) != 0 || !row.contains("ID") || !row.contains("DescText")) continue;
        // The registry's JSON wraps each value in an object keyed by its type, hence "int" here
        // and "string" for the description below.
        const int id = row["ID"]["int"].get<int>();
        // Only pictures below 64 are taken as people; the entries from 64 up are left out of the
        // comparison and of the count.
        if (id >= 64) continue;
        ++people;
        const std::string said = Lower(row["DescText"]["string"].get<std::string>());
        // The whole line must equal the description apart from capitals, so a changed description
        // in the registry needs the same change in unitname.txt.
        EXPECT_TRUE(id < int(lines.size()) && lines[size_t(id)] == said) << "picture " << id << " is a " << said;
    }
    // Without this the test would pass with nothing compared if the keys or fields were renamed
    // and every entry was skipped.
    EXPECT_GT(people, 0);
}

}  // namespace
