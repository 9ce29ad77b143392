/*
 * Lets the player type a message of several lines and passes it on as chat. The line control keeps
 * finished lines in m_lines and the one being typed in m_current; Return moves the latter over,
 * which has to happen before the text is collected, since GetLines reads finished lines only.
 * SendChatFromWindow then joins the lines, looks for an addressee and has ChatSendFor derive the
 * text and kind from the first character. The text must be read before the next Show, which resets
 * it.
 */
#include "ui/screens/chat_window.h"

#include <algorithm>

#include "media/font.h"
#include "media/pixel_format.h"
#include "media/video.h"
#include "platform/clock.h"
#include "resources/text_table.h"
#include "server/server_log.h"
#include "ui/screens/screen_client.h"
#include "ui/toolkit/client_state.h"
#include "ui/toolkit/ui_host.h"

int32_t g_chatOpen = 0;

namespace {

constexpr uint32_t kBlinkMs = 500;
constexpr size_t kLateBlank = 10;

// A string of blanks alone becomes empty: the search gives npos, and erase then removes
// everything.
void TrimLeft(std::string& s) { s.erase(0, s.find_first_not_of(' ')); }

const uint16_t* WhiteRamp() {
    // Static because the chat line keeps the pointer. The colours are packed anew on each call,
    // from black up to 17 * 15 = 255 per channel.
    static uint16_t ramp[16];
    for (int i = 0; i < 16; ++i) ramp[i] = g_pixelFormat.Pack(17 * i, 17 * i, 17 * i);
    return ramp;
}

}  // namespace

CChatLine::CChatLine(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameFont* font,
                     const uint16_t* colors, const char* hint)
    : CVisualObject(id, left, top, right, bottom, hint), m_pFont(font), m_pColors(colors) {
    ModifyFlags(VOF_TABSTOP, 1);
}

// m_sent is left alone, so RecallLines still has its source after the window is opened again.
void CChatLine::Reset() {
    m_nAddressee = -1;
    m_nAddresseeLength = 0;
    m_lines.clear();
    m_current.clear();
}

// Takes a C string, while GetData expects a std::string and appends to it.
void CChatLine::SetData(const void* src) { m_current = src ? static_cast<const char*>(src) : ""; }

void CChatLine::GetData(void* dest) {
    if (dest) GetLines(*static_cast<std::string*>(dest));
}

int CChatLine::GetLines(std::string& out) const {
    for (const std::string& l : m_lines) out += l;
    return int(m_lines.size());
}

void CChatLine::RecallLines() {
    m_lines = m_sent;
    m_current.clear();
    if (!m_lines.empty()) {
        // The last line goes back into m_current so that typing continues at its end.
        m_current = m_lines.back();
        m_lines.pop_back();
    }
}

int32_t CChatLine::TextWidth(const std::string& s) const { return m_pFont ? m_pFont->GetTextWidth(s.c_str()) : 0; }

int CChatLine::InsertChar(char c) {
    // Room for the caret is counted in, as Draw appends it to the same line.
    if (TextWidth(m_current) + TextWidth("_") < m_rect.Width()) {
        m_current += c;
        UiClientState().SetViewDirty();
        return 1;
    }
    // With the finished lines at their limit the character is dropped.
    if (m_lines.size() >= kMaxLines) return 0;
    const size_t blank = m_current.rfind(' ');
    // Breaks at the last blank unless it comes too early. "hello wide world" has it at index 10,
    // so "hello wide " is finished and "world" stays; a last blank at index 5 would move the whole
    // text.
    if (blank == std::string::npos || blank < kLateBlank) {
        m_lines.push_back(m_current);
        m_current.clear();
    } else {
        m_lines.push_back(m_current.substr(0, blank + 1));
        m_current.erase(0, blank + 1);
    }
    TrimLeft(m_current);
    // The character that did not fit goes into the new line. The result is 0 here as well as for a
    // full window, so it does not tell the two apart.
    InsertChar(c);
    return 0;
}

void CChatLine::DeleteChar() {
    if (!m_current.empty()) m_current.pop_back();
    TrimLeft(m_current);
    // As soon as the line is emptied, the finished line above comes back for editing.
    if (m_current.empty() && !m_lines.empty()) {
        m_current = m_lines.back();
        m_lines.pop_back();
        TrimLeft(m_current);
    }
}

// Behind a separator only that one character goes; otherwise the word goes together with the
// separator before it. The loop stops at one character, because emptying the line would fetch the
// line above and the loop would eat into that too.
void CChatLine::DeleteWord() {
    if (m_current.empty()) return;
    if (IsWordSeparator(m_current.back())) {
        DeleteChar();
        return;
    }
    while (!m_current.empty() && !IsWordSeparator(m_current.back()) && m_current.size() > 1) DeleteChar();
    DeleteChar();
}

void CChatLine::CompleteName() {
    if (m_current.empty() || IsWordSeparator(m_current.back())) return;
    size_t start = 0;
    for (size_t i = m_current.size(); i-- > 0;)
        if (IsWordSeparator(m_current[i])) {
            start = i + 1;
            break;
        }
    // A leading mark is not part of the name, so "-kni" is completed to "-Knight".
    if (start < m_current.size() && (m_current[start] == '=' || m_current[start] == '-')) ++start;
    const std::string word = m_current.substr(start);
    if (word.empty()) return;
    for (const ScreenPlayer& p : ScreenClient().Players()) {
        // Players with flag 1 and names shorter than the typed word are passed over; the first
        // match in list order is taken.
        if (p.name.empty() || (p.flags & 1) || p.name.size() < word.size()) continue;
        bool same = true;
        for (size_t i = 0; i < word.size() && same; ++i) same = LowerOemChar(word[i]) == LowerOemChar(p.name[i]);
        if (!same) continue;
        // The typed letters are replaced as well, which gives the name its own upper and lower
        // case.
        m_current = m_current.substr(0, start) + p.name;
        UiClientState().SetViewDirty();
        return;
    }
}

int CChatLine::OnKeyDown(uint32_t key) {
    switch (key) {
        case platform::VK_BACK:
            if (UiMainWindow().IsCtrlDown())
                DeleteWord();
            else
                DeleteChar();
            return 1;
        case platform::VK_TAB: CompleteName(); return 1;
        case platform::VK_RETURN:
            // The open line is finished here so that GetLines will include it; an empty one is not
            // added.
            if (!m_current.empty()) {
                m_lines.push_back(m_current);
                m_current.clear();
            }
            return 0;
        default: return 0;
    }
}

int CChatLine::OnChar(uint32_t ch) {
    if (ch < 32 || ch == 127) return CVisualObject::OnChar(ch);
    // Text is held in the OEM character set, the one CompleteName compares names in.
    InsertChar(AnsiToOemLetter(static_cast<char>(ch)));
    return 1;
}

int CChatLine::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_FRAME) {
        m_now = platform::TimeMs();
        if (m_now - m_blinkTime > kBlinkMs) {
            m_blinkTime = m_now;
            m_bCaretOn = !m_bCaretOn;
        }
        UiClientState().SetViewDirty();
    }
    return CVisualObject::OnMessage(msg, wParam, lParam);
}

// The length found includes the dash: "-Knight go" gives 7. Unlike in CompleteName, case has to
// match. The addressee is an index into the player list as it is at this moment.
void CChatLine::FindAddressee(const std::string& first) {
    m_nAddressee = -1;
    m_nAddresseeLength = 0;
    if (first.empty() || first[0] != '-') return;
    // The whole name: what follows it is a separator or nothing, and of
    // names that are prefixes of each other the longest wins.
    const std::vector<ScreenPlayer> players = ScreenClient().Players();
    for (size_t i = 0; i < players.size(); ++i) {
        const std::string& name = players[i].name;
        if (name.empty() || first.compare(1, name.size(), name) != 0) continue;
        const size_t behind = 1 + name.size();
        if (behind < first.size() && !IsWordSeparator(first[behind])) continue;
        if (int32_t(behind) > m_nAddresseeLength) {
            m_nAddressee = int32_t(i);
            m_nAddresseeLength = int32_t(behind);
        }
    }
}

void CChatLine::Draw() {
    if (!m_pParent || !m_pFont) return;
    const CRect r = ScreenRect();
    const int32_t h = m_pFont->GetLineHeight();
    const int32_t n = int32_t(m_lines.size());
    LockBackBuffer();
    for (int32_t i = 0; i < n; ++i) {
        // Only the start of the message can name an addressee, so the first finished line is
        // searched, or the current one if there is none.
        if (i == 0) FindAddressee(m_lines[0]);
        m_pFont->DrawString(r.left, r.bottom - h * (n - i + 1), m_lines[size_t(i)].c_str(), 0, m_pColors);
    }
    if (n == 0) FindAddressee(m_current);
    const std::string shown = m_current + (m_bCaretOn ? "_" : "");
    m_pFont->DrawString(r.left, r.bottom - h, shown.c_str(), 0, m_pColors);
    UnlockBackBuffer();
}

// ---- window ---------------------------------------------------------------------

CChatWindow::CChatWindow() { OnCreate(); }

CChatWindow::CChatWindow(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) { OnCreate(); }

CChatWindow::CChatWindow(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CChatWindow(id, CRect{left, top, right, bottom}) {}

void CChatWindow::OnCreate() {
    if (m_pLine) return;  // built once; the shell's ShowDialog calls it again
    const int32_t h = g_font1 ? g_font1->GetLineHeight() : 8;
    m_pLine = new CChatLine(kLineId, 0, 0, m_rect.Width(), 3 * h, g_font1, WhiteRamp(), nullptr);
    // The window takes its height from the font, not from the given rectangle: without a font, 3 *
    // 8 + 4 = 28.
    m_rect.bottom = m_rect.top + 3 * h + 4;
    AddChild(m_pLine);
    m_bOpen = 0;
}

void CChatWindow::Show() {
    g_chatOpen = 1;
    m_pLine->Reset();
    CDialogScreen::Show();
    m_bOpen = 1;
    m_pLine->SetBlinkTime(platform::TimeMs());
}

// The typed lines are not cleared, so they can still be read after closing.
void CChatWindow::Close(int32_t result) {
    g_chatOpen = 0;
    m_bOpen = 0;
    CDialogScreen::Close(result);
}

int CChatWindow::OnKeyDown(uint32_t key) {
    switch (key) {
        case platform::VK_RETURN:
            // Remembered before UM_OK goes out, so the lines are stored ahead of whatever that
            // message sets off.
            m_pLine->RememberLines();
            return OnMessage(platform::UM_OK, 0, 0);
        case platform::VK_ESCAPE: return OnMessage(platform::UM_CANCEL, 0, 0);
        case platform::VK_UP: m_pLine->RecallLines(); return CDialogScreen::OnKeyDown(key);
        default: return CDialogScreen::OnKeyDown(key);
    }
}

void CChatWindow::Draw() {
    if (m_bOpen) CDialogScreen::Draw();
}

void CChatWindow::UpdateLayout() {
    // Puts the window on top of the open bars: with a height of 28, bars of 84 and a view bottom
    // of 768, it spans 656 to 684.
    const int32_t h = m_rect.Height() + ScreenClient().OpenBarsHeight();
    const int32_t w = m_rect.Width();
    const int32_t top = ScreenClient().ViewBottom() - h;
    m_rect = {0, top, w, top + m_rect.Height()};
}

// "=" gives kind 3, "-" with a known addressee 2, "-" without one 1, and plain text 0. The mark is
// cut off.
ChatSend ChatSendFor(const std::string& message, int32_t addressee, int32_t addresseeLength) {
    if (!message.empty() && message[0] == '=') return {message.substr(1), 3, 0};
    if (!message.empty() && message[0] == '-') {
        // The name is cut with its dash, so "-Knight go" leaves " go". The min keeps substr from
        // throwing if the length exceeds the message.
        if (addressee >= 0) return {message.substr(std::min(message.size(), size_t(addresseeLength))), 2, addressee};
        return {message.substr(1), 1, 0};
    }
    return {message, 0, 0};
}

void SendChatFromWindow(CChatWindow& window, int32_t result) {
    if (result != int32_t(platform::UM_OK)) return;
    std::string message;
    window.Line()->GetLines(message);
    // Searched again on the joined text, since the result Draw left behind may stem from an
    // earlier state of the lines.
    window.Line()->FindAddressee(message);
    const ChatSend s = ChatSendFor(message, window.Line()->Addressee(), window.Line()->AddresseeLength());
    ScreenClient().SendChatTo(s.text, s.extra, s.player);
}
