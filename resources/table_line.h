#pragma once
// Rows of the static rule tables. A row is a name and a list of int32
// columns, parsed from one tab-separated text line (field 0 is the name,
// field k + 1 is column k, an empty field reads as -1) or read from Data.bin.
// The row classes add the few texts, doubles and masks their tables need.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"

class CArchive;

using StringList = std::vector<std::string>;

class TableLine : public CObject {
    DECLARE_RUNTIME_CLASS(TableLine)
public:
    // Bounds on what a Data.bin row may declare; real rows have at most 62
    // columns and a handful of names.
    static constexpr uint32_t kMaxColumns = 1024;
    static constexpr uint32_t kMaxListNames = 1024;

    TableLine() = default;
    ~TableLine() override = default;

    void Serialize(CArchive& ar) override;
    // Fills name and values (or the doubles) from one text line.
    virtual void ParseLine(const std::string& line, int count, double* doubles);
    // Converts one non-empty field; field n >= 1 belongs to column n - 1.
    virtual void ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest);
    // The per-class entry used by the store.
    virtual void ParseRow(const std::string& line) { ParseLine(line, 0, nullptr); }

    bool HasColumns() const { return !values.empty(); }
    // Column k, or 0 when the row is shorter.
    int32_t Column(size_t k) const { return k < values.size() ? values[k] : 0; }

    std::string name;
    std::vector<int32_t> values;

protected:
    void SerializeBase(CArchive& ar);
    void ReadBaseColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest);
};

// Materials and Shapes: nine factors used in place of the columns.
class MaterialLine : public TableLine {
public:
    static constexpr int kColumns = 9;
    void Serialize(CArchive& ar) override;
    void ParseRow(const std::string& line) override;
    std::array<double, kColumns> factors{};
};

// Armors, Shields and Weapons.
class EquipmentLine : public TableLine {
public:
    static constexpr int kColumns = 17;
    static constexpr int kShapes = 7;
    void Serialize(CArchive& ar) override;
    void ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) override;
    void ParseRow(const std::string& line) override;
    // Bit m of masks[s] allows material m with shape s. Only Data.bin carries them.
    bool Allows(int shape, int material) const {
        return shape >= 0 && shape < kShapes && material >= 0 && material < 16 && ((masks[shape] >> material) & 1);
    }
    std::array<uint16_t, kShapes> masks{};
    StringList strings;
};

class MagicItemLine : public EquipmentLine {
public:
    static constexpr int kColumns = 2;
    void Serialize(CArchive& ar) override;
    void ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) override;
    void ParseRow(const std::string& line) override;
    std::string effect;
};

class MagicLine : public TableLine {
public:
    static constexpr int kColumns = 28;
    void ParseRow(const std::string& line) override { ParseLine(line, kColumns, nullptr); }
};

class SpellLine;

class UnitLine : public TableLine {
public:
    static constexpr int kColumns = 62;
    void Serialize(CArchive& ar) override;
    void ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) override;
    void ParseRow(const std::string& line) override;
    std::array<std::string, 2> names;

    // The Spells rows that the spell-name columns are looked up in; the store
    // sets it while it reads Units.txt.
    static const std::vector<SpellLine>* spellRows;
};

class HumanLine : public TableLine {
public:
    static constexpr int kColumns = 26;
    void Serialize(CArchive& ar) override;
    void ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) override;
    void ParseRow(const std::string& line) override;
    std::array<std::string, 10> names;  // 0 weapon, 1 shield, 2-9 armour
};

class BuildingLine : public TableLine {
public:
    static constexpr int kColumns = 6;
    void ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) override;
    void ParseRow(const std::string& line) override { ParseLine(line, kColumns, nullptr); }
};

class SpellLine : public TableLine {
public:
    static constexpr int kColumns = 22;
    void Serialize(CArchive& ar) override;
    void ReadColumn(const std::string& text, int field, int32_t* intDest, double* doubleDest) override;
    void ParseRow(const std::string& line) override;
    std::string text;
};

// The row families that share a column-name list and a header line.
enum class RowFamily { Material, Equipment, MagicItem, Magic, Unit, Human, Building, Spell, Count };
constexpr int kRowFamilyCount = static_cast<int>(RowFamily::Count);

struct RowFamilyText {
    StringList columnNames;  // 0 heads the name field, k heads column k - 1
    std::string header;      // the first line of the text file last read
};

// Splits a header line into trimmed column names (empty ones kept).
void ParseColumnNames(const std::string& header, StringList& list);
// Reads up to count comma-separated names from the line's last field; a name
// may carry a brace group with commas inside.
void ParseNameList(const std::string& line, int count, std::string* names);

// Bits i = 1..31 set for the upper-case letters of a text of 20 or more
// characters (spaces removed); bit 0 never.
int32_t LetterMask(const std::string& text);
// Bit i set where character i of the first 32 is '1'.
int32_t DigitMask(const std::string& text);

// Reads a row's columns in order; -1 (an empty text field) keeps the
// destination's value, and so does a read past the last column.
class ColumnCursor {
public:
    explicit ColumnCursor(const std::vector<int32_t>& values) : values_(values) {}
    int Read(int32_t& dest);  // returns the new position
    void Read(int16_t& dest);
    void Read(uint16_t& dest);
    void Read(int8_t& dest);
    void Read(uint8_t& dest);
    int Position() const { return position_; }

private:
    // The value at the position, advancing; false when it keeps the destination.
    bool Next(int32_t& value);

    const std::vector<int32_t>& values_;
    int position_ = 0;
};
