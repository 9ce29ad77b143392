#pragma once
// The mission screen and, at once, the game client: it owns the client's copy
// of a mission (map, objects, players, log), draws it each frame over a
// wrap-around terrain ring, keeps the fog of war and joins a server.
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "client/effects/flying_number.h"
#include "client/view/object_map.h"
#include "media/draw_list.h"
#include "platform/messages.h"
#include "ui/toolkit/visual_object.h"

class CBmp256;
class CFlyingNumber;
class CGameObject;
class CLevelMap;
class CMessageLog;
class CPlayer;
class CProjectile;
class CShortcut;
class CSoundEffect;
class CUnit;
class NetMessage;
struct SessionEntry;
class Item;
class QuestList;

// The planes of the running map, row-major by tile.
struct ViewMapPlanes {
    int32_t width = 0, height = 0;
    uint16_t* tiles = nullptr;
    const int8_t* altitudes = nullptr;
    uint8_t* shade = nullptr;              // darkness per tile, 0 brightest
    const uint8_t* decorations = nullptr;  // 0 none, else 1 + object kind
};

// The view's settings (the shell's main window sets them); the main
// window's own state is read through UiMainWindow().
struct ViewSettings {
    int shadows = 1, lighting = 1, animation = 1, smoothing = 0;
    int showTimeFlow = 0, messageColors = 0, heroNames = 0, netStats = 0;
    int music = 1;
    uint32_t autoCasting = 8;
};
extern ViewSettings g_viewSettings;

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
    // The units whose body the last object passes drew (a picture and a
    // palette found), for a watcher's frame records.
    std::vector<uint16_t> drawnBodies;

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
    ObjectMap objects;                         // owned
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
    CFlyingNumberList::List flyingNumbers;     // owned
    CBmp256* blendTile = nullptr;             // owned
    CUnit* ownHero = nullptr;                 // lives in objects
    uint8_t creatureKnowledge[2560];
    QuestList* quests = nullptr;  // owned
    std::vector<Item*> heroPack;  // owned
    std::array<Item*, 12> heroWorn{};  // owned
    int32_t ambientScrollX = 40000, ambientScrollY = 40000;
    uint32_t ambientNextTime = 0;

    // ---- viewport and scrolling ----
    void SetViewport();
    void SetLevelMap(CLevelMap* map);
    // The planes the view reads; the level map hands them over, tests make
    // their own. Not owned.
    void SetMapPlanes(const ViewMapPlanes& planes);
    const ViewMapPlanes& MapPlanes() const { return planes_; }
    void ScrollX(int32_t tiles);
    void ScrollY(int32_t tiles);
    int32_t MinScrollX() const { return 8; }
    int32_t MinScrollY() const { return 8; }
    int32_t MaxScrollX() const { return mapWidth - 8 - viewTilesW; }
    int32_t MaxScrollY() const { return mapHeight - 8 - viewTilesH; }
    void FreeBuffers();
    int32_t CellIndex(int32_t x, int32_t y) const { return (y + 3) * (viewTilesW + 6) + (x + 3); }
    int32_t CornerIndex(int32_t x, int32_t y) const { return (y + 3) * (viewTilesW + 7) + (x + 3); }
    int32_t CellHeightIndex(int32_t x, int32_t y) const { return (y + 4) * (viewTilesW + 8) + (x + 4); }

    // Map planes by tile; off the map a tile is never seen, flat and dark.
    // Inline: the frame's passes read them for every cell.
    uint16_t TileAt(int32_t x, int32_t y) const {
        return planes_.tiles && OnMap(x, y) ? planes_.tiles[static_cast<size_t>(y) * mapWidth + x] : 0;
    }
    int32_t AltitudeAt(int32_t x, int32_t y) const {
        return planes_.altitudes && OnMap(x, y) ? planes_.altitudes[static_cast<size_t>(y) * mapWidth + x] : 0;
    }
    int32_t ShadeAt(int32_t x, int32_t y) const {
        return planes_.shade && OnMap(x, y) ? planes_.shade[static_cast<size_t>(y) * mapWidth + x] : 0;
    }
    int32_t DecorationAt(int32_t x, int32_t y) const {
        return planes_.decorations && OnMap(x, y) ? planes_.decorations[static_cast<size_t>(y) * mapWidth + x] : 0;
    }
    bool OnMap(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < mapWidth && y < mapHeight; }

    // ---- frame ----
    void Draw() override;
    void DrawFrame();
    void PrepareFrame();
    void AddHitRect(const CRect& rect, uint16_t id);
    void DrawFog();
    void WidenDirty(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Corner fog of one tile word: 0 in view, 8 seen before, 16 never seen.
    static int32_t FogOfTile(uint16_t tile) {
        return (tile & 0xc000) == 0xc000 ? 0 : (tile & 0x8000) ? 8 : 16;
    }
    // 1 when every corner around a decoration's picture is never seen.
    int IsCoveredByDarkness(int32_t kind, int32_t x, int32_t y, int32_t heightOffset);
    void DrawDecoration(int32_t x, int32_t y, int32_t kindIndex, int32_t light);
    // A projectile kind's frame centred at a point; a mark's frame follows tile and tick.
    void DrawKindSprite(int32_t kindId, int32_t cx, int32_t cy, int32_t frame);
    void DrawMarkSprite(int32_t kindId, int32_t cx, int32_t cy, int32_t mx, int32_t my);
    // The tile-mark effects of a cell: fire and 43 lit, 21 unlit.
    void DrawTileMarkEffects(int32_t x, int32_t y, uint32_t flags, bool lit);
    // The OR of the sight bits of a tile's four corners.
    uint16_t SightBitsAt(int32_t mx, int32_t my) const;
    // Lets the software pointer move between long passes; the clip stays.
    void RelockBackBuffer();
    // The last message line shown, its number (negative: of "patch\\patch.txt").
    std::string lastMessage;
    int32_t lastMessageLine = 0;
    // The rectangles presented by the last frame, in order.
    std::vector<CRect> presentedRects;

    // ---- terrain and lighting ----
    void ComputeTerrainGeometry();
    void DrawTerrainFull();
    void DrawTerrainStrip(int32_t rowShift);
    void DrawAnimatedTerrain(int32_t rowShift);
    void ComputeCellLight();
    void AddLight(int32_t x, int32_t y, int32_t radius, int32_t value);
    void DrawLighting();
    void MarkShadePlane();
    // Water kinds 8..11 pick their frame by tile and tick.
    int32_t WaterKind(int32_t kind, int32_t mx, int32_t my, bool animatedPass) const;
    // One cell at screen x and the corner rows given, with its four shades.
    void DrawTerrainCell(int32_t c, int32_t r, int32_t x, int32_t yOffset, const int32_t shades[4], bool animatedPass);

    // ---- sight ----
    void BuildSightTables();
    // The sight field of an observer at a tile with a range in 1/256 tile.
    void MarkSight(int32_t tileX, int32_t tileY, int32_t visionRange);
    int PropagateSight(int32_t x, int32_t y, int32_t baseX, int32_t baseY, int32_t observerAltitude);
    // Sets the in-view bits of the tiles the last field reaches.
    void ApplySightField(int32_t centreX, int32_t centreY);
    void RefreshVision();

    // ---- tick, messages, input ----
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    int OnRButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnRButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    int OnChar(uint32_t ch) override;
    void Tick();
    void AgeFlashes();
    // The cursor of the new frame, from the edges, the mode, the hover and a carried item.
    void UpdateCursor();
    uint16_t FindObjectAtCell(int32_t x, int32_t y);
    // A message line of the main text table (or of "patch\patch.txt") in the log.
    void ShowMessageLine(int32_t line, bool patchTable = false);

    // ---- connecting and joining ----
    int Connect();
    int Join();
    void SendPassword(const char* name, const char* password);
    // One segment of server reports up to the stop command; 1 when the
    // game ended.
    int DispatchServerMessages(uint8_t stopKind);
    // What the dispatcher does after one message.
    enum DispatchStep { kGoOn = -1, kStopWith0 = 0, kStopWith1 = 1 };
    int HandleServerMessage(NetMessage& message);
    int PendingClientSegments();
    void ShowErrorBox(int32_t line, bool patchTable);
    void DeleteObjects();
    // The line of the last error box (negative: of "patch\\patch.txt").
    int32_t errorBoxLine = 0;
    // The last join ended by a quit message (posted again).
    bool joinCancelled = false;
    // The server's hello value, its server id (0 is one too), and whether it
    // came since the wait for it began.
    int32_t serverHello = 0;
    bool helloReceived = false;
    // Loads the map the server names (with the difficulty its creatures are
    // scaled by), until the map load comes with the level map.
    std::function<void(const std::string& name, int difficulty)> mapLoadHook;
    // Runs once a pass of the join wait.
    std::function<void()> joinWaitHook;

    // What the view does with the objects' classes: kept in one file.
    void CreateMessageLog();
    void PlaceMessageLog();
    void DeleteMessageLog();
    void DeleteLevelMap();
    void DeleteObjectsAndEffects();
    void MarkObjectsSight();
    void PrepareObjects();
    void PrepareEffects();
    void PrepareFlyingNumbers();
    void DrawObjectPasses();
    // The ring copy, lighting, object passes and fog of the dirty rectangle,
    // drawn in bands on the drawing threads (again pass by pass when a pass
    // drew directly), from the ring in view.
    void DrawPassesInBands(const ClipRect& dirty, bool lit, const RenderTarget& view);
    // The ring strips a scroll left to the bands, those of ring rows that
    // back-buffer rows rows show, into view.
    void DrawRingStrips(const RenderTarget& view, const ClipRect& rows);
    struct RingStrip {
        ClipRect clip;
        int32_t rowShift;
    };
    std::vector<RingStrip> ringStrips_;
    // The object passes and the fog over the ring, on this thread.
    void DrawObjectsAndFog();
    static constexpr int32_t kBandRows = 64;
    DrawList frameList_;
    void DrawOverlays();
    int32_t MessageLogLines() const;
    void DrawNetStats(const CRect& box);
    // Line i (0 to 2) of the statistics box: label, counter, unit.
    static std::string NetStatsLine(int i);
    void DrawSideBarEdge(CVisualObject* inventoryBar, CVisualObject* spellBar);
    void TickMessageLog();
    void ClearMessageLog();
    void StepFlyingNumbers();
    // Each object's tick; true when one was deleted.
    bool TickObjects();
    // Each object's fog; true when one changed.
    bool UpdateObjectsFog();
    void TickEffects();
    // Selection, clicks and orders.
    void Deselect();
    void SelectGroup(int32_t group);
    void HandleClick(int32_t x, int32_t y);

    // Server reports
    // The object of an id through the flat index, null when none.
    CGameObject* FindObject(uint16_t id) const { return objects.Find(id); }
    // The one way an object leaves the view: every pointer naming it is
    // cleared, the command mode reset when it was selected, the selection
    // recomputed.
    void DeleteObject(uint16_t id);
    // The report families; HandleServerMessage picks one by the command.
    void HandleUnitCommandReport(NetMessage& message);
    void HandleUnitChangeReport(NetMessage& message);
    void HandleItemReport(NetMessage& message);
    void HandleEffectReport(NetMessage& message);
    void HandlePlayerReport(NetMessage& message);
    // kStopWith0 when the named map cannot be loaded.
    int HandleFileReport(NetMessage& message);
    // Ends a transfer that did not finish and removes its temporary file.
    void AbandonTransfer();
    // Where a network client keeps and reads the map a server sent.
    static std::string DownloadedMapPath(const std::string& name);
    void HandleProgressReport(NetMessage& message);
    // A projectile id not in use, counted up from nextEffectId.
    uint16_t TakeEffectId();
    // The time the reports of one segment share: the clock is read once,
    // again after a segment report or when a dispatch begins.
    uint32_t ReportTime();
    bool reportTimeRead = false;
    uint32_t reportTime = 0;
    // The file transfer under way: the offered name, the next offset asked
    // for, the size its chunks give and the retries of an unwritable chunk.
    std::string transferFile;
    uint32_t transferOffset = 0;
    uint32_t transferSize = 0;
    int32_t transferRetries = 0;
    bool transferRunning = false;

    // Set while the server shows this client the whole map.
    int32_t wholeMapSight = 0;
    bool chatOpen = false;

    // Orders, requests and mission state
    // What the orders ask of the spell bar, the inventory bar and the chat
    // window (client/orders/view_panels.h); the panels implement them.
    struct ISpellBar;
    struct IInventoryBar;
    struct IChatWindow;
    // The panels the view tells directly; null while absent (not owned).
    struct Panels {
        CVisualObject* sideBar = nullptr;
        CVisualObject* commandPanel = nullptr;
        CVisualObject* infoWindow = nullptr;
        CVisualObject* extraInfo = nullptr;
        CVisualObject* miniMap = nullptr;
        CVisualObject* inventoryBar = nullptr;  // id 2
        CVisualObject* spellBar = nullptr;      // id 3
        CVisualObject* shopScreen = nullptr;    // id 1000, a child of the root; takes 1043 (lParam: a std::vector<CClientItem*>*)
        CVisualObject* chatWindow = nullptr;    // id 1200
        ISpellBar* spellBarState = nullptr;
        IInventoryBar* inventoryState = nullptr;
        IChatWindow* chatState = nullptr;
    } panels;
    // The cursor a click acts by, brought up to date before each click.
    enum class Cursor : int8_t { kDefault, kMove, kSwarm, kAttack, kDefend, kSelect, kPatrol, kCast, kPickup, kTown };
    Cursor clickCursor = Cursor::kDefault;
    // From the hover flags of ObjectUnderCursor, the mode and the modifiers.
    Cursor ChooseCursor(uint32_t hoverFlags) const;
    // With a spell-bar entry chosen and no command mode.
    Cursor SpellBarCursor(uint32_t hoverFlags, bool pickup, bool enter) const;
    void BringCursorUpToDate();
    // The main window's values these operations read; the shell keeps them.
    int32_t acknowledgement = 1;
    uint32_t gameTime = 0;  // sixteenths of a game minute from 06:00
    // The character profile's nine records of F4 to F12; null: none.
    const CShortcut* shortcuts = nullptr;
    // The per-caster spell values of the spell bar's hint, by entry.
    using HintTable = std::array<int32_t, 24>;
    HintTable hintDamageMinSum{}, hintDamageMaxSum{}, hintLevelMin{}, hintLevelMax{}, hintCost{},
        hintDurationMin{}, hintDurationMax{}, hintHasteMin{}, hintHasteMax{}, hintProtectionMin{},
        hintProtectionMax{}, hintLightMin{}, hintLightMax{}, hintBlessMin{}, hintBlessMax{}, hintCurseMin{},
        hintCurseMax{}, hintRaysMin{}, hintRaysMax{}, hintShieldMin{}, hintShieldMax{};
    // The values with no caster selected.
    void ResetHintTables();

    // The box the selection and hover searches test for an object drawn in
    // cell (col, row): a unit's selection box, a structure's once a frame.
    void AddDrawnHitRect(const CGameObject* object, int32_t col, int32_t row);
    void UpdateSelection();
    uint32_t GetCommandMask() const;
    void SelectInRect(const CRect& band);
    void AssignGroup(int32_t group);
    void AddSelectionToGroup(int32_t group);
    void SelectGroupAndCenter(int32_t group);
    void SelectAllOwnUnits();
    void CancelOrDeselect();
    void ScrollTo(int32_t x, int32_t y);
    uint32_t ObjectUnderCursor();
    int32_t ScreenToMapRow(int32_t x, int32_t y) const;

    void SetCommandMode(int button);
    void UseShortcut(int k);
    void OrderMove(int x, int y);
    void OrderSwarm(int x, int y);
    void OrderPatrol(int x, int y);
    void OrderPickUp(int x, int y);
    void OrderAttack(uint16_t unitId);
    void OrderDefend(uint16_t unitId);
    void OrderEnterBuilding(uint16_t buildingId);
    void OrderCommand18();
    void OrderCommand19();
    void OrderCommand20();
    void OrderCommand23();
    void OrderCommand24();
    void OrderCastAtCell(int x, int y, int entry);
    void OrderCastAtUnit(uint16_t unitId, int entry);
    void UseSpellBarEntry(int entry);
    CUnit* PickAcknowledgingUnit();

    void SendEnterMission(uint32_t value);
    void SendSaveGame(const char* name);
    void SendItemMove(int sourceKind, int sourceIndex, int targetKind, int targetIndex, int count);
    void SendItemOrder35(uint32_t amount, uint32_t cell);
    void SendEnterShop();
    void SendShopRequest51();
    void SendShopRequest52();
    void SendShopRequest53();
    void SendLeaveShop();
    void SendInnRequest56();
    void SendRequest57();
    void SendInnRequest(uint32_t value);
    void RequestFile(uint32_t offset);
    void SendRequest62(uint32_t amount);
    void SendRequest63(uint32_t a, uint32_t b);
    void SendDiplomacy();
    void SendWimpy(uint32_t value);
    void SendFormation(uint32_t value);
    void SendOption3();
    void SendUnitMode(int spellId);
    void SendDebugKey(uint32_t key);
    // Five values by their low byte, the OR of two, and one more.
    void SendHeroSettings(const std::array<uint32_t, 8>& values);
    void RequestGroupMembers();
    void SendRequest75();
    void SendChat(const char* text, int playerIndex);
    void SendChatTo(const char* text, uint32_t extra, int playerIndex);
    void SendServerText(const char* text);
    void UploadCharacter(const char* path);
    void CycleFormation();
    void CycleWimpy();
    void ToggleShowAllHitPoints();
    void ToggleShowFlyingHP();
    void CycleAutoCasting();
    void OpenInventory();
    void CloseInventory();
    void OpenSpellBar();
    void CloseSpellBar();
    int IsInventoryOpen() const;
    int IsSpellBarOpen() const;
    void UpdateViewRows();
    // Volume and pan of a sound at a map position in 1/256 tile.
    void GetSoundAttenuation(int32_t x, int32_t y, int32_t& volume, int32_t& pan) const;
    // A positional sound's priority: the nearer, the more important.
    static uint8_t SoundPriority(int32_t attenuation);
    // Plays a sound once at a map position: the attenuation there on top of
    // the volume setting (effects or speech) and the pan there.
    void PlaySoundAt(CSoundEffect* effect, int32_t x, int32_t y, int32_t setting) const;
    // 1 when it ran: the view moved or a random sound was due.
    int UpdateAmbientSound();
    void StopLoopSounds();

    // Mission-screen state.
    int LoadMap(const std::string& name);
    void ApplyTerrainRuns(const uint16_t* words, size_t count);
    void MarkTiles(int x, int y, int width, int height, int bit, const uint8_t* bitmap, int on);
    void UpdateTimeOfDay(int force);
    void ClearUnits();
    void DeleteAllObjects(int allPlayers);
    // A temporary figure of a person the view holds no unit of (the inn's).
    static constexpr int kHeroLooks = 64;
    static CUnit* NewPortraitUnit(int unitType);
    CUnit* FindUnitByType(int unitType);
    CUnit* FindOrMakeUnitByType(int unitType);
    // The talk window of a mission-text section, shown by the main window.
    void ShowTextWindow(const char* key);
    // A new 88 x 108 portrait owned by the caller.
    class CBmp64k* GetInfoPicture(int unitType);
    // Where the view sets the main window's screen flags (the shop bit).
    std::function<void(uint32_t)> setScreenFlags;

private:
    ViewMapPlanes planes_;
    // The frame's tile marks by cell (CellIndex), while the object passes run.
    std::vector<uint32_t> cellMarks_;
};

// The one game view, set by its constructor and cleared by its destructor.
extern CGameView* g_gameView;

// The error of the last join or end of a game: 0x1000 plus the code.
extern uint32_t g_sessionError;
constexpr uint32_t kServerNoticeFlag = 0x1000;
// Shows an error box's text; unset, the box is only recorded.
extern std::function<void(const char*)> g_viewMessageBox;

// What the join sends from the character profile.
struct JoinProfile {
    uint32_t characterA = 0, characterB = 0;  // the character file's identifier
    uint32_t option = 0;                      // the profile's option value
    std::string name = "player";
    const SessionEntry* session = nullptr;
};
extern JoinProfile g_joinProfile;
