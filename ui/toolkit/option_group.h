/*
 * Holds a list of option texts with one 32-bit value and a cursor, and leaves drawing, presses and
 * keys to the derived classes. Owners append the texts in display order, since an option's place
 * in the list is what its bit or index refers to, and exchange the value through GetData and
 * SetData. The base supplies the row measuring and point lookup that the derived lists share.
 */
#pragma once
// Vertical option lists with a mark before each text: check boxes (the
// value a bit mask) and radio buttons (the value an index).
#include <string>
#include <vector>

#include "media/interface_pictures.h"
#include "ui/toolkit/visual_object.h"

class CGameBitmap;
class CGameFont;


class COptionGroup : public CVisualObject {
public:
    COptionGroup() = default;
    COptionGroup(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameFont* font,
                 const uint16_t* colors, const char* hint);
    COptionGroup(int32_t id, const CRect& rect, CGameFont* font, const uint16_t* colors, const char* hint);

    // A null text becomes an empty one, so the option still takes its place and the numbers of
    // later options do not shift.
    void AppendItem(const char* text) { m_items.emplace_back(text ? text : ""); }
    virtual int32_t ItemFromY(int32_t y) const;
    // One int32_t, so buffers passed to GetData and SetData need four bytes.
    int GetDataSize() override { return 4; }
    void GetData(void* dest) override;
    void SetData(const void* src) override;
    void SetActive(int on) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;

    int32_t GetValue() const { return m_nValue; }
    int32_t GetCursor() const { return m_nCursor; }
    const std::vector<std::string>& Items() const { return m_items; }

protected:
    // Height of one option row: the height of the row frame.
    int32_t RowHeight() const;
    virtual int32_t RowFrame() const { return 0; }
    // The option under a point, or -1 below the last one.
    int32_t OptionAt(int32_t y) const;
    bool Usable() const { return m_pParent && (m_nFlags & VOF_ENABLED); }
    void DrawOptions(int32_t textDy, const std::vector<int32_t>& marks, const std::vector<const uint16_t*>& ramps);

    std::vector<std::string> m_items;
    // Font and colours are plain pointers and the class declares no destructor to free them, so
    // they must outlive the group.
    CGameFont* m_pFont = nullptr;
    const uint16_t* m_pColors = nullptr;
    int32_t m_nValue = 0;
    int32_t m_nCursor = 0;
    bool m_bCaptured = false;
};

class CCheckBoxGroup : public COptionGroup {
public:
    using COptionGroup::COptionGroup;
    void Draw() override;
    void SetData(const void* src) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    int OnChar(uint32_t ch) override;
};

class CCheckBoxGroupB : public CCheckBoxGroup {
public:
    using CCheckBoxGroup::CCheckBoxGroup;
    void Draw() override;

protected:
    // Selects another frame for the row height; presses and keys stay those of CCheckBoxGroup.
    int32_t RowFrame() const override { return 4; }
};

class CRadioGroup : public COptionGroup {
public:
    using COptionGroup::COptionGroup;
    void Draw() override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    int OnChar(uint32_t ch) override;
};
