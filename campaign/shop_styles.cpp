// The druid and vorun shops: the human shop's trade with their own art,
// sounds and keepers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "campaign/campaign_helpers.h"
#include "campaign/shop_keeper.h"
#include "campaign/shop_panels.h"
#include "campaign/shop_screen.h"
#include "media/picture.h"
#include "media/sound.h"
#include "media/video.h"
#include "platform/clock.h"
#include "shell/core/scenario_functions.h"
#include "ui/panels/panel_util.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"

namespace {

// Null and not-loaded pictures give the same answer, so the Draw methods simply leave out art that
// is not there.
bool Loaded(const CBmp64k* p) { return p && p->IsLoaded(); }

// A wait of 2000 to 3999 ms, drawn anew for each sound so that the ambience keeps no steady beat.
uint32_t Pause() { return uint32_t(RandomIndex(2000) + 2000); }

// The slots follow the order of CShopScreen::Sound, so a new enum value needs an entry at the same
// position here. The null entries are kStep1, kStep2, kBreath and kStart.
const ShopStyleSounds kDruidSounds{
    {"SFX\\Town\\Shop\\nofit.wav", nullptr, nullptr, nullptr, "SFX\\Town_Druid\\Shop\\Dotdel.wav", "SFX\\Town\\buy.wav",
     "SFX\\Town\\sell.wav", "SFX\\Town_Druid\\Shop\\Din2.wav", nullptr, "SFX\\Town_Druid\\Shop\\Ddruid5.wav",
     "SFX\\Town_Druid\\Shop\\Ddruid6.wav", "SFX\\Town_Druid\\Inn\\Dforest2.wav", "SFX\\Out.wav", "SFX\\Undo.wav"},
    {"SFX\\Town_druid\\Inn\\Dbird4.wav", "SFX\\Town_druid\\Inn\\Dbird41.wav", "SFX\\Town_druid\\Inn\\Dbird42.wav"},
    {"SFX\\Town_druid\\shop\\Dtools1.wav", "SFX\\Town_druid\\shop\\Dtools2.wav", "SFX\\Town_druid\\shop\\Dtools3.wav",
     "SFX\\Town_druid\\shop\\Dtools4.wav"}};
// Same slot order as the druid table. Both turn slots name one file, so the keeper's two
// animations sound alike here.
const ShopStyleSounds kVorunSounds{
    {"SFX\\Town\\Shop\\nofit.wav", nullptr, nullptr, nullptr, "SFX\\Town_vorun\\Shop\\Votdel.wav", "SFX\\Town\\buy.wav",
     "SFX\\Town\\sell.wav", "SFX\\Town_vorun\\Shop\\Vin2.wav", nullptr, "SFX\\Town_vorun\\Shop\\Vman4.wav",
     "SFX\\Town_vorun\\Shop\\Vman4.wav", "SFX\\Town_vorun\\Inn\\Vvox5.wav", "SFX\\Out.wav", "SFX\\Undo.wav"},
    {"SFX\\Town_vorun\\Inn\\Vvox6.wav", "SFX\\Town_vorun\\Inn\\Vvox7.wav", "SFX\\Town_vorun\\Inn\\Vvox8.wav"},
    {"SFX\\Town_vorun\\shop\\Vtools1.wav", "SFX\\Town_vorun\\shop\\Vtools2.wav", "SFX\\Town_vorun\\shop\\Vtools3.wav",
     "SFX\\Town_vorun\\shop\\Vtools4.wav"}};

}  // namespace

// ---------------------------------------------------------------- ambience

void ShopAmbience::Load(const std::array<const char*, kAmbient>& ambientNames,
                        const std::array<const char*, kTools>& toolNames) {
    // Frees first, so that a repeated Load does not overwrite slots that still hold sounds.
    Free();
    for (int i = 0; i < kAmbient; ++i) UiSoundLoad(&ambient[size_t(i)], ambientNames[size_t(i)]);
    for (int i = 0; i < kTools; ++i) UiSoundLoad(&tools[size_t(i)], toolNames[size_t(i)]);
}

// Loops by reference because UiSoundFree takes the address of the slot itself. It can run twice in
// a row on the same slots: LoadSounds frees through FreeSounds, and Load then frees again.
void ShopAmbience::Free() {
    for (CSoundEffect*& s : ambient) UiSoundFree(&s);
    for (CSoundEffect*& s : tools) UiSoundFree(&s);
}

// Sets both clocks to now, so nothing plays at once; the first sound of each group comes after its
// own pause.
void ShopAmbience::Start(uint32_t now) {
    ambientPause = Pause();
    ambientClock = now;
    toolPause = Pause();
    toolClock = now;
}

void ShopAmbience::Tick(uint32_t now) {
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to
    // 0x00000800 it is 0x900, or 2304 ms.
    if (now - ambientClock > ambientPause) {
        UiSoundPlay(&ambient[size_t(RandomIndex(kAmbient))]);
        ambientPause = Pause();
        ambientClock = now;
    }
    // The tools have their own clock and pause, so a tool sound and an ambient sound may start in
    // the same tick.
    if (now - toolClock > toolPause) {
        UiSoundPlay(&tools[size_t(RandomIndex(kTools))]);
        toolPause = Pause();
        toolClock = now;
    }
}

// ------------------------------------------------------------ the screens

CStyledShopScreen::~CStyledShopScreen() { m_ambience.Free(); }

// Must use the same clock as AmbientTick, since the pauses are measured as differences between the
// two.
void CStyledShopScreen::StartStyleSounds() { m_ambience.Start(platform::TimeMs()); }

// Called from the keeper's Animate, once per animation step and before the frame moves on. Frame 1
// therefore lasts for one call, and each run plays its turn sound once.
void CStyledShopScreen::AmbientTick() {
    // Turn 1 as the first animation starts, turn 2 as the second does.
    if (const CShopKeeperView* keeper = KeeperView(); keeper && keeper->Frame() == 1) {
        if (keeper->Flags() & CShopKeeperView::kIdle) PlaySound(kTurn1);
        if (keeper->Flags() & CShopKeeperView::kYes) PlaySound(kTurn2);
    }
    m_ambience.Tick(platform::TimeMs());
}

// StyleSounds is virtual, so this one loader serves both styles; a style only supplies its table.
void CStyledShopScreen::LoadSounds() {
    FreeSounds();
    const ShopStyleSounds& sounds = StyleSounds();
    LoadSoundSlots(sounds.slots);
    m_ambience.Load(sounds.ambient, sounds.tools);
}

void CStyledShopScreen::FreeSounds() {
    CShopScreen::FreeSounds();
    m_ambience.Free();
}

void CDruidShopScreen::OnCreate() {
    CreateChildren(new CDruidShopShelfPanel(CShopShelfPanel::kId, 0, 0, 164, 303, this),
                   new CDruidShopKeeperView(CShopKeeperView::kId, {164, 0, 480, 303}, this));
}

// The variable is set before the base Open, so the elven shelf is already on offer when the shop
// opens. Outside single player it is not needed, as IsElvenShelfOffered then answers without it.
void CDruidShopScreen::Open() {
    // The campaign's inn list and the keeper's elven shelf read this.
    if (SinglePlayer() && Scenario()->ScenarioSetVar) Scenario()->ScenarioSetVar(kElvenVar, 1);
    CShopScreen::Open();
}

const ShopStyleSounds& CDruidShopScreen::StyleSounds() const { return kDruidSounds; }

void CVorunShopScreen::OnCreate() {
    CreateChildren(new CVorunShopShelfPanel(CShopShelfPanel::kId, 0, 0, 164, 303, this),
                   new CVorunShopKeeperView(CShopKeeperView::kId, {164, 0, 480, 303}, this));
}

const ShopStyleSounds& CVorunShopScreen::StyleSounds() const { return kVorunSounds; }

// ------------------------------------------------------------ the keepers

CStyledShopKeeperView::CStyledShopKeeperView(int32_t id, const CRect& rect, CShopScreen* owner, const char* folder,
                                             int cycle, int restNumber)
    : CShopKeeperView(id, rect, owner), m_folder(folder), m_cycle(cycle), m_restNumber(restNumber) {}

CStyledShopKeeperView::~CStyledShopKeeperView() { FreePictures(m_shelfLit); }

void CStyledShopKeeperView::FreeArt() {
    CShopKeeperView::FreeArt();
    FreePictures(m_shelfLit);
}

// One digit for the animation, then the picture number padded to four: animation 1, number 5 in
// shop_druid gives movies\shop_druid\a10005.bmp.
std::string CStyledShopKeeperView::AnimationFile(int animation, int number) const {
    char name[96];
    std::snprintf(name, sizeof name, "movies\\%s\\a%d%04d.bmp", m_folder.c_str(), animation, number);
    return name;
}

// litNames must be in shelf order, because the same index selects the click area, the lit picture
// and its place in Draw. The caller frees the old art first; the pointers are overwritten here.
void CStyledShopKeeperView::LoadStyleArt(const char* const litNames[kShelves]) {
    const std::string dir = "graphics\\interface\\" + m_folder + "\\";
    m_framePicture = LoadShopFrame(dir + "ShopFrame.256");
    m_main = LoadShopPicture(dir + "ShopMain.bmp");
    m_rest = LoadShopPicture(AnimationFile(1, m_restNumber));
    for (int a = 0; a < kShelves; ++a) m_shelfLit[size_t(a)] = LoadShopPicture(dir + litNames[a] + ".bmp");
}

// Holds one animation picture at a time, freeing the old one before loading the next. Frame n
// shows picture n + 1, so the first step of a run, frame 1, loads number 2. The flags must be
// cleared before the picture is chosen, or the wrapped frame would load number 1 of the animation
// instead of the rest picture.
void CStyledShopKeeperView::NextIdleFrame() {
    FreeIdleFrame();
    m_frame = (m_frame + 1) % m_cycle;
    // Back at the start both animations end, on the rest picture.
    if (m_frame == 0) m_flags &= 0xF;
    if (m_flags & kIdle)
        m_idle = LoadShopPicture(AnimationFile(1, m_frame + 1));
    else if (m_flags & kYes)
        m_idle = LoadShopPicture(AnimationFile(2, m_frame + 1));
    else
        m_idle = LoadShopPicture(AnimationFile(1, m_restNumber));
}

// Runs one animation step. The ambience ticks first, whether or not the keeper is moving.
void CStyledShopKeeperView::Animate(Clocks& clocks, uint32_t now) {
    m_owner->AmbientTick();
    constexpr uint32_t kBoth = kIdle | kYes;
    // The wait of 5 to 9 whole seconds is drawn again at each step, so it tends to end early: 6
    // seconds into the calm, two of the five values (5000 and 6000) already let an animation
    // start, and from 9 seconds on it is certain. The shift picks one of the two animations and
    // needs kYes to be the bit just above kIdle.
    if (now - clocks.calm >= uint32_t((std::rand() % 5) * 1000 + 5000) && !(m_flags & kBoth))
        m_flags |= kIdle << RandomIndex(2);
    if (m_flags & kBoth) {
        NextIdleFrame();
        // The calm is counted from the end of a run, not from its start.
        if (m_frame == 0) clocks.calm = now;
    }
}

// The first area under the mouse whose shelf is on offer and accepts the selection wins. The shelf
// panel is updated only after SelectShelf succeeds, because it takes the shelf number back from
// the owner.
int CStyledShopKeeperView::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    ToScreen(x, y);
    for (int a = 0; a < kShelves; ++a) {
        if (!m_shelfAreas[size_t(a)].Contains(x, y) || !ShelfOffered(a) || !SelectShelf(a)) continue;
        if (CShopShelfPanel* shelf = m_owner->ShelfPanel()) {
            shelf->SelectShelf(m_owner->CurrentShelf());
            shelf->Update();
        }
        break;
    }
    return 0;
}

// ------------------------------------------------------------------- druid

CDruidShopKeeperView::CDruidShopKeeperView(int32_t id, const CRect& rect, CShopScreen* owner)
    : CStyledShopKeeperView(id, rect, owner, "shop_druid", kCycle, 1) {
    // The first four areas are in shelf order: armor, magic, potion, elven, as in LoadArt.
    SetAreas({CRect{5, 109, 93, 221}, {5, 49, 101, 109}, {121, 33, 193, 145}, {93, 169, 189, 273}}, {197, 89, 269, 253});
}

CDruidShopKeeperView::~CDruidShopKeeperView() { FreePicture(m_elven); }

// In a network game the shelf is always there. In single player it needs a scenario library that
// can read variables and a nonzero kElvenVar, which CDruidShopScreen::Open sets; without a library
// the answer is no.
bool CDruidShopKeeperView::IsElvenShelfOffered() const {
    if (UiMainWindow().GetNetworkRole() != NetworkRole::kSinglePlayer) return true;
    const shell::ScenarioFunctions* scenario = m_owner ? m_owner->Scenario() : nullptr;
    return scenario && scenario->ScenarioGetVar && scenario->ScenarioGetVar(CDruidShopScreen::kElvenVar) != 0;
}

// The elven shelf has an unlit picture besides its lit one, because Draw adds that shelf only when
// it is on offer.
void CDruidShopKeeperView::LoadArt() {
    FreeArt();
    static const char* const kLit[kShelves] = {"hili_armor", "hili_magic", "hili_potion", "hili_elven"};
    LoadStyleArt(kLit);
    m_elven = LoadShopPicture("graphics\\interface\\shop_druid\\elven.bmp");
}

void CDruidShopKeeperView::FreeArt() {
    CStyledShopKeeperView::FreeArt();
    FreePicture(m_elven);
}

// Returns 0 and plays nothing for a shelf that is out of range, not offered or already current.
// The first choice passes, since kNoShelf (100) equals no valid n.
int CDruidShopKeeperView::SelectShelf(int n) {
    if (!m_owner || n < 0 || n >= kShelves || !ShelfOffered(n) || m_owner->CurrentShelf() == n) return 0;
    PlayDepart();
    EnterShelf(n);
    return 1;
}

// Drawing also drives the animation and, through Animate, the ambience, so both stand still while
// the shop is closed. Later pictures cover earlier ones, which fixes the order: frame, main
// picture, shelves, keeper.
void CDruidShopKeeperView::Draw() {
    if (!m_owner || !m_owner->IsOpen()) return;
    const uint32_t now = platform::TimeMs();
    if (StepDue(s_clocks, now)) Animate(s_clocks, now);
    const CRect s = ScreenRect();
    const int shelf = m_owner->CurrentShelf();
    LockBackBuffer();
    if (m_framePicture && m_framePicture->IsLoaded()) m_framePicture->Draw(s.left, s.top, 0, DrawRow(0), false);
    if (Loaded(m_main)) DrawPicture(m_main, s.left + 5, s.top + 8);
    if (Loaded(m_elven) && IsElvenShelfOffered()) {
        CBmp64k* elven = shelf == 3 ? m_shelfLit[3] : m_elven;
        if (Loaded(elven)) DrawPicture(elven, s.left + kLitAt[3][0], s.top + kLitAt[3][1]);
    }
    // Stops at 2 because shelf 3 was handled above, where it depends on the offer. With kNoShelf
    // nothing is lit.
    if (shelf >= 0 && shelf < 3 && Loaded(m_shelfLit[size_t(shelf)]))
        DrawPicture(m_shelfLit[size_t(shelf)], s.left + kLitAt[shelf][0], s.top + kLitAt[shelf][1]);
    DrawKeeper(s.left + kKeeperAt[0], s.top + kKeeperAt[1]);
    UnlockBackBuffer();
    CVisualObject::Draw();
}

// ------------------------------------------------------------------- vorun

CVorunShopKeeperView::CVorunShopKeeperView(int32_t id, const CRect& rect, CShopScreen* owner)
    : CStyledShopKeeperView(id, rect, owner, "shop_vorun", kCycle, 0) {
    SetAreas({CRect{5, 5, 65, 207}, {65, 63, 113, 213}, {65, 5, 189, 63}, {195, 5, 293, 265}}, {125, 113, 197, 209});
}

CVorunShopKeeperView::~CVorunShopKeeperView() {
    for (auto& row : m_fire) FreePictures(row);
}

// Fills 18 frames per row: 0 to 5 lite, 6 to 11 burn, 12 to 17 cicle. For example burn 3 lands at
// 1 * 6 + 3 - 1 = 8. The fire then starts in the low loop, with direction 0.
void CVorunShopKeeperView::LoadArt() {
    FreeArt();
    static const char* const kLit[kShelves] = {"hili_armor", "hili_magic", "hili_potion", "hili_weapon"};
    LoadStyleArt(kLit);
    // Lite, then burn, then cicle, each frame in the dark row and the select row.
    static const char* const kPhases[3] = {"lite", "burn", "cicle"};
    const std::string dir = "graphics\\interface\\shop_vorun\\fire\\";
    for (int phase = 0; phase < 3; ++phase)
        for (int i = 1; i <= 6; ++i)
            for (int row = 0; row < 2; ++row)
                m_fire[size_t(row)][size_t(phase * 6 + i - 1)] =
                    LoadShopPicture(dir + (row ? "select\\" : "dark\\") + kPhases[phase] + std::to_string(i) + ".bmp");
    m_fireIndex = 0;
    m_fireDirection = 0;
}

void CVorunShopKeeperView::FreeArt() {
    CStyledShopKeeperView::FreeArt();
    for (auto& row : m_fire) FreePictures(row);
}

// A negative result from LeaveShelf means the change is refused. Coming from kNoShelf, the
// highlight and the fire direction stay as they are.
int CVorunShopKeeperView::SelectShelf(int n) {
    const int old = LeaveShelf(n, false);
    if (old < 0) return 0;
    if (old != CShopScreen::kNoShelf) {
        m_highlightIndex[size_t(n)] = 0;
        // The forge flares up for the weapons and sinks back for the rest.
        if (n == 3 && m_fireIndex < 12) m_fireDirection = 1;
        if (n != 3 && m_fireIndex > 0) m_fireDirection = -1;
    }
    EnterShelf(n);
    return 1;
}

// With direction 0 the fire loops low (0 to 5) or high (12 to 17). Otherwise it passes through the
// frames between without wrapping: rising from 3 it goes 4, 5, 6 and on to 17, where the direction
// returns to 0 and the next step goes to 12. Sinking ends at 0 in the same way.
void CVorunShopKeeperView::StepFire() {
    if (m_fireDirection == 0) {
        ++m_fireIndex;
        if (m_fireIndex == 6) m_fireIndex = 0;
        if (m_fireIndex > 17) m_fireIndex = 12;
        return;
    }
    m_fireIndex += m_fireDirection;
    if (m_fireIndex < 1 || m_fireIndex > 16) m_fireDirection = 0;
}

// The fire steps on the same beat as the keeper, not on every redraw.
void CVorunShopKeeperView::Draw() {
    if (!m_owner || !m_owner->IsOpen()) return;
    const uint32_t now = platform::TimeMs();
    if (StepDue(s_clocks, now)) {
        Animate(s_clocks, now);
        StepFire();
    }
    const CRect s = ScreenRect();
    const int shelf = m_owner->CurrentShelf();
    LockBackBuffer();
    if (m_framePicture && m_framePicture->IsLoaded()) m_framePicture->Draw(s.left, s.top, 0, DrawRow(0), false);
    if (Loaded(m_main)) DrawPicture(m_main, s.left + 5, s.top + 8);
    if (shelf >= 0 && shelf < kShelves && Loaded(m_shelfLit[size_t(shelf)]))
        DrawPicture(m_shelfLit[size_t(shelf)], s.left + kLitAt[shelf][0], s.top + kLitAt[shelf][1]);
    DrawKeeper(s.left + kKeeperAt[0], s.top + kKeeperAt[1]);
    const int fire = std::clamp(m_fireIndex, 0, kFireFrames - 1);
    // The row follows the shelf at once, while the frame index climbs or sinks step by step.
    if (CBmp64k* flame = m_fire[shelf == 3 ? 1 : 0][size_t(fire)]; Loaded(flame))
        DrawPicture(flame, s.left + kFireAt[0], s.top + kFireAt[1]);
    UnlockBackBuffer();
    CVisualObject::Draw();
}
