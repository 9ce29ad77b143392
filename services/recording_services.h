#pragma once
// A stand-in game server for tests: every report, log line and save request
// is kept as a record, so a test can see what the world would have told the
// clients. Object pointers are kept as their addresses.
#include <cstdint>
#include <string>
#include <vector>

#include "services/server_services.h"

struct ServiceCall {
    std::string name;           // "ReportUnitMove", "ServerLogString", ...
    std::vector<int64_t> ints;  // arguments in order; pointers as addresses
    std::string text;           // the text argument, when there is one
};

class RecordingServices : public NullServerServices {
public:
    // Installs itself for its lifetime, putting back what was there before.
    RecordingServices();
    ~RecordingServices() override;
    RecordingServices(const RecordingServices&) = delete;
    RecordingServices& operator=(const RecordingServices&) = delete;

    const std::vector<ServiceCall>& Calls() const { return calls_; }
    std::vector<ServiceCall> CallsNamed(const std::string& name) const;
    // The texts given to ServerLogString, in order.
    std::vector<std::string> LogLines() const;
    void ClearCalls() { calls_.clear(); }

    static int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

    void SaveCharacter(Unit* unit) override;
    void WriteStatusFile() override;
    void ServerLogString(std::string text) override;
    void ServerTrace(const std::string& text, int level) override;

    Token* AddMoveTask(int x, int y, Token* target, int spellId, int skill) override;
    void CastAtPoint(int x, int y, int spellId, int skill, int targetX, int targetY) override;
    void ReportItemList(Unit* unit, Player* player, int first, int last) override;
    void ReportEnemyEquipment(Unit* unit, Player* player, uint32_t slotMask) override;
    void ReportDiplomacy(Player* player) override;

    void ReportAreaEffect(AreaEffect* area, int present) override;
    void ReportAttack(Token* token, Unit* attacker, int zero, int kind) override;
    void ReportCreatureKnowledge(int kind, Player* player) override;
    void ReportEffect(Unit* caster, Spell* spell, Token* target, int delay) override;
    void ReportEffectAt(Unit* caster, Spell* spell, int targetX, int targetY, int delay) override;
    void ReportEffectGone(Effect* effect, Unit* unit) override;
    void ReportEffectHang(Effect* effect, Unit* unit, int kind) override;
    void ReportEffectMulti(Unit* caster, Spell* spell, const std::vector<Unit*>& units, int delay) override;
    void ReportEffectSimple(Token* effect, int value) override;
    void ReportParam146(int code, int value, Player* player) override;
    void ReportParams(uint8_t command, int32_t first, int32_t second, Player* target) override;
    void ReportQuests(QuestList* quests, Player* player, int mode) override;
    void ReportShopContents(Token* owner, int shelf, Player* player, int kind) override;
    void ReportShopShelves(CMultiShopInstance* view, Player* player, int shelf) override;
    void ReportShopTable(Building* shopOrInn, ItemList* items, Player* player, int locationCode) override;
    void ReportText(const std::string& text, Player* player) override;
    void ReportUnitAttack(Unit* attacker, Token* target) override;
    void ReportUnitChange(Unit* unit, Player* player, uint32_t mask, uint32_t fieldFilter, int a, int b) override;
    void ReportUnitDamaged(Unit* unit, int amount) override;
    void ReportBuildingDamaged(Building* building, int amount) override;
    void ReportUnitMove(Unit* unit, int direction, int duration, int kind) override;
    void ReportUnitPlace(Token* token) override;
    void ReportUnitToAll(Token* token) override;
    void ReportUnitVisibility(Unit* unit, int hidden, Player* player) override;

private:
    void Record(const char* name, std::vector<int64_t> ints, std::string text = {});

    std::vector<ServiceCall> calls_;
    ServerServices* previous_;
};
