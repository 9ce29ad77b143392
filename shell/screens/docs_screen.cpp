/*
 * Shows the pages listed in the player's records, one sheet at a time, and leafs through them by
 * mouse. Show loads the art and every listed page, and Close releases them. Mouse events go
 * through HitTest, which picks the picture of the control under the pointer, and then
 * UpdateArrows, which takes the highlight off an arrow that leads nowhere. A release acts on the
 * code HitTest returns: NextPage and PrevPage first scroll within the current page and change page
 * only when it has no more lines that way.
 */
#include "shell/screens/docs_screen.h"

#include <algorithm>
#include <cstdio>

#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/exceptions.h"
#include "platform/log.h"
#include "resources/res_file.h"
#include "resources/text_table.h"
#include "shell/main_window.h"
#include "shell/screens/shell_screens.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/ui_host.h"

namespace {

constexpr int32_t kDefaultButtonId = 4;

// The buffer fits the two formats used here: the longer one with an 11-character negative id comes
// to 39 characters.
std::string PageFile(const char* format, int32_t id) {
    char name[64];
    std::snprintf(name, sizeof name, format, static_cast<int>(id));
    return name;
}

// With an offset of 0, 0 this only turns a CRect into the ClipRect the font calls are given.
ClipRect Moved(const CRect& r, int32_t x, int32_t y) { return {r.left + x, r.top + y, r.right + x, r.bottom + y}; }

}  // namespace

// ---- the page ----------------------------------------------------------------

CDocPage::CDocPage() = default;
CDocPage::CDocPage(const shell::CDocPageRef& ref) : m_id(ref.id), m_kind(ref.kind) {}
// The destructor and the moves are defined here, where CBmp64k is a complete type; the header only
// declares it, and deleting the owned picture needs the full class.
CDocPage::~CDocPage() = default;
CDocPage::CDocPage(CDocPage&&) noexcept = default;
CDocPage& CDocPage::operator=(CDocPage&&) noexcept = default;

// Only names the page and drops the old content. Load has to follow to read the file, and it also
// rewinds m_firstLine, which Free leaves alone.
void CDocPage::Set(int32_t id, int32_t kind) {
    Free();
    m_id = id;
    m_kind = kind;
}

void CDocPage::Free() {
    m_pPicture.reset();
    m_text = CString();
    m_lines.clear();
}

void CDocPage::Load() {
    Free();
    m_firstLine = 0;
    // A page a saved game names may not exist in this data: it stays empty
    // rather than ending the program.
    if (m_kind == 1) {
        const std::string file = PageFile("main\\text\\Docs\\%d.txt", m_id);
        try {
            LoadTextFile(file.c_str(), m_text);
        } catch (const CFileException& e) {
            platform::LogWarning("docs: page " + std::to_string(m_id) + ": " + e.what());
            return;
        }
        // Wraps to the page width, 548 - 92 = 456 pixels. Without the font there are no lines, and
        // the page counts as a single empty sheet.
        if (g_font4) m_lines = g_font4->WrapText(Moved(kPageRect, 0, 0), m_text);
    } else {
        const std::string file = PageFile("graphics\\interface\\Docs\\%d.bmp", m_id);
        if (!ResourceExists(file)) {
            platform::LogWarning("docs: page " + std::to_string(m_id) + ": " + file + " not found");
            return;
        }
        m_pPicture = std::make_unique<CBmp64k>(file.c_str());
    }
}

int CDocPage::ScrollDown() {
    // A 50-line page goes from 0 to 21 to 42 and then returns 0, as 42 + 21 passes the end. A
    // picture page has no lines, so it returns 0 at once and the reader moves on to the next page.
    if (m_firstLine + kLinesPerSheet >= LineCount()) return 0;
    m_firstLine += kLinesPerSheet;
    return 1;
}

int CDocPage::ScrollUp() {
    if (m_firstLine == 0) return 0;
    m_firstLine = std::max(0, m_firstLine - kLinesPerSheet);
    return 1;
}

void CDocPage::Draw(int32_t originX, int32_t originY) {
    if (m_kind == 1) {
        if (!g_font4 || m_lines.empty()) return;
        const int32_t last = std::min(m_firstLine + kLinesPerSheet, LineCount());
        g_font4->DrawLinesRange(Moved(kPageRect, originX, originY), m_firstLine, last, m_lines,
                                g_BrownAlphaPalette ? g_BrownAlphaPalette->GetRow(0) : nullptr);
    } else if (m_pPicture) {
        m_pPicture->Draw(originX + kPageRect.left, originY + kPageRect.top, 0, 0, false);
    }
}

// ---- the reader ----------------------------------------------------------------

CDocsScreen::CDocsScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) { CDocsScreen::OnCreate(); }

CDocsScreen::~CDocsScreen() = default;

void CDocsScreen::OnCreate() {
    m_pRecords = nullptr;
    FreeArt();
    DeleteChildById(kDefaultButtonId);
    AddChild(new CPushButton(kDefaultButtonId, CRect{}, "", g_font1, 0, platform::UM_OK, 0, nullptr));
    m_painted = 0;
}

void CDocsScreen::FreeArt() {
    // These three point into the arrays below and own nothing, so they are cleared along with the
    // pictures they refer to.
    m_pLeft = m_pRight = m_pOk = nullptr;
    m_pSheet.reset();
    for (auto& p : m_left) p.reset();
    for (auto& p : m_right) p.reset();
    for (auto& p : m_ok) p.reset();
}

void CDocsScreen::LoadArt() {
    FreeArt();
    const auto load = [](const char* name) { return std::make_unique<CBmp64k>(name); };
    m_pSheet = load("graphics\\interface\\Docs\\sheet.bmp");
    // The order matches the Art values: plain, hovered, pressed. HitTest and ArtOf rely on these
    // indexes.
    const char* const arrows[3] = {"00", "01", "11"};
    for (size_t i = 0; i < 3; ++i) {
        m_left[i] = load(("graphics\\interface\\Docs\\Arrows\\" + std::string(arrows[i]) + "_l.bmp").c_str());
        m_right[i] = load(("graphics\\interface\\Docs\\Arrows\\" + std::string(arrows[i]) + "_r.bmp").c_str());
    }
    // This set has one picture more than the arrows, which puts hovered at index 2 and pressed at
    // 3.
    const char* const ok[4] = {"Ok_off", "Ok_on", "Ok_l_off", "Ok_l_on"};
    for (size_t i = 0; i < 4; ++i)
        m_ok[i] = load(("graphics\\interface\\Docs\\OK\\" + std::string(ok[i]) + ".bmp").c_str());
    m_pLeft = m_left[0].get();
    m_pRight = m_right[0].get();
    m_pOk = m_ok[0].get();
}

void CDocsScreen::LoadPages() {
    m_pages.clear();
    if (!m_pRecords) return;
    for (const shell::CDocPageRef& ref : m_pRecords->DocPages()) {
        m_pages.emplace_back(ref);
        m_pages.back().Load();
    }
}

void CDocsScreen::Show() {
    auto* window = dynamic_cast<shell::CMainWindow*>(&UiMainWindow());
    // If the main window is of another type there are no records, and the reader opens with an
    // empty sheet.
    m_pRecords = window ? &window->records : nullptr;
    g_mousePointer.DisableHints();
    LoadArt();
    LoadPages();
    // Has to be set before UpdateArrows, which uses it as an index into the newly loaded pages.
    m_current = 0;
    // m_painted is still 0, so this reset to the plain pictures asks for no redraw.
    HitTest(0, 0, false);
    UpdateArrows();
    ClearDisplay();
    m_painted = 1;
    CDialogScreen::Show();
    g_mousePointer.EnableHints();
}

void CDocsScreen::Close(int32_t result) {
    Update();
    // Cleared before the art and pages go, so that Draw returns early from here on.
    m_painted = 0;
    FreeArt();
    m_pages.clear();
    m_pRecords = nullptr;
    CDialogScreen::Close(result);
}

// Tells the state by comparing pointers with the set's own pictures; a null or unknown pointer
// counts as plain.
CDocsScreen::Art CDocsScreen::ArtOf(const CBmp64k* current, const std::array<std::unique_ptr<CBmp64k>, 3>& set) {
    if (current && current == set[1].get()) return kHovered;
    if (current && current == set[2].get()) return kPressed;
    return kPlain;
}

int CDocsScreen::HitTest(int32_t x, int32_t y, bool pressed) {
    const CRect r = ScreenRect();
    // The control rectangles are relative to the screen's corner, so the pointer position is made
    // relative too.
    x -= r.left;
    y -= r.top;
    if (kLeftRect.Contains(x, y)) {
        m_pLeft = (pressed ? m_left[2] : m_left[1]).get();
        return 1;
    }
    if (kRightRect.Contains(x, y)) {
        m_pRight = (pressed ? m_right[2] : m_right[1]).get();
        return 2;
    }
    if (kOkRect.Contains(x, y)) {
        m_pOk = (pressed ? m_ok[3] : m_ok[2]).get();
        return 3;
    }
    const bool changed = m_pLeft != m_left[0].get() || m_pRight != m_right[0].get() || m_pOk != m_ok[0].get();
    m_pLeft = m_left[0].get();
    m_pRight = m_right[0].get();
    m_pOk = m_ok[0].get();
    // Off the controls the redraw is requested here, and only when a picture changed; for the
    // codes 1 to 3 it is left to the caller.
    if (changed && m_painted) Update();
    return -1;
}

// Only ever sets an arrow back to plain, so it must run after HitTest, which highlights without
// looking at the page position.
void CDocsScreen::UpdateArrows() {
    // With no pages there is nothing to leaf to either way.
    if (m_pages.empty()) {
        m_pLeft = m_left[0].get();
        m_pRight = m_right[0].get();
        return;
    }
    const CDocPage& page = m_pages[static_cast<size_t>(m_current)];
    if (m_current == 0 && page.FirstLine() == 0) m_pLeft = m_left[0].get();
    if (m_current == static_cast<int32_t>(m_pages.size()) - 1 &&
        page.FirstLine() + CDocPage::kLinesPerSheet >= page.LineCount())
        m_pRight = m_right[0].get();
}

// A page is left forwards only from its last sheet and backwards only from its first, and keeps
// its position meanwhile. Leafing back therefore lands on the last sheet of the page before, as in
// a book.
void CDocsScreen::NextPage() {
    if (!m_pages.empty() && !m_pages[static_cast<size_t>(m_current)].ScrollDown())
        m_current = std::min(m_current + 1, static_cast<int32_t>(m_pages.size()) - 1);
    UpdateArrows();
}

void CDocsScreen::PrevPage() {
    if (!m_pages.empty() && !m_pages[static_cast<size_t>(m_current)].ScrollUp()) m_current = std::max(m_current - 1, 0);
    UpdateArrows();
}

int CDocsScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    const int code = HitTest(x, y, keys & platform::MK_LBUTTON);
    UpdateArrows();
    if (code != -1) Update();
    return 0;
}

// A press only changes the pictures; leafing and closing wait for the release.
int CDocsScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    HitTest(x, y, keys & platform::MK_LBUTTON);
    UpdateArrows();
    return 1;
}

int CDocsScreen::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    switch (HitTest(x, y, keys & platform::MK_LBUTTON)) {
        case 1:
            PrevPage();
            Update();
            break;
        case 2:
            NextPage();
            Update();
            break;
        case 3: OnMessage(platform::UM_OK, 0, 0); break;
        default: break;
    }
    return 1;
}

// The base class is not called, so its own key handling does not run from here.
int CDocsScreen::OnKeyDown(uint32_t) { return 1; }

int CDocsScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_FRAME) Update();
    return CDialogScreen::OnMessage(msg, wParam, lParam);
}

void CDocsScreen::Draw() {
    if (!m_painted) return;
    const CRect r = ScreenRect();
    LockBackBuffer();
    FillRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, 0);
    if (m_pSheet) m_pSheet->Draw(r.left, r.top, 0, 0, false);
    const auto draw = [&](const CBmp64k* p, const CRect& at) {
        if (p) const_cast<CBmp64k*>(p)->Draw(r.left + at.left, r.top + at.top, 0, 0, false);
    };
    draw(m_pLeft, kLeftRect);
    draw(m_pRight, kRightRect);
    draw(m_pOk, kOkRect);
    if (!m_pages.empty()) m_pages[static_cast<size_t>(m_current)].Draw(r.left, r.top);
    UnlockBackBuffer();
    // Child controls are left to the base class, after the back buffer is unlocked.
    CDialogScreen::Draw();
}
