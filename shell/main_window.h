#pragma once
// The program's one window. It owns every screen and panel (made once at
// start, attached under the root screen when shown), holds the state of the
// whole application (screen flags, network role, game clock, the player's
// records and settings) and runs the frame pump: one pass whenever the
// message queue is empty, which says when the next pass is due so the loop
// can sleep until then.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "campaign/town_style.h"
#include "platform/game_clock.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "shell/core/character_profile.h"
#include "shell/core/player_records.h"
#include "shell/core/settings.h"
#include "shell/dialogs/connection_dialogs.h"
#include "shell/dialogs/std_dialogs.h"
#include "shell/play_target.h"
#include "ui/toolkit/dialog_host.h"
#include "ui/toolkit/visual_object.h"

class CAmountDialog;
class CAnimatedCursor;
class CChatWindow;
class CCharCreateScreen;
class CClientItem;
class CCommandPanel;
class CCreditsScreen;
class CDocsScreen;
class CDruidInnScreen;
class CDruidShopScreen;
class CDruidTownScreen;
class CExtraInfoPanel;
class CGameView;
class CGlobalMapScreen;
class CHallOfFameScreen;
class CHeroLoaderScreen;
class CInfoWindowPanel;
class CInnScreen;
class CInventoryBar;
class CLogoScreen;
class CMainMenuScreen;
class CMiniMapPanel;
class CMusicPlayer;
class Player;
class CPreCreateScreen;
class CShopScreen;
class CSideBarPanel;
class CSpellBar;
class CTownScreen;
class CVorunInnScreen;
class CVorunShopScreen;
class CVorunTownScreen;

// The 640x480 rectangle centred in the screen, on which every full-screen
// screen and dialog is laid out.
extern CRect g_centredArea;

namespace shell {

class CCommandLine;
class CServerTextConsole;
struct ScenarioFunctions;
namespace savegame {
struct ClientState;
struct SavedGame;
}  // namespace savegame

// Bits of the screen flags: which screens are up.
enum ScreenFlag : uint32_t {
    kFlagMission = 0x1,
    kFlagShop = 0x2,
    kFlagInn = 0x4,
    kFlagDialog = 0x8,
    kFlagGlobalMap = 0x10,
    kFlagCredits = 0x40,
    kFlagMainMenu = 0x80,
    kFlagLogo = 0x100,
    kFlagHeroCreation = 0x200,
    kFlagHeroLoader = 0x400,
    kFlagPreCreate = 0x800,
    kFlagHallOfFame = 0x1000,
    kFlagPicture = 0x2000,
    kFlagDocs = 0x4000,
    kFlagSpecialDialog = 0x8000,
};

// "Clan" or "Clan:n": the name before the colon, n when 1 to 16, else 0.
struct ClanText {
    std::string name;
    int32_t number = 0;
};
ClanText ParseClanText(const std::string& text);
// "main\text\town.txt" into the mission text; empty (logged) when unreadable.
void LoadTownText();

inline constexpr uint8_t kDefaultMenuOptions = 0x6E;
// The main menu's option byte; start-up sets kDefaultMenuOptions.
extern uint8_t g_nMenuOptions;
// 0 when the video archive is missing: no cut-scenes.
extern bool g_bVideoEnabled;

struct ScreenSize {
    int32_t width = 640, height = 480;
};
// The hero name of -name: the word right after it (at most 31
// characters, empty when a blank follows), "Unnamed" without the switch.
std::string HeroNameFromCommandLine(const CCommandLine& line);
// The address of -ip"..." to listen on; "0.0.0.0" without the switch or
// without its closing quote.
std::string ListenAddressFromCommandLine(const CCommandLine& line);
// What the join tells the server: the hero's name and its file's id.
void FillJoinProfile(const CCharacterProfile& profile);
// The dedicated session's name: -session"NAME" (at most 31 characters),
// else the computer's name.
std::string SessionNameFromCommandLine(const CCommandLine& line);
// The text of a session error: main text line 192 + code up to 10, patch
// line code above; a code no table has a line for gets line 192. A
// transfer's error names the file.
std::string SessionErrorText(uint32_t sessionError);
// The program was started with -aslfile: for one connection only.
bool StartedForOneConnection();
// -map"NAME" on the command line: true when the switch is there, with the
// name, or with error set when its quote is not closed or the name is empty
// or longer than a map name may be.
bool MapFromCommandLine(const CCommandLine& line, std::string& name, std::string& error);
// The mission event codes replayed one by one when the screen over the
// mission closes; emptied by each new server.
extern std::vector<uint32_t> g_pendingEvents;
// The failure texts of the mission: entry n - 2 is defeat reason n.
extern std::vector<std::string> g_defeatReasons;
// The sections of the mission file in g_MissionText: the briefing, the
// defeat reasons from 2 (reasons 2-4 fall back to main text lines 282-284,
// later ones end the list) and the sub-objectives from 0.
struct MissionTexts {
    std::string briefing;
    std::vector<std::string> defeatReasons, subObjectives;
};
MissionTexts ReadMissionTexts();
// "<location>.alm".
std::string MissionMapName(int32_t location);

// The console is always 640x480; otherwise "-800", "-1024" and "-640" on the
// command line in that order, then "-800" and "-1024" in the resolution text.
ScreenSize ChooseScreenSize(const std::string& commandLine, const std::string& resolution, bool console);
CRect CentredArea(int32_t width, int32_t height);

// What one pass of the frame pump runs.
enum class PassLoop { Server, Client, SingleStep, Mission, Paused, Menus };
PassLoop ChoosePassLoop(NetworkRole role, bool haveServer, uint32_t screenFlags, bool gameRunning, bool singleStep);

// The screens are sent a frame every kMenuFrameMs (the credits every 23 ms),
// and only while the window has the focus.
inline constexpr uint32_t kMenuFrameMs = 33;

class CMainWindow : public CDialogHost, public IPlayTarget {
public:
    // Decides the screen size; the display itself opens later in start-up.
    CMainWindow(const std::string& commandLine, const std::string& resolution, bool console = false);
    ~CMainWindow() override;

    // Every screen and panel, once.
    void CreateScreens();
    // Deletes every screen and panel, the borrowed info window once.
    void DestroyScreens();
    // The game view and the side bar with all four panels; flags := mission.
    void ShowMissionScreen();
    // The game view and the side bar with the info window only; the mission
    // bit cleared, the others kept.
    void ShowViewScreen();
    // The main menu alone over the view (the first screen after start-up).
    void ShowMainMenu();

    // Cursors, interface pictures, registries, sound effects, sound and the
    // music player. A second call frees what the first loaded before loading
    // again, so nothing is made twice over live objects.
    void InitMedia();
    void FreeMedia();
    // The start-up picture, until 5000 ms passed or a key, click or close.
    void ShowStartupLogo();
    // Cut-scene n, part after part, until a key or click ends it; nothing
    // without videos (cutscene.cpp).
    void PlayCutscene(int n);
    // Writes the settings as the game has them now (the options the dialogs
    // and keys changed included); nothing before they were read.
    void StoreSettings();
    // 1 when the movie ended by itself or did not load, 0 when interrupted.
    int PlayVideo(const std::string& name);
    // What the start-up picture or a movie does with a message while it
    // shows; true when the message goes no further.
    bool OnPictureMessage(uint32_t message);

    // Binds the client's and the panels' seams to this window's objects
    // (client_wiring.cpp); the removal puts the recording defaults back.
    void InstallClientSeams();
    void RemoveClientSeams();
    // One step of the logo sequence: the picture on show ended.
    void StepLogo(uintptr_t index);
    void ShowVideoList();
    // The campaign is finished: the game view's own hero enters the hall of
    // fame with this run's score; nothing without one.
    void AddCurrentHeroToHall();

    // WM_CLOSE: leaves the game as far as there is one, clears the screen
    // flags and destroys the window.
    void OnClose();
    // Destroys the window once: OnDestroy, then the loop is told to quit.
    void DestroyWindow(int exitCode = 0);
    bool IsDestroyed() const { return destroyed_; }
    void OnDestroy();
    void OnPaint();
    bool OnSetCursor();
    void OnSetFocus();
    void OnKillFocus();

    // The campaign's chapter counter is past the last chapter; false
    // without the scenario library.
    bool IsCampaignFinished() const;

    void SetTitle(const std::string& title);
    const std::string& Title() const { return title_; }

    // The frame pump: one pass; returns when the next one is due (TimeMs64;
    // kNoDeadline while nothing but input can change the screen).
    uint64_t OnIdle();
    void RunServerLoop();
    // The map rotation's step: the [maps] entry at the index replaces the
    // running map, and the players stay.
    void RotateMap();
    void RunClientLoop();
    void RunSingleStep();
    void RunMissionLoop();
    // Sets the speed (clamped to 0..8) and starts the clock at now; 1 when
    // the speed changed.
    int SetGameSpeed(int32_t speed);
    // Ends the game server's part of the clock: no tick falls due.
    void DestroyServer();
    // Posts WM_CLOSE once the clock reaches this time (TimeMs64).
    void SetCloseAt(uint64_t time) { closeAt_ = time; }
    uint64_t Now() const;

    // Called once after every pass (the program's frame writer, a script).
    void SetAfterPass(std::function<void()> hook) { afterPass_ = std::move(hook); }
    // Passes that sent the screens a frame so far.
    uint64_t FramesSent() const { return framesSent_; }

    // The main window as the toolkit sees it.
    // The state the toolkit, the panels and the client read: these fields
    // are its one copy (the carried item and the panels' pointers are kept
    // by the base).
    uint32_t GetScreenFlags() const override { return screenFlags; }
    void SetScreenFlags(uint32_t flags) override { screenFlags = flags; }
    NetworkRole GetNetworkRole() const override { return role; }
    bool IsShiftDown() const override { return shiftDown != 0; }
    bool IsCtrlDown() const override { return ctrlDown != 0; }
    bool IsAltDown() const override { return altDown != 0; }
    CVisualObject* GetRoot() const override { return rootScreen; }
    void ReturnCarriedItem() override;
    void DropCarriedItemInBar() override;
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // The key handlers of the window's message map (main_window_keys.cpp);
    // each returns what the window procedure returns for its message.
    intptr_t OnKeyDown(uintptr_t key, intptr_t lParam);
    intptr_t OnKeyUp(uintptr_t key, intptr_t lParam);
    intptr_t OnChar(uintptr_t ch, intptr_t lParam);
    intptr_t OnSysKeyDown(uintptr_t key, intptr_t lParam);
    intptr_t OnSysKeyUp(uintptr_t key, intptr_t lParam);
    void OnWindowEvent(platform::WindowEvent event) override;

    // What a play script drives.
    std::string ShownScreenName() const override;
    uint32_t ScreenFlags() const override { return screenFlags; }
    platform::InputQueue& Input() override;
    bool PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        return CDialogHost::PostMessage(message, wParam, lParam);
    }
    bool SaveFrame(const std::string& pngPath, std::string& error) override;
    std::string ShownText() const override;
    void RequestClose() override { PostMessage(platform::WM_CLOSE, 0, 0); }
    uint64_t WorldDigest() const override;
    std::vector<std::string> PlayingSounds() const override;

    // ---- the window procedure and its command messages (window_proc.cpp) ----
    // Mouse, keys and 1024 to the root screen and the key handlers, 1046-1158
    // through the command table, the rest by the default path.
    // (WindowProc itself is declared with the toolkit's overrides above.)
    // Sound-effect registry entry 14 (success) or 16 (failure) at the
    // settings' effect volume, unless that sound is already playing.
    static constexpr int kSoundSuccess = 14, kSoundFailure = 16;
    void PlayHandlerSound(int entry);
    // Moves the system cursor to follow the software pointer.
    void SetCursorPos(int32_t x, int32_t y);

    void OnMissionMenu(uintptr_t wParam, intptr_t lParam);
    void OnLoadDialog(uintptr_t wParam, intptr_t lParam);
    void OnLoadGame(uintptr_t wParam, intptr_t lParam);
    void OnSaveDialog(uintptr_t wParam, intptr_t lParam);
    void OnOptionsDialog(uintptr_t wParam, intptr_t lParam);
    void OnLeaveMenu(uintptr_t wParam, intptr_t lParam);
    void OnMissionEnd(uintptr_t wParam, intptr_t lParam);
    void OnLeaveGame(uintptr_t wParam, intptr_t lParam);
    void OnFileMenu(uintptr_t wParam, intptr_t lParam);
    void OnInfoBox(uintptr_t wParam, intptr_t lParam);
    void OnShowMainMenu(uintptr_t wParam, intptr_t lParam);
    void OnSoundOptions(uintptr_t wParam, intptr_t lParam);
    void OnNewCampaign(uintptr_t wParam, intptr_t lParam);
    void OnNetworkGame(uintptr_t wParam, intptr_t lParam);
    void OnShowLogos(uintptr_t wParam, intptr_t lParam);
    void OnShowCredits(uintptr_t wParam, intptr_t lParam);
    void OnShowHallOfFame(uintptr_t wParam, intptr_t lParam);
    void OnShowShop(uintptr_t wParam, intptr_t lParam);
    void OnShowInn(uintptr_t wParam, intptr_t lParam);
    void OnToGlobalMap(uintptr_t wParam, intptr_t lParam);
    void OnShowTown(uintptr_t wParam, intptr_t lParam);
    void OnStartMission(uintptr_t wParam, intptr_t lParam);
    void OnMissionWon(uintptr_t wParam, intptr_t lParam);
    void OnMissionLost(uintptr_t wParam, intptr_t lParam);
    void OnQuitGame(uintptr_t wParam, intptr_t lParam);
    void OnMissionEvent(uintptr_t wParam, intptr_t lParam);
    void OnHelp(uintptr_t wParam, intptr_t lParam);
    void OnInitMedia(uintptr_t wParam, intptr_t lParam);
    void OnOutro(uintptr_t wParam, intptr_t lParam);
    void OnLogoStep(uintptr_t wParam, intptr_t lParam);
    void OnVideoList(uintptr_t wParam, intptr_t lParam);
    void OnPlayerList(uintptr_t wParam, intptr_t lParam);
    void OnStartServer(uintptr_t wParam, intptr_t lParam);
    void OnConnectAsl(uintptr_t wParam, intptr_t lParam);
    void OnQuickSave(uintptr_t wParam, intptr_t lParam);
    void OnDialogMode(uintptr_t wParam, intptr_t lParam);
    void OnScreenClosedMessage(uintptr_t wParam, intptr_t lParam);
    void OnProtocolDialog(uintptr_t wParam, intptr_t lParam);
    void OnServerBrowser(uintptr_t wParam, intptr_t lParam);
    void OnConnectDialog(uintptr_t wParam, intptr_t lParam);
    void OnComPortDialog(uintptr_t wParam, intptr_t lParam);
    void OnConnectionDialog(uintptr_t wParam, intptr_t lParam);
    void OnJoinMap(uintptr_t wParam, intptr_t lParam);
    void OnStartMap(uintptr_t wParam, intptr_t lParam);
    void OnToggleTip(uintptr_t wParam, intptr_t lParam);
    void OnShowTip(uintptr_t wParam, intptr_t lParam);
    void OnConnectionLost(uintptr_t wParam, intptr_t lParam);
    void OnSessionRestart(uintptr_t wParam, intptr_t lParam);
    void OnShowDocs(uintptr_t wParam, intptr_t lParam);
    void OnConfirmMenu(uintptr_t wParam, intptr_t lParam);
    void OnConfirmContinue(uintptr_t wParam, intptr_t lParam);
    void OnToggleObjectives(uintptr_t wParam, intptr_t lParam);
    void OnEnterLocation(uintptr_t wParam, intptr_t lParam);
    void OnLogLine(uintptr_t wParam, intptr_t lParam);
    void OnHostGame(uintptr_t wParam, intptr_t lParam);
    void OnMusicFailed(uintptr_t wParam, intptr_t lParam);
    // A map the map-selection worker found: to the dialog while it is up,
    // freed when it arrives after the dialog.
    void OnMapFound(uintptr_t wParam, intptr_t lParam);

    // ---- the connection dialogs and map selection (connection_dialogs.cpp) ----
    // The map-selection dialog over the current screen; the chosen file goes
    // to mapName.
    void ShowMapSelection();
    // What the server browser leaves for the join.
    CServerBrowserRecord browserRecord;
    // The number dialled last.
    std::string phoneNumber;

    // ---- what follows a closed screen (screen_closed.cpp) ----
    // The one place that decides what comes after each screen or dialog
    // that closed: detaches it, clears its bit, deletes a dialog, and shows
    // or posts what is next.
    void OnScreenClosed(CVisualObject* closed);
    void RedrawUnderClosed();
    // What the pre-creation screen hands over when it closes with a hero.
    struct HeroChoice {
        std::string name, clan;
        int32_t level = 1;
        int32_t classCode = 0;  // 0, 2, 3, 1 for pictures 1 to 4
    };
    void ApplyHeroChoice(const HeroChoice& choice);
    // The player-list dialog's rows written into the own player's relations.
    void RewriteDiplomacy();

    // ---- sessions and network roles (sessions.cpp), missions (missions.cpp) ----
    // A new embedded server in mode 0 dedicated, 1 host, 2 single player;
    // its Init result (0 success).
    int CreateServer(int mode);
    void StartSinglePlayer();
    void JoinServer();
    void JoinAslServer();
    void StartDedicatedSession();
    void StartServer();
    void ConnectToServer();
    void StartHostedSession();
    void SetUpDedicatedServer();
    void LeaveGame();
    // 1 when the mission is up, 0 when the wait for its map ended.
    int StartMission(int32_t fromSave);
    void EndMission();
    void PlayBattleMusic();
    // A talk's tune: the battle music fades to that track of its list.
    void FadeMusicToTrack(int32_t track);
    // A message box of the session road shown modally; its result. wide:
    // the larger rectangle of the questions.
    // The line logged is said when given, else the text.
    int ShowSessionBox(const std::string& text, int32_t style = 0, bool wide = false, const std::string& said = "");
    // The server has the player's information, or the player agrees to play
    // without (the Yes of the question box).
    bool PlayerInfoAgreed();
    // A map name longer than this is refused.
    static constexpr size_t kMapNameChars = 79;

    // ---- network session messages (network_session.cpp) ----
    // The box of the session error (unless not withBox), then 1116.
    void LoseSession(bool withBox);
    // The client's wait for the server's map (request 57) until the local
    // copy is current; false when it ended otherwise (1116 posted, or a quit).
    bool WaitForMap();
    // -internetserver or -aslfile: a start for one session, whose fatal
    // failure ends the program.
    bool StartedFromCommandLine() const;
    // The windowed console cannot serve what the command line asks: the
    // program ends with status 1 and one line on stderr saying why.
    void RefuseConsoleStart(const std::string& why);
    // The server log's lines to this window (kept here, UM_LOG_LINE wakes
    // the handler), and the log of the layers below into the server log;
    // removed, the lines still waiting are dropped.
    void InstallServerLogSink();
    void RemoveServerLogSink();

    // ---- the dedicated server's terminal console (console_commands.cpp) ----
    // Under -gui: the console on the terminal (a screen) or on standard
    // input and output (lines).
    void CreateServerConsole();
    void DeleteServerConsole();
    // The state line, the players and the selected player's details from
    // the running server; every 16 ticks and after each command.
    void UpdateConsole();
    std::string ServerStateLine() const;
    // UM_CONSOLE_LINE and UM_CONSOLE_KEY.
    void OnConsoleInput(uint32_t message, uintptr_t wParam);
    // Text goes to every player; "#word ..." is a command.
    void RunConsoleLine(const std::string& line);
    // A command's answer: on the terminal console, else in the console
    // screen's log.
    void ConsoleReply(const std::string& line);
    // Every human player's name, "(-)" after one still joining.
    std::vector<std::string> ConsolePlayerEntries() const;
    // The server's players as the map dialog last heard of them.
    std::vector<std::string> playersPresent_;
    // The full-screen console of a dedicated server without -gui, over the
    // view's message log.
    void CreateServerConsoleScreen();
    // The view's message log as that console's: its lines from the server
    // log, drawn in the console's place.
    void PrepareConsoleLog();
    // The player of a list entry is told and its connection closed; false
    // (said on the console) when no admitted player has that name.
    bool KickPlayer(const std::string& entry);
    CServerTextConsole* serverTextConsole = nullptr;  // owned

    // ---- saved games (saved_games.cpp) ----
    void SaveGame();
    // The single-player road from the file in saveFileName to a mission or
    // the town.
    void LoadOrStartGame();
    // 1 when the file in saveFileName was saved in a mission, 0 between
    // missions.
    int ReadSaveBattleFlag();
    // The client part of the file in saveFileName applied to the running
    // game between missions; in full (the panels, projectiles and fog too)
    // once a resumed mission's map has arrived. False (the player told why,
    // nothing changed) when the file is unsound.
    bool LoadClientState();
    bool RestoreClientState(bool full);
    savegame::ClientState CaptureClientState() const;
    // The whole file read and checked; the campaign block and the docs are
    // taken over on success.
    bool ReadWholeSave(savegame::SavedGame& save, std::string& error);
    void ApplyClientState(savegame::SavedGame& save, bool full);
    void RestoreMissionState(const savegame::ClientState& state);
    void TellSaveProblem(const std::string& why);

    // ---- screen switching (screen_switch.cpp) ----
    void ShowShopScreen(uint32_t code);
    void ShowInnScreen(uint32_t code);
    void ShowTownScreen();
    void ShowGlobalMapScreen();
    void ShowCreditsScreen();
    void ShowLogoScreen();
    void ShowHallOfFameScreen();
    void ShowDocsScreen();
    void ShowHeroLoaderScreen();
    void ShowCharGenScreen();
    void ShowHeroScreens();
    // The chat line over the game view (not the root), above the open bars.
    void ShowChatLine();
    // Over the current screen: 0x8000 for the special dialog slot, else
    // 0x8; nothing for null.
    void ShowDialog(CDialogScreen* dialog, bool specialSlot = false) override;
    // Shown, and deleted when it closes (forgotten in `field` then).
    void ShowOwnDialog(CDialogScreen* dialog, CDialogScreen** field = nullptr);
    // The town the scenario's current location is; none without one.
    std::optional<TownStyle> CurrentTownStyle() const;
    // One file for the screen: replaces the playlist when it is empty or
    // starts with another file (always when `always`), then plays.
    void PlayScreenMusic(const char* file, bool always);
    void SaveClipCursor();
    // To the view above the lowest open bar.
    void ClipCursorToView() override;
    void RestoreClipCursor() override;
    // The current clip rectangle of the system cursor; null when free.
    const platform::CursorRect* CursorClip() const { return clipped_ ? &clip_ : nullptr; }

    // ---- modal dialogs, closing, the player list (main_window.cpp) ----
    // Shows the dialog and pumps the one queue until it closes; its result,
    // 0 when a quit came first (the quit is posted again for the loop
    // outside).
    int RunModal(CDialogScreen* dialog);
    // The player rows the player-list dialog shows; returns the number of
    // player slots looked at.
    int RefreshPlayerList();
    // The player list again, and the player-list dialog when it is up.
    void RefreshPlayerListAndDialog();
    // A download's progress over the whole screen: percent -1 is the title
    // of the file's first chunk, else the percentage line below it.
    void ShowTransferProgress(const std::string& file, int percent);
    CPlayerEntryList playerList;

    // The class name of a screen or panel this window made; "" for others.
    std::string NameOf(const CVisualObject* object) const;

    // ---- the record ----
    int32_t screenWidth = 640, screenHeight = 480;
    bool console = false;
    int32_t focus = 0;
    // Shift, Ctrl and Alt as the key handlers saw them; cleared when the
    // focus goes.
    int32_t shiftDown = 0, ctrlDown = 0, altDown = 0;
    int32_t chatOpen = 0;
    std::unique_ptr<CMusicPlayer> musicPlayer;
    CVisualObject* rootScreen = nullptr;
    CGameView* gameView = nullptr;
    CSideBarPanel* sideBar = nullptr;
    CMiniMapPanel* miniMap = nullptr;
    CCommandPanel* commandPanel = nullptr;
    CInfoWindowPanel* infoWindow = nullptr;
    CExtraInfoPanel* extraInfo = nullptr;
    CInventoryBar* inventoryBar = nullptr;
    CSpellBar* spellBar = nullptr;
    CGlobalMapScreen* globalMap = nullptr;
    CMainMenuScreen* mainMenu = nullptr;
    // Each by TownStyleIndex.
    CShopScreen* shops[kTownStyleCount] = {};
    CInnScreen* inns[kTownStyleCount] = {};
    CTownScreen* towns[kTownStyleCount] = {};
    CHallOfFameScreen* hallOfFame = nullptr;
    CAmountDialog* amountDialog = nullptr;
    CDialogScreen* promptDialog = nullptr;
    CDialogScreen* buttonPopup = nullptr;
    CCreditsScreen* credits = nullptr;
    CLogoScreen* logo = nullptr;
    CChatWindow* chatWindow = nullptr;
    CDialogScreen* loadDialog = nullptr;
    CDialogScreen* saveDialog = nullptr;
    CDialogScreen* playerListDialog = nullptr;
    std::string saveTitle;
    std::string saveFileName;
    CDialogScreen* serverBrowserDialog = nullptr;
    CDialogScreen* providerDialog = nullptr;
    CCharCreateScreen* heroCreation = nullptr;
    CHeroLoaderScreen* heroLoader = nullptr;
    CPreCreateScreen* preCreation = nullptr;
    CDialogScreen* mapSelectionDialog = nullptr;
    CVisualObject* serverConsole = nullptr;  // the mission code's
    CDialogScreen* videoListDialog = nullptr;
    CDocsScreen* docs = nullptr;
    CDialogScreen* specialDialog = nullptr;
    std::string aslLines[3];
    int32_t serverHello = 0;
    int32_t missionWon = 0, defeatShown = 0;
    // The hall of fame shown at the campaign's end: its close ends the program.
    bool closeAfterHall = false;
    // Where the taken quests' units go when a mission is entered; unset,
    // to the game server.
    std::function<void(int32_t level, const std::vector<uint16_t>& quests)> hireUnits;
    int32_t singlePlayer = 0, missionFromSave = 0;
    uint32_t screenFlags = 0;
    platform::GameClock clock;
    int32_t singleStep = 0;
    int32_t currentMissionEvent = -1;
    int32_t mapReady = 0;
    CPlayerRecords records;
    CCharacterProfile profile;
    std::string mapName;
    // Set while the program runs its own server (its Init succeeded, a new
    // campaign); cleared before joining another's.
    int32_t gameRunning = 0;
    NetworkRole role = NetworkRole::kSinglePlayer;
    CSettings settings;
    // The scenario library's functions once start-up bound them.
    const ScenarioFunctions* scenario = nullptr;
    struct ClientSeams;
    ClientSeams* clientSeams_ = nullptr;  // owned; see InstallClientSeams
    // Set once the settings were read: a start-up that failed before writes
    // nothing over them.
    bool settingsRead = false;

private:
    void EdgeScroll(bool tellMiniMap);
    // Keypad + and -: the speed one up or down, told to every player when it
    // changed and to this one's message log when it could not.
    void StepGameSpeed(int32_t step);
    void SendToRoot(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    void SendFrame();
    // UM_FRAME to the root screen when the window has the focus and the
    // next frame is due, on a fixed cadence of FramePeriodMs.
    void SendFrameWhenDue();
    uint32_t FramePeriodMs() const;
    void UpdatePointer();
    void ShowLogo(int32_t index, uint32_t ms);
    // What every followed-up close ends with: the menu's cursor, the side
    // bar told, the root drawn, one pending mission event replayed.
    void EndOfClose();

    std::string title_ = "Kestra";
    uint64_t closeAt_ = UINT64_MAX;
    bool closeAsked_ = false;
    bool logoEnded_ = false;
    bool videoPlaying_ = false, videoInterrupted_ = false;
    uint64_t nextFrameAt_ = 0;
    platform::InputQueue spareInput_;
    bool destroyed_ = false;
    bool mediaLoaded_ = false;
    bool soundStarted_ = false;
    uint32_t lastSegmentTime_ = 0;
    uint64_t framesSent_ = 0;
    std::function<void()> afterPass_;
    platform::CursorRect clip_{}, savedClip_{};
    bool clipped_ = false, savedClipped_ = false;
    int musicFailures_ = 0;
    bool closeForLoss_ = false;
    // The program's exit status when it closes: 1 once the one connection
    // it was started for could not be made.
    int closeStatus_ = 0;
    // The box of a failed -aslfile connection, its line naming the server;
    // the program then closes with status 1.
    void FailAslConnection(const std::string& text);
    // Offers the session of the provider the dialogs chose (those of
    // DirectPlay kind); false, after a box that says so, when it cannot.
    bool OfferSession();
    bool logSinkInstalled_ = false;
    // Lines the server log gave from any thread, waiting for OnLogLine: a
    // drained queue loses the wake-up only, never a line's memory.
    std::mutex logLinesMutex_;
    std::vector<std::string> logLines_;
    platform::LogSink previousLogSink_;
    // Dialogs a handler made that have not closed yet; deleted with the screens.
    std::set<CDialogScreen*> ownDialogs_;
    CDialogScreen* modalDialog_ = nullptr;
    bool modalClosed_ = false;
    // The default path and the window's message map (window_proc.cpp).
    intptr_t DefaultPath(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t MessageMap(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // The handler of a message, null where the default path takes it.
    using CommandHandler = void (CMainWindow::*)(uintptr_t, intptr_t);
    static CommandHandler HandlerOf(uint32_t message);
    void ShowPlain(CDialogScreen* screen, uint32_t flag);
    void EndRubberBand();
    // The three -aslfile lines: login name, password, server address.
    void ReadAslFile(const CCommandLine& line);
};

}  // namespace shell
