/*
 * Shows the ranked names and scores from the player's records over a background picture, with an
 * OK area that closes the screen. Show loads the art and the sound and works out one row of
 * rectangles per entry; Draw pairs those rows with the entries by index. Mouse events only choose
 * which OK picture m_pOk points at, and the next UM_FRAME calls Update. Close undoes what Show set
 * up, so the two have to come in pairs.
 */
#include "shell/screens/hall_of_fame.h"

#include <cstdio>

#include "media/cursors.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/cstring.h"
#include "resources/text_table.h"
#include "shell/main_window.h"
#include "ui/panels/panel_util.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"

namespace {

constexpr int32_t kDefaultButtonId = 4;
constexpr int32_t kFirstRowY = 145, kPlaceX = 145, kNameX = 175, kScoreX = 385;
constexpr int32_t kPlaceWidth = 25, kNameWidth = 200, kScoreWidth = 100;

// A missing palette gives a null row instead of a dereference of the empty pointer.
const uint16_t* AlphaRow(const std::unique_ptr<CGamePalette>& palette) {
    return palette ? palette->GetRow(0) : nullptr;
}

}  // namespace

CHallOfFameScreen::CHallOfFameScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {
    CHallOfFameScreen::OnCreate();
}

CHallOfFameScreen::~CHallOfFameScreen() {
    FreeArt();
    // The destructor frees the sound at once, while Close lets it play to its end.
    UiSoundFree(&m_pOkSound);
}

void CHallOfFameScreen::OnCreate() {
    FreeArt();
    m_painted = 0;
    DeleteChildById(kDefaultButtonId);
    AddChild(new CPushButton(kDefaultButtonId, CRect{}, "", g_font1, 0, platform::UM_OK, 0, nullptr));
}

void CHallOfFameScreen::FreeArt() {
    // m_pOk borrows one of the two OK pictures, so it is cleared before they are released.
    m_pOk = nullptr;
    m_pBackground.reset();
    m_pOkHovered.reset();
    m_pOkPressed.reset();
}

void CHallOfFameScreen::Show() {
    g_mousePointer.DisableHints();
    auto* window = dynamic_cast<shell::CMainWindow*>(&UiMainWindow());
    // With no records the row list stays empty and only the background and the OK picture are
    // drawn.
    m_pRecords = window ? &window->records : nullptr;
    m_pBackground = std::make_unique<CBmp64k>("main\\graphics\\famehall\\hall.bmp");
    m_pOkHovered = std::make_unique<CBmp64k>("graphics\\interface\\Docs\\OK\\Ok_l_off.bmp");
    m_pOkPressed = std::make_unique<CBmp64k>("graphics\\interface\\Docs\\OK\\Ok_l_on.bmp");
    // Null stands for the idle state: nothing is drawn over the background at the OK area.
    m_pOk = nullptr;
    UiSoundLoad(&m_pOkSound, "SFX\\ChrGen\\Ok.wav");
    m_rows.clear();
    const int32_t h = g_font4 ? g_font4->GetLineHeight() : 0;
    const size_t n = m_pRecords ? m_pRecords->FameEntries().size() : 0;
    for (size_t i = 0; i < n; ++i) {
        // Rows are one and a half line heights apart. Multiplying before truncating keeps rounding
        // from adding up: with a height of 15 the rows start at 145, 167 and 190, not 145, 167 and
        // 189.
        const int32_t y = kFirstRowY + static_cast<int32_t>(h * static_cast<double>(i) * 1.5);
        m_rows.push_back({{kPlaceX, y, kPlaceX + kPlaceWidth, y + h},
                          {kNameX, y, kNameX + kNameWidth, y + h},
                          {kScoreX, y, kScoreX + kScoreWidth, y + h}});
    }
    // Set only after the art and rows are ready, since Draw relies on this flag.
    m_painted = 1;
    CDialogScreen::Show();
    SelectCursor(g_cursorSelect);
    g_mousePointer.EnableHints();
}

void CHallOfFameScreen::Close(int32_t result) {
    // Cleared first, so that Draw does nothing once the art below is gone.
    m_painted = 0;
    FreeArt();
    // The OK button's release closes the hall while its sound still plays.
    UiSoundFreeWhenDone(&m_pOkSound);
    m_pRecords = nullptr;
    m_rows.clear();
    CDialogScreen::Close(result);
}

void CHallOfFameScreen::Draw() {
    if (!m_painted || !m_pBackground) return;
    const CRect r = ScreenRect();
    LockBackBuffer();
    m_pBackground->Draw(r.left, r.top, 0, 0, false);
    if (m_pOk) const_cast<CBmp64k*>(m_pOk)->Draw(r.left + kOkRect.left, r.top + kOkRect.top, 0, 0, false);
    if (m_pRecords && g_font4) {
        const auto& entries = m_pRecords->FameEntries();
        // Rows are fixed when the screen is shown, so both sizes are checked in case the list has
        // changed length since.
        for (size_t i = 0; i < m_rows.size() && i < entries.size(); ++i) {
            const Row& row = m_rows[i];
            char place[16];
            // Places count from 1, while the entries are indexed from 0.
            std::snprintf(place, sizeof place, "%d.", static_cast<int>(i + 1));
            g_font4->DrawShadowed(r.left + row.place.left, r.top + row.place.top, place, 0,
                                  AlphaRow(g_BrownAlphaPalette), 1);
            g_font4->DrawShadowed(r.left + row.name.left, r.top + row.name.top, entries[i].name.c_str(), 0,
                                  AlphaRow(g_BrownAlphaPalette), 1);
            CString score;
            score.Format("%d", entries[i].score);
            FormatThousands(score);
            // Scores are aligned on the right edge of their column, 385 + 100 = 485, so that their
            // last digits line up; the place and the name start from the left edge.
            g_font4->DrawShadowed(r.left + row.score.right, r.top + row.score.top, score, kAlignRight,
                                  AlphaRow(g_PurpleAlphaPalette), 1);
        }
    }
    UnlockBackBuffer();
    CDialogScreen::Draw();
}

// Takes the same coordinates as the mouse handlers and makes them relative to the screen's corner,
// as kOkRect is.
bool CHallOfFameScreen::InsideOk(int32_t x, int32_t y) const {
    const CRect r = ScreenRect();
    return kOkRect.Contains(x - r.left, y - r.top);
}

int CHallOfFameScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_FRAME) Update();
    return CDialogScreen::OnMessage(msg, wParam, lParam);
}

int CHallOfFameScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    // The cursor is selected again only if something else has replaced it, not on every move.
    if (!IsCurrentCursor(g_cursorSelect)) SelectCursor(g_cursorSelect);
    if (InsideOk(x, y))
        m_pOk = (keys & platform::MK_LBUTTON) ? m_pOkPressed.get() : m_pOkHovered.get();
    else
        m_pOk = nullptr;
    return 0;
}

int CHallOfFameScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    if (InsideOk(x, y)) {
        // Played on the press, so it may still be sounding when the release closes the screen.
        UiSoundPlay(&m_pOkSound);
        m_pOk = m_pOkPressed.get();
    } else {
        m_pOk = nullptr;
    }
    return CDialogScreen::OnLButtonDown(keys, x, y);
}

int CHallOfFameScreen::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    // Goes through this class's own OnMessage, with the same UM_OK that the child button is
    // created with.
    if (InsideOk(x, y)) OnMessage(platform::UM_OK, 0, 0);
    return CDialogScreen::OnLButtonUp(keys, x, y);
}
