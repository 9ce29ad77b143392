// The unit change report: a whole unit on first sight, later the fields that
// changed by a mask; hit points decide the death stage and its animation.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/unit_registry.h"
#include "net/commands.h"
#include "net/messages.h"
#include "resources/static_data.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "world/unit.h"
#include "worldmap/cplayer.h"

using namespace reports_client;

namespace {

// The spell-bar entry of each spell id (the selection's own table, until it
// lands with the spell bar).
constexpr uint8_t kEntrySpells[24] = {1, 2, 3, 4, 24, 20, 21, 26, 13, 12, 11, 10, 5, 6, 7, 8, 25, 22, 23, 27, 19, 18, 17, 16};
constexpr std::array<uint32_t, 32> SpellEntryMasks() {
    std::array<uint32_t, 32> masks{};
    for (int e = 0; e < 24; ++e) masks[kEntrySpells[e]] = 1u << e;
    return masks;
}
constexpr std::array<uint32_t, 32> kSpellEntryMask = SpellEntryMasks();

// The first run of a report: parsed before the unit is looked up, kept
// between reports for the fields a report does not carry.
struct FirstRun {
    int16_t hitPoints = 0, mana = 0;
    std::array<uint8_t, 5> skills{};
    int16_t maxHitPoints = 0, maxMana = 0;
    uint8_t direction = 0, tileX = 0, tileY = 0;
    uint8_t picture = 0, variant = 0;
    uint8_t owner = 0;
    uint16_t type = 0;
};
FirstRun g_scratch;

// The field bytes of one report; reading past them fails the report.
struct FieldReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool ok = true;
    bool Need(size_t n) {
        if (!ok || size - pos < n) ok = false;
        return ok;
    }
    uint8_t U8() { return Need(1) ? data[pos++] : 0; }
    uint16_t U16() {
        if (!Need(2)) return 0;
        const uint16_t v = static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
        pos += 2;
        return v;
    }
    int16_t S16() { return static_cast<int16_t>(U16()); }
    int32_t S32() {
        const uint32_t lo = U16(), hi = U16();
        return static_cast<int32_t>(lo | hi << 16);
    }
    const uint8_t* Bytes(size_t n) {
        if (!Need(n)) return nullptr;
        const uint8_t* p = data + pos;
        pos += n;
        return p;
    }
};

// The checked first run kept for the next report, once the report is
// through: field by field, only what it carried, and late, since reading
// `s` back just after its small writes would stall until they reach memory.
void Keep(const FirstRun& s, uint32_t mask, bool fromTemplate) {
    if (fromTemplate) {
        g_scratch = s;
        return;
    }
    FirstRun& k = g_scratch;
    if (mask & 0x1) k.hitPoints = s.hitPoints;
    if (mask & 0x2) k.mana = s.mana;
    if (mask & 0x4) k.skills = s.skills;
    if (mask & 0x8) {
        k.maxHitPoints = s.maxHitPoints;
        k.maxMana = s.maxMana;
    }
    if (mask & 0x10) {
        k.direction = s.direction;
        k.tileX = s.tileX;
        k.tileY = s.tileY;
    }
    if (mask & 0x20) {
        k.picture = s.picture;
        k.variant = s.variant;
    }
    k.owner = s.owner;
    if (mask & 0x80) k.type = s.type;
}

int DeathStage(int hp) {
    if (hp < -600) return 5;
    if (hp < -40) return 4;
    if (hp < -20) return 3;
    if (hp < -10) return 2;
    if (hp <= 0) return 1;
    return 0;
}

uint32_t MaskOf(const MsgUnitChange& r) {
    const int bytes = r.command == GM_ReportUnitChange8 ? 1 : r.command == GM_ReportUnitChange16 ? 2
                      : r.command == GM_ReportUnitChange24 ? 3 : 4;
    return bytes == 4 ? r.mask : r.mask & ((1u << (8 * bytes)) - 1);
}

}  // namespace

void CGameView::HandleUnitChangeReport(NetMessage& m) {
    auto& r = static_cast<MsgUnitChange&>(m);
    const uint8_t command = r.command;
    const uint32_t mask = MaskOf(r);
    const uint16_t id = r.unitId;
    char line[96];
    if (id == 0) {
        std::snprintf(line, sizeof line, "Invalid index id=%d", id);
        return Trace(*this, line, 30000);
    }
    FieldReader in{r.values, std::min<size_t>(r.dataLength, MsgUnitChange::kCapacity)};
    FirstRun s = g_scratch;
    if (mask & 0x1) s.hitPoints = in.S16();
    if (mask & 0x2) s.mana = in.S16();
    if (mask & 0x4)
        for (uint8_t& v : s.skills) v = in.U8();
    if (mask & 0x8) {
        s.maxHitPoints = in.S16();
        s.maxMana = in.S16();
    }
    if (mask & 0x10) {
        s.direction = in.U8();
        s.tileX = in.U8();
        s.tileY = in.U8();
    }
    if (mask & 0x20) {
        s.picture = in.U8();
        s.variant = in.U8();
    }
    s.owner = (mask & 0x40) ? in.U8() : 0;
    if (mask & 0x80) s.type = in.U16();
    if (!in.ok) return Refuse(*this, command, "mask", static_cast<long>(mask));
    if (s.owner >= players.size() || !players[s.owner]) {
        std::snprintf(line, sizeof line, "Invalid owner. Unit(ext) id=%d", id);
        return Trace(*this, line, 30000);
    }
    if (mask & 0x10) {
        if (s.direction > 15) return Refuse(*this, command, "direction", s.direction);
        // Positions are only trusted inside the playable area.
        if (mapWidth > 0 && (s.tileX < 7 || s.tileY < 7 || s.tileX > mapWidth - 8 || s.tileY > mapHeight - 8))
            return Refuse(*this, command, "tile", s.tileX | s.tileY << 8);
    }

    CUnit* unit = nullptr;
    if (const ObjectMap::Found found = objects.Lookup(id); found.object) {
        if (!IsUnitClass(found.cls)) return Refuse(*this, command, "class", id);
        unit = static_cast<CUnit*>(found.object);
    } else if (!(mask & 0xA0) && id < 0x6000) {
        return;  // a change for a unit not met yet
    }
    const bool groundForCertain = (mask & 0x20) && s.picture >= 32 && s.picture <= 63;

    // A type without a picture: the unit's statistics come from its Units row.
    std::unique_ptr<Unit> tmpl;
    if (!unit && (mask & 0x80) && !(mask & 0x20)) {
        tmpl = std::make_unique<Unit>();
        const int row = g_staticData.FindUnitTypeByKey(s.type);
        if (const TableLine* line2 = g_staticData.GetRow(CStaticData::Units, row)) tmpl->ReadStats(line2->values);
        tmpl->type = s.type;
        if (Role() == 2 && g_gameServer) {
            const int level = g_gameServer->difficulty;
            if (level == 1) {
                tmpl->maxHitPoints = static_cast<int16_t>(tmpl->maxHitPoints * 0.66);
                tmpl->hitPoints = tmpl->maxHitPoints;
            } else if (level != 2) {
                tmpl->defence.absorption = static_cast<int16_t>(tmpl->defence.absorption + 50);
                tmpl->defence.defence = static_cast<int16_t>(tmpl->defence.defence + 50);
                tmpl->maxHitPoints = static_cast<int16_t>(tmpl->maxHitPoints * 1.5);
                tmpl->hitPoints = tmpl->maxHitPoints;
            }
        }
        if (!(mask & 0x8)) {
            s.hitPoints = tmpl->hitPoints;
            s.maxHitPoints = tmpl->maxHitPoints;
        }
    }
    const int newPicture = tmpl ? tmpl->subtype : s.picture;
    if (!unit && !groundForCertain && !GetUnitKind(newPicture))
        return Refuse(*this, command, "picture", newPicture);

    const bool existed = unit != nullptr;
    if (!unit) {
        const CUnitKind* kind = groundForCertain ? nullptr : GetUnitKind(newPicture);
        unit = kind && kind->Z ? new CAirUnit : new CUnit;
        unit->view = this;
        unit->picture = newPicture;
        if (tmpl) {
            unit->SetFromServerUnit(*tmpl);
        } else {
            unit->SetPictureFlags(s.variant);
            unit->SetSpriteSet();
        }
        unit->id = id;
        objects[id] = unit;
    }

    if (mask & 0x40) unit->owner = players[s.owner];
    if (mask & 0x1) unit->hitPoints = s.hitPoints;
    if (mask & 0x2) unit->mana = s.mana;
    if (mask & 0x4) unit->skills = s.skills;
    if (mask & 0x8) {
        unit->maxHitPoints = s.maxHitPoints;
        unit->maxMana = s.maxMana;
    }
    const int oldStage = unit->deathStage;
    if (mask & 0x10) {
        unit->direction = s.direction;
        unit->x = unit->drawX = s.tileX * 256 + 128;
        unit->y = unit->drawY = s.tileY * 256 + 128;
        unit->elevation = 0;
    }
    if (mask & 0x80) unit->unitType = s.type;

    // The second run goes straight into the unit; the mask was checked
    // against the bytes received, so a short report stops here unchanged
    // only in what it did not carry.
    if (mask & 0x10000) unit->armour = in.S16();
    if (mask & 0x20000) {
        unit->damageMin = in.U8();
        unit->damageRange = in.U8();
    }
    if (mask & 0x4000) unit->statB = in.S16();
    if (mask & 0x8000) unit->statA = in.U8();
    if (mask & 0x40000) unit->visionRange = in.S16();
    if (mask & 0x2000) unit->statValue2 = in.S16();
    if (mask & 0x1000000)
        for (uint8_t& v : unit->resistances) v = in.U8();
    if (mask & 0x2000000) {
        const int32_t a = in.S32(), b = in.S32(), c = in.S32(), d = in.S32();
        g_reportShell.heroStats[0] = a;
        g_reportShell.heroStats[1] = b;
        g_reportShell.heroStats[3] = c;
        g_reportShell.heroStats[2] = d;
    }
    if (mask & 0x80000) unit->statValue = in.U8();
    if (mask & 0x100000) {
        unit->spellBits = static_cast<uint32_t>(in.S32());
        unit->autoCastSpell = in.U8();
    }
    for (int k = 0; k < 5; ++k)
        if (mask & (0x100u << k)) unit->experience[size_t(k)] = in.S32();
    if (mask & 0x20000000) {
        unit->stats[0] = in.U8();
        unit->stats[3] = in.U8();
        unit->stats[1] = in.U8();
        unit->stats[2] = in.U8();
        in.Bytes(4);
    }
    // Five reported values may overflow together: the sum stops at the ends.
    int64_t sum = 0;
    for (int32_t e : unit->experience) sum += e;
    unit->experienceSum = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    if ((mask & 0x10) && id >= 0x6000) unit->pictureFlags &= ~kPicHidden;
    if (mask & 0x80000000) {
        if (const uint8_t* field = in.Bytes(24)) {
            const char* text = reinterpret_cast<const char*>(field);
            const size_t len = strnlen(text, 24);
            const std::string all(text, len);
            const size_t bar = all.find('|');
            if (bar != std::string::npos) {
                unit->name = all.substr(0, std::min<size_t>(bar, 11));
                unit->clanName = all.substr(bar + 1, 11);
            } else {
                unit->name = all.substr(0, 11);
                unit->clanName.clear();
            }
        }
    }

    const bool network = Role() != 2;
    if (!network ? unit->unitType == 21 : (unit->owner == ownPlayer && (unit->pictureFlags & kPicHero))) {
        ownHero = unit;
        unit->pictureFlags |= kPicOwnHero;
    }
    if (unit->unitType != 0 && unit->name.empty() && g_npcNamesText.IsLoaded() &&
        unit->unitType - 1 < g_npcNamesText.GetLineCount())
        unit->name = g_npcNamesText.GetLine(unit->unitType - 1);
    if (mask & 0x800000) unit->timedEffects.clear();
    uint32_t screen = ScreenFlags();
    if (existed && (screen & 0x200)) {
        if (mask & 0x20) unit->colourVariant = s.variant;
        if (ownHero) ownHero->pictureFlags |= kPicPortraitStale;
    }
    if (mask & 0x100000) {
        unit->spellEntries = 0;
        if (unit->owner == ownPlayer && unit->owner)
            for (int b = 0; b < 32; ++b)
                if (unit->spellBits & (1u << b)) unit->spellEntries |= kSpellEntryMask[size_t(b)];
    }

    const int stage = DeathStage(unit->hitPoints);
    unit->deathStage = static_cast<uint8_t>(stage);
    if (unit->unitType >= 1 && unit->unitType <= 20 && stage > 1 && g_reportHooks.setScenarioVar)
        g_reportHooks.setScenarioVar(531 + unit->unitType, 0);
    const bool isOwnHero = unit == ownHero;
    if (network && isOwnHero) {
        if (mask & 0x22100000) {
            if (g_reportHooks.reportStats) g_reportHooks.reportStats();
        } else if (mask & 0x1F00) {
            if (g_reportHooks.reportStatsThrottled) g_reportHooks.reportStatsThrottled();
        }
    }

    if (stage == 0 && oldStage != 0) {
        unit->command = kCmdIdle;
        if (unit->pictureFlags & kPicHero) unit->SetSpriteSet();
    } else if (stage == 1 && oldStage <= 1) {
        const bool falling = oldStage == 0;
        const CUnitKind* kind = unit->Kind();
        const CUnitKind* dying = kind ? GetUnitKind(kind->Dying) : nullptr;
        const int dyingPhases = dying && dying->DyingPhases > 0 ? dying->DyingPhases : 0;
        unit->segmentsLeft = falling ? 2 * dyingPhases : 4;
        unit->command = kCmdDie;
        unit->targetDirection = static_cast<int8_t>(unit->direction);
        unit->phase = falling ? 0 : std::max(0, 2 * dyingPhases - 4);
        unit->remainingX = unit->x;
        unit->remainingY = unit->y;
        unit->PlayReaction(falling ? 3 : 2, ReportTime());
        unit->SetSpriteSet();
    } else if (stage >= 2 && stage <= 4) {
        if (network && isOwnHero && stage == 4 && oldStage < 4) {
            Notice(*this, PatchLine(68), 0, 10000);
            Notice(*this, PatchLine(69), 0, 10000);
        }
        if (oldStage < 2 && ownPlayer && unit->owner && ownPlayer->IsHostileTo(unit->owner->id)) ++g_reportShell.kills;
        unit->groups = 0;
        if (unit->selected) {
            unit->SetSelected(0);
            UpdateSelection();
        }
    } else if (stage == 5) {
        unit->groups = 0;
        if (unit->selected) {
            unit->SetSelected(0);
            UpdateSelection();
        }
        if (id < 0x6000) DeleteObject(id);
        return Keep(s, mask, tmpl != nullptr);
    }

    // Hooks and the selection may change the screen since it was read.
    if (stage >= 2 || (network && isOwnHero)) screen = ScreenFlags();
    if ((screen & 1) && levelMap) unit->UpdateScreenPos();
    RefreshInfoPanels(*this, unit);
    if (unit->selected && unit->IsCaster()) UpdateSelection();
    unit->dirty = 1;
    Keep(s, mask, tmpl != nullptr);
}
