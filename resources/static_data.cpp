/*
 * Fills the game's data tables from a binary Data.bin or, when none can be opened, from eleven
 * text files, after which it writes the binary for the next start. Load tries Data.bin on disk and
 * then through the resource layer; one that opens but does not read ends the load with an empty
 * store. Serialize both reads and writes the binary, so one sequence of calls defines its layout,
 * while kTextTables drives the text build. The lookups after that search the filled rows by key,
 * id, level or name.
 */
#include "resources/static_data.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

#include "platform/archive.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "services/server_services.h"

CStaticData g_staticData;

namespace {

constexpr const char* kArchiveName = "World.res";
constexpr const char* kArchivePath = "World\\Data\\Data.bin";

// One text table of the rebuild, in reading order.
struct TextTableSpec {
    // Joined to the directory as it stands, so a directory that is not empty has to end in a
    // separator.
    const char* file;
    CStaticData::Table table;
    // Tables of one family share a header and column names. Each file read replaces the header, so
    // Equipment ends with that of Shields.txt, the last of its three.
    RowFamily family;
    // Rows made before reading; those that no line reaches keep their default values.
    int freshSize;
    // When false, freshSize is also the limit: Materials takes 16 rows, and a 17th line is logged
    // and dropped.
    bool grows;
    // Row of the first data line. A 1 leaves row 0 unfilled, which lets the lookups use 0 for no
    // match.
    int firstRow;
    // Shorter lines are passed over and use up no row number.
    size_t minLength;
    // Lines starting with "rem" are passed over but do use up a row number, so the rows after them
    // keep their places.
    bool remLines;
    bool gotoLines;
};

// Spells come first: Units.txt names spells.
const TextTableSpec kTextTables[] = {
    {"Spells.txt", CStaticData::Spells, RowFamily::Spell, 35, true, 1, 2, true, false},
    {"Armors.txt", CStaticData::Armors, RowFamily::Equipment, 15, true, 1, 2, false, false},
    {"Materials.txt", CStaticData::Materials, RowFamily::Material, 16, false, 0, 12, false, false},
    {"Shapes.txt", CStaticData::Shapes, RowFamily::Material, 7, false, 0, 12, false, false},
    {"Magic.txt", CStaticData::Magic, RowFamily::Magic, 24, true, 1, 2, false, false},
    {"Weapons.txt", CStaticData::Weapons, RowFamily::Equipment, 20, true, 1, 2, false, false},
    {"Shields.txt", CStaticData::Shields, RowFamily::Equipment, 4, true, 1, 2, false, false},
    {"Magic Items.txt", CStaticData::MagicItems, RowFamily::MagicItem, 10, true, 1, 2, false, false},
    {"Units.txt", CStaticData::Units, RowFamily::Unit, 64, true, 64, 2, true, true},
    {"Humans.txt", CStaticData::Humans, RowFamily::Human, 5, true, 1, 2, true, false},
    {"Buildings.txt", CStaticData::Buildings, RowFamily::Building, 20, true, 1, 2, false, false},
};

constexpr int kGotoRow = 26;
constexpr int kMagicColumns = 28;
constexpr int kFirstTotalColumn = 4;

// Our own diagnostics (not texts of the server log) go to both logs: the
// server log is silent outside the dedicated server.
void LogDataProblem(const std::string& text) {
    ServerLogString(text);
    platform::LogWarning(text);
}

// The casts to unsigned char are needed: tolower is undefined for most negative values, which a
// signed char gives for bytes above 0x7F.
bool SameNameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool IsArchiveMounted(const std::string& fileName) {
    // The comparison ignores case, so an archive is recognised whether or not name folding was on
    // when it was mounted.
    for (const auto& archive : g_resourceManager.Archives()) {
        CFile* f = archive ? archive->ArchiveFile() : nullptr;
        if (f && SameNameNoCase(f->GetFileName(), fileName)) return true;
    }
    return false;
}

// Column col of the row equals v; rows too short to have it never match.
bool ColumnIs(const TableLine& row, size_t col, int32_t v) { return col < row.values.size() && row.values[col] == v; }

std::string FileOf(CArchive& ar) { return ar.GetFile() ? ar.GetFile()->GetFilePath() : std::string(); }

// Removes name and the one character after it from text at pos.
std::string Without(const std::string& text, size_t pos, size_t length) {
    // "Iron Plate" without "Iron" gives "Plate", as the blank goes too. At the end of the text
    // there is no character left to take, and min keeps end inside it: "Plate Iron" gives "Plate
    // ".
    const size_t end = std::min(text.size(), pos + length + 1);
    return text.substr(0, pos) + text.substr(end);
}

}  // namespace

// Calls f with the table's row vector.
template <class Data, class F>
static decltype(auto) VisitTable(Data& d, CStaticData::Table t, F&& f) {
    // An unknown value falls through to spells, so callers with an unchecked table test its range
    // first. The row types differ, and f has to return the same type for each of them.
    switch (t) {
        case CStaticData::Materials: return f(d.materials);
        case CStaticData::Shapes: return f(d.shapes);
        case CStaticData::Shields: return f(d.shields);
        case CStaticData::Armors: return f(d.armors);
        case CStaticData::Weapons: return f(d.weapons);
        case CStaticData::MagicItems: return f(d.magicItems);
        case CStaticData::Magic: return f(d.magic);
        case CStaticData::Units: return f(d.units);
        case CStaticData::Humans: return f(d.humans);
        case CStaticData::Buildings: return f(d.buildings);
        default: return f(d.spells);
    }
}

const char* CStaticData::TableName(Table table) {
    // Indexed by the enum's value, so a change in the order of Table has to be repeated here.
    static const char* const kNames[TableCount] = {"Materials", "Shapes", "Shields", "Armors", "Weapons", "MagicItems",
                                                   "Magic",     "Units",  "Humans",  "Buildings", "Spells"};
    return table >= 0 && table < TableCount ? kNames[table] : "?";
}

// The limit holds for both sources: ReadText stops growing tables here and SerializeTable refuses
// larger counts, so a table grown from text can be read back from Data.bin.
int CStaticData::RowCap(Table table) {
    switch (table) {
        case Materials: return kMaxMaterials;
        case Shapes: return kMaxShapes;
        case Shields:
        case Armors:
        case Weapons: return kMaxEquipmentRows;
        case MagicItems: return kMaxMagicItemRows;
        default: return kMaxRows;
    }
}

int CStaticData::GetRowCount(Table table) const {
    if (table < 0 || table >= TableCount) return 0;
    return VisitTable(*this, table, [](const auto& rows) { return static_cast<int>(rows.size()); });
}

const TableLine* CStaticData::GetRow(Table table, int index) const {
    if (table < 0 || table >= TableCount) return nullptr;
    // The pointer goes into the table's vector and lasts only until that table is resized,
    // reassigned or cleared. Row 0 is returned like any other, even where it is never filled.
    return VisitTable(*this, table, [index](const auto& rows) -> const TableLine* {
        return index >= 0 && static_cast<size_t>(index) < rows.size() ? &rows[static_cast<size_t>(index)] : nullptr;
    });
}

// Resetting loaded is what lets a later Load read again. loadFailure_ is left alone, so the reason
// for a failed load outlives the clearing.
void CStaticData::Clear() {
    materials.clear();
    shapes.clear();
    shields.clear();
    armors.clear();
    weapons.clear();
    magicItems.clear();
    magic.clear();
    units.clear();
    humans.clear();
    buildings.clear();
    spells.clear();
    for (auto& f : families) f = RowFamilyText{};
    loaded = 0;
}

// ------------------------------------------------------------------- load

int CStaticData::Load(const std::string& directory) {
    // The result is 0 when the tables are in place, 1 when there is neither a binary nor a full
    // set of text files, and 2 when a binary opened but could not be read.
    if (loaded) return 0;
    const int r = LoadBinary(directory);
    if (r == 0) {
        loaded = 1;
        return 0;
    }
    // A damaged binary does not lead to the text build; it is reported, and loadFailure_ holds the
    // step and reason.
    if (r != 1) return 2;
    ServerLogString("StaticData files not found");
    ServerLogString("Parsing .txt files");
    if (ParseTextFiles(directory) != 0) {
        ServerLogString("Error loading .txt files");
        const CFileException missing = loadFailure_;
        loadFailure_ = CFileException(missing.m_cause, missing.m_strFileName, "there is no Data.bin to read instead");
        return 1;
    }
    ServerLogString("Writing new .bin file");
    // The result is not needed: the tables are already in memory, and without a Data.bin the next
    // start parses the text again.
    SaveBinary(directory);
    loadFailure_ = CFileException();
    loaded = 1;
    return 0;
}

int CStaticData::LoadBinary(const std::string& directory) {
    const std::string path = directory + "Data.bin";
    // Set ahead of the attempts, so every early return of 1 below already reports Data.bin as not
    // found.
    loadFailure_ = CFileException(CFileException::fileNotFound, path);
    std::unique_ptr<CFile> file;
    auto disk = std::make_unique<CFile>();
    // A Data.bin in the directory wins over an archived one. Any failure to open it, not just its
    // absence, moves on to the archive.
    if (disk->Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) {
        file = std::move(disk);
    } else {
        // Retries after a failed load must not mount the archive a second time.
        if (!IsArchiveMounted(FoldFileName(std::string(kArchiveName)))) {
            try {
                MountArchive(kArchiveName);
            } catch (const CFileException&) {
                return 1;
            }
        }
        // This lookup goes through the whole resource layer, so another mounted archive or a
        // search directory may supply the member as well.
        auto member = std::make_unique<CResFile>();
        CFileException error;
        try {
            if (!member->Open(kArchivePath, CFile::modeRead, &error)) return 1;
        } catch (const CFileException&) {
            return 1;
        }
        file = std::move(member);
    }

    // Empty stands for success further down, so each handler has to leave some text here.
    std::string reason;
    try {
        // Declared inside the try so that the archive is gone before the file under it is closed.
        CArchive ar(file.get(), CArchive::load, 4096);
        Serialize(ar);
        ar.Close();
    } catch (const CArchiveException& e) {
        reason = e.what();
    } catch (const CFileException& e) {  // a read error in the middle counts as a bad file
        reason = e.what();
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    file->Close();
    if (reason.empty()) {
        loadFailure_ = CFileException();
        return 0;
    }

    ServerLogString("Invalid or outdated " + path);
    ServerLogString(loadStep_ + ": " + reason);
    // The exception's text starts with the file it read, named already.
    const std::string prefix = file->GetFilePath() + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
    loadFailure_ = CFileException(CFileException::generic, path, "invalid or outdated at " + loadStep_ + ": " + reason);
    Clear();  // a half-read store is worse than an empty one
    return 2;
}

bool CStaticData::SaveBinary(const std::string& directory) {
    const std::string path = directory + "Data.bin";
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) return false;
    try {
        CArchive ar(&file, CArchive::store, 4096);
        Serialize(ar);
        // Closed inside the try because buffered data may be written only now, and a failure then
        // must also remove the file.
        ar.Close();
        file.Close();
        return true;
    } catch (const CException& e) {
        // A cut Data.bin would refuse every later start; better none at all.
        file.Abort();
        platform::DeleteFile(platform::ResolvePath(path));
        platform::LogWarning(std::string("cannot write ") + path + ": " + e.what());
        return false;
    }
}

// ---------------------------------------------------------------- stream

void CStaticData::SerializeNames(CArchive& ar, RowFamily family) {
    StringList& list = Family(family).columnNames;
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(list.size()));
        for (const auto& s : list) ar.WriteString(s);
        return;
    }
    loadStep_ = "column names";
    const uint32_t n = ar.ReadCount();
    // Checked before the resize, so a damaged count cannot ask for a huge list.
    if (n > kMaxColumnNames)
        throw CArchiveException(CArchiveException::generic, FileOf(ar), std::to_string(n) + " column names");
    list.resize(n);
    for (auto& s : list) s = ar.ReadString();
}

template <class Row>
void CStaticData::SerializeTable(CArchive& ar, std::vector<Row>& table, Table which, int firstStored) {
    if (ar.IsStoring()) {
        // The count includes row 0 even when firstStored is 1 and that row is not written: 35
        // spells store the count 35 and then rows 1 to 34. Loading creates row 0 with default
        // values.
        ar << static_cast<int32_t>(table.size());
        for (size_t i = static_cast<size_t>(firstStored); i < table.size(); ++i) table[i].Serialize(ar);
        return;
    }
    loadStep_ = std::string(TableName(which)) + " row count";
    int32_t n;
    ar >> n;
    const int32_t cap = RowCap(which);
    if (n < 0 || n > cap)
        throw CArchiveException(CArchiveException::generic, FileOf(ar),
                                std::to_string(n) + " rows, at most " + std::to_string(cap) + " allowed");
    table.assign(static_cast<size_t>(n), Row{});
    for (int32_t i = firstStored; i < n; ++i) {
        // Kept current for each row, because LoadBinary puts it in the message when the row's own
        // Serialize throws.
        loadStep_ = std::string(TableName(which)) + " row " + std::to_string(i);
        table[static_cast<size_t>(i)].Serialize(ar);
    }
}

void CStaticData::Serialize(CArchive& ar) {
    // The order of these calls is the file's layout, for reading and writing alike. Moving, adding
    // or dropping one makes every existing Data.bin unreadable.
    SerializeNames(ar, RowFamily::Material);
    SerializeTable(ar, shapes, Shapes, 0);
    SerializeTable(ar, materials, Materials, 0);
    SerializeNames(ar, RowFamily::Magic);
    SerializeTable(ar, magic, Magic, 0);
    SerializeNames(ar, RowFamily::Equipment);
    SerializeTable(ar, armors, Armors, 1);
    SerializeTable(ar, shields, Shields, 1);
    SerializeTable(ar, weapons, Weapons, 1);
    SerializeNames(ar, RowFamily::MagicItem);
    SerializeTable(ar, magicItems, MagicItems, 1);
    SerializeNames(ar, RowFamily::Unit);
    SerializeTable(ar, units, Units, 1);
    SerializeNames(ar, RowFamily::Human);
    SerializeTable(ar, humans, Humans, 1);
    SerializeNames(ar, RowFamily::Building);
    SerializeTable(ar, buildings, Buildings, 1);
    SerializeNames(ar, RowFamily::Spell);
    SerializeTable(ar, spells, Spells, 1);
    // The check waits until everything is read, since units refer to spells and spells come last.
    // A throw here makes LoadBinary clear the store.
    if (ar.IsLoading()) {
        loadStep_ = "cross-check";
        CheckLoaded();
        loadStep_.clear();
    }
}

// Indices inside the rows must name rows that exist.
void CStaticData::CheckLoaded() const {
    static const size_t kSpellColumns[] = {48, 50, 52};
    for (size_t r = 1; r < units.size(); ++r)
        for (size_t col : kSpellColumns) {
            const int32_t v = units[r].Column(col);
            // -1 is accepted besides real rows: with 35 spells, -1 to 34 pass and 35 throws.
            if (v < -1 || v >= static_cast<int32_t>(spells.size()))
                throw CArchiveException(CArchiveException::generic, "",
                                        "Units row " + std::to_string(r) + " column " + std::to_string(col) +
                                            " names spell " + std::to_string(v) + " of " + std::to_string(spells.size()));
        }
}

// ------------------------------------------------------------ text build

bool CStaticData::ReadTextTable(const std::string& path, std::string& header, CStdioFile& file) {
    CFileException error;
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::typeText | CFile::shareDenyWrite, &error)) {
        ServerLogString("Error - file " + path + " not found");
        loadFailure_ = CFileException(error.m_cause != CFileException::none ? error.m_cause : CFileException::fileNotFound, path);
        return false;
    }
    // This leaves the file at its first data line for ReadText. An empty file gives an empty
    // header and is no failure.
    if (!file.ReadString(header)) header.clear();
    if (!header.empty() && header.back() == '\r') header.pop_back();
    return true;
}

template <class Row>
void CStaticData::ReadText(CStdioFile& file, std::vector<Row>& table, const char* fileName, Table which) {
    // The result is used without a check for the end, so which has to be listed in kTextTables;
    // ParseTextFiles passes only tables taken from there.
    const TextTableSpec& spec = *std::find_if(std::begin(kTextTables), std::end(kTextTables),
                                              [which](const TextTableSpec& s) { return s.table == which; });
    // Fresh rows: a build retried after a missing file must not keep the
    // rows of the first try (the Magic totals would be summed twice).
    table.assign(static_cast<size_t>(spec.freshSize), Row{});
    const int cap = spec.grows ? RowCap(which) : spec.freshSize;
    int index = spec.firstRow;
    int lineNumber = 1;
    for (std::string line; file.ReadString(line);) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < spec.minLength || line[0] == '\t') continue;
        // From row 1, a data line, a "rem" line and another data line fill rows 1 and 3; row 2
        // keeps its default values.
        if (spec.remLines && line.compare(0, 3, "rem") == 0) {
            ++index;
            continue;
        }
        if (spec.gotoLines && line.compare(0, 4, "goto") == 0) {
            // Whatever follows the word is ignored. Units start at row 64, so the lines after this
            // one fill rows from 26 up, which the fresh 64 rows already provide.
            index = kGotoRow;
            continue;
        }
        if (index >= cap) {
            LogDataProblem(std::string(fileName) + ": line " + std::to_string(lineNumber) + " ignored, the table holds at most " +
                           std::to_string(cap) + " rows");
            ++index;
            continue;
        }
        // Grows only as far as needed: the first unit line, at index 64, takes the table from 64
        // rows to 65.
        if (static_cast<size_t>(index) >= table.size()) table.resize(static_cast<size_t>(index) + 1);
        table[static_cast<size_t>(index)].ParseRow(line);
        ++index;
    }
}

void CStaticData::MakeRunningTotals() {
    // Row 0 is the zero base that row 1 adds to, so it has to exist even for an empty table.
    if (magic.empty()) magic.resize(1);
    // Rows the file did not reach have no columns; give every row all of them first.
    for (auto& row : magic)
        if (row.values.size() < static_cast<size_t>(kMagicColumns)) row.values.resize(kMagicColumns, 0);
    for (int c = kFirstTotalColumn; c < kMagicColumns; ++c) magic[0].values[static_cast<size_t>(c)] = 0;
    // Each cell becomes its own value plus the total above it, with negatives counted as 0: 5, -2,
    // 3 turn into 5, 5, 8. The values are replaced in place, so this may run only once per parse.
    // Data.bin stores the totals, and a binary load does not come here.
    for (size_t c = kFirstTotalColumn; c < static_cast<size_t>(kMagicColumns); ++c)
        for (size_t r = 1; r < magic.size(); ++r) {
            int64_t v = std::max<int32_t>(magic[r].values[c], 0);
            v += magic[r - 1].values[c];
            // The sum is made in 64 bits and held at INT32_MAX, so large totals level off and do
            // not wrap to negative.
            magic[r].values[c] = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
        }
}

int CStaticData::ParseTextFiles(const std::string& directory) {
    // The first file that cannot be opened ends the build. Tables parsed before it stay filled,
    // but loaded stays 0 and a retry starts each table afresh.
    for (const TextTableSpec& spec : kTextTables) {
        CStdioFile file;
        RowFamilyText& family = Family(spec.family);
        const std::string path = directory + spec.file;
        if (!ReadTextTable(path, family.header, file)) return 1;
        ParseColumnNames(family.header, family.columnNames);
        // Data.bin holds no more; a longer list would be written and then refused at every start.
        if (family.columnNames.size() > kMaxColumnNames) {
            LogDataProblem(path + ": the header has " + std::to_string(family.columnNames.size()) +
                           " column names, the first " + std::to_string(kMaxColumnNames) + " kept");
            family.columnNames.resize(kMaxColumnNames);
        }
        // ParseRow is given only the line, so unit rows reach the spell rows through this static
        // pointer, which is set just for the read. Spells have to be parsed by then, which their
        // place in kTextTables ensures.
        if (spec.table == Units) UnitLine::spellRows = &spells;
        VisitTable(*this, spec.table, [&](auto& rows) { ReadText(file, rows, spec.file, spec.table); });
        UnitLine::spellRows = nullptr;
        file.Close();
        if (spec.table == Magic) MakeRunningTotals();
    }
    return 0;
}

// ---------------------------------------------------------------- lookups

int CStaticData::FindUnitTypeByKey(int32_t key) const {
    // Runs from the last row down to row 1, so the later of two rows with the same key wins. Row 0
    // is left out because 0 means no match.
    for (size_t r = units.size(); r-- > 1;)
        if (ColumnIs(units[r], 55, key)) return static_cast<int>(r);
    return 0;
}

int CStaticData::FindHumanTypeByKey(int32_t key) const {
    for (size_t r = humans.size(); r-- > 1;)
        if (ColumnIs(humans[r], 24, key)) return static_cast<int>(r);
    return 0;
}

int CStaticData::FindUnitType(int id, int subtype) const {
    // Only the low byte counts, so 320 is looked up as 64.
    id &= 0xFF;
    subtype &= 0xFF;
    // Ids from 64 up, and 26 and 27, are searched in units by id and subtype; the rest go to
    // humans, where the subtype plays no part. Unlike the key lookups, the first named match wins.
    if (id >= 64 || id == 26 || id == 27) {
        for (size_t r = 1; r < units.size(); ++r)
            if (!units[r].name.empty() && ColumnIs(units[r], 29, id) && ColumnIs(units[r], 30, subtype))
                return static_cast<int>(r);
        return 0;
    }
    for (size_t r = 1; r < humans.size(); ++r)
        if (!humans[r].name.empty() && ColumnIs(humans[r], 16, id)) return static_cast<int>(r);
    return 0;
}

int CStaticData::PickUnitTypeForLevel(int32_t level) const {
    // Starting at 1 with a strict comparison means a value of 1 or less is never picked. For level
    // 10, values 4, 9, 9, 12 give the first 9, since an equal value does not replace it. With no
    // candidate the result is 0.
    int32_t best = 1;
    int result = 0;
    for (size_t r = 1; r < units.size(); ++r) {
        const UnitLine& u = units[r];
        if (u.name.empty()) continue;
        const int32_t kind = u.Column(29);
        if (kind < 64 || kind > 98 || kind == 82 || kind == 89 || (kind == 69 && u.Column(30) == 1)) continue;
        const int32_t value = u.Column(37);
        if (value <= level && value > best) {
            result = static_cast<int>(r);
            best = value;
        }
    }
    return result;
}

int CStaticData::FindRowByName(Table table, const std::string& text) const {
    // Unfilled rows have empty names, so an empty text would match one of them. The match is exact
    // and case-sensitive, and the last of several equal names wins.
    if (text.empty() || table < 0 || table >= TableCount) return 0;
    return VisitTable(*this, table, [&text](const auto& rows) {
        for (size_t r = rows.size(); r-- > 1;)
            if (rows[r].name == text) return static_cast<int>(r);
        return 0;
    });
}

namespace {
// The last row whose name occurs in the text; rest is the text without it.
// Unfilled rows have empty names, which every text would "contain".
template <class Rows>
int FindRowNameIn(const Rows& rows, const std::string& text, std::string& rest, int none) {
    // Goes down to row 0, unlike the other lookups, because shapes and materials fill that row.
    // The last matching row wins even when an earlier one has a longer name in the text.
    for (size_t r = rows.size(); r-- > 0;) {
        const std::string& name = rows[r].name;
        if (name.empty()) continue;
        const size_t pos = text.find(name);
        if (pos != std::string::npos) {
            rest = Without(text, pos, name.size());
            return static_cast<int>(r);
        }
    }
    rest = text;
    return none;
}
}  // namespace

int CStaticData::FindShapeInName(const std::string& text, std::string& rest) const {
    // 0 is also a real row, so the result alone does not show a match; after one, rest is shorter
    // than text.
    return FindRowNameIn(shapes, text, rest, 0);
}

int CStaticData::FindMaterialInName(const std::string& text, std::string& rest) const {
    return FindRowNameIn(materials, text, rest, ItemCode::kNoMaterial);
}

// "Sword {a=1}" gives base "Sword" and modifiers "a=1". Without a closing brace everything after
// the opening one counts as modifiers; text after the closing brace is dropped.
void SplitItemModifiers(const std::string& name, std::string& base, std::string& modifiers) {
    const size_t open = name.find('{');
    if (open == std::string::npos) {
        base = name;
        modifiers.clear();
        return;
    }
    const size_t close = name.find('}', open + 1);
    std::string head = name.substr(0, open);
    while (!head.empty() && std::isspace(static_cast<unsigned char>(head.back()))) head.pop_back();
    modifiers = name.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    // Assigned last, so that name and base may be the same string.
    base = std::move(head);
}

void MaterialAdjective(int material, std::string& name, const CStaticData& data) {
    if (material < 0 || static_cast<size_t>(material) >= data.materials.size()) return;
    const std::string& m = data.materials[static_cast<size_t>(material)].name;
    // Leather is tested first and wins when a material's name contains both words. For other
    // materials, or an index outside the table, name stays exactly as it was.
    const char* adjective = m.find("Leather") != std::string::npos ? "Soft "
                            : m.find("Wood") != std::string::npos  ? "Wooden "
                                                                   : nullptr;
    if (!adjective) return;
    // Leading blanks are dropped because the adjective brings its own: " Boots" in a leather
    // material becomes "Soft Boots".
    size_t b = 0;
    while (b < name.size() && std::isspace(static_cast<unsigned char>(name[b]))) ++b;
    name = adjective + name.substr(b);
}
