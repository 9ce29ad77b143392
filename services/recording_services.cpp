/*
 * Takes the place of the installed services and keeps a list of the calls made to it. The service
 * methods turn their arguments into numbers, plus a text where there is one, and append them
 * through Record under their own name. They pass nothing on to the services installed before, so
 * the recorded calls have no other effect. CallsNamed and LogLines read the list back in call
 * order.
 */
#include "services/recording_services.h"

#include <utility>

namespace {
// Pointers go into the list as numbers, to be compared with Address of the same object; recording
// one does not keep the object alive.
int64_t A(const void* p) { return RecordingServices::Address(p); }
}  // namespace

RecordingServices::RecordingServices() : previous_(InstallServices(this)) {}

// Puts back what was installed at construction, whatever is installed now, so nested recorders
// must end in reverse order.
RecordingServices::~RecordingServices() { InstallServices(previous_); }

// The name must match exactly, letter case included. The result is a copy: later calls do not
// appear in it, and a name never recorded gives an empty list.
std::vector<ServiceCall> RecordingServices::CallsNamed(const std::string& name) const {
    std::vector<ServiceCall> out;
    for (const auto& c : calls_)
        if (c.name == name) out.push_back(c);
    return out;
}

// Only ServerLogString counts as a log line; ServerTrace texts are found through CallsNamed.
std::vector<std::string> RecordingServices::LogLines() const {
    std::vector<std::string> out;
    for (const auto& c : calls_)
        if (c.name == "ServerLogString") out.push_back(c.text);
    return out;
}

// The numbers carry no labels and are told apart by position alone, so reordering them in a method
// below changes what readers of the list find.
void RecordingServices::Record(const char* name, std::vector<int64_t> ints, std::string text) {
    calls_.push_back(ServiceCall{name, std::move(ints), std::move(text)});
}

void RecordingServices::SaveCharacter(Unit* unit) { Record("SaveCharacter", {A(unit)}); }
void RecordingServices::WriteStatusFile() { Record("WriteStatusFile", {}); }
void RecordingServices::ServerLogString(std::string text) { Record("ServerLogString", {}, std::move(text)); }
void RecordingServices::ServerTrace(const std::string& text, int level) { Record("ServerTrace", {level}, text); }

// No task is made: the target itself comes back as the result, null when it was null.
Token* RecordingServices::AddMoveTask(int x, int y, Token* target, int spellId, int skill) {
    Record("AddMoveTask", {x, y, A(target), spellId, skill});
    return target;
}
void RecordingServices::CastAtPoint(int x, int y, int spellId, int skill, int targetX, int targetY) {
    Record("CastAtPoint", {x, y, spellId, skill, targetX, targetY});
}
void RecordingServices::ReportItemList(Unit* unit, Player* player, int first, int last) {
    Record("ReportItemList", {A(unit), A(player), first, last});
}
// The unsigned mask widens to 64 bits without a sign, so 0xFFFFFFFF is stored as 4294967295 and
// not as -1.
void RecordingServices::ReportEnemyEquipment(Unit* unit, Player* player, uint32_t slotMask) {
    Record("ReportEnemyEquipment", {A(unit), A(player), slotMask});
}
void RecordingServices::ReportDiplomacy(Player* player) { Record("ReportDiplomacy", {A(player)}); }
void RecordingServices::ReportAreaEffect(AreaEffect* area, int present) { Record("ReportAreaEffect", {A(area), present}); }
void RecordingServices::ReportAttack(Token* token, Unit* attacker, int zero, int kind) {
    Record("ReportAttack", {A(token), A(attacker), zero, kind});
}
void RecordingServices::ReportCreatureKnowledge(int kind, Player* player) {
    Record("ReportCreatureKnowledge", {kind, A(player)});
}
// The spell is stored as its address, not as its spell id.
void RecordingServices::ReportEffect(Unit* caster, Spell* spell, Token* target, int delay) {
    Record("ReportEffect", {A(caster), A(spell), A(target), delay});
}
void RecordingServices::ReportEffectAt(Unit* caster, Spell* spell, int targetX, int targetY, int delay) {
    Record("ReportEffectAt", {A(caster), A(spell), targetX, targetY, delay});
}
void RecordingServices::ReportEffectGone(Effect* effect, Unit* unit) { Record("ReportEffectGone", {A(effect), A(unit)}); }
void RecordingServices::ReportEffectHang(Effect* effect, Unit* unit, int kind) {
    Record("ReportEffectHang", {A(effect), A(unit), kind});
}
void RecordingServices::ReportEffectMulti(Unit* caster, Spell* spell, const std::vector<Unit*>& units, int delay) {
    // The length varies with the units: two of them give caster, spell, delay, 2 and then the two
    // unit addresses, six numbers in all.
    std::vector<int64_t> ints{A(caster), A(spell), delay, static_cast<int64_t>(units.size())};
    for (Unit* u : units) ints.push_back(A(u));
    Record("ReportEffectMulti", std::move(ints));
}
void RecordingServices::ReportEffectSimple(Token* effect, int value) { Record("ReportEffectSimple", {A(effect), value}); }
void RecordingServices::ReportParam146(int code, int value, Player* player) {
    Record("ReportParam146", {code, value, A(player)});
}
void RecordingServices::ReportParams(uint8_t command, int32_t first, int32_t second, Player* target) {
    Record("ReportParams", {command, first, second, A(target)});
}
void RecordingServices::ReportQuests(QuestList* quests, Player* player, int mode) {
    Record("ReportQuests", {A(quests), A(player), mode});
}
// The shelf is stored as given, with no range check, so a request for shelf 0 or 5 is recorded
// too.
void RecordingServices::ReportShopContents(Token* owner, int shelf, Player* player, int kind) {
    Record("ReportShopContents", {A(owner), shelf, A(player), kind});
}
void RecordingServices::ReportShopShelves(CMultiShopInstance* view, Player* player, int shelf) {
    Record("ReportShopShelves", {A(view), A(player), shelf});
}
void RecordingServices::ReportShopTable(Building* shopOrInn, ItemList* items, Player* player, int locationCode) {
    Record("ReportShopTable", {A(shopOrInn), A(items), A(player), locationCode});
}
// The text goes into the entry's own text, so the numbers hold the player alone.
void RecordingServices::ReportText(const std::string& text, Player* player) { Record("ReportText", {A(player)}, text); }
void RecordingServices::ReportUnitAttack(Unit* attacker, Token* target) { Record("ReportUnitAttack", {A(attacker), A(target)}); }
void RecordingServices::ReportUnitChange(Unit* unit, Player* player, uint32_t mask, uint32_t fieldFilter, int a, int b) {
    Record("ReportUnitChange", {A(unit), A(player), mask, fieldFilter, a, b});
}
void RecordingServices::ReportUnitDamaged(Unit* unit, int amount) { Record("ReportUnitDamaged", {A(unit), amount}); }
void RecordingServices::ReportBuildingDamaged(Building* building, int amount) {
    Record("ReportBuildingDamaged", {A(building), amount});
}
void RecordingServices::ReportUnitMove(Unit* unit, int direction, int duration, int kind) {
    Record("ReportUnitMove", {A(unit), direction, duration, kind});
}
void RecordingServices::ReportUnitPlace(Token* token) { Record("ReportUnitPlace", {A(token)}); }
void RecordingServices::ReportUnitToAll(Token* token) { Record("ReportUnitToAll", {A(token)}); }
void RecordingServices::ReportUnitVisibility(Unit* unit, int hidden, Player* player) {
    Record("ReportUnitVisibility", {A(unit), hidden, A(player)});
}
