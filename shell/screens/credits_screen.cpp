/*
 * Plays a scrolling list of text lines and pictures on a timed grid. Show rewinds the scroll and
 * calls Load, which fills the text table and a map of pictures keyed by the whole source line,
 * quotes included. While m_running is set, Draw measures the time since the last drawn frame,
 * moves the text when a frame is due and looks pictures up by that same line. Scrolling out, a key
 * or a click goes through Finish, which sends the OK message; Close drops the text and pictures.
 */
#include "shell/screens/credits_screen.h"

#include <algorithm>

#include "client/objects/text_ramps.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/log.h"
#include "shell/screens/shell_screens.h"
#include "ui/toolkit/label.h"

namespace {

constexpr int32_t kDefaultButtonId = 4;
// Rows above the top one that Draw still visits, since a picture taller than a text row can reach
// into view after its own row has left.
constexpr int32_t kLinesAbove = 10;
constexpr int32_t kCentreX = 320, kHeight = 480;
constexpr const char* kLogoFolder = "main\\graphics\\logo\\";

}  // namespace

CCreditsScreen::CCreditsScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) {
    CCreditsScreen::OnCreate();
}

CCreditsScreen::~CCreditsScreen() { Free(); }

void CCreditsScreen::OnCreate() {
    m_pictures.clear();
    // Removing the old button first keeps a repeated OnCreate from leaving two children with the
    // same id.
    DeleteChildById(kDefaultButtonId);
    AddChild(new CPushButton(kDefaultButtonId, CRect{}, " ", g_font1, 0, platform::UM_OK, 0, nullptr));
}

std::string CCreditsScreen::PictureFileOf(const std::string& line) {
    // Two quotes with nothing between them make a line of 2 characters, which is why 3 is the
    // least that can name a file.
    if (line.size() < 3 || line.front() != '"' || line.back() != '"') return "";
    const std::string name = line.substr(1, line.size() - 2);
    // A name from the file stays inside the logo folder.
    if (name.find_first_of("\\/:\"") != std::string::npos || name.find("..") != std::string::npos) return "";
    return kLogoFolder + name;
}

// The pointer is borrowed from the map and dies with the next Load or Close.
const CBmp64k* CCreditsScreen::PictureOf(const std::string& line) const {
    const auto it = m_pictures.find(line);
    return it == m_pictures.end() ? nullptr : it->second.get();
}

void CCreditsScreen::Free() {
    m_pictures.clear();
    m_text.Free();
    m_lines = 0;
}

void CCreditsScreen::Load() {
    Free();
    try {
        m_text.Load(kCreditsTextFile);
    } catch (const CFileException& e) {
        platform::LogWarning(std::string("credits: ") + e.what());
        return;
    }
    m_lines = m_text.GetLineCount();
    // A last line without its line end counts when it holds anything.
    if (m_text.GetEntryCount() > m_lines && *m_text.GetLine(m_lines)) ++m_lines;
    for (int32_t i = 0; i < m_lines; ++i) {
        const std::string line = m_text.GetLine(i);
        // A line that comes up twice shares one picture, because the map already holds its key.
        if (line.empty() || line.front() != '"' || m_pictures.count(line)) continue;
        const std::string file = PictureFileOf(line);
        if (file.empty()) {
            platform::LogWarning("credits: line " + std::to_string(i) + " names no picture file: " + line);
            continue;
        }
        m_pictures[line] = std::make_unique<CBmp64k>(file.c_str());
    }
}

void CCreditsScreen::Show() {
    m_offset = kStartOffset;
    m_topLine = 0;
    Load();
    m_running = 1;
    g_mousePointer.Erase();
    ClearDisplay();
    CDialogScreen::Show();
}

void CCreditsScreen::Close(int32_t result) {
    Free();
    g_mousePointer.Draw();
    m_running = 0;
    CDialogScreen::Close(result);
}

void CCreditsScreen::Finish() { OnMessage(platform::UM_OK, 0, 0); }

void CCreditsScreen::Draw() {
    if (!m_running) return;
    const uint32_t now = platform::TimeMs();
    if (!m_everDrawn) {
        // This flag stays set when the screen is shown again, so only the first draw ever starts
        // the clock; that draw finds 0 ms elapsed and paints nothing.
        m_everDrawn = true;
        m_lastFrame = now;
    }
    const int32_t h = std::max(1, g_font1 ? g_font1->GetLineHeight() : 1);
    // Unsigned subtraction keeps the elapsed time right even when the millisecond count wraps past
    // zero.
    if (now - m_lastFrame < kFrameMs) return;
    --m_offset;
    // With rows 20 pixels high and an offset of -50, the top line is 2 and starts at -50 + 40 =
    // -10, partly above the edge. While the offset is still positive the top line stays 0.
    m_topLine = m_offset < 0 ? -m_offset / h : 0;

    const CRect r = ScreenRect();
    ClipRect saved;
    GetClipRect(&saved);
    SetClipRectLTRB(r.left, r.top, r.right, r.bottom);
    LockBackBuffer();
    FillRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, 0);
    // The extra row covers the partial one at the bottom: 480 / 20 + 1 = 25 rows from the top
    // line, cut off at the line count.
    const int32_t last = std::min(m_topLine + kHeight / h + 1, m_lines);
    const int32_t first = std::max(m_topLine - kLinesAbove, 0);
    // A line is white when it is the first or follows an empty one. The loop may start in
    // mid-text, so the line before it has to be checked here.
    bool white = first == 0 || (first > 0 && !*m_text.GetLine(first - 1));
    for (int32_t i = first; i < last; ++i) {
        const char* line = m_text.GetLine(i);
        const int32_t y = r.top + m_offset + i * h;
        if (*line == '"') {
            if (const auto it = m_pictures.find(line); it != m_pictures.end())
                it->second->Draw(r.left + kCentreX - it->second->GetFrameWidth(0) / 2, y, 0, 0, false);
        } else if (*line && g_font1) {
            g_font1->DrawString(r.left + kCentreX, y, line, kAlignCentre,
                                white ? WhiteTextRamp() : g_DefaultTextColors);
        }
        white = !*line;
    }
    UnlockBackBuffer();
    SetClipRect(&saved);
    // A draw every kFrameMs on a fixed grid, whatever the pass that brings
    // the frame a few milliseconds late; after a stall, from now on.
    m_lastFrame = now - m_lastFrame < 2 * kFrameMs ? m_lastFrame + kFrameMs : now;
    // True only once the top line reaches the line count, so an empty text finishes at its first
    // drawn frame. It comes after the unlock and the clip restore because Close frees the text and
    // pictures used above.
    if (m_topLine >= last) Finish();
}

int CCreditsScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_FRAME) Update();
    return CDialogScreen::OnMessage(msg, wParam, lParam);
}

int CCreditsScreen::OnKeyDown(uint32_t key) {
    Finish();
    return CDialogScreen::OnKeyDown(key);
}

int CCreditsScreen::OnLButtonDown(uint32_t, int32_t, int32_t) {
    Finish();
    return 1;
}
