#include "world/world_run.h"

#include <algorithm>
#include <cstdlib>

#include "resources/random.h"
#include "resources/static_data.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/combat.h"
#include "world/item_list.h"
#include "world/humanoid.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/map_file.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

constexpr int kTeleport = 23;
// Of 32768: a caster tries a spell choice before about one blow in four.
constexpr int32_t kSpellChance = 8192;
// Units of a side stand in groups of this many.
constexpr int kGroupSize = 12;
// Past this a unit finds no room near its row and is not placed.
constexpr int kMaxSpread = 128;
// Between the middle rows of two strips of a side's blocks.
constexpr int kStripSpacing = 12;

// The army of every side, by weight: mostly monsters, with a few soldiers
// and archers, which are the ones that earn experience.
struct Recruit {
    const char* typeName;
    bool human;
    int weight;
};
constexpr Recruit kRecruits[] = {
    {"Wolf", false, 3},   {"Goblin", false, 4},     {"Goblin_Archer", false, 2}, {"Orc", false, 3},
    {"Troll", false, 1},  {"Man_Soldier", true, 2}, {"Man_Archer", true, 1},
};

// The casters, one of the five picked evenly.
constexpr Recruit kCasters[] = {
    {"Fire_Mage", false, 1}, {"Water_Mage", false, 1}, {"Air_Mage", false, 1},
    {"Earth_Mage", false, 1}, {"Astral_Mage", false, 1},
};
// Where each side gathers, from the play area's centre, in tiles.
constexpr int kCampOffset[4][2] = {{-7, 0}, {7, 0}, {0, -7}, {0, 7}};

Unit* Enlist(const Recruit& r) {
    if (r.human) return new Human(r.typeName, 0, 0);
    return new Unit(std::string(r.typeName));
}

const Recruit& PickRecruit(int casterPercent) {
    if (casterPercent > 0 && RandomInt(99) < casterPercent) return kCasters[RandomInt(4)];
    int total = 0;
    for (const auto& r : kRecruits) total += r.weight;
    int roll = RandomInt(total - 1);
    for (const auto& r : kRecruits) {
        if (roll < r.weight) return r;
        roll -= r.weight;
    }
    return kRecruits[0];
}


void Mix(uint64_t& h, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        h ^= (value >> (8 * i)) & 0xFF;
        h *= 1099511628211ull;
    }
}

}  // namespace

WorldRun::WorldRun(const MapFile& mapFile, const WorldRunSettings& settings) : settings_(settings) {
    settings_.sides = std::clamp(settings_.sides, 2, 4);
    settings_.unitsPerSide = std::max(settings_.unitsPerSide, 0);
    services_ = std::make_unique<NullServerServices>();
    previousServices_ = InstallServices(services_.get());
    SeedRandomWith(settings_.seed);

    if (g_staticData.GetRowCount(CStaticData::Units) <= 1) {
        error_ = "the static data is not loaded";
        return;
    }
    if (!mapFile.HasLoaded()) {
        error_ = "the map file did not load";
        return;
    }

    CreateWorldLists();
    map_ = std::make_unique<ServerMap>(mapFile, g_unitList);
    if (!map_->IsBuilt()) {
        error_ = "the map was refused: " + map_->GetBuildError();
        return;
    }
    g_serverMap = map_.get();

    players_ = std::make_unique<PlayerList>();
    g_playerList = players_.get();
    ai_ = std::make_unique<ServerAI>(map_.get(), players_.get());
    ai_->random.Seed(settings_.seed);
    // No human side: every group thinks every turn.
    ai_->safeMode = 1;
    g_serverAI = ai_.get();
    for (int s = 0; s < settings_.sides; ++s) {
        auto* p = new Player;
        p->name = "Side " + std::to_string(s + 1);
        p->isComputer = 1;
        if (!players_->AddPlayer(p)) {
            delete p;
            error_ = "a side was refused by the player list";
            return;
        }
    }
    for (Player* a : players_->Players())
        for (Player* b : players_->Players())
            if (a != b) ai_->diplomacyTable.SetEntry(a->id, b->id, DiplomacyTable::kWar);

    PlaceSides();
    if (placed_ == 0 && settings_.unitsPerSide > 0) error_ = "no unit could be placed";
    if (settings_.groupOrders) OrderSidesToFight();
}

void WorldRun::OrderSidesToFight() {
    for (Player* p : players_->Players()) {
        int64_t sx = 0, sy = 0, n = 0;
        for (Player* other : players_->Players()) {
            if (other == p) continue;
            TokenIterator it;
            for (Token* t = it.First(other->units); t; t = it.Next())
                if (t->position) {
                    sx += t->position->GetX();
                    sy += t->position->GetY();
                    ++n;
                }
        }
        if (n == 0) continue;
        for (UnitGroup* g : p->groups->Groups())
            ai_->GroupMoveFormation(g, static_cast<int>(sx / n), static_cast<int>(sy / n));
    }
}

WorldRun::~WorldRun() {
    // The lists unlink their units from the map and the AI, so both go after.
    DestroyWorldLists();
    g_serverAI = nullptr;
    ai_.reset();
    g_playerList = nullptr;
    players_.reset();
    g_serverMap = nullptr;
    map_.reset();
    InstallServices(previousServices_);
}

// How many blocks of a side's rows, each (ox, oy) beyond the last, stay
// whole inside the play area from the camp at (ax, ay); at least one.
int WorldRun::BlocksInPlayArea(int ax, int ay, int ox, int oy) const {
    int n = 1;
    auto inside = [&](int k) {
        const int x0 = ax - 6 + ox * k, x1 = ax + 5 + ox * k;
        const int y0 = ay - 3 + oy * k, y1 = ay + 3 + oy * k;
        return x0 >= map_->playX0 && x1 <= map_->playX1 && y0 >= map_->playY0 && y1 <= map_->playY1;
    };
    while (n < 256 && inside(n)) ++n;
    return n;
}

void WorldRun::PlaceSides() {
    const int cx = (map_->playX0 + map_->playX1) / 2;
    const int cy = (map_->playY0 + map_->playY1) / 2;
    int side = 0;
    for (Player* p : players_->Players()) {
        const int ax = cx + kCampOffset[side][0];
        const int ay = cy + kCampOffset[side][1];
        UnitGroup* group = nullptr;
        const int blocksPerStrip = BlocksInPlayArea(ax, ay, kCampOffset[side][0], kCampOffset[side][1]);
        for (int i = 0; i < settings_.unitsPerSide; ++i) {
            Unit* u = Enlist(PickRecruit(settings_.casterPercent));
            if (u->subtype == 0) {  // the rule set has no such row
                delete u;
                continue;
            }
            u->owner = p;
            u->RecalcStats();
            u->flags |= Unit::kOffMap;
            // Rows of twelve spread away from the other camps, in blocks of
            // 48; a block that would leave the play area starts a new strip
            // beside the first, alternately on either side of it.
            const int block = i / 48, strip = block / blocksPerStrip, along = block % blocksPerStrip;
            const int aside = (strip + 1) / 2 * kStripSpacing * (strip % 2 ? 1 : -1);
            const int ox = kCampOffset[side][0], oy = kCampOffset[side][1];
            const int x = ax + (i % 12) - 6 + ox * along + (ox == 0 ? aside : 0);
            const int y = ay + (i / 12) % 4 * 2 - 3 + oy * along + (oy == 0 ? aside : 0);
            // A unit with no room near its place (water, trees, the edge)
            // looks ever wider around it.
            const int px = std::clamp(x, static_cast<int>(map_->playX0), static_cast<int>(map_->playX1));
            const int py = std::clamp(y, static_cast<int>(map_->playY0), static_cast<int>(map_->playY1));
            int spread = 8;
            bool entered = u->EnterMap(std::clamp(x, 0, 255), std::clamp(y, 0, 255), spread) != 0;
            while (!entered && spread < kMaxSpread) {
                spread *= 2;
                entered = u->EnterMap(px, py, spread) != 0;
            }
            if (!entered) {
                delete u;
                continue;
            }
            p->units->Add(u);
            if (!group || group->units.GetCount() >= kGroupSize) {
                group = p->groups->NewGroup();
                group->owner = p;
                p->groups->Add(group);
            }
            group->AddUnit(u);
            ChooseSpells(*u);
            ++placed_;
        }
        ++side;
    }
}

void WorldRun::ChooseSpells(Unit& caster) {
    if (!caster.spellbook || !caster.aiState) return;
    int n = 0;
    for (Spell* spell : caster.spellbook->spells) {
        if (n == 3) break;
        if (!spell || !spell->row || spell->isFriendly || spell->spellId == kTeleport) continue;
        caster.aiState->spellChoices[n] = spell->spellId;
        caster.aiState->spellChances[n] = kSpellChance;
        ++n;
    }
}

void WorldRun::RunSegment() {
    if (!IsReady()) return;
    StepHeadlessSegment(ai_.get());
}

void StepHeadlessSegment(ServerAI* ai) {
    GameServerFields& f = ServerFields();
    ++f.segment;
    if (ai && f.segment % WorldRun::kSegmentsPerTurn == WorldRun::kAIPhase) ai->RunTurn();
    RunWorldSegment();
    if (f.segment % WorldRun::kSegmentsPerTurn == 12) {
        ++f.turn;
        RunWorldTurn();
        if (g_playerList) g_playerList->RemoveDisconnected();
    }
}

void WorldRun::RunTurn() {
    for (int i = 0; i < kSegmentsPerTurn; ++i) RunSegment();
}

uint64_t WorldRun::Digest() const { return DigestWorld(); }

uint64_t DigestWorld() {
    uint64_t h = 14695981039346656037ull;
    for (const TokenList* list : {static_cast<const TokenList*>(g_unitList), static_cast<const TokenList*>(g_deadBodyList)}) {
        if (!list) continue;
        TokenIterator it;
        for (Token* t = it.First(list); t; t = it.Next()) {
            const Unit* u = static_cast<const Unit*>(t);
            Mix(h, static_cast<uint32_t>(u->id), 4);
            Mix(h, u->position ? u->position->GetIndex() : 0, 2);
            Mix(h, static_cast<uint16_t>(u->hitPoints), 2);
            Mix(h, static_cast<uint32_t>(u->action), 4);
            Mix(h, static_cast<uint32_t>(u->experience), 4);
        }
    }
    if (g_effectList) {
        TokenIterator it;
        for (Token* t = it.First(*g_effectList); t; t = it.Next()) {
            Mix(h, t->type, 2);
            Mix(h, t->position ? t->position->GetIndex() : 0, 2);
        }
    }
    // What a saved world must bring back too: buildings, sacks and money.
    for (const TokenList* list : {static_cast<const TokenList*>(g_buildingList), static_cast<const TokenList*>(g_sackList)}) {
        if (!list) continue;
        TokenIterator it;
        for (Token* t = it.First(list); t; t = it.Next()) {
            Mix(h, static_cast<uint32_t>(t->id), 4);
            Mix(h, t->position ? t->position->GetIndex() : 0, 2);
            Mix(h, static_cast<uint32_t>(t->value), 4);
            if (const Building* b = AsBuilding(t)) Mix(h, static_cast<uint16_t>(b->hitPoints), 2);
            if (t->IsKindOf(RUNTIME_CLASS(Sack))) Mix(h, static_cast<uint32_t>(static_cast<const Sack*>(t)->money), 4);
        }
    }
    if (g_playerList)
        for (const Player* p : g_playerList->Players()) Mix(h, static_cast<uint32_t>(p->money), 4);
    return h;
}

int WorldRun::CountLiving() const { return CountLivingUnits(); }

int CountLivingUnits() {
    int n = 0;
    TokenIterator it;
    if (g_unitList)
        for (Token* t = it.First(g_unitList); t; t = it.Next())
            if (static_cast<Unit*>(t)->hitPoints > 0) ++n;
    return n;
}

uint32_t WorldRun::GetSegment() const { return ServerFields().segment; }

std::vector<uint64_t> RunWorldDigests(const MapFile& map, const WorldRunSettings& settings, int turns) {
    WorldRun run(map, settings);
    std::vector<uint64_t> digests;
    if (!run.IsReady()) return digests;
    for (int t = 0; t < turns; ++t) {
        run.RunTurn();
        digests.push_back(run.Digest());
    }
    return digests;
}
