/*
 * Runs a framed tip box with a text, a close button and a tick box for showing tips. Build creates
 * the three children, and their reports come back through OnMessage, which records the tick in
 * g_tipsMode. While an object is being carried, a button release goes through the box to the shop
 * or game view beneath it.
 */
#include "ui/toolkit/text_dialog.h"

#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "ui/toolkit/client_state.h"
#include "ui/toolkit/frame_tiles.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/option_group.h"
#include "ui/toolkit/text_list.h"
#include "ui/toolkit/ui_host.h"

// Holds the tick box's value: with its single option, 1 when ticked and 0 when not.
int32_t g_tipsMode = 1;

namespace {

constexpr int32_t kShopScreenId = 1000;
constexpr uint32_t kMissionScreenAlone = 1, kShopOpen = 2;

}  // namespace

CTextDialog::CTextDialog(int32_t id, const CRect& rect, const char* text) : CDialogScreen(id, rect, nullptr) {
    Build(text);
}

CTextDialog::CTextDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* text)
    : CTextDialog(id, CRect{left, top, right, bottom}, text) {}

// Positions derive from the dialog's size: at 300 by 200 the tick box spans 40 to 176 and the
// button 180 to 260, leaving 4 pixels between them.
void CTextDialog::Build(const char* text) {
    const int32_t w = m_rect.Width(), h = m_rect.Height();
    AddChild(new CTextBox(kTextId, 20, 24, w - 28, h - 36, text, g_font2, g_GoldTextColors, 0));
    AddChild(new CPushButton(kCloseId, w - 120, h - 40, w - 40, h - 22, g_mainText.GetLine(127), g_font2, 0,
                             platform::UM_TOGGLE_TIP, 0, nullptr));
    auto* tips = new CCheckBoxGroupB(kTipsId, 40, h - 40, w - 124, h - 24, g_font2, g_GoldTextColors, nullptr);
    tips->AppendItem(g_mainText.GetLine(128));
    const int32_t ticked = 1;
    // The value is a bit mask, so 1 ticks the first option.
    tips->SetData(&ticked);
    AddChild(tips);
}

void CTextDialog::SetText(const char* text) {
    if (auto* box = dynamic_cast<CTextBox*>(FindChild(kTextId))) box->SetText(text);
}

// The area serves just as the clip: the whole frame is redrawn so its tiles keep their places, and
// the caller's clip is put back afterwards.
void CTextDialog::DrawBackground(const CRect& area) {
    if (!g_pInterfaceSprites) return;
    ClipRect saved;
    GetClipRect(&saved);
    SetClipRectLTRB(area.left, area.top, area.right, area.bottom);
    LockBackBuffer();
    DrawTiledFrame(*g_pInterfaceSprites, kSmallFrame, ScreenRect());
    UnlockBackBuffer();
    SetClipRect(&saved);
}

int CTextDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case platform::UM_VALUE_CHANGED:
            if (wParam == uintptr_t(kTipsId)) g_tipsMode = static_cast<int32_t>(lParam);
            break;
        case platform::WM_KEYDOWN:
        case platform::UM_OK:
        // Stops here with 0, so the base dialog's own key, OK and cancel handling does not run for
        // this box.
        case platform::UM_CANCEL: return 0;
        case platform::WM_LBUTTONUP:
            // A carried item dropped through the box must not be dropped a
            // second time by the base's own release handling.
            if (OnLButtonUp(static_cast<uint32_t>(wParam), platform::PointParamX(lParam), platform::PointParamY(lParam)))
                return 1;
            break;
        default: break;
    }
    return CDialogScreen::OnMessage(msg, wParam, lParam);
}

int CTextDialog::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    if (!UiMainWindow().CarriedObject()) return 0;
    const uint32_t flags = UiMainWindow().GetScreenFlags();
    CVisualObject* target = nullptr;
    // The shop is tested first and as a bit, so it wins whatever other flags are set; the game
    // view needs the mission flag alone.
    if (flags & kShopOpen) {
        // The shop screen is root child 1000; it hands the release to its
        // panel under the pointer.
        CVisualObject* root = this;
        while (root->GetParent()) root = root->GetParent();
        target = root->FindChild(kShopScreenId);
    } else if (flags == kMissionScreenAlone) {
        target = UiClientState().GameViewObject();
    }
    // Returning 0 lets OnMessage go on to the base; the test against this prevents the box from
    // calling itself without end.
    if (!target || target == this) return 0;
    target->OnLButtonUp(keys, x, y);
    return 1;
}
