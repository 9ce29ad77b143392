#pragma once
// Command bytes of the wire protocol. The first byte of every message says
// what it means and, through the message class it is decoded into, how long
// it is. Requests travel from a client to the server, reports the other way;
// both sides share one decoder, so each byte has one layout in both
// directions.
#include <cstdint>

// Requests from a client to the server.
enum ClientCommand : uint8_t {
    CM_Join = 2,             // MsgJoin
    CM_EnterMission = 4,     // MsgParams: value1 0 on the first entry
    CM_StopReports = 5,      // NetMessage
    CM_SaveGame = 7,         // MsgText: file name
    CM_LoadGame = 8,         // MsgText: refused by the server
    CM_Shutdown = 9,         // NetMessage: only logged
    CM_Password = 15,        // MsgText: name, byte 1, password
    CM_StandGround = 18,     // MsgUnitOrder, no target
    CM_CollectLoot = 19,
    CM_Flee = 20,
    CM_Move = 22,            // MsgUnitOrder to x, y
    CM_Guard = 23,
    CM_Hold = 24,
    CM_Attack = 25,          // MsgUnitOrder at targetId
    CM_Swarm = 26,
    CM_Defend = 27,
    CM_DefendLocation = 28,  // handled as a move; no client sends it
    CM_Patrol = 29,
    CM_CastAtUnit = 30,      // spell number in the low byte of param
    CM_CastAtCell = 31,
    CM_PickUp = 33,
    CM_MoveItem = 34,        // MsgItemOrder
    CM_DropMoney = 35,       // MsgParams
    CM_EnterBuilding = 36,
    CM_ItemSpellAtUnit = 37, // param = index among the carried items
    CM_ItemSpellAtCell = 38,
    CM_EnterShop = 50,       // MsgObjectId: the acting unit
    CM_Buy = 51,
    CM_Sell = 52,
    CM_CancelTrade = 53,
    CM_LeaveShop = 54,
    CM_InnVisit = 56,
    CM_MapChecksum = 57,     // MsgParams, answered with GM_MapCheck
    CM_InnRequest = 58,
    CM_MapFileRequest = 59,  // answered with GM_FileChunk
    CM_AddMoney = 62,        // single player only
    CM_RestockShop = 63,     // single player only
    CM_Diplomacy = 69,       // MsgWordList, one word per player id
    CM_PlayerOption = 70,
    CM_HeroSettings = 72,
    CM_HireUnit = 73,        // MsgText; no client sends it
    CM_UnitsRequest = 74,    // NetMessage
    CM_FallenHero = 75,      // NetMessage
    CM_NewSegment = 100,     // MsgNewSegment, value 1 after every request
    CM_Chat = 145,           // MsgText
    CM_ConsoleText = 174,    // MsgText, relayed to everybody
    CM_HeroUpload = 190,     // MsgBytes
};

// Reports from the server to a client. The GM_Report names of the packet
// statistics are kept; the others name what the command does.
enum ServerCommand : uint8_t {
    GM_EntryComplete = 3,
    GM_LoadMap = 6,                  // MsgText: value map number, text map name
    GM_ConnectionNotice = 11,        // MsgParams: value1 a refusal code
    GM_Hello = 14,                   // MsgNewSegment: value the server id
    GM_ReportNewSegment = 100,
    GM_ReportMoney = 103,
    GM_ReportUnitShown = 105,
    GM_ReportObjectRemoved = 106,    // MsgUnitPlace
    GM_ReportUnitMove = 107,
    GM_ReportUnitChange = 108,       // mask of four bytes
    GM_ReportUnitTurn = 109,
    GM_ReportUnitChange8 = 110,      // mask of one byte
    GM_ReportUnitChange16 = 111,     // two bytes
    GM_ReportUnitChange24 = 112,     // three bytes
    GM_ReportUnitAttack = 113,
    GM_ReportRangedAttack = 114,
    GM_ReportUnitDamaged = 115,
    GM_ReportUnitHidden = 116,
    GM_ReportItemList = 118,
    GM_ReportUnitWearItems = 121,    // statistics name only; never decoded
    GM_ReportSack = 122,
    GM_ReportBuildingState = 130,
    GM_ReportEnteredShop = 131,
    GM_ReportEnteredInn = 132,
    GM_ReportEffect = 134,
    GM_ReportAreaEffect = 135,
    GM_ReportEffectHang = 136,
    GM_ReportEffectGone = 137,
    GM_ReportEffectMultiTarget = 138,
    GM_ReportEffectFrom = 139,
    GM_ReportEffectMultiFrom = 140,
    GM_ReportMessage = 141,          // statistics name only; never decoded
    GM_ReportText = 145,
    GM_ReportNotice = 146,
    GM_ReportPlayerKicked = 147,
    GM_ReportKill = 148,
    GM_ReportNewPlayer = 150,
    GM_ReportDeletePlayer = 151,
    GM_ReportAshMap = 152,           // statistics name only; never decoded
    GM_ReportStructures = 155,
    GM_ReportEnemyEquipment = 156,
    GM_ReportShowMap = 170,
    GM_ReportHeroTile = 171,
    GM_ReportConsoleText = 174,
    GM_ReportShutdown = 175,
    GM_ReportKindKnowledge = 179,
    GM_ReportMissionFailed = 180,
    GM_ReportMissionComplete = 181,
    GM_ReportEvent = 182,
    GM_ReportMapLoaded = 183,
    GM_ReportMapUnloaded = 184,
    GM_ReportDiplomacy = 185,
    GM_ReportCreatureKnowledge = 186,
    GM_ReportPlayerQuests = 187,
    GM_ReportInnQuests = 188,
    GM_MapCheck = 191,               // MsgText: value checksum, text file name
    GM_FileChunk = 192,              // MsgRecord
};

// The lowest and highest command byte the decoder may know.
constexpr uint8_t kFirstCommand = 2;
constexpr uint8_t kLastCommand = 192;

// The payload layouts; each command byte is decoded into one of them.
enum class MessageClass : uint8_t {
    Unknown,  // no layout: the decoder consumes only the command byte
    Base,
    ObjectId,
    UnitOrder,
    ItemOrder,
    Join,
    Params,
    NewSegment,
    Text,
    UnitMove,
    UnitPlace,
    Effect,
    EffectState,
    AreaEffect,
    RangedAttack,
    BuildingState,
    UnitDamaged,
    Record,
    Bytes,
    WordList,
    ItemList,
    EnemyEquipment,
    UnitChange,
};

// The layout a command byte is decoded into; Unknown for bytes outside the
// protocol (also the statistics-only names 121, 141, 152).
MessageClass CommandClass(uint8_t command);

// The order kind the decoder gives a unit order: 1 no target, 2 a cell or a
// building, 3 a unit; 0 for every other command.
uint8_t OrderKind(uint8_t command);

// The name under which the packet statistics list a command; "" when none.
const char* CommandStatName(uint8_t command);
