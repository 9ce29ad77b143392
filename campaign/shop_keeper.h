#pragma once
// The two children of the shop screen that hold no items: the keeper's view
// of the shop's interior (a click chooses the shelf the shelf panel shows;
// the keeper idles, nods and shakes his head) and the menu of undo, buy,
// sell and exit with the screen's totals. The druid and vorun views replace
// the animations with their own.
#include <array>
#include <cstdint>
#include <string>

#include "ui/toolkit/visual_object.h"

class CBmp64k;
class CShopScreen;
class CSprite256;

// The animation clocks of a keeper class, kept for the program's run.
struct ShopKeeperClocks {
    bool started = false;
    uint32_t step = 0, calm = 0;
};

class CShopKeeperView : public CVisualObject {
public:
    static constexpr int32_t kId = 1005;
    static constexpr uint32_t kIdle = 0x10, kYes = 0x20, kNo = 0x40;
    static constexpr uint32_t kAnimations = kIdle | kYes | kNo;
    static constexpr int kShelves = 4, kHighlightFrames = 11, kReactionFrames = 12;
    static constexpr int kIdleFrames = 30, kIdleEnd = 28;
    static constexpr uint32_t kStepMs = 100;

    CShopKeeperView();
    CShopKeeperView(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CShopScreen* owner);
    CShopKeeperView(int32_t id, const CRect& rect, CShopScreen* owner);
    ~CShopKeeperView() override;

    const char* GetText() override;
    void Draw() override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;

    virtual void LoadArt();
    virtual void FreeArt();
    virtual void LoadYes();
    virtual void LoadNo();
    virtual void NextIdleFrame();
    virtual void LoadHighlight(int a);
    virtual void FreeHighlight(int a);
    virtual void FreeYes();
    virtual void FreeNo();
    virtual void FreeIdleFrame();
    virtual void FreeAnimations();
    // 1 when the shelf changed; the caller shows it.
    virtual int SelectShelf(int n);
    virtual int GetPlaceKind() const { return 100; }

    void StepHighlight(int a);

    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    int Frame() const { return m_frame; }
    int HighlightIndex(int a) const { return m_highlightIndex[size_t(a)]; }
    const CRect& ShelfArea(int a) const { return m_shelfAreas[size_t(a)]; }
    const CRect& KeeperArea() const { return m_keeperArea; }
    const CRect& HighlightPlace(int a) const { return m_highlightPlaces[size_t(a)]; }
    // Where the keeper stands, relative to the view's corner.
    static constexpr int kKeeperAt[2] = {113, 112};
    // The picture the keeper stands in now (null: none drawn).
    virtual const CBmp64k* KeeperPicture() const;
    // The clocks live for the program's run; a test starts them afresh.
    static void RestartClocks() { s_clocks = {}; }

protected:
    using Clocks = ShopKeeperClocks;
    // Runs the 100 ms animation step when it is due (the clocks start on
    // the first call); true when it ran.
    static bool StepDue(Clocks& clocks, uint32_t now);
    // The point relative to the shop screen's origin.
    void ToScreen(int32_t& x, int32_t& y) const;
    // The shelf (0..3) under the point, or -1; the keeper area gives 4.
    int AreaAt(int32_t x, int32_t y) const;
    // Hint lines of the shelves 0..3; the keeper's is 61 in every style.
    virtual int ShelfHintLine(int a) const { return 62 + a; }
    // The areas, relative to the view's corner.
    void SetAreas(const std::array<CRect, kShelves>& shelves, const CRect& keeper);
    void DrawKeeper(int x, int y) const;
    void PlayDepart();
    // The start of a shelf choice: -1 for the shelf already chosen; else
    // the depart sound and the old shelf's highlight closing (from no
    // shelf every highlight reset), and the old shelf (kNoShelf none).
    int LeaveShelf(int n, bool freeAnimations);
    // The end: the shelf current, the shelf panel at its top.
    void EnterShelf(int n);

    CShopScreen* m_owner = nullptr;
    std::array<CRect, kShelves> m_shelfAreas{};
    std::array<CRect, kShelves> m_highlightPlaces{};
    CRect m_keeperArea;
    CSprite256* m_framePicture = nullptr;
    CBmp64k* m_main = nullptr;
    CBmp64k* m_rest = nullptr;
    CBmp64k* m_idle = nullptr;  // the one streamed animation frame
    std::array<std::array<CBmp64k*, kHighlightFrames>, kShelves> m_highlights{};
    std::array<CBmp64k*, kReactionFrames> m_yes{};
    std::array<CBmp64k*, kReactionFrames> m_no{};
    uint32_t m_flags = 0;
    std::array<int, kShelves> m_highlightIndex{};
    int m_frame = 0;

private:
    static inline Clocks s_clocks;
};

// What the druid and vorun keepers share: one lit picture per shelf, the
// animations streamed from "movies\<folder>\a1%04d.bmp" and "a2%04d.bmp"
// over a cycle of steps, no highlight or reaction frames, no nod to a
// shelf choice.
class CStyledShopKeeperView : public CShopKeeperView {
public:
    CStyledShopKeeperView(int32_t id, const CRect& rect, CShopScreen* owner, const char* folder, int cycle, int restNumber);
    ~CStyledShopKeeperView() override;

    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void FreeArt() override;
    void LoadYes() override { FreeYes(); }
    void LoadNo() override { FreeNo(); }
    void NextIdleFrame() override;
    void LoadHighlight(int a) override { FreeHighlight(a); }
    // Either animation shows the one streamed picture.
    const CBmp64k* KeeperPicture() const override { return m_flags & (kIdle | kYes) ? m_idle : m_rest; }

protected:
    // Whether a click may choose the shelf.
    virtual bool ShelfOffered(int) const { return true; }
    // The 100 ms step: the ambience, either animation after 5 to 9 s of
    // calm, one step of it.
    void Animate(Clocks& clocks, uint32_t now);
    // The first or second animation's picture of a number.
    std::string AnimationFile(int animation, int number) const;
    void LoadStyleArt(const char* const litNames[kShelves]);

    std::string m_folder;
    int m_cycle, m_restNumber;
    std::array<CBmp64k*, kShelves> m_shelfLit{};
};

// The druid keeper: the elven shelf only while the campaign offers it,
// 30-step animations.
class CDruidShopKeeperView : public CStyledShopKeeperView {
public:
    static constexpr int kCycle = 30;
    // Relative to the view's corner: the lit shelves (3 the elven shelf) and the keeper.
    static constexpr int kLitAt[kShelves][2] = {{5, 112}, {5, 52}, {121, 36}, {93, 172}};
    static constexpr int kKeeperAt[2] = {197, 92};
    CDruidShopKeeperView(int32_t id, const CRect& rect, CShopScreen* owner);
    ~CDruidShopKeeperView() override;

    void Draw() override;
    void LoadArt() override;
    void FreeArt() override;
    int SelectShelf(int n) override;
    bool IsElvenShelfOffered() const;
    static void RestartClocks() { s_clocks = {}; }

protected:
    int ShelfHintLine(int a) const override { return 274 + a; }
    bool ShelfOffered(int a) const override { return a != 3 || IsElvenShelfOffered(); }

private:
    CBmp64k* m_elven = nullptr;
    static inline Clocks s_clocks;
};

// The vorun keeper before his forge, whose fire flares while the weapons
// shelf is chosen; 20-step animations.
class CVorunShopKeeperView : public CStyledShopKeeperView {
public:
    static constexpr int kCycle = 20, kFireFrames = 18;
    static constexpr int kLitAt[kShelves][2] = {{5, 8}, {49, 72}, {49, 8}, {153, 8}};
    static constexpr int kKeeperAt[2] = {125, 116}, kFireAt[2] = {193, 204};
    CVorunShopKeeperView(int32_t id, const CRect& rect, CShopScreen* owner);
    ~CVorunShopKeeperView() override;

    void Draw() override;
    void LoadArt() override;
    void FreeArt() override;
    int SelectShelf(int n) override;
    // One step of the fire: its loop, or its way up or down.
    void StepFire();
    int FireIndex() const { return m_fireIndex; }
    int FireDirection() const { return m_fireDirection; }
    static void RestartClocks() { s_clocks = {}; }

protected:
    int ShelfHintLine(int a) const override { return 278 + a; }

private:
    // [0] dark (another shelf chosen), [1] select (the weapons shelf)
    std::array<std::array<CBmp64k*, kFireFrames>, 2> m_fire{};
    int m_fireIndex = 0, m_fireDirection = 0;
    static inline Clocks s_clocks;
};

// The four buttons: undo, buy, sell, exit.
class CShopMenu : public CVisualObject {
public:
    static constexpr int32_t kId = 1006;
    static constexpr int kButtons = 4;
    enum Button : int { kUndo, kBuy, kSell, kExit };

    CShopMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CShopScreen* owner);
    CShopMenu(int32_t id, const CRect& rect, CShopScreen* owner);
    ~CShopMenu() override;

    const char* GetText() override { return nullptr; }
    void Draw() override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    virtual int GetPlaceKind() const { return 101; }

    void LoadArt();
    void FreeArt();
    void ResetButtons() { m_pressed = m_hovered = -1; }
    // The button under the display point, -1 none.
    int ButtonAt(int32_t x, int32_t y) const;
    void UpdateHover(uint32_t keys, int32_t x, int32_t y);
    int Pressed() const { return m_pressed; }
    int Hovered() const { return m_hovered; }
    // Relative to the shop screen.
    static const std::array<CRect, kButtons> kButtonRects;
    // Undo and exit are a tab and a body: a point of their rectangle is
    // theirs only inside one of these two (undo first, exit second).
    static const CRect kShapes[2][2];

private:
    bool ArtLoaded() const;

    CShopScreen* m_owner = nullptr;
    std::array<CBmp64k*, kButtons> m_buttonArt{};
    CBmp64k* m_menuArt = nullptr;
    int m_pressed = -1, m_hovered = -1;
};
