/*
 * Loads text files, splits them into lines in place and publishes the line pointers in one shared
 * vector, g_textLines. Each loaded table owns a contiguous run there, found by its first index,
 * and freeing a table closes the gap and shifts the tables behind it. Start-up loads the tables
 * first and derives the tune names from one of them. Item names and templates are built later from
 * two binary files plus g_itemNameText, so that table must be loaded before them. The templates
 * are pointers into one buffer that is replaced as a whole. The helpers at the end change letter
 * case, code page and number layout.
 */
#include "platform/bytes.h"
#include "resources/text_table.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "resources/game_tables.h"
#include "resources/res_file.h"
#include "resources/static_data.h"

// Never destroyed: a table defined anywhere (another file, a function's
// static) may be destroyed after this file's globals and still frees its lines.
std::vector<const char*>& g_textLines = *new std::vector<const char*>;

namespace {
// The loaded tables in the order of their lines in g_textLines.
std::vector<CTextTable*>& LoadedTables() {
    // Kept alive for the same reason as g_textLines: Free uses both, and a static table's
    // destructor calls it.
    static auto* tables = new std::vector<CTextTable*>;
    return *tables;
}

// The text files are code page 1251; the fonts draw code page 866.
void ConvertToOem(char* text, size_t length) {
    if (length == 0) return;
    const std::string oem = platform::Cp1251ToCp866(std::string(text, length));
    // Both code pages use one byte per character, so the text can be converted in place; the
    // smaller length keeps the copy inside the caller's range.
    std::memcpy(text, oem.data(), std::min(length, oem.size()));
}

std::vector<char> ReadWholeResFile(const char* fileName) {
    CResFile file(fileName, CFile::modeRead | CFile::shareDenyNone);
    const uint64_t length = file.GetLength();
    std::vector<char> bytes(static_cast<size_t>(length));
    // A short read counts as a failure, so callers never get a partly filled buffer. An empty file
    // skips the read.
    if (length != 0 && file.Read(bytes.data(), static_cast<uint32_t>(length)) != length)
        throw CFileException(CFileException::endOfFile, file.GetFilePath());
    file.Close();
    return bytes;
}
}  // namespace

IMPLEMENT_RUNTIME_CLASS(CTextTable, CObject, 0xFFFF)

CTextTable g_mainText;
CTextTable g_heroPictureText;
CTextTable g_statsText;
CTextTable g_spellsText;
CTextTable g_spellText;
CTextTable g_dialogsText;
CTextTable g_unitNameText;
CTextTable g_buildingText;
CTextTable g_itemNameText;
CTextTable g_npcNamesText;
CTextTable g_cutsceneText;
CTextTable g_cutPathsText;
CTextTable g_tunesText;
CTextTable g_patchText;

// The order decides where each table's lines land in g_textLines. FreeStartupTexts walks this
// array backwards from a literal 13, so a change in the number of entries has to be made there
// too.
const TextTableFile kTextTableFiles[14] = {
    {&g_mainText, "main\\text\\main.txt"},
    {&g_heroPictureText, "main\\text\\heropicture.txt"},
    {&g_statsText, "main\\text\\stats.txt"},
    {&g_spellsText, "main\\text\\spells.txt"},
    {&g_spellText, "main\\text\\spell.txt"},
    {&g_dialogsText, "main\\text\\dialogs.txt"},
    {&g_unitNameText, "main\\text\\unitname.txt"},
    {&g_buildingText, "main\\text\\building.txt"},
    {&g_itemNameText, "main\\text\\itemname.txt"},
    {&g_npcNamesText, "main\\text\\npcnames.txt"},
    {&g_cutsceneText, "main\\text\\cutscene.txt"},
    {&g_cutPathsText, "main\\text\\cutpaths.txt"},
    {&g_tunesText, "main\\text\\tunes.txt"},
    {&g_patchText, "patch\\patch.txt"},
};

CString g_helpText;
std::map<std::string, std::string> g_tuneNames;

// ------------------------------------------------------------- CTextTable

CTextTable::~CTextTable() { Free(); }

void CTextTable::Load(const char* fileName) {
    // Read first: a missing file leaves the table and g_textLines as they were.
    std::vector<char> bytes = ReadWholeResFile(fileName);
    LoadFromBytes(std::move(bytes), fileName);
}

void CTextTable::LoadFromBytes(std::vector<char> bytes, const char* name) {
    // Has to run before the members below change, because it uses the old buffer, counts and first
    // index to find the lines to remove.
    Free();
    name_ = name ? name : "";
    const size_t length = bytes.size();
    buffer_ = std::move(bytes);
    // It also keeps the buffer of an empty file non-empty, which is how IsLoaded and Free
    // recognise a loaded table.
    buffer_.push_back('\0');  // the spare byte ends a last line without CR LF
    lineCount_ = 0;
    hasTail_ = false;
    // Taken before the first line is pushed, so line n sits at firstIndex_ + n.
    firstIndex_ = static_cast<int>(g_textLines.size());
    LoadedTables().push_back(this);

    char* data = buffer_.data();
    size_t pos = 0;
    // An empty file still takes one (empty) entry.
    do {
        // Points into buffer_, which therefore must not be resized while the table is loaded.
        g_textLines.push_back(data + pos);
        const size_t start = pos;
        while (pos < length && data[pos] != '\r') ++pos;
        ConvertToOem(data + start, pos - start);
        // The unfinished last line has an entry in g_textLines but is not counted in lineCount_.
        // For "a\r\nb" the entries are "a" and "b", GetLineCount is 1 and GetEntryCount is 2, so
        // GetLine(1) returns "" with a warning.
        if (pos == length) {
            hasTail_ = true;
            break;
        }
        // The terminator replaces the CR, and a following LF is skipped if there is one. A lone CR
        // thus ends a line, while a lone LF stays inside it.
        data[pos++] = '\0';
        if (pos < length && data[pos] == '\n') ++pos;
        ++lineCount_;
    } while (pos < length);
}

const char* CTextTable::GetLine(int n) const {
    if (n < 0 || n >= lineCount_) {
        platform::LogWarning(StringPrintf("%s: no line %d (the table has %d)",
                                          name_.empty() ? "text table" : name_.c_str(), n, lineCount_));
        return "";
    }
    return g_textLines[static_cast<size_t>(firstIndex_ + n)];
}

void CTextTable::Free() {
    // Makes a second call harmless, such as the destructor running after an explicit Free.
    if (buffer_.empty()) return;
    auto& tables = LoadedTables();
    // Read before the reset below, and includes an uncounted tail so that its pointer is removed
    // too.
    const int entries = GetEntryCount();
    g_textLines.erase(g_textLines.begin() + firstIndex_, g_textLines.begin() + firstIndex_ + entries);
    // With first indices 0, 10 and 15, freeing the middle table's 5 entries moves the last table
    // to 10.
    for (CTextTable* t : tables)
        if (t->firstIndex_ > firstIndex_) t->firstIndex_ -= entries;
    tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
    buffer_.clear();
    buffer_.shrink_to_fit();
    lineCount_ = 0;
    firstIndex_ = 0;
    hasTail_ = false;
}

// ----------------------------------------------------------- start-up texts

void LoadTextFile(const char* fileName, CString& text) {
    std::vector<char> bytes = ReadWholeResFile(fileName);
    ConvertToOem(bytes.data(), bytes.size());
    text = CString(bytes.data(), bytes.size());
}

void LoadKeyValueTable() {
    // Covers the complete lines only. The map is not cleared first, and a repeated key keeps the
    // later title. Just the first '=' splits, so "a=b=c" maps "a" to "b=c".
    for (int i = 0; i < g_tunesText.GetLineCount(); ++i) {
        const std::string line = g_tunesText.GetLine(i);
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            g_tuneNames[""] = line;
        else
            g_tuneNames[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

void LoadStartupTexts() {
    LoadTextFile(kHelpTextFile, g_helpText);
    for (const auto& f : kTextTableFiles) f.table->Load(f.fileName);
    // Reads g_tunesText, so it must follow the table loop.
    LoadKeyValueTable();
}

void FreeStartupTexts() {
    // Going backwards, each table's lines are at the end of g_textLines when nothing was loaded
    // after them, so no first index has to move.
    for (int i = 13; i >= 0; --i) kTextTableFiles[i].table->Free();
    g_tuneNames.clear();
}

// --------------------------------------------------------------- item names

std::map<uint16_t, std::string> g_itemNames;
std::map<uint16_t, const uint8_t*> g_itemTemplates;
std::vector<uint8_t> g_itemTemplateData;

void LoadItemNamesFromBytes(const std::vector<uint8_t>& codes, std::vector<uint8_t> templates,
                            const CTextTable& names, const MagicItemValueFn& magicItemValue) {
    // Drops the old template pointers before the buffer they point into is replaced.
    FreeItemNames();
    const size_t n = codes.size() / 2;
    if (codes.size() % 2)
        platform::LogWarning(StringPrintf("%s: odd size %zu, the last byte is ignored", kItemNameCodesFile, codes.size()));
    // Code i belongs to name line i, so the shorter of the two lists sets how many pairs exist.
    const size_t named = std::min(n, static_cast<size_t>(names.GetLineCount()));
    if (named < n)
        platform::LogWarning(StringPrintf("%s: %zu codes but only %d names", kItemNameCodesFile, n, names.GetLineCount()));
    for (size_t i = 0; i < named; ++i) g_itemNames[platform::LoadLE16(&codes[2 * i])] = names.GetLine(static_cast<int>(i));

    // The bytes move to their final place before any pointer is taken; resizing this buffer later
    // would leave g_itemTemplates dangling.
    g_itemTemplateData = std::move(templates);
    uint8_t* data = g_itemTemplateData.data();
    const size_t size = g_itemTemplateData.size();
    size_t pos = kItemTemplateHeaderSize;
    for (size_t i = 0; i < n; ++i) {
        // The first test must come first: it makes the parameter count at pos + 6 readable for the
        // second. A record at 9 with 5 parameter bytes takes 7 + 5 = 12 bytes, so the next starts
        // at 21.
        if (pos + kItemTemplateHeadSize > size || pos + kItemTemplateHeadSize + data[pos + 6] > size) {
            platform::LogWarning(StringPrintf("%s: record %zu of %zu runs past the end of the file (%zu bytes)",
                                              kItemTemplatesFile, i, n, size));
            // Without a valid length the start of the next record is unknown, so the rest is given
            // up; records already stored stay.
            break;
        }
        uint8_t* record = data + pos;
        const uint16_t code = platform::LoadLE16(record);
        const size_t paramBytes = record[6];
        // Advances before the checks below, so a skipped record still leaves pos at the next one.
        pos += kItemTemplateHeadSize + paramBytes;
        // A magic item's value lives in its parameter bytes 1 to 4.
        if (IsMagicItemCode(code) && paramBytes < kItemTemplateValueOffset + 4 - kItemTemplateHeadSize) {
            // The value offset counts from the start of the record: 8 + 4 - 7 = 5 parameter bytes,
            // with the value in record bytes 8 to 11.
            platform::LogWarning(StringPrintf("%s: record %zu (code 0x%04X) has %zu parameter bytes, needs 5; skipped",
                                              kItemTemplatesFile, i, code, paramBytes));
            continue;
        }
        // The low byte of the code is the table row: 0x0E05 asks for row 5.
        if (IsMagicItemCode(code) && magicItemValue) {
            const std::optional<int32_t> value = magicItemValue(code & 0xFF);
            if (!value) {
                platform::LogWarning(StringPrintf("%s: record %zu (code 0x%04X) names no magic item row %d; skipped",
                                                  kItemTemplatesFile, i, code, code & 0xFF));
                continue;
            }
            platform::StoreLE32(record + kItemTemplateValueOffset, static_cast<uint32_t>(*value));
        }
        // The key comes from the record itself, not from the codes list, and a repeated code keeps
        // the later record.
        g_itemTemplates[code] = record;
    }
}

void LoadItemNames(const MagicItemValueFn& magicItemValue) {
    // Both files are read before anything is cleared, so a missing one throws with the previous
    // names and templates still in place.
    std::vector<char> codes = ReadWholeResFile(kItemNameCodesFile);
    std::vector<char> templates = ReadWholeResFile(kItemTemplatesFile);
    LoadItemNamesFromBytes(std::vector<uint8_t>(codes.begin(), codes.end()),
                           std::vector<uint8_t>(templates.begin(), templates.end()), g_itemNameText, magicItemValue);
}

void LoadItemNames() { LoadItemNames(StaticMagicItemValue); }

std::optional<int32_t> StaticMagicItemValue(int row) {
    const TableLine* line = g_staticData.GetRow(CStaticData::MagicItems, row);
    if (!line) return std::nullopt;
    // An existing row without columns gives 0, which is stored as a value; only a missing row
    // makes the loader skip the template.
    return line->Column(0);
}

void FreeItemNames() {
    g_itemNames.clear();
    g_itemTemplates.clear();
    g_itemTemplateData.clear();
    g_itemTemplateData.shrink_to_fit();
}

// The pointer belongs to the map and is valid until the item names are loaded again or freed.
const char* GetItemName(uint16_t code) {
    auto it = g_itemNames.find(code);
    return it == g_itemNames.end() ? nullptr : it->second.c_str();
}

const uint8_t* GetItemTemplate(uint16_t code) {
    auto it = g_itemTemplates.find(code);
    return it == g_itemTemplates.end() ? nullptr : it->second;
}

// ------------------------------------------------------------- text helpers

std::string g_startDirectory;

void RecordStartDirectory() {
    g_startDirectory = platform::CurrentDirectory();
    if (g_startDirectory.size() > 1024) g_startDirectory.resize(1024);
}

int GetStartDirectory(int size, char* buffer) {
    if (size <= 0 || !buffer) return 0;
    // Leaves room for the terminator: a size of 4 copies at most 3 characters and returns that
    // count.
    const size_t n = std::min(g_startDirectory.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, g_startDirectory.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

char LowerOemChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) return (u >= 'A' && u <= 'Z') ? static_cast<char>(u + 32) : c;
    // Bytes from 0x80 up are treated as letters only while the OEM flag is 1; ASCII is lowered
    // either way.
    if (g_oemTextFlag != 1) return c;
    // Code page 866 keeps its lower-case Cyrillic in two blocks, so the capitals need two offsets:
    // 0x80 becomes 0xA0 here, and 0x90 becomes 0xE0 below.
    if (u <= 0x8F) return static_cast<char>(u + 32);
    if (u <= 0x9F) return static_cast<char>(u + 80);
    return c;
}

void LowerOemText(CString& text) {
    for (char& c : text.str()) c = LowerOemChar(c);
}

char AnsiToOemLetter(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (g_oemTextFlag != 1 || u < 0xC0) return c;
    // The 1251 letters 0xC0 to 0xEF move to 0x80 to 0xAF, and 0xF0 to 0xFF move to 0xE0 to 0xEF,
    // across the gap in code page 866.
    return static_cast<char>(u <= 0xEF ? u - 64 : u - 16);
}

void FormatThousands(CString& text) {
    std::string copy = text.str();
    std::string result;
    // Cuts groups of three off the end. The sign test stops a comma from following a bare sign:
    // "-123" stays as it is, "1234" becomes "1,234" and "-1234567" becomes "-1,234,567".
    while (copy.size() > 3 && (copy.size() > 4 || (copy[0] != '-' && copy[0] != '+'))) {
        result = "," + copy.substr(copy.size() - 3) + result;
        copy.resize(copy.size() - 3);
    }
    text = CString(copy + result);
}
