#pragma once
// The credits: the lines of main\text\credits.txt scroll up the screen one
// pixel per drawn frame, one frame every 23 ms (about 43 pixels a second),
// with pictures named by lines in double quotes, until the last line has
// left the screen or the player presses a key or clicks.
#include <map>
#include <memory>
#include <string>

#include "resources/text_table.h"
#include "ui/toolkit/dialog_screen.h"

class CBmp64k;

class CCreditsScreen : public CDialogScreen {
public:
    static constexpr uint32_t kFrameMs = 23;
    static constexpr int32_t kStartOffset = 480;

    CCreditsScreen(int32_t id, const CRect& rect);
    ~CCreditsScreen() override;

    void Draw() override;
    void DrawBackground(const CRect&) override {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    void OnCreate() override;
    void Show() override;
    void Close(int32_t result) override;
    // Closes the screen as its OK would.
    void Finish();

    // The picture file a credits line names ("main\graphics\logo\" and the
    // text between its quotes), or "" when the line names none: it must
    // hold a plain file name between two quotes.
    static std::string PictureFileOf(const std::string& line);

    int32_t ScrollOffset() const { return m_offset; }
    int32_t TopLine() const { return m_topLine; }
    int32_t LineCount() const { return m_lines; }
    bool Running() const { return m_running != 0; }
    const CBmp64k* PictureOf(const std::string& line) const;

private:
    void Load();
    void Free();

    std::map<std::string, std::unique_ptr<CBmp64k>> m_pictures;
    CTextTable m_text;
    int32_t m_lines = 0;
    int32_t m_running = 0;
    int32_t m_topLine = 0;
    int32_t m_offset = kStartOffset;
    // When the last frame was drawn; taken at the first draw ever.
    uint32_t m_lastFrame = 0;
    bool m_everDrawn = false;
};
