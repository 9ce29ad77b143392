#pragma once
// The side bar's portrait or text view of the shown object, with the icons
// for the backpack, the spell book, the view mode and the game menu; the
// drop target for putting items on and the source for taking them off.
// Below it the extra panel: the text view at 1024 x 768, else decoration.
#include <memory>
#include <string>

#include "platform/messages.h"
#include "ui/toolkit/visual_object.h"

class CBmp256;
class CBmp64k;
class CClientItem;
class CGameObject;
class CGameView;
class CUnit;

class CInfoWindowPanel : public CVisualObject {
public:
    CInfoWindowPanel(int32_t id, const CRect& rect);
    ~CInfoWindowPanel() override;

    virtual CClientItem* TakeWornItem(int slot);
    virtual CClientItem* WearCarriedItem(int slot);
    virtual int GetKind() const { return 1; }

    int IsOpen() const { return m_open; }
    // The hero screens show the portrait, whatever the player left open.
    void ShowPortrait() {
        m_open = 1;
        m_dirty = 1;
    }
    // Open at 1024 x 768 on the plain mission screen, and not closable.
    bool IsLarge() const;
    int IsDirty() const { return m_dirty; }
    const std::string& PortraitName() const { return m_portraitName; }
    CBmp64k* Portrait() const { return m_portrait.get(); }
    CBmp256* SlotMap() const { return m_slotMap.get(); }
    // The slot map under a screen point: 0, or 1 + the slot drawn there.
    int SlotAt(int32_t x, int32_t y) const;
    // The object under the pointer or the one selected, null none.
    static CGameObject* ShownObject(CGameView* view);

    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    const char* GetText() override;
    void Draw() override;
    int OnKeyDown(uint32_t key) override;
    // Notes the slot pressed for a drag that follows.
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    int OnRButtonDown(uint32_t, int32_t, int32_t) override { return 1; }
    int OnRButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnRButtonDblClk(uint32_t, int32_t, int32_t) override { return 1; }
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    void UpdateCursor();

private:
    void DrawStructure(CGameObject& object, const CRect& R);
    void DrawUnitPortrait(CUnit& unit, const CRect& R);
    // Loads "graphics\infowindow\<name>.bmp" into the portrait, a placeholder when missing.
    void LoadPortrait(const std::string& name);
    void ComposeHeroPortrait(CUnit& unit, const std::string& path);
    CUnit* SelectedHero() const;
    bool InArea(int32_t x, int32_t y, const CRect& area) const;

    CGameView* m_view = nullptr;
    int m_dirty = 1;
    int m_open = 1;
    std::unique_ptr<CBmp64k> m_portrait;
    std::unique_ptr<CBmp256> m_slotMap;
    std::string m_portraitName;
};

class CExtraInfoPanel : public CVisualObject {
public:
    CExtraInfoPanel(int32_t id, const CRect& rect) : CVisualObject(id, rect, nullptr) {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    const char* GetText() override;
    void Draw() override;
    void UpdateCursor();
    int IsDirty() const { return m_dirty; }
    // Tall enough for the text view (1024 x 768).
    bool ShowsText() const;

private:
    CGameView* m_view = nullptr;
    int m_dirty = 1;
};

// The private folder of the hero portrait cache in the temporary directory
// (mode 0700, ours); empty when it cannot be made safe.
std::string PortraitCacheDirectory();
