#pragma once
// Hero files ("chr/<account>/<a>_<b>.k2c"): a hero kept between games. A
// magic word, then blocks of a 16-byte head (tag, body length, 0, a key
// drawn at each write, the CRC-32 of the plain body) and a body: the hero
// header, the player's 2560-byte campaign block packed as byte runs, the
// caller's extra data, the equipment and the backpack as item-list payloads,
// and the statistics record stored field by field.
//
// The bodies are scrambled with the block's key. The scramble is no
// protection (anyone with this code reads and forges files); its constants
// stand in the code only because the file format needs them. A server that
// must trust hero files keeps them itself.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFile;
class GameServer;
class Human;
class Humanoid;
class Item;
struct ItemPackedRecord;
class MsgBytes;
class MsgItemList;
class Player;
class Unit;

constexpr uint32_t kHeroFileMagic = 0x04507989u;

enum HeroBlockTag : uint32_t {
    kHeroHeaderTag = 0xAAAAAAAAu,
    kHeroCampaignTag = 0x55555555u,
    kHeroExtraTag = 0x40A40A40u,
    kHeroEquipmentTag = 0xDE0DE0DEu,
    kHeroStatisticsTag = 0x41392521u,
    kHeroBackpackTag = 0x3A5A3A5Au,
};

// The hero header record, 52 bytes in the file.
struct HeroHeader {
    static constexpr size_t kSize = 52;
    static constexpr uint8_t kFemale = 0x80;
    static constexpr uint8_t kMage = 0x40;

    // The state flags the server writes: a finished hero.
    static constexpr uint8_t kStateFinished = 4;

    uint32_t heroFileIds[2] = {0, 0};
    // The hello value of the server a player's own copy belongs to; 0 in the
    // files the server keeps.
    uint32_t serverId = 0;
    std::array<char, 32> playerName{};  // NUL-terminated
    uint8_t kind = 0;                   // kFemale | kMage
    uint8_t pictureFlags = 0;
    uint8_t skillByte = 0;
    uint8_t stateFlags = kStateFinished;
    uint8_t side = 0;  // the clan number in a player's own copy

    std::string Name() const;
    void SetName(const std::string& name);
    void Encode(uint8_t out[kSize]) const;
    static HeroHeader Decode(const uint8_t in[kSize]);
};

// The statistics record, 52 bytes in memory.
struct HeroStatistics {
    static constexpr size_t kSize = 52;

    // The player's four counters in record order: kills, hero kills, the
    // fourth, deaths.
    std::array<int32_t, 4> statistics{};
    int32_t money = 0;
    // Body, mind, reaction, spirit, each minus its template's base value.
    std::array<int8_t, 4> attributeDifference{};
    uint32_t spellMask = 0;
    uint32_t autoSpell = 0;
    std::array<int32_t, 5> skillExperience{};

    void Encode(uint8_t out[kSize]) const;
    static HeroStatistics Decode(const uint8_t in[kSize]);
};

// The four attributes as values in body, reaction, mind, spirit order, read
// from and stored into the record's differences from the kind's template.
std::array<int32_t, 4> HeroAttributeValues(uint8_t kind, const HeroStatistics& statistics);
void StoreHeroAttributeValues(uint8_t kind, const std::array<int32_t, 4>& bodyReactionMindSpirit,
                              HeroStatistics& statistics);
// The Humans row a hero file's kind names.
const char* HeroTemplateName(uint8_t kind);

constexpr size_t kHeroCampaignBytes = 2560;
// The largest extra block a reader keeps.
constexpr size_t kHeroExtraMaxBytes = 4096;

// Scrambles in place; twice with one key restores the bytes.
void HeroFileScramble(uint8_t* bytes, size_t count, uint16_t key);
uint32_t HeroFileBlockChecksum(const uint8_t* bytes, size_t count);

// The reader's buffers: what a read gave stays here until the next read.
class HeroFileReader {
public:
    HeroFileReader();
    ~HeroFileReader();
    HeroFileReader(const HeroFileReader&) = delete;
    HeroFileReader& operator=(const HeroFileReader&) = delete;

    // 1 read, 0 refused (error names the fault). Every output is null (or
    // 0) for a block the file does not hold.
    int Read(const uint8_t* bytes, size_t size, std::string* error = nullptr);

    const HeroHeader* header = nullptr;
    const HeroStatistics* statistics = nullptr;
    const uint8_t* campaign = nullptr;  // kHeroCampaignBytes
    const MsgItemList* equipment = nullptr;
    const MsgItemList* backpack = nullptr;
    const uint8_t* extra = nullptr;
    uint32_t extraLength = 0;

private:
    void Clear();
    int ReadBlocks(const uint8_t* bytes, size_t size, std::string* error);
    HeroHeader header_;
    HeroStatistics statistics_;
    std::vector<uint8_t> campaign_;
    std::unique_ptr<MsgItemList> equipment_, backpack_;
    std::vector<uint8_t> extra_;
};

// 1 read, 0 refused. The outputs point into the buffers of one reader kept
// for these calls, valid until the next call; any output may be null.
int ReadHeroFile(CFile& file, const HeroHeader** header, const HeroStatistics** statistics,
                 const uint8_t** campaignBlock, const MsgItemList** equipment, const MsgItemList** backpack,
                 const uint8_t** extra, uint32_t* extraLength, std::string* error = nullptr);

// Merges the given blocks (null: keep the file's) into the file and writes
// it under a temporary name, flushed, then renamed over it. A file that
// cannot be read is logged and set aside as name + ".bad", and a fresh one
// written. 1 written; 0 when no header is known or nothing could be written.
// The caller's records are never changed.
int WriteHeroFile(const std::string& fileName, const HeroHeader* header, const HeroStatistics* statistics,
                  const uint8_t* campaignBlock, const MsgItemList* equipment, const MsgItemList* backpack,
                  const uint8_t* extra, uint32_t extraLength);

// A read position over packed item records.
struct HeroItemCursor {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t at = 0;
    std::string error;  // set when a decode failed
    // Set with error when the record was read but makes no item (a stack
    // of no pieces): the position is past it and the rest can be read.
    bool skipped = false;
    bool AtEnd() const { return at >= size; }
};

// One packed record of a hero file's item lists, as ItemPackedRecord::Read
// but an item code of 0 is the 3-byte head alone (count 1). The bytes taken,
// 0 when it does not fit (error says why).
size_t ReadHeroItemRecord(const uint8_t* bytes, size_t n, ItemPackedRecord& out, std::string* error);

// Decodes one packed item and advances the position; an empty item for
// code 0, which is the 3-byte head alone. Null (error set, position kept)
// for a record cut short or an item code whose static row does not exist;
// null with skipped set (position past it) for a record of no pieces. The
// owner may be null.
Item* HeroItemDecode(Unit* owner, HeroItemCursor& position);

// The attributes, picture, starting skill and skill experience (with the
// levels it gives) of the records; experience outside the range below is
// cut to it.
void SetHeroFromRecords(Humanoid& hero, const HeroHeader& header, const HeroStatistics& statistics);

// The most experience one skill can hold: that of the highest level.
int32_t MaxHeroSkillExperience();
// Whether every skill's experience lies in 0 to MaxHeroSkillExperience()
// and their sum fits the hero's 32-bit experience; false with error naming
// the first that does not.
bool HeroExperienceInRange(const HeroStatistics& statistics, std::string* error);
