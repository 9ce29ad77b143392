/*
 * Moves the player's settings between a CSettings record and one text file. ReadSettings loads the
 * file into a CSettingsKey and passes that to one reader per group; WriteSettings loads the
 * existing file first, sets the current values over it and saves the result. Two tables pair value
 * names with fields, so reading and writing share the same names. The pointers in CGameOptions
 * must be bound before a read, since null ones are passed over.
 */
#include "shell/core/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/fs.h"
#include "platform/log.h"

namespace shell {
namespace {
// Both length limits are applied on reading and on writing, so a longer text is cut, not refused.
constexpr size_t kPhoneLength = 63;
constexpr size_t kAddressLength = 255;
constexpr int32_t kMaxPhoneEntries = 64;
constexpr const char* kWatchedVideos = "Using VxD";

// The dword values of the two records, in the order they are read and
// written; a null slot (an unbound field) is skipped.
template <class Record>
struct DwordValue {
    const char* name;
    // Gives the address of the field to read or write: a field inside the record gives its own
    // address, a bound one the pointer the record holds, which may be null.
    int32_t* (*slot)(Record&);
};

// The playlist, the three ranges and musicAvailable have no row here, so they are not stored.
const DwordValue<CSoundSettings> kSoundValues[] = {
    {"SoundRandom", [](CSoundSettings& s) { return &s.randomOrder; }},
    {"SoundMusPos", [](CSoundSettings& s) { return &s.musicVolume; }},
    {"SoundSfxPos", [](CSoundSettings& s) { return &s.effectsVolume; }},
    {"SoundSpeechPos", [](CSoundSettings& s) { return &s.speechVolume; }},
    {"MusicEnabled", [](CSoundSettings& s) { return &s.musicOn; }},
};

const DwordValue<CGameOptions> kOptionValues[] = {
    {"GameSpeed", [](CGameOptions& o) { return o.gameSpeed; }},
    {"FormationMode", [](CGameOptions& o) { return o.formationMode; }},
    {"WimpyMode", [](CGameOptions& o) { return o.wimpyMode; }},
    {"ShowAllHitPoints", [](CGameOptions& o) { return o.showAllHitPoints; }},
    {"Smoothing", [](CGameOptions& o) { return &o.smoothing; }},
    {"ShowFlyingHP", [](CGameOptions& o) { return o.showFlyingHitPoints; }},
    {"ShowTimeFlow", [](CGameOptions& o) { return &o.showTimeFlow; }},
    {"TipsMode", [](CGameOptions& o) { return &o.tipsMode; }},
    {"AutoCasting", [](CGameOptions& o) { return &o.autoCasting; }},
    {"Acknowledgement", [](CGameOptions& o) { return &o.acknowledgement; }},
    {"Shadows", [](CGameOptions& o) { return o.shadows; }},
    {"Lighting", [](CGameOptions& o) { return o.lighting; }},
    {"Animation", [](CGameOptions& o) { return o.animation; }},
    {"ClanNames", [](CGameOptions& o) { return &o.clanNames; }},
    {"MessageColors", [](CGameOptions& o) { return o.messageColors; }},
};

// A value missing from the key leaves its field as it was, which is how defaults survive.
template <class Record, size_t N>
void ReadDwords(const CSettingsKey& key, const DwordValue<Record> (&values)[N], Record& record) {
    for (const auto& v : values)
        if (int32_t* target = v.slot(record)) key.QueryDword(v.name, *target);
}

// The record is taken by value because the slots need a non-const one. Pointers in the copy still
// lead to the bound fields, so the current values are written.
template <class Record, size_t N>
void WriteDwords(CSettingsKey& key, const DwordValue<Record> (&values)[N], Record record) {
    for (const auto& v : values)
        if (int32_t* source = v.slot(record)) key.SetDword(v.name, *source);
}

}  // namespace

// Only addresses are stored: f must outlive o, and a copied CGameOptions still points at the first
// one's fields until it is bound again.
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

// The environment is read again on each call, and a variable set to nothing counts as unset. The
// last resort is a folder relative to the current one.
std::string SettingsDirectory() {
    if (const char* dir = std::getenv("KESTRA_CONFIG_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/kestra2";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/kestra2";
    return ".kestra2";
}

// The whole path goes into the variable SettingsDirectory looks at first, so later calls find it.
// Started in /games with none of the variables set, the folder becomes /games/.kestra2.
void FixSettingsDirectory() {
    const std::string dir = SettingsDirectory();
    if (dir.empty() || dir[0] == '/') return;
    // Start-up moves into the data and saves' folders: a relative folder
    // means the one the program was started in.
    ::setenv("KESTRA_CONFIG_DIR", (platform::CurrentDirectory() + "/" + dir).c_str(), 1);
}

std::string SettingsPath() { return SettingsDirectory() + "/settings.txt"; }

bool CreateSettingsKey() { return platform::MakeDirectories(SettingsDirectory()); }


void ReadSoundSettings(const CSettingsKey& key, CSoundSettings& s) { ReadDwords(key, kSoundValues, s); }

void WriteSoundSettings(CSettingsKey& key, const CSoundSettings& s) { WriteDwords(key, kSoundValues, s); }

// Stored numbers are brought into range after the read. A speed of 9 becomes 4; a formation of 4
// becomes 1, and -1 becomes 2, because adding 3 before the second % lifts a negative remainder.
void ReadGameOptions(const CSettingsKey& key, CGameOptions& o) {
    ReadDwords(key, kOptionValues, o);
    // A stored speed outside the table would index past it.
    if (o.gameSpeed && (*o.gameSpeed < 0 || *o.gameSpeed > 8)) *o.gameSpeed = 4;
    // Formation and wimpy pick one of three texts and server choices.
    for (int32_t* choice : {o.formationMode, o.wimpyMode})
        if (choice) *choice = (*choice % 3 + 3) % 3;
}

// The light is overwritten in the key after the table is written, so the order matters; the
// player's own lighting field stays as it is.
void WriteGameOptions(CSettingsKey& key, const CGameOptions& o) {
    WriteDwords(key, kOptionValues, o);
    // Lighting needs animation: without it the light is saved off.
    if (o.lighting && o.animation && *o.animation == 0) key.SetDword("Lighting", 0);
}

void ReadLastProtocol(const CSettingsKey& key, int32_t& protocol) { key.QueryDword("lastprotocol", protocol); }
void WriteLastProtocol(CSettingsKey& key, int32_t protocol) { key.SetDword("lastprotocol", protocol); }

// Numbers are added after those book already holds. A size of 70 reads 64 entries, a negative one
// none.
void ReadPhoneBook(const CSettingsKey& key, std::vector<std::string>& book) {
    int32_t size = 0;
    key.QueryDword("phonebooksize", size);
    if (size < 0 || size > kMaxPhoneEntries) {
        platform::LogWarning("settings: phonebooksize " + std::to_string(size) + " is not 0-" +
                             std::to_string(kMaxPhoneEntries) + "; the first " +
                             std::to_string(size < 0 ? 0 : kMaxPhoneEntries) + " numbers read");
        size = size < 0 ? 0 : kMaxPhoneEntries;
    }
    // A missing phoneN still adds an empty string, so the later numbers keep their positions.
    for (int32_t i = 0; i < size; ++i) {
        std::string number;
        key.QueryString("phone" + std::to_string(i), number, kPhoneLength);
        book.push_back(number);
    }
}

// Entries of an earlier, longer book may stay in the key, but phonebooksize keeps the reader from
// reaching them.
void WritePhoneBook(CSettingsKey& key, const std::vector<std::string>& book) {
    // The newest numbers, as many as the reader takes.
    const size_t size = std::min(book.size(), static_cast<size_t>(kMaxPhoneEntries));
    key.SetDword("phonebooksize", static_cast<int32_t>(size));
    for (size_t i = 0; i < size; ++i)
        key.SetString("phone" + std::to_string(i), book[i].substr(0, kPhoneLength));
}

void ReadComPortSettings(const CSettingsKey& key, CSerialSettings& s) {
    // The array starts with the current values because a shorter stored block replaces only its
    // leading bytes: 8 stored bytes change port and speed and leave the other three.
    int32_t values[5] = {s.port, s.speed, s.stopBits, s.parity, s.flowControl};
    key.QueryBinary("comportsettings", values, sizeof values);
    s = CSerialSettings{values[0], values[1], values[2], values[3], values[4]};
}

void WriteComPortSettings(CSettingsKey& key, const CSerialSettings& s) {
    const int32_t values[5] = {s.port, s.speed, s.stopBits, s.parity, s.flowControl};
    key.SetBinary("comportsettings", values, sizeof values);
}

void ReadLastIp(const CSettingsKey& key, std::string& ip) {
    // Cleared first, so a missing value gives an empty address and not the one held before.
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
    // Load fails in two ways: an empty error means the file could not be opened, a filled one that
    // it held nothing but bad lines. Only the second is renamed, which keeps its text from being
    // overwritten by the next write.
    if (!key.Load(path, &error)) {
        if (error.empty()) return 0;  // no file yet: the defaults stand
        const std::string aside = path + ".damaged";
        std::rename(path.c_str(), aside.c_str());
        platform::LogWarning("settings: " + path + ": " + error + "; kept as " + aside + ", defaults used");
        return 0;
    }
    for (const std::string& line : key.Skipped())
        platform::LogWarning("settings: " + path + ": " + line + "; skipped, the other values kept");
    ReadSoundSettings(key, s.sound);
    ReadGameOptions(key, s.options);
    ReadLastProtocol(key, s.session.lastProtocol);
    ReadPhoneBook(key, s.session.phoneBook);
    ReadComPortSettings(key, s.session.comPort);
    ReadLastIp(key, s.session.lastIp);
    key.QueryDword(kWatchedVideos, s.session.watchedVideos);
    // A stored 0 is raised to 1, the value the field also has by default.
    if (s.session.watchedVideos == 0) s.session.watchedVideos = 1;
    return 1;
}

int WriteSettings(const CSettings& s, const std::string& path) {
    // The part before the last slash; a bare file name gives an empty folder, and the check below
    // is passed over.
    const std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    if (!dir.empty() && platform::Probe(dir) != platform::PathKind::Directory) return 1;
    // What the game does not write (the resolution, the install folder, a
    // value of another version) stays, as in a registry key.
    CSettingsKey key;
    std::string loadError;
    // The result is ignored on purpose: with no readable file the key is empty and the write
    // starts from nothing.
    key.Load(path, &loadError);
    WriteSoundSettings(key, s.sound);
    WriteGameOptions(key, s.options);
    WriteLastProtocol(key, s.session.lastProtocol);
    WritePhoneBook(key, s.session.phoneBook);
    WriteComPortSettings(key, s.session.comPort);
    WriteLastIp(key, s.session.lastIp);
    key.SetDword(kWatchedVideos, s.session.watchedVideos);
    std::string error;
    // A failed save is only logged; the return value is 1 either way.
    if (!key.Save(path, &error)) platform::LogWarning("settings: " + error);
    return 1;
}

}  // namespace shell
