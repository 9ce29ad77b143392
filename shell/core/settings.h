#pragma once
// The player's settings: the game options, the sound settings and the few
// main-window fields the multiplayer dialogs remember, read once at start-up
// and written back at shutdown and when a cut-scene starts. Every value is
// optional: a missing one leaves the built-in default.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/core/settings_key.h"

namespace shell {

// Values kept by the main window and the game view; the options record
// points at them (bound by BindGameOptions).
struct CViewSettings {
    int32_t gameSpeed = 4;
    int32_t formationMode = 1;
    int32_t wimpyMode = 0;
    int32_t showAllHitPoints = 0;
    int32_t showFlyingHitPoints = 1;
    int32_t shadows = 1;
    int32_t lighting = 1;
    int32_t animation = 1;
    int32_t messageColors = 0;
};

struct CGameOptions {
    int32_t* gameSpeed = nullptr;
    int32_t* formationMode = nullptr;
    int32_t* wimpyMode = nullptr;
    int32_t* showAllHitPoints = nullptr;
    int32_t smoothing = 1;
    int32_t* showFlyingHitPoints = nullptr;
    int32_t showTimeFlow = 1;
    int32_t tipsMode = 1;
    int32_t acknowledgement = 1;
    int32_t autoCasting = 63;
    int32_t* shadows = nullptr;
    int32_t* lighting = nullptr;
    int32_t* animation = nullptr;
    int32_t clanNames = 1;
    int32_t* messageColors = nullptr;
};

void BindGameOptions(CGameOptions& options, CViewSettings& fields);

struct CSoundSettings {
    int32_t randomOrder = 0;
    std::vector<std::string> playlist;
    int32_t musicVolume = -700;
    int32_t musicRange = 5000;
    int32_t effectsVolume = -700;
    int32_t effectsRange = 5000;
    int32_t speechVolume = -700;
    int32_t speechRange = 5000;
    int32_t musicAvailable = 1;  // cleared without the music archive or with -nomusic
    int32_t musicOn = 1;
};

// The serial link's five values, stored as 20 bytes in this order.
struct CSerialSettings {
    int32_t port = 1;
    int32_t speed = 14400;
    int32_t stopBits = 0;
    int32_t parity = 0;
    int32_t flowControl = 4;
};
void InitComPortSettings(CSerialSettings& settings);

// The multiplayer dialogs' memory and the watched cut-scenes.
struct CSessionSettings {
    int32_t lastProtocol = 0;
    std::vector<std::string> phoneBook;  // most recent first
    CSerialSettings comPort;
    std::string lastIp;
    int32_t watchedVideos = 1;  // "Using VxD": one bit per cut-scene started
};

// Everything the settings store reads and writes.
struct CSettings {
    CSettings() { BindGameOptions(options, view); }
    CSettings(const CSettings& o) : view(o.view), options(o.options), sound(o.sound), session(o.session) {
        BindGameOptions(options, view);
    }
    CSettings& operator=(const CSettings& o) {
        view = o.view;
        options = o.options;
        sound = o.sound;
        session = o.session;
        BindGameOptions(options, view);
        return *this;
    }

    CViewSettings view;
    CGameOptions options;
    CSoundSettings sound;
    CSessionSettings session;
};

// Where the settings file lives: $KESTRA_CONFIG_DIR, else
// $XDG_CONFIG_HOME/kestra2, else ~/.config/kestra2.
std::string SettingsDirectory();
// Makes a relative settings folder whole against the current folder, for
// the rest of the run; start-up calls it before it changes folders.
void FixSettingsDirectory();
std::string SettingsPath();
// Makes the settings folder (start-up's job, so that writes can land).
bool CreateSettingsKey();

// 1 when the settings file was opened and read, else 0 with every default in
// place. A line that does not parse is logged and skipped; a file of nothing
// else is moved aside (".damaged"), logged, and the defaults are used.
int ReadSettings(CSettings& settings, const std::string& path = SettingsPath());
// Writes every value; nothing is written when the folder does not exist.
int WriteSettings(const CSettings& settings, const std::string& path = SettingsPath());

void ReadSoundSettings(const CSettingsKey& key, CSoundSettings& sound);
void WriteSoundSettings(CSettingsKey& key, const CSoundSettings& sound);
void ReadGameOptions(const CSettingsKey& key, CGameOptions& options);
void WriteGameOptions(CSettingsKey& key, const CGameOptions& options);
void ReadLastProtocol(const CSettingsKey& key, int32_t& protocol);
void WriteLastProtocol(CSettingsKey& key, int32_t protocol);
void ReadPhoneBook(const CSettingsKey& key, std::vector<std::string>& book);
void WritePhoneBook(CSettingsKey& key, const std::vector<std::string>& book);
void ReadComPortSettings(const CSettingsKey& key, CSerialSettings& settings);
void WriteComPortSettings(CSettingsKey& key, const CSerialSettings& settings);
void ReadLastIp(const CSettingsKey& key, std::string& ip);
void WriteLastIp(CSettingsKey& key, const std::string& ip);

}  // namespace shell
