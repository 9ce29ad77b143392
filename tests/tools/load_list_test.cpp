// What the game loads at start and on each screen, against the demo archives
// the built kdata makes: read through the game's own resource layer and
// loaders, nothing may be missing or refused. A screen a later change builds
// adds its row to kScreens.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "campaign/global_map_screen.h"
#include "campaign/char_create_panels.h"
#include "client/objects/client_item.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/picture.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "media/sound_wav.h"
#include "platform/exceptions.h"
#include "platform/fs.h"
#include "resources/registry.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/text_table.h"
#include "platform/movie.h"
#include "shell/screens/logo_screen.h"
#include "shell/startup.h"
#include "tests/media/headless_video.h"
#include "tests/support/run_kdata.h"
#include "ui/screens/main_menu.h"
#include "ui/toolkit/subobjective_list.h"

namespace {

// Start-up's archives in its mounting order; a missing required one ends it.
struct Archive {
    // The name without its extension: set-up mounts it by this name and looks for it on disk with
    // ".res" added.
    const char* name;
    // An archive that is not required is left unmounted when its file is absent, so only files
    // expected from it can fail then.
    bool required;
};
constexpr Archive kArchives[] = {{"graphics", true}, {"main", true},   {"patch", true},    {"world", true},
                                 {"music", false},   {"video", false}, {"sfx", true},      {"movies", true},
                                 {"scenario", true}};

constexpr const char* kStartupPicture = "main\\graphics\\logo\\kestra.bmp";

// The kind decides which class Load opens the file with, so the same path under another kind is a
// different check. The two set kinds are also measured by their number of frames.
enum class Kind { Picture, MaskPicture, AlphaSet, ColourSet, Sound, Text, Movie, Registry };

struct File {
    Kind kind;
    std::string name;
    // Only the two set kinds look at this. The icons file, for example, needs 11 frames where
    // frame 10 is the highest drawn and 13 where frames up to 12 are.
    int frames = 1;  // the fewest a set must have: the highest frame drawn + 1
};

struct Screen {
    const char* name;
    std::vector<File> files;
};

std::vector<File> MainMenuFiles() {
    std::vector<File> f{{Kind::MaskPicture, "main\\graphics\\MainMenu\\MenuMask.bmp"},
                        {Kind::Picture, "main\\graphics\\MainMenu\\menu_.bmp"},
                        {Kind::AlphaSet, "graphics\\interface\\sprites.16a"},
                        {Kind::Sound, "SFX\\ChrGen\\Ok.wav"}};
    // Buttons are numbered from 1, and each has three pictures: for the first they are
    // button1p.bmp, button1.bmp and text1.bmp.
    for (int i = 1; i <= CMainMenuScreen::kButtons; ++i)
        for (const char* pattern : {"button%dp.bmp", "button%d.bmp", "text%d.bmp"}) {
            char name[64];
            // The pattern is used as a format with one int behind it, so every entry of the list
            // above must hold exactly one %d.
            std::snprintf(name, sizeof name, pattern, i);
            f.push_back({Kind::Picture, std::string("main\\graphics\\MainMenu\\") + name});
        }
    return f;
}

std::vector<File> DocsFiles() {
    std::vector<File> f{{Kind::Picture, "graphics\\interface\\Docs\\sheet.bmp"},
                        {Kind::Text, "main\\text\\Docs\\1.txt"},
                        {Kind::Picture, "graphics\\interface\\Docs\\2.bmp"}};
    for (const char* a : {"00_l", "01_l", "11_l", "00_r", "01_r", "11_r"})
        f.push_back({Kind::Picture, std::string("graphics\\interface\\Docs\\Arrows\\") + a + ".bmp"});
    for (const char* ok : {"Ok_off", "Ok_on", "Ok_l_off", "Ok_l_on"})
        f.push_back({Kind::Picture, std::string("graphics\\interface\\Docs\\OK\\") + ok + ".bmp"});
    return f;
}

std::vector<File> LogoFiles() {
    std::vector<File> f;
    // The names come from the screen class itself, so a logo added there is checked here without a
    // change to this list.
    for (int i = 0; i < CLogoScreen::kPictures; ++i) f.push_back({Kind::MaskPicture, CLogoScreen::PictureFile(i)});
    return f;
}

// The hero creation screen and its panels, both classes.
std::vector<File> HeroCreationFiles() {
    std::vector<File> f{{Kind::Picture, "main\\graphics\\chrgen\\leftup.bmp"},
                        {Kind::Picture, "graphics\\Interface\\chrgen\\FullStatsL.bmp"},
                        {Kind::Picture, "graphics\\interface\\Inn\\ButtonsArea.bmp"},
                        {Kind::Registry, "scenario\\npc.reg"}};
    for (const char* sound : {"SFX\\ChrGen\\+_-.wav", "SFX\\Click_Ok.wav", "SFX\\Sbros.wav", "SFX\\Back.wav"})
        f.push_back({Kind::Sound, sound});
    // Two signs times five roles make ten pictures, from plon.bmp to mdisable.bmp.
    for (const char* sign : {"p", "m"})
        for (const char* role : {"lon", "loff", "nlon", "nloff", "disable"})
            f.push_back({Kind::Picture, std::string("graphics\\interface\\chrgen\\buttons\\") + sign + role + ".bmp"});
    for (int i = 1; i <= CChrGenButtonsPanel::kButtons; ++i)
        for (const char* state : {"on", "off"})
            f.push_back({Kind::Picture, "graphics\\interface\\Inn\\button" + std::to_string(i) + state + ".bmp"});
    // The folder and the row of the choice table both follow the flag, with the fighter's choices
    // at index 0 and the mage's at index 1. They must stay paired, or one class's choices would be
    // looked for in the other's folder.
    for (bool mage : {false, true}) {
        const std::string dir = std::string("graphics\\interface\\chrgen\\") + CChrGenSkillPanel::ClassFolder(mage) + "\\";
        f.push_back({Kind::Picture, dir + "column.bmp"});
        f.push_back({Kind::MaskPicture, dir + "mask.bmp"});
        // Each choice contributes three pictures from its own folder and one sound, whose full
        // path the table gives.
        for (const auto& c : CChrGenSkillPanel::kChoiceTable[mage ? 1 : 0]) {
            for (const char* picture : {"on.bmp", "shine_off.bmp", "shine_on.bmp"})
                f.push_back({Kind::Picture, dir + c.folder + "\\" + picture});
            f.push_back({Kind::Sound, c.sound});
        }
    }
    return f;
}

// Per screen, what it loads beyond start-up's sets (the panels draw with
// the interface pictures InitMedia loads).
const std::vector<Screen>& Screens() {
    // The list is built on the first call, when the program's other static data is already set up,
    // and later calls return the same list.
    static const std::vector<Screen> kScreens{
        {"start-up", {{Kind::Picture, kStartupPicture}}},
        {"CMainMenuScreen", MainMenuFiles()},
        {"CSubObjectiveList", {{Kind::ColourSet, CSubObjectiveList::kIconsFile, 11}}},
        // The briefing's sub-objective icons are frames 10 to 12.
        {"CInfoBox", {{Kind::ColourSet, CSubObjectiveList::kIconsFile, 13}}},
        {"CSpeechView (the demo story)", {{Kind::Text, "main\\text\\mission1.txt"}}},
        {"StartMission (the campaign's first missions)",
         {{Kind::Text, "main\\text\\mission10.txt"}, {Kind::Text, "main\\text\\mission20.txt"}}},
        {"town, inn, shop and hero screens", {{Kind::Text, "main\\text\\town.txt"}}},
        {"StartMission (network missions)", {{Kind::Text, "main\\text\\quest.txt"}}},
        {"CHallOfFameScreen",
         {{Kind::Picture, "main\\graphics\\famehall\\hall.bmp"},
          {Kind::Picture, "graphics\\interface\\Docs\\OK\\Ok_l_off.bmp"},
          {Kind::Picture, "graphics\\interface\\Docs\\OK\\Ok_l_on.bmp"},
          {Kind::Sound, "SFX\\ChrGen\\Ok.wav"}}},
        {"CDocsScreen", DocsFiles()},
        {"CLogoScreen", LogoFiles()},
        {"CCreditsScreen",
         {{Kind::Text, kCreditsTextFile}, {Kind::Picture, "main\\graphics\\logo\\team.bmp"}}},
        {"cut-scene 0 (cutpaths line 0)", {{Kind::Movie, "video\\movies\\intro\\01.smk"}}},
        {"CGlobalMapScreen",
         {{Kind::Picture, CGlobalMapScreen::kMapPicture},
          {Kind::Picture, CGlobalMapScreen::kHarborPicture},
          {Kind::Picture, CGlobalMapScreen::kRouteDot},
          {Kind::AlphaSet, CGlobalMapScreen::kFlagCycleSet},
          {Kind::AlphaSet, CGlobalMapScreen::kHarborHeroFlagSet},
          {Kind::AlphaSet, CGlobalMapScreen::kCrossSet},
          {Kind::AlphaSet, CGlobalMapScreen::kTargetFlagSet},
          {Kind::AlphaSet, CGlobalMapScreen::kLocationFlagSet},
          {Kind::AlphaSet, CGlobalMapScreen::kHeroFlagSet},
          {Kind::MaskPicture, CGlobalMapPaths::kPathPicture},
          {Kind::MaskPicture, CGlobalMapPaths::kHarborPathPicture},
          {Kind::Sound, CGlobalMapScreen::kTravelSounds[0]},
          {Kind::Sound, CGlobalMapScreen::kTravelSounds[1]},
          {Kind::Text, CGlobalMapScreen::kTextFile}}},
        {"CCharCreateScreen", HeroCreationFiles()},
    };
    return kScreens;
}

// The text tables the shell reads by line number: the lines it needs, and
// the conversions of the lines it uses as formats, in order.
struct TextNeed {
    CTextTable* table;
    int lines;
};
struct FormatLine {
    CTextTable* table;
    // Counted from 0, and it must lie below the line count that kTextNeeds asks of the same table,
    // since the format check reads it without a range check of its own.
    int line;
    // One letter for each argument in order: "dds" is two integers and then a string. A printf
    // call takes its arguments as the format says, so a letter of the wrong type would misread
    // them.
    const char* conversions;
};
const TextNeed kTextNeeds[] = {{&g_mainText, 367}, {&g_dialogsText, 176}, {&g_patchText, 88},
                               {&g_npcNamesText, 27}, {&g_cutsceneText, 32}, {&g_cutPathsText, 4}};
const FormatLine kFormats[] = {
    // The server console's status line and the selected player's details.
    {&g_patchText, 66, "dddddddss"},
    {&g_patchText, 67, "ssssssususdsdsdsdsdsdsdsdssss"},
    // The quest descriptions by kind.
    {&g_mainText, 285, "sss"}, {&g_mainText, 286, "ds"}, {&g_mainText, 287, "ss"}, {&g_mainText, 288, "s"},
    {&g_mainText, 289, "s"},   {&g_mainText, 290, "dds"}, {&g_mainText, 291, ""},  {&g_mainText, 292, "d"},
    {&g_mainText, 293, "d"},   {&g_mainText, 294, "d"},   {&g_mainText, 295, "s"}, {&g_mainText, 296, ""},
    {&g_mainText, 297, "s"},
};

// The conversion letters of a printf format ("%%" is none; u reads as d).
std::string Conversions(const char* format) {
    // "%02d of %lu %%" gives "du": flags, width, precision and length are skipped, and the double
    // percent adds nothing.
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        // The loop's own step then moves past the second percent sign, so it cannot be taken for
        // the start of a new conversion.
        if (*p == '%') continue;
        while (*p && std::string_view("-+ 0#123456789.lh").find(*p) != std::string_view::npos) ++p;
        // A format that ends inside a conversion, such as "50%", leaves p on the terminator. Going
        // on would let the loop step past the end of the string.
        if (!*p) break;
        // i is given as d, and x and X as u. Every other letter is passed on as it stands.
        out += *p == 'i' || *p == 'X' || *p == 'x' ? (*p == 'i' ? 'd' : 'u') : *p;
    }
    return out;
}

// The archives are built once for the suite, which is the slow part, while each test mounts them
// afresh and drops what it loaded, so no test sees another's media or refusals.
class LoadListTest : public HeadlessVideo {
protected:
    static void SetUpTestSuite() {
        std::string t = platform::TempDirectory() + "kestra-load-list-XXXXXX";
        // mkdtemp replaces the X characters in place, so t holds the real directory name only
        // after this call. If it fails, dir_ stays null and every SetUp stops at its first
        // assertion.
        ASSERT_TRUE(::mkdtemp(t.data()));
        dir_ = new std::string(t);
        const auto demo = test_support::MakeDemoData(*dir_, *dir_ + "/data");
        ASSERT_EQ(demo.status, 0) << demo.err;
    }
    static void TearDownTestSuite() {
        // With an error code remove_all reports a failure there instead of throwing, so the
        // pointer below is still deleted and cleared.
        std::error_code ec;
        if (dir_) std::filesystem::remove_all(*dir_, ec);
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(dir_);
        // Refusals of the picture and media loaders arrive as text through this handler, and the
        // tests read them from fatal_. The lambda holds this fixture's address, so TearDown has to
        // put the previous handler back before the fixture goes away.
        previous_ = SetFatalLoadHandler([this](const std::string& text) { fatal_.push_back(text); });
        g_resourceManager.Reset();
        // The archives only: a file left loose in the tree must not stand in.
        AddSearchDirectory((*dir_ + "/data").c_str());
        for (const Archive& a : kArchives) {
            const std::string path = *dir_ + "/data/" + a.name + ".res";
            // Only an optional archive may be passed over in silence. A required one goes on to
            // the mount even when its file is absent.
            if (!a.required && platform::Probe(path) != platform::PathKind::File) continue;
            try {
                MountArchive(a.name);
            } catch (const CFileException& e) {
                // Records the failure without leaving the loop, so one run names each archive that
                // could not be mounted.
                ADD_FAILURE() << a.name << ".res: " << e.what();
            }
        }
    }
    void TearDown() override {
        // What was loaded is freed while the archives are still mounted, and the base class closes
        // down last. This runs after every test, including those that loaded nothing.
        shell::FreeMedia();
        FreeFonts();
        shell::FreeStartupTables();
        g_resourceManager.Reset();
        SetFatalLoadHandler(previous_);
        HeadlessVideo::TearDown();
    }

    // Loads one file with the class the game loads it with; the refusal's
    // text when it fails.
    std::string Load(const File& f) {
        // Start from an empty list, so that the first entry after loading belongs to this file and
        // not to an earlier one.
        fatal_.clear();
        // The four picture kinds only fill this pointer and share the checks after the switch. The
        // other kinds return their answer from inside it.
        std::unique_ptr<CGameBitmap> picture;
        switch (f.kind) {
            case Kind::Picture: picture = std::make_unique<CBmp64k>(f.name.c_str()); break;
            case Kind::MaskPicture: picture = std::make_unique<CBmp256>(f.name.c_str()); break;
            case Kind::AlphaSet: picture = std::make_unique<CA16>(f.name.c_str()); break;
            case Kind::ColourSet: picture = std::make_unique<CSprite256>(f.name.c_str()); break;
            case Kind::Sound: return SoundProblem(f.name);
            case Kind::Movie: return MovieProblem(f.name);
            case Kind::Registry: {
                CRegistry reg;
                try {
                    reg.Open(f.name.c_str());
                } catch (const CRegException& e) {
                    // Registries and text tables report by exception, so the text is taken here
                    // and not from fatal_.
                    return e.what();
                }
                return "";
            }
            case Kind::Text: {
                CTextTable table;
                try {
                    table.Load(f.name.c_str());
                } catch (const CFileException& e) {
                    return e.what();
                }
                // A table that loads but holds no lines counts as a problem too, since no screen
                // could show anything from it.
                return table.GetLineCount() > 0 ? "" : "no lines";
            }
        }
        // Checked before the picture is measured: a refused picture has nothing to measure, and
        // its own message says more than "empty".
        if (!fatal_.empty()) return fatal_.front();
        const bool set = f.kind == Kind::AlphaSet || f.kind == Kind::ColourSet;
        // A set of 9 frames where 11 are needed gives "9 frames", so the failure shows how far
        // short it falls.
        if (set && picture->GetFrameCount() < f.frames) return std::to_string(picture->GetFrameCount()) + " frames";
        return (set ? picture->GetFrameCount() > 0 : picture->GetFrameWidth(0) > 0) ? "" : "empty";
    }
    // The movie as its reader opens it, and its script beside it.
    static std::string MovieProblem(const std::string& name) {
        CResFile file;
        CFileException cause;
        if (!file.Open(name.c_str(), CFile::modeRead, &cause)) return FileExceptionText(cause);
        // The whole movie is read into memory, and the buffer must outlive the decoder that reads
        // from it. Here the decoder is a temporary and is gone at the end of its statement.
        std::vector<uint8_t> bytes(file.GetLength());
        file.Read(bytes.data(), uint32_t(bytes.size()));
        std::string error;
        if (!platform::MovieDecoder::Open(platform::MemoryMovieSource(bytes.data(), bytes.size()), error)) return error;
        CResFile script;
        // Only the extension changes: video\movies\intro\01.smk is paired with
        // video\movies\intro\01.reg. The script is opened to prove that it is there, but not
        // parsed.
        const std::string reg = name.substr(0, name.rfind('.')) + ".reg";
        if (!script.Open(reg.c_str(), CFile::modeRead, &cause)) return FileExceptionText(cause);
        return "";
    }
    static std::string SoundProblem(const std::string& name) {
        CResFile file;
        CFileException cause;
        if (!file.Open(name.c_str(), CFile::modeRead, &cause)) return FileExceptionText(cause);
        WavHeader header;
        std::string error;
        // Passing means that the file opens and its header is accepted. The samples themselves are
        // not checked here.
        return ReadWavHeader(file, header, error) ? "" : error;
    }

    // Static because the suite's set-up runs before there is a fixture object. It is null until
    // the directory exists, which SetUp relies on.
    static inline std::string* dir_ = nullptr;
    FatalLoadHandler previous_;
    std::vector<std::string> fatal_;
};

TEST_F(LoadListTest, EveryRequiredArchiveIsMade) {
    for (const Archive& a : kArchives) {
        // Looks at the files on disk and not at what got mounted, so an archive that was never
        // written is named here directly.
        if (!a.required) continue;
        EXPECT_EQ(platform::Probe(*dir_ + "/data/" + a.name + ".res"), platform::PathKind::File) << a.name;
    }
}

TEST_F(LoadListTest, StartupLoadsTheTablesFontsAndMediaWithoutAMiss) {
    // The tests that load pictures start the headless video first; the text table test needs none
    // and skips it.
    ASSERT_TRUE(Start(800, 600));
    shell::LoadStartupTables();
    EXPECT_GT(g_helpText.GetLength(), 0) << kHelpTextFile;
    LoadFonts();
    shell::InitMedia();
    // Comparing with an empty list, instead of asking whether it is empty, makes a failure print
    // each refusal.
    EXPECT_EQ(fatal_, std::vector<std::string>{});
    // The effects load when first played; their files must be there now.
    for (const auto& effect : g_soundEffects) {
        // The effect table may have unused slots, which hold null.
        if (!effect) continue;
        EXPECT_EQ(SoundProblem(effect->FileName()), "") << effect->FileName();
    }
}

TEST_F(LoadListTest, TextTablesHoldEveryLineAndFormatTheProgramReads) {
    shell::LoadStartupTables();
    for (const TextNeed& n : kTextNeeds) {
        // The file name is looked up only for the failure messages. A table that is not in the
        // list leaves it blank but is still checked.
        const char* file = "";
        for (const TextTableFile& f : kTextTableFiles)
            if (f.table == n.table) file = f.fileName;
        // Must stop the test, because the loop below and the format check after it read lines by
        // number and depend on this count.
        ASSERT_GE(n.table->GetLineCount(), n.lines) << file;
        for (int i = 0; i < n.lines; ++i) EXPECT_STRNE(n.table->GetLine(i), "") << file << " line " << i;
    }
    // The highest lines used are 297 of the main table and 67 of the patch table, both inside the
    // 367 and 88 lines asserted above.
    for (const FormatLine& f : kFormats)
        EXPECT_EQ(Conversions(f.table->GetLine(f.line)), f.conversions)
            << (f.table == &g_patchText ? "patch" : "main") << " line " << f.line << ": " << f.table->GetLine(f.line);
}

TEST_F(LoadListTest, EveryScreenFindsWhatItLoads) {
    ASSERT_TRUE(Start(640, 480));
    // Expectations, not assertions, so one run lists every missing file of every screen.
    for (const Screen& s : Screens())
        for (const File& f : s.files) EXPECT_EQ(Load(f), "") << s.name << ": " << f.name;
}

// What the missions and shops name by number: the battle tunes, a picture
// for every good the client knows (the shelves and the carried item show
// it), and a paper-doll body for every hero look in each figure folder.
TEST_F(LoadListTest, EveryTuneGoodAndHeroBodyIsThere) {
    ASSERT_TRUE(Start(640, 480));
    // The names run from B00 to B16, always with two digits.
    for (int n = 0; n < 17; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "music\\B%02d.wav", n);
        EXPECT_EQ(SoundProblem(name), "") << name;
    }
    shell::LoadStartupTables();
    // An empty or nearly empty name table would let the loop below pass without having looked at
    // the goods.
    ASSERT_GT(g_itemNames.size(), 100u);
    int missing = 0;
    for (const auto& [code, name] : g_itemNames) {
        CClientItem item;
        item.code = code;
        const File f{Kind::AlphaSet, "graphics\\inventory\\" + item.GetPictureName() + ".16a"};
        const std::string problem = Load(f);
        // The counter goes up only for a real problem, as the left side is tested first. The first
        // five are described in full and the rest only counted, which keeps a missing folder from
        // flooding the output.
        if (!problem.empty() && ++missing <= 5) ADD_FAILURE() << name << ": " << f.name << ": " << problem;
    }
    EXPECT_EQ(missing, 0);
    for (const char* folder : {"mfighter", "ffighter", "mmage", "fmage"})
        for (int look = 0; look < CGameView::kHeroLooks; ++look) {
            const File f{Kind::ColourSet, std::string("graphics\\equipment\\") + folder + "\\" + std::to_string(look) + ".256"};
            EXPECT_EQ(Load(f), "") << f.name;
        }
}

// Pictures that load but would show nothing: a talk portrait takes its
// 72 x 96 window of a 160 x 240 figure and backdrop and lays an 88 x 108
// frame over it; each command button's face carries an icon, not one flat
// colour.
TEST_F(LoadListTest, TalkPortraitsAndCommandButtonsHaveTheirArt) {
    ASSERT_TRUE(Start(640, 480));
    CBmp64k backdrop("graphics\\interface\\t_back.bmp");
    // A failed load shows up in fatal_ and not at the constructor, so this must come before the
    // picture is measured.
    ASSERT_EQ(fatal_, std::vector<std::string>{});
    EXPECT_GE(backdrop.GetFrameWidth(0), 160);
    EXPECT_GE(backdrop.GetFrameHeight(0), 240);
    const File border{Kind::ColourSet, "graphics\\interface\\t_border.256"};
    EXPECT_EQ(Load(border), "");
    // Load drops its picture when it returns, so the border is opened again here to measure it.
    CSprite256 frame(border.name.c_str());
    ASSERT_GT(frame.GetFrameCount(), 0);
    EXPECT_EQ(frame.GetFrameWidth(0), 88);
    EXPECT_EQ(frame.GetFrameHeight(0), 108);

    CBmp64k buttons("graphics\\interface\\CommandBarR.bmp");
    ASSERT_EQ(fatal_, std::vector<std::string>{});
    const int w = buttons.GetFrameWidth(0), h = buttons.GetFrameHeight(0);
    // Four faces 34 pixels apart starting at x = 8 need 144 pixels, and two rows starting at y = 7
    // need 75. These are assertions because the pixel reads below would otherwise run outside the
    // picture.
    ASSERT_GE(w, 8 + 4 * 34);
    ASSERT_GE(h, 7 + 2 * 34);
    // The bits are read as 16-bit pixels in rows exactly w pixels long, with no padding between
    // rows.
    const auto* pixels = reinterpret_cast<const uint16_t*>(buttons.GetBits());
    // Rows may be stored either way up: the picture passes when, read one
    // way, every face inside its edge shows more than one colour.
    std::string flat[2];
    for (int order = 0; order < 2; ++order)
        for (int i = 0; i < 8; ++i) {
            // Faces are counted along the upper row first: face 5 is column 1 of row 1, so it
            // starts at x = 42 and y = 41.
            const int left = 8 + 34 * (i % 4), top = 7 + 34 * (i / 4);
            std::set<uint16_t> colours;
            // Four pixels are left out at each side, which leaves a 26 x 26 inner square, so a
            // drawn border cannot count as the second colour of a flat face.
            for (int y = top + 4; y < top + 30; ++y) {
                // In the second pass the row is mirrored: in a picture 75 rows high, y = 11 reads
                // row 63.
                const int row = order ? h - 1 - y : y;
                for (int x = left + 4; x < left + 30; ++x) colours.insert(pixels[size_t(row) * size_t(w) + size_t(x)]);
            }
            if (colours.size() < 2) flat[order] += " " + std::to_string(i);
        }
    // One reading order without flat faces is enough. The other may look at the wrong rows and is
    // expected to fail for some pictures.
    EXPECT_TRUE(flat[0].empty() || flat[1].empty()) << "buttons without an icon:" << flat[0] << " /" << flat[1];
}

TEST_F(LoadListTest, TheStartupPictureFitsTheSmallestScreen) {
    ASSERT_TRUE(Start(640, 480));
    CBmp64k logo(kStartupPicture);
    ASSERT_EQ(fatal_, std::vector<std::string>{});
    // Only the upper limit matters here: a smaller picture fits as well.
    EXPECT_LE(logo.GetFrameWidth(0), 640);
    EXPECT_LE(logo.GetFrameHeight(0), 480);
}

}  // namespace
