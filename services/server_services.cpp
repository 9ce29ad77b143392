/*
 * Passes the world's free function calls on to whichever server implementation is installed, and
 * supplies the id bitmap and saved-address numbering behind it. Each free function asks Services()
 * for the target at call time, so InstallServices switches later calls without the callers
 * changing. With nothing installed, calls land on one shared null object, whose id bitmap and
 * relink table still work. Ids and relink entries live inside an implementation, so switching it
 * also switches those tables.
 */
#include "services/server_services.h"

#include <utility>

// Id 0 is marked used so that Allocate can return 0 to mean that no id is left.
void ObjectIdBitmap::Clear() {
    used_.reset();
    used_[0] = true;
    lowestMaybeFree_ = 1;
}

// Every id below lowestMaybeFree_ is in use, so the scan can start there. From a cleared map three
// calls give 1, 2 and 3; Free(2) then lowers the hint from 4 to 2, and the next calls give 2 and
// 4.
uint32_t ObjectIdBitmap::Allocate() {
    for (uint32_t id = lowestMaybeFree_; id < kLimit; ++id) {
        if (!used_[id]) {
            used_[id] = true;
            lowestMaybeFree_ = id + 1;
            return id;
        }
    }
    // Once full, later calls fail without scanning until Free lowers the hint.
    lowestMaybeFree_ = kLimit;
    return 0;
}

// Id 0 stays reserved and untracked ids are ignored, so callers may pass either.
void ObjectIdBitmap::Free(uint32_t id) {
    if (id == 0 || id >= kLimit) return;
    used_[id] = false;
    if (id < lowestMaybeFree_) lowestMaybeFree_ = id;
}

// The hint may stay on an id marked here, because Allocate skips used ones.
void ObjectIdBitmap::Mark(uint32_t id) {
    if (id < kLimit) used_[id] = true;
}

uint32_t ServerServices::SavedAddressOf(const void* object) {
    if (!object) return 0;
    // Count plus one makes the first object 1, which keeps 0 for null.
    return savedAddresses_.FindOrAdd(object, static_cast<uint32_t>(savedAddresses_.Count() + 1));
}

void ServerServices::SavedAddressClear() { savedAddresses_.Clear(); }

void* NullServerServices::RelinkFind(uint32_t savedAddress) const {
    // A lookup with find leaves the table unchanged, where operator[] would add a null entry for
    // an unknown address.
    auto it = relink_.find(savedAddress);
    return it == relink_.end() ? nullptr : it->second;
}

namespace {
// Never destroyed: the world's globals are torn down after any static made
// at run time, and what they still hold frees its ids through this.
NullServerServices& NullServices() {
    static auto* s = new NullServerServices;
    return *s;
}
ServerServices* g_installed = nullptr;
}  // namespace

ServerServices& Services() { return g_installed ? *g_installed : NullServices(); }

// The result is never null: with nothing installed it is the null object, and installing that
// again acts like passing null. Nested installs must be undone in reverse order, before the
// installed object dies.
ServerServices* InstallServices(ServerServices* services) {
    ServerServices* previous = &Services();
    g_installed = services;
    return previous;
}

uint32_t SavedAddressOf(const void* object) { return object ? Services().SavedAddressOf(object) : 0; }

uint32_t ObjectIdAllocate() { return Services().ObjectIdAllocate(); }
void ObjectIdFree(uint32_t id) { Services().ObjectIdFree(id); }
void ObjectIdMark(uint32_t id) { Services().ObjectIdMark(id); }

void ServerLogString(std::string text) { Services().ServerLogString(std::move(text)); }
void ServerTrace(const std::string& text, int level) { Services().ServerTrace(text, level); }

void CastAtPoint(int x, int y, int spellId, int skill, int targetX, int targetY) {
    Services().CastAtPoint(x, y, spellId, skill, targetX, targetY);
}
// The defaults for first and last exist on the free declaration alone, so the virtual call needs
// all four arguments.
void ReportItemList(Unit* unit, Player* player, int first, int last) {
    Services().ReportItemList(unit, player, first, last);
}
void ReportEnemyEquipment(Unit* unit, Player* player, uint32_t slotMask) {
    Services().ReportEnemyEquipment(unit, player, slotMask);
}
void ReportDiplomacy(Player* player) { Services().ReportDiplomacy(player); }

void ReportAreaEffect(AreaEffect* area, int present) { Services().ReportAreaEffect(area, present); }
void ReportAttack(Token* token, Unit* attacker, int zero, int kind) { Services().ReportAttack(token, attacker, zero, kind); }
void ReportCreatureKnowledge(int kind, Player* player) { Services().ReportCreatureKnowledge(kind, player); }
void ReportEffect(Unit* caster, Spell* spell, Token* target, int delay) { Services().ReportEffect(caster, spell, target, delay); }
void ReportEffectAt(Unit* caster, Spell* spell, int targetX, int targetY, int delay) {
    Services().ReportEffectAt(caster, spell, targetX, targetY, delay);
}
void ReportEffectGone(Effect* effect, Unit* unit) { Services().ReportEffectGone(effect, unit); }
void ReportEffectHang(Effect* effect, Unit* unit, int kind) { Services().ReportEffectHang(effect, unit, kind); }
void ReportEffectMulti(Unit* caster, Spell* spell, const std::vector<Unit*>& units, int delay) {
    Services().ReportEffectMulti(caster, spell, units, delay);
}
void ReportEffectSimple(Token* effect, int value) { Services().ReportEffectSimple(effect, value); }
void ReportParam146(int code, int value, Player* player) { Services().ReportParam146(code, value, player); }
void ReportParams(uint8_t command, int32_t first, int32_t second, Player* target) {
    Services().ReportParams(command, first, second, target);
}
void ReportQuests(QuestList* quests, Player* player, int mode) { Services().ReportQuests(quests, player, mode); }
void ReportShopContents(Token* owner, int shelf, Player* player, int kind) {
    Services().ReportShopContents(owner, shelf, player, kind);
}
void ReportShopShelves(CMultiShopInstance* view, Player* player, int shelf) { Services().ReportShopShelves(view, player, shelf); }
void ReportShopTable(Building* shopOrInn, ItemList* items, Player* player, int locationCode) {
    Services().ReportShopTable(shopOrInn, items, player, locationCode);
}
void ReportText(const std::string& text, Player* player) { Services().ReportText(text, player); }
void ReportUnitAttack(Unit* attacker, Token* target) { Services().ReportUnitAttack(attacker, target); }
// A call with just unit, player and mask arrives here as filter 4091 and a and b 0.
void ReportUnitChange(Unit* unit, Player* player, uint32_t mask, uint32_t fieldFilter, int a, int b) {
    Services().ReportUnitChange(unit, player, mask, fieldFilter, a, b);
}
void ReportUnitDamaged(Unit* unit, int amount) { Services().ReportUnitDamaged(unit, amount); }
void ReportBuildingDamaged(Building* building, int amount) { Services().ReportBuildingDamaged(building, amount); }
void ReportUnitMove(Unit* unit, int direction, int duration, int kind) { Services().ReportUnitMove(unit, direction, duration, kind); }
void ReportUnitPlace(Token* token) { Services().ReportUnitPlace(token); }
void ReportUnitToAll(Token* token) { Services().ReportUnitToAll(token); }
void ReportUnitVisibility(Unit* unit, int hidden, Player* player) { Services().ReportUnitVisibility(unit, hidden, player); }
