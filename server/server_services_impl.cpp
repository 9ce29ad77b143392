/*
 * Connects the world's service calls to the running game server. Most reports pass straight to a
 * builder in reports, some after a spell is turned into its id or a shelf number into a shelf. The
 * map loader and town shop come from g_gameServer and are null while there is none; buildings are
 * looked up in g_world. below_ holds the services installed before, which SaveCharacter also
 * calls.
 */
#include "server/server_services_impl.h"

#include "net/commands.h"
#include "server/game_server.h"
#include "server/reports.h"
#include "world/building.h"
#include "world/inn.h"
#include "world/quest.h"
#include "world/shop.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_map.h"

GameServerServices::GameServerServices() : below_(InstallServices(this)) {}

// Reinstalls below_ whatever is installed at that moment, so objects layered this way must be
// destroyed in the reverse order of their creation, and below_ must outlive this one.
GameServerServices::~GameServerServices() {
    InstallServices(below_);
}

MapLoader* GameServerServices::GetMapLoader() { return g_gameServer ? &g_gameServer->mapLoader : nullptr; }

Shop* GameServerServices::GetTownShop() { return g_gameServer ? g_gameServer->serverShop : nullptr; }

// The world takes the target before the spell id, unlike this method. Only the skill is clamped:
// 70000 becomes 65535 and -5 becomes 0. The other values are cut to a byte, so 256 would arrive as
// 0.
void GameServerServices::CastAtPoint(int x, int y, int spellId, int skill, int targetX, int targetY) {
    g_world.CastAtPoint(static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(targetX),
                        static_cast<uint8_t>(targetY), static_cast<uint8_t>(spellId),
                        static_cast<uint16_t>(std::clamp(skill, 0, 0xFFFF)));
}

void GameServerServices::ReportItemList(Unit* unit, Player* player, int first, int last) {
    reports::ReportItemList(unit, player, first, last);
}

void GameServerServices::ReportEnemyEquipment(Unit* unit, Player* player, uint32_t slotMask) {
    reports::ReportEnemyEquipment(unit, player, slotMask);
}

void GameServerServices::ReportDiplomacy(Player* player) { reports::ReportDiplomacy(player); }

namespace {

Token* BuildingAt(uint16_t tile) {
    if (!g_world.buildings) return nullptr;
    MapPos at;
    at.SetFromIndex(tile, g_serverMap);
    return g_world.buildings->FindAt(at);
}

}  // namespace

// Without a running server no hero file is written, but the services below are still told.
void GameServerServices::SaveCharacter(Unit* unit) {
    if (g_gameServer) g_gameServer->WriteHeroFileOf(unit);
    below_->SaveCharacter(unit);
}

Inn* GameServerServices::FindInnAt(uint16_t tile) { return AsInn(BuildingAt(tile)); }

// Outside multiplayer the tile is ignored and the one town shop is the answer. In multiplayer the
// result is null when the tile has no building or one that is not a Shop.
Shop* GameServerServices::FindShopAt(uint16_t tile) {
    if (!ServerFields().multiplayer) return GetTownShop();
    return dynamic_cast<Shop*>(BuildingAt(tile));
}

void GameServerServices::ReportAreaEffect(AreaEffect* area, int present) { reports::ReportAreaEffect(area, present); }

// The attacker and the third argument are not passed on. A null token keeps the caller's kind.
void GameServerServices::ReportAttack(Token* token, Unit*, int, int kind) {
    // A unit's state is its damage report; sacks and buildings have one form.
    reports::ReportTokenChange(token, nullptr, token && token->IsUnit() ? GM_ReportUnitDamaged : kind);
}

void GameServerServices::ReportCreatureKnowledge(int kind, Player* player) {
    reports::ReportCreatureKnowledge(kind, player);
}

// A null spell is sent as id 0.
void GameServerServices::ReportEffect(Unit* caster, Spell* spell, Token* target, int delay) {
    reports::ReportEffect(caster, spell ? spell->spellId : 0, target, delay);
}

void GameServerServices::ReportEffectAt(Unit* caster, Spell* spell, int targetX, int targetY, int delay) {
    reports::ReportEffectAt(caster, spell ? spell->spellId : 0, targetX, targetY, delay);
}

void GameServerServices::ReportEffectGone(Effect* effect, Unit* unit) { reports::ReportEffectGone(effect, unit); }

void GameServerServices::ReportEffectHang(Effect* effect, Unit* unit, int kind) {
    reports::ReportEffectHang(effect, unit, kind);
}

// The delay is dropped: the builder is given none.
void GameServerServices::ReportEffectMulti(Unit* caster, Spell* spell, const std::vector<Unit*>& units, int) {
    reports::ReportEffectMulti(caster, spell ? spell->spellId : 0, units);
}

void GameServerServices::ReportEffectSimple(Token* effect, int value) { reports::ReportEffectSimple(effect, value); }

void GameServerServices::ReportParam146(int code, int value, Player* player) {
    reports::ReportParam146(code, value, player);
}

void GameServerServices::ReportParams(uint8_t command, int32_t first, int32_t second, Player* target) {
    reports::ReportParams(command, static_cast<uint32_t>(first), static_cast<uint32_t>(second), target);
}

// The mode is reduced to a flag: true for kQuestReportInn, false for any other value.
void GameServerServices::ReportQuests(QuestList* quests, Player* player, int mode) {
    reports::ReportQuests(quests, player, mode == kQuestReportInn);
}

// Shelves count from 1 here and from 0 in the stock, so shelf 1 is shelves[0] and shelf 4 is
// shelves[3]. Nothing is sent for another number, for an owner that is not a shop or for a shop
// without stock.
void GameServerServices::ReportShopContents(Token* owner, int shelf, Player* player, int kind) {
    auto* shop = dynamic_cast<Shop*>(owner);
    if (!shop || !shop->stock || shelf < 1 || shelf > 4) return;
    reports::ReportShopContents(owner, shop->stock->shelves[static_cast<size_t>(shelf - 1)], player, kind);
}

void GameServerServices::ReportShopShelves(CMultiShopInstance* view, Player* player, int shelf) {
    reports::ReportShopShelves(view, player, shelf);
}

void GameServerServices::ReportShopTable(Building* shopOrInn, ItemList* items, Player* player, int locationCode) {
    reports::ReportShopTable(shopOrInn, items, player, locationCode);
}

void GameServerServices::ReportText(const std::string& text, Player* player) { reports::ReportText(text, player); }

void GameServerServices::ReportUnitAttack(Unit* attacker, Token* target) { reports::ReportUnitAttack(attacker, target); }

void GameServerServices::ReportUnitChange(Unit* unit, Player* player, uint32_t mask, uint32_t fieldFilter, int a,
                                          int b) {
    reports::ReportUnitChange(unit, player, mask, fieldFilter, a, b);
}

void GameServerServices::ReportUnitDamaged(Unit* unit, int) { reports::ReportUnitDamaged(unit); }

void GameServerServices::ReportUnitMove(Unit* unit, int direction, int duration, int kind) {
    reports::ReportUnitMove(unit, direction, duration, kind);
}

void GameServerServices::ReportUnitPlace(Token* token) { reports::ReportObjectRemoved(token); }

void GameServerServices::ReportUnitToAll(Token* token) { reports::ReportUnitToAll(token); }

void GameServerServices::ReportUnitVisibility(Unit* unit, int hidden, Player* player) {
    reports::ReportUnitVisibility(unit, hidden, player);
}

// The amount is not sent: the report is a token change of kind 0 with a null player.
void GameServerServices::ReportBuildingDamaged(Building* building, int) {
    reports::ReportTokenChange(building, nullptr, 0);
}
