// What the programs ask of the demo data the built kdata makes, found the way
// the game finds it (loose files of the start folder first, then the archives
// in start-up's order, caseless): every file they name by a whole literal
// under one of the archives' roots, and a file of every shape they name by a
// pattern, both read from the programs' own sources, so a screen that names a
// new picture or sound is checked without a line here; the voices of every
// unit, the effects the missions play by number, and a hero's portrait in
// every good it can wear. Missing sounds and portrait pictures are silence
// and blanks in the game, so only this finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/objects/client_item.h"
#include "client/objects/counter_speech.h"
#include "client/objects/unit.h"
#include "media/picture.h"
#include "media/projectile_registry.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "media/sound_wav.h"
#include "media/unit_registry.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/text_table.h"
#include "shell/main_window.h"
#include "tests/support/run_kdata.h"
#include "resources/static_data.h"
#include "world/item.h"
#include "world/item_stock.h"
#include "world/spellbook.h"

namespace {

// The folders the programs are built from; the kit's own writers name the
// files they make, not ones they read.
const char* const kProgramFolders[] = {"platform", "services", "resources", "world", "worldmap", "net",   "records",
                                       "server",   "media",    "ui",        "client", "campaign", "shell", "tools"};
const char* const kSkippedFolders[] = {"tools/kdata", "tools/kit"};

// Start-up's archives in its mounting order (the optional ones may be absent).
const char* const kArchives[] = {"graphics", "main", "patch", "world",    "music",
                                 "video",    "sfx",  "movies", "scenario", "speech"};

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A literal is a file name when it is one path under an archive's root with
// a data file's ending; a pattern when printf conversions stand for some of
// its parts; folder prefixes are neither.
bool IsName(const std::string& name, bool pattern) {
    static const std::regex shape(R"(^[A-Za-z0-9_.+\-]+(\\[A-Za-z0-9_.+\-]+)+\.([A-Za-z0-9]+)$)");
    static const std::regex patternShape(R"(^[A-Za-z0-9_.+\-%]+(\\[A-Za-z0-9_.+\-%]+)+\.([A-Za-z0-9]+)$)");
    static const std::set<std::string> roots = {"graphics", "main",     "patch",  "world", "music",
                                                "video",    "sfx",      "movies", "scenario", "speech"};
    static const std::set<std::string> endings = {"bmp", "wav", "16a", "256", "txt", "reg", "smk", "pal", "bin", "pkt"};
    std::smatch m;
    if (pattern != (name.find('%') != std::string::npos) || !std::regex_match(name, m, pattern ? patternShape : shape))
        return false;
    return roots.count(Lower(name.substr(0, name.find('\\')))) && endings.count(Lower(m[2].str()));
}

// The string literals of one source file, their escapes undone.
std::vector<std::string> Literals(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i = text.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
            continue;
        }
        // A character literal, '"' among them (a digit separator is none).
        if (text[i] == '\'' && i + 3 < text.size()) {
            if (text[i + 2] == '\'') i += 2;
            else if (text[i + 1] == '\\' && text[i + 3] == '\'') i += 3;
            continue;
        }
        if (text[i] != '"') continue;
        std::string s;
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            s += text[i];
        }
        out.push_back(s);
    }
    return out;
}

// A printf pattern as a caseless expression over whole names: a number for
// each number conversion, one path part for a string, one letter for a character.
std::regex PatternExpression(const std::string& pattern) {
    std::string e;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%') {
            if (std::string_view("\\.+()[]{}^$|?*").find(c) != std::string_view::npos) e += '\\';
            e += c;
            continue;
        }
        while (i + 1 < pattern.size() && std::string_view("-+ 0#123456789.").find(pattern[i + 1]) != std::string_view::npos) ++i;
        const char conversion = i + 1 < pattern.size() ? pattern[++i] : 'd';
        e += conversion == 's' ? "[^\\\\]+" : conversion == 'c' ? "." : "[0-9]+";
    }
    return std::regex(e, std::regex::icase);
}

// Each name (or pattern) and the first source that names it.
std::map<std::string, std::string> NamedFiles(const std::string& source, bool patterns) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> names;
    for (const char* folder : kProgramFolders)
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(source) / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string relative = fs::relative(entry.path(), source).generic_string();
            bool skipped = false;
            for (const char* s : kSkippedFolders) skipped |= relative.rfind(std::string(s) + "/", 0) == 0;
            if (skipped) continue;
            for (const std::string& literal : Literals(test_support::ReadFileText(entry.path().string())))
                if (IsName(literal, patterns)) names.emplace(literal, relative);
        }
    return names;
}

class NamedFilesData : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tree_ = std::make_unique<test_support::DemoTree>("kestra-named-files"); }
    static void TearDownTestSuite() { tree_.reset(); }
    void SetUp() override {
        ASSERT_EQ(tree_->error, "");
        previous_ = SetFatalLoadHandler([this](const std::string& text) { fatal_.push_back(text); });
        g_resourceManager.Reset();
        AddSearchDirectory((tree_->dir + "/data").c_str());
        for (const char* a : kArchives)
            if (platform::Probe(tree_->dir + "/data/" + a + ".res") == platform::PathKind::File) MountArchive(a);
    }
    void TearDown() override {
        g_resourceManager.Reset();
        SetFatalLoadHandler(previous_);
    }

    // What is wrong with the named file as its kind's reader opens it; empty
    // when nothing is.
    std::string Problem(const std::string& name) {
        CResFile file;
        CFileException cause;
        if (!file.Open(name.c_str(), CFile::modeRead, &cause)) return FileExceptionText(cause);
        if (file.GetLength() == 0) return "empty";
        const std::string ext = Lower(name.substr(name.rfind('.') + 1));
        std::string error;
        if (ext == "wav") {
            WavHeader header;
            return ReadWavHeader(file, header, error) ? "" : error;
        }
        file.Close();
        fatal_.clear();
        std::unique_ptr<CGameBitmap> picture;
        if (ext == "16a") picture = std::make_unique<CA16>(name.c_str());
        else if (ext == "256") picture = std::make_unique<CSprite256>(name.c_str());
        else if (ext == "bmp") {
            // True-colour pictures and the 256-colour masks share the ending.
            picture = std::make_unique<CBmp64k>(name.c_str());
            if (!fatal_.empty()) {
                fatal_.clear();
                picture = std::make_unique<CBmp256>(name.c_str());
            }
        } else
            return "";
        if (!fatal_.empty()) return fatal_.front();
        const bool set = ext != "bmp";
        return (set ? picture->GetFrameCount() > 0 : picture->GetFrameWidth(0) > 0) ? "" : "no picture in it";
    }

    static inline std::unique_ptr<test_support::DemoTree> tree_;
    FatalLoadHandler previous_;
    std::vector<std::string> fatal_;
};

TEST_F(NamedFilesData, EveryFileTheProgramsNameIsThere) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_TRUE(source);
    const auto names = NamedFiles(source, false);
    // The scan itself must see the screens' names, or it would pass on nothing.
    for (const char* known : {"SFX\\Town\\Shop\\enter.wav", "main\\graphics\\famehall\\hall.bmp",
                              "graphics\\interface\\t_border.256", "music\\map.wav"})
        ASSERT_TRUE(names.count(known)) << known;
    std::string missing;
    for (const auto& [name, where] : names) {
        const std::string problem = Problem(name);
        if (!problem.empty()) missing += "\n  " + name + " (" + where + "): " + problem;
    }
    if (!missing.empty()) ADD_FAILURE() << "files the programs name that the demo data lacks or cannot read:" << missing;
}

// A name built from a pattern (a frame series, a numbered set) has at least
// one file of that shape among what the archives are packed from: a series
// the demo lacks whole is caught here, its exact frames by the screens'
// tables in load_list_test.
TEST_F(NamedFilesData, EveryPatternTheProgramsNameHasItsFiles) {
    namespace fs = std::filesystem;
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_TRUE(source);
    const auto patterns = NamedFiles(source, true);
    ASSERT_TRUE(patterns.count("graphics\\interface\\inn\\candle\\t%.4d.bmp"));
    std::vector<std::string> files;
    const fs::path tree = tree_->dir + "/data/tree";
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        if (!entry.is_regular_file()) continue;
        std::string name = fs::relative(entry.path(), tree).generic_string();
        for (char& c : name)
            if (c == '/') c = '\\';
        files.push_back(name);
    }
    ASSERT_FALSE(files.empty());
    std::string missing;
    for (const auto& [pattern, where] : patterns) {
        const std::regex e = PatternExpression(pattern);
        bool found = false;
        for (const std::string& f : files) found = found || std::regex_match(f, e);
        if (!found) missing += "\n  " + pattern + " (" + where + ")";
    }
    if (!missing.empty()) ADD_FAILURE() << "patterns the programs name that no demo file has the shape of:" << missing;
}

// The voices units answer with: eleven takes in each folder the effect table
// names, for peasants, heroes, hirelings and casters of both sexes. A missing
// one is silence, so only this finds it.
TEST_F(NamedFilesData, EveryVoiceOfEveryUnitIsThere) {
    LoadSoundEffects();
    std::string missing;
    for (const CVoiceSet* sets : {g_voiceSets, g_mercVoiceSets, g_mageVoiceSets}) {
        const size_t count = sets == g_voiceSets ? std::size(g_voiceSets) : 2;
        for (size_t s = 0; s < count; ++s)
            for (int slot = 0; slot < CVoiceSet::kSlotCount; ++slot) {
                const CSoundEffect* voice = sets[s].Get(slot);
                ASSERT_NE(voice, nullptr);
                const std::string problem = Problem(voice->FileName());
                if (!problem.empty()) missing += "\n  " + voice->FileName() + ": " + problem;
            }
    }
    FreeSoundEffects();
    if (!missing.empty()) ADD_FAILURE() << "voices the demo data lacks:" << missing;
}

// Effects the programs play by number: a missile's flight sound is effect
// 500 + its kind (the kind 23 sounds 523 as it lands), a spell's 500 + its
// id, a unit's blows and cries those its kind lists, a game notice effect
// 15, the interface's toggles and buttons theirs, and the mission's end its
// success and failure sounds. A number without its row or file is silence.
TEST_F(NamedFilesData, EveryNumberedEffectTheMissionsPlayIsThere) {
    LoadSoundEffects();
    LoadProjectileRegistry();
    LoadUnitRegistry();
    ASSERT_TRUE(fatal_.empty()) << fatal_.front();
    std::vector<std::pair<int, std::string>> numbers{
        {15, "the game notice"},
        {7, "the bar toggle"},
        {8, "a command button"},
        {shell::CMainWindow::kSoundSuccess, "a mission won"},
        {shell::CMainWindow::kSoundFailure, "a mission lost"},
    };
    for (const auto& kind : g_projectileKinds)
        if (kind) numbers.push_back({500 + kind->ID, "missile " + kind->File});
    for (int id = 1; id <= Spellbook::kMaxSpellId; ++id) numbers.push_back({500 + id, "spell " + std::to_string(id)});
    int kindsWithSounds = 0;
    for (const auto& kind : g_unitKinds) {
        if (!kind) continue;
        kindsWithSounds += !kind->Sound.empty();
        for (int32_t n : kind->Sound)
            if (n != 0) numbers.push_back({n, std::string("unit kind ") + kind->DescText});
    }
    EXPECT_GT(kindsWithSounds, 0);
    ASSERT_GT(numbers.size(), 1u);
    std::string missing;
    for (const auto& [n, what] : numbers) {
        const CSoundEffect* effect = size_t(n) < g_soundEffects.size() ? g_soundEffects[size_t(n)].get() : nullptr;
        const std::string problem = effect ? Problem(effect->FileName()) : "no row in the effect table";
        if (!problem.empty()) missing += "\n  effect " + std::to_string(n) + " (" + what + "): " + problem;
    }
    FreeProjectileRegistry();
    FreeUnitRegistry();
    FreeSoundEffects();
    if (!missing.empty()) ADD_FAILURE() << "numbered effects the demo data lacks:" << missing;
}

// What a shop keeper says of a good put on his counter, in each style: every
// take of every good a shelf can hold, each book's spell and each effect a
// magic shelf can give. A missing one is silence, so only this finds it.
TEST_F(NamedFilesData, EveryCounterSpeechOfTheShopsGoodsIsThere) {
    g_staticData.Clear();
    ASSERT_EQ(g_staticData.LoadBinary(tree_->dir + "/data/tree/world/data/"), 0);
    std::set<std::string> names;
    for (const std::unique_ptr<Item>& good : EveryShopGood())
        for (const char* folder : kShopSpeechFolders)
            for (const std::string& name : CounterSpeechFiles(folder, *good)) names.insert(name);
    g_staticData.Clear();
    // Each way of naming is asked for, or the walk would pass on nothing.
    for (const char* known : {"speech\\shop\\effects\\", "speech\\shop_vorun\\books\\", "speech\\shop_druid\\s14i"})
        ASSERT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(known, 0) == 0; }))
            << known;
    std::string missing;
    for (const std::string& name : names)
        if (const std::string problem = Problem(name); !problem.empty()) missing += "\n  " + name + ": " + problem;
    if (!missing.empty()) ADD_FAILURE() << names.size() << " counter speeches, of which the demo data lacks:" << missing;
}

// A hero's portrait dresses it in what it wears: every good the client knows,
// worn in the place its class gives, has its pictures for every figure (man
// and woman, fighter and caster), or the hero shows without it.
TEST_F(NamedFilesData, EveryGoodAHeroWearsHasItsPortraitPictures) {
    for (const TextTableFile& t : kTextTableFiles) t.table->Load(t.fileName);
    LoadItemNames([](int) { return std::optional<int32_t>(); });
    ASSERT_GT(g_itemNames.size(), 100u);
    std::string missing;
    const platform::LogSink previous = platform::SetLogSink([&](platform::LogLevel level, const std::string& text) {
        if (level == platform::LogLevel::Warning) missing += "\n  " + text;
    });
    CBmp64k portrait(160, 240);
    int worn = 0;
    for (const uint32_t flags : {uint32_t(kPicHero), kPicHero | kPicFemale, kPicHero | kPicCaster, kPicHero | kPicCaster | kPicFemale})
        for (const auto& [code, name] : g_itemNames) {
            const int place = ((code >> 8) & 0xF) - 1;
            if (place < 0 || place >= CUnit::kEquipmentSlots) continue;
            CUnit hero;
            hero.pictureFlags = flags;
            hero.colourVariant = 0;
            auto* item = new CClientItem();
            item->code = code;
            hero.equipment[size_t(place)] = item;
            hero.DrawEquipment(nullptr, &portrait, nullptr);
            ++worn;
        }
    platform::SetLogSink(previous);
    FreeItemNames();
    for (const TextTableFile& t : kTextTableFiles) t.table->Free();
    EXPECT_GT(worn, 100);
    if (!missing.empty()) ADD_FAILURE() << "portrait pictures the demo data lacks:" << missing;
}

// The sound options title each track of the playlist from tunes.txt: every
// music file the programs play (by name, or by a pattern such as the battle
// tunes') has a title there, and every title names a track that is there.
// An untitled track is an empty row of the list.
TEST_F(NamedFilesData, EveryTuneThePlaylistsHoldHasItsTitle) {
    namespace fs = std::filesystem;
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_TRUE(source);
    g_tunesText.Load("main\\text\\tunes.txt");
    LoadKeyValueTable();
    const std::map<std::string, std::string> titles = g_tuneNames;
    g_tuneNames.clear();
    g_tunesText.Free();
    ASSERT_FALSE(titles.empty());
    std::set<std::string> played;
    const std::string folder = "music\\";
    for (const auto& [name, where] : NamedFiles(source, false))
        if (Lower(name).rfind(folder, 0) == 0) played.insert(Lower(name.substr(folder.size())));
    const fs::path tree = tree_->dir + "/data/tree/music";
    for (const auto& [pattern, where] : NamedFiles(source, true)) {
        if (Lower(pattern).rfind(folder, 0) != 0) continue;
        const std::regex e = PatternExpression(pattern.substr(folder.size()));
        for (const auto& entry : fs::directory_iterator(tree))
            if (std::regex_match(entry.path().filename().string(), e)) played.insert(Lower(entry.path().filename().string()));
    }
    ASSERT_TRUE(played.count("b00.wav") && played.count("menu.wav")) << "the battle and the screen tunes";
    std::string wrong;
    for (const std::string& tune : played)
        if (!titles.count(tune)) wrong += "\n  " + tune + ": no title";
    for (const auto& [tune, title] : titles)
        if (const std::string problem = Problem(folder + tune); !problem.empty()) wrong += "\n  " + tune + " (" + title + "): " + problem;
    if (!wrong.empty()) ADD_FAILURE() << "tunes.txt and the music the programs play differ:" << wrong;
}

}  // namespace
