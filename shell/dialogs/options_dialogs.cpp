/*
 * Builds the sound and the game options dialogs out of toolkit controls and carries values between
 * those controls and the settings. The sound dialog works live: a moved slider or a pressed button
 * changes the shared CSoundSettings and the player at once, and only the voices box waits for OK.
 * The game dialog leaves everything in its controls until UM_OK, when Apply reads them back into
 * the main window, the global view settings and the game view. In both, OnCreate has to run first,
 * since the later steps find the controls by id.
 */
#include "shell/dialogs/options_dialogs.h"

#include <cctype>
#include <string>
#include <vector>

#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/music.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "media/text_colors.h"
#include "resources/game_tables.h"
#include "resources/text_table.h"
#include "shell/core/settings.h"
#include "shell/live_settings.h"
#include "shell/main_window.h"
#include "ui/screens/speech_view.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/option_group.h"
#include "ui/toolkit/scroll_bar.h"
#include "ui/toolkit/text_dialog.h"
#include "ui/toolkit/text_list.h"
#include "ui/toolkit/ui_host.h"

namespace shell {
namespace {

// Captions and hints come by line number from two text tables, D from the dialogs' and P from the
// patch's, so the bare numbers passed to them below are text lines, not control ids.
const char* D(int n) { return g_dialogsText.GetLine(n); }
const char* P(int n) { return g_patchText.GetLine(n); }

// A toolkit flag bit the toolkit itself leaves alone; the OK button of the
// game options carries it.
constexpr int32_t kButtonFlag16 = 16;
constexpr uint8_t kSamplePriority = 220;
constexpr uint32_t kStopFadeMs = 2000, kStopFadeFloor = 8000;
constexpr int kPlayerFading = 2, kPlayerPlaying = 1;
constexpr int32_t kMaxSpeed = 8;

// Only client and host count as a network game; any other role leaves the controls guarded by this
// test enabled.
bool NetworkGame() {
    const NetworkRole role = UiMainWindow().GetNetworkRole();
    return role == NetworkRole::kClient || role == NetworkRole::kHost;
}

// Null when the toolkit's main window is not a CMainWindow, so callers test the result before
// using it.
CMainWindow* ShellWindow() { return dynamic_cast<CMainWindow*>(&UiMainWindow()); }

// A null hint leaves the control's own text in place.
void Disable(CVisualObject* control, const char* hint) {
    control->ModifyFlags(VOF_ENABLED, 0);
    if (hint) control->SetText(hint);
}

// A group of one item. Any nonzero value is reduced to 1 first, so a masked bit can be passed as
// it is: cast & 4 gives 4 and still ticks the box.
CCheckBoxGroup* CheckBox(int32_t id, const CRect& r, const char* text, int32_t value) {
    auto* box = new CCheckBoxGroup(id, r, g_font2, g_GoldTextColors, nullptr);
    box->AppendItem(text);
    value = value ? 1 : 0;
    box->SetData(&value);
    return box;
}

CRadioGroup* RadioGroup(int32_t id, const CRect& r, const char* hint, int first, int32_t value) {
    auto* group = new CRadioGroup(id, r, g_font2, g_GoldTextColors, hint);
    for (int i = 0; i < 3; ++i) group->AppendItem(D(first + i));
    group->SetData(&value);
    return group;
}

CLabel* Label(int32_t id, const CRect& r, const char* text, int32_t align = 0) {
    return new CLabel(id, r, text, g_font2, g_DefaultTextColors, align);
}

// A slider set by data exchange: a position equal to the range (the
// loudest volume, the highest speed) is one SetRange would refuse.
void SetSlider(CGameScrollBar* bar, int32_t position, int32_t range) {
    // Position first, range second; COptionsDialog::Value reads the position back from the same
    // first place.
    const int32_t v[2] = {position, range};
    bar->SetData(v);
    bar->Update();
}

// The title of a playlist entry: its file name without the "music\"
// folder, lower case, looked up in the tune names; empty when unnamed.
std::string TrackTitle(const std::string& name) {
    // The first six characters are dropped without being compared, so "music\Theme.mp3" gives
    // "Theme.mp3"; a name of six characters or fewer gives an empty key.
    std::string key = name.size() > 6 ? name.substr(6) : std::string();
    // Without the cast to unsigned char, a letter beyond ASCII could be negative, and std::tolower
    // is undefined for such values.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = g_tuneNames.find(key);
    return found == g_tuneNames.end() ? std::string() : found->second;
}

}  // namespace

// Bit 0x20 is tested first because mode 2 sets 0x10 as well: 0x38 gives 2, 0x18 gives 1 and 0x08
// gives 0.
int32_t AutoCastingMode(uint32_t mask) { return (mask & 0x20) ? 2 : (mask & 0x10) ? 1 : 0; }

// The inverse of AutoCastingMode, with the three spell choices in the low bits. Mode 2 with heal
// and attack gives 0x38 | 1 | 4 = 0x3D. Bit 0x08 is set in every mode, and a mode other than 1 or
// 2 counts as 0.
uint32_t AutoCastingMask(int32_t mode, bool heal, bool protect, bool attack) {
    const uint32_t base = mode == 1 ? 0x18 : mode == 2 ? 0x38 : 0x08;
    return base | (heal ? 1u : 0u) | (protect ? 2u : 0u) | (attack ? 4u : 0u);
}

// ---- sound options ------------------------------------------------------------

CSoundOptionsDialog::CSoundOptionsDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                         CGameBitmap* background, CMusicPlayer* music, CSoundSettings* settings)
    : CFramedDialog(id, left, top, right, bottom, background), music_(music), settings_(settings) {}

void CSoundOptionsDialog::OnCreate() {
    const int32_t W = m_rect.Width();
    CSoundSettings& s = *settings_;
    AddChild(new CLabel(555, CRect{40, 20, W - 40, 45}, D(7), g_font1, g_DefaultTextColors, kAlignCentre));
    auto* listLabel = Label(557, {40, 60, W - 40, 78}, D(143));
    AddChild(listLabel);
    auto* ok = new CPushButton(kOkId, CRect{40, 290, 252, 314}, D(0), g_font2, 0, int32_t(platform::UM_SOUND_OK), 0, D(8));
    AddChild(ok);
    // Without a game view the voices box starts ticked, and OK then has nowhere to store it.
    const CGameView* view = UiMainWindow().GetPanels().view;
    auto* voices = CheckBox(kVoicesId, {40, 190, 252, 214}, D(165), view ? view->acknowledgement : 1);
    if (NetworkGame()) Disable(voices, nullptr);
    AddChild(voices);

    // A track without a title still gets its row, an empty one, so that row numbers stay equal to
    // track numbers; PlaySelected passes the row straight to the player.
    std::vector<std::string> rows;
    if (music_)
        for (int32_t i = 0; i < music_->GetTrackCount(); ++i) rows.push_back(TrackTitle(music_->GetTrackName(i)));
    auto* list = new CTextList(kTrackListId, CRect{40, 80, W - 64, 170}, g_font2, g_GoldTextColors, 0, kTrackBarId,
                               D(11));
    list->SetData(&rows);
    // An empty list has no row to mark.
    list->SetCurIndex(rows.empty() ? -1 : selectedRow_);
    list->SetLabel(listLabel);
    AddChild(list);
    const CRect& lr = list->GetRect();
    // The list stops at W - 64, so this bar of 24 pixels ends at W - 40, in line with the sliders.
    auto* bar = new CGameScrollBar(kTrackBarId, CRect{lr.right, lr.top, lr.right + 24, lr.bottom}, nullptr);
    AddChild(bar);
    bar->SetRange(selectedRow_, static_cast<int32_t>(rows.size()));

    auto* play = new CPushButton(kPlayId, CRect{40, 256, 140, 280}, D(12), g_font2, 0, int32_t(platform::UM_SOUND_PLAY), 0,
                                 D(13));
    auto* stop = new CPushButton(kStopId, CRect{150, 256, 252, 280}, D(14), g_font2, 0, int32_t(platform::UM_SOUND_STOP), 0,
                                 D(15));
    AddChild(play);
    AddChild(stop);

    struct SliderRow {
        int32_t labelId, top, sliderId, text, hint;
        int32_t volume, range;
    };
    const SliderRow sliders[] = {
        {26, 175, kMusicSliderId, 16, 19, s.musicVolume, s.musicRange},
        {27, 224, kEffectsSliderId, 17, 20, s.effectsVolume, s.effectsRange},
        {28, 275, kSpeechSliderId, 18, 21, s.speechVolume, s.speechRange},
    };
    CGameScrollBar* bars[3] = {};
    for (int i = 0; i < 3; ++i) {
        const SliderRow& r = sliders[i];
        auto* label = Label(r.labelId, {258, r.top, W - 40, r.top + 15}, D(r.text), kAlignCentre);
        AddChild(label);
        // The extra pixel evens out the spacing: the sliders start at 190, 240 and 290, although
        // the labels start at 175, 224 and 275.
        const int32_t top = r.top + 15 + (i == 1 ? 1 : 0);
        bars[i] = new CGameScrollBar(r.sliderId, CRect{258, top, W - 40, top + 24}, D(r.hint));
        bars[i]->SetLabel(label);
        AddChild(bars[i]);
        // The settings hold attenuation while the bar shows loudness, hence the conversion;
        // OnValueChanged makes the opposite one with the same range.
        SetSlider(bars[i], AttenuationToSlider(r.volume, r.range), r.range);
    }

    // The empty playlist is told second: its hint is the one shown.
    const char* noMusic = nullptr;
    if (!s.musicAvailable) noMusic = D(23);
    if (!music_ || music_->GetTrackCount() == 0) noMusic = D(75);
    // The hint doubles as the flag. Buttons and slider are of different classes, so the casts give
    // the loop's list one element type. The track list itself stays enabled.
    if (noMusic)
        for (CVisualObject* c : {static_cast<CVisualObject*>(play), static_cast<CVisualObject*>(stop),
                                 static_cast<CVisualObject*>(bars[0])})
            Disable(c, noMusic);

    // Links take pointers to both controls, so they are made once all of them exist.
    play->LinkUp(voices);
    stop->LinkUp(voices);
    play->LinkDown(ok);
    stop->LinkDown(ok);
    play->LinkRight(stop);
    bars[0]->LinkLeft(ok);
    bars[0]->LinkDown(bars[1]);
    bars[1]->LinkDown(bars[2]);

    // Both ways out, OK and Cancel, have to switch these reports off again.
    if (music_) music_->SetReportElapsed(true);
}

// Slider moves, play and stop have already taken effect when Cancel arrives, and nothing here puts
// the old values back.
int CSoundOptionsDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case platform::UM_VALUE_CHANGED:
            OnValueChanged(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
            return 1;
        case platform::UM_SCROLL_RELEASED: OnSliderReleased(static_cast<int32_t>(wParam)); return 1;
        // The time reports end here, with nothing displayed from them.
        case platform::UM_MUSIC_TIME: return 1;
        // The button sends its own command so that the voices box can be read before the frame
        // gets UM_OK. A box that is not found stores 0.
        case platform::UM_SOUND_OK: {
            if (music_) music_->SetReportElapsed(false);
            int32_t voices = 0;
            if (CVisualObject* box = FindChild(kVoicesId)) box->GetData(&voices);
            if (CGameView* view = UiMainWindow().GetPanels().view) view->acknowledgement = voices;
            return CFramedDialog::OnMessage(platform::UM_OK, 0, 0);
        }
        case platform::UM_SOUND_PLAY: PlaySelected(); return 1;
        case platform::UM_SOUND_STOP: StopMusic(); return 1;
        case platform::UM_CANCEL:
            // The elapsed-time reports would go on after the dialog.
            if (m_bShown && music_) music_->SetReportElapsed(false);
            // The frame must still see the cancel, so the case leaves the switch instead of
            // returning.
            break;
        default: break;
    }
    return CFramedDialog::OnMessage(msg, wParam, lParam);
}

// The track list and the sliders report through the same message and are told apart by id. A new
// row is only remembered, without applying the sound settings.
void CSoundOptionsDialog::OnValueChanged(int32_t control, int32_t position) {
    CSoundSettings& s = *settings_;
    switch (control) {
        case kTrackListId: selectedRow_ = position; return;
        case kMusicSliderId: {
            const int32_t v = SliderToAttenuation(position, s.musicRange);
            // An unchanged volume stops here, and so does a missing player, in which case the
            // setting keeps its old value.
            if (!music_ || v == music_->GetVolume()) return;
            s.musicVolume = v;
            // A running fade is not disturbed from here; the new volume is stored all the same,
            // and PlaySelected hands it to the player.
            if (music_->GetState() != kPlayerFading) music_->SetVolume(v);
            break;
        }
        case kEffectsSliderId:
            UiMainWindow().PostMessage(platform::UM_UPDATE_SOUNDS, 0, 0);
            s.effectsVolume = SliderToAttenuation(position, s.effectsRange);
            break;
        case kSpeechSliderId: s.speechVolume = SliderToAttenuation(position, s.speechRange); break;
        default: return;
    }
    ApplySoundSettings(s);
}

// Plays one sample at the new volume when the slider is let go, not at each step of the drag. The
// music slider has none.
void CSoundOptionsDialog::OnSliderReleased(int32_t control) {
    const CSoundSettings& s = *settings_;
    if (control == kEffectsSliderId) {
        // The effect list may be too short or the slot empty; the release is then silent.
        if (static_cast<size_t>(kEffectsSample) < g_soundEffects.size() && g_soundEffects[kEffectsSample])
            g_soundEffects[kEffectsSample]->Play(s.effectsVolume, 0, false, kSamplePriority, 0);
    } else if (control == kSpeechSliderId) {
        if (CSoundEffect* voice = g_voiceSets[2].Get(CVoiceSet::kSelect1))
            voice->Play(s.speechVolume, 0, false, kSamplePriority, 0);
    }
}

// Music is marked as on and applied before the player is touched. Clearing the fade matters when
// play follows stop closely, as StopMusic may have left one running.
void CSoundOptionsDialog::PlaySelected() {
    if (!music_) return;
    CSoundSettings& s = *settings_;
    s.musicOn = 1;
    ApplySoundSettings(s);
    music_->SetFading(false);
    // The track already playing goes on from where it is.
    if (selectedRow_ == music_->GetCurrentTrack() && music_->IsTrackOpen()) {
        music_->SetVolume(s.musicVolume);
        music_->Play();
        return;
    }
    // For another track, or one no longer open, the old one is stopped first, and the volume is
    // set between opening the track and starting it.
    music_->Stop();
    music_->PlayTrack(selectedRow_);
    music_->SetVolume(s.musicVolume);
    music_->Play();
}

// The first press on a playing track starts a fade of 2000 ms; a second press during that fade
// cuts the music off at once. In any other state the player is left alone.
void CSoundOptionsDialog::StopMusic() {
    if (music_) {
        const int state = music_->GetState();
        if (state == kPlayerFading) {
            music_->SetFading(false);
            music_->Stop();
        } else if (state == kPlayerPlaying) {
            music_->FadeOut(kStopFadeMs, kStopFadeFloor);
        }
    }
    // Reached without a player too, so the choice of no music is kept either way.
    settings_->musicOn = 0;
    ApplySoundSettings(*settings_);
}

// ---- game options -------------------------------------------------------------

COptionsDialog::COptionsDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CFramedDialog(id, left, top, right, bottom, nullptr) {}

// The starting values come from three places: the main window for the speed, g_viewSettings for
// the display and casting choices, and the game view for the rest.
void COptionsDialog::OnCreate() {
    const int32_t W = m_rect.Width();
    const bool single = UiMainWindow().GetNetworkRole() == NetworkRole::kSinglePlayer;
    const CMainWindow* window = ShellWindow();
    const CGameView* view = UiMainWindow().GetPanels().view;
    const ViewSettings& live = g_viewSettings;
    // Reads a field of the view by member pointer, or gives the fallback when there is no view:
    // flying hit points then start ticked and the formation at 1.
    const auto viewValue = [view](int32_t CGameView::*field, int32_t fallback) {
        return view ? view->*field : fallback;
    };

    AddChild(new CLabel(-1, CRect{40, 20, W - 40, 40}, D(150), g_font1, g_DefaultTextColors, kAlignCentre));
    AddChild(Label(1, {40, 56, 232, 80}, D(50), kAlignCentre));
    auto* speed = new CGameScrollBar(kSpeedId, CRect{40, 84, 232, 108}, D(51));
    // The label has to be added before this line, since it is looked up by its id, 1, and cast
    // without a check.
    speed->SetLabel(static_cast<CLabel*>(FindChild(1)));
    AddChild(speed);
    // Without a main window the slider stands at 4, the middle of its range of 8.
    SetSlider(speed, window ? window->settings.view.gameSpeed : 4, kMaxSpeed);
    if (NetworkGame()) speed->ModifyFlags(VOF_ENABLED, 0);

    const uint32_t cast = live.autoCasting;
    // One id, kTipsOrClansId, serves two settings: tips in single player, clan names in any other
    // role. Apply has to make the same choice by role, or the tick would land in the wrong one.
    const struct {
        int32_t id;
        CRect rect;
        const char* text;
        int32_t value;
    } boxes[] = {
        {kTimeFlowId, {40, 120, 232, 144}, D(55), live.showTimeFlow},
        {kSmoothingId, {40, 148, 232, 172}, D(53), live.smoothing},
        {kShadowsId, {40, 176, 232, 200}, P(52), live.shadows},
        {kLightingId, {40, 204, 232, 228}, P(53), live.lighting},
        {kAnimationId, {40, 232, 232, 256}, P(54), live.animation},
        {kAllHitPointsId, {280, 41, 496, 69}, D(57), viewValue(&CGameView::showAllHitPoints, 0)},
        {kFlyingHitPointsId, {280, 69, 496, 97}, D(78), viewValue(&CGameView::showFlyingHP, 1)},
        {kTipsOrClansId, {280, 97, 496, 125}, single ? D(156) : D(175), single ? g_tipsMode : g_clanNamesOption},
        {kMessageColorsId, {280, 125, 496, 149}, P(87), live.messageColors},
    };
    for (const auto& b : boxes) AddChild(CheckBox(b.id, b.rect, b.text, b.value));
    AddChild(Label(15, {280, 154, 472, 178}, D(166)));
    // The bits match AutoCastingMask: a mask of 0x1D ticks heal and attack, leaves protect clear
    // and selects casting mode 1 below.
    AddChild(CheckBox(kCastHealId, {280, 176, 496, 200}, D(167), cast & 1));
    AddChild(CheckBox(kCastProtectId, {280, 204, 496, 228}, D(168), cast & 2));
    AddChild(CheckBox(kCastAttackId, {280, 232, 496, 256}, D(169), cast & 4));
    AddChild(Label(6, {40, 264, 208, 288}, D(58)));
    AddChild(RadioGroup(kFormationId, {40, 288, 208, 360}, D(59), 60, viewValue(&CGameView::formationMode, 1)));
    AddChild(Label(8, {208, 264, 376, 288}, D(63)));
    AddChild(RadioGroup(kWimpyId, {208, 288, 376, 360}, D(64), 65, viewValue(&CGameView::wimpyMode, 0)));
    AddChild(Label(151, {376, 264, 544, 288}, D(170)));
    AddChild(RadioGroup(kCastModeId, {376, 288, 544, 360}, D(174), 171, AutoCastingMode(cast)));
    // Both buttons are two sevenths of the width, with one seventh between them and at either
    // side: at W = 560 OK spans 80 to 240 and Cancel 320 to 480.
    auto* ok = new CPushButton(kOkId, CRect{W / 7, 368, 3 * W / 7, 392}, D(0), g_font2, 0, int32_t(platform::UM_OK),
                               0, nullptr);
    ok->ModifyFlags(kButtonFlag16, 1);
    AddChild(ok);
    AddChild(new CPushButton(kCancelId, CRect{4 * W / 7, 368, 6 * W / 7, 392}, D(1), g_font2, 0,
                             int32_t(platform::UM_CANCEL), 0, nullptr));

    // Neither lookup is tested for null, so both ids must belong to controls already added above.
    const auto link = [this](int32_t from, void (CVisualObject::*way)(CVisualObject*), int32_t to) {
        (FindChild(from)->*way)(FindChild(to));
    };
    const auto up = &CVisualObject::LinkUp, down = &CVisualObject::LinkDown, left = &CVisualObject::LinkLeft,
               right = &CVisualObject::LinkRight;
    link(kTimeFlowId, up, kSpeedId);
    link(kSmoothingId, up, kTimeFlowId);
    link(kShadowsId, up, kSmoothingId);
    link(kLightingId, up, kShadowsId);
    link(kAnimationId, up, kLightingId);
    link(kAllHitPointsId, left, kSpeedId);
    link(kFlyingHitPointsId, up, kAllHitPointsId);
    link(kTipsOrClansId, up, kFlyingHitPointsId);
    link(kMessageColorsId, up, kTipsOrClansId);
    link(kCastHealId, up, kMessageColorsId);
    link(kCastProtectId, up, kCastHealId);
    link(kCastAttackId, up, kCastProtectId);
    link(kAnimationId, down, kFormationId);
    link(kFormationId, right, kWimpyId);
    link(kWimpyId, up, kCastAttackId);
    link(kCastModeId, up, kCastAttackId);
    link(kCastModeId, left, kWimpyId);
    link(kCastAttackId, down, kCastModeId);
    link(kOkId, right, kCancelId);
}

// Two values are reserved because a slider's data is a pair, position and range; only the first is
// returned. A control that is not found reads as 0.
int32_t COptionsDialog::Value(int32_t control) const {
    int32_t v[2] = {0, 0};
    if (CVisualObject* c = FindChild(control)) c->GetData(v);
    return v[0];
}

// Apply comes before the frame handles UM_OK, while the controls can still be read. Cancel goes
// straight to the frame and changes no setting.
int COptionsDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_OK && m_bShown) Apply();
    return CFramedDialog::OnMessage(msg, wParam, lParam);
}

void COptionsDialog::Apply() {
    // The speed bar cannot move in a network game: the call keeps the speed.
    if (CMainWindow* window = ShellWindow()) window->SetGameSpeed(Value(kSpeedId));
    ViewSettings& live = g_viewSettings;
    if (UiMainWindow().GetNetworkRole() == NetworkRole::kSinglePlayer) g_tipsMode = Value(kTipsOrClansId);
    else g_clanNamesOption = Value(kTipsOrClansId);
    live.showTimeFlow = Value(kTimeFlowId);
    // The separate global is kept equal to the setting.
    g_showTimeFlow = live.showTimeFlow;
    live.smoothing = Value(kSmoothingId);
    live.shadows = Value(kShadowsId);
    live.animation = Value(kAnimationId);
    // Light changes are drawn by the animation: without it there is none.
    live.lighting = live.animation ? Value(kLightingId) : 0;
    live.messageColors = Value(kMessageColorsId);
    SelectMessageColors(live.messageColors);
    // Joins the radio choice and the three ticks into one mask: mode 1 with only protect ticked
    // gives 0x18 | 2 = 0x1A.
    live.autoCasting = AutoCastingMask(Value(kCastModeId), Value(kCastHealId), Value(kCastProtectId),
                                       Value(kCastAttackId));
    CGameView* view = UiMainWindow().GetPanels().view;
    // The settings above are stored even without a view; what follows lives in the view or is sent
    // by it.
    if (!view) return;
    view->showAllHitPoints = Value(kAllHitPointsId);
    view->showFlyingHP = Value(kFlyingHitPointsId);
    view->formationMode = Value(kFormationId);
    view->wimpyMode = Value(kWimpyId);
    // The remainder keeps what is sent within the group's three choices, 0 to 2. All four view
    // fields are stored before the first send.
    view->SendFormation(static_cast<uint32_t>(view->formationMode % 3));
    view->SendWimpy(static_cast<uint32_t>(view->wimpyMode % 3));
    view->SendOption3();
}

}  // namespace shell
