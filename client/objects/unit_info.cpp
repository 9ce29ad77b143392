/*
 * Fills the unit information panel and answers the pointer with hints for it. KnowledgeLevel
 * decides how much the player may see; CollectInfoText turns that into placed, coloured rows
 * without drawing, and GetInfoText draws them. GetHintText repeats the panel's geometry and level
 * limits as number ranges relative to the panel, so a row moved or regated in one must be changed
 * in the other too.
 */
#include "client/objects/unit_info.h"

#include <bit>
#include <cstdio>

#include "client/objects/client_item.h"
#include "client/objects/text_ramps.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/pixel_format.h"
#include "media/text_colors.h"
#include "resources/text_table.h"
#include "world/spellbook.h"
#include "worldmap/cplayer.h"

namespace {

// The second number is always passed; a format with one placeholder ignores it.
std::string Num(const char* fmt, int a, int b = 0) {
    char buf[48];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

const char* Main(int n) { return g_mainText.GetLine(n); }

}  // namespace

const uint16_t* InfoRamp(InfoColour colour) {
    switch (colour) {
    case InfoColour::kGold: return g_GoldTextColors;
    case InfoColour::kGreen: return g_GreenTextColors;
    case InfoColour::kAmber:
    default: return AmberTextRamp();
    }
}

int CUnit::KnowledgeLevel() const {
    // The range check comes before the table lookup, and a missing view counts as knowing nothing.
    // The low bit of the stored value is dropped, so 9 gives level 4.
    int level = unitType >= 1 && unitType <= 2559 && view ? view->creatureKnowledge[unitType] >> 1 : 0;
    // Units of owner 0, and those whose owner shares vision, are known in full whatever the table
    // says.
    if (OwnerId() == 0 || OwnerSharesVision()) level = 7;
    if (view && view->wholeMapSight) level = 7;
    return level;
}

// Rows are opened up by level: hit points and mana from 1, vision from 2, damage from 3, the four
// main values from 5, resistances from 6, and skills, experience and spells at 7.
std::vector<InfoTextRow> CollectInfoText(const CUnit& u, const ClipRect& rect) {
    using C = InfoColour;
    std::vector<InfoTextRow> rows;
    const int L = rect.left, T = rect.top, R = rect.right;
    auto add = [&](int x, int y, int align, C c, std::string t) { rows.push_back({x, y, align, c, std::move(t)}); };
    const int L7 = u.KnowledgeLevel();
    const uint32_t pf = u.pictureFlags;
    const bool heroOrMerc = (pf & 0x11) != 0;

    std::string title;
    if (!u.name.empty()) {
        title = u.name;
    } else if (heroOrMerc) {
        const CPlayer* own = u.view ? u.view->ownPlayer : nullptr;
        const bool hostile = own && (own->RelationTo(u.OwnerId()) & 0x1);
        if (!hostile)
            title = Main(84);
        else if (u.picture < 64)
            title = Main(83);
    }
    add(R - 88, T + 18, 2, C::kGold, title);
    // A named unit shows its clan here, which may be blank; the others show the name that belongs
    // to their picture.
    add(R - 88, T + 28, 2, C::kGold, !u.name.empty() ? u.clanName : std::string(g_unitNameText.GetLine(u.picture)));
    if (L7 > 4) {
        const int order[4] = {0, 3, 1, 2};
        for (int i = 0; i < 4; ++i) {
            add(L + 6, T + 44 + 10 * i, 0, C::kGold, Main(15 + i));
            add(L + 80, T + 44 + 10 * i, 1, C::kGreen, Num("%d", u.stats[size_t(order[i])]));
        }
    }
    if (L7 > 0) {
        add(L + 115, T + 44, 2, C::kGold, Main(19));
        add(L + 115, T + 54, 2, C::kGreen, Num("%d/%d", u.hitPoints, u.maxHitPoints));
        add(L + 115, T + 64, 2, C::kGold, Main(20));
        add(L + 115, T + 74, 2, C::kGreen, Num("%d/%d", u.mana, u.maxMana));
    }
    if (L7 > 2) {
        if (pf & 0x2) {
            const CClientItem* weapon = u.equipment[0];
            if (weapon && weapon->paramCount != 0) {
                const int id = weapon->GetParam(CClientItem::kParamCastSpell);
                Spell spell = IsValidSpellId(id) ? Spell(id) : Spell();
                // Power has to be set before the damage is read below, as a caster's damage is
                // that of the spell in the weapon. A spell without damage leaves the rows out.
                spell.SetPower(weapon->GetParam(CClientItem::kParamSpellPower));
                const int lo = spell.damageMin, hi = spell.damageMin + spell.damageRange;
                if (hi != 0) {
                    add(L + 6, T + 88, 0, C::kGold, Main(23));
                    add(L + 70, T + 88, 1, C::kGreen, Num("%d-%d", lo, hi));
                }
            }
        } else {
            int lo = u.damageMin, range = u.damageRange;
            // For units other than heroes and hirelings, the top bit says that both numbers count
            // in fifteens: 0x82 with a range of 3 reads as 30-75.
            if ((u.damageMin & 0x80) && !heroOrMerc) {
                lo = (u.damageMin & 0x7F) * 15;
                range = u.damageRange * 15;
            }
            add(L + 6, T + 88, 0, C::kGold, Main(23));
            add(L + 6, T + 98, 0, C::kGold, Main(25));
            add(L + 70, T + 88, 1, C::kGreen, Num("%d-%d", lo, lo + range));
            add(L + 70, T + 98, 1, C::kGreen, Num("%d", u.armour));
        }
    }
    if (L7 > 3) {
        add(L + 74, T + 88, 0, C::kGold, Main(24));
        add(L + 74, T + 98, 0, C::kGold, Main(26));
        add(L + 140, T + 88, 1, C::kGreen, Num("%d", u.statA));
        add(L + 140, T + 98, 1, C::kGreen, Num("%d", u.statB));
    }
    if (L7 > 1) {
        const int v = u.visionRange;
        add(L + 40, T + 200, 0, C::kGold, Main(21));
        add(L + 40, T + 210, 0, C::kGold, Main(22));
        // Vision has eight fraction bits; one decimal is shown, cut off rather than rounded. 1408
        // gives 5 and (128 * 10) >> 8 = 5, so "5.5".
        add(L + 106, T + 200, 1, C::kGreen, Num("%d.%d", v >> 8, ((v & 0xFF) * 10) >> 8));
        add(L + 106, T + 210, 1, C::kGreen, Num("%d", u.statValue));
    }
    if (L7 > 6) {
        const bool caster = u.picture == 23 || u.picture == 24 || (pf & 0x3) == 0x3;
        add(L + 6, T + 112, 0, C::kAmber, Main(heroOrMerc ? 27 : 28));
        for (int i = 0; i < 5; ++i) {
            add(L + 6, T + 122 + 10 * i, 0, C::kGold, Main((caster ? 36 : 30) + i));
            add(L + 70, T + 122 + 10 * i, 1, C::kGreen, Num("%d", u.skills[size_t(i)]));
        }
    }
    if (L7 > 5) {
        add(L + 74, T + 112, 0, C::kAmber, Main(28));
        for (int i = 0; i < 5; ++i) {
            add(L + 74, T + 122 + 10 * i, 0, C::kGold, Main(41 + i));
            add(L + 140, T + 122 + 10 * i, 1, C::kGreen, Num("%d", u.resistances[size_t(i)]));
        }
    }
    if (L7 == 7) {
        if (pf & 0x1) {
            add(L + 16, T + 174, 0, C::kGold, Main(35));
            // Held in tenths: 725 shows as 72.5.
            add(L + 127, T + 174, 1, C::kGreen, Num("%d.%d", u.statValue2 / 10, u.statValue2 % 10));
            add(L + 16, T + 186, 0, C::kGold, Main(46));
            add(L + 127, T + 186, 1, C::kGreen, Num("%d", u.experienceSum));
        } else if (u.spellBits != 0) {
            add(L + 74, T + 174, 2, C::kGold, Main(190));
        }
        if (!(pf & 0x11) && u.extraFlag != 0) add(L + 74, T + 186, 2, C::kGold, Main(191));
    }
    return rows;
}

void CUnit::GetInfoText(const ClipRect& rect) {
    if (!g_font2) return;
    for (const InfoTextRow& r : CollectInfoText(*this, rect)) {
        const int flags = r.align == 1 ? 1 : r.align == 2 ? 2 : 0;
        g_font2->DrawShadowed(r.x, r.y, r.text.c_str(), flags, InfoRamp(r.colour), 1);
    }
}

// The first matching area wins. Each division turns the height into a row, so y = 67 in the first
// block gives 155 + 2. The spell list is returned out of hintBuffer, so that pointer lasts only
// until the list is next composed.
const char* CUnit::GetHintText(int x, int y) {
    if (x > 158) return nullptr;
    const int L7 = KnowledgeLevel();
    const bool heroOrMerc = (pictureFlags & 0x11) != 0;
    const bool ownHero = IsHero() && view && owner == view->ownPlayer;
    if (x < 80 && y >= 44 && y <= 83 && L7 > 4) return Main(155 + (y - 44) / 10);
    if (x >= 80 && y >= 44 && y <= 83 && L7 > 0) return Main(159 + (y - 44) / 20);
    if (x < 74 && y >= 88 && y <= 107 && L7 > 2) return Main(161 + (y - 88) / 10);
    if (x >= 75 && y >= 88 && y <= 107 && L7 > 3) return Main(163 + (y - 88) / 10);
    if (x >= 41 && x <= 119 && y >= 200 && y <= 219 && L7 > 1) return Main(165 + (y - 190) / 10);
    if (x < 80 && y >= 122 && y <= 171 && L7 == 7)
        return Main((picture == 23 || picture == 24 ? 176 : 171) + (y - 122) / 10);
    if (x < 74 && y >= 112 && y <= 121 && L7 > 5) return Main(heroOrMerc ? 168 : 188);
    if (x >= 74 && y >= 112 && y <= 121 && L7 > 5) return Main(169);
    if (x >= 74 && y >= 122 && y <= 171 && L7 > 5) return Main(176 + (y - 122) / 10);
    const bool band = x >= 16 && x <= 143;
    if (band && y >= 174 && y <= 183 && ownHero) return Main(165);
    if (band && y >= 186 && y <= 195 && ownHero) return Main(170);
    if (band && y >= 174 && y <= 183 && !IsHero() && spellBits != 0) {
        const int count = std::popcount(spellBits);
        // Spreads the spells over at most seven groups: 7 spells go one to a group, 8 to 14 go
        // two, 15 go three. The count is at least 1 here because spellBits is not zero.
        const int per = (count - 1) / 7 + 1;
        hintBuffer = std::string(Main(192)) + "#";
        int since = 0, written = 0;
        for (int j = 0; j < 32; ++j) {
            if (!((spellBits >> j) & 1)) continue;
            // Bit j names text line j - 1. Bit 0 has no line and adds no name, but it is still
            // counted so that the end is found.
            hintBuffer += j >= 1 ? g_spellText.GetLine(j - 1) : "";
            ++written;
            ++since;
            // Leaving before the separator keeps a comma from trailing the last spell.
            if (written == count) break;
            if (since == per) {
                hintBuffer += ",#";
                since = 0;
            } else {
                hintBuffer += ", ";
            }
        }
        return hintBuffer.c_str();
    }
    return nullptr;
}
