#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/bytes.h"
#include "platform/crc32.h"
#include "platform/fs.h"
#include "resources/rle.h"
#include "server/save_game.h"
#include "tests/server/request_fixture.h"
#include "world/inn.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/unit_list.h"
#include "resources/static_data.h"
#include "world/quest.h"
#include "world/world_run.h"
#include "worldmap/building_listener.h"
#include "world/world_lists.h"
// The demo server folder of the benches names its source tree by a macro.
#define KESTRA_SOURCE_DIR std::getenv("KESTRA_SOURCE_DIR")
#include "bench/demo_server.h"

using namespace server_test;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Word(const Bytes& b, size_t at) { return platform::LoadLE32(b.data() + at); }
void SetWord(Bytes& b, size_t at, uint32_t v) { platform::StoreLE32(b.data() + at, v); }

Bytes ReadFile(const std::string& path) { return platform::ReadWholeFile(platform::ResolvePath(path)); }

// The file rebuilt around an image: packed, checked, with the header the
// save writes (so that the world part itself can be damaged).
Bytes Rewrap(const Bytes& image) {
    Bytes body = image;
    const uint32_t check = platform::Crc32(body.data(), body.size());
    for (int k = 0; k < 4; ++k) body.push_back(static_cast<uint8_t>(check >> (8 * k)));
    if (body.size() % 2) body.push_back(static_cast<uint8_t>((body.size() + 1) & 0xFF));
    std::vector<uint16_t> words(body.size() / 2);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(body[2 * i] | body[2 * i + 1] << 8);
    const Bytes packed = PackRleWords(words.data(), words.size());
    Bytes file(16);
    SetWord(file, 0, savefile::kMagic);
    SetWord(file, 4, static_cast<uint32_t>(16 + packed.size()));
    SetWord(file, 8, savefile::kVersion);
    SetWord(file, 12, static_cast<uint32_t>(packed.size()));
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

// The image of a save file with its random states (without the check).
Bytes ImageOf(const Bytes& file) {
    savefile::SaveFileInfo info;
    Bytes image;
    std::string error;
    EXPECT_TRUE(savefile::ReadSaveImage(file, "x", info, image, &error)) << error;
    return image;
}

class SaveGameTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        LoadMap();
        ann = InMission(1, "Ann", 24, 30);
        ASSERT_TRUE(ann && ann->hero);
        Run(40);
    }
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) server->FrameStep();
    }
    Player* ann = nullptr;
};

TEST_F(SaveGameTest, TheHeaderCountsTheServerPartAndTheMultiplayerBlockFollowsIt) {
    ASSERT_TRUE(server->multiplayer);
    ASSERT_EQ(server->SaveGame("mp.sav"), 0);
    const Bytes mp = ReadFile("mp.sav");
    ASSERT_GE(mp.size(), 16u + 256u);
    EXPECT_EQ(Word(mp, 0), 0x26677342u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mp.data()), 4), "Bsg&");
    EXPECT_EQ(Word(mp, 8), 0x0BAD0002u);
    EXPECT_EQ(Word(mp, 4), 16 + Word(mp, 12));
    EXPECT_EQ(mp.size(), Word(mp, 4) + 256);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mp.data() + Word(mp, 4))), "Server Multiplayer save file.");
    EXPECT_EQ(platform::Probe(platform::ResolvePath("mp.sav.tmp")), platform::PathKind::None);

    // A single-player game writes no block: the shell's data starts at the
    // offset the header gives, which is the end of the file.
    server->multiplayer = 0;
    ASSERT_EQ(server->SaveGame("sp.sav"), 0);
    const Bytes sp = ReadFile("sp.sav");
    EXPECT_EQ(sp.size(), Word(sp, 4));
    EXPECT_EQ(Word(sp, 4), 16 + Word(sp, 12));
}

TEST_F(SaveGameTest, ALoadedSaveSavesTheSameBytesAndRunsOnAlike) {
    // The game that saved goes on as the reference the loaded copy is compared with.
    ASSERT_EQ(server->SaveGame("a.sav"), 0);
    const Bytes a = ReadFile("a.sav");
    std::vector<uint64_t> expected;
    for (int turn = 0; turn < 3; ++turn) {
        Run(16);
        expected.push_back(DigestWorld());
    }

    FreshServer();
    ASSERT_EQ(server->LoadGame("a.sav"), 0) << server->lastLoadError;
    EXPECT_EQ(server->mapLoaded, 1);
    ASSERT_TRUE(g_playerList->FindByName("Ann"));
    EXPECT_TRUE(g_playerList->FindByName("Ann")->hero);
    ASSERT_EQ(server->SaveGame("b.sav"), 0);
    EXPECT_EQ(ReadFile("b.sav"), a);
    std::vector<uint64_t> digests;
    for (int turn = 0; turn < 3; ++turn) {
        Run(16);
        digests.push_back(DigestWorld());
    }
    EXPECT_EQ(digests, expected);
}

namespace {
// A campaign table as the scenario library keeps it.
std::array<int32_t, 1024> g_fakeCampaign{};
int32_t FakeGetVar(int32_t i) { return i >= 0 && i < 1024 ? g_fakeCampaign[static_cast<size_t>(i)] : 0; }
void FakeSetVar(int32_t i, int32_t v) {
    if (i >= 0 && i < 1024) g_fakeCampaign[static_cast<size_t>(i)] = v;
}
}  // namespace

// A piece of armour cast from the pack at a wolf: a save made at every
// segment of the cast loads again, and the loaded game casts the spell and
// puts the piece back in the pack.
TEST_F(SaveGameTest, ASaveDuringACastFromAPackPieceLoadsAndTheCastGoesOn) {
    Unit* hero = ann->hero;
    Unit* wolf = server->CreateUnitNear("Wolf", hero, 0);
    ASSERT_TRUE(wolf);
    wolf->hitPoints = wolf->maxHitPoints = 30000;  // it must outlive the cast
    wolf->hitPointPeriod = 0;
    const int wolfId = wolf->id;
    Item* jerkin = CreateItemFromName("Leather Jerkin");
    ASSERT_TRUE(jerkin);
    jerkin->AddEffectsFromText("castSpell=Lightning:20");
    ASSERT_TRUE(jerkin->FindCastSpellEffect());
    if (!hero->pack) hero->pack = new ItemList;
    hero->pack->InsertAt(0, jerkin);
    const int count = hero->pack->GetCount();
    const auto code = jerkin->identity;

    MsgUnitOrder cast;
    cast.command = CM_ItemSpellAtUnit;
    cast.kind = OrderKind(CM_ItemSpellAtUnit);
    cast.targetId = static_cast<uint16_t>(wolfId);
    cast.param = 0;
    cast.MsgUnitPush(static_cast<uint16_t>(hero->id));
    From(ann, cast);
    ASSERT_EQ(hero->castItem, jerkin) << "held out of the pack for the cast";
    std::vector<std::string> saves;
    for (int tick = 0; tick < 200 && hero->castItem; ++tick) {
        saves.push_back("cast" + std::to_string(tick) + ".sav");
        ASSERT_EQ(server->SaveGame(saves.back().c_str()), 0);
        server->FrameStep();
    }
    ASSERT_EQ(hero->castItem, nullptr) << "the unbroken cast ended";
    ASSERT_GE(saves.size(), 3u);

    // Whatever the pack holds of that piece, counted by its code.
    auto pieces = [code](const Unit* u) {
        return u && u->pack ? std::count_if(u->pack->Items().begin(), u->pack->Items().end(),
                                            [code](const Item* i) { return i->identity == code; })
                            : 0;
    };
    for (const std::string& name : saves) {
        SCOPED_TRACE(name);
        FreshServer();
        ASSERT_EQ(server->LoadGame(name.c_str()), 0) << server->lastLoadError;
        Player* loaded = g_playerList->FindByName("Ann");
        ASSERT_TRUE(loaded && loaded->hero);
        Unit* h = loaded->hero;
        auto* w = static_cast<Unit*>(g_unitList->FindById(wolfId));
        ASSERT_TRUE(w);
        const int before = w->hitPoints;
        for (int tick = 0; tick < 200 && h->castItem; ++tick) server->FrameStep();
        EXPECT_EQ(h->castItem, nullptr);
        EXPECT_EQ(h->pack->GetCount(), count) << "the piece is back";
        EXPECT_EQ(pieces(h), 1);
        for (int tick = 0; tick < 40 && w->hitPoints == before; ++tick) server->FrameStep();  // the bolt's flight
        EXPECT_LT(w->hitPoints, before) << "the cast went on";
    }
}

TEST_F(SaveGameTest, EveryNewAiReachesTheCampaignVariables) {
    g_fakeCampaign.fill(0);
    g_fakeCampaign[776] = 3;
    // The AI of the running map, the one of each later map load and the one
    // of a loaded game.
    server->SetScenarioVariables(FakeGetVar, FakeSetVar);
    EXPECT_EQ(g_serverAI->GetCampaignVar(776), 3);
    ASSERT_EQ(server->SaveGame("a.sav"), 0);
    server->UnloadMap();
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    EXPECT_EQ(g_serverAI->GetCampaignVar(776), 3);
    g_serverAI->SetCampaignVar(781, 9);
    EXPECT_EQ(g_fakeCampaign[781], 9);
    ASSERT_EQ(server->LoadGame("a.sav"), 0) << server->lastLoadError;
    EXPECT_EQ(g_serverAI->GetCampaignVar(781), 9);

    // Without a library the script reads 0 and its writes go nowhere.
    server->SetScenarioVariables(nullptr, nullptr);
    server->UnloadMap();
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    EXPECT_EQ(g_serverAI->GetCampaignVar(776), 0);
}

TEST_F(SaveGameTest, DamagedOrForeignFilesAreRefusedAndTheGameRunsOn) {
    ASSERT_EQ(server->SaveGame("good.sav"), 0);
    const Bytes good = ReadFile("good.sav");
    const Bytes image = ImageOf(good);

    struct Case {
        const char* what;
        Bytes file;
        const char* error;   // part of lastLoadError
        const char* logged;  // the server's own line, or ""
    };
    std::vector<Case> cases;
    Bytes magic = good;
    magic[0] ^= 1;
    cases.push_back({"wrong magic", magic, "not a save file", "Invalid save file."});
    Bytes older = good;
    SetWord(older, 8, savefile::kVersion - 1);
    cases.push_back({"older version", older, "outdated", "Outdated save file."});
    Bytes negative = good;
    SetWord(negative, 8, 0x8BAD0002u);
    cases.push_back({"negative version", negative, "outdated", "Outdated save file."});
    for (size_t cut : {size_t{2}, size_t{10}, size_t{17}, good.size() / 2, size_t{Word(good, 4) - 1}})
        cases.push_back({"cut", Bytes(good.begin(), good.begin() + static_cast<long>(cut)), "good.sav", ""});
    Bytes bigBody = good;
    SetWord(bigBody, 12, 0xFFFFFFF0u);
    cases.push_back({"body past the end", bigBody, "packed body", ""});
    for (size_t at : {size_t{20}, good.size() / 3, size_t{Word(good, 4) - 3}}) {
        Bytes flipped = good;
        flipped[at] ^= 0x10;
        cases.push_back({"flipped byte", flipped, "good.sav", ""});
    }
    // Checked and packed correctly, but the world part itself is damaged.
    for (int percent : {5, 40, 80, 99}) {
        Bytes cut = image;
        cut.resize(image.size() * static_cast<size_t>(percent) / 100);
        cases.push_back({"image cut", Rewrap(cut), "good.sav", ""});
    }

    Player* const players = g_playerList->GetFirst();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = DigestWorld();
        Reset();
        EXPECT_EQ(server->LoadGameFromBytes(c.file, "good.sav"), 1);
        EXPECT_NE(server->lastLoadError.find("good.sav"), std::string::npos) << server->lastLoadError;
        EXPECT_NE(server->lastLoadError.find(c.error), std::string::npos) << server->lastLoadError;
        if (*c.logged) {
            EXPECT_TRUE(Logged(c.logged));
        }
        EXPECT_EQ(DigestWorld(), before);
        EXPECT_EQ(g_playerList->GetFirst(), players);
        EXPECT_EQ(server->mapLoaded, 1);
        Run(3);
    }

    // A version above ours is read as this one.
    Bytes newer = good;
    SetWord(newer, 8, savefile::kVersion + 1);
    EXPECT_EQ(server->LoadGameFromBytes(newer, "newer.sav"), 0) << server->lastLoadError;
    EXPECT_EQ(server->LoadGame("missing.sav"), 1);
    EXPECT_NE(server->lastLoadError.find("missing.sav: cannot be opened"), std::string::npos);
}

// Quests are not saved, so the ones a server holds outlive its load; the
// inns' area checks must come back with the loaded buildings to see them.
TEST_F(SaveGameTest, AnInnQuestStillFiresAfterALoad) {
    Inn* inn = nullptr;
    TokenIterator it;
    for (Token* t = it.First(g_buildingList); t && !inn; t = it.Next()) inn = AsInn(t);
    ASSERT_NE(inn, nullptr);
    // The hero walks to the inn's door while the trip is open.
    Unit* hero = ann->hero;
    hero->LeaveMap();
    ASSERT_TRUE(hero->EnterMap(inn->position->GetX() + 2, inn->position->GetY() + 2, 1));
    Run(1);
    ASSERT_EQ(server->SaveGame("inn.sav"), 0);
    const int32_t innId = inn->id;

    auto trip = [&] {
        Quest* q = CreateQuestByKind(6);
        q->Init(Inn::kFirstQuestId + 7, ann->id, 0, hero->id, innId, 1 << 20, 10);
        q->progress = static_cast<int32_t>(ServerFields().segment);
        GlobalQuestList().AddQuest(q);
        return q->id;
    };
    std::vector<uint64_t> runs[2];
    for (auto& digests : runs) {
        ASSERT_EQ(server->LoadGame("inn.sav"), 0) << server->lastLoadError;
        ann = g_playerList->FindByName("Ann");
        ASSERT_TRUE(ann && ann->hero);
        hero = ann->hero;
        inn = AsInn(g_buildingList->FindById(innId));
        ASSERT_NE(inn, nullptr);
        BuildingListener* listener = GlobalQuestList().FindListener(inn->id);
        ASSERT_NE(listener, nullptr);
        EXPECT_EQ(listener->GetTileX(), inn->position->GetX());
        const int32_t id = trip();
        for (int turn = 0; turn < 2; ++turn) {
            Run(16);
            digests.push_back(DigestWorld());
        }
        Quest* q = GlobalQuestList().Lookup(id);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->state, Quest::kSucceeded);
        GlobalQuestList().RemoveQuestsOf(0);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(SaveGameTest, ASaveThatCannotReachItsNameLeavesTheOldFile) {
    ASSERT_EQ(server->SaveGame("keep.sav"), 0);
    const Bytes old = ReadFile("keep.sav");
    Run(20);
    // The temporary name is taken (a folder): the write stops before the rename.
    ASSERT_TRUE(platform::MakeDirectories(platform::ResolvePath("keep.sav.tmp")));
    Reset();
    EXPECT_EQ(server->SaveGame("keep.sav"), 1);
    EXPECT_TRUE(LoggedStarting("keep.sav: cannot be created"));
    EXPECT_EQ(ReadFile("keep.sav"), old);
    EXPECT_EQ(server->LoadGame("keep.sav"), 0) << server->lastLoadError;
}

TEST_F(SaveGameTest, OnlyADifficultyOfOneToThreeIsTaken) {
    for (const auto& [saved, after] : {std::pair{0, 2}, {4, 2}, {3, 3}, {1, 1}}) {
        SCOPED_TRACE(saved);
        server->difficulty = saved;
        ASSERT_EQ(server->SaveGame("d.sav"), 0);
        server->difficulty = 2;
        ServerFields().difficulty = 2;
        ASSERT_EQ(server->LoadGame("d.sav"), 0) << server->lastLoadError;
        EXPECT_EQ(server->difficulty, after);
        EXPECT_EQ(ServerFields().difficulty, after);
    }
}

TEST_F(SaveGameTest, ASaveWithoutAMapBringsBackThePlayersOnly) {
    server->UnloadMap();
    ASSERT_EQ(server->SaveGame("nomap.sav"), 0);
    FreshServer();
    ASSERT_EQ(server->LoadGame("nomap.sav"), 0) << server->lastLoadError;
    EXPECT_EQ(server->mapLoaded, 0);
    EXPECT_FALSE(g_serverMap);
    ASSERT_TRUE(g_playerList->FindByName("Ann"));
    Run(5);  // nothing runs without a map
}

TEST(FileChecksum, SumsTheFilesWordsWithZerosBeyondItsEnd) {
    res_test::TempDir dir;
    struct Case {
        Bytes bytes;
        uint32_t sum;
    } cases[] = {{{}, 0}, {{1, 0, 0, 0, 2}, 3}, {{1, 0, 0, 0}, 1}, {{0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}, 1}};
    for (const Case& c : cases) {
        dir.Write("f.bin", c.bytes);
        EXPECT_EQ(GameServer::FileChecksum(dir.Path() + "/f.bin"), c.sum) << c.bytes.size();
    }
    EXPECT_EQ(GameServer::FileChecksum(dir.Path() + "/none.bin"), 0u);
}

// ---------------------------------------------------------------- many seeds

// The large demo map with generated sides: for every seed a game runs a
// few ticks and is saved; the save loaded into a fresh server runs on as the
// unbroken game does, turn by turn.
class SavedGamesOfManySeeds : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        previous_ = platform::CurrentDirectory();
        folder_ = bench::MakeDemoServerFolder("saves", /*mapUnits=*/false);
    }
    static void TearDownTestSuite() {
        platform::SetCurrentDirectory(previous_);
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
        g_staticData.Clear();
        g_resourceManager.Reset();
    }
    void SetUp() override {
        ASSERT_FALSE(folder_.empty());
        g_serverDriver.SetTransport(&transport_);
    }
    void TearDown() override {
        server_.reset();
        g_serverDriver.SetTransport(nullptr);
    }
    void Start(uint32_t seed) {
        server_.reset();
        server_ = std::make_unique<GameServer>();
        server_->mapLoader.sides = {2 + static_cast<int>(seed % 2), 10, seed};
        ASSERT_EQ(server_->Init(GameServer::kDedicated), 0);
    }
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) server_->FrameStep();
    }

    static inline std::string previous_, folder_;
    bench::DroppingTransport transport_;
    std::unique_ptr<GameServer> server_;
};

TEST_F(SavedGamesOfManySeeds, ALoadedSaveGoesOnAsTheUnbrokenGame) {
    constexpr int kTurns = 50;
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        Start(seed);
        ASSERT_EQ(server_->LoadMap("demo_large.alm"), 0);
        Run(8 + static_cast<int>(seed % 17));
        ASSERT_EQ(server_->SaveGame("seed.sav"), 0);
        const Bytes saved = ReadFile("seed.sav");
        std::vector<uint64_t> unbroken;
        for (int turn = 0; turn < kTurns; ++turn) {
            Run(GameServer::kTicksPerCycle);
            unbroken.push_back(DigestWorld());
        }
        const int living = CountLivingUnits();

        // A server that ran another game first: nothing of it may show.
        Start(seed + 1000);
        ASSERT_EQ(server_->LoadMap("demo_large.alm"), 0);
        Run(5);
        ASSERT_EQ(server_->LoadGame("seed.sav"), 0) << server_->lastLoadError;
        // Read back and saved again: the same bytes.
        ASSERT_EQ(server_->SaveGame("again.sav"), 0);
        EXPECT_EQ(ReadFile("again.sav"), saved);
        int parted = -1;
        for (int turn = 0; turn < kTurns && parted < 0; ++turn) {
            Run(GameServer::kTicksPerCycle);
            if (DigestWorld() != unbroken[static_cast<size_t>(turn)]) parted = turn;
        }
        EXPECT_EQ(parted, -1) << "the turn after the load where the worlds part";
        if (parted < 0) {
            EXPECT_EQ(CountLivingUnits(), living);
        }
    }
}

}  // namespace
