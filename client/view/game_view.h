#pragma once
// The mission screen and, at once, the game client: it owns the client's copy
// of a mission (map, objects, players, log), draws it each frame over a
// wrap-around terrain ring, keeps the fog of war and joins a server.
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "ui/toolkit/visual_object.h"

class CBmp256;
class CFlyingNumber;
class CGameObject;
class CLevelMap;
class CMessageLog;
class CPlayer;
class CProjectile;
class CUnit;
class Item;
class QuestList;

class CGameView : public CVisualObject {
public:
    CGameView(int32_t left, int32_t top, int32_t right, int32_t bottom);
    ~CGameView() override;

    int32_t scrollX = 8, scrollY = 8;
    int32_t viewTilesW = 0, viewTilesH = 0;
    int32_t cellBufferBytes = 0;
    int32_t cornerBufferBytes = 0;
    int32_t fullRedraw = 1;
    int32_t pendingScrollX = 0, pendingScrollY = 0;
    CLevelMap* levelMap = nullptr;  // owned
    int32_t mapWidth = 0, mapHeight = 0;
    // Drawing layers by cell: 0 bags, 1 structures, 2 units, 3 flying units,
    // 4 units at ground level.
    std::array<CGameObject**, 5> cellLayers{};
    int32_t* cornerFog = nullptr;
    uint8_t* cornerLight = nullptr;
    uint8_t* cellLight = nullptr;
    int32_t* cornerY = nullptr;
    int32_t* cellTop = nullptr;
    int32_t* cellBottom = nullptr;
    int32_t* cellHeight = nullptr;
    int32_t rightDragged = 0;
    int32_t fogChanged = 1;
    int32_t viewDirty = 1;
    int32_t ringX = 0, ringY = 0;
    int32_t lastScrollX = -1, lastScrollY = -1;
    CRect dirtyRect;
    intptr_t overlayKey = 1;
    int32_t lightSources = 0;
    std::vector<CRect> hitRects;
    std::vector<uint16_t> hitIds;
    int32_t hitCount = 0;

    // Selection summary.
    CGameObject* firstSelected = nullptr;
    int32_t selectedCount = 0;
    uint32_t commandFlags = 0;
    uint32_t knownEntries = 0;
    uint32_t itemEntries = 0;
    uint32_t autoCastEntries = 0;

    CGameObject* hoveredObject = nullptr;
    std::array<int32_t, 4> hoveredQuests{};
    uint16_t hoveredId = 0;
    int32_t cursorCellX = 0, cursorCellY = 0;
    int32_t commandMode = 0;
    std::vector<CPlayer*> players;  // owned; entry 0 from construction
    CPlayer* ownPlayer = nullptr;
    std::map<uint16_t, CGameObject*> objects;  // owned
    std::map<uint16_t, CProjectile*> effects;  // owned
    std::map<uint16_t, uint32_t> tileMarks;    // cell x | y << 8
    uint16_t nextEffectId = 0;
    CMessageLog* messageLog = nullptr;  // owned
    int32_t tickCount = 0;
    int32_t lastAnimTick = 0;
    std::map<uint16_t, uint32_t> flashTiles;  // cell x | y << 8 -> age 0..21
    int32_t formationMode = 1;
    int32_t wimpyMode = 0;
    int32_t showAllHitPoints = 0;
    int32_t showFlyingHP = 1;
    int8_t sightStep[41][41][2] = {};
    int32_t sightField[41][41] = {};
    int16_t sightCost[41][41] = {};
    int32_t sightUnit = 128;
    int32_t sightShift = 7;
    std::list<CFlyingNumber> flyingNumbers;
    CBmp256* blendTile = nullptr;             // owned
    CUnit* ownHero = nullptr;                 // lives in objects
    uint8_t creatureKnowledge[2560];
    QuestList* quests = nullptr;  // owned
    std::vector<Item*> heroPack;  // owned
    std::array<Item*, 12> heroWorn{};  // owned
    int32_t ambientScrollX = 40000, ambientScrollY = 40000;
    uint32_t ambientNextTime = 0;
};

// The one game view, set by its constructor and cleared by its destructor.
extern CGameView* g_gameView;
