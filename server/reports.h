#pragma once
// The server's report builders: the only way the world, the AI, the scripts
// and the server's own handlers tell clients what changed. Each fills the
// prototype of its message class, decides who may see the change and sends
// through g_serverDriver. A null player means every player that receives
// reports (and, for unit reports, the unit's owner).
//
// They live in a namespace of their own: the world calls the same names
// through the installed services (services/server_services.h), which
// forward here while a game server runs.
#include <cstdint>
#include <string_view>
#include <vector>

class AreaEffect;
class CMultiShopInstance;
class CMultiShopShelf;
class Effect;
class Item;
class ItemList;
class MapPos;
class MsgItemList;
class NetMessage;
class Player;
class QuestList;
class SpellEffect;
class Token;
class Unit;

namespace reports {

// Named masks of the unit change report.
constexpr uint32_t kEveryField = 0xFFFFFFFFu;
constexpr uint32_t kFullReport = 0xA35FFFFFu;          // a unit of play, id below 0x6000
constexpr uint32_t kFullReportMapUnit = 0x100013u;     // a unit of the map file
constexpr uint32_t kSecondListReport = 0x13u;
constexpr uint32_t kEquipmentSlots = 0xFFBu;           // slots 0, 1 and 3-11
constexpr uint32_t kBitOwner = 0x40u;
constexpr uint32_t kBitItems = 1u << 21;               // send the carried items
constexpr uint32_t kBitEquipment = 1u << 22;           // send the equipment
constexpr uint32_t kBitEffects = 1u << 23;             // re-send the effects on the unit
constexpr uint32_t kBitVisibility = 1u << 30;          // re-send shown or hidden
constexpr uint32_t kPendingHidden = 0x40000000u;       // in a pending entry: told it is hidden

// Players 16-31 have a pending entry per unit; lower ids are computer sides.
constexpr int kFirstPendingId = 16;
constexpr int kLastPendingId = 31;
inline bool HasPendingEntry(int id) { return id >= kFirstPendingId && id <= kLastPendingId; }

// The unit is in the player's vision, or the map is a single-player one.
bool SeesUnit(const Unit& unit, const Player& player);
// The 8 x 8 vision block of the position's tile holds the player's scan bit
// (always true without a server map or on a single-player map).
bool SeesPosition(const MapPos* position, const Player& player);

// The difficulty-scaled maximum hit points of the unit's static row.
int32_t ScaledStaticHitPoints(const Unit& unit);
// The mask that reaches the player after the narrowing for non-owners,
// humanoids, shared vision and the value conditions.
uint32_t NarrowMask(const Unit& unit, const Player& player, uint32_t mask);
// The type id a client knows a unit by: the campaign's key for the persons
// the campaign made (the hero 21, companions, quest persons 1 to 20), else
// the key of its table row. The row index would name the wrong person to the
// inn and the talk window, and a row of 1 to 20 dying would end a quest.
uint16_t ReportedTypeId(const Unit& unit);

// ---------------------------------------------------------------- units and objects

void ReportUnitChange(Unit* unit, Player* player, uint32_t mask, uint32_t slotMask = kEquipmentSlots,
                      int firstItem = 0, int lastItem = 0);
void SendToSeers(NetMessage& message, Unit* unit);
void SendEffectToSeers(NetMessage& message, const MapPos* position);
void SendToUnitSeers(NetMessage& message, SpellEffect* area);
void ReportUnitVisibility(Unit* unit, int hidden, Player* player);
// 107 when command is 0.
void ReportUnitMove(Unit* unit, int direction, int segments, int command);
// The target named (null: the unit's action target) for a ranged attack.
void ReportUnitAttack(Unit* unit, Token* target = nullptr);
void ReportRangedAttack(Unit* unit, Token* target = nullptr);
void ReportUnitDamaged(Unit* unit);
// Unit damage (115), a sack (122) or a building's state (130).
void ReportTokenChange(Token* token, Player* player, int command);
void ReportObjectRemoved(Token* object);
// The effect code of a spell.
inline uint8_t SpellEffectCode(int spellId) { return static_cast<uint8_t>(2 * spellId + 8); }
void ReportEffect(Token* source, int spellId, Token* target, int value);
void ReportEffectAt(Token* source, int spellId, int cellX, int cellY, int value);
// The effect's own kind byte and cell: a moving area moves its effect wave by wave.
void ReportEffectSimple(Token* effect, int value);
void ReportEffectMulti(Token* source, int spellId, const std::vector<Unit*>& targets);
// 136 when command is 0.
void ReportEffectHang(Effect* effect, Unit* unit, int command);
void ReportEffectGone(Effect* effect, Unit* unit);
void ReportAreaEffect(AreaEffect* effect, int appear);
void ReportUnitTo(Token* token, Player* player);
void ReportUnitToAll(Token* token);
void ReportAllUnits(Player* player);
void ReportPlayerUnits(Player* player);
void ReportMapObjects(Player* player);
void ReportBuildingInfo(Token* token);

// ---------------------------------------------------------------- items and trade

// Hero kinds (33-63) carry item lists; other units only show equipment.
bool IsHeroKind(const Unit& unit);
// The item in equipment slot 0-11: weapon, shield, then ten armour parts.
Item* EquipmentSlot(Unit& unit, int slot);
// Appends one item's record (a default item's for null); false when the
// list is full.
bool PackItem(Item* item, MsgItemList& list, bool flag);

void ReportEnemyEquipment(Unit* unit, Player* player, uint32_t slotMask);
// first + last 0: every carried item.
void ReportItemList(Unit* unit, Player* player, int first, int last);
void ReportShopTable(Token* owner, const ItemList* items, Player* player, int kind);
void ReportShopContents(Token* owner, const CMultiShopShelf& shelf, Player* player, int kind);
// -1 all four shelves, 1-4 one of them, anything else nothing.
void ReportShopShelves(CMultiShopInstance* stock, Player* player, int shelf);

// ---------------------------------------------------------------- players, texts, quests

void ReportNewPlayer(Player* newPlayer);
void ReportDiplomacy(Player* player);
void ReportParams(uint8_t command, uint32_t value1, uint32_t value2, Player* player);
void ReportParam146(int code, int value, Player* player);
void ReportMessage182(Player* player, uint32_t value1, uint32_t value2);
void ReportSignal(uint8_t command, Player* player);
void ReportText(std::string_view text, Player* player);
void ReportText147(Player* player);
void ReportCreatureKnowledge(int kind, Player* player);
void ReportQuests(const QuestList* quests, Player* player, bool isInn);

}  // namespace reports
