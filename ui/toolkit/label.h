/*
 * Declares the text controls built on CVisualObject. CPushButton's mouse handlers keep the hover
 * and pressed flags that its Draw reads, and its input handlers end in the virtual PostCommand.
 * CMenuButton replaces that call to change how the command is sent, and overrides the handlers
 * whose conditions differ.
 */
#pragma once
// A line of static text, and text buttons that post their command.
#include <string>

#include "ui/toolkit/visual_object.h"

class CGameFont;

class CLabel : public CVisualObject {
public:
    CLabel() = default;
    CLabel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* text, CGameFont* font,
           const uint16_t* colors, int32_t align);
    CLabel(int32_t id, const CRect& rect, const char* text, CGameFont* font, const uint16_t* colors, int32_t align);

    void Draw() override;
    void SetHighlight(int on);
    const std::string& GetLabel() const { return m_strLabel; }
    // A null text becomes an empty one. No redraw is requested here, unlike in SetHighlight, so
    // the caller has to see to that.
    void SetLabelText(const char* text) { m_strLabel = text ? text : ""; }
    const uint16_t* GetColors() const { return m_pColors; }
    int32_t GetAlign() const { return m_nAlign; }

protected:
    std::string m_strLabel;
    CGameFont* m_pFont = nullptr;
    // Only the pointer is stored, so the colour table must outlive the label. SetHighlight
    // replaces it with one of the two global tables.
    const uint16_t* m_pColors = nullptr;
    // Bit mask that sets both the anchor point within the rectangle and the way the font aligns
    // text to it.
    int32_t m_nAlign = 0;
};

class CPushButton : public CVisualObject {
public:
    CPushButton() = default;
    CPushButton(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* caption,
                CGameFont* font, int32_t style, int32_t command, int32_t hotKey, const char* hint);
    CPushButton(int32_t id, const CRect& rect, const char* caption, CGameFont* font, int32_t style, int32_t command,
                int32_t hotKey, const char* hint);

    void Draw() override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    int OnChar(uint32_t ch) override;
    // Sets the pressed and active states together and requests a redraw; pressing also plays the
    // sound.
    void SetPressed(int on);

    const std::string& GetCaption() const { return m_strCaption; }
    int32_t GetHotKey() const { return m_nHotKey; }
    int32_t GetCommand() const { return m_nCommand; }
    bool IsHovered() const { return m_bHover != 0; }
    bool IsPressed() const { return m_bPressed != 0; }

protected:
    // Posts the command to the main window.
    virtual void PostCommand();
    // Guards the input handlers: m_pParent may be used after it holds, and disabled buttons ignore
    // input.
    bool InTree() const { return m_pParent && (m_nFlags & VOF_ENABLED); }

    std::string m_strCaption;
    CGameFont* m_pFont = nullptr;
    // Zero selects the normal and highlight colours, any other value the gold and orange ones.
    int32_t m_nStyle = 0;
    int32_t m_bHover = 0;
    int32_t m_bPressed = 0;
    // The message number to post, or for CMenuButton the parameter of UM_MENU_COMMAND.
    int32_t m_nCommand = 0;
    // Compared with the typed character in the OEM set; 0 means no hot key.
    int32_t m_nHotKey = 0;
};

// A button of the shell's vertical menus: posts UM_MENU_COMMAND with its command.
class CMenuButton : public CPushButton {
public:
    // Starts with an empty rectangle, in which Draw shows nothing.
    CMenuButton(int32_t id, const char* caption, CGameFont* font, int32_t style, int32_t command, int32_t hotKey,
                const char* hint);
    CMenuButton(int32_t id, const CRect& rect, const char* caption, CGameFont* font, int32_t style, int32_t command,
                int32_t hotKey, const char* hint);

    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    int OnChar(uint32_t ch) override;

protected:
    void PostCommand() override;
};

// The hot key a caption marks with "~" (lower case), or 0.
int32_t HotKeyFromCaption(const std::string& caption);
