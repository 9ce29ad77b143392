/*
 * Unpacks one item from a report's record and answers questions about it from what was unpacked.
 * ReadFromMessage takes the code and flags, fetches the template for that code, and lets the flags
 * choose how many more bytes follow. The parameter bytes end up in `params` as one run, the
 * template's entries first and the item's own after them. Params walks that run, and GetParam,
 * GetMagicParam and GetDescription work from its result, so they agree on where an entry starts.
 */
#include "client/objects/client_item.h"

#include <cstdio>
#include <memory>

#include "platform/bytes.h"
#include "resources/static_data.h"
#include "resources/table_line.h"
#include "resources/text_table.h"
#include "world/item.h"
#include "world/spellbook.h"

// On a short read this gives 0 and leaves `pos` alone; `failed` stays set, so later reads give 0
// too.
uint16_t ItemRecordCursor::U16() {
    if (!Take(2)) return 0;
    const uint16_t v = platform::LoadLE16(data + pos);
    pos += 2;
    return v;
}

uint32_t ItemRecordCursor::U32() {
    if (!Take(4)) return 0;
    const uint32_t v = platform::LoadLE32(data + pos);
    pos += 4;
    return v;
}

CClientItem::CClientItem(ItemRecordCursor& cursor, bool hasContainerByte) { ReadFromMessage(cursor, hasContainerByte); }

// The fields are reset first, so an object that is read into again keeps nothing of its old item.
// After a short record some fields hold the cursor's zeros, so `cursor.failed` decides whether the
// item means anything.
void CClientItem::ReadFromMessage(ItemRecordCursor& cursor, bool hasContainerByte) {
    shelf = 0;
    containerKind = 0;
    homeIndex = listIndex = -1;
    id = 0;
    params.clear();
    paramCount = paramBytes = 0;
    count = 1;

    code = cursor.U16();
    flags = cursor.U8();
    const uint8_t* tpl = code < kFirstCodeWithoutTemplate ? GetItemTemplate(code) : nullptr;
    const bool lacksTemplate = code < kFirstCodeWithoutTemplate && !tpl;
    std::vector<uint8_t> tplParams;
    uint8_t tplFlags = 0;
    if (tpl) {
        tplFlags = tpl[4];
        paramCount = tpl[5];
        paramBytes = tpl[6];
        tplParams.assign(tpl + kItemTemplateHeadSize, tpl + kItemTemplateHeadSize + paramBytes);
    }

    // A code that should have a template but has none: only the code and the
    // flags are kept, and the rest of the record is passed over so that the
    // next record is read from its own start.
    if (lacksTemplate) {
        // The skips mirror the three forms below: a packed count has no further bytes, the magic
        // form has a price and pairs, the plain form a 16-bit count. Flags 0x23 mean 4 + 2 * 3 =
        // 10 bytes.
        if (flags & 0x80) {
        } else if (flags & 0x20) {
            cursor.Skip(4 + 2 * size_t(flags & 0x0F));
        } else {
            cursor.Skip(2);
        }
        if (hasContainerByte) cursor.Skip(1);
        return;
    }

    if (flags & 0x80) {
        count = flags & 0x3F;
        params = tplParams;
        // Bit 0x20 belongs to the count in this form and must go, or CanStackWith would take a
        // stack of 32 or more for a magic item. Flags 0xA5 give count 37 and leave 0.
        flags &= 0x40;
    } else if (flags & 0x20) {
        const int n = flags & 0x0F;
        const uint32_t price = cursor.U32();
        params = tplParams;
        // The marker pair parts the template's entries from the item's own; it is the extra 1 and
        // 2 in the totals below.
        params.push_back(kParamOwnEffects);
        params.push_back(0);
        for (int i = 0; i < n; ++i) {
            params.push_back(cursor.U8());
            params.push_back(cursor.U8());
        }
        paramCount = static_cast<uint8_t>(paramCount + n + 1);
        paramBytes = static_cast<uint8_t>(paramBytes + 2 * n + 2);
        // The price entry leads every template's list.
        if (params.size() >= 5 && params[0] == kParamPrice) platform::StoreLE32(params.data() + 1, price);
        count = 1;
        flags &= 0x60;
    } else {
        count = cursor.U16();
        params = tplParams;
    }
    // Added after the masking above, so the template's own bits survive it.
    flags |= tplFlags;
    if (hasContainerByte) {
        const uint8_t b = cursor.U8();
        // 0 becomes 2, and 1 to 4 become 5 to 8, the range CanStackWith treats as shelves.
        containerKind = b ? b + 4 : 2;
    }
}

// A price takes five bytes, another entry two. A tail too short for its entry ends the walk, and
// the entries before it are still returned.
std::vector<CClientItem::Param> CClientItem::Params() const {
    std::vector<Param> out;
    size_t i = 0;
    while (i < params.size()) {
        const uint8_t c = params[i];
        if (c == kParamPrice) {
            if (params.size() - i < 5) break;
            out.push_back({c, platform::LoadLE32Signed(params.data() + i + 1)});
            i += 5;
        } else {
            if (params.size() - i < 2) break;
            out.push_back({c, params[i + 1]});
            i += 2;
        }
    }
    return out;
}

// The last entry with the code wins, so an item's own effect overrides the template's. A missing
// code and a stored zero both give 0.
int CClientItem::GetParam(uint8_t c) const {
    int value = 0;
    for (const Param& p : Params())
        if (p.code == c) value = p.value;
    return value;
}

// Unlike GetParam, the first match wins. The codes that count are 2 to 11, 27 to 31 and 33 to 37.
int CClientItem::GetMagicParam() const {
    for (const Param& p : Params())
        if (p.code >= 2 && p.code <= 37 && !(p.code >= 12 && p.code <= 26) && p.code != 32) return p.code;
    return 0;
}

bool CClientItem::IsKnown() const { return GetItemName(code) != nullptr; }

std::string CClientItem::GetPictureName() const {
    char buf[32];
    // Class 14 joins sub-kind and kind into one three-digit number: code 0x0E23 gives 1 * 32 + 3 =
    // 35 and the name "0014035".
    if (GetClass() == 14)
        std::snprintf(buf, sizeof buf, "%02d%02d%03d", GetGroup(), GetClass(), GetSubKind() * 32 + GetKind());
    else
        std::snprintf(buf, sizeof buf, "%02d%02d%1d%02d", GetGroup(), GetClass(), GetSubKind(), GetKind());
    return buf;
}

int CClientItem::IsTwoHanded() const {
    // Kinds count from 1 and the text's lines from 0, so kind 0 has no line to look up.
    if (GetKind() < 1) return 0;
    const std::string line = g_heroPictureText.GetLine(GetKind() - 1);
    for (const char* name : {"bowman", "archer", "xbowman", "axeman2h", "swordsman2h", "mage_st"})
        if (line == name) return 1;
    return 0;
}

// Returns 0 with `count` unchanged when nothing would be left: taking 5 from 5 leaves the field at
// 5, and the caller has to deal with the whole stack.
int CClientItem::RemoveCount(int n) {
    if (count - n > 0) {
        count -= n;
        return 1;
    }
    return 0;
}

bool CClientItem::CanStackWith(const CClientItem& other) const {
    if (&other == this) return true;
    if (code != other.code) return false;
    // The four shelves count as one place, so a good may join its like from another shelf.
    const bool bothShelves = containerKind >= 5 && containerKind <= 8 && other.containerKind >= 5 && other.containerKind <= 8;
    if (containerKind != other.containerKind && !bothShelves) return false;
    if ((flags & 0x20) || (other.flags & 0x20)) return false;
    return true;
}

namespace {

std::string Format(const char* fmt, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

const char* MainLine(int n) { return g_mainText.GetLine(n); }
const char* StatsLine(int n) { return g_statsText.GetLine(n); }
const char* SpellName(int j) { return j >= 1 ? g_spellText.GetLine(j - 1) : ""; }

// Value 4 of an armour's or shield's row, value 11 of a weapon's (1 for -1).
int AuxValueOfCode(uint16_t code) {
    std::unique_ptr<Item> item(CreateItemFromCode(code));
    if (!item || !item->row) return 0;
    const int itemClass = (code >> 8) & 0xF;
    if (itemClass == 1) {
        const int v = item->row->Column(11);
        return static_cast<uint8_t>(v == -1 ? 1 : v);
    }
    return static_cast<uint8_t>(item->row->Column(4));
}

// `power` is set before the fields are read, since the damage, level and duration shown are those
// after SetPower.
std::string SpellBlock(int spellId, int power, int itemClass, uint16_t code) {
    Spell spell = IsValidSpellId(spellId) ? Spell(spellId) : Spell();
    spell.SetPower(power);
    int duration = static_cast<uint16_t>(spell.duration);
    // Durations are shown divided by 16: a value of 80 reads 5.0, but for this spell it is halved
    // to 40 and reads as a range up to 2.5.
    if (spellId == 18) duration >>= 1;
    std::string out;
    if (spell.damageRange != 0)
        out += Format("#%s: %d-%d", MainLine(118), int(spell.damageMin), int(spell.damageMin) + int(spell.damageRange));
    if (itemClass == 14) {
        if (spell.level != 0) out += Format("#%s: %d", MainLine(123), int(spell.level));
    } else {
        out += Format("#%s: %d", MainLine(123), AuxValueOfCode(code));
    }
    if (duration != 0)
        out += Format(spellId == 18 ? "#%s: 0.0 -%5.1f" : "#%s: %5.1f", MainLine(124), duration / 16.0);
    // One bonus line at most is shown; a later non-zero one replaces an earlier.
    std::string last;
    if (int v = spell.GetHasteBonus(power)) last = Format("#%s: %d", MainLine(182), v);
    if (int v = spell.GetBlessBonus(power)) last = Format("#%s: +%d%%", MainLine(185), v);
    if (int v = spell.GetCursePenalty(power)) last = Format("#%s: +%d%%", MainLine(187), v);
    if (int v = spell.GetProtectionBonus(power)) last = Format("#%s: +%d", MainLine(183), v);
    if (int v = spell.GetPrismaticRayCount(power)) last = Format("#%s: %d", MainLine(186), v);
    if (int v = spell.GetLightChange(power)) last = Format("#%s: %d", MainLine(184), v);
    return out + last;
}

}  // namespace

std::string CClientItem::GetDescription() const {
    const char* name = GetItemName(code);
    if (!name) return {};
    std::string text = name;
    const std::vector<Param> list = Params();
    // Carried from the cast entry to the power entry after it, which holds no spell of its own.
    int spell = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const int c = list[i].code;
        const int v = list[i].value;
        if (c == kParamPrice) continue;
        if (c == 13 || (c >= 44 && c <= 48)) {
            if (*StatsLine(c)) text += Format("#%s %d", StatsLine(c), v);
            // The second entry is the spread over the first: 4 followed by 6 reads 4-10. It is
            // consumed here, so the loop doesn't print it again.
            const int next = i + 1 < list.size() ? list[i + 1].value : 0;
            text += Format("-%d", v + next);
            ++i;
        } else if (c == 38) {
            if (*StatsLine(38)) text += Format("#%s %d", StatsLine(38), v);
        } else if (c == kParamCastSpell) {
            if (GetClass() == 14)
                text += Format(" %s %s%s", MainLine(90), SpellName(v), MainLine(91));
            else
                text += Format("#%s %s%s", MainLine(92), SpellName(v), MainLine(93));
            spell = v;
        } else if (c == kParamTeachSpell) {
            text += Format(" %s %s%s", MainLine(90), SpellName(v), MainLine(91));
        } else if (c == kParamSpellPower) {
            text += SpellBlock(spell, v, GetClass(), code);
        } else if (c == kParamOwnEffects) {
            if (GetClass() != 14) text += std::string("#") + MainLine(189);
        } else {
            if (*StatsLine(c)) text += Format("#%s %+d", StatsLine(c), v);
            if (c == 8 || c == 11) text += "%";
        }
    }
    return text;
}
