#pragma once
// Process-wide tables the shell sets up at start-up and the client, graphics
// and sound code read: processor features, squared distances, the language
// number, hero material folders, the day and night lighting, the music zone
// choice and the sound settings. The graphics tables made at the same time
// (lens table, text colour ramps) belong to the media library.
#include <cstdint>
#include <string>
#include <vector>

class CRegistry;

// Bit 1 (value 2): the processor has MMX.
extern uint32_t g_cpuFlags;
constexpr uint32_t kCpuMmx = 2;

// [20 + a][20 + b] = a * a + b * b for a, b in -20 .. 20.
extern int16_t g_squaredDistance[41][41];

// The language number from "main\id"; 1 selects the Cyrillic OEM handling.
extern int g_oemTextFlag;
constexpr const char* kLanguageFile = "main\\id";

// Sprite folder of each of the 16 hero materials.
extern std::vector<std::string> g_materialPaths;
constexpr const char* kMaterialRegistryFile = "graphics\\units\\material.reg";

struct Lighting {
    uint8_t tintRed, tintGreen, tintBlue;  // added to palette colours
    int32_t terrainLightA, terrainLightB;
    int32_t shadowA, shadowB;  // slant of the units' shadows
    double lightAngle;         // radians
};
extern Lighting g_lighting;
// Added to red, green and blue by the tinted palette builds; follows the
// lighting's tint.
struct AmbientTint {
    uint8_t red = 0, green = 0, blue = 0;
};
extern AmbientTint g_ambientTint;
extern int g_showTimeFlow;  // 0 keeps the daytime lighting

struct MusicZone {
    int32_t x, y, radius;  // tiles; a zone at (0, 0) is a default zone
    int32_t tunes[4];      // tune indices, -1 none
};
extern std::vector<MusicZone> g_musicZones;
extern int g_currentTune;  // -1 until a zone was chosen

struct SoundSettings {
    SoundSettings();
    int32_t soundRandom;               // "SoundRandom"
    std::vector<std::string> playlist;
    int32_t musicPosition;             // "SoundMusPos"
    int32_t musicLevel;
    int32_t sfxPosition;               // "SoundSfxPos"
    int32_t sfxLevel;
    int32_t speechPosition;            // "SoundSpeechPos"
    int32_t speechLevel;
    int32_t musicAvailable;            // cleared by the shell when there is no music
    int32_t musicEnabled;              // "MusicEnabled"
};
extern SoundSettings g_soundSettings;

struct DefaultNameRecord {
    char name[256];
    int32_t value;
};
extern DefaultNameRecord g_defaultNameRecord;

// Start-up, after the archives are mounted: processor flags, squared
// distances, the language number, the graphics tables and the material
// folders. Throws the
// resource layer's CFileException or the registry's CRegException when
// "main\id" or the material registry is missing.
void InitGameTables();
// Shutdown: what InitGameTables made that is freed (the graphics tables and
// the material folders). Loading or freeing any other table leaves them.
void FreeGameTables();

// The graphics library lies above this one and hands in how to make and
// delete its start-up table (the lens); InitGameTables makes it and
// FreeGameTables deletes it. Without a hook there is nothing to make.
using StartupTableHook = void (*)();
void SetGraphicsTableHooks(StartupTableHook make, StartupTableHook free);
void MakeGraphicsTables();
void FreeGraphicsTables();

void FillSquaredDistance();
// The language number: the last decimal digit among the first 79 bytes of
// the text; 0 (with a warning) when there is none.
int ReadLanguageNumber(const std::vector<uint8_t>& text);
// Sections "Material0" .. "Material15", key "Path", default "heroes".
void ReadMaterialPaths(CRegistry& registry);

// minute: the game clock in minutes (any value; taken modulo a day). Sets
// g_lighting and g_ambientTint.
void SetLightingForTime(int minute);
// (x, y): the own hero's position in 1/256 tile.
void PickMusicZone(int x, int y);
