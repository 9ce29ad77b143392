/*
 * Loads the game's cursors from a fixed table into global pointers, and makes a chosen one the
 * mouse pointer's sprite. LoadCursors builds a CAnimatedCursor for each table row, and the
 * constructor loads the sprite set and settles its hot spot. The palette usually waits until
 * GetSprites is first called, often through Select. The pointer only borrows the sprite set, so
 * destroying a cursor that is showing first moves the pointer to the default cursor or to no
 * sprite.
 */
#include "media/cursors.h"

#include <cstring>

#include "media/mouse_pointer.h"

// The hot spot may arrive as kFrameCentre, which can be resolved only once the sprite set is
// loaded.
CAnimatedCursor::CAnimatedCursor(const char* file, int hotX, int hotY, int period)
    : m_hotX(hotX), m_hotY(hotY), m_period(period) {
    // Looks for "16a" anywhere in the path, folders included. The answer picks the sprite class
    // here and the palette layout later in GetSprites, so the two always agree.
    m_alpha = std::strstr(file, "16a") != nullptr;
    if (m_alpha) m_sprites = std::make_unique<CA16>(file);
    else m_sprites = std::make_unique<CSprite256>(file);
    m_frames = m_sprites->GetFrameCount();
    // Frame 0 stands for the whole set: a width of 32 gives 16, and an odd width rounds down.
    if (m_hotX == kFrameCentre) m_hotX = m_sprites->GetFrameWidth(0) / 2;
    if (m_hotY == kFrameCentre) m_hotY = m_sprites->GetFrameHeight(0) / 2;
    // A set without a palette is refused (and logged) now, not in play.
    if (!m_sprites->GetRawPalette()) GetSprites();
}

// Const although it may build the palette, which is why m_paletteDue is mutable. The cursor keeps
// ownership of the set, so the result must not be deleted or used after the cursor is gone.
CGameBitmap* CAnimatedCursor::GetSprites() const {
    if (m_paletteDue) {
        // Cleared before the build, so each cursor tries it once only.
        m_paletteDue = false;
        m_sprites->BuildPalette(m_alpha ? 16 : 1, m_alpha ? kRampAlpha : kRampPlain, false);
    }
    return m_sprites.get();
}

CAnimatedCursor::~CAnimatedCursor() {
    // The pointer holds the set by reference: never leave it drawing freed frames.
    if (m_sprites && g_mousePointer.GetSprite() == m_sprites.get()) {
        // When the default cursor itself is being destroyed it cannot stand in for itself, so the
        // pointer is left with no sprite. The set is still alive here, as members are destroyed
        // after this body.
        if (g_cursorDefault && g_cursorDefault != this)
            g_cursorDefault->Select();
        else
            g_mousePointer.SetSprite(nullptr, 0, 0, 0, 0);
    }
}

void CAnimatedCursor::Select() {
    g_mousePointer.SetSprite(GetSprites(), m_hotX, m_hotY, m_frames, static_cast<unsigned>(m_period));
}

// These pointers are null until LoadCursors fills them and again after FreeCursors.
CAnimatedCursor* g_cursorDefault;
CAnimatedCursor* g_cursorMove;
CAnimatedCursor* g_cursorSwarm;
CAnimatedCursor* g_cursorAttack;
CAnimatedCursor* g_cursorDefend;
CAnimatedCursor* g_cursorSelect;
CAnimatedCursor* g_cursorPatrol;
CAnimatedCursor* g_cursorCast;
CAnimatedCursor* g_cursorPickup;
// The arrows are not in number order, here or in the table. By number their hot spots go round the
// frame: arrow0 at (16, 6), arrow2 at (26, 16), arrow4 at (16, 28), arrow6 at (5, 16).
CAnimatedCursor* g_cursorArrow0;
CAnimatedCursor* g_cursorArrow4;
CAnimatedCursor* g_cursorArrow6;
CAnimatedCursor* g_cursorArrow2;
CAnimatedCursor* g_cursorArrow7;
CAnimatedCursor* g_cursorArrow5;
CAnimatedCursor* g_cursorArrow1;
CAnimatedCursor* g_cursorArrow3;
CAnimatedCursor* g_cursorSDefault;
// From this one to g_cursorSCast the file names lack "16a", so these five are CSprite256 sets with
// the one-row palette.
CAnimatedCursor* g_cursorSMove;
CAnimatedCursor* g_cursorSAttack;
CAnimatedCursor* g_cursorSDefend;
CAnimatedCursor* g_cursorSPatrol;
CAnimatedCursor* g_cursorSCast;
CAnimatedCursor* g_cursorCantPut;
CAnimatedCursor* g_cursorTown;
CAnimatedCursor* g_cursorDice;
CAnimatedCursor* g_cursorWait;
CAnimatedCursor* g_cursorBackpack;

namespace {

// The animated cursors are rings: they act where the player aims, at the
// ring's centre. The menus' select cursor is an arrow, acting at its tip.
constexpr GameCursorFile kCursors[kGameCursorCount] = {
    {"graphics\\cursors\\default\\sprites.16a", 4, 4, kNeverAdvances},
    {"graphics\\cursors\\move\\sprites.16a", kRingCentre, kRingCentre, 100},
    {"graphics\\cursors\\swarm\\sprites.16a", kRingCentre, kRingCentre, 100},
    {"graphics\\cursors\\attack\\sprites.16a", kRingCentre, kRingCentre, 100},
    {"graphics\\cursors\\defend\\sprites.16a", kRingCentre, kRingCentre, 100},
    {"graphics\\cursors\\select\\sprites.16a", 3, 3, 100},
    {"graphics\\cursors\\patrol\\sprites.16a", kRingCentre, kRingCentre, 100},
    {"graphics\\cursors\\cast\\sprites.16a", kRingCentre, kRingCentre, 100},
    {"graphics\\cursors\\pickup\\sprites.16a", kRingCentre, kRingCentre, 66},
    {"graphics\\cursors\\arrow0\\sprites.16a", 16, 6, kNeverAdvances},
    {"graphics\\cursors\\arrow4\\sprites.16a", 16, 28, kNeverAdvances},
    {"graphics\\cursors\\arrow6\\sprites.16a", 5, 16, kNeverAdvances},
    {"graphics\\cursors\\arrow2\\sprites.16a", 26, 16, kNeverAdvances},
    {"graphics\\cursors\\arrow7\\sprites.16a", 8, 9, kNeverAdvances},
    {"graphics\\cursors\\arrow5\\sprites.16a", 8, 24, kNeverAdvances},
    {"graphics\\cursors\\arrow1\\sprites.16a", 23, 9, kNeverAdvances},
    {"graphics\\cursors\\arrow3\\sprites.16a", 23, 24, kNeverAdvances},
    {"graphics\\cursors\\sdefault\\sprites.16a", 1, 1, kNeverAdvances},
    {"graphics\\cursors\\smove.256", 0, 0, kNeverAdvances},
    {"graphics\\cursors\\sattack.256", 0, 0, kNeverAdvances},
    {"graphics\\cursors\\sdefend.256", 0, 0, kNeverAdvances},
    {"graphics\\cursors\\spatrol.256", 0, 0, kNeverAdvances},
    {"graphics\\cursors\\scast.256", 0, 0, kNeverAdvances},
    {"graphics\\cursors\\cantput\\sprites.16a", 38, 36, kNeverAdvances},
    {"graphics\\cursors\\town\\sprites.16a", 16, 16, kNeverAdvances},
    {"graphics\\cursors\\dice\\sprites.16a", kRingCentre, kRingCentre, 100},
    {"graphics\\cursors\\wait\\sprites.16a", kRingCentre, kRingCentre, 100},
    {"graphics\\cursors\\backpack\\sprites.16a", kRingCentre, kRingCentre, 100},
};

// Entry i receives the cursor made from row i of kCursors, so a cursor added, removed or moved in
// one must change in the other, and kGameCursorCount with them. The default must stay at index 0,
// because FreeCursors relies on it being deleted last.
CAnimatedCursor** const kGlobals[kGameCursorCount] = {
    &g_cursorDefault, &g_cursorMove,    &g_cursorSwarm,   &g_cursorAttack,  &g_cursorDefend,  &g_cursorSelect,
    &g_cursorPatrol,  &g_cursorCast,    &g_cursorPickup,  &g_cursorArrow0,  &g_cursorArrow4,  &g_cursorArrow6,
    &g_cursorArrow2,  &g_cursorArrow7,  &g_cursorArrow5,  &g_cursorArrow1,  &g_cursorArrow3,  &g_cursorSDefault,
    &g_cursorSMove,   &g_cursorSAttack, &g_cursorSDefend, &g_cursorSPatrol, &g_cursorSCast,   &g_cursorCantPut,
    &g_cursorTown,    &g_cursorDice,    &g_cursorWait,    &g_cursorBackpack};

}  // namespace

// For both lookups i must be from 0 to kGameCursorCount - 1.
const GameCursorFile& GameCursor(int i) { return kCursors[i]; }
CAnimatedCursor* GameCursorGlobal(int i) { return *kGlobals[i]; }

// Overwrites the globals without deleting what they held, so FreeCursors has to come before a
// second load.
void LoadCursors() {
    g_mousePointer.Update();
    for (int i = 0; i < kGameCursorCount; ++i) {
        const GameCursorFile& c = kCursors[i];
        *kGlobals[i] = new CAnimatedCursor(c.file, c.hotX, c.hotY, c.period);
        // Updates after rows 8, 17 and 28.
        if (i == 7 || i == 16 || i == 27) g_mousePointer.Update();
    }
}

void FreeCursors() {
    // The default goes last, so a current cursor can fall back to it.
    for (int i = kGameCursorCount - 1; i >= 0; --i) {
        // The global is cleared only after the delete, because the destructor of the default
        // cursor compares g_cursorDefault with itself.
        delete *kGlobals[i];
        *kGlobals[i] = nullptr;
    }
}
