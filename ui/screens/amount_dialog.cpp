#include "ui/screens/amount_dialog.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/objects/client_item.h"
#include "media/font.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "resources/text_table.h"
#include "ui/screens/screen_client.h"
#include "ui/toolkit/edit_field.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/ui_host.h"

namespace {

IMoneyCells* g_moneyCells = nullptr;

}  // namespace

void SetMoneyCells(IMoneyCells* cells) { g_moneyCells = cells; }

int32_t AmountFromText(const char* text, int64_t available) {
    double value = 0;
    if (!text || std::sscanf(text, "%lf", &value) != 1 || !(value >= 0)) return 0;
    // Clamped before the conversion, so no value can overflow it.
    const double limit = double(std::max<int64_t>(0, std::min<int64_t>(available, INT32_MAX)));
    return int32_t(std::trunc(std::min(value, limit)));
}

CAmountDialog::CAmountDialog(int32_t id, int32_t x, int32_t y) : CDialogScreen(id, x, y, x + kWidth, y + kHeight, nullptr) {
    OnCreate();
}

void CAmountDialog::OnCreate() {
    if (FindChild(kFieldId)) return;  // built once; the shell's ShowDialog calls it again
    const int32_t h = kHeight;
    AddChild(new CEditField(kFieldId, 30, 65, 266, 85, g_font1, g_DefaultTextColors, nullptr));
    AddChild(new CPushButton(kOkId, 68, h - 50, 138, h - 30, g_dialogsText.GetLine(0), g_font1, 0,
                             int32_t(platform::UM_OK), 0, g_dialogsText.GetLine(46)));
    AddChild(new CPushButton(kCancelId, 158, h - 50, 228, h - 30, g_dialogsText.GetLine(1), g_font1, 0,
                             int32_t(platform::UM_CANCEL), 0, g_dialogsText.GetLine(47)));
    AddChild(new CLabel(10000003, 20, 20, 276, 40, g_dialogsText.GetLine(48), g_font1, g_DefaultTextColors, kAlignCentre));
    AddChild(new CLabel(10000004, 20, 40, 276, 60, g_dialogsText.GetLine(49), g_font1, g_DefaultTextColors, kAlignCentre));
}

void CAmountDialog::Show() {
    std::strcpy(m_text, "0");
    if (CVisualObject* field = FindChild(kFieldId)) {
        field->SetData(m_text);
        // The 0 is selected, so an amount typed replaces it: before it,
        // a typed 5 would read 50 and take ten times the money.
        if (auto* edit = dynamic_cast<CEditField*>(field)) edit->SetSelection(0, 1, 1);
    }
    CDialogScreen::Show();
}

int CAmountDialog::OnKeyDown(uint32_t key) {
    if (key == platform::VK_RETURN || key == platform::VK_ESCAPE) {
        UiMainWindow().PostMessage(key == platform::VK_RETURN ? platform::UM_OK : platform::UM_CANCEL, 0, 0);
        return 1;
    }
    return CDialogScreen::OnKeyDown(key);
}

void CAmountDialog::Update() {
    LockBackBuffer();
    CVisualObject::Update();
    UnlockBackBuffer();
}

void CAmountDialog::Close(int32_t result) {
    if (result == int32_t(platform::UM_OK) && m_bShown) Transfer();
    CDialogScreen::Close(result);
}

void CAmountDialog::Transfer() {
    if (auto* field = dynamic_cast<CEditField*>(FindChild(kFieldId))) field->GetData(m_text, sizeof m_text);
    if (!g_moneyCells) return;
    // The money is dropped at the own hero's feet: without him nowhere, so
    // nothing leaves the cell or the money shown.
    IScreenClient& client = ScreenClient();
    int32_t x = 0, y = 0;
    if (!client.OwnHeroTile(x, y)) return;
    const int32_t amount = AmountFromText(m_text, g_moneyCells->MoneyInCell(m_nItem));
    int32_t carried = 0;
    // A pick-up that gives nothing transfers nothing.
    if (!g_moneyCells->PickUpItem(m_nItem, amount, carried)) return;
    client.LowerOwnMoney(carried);
    client.SendItemOrder35(uint32_t(carried), uint32_t(y) * 256 + uint32_t(x));
    // The money lies on the ground now: the main window forgets the
    // carried object, which goes.
    IUiMainWindow& main = UiMainWindow();
    delete main.CarriedObject();
    main.ClearCarriedItem();
}
