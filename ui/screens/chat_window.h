#pragma once
// The chat line of the mission screen: up to three wrapped lines, a
// blinking caret, Tab completion of player names, Ctrl+Backspace for a
// word and Up for the last message sent. The window is frameless; the main
// window sends what it holds when it closes with OK.
#include <string>
#include <vector>

#include "ui/toolkit/dialog_screen.h"

class CGameFont;

class CChatLine : public CVisualObject {
public:
    static constexpr size_t kMaxLines = 2;  // completed lines besides the current one

    CChatLine(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameFont* font,
              const uint16_t* colors, const char* hint);

    void Reset();
    // The current line becomes the text (a const char*).
    void SetData(const void* src) override;
    // Appends every completed line to the std::string at dest.
    void GetData(void* dest) override;
    int GetDataSize() override { return 4; }
    int GetLines(std::string& out) const;
    void RememberLines() { m_sent = m_lines; }
    void RecallLines();
    int InsertChar(char c);
    void DeleteChar();
    void DeleteWord();
    void CompleteName();

    int OnKeyDown(uint32_t key) override;
    int OnChar(uint32_t ch) override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void Draw() override;

    const std::vector<std::string>& Lines() const { return m_lines; }
    const std::string& Current() const { return m_current; }
    int32_t Addressee() const { return m_nAddressee; }
    int32_t AddresseeLength() const { return m_nAddresseeLength; }
    bool IsCaretOn() const { return m_bCaretOn != 0; }
    void SetBlinkTime(uint32_t t) { m_blinkTime = t; }
    // Who a message beginning with '-' goes to: the player whose whole name
    // follows the '-' (the longest when several do), and the length of '-'
    // and that name.
    void FindAddressee(const std::string& firstLine);

private:
    int32_t TextWidth(const std::string& s) const;

    std::vector<std::string> m_sent;
    std::vector<std::string> m_lines;
    std::string m_current;
    CGameFont* m_pFont = nullptr;
    const uint16_t* m_pColors = nullptr;
    int32_t m_nAddressee = -1;
    int32_t m_nAddresseeLength = 0;
    uint32_t m_blinkTime = 0;
    uint32_t m_now = 0;
    int32_t m_bCaretOn = 1;
};

class CChatWindow : public CDialogScreen {
public:
    static constexpr int32_t kLineId = 4;

    CChatWindow();
    CChatWindow(int32_t id, const CRect& rect);
    CChatWindow(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom);

    void OnCreate() override;
    void Show() override;
    void Close(int32_t result) override;
    int OnKeyDown(uint32_t key) override;
    void DrawBackground(const CRect&) override {}
    void Draw() override;
    void UpdateLayout();

    CChatLine* Line() const { return m_pLine; }
    bool IsOpen() const { return m_bOpen != 0; }

private:
    CChatLine* m_pLine = nullptr;
    int32_t m_bOpen = 0;
};

// The main window's chat-open flag (set by Show, cleared by Close).
extern int32_t g_chatOpen;

// How the main window sends a chat message on OK: by its first character.
struct ChatSend {
    std::string text;
    uint32_t extra;
    int32_t player;
};
ChatSend ChatSendFor(const std::string& message, int32_t addressee, int32_t addresseeLength);
// The chat window's follow-up: on OK its message goes out.
void SendChatFromWindow(CChatWindow& window, int32_t result);
