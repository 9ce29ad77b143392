#pragma once
// The game's text tables (files of CR LF lines inside the main and patch
// archives), the item names and templates keyed by the 16-bit item code, and
// the small text helpers for the OEM code page the fonts draw.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/object.h"

// Line pointers of every loaded table, table after table. Entry n is line n
// of main.txt, which is loaded first; some callers index it directly.
extern std::vector<const char*>& g_textLines;

class CTextTable : public CObject {
    DECLARE_RUNTIME_CLASS(CTextTable)

public:
    CTextTable() = default;
    CTextTable(const CTextTable&) = delete;
    CTextTable& operator=(const CTextTable&) = delete;
    ~CTextTable() override;

    // Reads the file through the resource layer and splits it; a file that
    // cannot be opened throws CFileException (cause 2 when it is missing).
    // A table already holding lines is freed first.
    void Load(const char* fileName);
    // The same split over bytes already in memory (name is for messages).
    void LoadFromBytes(std::vector<char> bytes, const char* name = "");
    // Line n; "" with a logged warning when n is outside the table.
    const char* GetLine(int n) const;
    // Takes the table's lines out of g_textLines; tables loaded after it
    // keep their lines (their first indices move down).
    void Free();

    int GetLineCount() const { return lineCount_; }
    int GetFirstIndex() const { return firstIndex_; }
    bool IsLoaded() const { return !buffer_.empty(); }
    // Entries this table holds in g_textLines: the complete lines, plus one
    // for an empty file or a last line without a line end.
    int GetEntryCount() const { return lineCount_ + (hasTail_ ? 1 : 0); }

private:
    std::vector<char> buffer_;  // the file plus one spare byte; empty when nothing is loaded
    int lineCount_ = 0;
    int firstIndex_ = 0;
    bool hasTail_ = false;
    std::string name_;
};

extern CTextTable g_mainText;
extern CTextTable g_heroPictureText;
extern CTextTable g_statsText;
extern CTextTable g_spellsText;
extern CTextTable g_spellText;
extern CTextTable g_dialogsText;
extern CTextTable g_unitNameText;
extern CTextTable g_buildingText;
extern CTextTable g_itemNameText;
extern CTextTable g_npcNamesText;
extern CTextTable g_cutsceneText;
extern CTextTable g_cutPathsText;
extern CTextTable g_tunesText;
extern CTextTable g_patchText;

struct TextTableFile {
    CTextTable* table;
    const char* fileName;
};
// The start-up tables in the order they are loaded (main.txt first).
extern const TextTableFile kTextTableFiles[14];

extern CString g_helpText;  // "main\text\help.txt", read whole
constexpr const char* kHelpTextFile = "main\\text\\help.txt";
constexpr const char* kCreditsTextFile = "main\\text\\credits.txt";

// Loads help.txt into g_helpText, then the 14 tables in order, then the tune
// names. Throws CFileException naming the first file that is missing.
void LoadStartupTexts();
// Frees the 14 tables, the last loaded first.
void FreeStartupTexts();

// Reads the whole file, terminated and converted to the OEM code page.
void LoadTextFile(const char* fileName, CString& text);

// Tune file name (the text before the first '=') to its title.
extern std::map<std::string, std::string> g_tuneNames;
void LoadKeyValueTable();

// ---------------------------------------------------------------- item names
constexpr const char* kItemNameCodesFile = "world\\data\\itemname.bin";
constexpr const char* kItemTemplatesFile = "world\\data\\itemname.pkt";
constexpr size_t kItemTemplateHeaderSize = 9;
constexpr size_t kItemTemplateHeadSize = 7;  // code, 2 bytes, flags, parameter count, length
constexpr size_t kItemTemplateValueOffset = 8;

// Column 0 of a Magic Items row, or nothing when the row does not exist.
using MagicItemValueFn = std::function<std::optional<int32_t>(int row)>;

extern std::map<uint16_t, std::string> g_itemNames;
// Template records inside g_itemTemplateData; every record held here lies
// wholly inside the buffer (head plus its parameter bytes).
extern std::map<uint16_t, const uint8_t*> g_itemTemplates;
extern std::vector<uint8_t> g_itemTemplateData;

// Reads itemname.bin and itemname.pkt through the resource layer and fills
// the maps; names come from g_itemNameText. magicItemValue gives the value
// stored into magic item templates; without one their stored value stays.
void LoadItemNames(const MagicItemValueFn& magicItemValue);
// The same with the values of the loaded static Magic Items table.
void LoadItemNames();
// Column 0 of the rows of g_staticData's Magic Items table.
std::optional<int32_t> StaticMagicItemValue(int row);
// The same over bytes in memory; damaged records are skipped with a warning.
void LoadItemNamesFromBytes(const std::vector<uint8_t>& codes, std::vector<uint8_t> templates,
                            const CTextTable& names, const MagicItemValueFn& magicItemValue);
// Empties the item maps and frees the template data.
void FreeItemNames();

// Null when the code has no name / no template.
const char* GetItemName(uint16_t code);
const uint8_t* GetItemTemplate(uint16_t code);

inline bool IsMagicItemCode(uint16_t code) { return ((code >> 8) & 0xF) == 0xE; }

// ------------------------------------------------------------- text helpers
extern std::string g_startDirectory;  // recorded by the shell at start-up
void RecordStartDirectory();
// Copies at most size - 1 characters and terminates; returns the number copied.
int GetStartDirectory(int size, char* buffer);

void LowerOemText(CString& text);
char LowerOemChar(char c);
char AnsiToOemLetter(char c);
void FormatThousands(CString& text);
