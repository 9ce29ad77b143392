#pragma once
// The shop screens of the three town styles. The human shop trades between
// its four shelves and the bag of one hero of the party across a counter;
// the screen keeps only a display copy: every move and trade goes to the
// server, whose item lists and money replace what is shown.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "campaign/shop_keeper.h"
#include "ui/panels/client_seams.h"
#include "ui/panels/item_grid_panel.h"
#include "ui/toolkit/dialog_screen.h"

class CBmp64k;
class CClientItem;
class CGameView;
class CInfoWindowPanel;
class CShopBagPanel;
class CShopCounterPanel;
class CShopScreen;
class CShopShelfPanel;
class CSoundEffect;
class CSpellBar;
class CTextDialog;
class CUnit;
namespace shell {
struct ScenarioFunctions;
}

class CShopScreen : public CDialogScreen, public IShopDropTarget {
public:
    static constexpr int32_t kScreenId = 1000, kTipsId = 1011;
    static constexpr uint32_t kScreenFlag = 2;
    static constexpr uint16_t kNoShelf = 100;
    static constexpr int kTags = 7;
    enum Sound : int {
        kNoFit, kStep1, kStep2, kBreath, kDepart, kBuy, kSell, kEnter, kStart, kTurn1, kTurn2, kInShop, kOut, kUndo, kSounds
    };

    CShopScreen();
    explicit CShopScreen(const CRect& rect);
    CShopScreen(int32_t id, const CRect& rect);
    CShopScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom);
    ~CShopScreen() override;

    void DrawBackground(const CRect& area) override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    void OnCreate() override;
    void Show() override { Open(); }
    void Close(int32_t result) override;

    virtual void AmbientTick();
    virtual void LoadSounds();
    virtual void FreeSounds();
    virtual std::string GetStyleFolder() const { return {}; }

    virtual void Open();
    // The campaign library (single player); null outside a campaign.
    void SetScenario(const shell::ScenarioFunctions* scenario) { m_scenario = scenario; }
    const shell::ScenarioFunctions* Scenario() const { return m_scenario; }
    void ReturnCarriedItem();
    // The info window and the spell bar give back what is released over them.
    void UpdateDragSource() override { ReturnCarriedItem(); }
    bool AllowsDrop() const override { return DragAccepted(); }
    void RecalcTotals();
    int Buy();
    int Sell();
    void Undo();
    void Leave();
    void NextUnit();
    void PreviousUnit();
    // Takes the list's items (the list is left empty).
    void SetShelfContents(int shelf, ItemList& list);
    void ShowSpellBar();
    void HideSpellBar();
    void ShowCounterTip();
    void DrawInfoEdge();
    void HoverInfoPanel();
    void LoadArt();
    void FreeArt();
    static void SortGoods(ItemList& list);
    // Negative: a before b.
    static int CompareGoods(const CClientItem& a, const CClientItem& b);

    CShopShelfPanel* ShelfPanel() const { return m_shelf; }
    CShopBagPanel* BagPanel() const { return m_bag; }
    CShopCounterPanel* CounterPanel() const { return m_counter; }
    CShopKeeperView* KeeperView() const { return m_keeper; }
    CShopMenu* Menu() const { return m_menu; }
    CGameView* View() const { return m_view; }
    CInfoWindowPanel* InfoPanel() const { return m_info; }
    CSpellBar* SpellBarInPlace() const { return m_spellBar; }
    CTextDialog* TipsBox() const { return m_tips; }
    CUnit* CurrentUnit() const;
    uint16_t CurrentUnitIndex() const { return m_currentUnit; }
    const std::vector<CUnit*>& Party() const { return m_party; }
    uint16_t CurrentShelf() const { return m_currentShelf; }
    void SetCurrentShelf(uint16_t shelf) { m_currentShelf = shelf; }
    int HoverPlace() const { return m_hoverPlace; }
    void SetHoverPlace(int place) { m_hoverPlace = place; }
    bool DragAccepted() const { return m_dragAccepted != 0; }
    void SetDragAccepted(bool accepted) { m_dragAccepted = accepted ? 1 : 0; }
    bool IsOpen() const { return m_open != 0; }
    int Money() const { return m_money; }
    int Cost() const { return m_cost; }
    int Proceeds() const { return m_proceeds; }
    int Balance() const { return m_balance; }
    uint32_t TalkCode() const { return m_talkCode; }
    CBmp64k* GreyCell() const { return m_grey; }
    CBmp64k* GreenCell() const { return m_green; }
    CBmp64k* SellTag(int d) const { return m_sellTags[size_t(d)]; }
    CBmp64k* PriceTag(int d) const { return m_priceTags[size_t(d)]; }
    CSoundEffect** SoundSlot(int s) { return &m_sounds[size_t(s)]; }
    void PlaySound(int s);
    // Can the current unit use the item (shop goods also: can it pay)?
    bool CurrentUnitCanUse(const CClientItem& item) const;

protected:
    // The children, the style's shelf panel and keeper view among them.
    void CreateChildren(CShopShelfPanel* shelf, CShopKeeperView* keeper);
    // Frees, then loads the slots named (null: left empty).
    void LoadSoundSlots(const std::array<const char*, kSounds>& names);
    // The style's own ambience, started with the shop's sounds.
    virtual void StartStyleSounds() {}
    bool SinglePlayer() const;

private:
    void ResetState();
    void RemoveTips();
    void SelectCurrentUnit();
    void PointBagAtCurrentUnit();

    CShopShelfPanel* m_shelf = nullptr;
    CShopBagPanel* m_bag = nullptr;
    CShopCounterPanel* m_counter = nullptr;
    CShopKeeperView* m_keeper = nullptr;
    CShopMenu* m_menu = nullptr;
    CInfoWindowPanel* m_info = nullptr;
    CVisualObject* m_infoHome = nullptr;  // where the info panel goes back to
    CGameView* m_view = nullptr;
    CSpellBar* m_spellBar = nullptr;
    CTextDialog* m_tips = nullptr;
    int32_t m_counterTipShown = 0;
    std::array<CSoundEffect*, kSounds> m_sounds{};
    CBmp64k* m_grey = nullptr;
    CBmp64k* m_green = nullptr;
    std::array<CBmp64k*, kTags> m_sellTags{};
    std::array<CBmp64k*, kTags> m_priceTags{};
    int m_hoverPlace = -1;
    std::vector<CUnit*> m_party;
    uint16_t m_currentUnit = 0;
    uint16_t m_currentShelf = kNoShelf;
    int32_t m_dragAccepted = 1;
    int32_t m_open = 0;
    int m_money = 0, m_cost = 0, m_proceeds = 0, m_balance = 0;
    uint32_t m_talkCode = 0;
    const shell::ScenarioFunctions* m_scenario = nullptr;
};

// The ambient and tool sounds of the druid and vorun shops, each played
// at random every 2 to 4 seconds.
struct ShopAmbience {
    static constexpr int kAmbient = 3, kTools = 4;
    std::array<CSoundEffect*, kAmbient> ambient{};
    std::array<CSoundEffect*, kTools> tools{};
    uint32_t ambientClock = 0, toolClock = 0, ambientPause = 0, toolPause = 0;

    void Load(const std::array<const char*, kAmbient>& ambientNames, const std::array<const char*, kTools>& toolNames);
    void Free();
    void Start(uint32_t now);
    void Tick(uint32_t now);
};

// The sound files of a druid or vorun shop.
struct ShopStyleSounds {
    std::array<const char*, CShopScreen::kSounds> slots;
    std::array<const char*, ShopAmbience::kAmbient> ambient;
    std::array<const char*, ShopAmbience::kTools> tools;
};

// What the druid and vorun shops share: their sounds, and the ambience
// and tools in place of the human keeper's remarks and steps.
class CStyledShopScreen : public CShopScreen {
public:
    using CShopScreen::CShopScreen;
    ~CStyledShopScreen() override;

    void AmbientTick() override;
    void LoadSounds() override;
    void FreeSounds() override;
    const ShopAmbience& Ambience() const { return m_ambience; }

protected:
    virtual const ShopStyleSounds& StyleSounds() const = 0;
    void StartStyleSounds() override;

private:
    ShopAmbience m_ambience;
};

class CDruidShopScreen : public CStyledShopScreen {
public:
    static constexpr int kElvenVar = 770;
    using CStyledShopScreen::CStyledShopScreen;

    void OnCreate() override;
    void Open() override;
    std::string GetStyleFolder() const override { return "shop_druid\\"; }

protected:
    const ShopStyleSounds& StyleSounds() const override;
};

class CVorunShopScreen : public CStyledShopScreen {
public:
    using CStyledShopScreen::CStyledShopScreen;

    void OnCreate() override;
    std::string GetStyleFolder() const override { return "shop_vorun\\"; }

protected:
    const ShopStyleSounds& StyleSounds() const override;
};
