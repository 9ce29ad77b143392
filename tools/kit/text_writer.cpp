/*
 * Turns UTF-8 sources into the bytes of text tables and item files. Text is cut by
 * SplitSourceLines and encoded by BuildTextTable; ParseItemSource uses the same splitter to get
 * codes, values and names. ItemTemplate's two factories make records, ForCode extending what
 * WithValue starts, and BuildItemTemplates lays them out in the order given.
 */
#include "tools/kit/text_writer.h"

#include <memory>
#include <stdexcept>

#include "platform/codepage.h"
#include "resources/static_data.h"
#include "tools/kit/output.h"
#include "world/effect.h"
#include "world/item.h"

namespace kit {

std::vector<uint8_t> BuildTextTable(const std::vector<std::string>& utf8Lines) {
    std::vector<uint8_t> out;
    for (const auto& line : utf8Lines) {
        const std::string bytes = platform::Utf8ToCp1251(line);
        out.insert(out.end(), bytes.begin(), bytes.end());
        out.push_back('\r');
        out.push_back('\n');
    }
    return out;
}

std::vector<std::string> SplitSourceLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    // A final line end adds no empty line, as pos then equals the size, but blank lines inside are
    // kept, so indexes match the source's line numbers.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    return lines;
}

std::vector<uint8_t> BuildTextTableFromSource(const std::string& utf8Text) {
    return BuildTextTable(SplitSourceLines(utf8Text));
}

// paramCount counts parameters, not bytes: here it is 1 while params holds 5 bytes, the tag and a
// 32-bit value.
ItemTemplate ItemTemplate::WithValue(uint16_t code, uint32_t value) {
    ItemTemplate t;
    t.code = code;
    t.paramCount = 1;
    t.params.push_back(1);
    PutU32(t.params, value);
    return t;
}

// Each early return leaves a valid template. A code that makes no item keeps just its value, and
// one outside the plain class adds only the user flags.
ItemTemplate ItemTemplate::ForCode(uint16_t code, uint32_t value) {
    ItemTemplate t = WithValue(code, value);
    const std::unique_ptr<Item> item(CreateItemFromCode(code));
    if (!item) return t;
    if (item->UserClasses() & Item::kFighterUser) t.flags |= kFighterItem;
    if (item->UserClasses() & Item::kMageUser) t.flags |= kMageItem;
    if (item->GetCodeClass() != Item::kPlainClass) return t;
    // Potions are drunk, books read and scrolls cast: the server uses them
    // up; other articles are only carried.
    if (item->kind == Item::kPotion || item->kind == Item::kBook || item->kind == Item::kScroll) t.flags |= kUsable;
    const Effect* cast = item->FindCastSpellEffect();
    if (!cast) return t;
    t.flags |= kUsable | kCasts;
    // The spell is a second parameter of two bytes, tag and id, so paramCount becomes 2 and params
    // grows from 5 to 7 bytes.
    t.params.push_back(kCastSpellParam);
    t.params.push_back(static_cast<uint8_t>(cast->GetSpellId()));
    ++t.paramCount;
    return t;
}

std::vector<uint8_t> BuildItemNameCodes(const std::vector<uint16_t>& codes) {
    std::vector<uint8_t> out;
    for (uint16_t c : codes) PutU16(out, c);
    return out;
}

// Each record has 7 fixed bytes before its parameters, 12 in all for a WithValue record. The
// parameter length is stored in one byte, hence the limit of 255.
std::vector<uint8_t> BuildItemTemplates(const std::vector<ItemTemplate>& records) {
    std::vector<uint8_t> out(9, 0);
    for (const auto& r : records) {
        if (r.params.size() > 255) throw std::invalid_argument("item template: more than 255 parameter bytes");
        PutU16(out, r.code);
        out.push_back(0);
        out.push_back(0);
        out.push_back(r.flags);
        out.push_back(r.paramCount);
        out.push_back(static_cast<uint8_t>(r.params.size()));
        out.insert(out.end(), r.params.begin(), r.params.end());
    }
    return out;
}

std::vector<ItemSource> ParseItemSource(const std::string& text, const std::string& fileName) {
    std::vector<ItemSource> items;
    const auto lines = SplitSourceLines(text);
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (line.empty() || line[0] == '#') continue;
        const std::string where = fileName + ":" + std::to_string(n + 1);
        // Only the first two tabs separate fields, so a name may contain tabs itself.
        const size_t t1 = line.find('\t');
        const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos) throw std::invalid_argument(where + ": expected CODE<TAB>VALUE<TAB>NAME");
        try {
            // stoul stops quietly at the first bad character; comparing used with the length
            // refuses "12x".
            size_t used = 0;
            const std::string codeText = line.substr(0, t1);
            const unsigned long code = std::stoul(codeText, &used, 0);
            if (used != codeText.size() || code > 0xFFFF) throw std::invalid_argument("code");
            const std::string valueText = line.substr(t1 + 1, t2 - t1 - 1);
            const unsigned long value = std::stoul(valueText, &used, 0);
            if (used != valueText.size() || value > 0xFFFFFFFFul) throw std::invalid_argument("value");
            items.push_back({static_cast<uint16_t>(code), static_cast<uint32_t>(value), line.substr(t2 + 1)});
        } catch (const std::logic_error&) {
            // Failures of stoul and the two throws above all derive from logic_error, so they end
            // in one message with file and line.
            throw std::invalid_argument(where + ": bad code or value in '" + line + "'");
        }
    }
    return items;
}

}  // namespace kit
