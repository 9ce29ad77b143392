/*
 * Turns tab-separated text lines into typed rows and moves the same rows to and from a binary
 * archive. ParseRow calls ParseLine, which splits the line and passes the fields after the name to
 * the row type's ReadColumn, where words and flag strings become integers; some row types then
 * take the last field again as text or as a list of names. The Serialize methods read fields in
 * exactly the order they write them, so both branches must change together. UnitLine::spellRows is
 * shared state: it must point to the filled spell rows before unit lines are parsed, or the spell
 * columns become 0. ColumnCursor later hands out the columns in order.
 */
#include "resources/table_line.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/archive.h"

IMPLEMENT_RUNTIME_CLASS(TableLine, CObject, 1)

const std::vector<SpellLine>* UnitLine::spellRows = nullptr;

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsSpace(s[b])) ++b;
    while (e > b && IsSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string TrimLeft(const std::string& s) {
    size_t b = 0;
    while (b < s.size() && IsSpace(s[b])) ++b;
    return s.substr(b);
}

// Drops every double quote, wherever it stands. Quotes therefore do not protect a separator: a tab
// between quotes still splits the line.
std::string WithoutQuotes(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '"') out += c;
    return out;
}

// The casts to unsigned char are needed because tolower is undefined for negative char values. The
// final test rejects a text that is only the beginning of the other.
bool EqualsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return i == a.size() && !b[i];
}

// Found at a position of 1 or more (a match at the start does not count).
bool ContainsAfterStart(const std::string& text, const char* word) {
    size_t p = text.find(word);
    return p != std::string::npos && p > 0;
}

// Leading white space and a sign; stops at the first non-digit; no digit gives 0.
int32_t ParseInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Kept in 64 bits so that the sum can pass the 32-bit range before the loop stops.
    // "99999999999" stops at 9999999999 and comes back as 2147483647; "12abc" gives 12.
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > int64_t{1} << 32) break;  // saturated below
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Text without a number gives 0, and so do infinities and NaN. Factors parsed from text are thus
// always finite, which MaterialLine::Serialize demands when it reads them back.
double ParseDouble(const std::string& text) {
    if (text.empty()) return 0.0;
    double d = std::strtod(text.c_str(), nullptr);
    return std::isfinite(d) ? d : 0.0;
}

// The part after the last tab; empty for a line without fields.
std::string LastField(const std::string& line) {
    size_t p = line.rfind('\t');
    return p == std::string::npos ? std::string() : line.substr(p + 1);
}

std::string FileOf(CArchive& ar) { return ar.GetFile() ? ar.GetFile()->GetFilePath() : std::string(); }

// The number of strings is not stored, so reader and writer must pass the same count. A change to
// the size of a names array changes the binary layout.
void SerializeStrings(CArchive& ar, std::string* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (ar.IsStoring())
            ar.WriteString(names[i]);
        else
            names[i] = ar.ReadString();
    }
}

}  // namespace

// ------------------------------------------------------------------ parsing

void TableLine::ParseLine(const std::string& line, int count, double* doubles) {
    if (count < 0) count = 0;
    std::string text = WithoutQuotes(line);
    // The added tab closes the last field like the others, so the loop needs no special case for
    // the end of the line.
    text += '\t';
    // Only newly added elements become 0. When a line has too few fields, the missing columns keep
    // what they held, which is 0 in a fresh row and not the -1 of an empty field.
    values.resize(static_cast<size_t>(count));

    // n is the field number: 0 is the name, and field n fills column n - 1. Empty integer fields
    // are set to -1 right here, so ReadColumn never gets an empty text from this loop for an
    // integer column. Empty double fields do go through it and become 0.
    int n = 0;
    size_t start = 0;
    for (size_t p; (p = text.find('\t', start)) != std::string::npos;) {
        const std::string field = text.substr(start, p - start);
        if (n == 0)
            name = field;
        else if (doubles)
            ReadColumn(field, n, nullptr, &doubles[n - 1]);
        else if (!field.empty())
            ReadColumn(field, n, &values[static_cast<size_t>(n - 1)], nullptr);
        else
            values[static_cast<size_t>(n - 1)] = -1;
        start = p + 1;
        // With a count of 2, fields 0, 1 and 2 are read and the loop ends. Anything further, such
        // as a trailing name list, is left to ParseRow.
        if (++n > count) break;
    }
}

// The plain conversion that the specialised ReadColumn versions fall back on. A double destination
// takes precedence over an integer one. A written "-1" cannot be told apart from an empty field
// afterwards.
void TableLine::ReadBaseColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) {
    if (field == 0) {
        name = text;
    } else if (doubleDest) {
        *doubleDest = ParseDouble(text);
    } else if (intDest) {
        *intDest = text.empty() ? -1 : ParseInt(text);
    }
}

void TableLine::ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) {
    ReadBaseColumn(text, field, intDest, doubleDest);
}

void MaterialLine::ParseRow(const std::string& line) { ParseLine(line, kColumns, factors.data()); }

void EquipmentLine::ParseRow(const std::string& line) { ParseLine(line, kColumns, nullptr); }

void EquipmentLine::ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) {
    const int column = field - 1;
    if (!intDest || (column != 0 && column != 1 && column != 5)) {
        ReadBaseColumn(text, field, intDest, doubleDest);
        return;
    }
    if (column != 5) {
        *intDest = 0;  // descriptive texts, not kept
        return;
    }
    // The match is exact, including case, and a word that is not listed gives 0. An empty field
    // does not get here from ParseLine and stays -1.
    static const struct {
        const char* word;
        int32_t type;
    } kTypes[] = {{"blade", 1}, {"axe", 2},    {"crush", 3}, {"pike", 4},   {"shoot", 5},
                  {"fire", 11}, {"water", 12}, {"air", 13},  {"earth", 14}, {"astral", 15}};
    *intDest = 0;
    for (const auto& t : kTypes)
        if (text == t.word) *intDest = t.type;
}

void MagicItemLine::ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) {
    ReadBaseColumn(text, field, intDest, doubleDest);
}

void MagicItemLine::ParseRow(const std::string& line) {
    ParseLine(line, kColumns, nullptr);
    // Taken from the untouched line, so quotes in the effect text survive, unlike those in the
    // name.
    effect = LastField(line);
}

void UnitLine::ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) {
    const int column = field - 1;
    if (!intDest) {
        ReadBaseColumn(text, field, intDest, doubleDest);
        return;
    }
    // The case numbers are zero-based columns, one less than the field number. They must follow
    // the column order of the text table.
    switch (column) {
        // There is no fallback here: any other text leaves the destination as it was, 0 in a fresh
        // row.
        case 13:
            if (text == "Poison")
                *intDest = 1;
            else if (text == "Cold")
                *intDest = 2;
            else if (text == "AP")
                *intDest = 3;
            return;
        // Stores the row number of the named spell. The search runs from the last row down to row
        // 1, so the later of two equal names wins. Row 0 is never matched, which leaves 0 free to
        // mean no spell.
        case 48:
        case 50:
        case 52:
            *intDest = 0;
            if (spellRows)
                for (size_t i = spellRows->size(); i-- > 1;)
                    if ((*spellRows)[i].name == text) {
                        *intDest = static_cast<int32_t>(i);
                        break;
                    }
            return;
        case 56:
            *intDest = LetterMask(text);
            return;
        default:
            ReadBaseColumn(text, field, intDest, doubleDest);
    }
}

void UnitLine::ParseRow(const std::string& line) {
    ParseLine(line, kColumns, nullptr);
    ParseNameList(line, static_cast<int>(names.size()), names.data());
}

void HumanLine::ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) {
    if (intDest && field - 1 == 25)
        *intDest = LetterMask(text);
    else
        ReadBaseColumn(text, field, intDest, doubleDest);
}

void HumanLine::ParseRow(const std::string& line) {
    ParseLine(line, kColumns, nullptr);
    ParseNameList(line, static_cast<int>(names.size()), names.data());
}

void BuildingLine::ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) {
    const int column = field - 1;
    if (intDest && (column == 4 || column == 5))
        *intDest = DigitMask(text);
    else
        ReadBaseColumn(text, field, intDest, doubleDest);
}

void SpellLine::ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) {
    if (!intDest) {
        ReadBaseColumn(text, field, intDest, doubleDest);
        return;
    }
    switch (field - 1) {
        case 2:
            // Only the first character counts, and it must be upper case; any other start gives 0.
            switch (text[0]) {
                case 'F': *intDest = 1; break;
                case 'W': *intDest = 2; break;
                case 'A': *intDest = 3; break;
                case 'G': *intDest = 4; break;
                case 'I': *intDest = 5; break;
                default: *intDest = 0;
            }
            return;
        case 4:
            *intDest = EqualsNoCase(text, "Unit") ? 1 : 2;
            return;
        case 5:
            *intDest = EqualsNoCase(text, "Spell Effect") ? 2 : 1;
            return;
        // The tests run in order and the first hit decides. A text that begins with the searched
        // word is no hit: "Round" alone falls through to 2, while "x Round" gives 3.
        case 8:
            if (text == "Point")
                *intDest = 1;
            else if (ContainsAfterStart(text, "Round"))
                *intDest = 3;
            else if (ContainsAfterStart(text, "Long"))
                *intDest = 4;
            else if (ContainsAfterStart(text, "Phase"))
                *intDest = 5;
            else
                *intDest = 2;
            return;
        case 13:
            *intDest = EqualsNoCase(text, "Hang On Unit") ? 2 : 1;
            return;
        default:
            ReadBaseColumn(text, field, intDest, doubleDest);
    }
}

void SpellLine::ParseRow(const std::string& line) {
    ParseLine(line, kColumns, nullptr);
    text = LastField(line);
}

// Position flags: after blanks are removed, an upper-case letter at the i-th place, counted from
// 1, sets bit i, whichever letter it is. "A-B" followed by 17 dashes sets bits 1 and 3, giving 10.
// Bit 0 stays clear and places after the 31st are ignored. The minimum length of 20 is tested
// before blanks are removed.
int32_t LetterMask(const std::string& text) {
    if (text.size() < 20) return 0;
    std::string packed;
    for (char c : Trim(text))
        if (c != ' ') packed += c;
    uint32_t mask = 0;
    const size_t n = packed.size() < 31 ? packed.size() : 31;
    for (size_t i = 1; i <= n; ++i)
        if (packed[i - 1] >= 'A' && packed[i - 1] <= 'Z') mask |= 1u << i;
    return static_cast<int32_t>(mask);
}

// Here the first character is bit 0, unlike in LetterMask: "101" gives 1 + 4 = 5. Blanks are not
// skipped, so a leading one shifts every flag up by a bit.
int32_t DigitMask(const std::string& text) {
    uint32_t mask = 0;
    for (size_t i = 0; i < text.size() && i < 32; ++i)
        if (text[i] == '1') mask |= 1u << i;
    return static_cast<int32_t>(mask);
}

// Empty names are kept, so that a name's position in the list still matches its column. An empty
// header gives one empty name.
void ParseColumnNames(const std::string& header, StringList& list) {
    list.clear();
    const std::string text = header + '\t';
    size_t start = 0;
    for (size_t p; (p = text.find('\t', start)) != std::string::npos; start = p + 1)
        list.push_back(Trim(text.substr(start, p - start)));
}

// Splits the last field at commas, except those inside braces. "Sword {a,b}, Bow" gives "Sword
// {a,b}" and "Bow". Slots left over are empty, names beyond count are dropped, and names must have
// room for count strings.
void ParseNameList(const std::string& line, int count, std::string* names) {
    for (int i = 0; i < count; ++i) names[i].clear();
    // The extra comma ends the last name, which the loop would otherwise not find.
    std::string text = WithoutQuotes(Trim(LastField(line) + ","));
    int filled = 0;
    while (filled < count) {
        const size_t comma = text.find(',');
        const size_t brace = text.find('{');
        if (comma == std::string::npos && brace == std::string::npos) break;
        if (comma != std::string::npos && (brace == std::string::npos || comma < brace)) {
            names[filled++] = text.substr(0, comma);
            text.erase(0, comma + 1);
        } else {
            // The brace comes before the next comma, so the name runs through the closing brace,
            // and the erase below also takes the one character after it, normally the comma.
            // Without a closing brace the whole rest becomes one name.
            const size_t close = text.find('}', brace);
            const size_t end = close == std::string::npos ? text.size() : close + 1;
            names[filled++] = text.substr(0, end);
            text.erase(0, end + 1 < text.size() ? end + 1 : text.size());
        }
        text = TrimLeft(text);
    }
}

// ------------------------------------------------------------ binary forms

void TableLine::SerializeBase(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteString(name);
        ar.WriteCount(static_cast<uint32_t>(values.size()));
        for (int32_t v : values) ar << v;
        return;
    }
    name = ar.ReadString();
    const uint32_t n = ar.ReadCount();
    // Checked before the resize, so that a damaged count cannot cause a huge allocation. A smaller
    // count than the row type expects is accepted, so code that indexes values must check the
    // size.
    if (n > kMaxColumns)
        throw CArchiveException(CArchiveException::generic, FileOf(ar),
                                "row '" + name + "' declares " + std::to_string(n) + " columns");
    values.resize(n);
    for (auto& v : values) ar >> v;
}

void TableLine::Serialize(CArchive& ar) { SerializeBase(ar); }

void MaterialLine::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteString(name);
        // No count is written: the number of factors is fixed by the array, and changing it
        // changes the binary layout.
        for (double d : factors) ar << d;
        return;
    }
    name = ar.ReadString();
    values.clear();
    for (auto& d : factors) {
        ar >> d;
        if (!std::isfinite(d))
            throw CArchiveException(CArchiveException::generic, FileOf(ar), "row '" + name + "' holds a factor that is not a number");
    }
}

void EquipmentLine::Serialize(CArchive& ar) {
    SerializeBase(ar);
    for (auto& m : masks) {
        if (ar.IsStoring())
            ar << m;
        else
            ar >> m;
    }
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(strings.size()));
        for (const auto& s : strings) ar.WriteString(s);
        return;
    }
    // Bounded before the resize for the same reason as the column count in SerializeBase.
    const uint32_t n = ar.ReadCount();
    if (n > kMaxListNames)
        throw CArchiveException(CArchiveException::generic, FileOf(ar),
                                "row '" + name + "' declares " + std::to_string(n) + " strings");
    strings.resize(n);
    for (auto& s : strings) s = ar.ReadString();
}

void MagicItemLine::Serialize(CArchive& ar) {
    SerializeBase(ar);
    if (ar.IsStoring()) {
        // Only the low byte of the first mask is stored. Reading clears the other masks and the
        // strings, so a reused row keeps nothing old.
        ar << static_cast<uint8_t>(masks[0]);
        ar.WriteString(effect);
        return;
    }
    uint8_t b;
    ar >> b;
    masks = {};
    masks[0] = b;
    strings.clear();
    effect = ar.ReadString();
}

void UnitLine::Serialize(CArchive& ar) {
    SerializeBase(ar);
    SerializeStrings(ar, names.data(), names.size());
}

void HumanLine::Serialize(CArchive& ar) {
    SerializeBase(ar);
    SerializeStrings(ar, names.data(), names.size());
}

void SpellLine::Serialize(CArchive& ar) {
    SerializeBase(ar);
    SerializeStrings(ar, &text, 1);
}

// ------------------------------------------------------------------ cursor

bool ColumnCursor::Next(int32_t& value) {
    // The position advances even when nothing is delivered, so each call uses up exactly one
    // column. Past the end value is not written at all, and callers must use it only after true.
    const size_t at = static_cast<size_t>(position_++);
    if (at >= values_.size()) return false;
    value = values_[at];
    return value != -1;
}

// A -1 or a missing column leaves dest untouched, so callers set their defaults first. With the
// values 5, -1, 7, three reads give 5, the default, and 7. The result is the index of the next
// column.
int ColumnCursor::Read(int32_t& dest) {
    int32_t v;
    if (Next(v)) dest = v;
    return position_;
}

// The narrower overloads cut the value down without a range check: 300 read into a uint8_t becomes
// 44. The type of dest must fit the column's range.
void ColumnCursor::Read(int16_t& dest) {
    int32_t v;
    if (Next(v)) dest = static_cast<int16_t>(v);
}

void ColumnCursor::Read(uint16_t& dest) {
    int32_t v;
    if (Next(v)) dest = static_cast<uint16_t>(v);
}

void ColumnCursor::Read(int8_t& dest) {
    int32_t v;
    if (Next(v)) dest = static_cast<int8_t>(v);
}

void ColumnCursor::Read(uint8_t& dest) {
    int32_t v;
    if (Next(v)) dest = static_cast<uint8_t>(v);
}
