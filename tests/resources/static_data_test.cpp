// The static data store: the text build, Data.bin from the store and from
// the kit read back field for field, the load sequence, damaged files and
// the lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "platform/archive.h"
#include "platform/file.h"
#include "resources/static_data.h"
#include "services/recording_services.h"
#include "tests/resources/minimal_tables.h"
#include "tests/resources/res_fixture.h"
#include "tools/kit/data_writer.h"

namespace {

using res_test::MinimalTables;
using res_test::TempDir;
using T = CStaticData;

// Factors are compared exactly, so a write and read must bring each one back without rounding.
bool operator==(const kit::DataRow& a, const kit::DataRow& b) {
    return a.name == b.name && a.values == b.values && a.factors == b.factors && a.masks == b.masks &&
           a.strings == b.strings && a.text == b.text && a.names == b.names;
}

// Compares column names by family, then rows table by table. It works on the kit's row form, so
// stores go through TablesFromStore first.
void ExpectSameTables(const kit::DataTables& a, const kit::DataTables& b) {
    for (int f = 0; f < kRowFamilyCount; ++f) EXPECT_EQ(a.columnNames[f], b.columnNames[f]) << "family " << f;
    for (int t = 0; t < T::TableCount; ++t) {
        const auto& ra = a.tables[t];
        const auto& rb = b.tables[t];
        // A size mismatch must stop here, because the loop below indexes both tables by the first
        // one's size. ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ(ra.size(), rb.size()) << T::TableName(static_cast<T::Table>(t));
        for (size_t i = 0; i < ra.size(); ++i)
            EXPECT_TRUE(ra[i] == rb[i]) << T::TableName(static_cast<T::Table>(t)) << " row " << i << " '" << ra[i].name << "'";
    }
}

// Without the environment variable, the path is cut at the last "/tests/":
// "/src/tests/resources/x.cpp" gives "/src/data/tables".
std::string SourceTables() {
    if (const char* d = std::getenv("KESTRA_SOURCE_DIR")) return std::string(d) + "/data/tables";
    const std::string here = __FILE__;  // run outside ctest
    return here.substr(0, here.rfind("/tests/")) + "/data/tables";
}

void WriteTables(const TempDir& dir, std::map<std::string, std::string> files) {
    for (const auto& [name, text] : files) dir.Write(name, text);
}

// Adds recorded log lines and a scratch data directory to the clean resource layer.
class StaticDataTest : public res_test::ResTest {
protected:
    RecordingServices services;
    TempDir dir;
    // The store appends file names directly to the prefix, so the trailing slash is part of it.
    std::string Prefix() const { return dir.Path() + "/"; }
};

// ------------------------------------------------------------- Data.bin

TEST_F(StaticDataTest, TextBuildWrittenAndReadBackIsTheSame) {
    kit::WriteTextTables(SourceTables(), dir.Path());
    CStaticData built;
    ASSERT_EQ(built.ParseTextFiles(Prefix()), 0);
    ASSERT_TRUE(built.SaveBinary(Prefix()));

    // A second store makes sure the rows compared come from Data.bin and not from the parse.
    CStaticData loaded;
    ASSERT_EQ(loaded.LoadBinary(Prefix()), 0);
    ExpectSameTables(kit::TablesFromStore(built), kit::TablesFromStore(loaded));
    EXPECT_EQ(loaded.units[64].name, "Wolf");
    EXPECT_EQ(loaded.Family(RowFamily::Equipment).columnNames, built.Family(RowFamily::Equipment).columnNames);
}

TEST_F(StaticDataTest, KitDataBinReadsBackWithItsMasks) {
    const kit::DataTables rules = kit::BuildRuleSet(SourceTables(), dir.Path());
    EXPECT_TRUE(kit::RowsWithoutMasks(rules).empty());

    CMemFile file(kit::BuildDataBin(rules));
    CStaticData store;
    CArchive ar(&file, CArchive::load);
    store.Serialize(ar);
    // Reading must use up the whole file; leftover bytes would mean that the kit's writer and the
    // store disagree on the layout.
    EXPECT_EQ(file.GetPosition(), file.GetLength());
    ExpectSameTables(rules, kit::TablesFromStore(store));

    const int sword = store.FindRowByName(T::Weapons, "Long Sword");
    // Row 0 is the answer for a name that is not found, so a real match must be above it.
    ASSERT_GT(sword, 0);
    EXPECT_TRUE(store.weapons[sword].Allows(0, 0));  // Iron
    EXPECT_FALSE(store.weapons[sword].Allows(0, 11));  // Wood
}

TEST_F(StaticDataTest, KitRejectsBadMaskLines) {
    kit::DataTables rules = kit::BuildRuleSet(SourceTables(), dir.Path());
    // The lines fail in different ways: a row that does not exist, a material Tin, a table Boots,
    // and three fields where the others have four.
    const char* bad[] = {"Weapons\tNo Such Row\t*\tIron", "Weapons\tAxe\tNormal\tTin", "Boots\tAxe\t*\t*", "Weapons\tAxe\t*"};
    for (const char* line : bad) EXPECT_THROW(kit::ApplyMaterialMasks(rules, line, "masks.txt"), std::invalid_argument) << line;
}

// ------------------------------------------------------------ text build

TEST_F(StaticDataTest, TextBuildQuirks) {
    auto files = MinimalTables();
    // The header is not a row, so Fire is row 1, "rem" uses up row 2 and Heal gets row 3.
    files["Spells.txt"] = "Name\nFire\t0\t4\tF\nrem\nHeal\t0\t5\tI\n\tindented\nx\n";
    // Wolf takes 64, "rem x" uses up 65 and Bear takes 66; after goto, Golem and Mage take 26 and
    // 27. The 49 tabs put "Heal" in field 49, counting the name as field 0.
    files["Units.txt"] =
        "Name\nWolf\t1\nrem x\nBear\t2\ngoto\nGolem\t3\n" + std::string("Mage") + std::string(49, '\t') + "Heal\t20\n";
    std::string materials = "Name\n";
    // Seventeen rows against a cap of 16. Materials are numbered from 0, so Material15 is the last
    // one kept.
    for (int i = 0; i < 17; ++i) materials += "Material" + std::to_string(i) + "\t1\t1\n";
    files["Materials.txt"] = materials;
    files["Shapes.txt"] = "Name\nS0-long-name\t1\nS1-long-name\t1\nS2-long-name\nS3-long-name\nS4-long-name\nS5-long-name\nS6-long-name\nS7-long-name\n";
    // The first number after a name is column 0, so price has 5 and -3 in columns 4 and 5, and
    // body has -7 and 4 there.
    files["Magic.txt"] = "Name\nprice\t1\t0\t0\t0\t5\t-3\nbody\t2\t1\t5\t3\t-7\t4\n";
    WriteTables(dir, files);

    CStaticData s;
    ASSERT_EQ(s.ParseTextFiles(Prefix()), 0);
    // Spells: "rem" leaves a gap, short and tab lines use no index.
    EXPECT_EQ(s.spells[1].name, "Fire");
    EXPECT_TRUE(s.spells[2].name.empty());
    EXPECT_EQ(s.spells[3].name, "Heal");
    // The table has its full size although the text fills few rows.
    EXPECT_EQ(s.spells.size(), 35u);
    // Units start at 64; goto jumps to 26; spell names resolve.
    EXPECT_EQ(s.units[64].name, "Wolf");
    EXPECT_EQ(s.units[66].name, "Bear");
    EXPECT_EQ(s.units[26].name, "Golem");
    EXPECT_EQ(s.units[27].name, "Mage");
    // Field 49 lands in values[48] because the name is not counted, and the text "Heal" has become
    // its row number in Spells, 3.
    EXPECT_EQ(s.units[27].values[48], 3);
    // Rows below the starting index exist but stay unnamed.
    EXPECT_TRUE(s.units[1].name.empty());
    // Materials and Shapes stop at their caps, and say so.
    ASSERT_EQ(s.materials.size(), 16u);
    EXPECT_EQ(s.materials[15].name, "Material15");
    ASSERT_EQ(s.shapes.size(), 7u);
    int capLines = 0;
    for (const auto& l : services.LogLines()) capLines += l.find("ignored") != std::string::npos;
    // One line for the seventeenth material and one for the eighth shape.
    EXPECT_EQ(capLines, 2);
    // Magic: running totals from column 4; negatives count as 0; every row sized.
    EXPECT_EQ(s.magic[0].values, std::vector<int32_t>(28, 0));
    EXPECT_EQ(s.magic[1].values[4], 5);
    // The -3 adds nothing, so the total stays at 0.
    EXPECT_EQ(s.magic[1].values[5], 0);
    EXPECT_EQ(s.magic[2].values[3], 3);  // columns 0-3 as read
    // The 5 carried over from price plus -7 counted as 0.
    EXPECT_EQ(s.magic[2].values[4], 5);
    EXPECT_EQ(s.magic[2].values[5], 4);
    EXPECT_EQ(s.magic.size(), 24u);
    EXPECT_EQ(s.magic[23].values.size(), 28u);
    // Rows with no text line carry the last totals on, here 0 + 4 from column 5.
    EXPECT_EQ(s.magic[23].values[5], 4);
    // Shared header lists hold the last file of the family.
    EXPECT_EQ(s.Family(RowFamily::Material).header, "Name");
}

TEST_F(StaticDataTest, MissingTextFileStopsTheBuild) {
    auto files = MinimalTables();
    files.erase("Shields.txt");
    WriteTables(dir, files);
    CStaticData s;
    // Status 1 means that the data could not be found, as opposed to 2 for a Data.bin that is
    // there but invalid.
    EXPECT_EQ(s.Load(Prefix()), 1);
    EXPECT_FALSE(s.IsLoaded());
    const auto log = services.LogLines();
    // The four entries read below must exist before they are indexed.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "StaticData files not found");
    EXPECT_EQ(log[1], "Parsing .txt files");
    EXPECT_EQ(log[2], "Error - file " + Prefix() + "Shields.txt not found");
    EXPECT_EQ(log[3], "Error loading .txt files");
    // The failed build leaves behind the tables it had already read, which is why a retry has to
    // begin each table again.
    EXPECT_EQ(s.weapons[1].name, "Axe");  // read before the missing file
    EXPECT_EQ(s.LoadFailure().m_strFileName, Prefix() + "Shields.txt");
    EXPECT_EQ(s.LoadFailure().m_cause, CFileException::fileNotFound);
}

// What Data.bin or an item code cannot hold does not enter a text build:
// the Data.bin it writes serves the next start, and every row it keeps has
// an item code of its own.
TEST_F(StaticDataTest, TextBuildKeepsWhatDataBinAndItemCodesHold) {
    auto files = MinimalTables();
    // Makes n numbered lines after a header. Counting from 1 matches the row numbers, since row 0
    // stays unused in these tables.
    auto rows = [](const char* prefix, int n, const char* fields) {
        std::string text = "Name\n";
        for (int i = 1; i <= n; ++i) text += prefix + std::to_string(i) + fields;
        return text;
    };
    files["Weapons.txt"] = rows("Weapon", 40, "\tx\tx\t90\t34\n");
    files["Magic Items.txt"] = rows("Potion", 300, "\t20\n");
    std::string header = "Name";
    // Far more column names than the cap, to show that the list is cut while the row beneath it
    // still loads.
    for (int i = 0; i < 1100; ++i) header += "\tSpare" + std::to_string(i);
    files["Spells.txt"] = header + "\nHeal\t0\t5\tI\n";
    WriteTables(dir, files);

    CStaticData built;
    ASSERT_EQ(built.Load(Prefix()), 0);
    EXPECT_EQ(built.GetRowCount(T::Weapons), T::kMaxEquipmentRows);
    EXPECT_EQ(built.weapons[31].name, "Weapon31");
    EXPECT_EQ(built.GetRowCount(T::MagicItems), T::kMaxMagicItemRows);
    EXPECT_EQ(built.Family(RowFamily::Spell).columnNames.size(), T::kMaxColumnNames);
    int skipped = 0;
    for (const auto& l : services.LogLines()) skipped += l.find("ignored") != std::string::npos;
    // One line per dropped row. Row 0 counts toward the cap, so 32 weapon rows keep Weapon1 to
    // Weapon31 and drop 9 of 40; 256 magic item rows keep 255 potions and drop 45 of 300.
    EXPECT_EQ(skipped, 9 + 45);

    services.ClearCalls();
    CStaticData next;
    // This store reads the Data.bin the first one wrote. Tables over the caps would make that file
    // invalid and give status 2.
    EXPECT_EQ(next.Load(Prefix()), 0) << (services.LogLines().empty() ? "" : services.LogLines().back());
    EXPECT_EQ(next.GetRowCount(T::Weapons), T::kMaxEquipmentRows);
    EXPECT_EQ(next.spells[1].name, "Heal");
}

// A build that failed on a missing file and is tried again once the file is
// there gives what a first build gives.
TEST_F(StaticDataTest, ARetriedTextBuildStartsEachTableAfresh) {
    auto files = MinimalTables();
    const std::string shields = files["Shields.txt"];
    files.erase("Shields.txt");
    WriteTables(dir, files);
    CStaticData s;
    // The first try fills some tables and stops at Shields.txt; the second runs on the same store,
    // so rows left from the first could show up twice.
    ASSERT_EQ(s.Load(Prefix()), 1);
    dir.Write("Shields.txt", shields);
    ASSERT_EQ(s.Load(Prefix()), 0);

    CStaticData once;
    // Parses the text directly: the successful Load above has written a Data.bin, and another Load
    // would read that instead.
    ASSERT_EQ(once.ParseTextFiles(Prefix()), 0);
    ExpectSameTables(kit::TablesFromStore(once), kit::TablesFromStore(s));
}

// ---------------------------------------------------------- load sequence

TEST_F(StaticDataTest, TextBuildWritesDataBinForTheNextStart) {
    WriteTables(dir, MinimalTables());
    {
        CStaticData first;
        EXPECT_EQ(first.Load(Prefix()), 0);
        EXPECT_EQ(services.LogLines().back(), "Writing new .bin file");
        // Once loaded, nothing is read again.
        std::filesystem::remove(dir / "Data.bin");
        // Data.bin has just been removed, so success here comes from the tables already in memory.
        EXPECT_EQ(first.Load(Prefix()), 0);
        // Puts back the Data.bin removed above, which the second store needs.
        ASSERT_TRUE(first.SaveBinary(Prefix()));
    }
    // With Units.txt gone a text build would fail, so the second store can succeed only by reading
    // Data.bin.
    std::filesystem::remove(dir / "Units.txt");  // not needed now
    services.ClearCalls();
    CStaticData second;
    EXPECT_EQ(second.Load(Prefix()), 0);
    // A start from Data.bin logs nothing, which tells it apart from a text build.
    EXPECT_TRUE(services.LogLines().empty());
    EXPECT_EQ(second.units[64].name, "Wolf");
}

TEST_F(StaticDataTest, DiskCopyBeatsTheArchiveAndTheArchiveIsMountedOnce) {
    kit::DataTables small;
    // Row 1 carries the name that shows which copy was read.
    small[T::Spells].resize(2);
    small[T::Spells][1].name = "FromArchive";
    kit::DataTables disk = small;
    disk[T::Spells][1].name = "FromDisk";
    kit::WriteResArchive(dir / "world.res", {{"data/data.bin", kit::BuildDataBin(small)}});
    AddSearchDirectory(dir.Path().c_str());

    // No Data.bin lies under this prefix, so the load has to fall through to world.res in the
    // search directory.
    const std::string none = dir / "nowhere/";
    CStaticData fromArchive;
    EXPECT_EQ(fromArchive.LoadBinary(none), 0);
    EXPECT_EQ(fromArchive.spells[1].name, "FromArchive");
    EXPECT_EQ(fromArchive.LoadBinary(none), 0);
    // The second load finds the archive already mounted and must not add it again.
    EXPECT_EQ(g_resourceManager.Archives().size(), 1u);

    dir.Write("World/Data/Data.bin", kit::BuildDataBin(disk));
    CStaticData fromDisk;
    // The archive is still mounted and holds its own copy, so "FromDisk" proves the order.
    EXPECT_EQ(fromDisk.LoadBinary(dir / "World/Data/"), 0);
    EXPECT_EQ(fromDisk.spells[1].name, "FromDisk");
}

TEST_F(StaticDataTest, NoDataBinAnywhereIsNotFound) {
    CStaticData s;
    // The scratch directory was never added as a search directory and has no world.res, so both
    // sources fail.
    EXPECT_EQ(s.LoadBinary(dir / "nowhere/"), 1);
}

// A small valid rule set to damage.
kit::DataTables SmallRules() {
    kit::DataTables t;
    t[T::Materials].resize(2);
    t[T::Materials][0].name = "Iron";
    t[T::Shapes].resize(1);
    t[T::Shapes][0].name = "Normal";
    t[T::Spells].resize(3);
    t[T::Spells][1].name = "Heal";
    t[T::Units].resize(2);
    t[T::Units][1].name = "Wolf";
    t[T::Units][1].values.assign(62, 0);
    t[T::Units][1].values[48] = 2;
    t[T::Units][1].names = {"", ""};
    return t;
}

TEST_F(StaticDataTest, DamagedDataBinIsInvalidWithAReason) {
    const auto good = kit::BuildDataBin(SmallRules());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;  // part of the logged reason
    };
    std::vector<Case> cases;
    // Spells rows end the file, so a cut at the tail is reported against that table.
    cases.push_back({"cut in the middle of a row", {good.begin(), good.end() - 7}, "Spells row 1"});
    cases.push_back({"empty file", {}, "column names"});
    auto huge = good;
    // Offset 2 holds the count because the empty name list before it takes two bytes. The load
    // must refuse the count itself before trying to make room for that many rows.
    kit::PatchU32(huge, 2, 0x7FFFFFFF);  // the Shapes row count follows an empty name list
    cases.push_back({"huge row count", huge, "Shapes row count"});
    auto negative = good;
    // All bits set reads as -1 when the count is signed.
    kit::PatchU32(negative, 2, 0xFFFFFFFF);
    cases.push_back({"negative row count", negative, "Shapes row count"});
    {
        auto t = SmallRules();
        // One more than the 16 rows that the text build keeps.
        t[T::Materials].resize(17);
        cases.push_back({"more materials than an item code holds", kit::BuildDataBin(t), "Materials row count"});
    }
    {
        auto t = SmallRules();
        // One more than the 32 equipment rows that the text build keeps.
        t[T::Weapons].resize(33);
        cases.push_back({"more weapons than an item code addresses", kit::BuildDataBin(t), "Weapons row count"});
    }
    {
        auto t = SmallRules();
        // The file itself is well formed and its rows read without error; the fault shows only
        // when the spell number is compared with the three spell rows.
        t[T::Units][1].values[50] = 99;
        cases.push_back({"unit names a spell row that does not exist", kit::BuildDataBin(t), "cross-check"});
    }
    {
        auto t = SmallRules();
        t[T::Units][1].values.assign(5000, 1);
        cases.push_back({"row with too many columns", kit::BuildDataBin(t), "Units row 1"});
    }
    {
        auto t = SmallRules();
        t[T::Materials][1].factors[8] = std::numeric_limits<double>::quiet_NaN();
        cases.push_back({"factor that is not a number", kit::BuildDataBin(t), "Materials row 1"});
    }
    {
        auto t = SmallRules();
        t[T::Weapons].resize(2);
        t[T::Weapons][1].strings.assign(2000, "s");
        cases.push_back({"equipment string list too long", kit::BuildDataBin(t), "Weapons row 1"});
    }

    for (const auto& c : cases) {
        services.ClearCalls();
        // Each case replaces the same Data.bin and loads it into a fresh store, so no case sees
        // rows from the one before.
        dir.Write("Data.bin", c.bytes);
        CStaticData s;
        EXPECT_EQ(s.Load(Prefix()), 2) << c.what;
        EXPECT_FALSE(s.IsLoaded()) << c.what;
        EXPECT_EQ(s.GetRowCount(T::Spells), 0) << c.what << ": a half-read store is emptied";
        const auto log = services.LogLines();
        // Exactly two lines: an invalid Data.bin must not lead on to "Parsing .txt files" as a
        // missing one does.
        ASSERT_EQ(log.size(), 2u) << c.what;  // and no text build
        EXPECT_EQ(log[0], "Invalid or outdated " + Prefix() + "Data.bin") << c.what;
        EXPECT_NE(log[1].find(c.reason), std::string::npos) << c.what << ": " << log[1];
        EXPECT_EQ(s.LoadFailure().m_strFileName, Prefix() + "Data.bin") << c.what;
        // The kept failure carries the same reason as the log, for a caller that reports it later.
        EXPECT_NE(std::string(s.LoadFailure().what()).find(c.reason), std::string::npos) << c.what;
    }
}

// ----------------------------------------------------------------- lookups

UnitLine UnitRow(const std::string& name, int kind, int variant, int value, int key) {
    UnitLine u;
    u.name = name;
    u.values.assign(62, 0);
    u.values[29] = kind;
    u.values[30] = variant;
    u.values[37] = value;
    u.values[55] = key;
    return u;
}

TEST(StaticDataLookup, UnitTypes) {
    CStaticData s;
    // Row 0 stays a placeholder, because the lookups return 0 for no match.
    s.units.resize(1);
    s.units.push_back(UnitRow("Wolf", 64, 0, 5, 100));       // 1
    s.units.push_back(UnitRow("Special82", 82, 0, 9, 101));  // 2: never picked
    s.units.push_back(UnitRow("Wolf2", 64, 1, 8, 100));      // 3: same key, later row wins
    s.units.push_back(UnitRow("Hired69", 69, 1, 9, 102));    // 4: 69/1 never picked
    s.units.push_back(UnitRow("Beast", 65, 0, 8, 103));      // 5: ties with 3, first wins
    s.units.push_back(UnitRow("Big", 99, 0, 50, 104));       // 6: above 98
    s.units.push_back(UnitRow("", 70, 0, 7, 0));             // 7: empty name
    s.units.emplace_back();                                  // 8: no columns
    EXPECT_EQ(s.FindUnitTypeByKey(100), 3);
    EXPECT_EQ(s.FindUnitTypeByKey(0), 7);  // has columns; row 8 has none
    EXPECT_EQ(s.FindUnitTypeByKey(555), 0);
    EXPECT_EQ(s.FindUnitType(64, 1), 3);
    // 320 cut to a byte is 64, which matches Wolf.
    EXPECT_EQ(s.FindUnitType(64 + 256, 0), 1);  // taken as a byte
    EXPECT_EQ(s.FindUnitType(70, 0), 0);         // empty names never match

    // The highest value not above the level wins. Level 7 gives Wolf at 5, as the row worth 7 has
    // no name; level 9 gives row 3 at 8, as both rows worth 9 are barred; level 1000 still gives
    // row 3, as Big is kind 99.
    const std::pair<int, int> picks[] = {{1, 0}, {4, 0}, {5, 1}, {7, 1}, {8, 3}, {9, 3}, {1000, 3}};
    for (auto [level, row] : picks) EXPECT_EQ(s.PickUnitTypeForLevel(level), row) << "level " << level;

    s.humans.resize(3);
    s.humans[1].name = "Man";
    s.humans[1].values.assign(26, 0);
    s.humans[1].values[16] = 33;
    s.humans[1].values[24] = 7;
    s.humans[2].name = "Short";  // no columns
    EXPECT_EQ(s.FindHumanTypeByKey(7), 1);
    // The rows without columns must be passed over, not read as having key 0.
    EXPECT_EQ(s.FindHumanTypeByKey(0), 0);
    // No unit row has kind 33, so the match comes from column 16 of the human row, and the variant
    // 9 does not prevent it.
    EXPECT_EQ(s.FindUnitType(33, 9), 1);
    EXPECT_EQ(s.FindUnitType(0, 0), 0);
}

TEST(StaticDataLookup, NamesInItemNames) {
    CStaticData s;
    s.materials.resize(16);
    s.materials[0].name = "Iron";
    s.materials[9].name = "Leather";
    s.materials[11].name = "Wood";
    s.shapes.resize(7);  // rows 2-6 unfilled: empty names must match nothing
    s.shapes[0].name = "Normal";
    s.shapes[1].name = "Uncommon";
    s.weapons.resize(3);
    s.weapons[1].name = "Axe";
    s.weapons[2].name = "Axe";

    struct Case {
        std::string text;
        int shape;
        std::string afterShape;
        int material;
        std::string afterMaterial;
    };
    // Without a match the shape falls back to 0 and the material to 15, with the text left alone.
    // A match at the front takes the space after it too; "Wood" at the end leaves "Big " with its
    // space.
    const Case cases[] = {
        {"Uncommon Iron Axe", 1, "Iron Axe", 0, "Axe"},
        {"Axe", 0, "Axe", 15, "Axe"},
        {"Leather Jerkin", 0, "Leather Jerkin", 9, "Jerkin"},
        {"Big Wood", 0, "Big Wood", 11, "Big "},
    };
    for (const auto& c : cases) {
        std::string rest;
        EXPECT_EQ(s.FindShapeInName(c.text, rest), c.shape) << c.text;
        EXPECT_EQ(rest, c.afterShape) << c.text;
        // The same string is input and output here, so the lookup must not clear its result before
        // it has finished reading the text.
        EXPECT_EQ(s.FindMaterialInName(rest, rest), c.material) << c.text;
        EXPECT_EQ(rest, c.afterMaterial) << c.text;
    }
    // Two rows share the name, and the later one wins.
    EXPECT_EQ(s.FindRowByName(T::Weapons, "Axe"), 2);
    // Case counts, and 0 means not found.
    EXPECT_EQ(s.FindRowByName(T::Weapons, "axe"), 0);
    s.weapons.emplace_back();  // an unfilled row
    EXPECT_EQ(s.FindRowByName(T::Weapons, ""), 0);

    // Material 9 gives "Soft" and drops the leading spaces, 11 gives "Wooden", and the others
    // change nothing, including 99, which is past the 16 rows.
    const std::tuple<int, std::string, std::string> adjectives[] = {
        {9, "  Jerkin", "Soft Jerkin"}, {11, "Buckler", "Wooden Buckler"}, {0, "Helm", "Helm"}, {15, "Helm", "Helm"}, {99, "x", "x"}};
    for (const auto& [material, name, expected] : adjectives) {
        std::string n = name;
        MaterialAdjective(material, n, s);
        EXPECT_EQ(n, expected) << material;
    }
}

TEST(StaticDataLookup, ItemModifiersAndCodes) {
    // The space before the brace and both braces are dropped, and a missing closing brace is
    // accepted.
    const std::tuple<std::string, std::string, std::string> split[] = {
        {"Wood Staff {castSpell=Heal:20}", "Wood Staff", "castSpell=Heal:20"},
        {"Axe {a=1", "Axe", "a=1"},
        {"Axe", "Axe", ""},
    };
    for (const auto& [name, base, mods] : split) {
        // The old text must be cleared when a name has no modifiers, as with plain "Axe".
        std::string b, m = "old";
        SplitItemModifiers(name, b, m);
        EXPECT_EQ(b, base);
        EXPECT_EQ(m, mods);
    }
    // The arguments are class, shape, material and row, and each must come back unchanged from the
    // packed code.
    const ItemCode sword = ItemCode::Make(ItemCode::kWeapon, 5, 3, 17);
    EXPECT_EQ(sword.index(), 17);
    EXPECT_EQ(sword.shape(), 5);
    EXPECT_EQ(sword.itemClass(), 1);
    EXPECT_EQ(sword.material(), 3);
    // The shift binds before the OR, so the code is 0xFE03, and the 3 at the bottom comes back as
    // the magic item row.
    const ItemCode potion(0xF000 | 14 << 8 | 3);
    EXPECT_EQ(potion.itemClass(), ItemCode::kOther);
    EXPECT_EQ(potion.magicItemRow(), 3);
}

TEST(StaticDataLookup, GetRowIsChecked) {
    CStaticData s;
    s.spells.resize(2);
    s.spells[1].name = "Heal";
    EXPECT_EQ(s.GetRowCount(T::Spells), 2);
    EXPECT_EQ(s.GetRow(T::Spells, 1)->name, "Heal");
    // Two rows make 0 and 1 the valid indexes. The row count, a negative index and an unknown
    // table number all give null instead of reading out of range.
    EXPECT_EQ(s.GetRow(T::Spells, 2), nullptr);
    EXPECT_EQ(s.GetRow(T::Spells, -1), nullptr);
    EXPECT_EQ(s.GetRow(static_cast<T::Table>(42), 0), nullptr);
}

}  // namespace
