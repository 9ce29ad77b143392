#include "resources/game_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/cstring.h"
#include "platform/log.h"
#include "resources/random.h"

uint32_t g_cpuFlags = 0;
int16_t g_squaredDistance[41][41];
int g_oemTextFlag = 0;
std::vector<std::string> g_materialPaths;
Lighting g_lighting{0, 0, 0, 14, 32, 4, 2, 0.78539815};
AmbientTint g_ambientTint;
int g_showTimeFlow = 1;
std::vector<MusicZone> g_musicZones;
int g_currentTune = -1;

SoundSettings::SoundSettings()
    : soundRandom(0),
      musicPosition(-700),
      musicLevel(5000),
      sfxPosition(-700),
      sfxLevel(5000),
      speechPosition(-700),
      speechLevel(5000),
      musicAvailable(1),
      musicEnabled(1) {}

SoundSettings g_soundSettings;
DefaultNameRecord g_defaultNameRecord{"No Name", 1};

namespace {
StartupTableHook g_makeGraphicsTables = nullptr;
StartupTableHook g_freeGraphicsTables = nullptr;
}  // namespace

void SetGraphicsTableHooks(StartupTableHook make, StartupTableHook free) {
    g_makeGraphicsTables = make;
    g_freeGraphicsTables = free;
}

void MakeGraphicsTables() {
    if (g_makeGraphicsTables) g_makeGraphicsTables();
}

void FreeGraphicsTables() {
    if (g_freeGraphicsTables) g_freeGraphicsTables();
}

void FillSquaredDistance() {
    for (int a = -20; a <= 20; ++a)
        for (int b = -20; b <= 20; ++b) g_squaredDistance[20 + a][20 + b] = static_cast<int16_t>(a * a + b * b);
}

int ReadLanguageNumber(const std::vector<uint8_t>& text) {
    const size_t used = std::min<size_t>(text.size(), 79);
    // A text editor's line end (or stray blanks) after the digit must not
    // turn into a bogus language number.
    for (size_t i = used; i-- > 0;)
        if (text[i] >= '0' && text[i] <= '9') return text[i] - '0';
    platform::LogWarning(StringPrintf("%s: no language digit; using 0", kLanguageFile));
    return 0;
}

namespace {
constexpr double kPi = 3.1415926;  // the game's own constants, not exact pi
constexpr double kQuarterPi = 0.78539815;

void SetLight(int r, int g, int b, int terrainA, int terrainB, int shadowA, int shadowB, double angle) {
    g_lighting.tintRed = static_cast<uint8_t>(r);
    g_lighting.tintGreen = static_cast<uint8_t>(g);
    g_lighting.tintBlue = static_cast<uint8_t>(b);
    g_lighting.terrainLightA = terrainA;
    g_lighting.terrainLightB = terrainB;
    g_lighting.shadowA = shadowA;
    g_lighting.shadowB = shadowB;
    g_lighting.lightAngle = angle;
    g_ambientTint = {g_lighting.tintRed, g_lighting.tintGreen, g_lighting.tintBlue};
}
}  // namespace

void SetLightingForTime(int minute) {
    // Every period below divides a day, so reducing first changes nothing
    // for valid clocks and keeps negative or huge ones in range.
    minute = ((minute % 1440) + 1440) % 1440;
    const int hour = (minute / 60) % 24;
    const int m = minute % 120;
    if (!g_showTimeFlow) {
        SetLight(0, 0, 0, 14, 32, 4, 2, kQuarterPi);
    } else if (hour >= 6 && hour <= 17) {
        SetLight(0, 0, 0, 14, 32, 4, 2, ((minute + 360) % 720) * kPi / 2 / 720 - kQuarterPi);
    } else if (hour == 18 || hour == 19) {
        SetLight(m * 24 / 120, 0, m * 8 / 120, m * 10 / 120 + 14, 32 - m * 12 / 120, 6, 3, kQuarterPi);
    } else if (hour == 20 || hour == 21) {
        SetLight(24 - m * 24 / 120, m * 12 / 120, m * 40 / 120 + 8, m * 8 / 120 + 24, 20 - m * 12 / 120, 6, 3,
                 kQuarterPi);
    } else if (hour >= 22 || hour <= 1) {
        SetLight(0, 12, 48, 32, 8, 8, 4, kQuarterPi - ((minute + 120) % 240) * kPi / 2 / 240);
    } else if (hour == 2 || hour == 3) {
        SetLight(m * 24 / 120, 12, 48 - m * 48 / 120, 32 - m * 4 / 120, m * 12 / 120 + 8, 6, 3, -kQuarterPi);
    } else {  // 4 and 5
        SetLight(24 - m * 24 / 120, 12 - m * 12 / 120, 0, 28 - m * 14 / 120, m * 12 / 120 + 20, 6, 3, -kQuarterPi);
    }
}

void PickMusicZone(int x, int y) {
    double best = 1e20;
    const MusicZone* chosen = nullptr;
    for (const MusicZone& zone : g_musicZones) {
        if (zone.x != 0 || zone.y != 0) {
            const double dx = static_cast<double>(x) - 256.0 * zone.x;
            const double dy = static_cast<double>(y) - 256.0 * zone.y;
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (256.0 * zone.radius > distance && distance < best) {
                best = distance;
                chosen = &zone;
            }
        } else if (best > 1e15) {
            // The first default zone holds only until a real zone is found.
            chosen = &zone;
            best = 1e10;
        }
    }
    if (!chosen) return;
    // Draw again until a tune is found: the game's random stream depends on
    // how many draws are made. A zone without any tune keeps the current one,
    // and the bound stops a stream that keeps missing from looping for ever.
    const int* firstValid = nullptr;
    for (const int& t : chosen->tunes)
        if (t != -1 && !firstValid) firstValid = &t;
    if (!firstValid) return;
    constexpr int kMaxDraws = 1000;
    for (int draw = 0; draw < kMaxDraws; ++draw) {
        const int tune = chosen->tunes[RandomInt(3)];
        if (tune != -1) {
            g_currentTune = tune;
            return;
        }
    }
    g_currentTune = *firstValid;
}
