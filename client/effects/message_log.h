#pragma once
// The scrolling lines in the corner of the mission screen: each line keeps
// its colours and its lifetime; the oldest goes when its time is up or the
// log is full.
#include <cstdint>
#include <string>
#include <vector>

#include "media/surface_view.h"
#include "platform/object.h"

class CGameFont;

class CMessageLog : public CObject {
public:
    CMessageLog() = default;
    explicit CMessageLog(const ClipRect& r) { SetRect(r); }
    ~CMessageLog() override { Clear(); }

    void SetRect(const ClipRect& r);
    void Clear();
    void AddText(const char* text, const uint16_t* lineColours, uint32_t lifetime);
    void AddTextOnce(const char* text, const uint16_t* lineColours, uint32_t lifetime);
    void Tick();
    void Draw();

    int GetLineCount() const { return static_cast<int>(lines.size()); }
    // Where the lines are wrapped to and drawn: inside `rect`.
    ClipRect TextRect() const;

    std::vector<std::string> lines;
    std::vector<const uint16_t*> colours;
    std::vector<uint32_t> lifetimes;
    uint32_t lastTime = 0;
    uint32_t elapsed = 0;
    int maxLines = 0;
    ClipRect rect{0, 0, 0, 0};
    int changed = 1;
    // The dedicated-server console's log: other font and placement.
    int consoleRole = 0;

private:
    CGameFont* Font() const;
    void Append(const std::vector<std::string>& wrapped, const uint16_t* lineColours, uint32_t lifetime);
    void DropOldest();
    std::vector<std::string> Wrap(CGameFont* font, const char* text) const;
};
