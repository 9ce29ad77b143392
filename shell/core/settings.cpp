#include "shell/core/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fs.h"
#include "platform/log.h"

namespace shell {
namespace {
constexpr size_t kPhoneLength = 63;
constexpr size_t kAddressLength = 255;
constexpr int32_t kMaxPhoneEntries = 64;
constexpr const char* kWatchedVideos = "Using VxD";

void Dword(const CSettingsKey& key, const char* name, int32_t* target) {
    if (target) key.QueryDword(name, *target);
}
void PutDword(CSettingsKey& key, const char* name, const int32_t* source) {
    if (source) key.SetDword(name, *source);
}
}  // namespace

void BindGameOptions(CGameOptions& o, CViewSettings& f) {
    o.gameSpeed = &f.gameSpeed;
    o.formationMode = &f.formationMode;
    o.wimpyMode = &f.wimpyMode;
    o.showAllHitPoints = &f.showAllHitPoints;
    o.showFlyingHitPoints = &f.showFlyingHitPoints;
    o.shadows = &f.shadows;
    o.lighting = &f.lighting;
    o.animation = &f.animation;
    o.messageColors = &f.messageColors;
}

void InitComPortSettings(CSerialSettings& s) { s = CSerialSettings{}; }

std::string SettingsDirectory() {
    if (const char* dir = std::getenv("KESTRA_CONFIG_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/kestra2";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/kestra2";
    return ".kestra2";
}

std::string SettingsPath() { return SettingsDirectory() + "/settings.txt"; }

bool CreateSettingsKey() { return platform::MakeDirectories(SettingsDirectory()); }

void ReadSoundSettings(const CSettingsKey& key, CSoundSettings& s) {
    key.QueryDword("SoundRandom", s.randomOrder);
    key.QueryDword("SoundMusPos", s.musicVolume);
    key.QueryDword("SoundSfxPos", s.effectsVolume);
    key.QueryDword("SoundSpeechPos", s.speechVolume);
    key.QueryDword("MusicEnabled", s.musicOn);
}

void WriteSoundSettings(CSettingsKey& key, const CSoundSettings& s) {
    key.SetDword("SoundRandom", s.randomOrder);
    key.SetDword("SoundMusPos", s.musicVolume);
    key.SetDword("SoundSfxPos", s.effectsVolume);
    key.SetDword("SoundSpeechPos", s.speechVolume);
    key.SetDword("MusicEnabled", s.musicOn);
}

void ReadGameOptions(const CSettingsKey& key, CGameOptions& o) {
    Dword(key, "GameSpeed", o.gameSpeed);
    Dword(key, "FormationMode", o.formationMode);
    Dword(key, "WimpyMode", o.wimpyMode);
    Dword(key, "ShowAllHitPoints", o.showAllHitPoints);
    key.QueryDword("Smoothing", o.smoothing);
    Dword(key, "ShowFlyingHP", o.showFlyingHitPoints);
    key.QueryDword("ShowTimeFlow", o.showTimeFlow);
    key.QueryDword("TipsMode", o.tipsMode);
    key.QueryDword("AutoCasting", o.autoCasting);
    key.QueryDword("Acknowledgement", o.acknowledgement);
    Dword(key, "Shadows", o.shadows);
    Dword(key, "Lighting", o.lighting);
    Dword(key, "Animation", o.animation);
    key.QueryDword("ClanNames", o.clanNames);
    Dword(key, "MessageColors", o.messageColors);
    // A stored speed outside the table would index past it.
    if (o.gameSpeed && (*o.gameSpeed < 0 || *o.gameSpeed > 8)) *o.gameSpeed = 4;
}

void WriteGameOptions(CSettingsKey& key, const CGameOptions& o) {
    PutDword(key, "GameSpeed", o.gameSpeed);
    PutDword(key, "FormationMode", o.formationMode);
    PutDword(key, "WimpyMode", o.wimpyMode);
    PutDword(key, "ShowAllHitPoints", o.showAllHitPoints);
    key.SetDword("Smoothing", o.smoothing);
    PutDword(key, "ShowFlyingHP", o.showFlyingHitPoints);
    key.SetDword("ShowTimeFlow", o.showTimeFlow);
    key.SetDword("TipsMode", o.tipsMode);
    key.SetDword("AutoCasting", o.autoCasting);
    key.SetDword("Acknowledgement", o.acknowledgement);
    PutDword(key, "Shadows", o.shadows);
    // Lighting needs animation: without it the light is saved off.
    if (o.lighting) key.SetDword("Lighting", o.animation && *o.animation == 0 ? 0 : *o.lighting);
    PutDword(key, "Animation", o.animation);
    key.SetDword("ClanNames", o.clanNames);
    PutDword(key, "MessageColors", o.messageColors);
}

void ReadLastProtocol(const CSettingsKey& key, int32_t& protocol) { key.QueryDword("lastprotocol", protocol); }
void WriteLastProtocol(CSettingsKey& key, int32_t protocol) { key.SetDword("lastprotocol", protocol); }

void ReadPhoneBook(const CSettingsKey& key, std::vector<std::string>& book) {
    int32_t size = 0;
    key.QueryDword("phonebooksize", size);
    if (size < 0) size = 0;
    if (size > kMaxPhoneEntries) size = kMaxPhoneEntries;
    for (int32_t i = 0; i < size; ++i) {
        std::string number;
        key.QueryString("phone" + std::to_string(i), number, kPhoneLength);
        book.push_back(number);
    }
}

void WritePhoneBook(CSettingsKey& key, const std::vector<std::string>& book) {
    key.SetDword("phonebooksize", static_cast<int32_t>(book.size()));
    for (size_t i = 0; i < book.size(); ++i)
        key.SetString("phone" + std::to_string(i), book[i].substr(0, kPhoneLength));
}

void ReadComPortSettings(const CSettingsKey& key, CSerialSettings& s) {
    int32_t values[5] = {s.port, s.speed, s.stopBits, s.parity, s.flowControl};
    key.QueryBinary("comportsettings", values, sizeof values);
    s = CSerialSettings{values[0], values[1], values[2], values[3], values[4]};
}

void WriteComPortSettings(CSettingsKey& key, const CSerialSettings& s) {
    const int32_t values[5] = {s.port, s.speed, s.stopBits, s.parity, s.flowControl};
    key.SetBinary("comportsettings", values, sizeof values);
}

void ReadLastIp(const CSettingsKey& key, std::string& ip) {
    ip.clear();
    key.QueryString("lastip", ip, kAddressLength);
}

void WriteLastIp(CSettingsKey& key, const std::string& ip) { key.SetString("lastip", ip.substr(0, kAddressLength)); }

int ReadSettings(CSettings& s, const std::string& path) {
    BindGameOptions(s.options, s.view);
    s.session.lastProtocol = 0;
    InitComPortSettings(s.session.comPort);

    CSettingsKey key;
    std::string error;
    if (!key.Load(path, &error)) {
        if (error.empty()) return 0;  // no file yet: the defaults stand
        const std::string aside = path + ".damaged";
        std::rename(path.c_str(), aside.c_str());
        platform::LogWarning("settings: " + path + ": " + error + "; kept as " + aside + ", defaults used");
        return 0;
    }
    ReadSoundSettings(key, s.sound);
    ReadGameOptions(key, s.options);
    ReadLastProtocol(key, s.session.lastProtocol);
    ReadPhoneBook(key, s.session.phoneBook);
    ReadComPortSettings(key, s.session.comPort);
    ReadLastIp(key, s.session.lastIp);
    key.QueryDword(kWatchedVideos, s.session.watchedVideos);
    if (s.session.watchedVideos == 0) s.session.watchedVideos = 1;
    return 1;
}

int WriteSettings(const CSettings& s, const std::string& path) {
    const std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    if (!dir.empty() && platform::Probe(dir) != platform::PathKind::Directory) return 1;
    CSettingsKey key;
    WriteSoundSettings(key, s.sound);
    WriteGameOptions(key, s.options);
    WriteLastProtocol(key, s.session.lastProtocol);
    WritePhoneBook(key, s.session.phoneBook);
    WriteComPortSettings(key, s.session.comPort);
    WriteLastIp(key, s.session.lastIp);
    key.SetDword(kWatchedVideos, s.session.watchedVideos);
    std::string error;
    if (!key.Save(path, &error)) platform::LogWarning("settings: " + error);
    return 1;
}

}  // namespace shell
