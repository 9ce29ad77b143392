#pragma once
// One side of the game on the server: the local human, a remote human, or a
// computer side from the map file. The player list hands out ids and scan
// bits and removes the players whose connection has gone.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"
#include "world/token_list.h"
#include "world/unit_group.h"

class Unit;
struct GroupSettings;

class Player : public CObject {
    DECLARE_RUNTIME_CLASS(Player)
public:
    static constexpr int kKnowledgeSize = 2560;
    static constexpr int kKnowledgeCap = 14;

    Player();
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool IsReceivingReports() const { return receivesReports != 0; }
    // The client's session ended: no reports, not admitted, and the tick
    // from which the player may be removed.
    void ResetSession();
    void AddMoney(int32_t amount, int32_t notice);
    // Every unit dies in its next update.
    void KillAllUnits();
    bool IsHighRank() const { return accessLevel > 50; }
    void SetAccessLevel(uint8_t level) { accessLevel = level; }
    // Out of its group (an emptied group goes unless kept) and out of units;
    // the unit itself stays.
    void RemoveUnit(Unit* unit);
    void RemoveAndDeleteUnit(Unit* unit);

    int16_t id = 0;
    int32_t mapNumber = 1;
    uint32_t heroId[2] = {0, 0};
    std::string name = "-unnamed-";
    TokenList* units;         // owned list; the units are not
    UnitGroupList* groups;    // owned, with its groups
    int32_t isComputer = 1;
    uint16_t scanMask = 0;
    uint16_t visionMask = 0;
    GroupSettings* groupSettings;  // owned
    Unit* hero = nullptr;
    int32_t money = 0;
    uint8_t missionState = 0;
    uint8_t inMission = 0;
    uint8_t admitted = 0;
    uint8_t receivesReports = 0;
    std::array<uint8_t, kKnowledgeSize> knowledge{};
    uint8_t side = 0;
    uint8_t admissionFlag = 0;
    int32_t kills = 0;
    int32_t heroKills = 0;
    int32_t removeAtTurn = 0;  // a server tick
    int32_t deaths = 0;
    int32_t statistic4 = 0;
    int32_t manaPercent = 95;
    int32_t eliminationWatch = 0;
    int32_t respawnRequested = 0;
    int32_t shoutCooldown = 0;
    uint16_t returnPoint = 0;
    std::string characterFolder;
    uint8_t accessLevel = 0;
    // Asked for the map check while no map ran: offered it once one loads.
    bool awaitsMapCheck = false;
    // The map's own side of a one-slot map, made by its loader while no
    // client held that place: it goes with its map.
    bool sideOfTheMap = false;
    // Has been in a mission on this server: a map change clears inMission,
    // and such a player is kept for his return as in the mission.
    bool enteredOnce = false;

    // The colour the admission gave the player: 1-based, 0 none yet.
    uint8_t colour = 0;
public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
    // The hero once its unit has been read (it may lie among the dead).
    void RelinkHero();
    uint32_t savedHero = 0;
};

// Whether a character folder name from a client stays one folder below
// "chr": no separators, no "..", not empty.
bool IsSafeCharacterFolder(const std::string& folder);
// The folder of an account's files under "chr", in the account's own letter
// case: accounts differ by case, so the folder is never matched without it.
std::string CharacterFolderPath(const std::string& folder);

class PlayerList {
public:
    // Ids are 1..31 and the scan bit is 1 << (id mod 16).
    static constexpr int kMaxId = 31;
    static constexpr int kRemoteFirstId = 16;

    PlayerList() = default;
    ~PlayerList();
    PlayerList(const PlayerList&) = delete;
    PlayerList& operator=(const PlayerList&) = delete;

    // Gives the player an id and masks and takes it: 1. When no id is free
    // (or, for a human, no scan bit that another human does not hold) the
    // player is refused and logged: 0, and the caller still owns it.
    int AddPlayer(Player* player);

    Player* GetFirst() const { return players_.empty() ? nullptr : players_.front(); }
    // Null at the end or when the player is not listed.
    Player* GetNext(const Player* player) const;
    Player* FindById(int16_t id) const;
    Player* FindByMapNumber(int16_t number) const;
    // Exact, case-sensitive.
    Player* FindByName(const std::string& name) const;
    int MaxPlayerId() const;
    int CountFlaggedPlayers() const;
    int CountHumanPlayers() const;
    int GetCount() const { return static_cast<int>(players_.size()); }
    // The per-turn step: cooldowns, and the players whose time to leave has
    // come are taken out of the world and deleted.
    void RemoveDisconnected();

    // Unlinks the player without deleting it (save loading, tests).
    void Remove(Player* player);
    const std::vector<Player*>& Players() const { return players_; }
    // The game server sets 2 before it places a single-player game's local
    // player.
    void SetNextId(int32_t value) { nextId = value; }

    int32_t nextId = 1;

private:
    std::vector<Player*> players_;

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar);
};

extern PlayerList* g_playerList;
