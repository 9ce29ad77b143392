/*
 * Checks how CCharacterProfile writes hero files, lists them, reads them back, rejects bad ones,
 * and shows the chosen hero in a view. Each test works in a temporary current directory on a clock
 * moved by hand, so file names, ages and write delays are under its control. Most tests start from
 * WriteAnn, which saves a known hero through one profile; a second profile or a bare
 * HeroFileReader then reads the file, so that nothing is confirmed from the writer's own memory.
 * CharacterPreview adds a headless screen and a game view, whose own hero must follow the
 * profile's attributes, names and portrait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/video.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/video.h"
#include "resources/text_table.h"
#include "server/hero_file.h"
#include "shell/core/character_profile.h"
#include "tests/resources/res_fixture.h"
#include "tests/world/demo_rules.h"

using shell::CCharacterProfile;

namespace {

using Bytes = std::vector<uint8_t>;
// The server id a Networked profile reports. It goes into the hero's header and decides which
// files are listed, so kHello + 1 in a header makes a hero of another server.
constexpr uint32_t kHello = 0x5EED0001u;

// The rules and texts are global and shared by the suite; the directory and the clock are replaced
// for each test and put back after it.
class CharacterProfile : public ::testing::Test {
protected:
    // The demo rules supply the hero templates, such as Start_FM, from which the attribute
    // differences are counted. They must be loaded before a hero is made.
    static void SetUpTestSuite() {
        world_test::LoadDemoRules();
        std::string text;
        // Index 120 is the text expected for the entry that makes a new hero. The lines before it
        // are numbered filler, so a lookup at a wrong index shows up as "line N" in the names.
        for (int i = 0; i < 121; ++i) text += (i == 120 ? std::string("New hero") : "line " + std::to_string(i)) + "\r\n";
        g_mainText.LoadFromBytes(std::vector<char>(text.begin(), text.end()), "main.txt");
    }
    static void TearDownTestSuite() {
        g_mainText.Free();
        g_staticData.Clear();
    }
    // Hero files are named without a folder, so the current directory decides where they land. The
    // clock starts at 1000, and the first hero's id, 1000000, depends on that value.
    void SetUp() override {
        previous = platform::CurrentDirectory();
        platform::SetCurrentDirectory(dir.Path());
        previousClock = platform::SetClock(&clock);
        clock.Set(1000);
    }
    // The clock is a member of the fixture, so the global pointer to it has to be replaced before
    // the fixture is destroyed. Leaving the directory comes before its removal for the same
    // reason.
    void TearDown() override {
        platform::SetClock(previousClock);
        platform::SetCurrentDirectory(previous);
    }

    // A networked profile of this server, with a fresh hero of its own.
    CCharacterProfile Networked() {
        CCharacterProfile p;
        p.isSinglePlayer = [] { return false; };
        p.serverHello = [] { return kHello; };
        return p;
    }
    // The female mage Ann: body 20, reaction 30, mind 40, spirit 50 (her
    // template has 18, 27, 35, 30), written as a new hero's file.
    std::string WriteAnn() {
        // A separate profile for each call, so the files of several heroes come from writers that
        // share nothing but the directory and the clock.
        CCharacterProfile p = Networked();
        p.ListFiles();
        p.AddNewHero(CCharacterProfile::kFemale | CCharacterProfile::kMage, "Ann");
        // The arguments are body, reaction, mind, spirit and the starting skill. The file keeps
        // the attributes in another order, which the four different values bring to light.
        p.SetResult(20, 30, 40, 50, 2);
        p.portrait = 3;
        p.clanNumber = 5;
        p.stateFlags |= CCharacterProfile::kStateFinished;
        p.shortcuts[0].SetId(7);
        p.shortcuts[8].kind = CShortcut::kItem;
        p.shortcuts[8].id = 0x0123;
        p.WriteNewHeroFile();
        // Hero ids come from the clock. Moving it on gives the next WriteAnn another id and so
        // another file name; without this a second Ann could land on the first one's file.
        clock.Advance(10);
        // The new file's name is taken from the end of the list, which relies on WriteNewHeroFile
        // appending it there.
        return p.fileNames.back();
    }
    struct Read {
        HeroFileReader reader;
        bool ok = false;
    };
    // Reads the file with the reader alone, without a profile's checks of server and ranges. The
    // byte buffer ends with this call while the callers go on using the records, so these must not
    // point into it.
    std::unique_ptr<Read> ReadBack(const std::string& file) {
        auto r = std::make_unique<Read>();
        const Bytes bytes = platform::ReadWholeFile(platform::ResolvePath(file));
        r->ok = r->reader.Read(bytes.data(), bytes.size()) == 1;
        return r;
    }
    // Sets the age outright, because files written moments apart may get the same time. Equal
    // hours give exactly equal times, as dayStart is computed once per test.
    void SetWriteTime(const std::string& file, int hour) {
        std::filesystem::last_write_time(platform::ResolvePath(file), dayStart + std::chrono::hours(hour));
    }

    res_test::TempDir dir;
    std::string previous;
    const std::filesystem::file_time_type dayStart = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    platform::ManualClock clock;
    platform::Clock* previousClock = nullptr;
};

// Ids with different halves show a swap: 3 in the high half and 12 in the low give "12_3". The
// all-ones id shows that both halves print as unsigned numbers.
TEST_F(CharacterProfile, FileNamesAreTheLowThenTheHighHalfOfTheHeroId) {
    EXPECT_EQ(CCharacterProfile::FileNameOf(1ull << 32 | 1), "1_1.k2c");
    EXPECT_EQ(CCharacterProfile::FileNameOf(3ull << 32 | 12), "12_3.k2c");
    EXPECT_EQ(CCharacterProfile::FileNameOf(12ull << 32 | 3), "3_12.k2c");
    EXPECT_EQ(CCharacterProfile::FileNameOf(0xFFFFFFFFFFFFFFFFull), "4294967295_4294967295.k2c");
}

TEST_F(CharacterProfile, ANewHerosFileKeepsItsServerStateAndAttributeValues) {
    const std::string file = WriteAnn();
    EXPECT_EQ(file, "1000000_0.k2c");
    auto r = ReadBack(file);
    ASSERT_TRUE(r->ok && r->reader.header && r->reader.statistics && r->reader.campaign && r->reader.extra);
    const HeroHeader& h = *r->reader.header;
    // The header is encoded again to check the byte positions as well as the values: the server id
    // is little-endian at 8, and the single bytes from 44 are hero kind, portrait, starting skill,
    // state and clan.
    uint8_t plain[HeroHeader::kSize];
    h.Encode(plain);
    EXPECT_EQ(platform::LoadLE32(plain + 8), kHello);
    // WriteAnn sets only kStateFinished, so kStateNew has to come from the profile itself.
    EXPECT_EQ(plain[47], CCharacterProfile::kStateNew | CCharacterProfile::kStateFinished);
    EXPECT_EQ(plain[44], CCharacterProfile::kFemale | CCharacterProfile::kMage);
    EXPECT_EQ(plain[45], 3);
    EXPECT_EQ(plain[46], 2);
    EXPECT_EQ(plain[48], 5);
    // Stored as differences from Start_FM in body, mind, reaction, spirit order.
    EXPECT_EQ(r->reader.statistics->attributeDifference, (std::array<int8_t, 4>{2, 5, 3, 20}));
    EXPECT_EQ(r->reader.statistics->money, 1000);

    // ListFiles also loads the hero it selects, as no SelectHero is called here. The attributes
    // come back as template plus difference, for example mind 35 + 5 = 40.
    CCharacterProfile back = Networked();
    back.ListFiles();
    ASSERT_EQ(back.names, (std::vector<std::string>{"Ann", "New hero"}));
    EXPECT_EQ(back.currentIndex, 0);
    EXPECT_EQ(back.heroName, "Ann");
    EXPECT_EQ(back.heroId, 1000000u);
    EXPECT_EQ(back.attributes, (std::array<int32_t, 4>{20, 30, 40, 50}));
    EXPECT_EQ(back.startingSkill, 2);
    EXPECT_EQ(back.portrait, 3);
    EXPECT_EQ(back.clanNumber, 5);
    EXPECT_EQ(back.money, 1000);
    EXPECT_EQ(back.stateFlags, CCharacterProfile::kStateNew | CCharacterProfile::kStateFinished);
    EXPECT_EQ(back.shortcuts[0].kind, CShortcut::kSpell);
    EXPECT_EQ(back.shortcuts[0].id, 7);
    EXPECT_EQ(back.shortcuts[8].kind, CShortcut::kItem);
    EXPECT_EQ(back.shortcuts[8].id, 0x0123);

    // The first statistics write ends the hero's newness, in the file too.
    back.money = 77;
    // Four different values, so a counter stored in the wrong place would show.
    back.counters = {4, 1, 0, 2};
    back.ReportStats();
    r = ReadBack(file);
    ASSERT_TRUE(r->ok && r->reader.header && r->reader.statistics && r->reader.extra);
    EXPECT_EQ(r->reader.header->stateFlags, CCharacterProfile::kStateFinished);
    EXPECT_EQ(r->reader.statistics->money, 77);
    EXPECT_EQ(r->reader.statistics->statistics, (std::array<int32_t, 4>{4, 1, 0, 2}));
    EXPECT_EQ(r->reader.statistics->attributeDifference, (std::array<int8_t, 4>{2, 5, 3, 20}));

    // A throttled write waits 15 s after the last one.
    back.money = 5;
    // Exactly 15000 after the last write is still too early and the file keeps 77; one more,
    // 15001, lets the 5 through. The limit is therefore exclusive.
    clock.Advance(15000);
    back.ReportStatsThrottled();
    EXPECT_EQ(ReadBack(file)->reader.statistics->money, 77);
    clock.Advance(1);
    back.ReportStatsThrottled();
    EXPECT_EQ(ReadBack(file)->reader.statistics->money, 5);
}

TEST_F(CharacterProfile, OnlyThisServersReadableFilesAreListedNewestFirst) {
    const std::string a = WriteAnn(), b = WriteAnn(), c = WriteAnn(), d = WriteAnn();
    SetWriteTime(a, 10);
    SetWriteTime(b, 12);
    SetWriteTime(c, 11);
    SetWriteTime(d, 11);  // as old as c, and behind it by name
    // Another server's hero, a file of another kind, a damaged one.
    HeroHeader other;
    other.SetName("Other");
    other.serverId = kHello + 1;
    ASSERT_EQ(WriteHeroFile("other.k2c", &other, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 1);
    Bytes foreign = {'n', 'o', 't', ' ', 'a', ' ', 'h', 'e', 'r', 'o'};
    platform::WriteWholeFile(platform::ResolvePath("foreign.k2c"), foreign.data(), foreign.size());
    Bytes damaged = platform::ReadWholeFile(platform::ResolvePath(a));
    // One flipped bit in the last byte of an otherwise good copy must be enough to keep the file
    // off the list.
    damaged.back() ^= 1;
    platform::WriteWholeFile(platform::ResolvePath("damaged.k2c"), damaged.data(), damaged.size());

    CCharacterProfile p = Networked();
    p.ListFiles();
    EXPECT_EQ(p.fileNames, (std::vector<std::string>{b, c, d, a}));
    EXPECT_EQ(p.names.size(), 5u);
    EXPECT_EQ(p.names.back(), "New hero");

    // Single player lists none and keeps the selection.
    CCharacterProfile single;
    // This profile has no callbacks set and counts as single player. Index 3 lies past its one
    // name, which shows that listing does not clamp the selection here.
    single.currentIndex = 3;
    single.ListFiles();
    EXPECT_EQ(single.names, std::vector<std::string>{"New hero"});
    EXPECT_TRUE(single.fileNames.empty());
    EXPECT_EQ(single.currentIndex, 3);
}

TEST_F(CharacterProfile, AFileThatIsDamagedOrOutOfRangeChangesNothing) {
    const std::string good = WriteAnn();
    const Bytes bytes = platform::ReadWholeFile(platform::ResolvePath(good));
    auto r = ReadBack(good);
    ASSERT_TRUE(r->ok);
    const HeroHeader header = *r->reader.header;
    const HeroStatistics statistics = *r->reader.statistics;

    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    // Builds a file that is well formed but holds values out of range, so only the profile's range
    // checks can refuse it. The inner lambda copies everything it uses, because it runs after this
    // call has returned and each case must start from the good header and statistics.
    auto rewrite = [&](std::function<void(HeroHeader&, HeroStatistics&)> change, Bytes extra = {}) {
        return [=](const std::string& file) {
            HeroHeader h = header;
            HeroStatistics s = statistics;
            change(h, s);
            ASSERT_EQ(WriteHeroFile(file, &h, &s, nullptr, nullptr, nullptr, extra.empty() ? nullptr : extra.data(),
                                    static_cast<uint32_t>(extra.size())),
                      1);
        };
    };
    auto raw = [](Bytes b) {
        return [=](const std::string& file) { platform::WriteWholeFile(platform::ResolvePath(file), b.data(), b.size()); };
    };
    // The first three cases break the file itself, the others one value in it. Limits are met just
    // outside where possible: clan 17 when 16 is the highest taken, and body 18 - 100 = -82 when
    // it must be at least 1.
    const Case cases[] = {
        {"cut short", raw(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)))},
        {"only the magic", raw(Bytes(bytes.begin(), bytes.begin() + 4))},
        {"empty", raw({})},
        {"clan 17", rewrite([](HeroHeader& h, HeroStatistics&) { h.side = 17; })},
        {"starting skill 6", rewrite([](HeroHeader& h, HeroStatistics&) { h.skillByte = 6; })},
        {"no name", rewrite([](HeroHeader& h, HeroStatistics&) { h.SetName(""); })},
        {"body below 1", rewrite([](HeroHeader&, HeroStatistics& s) { s.attributeDifference[0] = -100; })},
        {"negative money", rewrite([](HeroHeader&, HeroStatistics& s) { s.money = -1; })},
        {"negative experience", rewrite([](HeroHeader&, HeroStatistics& s) { s.skillExperience[4] = -5; })},
        // A shortcut that claims 200 bytes in a block of 10.
        {"shortcut past its block", rewrite([](HeroHeader&, HeroStatistics&) {}, Bytes{1, 0, 7, 0, 200, 0, 0, 0, 1, 2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the file of the case before, so a case that failed to write its own cannot
        // pass on the old one.
        std::filesystem::remove(platform::ResolvePath("probe.k2c"));
        c.make("probe.k2c");
        const Bytes probe = platform::ReadWholeFile(platform::ResolvePath("probe.k2c"));
        CCharacterProfile p = Networked();
        p.ListFiles();
        EXPECT_EQ(p.fileNames, std::vector<std::string>{good}) << "not listed";
        // Offered anyway (say, changed after the list was made): the
        // profile keeps the hero and the file it had.
        p.fileNames.push_back("probe.k2c");
        // Put in before "New hero", so that index 1 means the probe in both lists and the new-hero
        // entry stays last.
        p.names.insert(p.names.end() - 1, "probe");
        // Neither the money nor the attributes match Ann's file or the probe, so a load that
        // stopped halfway would leave a trace in them.
        p.money = 9;
        p.attributes = {1, 2, 3, 4};
        EXPECT_FALSE(p.SelectHero(1));
        EXPECT_EQ(p.currentIndex, 0);
        EXPECT_EQ(p.heroName, "Ann");
        EXPECT_EQ(p.money, 9);
        EXPECT_EQ(p.attributes, (std::array<int32_t, 4>{1, 2, 3, 4}));
        // With the refused selection the current file is still Ann's. Each kind of write is tried,
        // and none may touch a byte of the probe.
        p.SetClan("Pigs");
        p.ReportStats();
        p.ReportShortcuts();
        p.ReportState();
        p.WriteNewHeroFile();
        EXPECT_EQ(platform::ReadWholeFile(platform::ResolvePath("probe.k2c")), probe);
        EXPECT_EQ(p.names, (std::vector<std::string>{"Ann|Pigs", "probe", "New hero"}));
        // The calls above changed Ann's file, so it is restored for the next case, which expects
        // the plain "Ann".
        platform::WriteWholeFile(platform::ResolvePath(good), bytes.data(), bytes.size());
    }
}

TEST_F(CharacterProfile, TheClanIsParsedCutAndWrittenIntoTheHeader) {
    const std::string file = WriteAnn();
    struct Case {
        const char* text;
        int32_t number;
        const char* name;
    } cases[] = {
        {"Wolves:17", 0, "Ann|Wolves"},
        {"Wolves:3", 3, "Ann|Wolves"},
        {"Wolves:3x", 0, "Ann|Wolves"},
        {"Wolves", 5, "Ann|Wolves"},  // no number: the clan number stays
        {"Brotherhood of Steel:16", 16, "Ann|Brotherhood"},
        {":2", 2, "Ann"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CCharacterProfile p = Networked();
        p.ListFiles();
        // Starting from 5 tells the two outcomes apart: a bad number such as "17" or "3x" gives 0,
        // while a text without a number leaves the 5.
        p.clanNumber = 5;
        p.SetClan(c.text);
        EXPECT_EQ(p.clanNumber, c.number);
        EXPECT_EQ(p.heroName, c.name);
        EXPECT_EQ(p.names[0], c.name);
        auto r = ReadBack(file);
        ASSERT_TRUE(r->ok && r->reader.header);
        EXPECT_EQ(r->reader.header->Name(), c.name);
        EXPECT_EQ(r->reader.header->side, c.number);
        // The rest of the file stays.
        EXPECT_TRUE(r->reader.statistics && r->reader.extra);
        p.SetClan("");  // back to the bare name for the next case
    }
}

TEST_F(CharacterProfile, DeletingTheOnlyHeroLeavesTheNewHeroEntrySelected) {
    const std::string file = WriteAnn();
    CCharacterProfile p = Networked();
    p.ListFiles();
    ASSERT_EQ(p.fileNames.size(), 1u);
    // The list shrinks to the new-hero entry alone, and the selection has to land on it at index 0
    // instead of pointing at the removed hero.
    p.DeleteCurrentFile();
    EXPECT_EQ(platform::Probe(platform::ResolvePath(file)), platform::PathKind::None);
    EXPECT_TRUE(p.fileNames.empty());
    EXPECT_EQ(p.names, std::vector<std::string>{"New hero"});
    EXPECT_EQ(p.currentIndex, 0);
    // The new-hero entry has no file to delete.
    p.DeleteCurrentFile();
    EXPECT_EQ(p.names.size(), 1u);
}

// The preview unit in a view on the headless display.
class CharacterPreview : public CharacterProfile {
protected:
    // The device factory and the screen size must be in place before InitVideo, and the view is
    // made only once video is up. TearDown goes through this in reverse.
    void SetUp() override {
        CharacterProfile::SetUp();
        platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
        SetScreenSize(800, 600);
        ASSERT_EQ(InitVideo(), 1);
        view = std::make_unique<CGameView>(0, 0, 640, 600);
    }
    void TearDown() override {
        view.reset();
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
        CharacterProfile::TearDown();
    }
    // The profile only borrows the view, so it must not be used after TearDown has freed it. The
    // tests keep such profiles as locals, which end earlier.
    CCharacterProfile InView() {
        CCharacterProfile p = Networked();
        p.view = view.get();
        return p;
    }
    // Turns the unit's order into the profile's, so the two can be compared directly: stats of
    // {20, 40, 50, 30} give {20, 30, 40, 50}. Needs an own hero in the view.
    std::array<int32_t, 4> Shown() const {
        const auto& s = view->ownHero->stats;  // body, mind, spirit, reaction
        return {s[0], s[3], s[1], s[2]};
    }
    std::unique_ptr<CGameView> view;
};

TEST_F(CharacterPreview, ThePreviewShowsTheTemplateOrTheChosenAttributes) {
    CCharacterProfile p = InView();
    p.ListFiles();
    p.AddNewHero(CCharacterProfile::kFemale | CCharacterProfile::kMage, "Bartholomew the Great");
    ASSERT_TRUE(view->ownHero);
    EXPECT_EQ(view->objects.Find(1), view->ownHero);
    // Body 0 takes Start_FM's values, read back from the preview.
    EXPECT_EQ(p.attributes, (std::array<int32_t, 4>{18, 27, 35, 30}));
    p.SetResult(20, 30, 40, 50, 2);
    EXPECT_EQ(Shown(), (std::array<int32_t, 4>{20, 30, 40, 50}));
    EXPECT_EQ(p.attributes, Shown());
    // New attributes must mark the portrait as stale, or the view would have no sign that the
    // picture is out of date.
    EXPECT_NE(view->ownHero->pictureFlags & kPicPortraitStale, 0u);
    p.ResetAttributes();
    EXPECT_EQ(Shown(), (std::array<int32_t, 4>{18, 27, 35, 30}));

    // Written and chosen again: the unit's 12-byte name and clan fields get
    // at most 11 characters each.
    p.SetResult(20, 30, 40, 50, 2);
    p.WriteNewHeroFile();
    p.SetClan("Knights of the Round Table:2");
    EXPECT_EQ(p.heroName, "Bartholomew|Knights of ");
    // Wiped so that the values checked below can only come from the second profile's reading of
    // the file, not from the first profile's preview.
    view->ownHero->stats = {};
    CCharacterProfile back = InView();
    back.ListFiles();
    EXPECT_EQ(back.names.front(), "Bartholomew|Knights of ");
    EXPECT_EQ(view->ownHero->name, "Bartholomew");
    EXPECT_EQ(view->ownHero->clanName, "Knights of ");
    EXPECT_EQ(Shown(), (std::array<int32_t, 4>{20, 30, 40, 50}));
    EXPECT_EQ(back.clanNumber, 2);
}

// The portrait chosen with the creation screen's arrows is the hero's
// picture in the preview and stays through later changes of the attributes
// and the skill; the next new hero starts from its template's again, and a
// hero read from its file shows the file's.
TEST_F(CharacterPreview, AChosenPortraitStaysUntilTheNextNewHero) {
    CCharacterProfile p = InView();
    p.ListFiles();
    p.AddNewHero(CCharacterProfile::kFemale | CCharacterProfile::kMage, "Ann");
    const int32_t templatePortrait = p.portrait;
    // If the template's portrait were 3 already, the checks below could not tell a kept choice
    // from a reset one.
    ASSERT_NE(templatePortrait, 3);
    p.portrait = 3;  // what the arrows set
    p.SetResult(20, 30, 40, 50, 2);
    // Body and skill both change this time, since either could be what brings the template's
    // portrait back.
    p.SetResult(21, 30, 40, 50, 4);
    EXPECT_EQ(p.portrait, 3);
    EXPECT_EQ(view->ownHero->colourVariant, 3);
    p.WriteNewHeroFile();
    // Bea is never written, so the directory still holds Ann's file alone and the next profile
    // selects it. The view shows Bea until then, which makes the last check depend on the loading.
    p.AddNewHero(CCharacterProfile::kFemale | CCharacterProfile::kMage, "Bea");
    EXPECT_EQ(p.portrait, templatePortrait);
    CCharacterProfile back = InView();
    back.ListFiles();
    ASSERT_EQ(back.names.front(), "Ann");
    EXPECT_EQ(back.portrait, 3);
    EXPECT_EQ(view->ownHero->colourVariant, 3) << "the body picture the info window composes";
}

}  // namespace
