// Demo step "texts": the text tables, main\id and the item name files from
// data/text and data/items; shown back through the game's text readers.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/file.h"
#include "resources/game_tables.h"
#include "resources/res_file.h"
#include "resources/static_data.h"
#include "resources/text_table.h"
#include "tools/kdata/commands.h"
#include "tools/kit/output.h"
#include "tools/kit/text_writer.h"
#include "world/item.h"

namespace kdata {
namespace {

// The tables under main\text made from data/text/<name>.txt; itemname.txt
// comes from the item source instead.
const char* const kMainTables[] = {"main",     "heropicture", "stats",    "spells",   "spell",
                                   "dialogs",  "unitname",    "building", "npcnames", "cutscene",
                                   "cutpaths", "tunes",       "help",     "credits"};

// These sources sit in data/campaign, yet the tables land in main/text beside those of
// kMainTables, so a name used in both lists would aim two tables at one output path.
const char* const kCampaignTexts[] = {"mission10", "mission20", "town", "quest", "globalmap"};

// Returns the bytes as they are, with no change of code page or line ends. A read error becomes a
// Failure naming the path, so callers need no handler for CFileException.
std::string ReadSource(const std::string& path) {
    try {
        const std::vector<uint8_t> bytes = platform::ReadWholeFile(path);
        return std::string(bytes.begin(), bytes.end());
    } catch (const CFileException& e) {
        throw Failure{path + ": cannot read (" + CFileException::CauseText(e.m_cause) + ")"};
    }
}

// Equipment travels without its price: the client prices a piece by its
// template, the server by the rules, so a sale pays what the counter shows
// only when the source's value is the rules' price.
void CheckEquipmentPrice(const kit::ItemSource& item, const std::string& source) {
    // The created item belongs to this function, and the unique_ptr deletes it on the early return
    // as well as on the throw.
    const std::unique_ptr<Item> made(CreateItemFromCode(item.code));
    // Codes that make no item and items of the plain class pass unchecked; the rest must match the
    // rules' price exactly.
    if (!made || made->GetCodeClass() == Item::kPlainClass || uint32_t(made->GetPrice()) == item.value) return;
    // A 16-bit code prints as six characters, such as 0x0012 for 18, and the terminator makes
    // seven.
    char code[8];
    std::snprintf(code, sizeof code, "0x%04X", item.code);
    throw Failure{source + ": " + code + " " + item.name + ": value " + std::to_string(item.value) +
                  ", but the tables price it at " + std::to_string(made->GetPrice())};
}

// Writes loose files below tree/, whose folders main, patch and world bear the names of the
// archives ShowTexts mounts.
void BuildTexts(const std::string& dataDir, const std::string& outDir) {
    const std::string text = dataDir + "/text/";
    const std::string mainText = outDir + "/tree/main/text/";
    for (const char* name : kMainTables) {
        const std::string source = text + name + ".txt";
        kit::WriteOutputFile(mainText + name + ".txt", kit::BuildTextTableFromSource(ReadSource(source)));
    }
    kit::WriteOutputFile(outDir + "/tree/patch/patch.txt",
                         kit::BuildTextTableFromSource(ReadSource(text + "patch.txt")));
    // Copied unchanged, not built into a table: ShowTexts reads the language number from the start
    // of this file.
    kit::WriteOutputFile(outDir + "/tree/main/id", ReadSource(text + "id"));
    // The campaign's mission, town and network-mission texts.
    for (const char* name : kCampaignTexts)
        kit::WriteOutputFile(mainText + name + ".txt",
                             kit::BuildTextTableFromSource(ReadSource(dataDir + "/campaign/" + name + ".txt")));

    const std::string itemSource = dataDir + "/items/items.tsv";
    std::vector<kit::ItemSource> items;
    // Only the parser's invalid_argument is translated here. A Failure from ReadSource is no
    // standard exception and passes through with its own message.
    try {
        items = kit::ParseItemSource(ReadSource(itemSource), itemSource);
    } catch (const std::invalid_argument& e) {
        throw Failure{e.what()};
    }
    // Must come before the loop, so that the appended goods are price-checked too and get their
    // entries in all three item files.
    AddShopGoods(items);  // loads the rules ForCode reads
    std::vector<std::string> names;
    std::vector<uint16_t> codes;
    std::vector<kit::ItemTemplate> templates;
    // The three lists grow in step: entry i of each comes from items[i]. Skipping an item in just
    // one of them would shift every later entry against the others.
    for (const auto& item : items) {
        CheckEquipmentPrice(item, itemSource);
        names.push_back(item.name);
        codes.push_back(item.code);
        templates.push_back(kit::ItemTemplate::ForCode(item.code, item.value));
    }
    kit::WriteOutputFile(mainText + "itemname.txt", kit::BuildTextTable(names));
    kit::WriteOutputFile(outDir + "/tree/world/data/itemname.bin", kit::BuildItemNameCodes(codes));
    kit::WriteOutputFile(outDir + "/tree/world/data/itemname.pkt", kit::BuildItemTemplates(templates));
}

// Converts in two steps, code page 866 to 1251 and then to UTF-8, so the text reads properly on a
// UTF-8 terminal.
std::string Printable(const char* oemLine) {
    return platform::Cp1251ToUtf8(platform::Cp866ToCp1251(oemLine));
}

void ShowTexts(const std::string& outDir) {
    try {
        // The directory has to be searchable before the archives are mounted, and the archives
        // mounted before the texts load from them.
        AddSearchDirectory(outDir.c_str());
        for (const char* archive : {"main", "patch", "world"}) MountArchive(archive);
        LoadStartupTexts();
        for (const auto& f : kTextTableFiles) {
            std::printf("%-28s %4d lines", f.fileName, f.table->GetLineCount());
            // Shows up to three lines as a sample; a shorter table stops at its own line count.
            for (int i = 0; i < 3 && i < f.table->GetLineCount(); ++i)
                std::printf(" | %s", Printable(f.table->GetLine(i)).c_str());
            std::printf("\n");
        }
        std::printf("%-28s %4d bytes\n", kHelpTextFile, g_helpText.GetLength());
        std::printf("tune names: %zu\n", g_tuneNames.size());

        CResFile id(kLanguageFile, CFile::modeRead);
        std::vector<uint8_t> idText(79);
        // Cuts the buffer to the bytes really read: a 10-byte file leaves 10 elements, not 10 and
        // 69 zeros.
        idText.resize(id.Read(idText.data(), static_cast<uint32_t>(idText.size())));
        std::printf("%-28s language %d\n", kLanguageFile, ReadLanguageNumber(idText));

        // Without the static tables here the magic items keep the values in the file.
        LoadItemNames(nullptr);
        std::printf("item names: %zu, templates: %zu\n", g_itemNames.size(), g_itemTemplates.size());
        int shown = 0;
        for (const auto& [code, name] : g_itemNames) {
            // The counter is compared before it is raised, so entries 0, 1 and 2 print and the
            // fourth ends the loop.
            if (shown++ == 3) break;
            std::printf("  0x%04X %s\n", code, Printable(name.c_str()).c_str());
        }
        FreeItemNames();
        FreeStartupTexts();
    } catch (const CFileException& e) {
        FreeStartupTexts();
        throw Failure{e.m_strFileName + ": " + CFileException::CauseText(e.m_cause)};
    }
}

// Registers during static initialisation; order 200 runs this step before the towns step at 545.
const Registrar kTexts{DemoStep{200, "texts", BuildTexts, ShowTexts}};

}  // namespace
}  // namespace kdata
