/*
 * Implements static labels and clickable text buttons that draw themselves and report through the
 * main window's message queue. Mouse moves set focus, hover and the active state; a press and a
 * release go through SetPressed, and Draw turns the resulting flags into colours and edges. A
 * release over the button, the Return key or the hot key ends in the virtual PostCommand. Menu
 * buttons reuse the drawing and the press handling but post a different message and take Return as
 * a character.
 */
#include "ui/toolkit/label.h"

#include "media/font.h"
#include "media/primitives.h"
#include "media/sfx_registry.h"
#include "media/text_colors.h"
#include "resources/text_table.h"
#include "ui/toolkit/draw_util.h"
#include "ui/toolkit/ui_host.h"

CLabel::CLabel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* text, CGameFont* font,
               const uint16_t* colors, int32_t align)
    : CLabel(id, CRect{left, top, right, bottom}, text, font, colors, align) {}

CLabel::CLabel(int32_t id, const CRect& rect, const char* text, CGameFont* font, const uint16_t* colors, int32_t align)
    : CVisualObject(id, rect, nullptr), m_strLabel(text ? text : ""), m_pFont(font), m_pColors(colors), m_nAlign(align) {}

void CLabel::Draw() {
    const CRect r = ScreenRect();
    if (!BeginControlDraw(r)) return;
    // The alignment bits pick the anchor point and are also passed to the font: 1 is right, 2
    // centred, 4 bottom, 8 middle, and none is left and top. With left 10, a width of 100 and bit
    // 2, x is 60.
    const int32_t x = (m_nAlign & 1) ? r.right : (m_nAlign & 2) ? r.left + r.Width() / 2 : r.left;
    const int32_t y = (m_nAlign & 4) ? r.bottom : (m_nAlign & 8) ? r.top + r.Height() / 2 : r.top;
    if (m_pFont) m_pFont->DrawShadowed(x, y, m_strLabel.c_str(), m_nAlign, m_pColors, 1);
    EndControlDraw();
}

void CLabel::SetHighlight(int on) {
    m_pColors = on ? g_pTextColorHighlight : g_pTextColorNormal;
    Update();
}

// ---- push buttons -------------------------------------------------------------

int32_t HotKeyFromCaption(const std::string& caption) {
    // A doubled "~" is no mark: the scan jumps past the pair and the character behind it. In
    // "E~xit" the loop reaches 'x' at index 2 with '~' before it and returns 'x'; "A~~B" gives 0.
    for (size_t i = 1; i < caption.size();) {
        if (caption[i] == '~' && caption[i - 1] == '~') {
            i += 3;
            continue;
        }
        if (caption[i] != '~' && caption[i - 1] == '~')
            return static_cast<uint8_t>(LowerOemChar(caption[i]));
        ++i;
    }
    return 0;
}

CPushButton::CPushButton(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* caption,
                         CGameFont* font, int32_t style, int32_t command, int32_t hotKey, const char* hint)
    : CPushButton(id, CRect{left, top, right, bottom}, caption, font, style, command, hotKey, hint) {}

CPushButton::CPushButton(int32_t id, const CRect& rect, const char* caption, CGameFont* font, int32_t style,
                         int32_t command, int32_t hotKey, const char* hint)
    : CVisualObject(id, rect, hint), m_strCaption(caption ? caption : ""), m_pFont(font), m_nStyle(style),
      m_nCommand(command), m_nHotKey(hotKey) {
    m_nFlags |= VOF_TABSTOP;
    // A key marked in the caption wins over the hotKey argument, which stays in force only when
    // the caption marks none.
    if (int32_t k = HotKeyFromCaption(m_strCaption)) m_nHotKey = k;
}

void CPushButton::Draw() {
    CRect r = ScreenRect();
    // A button without room (the focus holder of a full-screen screen) is
    // not seen: its frame lines would run backwards over the screen's corner.
    if (r.Width() <= 0 || r.Height() <= 0) return;
    if (!BeginControlDraw(r)) return;
    const CRect full = r;
    // From here r.right and r.bottom name the last column and row to draw on, while full keeps the
    // whole rectangle for the cursor test and the shading.
    r.right -= 1;
    r.bottom -= 1;
    const uint16_t light = UiColor(41, 69, 63), dark = UiColor(7, 12, 9);
    int32_t cx = 0, cy = 0;
    UiMainWindow().GetCursorPos(cx, cy);
    // A held button looks raised again while the cursor is off it, which matches OnLButtonUp,
    // where a release outside posts nothing.
    const bool sunken = m_bPressed && full.Contains(cx, cy);
    const uint16_t c1 = sunken ? light : dark, c2 = sunken ? dark : light;
    const int shadow = sunken ? 4 : 2;
    const uint16_t* ramp;
    // A nonzero style shows only hovering. Style 0 is also highlighted by focus, but not while the
    // button is disabled.
    if (m_nStyle) ramp = m_bHover ? g_OrangeTextColors : g_GoldTextColors;
    else ramp = ((m_nFlags & VOF_ENABLED) && (m_bHover || (m_nFlags & VOF_FOCUSED))) ? g_pTextColorHighlight : g_pTextColorNormal;
    if (m_pFont)
        m_pFont->DrawShadowed(r.left + r.Width() / 2 + 1, r.top + r.Height() / 2, m_strCaption.c_str(), 10, ramp, shadow);
    DrawLine(r.right, r.top + 2, r.right, r.bottom - 2, c1);
    DrawLine(r.right - 1, r.top + 1, r.right - 1, r.bottom - 1, c1);
    DrawLine(r.left + 2, r.bottom, r.right - 2, r.bottom, c1);
    DrawLine(r.left + 1, r.bottom - 1, r.right - 1, r.bottom - 1, c1);
    DrawLine(r.left + 2, r.top, r.right - 2, r.top, c2);
    DrawLine(r.left, r.top + 2, r.left, r.bottom - 2, c2);
    PutPixel(r.left + 1, r.top + 1, c2);
    PutPixel(r.right - 2, r.bottom - 2, c1);
    // Shading comes last so that it dims the caption and the edges together.
    if (!(m_nFlags & VOF_ENABLED)) ShadeRect(full.left, full.top, full.right, full.bottom, 3);
    EndControlDraw();
}

void CPushButton::SetPressed(int on) {
    if (on) {
        // The command selects the press sound. An index beyond the table or an empty slot just
        // stays silent, and the button still goes down.
        const size_t n = m_nCommand == platform::UM_OK ? 4 : m_nCommand == 1114 ? 1 : 2;
        if (n < g_soundEffects.size() && g_soundEffects[n])
            if (CSoundChannel* channel = g_soundEffects[n]->Play(g_nSfxVolume, 0, false, 220, 0))
                channel->pressSound = true;
        m_bPressed = 1;
        if (!(m_nFlags & VOF_ACTIVE)) SetActive(1);
    } else {
        m_bPressed = 0;
        if (m_nFlags & VOF_ACTIVE) SetActive(0);
    }
    Update();
}

void CPushButton::PostCommand() { UiMainWindow().PostMessage(static_cast<uint32_t>(m_nCommand), 0, 0); }

int CPushButton::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    if (!InTree()) return 0;
    // Moving the mouse over the button takes the focus, so keyboard and mouse work on the same
    // control.
    if (!(m_nFlags & VOF_FOCUSED)) m_pParent->SetFocusChild(this, 1);
    if (ScreenRect().Contains(x, y)) {
        if (!(m_nFlags & VOF_ACTIVE)) SetActive(1);
        if (!m_bHover) {
            m_bHover = 1;
            Update();
        }
    } else {
        // A pressed button stays active when the pointer leaves it; SetPressed(0) gives the active
        // state up at the release.
        if ((m_nFlags & VOF_ACTIVE) && !m_bPressed) SetActive(0);
        if (m_bHover) {
            m_bHover = 0;
            Update();
        }
    }
    return 0;
}

int CPushButton::OnLButtonDown(uint32_t, int32_t, int32_t) {
    // A second press before the release is refused, so the sound is not started twice.
    if (!InTree() || m_bPressed) return 0;
    SetPressed(1);
    return 1;
}

int CPushButton::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!InTree() || !m_bPressed) return 0;
    // The pressed state is cleared in either case, but the command is posted only when the release
    // is over the button.
    SetPressed(0);
    if (ScreenRect().Contains(x, y)) PostCommand();
    return 1;
}

int CPushButton::OnKeyDown(uint32_t key) {
    if (!InTree() || key != platform::VK_RETURN) return 0;
    // Return posts at once, without the pressed look or the press sound.
    PostCommand();
    return 1;
}

int CPushButton::OnChar(uint32_t ch) {
    if (!InTree()) return 0;
    // The typed character is converted to the OEM set, in which the caption's key is held. The
    // unsigned cast keeps letters above 127 comparable with the value from HotKeyFromCaption.
    const auto c = static_cast<uint8_t>(AnsiToOemLetter(static_cast<char>(ch)));
    if (!m_nHotKey || c != m_nHotKey) return 0;
    PostCommand();
    return 1;
}

// ---- menu buttons ---------------------------------------------------------------

CMenuButton::CMenuButton(int32_t id, const char* caption, CGameFont* font, int32_t style, int32_t command,
                         int32_t hotKey, const char* hint)
    : CPushButton(id, CRect{}, caption, font, style, command, hotKey, hint) {}

CMenuButton::CMenuButton(int32_t id, const CRect& rect, const char* caption, CGameFont* font, int32_t style,
                         int32_t command, int32_t hotKey, const char* hint)
    : CPushButton(id, rect, caption, font, style, command, hotKey, hint) {}

void CMenuButton::PostCommand() {
    // The command travels as a parameter of one shared message, whereas CPushButton posts it as
    // the message number itself.
    UiMainWindow().PostMessage(platform::UM_MENU_COMMAND, static_cast<uintptr_t>(m_nCommand), 0);
}

int CMenuButton::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    // Only the pressed state is tested here, not InTree, so a button disabled during the press
    // still comes up.
    if (!m_bPressed) return 0;
    SetPressed(0);
    if (ScreenRect().Contains(x, y)) PostCommand();
    return 1;
}

// Refuses keys because OnChar already takes Return as character 13; handling it in both places
// could post the command twice.
int CMenuButton::OnKeyDown(uint32_t) { return 0; }

int CMenuButton::OnChar(uint32_t ch) {
    if (!InTree()) return 0;
    const auto c = static_cast<uint8_t>(LowerOemChar(AnsiToOemLetter(static_cast<char>(ch))));
    // Return is accepted even without a hot key, and no focus is required; other characters must
    // equal the key after lowering.
    if (c != 13 && (!m_nHotKey || c != m_nHotKey)) return 0;
    PostCommand();
    return 1;
}
