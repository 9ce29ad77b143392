// Text tables, item names and the OEM text helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "resources/game_tables.h"
#include "resources/text_table.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/kit/text_writer.h"

namespace {
using namespace res_test;

// Copies the string's bytes as they are, without a terminator, because LoadFromBytes takes the
// content of a file and not a C string.
std::vector<char> Chars(const std::string& s) { return {s.begin(), s.end()}; }

// Collects warnings while alive.

TEST(TextTableTest, SplitsLines) {
    // A carriage return ends a line, and a line feed directly behind it is swallowed. Text after
    // the last line end isn't counted by GetLineCount but still takes an entry in g_textLines. For
    // "a\r\nb" that means one counted line and two entries; an empty file gives no line and one
    // empty entry.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;  // the counted lines
        const char* tail;                // the extra entry, or null
    } cases[] = {
        {"crlf", "a\r\nb\r\n", {"a", "b"}, nullptr},
        {"no final line end", "a\r\nb", {"a"}, "b"},
        {"empty file", "", {}, ""},
        {"empty lines", "\r\n\r\nc\r\n", {"", "", "c"}, nullptr},
        {"lone cr keeps the next character", "a\rb\r\n", {"a", "b"}, nullptr},
        {"cr at the last byte", "a\r\nb\r", {"a", "b"}, nullptr},
        {"lf alone is part of the line", "a\nb\r\n", {"a\nb"}, nullptr},
        {"lf only file", "a\nb\n", {}, "a\nb\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // g_textLines is shared by all tables, so each case relies on the previous table having
        // removed its entries when it was destroyed at the end of the loop body.
        ASSERT_TRUE(g_textLines.empty());
        CTextTable t;
        t.LoadFromBytes(Chars(c.bytes), c.name);
        ASSERT_EQ(t.GetLineCount(), static_cast<int>(c.lines.size()));
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(t.GetLine(static_cast<int>(i)), c.lines[i]);
        ASSERT_EQ(g_textLines.size(), c.lines.size() + (c.tail ? 1 : 0));
        if (c.tail) {
            EXPECT_STREQ(g_textLines.back(), c.tail);  // terminated inside the buffer
        }
    }
    EXPECT_TRUE(g_textLines.empty());
}

TEST(TextTableTest, LineOutsideTheTableIsEmptyAndLogged) {
    CTextTable t;
    t.LoadFromBytes(Chars("a\r\nb"), "main\\text\\x.txt");
    LogCapture log(platform::LogLevel::Warning);
    for (int n : {-1, 1, 2, 1000}) EXPECT_STREQ(t.GetLine(n), "") << n;
    EXPECT_EQ(log.lines.size(), 4u);
    EXPECT_TRUE(log.Has("main\\text\\x.txt: no line 1"));
}

TEST(TextTableTest, ConvertsCodePage1251ToOem) {
    // A, ya, Yo and a euro sign (no OEM equivalent) in code page 1251.
    const std::string line = "\xC0\xFF\xA8\x88 x";
    CTextTable t;
    // The same text is loaded once as a counted line and once as the unterminated tail, because
    // both have to be converted. The character without an equivalent becomes a question mark.
    t.LoadFromBytes(Chars(line + "\r\n" + line), "");
    EXPECT_STREQ(t.GetLine(0), "\x80\xEF\xF0? x");
    EXPECT_STREQ(g_textLines.back(), "\x80\xEF\xF0? x");
}

// Tables lie one behind the other in g_textLines: a takes entries 0 and 1, b takes 2 and its extra
// entry 3, c starts at 4. Freeing a table closes the gap, so the first index of every later table
// has to move down with it.
TEST(TextTableTest, FreeingOneTableKeepsTheOthersLines) {
    CTextTable a, b, c;
    a.LoadFromBytes(Chars("a0\r\na1\r\n"), "a");
    b.LoadFromBytes(Chars("b0\r\nb1"), "b");  // one line plus an extra entry
    c.LoadFromBytes(Chars("c0\r\nc1\r\nc2\r\n"), "c");
    EXPECT_EQ(b.GetFirstIndex(), a.GetFirstIndex() + 2);
    EXPECT_EQ(c.GetFirstIndex(), b.GetFirstIndex() + 1 + 1);

    b.Free();
    EXPECT_FALSE(b.IsLoaded());
    EXPECT_EQ(g_textLines.size(), 5u);
    // Two entries of b went away, so c moves from 4 to 2. An index into g_textLines kept from
    // before the call would now point at another line.
    EXPECT_EQ(c.GetFirstIndex(), 2);
    EXPECT_STREQ(a.GetLine(1), "a1");
    EXPECT_STREQ(c.GetLine(0), "c0");
    EXPECT_STREQ(c.GetLine(2), "c2");
    EXPECT_STREQ(g_textLines[2], "c0");

    // A table loaded again goes to the end; freeing the first moves the rest.
    b.LoadFromBytes(Chars("B0\r\n"), "b");
    a.Free();
    EXPECT_STREQ(c.GetLine(1), "c1");
    EXPECT_STREQ(b.GetLine(0), "B0");
    // b was appended at entry 5 behind c, and freeing a took two entries from the front, which
    // leaves 5 - 2 = 3.
    EXPECT_EQ(b.GetFirstIndex(), 3);
    EXPECT_EQ(g_textLines.size(), 4u);
}

TEST(TextTableTest, LoadsTablesThroughTheResourceLayer) {
    // The resource manager is global, so it is reset at both ends: no earlier mount can answer for
    // the files here, and the temporary archive doesn't stay mounted for later tests.
    g_resourceManager.Reset();
    TempDir dir;
    dir.Write("main.res", kit::BuildResArchive({
                              {"text/help.txt", Bytes("help \xC0\r\nmore")},
                              {"text/tunes.txt", kit::BuildTextTable({"m1.mp3=Night", "bare", "m1.mp3=Dawn",
                                                                      "x=y=z"})},
                          }));
    AddSearchDirectory(dir.Path().c_str());
    MountArchive("main");

    CString help;
    LoadTextFile(kHelpTextFile, help);
    // The help text comes back as one string with its line break kept, but its letters are
    // converted to OEM just like table lines.
    EXPECT_EQ(help, "help \x80\r\nmore");

    g_tunesText.Load("main\\text\\tunes.txt");
    g_tuneNames.clear();
    LoadKeyValueTable();
    // Each line is split at its first equals sign, so "x=y=z" gives the value "y=z". A line
    // without one is stored whole under the empty key, and of two lines with the same key the
    // later wins.
    EXPECT_EQ(g_tuneNames, (std::map<std::string, std::string>{{"m1.mp3", "Dawn"}, {"", "bare"}, {"x", "y=z"}}));
    g_tunesText.Free();
    g_tuneNames.clear();

    // A missing file fails at the open and leaves g_textLines alone.
    CTextTable t;
    // EXPECT_THROW would check only the type; catching by hand also lets the test check the cause.
    try {
        t.Load("main\\text\\nothere.txt");
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
    EXPECT_TRUE(g_textLines.empty());
    EXPECT_THROW(LoadTextFile("main\\text\\nothere.txt", help), CFileException);
    g_resourceManager.Reset();
}

// ---------------------------------------------------------------- item names

constexpr uint16_t kSword = 0x1101;
// The high byte 0x0E marks a magic item in these tests and the low byte is its row in Magic Items,
// so 0x0E03 looks up row 3 and gets the value 300.
constexpr uint16_t kPotion = 0x0E03;

// Rows 0 .. 9 of Magic Items exist; column 0 is 100 times the row.
std::optional<int32_t> MagicValue(int row) {
    // A missing row returns nullopt and not 0, because 0 is a real value here, namely that of row
    // 0.
    if (row < 0 || row > 9) return std::nullopt;
    return row * 100;
}

// The value lies inside packed bytes with no promise of alignment, so it is copied out instead of
// read through a cast pointer. The code must have a template: GetItemTemplate returns null for
// others, and this helper doesn't check.
uint32_t TemplateValue(uint16_t code) {
    const uint8_t* r = GetItemTemplate(code);
    uint32_t v = 0;
    std::memcpy(&v, r + kItemTemplateValueOffset, 4);
    return v;
}

// Gives each test a names table of three lines. TearDown runs before names_ is destroyed, so the
// shared item tables are emptied while that table is still loaded.
class ItemNamesTest : public ::testing::Test {
protected:
    void SetUp() override { names_.LoadFromBytes(Chars("Sword\r\nPotion\r\nElixir\r\n"), "itemname.txt"); }
    void TearDown() override { FreeItemNames(); }
    CTextTable names_;
};

TEST_F(ItemNamesTest, FillsNamesAndPatchesMagicItems) {
    const uint16_t kElixir = 0x0E07;
    // Codes and names are matched by position: the first code gets the first line, "Sword".
    // Templates carry their own code and are found by it. For magic items the value in the
    // template is overwritten with the one MagicValue returns.
    LoadItemNamesFromBytes(kit::BuildItemNameCodes({kSword, kPotion, kElixir}),
                           kit::BuildItemTemplates({kit::ItemTemplate::WithValue(kSword, 1234),
                                                    kit::ItemTemplate::WithValue(kPotion, 1),
                                                    kit::ItemTemplate::WithValue(kElixir, 2)}),
                           names_, MagicValue);
    EXPECT_STREQ(GetItemName(kSword), "Sword");
    EXPECT_STREQ(GetItemName(kElixir), "Elixir");
    EXPECT_EQ(GetItemName(0x0E04), nullptr);
    ASSERT_EQ(g_itemTemplates.size(), 3u);
    EXPECT_EQ(TemplateValue(kSword), 1234u);  // not a magic item: kept
    EXPECT_EQ(TemplateValue(kPotion), 300u);
    EXPECT_EQ(TemplateValue(kElixir), 700u);
    // Byte 6 of a record is the length of its parameters, and changing the value must leave it
    // alone.
    EXPECT_EQ(GetItemTemplate(kElixir)[6], 5);

    FreeItemNames();
    EXPECT_EQ(GetItemTemplate(kSword), nullptr);
    EXPECT_TRUE(g_itemNames.empty());
}

// Each case damages one input and lists which templates must survive. A record that runs past the
// data ends the reading, while a magic item that is too short or has no row is skipped and the
// records behind it still load.
TEST_F(ItemNamesTest, SkipsDamagedRecords) {
    using kit::ItemTemplate;
    const ItemTemplate sword = ItemTemplate::WithValue(kSword, 10);
    const ItemTemplate potion = ItemTemplate::WithValue(kPotion, 10);
    // Three parameter bytes are fewer than the five a magic item needs. The record is otherwise
    // well formed, so the reader can step over it to the sword behind.
    ItemTemplate shortPotion{kPotion, 0, 1, {1, 2, 3}};
    ItemTemplate plain{0x0205, 0, 0, {}};  // no parameters: fine for equipment
    const std::vector<uint16_t> two = {kSword, kPotion};

    const struct {
        const char* name;
        std::vector<uint8_t> codes;
        std::vector<uint8_t> templates;
        std::vector<uint16_t> kept;  // codes that get a template
        const char* warning;         // part of the logged warning, or null
    } cases[] = {
        {"header only", kit::BuildItemNameCodes(two), kit::BuildItemTemplates({}), {}, "record 0 of 2 runs past"},
        {"file shorter than the header", kit::BuildItemNameCodes(two), {0, 0, 0}, {}, "runs past"},
        {"parameters past the end",
         kit::BuildItemNameCodes(two),
         [&] {
             // Removing the last byte cuts the potion's parameters by one; the sword in front is
             // still whole and must be kept.
             auto b = kit::BuildItemTemplates({sword, potion});
             b.pop_back();
             return b;
         }(),
         {kSword},
         "record 1 of 2 runs past"},
        {"length byte past the end",
         kit::BuildItemNameCodes(two),
         [&] {
             // The index is built from the 9 bytes before the first record, the 12 bytes of the
             // sword record and offset 6 in the potion record. That is the potion's length byte,
             // which now claims 200 bytes the file doesn't have.
             auto b = kit::BuildItemTemplates({sword, potion});
             b[9 + 12 + 6] = 200;
             return b;
         }(),
         {kSword},
         "runs past"},
        {"magic item too short", kit::BuildItemNameCodes(two), kit::BuildItemTemplates({shortPotion, sword}),
         {kSword}, "needs 5"},
        {"magic item row missing", kit::BuildItemNameCodes({0x0E2A, kSword}),
         kit::BuildItemTemplates({ItemTemplate::WithValue(0x0E2A, 1), sword}), {kSword}, "no magic item row 42"},
        {"fewer records than codes", kit::BuildItemNameCodes({kSword, kPotion, 0x0205}),
         kit::BuildItemTemplates({sword, potion}), {kSword, kPotion}, "record 2 of 3"},
        {"odd code file", [&] {
             // Codes take two bytes each, so one added byte makes the size odd. The whole code in
             // front is still used.
             auto b = kit::BuildItemNameCodes({0x0205});
             b.push_back(7);
             return b;
         }(),
         kit::BuildItemTemplates({plain}), {0x0205}, "odd size"},
        {"more codes than names", kit::BuildItemNameCodes({1, 2, 3, 4}),
         kit::BuildItemTemplates({plain, plain, plain, plain}), {0x0205}, "4 codes but only 3 names"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(platform::LogLevel::Warning);
        // Nothing is freed between the cases, so every load must also replace what the previous
        // one left; the exact comparison with the kept list would show leftovers.
        LoadItemNamesFromBytes(c.codes, c.templates, names_, MagicValue);
        std::vector<uint16_t> kept;
        for (const auto& [code, record] : g_itemTemplates) {
            kept.push_back(code);
            // Every record held lies inside the data.
            EXPECT_LE(record + kItemTemplateHeadSize + record[6], g_itemTemplateData.data() + g_itemTemplateData.size());
        }
        std::vector<uint16_t> want = c.kept;
        // g_itemTemplates is walked in ascending order of code, so the expected list is sorted to
        // match.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(kept, want);
        if (c.warning) {
            EXPECT_TRUE(log.Has(c.warning)) << (log.lines.empty() ? "no warning" : log.lines[0]);
        }
        // The names table has three lines, so even four codes can't yield more than three names.
        EXPECT_LE(g_itemNames.size(), 3u);
    }
}

TEST_F(ItemNamesTest, LoadsFilesThroughTheResourceLayer) {
    g_resourceManager.Reset();
    TempDir dir;
    dir.Write("world.res", kit::BuildResArchive({
                               {"data/itemname.bin", kit::BuildItemNameCodes({kSword, kPotion})},
                               {"data/itemname.pkt", kit::BuildItemTemplates({kit::ItemTemplate::WithValue(kSword, 5),
                                                                              kit::ItemTemplate::WithValue(kPotion, 5)})},
                           }));
    AddSearchDirectory(dir.Path().c_str());
    MountArchive("world");
    // LoadItemNames isn't handed a names table as the byte version is; it takes the lines from
    // g_itemNameText, which has to be loaded first.
    g_itemNameText.LoadFromBytes(Chars("Sword\r\nPotion\r\n"), "itemname.txt");
    LoadItemNames(MagicValue);
    EXPECT_STREQ(GetItemName(kPotion), "Potion");
    // The file stores 5 for the potion, so 300 shows that the patch from Magic Items also happens
    // on this path.
    EXPECT_EQ(TemplateValue(kPotion), 300u);
    g_itemNameText.Free();
    g_resourceManager.Reset();
}

// ------------------------------------------------------------- text helpers

class OemTextTest : public ::testing::Test {
protected:
    // The flag is global and changes how letters are treated, so it goes back to 0 for the tests
    // that follow.
    void TearDown() override { g_oemTextFlag = 0; }
};

TEST_F(OemTextTest, LowerCases) {
    // With the flag set, the capitals come in two blocks with different distances: 0x80 to 0x8F
    // move up by 0x20, 0x90 to 0x9F by 0x50. With the flag at 0 only the letters A to Z are
    // lowered.
    const struct {
        int flag;
        unsigned char in, out;
    } cases[] = {
        {1, 0x80, 0xA0}, {1, 0x8F, 0xAF}, {1, 0x90, 0xE0}, {1, 0x9F, 0xEF}, {1, 'A', 'a'}, {1, 'z', 'z'},
        {1, 0xA0, 0xA0}, {1, 0xF0, 0xF0}, {0, 0x80, 0x80}, {0, 'Q', 'q'},   {0, '[', '['},
    };
    for (const auto& c : cases) {
        g_oemTextFlag = c.flag;
        // Plain char may be signed, so both sides are compared as unsigned char; otherwise 0xA0
        // could come out negative and never match.
        EXPECT_EQ(static_cast<unsigned char>(LowerOemChar(static_cast<char>(c.in))), c.out)
            << "flag " << c.flag << " char " << int{c.in};
    }
    g_oemTextFlag = 1;
    // Judged on the text as it was: 0x80 becomes 0xA0, which is not lowered again.
    CString s("\x80\x9F" "AbZ\xF0");
    LowerOemText(s);
    // The literal is split because a hex escape takes every hex digit that follows, and the
    // letters a and b would become part of it.
    EXPECT_EQ(s, "\xA0\xEF" "abz\xF0");
}

TEST_F(OemTextTest, AnsiLettersToOem) {
    // The two letter blocks shift by different amounts: 0xC0 to 0xEF go down by 0x40 and 0xF0 to
    // 0xFF by 0x10. Other bytes stay, and with the flag at 0 nothing changes.
    const struct {
        int flag;
        unsigned char in, out;
    } cases[] = {
        {1, 0xC0, 0x80}, {1, 0xEF, 0xAF}, {1, 0xF0, 0xE0}, {1, 0xFF, 0xEF},
        {1, 0xB0, 0xB0}, {1, 'a', 'a'},   {0, 0xC0, 0xC0}, {0, 0xFF, 0xFF},
    };
    for (const auto& c : cases) {
        g_oemTextFlag = c.flag;
        EXPECT_EQ(static_cast<unsigned char>(AnsiToOemLetter(static_cast<char>(c.in))), c.out)
            << "flag " << c.flag << " char " << int{c.in};
    }
}

TEST(TextHelpersTest, FormatsThousands) {
    // Groups are counted from the right and a sign doesn't count as a digit, so "-123456" becomes
    // "-123,456" with no comma straight after the minus.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"1234567", "1,234,567"}, {"-1234", "-1,234"}, {"-123", "-123"}, {"+1234", "+1,234"},
        {"123", "123"},           {"1234", "1,234"},   {"", ""},         {"-123456", "-123,456"},
    };
    for (const auto& c : cases) {
        CString s(c.in);
        FormatThousands(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

// The size includes the terminator while the returned length doesn't: 6 bytes hold the five
// characters of "/home" and the final zero. A size of 0 returns 0.
TEST(TextHelpersTest, StartDirectoryIsCutToTheBuffer) {
    g_startDirectory = "/home/kestra";
    char buffer[6];
    // Filling the buffer with x first means the string comparison can pass only if the function
    // wrote the terminator itself.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetStartDirectory(6, buffer), 5);
    EXPECT_STREQ(buffer, "/home");
    char whole[64];
    EXPECT_EQ(GetStartDirectory(64, whole), 12);
    EXPECT_STREQ(whole, "/home/kestra");
    EXPECT_EQ(GetStartDirectory(0, whole), 0);
    g_startDirectory.clear();
}

}  // namespace
