// The mission screen's map-wide state: the map the server names, the tile
// changes it reports (alternate terrain objects, fire, light, darkness),
// the light of the time of day, the two ways of emptying the view, and the
// temporary units behind the talk window's portraits.
#include <algorithm>
#include <string>
#include <vector>

#include "client/effects/flying_number.h"
#include "client/objects/game_object.h"
#include "client/objects/level_map.h"
#include "client/objects/projectile.h"
#include "client/objects/unit.h"
#include "client/orders/view_panels.h"
#include "client/view/game_view.h"
#include "client/view/view_state.h"
#include "media/interface_pictures.h"
#include "media/object_registry.h"
#include "media/picture.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "media/tinted_palettes.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "net/hl_driver.h"
#include "platform/log.h"
#include "resources/game_tables.h"
#include "server/game_server.h"
#include "ui/toolkit/dialog_host.h"
#include "ui/toolkit/dialog_screen.h"
#include "ui/toolkit/ui_host.h"
#include "world/quest.h"
#include "worldmap/cplayer.h"

namespace {

// Loads the named map, applies the tile changes the server reports, relights the map as time
// passes, empties the view and makes the pictures for talks. LoadMap installs the planes that
// ApplyTerrainRuns and MarkTiles then write into, and both allow for there being none. The
// tileMarks and flashTiles filled here are what the drawing passes read. ClearUnits and
// DeleteAllObjects both drop the map and its planes, discard waiting messages and silence sounds,
// but the first keeps the player's own hero.
constexpr uint16_t kAlternateObject = 0x2000;

// A name the server gives stays inside the game's folders.
bool IsPlainRelativePath(const std::string& name) {
    if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find_first_of("\\/", start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Whole parts are compared, so "maps\..\x" is refused while "a..b\x" passes. Both kinds of
        // slash separate parts.
        if (part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

// Receives and discards until nothing is waiting, so that messages already queued are not handled
// after the view has been emptied.
void DrainClientDriver() {
    while (g_clientDriver.Receive() != nullptr) {
    }
}

// The map's sounds end with it; a closed screen's last sound (its OK, say,
// as the main menu follows) and a button's press play to their end.
void SilenceSounds() {
    for (CSoundChannel& channel : g_soundChannels)
        if (!channel.pressSound && !IsFinishingSoundEffect(channel.owner)) channel.StopAndClear();
    for (size_t n : {size_t{14}, size_t{16}})
        if (n < g_soundEffects.size() && g_soundEffects[n]) g_soundEffects[n]->Unload();
}

}  // namespace

// Answers 1 when a map is in place and 0 otherwise. The old map and its planes go first, so after
// a failure the view has no map at all.
int CGameView::LoadMap(const std::string& name) {
    DeleteLevelMap();
    SetMapPlanes(ViewMapPlanes{});
    if (!IsPlainRelativePath(name)) {
        platform::LogWarning("map name refused (not a relative path inside the game): " + name);
        return 0;
    }
    // The map's creatures are scaled as the embedded single-player server
    // scaled its own when it loaded the map; no other server scales them.
    const NetworkRole role = UiMainWindow().GetNetworkRole();
    const int difficulty = role == NetworkRole::kSinglePlayer && g_gameServer ? g_gameServer->difficulty : 2;
    // A viewer or test that loads the map its own way.
    if (mapLoadHook) {
        mapLoadHook(name, difficulty);
        fogChanged = 1;
        if (quests) quests->RemoveQuestsOf(0);
        // The hook installs the map itself, so success is judged by whether levelMap is now set.
        return levelMap ? 1 : 0;
    }
    // A network client plays the copy the server sent.
    const std::string path = role == NetworkRole::kSinglePlayer ? "scenario\\" + name
                             : role == NetworkRole::kClient     ? DownloadedMapPath(name)
                                                                : name;
    std::string error;
    std::unique_ptr<CLevelMap> map = CLevelMap::LoadFromPath(path.c_str(), this, difficulty, &error);
    if (!map) {
        platform::LogWarning(path + ": " + error);
        return 0;
    }
    // Read before release() hands the map to the view, since the local pointer is empty from then
    // on.
    const int mask = map->terrainSetMask;
    fogChanged = 1;
    SetLevelMap(map.release());
    if (panels.sideBar) panels.sideBar->OnMessage(platform::UM_SET_GAME_VIEW, reinterpret_cast<uintptr_t>(this), 0);
    // Forced, so the new map gets its light at once instead of at the next 20-minute step. It has
    // to follow SetLevelMap, because the light is computed on levelMap.
    UpdateTimeOfDay(1);
    LoadTerrainTiles(static_cast<uint32_t>(mask));
    if (quests) quests->RemoveQuestsOf(0);
    return 1;
}

// The first word says whether the first run sets or clears the alternate-object bit; each later
// word is a run length, and the state flips after it. The words {1, 3, 5} set three tiles from (8,
// 8) on, clear the next five and leave the rest alone. A run of length 0 only flips the state.
void CGameView::ApplyTerrainRuns(const uint16_t* words, size_t count) {
    uint16_t* tiles = MapPlanes().tiles;
    // Inside the border of 8 a map of 16 or less has no playable tile, and x would step past
    // mapWidth - 8 without ever equalling it.
    if (!words || count == 0 || !tiles || mapWidth <= 16 || mapHeight <= 16) return;
    bool on = words[0] != 0;
    int32_t x = 8, y = 8;
    // Runs past the last playable row are cut there: the list comes from the network.
    for (size_t w = 1; w < count && y < mapHeight - 8; ++w, on = !on)
        for (uint32_t n = words[w]; n > 0 && y < mapHeight - 8; --n) {
            uint16_t& tile = tiles[size_t(y) * size_t(mapWidth) + size_t(x)];
            tile = on ? (tile | kAlternateObject) : (tile & ~kAlternateObject);
            if (++x == mapWidth - 8) {
                x = 8;
                ++y;
            }
        }
}

// Sets or clears one mark, numbered 0 to 31, on the tiles chosen by a bitmap over the given
// rectangle. Cells outside the map are skipped one by one, so the rectangle may overlap the edge.
void CGameView::MarkTiles(int x, int y, int width, int height, int bit, const uint8_t* bitmap, int on) {
    if (!bitmap || width <= 0 || height <= 0 || bit < 0 || bit > 31) return;
    const ViewMapPlanes& p = MapPlanes();
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const size_t n = size_t(j) * size_t(width) + size_t(i);
            // Bits run low to high and rows follow each other without padding: with width 10, cell
            // (2, 1) is number 12, which is bit 4 of byte 1.
            if (!(bitmap[n / 8] >> (n % 8) & 1)) continue;
            const int cx = x + i, cy = y + j;
            if (!OnMap(cx, cy)) continue;
            const uint16_t key = static_cast<uint16_t>(cx | cy << 8);
            auto it = tileMarks.find(key);
            uint32_t marks = it == tileMarks.end() ? 0 : it->second;
            uint16_t* tile = p.tiles ? &p.tiles[size_t(cy) * size_t(mapWidth) + size_t(cx)] : nullptr;
            if (on) {
                tileMarks[key] = marks | 1u << bit;
                if (bit == 3) {
                    const int object = DecorationAt(cx, cy);
                    // A flash starts only where a decoration with a DeadObject was not yet
                    // replaced. The test must come before the alternate-object bit is set below,
                    // or no flash would ever start.
                    if (tile && !(*tile & kAlternateObject) && object > 0 &&
                        static_cast<size_t>(object - 1) < g_objectKinds.size() &&
                        g_objectKinds[static_cast<size_t>(object - 1)] &&
                        g_objectKinds[static_cast<size_t>(object - 1)]->DeadObject != -1)
                        flashTiles[key] = 0;
                    ++ambientScrollX;
                    if (tile) *tile |= kAlternateObject;
                } else if ((bit == 14 || bit == 15) && p.shade) {
                    // Marks 14 and 15 write a fixed shade, 80 or 0, to the four points around the
                    // tile. Clearing either mark has the map's own light computed again there.
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            if (OnMap(cx + dx, cy + dy))
                                p.shade[size_t(cy + dy) * size_t(mapWidth) + size_t(cx + dx)] = bit == 14 ? 80 : 0;
                }
            } else {
                marks &= ~(1u << bit);
                // An entry without marks is removed, so an empty tileMarks lets the drawing passes
                // skip their work.
                if (marks)
                    tileMarks[key] = marks;
                else if (it != tileMarks.end())
                    tileMarks.erase(it);
                // The alternate-object bit stays set on the tile when mark 3 is cleared; only
                // ApplyTerrainRuns clears it here.
                if (bit == 3) ++ambientScrollX;
                if ((bit == 14 || bit == 15) && levelMap) levelMap->ComputeLight(cx, cy, 2, 2);
            }
            fullRedraw = 1;
        }
}

void CGameView::UpdateTimeOfDay(int force) {
    // Without this screen flag nothing is relit, not even when forced.
    if (!(UiMainWindow().GetScreenFlags() & 1)) return;
    // Sixteen units of gameTime make a minute, and time 0 is minute 360, six in the morning. A
    // gameTime of 3200 gives 200 + 360 = 560, or 9:20, which is also one of the 20-minute steps
    // that relight the map.
    const uint32_t minutes = (gameTime >> 4) + 360;
    if (!force && !(gameTime % 16 == 0 && minutes % 20 == 0)) return;
    SetLightingForTime(static_cast<int>(minutes));
    if (levelMap) levelMap->ComputeLight(1, 1, 0, 0);
    MarkShadePlane();
    RebuildTintedPalettes();
    fogChanged = 1;
    fullRedraw = 1;
    if (panels.miniMap) panels.miniMap->OnMessage(platform::UM_BUILD_MINIMAP, 0, 0);
}

namespace {

// Out of `objects` and deleted, every pointer naming it cleared.
void ForgetObject(CGameView& v, std::map<uint16_t, CGameObject*>::iterator it) {
    CGameObject* object = it->second;
    v.objects.erase(it);
    if (v.ownHero && object == static_cast<CGameObject*>(v.ownHero)) v.ownHero = nullptr;
    if (object == v.hoveredObject) v.hoveredObject = nullptr;
    if (object == v.firstSelected) v.firstSelected = nullptr;
    // A flying number reads its target's position each frame, so it must let go of the object
    // before the delete.
    CFlyingNumberList::RemoveTarget(v.flyingNumbers, object);
    delete object;
}

void DeleteEffects(CGameView& v) {
    std::map<uint16_t, CProjectile*> gone;
    gone.swap(v.effects);
    for (auto& [id, effect] : gone) delete effect;
    CFlyingNumberList::Clear(v.flyingNumbers);
}

}  // namespace

// Empties the view but keeps the player's own heroes with at least -10 hit points, their running
// command reset, and the player itself.
void CGameView::ClearUnits() {
    for (auto it = objects.begin(); it != objects.end();) {
        auto* unit = dynamic_cast<CUnit*>(it->second);
        if (unit && (unit->pictureFlags & kPicHero) && unit->hitPoints >= -10 && unit->owner == ownPlayer) {
            unit->deathStage = 0;
            unit->command = 0;
            unit->segmentsLeft = 0;
            if (unit->selected) unit->SetSelected(0);
            ++it;
        } else {
            // The iterator moves on before the call, because ForgetObject erases the entry it is
            // given.
            ForgetObject(*this, it++);
        }
    }
    // Null by now if the hero was among the objects removed, since ForgetObject clears the
    // pointer.
    if (ownHero) ownHero->SetSelected(1);
    DeleteEffects(*this);
    DeleteLevelMap();
    SetMapPlanes(ViewMapPlanes{});
    for (size_t i = 1; i < players.size(); ++i)
        if (players[i] != ownPlayer) delete players[i];
    if (!players.empty()) players.resize(1);
    if (ownPlayer && ownPlayer->id > 0 && ownPlayer->id < 256) {
        // The list was cut down to slot 0, so it grows again until the player's id fits. For id 3
        // it gets four slots, with 1 and 2 null.
        if (players.size() <= static_cast<size_t>(ownPlayer->id)) players.resize(static_cast<size_t>(ownPlayer->id) + 1, nullptr);
        players[static_cast<size_t>(ownPlayer->id)] = ownPlayer;
    }
    tileMarks.clear();
    DrainClientDriver();
    SilenceSounds();
    UpdateSelection();
    g_musicZones.clear();
}

// Unlike ClearUnits this spares no object. With allPlayers set, every player from slot 1 on is
// deleted and the list shortened; otherwise only those in slots 1 to 16 with flag bit 0 go,
// leaving null slots so that the others keep their index.
void CGameView::DeleteAllObjects(int allPlayers) {
    ownHero = nullptr;
    while (!objects.empty()) ForgetObject(*this, objects.begin());
    DeleteEffects(*this);
    if (allPlayers) {
        for (size_t i = 1; i < players.size(); ++i) {
            if (players[i] == ownPlayer) ownPlayer = nullptr;
            delete players[i];
        }
        if (!players.empty()) players.resize(1);
    } else {
        for (size_t i = 1; i <= 16 && i < players.size(); ++i)
            if (players[i] && (players[i]->flags & 1)) {
                if (players[i] == ownPlayer) ownPlayer = nullptr;
                delete players[i];
                players[i] = nullptr;
            }
    }
    tileMarks.clear();
    DeleteLevelMap();
    SetMapPlanes(ViewMapPlanes{});
    DrainClientDriver();
    SilenceSounds();
    g_musicZones.clear();
    UpdateSelection();
}

CUnit* CGameView::NewPortraitUnit(int unitType) {
    auto* unit = new CUnit();
    unit->pictureFlags = 0x56;
    unit->picture = 1;
    // The made-up figure is dressed as a hero, so its variant names a hero
    // body: type 80 is the first, and types outside the hero looks wrap
    // round instead of asking for a negative or far picture number.
    unit->colourVariant = ((unitType - 80) % kHeroLooks + kHeroLooks) % kHeroLooks;
    unit->unitType = static_cast<uint16_t>(unitType);
    return unit;
}

CUnit* CGameView::FindUnitByType(int unitType) {
    for (auto& [id, object] : objects)
        if (auto* unit = dynamic_cast<CUnit*>(object); unit && unit->unitType == unitType) return unit;
    return nullptr;
}

// The result either still belongs to `objects` or is new and belongs to the caller. GetInfoPicture
// tells the two apart by kPicPortraitUnit.
CUnit* CGameView::FindOrMakeUnitByType(int unitType) {
    CUnit* unit = FindUnitByType(unitType);
    return unit ? unit : NewPortraitUnit(unitType);
}

namespace {

TextWindowMaker g_textWindowMaker = nullptr;

}  // namespace

void SetTextWindowMaker(TextWindowMaker maker) { g_textWindowMaker = maker; }

// Needs both an installed maker and a main window that hosts dialogs; otherwise it logs which is
// lacking. A maker that returns null shows nothing, and a null key counts as an empty name.
void CGameView::ShowTextWindow(const char* key) {
    const std::string section = key ? key : "";
    auto* host = dynamic_cast<CDialogHost*>(&UiMainWindow());
    if (!g_textWindowMaker || !host) {
        platform::LogWarning("talk window for \"" + section + "\" not shown: " +
                             (host ? "no talk window is installed" : "the main window shows no dialogs"));
        return;
    }
    CDialogScreen* window = g_textWindowMaker(section.c_str());
    if (!window) return;
    // A new one per talk: it goes when it closes.
    host->SetFollowUp(window, nullptr, true);
    host->ShowDialog(window);
}

PictureRect PortraitWindow(int kind) {
    struct Offset {
        int ox, oy;
    };
    // Kinds 64 to 102; {-1, -1} for the kinds drawn from the common window.
    static constexpr Offset kOffsets[] = {
        {30, 72}, {26, 23}, {10, 44}, {-1, -1}, {15, 21}, {32, 21}, {-1, -1}, {7, 49}, {-1, -1}, {-1, -1},
        {8, 72},  {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {30, 72}, {23, 31}, {43, 7}, {37, 28}, {37, 28},
        {37, 28}, {37, 28}, {37, 28}, {37, 28}, {37, 28}, {37, 24}, {37, 24}, {37, 24}, {37, 24}, {37, 15},
        {37, 15}, {37, 15}, {37, 15}, {35, 15}, {35, 15}, {35, 14}, {35, 21}, {32, 18}, {15, 21}};
    // Keeps the table at one entry for each kind from 64 to 102, since the index is kind - 64
    // without a further check.
    static_assert(sizeof kOffsets / sizeof kOffsets[0] == 102 - 64 + 1);
    if (kind >= 64 && kind <= 102) {
        const Offset o = kOffsets[kind - 64];
        // The offset is measured from the bottom: kind 64 with {30, 72} gives the part from (30,
        // 72) to (102, 168). A negative offset falls through to the common window.
        if (o.ox >= 0) return PictureRect{o.ox, 144 - o.oy, o.ox + 72, 240 - o.oy};
    }
    return PictureRect{36, 140, 108, 232};
}

// Makes a new 88 x 108 picture that the caller owns: the background, the figure cut out by
// PortraitWindow, then the border on top.
CBmp64k* CGameView::GetInfoPicture(int unitType) {
    CUnit* u = FindOrMakeUnitByType(unitType);
    auto* result = new CBmp64k(88, 108);
    if (!u) return result;
    CBmp64k source(160, 240);
    if (u->pictureFlags & (kPicHero | kPicMercenary)) {
        u->DrawEquipment(nullptr, &source, nullptr);
    } else if (const CUnitKind* kind = u->Kind()) {
        std::string name = std::string("graphics\\infowindow\\") + kind->InfoPicture;
        // Variant 1 uses the plain file name; any other number is appended, so variant 3 of "x"
        // reads "x3.bmp".
        if (u->colourVariant != 1) name += std::to_string(u->colourVariant);
        name += ".bmp";
        // The name comes from reported values: a missing file leaves the figure
        // blank (Reload logs it) instead of ending the program.
        if (source.Reload(name.c_str(), nullptr)) source.FlipVertical();
    }
    // Target and clip rectangle are global, so both are put back afterwards; otherwise later
    // drawing would land in this small picture.
    const RenderTarget savedTarget = g_renderTarget;
    const ClipRect savedClip = g_clipRect;
    result->SetAsTarget();
    g_clipRect = ClipRect{0, 0, 88, 108};
    const PictureRect window = PortraitWindow(u->picture);
    if (g_pInfoBack) {
        // The shared background is flipped for this one draw and flipped back at once, so it is
        // unchanged for its next use.
        g_pInfoBack->FlipVertical();
        g_pInfoBack->DrawPart(8, 7, window);
        g_pInfoBack->FlipVertical();
    }
    source.DrawPartKeyed(8, 7, window);
    if (g_pInfoBorderSprites) g_pInfoBorderSprites->Draw(0, 0, 0, DrawRow(0), false);
    g_renderTarget = savedTarget;
    g_clipRect = savedClip;
    // Only a made-up unit is deleted. One found among the objects still belongs to the view.
    if (u->pictureFlags & kPicPortraitUnit) delete u;
    return result;
}
