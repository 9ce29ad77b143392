#pragma once
// The hall of fame: a painted page with place, name and score of the ten
// best heroes, and an OK button; Enter closes it through an invisible
// default button, Escape does nothing.
#include <memory>
#include <vector>

#include "ui/toolkit/dialog_screen.h"

class CBmp64k;
class CSoundEffect;

namespace shell {
class CPlayerRecords;
}

class CHallOfFameScreen : public CDialogScreen {
public:
    static constexpr CRect kOkRect{560, 416, 604, 448};

    CHallOfFameScreen(int32_t id, const CRect& rect);
    ~CHallOfFameScreen() override;

    void OnCreate() override;
    void Show() override;
    void Close(int32_t result) override;
    void Draw() override;
    void DrawBackground(const CRect&) override {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;

    // The rows laid out by Show, relative to the screen.
    struct Row {
        CRect place, name, score;
    };
    const std::vector<Row>& Rows() const { return m_rows; }
    const CBmp64k* OkPicture() const { return m_pOk; }

private:
    bool InsideOk(int32_t x, int32_t y) const;
    void FreeArt();

    const shell::CPlayerRecords* m_pRecords = nullptr;
    std::unique_ptr<CBmp64k> m_pBackground, m_pOkHovered, m_pOkPressed;
    const CBmp64k* m_pOk = nullptr;
    CSoundEffect* m_pOkSound = nullptr;
    std::vector<Row> m_rows;
    int32_t m_painted = 0;  // from Show to Close
};
