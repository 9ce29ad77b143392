#pragma once
// The game's own mouse pointer: an animated cursor set drawn straight onto
// the display with save-under, so moving it never recomposes the screen.
// It also draws the hover hint and the selection frame, posts the pointer's
// position while the left button is held still, and rides every present
// through the back buffer so that it never flickers.
#include <cstdint>
#include <memory>
#include <string>

#include "media/picture.h"
#include "media/surface_view.h"

class CMousePointer : public CObject {
public:
    static constexpr int kHintSaveWidth = 640;
    static constexpr int kHintSaveHeight = 117;
    static constexpr int kHintMaxLines = 8;
    static constexpr int kHintMaxTextWidth = 629;
    static constexpr int kEdgeSaveLength = 1600;
    static constexpr uint32_t kHintShowMs = 500;
    static constexpr uint32_t kHintHideMs = 25500;
    static constexpr uint32_t kPostDelayAfterMessage = 150;
    static constexpr uint32_t kPostDelayAfterPost = 66;

    CMousePointer();
    ~CMousePointer() override;

    // The sprite is not owned; null takes the pointer away.
    void SetSprite(CGameBitmap* sprite, int hotX, int hotY, int frameCount, unsigned periodMs);
    int Draw();
    void Erase();
    void MoveTo(int x, int y);
    void Update();
    void ResetMoveTimer();
    void ShowHint();
    // What a rest over a widget does: hint shown, the text measured, ShowHint.
    void ShowHintText(const std::string& text);
    void HideHint();
    void ClearHint();
    void BeginRubberBand(int x, int y);
    void EndRubberBand();
    bool IsRubberBandActive() const { return m_selectionActive; }
    ClipRect GetRubberBandRect() const { return m_selection; }
    void DrawIntoBackBuffer(const ClipRect& rect);
    void RestoreBackBuffer(const ClipRect& rect);
    void EnableHints() { m_hintsEnabled = true; }
    void DisableHints() { m_hintsEnabled = false; }

    CGameBitmap* GetSprite() const { return m_sprite; }
    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    int GetShowLevel() const { return m_showLevel; }
    int GetFrame() const { return m_frame; }
    bool IsHintShown() const { return m_hintShown; }
    ClipRect GetHintRect() const { return m_hintRect; }
    const std::string& GetHintText() const { return m_hintText; }
    int GetHintLineCount() const { return m_hintLines; }
    int GetHintWidth() const { return m_hintWidth; }

    // Sets the hint text and measures it: lines split at '#', the widest in
    // font 2. Kept to what the 640 x 117 saves hold (8 lines, 629 pixels).
    void MeasureHint(const std::string& text);

private:
    void SaveUnderAndDraw();
    void RestoreUnder();
    void AdvanceFrame(uint32_t now);
    ClipRect PointerRect() const;
    ClipRect NormalisedSelection() const;
    void DrawHintBox() const;
    // Top, bottom, left and right edge of the selection frame.
    using EdgeSaves = std::unique_ptr<CBmp64k>[4];
    void SaveEdges(const EdgeSaves& saves) const;
    void RestoreEdges(const EdgeSaves& saves) const;
    void DrawSelectionFrame();
    void EraseSelectionFrame();

    CGameBitmap* m_sprite = nullptr;
    std::unique_ptr<CBmp64k> m_displaySave;
    std::unique_ptr<CBmp64k> m_backSave;
    int m_x = 0, m_y = 0;
    int m_hotX = 0, m_hotY = 0;
    int m_showLevel = 0;
    int m_frame = 0;
    int m_frameCount = 0;
    unsigned m_period = 0;
    uint32_t m_lastFrameTick = 0;
    uint32_t m_lastPostTick = 0;
    uint32_t m_postDelay = 0;
    std::string m_hintText;
    int m_hintLines = 0;
    int m_hintWidth = 0;
    ClipRect m_hintRect{0, 0, 0, 0};
    int m_restTime = 0;
    uint32_t m_lastUpdateTick = 0;
    bool m_hintShown = false;
    std::unique_ptr<CBmp64k> m_hintDisplaySave;
    std::unique_ptr<CBmp64k> m_hintBackSave;
    ClipRect m_selection{0, 0, 0, 0};
    std::unique_ptr<CBmp64k> m_edgeDisplaySaves[4];
    std::unique_ptr<CBmp64k> m_edgeBackSaves[4];
    bool m_selectionActive = false;
    bool m_hintsEnabled = false;
};

extern CMousePointer g_mousePointer;

// Fills g_presentPointerHooks and the loaders' progress hooks so every
// present and long load carries the pointer.
void InstallMousePointerHooks();
