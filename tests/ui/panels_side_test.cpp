// The side bar: the minimap's scale, fog and clicks, and the info window's
// modes, wearing rules and the hero portrait cache.
#include <sys/stat.h>

#include <array>

#include "client/objects/structure.h"
#include "platform/messages.h"
#include "tests/ui/panels_fixture.h"

namespace {

using namespace panels_test;

class MiniMapTest : public PanelsTest {
protected:
    // The screen point over map cell (cx, cy) at the minimap's scale.
    void PointOf(int cx, int cy, int32_t& x, int32_t& y) const {
        const int s = minimap->GetScale();
        if (s < 0) {
            x = minimap->PictureLeft() + (cx - 8) / 2;
            y = minimap->PictureTop() + (cy - 8) / 2;
        } else {
            x = minimap->PictureLeft() + ((cx - 8) << s);
            y = minimap->PictureTop() + ((cy - 8) << s);
        }
    }
};

TEST_F(MiniMapTest, ScaleAndPlacementFollowTheLargerSide) {
    struct Case {
        int w, h;
        int scale, pw, ph, left, top;
    };
    for (const Case c : {Case{48, 48, 2, 128, 128, 8, 18}, Case{64, 64, 1, 96, 96, 24, 34},
                         Case{81, 40, 0, 65, 24, 40, 70}, Case{160, 160, -1, 72, 72, 36, 46}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        int pw, ph, left, top;
        CMiniMapPanel::Layout(c.w, c.h, pw, ph, left, top);
        EXPECT_EQ(CMiniMapPanel::ScaleFor(c.w, c.h), c.scale);
        EXPECT_EQ(pw, c.pw);
        EXPECT_EQ(ph, c.ph);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
    }
    // The built pictures have that size.
    ASSERT_NE(minimap->MapPicture(), nullptr);
    EXPECT_EQ(minimap->MapPicture()->GetFrameWidth(0), 96);
    EXPECT_EQ(minimap->PictureLeft(), ScreenWidth() - 160 + 24);
}

TEST_F(MiniMapTest, FogHidesNeverSeenAndHalvesSeenBefore) {
    // Columns: x < 24 never seen, 24..39 seen before, 40.. in view (the fixture's bands).
    view->fogChanged = 1;
    minimap->ComposeFog();
    CBmp64k* map = minimap->MapPicture();
    CBmp64k* fog = minimap->FogPicture();
    auto px = [](CBmp64k* b, int x, int y) {
        return reinterpret_cast<uint16_t*>(b->GetBits())[size_t(b->GetFrameHeight(0) - 1 - y) * size_t(b->GetFrameWidth(0)) + size_t(x)];
    };
    auto crystal = [&](int x, int y) {
        int pw, ph, left, top;
        CMiniMapPanel::Layout(64, 64, pw, ph, left, top);
        return px(g_pCrystalR, left + x, top + y);
    };
    const int y = 20;
    // Picture x = (tile - 8) * 2; tile 10 never seen, tile 30 seen before, tile 50 in view.
    EXPECT_EQ(px(fog, 4, y), crystal(4, y));
    const uint16_t half = g_halfBlendMask;
    EXPECT_EQ(px(fog, 44, y), uint16_t(((crystal(44, y) >> 1) & half) + ((px(map, 44, y) >> 1) & half)));
    EXPECT_EQ(px(fog, 84, y), px(map, 84, y));
    // The block at tile 23 reaches into tile 24 (seen before): the OR of the four tiles counts.
    EXPECT_NE(px(fog, 30, y), crystal(30, y));
}

TEST_F(MiniMapTest, ShadingFollowsTheLightPlane) {
    // Light 32 everywhere: K = 64, every channel doubles (within its top).
    // The picture's bottom-left pixel is tile (8, 55): terrain 1, variant 0 of the colour table.
    CBmp64k* map = minimap->MapPicture();
    const uint16_t p = reinterpret_cast<uint16_t*>(map->GetBits())[0];
    const uint16_t raw = reinterpret_cast<uint16_t*>(g_pMiniMapData->GetBits())[(16 - 1 - 0) * 128 + 1];
    const PixelFormat& f = g_pixelFormat;
    const int g = (raw >> f.greenShift) & ((1 << f.greenWidth) - 1);
    EXPECT_EQ((p >> f.greenShift) & ((1 << f.greenWidth) - 1), std::min(2 * g, (1 << f.greenWidth) - 1));
}

// The white frame covers exactly the tiles in view: w x h pixels from its
// corner, nothing past them.
TEST_F(MiniMapTest, TheViewFrameCoversTheTilesInView) {
    view->scrollX = 12, view->scrollY = 10;
    view->tickCount = 100;
    minimap->OnMessage(platform::UM_SCROLLED, 0, 0);
    minimap->Draw();
    const int b = 2;  // a 64 x 64 map: 2 x 2 pixels a tile
    const int32_t left = minimap->PictureLeft() + (12 - 8) * b, top = minimap->PictureTop() + (10 - 8) * b;
    const int32_t right = left + view->viewTilesW * b - 1, bottom = top + view->viewTilesH * b - 1;
    const uint16_t white = g_pixelFormat.Pack(255, 255, 255);
    EXPECT_EQ(Back(right, top + 1), white);
    EXPECT_EQ(Back(left + 1, bottom), white);
    EXPECT_NE(Back(right + 1, top + 1), white) << "a column past the view";
    EXPECT_NE(Back(left + 1, bottom + 1), white) << "a row past the view";
}

TEST_F(MiniMapTest, ClickWithTheMoveCursorOrdersAMoveAndEndsTheMode) {
    command->OnMessage(platform::UM_SHOW_COMMANDS, 0xEF, 0);
    command->OnMessage(platform::UM_COMMAND_SELECT, 1, 0);
    view->commandMode = 2;
    int32_t x, y;
    PointOf(30, 20, x, y);
    EXPECT_EQ(minimap->CursorAt(x, y), MiniMapCursor::kMove);
    minimap->OnLButtonDown(1, x, y);
    EXPECT_EQ(Calls("OrderMove"), (std::vector<SeamCall>{{"OrderMove", {30, 20}}}));
    EXPECT_EQ(view->commandMode, 0);
    EXPECT_EQ(command->GetPressed(), -1);  // 1035 reached the command panel
}

// Only the picture gives orders: the frame right of and below it scrolls,
// on every scale (at one pixel for 2 x 2 tiles a pixel counted as a tile
// reached far past the picture, and the move went off the map).
TEST_F(MiniMapTest, OnlyThePictureOrdersTheFrameBesideItScrolls) {
    for (const int side : {64, 145, 160}) {
        SCOPED_TRACE(side);
        auto* map = new CLevelMap();
        map->width = map->height = side;
        map->tiles.assign(size_t(side) * size_t(side), 0xC000);
        map->altitudes.assign(size_t(side) * size_t(side), 0);
        map->light.assign(size_t(side) * size_t(side), 32);
        view->SetLevelMap(map);
        view->mapWidth = view->mapHeight = side;
        minimap->OnMessage(platform::UM_BUILD_MINIMAP, 0, 0);
        int pw, ph, left, top;
        CMiniMapPanel::Layout(side, side, pw, ph, left, top);
        const int32_t x0 = minimap->PictureLeft(), y0 = minimap->PictureTop();
        struct Case {
            int32_t x, y;
            bool orders;
        };
        for (const Case c : {Case{x0, y0, true}, Case{x0 + pw - 1, y0 + ph - 1, true}, Case{x0 + pw, y0, false},
                             Case{x0, y0 + ph, false}, Case{x0 + pw + 8, y0 + ph + 8, false},
                             Case{x0 - 1, y0, false}}) {
            SCOPED_TRACE(testing::Message() << c.x - x0 << "," << c.y - y0);
            g_seamCalls.clear();
            view->commandMode = 2;
            EXPECT_EQ(minimap->CursorAt(c.x, c.y), c.orders ? MiniMapCursor::kMove : MiniMapCursor::kDefault);
            minimap->OnLButtonDown(1, c.x, c.y);
            const std::vector<SeamCall> moves = Calls("OrderMove");
            ASSERT_EQ(moves.size(), c.orders ? 1u : 0u);
            if (c.orders) {
                EXPECT_GE(moves[0].args[0], 8);
                EXPECT_LT(moves[0].args[0], side - 8) << "a tile inside the map";
                EXPECT_LT(moves[0].args[1], side - 8);
            }
        }
    }
}

TEST_F(MiniMapTest, RightClickAndDefaultCursorScroll) {
    int32_t x, y;
    PointOf(30, 30, x, y);
    view->scrollX = view->scrollY = 8;
    minimap->OnRButtonDown(2, x, y);
    EXPECT_TRUE(g_seamCalls.empty());
    EXPECT_EQ(view->scrollX + view->pendingScrollX, std::clamp(30 - view->viewTilesW / 2, 8, view->MaxScrollX()));
    EXPECT_EQ(view->scrollY + view->pendingScrollY, std::clamp(30 - view->viewTilesH / 2, 8, view->MaxScrollY()));
    // With nothing selected the left button scrolls too.
    Select(nullptr);
    view->pendingScrollX = 0;
    PointOf(40, 30, x, y);
    EXPECT_EQ(minimap->CursorAt(x, y), MiniMapCursor::kDefault);
    minimap->OnLButtonDown(1, x, y);
    EXPECT_TRUE(g_seamCalls.empty());
    EXPECT_EQ(view->scrollX + view->pendingScrollX, std::clamp(40 - view->viewTilesW / 2, 8, view->MaxScrollX()));
}

TEST_F(MiniMapTest, CastCursorCastsAtTheObjectOrTheCell) {
    view->commandMode = 5;
    view->knownEntries = 1u << 0 | 1u << 1;
    int32_t x, y;
    // Entry 1 is cast on a cell; entry 0 on a unit when one is there.
    PointOf(30, 20, x, y);
    spells->SetCurrentEntry(1);
    minimap->OnLButtonDown(1, x, y);
    view->commandMode = 5;
    spells->SetCurrentEntry(0);
    minimap->OnLButtonDown(1, x, y);  // no unit on that cell
    EXPECT_EQ(Calls("OrderCastAtCell"),
              (std::vector<SeamCall>{{"OrderCastAtCell", {30, 20, 2}}, {"OrderCastAtCell", {30, 20, 1}}}));
    EXPECT_EQ(view->commandMode, 0);
}

TEST_F(MiniMapTest, DragEndingHerePutsTheItemBack) {
    CClientItem* potion = inventory->PickUpItem(1, 3);
    window.SetCarriedItem(potion, 1, nullptr, 2);
    minimap->OnLButtonUp(0, minimap->PictureLeft() + 5, minimap->PictureTop() + 5);
    EXPECT_EQ(window.GetCarriedItem().item, nullptr);
    EXPECT_EQ(Counts(), (std::vector<int>{1, 3, 1, 1, 2500}));
    EXPECT_EQ(Pack()[1], potion);
}

class InfoWindowTest : public PanelsTest {
protected:
    int32_t AreaX(int x) const { return info->ScreenRect().left + x; }
    int32_t AreaY(int y) const { return info->ScreenRect().top + y; }
    // Carries backpack item i (taken whole) as the bar's drag would.
    CClientItem* CarryFromPack(int i) {
        CClientItem* item = inventory->PickUpItem(i, Pack()[size_t(i)]->count);
        if (item) window.SetCarriedItem(item, i, nullptr, 2);
        return item;
    }
};

TEST_F(InfoWindowTest, ModeIconTogglesExceptAt1024) {
    EXPECT_EQ(info->IsOpen(), 1);
    info->OnLButtonUp(0, AreaX(140), AreaY(10));
    EXPECT_EQ(info->IsOpen(), 0);
    EXPECT_EQ(view->viewDirty, 1);
    info->OnKeyDown(9);
    EXPECT_EQ(info->IsOpen(), 1);
    UseScreen(1024, 768);
    EXPECT_TRUE(info->IsLarge());
    info->OnMessage(platform::UM_TOGGLE_INFO_MODE, 0, 0);
    EXPECT_EQ(info->OnKeyDown(9), 1);
    EXPECT_EQ(info->IsOpen(), 1);
    EXPECT_TRUE(extra->ShowsText());
}

TEST_F(InfoWindowTest, SelectionTextsWithoutAShownObject) {
    Select(nullptr);
    view->firstSelected = nullptr;
    info->Draw();  // lines 47 and 48; drawn without a crash on an empty selection
    EXPECT_EQ(info->IsDirty(), 0);
    // The backpack and book icons' hints name their state.
    MoveTo(AreaX(5), AreaY(210));
    EXPECT_EQ(std::string(info->GetText()), "L10");
    OpenInventory();
    EXPECT_EQ(std::string(info->GetText()), "L11");
    MoveTo(AreaX(5), AreaY(5));
    EXPECT_EQ(std::string(info->GetText()), "L8");
}

// In a shop the book opens the spell bar there: the shop screen makes room
// for it as it does for the B key.
TEST_F(InfoWindowTest, TheBookInAShopTellsTheShopScreen) {
    struct Shop : ui_test::RecordingScreen {
        Shop() { m_nId = 1000; }
    } shop;
    root.AddChild(&shop);
    window.SetScreenFlags(3);
    info->OnLButtonUp(0, AreaX(10), AreaY(10));
    EXPECT_EQ(shop.Of(platform::UM_TOGGLE_SPELLS).size(), 1u);
    window.SetScreenFlags(1);
    info->OnLButtonUp(0, AreaX(10), AreaY(10));
    EXPECT_EQ(shop.Of(platform::UM_TOGGLE_SPELLS).size(), 1u) << "no shop is up";
    root.RemoveChild(&shop);
}

TEST_F(InfoWindowTest, TwoHandedWeaponsPushTheOtherHandIntoThePack) {
    // A shield in slot 1; a two-handed sword into slot 0 sends the shield to the pack.
    hero->equipment[1] = MakeItem(60, 0x1204, 1);  // a shield unlike the one in the pack
    hero->equipment[1]->containerKind = 1;
    Pack().insert(Pack().begin(), MakeItem(61, kGreatSwordCode, 1));
    inventory->AttachUnit(hero);
    ASSERT_NE(CarryFromPack(0), nullptr);
    info->OnLButtonUp(0, AreaX(60), AreaY(100));
    ASSERT_NE(hero->equipment[0], nullptr);
    EXPECT_EQ(hero->equipment[0]->id, 61);
    EXPECT_EQ(hero->equipment[1], nullptr);
    EXPECT_EQ(Pack()[0]->id, 60);
    EXPECT_EQ(Calls("SendItemMove"), (std::vector<SeamCall>{{"SendItemMove", {2, 0, 1, 1, 1}}}));
    // Anything into slot 1 now sends the two-handed sword back.
    g_seamCalls.clear();
    ASSERT_NE(CarryFromPack(0), nullptr);  // the shield, class 2: slot 1
    info->OnLButtonUp(0, AreaX(60), AreaY(100));
    EXPECT_EQ(hero->equipment[1]->id, 60);
    EXPECT_EQ(hero->equipment[0], nullptr);
    EXPECT_EQ(Pack()[0]->id, 61);
    EXPECT_EQ(hero->pictureFlags & kPicPortraitStale, kPicPortraitStale);
}

TEST_F(InfoWindowTest, APotionStackOnTheFigureUsesOne) {
    Pack()[1]->flags = 1 | 2;
    ASSERT_NE(CarryFromPack(1), nullptr);
    EXPECT_EQ(Counts(), (std::vector<int>{1, 1, 1, 2500}));
    info->OnLButtonUp(0, AreaX(60), AreaY(100));
    EXPECT_EQ(Counts(), (std::vector<int>{1, 2, 1, 1, 2500}));
    EXPECT_EQ(window.GetCarriedItem().item, nullptr);
    // One used (slot 13 = class 14 - 1, plus one), the two back at their old place.
    const auto moves = Calls("SendItemMove");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], (SeamCall{"SendItemMove", {2, 1, 1, 14, 1}}));
    EXPECT_EQ(moves[1], (SeamCall{"SendItemMove", {2, 1, 2, 1, 2}}));
}

TEST_F(InfoWindowTest, WearingRefusalsGoBackIntoThePack) {
    struct Case {
        const char* name;
        int index;
        std::function<void(CClientItem&)> prepare;
        bool busy = false;  // the unit shoots when the item comes
    };
    const Case cases[] = {
        // Class 14 that is not consumed has no slot of the twelve.
        {"no equipment slot", 1, [](CClientItem& i) { i.flags = 2; }},
        {"the unit cannot use it", 0, [](CClientItem& i) { i.flags = 4; }},
        // A book teaching bit 40: no unit has such a bit.
        {"ability bit out of range", 3,
         [&](CClientItem& i) {
             i.flags = 4;
             i.params = {CClientItem::kParamTeachSpell, 40};
             i.paramBytes = 2;
             hero->pictureFlags |= kPicCaster;
         }},
        {"weapon while shooting", 0, [](CClientItem& i) { i.flags = 2; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseScreen(640, 480);
        c.prepare(*Pack()[size_t(c.index)]);
        const std::vector<uint16_t> before = Ids();
        CClientItem* item = CarryFromPack(c.index);
        ASSERT_NE(item, nullptr);
        if (c.busy) {
            hero->command = kCmdShoot;
            hero->segmentsLeft = 4;  // the shot still running
        }
        EXPECT_EQ(info->WearCarriedItem(item->GetClass() - 1), nullptr);
        EXPECT_EQ(window.GetCarriedItem().item, nullptr);
        EXPECT_EQ(Ids(), before);
        for (CClientItem* e : hero->equipment) EXPECT_EQ(e, nullptr);
    }
}

TEST_F(InfoWindowTest, APortraitIsComposedOnceThenReadFromTheCache) {
    hero->pictureFlags = kPicHero | kPicPortraitStale;
    info->Draw();
    EXPECT_EQ(hero->composed, 1);
    EXPECT_EQ(info->PortraitName(), "kestra-2-7.$$$");
    const std::string dir = PortraitCacheDirectory();
    ASSERT_FALSE(dir.empty());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(::stat((dir + "kestra-2-7.$$$").c_str(), &st), 0);
    // Another object shown, then the hero again: read back, not composed.
    view->hoveredId = 99;
    auto* orc = new CUnit();
    orc->id = 99;
    orc->view = view;
    orc->owner = other;
    view->objects[99] = orc;
    info->Draw();
    EXPECT_NE(info->PortraitName(), "kestra-2-7.$$$");  // a placeholder portrait, logged
    view->hoveredId = 0;
    info->Draw();
    EXPECT_EQ(hero->composed, 1);
    EXPECT_EQ(info->SlotAt(AreaX(10), AreaY(12)), 1);  // the slot map came back with it
    // Changing equipment makes it out of date again.
    hero->pictureFlags |= kPicPortraitStale;
    info->Draw();
    EXPECT_EQ(hero->composed, 2);
}

// Each hover entry is what the hovered object is to a quest: the lines over
// a building name the place sought and the inn to go into, over a unit the
// one the quest is about (by id, or by tag for a group).
TEST_F(InfoWindowTest, QuestLinesFollowWhatTheHoveredObjectIsToTheQuest) {
    auto* house = new CStructure();
    house->id = 98;
    house->owner = own;
    view->objects[98] = house;
    auto* orc = new CUnit();
    orc->id = 99;
    orc->view = view;
    orc->owner = other;
    view->objects[99] = orc;
    const CRect R = info->ScreenRect();
    // The pixels of the first and second pair of lines.
    auto bands = [&](uint16_t shown, std::array<int32_t, 4> quests) {
        view->hoveredId = shown;
        view->hoveredQuests = quests;
        info->Draw();
        std::array<std::vector<uint16_t>, 2> out;
        for (int b = 0; b < 2; ++b)
            for (int y = R.top + 54 + 32 * b; y < R.top + 78 + 32 * b; ++y)
                for (int x = R.left; x < R.right; ++x) out[size_t(b)].push_back(Back(x, y));
        return out;
    };
    struct Case {
        uint16_t shown;
        std::array<int32_t, 4> quests;
        bool first, second;
    };
    const Case cases[] = {
        {98, {0, 5, 0, 0}, true, false},  {98, {0, 0, 5, 0}, true, false}, {98, {0, 5, 6, 0}, true, true},
        {98, {5, 0, 0, 0}, false, false}, {98, {0, 0, 0, 5}, false, false}, {99, {5, 0, 0, 0}, true, false},
        {99, {0, 0, 0, 5}, true, false},  {99, {0, 5, 0, 0}, false, false}, {99, {0, 0, 5, 0}, false, false},
    };
    for (const Case& c : cases) {
        const auto plain = bands(c.shown, {});
        const auto with = bands(c.shown, c.quests);
        SCOPED_TRACE(testing::Message() << "object " << c.shown << " quests " << c.quests[0] << c.quests[1]
                                        << c.quests[2] << c.quests[3]);
        EXPECT_EQ(with[0] != plain[0], c.first);
        EXPECT_EQ(with[1] != plain[1], c.second);
    }
    // Alone, the inn's lines take the first place, and they are not the destination's.
    EXPECT_NE(bands(98, {0, 0, 5, 0})[0], bands(98, {0, 5, 0, 0})[0]);
}

TEST_F(InfoWindowTest, TakingOffIntoTheBackpack) {
    hero->equipment[0] = MakeItem(70, 0x1103, 1);  // an axe: nothing in the pack to merge with
    hero->equipment[0]->containerKind = 1;
    hero->pictureFlags = kPicHero | kPicPortraitStale;
    info->Draw();  // the slot map: slot 0 under the left half
    // The text view hides the doll: a double click there takes nothing off.
    info->OnMessage(platform::UM_TOGGLE_INFO_MODE, 0, 0);
    info->Draw();
    info->OnLButtonDblClk(1, AreaX(10), AreaY(50));
    EXPECT_NE(hero->equipment[0], nullptr);
    EXPECT_TRUE(Calls("SendItemMove").empty());
    info->OnMessage(platform::UM_TOGGLE_INFO_MODE, 0, 0);
    info->Draw();
    info->OnLButtonDblClk(1, AreaX(10), AreaY(50));
    EXPECT_EQ(hero->equipment[0], nullptr);
    EXPECT_EQ(Pack()[0]->id, 70);
    EXPECT_EQ(Calls("SendItemMove"), (std::vector<SeamCall>{{"SendItemMove", {1, 0, 2, 0, 1}}}));
    // Not while the unit casts.
    g_seamCalls.clear();
    hero->equipment[0] = Pack()[0];
    Pack().erase(Pack().begin());
    hero->command = kCmdCast;
    hero->segmentsLeft = 4;
    EXPECT_EQ(info->TakeWornItem(0), nullptr);
}

}  // namespace
