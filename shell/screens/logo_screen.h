#pragma once
// One full-screen picture of the logo sequence. The main window chooses the
// picture (UM_LOGO_PICTURE) and how long it stays (UM_LOGO_DURATION); the
// screen answers with UM_LOGO_STEP when the time has run out or the player
// clicked or pressed a key.
#include <cstdint>
#include <memory>

#include "ui/toolkit/dialog_screen.h"

class CBmp256;

class CLogoScreen : public CDialogScreen {
public:
    static constexpr uint32_t kNoTimeLimit = 0x7FFFFFFF;
    static constexpr int kPictures = 10;
    // The picture file of an index; null outside the table.
    static const char* PictureFile(int32_t index);

    CLogoScreen(int32_t id, const CRect& rect);
    ~CLogoScreen() override;

    void Draw() override;
    void DrawBackground(const CRect&) override {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    void OnCreate() override;
    void Close(int32_t result) override;

    const CBmp256* Picture() const { return m_pPicture.get(); }
    int32_t PictureIndex() const { return m_index; }
    uint32_t Duration() const { return m_duration; }

private:
    void PostStep();

    std::unique_ptr<CBmp256> m_pPicture;
    int32_t m_index = 0;
    uint32_t m_start = 0;
    uint32_t m_duration = kNoTimeLimit;
    int32_t m_redraw = 0;
};
