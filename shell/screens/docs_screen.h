#pragma once
// The docs reader: a parchment sheet showing one page of the player's docs
// at a time, text pages word-wrapped and scrolled 21 lines a step, or
// picture pages, with a left and a right arrow to leaf and an OK button.
// Enter closes it; Escape and the arrow keys do nothing.
#include <array>
#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "shell/core/fame_file.h"
#include "ui/toolkit/dialog_screen.h"

class CBmp64k;

namespace shell {
class CPlayerRecords;
}

// One page while the reader shows it: loaded from its file, it owns its
// picture, so it moves but is never copied.
class CDocPage {
public:
    static constexpr int32_t kLinesPerSheet = 21;
    static constexpr CRect kPageRect{92, 72, 548, 416};

    CDocPage();
    explicit CDocPage(const shell::CDocPageRef& ref);
    ~CDocPage();
    CDocPage(CDocPage&&) noexcept;
    CDocPage& operator=(CDocPage&&) noexcept;

    void Set(int32_t id, int32_t kind);
    // Reads the page's file; a missing one leaves the page empty (logged).
    void Load();
    void Free();
    int ScrollDown();
    int ScrollUp();
    void Draw(int32_t originX, int32_t originY);

    int32_t Id() const { return m_id; }
    int32_t Kind() const { return m_kind; }
    int32_t FirstLine() const { return m_firstLine; }
    int32_t LineCount() const { return static_cast<int32_t>(m_lines.size()); }
    const std::vector<CString>& Lines() const { return m_lines; }
    const CBmp64k* Picture() const { return m_pPicture.get(); }

private:
    int32_t m_id = -1;
    int32_t m_kind = 1;  // 1 text, 0 picture
    std::unique_ptr<CBmp64k> m_pPicture;
    CString m_text;
    std::vector<CString> m_lines;
    int32_t m_firstLine = 0;
};

class CDocsScreen : public CDialogScreen {
public:
    static constexpr CRect kLeftRect{0, 200, 56, 240}, kRightRect{576, 200, 636, 240}, kOkRect{560, 416, 604, 448};
    enum Art { kPlain = 0, kHovered = 1, kPressed = 2 };

    CDocsScreen(int32_t id, const CRect& rect);
    ~CDocsScreen() override;

    void OnCreate() override;
    void Show() override;
    void Close(int32_t result) override;
    void Draw() override;
    void DrawBackground(const CRect&) override {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;

    // 1 left arrow, 2 right arrow, 3 OK, -1 elsewhere; the pictures follow.
    // The widget tree's hit test, which the pointer's hints use, stays beside it.
    using CDialogScreen::HitTest;
    int HitTest(int32_t x, int32_t y, bool pressed);
    void UpdateArrows();
    void NextPage();
    void PrevPage();

    int32_t CurrentPage() const { return m_current; }
    const std::vector<CDocPage>& Pages() const { return m_pages; }
    // Which picture each control shows (kPlain, kHovered, kPressed).
    Art LeftArt() const { return ArtOf(m_pLeft, m_left); }
    Art RightArt() const { return ArtOf(m_pRight, m_right); }

private:
    void LoadArt();
    void FreeArt();
    void LoadPages();
    static Art ArtOf(const CBmp64k* current, const std::array<std::unique_ptr<CBmp64k>, 3>& set);

    const shell::CPlayerRecords* m_pRecords = nullptr;
    std::unique_ptr<CBmp64k> m_pSheet;
    std::array<std::unique_ptr<CBmp64k>, 3> m_left, m_right;
    std::array<std::unique_ptr<CBmp64k>, 4> m_ok;  // plain, loaded, hovered, pressed
    const CBmp64k *m_pLeft = nullptr, *m_pRight = nullptr, *m_pOk = nullptr;
    std::vector<CDocPage> m_pages;
    int32_t m_current = 0;
    int32_t m_painted = 0;  // from Show to Close
};
