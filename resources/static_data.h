#pragma once
// The fixed rule tables of the game: materials, shapes, armour, shields,
// weapons, magic items, the magic table, unit types, human types, buildings
// and spells. Loaded once from Data.bin, or rebuilt from the eleven text
// tables when there is none; read-only afterwards. A row's index is its
// identity everywhere (item codes, unit types, spell numbers, saved games).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "resources/table_line.h"

class CArchive;
class Item;

// The 16-bit item type code of saved games, messages and map files.
struct ItemCode {
    enum Class : int { kWeapon = 1, kShield = 2, kFirstArmor = 3, kLastArmor = 13, kOther = 14 };
    static constexpr int kNoMaterial = 15;

    uint16_t value = 0;

    constexpr ItemCode() = default;
    constexpr explicit ItemCode(uint16_t v) : value(v) {}
    static constexpr ItemCode Make(int itemClass, int shape, int material, int index) {
        return ItemCode(static_cast<uint16_t>((index & 0x1F) | (shape & 7) << 5 | (itemClass & 0xF) << 8 |
                                              (material & 0xF) << 12));
    }
    // Class 14: the low byte is the MagicItems row.
    static constexpr ItemCode MakeOther(int row) { return ItemCode(static_cast<uint16_t>(kOther << 8 | (row & 0xFF))); }

    constexpr int index() const { return value & 0x1F; }
    constexpr int shape() const { return (value >> 5) & 7; }
    constexpr int itemClass() const { return (value >> 8) & 0xF; }
    constexpr int material() const { return value >> 12; }
    constexpr int magicItemRow() const { return value & 0xFF; }
};

class CStaticData {
public:
    // Sized, so that any number a caller passes is a value to check, not undefined.
    enum Table : int { Materials, Shapes, Shields, Armors, Weapons, MagicItems, Magic, Units, Humans, Buildings, Spells, TableCount };

    // Row caps: the item code has 4 bits for the material and 3 for the
    // shape, 5 for the row of an armour, shield or weapon and 8 for the row
    // of a magic item; a row past them would come back as another item.
    static constexpr int kMaxMaterials = 16;
    static constexpr int kMaxShapes = 7;
    static constexpr int kMaxEquipmentRows = 32;
    static constexpr int kMaxMagicItemRows = 256;
    // No real table comes near this; a Data.bin that claims more is damaged.
    static constexpr int32_t kMaxRows = 4096;
    // A family's column names: one for the name field and one per column.
    static constexpr uint32_t kMaxColumnNames = TableLine::kMaxColumns + 1;
    // The most rows a table may hold, from a text file or from Data.bin.
    static int RowCap(Table table);

    CStaticData() = default;
    CStaticData(const CStaticData&) = delete;
    CStaticData& operator=(const CStaticData&) = delete;

    // 0 loaded (now or before), 1 no Data.bin and the text build failed,
    // 2 a Data.bin was found but is invalid. directory ends in a separator.
    int Load(const std::string& directory);
    // 0 read, 1 not found, 2 invalid (the reason is logged).
    int LoadBinary(const std::string& directory);
    // Writes directory + "Data.bin"; false when it could not be written whole.
    bool SaveBinary(const std::string& directory);
    // 0 ok, 1 a file is missing.
    int ParseTextFiles(const std::string& directory);
    // Reads or writes the whole stream; throws CArchiveException on bad data.
    void Serialize(CArchive& ar);
    // Opens one text table and reads its first line into header; false when missing.
    bool ReadTextTable(const std::string& path, std::string& header, CStdioFile& file);

    int GetRowCount(Table table) const;
    // Null when index is outside the table.
    const TableLine* GetRow(Table table, int index) const;

    int FindUnitTypeByKey(int32_t key) const;
    int FindHumanTypeByKey(int32_t key) const;
    int FindUnitType(int id, int subtype) const;
    int PickUnitTypeForLevel(int32_t level) const;
    // Equipment tables and Humans; 0 when none or for an empty text.
    int FindRowByName(Table table, const std::string& text) const;
    // The Shapes row whose name text contains (0 when none); rest is text
    // without that name and the character after it.
    int FindShapeInName(const std::string& text, std::string& rest) const;
    // The same over Materials; 15 when none.
    int FindMaterialInName(const std::string& text, std::string& rest) const;

    bool IsLoaded() const { return loaded != 0; }
    // Empties every table and clears loaded (tests, tools).
    void Clear();

    std::vector<MaterialLine> materials;
    std::vector<MaterialLine> shapes;
    std::vector<EquipmentLine> shields;
    std::vector<EquipmentLine> armors;
    std::vector<EquipmentLine> weapons;
    std::vector<MagicItemLine> magicItems;
    std::vector<MagicLine> magic;
    std::vector<UnitLine> units;
    std::vector<HumanLine> humans;
    std::vector<BuildingLine> buildings;
    std::vector<SpellLine> spells;
    int32_t loaded = 0;

    // Column names and header lines of the row families.
    RowFamilyText families[kRowFamilyCount];
    RowFamilyText& Family(RowFamily f) { return families[static_cast<int>(f)]; }
    const RowFamilyText& Family(RowFamily f) const { return families[static_cast<int>(f)]; }

    static const char* TableName(Table table);
    // What the last load was reading when it stopped ("Units row 12").
    const std::string& LoadStep() const { return loadStep_; }
    // Why the last Load failed, naming the file: what a program that cannot
    // go on without the tables reports.
    const CFileException& LoadFailure() const { return loadFailure_; }

private:
    template <class Row>
    void ReadText(CStdioFile& file, std::vector<Row>& table, const char* fileName, Table which);
    template <class Row>
    void SerializeTable(CArchive& ar, std::vector<Row>& table, Table which, int firstStored);
    void SerializeNames(CArchive& ar, RowFamily family);
    void CheckLoaded() const;
    void MakeRunningTotals();

    std::string loadStep_;  // where a load was when it failed
    CFileException loadFailure_;
};

extern CStaticData g_staticData;

// "Name {modifiers}" → base "Name", modifiers.
void SplitItemModifiers(const std::string& name, std::string& base, std::string& modifiers);
// Leather materials make "Soft " armour names, wood ones "Wooden ".
void MaterialAdjective(int material, std::string& name, const CStaticData& data = g_staticData);

// The item factory. These build the world's item classes and are defined
// with them; the caller owns the result.
Item* CreateItemFromName(const std::string& name);
Item* CreateItemFromCode(uint16_t code);
Item* CreateItem(int itemClass, int shape, int material, int index);
