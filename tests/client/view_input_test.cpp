// The mission screen's keys, right-button drags and flash ageing.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/objects/client_item.h"
#include "client/objects/game_object.h"
#include "client/objects/unit.h"
#include "client/orders/shortcut.h"
#include "client/orders/view_panels.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "net/net_block.h"
#include "client/objects/projectile.h"
#include "media/mouse_pointer.h"
#include "media/text_colors.h"
#include "platform/messages.h"
#include "resources/game_tables.h"
#include "tests/client/view_fixture.h"

namespace {

class ViewInput : public ViewFixture {
protected:
    void SetUp() override { StartView(640, 480, 64, 64); }
    // Sets the modifiers just for this press and clears them after it, so one press cannot colour
    // the next. Returns what the view's key handler returned.
    int Key(uint32_t key, bool ctrl = false) {
        window_.SetModifierKeys(false, ctrl, false);
        const int r = view_->OnKeyDown(key);
        window_.SetModifierKeys(false, false, false);
        return r;
    }
};

// Stands in for a panel: it notes messages instead of acting on them. heard and args grow
// together, so the same index in both belongs to one message.
struct Heard : CVisualObject {
    using CVisualObject::CVisualObject;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        heard.push_back(msg);
        args.emplace_back(wParam, lParam);
        return 0;
    }
    size_t Count(uint32_t msg) const { return size_t(std::count(heard.begin(), heard.end(), msg)); }
    std::vector<uint32_t> heard;
    std::vector<std::pair<uintptr_t, intptr_t>> args;
};

// A spell bar whose answers the test sets directly. It knows at most one entry and enables at most
// one, which lets a test pick the path by the id it puts in a record; releases counts how often
// the view let an item entry go.
struct FakeBar : CGameView::ISpellBar {
    int CurrentEntry() const override { return entry; }
    int GetCurrentTargetFlag() const override { return atUnit; }
    int ItemSource() const override { return source; }
    void ClearItemSource() override { source = -1; }
    void ReleaseItemEntry() override { ++releases; }
    bool KnowsEntry(int e) const override { return e == known; }
    bool EntryEnabled(int e) const override { return e == enabled; }
    bool HostileOnly() const override { return hostileOnly; }
    int entry = -1, atUnit = 0, source = -1, releases = 0, known = -1, enabled = -1;
    bool hostileOnly = false;
};

TEST_F(ViewInput, CtrlKeysToggleTheirSettingsAndShowTheirLines) {
    // The order of the cases matters, since each press starts from the setting the press before it
    // left. Three presses of W and two of F go once round their settings, which is why both are
    // expected back at 0 at the end.
    struct Case {
        uint32_t key;
        int32_t line;
    } cases[] = {{'W', 95}, {'W', 96}, {'W', 94}, {'F', 99}, {'F', 97}, {'H', 101}, {'H', 100},
                 {'L', 102}, {'N', 105}, {'O', 107}, {'K', 368}, {'C', -86}};
    window_.SetNetworkRole(NetworkRole::kClient);
    for (const Case& c : cases) {
        EXPECT_EQ(Key(c.key, true), 0);
        EXPECT_EQ(view_->lastMessageLine, c.line) << char(c.key);
    }
    EXPECT_EQ(view_->wimpyMode, 0);
    EXPECT_EQ(view_->showFlyingHP, 0);
}

// The word's low bits belong to the options dialog: the line follows the level.
TEST_F(ViewInput, CtrlUStepsTheAutoCastLevelAndNamesItWhateverTheLowBits) {
    // 8 | 5 puts 5 in the low three bits and a level above them. The fourth press names the same
    // line as the first, so the level has three steps, and the low bits must still read 5 after
    // each press.
    g_viewSettings.autoCasting = 8 | 5;
    for (int32_t line : {219, 220, 218, 219}) {
        Key('U', true);
        EXPECT_EQ(view_->lastMessageLine, line);
        EXPECT_EQ(g_viewSettings.autoCasting & 7u, 5u);
    }
}

TEST_F(ViewInput, CtrlCSelectsTheMessageColourSetItShows) {
    // The setting and the selected ramps are both put to set 0 first, so the first press is a real
    // change whatever an earlier test left selected.
    g_viewSettings.messageColors = 0;
    SelectMessageColors(0);
    Key('C', true);
    EXPECT_EQ(g_messageColorRamps[0], g_YellowTextColors);
    Key('C', true);
    EXPECT_EQ(g_messageColorRamps[0], g_DefaultTextColors);
}

// F4 to F12: the record's kind says which bar hears the key; Ctrl binds it
// to the spell bar, Shift to the inventory bar. A spell record with the
// spell bar closed arms casting: mode 9 when the selection knows the spell
// (refused here, nothing known), mode 10 when the entry is enabled.
TEST_F(ViewInput, ShortcutKeysGoToTheBarsTheirRecordNames) {
    Heard spells(3, 0, 300, 480, 390, nullptr), inventory(2, 0, 395, 480, 480, nullptr);
    FakeBar bar;
    bar.known = 4;
    bar.enabled = 6;
    // One record for each key from F4 to F12, so the slot is the key minus VK_F4. Records not
    // filled in below stay free.
    CShortcut records[9];
    // Id 4 is the entry the fake bar knows and id 6 the one it has enabled, so slots 0 and 2 take
    // the two different casting paths.
    records[0].kind = CShortcut::kSpell, records[0].id = 4;
    records[1].kind = CShortcut::kItem, records[1].id = 2;
    records[2].kind = CShortcut::kSpell, records[2].id = 6;
    view_->shortcuts = records;
    view_->panels.spellBar = &spells;
    view_->panels.inventoryBar = &inventory;
    view_->panels.spellBarState = &bar;
    view_->selectedCount = 1;
    struct Case {
        uint32_t key;
        bool ctrl, shift;
        // A plain press sends 0 and a binding press sends 1, always with the slot as wParam. For
        // F5 with Shift the inventory bar hears slot 1 with lParam 1 and the spell bar hears
        // nothing.
        intptr_t spellBar, inventoryBar;  // the lParam heard, -1 nothing
        int32_t mode;
    } cases[] = {
        {platform::VK_F4, false, false, 0, -1, 0},       // a known spell, but no cast mode without entries
        {platform::VK_F4, true, false, 1, -1, 0},        // Ctrl binds to the spell bar
        {platform::VK_F4 + 1, false, false, -1, 0, 0},   // an item record
        {platform::VK_F4 + 1, false, true, -1, 1, 0},    // Shift binds to the inventory bar
        {platform::VK_F4 + 1, true, false, 1, -1, 0},
        {platform::VK_F4 + 2, false, false, 0, -1, 5},   // an enabled entry arms casting
        {platform::VK_F4 + 8, false, false, 0, 0, 0},    // a free record: both bars
        {platform::VK_F12, false, true, -1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key - platform::VK_F4);
        SCOPED_TRACE(c.ctrl ? "ctrl" : c.shift ? "shift" : "plain");
        // Cleared for each case, so the counts below are those of a single press.
        spells.heard.clear(), spells.args.clear(), inventory.heard.clear(), inventory.args.clear();
        view_->commandMode = 0;
        window_.SetModifierKeys(c.shift, c.ctrl, false);
        EXPECT_EQ(view_->OnKeyDown(c.key), 0);
        window_.SetModifierKeys(false, false, false);
        const uintptr_t slot = c.key - platform::VK_F4;
        for (const auto& [panel, lParam] : {std::pair<Heard*, intptr_t>{&spells, c.spellBar}, {&inventory, c.inventoryBar}}) {
            // A negative lParam in the table means that the panel must stay silent, not just that
            // its message is unchecked.
            ASSERT_EQ(panel->Count(platform::UM_SHORTCUT_KEY), lParam < 0 ? 0u : 1u) << panel->GetId();
            if (lParam >= 0) {
                EXPECT_EQ(panel->args.back(), std::make_pair(slot, lParam)) << panel->GetId();
            }
        }
        EXPECT_EQ(view_->commandMode, c.mode);
        // A press may leave the spell bar open. It is taken out again because the next case needs
        // it closed, and because the bar is a local object that must not stay a child of the view.
        if (view_->IsSpellBarOpen()) view_->RemoveChild(&spells);
    }
    // The panels and records are locals of this test, while the view lives on until TearDown, so
    // the view has to let go of them here.
    view_->panels = {};
    view_->shortcuts = nullptr;
}

// A chosen spell-bar entry: a flying unit is a unit under the pointer too,
// and a spell for hostile targets only is not offered at anyone else.
TEST_F(ViewInput, TheSpellBarCursorCountsFlyingUnitsAndKeepsFoesOnlySpellsForFoes) {
    FakeBar bar;
    view_->panels.spellBarState = &bar;
    using C = CGameView::Cursor;
    // The hover word is a set of bits: in these cases 1 is a unit, 2 a flying unit, 4 marks a foe
    // and 0x400 a tile out of view. 1 | 4 is thus a foe on the ground. A source of -1 means the
    // spell does not come from an item.
    struct Case {
        const char* what;
        int atUnit;
        bool hostileOnly;
        int source;
        uint32_t hover;
        bool ctrl;
        C cursor;
    } cases[] = {
        {"a unit spell over the ground", 1, false, -1, 0, false, C::kMove},
        {"a unit spell over a flying unit", 1, false, -1, 2, false, C::kCast},
        {"Ctrl over a flying unit", 1, false, -1, 2, true, C::kAttack},
        {"Ctrl over the ground", 1, false, -1, 0, true, C::kSwarm},
        {"a foes-only spell over a friend", 1, true, -1, 1, false, C::kMove},
        {"a foes-only spell over a foe", 1, true, -1, 1 | 4, false, C::kCast},
        {"a foes-only spell from an item", 1, true, 3, 1, false, C::kCast},
        {"a spell at the ground", 0, true, -1, 1, false, C::kCast},
        {"a tile out of view", 0, false, -1, 0x400, false, C::kMove},
    };
    for (const Case& c : cases) {
        bar.atUnit = c.atUnit, bar.hostileOnly = c.hostileOnly, bar.source = c.source;
        window_.SetModifierKeys(false, c.ctrl, false);
        EXPECT_EQ(view_->SpellBarCursor(c.hover, false, false), c.cursor) << c.what;
    }
    window_.SetModifierKeys(false, false, false);
    // The chosen spell wants a unit, and neither hover word below has a unit bit. By the first
    // case that alone would give kMove, so the sack and the house must be checked for on their
    // own.
    bar.atUnit = 1, bar.hostileOnly = false;
    EXPECT_EQ(view_->SpellBarCursor(0x40, true, false), C::kPickup) << "a sack under a lone hero";
    EXPECT_EQ(view_->SpellBarCursor(0x800, false, true), C::kTown) << "a house to enter";
    view_->panels = {};
}

// In the shop B and Q toggle the spell bar there too.
TEST_F(ViewInput, InTheShopBAndQTellTheShopScreen) {
    Heard sideBar(4, 480, 0, 640, 480, nullptr), shop(1000, 0, 0, 640, 480, nullptr);
    view_->panels.sideBar = &sideBar;
    view_->panels.shopScreen = &shop;
    window_.SetScreenFlags(3);
    Key('B');
    Key('Q');
    Key('I');
    EXPECT_EQ(sideBar.Count(platform::UM_TOGGLE_SPELLS), 2u);
    EXPECT_EQ(shop.Count(platform::UM_TOGGLE_SPELLS), 2u);
    EXPECT_EQ(sideBar.heard.size(), 2u) << "only B and Q in the shop";
    view_->panels = {};
}

TEST_F(ViewInput, CommandLettersNeedASelectionAndNoCtrl) {
    // Each step lifts one obstacle: no selection, then Ctrl, then a plain M that is accepted and
    // returns 1. Only after mode 2 is set can the refused A prove that it leaves the mode alone.
    EXPECT_EQ(Key('M'), 0);
    EXPECT_EQ(view_->commandMode, 0) << "nothing selected";
    view_->selectedCount = 1;
    EXPECT_EQ(Key('M', true), 0);
    EXPECT_EQ(view_->commandMode, 0) << "Ctrl+M";
    EXPECT_EQ(Key('M'), 1);
    EXPECT_EQ(view_->commandMode, 2);
    view_->commandFlags = 4;
    EXPECT_EQ(Key('A'), 0);
    EXPECT_EQ(view_->commandMode, 2) << "a selection that takes no orders";
}

TEST_F(ViewInput, ArrowsScrollAndOutsideTheMissionKeysDoNothing) {
    // Starting at 20 keeps the view away from the map's edge at 0, so a limit there cannot hide a
    // scroll step.
    view_->scrollX = view_->scrollY = 20;
    Key(platform::VK_RIGHT);
    Key(platform::VK_RIGHT);
    Key(platform::VK_UP);
    EXPECT_EQ(view_->pendingScrollX, 2);
    EXPECT_EQ(view_->pendingScrollY, -1);
    // Outside the mission the left arrow must not count; if it did, the pending scroll would drop
    // from 2 to 1.
    window_.SetScreenFlags(3);
    Key(platform::VK_LEFT);
    EXPECT_EQ(view_->pendingScrollX, 2);
}

TEST_F(ViewInput, ARightDragScrollsByEightPixelsATileAndAShortOneCancelsOnRelease) {
    view_->scrollX = view_->scrollY = 20;
    g_mousePointer.MoveTo(100, 100);
    view_->OnRButtonDown(2, 100, 100);
    // 7 pixels is one short of a tile step, so the move is taken but nothing is queued.
    EXPECT_EQ(view_->OnMouseMove(2, 107, 100), 1);
    EXPECT_EQ(view_->pendingScrollX, 0);
    // Set by hand so that the release has a mode to cancel; without it a 0 afterwards would prove
    // nothing.
    view_->commandMode = 3;
    view_->OnRButtonUp(0, 107, 100);
    EXPECT_EQ(view_->commandMode, 0) << "a drag under 8 pixels sent no scroll: the release cancels";

    view_->commandMode = 3;
    view_->OnRButtonDown(2, 100, 100);
    // 17 pixels right give 17 / 8 = 2 tiles with 1 pixel left over, and 16 pixels up give exactly
    // -2.
    view_->OnMouseMove(2, 117, 84);
    EXPECT_EQ(view_->pendingScrollX, 2);
    EXPECT_EQ(view_->pendingScrollY, -2);
    EXPECT_EQ(view_->rightDragged, 1);
    view_->OnRButtonUp(0, 117, 84);
    EXPECT_EQ(view_->commandMode, 3) << "a drag that scrolled does not cancel";
    EXPECT_EQ(view_->rightDragged, 0);
}

// A tick that returns 0 tells the view that the object has ended. The view then deletes it and
// takes it out of its map, so the test must not touch the pointer afterwards.
struct Ending : CGameObject {
    int Tick() override { return 0; }
};
struct EndingEffect : CProjectile {
    int Tick() override { return 0; }
};

TEST_F(ViewInput, ATickDeletesWhatEndsAndAnEndedSelectedObjectClearsTheCommandMode) {
    auto* staying = new CGameObject();
    auto* ending = new Ending();
    ending->selected = 1;
    view_->objects[5] = staying;
    view_->objects[6] = ending;
    view_->effects[1] = new EndingEffect();
    // The selection summary is written by hand to match ending->selected. The tick has to
    // recompute it, or firstSelected would point at a deleted object.
    view_->selectedCount = 1;
    view_->firstSelected = ending;
    view_->commandMode = 2;
    Heard commandPanel(5, 480, 0, 640, 100, nullptr);
    FakeBar bar;
    view_->panels.commandPanel = &commandPanel;
    view_->panels.spellBarState = &bar;
    view_->Tick();
    EXPECT_EQ(commandPanel.Count(platform::UM_COMMAND_RESET), 1u) << "the command panel lets its mode go";
    EXPECT_EQ(bar.releases, 1) << "the spell bar lets its item entry go";
    // The two panels are locals, so they are unhooked as soon as their messages have been checked.
    view_->panels = {};
    EXPECT_EQ(view_->objects.size(), 1u);
    EXPECT_EQ(view_->objects.count(5), 1u);
    EXPECT_TRUE(view_->effects.empty()) << "an effect whose tick ends is gone in the same tick";
    EXPECT_EQ(view_->commandMode, 0);
    EXPECT_EQ(view_->selectedCount, 0) << "the summary is recomputed";
    EXPECT_EQ(view_->firstSelected, nullptr);
}

// The tick message moves the game clock; each twentieth minute relights
// the map and rebuilds the minimap.
TEST_F(ViewInput, TheTickMessageMovesTheGameTimeAndTheTimeOfDayFollows) {
    Heard miniMap(6, 480, 100, 640, 200, nullptr);
    view_->panels.miniMap = &miniMap;
    // Two ticks before a multiple of 20. The first step to 319 does nothing, 320 = 16 * 20
    // rebuilds the minimap, and 321 must not do so again; the counts are running totals, not
    // counts per step.
    view_->gameTime = 318;
    const struct {
        uint32_t time;
        size_t rebuilds;
    } steps[] = {{319, 0}, {320, 1}, {321, 1}};
    for (const auto& step : steps) {
        EXPECT_EQ(view_->OnMessage(platform::UM_TICK, 0, 0), 0);
        EXPECT_EQ(view_->gameTime, step.time);
        EXPECT_EQ(miniMap.Count(platform::UM_BUILD_MINIMAP), step.rebuilds) << step.time;
    }
    view_->panels = {};
}

TEST_F(ViewInput, EverySixteenthTickPicksTheHerosMusicZone) {
    // All four tunes of the only zone are 5, so the result does not depend on which of them is
    // picked.
    g_musicZones = {{0, 0, 0, {5, 5, 5, 5}}};
    auto* hero = new CUnit();
    hero->hitPoints = hero->maxHitPoints = 10;
    view_->objects[7] = hero;
    view_->ownHero = hero;
    for (int music : {0, 1}) {
        g_viewSettings.music = music;
        g_currentTune = -1;
        // Fifteen ticks change nothing and the sixteenth picks. The second round starts at tick 16
        // and so ends on tick 32, again a multiple of 16, which keeps both rounds in step with the
        // view's counter.
        for (int i = 0; i < 15; ++i) view_->Tick();
        EXPECT_EQ(g_currentTune, -1) << music;
        view_->Tick();
        EXPECT_EQ(g_currentTune, music ? 5 : -1) << "music " << music;
    }
    // The zones and the current tune are globals that the fixture's TearDown does not reset, so
    // the test does it itself.
    g_musicZones.clear();
    g_currentTune = -1;
    g_viewSettings.music = 1;
}

// With nothing selected the summary keeps the first object it last had;
// only its deletion lets it go.
TEST_F(ViewInput, WithNothingSelectedTheLastFirstSelectedObjectStays) {
    auto* a = new CGameObject();
    auto* b = new CGameObject();
    view_->objects[5] = a;
    view_->objects[6] = b;
    const struct {
        int aSelected, bSelected, count;
        // With both selected the first is a, the one with the lower id 5. The steps with none
        // selected follow once after b and once after a, to show that the kept object is the
        // latest one and not a fixed choice.
        CGameObject* first;
    } steps[] = {{0, 1, 1, b}, {0, 0, 0, b}, {1, 1, 2, a}, {0, 0, 0, a}};
    for (const auto& step : steps) {
        a->selected = step.aSelected, b->selected = step.bSelected;
        view_->UpdateSelection();
        EXPECT_EQ(view_->selectedCount, step.count);
        EXPECT_EQ(view_->firstSelected, step.first);
    }
    // Deleting the kept object must clear the pointer even though the object is no longer
    // selected; otherwise it would dangle.
    view_->DeleteObject(5);
    EXPECT_EQ(view_->firstSelected, nullptr);
}

TEST_F(ViewInput, AFlashIsGoneAfterItsTwentySecondTick) {
    // The key packs two tile coordinates into 16 bits, one per byte: 3 | 4 << 8 is 1027. The value
    // is the flash's age, starting at 0; after 21 ticks it is still there and the next one removes
    // it.
    view_->flashTiles[uint16_t(3 | 4 << 8)] = 0;
    for (int i = 0; i < 21; ++i) view_->Tick();
    EXPECT_EQ(view_->flashTiles.size(), 1u);
    view_->Tick();
    EXPECT_TRUE(view_->flashTiles.empty());
}

TEST_F(ViewInput, EveryThirtySecondTickRefreshesVision) {
    for (int i = 0; i < 31; ++i) view_->Tick();
    // SetMap sets both top bits on each tile. The refresh clears 0x4000 and keeps 0x8000, as there
    // is no object in the view to see the tile; one tick earlier both must still be set.
    EXPECT_EQ(Tile(30, 30) & 0xc000, 0xc000);
    view_->Tick();
    EXPECT_EQ(Tile(30, 30) & 0xc000, 0x8000);
}

// Space opens both bars when neither is open and closes whichever is; the
// bar keys tell the side bar too; W alone asks for the objectives.
TEST_F(ViewInput, BarKeysToggleTheBarsAndTellTheSideBar) {
    Heard sideBar(4, 480, 0, 640, 480, nullptr);
    // The two bars are real panels because the view opens and closes them itself. They stay the
    // test's property: the last key leaves both closed, so they can be deleted at the end.
    auto* inventory = new CVisualObject(2, 0, 395, 480, 480, nullptr);
    auto* spells = new CVisualObject(3, 0, 300, 480, 390, nullptr);
    view_->panels.sideBar = &sideBar;
    view_->panels.inventoryBar = inventory;
    view_->panels.spellBar = spells;
    // Each case starts from the bars as the last one left them. The third Space finds only the
    // inventory open and must close it, not open the spell bar beside it.
    struct Case {
        uint32_t key;
        int inventoryOpen, spellsOpen;
    } cases[] = {{platform::VK_SPACE, 1, 1}, {platform::VK_SPACE, 0, 0}, {'I', 1, 0}, {platform::VK_SPACE, 0, 0},
                 {'Q', 0, 1},           {'B', 0, 0},              {platform::VK_OEM_3, 1, 0}, {'I', 0, 0}};
    for (const Case& c : cases) {
        Key(c.key);
        EXPECT_EQ(view_->IsInventoryOpen(), c.inventoryOpen) << c.key;
        EXPECT_EQ(view_->IsSpellBarOpen(), c.spellsOpen) << c.key;
    }
    const auto toggles = std::count_if(sideBar.heard.begin(), sideBar.heard.end(), [](uint32_t m) {
        return m == platform::UM_TOGGLE_INVENTORY || m == platform::UM_TOGGLE_SPELLS;
    });
    // The two Space presses that act on both bars count 2 each and the other six presses 1 each: 2
    // * 2 + 6 = 10.
    EXPECT_EQ(toggles, 10) << "one message a toggle";
    Key('W');
    // The objectives request is posted to the window's queue, not sent to a panel, so it is looked
    // for there.
    EXPECT_EQ(window_.Queue().Count(platform::UM_TOGGLE_OBJECTIVES), 1u);
    view_->panels = {};
    delete inventory;
    delete spells;
}

// Releasing the button with an item on the mouse: one selected unit takes
// it at its tile or a hero's beside it; with no single unit it goes back.
TEST_F(ViewInput, AReleasedItemDropsForTheOneSelectedUnitElseGoesBack) {
    // Each driver is linked to the other in the same process, and both are pumped once so that the
    // link is up before the first order is sent.
    g_serverDriver.ConnectLocal(&g_clientDriver);
    g_clientDriver.ConnectLocal(&g_serverDriver);
    g_serverDriver.Pump();
    g_clientDriver.Pump();
    auto unit = [&](uint16_t id, int tx, int ty, bool hero, bool selected) {
        auto* u = new CUnit();
        u->id = id, u->tileX = tx, u->tileY = ty, u->selected = selected;
        if (hero) u->pictureFlags |= kPicHero;
        view_->objects[id] = u;
        return u;
    };
    // Distances from this unit decide the cases: the friend is two columns and one row away and
    // still counts as beside it, while the far hero at three columns does not.
    CUnit* mine = unit(10, 10, 12, true, true);
    CUnit* friendBeside = unit(11, 12, 13, true, false);
    CUnit* farHero = unit(12, 13, 12, true, false);
    CUnit* other = unit(13, 11, 12, false, true);
    struct Case {
        const char* what;
        uint16_t code;
        int selected;
        CUnit* hovered;
        uint8_t command;  // 0: nothing sent
        // The target tile as x + y * 256: the unit at (10, 12) gives 3082 and the hero at (12, 13)
        // gives 3340.
        uint32_t cell;
    } cases[] = {
        {"at the unit's tile", 7, 1, nullptr, 34, 10 + 12 * 256},
        {"at the hero beside it", 7, 1, friendBeside, 34, 12 + 13 * 256},
        {"a hero three tiles off does not take it", 7, 1, farHero, 34, 10 + 12 * 256},
        {"money", CClientItem::kMoneyCode, 1, nullptr, 35, 10 + 12 * 256},
        {"two selected", 7, 2, nullptr, 0, 0},
    };
    // Counts what the view asks of the carried item.
    struct CarryingWindow : CRootWindow {
        // Only counts and leaves the item carried, unlike the override below, which also passes
        // the call on. The test can therefore clear and delete the item itself when it was to go
        // back.
        void ReturnCarriedItem() override { ++returned; }
        void ClearCarriedItem() override { ++forgotten, CRootWindow::ClearCarriedItem(); }
        int returned = 0, forgotten = 0;
    } host;
    host.SetScreenFlags(1);
    // The view asks the main window about the carried item, so the counting window takes the place
    // of the fixture's for this test.
    SetUiMainWindow(&host);
    const int &returned = host.returned, &forgotten = host.forgotten;
    for (const Case& c : cases) {
        auto* item = new CClientItem();
        item->code = c.code;
        item->count = 3;
        // The 4 and the 1 come back in the order as fromIndex and fromKind.
        host.SetCarriedItem(item, 4, nullptr, 1);
        // Reset after the item is set, so that only calls made by the release are counted.
        host.returned = host.forgotten = 0;
        view_->selectedCount = c.selected;
        view_->firstSelected = mine;
        other->selected = c.selected == 2;
        view_->hoveredObject = c.hovered;
        EXPECT_EQ(view_->OnLButtonUp(0, 100, 100), 1);
        // The order reaches the server's side only when that driver is pumped; without this
        // Receive could find nothing even for a correct release.
        g_serverDriver.Pump();
        NetMessage* m = g_serverDriver.Receive();
        if (c.command == 0) {
            EXPECT_EQ(m, nullptr) << c.what;
            EXPECT_EQ(returned, 1) << c.what;
            host.ClearCarriedItem();
            delete item;  // the source has it back
            continue;
        }
        ASSERT_NE(m, nullptr) << c.what;
        ASSERT_EQ(m->command, c.command) << c.what;
        if (c.command == 34) {
            const auto* order = static_cast<MsgItemOrder*>(m);
            EXPECT_EQ(order->unitId, 10) << c.what;
            EXPECT_EQ(order->fromKind, 1) << c.what;
            EXPECT_EQ(order->fromIndex, 4) << c.what;
            EXPECT_EQ(order->toKind, 3) << c.what;
            EXPECT_EQ(uint32_t(order->toIndex), c.cell) << c.what;
            EXPECT_EQ(order->amount, 3) << c.what;
        } else {
            EXPECT_EQ(static_cast<MsgParams*>(m)->value1, 3u) << c.what;
            EXPECT_EQ(static_cast<MsgParams*>(m)->value2, c.cell) << c.what;
        }
        EXPECT_EQ(returned, 0) << c.what;
        EXPECT_EQ(forgotten, 1) << c.what;
        // Takes out whatever else was sent, so the next case reads its own message first.
        while (g_serverDriver.Receive()) {
        }
    }
    // The counting window is a local object, so the fixture's window goes back before it is
    // destroyed.
    SetUiMainWindow(&window_);
    view_->hoveredObject = nullptr;
    view_->firstSelected = nullptr;
    // The drivers are globals. Marking their connections dead and pumping drops the link, so the
    // next test starts unconnected.
    for (CHLDriver* d : {&g_serverDriver, &g_clientDriver}) {
        for (CBufferManager* c : d->ActiveConnections()) d->MarkDead(c);
        d->Pump();
    }
}

}  // namespace
