// `kdata ui OUTDIR panels`: the mission-screen panel set on a small client
// state (a hero with a backpack ending in money, a 64x64 map half explored).
// Registered with the viewer's screen table when that table is built in.
#if __has_include("tools/kdata/ui_screens.h")
#include "client/objects/client_item.h"
#include "client/objects/level_map.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "platform/messages.h"
#include "tools/kdata/ui_screens.h"
#include "ui/panels/command_panel.h"
#include "ui/panels/info_window.h"
#include "ui/panels/inventory_bar.h"
#include "ui/panels/minimap_panel.h"
#include "ui/panels/spell_bar.h"
#include "ui/toolkit/ui_host.h"
#include "worldmap/cplayer.h"

namespace {

// Makes a backpack item with plain new; the hero's item list holds the pointer from then on.
CClientItem* Item(uint16_t id, uint16_t code, int count, uint8_t flags) {
    auto* item = new CClientItem(id);
    item->code = code;
    item->count = count;
    item->flags = flags;
    item->containerKind = kContainerBackpack;
    return item;
}

// Fills the client state first, then builds the panels, joins them into one tree, and only then
// sends the messages that make them show that state.
void BuildPanels(kdata::UiScreenContext& c, const kdata::Args&) {
    const int W = c.width, H = c.height;
    // The panels draw on the mission screen only.
    auto* window = dynamic_cast<CRootWindow*>(&UiMainWindow());
    // The cast gives null when the main window is not a CRootWindow. The panels are then still
    // built and shown, but the window is not told about them.
    if (window) window->SetScreenFlags(1);
    // The view leaves a column of 160 pixels at the right for the side bar.
    auto* view = new CGameView(0, 0, W - 160, H);
    auto* own = new CPlayer(CPlayer::CPlayerIdName(1, 3));
    own->money = 2500;
    view->players.push_back(own);
    view->players.push_back(new CPlayer(CPlayer::CPlayerIdName(2, 5)));
    view->ownPlayer = own;
    auto* hero = new CUnit();
    hero->id = 7;
    hero->owner = own;
    hero->view = view;
    hero->pictureFlags = kPicHero;
    // Demo items: a sword, healing potions, a shield, a helm, then the money.
    hero->items = {Item(1, 0x1101, 1, 2), Item(2, 0x0E01, 3, 3), Item(3, 0x1201, 1, 2), Item(4, 0x1601, 1, 0x22),
                   Item(5, CClientItem::kMoneyCode, 2500, 0)};
    // The key must equal the hero's id, 7. The three selection fields below describe the same
    // single selected unit and have to agree.
    view->objects[7] = hero;
    hero->selected = 1;
    view->firstSelected = hero;
    view->selectedCount = 1;
    view->commandFlags = 0x9;
    view->knownEntries = 0x00F00F;
    auto* map = new CLevelMap();
    map->width = map->height = 64;
    map->tiles.assign(64 * 64, 0);
    map->altitudes.assign(64 * 64, 0);
    map->light.assign(64 * 64, 24);
    // Bits 4 and 5 make diagonal bands six tiles wide; the top two bits depend on the column
    // alone. At x = 41, y = 3 the band is 44 / 6 % 3 = 1, so the tile is 0xC010.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            map->tiles[size_t(y) * 64 + size_t(x)] =
                uint16_t(((x + y) / 6 % 3) << 4 | (x >= 40 ? 0xC000 : x >= 24 ? 0x8000 : 0));
    view->SetLevelMap(map);
    view->mapWidth = view->mapHeight = 64;

    // The inventory takes the bottom 90 rows and the spell bar the 90 above it, both as wide as
    // the view.
    const CRect bar{0, H - 90, W - 160, H};
    auto* inventory = new CInventoryBar(2, bar);
    auto* spells = new CSpellBar(3, CRect{0, H - 180, W - 160, H - 90});
    auto* side = new CSideBarPanel(4, CRect{W - 160, 0, W, H});
    // Children of the side bar are placed from its own corner, so x runs from 0 to 160. They stack
    // without gaps at 0, 158, 238 and 480, and the last one takes what height remains.
    auto* minimap = new CMiniMapPanel(5, CRect{0, 0, 160, 158});
    auto* command = new CCommandPanel(6, CRect{0, 158, 160, 238});
    auto* info = new CInfoWindowPanel(7, CRect{0, 238, 160, 480});
    auto* extra = new CExtraInfoPanel(8, CRect{0, 480, 160, H});
    side->AddChild(minimap);
    side->AddChild(command);
    side->AddChild(info);
    side->AddChild(extra);
    view->AddChild(spells);
    view->AddChild(inventory);
    c.root->AddChild(view);
    c.root->AddChild(side);
    if (window) {
        window->SetPanels(MainWindowPanels{view, inventory, spells, info, extra, command, minimap});
        window->SetCarriedItemPlaces(&PutCarriedItemBack, &PutCarriedItemInBar);
    }
    // Sent last, when the view already has its map, players and selection. The side bar is given
    // the view before the minimap is asked to build.
    side->OnMessage(platform::UM_SET_GAME_VIEW, reinterpret_cast<uintptr_t>(view), 0);
    minimap->OnMessage(platform::UM_BUILD_MINIMAP, 0, 0);
    command->OnMessage(platform::UM_SHOW_COMMANDS, 0xEF, 0);
    inventory->AttachUnit(hero);
}

const kdata::UiScreenRegistrar kPanels{kdata::UiScreen{"panels", "", 0, &BuildPanels}};

}  // namespace
#endif
