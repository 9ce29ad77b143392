#include "client/effects/message_log.h"

#include <algorithm>

#include "media/font.h"
#include "media/video.h"
#include "platform/clock.h"

namespace {
// The console's log starts under its status line and ends above its
// command line and buttons.
constexpr int kConsoleLogTop = 220, kConsoleBottomMargin = 72;
// The mission's log keeps this far from its rectangle's left, top and right
// edges, so a line wrapped to the rectangle ends inside it.
constexpr int kLogMargin = 8;
}  // namespace

CGameFont* CMessageLog::Font() const { return consoleRole ? g_font2 : g_font1; }

void CMessageLog::SetRect(const ClipRect& r) {
    rect = r;
    if (consoleRole) {
        const int h = g_font2 ? g_font2->GetLineHeight() : 0;
        maxLines = (g_screenRect.bottom - 480) / (h + 2) + 14;
        // A font taller than the console was laid out for would run the
        // log into the command line under it.
        maxLines = std::min(maxLines, (g_screenRect.bottom - kConsoleBottomMargin - kConsoleLogTop) / (h + 2));
    } else {
        const int h = g_font1 ? g_font1->GetLineHeight() : 0;
        maxLines = (rect.bottom - rect.top) / (h + 2) / 2;
    }
}

ClipRect CMessageLog::TextRect() const {
    if (consoleRole) return {rect.left, rect.top + kConsoleLogTop, rect.right, rect.bottom};
    return {rect.left + kLogMargin, rect.top + kLogMargin, rect.right - kLogMargin, rect.bottom};
}

void CMessageLog::Clear() {
    lines.clear();
    colours.clear();
    lifetimes.clear();
}

std::vector<std::string> CMessageLog::Wrap(CGameFont* font, const char* text) const {
    std::vector<std::string> out;
    if (!font) return out;
    for (const CString& line : font->WrapText(TextRect(), text)) {
        std::string s = line.str();
        std::replace(s.begin(), s.end(), '\r', ' ');
        out.push_back(std::move(s));
    }
    return out;
}

void CMessageLog::Append(const std::vector<std::string>& wrapped, const uint16_t* lineColours, uint32_t lifetime) {
    for (const std::string& s : wrapped) {
        lines.push_back(s);
        colours.push_back(lineColours);
        lifetimes.push_back(lifetime);
    }
}

void CMessageLog::DropOldest() {
    lines.erase(lines.begin());
    colours.erase(colours.begin());
    lifetimes.erase(lifetimes.begin());
}

void CMessageLog::AddText(const char* text, const uint16_t* lineColours, uint32_t lifetime) {
    changed = 1;
    const std::vector<std::string> wrapped = Wrap(Font(), text);
    const bool wasEmpty = lines.empty();
    Append(wrapped, lineColours, lifetime);
    if (wasEmpty) {
        lastTime = platform::TimeMs();
        elapsed = 0;
    }
    while (static_cast<int>(lines.size()) > std::max(maxLines, 0)) DropOldest();
}

void CMessageLog::AddTextOnce(const char* text, const uint16_t* lineColours, uint32_t lifetime) {
    changed = 1;
    const std::vector<std::string> wrapped = Wrap(g_font1, text);
    if (wrapped.size() == 1 && !lines.empty() && lines.back() == wrapped[0]) return;
    Append(wrapped, lineColours, lifetime);
    if (lines.size() == 1) {
        lastTime = platform::TimeMs();
        elapsed = 0;
    }
    while (static_cast<int>(lines.size()) > std::max(maxLines, 0)) DropOldest();
}

void CMessageLog::Tick() {
    if (lines.empty()) return;
    const uint32_t now = platform::TimeMs();
    elapsed += now - lastTime;
    lastTime = now;
    if (lifetimes[0] < elapsed) {
        elapsed = 0;
        DropOldest();
    }
}

void CMessageLog::Draw() {
    CGameFont* font = Font();
    if (!font || lines.empty()) return;
    // Drawn in the rectangle the lines were wrapped to.
    const ClipRect area = TextRect();
    const int step = font->GetLineHeight() + 2;
    for (size_t i = 0; i < lines.size(); ++i)
        font->DrawShadowed(area.left, area.top + static_cast<int>(i) * step, lines[i].c_str(), 0, colours[i], 1);
}
