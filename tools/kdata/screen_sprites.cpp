// The test screen's second page: what the sprite registries, cursors and the
// pointer draw, loaded through the game's own loaders. The pointer, its hint
// and a selection frame reach the display through the present path.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "media/cursors.h"
#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/object_registry.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/tinted_palettes.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "platform/message_queue.h"
#include "resources/game_tables.h"
#include "tools/kdata/commands.h"
#include "tools/kdata/screen_video.h"

namespace kdata {
namespace {

uint16_t Rgb(int r, int g, int b) { return g_pixelFormat.Pack(r, g, b); }

// A widget that has a hint wherever the pointer is.
class HintEverywhere : public platform::ScreenObject {
public:
    platform::ScreenObject* HitTest(int32_t, int32_t) override { return this; }
    const char* GetText() override { return "Move here#Right button: cancel"; }
};

struct Page {
    ScreenRegions& regions;

    ClipRect Plate(const std::string& name, int left, int top, int width, int height, uint16_t colour) {
        const ClipRect r{left, top, left + width, top + height};
        FillRect(r.left, r.top, r.right, r.bottom, colour);
        regions.emplace_back(name, r);
        return r;
    }
    void Label(int x, int y, const char* text) { g_font1->DrawShadowed(x, y, text, 0, g_GoldTextColors, 1); }

    void CursorFrames(int x, int y) {
        Label(x, y, "an animated cursor's frames; the small cursors");
        y += 14;
        CGameBitmap& wait = *g_cursorWait->GetSprites();
        const int n = wait.GetFrameCount(), w = wait.GetFrameWidth(0) + 8;
        Plate("cursor-frames", x, y, n * w + 8, wait.GetFrameHeight(0) + 8, Rgb(60, 70, 90));
        for (int f = 0; f < n; ++f) wait.Draw(x + 8 + f * w, y + 4, f, DrawRow(0), false);
        const int sx = x + n * w + 24;
        Plate("cursor-small", sx, y, 5 * 24 + 8, 28, Rgb(60, 70, 90));
        CAnimatedCursor* small[] = {g_cursorSMove, g_cursorSAttack, g_cursorSDefend, g_cursorSPatrol, g_cursorSCast};
        for (int i = 0; i < 5; ++i) small[i]->GetSprites()->Draw(sx + 8 + 24 * i, y + 8, 0, DrawRow(0), false);
    }

    // The light row the mission view gives a unit at the time of day now.
    static int AmbientRow() { return std::clamp(g_lighting.terrainLightA / 4, 0, 15); }

    // Kind 0 standing in 16 directions and walking in 8, each row a side.
    void Unit(int x, int y) {
        Label(x, y, "a unit of units.reg: standing in 16 directions, then walking in 8, in four side colours");
        y += 14;
        const CUnitKind& kind = *GetUnitKind(0);
        CSprite256& set = *GetUnitSpriteFile(kind)->GetSprites();
        const int uw = set.GetFrameWidth(0) + 4, uh = set.GetFrameHeight(0) + 4;
        Plate("unit-standing", x, y, 16 * uw + 4, 4 * uh + 4, Rgb(120, 136, 96));
        for (int s = 0; s < 4; ++s)
            for (int d = 0; d < 16; ++d)
                set.DrawWithPalette(x + 4 + d * uw, y + 4 + s * uh, d, AmbientRow(), g_unitPalettes[size_t(s)].get(), false);
        y += 4 * uh + 4 + 16;
        const int begin = std::max(kind.MoveBeginPhases, 0), steps = std::max(kind.MovePhases, 1);
        Plate("unit-walking", x, y, 8 * steps * uw + 4, 4 * uh + 4, Rgb(120, 136, 96));
        for (int s = 0; s < 4; ++s)
            for (int d = 0; d < 8; ++d)
                for (int p = 0; p < steps; ++p)
                    set.DrawWithPalette(x + 4 + (d * steps + p) * uw, y + 4 + s * uh, 16 + d * (begin + steps) + begin + p,
                                        AmbientRow(), g_unitPalettes[size_t(s)].get(), false);
    }

    // The militia (own palettes) and a tree at four times of day.
    void TimesOfDay(int x, int y) {
        Label(x, y, "the militia in its own palette and a tree at 0:00, 6:00, 12:00, 18:00 after the palette rebuild");
        y += 14;
        CUnitKind& militia = *GetUnitKind(6);
        CSprite256& unit = *GetUnitSpriteFile(militia)->GetSprites();
        CObjectSpriteFile& treeFile = *GetObjectSpriteFile(*g_objectKinds[0]);
        CSprite256& tree = *treeFile.GetSprites();
        const int cell = std::max(unit.GetFrameWidth(0), tree.GetFrameWidth(0)) + unit.GetFrameWidth(0) + 16;
        const int h = std::max(unit.GetFrameHeight(0), tree.GetFrameHeight(0)) + 8;
        Plate("times-of-day", x, y, 4 * cell + 8, h, Rgb(120, 136, 96));
        for (int t = 0; t < 4; ++t) {
            SetLightingForTime(t * 360);
            RebuildTintedPalettes();
            const int cx = x + 8 + t * cell;
            unit.DrawWithPalette(cx, y + 4, 0, AmbientRow(), militia.GetPalette(0), false);
            tree.Draw(cx + unit.GetFrameWidth(0) + 8, y + 4, 0, 8, false);
        }
        SetLightingForTime(12 * 60);
        RebuildTintedPalettes();
    }

    void Draw() {
        FillRect(0, 0, g_screenRect.right, g_screenRect.bottom, Rgb(24, 28, 36));
        g_font3->DrawShadowed(12, 4, "Kestra 2 sprites and pointer", 0, g_GoldTextColors, 1);
        CursorFrames(12, 30);
        Unit(12, 100);
        TimesOfDay(12, 504);
        Label(12, 600, "the pointer with its hint and a selection frame, carried by the present");
        Plate("pointer", 12, 614, 400, 150, Rgb(70, 90, 70));
    }
};

}  // namespace

void DrawSpritePage(ScreenRegions& regions) {
    LoadCursors();
    LoadInterfaceBitmaps();
    LoadUnitRegistry();
    LoadObjectRegistry();
    SetLightingForTime(12 * 60);
    RebuildTintedPalettes();

    Page page{regions};
    LockBackBuffer();
    page.Draw();
    UnlockBackBuffer();
    PresentScreen();

    // The pointer as the main window runs it: a window with the focus, a
    // root screen with a hint, the pointer shown once and drawn by presents.
    static platform::MessageWindow window;
    static HintEverywhere screen;
    window.SetRootScreen(&screen);
    g_mainWindow = &window;
    InstallMousePointerHooks();
    g_cursorDefault->Select();
    g_mousePointer.Draw();
    g_mousePointer.MoveTo(60, 640);
    g_mousePointer.BeginRubberBand(60, 640);
    g_mousePointer.MoveTo(300, 750);
    g_mousePointer.EndRubberBand();
    g_mousePointer.BeginRubberBand(40, 640);
    g_mousePointer.MoveTo(200, 740);
    // Hints wait for the frame to end in the game; shown here together.
    g_mousePointer.ShowHintText(screen.GetText());
    regions.emplace_back("pointer-hint", g_mousePointer.GetHintRect());
    PresentScreen();
}

void FreeSpritePage() {
    g_mousePointer.ClearHint();
    if (g_mousePointer.IsRubberBandActive()) g_mousePointer.EndRubberBand();
    g_mousePointer.SetSprite(nullptr, 0, 0, 0, 0);
    while (g_mousePointer.GetShowLevel() > 0) g_mousePointer.Erase();
    g_presentPointerHooks = {};
    g_mainWindow = nullptr;
    FreeCursors();
    FreeInterfaceBitmaps();
    FreeObjectRegistry();
    FreeUnitRegistry();
}

}  // namespace kdata
