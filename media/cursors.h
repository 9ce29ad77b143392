#pragma once
// Cursor objects (a sprite set with its hot spot and animation speed) and
// the game's 28 cursors, loaded once at start-up. Select makes a cursor the
// pointer's sprite; the map view tells its mode by which global is current.
#include <cstdint>
#include <memory>
#include <string>

#include "media/picture.h"
#include "platform/object.h"

inline constexpr int kNeverAdvances = 2000000000;
// As a hot spot: the centre of the set's first frame.
inline constexpr int kFrameCentre = -1;

class CAnimatedCursor : public CObject {
public:
    // A name containing "16a" is an alpha set (16-row ramp 4 palette),
    // anything else a .256 set (one plain row).
    CAnimatedCursor(const char* file, int hotX, int hotY, int period);
    // A cursor that is the pointer's sprite hands the pointer the default
    // cursor first (none when the default itself goes).
    ~CAnimatedCursor() override;
    void Select();

    // The set, its palette built: a cursor's palette is built the first
    // time it is shown or asked for (main thread only), as only the
    // default shows before play.
    CGameBitmap* GetSprites() const;
    int GetHotX() const { return m_hotX; }
    int GetHotY() const { return m_hotY; }
    int GetFrames() const { return m_frames; }
    int GetPeriod() const { return m_period; }

private:
    std::unique_ptr<CGameBitmap> m_sprites;
    bool m_alpha = false;
    mutable bool m_paletteDue = true;
    int m_hotX = 0;
    int m_hotY = 0;
    int m_frames = 0;
    int m_period = 0;
};

extern CAnimatedCursor* g_cursorDefault;
extern CAnimatedCursor* g_cursorMove;
extern CAnimatedCursor* g_cursorSwarm;
extern CAnimatedCursor* g_cursorAttack;
extern CAnimatedCursor* g_cursorDefend;
extern CAnimatedCursor* g_cursorSelect;
extern CAnimatedCursor* g_cursorPatrol;
extern CAnimatedCursor* g_cursorCast;
extern CAnimatedCursor* g_cursorPickup;
extern CAnimatedCursor* g_cursorArrow0;
extern CAnimatedCursor* g_cursorArrow4;
extern CAnimatedCursor* g_cursorArrow6;
extern CAnimatedCursor* g_cursorArrow2;
extern CAnimatedCursor* g_cursorArrow7;
extern CAnimatedCursor* g_cursorArrow5;
extern CAnimatedCursor* g_cursorArrow1;
extern CAnimatedCursor* g_cursorArrow3;
extern CAnimatedCursor* g_cursorSDefault;
extern CAnimatedCursor* g_cursorSMove;
extern CAnimatedCursor* g_cursorSAttack;
extern CAnimatedCursor* g_cursorSDefend;
extern CAnimatedCursor* g_cursorSPatrol;
extern CAnimatedCursor* g_cursorSCast;
extern CAnimatedCursor* g_cursorCantPut;
extern CAnimatedCursor* g_cursorTown;
extern CAnimatedCursor* g_cursorDice;
extern CAnimatedCursor* g_cursorWait;
extern CAnimatedCursor* g_cursorBackpack;

inline constexpr int kGameCursorCount = 28;
// The hot spot of every animated cursor: the centre of its ring, which the
// kit draws around it in a frame of kRingSize pixels.
inline constexpr int kRingSize = 32, kRingCentre = kRingSize / 2;
struct GameCursorFile {
    const char* file;
    int hotX, hotY, period;
};
// Row i of the cursor table (the kit draws what it names).
const GameCursorFile& GameCursor(int i);
CAnimatedCursor* GameCursorGlobal(int i);

void LoadCursors();
void FreeCursors();
