// The registry store: typed values through the binary form, edits on a
// reloaded file, damaged files, and the kdata JSON round trip.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <variant>

#include <nlohmann/json.hpp>

#include "resources/registry.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/run_kdata.h"

namespace {
using res_test::TempDir;

// Write, then Read into a fresh store, as a saved file would come back.
void Reload(CRegistry& from, CRegistry& to) {
    // Write leaves the position at the end of what it wrote, so without the seek Read would start
    // where no header is. The source is passed non-const because writing sorts its table, which
    // changes how later lookups in it treat letter case.
    CMemFile file;
    from.Write(file);
    file.SeekToBegin();
    to.Read(file);
}

// Runs f and gives the text of the CRegException it throws. The marker returned when nothing is
// thrown equals none of the expected texts, so a call that wrongly succeeds fails the comparison.
// Other exception types pass through and end the test.
std::string ThrownText(const std::function<void()>& f) {
    try {
        f();
    } catch (const CRegException& e) {
        return e.Text();
    }
    return "(nothing thrown)";
}

// ------------------------------------------------------- values round trip

TEST(RegistryValues, EveryTypeComesBackFromTheFile) {
    // Empty values stand beside full ones: an empty string and empty arrays must come back as
    // present but empty, not as absent. The int array carries both ends of the 32-bit range, where
    // a sign or width slip would show.
    CRegistry reg;
    reg.SetString("Text", "Name", "\xcf\xf0\xe8\xe2\xe5\xf2 world");  // 1251 bytes pass unchanged
    reg.SetString("Text", "Empty", "");
    reg.SetInt("Numbers", "Int", -123456789);
    reg.SetDouble("Numbers", "Double", -2.5e-7);
    reg.SetIntArray("Numbers", "Ints", std::vector<int32_t>{1, -2, 0x7FFFFFFF, INT32_MIN});
    reg.SetIntArray("Numbers", "NoInts", std::vector<int32_t>{});
    reg.SetStringArray("Text", "Lines", {"one", "", "three"});
    reg.SetStringArray("Text", "NoLines", {});
    reg.SetDoubleArray("Numbers", "Doubles", {0.125, -1e300});

    // Once to a memory file, once to a disk file.
    TempDir dir;
    const std::string path = dir / "values.reg";
    {
        // The inner scope destroys the writing CFile before the same path is opened for reading
        // below, so the two handles do not overlap.
        CFile out(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        reg.Write(out);
    }
    CRegistry fromDisk, fromMemory;
    CFile in(path.c_str(), CFile::modeRead);
    fromDisk.Read(in);
    // This writes the same store a second time, so the first Write must have left its values
    // whole.
    Reload(reg, fromMemory);

    for (CRegistry* r : {&fromDisk, &fromMemory}) {
        EXPECT_EQ(r->GetString("Text", "Name", "?"), "\xcf\xf0\xe8\xe2\xe5\xf2 world");
        EXPECT_EQ(r->GetString("Text", "Empty", "?"), "");
        EXPECT_EQ(r->GetInt("Numbers", "Int", 0), -123456789);
        EXPECT_EQ(r->GetDouble("Numbers", "Double", 0), -2.5e-7);
        std::vector<int32_t> ints;
        EXPECT_EQ(r->GetIntArray("Numbers", "Ints", ints), 1);
        EXPECT_EQ(ints, (std::vector<int32_t>{1, -2, 0x7FFFFFFF, INT32_MIN}));
        // The stale 9 shows that reading a stored empty array clears the vector. The return value
        // is 1 because the key exists; for an absent key it is 0 and the vector is left alone.
        ints = {9};
        EXPECT_EQ(r->GetIntArray("Numbers", "NoInts", ints), 1);
        EXPECT_TRUE(ints.empty());
        std::vector<std::string> lines;
        EXPECT_EQ(r->GetStringArray("Text", "Lines", lines), 1);
        EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "three"}));
        // The vector still holds the three strings read above, so this too checks that an empty
        // array replaces old contents.
        EXPECT_EQ(r->GetStringArray("Text", "NoLines", lines), 1);
        EXPECT_TRUE(lines.empty());
        std::vector<double> doubles;
        EXPECT_EQ(r->GetDoubleArray("Numbers", "Doubles", doubles), 1);
        EXPECT_EQ(doubles, (std::vector<double>{0.125, -1e300}));
        EXPECT_EQ(r->WastedBytes(), 0u);
    }
}

TEST(RegistryValues, AbsentSectionOrKeyGivesTheDefault) {
    CRegistry reg;
    reg.SetInt("S", "present", 1);
    // The outputs start with recognisable contents, so the checks after the loop can tell an
    // untouched output from one that was cleared or filled for an absent key.
    std::vector<int32_t> ints{7};
    std::vector<std::string> strings{"keep"};
    RegRect rect{1, 2, 3, 4};
    char buffer[4];
    // Both ways to miss are tried: a section that exists without the key, and a section that does
    // not exist at all. They must answer alike.
    for (const char* section : {"S", "Missing"}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(reg.GetInt(section, "absent", 42), 42);
        EXPECT_EQ(reg.GetDouble(section, "absent", 0.5), 0.5);
        EXPECT_EQ(reg.GetString(section, "absent", "def"), "def");
        // The default goes through the same cutting as a stored value: 4 bytes hold three letters
        // of "default" and the NUL, and the result 3 does not count the NUL.
        EXPECT_EQ(reg.GetAsString(section, "absent", "default", buffer, sizeof buffer), 3);
        EXPECT_STREQ(buffer, "def");
        EXPECT_EQ(reg.GetIntArray(section, "absent", ints), 0);
        EXPECT_EQ(reg.GetStringArray(section, "absent", strings), 0);
        EXPECT_EQ(reg.GetRect(section, "absent", rect), 0);
    }
    EXPECT_EQ(ints, std::vector<int32_t>{7});
    EXPECT_EQ(strings, std::vector<std::string>{"keep"});
    EXPECT_EQ(rect.right, 3);
}

// ------------------------------------------------------------- type errors

TEST(RegistryValues, AnotherTypeThrowsItsText) {
    // One section holds a value of each type that the calls below then ask for or overwrite as
    // another type. The texts, with their odd grammar, are compared whole, so rewording a message
    // in the store breaks this test.
    CRegistry reg;
    reg.SetString("S", "string", "text");
    reg.SetString("S", "longString", "more than one byte");
    reg.SetInt("S", "int", 5);
    reg.SetDouble("S", "double", 1.0);
    reg.SetIntArray("S", "ints3", std::vector<int32_t>{1, 2, 3});
    reg.SetStringArray("S", "strings", {"a"});
    reg.SetString("S", "empty", "");
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> words;
    std::vector<int32_t> ints;
    std::vector<double> doubles;
    std::vector<std::string> strings;
    RegRect rect{};
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* text;
    };
    const Case cases[] = {
        {"GetInt of a string", [&] { reg.GetInt("S", "string", 0); }, "not an int associated with specified key"},
        {"GetDouble of an int", [&] { reg.GetDouble("S", "int", 0); }, "not an double associated with specified key"},
        {"int array of a double", [&] { reg.GetIntArray("S", "double", ints); },
         "not an int array associated with specified key"},
        {"int array of a text", [&] { reg.GetIntArray("S", "longString", ints); },
         "not an int array associated with specified key"},
        {"byte array of an empty text", [&] { reg.GetIntArray("S", "empty", bytes); },
         "not an int array associated with specified key"},
        {"word array of an empty text", [&] { reg.GetIntArray("S", "empty", words); },
         "not an int array associated with specified key"},
        {"double array of ints", [&] { reg.GetDoubleArray("S", "ints3", doubles); },
         "not an double array associated with specified key"},
        {"string array of an int", [&] { reg.GetStringArray("S", "int", strings); },
         "not an string array or single string associated with specified key"},
        {"rect of 3 ints", [&] { reg.GetRect("S", "ints3", rect); },
         "not an int array with size 4 associated with specified key, cant make CRect from it"},
        {"rect of a string", [&] { reg.GetRect("S", "string", rect); },
         "not an int array with size 4 associated with specified key, cant make CRect from it"},
        {"SetInt over a string", [&] { reg.SetInt("S", "string", 1); }, "not an int associated with specified key"},
        {"SetDouble over an int", [&] { reg.SetDouble("S", "int", 1); }, "not an double associated with specified key"},
        {"SetString over an int", [&] { reg.SetString("S", "int", "x"); }, "not a string associated with specified key"},
        {"SetIntArray over a string", [&] { reg.SetIntArray("S", "string", std::vector<int32_t>{1}); },
         "not an int array associated with specified key"},
        {"SetStringArray over a string", [&] { reg.SetStringArray("S", "string", {"x"}); },
         "not a string associated with specified key"},
        {"SetDoubleArray over ints", [&] { reg.SetDoubleArray("S", "ints3", {1.0}); },
         "not an double array associated with specified key"},
    };
    // These counts are taken before the refused calls. A setter that freed the old bytes, or added
    // an entry, before it checked the type would throw the right text and still be caught by the
    // comparison after the loop.
    const uint32_t entries = reg.EntryCount(), used = reg.DataUsed(), wasted = reg.WastedBytes();
    for (const auto& c : cases) EXPECT_EQ(ThrownText(c.call), c.text) << c.what;
    // Nothing was changed by a refused call.
    EXPECT_EQ(reg.EntryCount(), entries);
    EXPECT_EQ(reg.DataUsed(), used);
    EXPECT_EQ(reg.WastedBytes(), wasted);
    EXPECT_EQ(reg.GetString("S", "string", ""), "text");
    EXPECT_EQ(reg.GetInt("S", "int", 0), 5);
}

TEST(RegistryValues, UnusedTypeCannotBeShownAsText) {
    CRegistry reg;
    reg.SetInt("S", "odd", 1);
    // Entry 0 is the section and entry 1 its first key, as the single SetInt created them in that
    // order. The type is stored one bit up in the flags, so 6 << 1 = 12 gives a type number that
    // the text conversion does not handle.
    reg.Entries()[1].flags = 6 << 1;  // type 6
    char buffer[16];
    EXPECT_EQ(ThrownText([&] { reg.GetAsString("S", "odd", "", buffer, sizeof buffer); }),
              "UNKNOWN TYPE. CANT CONVERT");
    EXPECT_EQ(ThrownText([&] { reg.GetString("S", "odd", ""); }), "UNKNOWN TYPE. CANT CONVERT");
}

// ------------------------------------------------------------- conversions

TEST(RegistryConversions, IntArraysKeepTheLowBits) {
    // The array getter takes a single int as an array of one, and the target's element width
    // decides what is kept. 300 is 0x12C, so a byte keeps 0x2C = 44 while a word keeps 300; 70000
    // in a word becomes 70000 - 65536 = 4464.
    CRegistry reg;
    reg.SetInt("S", "int300", 300);
    reg.SetIntArray("S", "pair", std::vector<int32_t>{1, 70000});
    reg.SetIntArray("S", "fromBytes", std::vector<uint8_t>{0xFF, 1});
    reg.SetIntArray("S", "fromWords", std::vector<uint16_t>{0xFFFF});
    reg.SetString("S", "empty", "");
    CRegistry r;
    // The reads go to a reloaded copy, so the element widths of the byte and word arrays must
    // survive in the file as well as in memory.
    Reload(reg, r);

    std::vector<uint8_t> bytes;
    std::vector<uint16_t> words;
    std::vector<uint32_t> dwords;
    std::vector<int32_t> ints;
    EXPECT_EQ(r.GetIntArray("S", "int300", bytes), 1);
    EXPECT_EQ(bytes, std::vector<uint8_t>{44});
    r.GetIntArray("S", "int300", words);
    EXPECT_EQ(words, std::vector<uint16_t>{300});
    r.GetIntArray("S", "int300", dwords);
    EXPECT_EQ(dwords, std::vector<uint32_t>{300});
    r.GetIntArray("S", "pair", words);
    EXPECT_EQ(words, (std::vector<uint16_t>{1, 4464}));
    // Bytes and words are widened without sign.
    r.GetIntArray("S", "fromBytes", ints);
    EXPECT_EQ(ints, (std::vector<int32_t>{255, 1}));
    r.GetIntArray("S", "fromWords", ints);
    EXPECT_EQ(ints, std::vector<int32_t>{65535});
    // An empty string reads as an empty array of 32-bit values and clears the old 5. The same
    // string asked for as bytes or words throws, as the type error table above expects, so the two
    // cases must stay apart.
    dwords = {5};
    EXPECT_EQ(r.GetIntArray("S", "empty", dwords), 1);
    EXPECT_TRUE(dwords.empty());
}

TEST(RegistryConversions, RectIsPositionAndSize) {
    CRegistry reg;
    // The four stored ints are left, top, width and height, while RegRect holds edges: right is 10
    // + 30 = 40 and bottom is 20 + 40 = 60. Code that stores a rectangle must therefore write
    // sizes, not the right and bottom edges.
    reg.SetIntArray("S", "r", std::vector<int32_t>{10, 20, 30, 40});
    RegRect rect{};
    EXPECT_EQ(reg.GetRect("S", "r", rect), 1);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 40);
    EXPECT_EQ(rect.bottom, 60);
}

TEST(RegistryConversions, ValuesAsText) {
    CRegistry reg;
    reg.SetDouble("S", "half", 1.5);
    reg.SetInt("S", "int", -42);
    reg.SetIntArray("S", "ints", std::vector<int32_t>{1, 2, 3});
    reg.SetDoubleArray("S", "doubles", {0.5, 2});
    reg.SetString("S", "long", "abcdefghijkl");
    reg.SetStringArray("S", "lines", {"first", "second"});
    struct Case {
        const char* key;
        int size;
        const char* text;
    };
    // Number lists drop whole values and stop before the buffer is quite full: "1,2,3" and its NUL
    // would take exactly 6 bytes, yet size 6 gives "1,2,", and size 19 drops the second double
    // although 18 would hold both. Single values are cut in mid-text instead. A string list keeps
    // room for two NULs, so size 4 leaves "fi".
    const Case cases[] = {
        {"half", 64, "1.500000"},
        {"int", 64, "-42"},
        {"ints", 64, "1,2,3"},
        {"ints", 6, "1,2,"},  // the last value does not fit
        {"ints", 3, ""},
        {"doubles", 64, "0.500000,2.000000"},
        {"doubles", 19, "0.500000,"},
        {"long", 64, "abcdefghijkl"},
        {"long", 8, "abcdefg"},  // cut, and still terminated
        {"half", 4, "1.5"},
        {"lines", 64, "first"},
        {"lines", 4, "fi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " in " + std::to_string(c.size));
        // The buffer is 8 bytes longer than the size passed on, and those bytes hold '#'.
        // Comparing them afterwards catches a terminator or digit written past the stated size,
        // which the text comparison alone would miss.
        std::vector<char> buffer(c.size + 8, '#');  // the bytes past size must stay untouched
        int n = reg.GetAsString("S", c.key, "", buffer.data(), c.size);
        EXPECT_STREQ(buffer.data(), c.text);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(std::string(buffer.data() + c.size, 8), "########");
    }
    // A multi-string shows every string, each terminated, and two final NULs.
    char lines[16];
    std::memset(lines, '#', sizeof lines);
    reg.GetAsString("S", "lines", "", lines, sizeof lines);
    // The explicit lengths keep the comparison from stopping at the first NUL. "first" with its
    // NUL takes 6 bytes and "second" with its own takes 7, and the last 3 of the 16 must be NUL as
    // well, with no '#' left.
    EXPECT_EQ(std::string(lines, sizeof lines), std::string("first\0second\0\0\0\0", 16));
    EXPECT_EQ(reg.GetString("S", "ints", ""), "1,2,3");
}

// ---------------------------------------------------- edits on a reloaded file

class RegistryEdits : public ::testing::Test {
protected:
    // The edits start from a reloaded store, so the table is sorted and the data block tightly
    // packed. The data sizes are 16 for "four", 3 for "text", 4 + 2 + 3 for "list", 16 for "d" and
    // 5 for "t"; the int takes none, as its value lies in the entry.
    void SetUp() override {
        CRegistry built;
        built.SetIntArray("A", "four", std::vector<int32_t>{1, 2, 3, 4});
        built.SetString("A", "text", "ab");
        built.SetInt("B", "n", 7);
        built.SetStringArray("B", "list", {"x", "yz"});
        built.SetDoubleArray("C", "d", {1.0, 2.0});
        built.SetString("C", "t", "tail");
        Reload(built, reg);
    }
    // Checks that an edit of one key did not disturb its neighbours' bytes. Only "four" and "text"
    // can be left out; another name, or an empty one, leaves nothing out.
    void ExpectOriginalValuesExcept(const std::string& changed) {
        std::vector<int32_t> ints;
        std::vector<std::string> strings;
        std::vector<double> doubles;
        if (changed != "four") {
            reg.GetIntArray("A", "four", ints);
            EXPECT_EQ(ints, (std::vector<int32_t>{1, 2, 3, 4}));
        }
        if (changed != "text") {
            EXPECT_EQ(reg.GetString("A", "text", ""), "ab");
        }
        EXPECT_EQ(reg.GetInt("B", "n", 0), 7);
        reg.GetStringArray("B", "list", strings);
        EXPECT_EQ(strings, (std::vector<std::string>{"x", "yz"}));
        reg.GetDoubleArray("C", "d", doubles);
        EXPECT_EQ(doubles, (std::vector<double>{1.0, 2.0}));
        EXPECT_EQ(reg.GetString("C", "t", ""), "tail");
    }
    CRegistry reg;
};

TEST_F(RegistryEdits, ShorterValueStaysInPlaceAndWastesTheRest) {
    const uint32_t used = reg.DataUsed();
    // Two ints need 8 of the 16 bytes the old array held, so the value stays where it is. The
    // other 8 are counted as wasted but remain part of the used block, which is why DataUsed must
    // not change.
    reg.SetIntArray("A", "four", std::vector<int32_t>{8, 9});
    std::vector<int32_t> ints;
    reg.GetIntArray("A", "four", ints);
    EXPECT_EQ(ints, (std::vector<int32_t>{8, 9}));
    EXPECT_EQ(reg.WastedBytes(), 8u);
    EXPECT_EQ(reg.DataUsed(), used);
    ExpectOriginalValuesExcept("four");
}

TEST_F(RegistryEdits, LongerValueMovesAndWastesItsOldPlace) {
    reg.SetString("A", "text", "a much longer text than before");
    EXPECT_EQ(reg.GetString("A", "text", ""), "a much longer text than before");
    // The old "ab" with its NUL is the 3 bytes given up. The bytes of the new value are not
    // wasted, although the block has grown to hold them.
    EXPECT_EQ(reg.WastedBytes(), 3u);
    ExpectOriginalValuesExcept("text");
}

TEST_F(RegistryEdits, CompactionKeepsEveryValue) {
    // Enough replacements that AllocData compacts on its own on the way.
    for (int i = 0; i < 40; ++i) reg.SetString("A", "text", std::string(static_cast<size_t>(i + 3), 'x').c_str());
    // Going back to "ab" restores the starting values, so the shared check can run with nothing
    // left out. It also leaves slack behind the short string for CompactData to remove.
    reg.SetString("A", "text", "ab");
    reg.CompactData();
    EXPECT_EQ(reg.WastedBytes(), 0u);
    // The sum is the exact size of the live values in section order: 16 + 3 + 9 + 16 + 5 = 49
    // bytes. One byte more or less means compaction kept a dead piece or cut a live one.
    EXPECT_EQ(reg.DataUsed(), 16u + 3 + (4 + 2 + 3) + 16 + 5);
    ExpectOriginalValuesExcept("");
}

TEST_F(RegistryEdits, NewKeyInAnEarlierSectionRebuildsItToBeLast) {
    // A section's keys are one unbroken run, first to first + count. A's run has other sections'
    // keys after it and cannot grow in place, so the section has to be rebuilt at the end of the
    // table, where there is room for one more.
    reg.SetInt("A", "added", 99);
    const RegEntry* a = nullptr;
    // The entry is looked up after the edit, since adding the key can move both the section's
    // children and the table. A RegEntry pointer taken earlier should not be relied on past such a
    // call.
    for (uint32_t i = 0; i < reg.Root().count; ++i)
        if (std::string(reg.Entries()[reg.Root().first + i].name) == "A") a = &reg.Entries()[reg.Root().first + i];
    ASSERT_NE(a, nullptr);
    // The run must end exactly at the table's end; this is what lets further keys be appended to
    // the section without another rebuild.
    EXPECT_EQ(a->first + a->count, reg.EntryCount());
    EXPECT_EQ(reg.GetInt("A", "added", 0), 99);
    ExpectOriginalValuesExcept("");
    // Reloaded again, nothing is lost either.
    CRegistry again;
    Reload(reg, again);
    EXPECT_EQ(again.GetInt("A", "added", 0), 99);
}

TEST_F(RegistryEdits, ReplacedSectionIsGoneAndWrittenWithoutDeletedEntries) {
    RegEntry* b = reg.AddSection("", "B");  // an existing name: the old B and its keys are deleted
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reg.GetInt("B", "n", -1), -1);
    // The list gives up its 4-byte count, "x" with a NUL and "yz" with a NUL, 9 bytes together.
    EXPECT_EQ(reg.WastedBytes(), 4u + 2 + 3);  // the string list; the int lived in its entry
    std::vector<std::string> sections;
    reg.GetChildNames(sections);
    // The replacement goes to the end of the root's children, so B now follows C, and the deleted
    // B is not listed a second time.
    EXPECT_EQ(sections, (std::vector<std::string>{"A", "C", "B"}));

    CRegistry again;
    Reload(reg, again);
    // The keys left are "four", "text", "d" and "t". B stays as a section without keys: an empty
    // section is stored, a deleted entry is dropped.
    EXPECT_EQ(again.EntryCount(), 3u + 4);  // three sections, four keys: no deleted entry stored
    for (uint32_t i = 0; i < again.EntryCount(); ++i) EXPECT_FALSE(again.Entries()[i].IsDeleted());
    EXPECT_EQ(again.GetInt("B", "n", -1), -1);
    EXPECT_EQ(again.GetString("C", "t", ""), "tail");
}

TEST(RegistryTable, GrowsFourSixEight) {
    CRegistry reg;
    EXPECT_EQ(reg.EntryCapacity(), 4u);
    std::vector<uint32_t> capacities;
    // The first pass adds both the section and its key. Capacity rises by two as soon as the new
    // count reaches it, not one entry later: k3 brings the count to 4 and the capacity to 6, k5
    // brings it to 6 and the capacity to 8.
    for (const char* key : {"k1", "k2", "k3", "k4", "k5"}) {
        reg.SetInt("S", key, 1);
        capacities.push_back(reg.EntryCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{4, 4, 6, 6, 8}));
    EXPECT_EQ(reg.EntryCount(), 6u);
}

TEST(RegistryTable, DeletedKeyIsNotFound) {
    CRegistry reg;
    reg.SetString("S", "gone", "abc");
    reg.SetInt("S", "kept", 2);
    // FindPath wants the full path with the root's name in front, which JoinKeyPath builds.
    // MarkDeleted leaves the entry in the table and counts the 4 bytes of "abc" and its NUL as
    // wasted.
    reg.MarkDeleted(reg.FindPath(reg.JoinKeyPath("S", "gone").c_str()));
    EXPECT_EQ(reg.GetString("S", "gone", "default"), "default");
    EXPECT_EQ(reg.WastedBytes(), 4u);
    // Setting it again makes a new key rather than reviving the deleted one.
    reg.SetInt("S", "gone", 5);
    EXPECT_EQ(reg.GetInt("S", "gone", 0), 5);
    CRegistry again;
    Reload(reg, again);
    EXPECT_EQ(again.GetInt("S", "gone", 0), 5);
    // The section, "kept" and the new "gone" make three; the deleted entry is left behind on
    // writing.
    EXPECT_EQ(again.EntryCount(), 3u);
}

TEST(RegistryTable, SortedLookupsAfterWriteAreExactCase) {
    CRegistry reg;
    reg.SetInt("Sec", "MixedKey", 1);
    reg.SetInt("Sec", "other", 2);
    // Unsorted, A-Z case is ignored.
    EXPECT_EQ(reg.GetInt("SEC", "mixedkey", 0), 1);
    CRegistry r;
    Reload(reg, r);
    // Writing sets the sorted flag, and a sorted directory is searched by exact bytes. The same
    // spelling that found a key before saving can therefore miss afterwards, as the two lookups in
    // other case below show.
    EXPECT_EQ(r.Root().flags & kRegSorted, kRegSorted);
    EXPECT_EQ(r.GetInt("Sec", "MixedKey", 0), 1);
    EXPECT_EQ(r.GetInt("Sec", "other", 0), 2);
    EXPECT_EQ(r.GetInt("sec", "MixedKey", 0), 0);
    EXPECT_EQ(r.GetInt("Sec", "mixedKey", 0), 0);
    // Names are significant to 15 characters.
    r.SetInt("Sec", "averyveryverylongname", 3);
    EXPECT_EQ(r.GetInt("Sec", "averyveryverylo", 0), 3);
}

TEST(RegistryTable, SectionNamesAndKeyPath) {
    CRegistry reg;
    reg.SetInt("alpha", "k", 1);
    reg.SetInt("beta", "k", 1);
    char buffer[32];
    // The result 11 counts both names with their NULs, 6 + 5, but not the extra NUL that ends the
    // list; the comparison of 12 bytes covers that one too.
    EXPECT_EQ(reg.GetChildNames(buffer, sizeof buffer), 11);
    EXPECT_EQ(std::string(buffer, 12), std::string("alpha\0beta\0\0", 12));
    std::memset(buffer, '#', sizeof buffer);
    // With 9 bytes, two are kept for the closing NULs, so "alpha", its NUL and one letter of
    // "beta" fit. The result is then 7, without either closing NUL, and the '#' at index 9 shows
    // that nothing was written past the size.
    EXPECT_EQ(reg.GetChildNames(buffer, 9), 7);
    EXPECT_EQ(std::string(buffer, 10), std::string("alpha\0b\0\0#", 10));

    CMemFile file;
    // ReadNamed expects the root's name in a 16-byte field ahead of the store: 8 letters and 8
    // NULs here. The plain Write that follows appends the store behind it, and the name then heads
    // the joined key path.
    file.Write("settings\0\0\0\0\0\0\0\0", 16);
    reg.Write(file);
    file.SeekToBegin();
    CRegistry named;
    named.ReadNamed(file);
    EXPECT_EQ(named.JoinKeyPath("Terrain", "averyveryverylongname"), "settings\\Terrain\\averyveryverylo");
    EXPECT_EQ(named.GetInt("beta", "k", 0), 1);
}

// A store the save code keeps inside its own file, at an offset.
TEST(RegistryTable, StoreInsideAnotherFile) {
    CRegistry reg;
    reg.SetString("S", "k", "embedded");
    CMemFile file;
    file.Write("prefix bytes of the host file", 29);
    // The offset counts from the start of the file, not from the current position: the position is
    // 29 here and 0 when reading below, yet both pass 37. The 8 bytes between the prefix and the
    // store belong to neither.
    reg.Write(file, 37);
    const std::string tail = "host data after the store";
    // The host writes on without seeking, so Write must leave the position just behind the store.
    // The reading half relies on the same of Read.
    file.Write(tail.data(), static_cast<uint32_t>(tail.size()));

    CRegistry r;
    file.SeekToBegin();
    r.Read(file, 37);
    EXPECT_EQ(r.GetString("S", "k", ""), "embedded");
    // The host goes on reading right after the store.
    std::string after(tail.size(), '\0');
    file.Read(after.data(), static_cast<uint32_t>(after.size()));
    EXPECT_EQ(after, tail);
}

// A model of random edits: every value set must read back, through edits,
// section replacements, compaction and reloads.
TEST(RegistryModel, RandomEditsMatchAPlainMap) {
    using Value = std::variant<int32_t, double, std::string, std::vector<int32_t>, std::vector<std::string>,
                               std::vector<double>>;
    // The map holds what the store should contain. The alternative a value sits in stands for its
    // stored type, and the order of the alternatives must match the case numbers in check below.
    std::map<std::pair<std::string, std::string>, Value> model;
    CRegistry reg;
    // The fixed seed and plain remainders, rather than library distributions, keep the run
    // repeatable, so a failing step number can be looked at again.
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    // Reads each value in the model back through the getter of its type. It takes the store as a
    // parameter because it runs on the edited store and on its reloaded copy. The defaults differ
    // from most stored values, so a lost key shows.
    auto check = [&](CRegistry& r) {
        for (const auto& [where, value] : model) {
            const char* s = where.first.c_str();
            const char* k = where.second.c_str();
            SCOPED_TRACE(where.first + "\\" + where.second);
            switch (value.index()) {
                case 0: EXPECT_EQ(r.GetInt(s, k, -1), std::get<0>(value)); break;
                case 1: EXPECT_EQ(r.GetDouble(s, k, -1), std::get<1>(value)); break;
                case 2: EXPECT_EQ(r.GetString(s, k, "?"), std::get<2>(value)); break;
                case 3: {
                    std::vector<int32_t> v;
                    EXPECT_EQ(r.GetIntArray(s, k, v), 1);
                    EXPECT_EQ(v, std::get<3>(value));
                    break;
                }
                case 4: {
                    std::vector<std::string> v;
                    EXPECT_EQ(r.GetStringArray(s, k, v), 1);
                    EXPECT_EQ(v, std::get<4>(value));
                    break;
                }
                case 5: {
                    std::vector<double> v;
                    EXPECT_EQ(r.GetDoubleArray(s, k, v), 1);
                    EXPECT_EQ(v, std::get<5>(value));
                    break;
                }
            }
        }
    };

    for (int step = 0; step < 1500; ++step) {
        // Five sections of eight keys give 40 places for 1500 steps, so keys are often
        // overwritten, with the same type or another, rather than just added.
        std::string s = "S" + std::to_string(pick(5));
        std::string k = "k" + std::to_string(pick(8));
        if (pick(40) == 0) {
            reg.AddSection(reg.Root().name, s.c_str());
            // Replacing a section deletes its keys, so the model forgets them too. A key that
            // survived in the store would show up later, when setting it with another type throws
            // although the model expects no error.
            std::erase_if(model, [&](const auto& kv) { return kv.first.first == s; });
            continue;
        }
        Value v;
        // The sizes start at 0, so empty strings and arrays come up along with longer ones, and
        // values of one type grow and shrink in turn. This drives both the in-place path and the
        // moving path of the setters.
        switch (pick(6)) {
            case 0: v = static_cast<int32_t>(rng()); break;
            case 1: v = static_cast<double>(rng()) / 7.0; break;
            case 2: v = std::string(static_cast<size_t>(pick(30)), static_cast<char>('a' + pick(26))); break;
            case 3: v = std::vector<int32_t>(static_cast<size_t>(pick(9)), pick(1000)); break;
            case 4: v = std::vector<std::string>(static_cast<size_t>(pick(4)), std::string(static_cast<size_t>(pick(5)), 'q')); break;
            case 5: v = std::vector<double>(static_cast<size_t>(pick(5)), 0.25 * pick(100)); break;
        }
        auto it = model.find({s, k});
        bool threw = false;
        try {
            std::visit(
                [&](const auto& x) {
                    using T = std::decay_t<decltype(x)>;
                    // The branches are chosen at compile time because the lambda is built once for
                    // each alternative; with a plain if, a vector would also have to compile as an
                    // argument of SetInt.
                    if constexpr (std::is_same_v<T, int32_t>) reg.SetInt(s.c_str(), k.c_str(), x);
                    else if constexpr (std::is_same_v<T, double>) reg.SetDouble(s.c_str(), k.c_str(), x);
                    else if constexpr (std::is_same_v<T, std::string>) reg.SetString(s.c_str(), k.c_str(), x.c_str());
                    else if constexpr (std::is_same_v<T, std::vector<int32_t>>) reg.SetIntArray(s.c_str(), k.c_str(), x);
                    else if constexpr (std::is_same_v<T, std::vector<std::string>>) reg.SetStringArray(s.c_str(), k.c_str(), x);
                    else reg.SetDoubleArray(s.c_str(), k.c_str(), x);
                },
                v);
        } catch (const CRegException&) {
            threw = true;
        }
        // A setter may refuse just one thing here: an existing key whose type differs. New keys
        // and values of the same type have to succeed, whatever their size.
        const bool expectThrow = it != model.end() && it->second.index() != v.index();
        ASSERT_EQ(threw, expectThrow) << "step " << step;
        // After a refused call the model keeps the old value, so the next check also proves that
        // the refusal left the stored value alone.
        if (!threw) model[{s, k}] = v;
        // This is due after steps 249, 499 and so on to 1499, six times at most, since a step that
        // replaces a section has already gone on to the next one.
        if (step % 250 == 249) {
            check(reg);
            CRegistry reloaded;
            Reload(reg, reloaded);
            EXPECT_EQ(reloaded.WastedBytes(), 0u);
            check(reloaded);
            // The later steps edit the reloaded, sorted store, so edits on a store fresh from a
            // file are tried as well as edits on one built in memory.
            reg = std::move(reloaded);
        }
    }
    check(reg);
}

// --------------------------------------------------------------- damaged files

// The bytes of a small, sound store to damage.
struct RawReg {
    // The root is the header of the file: its reserved field carries the magic, and its range of
    // one child starting at entry 0 is the section "S".
    RegEntry root{kRegMagic, 0, 1, kRegDirectory, {}};
    std::vector<RegEntry> entries;
    std::vector<uint8_t> data;
    uint32_t wasted = 0;

    // The arguments run name, flags, first, count, while the struct's own order is reserved,
    // first, count, flags. Copying at most 15 characters into the zeroed name leaves a NUL at the
    // end.
    static RegEntry Entry(const char* name, uint32_t flags, uint32_t first, uint32_t count) {
        RegEntry e{0, first, count, flags, {}};
        std::strncpy(e.name, name, 15);
        return e;
    }
    RawReg() {
        // The section owns entries 1 to 3. For values, first is a byte offset into the data and
        // count a size in bytes: "k" covers 0 to 2, "m" 3 to 10 and "i" 11 to 18, with no gap or
        // overlap. The flags 0 of "k" make it a string.
        entries = {Entry("S", kRegDirectory, 1, 3), Entry("k", 0, 0, 3), Entry("m", kRegStringArray << 1, 3, 8),
                   Entry("i", kRegIntArray << 1, 11, 8)};
        // In order: "ab" with its NUL; the count 2 in four bytes, then "x" and "y" with their
        // NULs; then the ints 1 and 2, low byte first. That is 3 + 8 + 8 = 19 bytes, the numbers
        // that the damage cases below build on.
        const uint8_t bytes[] = {'a', 'b', 0, 2, 0, 0, 0, 'x', 0, 'y', 0, 1, 0, 0, 0, 2, 0, 0, 0};
        data.assign(bytes, bytes + sizeof bytes);
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out;
        // The file starts with six 32-bit numbers, 24 bytes: the root's four fields, the entry
        // count at offset 16 and the wasted bytes. The raw entries follow, then the data size and
        // the data. Both counts come from the vectors, so a case that wants a wrong one must patch
        // the finished bytes.
        for (uint32_t v : {root.reserved, root.first, root.count, root.flags,
                           static_cast<uint32_t>(entries.size()), wasted})
            kit::PutU32(out, v);
        const auto* p = reinterpret_cast<const uint8_t*>(entries.data());
        out.insert(out.end(), p, p + entries.size() * sizeof(RegEntry));
        kit::PutU32(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

TEST(RegistryDamage, SoundFixtureReads) {
    // The undamaged fixture must be accepted; otherwise the refusals tested below could come from
    // the fixture itself and not from the damage.
    CMemFile file(RawReg().Bytes());
    CRegistry reg;
    reg.Read(file);
    EXPECT_EQ(reg.GetString("S", "k", ""), "ab");
    std::vector<std::string> m;
    reg.GetStringArray("S", "m", m);
    EXPECT_EQ(m, (std::vector<std::string>{"x", "y"}));
}

TEST(RegistryDamage, ZeroSizeStringReadsAsEmpty) {
    RawReg r;
    // A string of size 0 has no NUL of its own to find. The getters must treat it as present and
    // empty, so the default "x" may not appear, and as an int array it clears the vector.
    r.entries[1].count = 0;
    r.data[0] = 0;  // the bytes it no longer covers belong to nothing
    CMemFile file(r.Bytes());
    CRegistry reg;
    reg.Read(file);
    char buffer[8];
    EXPECT_EQ(reg.GetAsString("S", "k", "x", buffer, sizeof buffer), 0);
    EXPECT_EQ(reg.GetString("S", "k", "x"), "");
    std::vector<int32_t> ints{1};
    EXPECT_EQ(reg.GetIntArray("S", "k", ints), 1);
    EXPECT_TRUE(ints.empty());
}

TEST(RegistryDamage, DamagedFilesAreRefused) {
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> bytes;
        const char* text;  // a part of the message
    };
    auto raw = [](const std::function<void(RawReg&)>& damage) {
        // The returned function holds its own copy of damage, because the reference given to raw
        // may be gone by the time it is called. A fresh RawReg for each call keeps one case's
        // damage out of the next.
        return [damage] {
            RawReg r;
            damage(r);
            return r.Bytes();
        };
    };
    // Most cases break one rule of the sound fixture. Offset 17 with size 3 ends at 20, and offset
    // 11 with size 12 at 23, both past the 19 data bytes. Entry count 0x08000000 times 32 bytes an
    // entry is exactly 2^32, which would wrap to 0 in 32 bits, so the size check needs wider
    // arithmetic or a division. An int array moved to 7 to 10 lies inside the string array's 3 to
    // 10.
    const Case cases[] = {
        {"wrong magic", raw([](RawReg& r) { r.root.reserved = 0x31415927; }), "bad signature"},
        {"cut header", [] { auto b = RawReg().Bytes(); b.resize(10); return b; }, "ends inside the header"},
        {"cut table", [] { auto b = RawReg().Bytes(); b.resize(24 + 40); return b; }, "entry count 4 is more"},
        {"table shorter than a section", raw([](RawReg& r) { r.entries.resize(2); }),
         "lie outside the table"},
        {"N beyond the file", [] { auto b = RawReg().Bytes(); kit::PatchU32(b, 16, 0x08000000); return b; },
         "entry count 134217728 is more than the file holds"},
        {"D beyond the file", [] { auto b = RawReg().Bytes(); b.pop_back(); return b; }, "data size 19 is more"},
        {"offset past D", raw([](RawReg& r) { r.entries[1].first = 17; }), "'S\\k' lies outside the data block"},
        {"size past D", raw([](RawReg& r) { r.entries[3].count = 12; }), "'S\\i' lies outside the data block"},
        {"unterminated string", raw([](RawReg& r) { r.data[2] = 'c'; }), "string 'S\\k' is not terminated"},
        {"multi-string count too high", raw([](RawReg& r) { r.data[3] = 3; }), "fewer than its 3"},
        {"multi-string count too low", raw([](RawReg& r) { r.data[3] = 1; }), "bytes after its 1"},
        {"multi-string without a count", raw([](RawReg& r) { r.entries[2].count = 2; }), "has no count"},
        {"int array of odd size", raw([](RawReg& r) { r.entries[3].count = 6; }), "not a multiple of 4"},
        {"section range past the table", raw([](RawReg& r) { r.entries[0].count = 9; }),
         "children of 'S' lie outside the table"},
        {"root range past the table", raw([](RawReg& r) { r.root.first = 4; }), "children of the root"},
        {"section containing itself", raw([](RawReg& r) { r.entries[0].first = 0; }), "reached twice"},
        {"two sections sharing keys",
         raw([](RawReg& r) {
             // The root now owns entries 0 and 1, but S still owns 1 to 3, so entry 1 has two
             // parents, and so has entry 2, the one child of "T".
             r.root.count = 2;
             r.entries[1] = RawReg::Entry("T", kRegDirectory, 2, 1);
         }),
         "reached twice"},
        {"unterminated name", raw([](RawReg& r) { std::memset(r.entries[1].name, 'n', 16); }), "unterminated name"},
        {"values sharing bytes", raw([](RawReg& r) { r.entries[3].first = 7; r.entries[3].count = 4; }), "share bytes"},
        {"root not a directory", raw([](RawReg& r) { r.root.flags = 0; }), "root is not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRegistry reg;
        // The store holds a value before the read so that a reader which replaced the contents
        // before it had checked the whole file would be caught by the last check of the loop.
        reg.SetInt("Before", "k", 1);
        CMemFile file(c.bytes());
        std::string text = ThrownText([&] { reg.Read(file); });
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        // The store held before is still whole.
        EXPECT_EQ(reg.GetInt("Before", "k", 0), 1);
    }
}

TEST(RegistryDamage, MessageNamesTheFile) {
    TempDir dir;
    RawReg r;
    r.data[2] = 'c';
    dir.Write("broken.reg", r.Bytes());
    CFile file((dir / "broken.reg").c_str(), CFile::modeRead);
    CRegistry reg;
    // Here the whole message is compared: the path of the file, a colon and the fault. Overwriting
    // byte 2 removed the NUL behind "ab".
    EXPECT_EQ(ThrownText([&] { reg.Read(file); }), dir / "broken.reg" + ": string 'S\\k' is not terminated");
}

TEST(RegistryDamage, DeletedTwinInSortedSectionDoesNotHideTheKey) {
    RawReg r;
    // An int's value is kept in first, so the deleted "b" is worth 1 and the live one 2, and no
    // data bytes are needed. A binary search may land on either twin, and stopping at the deleted
    // one would give the default 0.
    r.entries = {RawReg::Entry("S", kRegDirectory | kRegSorted, 1, 3), RawReg::Entry("a", kRegInt << 1, 1, 0),
                 RawReg::Entry("b", (kRegInt << 1) | kRegDeleted, 1, 0), RawReg::Entry("b", kRegInt << 1, 2, 0)};
    r.data.clear();
    CMemFile file(r.Bytes());
    CRegistry reg;
    reg.Read(file);
    EXPECT_EQ(reg.GetInt("S", "b", 0), 2);
    CRegistry again;
    Reload(reg, again);
    // The section, "a" and the live "b" remain: writing drops the deleted twin, and the lookup
    // gives the same answer before and after.
    EXPECT_EQ(again.EntryCount(), 3u);
    EXPECT_EQ(again.GetInt("S", "b", 0), 2);
}

// ----------------------------------------------------- opening by game path

class RegistryOpen : public res_test::ResTest {};

TEST_F(RegistryOpen, OpensThroughTheResourceLayerAndNamesTheRoot) {
    TempDir dir;
    CRegistry built;
    built.SetInt("Scanning", "ScanShift", 7);
    CMemFile file;
    built.Write(file);
    // The file is stored under a lower-case path with forward slashes and opened below with
    // capitals and backslashes, so the resource layer has to translate the game's spelling.
    dir.Write("world/data/map.reg", file.Data());
    AddSearchDirectory(dir.Path().c_str());

    CRegistry reg;
    reg.Open("World\\Data\\map.reg");
    // Open names the root after the file, without directory or extension, and that name then
    // starts the joined key paths.
    EXPECT_STREQ(reg.Root().name, "map");
    EXPECT_EQ(reg.GetInt("Scanning", "ScanShift", 0), 7);
    EXPECT_EQ(reg.JoinKeyPath("Scanning", "ScanShift"), "map\\Scanning\\ScanShift");

    EXPECT_EQ(ThrownText([&] { reg.Open("World\\Data\\none.reg"); }),
              " Could`t create registry file :The file could not be located.");
    // 30 bytes hold the 24-byte header and only 6 bytes of the table. The rfind from position 0
    // tests just the start of the message, which must be the lower-case game path, not the path on
    // disk.
    dir.Write("world/data/cut.reg", std::vector<uint8_t>(file.Data().begin(), file.Data().begin() + 30));
    EXPECT_EQ(ThrownText([&] { reg.Open("World\\Data\\cut.reg"); }).rfind("world\\data\\cut.reg: ", 0), 0u);
}

// ------------------------------------------------------------ kdata reg

using test_support::KdataRun;

class KdataReg : public ::testing::Test {
protected:
    KdataRun Kdata(const std::vector<std::string>& args) { return test_support::RunKdata(dir.Path(), args); }
    TempDir dir;
};

TEST_F(KdataReg, DumpOfTheBuiltFileIsTheSource) {
    // In byte order, as the written table is sorted.
    const std::string source = R"({
  "Empty": {},
  "Terrain": {
    "CostLand": {"int": -8},
    "Name": {"string": "Кестра"},
    "Ratio": {"double": 0.75},
    "Rows": {"ints": [1, 2147483647, -2147483648]},
    "Speeds": {"doubles": [1.5, -2.0]},
    "Tiles": {"strings": ["земля", "", "water"]},
    "empty": {"ints": []}
  }
})";
    dir.Write("in.json", source);
    KdataRun build = Kdata({"reg", "build", dir / "in.json", dir / "out.reg"});
    // The build must succeed before the dump is tried; stopping here shows the tool's own error
    // output instead of a later complaint about a file that is not there.
    ASSERT_EQ(build.status, 0) << build.err;
    KdataRun dump = Kdata({"reg", "dump", dir / "out.reg"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    // Ordered JSON objects compare their keys in sequence, so the dump must match in order as well
    // as content. The source therefore lists "empty" after "Tiles": capitals come before small
    // letters in byte order.
    EXPECT_EQ(nlohmann::ordered_json::parse(dump.out), nlohmann::ordered_json::parse(source));

    // The file holds code page 1251 and reads back through the game's store.
    CRegistry reg;
    CFile f((dir / "out.reg").c_str(), CFile::modeRead);
    reg.Read(f);
    // The six Cyrillic letters of the UTF-8 source must be six single bytes in the file. This read
    // goes past the dump's conversion back, which would hide a build that had stored UTF-8.
    EXPECT_EQ(reg.GetString("Terrain", "Name", ""), "\xca\xe5\xf1\xf2\xf0\xe0");
}

TEST_F(KdataReg, SourceInAnyOrderIsDumpedInTableOrder) {
    dir.Write("in.json", std::string(R"({"b": {"z": {"int": 1}, "a": {"int": 2}}, "a": {}})"));
    ASSERT_EQ(Kdata({"reg", "build", dir / "in.json", dir / "out.reg"}).status, 0);
    KdataRun dump = Kdata({"reg", "dump", dir / "out.reg"});
    // The results are compared as text, so the order of the keys counts: both levels, sections and
    // keys, come out sorted although the source had them reversed.
    EXPECT_EQ(nlohmann::ordered_json::parse(dump.out).dump(), R"({"a":{},"b":{"a":{"int":2},"z":{"int":1}}})");
}

TEST_F(KdataReg, BadInputFailsWithOneLineNamingTheFile) {
    struct Case {
        const char* json;
        const char* text;
    };
    const Case cases[] = {
        {R"({"S": {"k": {"int": 1})", "parse error"},
        {R"([1, 2])", "expected an object of sections"},
        {R"({"S": 5})", "section 'S': expected an object of keys"},
        {R"({"S": {"k": {"float": 1}}})", "unknown type \"float\""},
        {R"({"S": {"k": {"int": 1, "string": "x"}}})", "expected one {\"TYPE\": VALUE} pair"},
        {R"({"S": {"k": {"int": 2147483648}}})", "does not fit 32 bits"},
        {R"({"S": {"k": {"int": 1.5}}})", "expected an integer"},
        {R"({"S": {"k": {"ints": [1, "2"]}}})", "expected an integer"},
        {R"({"S": {"k": {"strings": "x"}}})", "expected an array"},
        {R"({"S": {"sixteen_letters_": {"int": 1}}})", "longer than 15 characters"},
        {R"({"S": {"Key": {"int": 1}, "key": {"int": 2}}})", "used twice"},
        {R"({"S": {"k": {"string": "日本"}}})", "outside code page 1251"},
        {R"({"S": {"k": {"string": "a\u0000b"}}})", "NUL character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        dir.Write("bad.json", std::string(c.json));
        KdataRun r = Kdata({"reg", "build", dir / "bad.json", dir / "bad.reg"});
        // The status must be exactly 1, so a crash or another exit code does not pass for a
        // reported error.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("kdata: " + dir / "bad.json" + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        // Counting newlines holds the tool to a single line of output, which a script can show as
        // it is; a usage text or second message would fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }

    RawReg raw;
    // The section claims nine children from entry 1 on, in a table of four, so the file is found
    // by the tool but refused by the reader. The missing file takes the other route to failure,
    // and both must report in the same form.
    raw.entries[0].count = 9;
    dir.Write("broken.reg", raw.Bytes());
    for (const std::string& name : {std::string("broken.reg"), std::string("missing.reg")}) {
        KdataRun r = Kdata({"reg", "dump", dir / name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("kdata: " + dir / name + ": ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
