#pragma once
// The services the world calls while a game server runs: every report
// composer goes to the server's report builders (server/reports.h), the
// lookups to the running server and its world. The fields, the object ids,
// the relink table, the log and the trace stay with the services that were
// installed before (the host's: in kestra-server the server log), since they
// outlive one server and the world reads them between servers too.
//
// GameServer::Init installs one and Shutdown takes it out again.
#include "server/host_services.h"

class GameServerServices : public HostServices {
public:
    // Installs itself over what is installed; the destructor puts that back.
    GameServerServices();
    ~GameServerServices() override;
    GameServerServices(const GameServerServices&) = delete;
    GameServerServices& operator=(const GameServerServices&) = delete;

    GameServerFields& Fields() override { return below_->Fields(); }
    MapLoader* GetMapLoader() override;
    QuestList* GetQuestList() override { return below_->GetQuestList(); }
    // The running server's one town shop (single-player maps).
    Shop* GetTownShop() override;
    void CastAtPoint(int x, int y, int spellId, int skill, int targetX, int targetY) override;
    void ReportItemList(Unit* unit, Player* player, int first, int last) override;
    void ReportEnemyEquipment(Unit* unit, Player* player, uint32_t slotMask) override;
    void ReportDiplomacy(Player* player) override;

    void RelinkAdd(uint32_t savedAddress, void* object) override { below_->RelinkAdd(savedAddress, object); }
    void* RelinkFind(uint32_t savedAddress) const override { return below_->RelinkFind(savedAddress); }
    void RelinkClear() override { below_->RelinkClear(); }
    uint32_t SavedAddressOf(const void* object) override { return below_->SavedAddressOf(object); }
    void SavedAddressClear() override { below_->SavedAddressClear(); }

    uint32_t ObjectIdAllocate() override { return below_->ObjectIdAllocate(); }
    void ObjectIdFree(uint32_t id) override { below_->ObjectIdFree(id); }
    void ObjectIdMark(uint32_t id) override { below_->ObjectIdMark(id); }
    void ObjectIdClear() override { below_->ObjectIdClear(); }

    Inn* FindInnAt(uint16_t tile) override;
    Shop* FindShopAt(uint16_t tile) override;
    // Writes the hero's file, then tells the services below.
    void SaveCharacter(Unit* unit) override;
    void ServerLogString(std::string text) override { below_->ServerLogString(std::move(text)); }
    void ServerTrace(const std::string& text, int level) override { below_->ServerTrace(text, level); }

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
    void ReportUnitMove(Unit* unit, int direction, int duration, int kind) override;
    void ReportUnitPlace(Token* token) override;
    void ReportUnitToAll(Token* token) override;
    void ReportUnitVisibility(Unit* unit, int hidden, Player* player) override;
    void ReportBuildingDamaged(Building* building, int amount) override;

private:
    ServerServices* below_;
};
