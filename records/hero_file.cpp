// Hero files: the block codec, the merging writer and the packed item reader.
#include "records/hero_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "net/messages.h"
#include "platform/bytes.h"
#include "platform/crc32.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/random.h"
#include "resources/rle.h"
#include "resources/static_data.h"
#include "services/server_services.h"
#include "world/combat.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/item_stock.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/item_record.h"

namespace {

using platform::LoadLE16;
using platform::LoadLE32;
using platform::StoreLE32;

// Turns a hero's records into a file image and back. WriteHeroFile fills the caller's gaps with
// blocks of the file on disk, then AppendBlock checks, scrambles and adds each block behind a head
// of this size. HeroFileReader walks those heads, undoes each body, tests it against the check
// value and points its public members into its own buffers, so what it hands out lasts until its
// next read. The statistics body takes a separate path: it is mixed field by field under the
// head's key and skips the byte scramble. HeroItemDecode and SetHeroFromRecords then turn the
// decoded records into live items and hero attributes.
constexpr size_t kBlockHeadBytes = 16;
// Fixed by the file format: the scramble's key multiplier and how many
// bytes pass between two key refills of its register.
constexpr uint32_t kScrambleMultiplier = 0x0019660Du;
// The register moves left one bit per byte, so without a refill it would run to zero after 32
// bytes and leave the rest plain.
constexpr size_t kScrambleGroup = 7;
// Item-list payload: owner, kind, count, first, used bytes, then records.
constexpr size_t kPayloadHead = 9;
// ReadBlocks refuses a longer item-list body before copying it, and ReadPayload relies on the same
// bound so that its copy fits the list's buffer.
constexpr size_t kPayloadMax = kPayloadHead + MsgItemList::kBufferSize;
// The packed campaign block is never longer than this.
constexpr size_t kCampaignPackedMax = 4 + kHeroCampaignBytes + (kHeroCampaignBytes + 125) / 126;

// ---------------------------------------------------------------- the statistics block

// Field by field: its offset in the record, its width, the key bit whose
// filler byte goes before it (-1: none) and the constant it is mixed with.
// The table is the format's; reader and writer share it.
struct StatField {
    uint8_t offset, width;
    // Tested against the 16-bit key of the block head. A negative value also tells MixField and
    // UnmixField to leave the field unmixed.
    int8_t fillerBit;
    uint32_t mix;
};
// The order of the rows is the order in the file, and each field is mixed with the one before it,
// so rows can't be moved. The widths add up to the record's 52 bytes, and key bits 0 to 14 each
// appear in exactly one row; StatBlockLength depends on both.
constexpr StatField kStatFields[] = {
    {0, 4, 3, 0x5A17C3E9u},  {4, 4, 11, 0x9B3D0F21u}, {8, 4, 0, 0x1E6A77D5u},  {12, 4, 7, 0xC4F0923Bu},
    {16, 4, 14, 0x73A1E58Du}, {20, 1, 5, 0xA7u},       {21, 1, 9, 0x3Cu},        {22, 1, 1, 0xD2u},
    {23, 1, 12, 0x69u},       {24, 4, 2, 0x2B8E46F1u}, {28, 4, -1, 0},           {32, 4, 6, 0xE1C25A0Fu},
    {36, 4, 13, 0x48D7B36Cu}, {40, 4, 4, 0xB5096E27u}, {44, 4, 10, 0x0F73D4A9u}, {48, 4, 8, 0x86E4190Bu},
};

// n must lie in 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t Rotl(uint32_t v, int n) { return v << n | v >> (32 - n); }

// One-byte fields come back zero-extended, so a negative attribute difference such as -3 travels
// as 0xFD and gets its sign back only in HeroStatistics::Decode.
uint32_t FieldValue(const uint8_t* record, const StatField& f) {
    return f.width == 4 ? LoadLE32(record + f.offset) : record[f.offset];
}

// The field as stored: XORed with its constant, plus a turn of the plain
// field before it.
uint32_t MixField(uint32_t plain, uint32_t previous, const StatField& f) {
    // The unmixed field still serves as the previous value for the field after it.
    if (f.fillerBit < 0) return plain;
    // Only the low byte of the previous field takes part, and the sum wraps at 256. With plain 5,
    // mix 0xA7 and a previous value of 1000 (low byte 0xE8), 5 ^ 0xA7 is 0xA2, and 0xA2 + 0xE8 is
    // 0x18A, stored as 0x8A.
    if (f.width == 1) return static_cast<uint8_t>((plain ^ f.mix) + (previous & 0xFF));
    return (plain ^ f.mix) + Rotl(previous, 7);
}

// Runs MixField's steps backwards: subtract first, then XOR. It needs the previous field already
// decoded, so a block can only be read from its start.
uint32_t UnmixField(uint32_t stored, uint32_t previous, const StatField& f) {
    if (f.fillerBit < 0) return stored;
    // Undoes the one-byte case: 0x8A - 0xE8 wraps to a low byte of 0xA2, and 0xA2 ^ 0xA7 gives 5
    // again.
    if (f.width == 1) return static_cast<uint8_t>((stored - (previous & 0xFF)) ^ f.mix);
    return (stored - Rotl(previous, 7)) ^ f.mix;
}

// One filler byte for each bit set in the key: key 0x0005 has two bits set, so the 52-byte record
// takes 54 bytes. Bit 15 is counted as well although no field uses it.
size_t StatBlockLength(uint16_t key) { return HeroStatistics::kSize + static_cast<size_t>(std::popcount(key)); }

// Produces the body only. The key must be the one stored in the block's head, because the reader
// learns from it where the fillers are.
std::vector<uint8_t> EncodeStatBlock(const uint8_t record[HeroStatistics::kSize], uint16_t key) {
    std::vector<uint8_t> out;
    out.reserve(StatBlockLength(key));
    uint32_t previous = 0;
    for (const StatField& f : kStatFields) {
        // The filler's value carries nothing; the decoder steps over it unread.
        if (f.fillerBit >= 0 && (key >> f.fillerBit) & 1) out.push_back(static_cast<uint8_t>(RandomInt(255)));
        const uint32_t plain = FieldValue(record, f);
        const uint32_t stored = MixField(plain, previous, f);
        // Low byte first, as LoadLE32 expects on the way back.
        for (int b = 0; b < f.width; ++b) out.push_back(static_cast<uint8_t>(stored >> (8 * b)));
        // The plain value is carried on, not the stored one; the decoder has the same value at
        // hand once it has unmixed the field.
        previous = plain;
    }
    return out;
}

// Fills record in its in-memory layout and returns false for a length that doesn't fit the key.
// The check value is the caller's to test, over the decoded record.
bool DecodeStatBlock(const uint8_t* body, size_t length, uint16_t key, uint8_t record[HeroStatistics::kSize]) {
    // This test is what keeps the loop inside body: the fields and fillers it steps over never add
    // up to more than StatBlockLength(key).
    if (length != StatBlockLength(key)) return false;
    size_t at = 0;
    uint32_t previous = 0;
    for (const StatField& f : kStatFields) {
        if (f.fillerBit >= 0 && (key >> f.fillerBit) & 1) ++at;
        const uint32_t stored = f.width == 4 ? LoadLE32(body + at) : body[at];
        at += f.width;
        const uint32_t plain = UnmixField(stored, previous, f);
        if (f.width == 4)
            StoreLE32(record + f.offset, plain);
        else
            record[f.offset] = static_cast<uint8_t>(plain);
        previous = plain;
    }
    // Fails for a key with bit 15 set: the length counts a filler for that bit, no field skips
    // one, and the walk ends one byte short.
    return at == length;
}

// ---------------------------------------------------------------- item-list payloads

std::vector<uint8_t> PayloadBytes(const MsgItemList& list) {
    // Bounds the copy below by the list's buffer, whatever usedBytes says. The bounded number is
    // also the one stored, so the body's length and its own byte count agree as ReadPayload
    // demands.
    const size_t used = std::min<size_t>(list.usedBytes, MsgItemList::kBufferSize);
    std::vector<uint8_t> out(kPayloadHead + used);
    platform::StoreLE16(out.data(), list.ownerId);
    out[2] = list.listKind;
    platform::StoreLE16(out.data() + 3, list.itemCount);
    platform::StoreLE16(out.data() + 5, list.first);
    platform::StoreLE16(out.data() + 7, static_cast<uint16_t>(used));
    std::memcpy(out.data() + kPayloadHead, list.buffer.data(), used);
    return out;
}

// Touches the list only after both length tests have passed, so a refused payload leaves its
// former contents in place.
bool ReadPayload(const uint8_t* body, size_t length, MsgItemList& list) {
    if (length < kPayloadHead || length > kPayloadMax) return false;
    const uint16_t used = LoadLE16(body + 7);
    // The stored byte count must account for the whole body. With the length already held to
    // kPayloadMax, this also keeps the copy within the list's buffer.
    if (kPayloadHead + used != length) return false;
    list.ownerId = LoadLE16(body);
    list.listKind = body[2];
    list.itemCount = LoadLE16(body + 3);
    list.first = LoadLE16(body + 5);
    list.usedBytes = used;
    std::memcpy(list.buffer.data(), body + kPayloadHead, used);
    return true;
}

// Lets a failure be reported and returned in one statement. In the functions that return int, the
// false becomes their 0 for refused.
bool Refuse(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Used for error texts only. An unknown tag is shown in hex, ten characters and a NUL, which fits
// the 16-byte buffer.
std::string TagName(uint32_t tag) {
    switch (tag) {
        case kHeroHeaderTag: return "header";
        case kHeroCampaignTag: return "campaign";
        case kHeroExtraTag: return "extra";
        case kHeroEquipmentTag: return "equipment";
        case kHeroStatisticsTag: return "statistics";
        case kHeroBackpackTag: return "backpack";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", tag);
            return text;
        }
    }
}

// Takes the body by value because it scrambles it in place. With scramble false the plain body is
// appended and the caller has to replace it, as WriteHeroFile does for the statistics.
void AppendBlock(std::vector<uint8_t>& file, uint32_t tag, std::vector<uint8_t> plain, bool scramble = true) {
    const uint16_t key = static_cast<uint16_t>(RandomInt(32767));
    // Must come before the scramble: the reader undoes the scramble first and compares the check
    // value with the plain bytes.
    const uint32_t check = HeroFileBlockChecksum(plain.data(), plain.size());
    if (scramble) HeroFileScramble(plain.data(), plain.size(), key);
    // Bytes 8 and 9 are not set below and stay zero.
    uint8_t head[kBlockHeadBytes] = {};
    StoreLE32(head, tag);
    StoreLE32(head + 4, static_cast<uint32_t>(plain.size()));
    platform::StoreLE16(head + 10, key);
    StoreLE32(head + 12, check);
    file.insert(file.end(), head, head + kBlockHeadBytes);
    file.insert(file.end(), plain.begin(), plain.end());
}

// The template's body, mind, reaction and spirit: what the stored
// differences are taken from.
std::array<int, 4> TemplateAttributes(uint8_t kind) {
    // Stays all zero when no row bears the template's name, so the stored differences then count
    // as the values themselves.
    std::array<int, 4> base{};
    const std::vector<HumanLine>& rows = g_staticData.humans;
    // Starts at 1: row 0 is not considered as a template.
    for (size_t r = 1; r < rows.size(); ++r)
        if (rows[r].name == HeroTemplateName(kind)) {
            const auto& v = rows[r].values;
            // A column that is missing or holds -1 counts as 0.
            auto col = [&v](size_t i) { return i < v.size() && v[i] != -1 ? static_cast<int>(v[i]) : 0; };
            // Row order: body, reaction, mind, spirit.
            base = {col(0), col(2), col(1), col(3)};
            break;
        }
    return base;
}

// Limits the difference to what a signed byte holds. A value of 300 over a base of 20 is stored as
// 127 and reads back as 147.
int8_t Difference(int value, int base) { return static_cast<int8_t>(std::clamp(value - base, -128, 127)); }

// Built on first use and kept for the life of the program. ReadHeroFile hands out pointers into
// it, so each call overwrites what the last one gave.
HeroFileReader& SharedReader() {
    static HeroFileReader reader;
    return reader;
}

}  // namespace

// ---------------------------------------------------------------- records

const char* HeroTemplateName(uint8_t kind) {
    // Only the two top bits choose the row; other bits in kind are ignored. The default case is
    // both bits set, 0xC0.
    switch (kind & (HeroHeader::kFemale | HeroHeader::kMage)) {
        case 0x00: return "Start_MF";
        case 0x40: return "Start_MM";
        case 0x80: return "Start_FF";
        default: return "Start_FM";
    }
}

std::array<int32_t, 4> HeroAttributeValues(uint8_t kind, const HeroStatistics& statistics) {
    const std::array<int, 4> base = TemplateAttributes(kind);  // body, mind, reaction, spirit
    const auto& d = statistics.attributeDifference;
    // The record holds mind before reaction and the result has them the other way round, hence the
    // crossed indices 2 and 1.
    return {base[0] + d[0], base[2] + d[2], base[1] + d[1], base[3] + d[3]};
}

void StoreHeroAttributeValues(uint8_t kind, const std::array<int32_t, 4>& v, HeroStatistics& statistics) {
    const std::array<int, 4> base = TemplateAttributes(kind);
    // The inverse of HeroAttributeValues, with the same crossing: v[2], the mind, is measured
    // against base[1]. Reading back gives the same values unless Difference had to cut one.
    statistics.attributeDifference = {Difference(v[0], base[0]), Difference(v[2], base[1]), Difference(v[1], base[2]),
                                      Difference(v[3], base[3])};
}

std::string HeroHeader::Name() const {
    // Without a NUL the search ends at the array's end, so the name is then all 32 characters.
    const auto end = std::find(playerName.begin(), playerName.end(), '\0');
    return std::string(playerName.begin(), end);
}

void HeroHeader::SetName(const std::string& name) {
    playerName.fill(0);
    // At most 31 bytes are copied; the fill above leaves the last one as the terminating NUL and
    // clears what a longer earlier name left behind.
    std::memcpy(playerName.data(), name.data(), std::min(name.size(), playerName.size() - 1));
}

void HeroHeader::Encode(uint8_t out[kSize]) const {
    // Bytes 49 to 51 belong to no field; clearing them keeps the record, and so its check value,
    // independent of what the buffer held.
    std::memset(out, 0, kSize);
    StoreLE32(out, heroFileIds[0]);
    StoreLE32(out + 4, heroFileIds[1]);
    StoreLE32(out + 8, serverId);
    std::memcpy(out + 12, playerName.data(), playerName.size());
    // The last byte of the name field, forced to NUL even if playerName was filled without one.
    out[43] = 0;
    out[44] = kind;
    out[45] = pictureFlags;
    out[46] = skillByte;
    out[47] = stateFlags;
    out[48] = side;
}

HeroHeader HeroHeader::Decode(const uint8_t in[kSize]) {
    HeroHeader h;
    h.heroFileIds[0] = LoadLE32(in);
    h.heroFileIds[1] = LoadLE32(in + 4);
    h.serverId = LoadLE32(in + 8);
    std::memcpy(h.playerName.data(), in + 12, h.playerName.size());
    // Ends the name even when the file's bytes hold no NUL.
    h.playerName.back() = 0;
    h.kind = in[44];
    h.pictureFlags = in[45];
    h.skillByte = in[46];
    h.stateFlags = in[47];
    h.side = in[48];
    return h;
}

// The layout has no gaps: counters at 0, money at 16, differences at 20, spell words at 24 and 28,
// skills from 32 to 51. The offsets in kStatFields cut the record at the same places, so the two
// must change together.
void HeroStatistics::Encode(uint8_t out[kSize]) const {
    for (int i = 0; i < 4; ++i) StoreLE32(out + 4 * i, static_cast<uint32_t>(statistics[static_cast<size_t>(i)]));
    StoreLE32(out + 16, static_cast<uint32_t>(money));
    for (int i = 0; i < 4; ++i) out[20 + i] = static_cast<uint8_t>(attributeDifference[static_cast<size_t>(i)]);
    StoreLE32(out + 24, spellMask);
    StoreLE32(out + 28, autoSpell);
    for (int i = 0; i < 5; ++i) StoreLE32(out + 32 + 4 * i, static_cast<uint32_t>(skillExperience[static_cast<size_t>(i)]));
}

HeroStatistics HeroStatistics::Decode(const uint8_t in[kSize]) {
    HeroStatistics s;
    for (int i = 0; i < 4; ++i) s.statistics[static_cast<size_t>(i)] = static_cast<int32_t>(LoadLE32(in + 4 * i));
    s.money = static_cast<int32_t>(LoadLE32(in + 16));
    // The cast through int8_t restores the sign: 0xFD becomes -3.
    for (int i = 0; i < 4; ++i) s.attributeDifference[static_cast<size_t>(i)] = static_cast<int8_t>(in[20 + i]);
    s.spellMask = LoadLE32(in + 24);
    s.autoSpell = LoadLE32(in + 28);
    for (int i = 0; i < 5; ++i) s.skillExperience[static_cast<size_t>(i)] = static_cast<int32_t>(LoadLE32(in + 32 + 4 * i));
    return s;
}

// ---------------------------------------------------------------- scramble and check

void HeroFileScramble(uint8_t* bytes, size_t count, uint16_t key) {
    // The key stream depends on the key and the byte's position, not on the data, which is why one
    // function serves both directions. Key 1 gives 0x0019660D, so the first three bytes are XORed
    // with 0x19, 0x32 and 0x65; key 0 changes nothing.
    uint32_t reg = key * kScrambleMultiplier;
    for (size_t i = 0; i < count; ++i) {
        bytes[i] ^= static_cast<uint8_t>(reg >> 16);
        reg <<= 1;
        if ((i + 1) % kScrambleGroup == 0) reg |= key;
    }
}

uint32_t HeroFileBlockChecksum(const uint8_t* bytes, size_t count) { return platform::Crc32(bytes, count); }

// ---------------------------------------------------------------- reading

HeroFileReader::HeroFileReader()
    : equipment_(std::make_unique<MsgItemList>()), backpack_(std::make_unique<MsgItemList>()) {}
// Defined here because the header only declares MsgItemList, and unique_ptr needs the complete
// type to delete it.
HeroFileReader::~HeroFileReader() = default;

// Resets what callers see. The buffers behind the pointers keep their contents and memory for the
// next read.
void HeroFileReader::Clear() {
    header = nullptr;
    statistics = nullptr;
    campaign = nullptr;
    equipment = nullptr;
    backpack = nullptr;
    extra = nullptr;
    extraLength = 0;
}

int HeroFileReader::Read(const uint8_t* bytes, size_t size, std::string* error) {
    // Blocks read before a refusal are dropped with the file.
    const int ok = ReadBlocks(bytes, size, error);
    if (!ok) Clear();
    return ok;
}

// Checks each head before using its body, in any order of blocks. On a refusal the pointers of the
// blocks already read are still set; Read clears them.
int HeroFileReader::ReadBlocks(const uint8_t* bytes, size_t size, std::string* error) {
    Clear();
    if (size < 4) return Refuse(error, "cut short before the magic");
    if (LoadLE32(bytes) != kHeroFileMagic) return Refuse(error, "not a hero file (wrong magic)");
    std::vector<uint8_t> body;
    uint32_t seen = 0;  // one bit per block kind read
    size_t at = 4;
    while (at < size) {
        // at is below size here, so the subtraction can't wrap.
        if (size - at < kBlockHeadBytes) return Refuse(error, "block head cut short at offset " + std::to_string(at));
        const uint32_t tag = LoadLE32(bytes + at);
        const uint32_t length = LoadLE32(bytes + at + 4);
        const uint16_t key = LoadLE16(bytes + at + 10);
        const uint32_t check = LoadLE32(bytes + at + 12);
        const size_t offset = at;
        at += kBlockHeadBytes;
        int bit = 0;
        size_t limit = 0;
        // Gives each kind its bit in seen and the longest body it may have. For the statistics the
        // limit comes from the key in this very head.
        switch (tag) {
            case kHeroHeaderTag: bit = 0, limit = HeroHeader::kSize; break;
            case kHeroCampaignTag: bit = 1, limit = kCampaignPackedMax; break;
            case kHeroExtraTag: bit = 2, limit = kHeroExtraMaxBytes; break;
            case kHeroEquipmentTag: bit = 3, limit = kPayloadMax; break;
            case kHeroStatisticsTag: bit = 4, limit = StatBlockLength(key); break;
            case kHeroBackpackTag: bit = 5, limit = kPayloadMax; break;
            default: return Refuse(error, "unknown block " + TagName(tag) + " at offset " + std::to_string(offset));
        }
        const std::string name = TagName(tag) + " block at offset " + std::to_string(offset);
        if (seen & (1u << bit)) return Refuse(error, "a second " + name);
        seen |= 1u << bit;
        // Compared with the bytes left rather than by adding to at, so a huge length can't
        // overflow the sum.
        if (length > size - at) return Refuse(error, name + ": " + std::to_string(length) + " bytes, past the file's end");
        if (length > limit) return Refuse(error, name + ": " + std::to_string(length) + " bytes, more than " + std::to_string(limit));
        body.assign(bytes + at, bytes + at + length);
        at += length;

        // Leaves through continue, past the scramble below, which was not applied to this body.
        // The check value covers the 52-byte record, so it can be tested only after decoding.
        if (tag == kHeroStatisticsTag) {
            uint8_t record[HeroStatistics::kSize] = {};
            if (!DecodeStatBlock(body.data(), body.size(), key, record)) return Refuse(error, name + ": wrong length");
            if (HeroFileBlockChecksum(record, sizeof record) != check) return Refuse(error, name + ": check value does not match");
            statistics_ = HeroStatistics::Decode(record);
            statistics = &statistics_;
            continue;
        }
        HeroFileScramble(body.data(), body.size(), key);
        if (HeroFileBlockChecksum(body.data(), body.size()) != check)
            return Refuse(error, name + ": check value does not match");
        switch (tag) {
            case kHeroHeaderTag:
                // The limit above stopped longer bodies; this stops shorter ones before Decode
                // reads all 52 bytes.
                if (body.size() != HeroHeader::kSize) return Refuse(error, name + ": not 52 bytes");
                header_ = HeroHeader::Decode(body.data());
                header = &header_;
                break;
            case kHeroCampaignTag: {
                const RleResult r = UnpackRle(body.data(), body.size(), campaign_, kHeroCampaignBytes);
                if (!r.ok || campaign_.size() != kHeroCampaignBytes)
                    return Refuse(error, name + ": does not unpack to 2560 bytes" + (r.ok ? "" : " (" + r.error + ")"));
                campaign = campaign_.data();
                break;
            }
            case kHeroExtraTag:
                // Copied, because body is reused for the next block.
                extra_ = body;
                extra = extra_.data();
                extraLength = static_cast<uint32_t>(extra_.size());
                break;
            case kHeroEquipmentTag:
                if (!ReadPayload(body.data(), body.size(), *equipment_)) return Refuse(error, name + ": item list length does not match");
                equipment = equipment_.get();
                break;
            case kHeroBackpackTag:
                if (!ReadPayload(body.data(), body.size(), *backpack_)) return Refuse(error, name + ": item list length does not match");
                backpack = backpack_.get();
                break;
        }
    }
    // A file of the magic alone gets here too, with every output null. Success doesn't mean there
    // is a header; callers have to test the pointer.
    return 1;
}

int ReadHeroFile(CFile& file, const HeroHeader** header, const HeroStatistics** statistics,
                 const uint8_t** campaignBlock, const MsgItemList** equipment, const MsgItemList** backpack,
                 const uint8_t** extra, uint32_t* extraLength, std::string* error) {
    HeroFileReader& r = SharedReader();
    // Called on each way out, refusals included, so the caller's pointers are set to null rather
    // than left at old values.
    auto put = [&]() {
        if (header) *header = r.header;
        if (statistics) *statistics = r.statistics;
        if (campaignBlock) *campaignBlock = r.campaign;
        if (equipment) *equipment = r.equipment;
        if (backpack) *backpack = r.backpack;
        if (extra) *extra = r.extra;
        if (extraLength) *extraLength = r.extraLength;
    };
    std::vector<uint8_t> bytes;
    try {
        // Reads from the file's current position to its end; the magic must be the next four
        // bytes.
        const uint64_t length = file.GetLength() - file.GetPosition();
        if (length > (16u << 20)) {
            // A read of no bytes is refused at once and clears the reader, so put hands out nulls.
            r.Read(nullptr, 0);
            put();
            return Refuse(error, file.GetFilePath() + ": larger than any hero file");
        }
        bytes.resize(static_cast<size_t>(length));
        // A short read is turned into an empty one, which Read then refuses as cut short.
        if (file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) bytes.clear();
    } catch (const CException& e) {
        r.Read(nullptr, 0);
        put();
        return Refuse(error, file.GetFilePath() + ": " + e.what());
    }
    std::string why;
    const int ok = r.Read(bytes.data(), bytes.size(), &why);
    put();
    if (!ok && error) *error = file.GetFilePath() + ": " + why;
    return ok;
}

// ---------------------------------------------------------------- writing

int WriteHeroFile(const std::string& fileName, const HeroHeader* header, const HeroStatistics* statistics,
                  const uint8_t* campaignBlock, const MsgItemList* equipment, const MsgItemList* backpack,
                  const uint8_t* extra, uint32_t extraLength) {
    const std::string path = platform::ResolvePath(fileName);
    // Tested before the disk is touched: a reader would refuse a file with a larger extra block.
    if (extra && extraLength > kHeroExtraMaxBytes) return 0;
    // Its own reader: the caller's blocks may point into the shared one.
    HeroFileReader old;
    if (platform::Probe(path) == platform::PathKind::File) {
        std::vector<uint8_t> bytes;
        std::string why;
        bool read = false;
        try {
            bytes = platform::ReadWholeFile(path);
            // An empty file counts as read and holds no blocks, so it is not set aside, and the
            // caller must then supply the header.
            read = bytes.empty() || old.Read(bytes.data(), bytes.size(), &why);
        } catch (const CException& e) {
            why = e.what();
        }
        // With no header of the caller's nor the file's, nothing would take
        // its place: the file stays where it is.
        if (!read && !header) return 0;
        if (!read) {
            // A damaged file would block every later save of this hero.
            const std::string aside = path + ".bad";
            ServerLogString("Hero file " + fileName + " refused (" + why + "): set aside as " + fileName + ".bad");
            std::rename(path.c_str(), aside.c_str());
            // Drops whatever the refused file left in the reader, so none of it is merged below.
            old.Read(nullptr, 0);
        }
    }
    // From here on missing blocks point into old's buffers, which live until the function returns.
    // A block that neither side has is left out of the file.
    if (!header) header = old.header;
    if (!header) return 0;
    if (!statistics) statistics = old.statistics;
    if (!campaignBlock) campaignBlock = old.campaign;
    if (!equipment) equipment = old.equipment;
    if (!backpack) backpack = old.backpack;
    // The pointer and its length are taken over together; a caller's extraLength without extra is
    // ignored.
    if (!extra && old.extra) {
        extra = old.extra;
        extraLength = old.extraLength;
    }

    std::vector<uint8_t> file(4);
    StoreLE32(file.data(), kHeroFileMagic);
    std::vector<uint8_t> plain(HeroHeader::kSize);
    header->Encode(plain.data());
    AppendBlock(file, kHeroHeaderTag, plain);
    if (campaignBlock) AppendBlock(file, kHeroCampaignTag, PackRle(campaignBlock, kHeroCampaignBytes));
    if (extra) AppendBlock(file, kHeroExtraTag, std::vector<uint8_t>(extra, extra + extraLength));
    if (equipment) AppendBlock(file, kHeroEquipmentTag, PayloadBytes(*equipment));
    if (statistics) {
        uint8_t record[HeroStatistics::kSize] = {};
        statistics->Encode(record);
        const size_t head = file.size();
        // Appended unscrambled to get a head with a fresh key and the check value of the plain
        // record; the body is replaced below.
        AppendBlock(file, kHeroStatisticsTag, std::vector<uint8_t>(record, record + sizeof record), false);
        // The body is stored field by field under the key just drawn.
        const uint16_t key = LoadLE16(file.data() + head + 10);
        const std::vector<uint8_t> stored = EncodeStatBlock(record, key);
        // Cuts the plain body off and keeps the head. Its length must then be rewritten, since
        // fillers make the stored body longer than 52 bytes: with key 0x0005, 54.
        file.resize(head + kBlockHeadBytes);
        StoreLE32(file.data() + head + 4, static_cast<uint32_t>(stored.size()));
        file.insert(file.end(), stored.begin(), stored.end());
    }
    if (backpack) AppendBlock(file, kHeroBackpackTag, PayloadBytes(*backpack));
    std::string error;
    if (!platform::WriteFileReplacing(path, file, &error)) {
        ServerLogString("Hero file " + error);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- items

size_t ReadHeroItemRecord(const uint8_t* bytes, size_t n, ItemPackedRecord& out, std::string* error) {
    // An empty slot is the head alone, whatever its flags say.
    if (n >= ItemPackedRecord::kHeadSize && bytes[0] == 0 && bytes[1] == 0) {
        // Clears what an earlier record left in out; only the flags are taken from the bytes.
        out = ItemPackedRecord{};
        out.flags = bytes[2];
        out.count = 1;
        return ItemPackedRecord::kHeadSize;
    }
    return ItemPackedRecord::Read(bytes, n, false, out, error);
}

Item* HeroItemDecode(Unit* owner, HeroItemCursor& position) {
    (void)owner;  // items are made unworn; wearing them is the caller's
    position.error.clear();
    position.skipped = false;
    // Keeps the remaining size below from wrapping when the position lies past the end.
    if (position.at > position.size) position.at = position.size;
    ItemPackedRecord record;
    const size_t n = ReadHeroItemRecord(position.bytes + position.at, position.size - position.at, record, &position.error);
    // The position is unchanged, so a loop over the list has to stop on null unless skipped is
    // set, or it would meet the same record again.
    if (n == 0) return nullptr;
    if (record.identity == 0) {
        position.at += n;
        // The caller owns the returned item, here and at the end.
        return new Item;
    }
    if (record.count == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "item code 0x%04X with no pieces", record.identity);
        position.error = text;
        position.skipped = true;
        position.at += n;
        return nullptr;
    }
    const ItemCode code(record.identity);
    Item* item = CreateItem(code.itemClass(), code.shape(), code.material(),
                            code.itemClass() == ItemCode::kOther ? code.magicItemRow() : code.index());
    if (!item) {
        char text[64];
        std::snprintf(text, sizeof text, "item code 0x%04X names no item of the tables", record.identity);
        position.error = text;
        return nullptr;
    }
    position.at += n;
    if (record.magic) {
        // The record's effects replace any that CreateItem gave the item; they are not added to
        // them.
        item->effects.DeleteAll();
        for (int i = 0; i < record.modifierCount; ++i) {
            const ItemPackedRecord::Modifier& m = record.modifiers[static_cast<size_t>(i)];
            auto* e = new Effect;
            e->code = m.code;
            // This code keeps its two bytes apart, as amount and remaining. For the others they
            // form one number, low byte first: value 0x2C and second 0x01 make 300.
            if (m.code == ItemPackedRecord::kCastSpellCode) {
                e->amount = m.value;
                e->SetRemaining(m.second);
            } else {
                e->amount = m.value | m.second << 8;
            }
            item->effects.Add(e);
        }
        item->count = 1;
    } else {
        item->count = record.count;
    }
    // The price the item's own rule gives, effects included (the record's
    // price is not taken).
    item->ComputePrice();
    // Summed after the record's effects are in place; it is taken off magicCapacity at the end.
    const int32_t cost = SumEffectCosts(*item);
    // Effects worth far more than the bare item were not made by the game.
    // The measure is the price without them: the full price holds them at a
    // premium and would pass any item. A spell an item casts is priced by
    // its own rule (the game's staffs hold charges worth many times the
    // staff), so it is left out.
    if (record.magic && item->GetCodeClass() != Item::kPlainClass) {
        int64_t others = 0;
        EffectSetIterator it;
        for (Effect* e = it.First(&item->effects); e; e = it.Next())
            if (e->code != kEffectCastSpell) others += e->Cost();
        // With a bare price of 1000 the mark is set once the other effects cost more than 1500. It
        // only flags the item, which is still returned.
        if (1.5 * PriceWithoutEffects(*item) < static_cast<double>(others)) item->suspect = 1;
    }
    // The room its effects take stays taken: an item saved and read back
    // has no more room for an inn's improvements than it had.
    item->magicCapacity = static_cast<int16_t>(std::clamp<int32_t>(item->magicCapacity - cost, std::numeric_limits<int16_t>::min(),
                                                                   std::numeric_limits<int16_t>::max()));
    return item;
}

// Overwrites the hero's fields and cuts experience silently. HeroExperienceInRange is the test to
// call first where bad values should be reported instead.
void SetHeroFromRecords(Humanoid& hero, const HeroHeader& h, const HeroStatistics& s) {
    const std::array<int32_t, 4> values = HeroAttributeValues(h.kind, s);
    hero.body = static_cast<int16_t>(values[0]);
    hero.reaction = static_cast<int16_t>(values[1]);
    hero.mind = static_cast<int16_t>(values[2]);
    hero.spirit = static_cast<int16_t>(values[3]);
    hero.variant = h.pictureFlags;
    // Slot 0 holds the header's skill byte, not experience; the skills' own experience starts at
    // slot 1, which is why the loop counts from 1 and reads the record at k - 1.
    hero.skillExperience[0] = h.skillByte;
    int64_t total = 0;
    for (int k = 1; k <= Humanoid::kSkills; ++k) {
        const int32_t xp = std::clamp(s.skillExperience[static_cast<size_t>(k - 1)], 0, MaxHeroSkillExperience());
        hero.skillExperience[static_cast<size_t>(k)] = xp;
        total += xp;
        // Levels are not stored in the file; they are worked out from the cut experience, and the
        // base attack gets the same ones.
        hero.attack.skill[k] = static_cast<int16_t>(ExperienceToLevel(xp));
        hero.baseAttack.skill[k] = hero.attack.skill[k];
    }
    // Summed in 64 bits and then cut, since several skills near their maximum could pass the
    // 32-bit range.
    hero.experience = static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
}

int32_t MaxHeroSkillExperience() { return LevelToExperience(kExperienceLevels - 1); }

bool HeroExperienceInRange(const HeroStatistics& s, std::string* error) {
    int64_t total = 0;
    for (size_t k = 0; k < s.skillExperience.size(); ++k) {
        const int32_t xp = s.skillExperience[k];
        // Stops at the first skill outside the range; the message counts skills from 1. error is
        // left untouched when all is well.
        if (xp < 0 || xp > MaxHeroSkillExperience()) {
            if (error)
                *error = "skill " + std::to_string(k + 1) + " experience " + std::to_string(xp) + " outside 0 to " +
                         std::to_string(MaxHeroSkillExperience());
            return false;
        }
        total += xp;
    }
    if (total > std::numeric_limits<int32_t>::max()) {
        if (error) *error = "experience " + std::to_string(total) + " in all does not fit";
        return false;
    }
    return true;
}
