// kdata hero: hero files from JSON and back; kdata save: what a saved
// game's file says of itself; the demo hero the bots can play.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "net/messages.h"
#include "platform/archive.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/static_data.h"
#include "server/hero_file.h"
#include "server/save_game.h"
#include "tools/kdata/commands.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/output.h"
#include "world/item.h"
#include "world/item_record.h"

namespace kdata {
namespace {

using Json = nlohmann::ordered_json;

// Builds binary hero files from JSON, prints hero files and saved-game details as JSON, and
// supplies the demo hero and the saved characters. BuildHero fills a header, statistics, campaign
// bytes and two item lists and hands them to WriteHeroFile; DumpHero goes the other way through
// HeroFileReader. Item names are resolved against the global tables in g_staticData, which
// LoadRules fills on first need, while a dump can fill them from a given Data.bin. Library errors
// are rethrown as Failure, the one error type these commands report.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    try {
        return platform::ReadWholeFile(path);
    } catch (const CFileException& e) {
        throw Failure{path + ": " + CFileException::CauseText(e.m_cause)};
    }
}

// Pads with zeros to at least the given number of digits: Hex(0x1A, 4) gives "0x001A". A wider
// value is not cut, and even eight digits fit the buffer.
std::string Hex(uint32_t v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
}

}  // namespace

// Builds the rule set from its source tables into a temporary folder and loads it from there
// through the game's own binary loader, so item names resolve as they would in the game.
void LoadRules() {
    // More than one weapon row counts as loaded. PackItem calls this for each named item, and the
    // check makes every call after the first cheap.
    if (g_staticData.GetRowCount(CStaticData::Weapons) > 1) return;
    // The process id keeps two runs at the same time out of each other's folder.
    const std::string dir = platform::TempDirectory() + "kdata-rules-" + std::to_string(::getpid());
    try {
        const kit::DataTables tables = kit::BuildRuleSet(DataDirectory() + "/tables", dir + "/");
        kit::WriteOutputFile(dir + "/data.bin", kit::BuildDataBin(tables));
    } catch (const std::exception& e) {
        throw Failure{DataDirectory() + "/tables: " + e.what()};
    }
    const int r = g_staticData.LoadBinary(dir + "/");
    // The folder is removed before the load result is looked at, so a rule set that does not load
    // leaves nothing behind. With the error code, a failed removal does not throw.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (r != 0) throw Failure{DataDirectory() + "/tables: the rule set does not load: " + g_staticData.LoadFailure().what()};
}

namespace {

// An item entry: a name ("" for an empty slot) or {"name", "count"}.
void PackItem(const Json& entry, MsgItemList& list, const std::string& where) {
    std::string name;
    int count = 1;
    if (entry.is_string()) {
        name = entry.get<std::string>();
    } else if (entry.is_object() && entry.contains("name")) {
        name = entry["name"].get<std::string>();
        count = entry.value("count", 1);
    } else {
        throw Failure{where + ": an item is a name or {\"name\", \"count\"}"};
    }
    std::unique_ptr<Item> item;
    // An empty name still packs a record, a default Item, so the entries after it keep their slot
    // positions.
    if (name.empty()) {
        item = std::make_unique<Item>();
    } else {
        // Loaded only when a named item turns up: a hero without items needs no rule tables.
        LoadRules();
        item.reset(CreateItemFromName(name));
        if (!item) throw Failure{where + ": no item \"" + name + "\" in the rule set"};
    }
    // Checked while still an int, because the cast below would turn 65536 into 0. The check covers
    // empty slots too, whose count is 1 unless the entry says otherwise.
    if (count < 1 || count > 0xFFFF) throw Failure{where + ": count " + std::to_string(count) + " outside 1-65535"};
    item->count = static_cast<uint16_t>(count);
    if (!item->PackInto(list, false)) throw Failure{where + ": the items do not fit one list"};
    ++list.itemCount;
}

// Fills a fixed array from an optional JSON key. A missing key leaves the array as it was, so the
// caller's defaults stand; a key that is there must hold exactly N entries. An entry of the wrong
// type throws a Json exception, which BuildHero reports with the file name.
template <size_t N, class T>
void ReadArray(const Json& j, const char* key, std::array<T, N>& out, const std::string& in) {
    // This test must come first: operator[] on a const Json needs the key to exist.
    if (!j.contains(key)) return;
    const Json& a = j[key];
    if (!a.is_array() || a.size() != N) throw Failure{in + ": \"" + key + "\" must hold " + std::to_string(N) + " numbers"};
    for (size_t i = 0; i < N; ++i) out[i] = a[i].get<T>();
}

// Reads and checks the whole source before the old output is deleted, so a bad source leaves an
// existing hero file as it was. Most keys are optional and fall back to a default.
void BuildHero(const std::string& in, const std::string& out) {
    const std::vector<uint8_t> bytes = ReadBytes(in);
    Json j;
    try {
        j = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& e) {
        throw Failure{in + ": " + e.what()};
    }
    HeroHeader header;
    HeroStatistics stats;
    // The campaign block starts as zeros, and the source names only the bytes that differ, as
    // [offset, value] pairs.
    std::vector<uint8_t> campaign(kHeroCampaignBytes, 0);
    auto equipment = std::make_unique<MsgItemList>();
    auto backpack = std::make_unique<MsgItemList>();
    std::vector<uint8_t> extra;
    try {
        std::array<uint32_t, 2> ids{};
        ReadArray(j, "ids", ids, in);
        header.heroFileIds[0] = ids[0];
        header.heroFileIds[1] = ids[1];
        const std::string name = j.value("name", std::string("Hero"));
        // The limit counts bytes, not characters, so a name with multi-byte UTF-8 letters reaches
        // it sooner.
        if (name.size() > 31) throw Failure{in + ": \"name\" longer than 31 bytes"};
        header.SetName(name);
        header.kind = static_cast<uint8_t>((j.value("female", false) ? HeroHeader::kFemale : 0) |
                                           (j.value("mage", false) ? HeroHeader::kMage : 0));
        header.pictureFlags = j.value("picture", uint8_t{0});
        header.skillByte = j.value("skillByte", uint8_t{0});
        header.side = j.value("side", uint8_t{0});
        // The hello value of the server the hero was made on.
        header.serverId = j.value("serverId", 0u);
        header.stateFlags = j.value("stateFlags", header.stateFlags);
        ReadArray(j, "statistics", stats.statistics, in);
        stats.money = j.value("money", 0);
        ReadArray(j, "attributes", stats.attributeDifference, in);
        for (const Json& id : j.value("spells", Json::array())) {
            const int s = id.get<int>();
            if (s < 1 || s > 29) throw Failure{in + ": spell " + std::to_string(s) + " outside 1-29"};
            // Spell ids are bit numbers as they stand: spell 1 sets 0x2 and spell 29 sets
            // 0x20000000. Bit 0 stays clear, and the range check above keeps the shift inside 32
            // bits.
            stats.spellMask |= 1u << s;
        }
        stats.autoSpell = j.value("autoSpell", 0u);
        ReadArray(j, "skills", stats.skillExperience, in);
        for (const Json& pair : j.value("campaign", Json::array())) {
            // A negative offset turns into a huge size_t here, so the one comparison below rejects
            // it as well.
            const size_t at = pair.at(0).get<size_t>();
            if (at >= campaign.size()) throw Failure{in + ": campaign offset " + std::to_string(at) + " past 2559"};
            campaign[at] = pair.at(1).get<uint8_t>();
        }
        const Json worn = j.value("equipment", Json::array());
        if (worn.size() > 12) throw Failure{in + ": more than 12 equipment slots"};
        // Twelve records are packed whatever the source holds: with three entries, slots 4 to 12
        // are filled as empty. Messages number the slots from 1.
        for (size_t slot = 0; slot < 12; ++slot)
            PackItem(slot < worn.size() ? worn[slot] : Json(""), *equipment, in + ": equipment slot " + std::to_string(slot + 1));
        // PackItem has counted twelve entries by now. The count is set back to 0 while the packed
        // bytes stay, so a reader must walk this list by usedBytes, as Records does.
        equipment->itemCount = 0;
        equipment->listKind = 1;
        for (const Json& item : j.value("backpack", Json::array())) PackItem(item, *backpack, in + ": backpack");
        backpack->listKind = 2;
        const std::string extraText = j.value("extra", std::string());
        if (extraText.size() > kHeroExtraMaxBytes) throw Failure{in + ": \"extra\" longer than 4096 bytes"};
        extra.assign(extraText.begin(), extraText.end());
    } catch (const Json::exception& e) {
        throw Failure{in + ": " + e.what()};
    }
    // The writer merges with what is there: the file is made anew.
    platform::DeleteFile(out);
    // A bare file name has no parent, and create_directories is skipped for it. An error in making
    // the folder is not reported here; it shows when the write below fails.
    const std::filesystem::path parent = std::filesystem::path(out).parent_path();
    std::error_code ec;
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (!WriteHeroFile(out, &header, &stats, campaign.data(), equipment.get(), backpack.get(),
                       extra.empty() ? nullptr : extra.data(), static_cast<uint32_t>(extra.size())))
        throw Failure{out + ": cannot be written"};
}

// Walks the packed records by size, since each one tells its length only once it is read. Codes
// are printed rather than names, so no rule tables are needed.
Json Records(const MsgItemList& list) {
    Json items = Json::array();
    size_t at = 0;
    while (at < list.usedBytes) {
        ItemPackedRecord r;
        std::string error;
        const size_t n = ReadHeroItemRecord(list.buffer.data() + at, list.usedBytes - at, r, &error);
        // A length of 0 means the record could not be read. Stopping here also keeps the loop from
        // standing still, as the position moves by n.
        if (n == 0) throw Failure{"item record at " + std::to_string(at) + ": " + error};
        Json item = {{"code", Hex(r.identity, 4)}, {"count", r.count}};
        // Price and effects are listed only for records marked magic; other items show just code
        // and count.
        if (r.magic) {
            item["price"] = r.price;
            Json effects = Json::array();
            for (int i = 0; i < r.modifierCount; ++i) {
                const auto& m = r.modifiers[static_cast<size_t>(i)];
                effects.push_back({m.code, m.value, m.second});
            }
            item["effects"] = effects;
        }
        items.push_back(item);
        at += n;
    }
    return items;
}

// The rule tables of a Data.bin, into the store the hero templates are read from.
void LoadRulesFile(const std::string& path) {
    CFile file;
    CFileException error;
    if (!file.Open(path.c_str(), CFile::modeRead, &error)) throw Failure{path + ": " + CFileException::CauseText(error.m_cause)};
    try {
        CArchive ar(&file, CArchive::load);
        g_staticData.Serialize(ar);
    } catch (const CException& e) {
        // LoadStep is asked inside the handler, so the message says how far the loading had come.
        throw Failure{path + ": invalid static data at " + g_staticData.LoadStep() + ": " + e.what()};
    }
}

// With the rules, the file's attribute differences are also shown as the
// hero's attributes (its template's plus the differences).
void DumpHero(const std::string& path, const std::string& rules = {}) {
    // Done before the hero is read, because HeroAttributeValues below depends on these tables.
    if (!rules.empty()) LoadRulesFile(rules);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    HeroFileReader reader;
    std::string error;
    if (!reader.Read(bytes.data(), bytes.size(), &error)) throw Failure{path + ": " + error};
    // The result is for reading, not for feeding to BuildHero: items appear as codes instead of
    // names, and the header fields sit one level down. A section the reader did not find is a null
    // pointer, and its key is left out.
    Json j;
    if (const HeroHeader* h = reader.header) {
        j["header"] = {{"ids", {h->heroFileIds[0], h->heroFileIds[1]}},
                       {"name", h->Name()},
                       {"female", (h->kind & HeroHeader::kFemale) != 0},
                       {"mage", (h->kind & HeroHeader::kMage) != 0},
                       {"picture", h->pictureFlags},
                       {"skillByte", h->skillByte},
                       {"side", h->side},
                       {"serverId", h->serverId},
                       {"stateFlags", h->stateFlags}};
    }
    if (const HeroStatistics* s = reader.statistics) {
        Json spells = Json::array();
        // Shows bits 1 to 31, more than the 1-29 BuildHero accepts, so unusual bits in a file stay
        // visible. A mask of 0x6 lists spells 1 and 2.
        for (int id = 1; id < 32; ++id)
            if ((s->spellMask >> id) & 1u) spells.push_back(id);
        j["statistics"] = {{"statistics", s->statistics},
                           {"money", s->money},
                           {"attributes", s->attributeDifference},
                           {"spells", spells},
                           {"autoSpell", s->autoSpell},
                           {"skills", s->skillExperience}};
        if (!rules.empty() && reader.header) {
            const std::array<int32_t, 4> v = HeroAttributeValues(reader.header->kind, *s);
            j["statistics"]["values"] = {{"body", v[0]}, {"reaction", v[1]}, {"mind", v[2]}, {"spirit", v[3]}};
        }
    }
    if (reader.campaign) {
        Json set = Json::array();
        // Only bytes that are not zero are listed, in the same [offset, value] form BuildHero
        // reads.
        for (size_t i = 0; i < kHeroCampaignBytes; ++i)
            if (reader.campaign[i]) set.push_back({i, reader.campaign[i]});
        j["campaign"] = set;
    }
    // Records knows only the position inside its list, so the path is put in front here.
    try {
        if (reader.equipment) j["equipment"] = Records(*reader.equipment);
        if (reader.backpack) j["backpack"] = Records(*reader.backpack);
    } catch (const Failure& f) {
        throw Failure{path + ": " + f.message};
    }
    if (reader.extra) j["extraBytes"] = reader.extraLength;
    std::printf("%s\n", j.dump(2).c_str());
}

int RunHero(const Args& a) {
    if (a.size() == 3 && a[0] == "build") {
        BuildHero(a[1], a[2]);
        return 0;
    }
    if ((a.size() == 2 || a.size() == 3) && a[0] == "dump") {
        DumpHero(a[1], a.size() == 3 ? a[2] : std::string());
        return 0;
    }
    throw Failure{"usage: kdata hero build IN.json OUT.k2c | hero dump FILE.k2c [Data.bin]"};
}

int RunSave(const Args& a) {
    if (a.size() != 2 || a[0] != "info") throw Failure{"usage: kdata save info FILE.sav"};
    const std::vector<uint8_t> bytes = ReadBytes(a[1]);
    // Only info is printed; the unpacked image is just the second result of the call.
    savefile::SaveFileInfo info;
    std::vector<uint8_t> image;
    std::string error;
    if (!savefile::ReadSaveImage(bytes, a[1], info, image, &error)) throw Failure{error};
    // Most values come straight from info. The exception is afterServerPart, the file size less
    // the server part: 1000 bytes with a server part of 900 show 100.
    const Json j = {{"header",
                     {{"magic", Hex(info.magic, 8)},
                      {"serverPartLength", info.serverPartLength},
                      {"version", Hex(info.version, 8)},
                      {"packedBytes", info.packedBytes}}},
                    {"sizes",
                     {{"file", info.fileBytes},
                      {"image", info.imageBytes},
                      {"padded", info.padded},
                      {"multiplayerBlock", info.multiplayerBlock},
                      {"afterServerPart", info.fileBytes - info.serverPartLength}}},
                    {"game", {{"tick", info.tick}, {"cycle", info.cycle}, {"map", info.mapName}}},
                    {"trailer",
                     {{"randomState", Hex(info.randomState, 8)},
                      {"aiRandomState", Hex(info.aiRandomState, 8)},
                      {"checkValue", Hex(info.checkValue, 8)}}}};
    std::printf("%s\n", j.dump(2).c_str());
    return 0;
}

// ------------------------------------------------------------ demo step

void BuildDemoHero(const std::string& dataDir, const std::string& outDir) {
    BuildHero(dataDir + "/heroes/demo_hero.json", outDir + "/heroes/demo_hero.k2c");
}

void ShowDemoHero(const std::string& outDir) { DumpHero(outDir + "/heroes/demo_hero.k2c"); }

// The network game's saved heroes: data/heroes/characters/NAME.json become
// NAME.k2c in the working folder the game runs in, where its loader lists them.
void BuildCharacters(const std::string& dataDir, const std::string& outDir) {
    // The stem keeps the source's name, so mage.json becomes mage.k2c, directly in the output
    // folder and not under tree.
    for (const auto& file : FilesWithExtension(dataDir + "/heroes/characters", ".json"))
        BuildHero(file.string(), outDir + "/" + file.stem().string() + ".k2c");
}

void ShowCharacters(const std::string& outDir) {
    std::error_code ec;
    // With the error code, a missing folder gives an empty listing instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(outDir, ec))
        if (e.path().extension() == ".k2c") std::printf("  character file %s\n", e.path().filename().c_str());
}

const Registrar kHero{Command{"hero", "hero build IN.json OUT.k2c | hero dump FILE.k2c [Data.bin]", &RunHero}};
const Registrar kSave{Command{"save", "save info FILE.sav", &RunSave}};
const Registrar kStep{DemoStep{960, "demo hero", &BuildDemoHero, &ShowDemoHero}};
const Registrar kCharacters{DemoStep{965, "saved heroes", &BuildCharacters, &ShowCharacters}};

}  // namespace
}  // namespace kdata
