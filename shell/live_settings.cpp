/*
 * Carries option values between a settings record and the globals and view fields the running game
 * reads. One table of pointer pairs serves both directions, so an option added there is both
 * applied and collected. Sound values go one way only, by plain assignment, and are not collected
 * here.
 */
#include "shell/live_settings.h"

#include <vector>

#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/sound.h"
#include "media/text_colors.h"
#include "resources/game_tables.h"
#include "shell/core/settings.h"
#include "ui/screens/speech_view.h"
#include "ui/toolkit/text_dialog.h"

namespace shell {
namespace {

// A value of the record and the game's copy of it.
struct Binding {
    int32_t* record;
    int32_t* live;
};

// The pairs point into s and the view, so the list must not outlive either. With a null view its
// five options are left out: applying skips them, and collecting keeps their values in the record.
std::vector<Binding> Bindings(CSettings& s, CGameView* view) {
    CGameOptions& o = s.options;
    CViewSettings& v = s.view;
    ViewSettings& g = g_viewSettings;
    // The mask travels as the same 32 bits either way.
    std::vector<Binding> b = {
        {&o.smoothing, &g.smoothing},       {&o.showTimeFlow, &g.showTimeFlow},
        {&o.autoCasting, reinterpret_cast<int32_t*>(&g.autoCasting)},
        {&v.shadows, &g.shadows},           {&v.lighting, &g.lighting},
        {&v.animation, &g.animation},       {&v.messageColors, &g.messageColors},
        {&o.tipsMode, &g_tipsMode},         {&o.clanNames, &g_clanNamesOption},
    };
    if (view) {
        b.insert(b.end(), {{&v.formationMode, &view->formationMode},
                           {&v.wimpyMode, &view->wimpyMode},
                           {&v.showAllHitPoints, &view->showAllHitPoints},
                           {&v.showFlyingHitPoints, &view->showFlyingHP},
                           {&o.acknowledgement, &view->acknowledgement}});
    }
    return b;
}

}  // namespace

void ApplySoundSettings(const CSoundSettings& s) {
    // The effects and speech volumes also go to the player's positions below; the two copies must
    // stay equal.
    g_nSfxVolume = s.effectsVolume;
    g_speechVolume = s.speechVolume;
    SoundSettings& player = g_soundSettings;
    player.soundRandom = s.randomOrder;
    player.musicPosition = s.musicVolume;
    player.musicLevel = s.musicRange;
    player.sfxPosition = s.effectsVolume;
    player.sfxLevel = s.effectsRange;
    player.speechPosition = s.speechVolume;
    player.speechLevel = s.speechRange;
    player.musicAvailable = s.musicAvailable;
    player.musicEnabled = s.musicOn;
}

void ApplyGameOptions(const CSettings& settings, CGameView* view) {
    // Bindings needs a record it could write to, so the const one is copied first.
    CSettings record = settings;
    for (const Binding& b : Bindings(record, view)) *b.live = *b.record;
    // This must follow the loop, which would overwrite it. A record with animation 0 and lighting
    // 1 gives live lighting 0, and a later collect stores that 0 unless lighting was changed
    // meanwhile.
    if (!g_viewSettings.animation) g_viewSettings.lighting = 0;
    g_showTimeFlow = g_viewSettings.showTimeFlow;
    SelectMessageColors(g_viewSettings.messageColors);
}

void CollectGameOptions(CSettings& settings, CGameView* view) {
    for (const Binding& b : Bindings(settings, view)) *b.record = *b.live;
}

}  // namespace shell
