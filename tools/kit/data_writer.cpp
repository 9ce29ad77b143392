/*
 * Turns a folder of rule text tables into the byte layout of Data.bin. BuildRuleSet drives the
 * first half: it writes converted copies of the tables, has CStaticData parse those copies,
 * flattens the result into uniform rows and merges in the optional material masks. BuildDataBin
 * then serialises the rows through the Put helpers and returns the bytes; it must be called after
 * the masks are merged if they are to be stored. RowsWithoutMasks is a separate check on the same
 * tables. Bad input is reported by throwing std::invalid_argument.
 */
#include "tools/kit/data_writer.h"

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tools/kit/output.h"

namespace kit {

// Names as they stand in the source folder. WriteTextTables requires each of them and writes it
// out under its lower-case name.
const char* const kTextTableFiles[11] = {"Spells.txt",  "Armors.txt",      "Materials.txt", "Shapes.txt",
                                         "Magic.txt",   "Weapons.txt",     "Shields.txt",   "Magic Items.txt",
                                         "Units.txt",   "Humans.txt",      "Buildings.txt"};

namespace {

using Table = CStaticData::Table;

// Tables whose rows share one byte layout share a form, so PutRow has one case per layout and not
// one per table.
enum class Form { Material, Equipment, MagicItem, Plain, Unit, Human, Spell };

Form FormOf(Table t) {
    switch (t) {
        case CStaticData::Materials:
        case CStaticData::Shapes: return Form::Material;
        case CStaticData::Shields:
        case CStaticData::Armors:
        case CStaticData::Weapons: return Form::Equipment;
        case CStaticData::MagicItems: return Form::MagicItem;
        case CStaticData::Units: return Form::Unit;
        case CStaticData::Humans: return Form::Human;
        case CStaticData::Spells: return Form::Spell;
        // Magic and Buildings land here: their rows are just a name and a list of values.
        default: return Form::Plain;
    }
}

void PutI32(std::vector<uint8_t>& out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }

// Copies the bit pattern of the double and writes its low 32 bits first, then the high 32.
void PutF64(std::vector<uint8_t>& out, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    PutU32(out, static_cast<uint32_t>(u));
    PutU32(out, static_cast<uint32_t>(u >> 32));
}

// 0xFFFF marks a wide count, so it cannot stand for itself: 65534 takes two bytes, while 65535 is
// written as the marker and then a 32-bit count.
void PutCount(std::vector<uint8_t>& out, size_t n) {
    if (n < 0xFFFF) {
        PutU16(out, static_cast<uint16_t>(n));
    } else {
        PutU16(out, 0xFFFF);
        PutU32(out, static_cast<uint32_t>(n));
    }
}

// The length prefix grows with the string: one byte up to 254, a 0xFF marker and 16 bits up to
// 65533, and both markers and 32 bits from 65534 on. A string of 300 bytes starts with 0xFF and
// then 300 as 16 bits. The length counts bytes, and no terminator is written.
void PutString(std::vector<uint8_t>& out, const std::string& s) {
    if (s.size() < 255) {
        out.push_back(static_cast<uint8_t>(s.size()));
    } else if (s.size() < 0xFFFE) {
        out.push_back(0xFF);
        PutU16(out, static_cast<uint16_t>(s.size()));
    } else {
        out.push_back(0xFF);
        PutU16(out, 0xFFFF);
        PutU32(out, static_cast<uint32_t>(s.size()));
    }
    out.insert(out.end(), s.begin(), s.end());
}

void PutStrings(std::vector<uint8_t>& out, const std::vector<std::string>& list) {
    PutCount(out, list.size());
    for (const auto& s : list) PutString(out, s);
}

// Each row starts with its name. Material rows then hold bare factors and end there; the others
// hold a counted value list and a tail that depends on the form. Nothing in the bytes tells which
// form was used, so a reader has to know it from the table.
void PutRow(std::vector<uint8_t>& out, const DataRow& row, Form form) {
    PutString(out, row.name);
    if (form == Form::Material) {
        for (double d : row.factors) PutF64(out, d);
        return;
    }
    PutCount(out, row.values.size());
    for (int32_t v : row.values) PutI32(out, v);
    switch (form) {
        case Form::Equipment:
            // The masks go out without a count, the strings with one.
            for (uint16_t m : row.masks) PutU16(out, m);
            PutStrings(out, row.strings);
            break;
        case Form::MagicItem:
            // Only the low byte of the first mask is stored: 0x0134 would become 0x34.
            out.push_back(static_cast<uint8_t>(row.masks[0]));
            PutString(out, row.text);
            break;
        case Form::Unit:
        case Form::Human: {
            // The number of names is fixed by the form and not written. Missing names are padded
            // with empty strings and surplus ones are dropped, so each row keeps the length a
            // reader expects.
            const size_t n = form == Form::Unit ? 2 : 10;
            for (size_t i = 0; i < n; ++i) PutString(out, i < row.names.size() ? row.names[i] : std::string());
            break;
        }
        case Form::Spell: PutString(out, row.text); break;
        default: break;
    }
}

// The count covers the whole table, including leading rows that are skipped. With firstStored 1
// and five rows, the count says 5 but four rows follow. An empty table is just a zero count.
void PutTable(std::vector<uint8_t>& out, const DataTables& t, Table which, int firstStored) {
    const auto& rows = t[which];
    PutI32(out, static_cast<int32_t>(rows.size()));
    for (size_t i = static_cast<size_t>(firstStored); i < rows.size(); ++i) PutRow(out, rows[i], FormOf(which));
}

// Copies any parsed row type into the common DataRow, replacing what the target held. The
// compile-time branches let each row type lack the members it has no use for.
template <class Row>
void CopyRows(const std::vector<Row>& from, std::vector<DataRow>& to) {
    to.clear();
    for (const Row& r : from) {
        DataRow d;
        d.name = r.name;
        d.values = r.values;
        if constexpr (std::is_same_v<Row, MaterialLine>) {
            d.factors = r.factors;
            d.values.clear();  // Data.bin keeps only the factors
        }
        if constexpr (std::is_base_of_v<EquipmentLine, Row>) {
            d.masks = r.masks;
            d.strings = r.strings;
        }
        if constexpr (std::is_same_v<Row, MagicItemLine>) d.text = r.effect;
        if constexpr (std::is_same_v<Row, SpellLine>) d.text = r.text;
        if constexpr (std::is_same_v<Row, UnitLine> || std::is_same_v<Row, HumanLine>)
            d.names.assign(r.names.begin(), r.names.end());
        to.push_back(std::move(d));
    }
}

// Splits at commas, trims spaces only and drops empty items: "Iron, Magic Wood ,," gives "Iron"
// and "Magic Wood".
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        size_t b = item.find_first_not_of(' '), e = item.find_last_not_of(' ');
        if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
    }
    return out;
}

// Changes A to Z only, whatever the locale; other bytes stay as they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// Copies everything out of the store, so the result stays valid after the store is gone;
// BuildRuleSet relies on this for its local store. Column names are kept per row family, not per
// table.
DataTables TablesFromStore(const CStaticData& s) {
    DataTables t;
    for (int f = 0; f < kRowFamilyCount; ++f) t.columnNames[static_cast<size_t>(f)] = s.families[f].columnNames;
    CopyRows(s.materials, t[CStaticData::Materials]);
    CopyRows(s.shapes, t[CStaticData::Shapes]);
    CopyRows(s.shields, t[CStaticData::Shields]);
    CopyRows(s.armors, t[CStaticData::Armors]);
    CopyRows(s.weapons, t[CStaticData::Weapons]);
    CopyRows(s.magicItems, t[CStaticData::MagicItems]);
    CopyRows(s.magic, t[CStaticData::Magic]);
    CopyRows(s.units, t[CStaticData::Units]);
    CopyRows(s.humans, t[CStaticData::Humans]);
    CopyRows(s.buildings, t[CStaticData::Buildings]);
    CopyRows(s.spells, t[CStaticData::Spells]);
    return t;
}

// The order is the format: column names come before the tables of their family, and no tag marks
// where a table begins, so moving a line shifts all that follows. Shapes, Materials and Magic
// store row 0; the other tables start at row 1, though PutTable still counts row 0.
std::vector<uint8_t> BuildDataBin(const DataTables& t) {
    auto names = [&](RowFamily f) -> const std::vector<std::string>& { return t.columnNames[static_cast<size_t>(f)]; };
    std::vector<uint8_t> out;
    PutStrings(out, names(RowFamily::Material));
    PutTable(out, t, CStaticData::Shapes, 0);
    PutTable(out, t, CStaticData::Materials, 0);
    PutStrings(out, names(RowFamily::Magic));
    PutTable(out, t, CStaticData::Magic, 0);
    PutStrings(out, names(RowFamily::Equipment));
    PutTable(out, t, CStaticData::Armors, 1);
    PutTable(out, t, CStaticData::Shields, 1);
    PutTable(out, t, CStaticData::Weapons, 1);
    PutStrings(out, names(RowFamily::MagicItem));
    PutTable(out, t, CStaticData::MagicItems, 1);
    PutStrings(out, names(RowFamily::Unit));
    PutTable(out, t, CStaticData::Units, 1);
    PutStrings(out, names(RowFamily::Human));
    PutTable(out, t, CStaticData::Humans, 1);
    PutStrings(out, names(RowFamily::Building));
    PutTable(out, t, CStaticData::Buildings, 1);
    PutStrings(out, names(RowFamily::Spell));
    PutTable(out, t, CStaticData::Spells, 1);
    return out;
}

// Each line has four tab-separated fields: table, row, shapes and materials, where "*" means all.
// Masks are only ever added to, so several lines for one row combine. The tables change in place,
// and lines before a bad one have already been applied when it throws.
void ApplyMaterialMasks(DataTables& t, const std::string& text, const std::string& sourceName) {
    // Exact, case-sensitive match; the first of several equal names wins. Unnamed rows never
    // match, and -1 means not found.
    auto indexIn = [&](Table table, const std::string& name) -> int {
        const auto& rows = t[table];
        for (size_t i = 0; i < rows.size(); ++i)
            if (!rows[i].name.empty() && rows[i].name == name) return static_cast<int>(i);
        return -1;
    };
    std::stringstream in(text);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        // getline removes only the line feed, so a file with CRLF ends would otherwise keep a
        // carriage return in its last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::string where = sourceName + ":" + std::to_string(lineNumber) + ": ";
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        // An empty last field is never produced by getline, so a line that ends right after its
        // third tab has three fields and is refused here.
        if (f.size() != 4) throw std::invalid_argument(where + "expected table, row, shapes and materials");
        Table table;
        if (f[0] == "Armors")
            table = CStaticData::Armors;
        else if (f[0] == "Shields")
            table = CStaticData::Shields;
        else if (f[0] == "Weapons")
            table = CStaticData::Weapons;
        else
            throw std::invalid_argument(where + "unknown table '" + f[0] + "'");
        const int row = indexIn(table, f[1]);
        // Refuses row 0 along with -1, as BuildDataBin does not store row 0 of these three tables.
        if (row < 1) throw std::invalid_argument(where + "no " + f[0] + " row '" + f[1] + "'");

        uint16_t shapes = 0, materials = 0;
        if (f[2] == "*") {
            // One bit per row of the table: seven shapes give 0x7F.
            shapes = (1u << t[CStaticData::Shapes].size()) - 1;
        } else {
            for (const auto& s : SplitList(f[2])) {
                const int i = indexIn(CStaticData::Shapes, s);
                if (i < 0 || i >= EquipmentLine::kShapes) throw std::invalid_argument(where + "unknown shape '" + s + "'");
                shapes = static_cast<uint16_t>(shapes | 1u << i);
            }
        }
        if (f[3] == "*") {
            materials = static_cast<uint16_t>((1u << t[CStaticData::Materials].size()) - 1);
        } else {
            for (const auto& m : SplitList(f[3])) {
                const int i = indexIn(CStaticData::Materials, m);
                if (i < 0 || i >= 16) throw std::invalid_argument(where + "unknown material '" + m + "'");
                materials = static_cast<uint16_t>(materials | 1u << i);
            }
        }
        // Masks are indexed by shape and hold material bits. Shapes 0 and 2 with material 1 put
        // bit 1 into masks[0] and masks[2] and leave the rest alone.
        auto& masks = t[table][static_cast<size_t>(row)].masks;
        for (int s = 0; s < EquipmentLine::kShapes; ++s)
            if (shapes & (1u << s)) masks[static_cast<size_t>(s)] = static_cast<uint16_t>(masks[static_cast<size_t>(s)] | materials);
    }
}

// Lists named equipment rows that allow no material for any shape, as labels such as "Armors
// 'name'". Row 0 and unnamed rows are passed over, and nothing is thrown; the caller decides what
// to do with the list.
std::vector<std::string> RowsWithoutMasks(const DataTables& t) {
    std::vector<std::string> out;
    for (Table table : {CStaticData::Armors, CStaticData::Shields, CStaticData::Weapons}) {
        const auto& rows = t[table];
        for (size_t i = 1; i < rows.size(); ++i) {
            if (rows[i].name.empty()) continue;
            bool any = false;
            for (uint16_t m : rows[i].masks) any = any || m != 0;
            if (!any) out.push_back(std::string(CStaticData::TableName(table)) + " '" + rows[i].name + "'");
        }
    }
    return out;
}

// Stops at the first missing file, leaving the copies already written in place.
void WriteTextTables(const std::string& sourceDir, const std::string& outDir) {
    for (const char* file : kTextTableFiles) {
        const std::string source = sourceDir + "/" + file;
        if (platform::Probe(source) != platform::PathKind::File) throw std::invalid_argument(source + ": missing");
        const auto bytes = platform::ReadWholeFile(source);
        std::string text;
        for (uint8_t b : bytes) {
            // Dropping each carriage return and then expanding each line feed gives CRLF ends
            // whether the source used LF or CRLF, with none doubled.
            if (b == '\r') continue;
            if (b == '\n')
                text += "\r\n";
            else
                text += static_cast<char>(b);
        }
        WriteOutputFile(outDir + "/" + Lower(file), platform::Utf8ToCp1251(text));
    }
}

// Parses the converted copies in outDir, not the sources, so the tables match the text files that
// were written. The copies must therefore exist before ParseTextFiles runs, and a nonzero result
// from it counts as failure.
DataTables BuildRuleSet(const std::string& sourceDir, const std::string& outDir) {
    WriteTextTables(sourceDir, outDir);
    CStaticData store;
    if (store.ParseTextFiles(outDir + "/") != 0) throw std::invalid_argument(outDir + ": the text tables could not be read");
    DataTables t = TablesFromStore(store);
    const std::string masks = sourceDir + "/masks.txt";
    // The masks file is optional; without it the rows keep the masks they got from the store.
    if (platform::Probe(masks) == platform::PathKind::File) {
        const auto bytes = platform::ReadWholeFile(masks);
        ApplyMaterialMasks(t, std::string(bytes.begin(), bytes.end()), masks);
    }
    return t;
}

}  // namespace kit
