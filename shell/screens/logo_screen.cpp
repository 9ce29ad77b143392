/*
 * Works entirely by messages: UM_LOGO_PICTURE loads a picture, UM_LOGO_DURATION starts its time,
 * and UM_FRAME redraws on request and checks the clock. Timeout, click and key press all meet in
 * PostStep, which posts the current index and leaves the next choice to the main window. Loading a
 * picture doesn't touch the running time, so the duration message has to follow it.
 */
#include "shell/screens/logo_screen.h"

#include "media/font.h"
#include "media/picture.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/ui_host.h"

namespace {

constexpr int32_t kDefaultButtonId = 4;

const char* const kLogoFiles[CLogoScreen::kPictures] = {
    "graphics\\interface\\logo\\Vex256.bmp",   "graphics\\interface\\logo\\Telo256.bmp",
    "graphics\\interface\\logo\\Morva256.bmp", "graphics\\interface\\logo\\Kestra.bmp",
    "graphics\\interface\\logo\\Intro.bmp",    "graphics\\interface\\logo\\Web.bmp",
    "graphics\\interface\\logo\\splash1.bmp",  "graphics\\interface\\logo\\splash2.bmp",
    "graphics\\interface\\logo\\splash3.bmp",  "graphics\\interface\\logo\\splash4.bmp",
};

}  // namespace

const char* CLogoScreen::PictureFile(int32_t index) {
    return index >= 0 && index < kPictures ? kLogoFiles[index] : nullptr;
}

CLogoScreen::CLogoScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) { CLogoScreen::OnCreate(); }

CLogoScreen::~CLogoScreen() = default;

void CLogoScreen::OnCreate() {
    m_duration = kNoTimeLimit;
    m_pPicture.reset();
    // Removing the button first lets OnCreate run again without leaving two children with this id.
    DeleteChildById(kDefaultButtonId);
    AddChild(new CPushButton(kDefaultButtonId, CRect{}, "", g_font1, 0, platform::UM_OK, 0, nullptr));
}

void CLogoScreen::PostStep() {
    // The index goes along so that the main window can tell a step for the picture on show from a
    // stale one.
    UiMainWindow().PostMessage(platform::UM_LOGO_STEP, static_cast<uintptr_t>(m_index), 0);
    // Without this, each later frame would find the time run out and post the step again.
    m_duration = kNoTimeLimit;
}

int CLogoScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case platform::UM_LOGO_PICTURE: {
            m_index = static_cast<int32_t>(wParam);
            m_pPicture.reset();
            // An index from outside the table shows nothing rather than
            // reading past it.
            if (const char* file = PictureFile(m_index)) {
                m_pPicture = std::make_unique<CBmp256>(file);
                m_pPicture->BuildPalette(1, 1, false);
            } else {
                platform::LogWarning("logo screen: no picture " + std::to_string(m_index));
            }
            return 1;
        }
        case platform::UM_LOGO_DURATION:
            m_duration = static_cast<uint32_t>(wParam);
            m_start = platform::TimeMs();
            return 1;
        case platform::UM_SCROLLED: m_redraw = 1; return 1;
        case platform::UM_FRAME:
            if (m_redraw) Update();
            // With a duration of 4000 the step goes out on the first frame that finds more than
            // 4000 ms gone.
            if (platform::TimeMs() - m_start > m_duration) PostStep();
            return 1;
        default: return CDialogScreen::OnMessage(msg, wParam, lParam);
    }
}

int CLogoScreen::OnLButtonDown(uint32_t, int32_t, int32_t) {
    PostStep();
    return 1;
}

int CLogoScreen::OnKeyDown(uint32_t) {
    PostStep();
    return 1;
}

void CLogoScreen::Draw() {
    m_redraw = 0;
    LockBackBuffer();
    if (m_pPicture) {
        const CRect r = ScreenRect();
        m_pPicture->Draw(r.left, r.top, 0, 0, false);
    }
    UnlockBackBuffer();
}

void CLogoScreen::Close(int32_t result) {
    // The picture is dropped at close, so another showing needs a new UM_LOGO_PICTURE first.
    m_pPicture.reset();
    CDialogScreen::Close(result);
}
