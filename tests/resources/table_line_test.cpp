// Rows of the static tables: text parsing, the special columns, name lists,
// the column cursor and the binary row forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/file.h"
#include "resources/table_line.h"

namespace {

// Builds a fresh row and feeds it one text line through the row type's own ParseRow, so a column
// the line doesn't reach shows its default and nothing carries over from an earlier case.
template <class Row>
Row Parsed(const std::string& line) {
    Row r;
    r.ParseRow(line);
    return r;
}

// "name" then fields 1..n; field k + 1 holds column k.
std::string LineWith(const std::string& name, int column, const std::string& text) {
    // For column 2 and the text "Water" the result is "R\t0\t0\tWater": the row name, two zero
    // fields for columns 0 and 1, then the text as field 3. The zeros keep the columns in front
    // neutral while one special column is tested.
    std::string line = name;
    for (int c = 0; c < column; ++c) line += "\t0";
    return line + "\t" + text;
}

// An empty field and a missing field are different things here: the first stores -1, the second
// leaves the column at 0. The row ends up with exactly as many values as the count passed in,
// whatever the line holds.
TEST(TableLineParse, FieldsBecomeColumns) {
    struct Case {
        const char* what;
        std::string line;
        int count;
        std::string name;
        std::vector<int32_t> values;
    };
    const Case cases[] = {
        {"empty field is -1", "N\t\t7", 2, "N", {-1, 7}},
        {"extra fields ignored", "N\t1\t2\t3", 2, "N", {1, 2}},
        {"missing fields stay 0", "N\t5", 3, "N", {5, 0, 0}},
        {"quotes dropped, also in the name", "\"Big\" Sword\t\"12\"", 1, "Big Sword", {12}},
        {"sign, spaces and trailing junk", "N\t -4x\t+3\tabc", 3, "N", {-4, 3, 0}},
        {"too large saturates", "N\t99999999999", 1, "N", {INT32_MAX}},
        {"no tab: name only", "Lonely", 2, "Lonely", {0, 0}},
    };
    for (const auto& c : cases) {
        TableLine row;
        row.ParseLine(c.line, c.count, nullptr);
        EXPECT_EQ(row.name, c.name) << c.what;
        EXPECT_EQ(row.values, c.values) << c.what;
    }
}

// Parsing into a used row overwrites only the columns the new line has. Line B supplies column 0,
// so 9 replaces 1 while 2 and 3 survive from line A. Code that wants zeros for missing fields has
// to start from a new row.
TEST(TableLineParse, ShortLineKeepsEarlierColumns) {
    TableLine row;
    row.ParseLine("A\t1\t2\t3", 3, nullptr);
    row.ParseLine("B\t9", 3, nullptr);
    EXPECT_EQ(row.values, (std::vector<int32_t>{9, 2, 3}));
}

TEST(TableLineParse, LongLinesAreReadWhole) {
    // Far beyond the old fixed line buffer.
    std::string line = std::string(5000, 'x');
    // The fields are quoted numbers from 0 to 29, so column 29 reads 29 only if neither the
    // 5000-character name nor any earlier field was cut.
    for (int i = 0; i < 30; ++i) line += "\t\"" + std::to_string(i) + "\"";
    TableLine row;
    row.ParseLine(line, 30, nullptr);
    EXPECT_EQ(row.name.size(), 5000u);
    EXPECT_EQ(row.values[29], 29);
}

// Material rows put their fields into the double array instead of the integer columns. Text that
// is no number gives 0.0, and so does an empty field.
TEST(TableLineParse, MaterialFactorsAreDoubles) {
    const auto m = Parsed<MaterialLine>("Iron\t1.5\t\t-2.25\tjunk");
    EXPECT_EQ(m.name, "Iron");
    EXPECT_DOUBLE_EQ(m.factors[0], 1.5);
    EXPECT_DOUBLE_EQ(m.factors[1], 0.0);  // empty is 0.0, not -1
    EXPECT_DOUBLE_EQ(m.factors[2], -2.25);
    EXPECT_DOUBLE_EQ(m.factors[3], 0.0);
    EXPECT_EQ(m.values, std::vector<int32_t>(9, 0));  // sized, not filled
}

TEST(TableLineParse, SpecialColumns) {
    std::vector<SpellLine> spells(4);
    spells[1].name = "Heal";
    spells[3].name = "Heal";  // the highest row wins
    spells[2].name = "Fire_Arrow";
    // UnitLine finds spell names through this static pointer, which here refers to a local vector.
    // It must be set before a unit line with a spell name is parsed and cleared before the vector
    // goes away.
    UnitLine::spellRows = &spells;

    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // parses the line as its own row type and hands back a single column, so one case table
        // can cover six row types.
        int32_t (*parse)(const std::string&, int);
        int column;
        std::string text;
        int32_t expected;
    };
    auto equipment = [](const std::string& l, int c) { return Parsed<EquipmentLine>(l).values[static_cast<size_t>(c)]; };
    auto magicItem = [](const std::string& l, int c) { return Parsed<MagicItemLine>(l).values[static_cast<size_t>(c)]; };
    auto unit = [](const std::string& l, int c) { return Parsed<UnitLine>(l).values[static_cast<size_t>(c)]; };
    auto human = [](const std::string& l, int c) { return Parsed<HumanLine>(l).values[static_cast<size_t>(c)]; };
    auto building = [](const std::string& l, int c) { return Parsed<BuildingLine>(l).values[static_cast<size_t>(c)]; };
    auto spell = [](const std::string& l, int c) { return Parsed<SpellLine>(l).values[static_cast<size_t>(c)]; };
    // In the letter masks the character at index i sets bit i + 1 when it is a capital, with
    // spaces left out of the count. A and B in front therefore give 2 + 4 = 6, and a Z in place 20
    // gives 1 << 20. Nineteen characters are too few and give 0. The digit masks start at bit 0
    // with the leftmost digit: "1011" sets bits 0, 2 and 3, and forty ones fill all 32 bits, which
    // reads as -1.
    const Case cases[] = {
        {"equipment texts dropped", equipment, 0, "a long sword", 0},
        {"equipment texts dropped", equipment, 1, "sword.bmp", 0},
        {"damage type fire", equipment, 5, "fire", 11},
        {"damage type astral", equipment, 5, "astral", 15},
        {"damage type is case-sensitive", equipment, 5, "Blade", 0},
        {"magic item price is a number", magicItem, 0, "250", 250},
        {"unit poison", unit, 13, "Poison", 1},
        {"unit AP", unit, 13, "AP", 3},
        {"unknown damage kind keeps the column", unit, 13, "poison", 0},
        {"unit spell by name, highest row", unit, 48, "Heal", 3},
        {"unit spell unknown", unit, 50, "Nothing", 0},
        {"unit mask of 19 characters", unit, 56, "ABCDEFGHIJKLMNOPQRS", 0},
        {"unit mask, two capitals", unit, 56, "ABcdefghijklmnopqrst", 6},
        {"unit mask ignores spaces and bit 0", unit, 56, "  x Y zzzzzzzzzzzzzzzzzzzzzz", 4},
        {"human mask", human, 25, "xxxxxxxxxxxxxxxxxxxZ", 1 << 20},
        {"building digit mask", building, 4, "1011", 0b1101},
        {"building digit mask, 32 at most", building, 5, std::string(40, '1'), -1},
        {"spell sphere", spell, 2, "Water", 2},
        {"spell sphere astral", spell, 2, "Illumination", 5},
        {"spell sphere other", spell, 2, "x", 0},
        {"spell target unit any case", spell, 4, "uNiT", 1},
        {"spell target other", spell, 4, "Place", 2},
        {"spell delivery", spell, 5, "spell effect", 2},
        {"spell delivery other", spell, 5, "Instant", 1},
        {"carrier point", spell, 8, "Point", 1},
        {"carrier Round alone", spell, 8, "Round", 2},
        {"carrier round", spell, 8, "Blast Round", 3},
        {"carrier long", spell, 8, "Wall Long", 4},
        {"carrier phase", spell, 8, "Cloud Phase", 5},
        {"carrier other", spell, 8, "Square", 2},
        {"hang on unit", spell, 13, "hang on unit", 2},
        {"no hang", spell, 13, "No", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.parse(LineWith("R", c.column, c.text), c.column), c.expected) << c.what;
    // Without this the static pointer would outlive the local spells, and a later test that parses
    // unit rows would look into freed memory.
    UnitLine::spellRows = nullptr;
}

// The free text follows the last number column: column 1 for magic items, column 21 for spells.
// Its quotes stay because they belong to the effect text, unlike those around names and numbers.
TEST(TableLineParse, TrailingTextsKeepTheirQuotes) {
    EXPECT_EQ(Parsed<MagicItemLine>("Potion\t10\t1\tcastSpell=\"x\":3").effect, "castSpell=\"x\":3");
    EXPECT_EQ(Parsed<SpellLine>(LineWith("S", 21, "7") + "\tdefence=10").text, "defence=10");
}

// A comma inside braces belongs to the name and doesn't split the list. Spaces in front of a name
// are dropped, but those behind it stay, as "Sword " shows.
TEST(NameList, BracesMayHoldCommas) {
    struct Case {
        const char* what;
        std::string line;
        std::vector<std::string> expected;  // count = size
    };
    const Case cases[] = {
        {"brace group with a comma", "U\t1\tStaff {castSpell=Heal:20, mana=5}, Buckler", {"Staff {castSpell=Heal:20, mana=5}", "Buckler"}},
        {"plain names", "U\t1\t Sword , Shield ", {"Sword ", "Shield "}},
        {"fewer names than slots", "H\t1\tSword", {"Sword", "", ""}},
        {"more names than slots", "H\t1\ta,b,c", {"a", "b"}},
        {"quotes dropped", "H\t1\t\"Big Axe\",x", {"Big Axe", "x"}},
        {"empty field", "H\t1\t", {"", ""}},
    };
    for (const auto& c : cases) {
        // Every slot starts as "junk", so a slot the parser left untouched would show. The
        // expected empty strings prove that unused slots are cleared.
        std::vector<std::string> names(c.expected.size(), "junk");
        ParseNameList(c.line, static_cast<int>(names.size()), names.data());
        EXPECT_EQ(names, c.expected) << c.what;
    }
}

// Column 61 is the last number of a unit row, which makes 62 values; the field after it is the
// equipment list.
TEST(NameList, UnitAndHumanRowsReadTheirEquipment) {
    const auto u = Parsed<UnitLine>(LineWith("Orc", 61, "3") + "\tIron Axe, Wood Buckler");
    EXPECT_EQ(u.values.size(), 62u);
    EXPECT_EQ(u.values[61], 3);
    EXPECT_EQ(u.names[0], "Iron Axe");
    EXPECT_EQ(u.names[1], "Wood Buckler");
}

// The earlier entry "old" must be gone, so the list is replaced and not extended. The empty
// heading between two tabs keeps its place, which keeps later names at their own column index.
TEST(ColumnNames, TrimmedAndEmptyKept) {
    StringList list{"old"};
    ParseColumnNames(" Name \tPrice\t\tWeight ", list);
    EXPECT_EQ(list, (StringList{"Name", "Price", "", "Weight"}));
}

// Read returns the cursor's position after the step, and it steps on even when the value is -1 or
// the row has ended. Five values and a sixth read therefore return 6. Narrow destinations keep the
// low bits: 300 - 256 = 44, and -2 becomes 65534 in 16 unsigned bits.
TEST(ColumnCursor, MinusOneKeepsTheDestination) {
    const std::vector<int32_t> values{5, -1, 9, 300, -2};
    ColumnCursor c(values);
    int32_t a = 1;
    int16_t b = 2;
    int8_t d = 3;
    uint8_t e = 0;
    uint16_t f = 0;
    EXPECT_EQ(c.Read(a), 1);
    c.Read(b);
    c.Read(d);
    c.Read(e);
    c.Read(f);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(d, 9);
    EXPECT_EQ(e, 44);  // cut to 8 bits
    EXPECT_EQ(f, 65534);
    int32_t past = 77;  // reading past the row keeps the value too
    EXPECT_EQ(c.Read(past), 6);
    EXPECT_EQ(past, 77);
}

// Stores the row, loads it into a new one and returns that. The inner scope ends the storing
// archive before the file is rewound, so its output is complete when the second archive starts to
// read.
template <class Row>
Row RoundTrip(Row& row) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        row.Serialize(ar);
    }
    file.SeekToBegin();
    Row back;
    CArchive ar(&file, CArchive::load);
    back.Serialize(ar);
    // Loading must consume exactly the bytes that storing wrote; a field missing on one side would
    // leave the position short of the end.
    EXPECT_EQ(file.GetPosition(), file.GetLength());
    return back;
}

// Covers what each row type adds to the common name and values: masks, strings, factors, names or
// text. The material row shows an exception, since its integer columns don't come back from the
// binary form.
TEST(RowForms, StoreAndLoadGiveTheRowBack) {
    EquipmentLine e;
    e.name = "Sword";
    e.values = {1, -1, 3};
    e.masks = {1, 2, 3, 4, 5, 6, 0x8000};
    e.strings = {"a", "bb"};
    const auto e2 = RoundTrip(e);
    EXPECT_EQ(e2.name, e.name);
    EXPECT_EQ(e2.values, e.values);
    EXPECT_EQ(e2.masks, e.masks);
    EXPECT_EQ(e2.strings, e.strings);

    MaterialLine m = Parsed<MaterialLine>("Gold\t1\t2\t3.5");
    const auto m2 = RoundTrip(m);
    EXPECT_EQ(m2.factors, m.factors);
    EXPECT_TRUE(m2.values.empty());

    MagicItemLine mi;
    mi.name = "Potion";
    mi.values = {20, 1};
    // 300 characters don't fit a length of one byte, so this takes the longer form of the prefix.
    mi.effect = std::string(300, 'e');  // a long string prefix
    const auto mi2 = RoundTrip(mi);
    EXPECT_EQ(mi2.values, mi.values);
    EXPECT_EQ(mi2.effect, mi.effect);

    HumanLine h;
    h.name = "Man";
    h.names[9] = "Boots";
    EXPECT_EQ(RoundTrip(h).names, h.names);
    UnitLine u;
    u.names = {"Axe", ""};
    EXPECT_EQ(RoundTrip(u).names, u.names);
    SpellLine s;
    s.text = "x=1";
    EXPECT_EQ(RoundTrip(s).text, s.text);
}

// A damaged row has to end in CArchiveException, not in a half-read row or a huge allocation. In
// the last case the prefix promises 200 characters while a single byte follows.
TEST(RowForms, DamagedRowsThrowArchiveErrors) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"cut in the values", {1, 'A', 2, 0, 1, 0, 0}},
        {"column count beyond any table", {1, 'A', 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
        {"string longer than the file", {200, 'A'}},
    };
    for (const auto& c : cases) {
        CMemFile file(c.bytes);
        CArchive ar(&file, CArchive::load);
        TableLine row;
        EXPECT_THROW(row.Serialize(ar), CArchiveException) << c.what;
    }
}

}  // namespace
