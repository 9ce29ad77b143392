// The unit change report: a whole unit on first sight, later the fields that
// changed by a mask; hit points decide the death stage and its animation.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "client/objects/unit.h"
#include "client/orders/spell_entries.h"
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

// The bytes of the first run's fields, by the low byte of the mask: hit
// points, mana, skills, maxima, place, picture, owner, type.
constexpr std::array<uint8_t, 256> FirstRunLengths() {
    constexpr uint8_t field[8] = {2, 2, 5, 4, 3, 2, 1, 2};
    std::array<uint8_t, 256> lengths{};
    for (int m = 0; m < 256; ++m)
        for (int b = 0; b < 8; ++b)
            if (m & (1 << b)) lengths[size_t(m)] = static_cast<uint8_t>(lengths[size_t(m)] + field[b]);
    return lengths;
}
constexpr std::array<uint8_t, 256> kFirstRunLength = FirstRunLengths();

// The picture of the last applied report that carried one: a map unit met
// without picture or type is made from it.
struct LastPicture {
    uint8_t picture = 0, variant = 0;
};
LastPicture g_lastPicture;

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

// Where a first-run field starts: after the fields of the lower bits.
inline const uint8_t* FieldAt(const uint8_t* values, uint32_t mask, uint32_t bit) {
    return values + kFirstRunLength[mask & (bit - 1)];
}
inline uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The first-run fields a new unit is made from, read after the run's
// length was checked against the bytes.
struct NewUnitFields {
    uint8_t picture, variant;
    uint16_t type;
    NewUnitFields(const uint8_t* values, uint32_t mask)
        : picture(g_lastPicture.picture), variant(g_lastPicture.variant), type(0) {
        if (mask & 0x20) {
            picture = FieldAt(values, mask, 0x20)[0];
            variant = FieldAt(values, mask, 0x20)[1];
        }
        if (mask & 0x80) type = U16At(FieldAt(values, mask, 0x80));
    }
};

// The second run goes straight into the unit; a field past the bytes
// received reads as zero (the first run was checked whole).
void ApplySecondRun(const CGameView& view, CUnit& unit, FieldReader in, uint32_t mask) {
    if (mask & 0x10000) unit.armour = in.S16();
    if (mask & 0x20000) {
        unit.damageMin = in.U8();
        unit.damageRange = in.U8();
    }
    if (mask & 0x4000) unit.statB = in.S16();
    if (mask & 0x8000) unit.statA = in.U8();
    if (mask & 0x40000) unit.visionRange = in.S16();
    if (mask & 0x2000) unit.statValue2 = in.S16();
    if (mask & 0x1000000)
        for (uint8_t& v : unit.resistances) v = in.U8();
    if (mask & 0x2000000) {
        const int32_t a = in.S32(), b = in.S32(), c = in.S32(), d = in.S32();
        if (g_reportHooks.heroStatistics) g_reportHooks.heroStatistics({a, b, d, c});
    }
    if (mask & 0x80000) unit.statValue = in.U8();
    if (mask & 0x100000) {
        unit.spellBits = static_cast<uint32_t>(in.S32());
        unit.autoCastSpell = in.U8();
    }
    for (int k = 0; k < 5; ++k)
        if (mask & (0x100u << k)) unit.experience[size_t(k)] = in.S32();
    if (mask & 0x20000000) {
        unit.stats[0] = in.U8();
        unit.stats[3] = in.U8();
        unit.stats[1] = in.U8();
        unit.stats[2] = in.U8();
        in.Bytes(4);
    }
    if (mask & 0x80000000) {
        if (const uint8_t* field = in.Bytes(24)) {
            const char* text = reinterpret_cast<const char*>(field);
            const size_t len = strnlen(text, 24);
            const std::string all(text, len);
            const size_t bar = all.find('|');
            if (bar != std::string::npos) {
                unit.name = all.substr(0, std::min<size_t>(bar, 11));
                unit.clanName = all.substr(bar + 1, 11);
            } else {
                unit.name = all.substr(0, 11);
                unit.clanName.clear();
            }
        }
    }
    // The sum follows the values; every other writer keeps it too.
    if (mask & 0x1F00) unit.experienceSum = unit.ExperienceTotal();
    if (mask & 0x800000) unit.timedEffects.clear();
    if (mask & 0x100000) {
        unit.spellEntries = 0;
        if (unit.owner == view.ownPlayer && unit.owner)
            for (int b = 0; b < 32; ++b)
                if (unit.spellBits & (1u << b)) unit.spellEntries |= kEntryBitOfSpell[size_t(b)];
    }
}

int DeathStage(int hp) {
    if (hp > 0) return 0;
    if (hp < -600) return 5;
    if (hp < -40) return 4;
    if (hp < -20) return 3;
    if (hp < -10) return 2;
    return 1;
}

uint32_t MaskOf(const MsgUnitChange& r) {
    const int bytes = r.command == GM_ReportUnitChange8 ? 1 : r.command == GM_ReportUnitChange16 ? 2
                      : r.command == GM_ReportUnitChange24 ? 3 : 4;
    return bytes == 4 ? r.mask : r.mask & ((1u << (8 * bytes)) - 1);
}

[[gnu::noinline, gnu::cold]] int TraceId(CGameView& view, const char* format, uint16_t id) {
    char line[96];
    std::snprintf(line, sizeof line, format, id);
    Trace(view, line, 30000);
    return CGameView::kGoOn;
}

[[gnu::noinline, gnu::cold]] int Refused(CGameView& view, int command, const char* field, long value) {
    Refuse(view, command, field, value);
    return CGameView::kGoOn;
}

// A unit met for the first time; null when the report cannot make one (the
// refusal is logged) or names none yet. A type without a picture takes the
// unit's statistics from its Units row; the fields the report carries,
// hit points among them, are then read over them.
[[gnu::noinline]] CUnit* NewUnit(CGameView& view, int command, const uint8_t* values, uint32_t mask, uint16_t id) {
    if (!(mask & 0xA0) && id < 0x6000) return nullptr;  // a change for a unit not met yet
    const NewUnitFields s(values, mask);
    const bool groundForCertain = (mask & 0x20) && s.picture >= 32 && s.picture <= 63;
    std::unique_ptr<Unit> tmpl;
    if ((mask & 0x80) && !(mask & 0x20)) {
        tmpl = std::make_unique<Unit>();
        const int row = g_staticData.FindUnitTypeByKey(s.type);
        if (const TableLine* line = g_staticData.GetRow(CStaticData::Units, row)) tmpl->ReadStats(line->values);
        tmpl->type = s.type;
        if (Role() == NetworkRole::kSinglePlayer && g_gameServer) {
            const int level = g_gameServer->difficulty;
            if (level == 1) {
                tmpl->maxHitPoints = static_cast<int16_t>(tmpl->maxHitPoints * 0.66);
                tmpl->hitPoints = tmpl->maxHitPoints;
            } else if (level != 2) {
                tmpl->attack.toHit = static_cast<int16_t>(tmpl->attack.toHit + 50);
                tmpl->defence.defence = static_cast<int16_t>(tmpl->defence.defence + 50);
                tmpl->maxHitPoints = static_cast<int16_t>(tmpl->maxHitPoints * 1.5);
                tmpl->hitPoints = tmpl->maxHitPoints;
            }
        }
    }
    const int picture = tmpl ? tmpl->subtype : s.picture;
    const CUnitKind* kind = groundForCertain ? nullptr : GetUnitKind(picture);
    if (!groundForCertain && !kind) {
        Refuse(view, command, "picture", picture);
        return nullptr;
    }
    CUnit* unit = kind && kind->Z ? new CAirUnit : new CUnit;
    unit->view = &view;
    unit->picture = picture;
    if (tmpl) {
        unit->SetFromServerUnit(*tmpl);
    } else {
        unit->SetPictureFlags(s.variant);
        unit->SetSpriteSet();
    }
    unit->id = id;
    view.objects[id] = unit;
    return unit;
}

// Hit points moved the unit between death stages: it stands up again,
// falls, leaves the selection as remains, or is gone (false: deleted).
[[gnu::noinline]] bool ChangeStage(CGameView& view, CUnit* unit, uint16_t id, int stage, int oldStage,
                                   bool ownHeroInNetwork, bool seenAlive) {
    // A blow that takes a unit seen alive past the fall still kills it
    // with its cry.
    if (stage >= 2 && oldStage == 0 && seenAlive) unit->PlayReaction(3, view.ReportTime());
    if (stage == 0) {
        unit->command = kCmdIdle;
        if (unit->pictureFlags & kPicHero) unit->SetSpriteSet();
    } else if (stage == 1) {
        if (oldStage > 1) return true;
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
        unit->PlayReaction(falling ? 3 : 2, view.ReportTime());
        unit->SetSpriteSet();
    } else if (stage <= 4) {
        if (ownHeroInNetwork && stage == 4 && oldStage < 4) {
            Notice(view, PatchLine(68), 0, 10000);
            Notice(view, PatchLine(69), 0, 10000);
        }
        if (oldStage < 2 && view.ownPlayer && unit->owner && view.ownPlayer->IsHostileTo(unit->owner->id) &&
            g_reportHooks.addKill)
            g_reportHooks.addKill();
        unit->groups = 0;
        if (unit->selected) {
            unit->SetSelected(0);
            view.UpdateSelection();
        }
    } else {
        unit->groups = 0;
        if (unit->selected) {
            unit->SetSelected(0);
            view.UpdateSelection();
        }
        if (id < 0x6000) view.DeleteObject(id);
        return false;
    }
    return true;
}

}  // namespace

namespace reports_client {

int UnitChangeReport(CGameView& view, NetMessage& m) {
    auto& r = static_cast<MsgUnitChange&>(m);
    const uint8_t command = r.command;
    const uint32_t mask = MaskOf(r);
    const uint16_t id = r.unitId;
    if (id == 0) return TraceId(view, "Invalid index id=%d", id);
    const size_t size = std::min<size_t>(r.dataLength, MsgUnitChange::kCapacity);
    const size_t firstRun = kFirstRunLength[mask & 0xFF];
    if (firstRun > size) return Refused(view, command, "mask", static_cast<long>(mask));
    const uint8_t* const values = r.values;
    // The fields that decide whether the report applies, where they stand.
    const uint8_t owner = (mask & 0x40) ? *FieldAt(values, mask, 0x40) : 0;
    if (owner >= view.players.size() || !view.players[owner])
        return TraceId(view, "Invalid owner. Unit(ext) id=%d", id);
    if (mask & 0x10) {
        const uint8_t* place = FieldAt(values, mask, 0x10);
        if (place[0] > 15) return Refused(view, command, "direction", place[0]);
        // Positions are only trusted inside the playable area.
        const int32_t width = view.mapWidth, height = view.mapHeight;
        if (width > 0 && (place[1] < 7 || place[2] < 7 || place[1] > width - 8 || place[2] > height - 8))
            return Refused(view, command, "tile", place[1] | place[2] << 8);
    }

    CUnit* unit;
    const ObjectMap::Found found = view.objects.Lookup(id);
    const bool existed = found.object != nullptr;
    if (existed) {
        if (!IsUnitClass(found.cls)) return Refused(view, command, "class", id);
        unit = static_cast<CUnit*>(found.object);
    } else if (!(unit = NewUnit(view, command, values, mask, id))) {
        return CGameView::kGoOn;
    }

    // The first run, in one pass over its bytes.
    const int oldStage = unit->deathStage;
    const uint8_t* p = values;
    if (mask & 0x1) {
        unit->hitPoints = static_cast<int16_t>(U16At(p));
        p += 2;
    }
    if (mask & 0x2) {
        unit->mana = static_cast<int16_t>(U16At(p));
        p += 2;
    }
    if (mask & 0x4) {
        std::memcpy(unit->skills.data(), p, unit->skills.size());
        p += unit->skills.size();
    }
    if (mask & 0x8) {
        unit->maxHitPoints = static_cast<int16_t>(U16At(p));
        unit->maxMana = static_cast<int16_t>(U16At(p + 2));
        p += 4;
    }
    if (mask & 0x10) {
        unit->direction = p[0];
        unit->x = unit->drawX = p[1] * 256 + 128;
        unit->y = unit->drawY = p[2] * 256 + 128;
        unit->elevation = 0;
        if (id >= 0x6000) unit->pictureFlags &= ~kPicHidden;
        p += 3;
    }
    const uint8_t* picture = p;
    if (mask & 0x20) p += 2;
    if (mask & 0x40) {
        unit->owner = view.players[owner];
        p += 1;
    }
    if (mask & 0x80) unit->unitType = U16At(p);

    if (mask & 0xFFFFFF00) ApplySecondRun(view, *unit, FieldReader{values, size, firstRun}, mask);

    const bool network = Role() != NetworkRole::kSinglePlayer;
    // In single player the party's companions are heroes of the own player
    // too: only the campaign's key 21 names the own hero.
    const bool ownPlayersHero = unit->owner && unit->owner == view.ownPlayer && (unit->pictureFlags & kPicHero);
    if (network ? ownPlayersHero : unit->unitType == 21) {
        view.ownHero = unit;
        unit->pictureFlags |= kPicOwnHero;
    }
    if (unit->unitType != 0 && unit->name.empty() && g_npcNamesText.IsLoaded() &&
        unit->unitType - 1 < g_npcNamesText.GetLineCount())
        unit->name = g_npcNamesText.GetLine(unit->unitType - 1);
    uint32_t screen = ScreenFlags();
    if (existed && (screen & 0x200)) {
        if (mask & 0x20) unit->colourVariant = picture[1];
        if (view.ownHero) view.ownHero->pictureFlags |= kPicPortraitStale;
    }

    const int stage = DeathStage(unit->hitPoints);
    unit->deathStage = static_cast<uint8_t>(stage);
    if (stage > 1 && unit->unitType >= 1 && unit->unitType <= 20 && g_reportHooks.setScenarioVar)
        g_reportHooks.setScenarioVar(531 + unit->unitType, 0);
    const bool ownHeroInNetwork = network && unit == view.ownHero;
    if (ownHeroInNetwork) {
        if (mask & 0x22100000) {
            if (g_reportHooks.reportStats) g_reportHooks.reportStats();
        } else if (mask & 0x1F00) {
            if (g_reportHooks.reportStatsThrottled) g_reportHooks.reportStatsThrottled();
        }
    }
    if (mask & 0x20) g_lastPicture = {picture[0], picture[1]};
    if ((stage | oldStage) != 0 && !ChangeStage(view, unit, id, stage, oldStage, ownHeroInNetwork, existed))
        return CGameView::kGoOn;

    // Hooks and the selection may change the screen since it was read.
    if (stage >= 2 || ownHeroInNetwork) screen = ScreenFlags();
    if ((screen & 1) && view.levelMap) unit->UpdateScreenPos();
    RefreshInfoPanels(view, unit);
    if (unit->selected && unit->IsCaster()) view.UpdateSelection();
    unit->dirty = 1;
    return CGameView::kGoOn;
}

}  // namespace reports_client

void CGameView::HandleUnitChangeReport(NetMessage& m) { UnitChangeReport(*this, m); }
