#pragma once
// Writes the text tables (code page 1251, CR LF lines) and the item name
// files itemname.bin / itemname.pkt.
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// UTF-8 lines to a table: each line in code page 1251 followed by CR LF.
std::vector<uint8_t> BuildTextTable(const std::vector<std::string>& utf8Lines);
// A UTF-8 source text (LF or CR LF lines) to a table; a missing last line
// end is added.
std::vector<uint8_t> BuildTextTableFromSource(const std::string& utf8Text);
// Splits a UTF-8 source into its lines (CR LF or LF; no empty last line).
std::vector<std::string> SplitSourceLines(const std::string& text);

struct ItemTemplate {
    uint16_t code;
    uint8_t flags = 0;
    uint8_t paramCount = 0;
    std::vector<uint8_t> params;  // raw parameter bytes

    // The flags the client's panels look for in a template.
    static constexpr uint8_t kUsable = 0x01;
    static constexpr uint8_t kFighterItem = 0x02;
    static constexpr uint8_t kMageItem = 0x04;
    static constexpr uint8_t kCasts = 0x10;
    static constexpr uint8_t kCastSpellParam = 41;

    // The usual template: one parameter, tag 1 and the u32 value (price).
    static ItemTemplate WithValue(uint16_t code, uint32_t value);
    // The template of an item code as the loaded rules make the item: it
    // names who may use it (fighters, mages), which the client learns from
    // here alone; potions, books and scrolls are usable (used up when put
    // on), and a magic item whose row casts a spell (a scroll) also names
    // the spell and is a usable item that casts. Its records travel
    // without their effects, so the client learns the spell from here too.
    static ItemTemplate ForCode(uint16_t code, uint32_t value);
};

// N little-endian codes.
std::vector<uint8_t> BuildItemNameCodes(const std::vector<uint16_t>& codes);
// A 9-byte header of zeros, then the records one after another.
std::vector<uint8_t> BuildItemTemplates(const std::vector<ItemTemplate>& records);

struct ItemSource {
    uint16_t code;
    uint32_t value;
    std::string name;  // UTF-8
};
// Reads an item source: one item a line, "CODE<TAB>VALUE<TAB>NAME", code in
// hex (0x optional) or decimal; blank lines and lines starting with '#' are
// skipped. Throws std::invalid_argument naming the line.
std::vector<ItemSource> ParseItemSource(const std::string& text, const std::string& fileName);

}  // namespace kit
