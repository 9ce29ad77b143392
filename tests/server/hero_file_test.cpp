/*
 * Exercises hero files at three levels: the block format on disk, the packed item records inside
 * it, and the server's saving and loading of whole heroes. The format tests write known blocks to
 * a temporary folder, read them back, or build damaged images byte by byte and check the reason
 * given for refusing them. The item tests pack an item, decode the bytes through a cursor and
 * compare the two. The server tests go from a live hero through SaveCharacter to a file image and
 * back into a second hero. Tests that load the demo rules without a fixture clear the global
 * tables again at their end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "net/messages.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/random.h"
#include "resources/rle.h"
#include "server/hero_file.h"
#include "tests/server/request_fixture.h"
#include "world/combat.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/inn.h"
#include "world/item_list.h"
#include "world/item_stock.h"
#include "world/spellbook.h"
#include "worldmap/ai_records.h"

using namespace server_test;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) { return platform::ReadWholeFile(platform::ResolvePath(path)); }
void WriteFile(const std::string& path, const Bytes& b) {
    platform::WriteWholeFile(platform::ResolvePath(path), b.data(), b.size());
}

// A block as the writer makes it, from any plain body.
void AddBlock(Bytes& file, uint32_t tag, Bytes body, uint16_t key = 77) {
    // The head is 16 bytes, little-endian: tag at 0, body length at 4, scramble key at 10, check
    // value at 12. Bytes 8 and 9 stay zero.
    uint8_t head[16] = {};
    platform::StoreLE32(head, tag);
    platform::StoreLE32(head + 4, static_cast<uint32_t>(body.size()));
    platform::StoreLE16(head + 10, key);
    // The check value is taken over the plain body, so it has to be computed before the next step
    // scrambles those bytes in place. The body is a by-value copy, which leaves the caller's bytes
    // plain.
    platform::StoreLE32(head + 12, HeroFileBlockChecksum(body.data(), body.size()));
    HeroFileScramble(body.data(), body.size(), key);
    file.insert(file.end(), head, head + 16);
    file.insert(file.end(), body.begin(), body.end());
}

// The four bytes that open a hero file. Alone they already make a readable file of no blocks, so
// the tests start their hand-made images from them.
Bytes Magic() {
    Bytes b(4);
    platform::StoreLE32(b.data(), kHeroFileMagic);
    return b;
}

// The header as it looks before scrambling, for tests that check offsets or wrap the bytes in a
// block of their own.
Bytes HeaderBody(const HeroHeader& h) {
    Bytes b(HeroHeader::kSize);
    h.Encode(b.data());
    return b;
}

// The values one test writes and then expects back. ExpectAllBlocks compares against this same
// object, so a test that changes a field here before writing also changes what it expects.
struct Blocks {
    HeroHeader header;
    HeroStatistics statistics;
    Bytes campaign = Bytes(kHeroCampaignBytes, 0);
    MsgItemList equipment, backpack;
    Bytes extra = {1, 2, 3, 4, 5};
};

void Fill(Blocks& b) {
    b.header.heroFileIds[0] = 12;
    b.header.heroFileIds[1] = 3;
    b.header.SetName("Ann");
    b.header.kind = HeroHeader::kFemale | HeroHeader::kMage;
    b.header.pictureFlags = 5;
    b.header.skillByte = 2;
    b.header.side = 7;
    b.statistics.statistics = {10, -20, 30, 40};
    b.statistics.money = 123456;
    // Signed bytes: a negative difference and 127, the largest one, show that neither sign nor
    // range is lost on the way.
    b.statistics.attributeDifference = {5, -3, 0, 127};
    b.statistics.spellMask = 0x2000000E;
    b.statistics.autoSpell = 3;
    // The last entry is the largest 32-bit signed value. The format itself must carry it, even
    // though building a hero from it would be refused.
    b.statistics.skillExperience = {1, 200, 3000, 0, 0x7FFFFFFF};
    // Every seventh byte is set and the rest stay zero, so the packed block has both short runs
    // and single values to restore. The value wraps past 255: index 1792 gives 256, stored as 0.
    for (size_t i = 0; i < b.campaign.size(); i += 7) b.campaign[i] = static_cast<uint8_t>(i / 7);
    for (MsgItemList* l : {&b.equipment, &b.backpack}) {
        Item potion;
        potion.count = 12;
        // PackInto appends at usedBytes, so the list has to start at 0 for its record to lie at
        // the front of the buffer.
        l->usedBytes = 0;
        potion.PackInto(*l, false);
        l->itemCount = 1;
        l->ownerId = 9;
    }
}

// A null list, meaning the block was absent, counts as different. The used sizes are compared
// before the bytes, so memcmp runs over a length both lists share, and whatever lies in the
// buffers beyond it is ignored.
bool SameList(const MsgItemList* a, const MsgItemList& b) {
    return a && a->ownerId == b.ownerId && a->itemCount == b.itemCount && a->usedBytes == b.usedBytes &&
           std::memcmp(a->buffer.data(), b.buffer.data(), b.usedBytes) == 0;
}

// Runs each test inside its own temporary folder, so that plain names such as "a.k2c" resolve
// there. Write sends the blocks out, Read fills the pointer members, and ExpectAllBlocks compares
// the two sides.
class HeroFiles : public ::testing::Test {
protected:
    void SetUp() override {
        previous = platform::CurrentDirectory();
        platform::SetCurrentDirectory(dir.Path());
        Fill(blocks);
    }
    // The old folder is restored here and not in a destructor, because TearDown runs before the
    // members go: the process has left the temporary folder by the time dir is destroyed.
    void TearDown() override { platform::SetCurrentDirectory(previous); }
    // With all false, just the header and the statistics are given and the other blocks are null.
    // Null means "not given", which lets an existing file keep its own.
    int Write(const std::string& name, bool all = true) {
        const Blocks& b = blocks;
        return all ? WriteHeroFile(name, &b.header, &b.statistics, b.campaign.data(), &b.equipment, &b.backpack,
                                   b.extra.data(), static_cast<uint32_t>(b.extra.size()))
                   : WriteHeroFile(name, &b.header, &b.statistics, nullptr, nullptr, nullptr, nullptr, 0);
    }
    int Read(const std::string& name, std::string* error = nullptr) {
        CFile f;
        // A file that cannot be opened gives -1, apart from the 0 of a refused file and the 1 of a
        // good one. The pointer members then keep what an earlier read left in them.
        if (!f.Open(platform::ResolvePath(name).c_str(), CFile::modeRead)) return -1;
        return ReadHeroFile(f, &header, &statistics, &campaign, &equipment, &backpack, &extra, &extraLength, error);
    }
    // Everything goes through one fixed name, which is why the damage test can look for
    // "probe.k2c" in each error text.
    int ReadBytes(const Bytes& bytes, std::string* error = nullptr) {
        WriteFile("probe.k2c", bytes);
        return Read("probe.k2c", error);
    }
    void ExpectAllBlocks() {
        // The pointers are checked first, since the lines below follow them. A failed ASSERT
        // leaves just this helper, and the calling test runs on.
        ASSERT_TRUE(header && statistics && campaign && equipment && backpack && extra);
        EXPECT_EQ(header->Name(), "Ann");
        EXPECT_EQ(header->heroFileIds[0], 12u);
        EXPECT_EQ(header->kind, blocks.header.kind);
        EXPECT_EQ(header->pictureFlags, 5);
        EXPECT_EQ(header->side, 7);
        EXPECT_EQ(statistics->statistics, blocks.statistics.statistics);
        EXPECT_EQ(statistics->money, blocks.statistics.money);
        EXPECT_EQ(statistics->attributeDifference, blocks.statistics.attributeDifference);
        EXPECT_EQ(statistics->spellMask, blocks.statistics.spellMask);
        EXPECT_EQ(statistics->autoSpell, 3u);
        EXPECT_EQ(statistics->skillExperience, blocks.statistics.skillExperience);
        EXPECT_EQ(Bytes(campaign, campaign + kHeroCampaignBytes), blocks.campaign);
        EXPECT_TRUE(SameList(equipment, blocks.equipment));
        EXPECT_TRUE(SameList(backpack, blocks.backpack));
        EXPECT_EQ(Bytes(extra, extra + extraLength), blocks.extra);
    }

    res_test::TempDir dir;
    std::string previous;
    Blocks blocks;
    // What the last Read handed back; null stands for a block the file does not have. They are
    // used after Read's own CFile is gone, so they must not depend on it.
    const HeroHeader* header = nullptr;
    const HeroStatistics* statistics = nullptr;
    const uint8_t* campaign = nullptr;
    const MsgItemList* equipment = nullptr;
    const MsgItemList* backpack = nullptr;
    const uint8_t* extra = nullptr;
    uint32_t extraLength = 0;
};

TEST_F(HeroFiles, EveryBlockComesBackAndEachWriteScramblesAnew) {
    ASSERT_EQ(Write("a.k2c"), 1);
    const Bytes first = ReadFile("a.k2c");
    ASSERT_EQ(Write("a.k2c"), 1);
    const Bytes second = ReadFile("a.k2c");
    // The same blocks written twice must give different bytes, yet both images are read back to
    // the same values below.
    EXPECT_NE(first, second);
    // The plain records stand nowhere in the file.
    const Bytes plainHeader = HeaderBody(blocks.header);
    // Four bytes from offset 12 of the plain header serve as the sample to search for. Finding
    // them would mean that the body was stored unscrambled.
    EXPECT_EQ(std::search(second.begin(), second.end(), plainHeader.begin() + 12, plainHeader.begin() + 16),
              second.end());
    for (const Bytes& bytes : {first, second}) {
        ASSERT_EQ(ReadBytes(bytes), 1);
        ExpectAllBlocks();
    }
    // The temporary file beside the target must be gone once the write has succeeded.
    EXPECT_EQ(platform::Probe(platform::ResolvePath("a.k2c.tmp")), platform::PathKind::None);
}

TEST_F(HeroFiles, ARewriteWithFewerBlocksKeepsTheOthers) {
    ASSERT_EQ(Write("a.k2c"), 1);
    blocks.statistics.money = 5;
    // The second write gives a header and statistics alone. ExpectAllBlocks then wants money 5
    // from this write together with the campaign, both lists and the extra block from the first
    // one.
    ASSERT_EQ(Write("a.k2c", /*all=*/false), 1);
    ASSERT_EQ(Read("a.k2c"), 1);
    ExpectAllBlocks();

    // Without a header from the caller or the file, nothing is written.
    EXPECT_EQ(WriteHeroFile("none.k2c", nullptr, &blocks.statistics, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(platform::Probe(platform::ResolvePath("none.k2c")), platform::PathKind::None);
}

TEST_F(HeroFiles, AFileOfTheMagicAloneHasNoBlocks) {
    // No blocks is still a valid file to the reader, which returns 1 with null pointers. Making a
    // hero from the same four bytes fails further down, because that step needs blocks the format
    // itself does not insist on.
    ASSERT_EQ(ReadBytes(Magic()), 1);
    EXPECT_FALSE(header || statistics || campaign || equipment || backpack || extra);
    EXPECT_EQ(extraLength, 0u);
    Player p;
    bool suspect = false;
    std::string error;
    EXPECT_EQ(CreateHeroFromImage(Magic().data(), 4, p, suspect, &error), nullptr);
    EXPECT_NE(error.find("missing"), std::string::npos);
}

TEST_F(HeroFiles, DamagedFilesAreRefusedByName) {
    ASSERT_EQ(Write("good.k2c"), 1);
    const Bytes good = ReadFile("good.k2c");
    const Bytes headerBody = HeaderBody(blocks.header);

    // One damaged image and a piece of the error text it must produce. Matching the text matters:
    // without it, a file refused for some other reason would pass as well.
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    };
    std::vector<Case> cases;
    Bytes magic = good;
    magic[1] ^= 1;
    cases.push_back({"wrong magic", magic, "wrong magic"});
    cases.push_back({"cut in the magic", Bytes(good.begin(), good.begin() + 3), "magic"});
    // Twelve bytes are the magic and the first 8 of a 16-byte head.
    cases.push_back({"cut in a head", Bytes(good.begin(), good.begin() + 12), "head cut short"});
    // One byte short: the last block's head is whole, but its length now reaches beyond the data.
    cases.push_back({"cut in a body", Bytes(good.begin(), good.end() - 1), "past the file's end"});
    // Flipping a byte in each block's body.
    for (size_t at = 4; at + 16 <= good.size();) {
        const uint32_t length = platform::LoadLE32(good.data() + at + 4);
        if (length > 0) {
            Bytes flipped = good;
            // The last byte: a stored field in every block (filler bytes
            // come before fields and carry nothing).
            flipped[at + 16 + length - 1] ^= 0x40;
            cases.push_back({"flipped body byte", flipped, "check value does not match"});
        }
        at += 16 + length;
    }
    Bytes tag = Magic();
    // The body and its check value are good, so the tag is the one thing left to refuse.
    AddBlock(tag, 0x12345678u, headerBody);
    cases.push_back({"unknown tag", tag, "unknown block 0x12345678"});
    Bytes twice = Magic();
    AddBlock(twice, kHeroHeaderTag, headerBody);
    AddBlock(twice, kHeroHeaderTag, headerBody);
    cases.push_back({"a block twice", twice, "a second header"});
    Bytes longHeader = Magic();
    // One byte more than the 52 a header may have, with a check value that matches the longer
    // body, so that the size rule is what catches it.
    Bytes header53 = headerBody;
    header53.push_back(0);
    AddBlock(longHeader, kHeroHeaderTag, header53);
    cases.push_back({"header of 53 bytes", longHeader, "more than 52"});
    Bytes shortCampaign = Magic();
    // This and the 2561 bytes below lie one to each side of the 2560 a campaign must unpack to.
    // The packing is valid in both, so the unpacked size alone decides.
    const Bytes part(2559, 1);
    AddBlock(shortCampaign, kHeroCampaignTag, PackRle(part.data(), part.size()));
    cases.push_back({"campaign of 2559 bytes", shortCampaign, "does not unpack to 2560"});
    Bytes longCampaign = Magic();
    const Bytes more(2561, 1);
    AddBlock(longCampaign, kHeroCampaignTag, PackRle(more.data(), more.size()));
    cases.push_back({"campaign of 2561 bytes", longCampaign, "does not unpack to 2560"});
    Bytes list = Magic();
    // Nine bytes of list head, then the records. The whole block is 12 bytes long, which leaves
    // room for three record bytes against the four that the head claims.
    Bytes payload(9 + 3, 0);
    payload[7] = 4;  // says four record bytes, holds three
    AddBlock(list, kHeroEquipmentTag, payload);
    cases.push_back({"item list length", list, "item list length"});
    Bytes bigExtra = Magic();
    AddBlock(bigExtra, kHeroExtraTag, Bytes(kHeroExtraMaxBytes + 1, 9));
    cases.push_back({"extra too large", bigExtra, "more than 4096"});
    Bytes huge = Magic();
    AddBlock(huge, kHeroBackpackTag, {});
    // Offset 8 is the length field: 4 bytes of magic plus 4 into the head. The value is picked for
    // overflow: 0xFFFFFFF0 plus the 16 bytes of head is 0 in 32 bits, so a bounds check that adds
    // them in that width would let the block pass.
    platform::StoreLE32(huge.data() + 8, 0xFFFFFFF0u);
    cases.push_back({"length past the file", huge, "past the file's end"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(ReadBytes(c.file, &error), 0);
        EXPECT_NE(error.find("probe.k2c"), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // A refused file hands out nothing, not even the good blocks that come before the damaged
        // one, as in the case of the second header.
        EXPECT_FALSE(header || statistics || campaign || equipment || backpack || extra);
    }
}

TEST_F(HeroFiles, AFileThatCannotBeReadIsSetAsideAndWrittenAfresh) {
    Bytes damaged = Magic();
    AddBlock(damaged, 0x12345678u, {1, 2, 3});
    WriteFile("hero.k2c", damaged);
    // The old content cannot be read, so there is nothing to carry over. It moves to
    // "hero.k2c.bad" byte for byte, and the new file holds just the two blocks given, hence no
    // campaign or equipment below.
    ASSERT_EQ(Write("hero.k2c", /*all=*/false), 1);
    EXPECT_EQ(ReadFile("hero.k2c.bad"), damaged);
    ASSERT_EQ(Read("hero.k2c"), 1);
    ASSERT_TRUE(header && statistics);
    EXPECT_EQ(header->Name(), "Ann");
    EXPECT_FALSE(campaign || equipment);
}

// A write refused for what it was given leaves a damaged file where it
// lies: set aside, the hero would be gone with nothing written in its place.
TEST_F(HeroFiles, ARefusedWriteLeavesADamagedFileWhereItIs) {
    Bytes damaged = Magic();
    AddBlock(damaged, 0x12345678u, {1, 2, 3});
    // Declared outside the table because the lambda holds it by reference and runs later, in the
    // loop.
    const Bytes tooLong(kHeroExtraMaxBytes + 1, 9);
    const struct {
        const char* what;
        std::function<int()> write;
    } cases[] = {
        {"no header, and the file has none to keep",
         [&] { return WriteHeroFile("hero.k2c", nullptr, nullptr, blocks.campaign.data(), nullptr, nullptr, nullptr, 0); }},
        {"an extra block past its limit",
         [&] {
             return WriteHeroFile("hero.k2c", &blocks.header, &blocks.statistics, nullptr, nullptr, nullptr,
                                  tooLong.data(), static_cast<uint32_t>(tooLong.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, so that one case going wrong does not change what the next
        // one starts from.
        WriteFile("hero.k2c", damaged);
        EXPECT_EQ(c.write(), 0);
        EXPECT_EQ(ReadFile("hero.k2c"), damaged);
        EXPECT_NE(platform::Probe(platform::ResolvePath("hero.k2c.bad")), platform::PathKind::File);
    }
}

TEST_F(HeroFiles, TheHeaderKeepsTheServerIdAndTheStateFlags) {
    // The server's own files: 0 at offset 8 and a finished hero at 47.
    const Bytes server = HeaderBody(blocks.header);
    EXPECT_EQ(platform::LoadLE32(server.data() + 8), 0u);
    EXPECT_EQ(server[47], HeroHeader::kStateFinished);

    // A player's own copy keeps both, and they survive the file.
    blocks.header.serverId = 0xA1B2C3D4u;
    blocks.header.stateFlags = 1;
    const Bytes own = HeaderBody(blocks.header);
    EXPECT_EQ(platform::LoadLE32(own.data() + 8), 0xA1B2C3D4u);
    EXPECT_EQ(own[47], 1);
    Bytes changed;
    // Collects the offsets at which the two headers differ. The id has four non-zero bytes against
    // four zeros, so all of 8 to 11 must show up, along with 47. Any other offset would mean that
    // one of the two fields spills into a neighbour.
    for (size_t i = 0; i < own.size(); ++i)
        if (own[i] != server[i]) changed.push_back(static_cast<uint8_t>(i));
    EXPECT_EQ(changed, Bytes({8, 9, 10, 11, 47}));
    ASSERT_EQ(Write("own.k2c"), 1);
    ASSERT_EQ(Read("own.k2c"), 1);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->serverId, 0xA1B2C3D4u);
    EXPECT_EQ(header->stateFlags, 1);
    EXPECT_EQ(header->side, 7);
}

TEST(HeroAttributes, ValuesAreStoredAsDifferencesFromTheKindsTemplate) {
    world_test::LoadDemoRules();
    // Start_MF: body 35, reaction 30, mind 15, spirit 20; Start_FM: 18, 27, 35, 30.
    struct Case {
        // The two arrays run in different orders: mind and reaction change places. In the first
        // case reaction is 33 - 30 = 3 and mind is 11 - 15 = -4, so the stored row reads 5, -4, 3,
        // 0.
        uint8_t kind;
        std::array<int32_t, 4> values;  // body, reaction, mind, spirit
        std::array<int8_t, 4> stored;   // body, mind, reaction, spirit
    } cases[] = {
        {0, {40, 33, 11, 20}, {5, -4, 3, 0}},
        {HeroHeader::kFemale | HeroHeader::kMage, {18, 27, 35, 30}, {0, 0, 0, 0}},
        {HeroHeader::kFemale | HeroHeader::kMage, {20, 30, 40, 50}, {2, 5, 3, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HeroTemplateName(c.kind));
        HeroStatistics s;
        // Storing and restoring are checked separately: a swap of mind and reaction made the same
        // way in both would cancel out in the round trip and show up just in the stored row.
        StoreHeroAttributeValues(c.kind, c.values, s);
        EXPECT_EQ(s.attributeDifference, c.stored);
        EXPECT_EQ(HeroAttributeValues(c.kind, s), c.values);
    }
    // The rule tables are global and no fixture resets them here, so they are cleared before the
    // next test.
    g_staticData.Clear();
}

// ---------------------------------------------------------------- items

TEST(HeroItemDecode, RecordsComeBackAsTheItemsThatMadeThem) {
    world_test::LoadDemoRules();
    struct Case {
        const char* name;
        bool suspect;
    } cases[] = {{"Iron Long Sword", false},
                 {"Potion Small Healing", false},
                 {"Iron Long Sword {tohit=2}", false},
                 {"Iron Staff {body=1, castSpell=Fire_Arrow:20}", false},
                 {"Lucky Charm {defence=2, body=1}", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Item> item(CreateItemFromName(c.name));
        ASSERT_TRUE(item);
        MsgItemList list;
        ASSERT_TRUE(item->PackInto(list, false));
        // The cursor takes the bytes, their length, the starting position and an empty error text.
        // Decoding moves the position on, so one cursor can walk a whole list.
        HeroItemCursor cursor{list.buffer.data(), list.usedBytes, 0, {}};
        std::unique_ptr<Item> back(HeroItemDecode(nullptr, cursor));
        ASSERT_TRUE(back) << cursor.error;
        EXPECT_EQ(cursor.at, list.usedBytes);
        EXPECT_EQ(back->GetPackedId(), item->GetPackedId());
        EXPECT_EQ(back->count, item->count);
        EXPECT_EQ(back->suspect != 0, c.suspect);
        MsgItemList again;
        ASSERT_TRUE(back->PackInto(again, false));
        // Packing the decoded item again must give the same bytes. This also covers effects and
        // prices, which the field checks above do not look at.
        EXPECT_EQ(Bytes(again.buffer.begin(), again.buffer.begin() + again.usedBytes),
                  Bytes(list.buffer.begin(), list.buffer.begin() + list.usedBytes));
    }

    // Code 0 takes its three bytes and is an empty item.
    const Bytes empty = {0, 0, 0x81, 0xFF};
    // The fourth byte, 0xFF, belongs to no record. The position must stop at 3, in front of it.
    HeroItemCursor at0{empty.data(), empty.size(), 0, {}};
    std::unique_ptr<Item> none(HeroItemDecode(nullptr, at0));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetPackedId(), 0);
    EXPECT_EQ(at0.at, 3u);

    // A row the tables do not have, a record cut short: no item, the
    // position kept.
    for (const Bytes& bad : {Bytes{0xFE, 0x0E, 0x81}, Bytes{0x01, 0x01, 0x20, 1, 0}, Bytes{0x01}}) {
        // The three are a code without a row, a magic-form record (flags 0x20) that ends two bytes
        // into its four-byte price, and a lone byte that is not even a whole code. Each must leave
        // the position at 0 and give a reason.
        HeroItemCursor cursor{bad.data(), bad.size(), 0, {}};
        EXPECT_EQ(HeroItemDecode(nullptr, cursor), nullptr);
        EXPECT_EQ(cursor.at, 0u);
        EXPECT_FALSE(cursor.error.empty());
    }

    // Effects worth far more than the item itself fail the item check; the
    // sword costs 120 without them, a point of to-hit 12.
    struct Forged {
        const char* what;
        Bytes effects;  // code and value pairs
        bool suspect;
    } forgeries[] = {
        {"to-hit 200", {12, 200}, true},
        {"a fixed price of 1 and to-hit 200", {1, 1, 12, 200}, true},
        {"to-hit 14 and the most damage 1: 180, the bound itself", {12, 14, 14, 1}, false},
        {"to-hit 16", {12, 16}, true},
    };
    // At 12 a point, to-hit 14 is 168 and the damage brings it to 180, one and a half times the
    // sword's 120, which still passes. To-hit 16 is 192 and does not. The fixed price of 1 changes
    // nothing, as the effects are weighed by their own worth.
    for (const Forged& f : forgeries) {
        SCOPED_TRACE(f.what);
        std::unique_ptr<Item> sword(CreateItemFromName("Iron Long Sword"));
        MsgItemList forged;
        ASSERT_TRUE(sword->PackInto(forged, false));
        // flags with the effects' budget, the price, then the effects
        Bytes magic = {static_cast<uint8_t>(0x20 | f.effects.size() / 2), 0, 0, 0, 0};
        magic.insert(magic.end(), f.effects.begin(), f.effects.end());
        // The two code bytes stay and everything after them is replaced by the magic form.
        std::memcpy(forged.buffer.data() + 2, magic.data(), magic.size());
        // The length is counted afresh, since the list's usedBytes still describes the sword as it
        // was packed. With one effect it is 2 + 5 + 2 = 9 bytes.
        HeroItemCursor cursor{forged.buffer.data(), 2 + magic.size(), 0, {}};
        std::unique_ptr<Item> back(HeroItemDecode(nullptr, cursor));
        ASSERT_TRUE(back) << cursor.error;
        // A failed item check does not refuse the record: the item is still returned and just
        // carries the mark.
        EXPECT_EQ(back->suspect != 0, f.suspect);
    }
    g_staticData.Clear();
}

// What the game's shops make passes the item check, and the room its
// effects took stays taken: an item read back has no more room for the
// inn's improvements than it had.
TEST(HeroItemDecode, ShopMadeMagicItemsPassTheItemCheckAndGainNoRoom) {
    world_test::LoadDemoRules();
    // A fixed seed keeps the drawn items the same from run to run, so the count required below
    // does not depend on luck.
    SeedRandomWith(7);
    // The dearest shops' staffs hold spells of many times their own price.
    for (int32_t top : {100000, 10000000}) {
        SCOPED_TRACE(top);
        ItemStock stock;
        ShopAssortmentRow row{};
        row.maxPrice = top;
        // Takes the low 30 category bits and removes two kinds from them, so that the draws lean
        // towards goods that can carry effects.
        row.categoryMask = static_cast<int32_t>(0x3FFFFFFFu & ~(kCategoryHalfPlain | kCategoryBooksScrollsPotions));
        stock.Fill(row);
        std::vector<Item*> drawn;
        stock.Draw(300, 1, 0, top, &drawn);
        int magic = 0;
        for (Item* item : drawn) {
            // Items without effects and those of the plain class are passed over, as the item
            // check on effects is the point here.
            if (item->effects.IsEmpty() || item->GetCodeClass() == Item::kPlainClass) continue;
            ++magic;
            MsgItemList list;
            ASSERT_TRUE(item->PackInto(list, false));
            HeroItemCursor cursor{list.buffer.data(), list.usedBytes, 0, {}};
            std::unique_ptr<Item> back(HeroItemDecode(nullptr, cursor));
            ASSERT_TRUE(back) << cursor.error;
            EXPECT_EQ(back->suspect, 0) << std::hex << item->GetPackedId();
            // Less is allowed and more is not: extra room would let a hero gain improvements just
            // by being saved and loaded.
            EXPECT_LE(back->magicCapacity, item->magicCapacity) << std::hex << item->GetPackedId();
        }
        // Guards against an empty pass. If the stock gave few magic items, the checks in the loop
        // would hardly run and the test would prove little.
        EXPECT_GT(magic, 20);
        // The drawn items belong to the test, so they are deleted here.
        for (Item* item : drawn) delete item;
    }
    g_staticData.Clear();
}

// Where one record ends decides where the next begins: an empty slot is its
// head alone whatever its flags, a record of no pieces is read and passed
// over, and the record after either comes back whole.
TEST(HeroItemDecode, EmptySlotsAndStacksOfNoPiecesLeaveTheNextRecordWhole) {
    world_test::LoadDemoRules();
    std::unique_ptr<Item> potion(CreateItemFromName("Potion Small Healing"));
    potion->count = 7;
    MsgItemList after;
    ASSERT_TRUE(potion->PackInto(after, false));
    const Bytes next(after.buffer.begin(), after.buffer.begin() + after.usedBytes);
    // The first two bytes of a record are its item code. They are reused below to build records of
    // the same potion with a count of zero.
    const uint8_t lo = next[0], hi = next[1];
    // The third byte sets the form. Count form is normally followed by two count bytes, as in the
    // last row, but for code 0 nothing follows. Reading a count there would swallow the code of
    // the next record.
    struct Case {
        const char* what;
        Bytes first;
        bool item;  // an (empty) item, else a skipped record
    } cases[] = {
        {"an empty slot in short form", {0, 0, 0x81}, true},
        {"an empty slot in count form", {0, 0, 0x00}, true},
        {"an empty slot in magic form", {0, 0, 0x20}, true},
        {"no pieces, short form", {lo, hi, 0x80}, false},
        {"no pieces, count form", {lo, hi, 0x00, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.first;
        bytes.insert(bytes.end(), next.begin(), next.end());
        HeroItemCursor cursor{bytes.data(), bytes.size(), 0, {}};
        std::unique_ptr<Item> first(HeroItemDecode(nullptr, cursor));
        EXPECT_EQ(first != nullptr, c.item);
        // Separates the two ways to get no item: a skipped record moves the position past itself,
        // while a broken one leaves it where it was.
        EXPECT_EQ(cursor.skipped, !c.item);
        if (!c.item) {
            EXPECT_NE(cursor.error.find("no pieces"), std::string::npos) << cursor.error;
        }
        EXPECT_EQ(cursor.at, c.first.size());
        // The same cursor goes on, still holding the error and the skipped mark of the first
        // record. Neither may spoil the second.
        std::unique_ptr<Item> second(HeroItemDecode(nullptr, cursor));
        ASSERT_TRUE(second) << cursor.error;
        EXPECT_EQ(second->GetPackedId(), potion->GetPackedId());
        EXPECT_EQ(second->count, 7);
        EXPECT_TRUE(cursor.AtEnd());
    }
    g_staticData.Clear();
}

// ---------------------------------------------------------------- the server's hero files

class ServerHeroFiles : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        LoadMap();
        // Zero lets SaveCharacter write files. With 1 it writes none, which the end of the first
        // test below checks.
        server->noHeroFiles = 0;
    }
};

TEST_F(ServerHeroFiles, AHeroComesBackFromItsFileWithAllItHad) {
    Player* ann = InMission(1, "Ann", 24, 30);
    ASSERT_TRUE(ann && ann->hero);
    // The two ids form the file name and characterFolder the folder under "chr", here
    // "chr/anna/12_3.k2c".
    ann->heroId[0] = 12;
    ann->heroId[1] = 3;
    ann->characterFolder = "anna";
    auto* hero = static_cast<Humanoid*>(ann->hero);
    hero->body = 40;
    hero->mind = 11;
    hero->reaction = 33;
    hero->spirit = 20;
    hero->skillExperience[2] = 5000;
    hero->skillExperience[4] = 12345;
    hero->EnsureSpellbook();
    hero->spellbook->SetSpell(3, new Spell(3));
    hero->spellbook->SetSpell(12, new Spell(12));
    if (!hero->aiState) hero->aiState = new UnitAIState;
    hero->aiState->preferredSpell = 3;
    if (!hero->pack) hero->pack = new ItemList;
    for (const char* name : {"Potion Small Healing", "Wood Staff", "Iron Long Sword {tohit=2}"})
        hero->pack->Add(CreateItemFromName(name));
    ann->money = 4321;
    ann->kills = 7;
    ann->heroKills = 2;
    ann->deaths = 1;
    ann->statistic4 = 9;
    ann->knowledge[100] = 42;
    MsgItemList wornBefore, packBefore;
    // Packed before the save, so the comparison at the end is between bytes and covers order,
    // counts and effects of all items at once.
    PackHeroEquipment(*hero, wornBefore);
    PackHeroBackpack(*hero, packBefore);

    server->SaveCharacter(hero);
    // "12_3" and "1_23" are two files.
    ASSERT_EQ(platform::Probe(platform::ResolvePath("chr/anna/12_3.k2c")), platform::PathKind::File);
    const Bytes image = ReadFile("chr/anna/12_3.k2c");

    // The image goes to another player with another name and other ids. What he has afterwards
    // must come from the file, except for the hero's name, which is the player's.
    Player* bob = Join(2, "Bob", 1, 23);
    ASSERT_TRUE(bob);
    MsgBytes upload;
    upload.count = static_cast<uint32_t>(image.size());
    std::copy(image.begin(), image.end(), upload.bytes.begin());
    // Starts as true, so the check below passes only if the call itself clears it.
    bool suspect = true;
    std::unique_ptr<Human> back(server->CreateHeroFromFile(upload, bob, &suspect));
    ASSERT_TRUE(back) << "see the log";
    EXPECT_FALSE(suspect);
    EXPECT_EQ(back->name, "Bob");
    EXPECT_EQ(back->subtype, hero->subtype);
    EXPECT_EQ(back->variant, hero->variant);
    EXPECT_EQ(std::vector<int>({back->body, back->mind, back->reaction, back->spirit}), std::vector<int>({40, 11, 33, 20}));
    // Skills count from 1, and index 0 of the array is not compared. The level is not expected as
    // a stored value: it must equal what the experience works out to.
    for (int k = 1; k <= Humanoid::kSkills; ++k) {
        EXPECT_EQ(back->skillExperience[static_cast<size_t>(k)], hero->skillExperience[static_cast<size_t>(k)]) << k;
        EXPECT_EQ(back->attack.skill[k], ExperienceToLevel(hero->skillExperience[static_cast<size_t>(k)])) << k;
    }
    if (back->maxMana > 0) {
        ASSERT_TRUE(back->spellbook);
        EXPECT_EQ(back->spellbook->GetSpellMask(), hero->spellbook->GetSpellMask());
        ASSERT_TRUE(back->aiState);
        EXPECT_EQ(back->aiState->preferredSpell, 3);
    }
    EXPECT_EQ(back->hitPoints, back->maxHitPoints);
    EXPECT_EQ(bob->money, 4321);
    EXPECT_EQ(std::vector<int>({bob->kills, bob->heroKills, bob->deaths, bob->statistic4}), std::vector<int>({7, 2, 1, 9}));
    // What he knows of the creatures he fought comes back with him.
    EXPECT_EQ(bob->knowledge[100], 42);
    MsgItemList wornAfter, packAfter;
    PackHeroEquipment(*back, wornAfter);
    PackHeroBackpack(*back, packAfter);
    EXPECT_EQ(Bytes(wornAfter.buffer.begin(), wornAfter.buffer.begin() + wornAfter.usedBytes),
              Bytes(wornBefore.buffer.begin(), wornBefore.buffer.begin() + wornBefore.usedBytes));
    EXPECT_EQ(Bytes(packAfter.buffer.begin(), packAfter.buffer.begin() + packAfter.usedBytes),
              Bytes(packBefore.buffer.begin(), packBefore.buffer.begin() + packBefore.usedBytes));

    // Hero files are the clients' in single-player rules: nothing written.
    server->noHeroFiles = 1;
    // A new id gives a name that no earlier save has used, so finding no file proves that this
    // save wrote nothing.
    ann->heroId[0] = 99;
    server->SaveCharacter(hero);
    EXPECT_EQ(platform::Probe(platform::ResolvePath("chr/anna/99_3.k2c")), platform::PathKind::None);
}

// On a server that keeps heroes, a request for a new hero (72, what the
// character screen and kestra-bot's hero step send) never writes over the
// hero it keeps for that player: he gets the stored one back, the file as
// it was. Without a stored file he gets a new one.
TEST_F(ServerHeroFiles, ARequestForANewHeroGivesBackTheStoredOneAndLeavesItsFile) {
    MsgParams ask;
    ask.command = CM_HeroSettings;
    // A join on a connection of the account, then the request: the player.
    const auto joinAndAsk = [&](uint32_t connection, const std::string& account, const std::string& name, uint32_t a,
                                uint32_t b, uint8_t attributes) {
        // The request carries six bytes: the four attributes, then 1, then 0.
        for (int i = 0; i < 6; ++i) ask.SetByte(i, i < 4 ? attributes : (i == 4 ? 1 : 0));
        Open(connection, account);
        JoinOn(connection, name, a, b);
        Player* p = g_playerList->FindByName(name);
        EXPECT_TRUE(p && !p->hero);
        if (p) From(p, ask);
        return p;
    };
    Player* val = joinAndAsk(1, "val", "Val", 5, 6, 30);
    ASSERT_TRUE(val && val->hero);
    val->money = 919;
    server->SaveCharacter(val->hero);
    const Bytes stored = ReadFile("chr/val/5_6.k2c");
    ASSERT_FALSE(stored.empty());
    const int body = val->hero->body;

    // The server lost him (a restart); he joins again and asks for a hero.
    val->hero = nullptr;
    g_playerList->Remove(val);
    delete val;
    // Asks for attributes of 25 where the stored hero was made with 30. A hero made anew would
    // show in his body and in his money, which would be 1000 instead of 919.
    val = joinAndAsk(2, "val", "Val", 5, 6, 25);
    ASSERT_TRUE(val && val->hero);
    EXPECT_EQ(val->money, 919);
    EXPECT_EQ(val->hero->body, body);
    // Since every write scrambles afresh, equal bytes show that the file was not written at all,
    // not merely that it was written with the same values.
    EXPECT_EQ(ReadFile("chr/val/5_6.k2c"), stored);

    // A hero of another file is new.
    Player* ray = joinAndAsk(3, "ray", "Ray", 7, 8, 25);
    ASSERT_TRUE(ray && ray->hero);
    // The counterpart: with no file for these ids the request is followed, giving the starting
    // money and the attributes asked for.
    EXPECT_EQ(ray->money, 1000);
    EXPECT_EQ(ray->hero->body, 25);
}

// Much of what a hero gains comes from the world, not from a request: money
// for a kill, a sack picked up, an inn's reward of experience. Each reaches
// the file by the end of its tick; and what the last tick changed reaches it
// when the server shuts down.
TEST_F(ServerHeroFiles, WhatTheWorldGivesAHeroReachesItsFileByTheTicksEnd) {
    Player* ann = InMission(1, "Ann", 24, 30);
    ASSERT_TRUE(ann && ann->hero);
    ann->characterFolder = "anna";
    auto* hero = static_cast<Humanoid*>(ann->hero);
    server->SaveCharacter(hero);
    struct Stored {
        int32_t money = 0;
        int32_t experience = 0;
        uint16_t carried = 0;
    };
    const std::string path = "chr/anna/1_1.k2c";
    // Reads the file anew at each call and copies the numbers out, because the image and the
    // reader end with the lambda. A file that cannot be read gives zeros, which would fail the
    // comparisons with the earlier state.
    auto stored = [&] {
        Stored s;
        const Bytes image = ReadFile(path);
        HeroFileReader r;
        if (!r.Read(image.data(), image.size()) || !r.statistics) return s;
        s.money = r.statistics->money;
        // Summed over all the skills, so the test need not know which of them the inn rewards.
        for (int32_t xp : r.statistics->skillExperience) s.experience += xp;
        s.carried = r.backpack ? r.backpack->itemCount : 0;
        return s;
    };
    const Stored before = stored();
    struct Change {
        const char* what;
        std::function<void()> make;
        std::function<bool(const Stored&)> held;
    };
    // Each entry makes one change and says how the file must then differ from the first save. The
    // changes pile up, but each entry looks at a different number, so their order does not matter.
    const std::vector<Change> changes = {
        {"money for a kill", [&] { ann->AddMoney(250, 0); },
         [&](const Stored& s) { return s.money == before.money + 250; }},
        {"a sack picked up", [&] {
             auto* sack = new Sack;
             if (!sack->items) sack->items = new ItemList;
             sack->items->Add(CreateItemFromName("Potion Small Healing"));
             hero->PickUpSack(sack);
         },
         [&](const Stored& s) { return s.carried == before.carried + 1; }},
        {"an inn's experience", [&] { Inn().GiveExperience(hero, 500); },
         [&](const Stored& s) { return s.experience >= before.experience + 500; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        // One tick and no explicit save: the write has to come from the tick itself.
        server->FrameStep();
        EXPECT_TRUE(c.held(stored()));
    }
    // No tick follows this change, so just the shutdown can bring it to the file. The sum is 250
    // from the first change plus 1, hence 251.
    ann->AddMoney(1, 0);
    server->Shutdown();
    EXPECT_EQ(stored().money, before.money + 251);
}

TEST_F(ServerHeroFiles, WithoutAnAccountTheFileLiesInTheWorkingFolder) {
    Player* cid = InMission(3, "Cid", 24, 30);
    ASSERT_TRUE(cid && cid->hero);
    cid->heroId[0] = 1;
    cid->heroId[1] = 23;
    server->SaveCharacter(cid->hero);
    EXPECT_EQ(platform::Probe(platform::ResolvePath("1_23.k2c")), platform::PathKind::File);
    EXPECT_EQ(platform::Probe(platform::ResolvePath("chr")), platform::PathKind::None);

    // An account name that would leave "chr" writes nothing.
    cid->characterFolder = "../up";
    // The id changes to 2 so that a file put in the working folder instead would be noticed;
    // "1_23.k2c" is already there from the save above.
    cid->heroId[0] = 2;
    server->SaveCharacter(cid->hero);
    EXPECT_EQ(platform::Probe(platform::ResolvePath("2_23.k2c")), platform::PathKind::None);
    EXPECT_EQ(platform::Probe(platform::ResolvePath("../up")), platform::PathKind::None);
}

}  // namespace

namespace {

// A hero file image of the hero's records, with the backpack given.
Bytes HeroImage(Unit& hero, Player& player, const HeroStatistics& statistics, const Bytes& backpackRecords) {
    const HeroHeader header = MakeHeroHeader(hero, player);
    MsgItemList worn, pack;
    PackHeroEquipment(hero, worn);
    // The records are copied in raw, so a test can hand over bytes that no packed item would give.
    // Just the used size is set, and itemCount keeps its default.
    pack.usedBytes = static_cast<uint16_t>(backpackRecords.size());
    std::copy(backpackRecords.begin(), backpackRecords.end(), pack.buffer.begin());
    // Knowledge is taken from the player as he is now, and so is what goes into the header. A
    // caller who wants other values in the image must set them on the player before the call.
    EXPECT_EQ(WriteHeroFile("image.k2c", &header, &statistics, player.knowledge.data(), &worn, &pack, nullptr, 0), 1);
    Bytes image = ReadFile("image.k2c");
    // Removed because a write keeps those blocks of an existing file that it is not given. A
    // leftover file could slip into the next image.
    platform::DeleteFile(platform::ResolvePath("image.k2c"));
    return image;
}

TEST_F(ServerHeroFiles, AStackOfNoPiecesIsLeftOutAndTheRestOfTheFileKept) {
    Player* ann = InMission(1, "Ann", 24, 30);
    ASSERT_TRUE(ann && ann->hero);
    std::unique_ptr<Item> sword(CreateItemFromName("Iron Long Sword {tohit=2}"));
    std::unique_ptr<Item> potion(CreateItemFromName("Potion Small Healing"));
    MsgItemList records;
    ASSERT_TRUE(sword->PackInto(records, false));
    ASSERT_TRUE(potion->PackInto(records, false));
    Bytes pack(records.buffer.begin(), records.buffer.begin() + records.usedBytes);
    // The potion again, of no pieces, between the two.
    const size_t swordBytes = sword->PackedSize(false);
    const Bytes none = {pack[swordBytes], pack[swordBytes + 1], 0x80};
    // The backpack now runs sword, potion of no pieces, potion. The log line below counts from 1
    // and therefore names item 2.
    pack.insert(pack.begin() + static_cast<long>(swordBytes), none.begin(), none.end());
    const Bytes image = HeroImage(*ann->hero, *ann, MakeHeroStatistics(*ann->hero, *ann), pack);

    Player* bob = Join(2, "Bob", 1, 23);
    ASSERT_TRUE(bob);
    // Cleared just before the hero is made, so that the single line expected below can come from
    // nothing but the loading.
    services.ClearCalls();
    bool suspect = true;
    std::string error;
    std::unique_ptr<Human> back(CreateHeroFromImage(image.data(), image.size(), *bob, suspect, &error));
    ASSERT_TRUE(back) << error;
    ASSERT_TRUE(back->pack);
    ASSERT_EQ(back->pack->GetCount(), 2);
    EXPECT_EQ(back->pack->Items().front()->GetPackedId(), sword->GetPackedId());
    EXPECT_EQ(back->pack->Items().back()->count, potion->count);
    const std::vector<std::string> lines = services.LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Hero file of Bob: backpack item 2: item code"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("with no pieces, left out"), std::string::npos) << lines[0];
}

// Experience that no play gives is refused with its reason, before its sum
// can wrap into a map's range.
TEST_F(ServerHeroFiles, ExperienceOutsideWhatPlayGivesIsRefused) {
    Player* ann = InMission(1, "Ann", 24, 30);
    ASSERT_TRUE(ann && ann->hero);
    // The limit for one skill. The sum may go beyond it, as the last case shows with top + 5000,
    // but three skills at the limit are refused for their total.
    const int32_t top = MaxHeroSkillExperience();
    struct Case {
        // In the first row the sum is 2 * 2147483647 + 2, which is 0 in 32 bits and would look
        // like a beginner. The check on each single skill has to stop it before anything is added
        // up.
        std::array<int32_t, 5> experience;
        const char* wantError;  // null: a hero
    } cases[] = {
        {{0x7FFFFFFF, 0x7FFFFFFF, 2, 0, 0}, "skill 1 experience 2147483647 outside 0 to "},
        {{0, 0, -1, 0, 0}, "skill 3 experience -1 outside 0 to "},
        {{top, top, top, 0, 0}, "in all does not fit"},
        {{top, 5000, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.experience[0]);
        HeroStatistics statistics = MakeHeroStatistics(*ann->hero, *ann);
        statistics.skillExperience = c.experience;
        const Bytes image = HeroImage(*ann->hero, *ann, statistics, {});
        bool suspect = false;
        std::string error;
        std::unique_ptr<Human> back(CreateHeroFromImage(image.data(), image.size(), *ann, suspect, &error));
        if (c.wantError) {
            EXPECT_FALSE(back);
            EXPECT_NE(error.find(c.wantError), std::string::npos) << error;
        } else {
            ASSERT_TRUE(back) << error;
            EXPECT_EQ(back->experience, top + 5000);
        }
    }
}

// A hero the server refuses after reading its file leaves its player as
// he was: one who stays in the mission keeps his own money, counts and side.
TEST_F(ServerHeroFiles, AnUploadRefusedAfterItsFileWasReadLeavesThePlayerAsHeWas) {
    server->noHeroFiles = 1;  // the clients keep the heroes: the upload is what is read
    Player* ann = InMission(1, "Ann", 24, 30);
    ASSERT_TRUE(ann && ann->hero);
    const uint8_t ownSide = ann->side;
    // The side, and the knowledge further down, are changed for as long as it takes to make the
    // image and then put back. Every value checked later thus differs between file and player, and
    // any trace of the upload would show.
    ann->side = static_cast<uint8_t>(ownSide + 2);
    HeroStatistics forged = MakeHeroStatistics(*ann->hero, *ann);
    forged.money = 99999;
    forged.statistics = {7, 8, 9, 10};
    ann->knowledge[5] = 14;
    const Bytes image = HeroImage(*ann->hero, *ann, forged, {});
    ann->knowledge[5] = 2;
    ann->side = ownSide;
    ann->money = 120;
    ann->kills = 3;
    ann->deaths = 1;
    // Her hero's body is gone; she is still in the mission.
    ann->RemoveAndDeleteUnit(ann->hero);
    ASSERT_FALSE(ann->hero);

    MsgBytes upload;
    upload.command = CM_HeroUpload;
    ASSERT_LE(image.size(), upload.bytes.size());
    std::copy(image.begin(), image.end(), upload.bytes.begin());
    upload.count = static_cast<uint16_t>(image.size());
    // Each case sets up one reason to refuse that comes after the file has been read, and names
    // the log line that proves it was this reason.
    struct Case {
        const char* name;
        std::function<void()> refuse;
        const char* logged;
    } cases[] = {
        {"out of the map's range", [&] { server->maxHeroValue = -1; }, "Character is out of XP range for this map"},
        {"no object id left", [&] { for (uint32_t id = 1; id < ObjectIdBitmap::kLimit; ++id) ObjectIdMark(id); },
         "No free object id: the hero of Ann is not made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.refuse();
        // Cleared after the setup and before the upload, so that a line from the case before
        // cannot count for this one.
        services.ClearCalls();
        From(ann, upload);
        EXPECT_TRUE(Logged(c.logged));
        ASSERT_EQ(g_playerList->FindByName("Ann"), ann);
        EXPECT_FALSE(ann->hero);
        EXPECT_EQ(ann->money, 120);
        EXPECT_EQ(ann->kills, 3);
        EXPECT_EQ(ann->deaths, 1);
        EXPECT_EQ(ann->heroKills, 0);
        EXPECT_EQ(ann->side, ownSide);
        EXPECT_EQ(ann->knowledge[5], 2);
        // Lifts the range limit again, or the second case would be refused for experience and
        // never get as far as the object ids. That case stands last because the ids it marks are
        // not given back here.
        server->maxHeroValue = 1000000000;
    }
}

// Money left by a unit that is not the hero reaches the hero's file: after
// the hero fell, a summoned unit heads the player's list.
TEST_F(ServerHeroFiles, MoneyDroppedByAnotherUnitReachesTheHerosFile) {
    Player* ann = InMission(1, "Ann", 24, 30);
    ASSERT_TRUE(ann && ann->hero);
    ann->money = 1000;
    Unit* hero = ann->hero;
    server->SaveCharacter(hero);
    ASSERT_EQ(platform::Probe(platform::ResolvePath("1_1.k2c")), platform::PathKind::File);
    // The wolf is placed beside the hero, so it must be made while he is still on the map. Once he
    // is off the list, the first unit is no longer the hero, and saving whichever unit comes first
    // would miss his file.
    ASSERT_TRUE(server->CreateUnitNear("Wolf", hero, 0));
    ann->RemoveUnit(hero);  // as a death takes it off the list
    ASSERT_NE(ann->units->GetFirst(), hero);

    MsgParams drop;
    drop.command = CM_DropMoney;
    drop.value1 = 500;
    // Two coordinates in one number, the first in the low byte: 24 + 30 * 256 = 7704. The shift
    // binds tighter than the or, so no brackets are needed.
    drop.value2 = 24 | 30 << 8;
    From(ann, drop);
    EXPECT_EQ(ann->money, 500);
    CFile f;
    ASSERT_TRUE(f.Open(platform::ResolvePath("1_1.k2c").c_str(), CFile::modeRead));
    const HeroStatistics* statistics = nullptr;
    // Null is passed for each block the test does not want, and for the error text.
    ASSERT_EQ(ReadHeroFile(f, nullptr, &statistics, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(statistics);
    EXPECT_EQ(statistics->money, 500);
    // RemoveUnit took the hero off the list without deleting him, so he is put back before the
    // fixture is torn down.
    ann->units->Add(hero);
}

}  // namespace
