// The amount popup: what a typed amount becomes, and the transfer on OK
// through the inventory bar, the purse and the drop order.
#include "client/objects/client_item.h"
#include "tests/ui/dialog_fixture.h"
#include "tests/ui/screens/fake_screen_client.h"
#include "ui/screens/amount_dialog.h"
#include "ui/toolkit/edit_field.h"

namespace {

using namespace ui_test;

// The number is read from the start of the text and its fraction is cut off, so 12.9 gives 12 and
// 7abc gives 7. Text with no number at its start gives 0.
TEST(AmountFromTextTest, NumbersNotBelowZeroAndNoMoreThanThereIs) {
    struct Case {
        const char* text;
        int64_t available;
        int32_t want;
    };
    // The upper limit is the smaller of what is available and the largest int32_t: with 5000000000
    // there, the long row of nines stops at 2147483647. 1e30 and inf take all there is, while nan
    // counts as 0. An available amount of 0 or below gives 0, not a negative result.
    const Case cases[] = {
        {"12.9", 100, 12}, {"-5", 100, 0}, {"abc", 100, 0}, {"", 100, 0}, {"7abc", 100, 7},
        {"1e30", 100, 100}, {"99999999999999999999", 5000000000, 2147483647}, {"nan", 100, 0},
        {"inf", 40, 40}, {"50", 0, 0}, {"50", -3, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(AmountFromText(c.text, c.available), c.want) << c.text;
}

// Registers itself as the money cells for its lifetime, so a test can have one at a time.
class FakeBar : public IMoneyCells {
public:
    FakeBar() { SetMoneyCells(this); }
    ~FakeBar() override { SetMoneyCells(nullptr); }
    int64_t MoneyInCell(int32_t) const override { return money; }
    // The request is recorded before the refusal, so a test can tell a refused pick-up from one
    // never asked for. On success a new money item goes onto the pointer, which the dialog has to
    // take off again.
    bool PickUpItem(int32_t cell, int32_t amount, int32_t& carried) override {
        picks.push_back({cell, amount});
        if (refuse) return false;
        carried = amount;
        UiMainWindow().SetCarriedItem(new CClientItem(kMoneyItem), cell, nullptr, 2);
        return true;
    }
    static constexpr uint16_t kMoneyItem = 1;
    // Given for whichever cell is asked and not lowered by a pick-up.
    int64_t money = 500;
    bool refuse = false;
    std::vector<std::pair<int32_t, int32_t>> picks;
};

class AmountDialogTest : public DialogTest {
protected:
    // Works again after the popup has closed, because closing only detaches it from the root. Cell
    // 6 is the one the tests expect in picks.
    CAmountDialog* Open() {
        popup->SetItemIndex(6);
        root.AddChild(popup);
        popup->Show();
        return popup;
    }
    void Enter(const char* text) {
        auto* field = static_cast<CEditField*>(popup->FindChild(CAmountDialog::kFieldId));
        field->SetData(text);
    }
    // A closed popup has no parent and is freed here; one still attached is left to DialogTest.
    void TearDown() override {
        if (!popup->GetParent()) delete popup;
        DialogTest::TearDown();
    }
    // The client and the bar come before the popup, so both are registered by the time it is
    // built.
    FakeScreenClient client;
    FakeBar bar;
    CAmountDialog* popup = new CAmountDialog(1000000000, 100, 280);
};

TEST_F(AmountDialogTest, OkTakesTheAmountOutOfTheCellOntoTheGroundAtTheHero) {
    Open();
    auto* field = static_cast<CEditField*>(popup->FindChild(CAmountDialog::kFieldId));
    EXPECT_EQ(field->GetEditText(), "0");
    Enter("12.9");
    HostKey(platform::VK_RETURN);
    EXPECT_EQ(bar.picks, (std::vector<std::pair<int32_t, int32_t>>{{6, 12}}));
    EXPECT_EQ(client.money, 1000 - 12);
    // The drop position packs the hero's tile as y * 256 + x: the fake hero at (10, 3) gives 778.
    EXPECT_EQ(client.drops, (std::vector<std::pair<uint32_t, uint32_t>>{{12u, 3u * 256 + 10}}));
    EXPECT_EQ(UiMainWindow().CarriedObject(), nullptr) << "the money went to the ground, not onto the pointer";
    EXPECT_EQ(popup->GetParent(), nullptr);

    Open();  // the field starts at 0 again
    EXPECT_EQ(field->GetEditText(), "0");
}

// Uses OnChar because SetData would overwrite the text anyway and not show that the first key
// replaces the zero and the second is appended.
TEST_F(AmountDialogTest, AnAmountTypedReplacesTheStartingZero) {
    Open();
    auto* field = static_cast<CEditField*>(popup->FindChild(CAmountDialog::kFieldId));
    field->OnChar('5');
    EXPECT_EQ(field->GetEditText(), "5");
    field->OnChar('0');
    EXPECT_EQ(field->GetEditText(), "50");
    HostKey(platform::VK_RETURN);
    EXPECT_EQ(bar.picks, (std::vector<std::pair<int32_t, int32_t>>{{6, 50}}));
}

TEST_F(AmountDialogTest, CancelAndARefusedPickUpTransferNothing) {
    Open();
    Enter("30");
    HostKey(platform::VK_ESCAPE);
    EXPECT_TRUE(bar.picks.empty());
    EXPECT_EQ(popup->GetResult(), int32_t(platform::UM_CANCEL));

    bar.refuse = true;
    CClientItem held(9);
    UiMainWindow().SetCarriedItem(&held, 0, nullptr, 2);
    Open();
    Enter("30");
    HostKey(platform::VK_RETURN);
    // The cancelled round recorded nothing, so this one entry is the refused request.
    EXPECT_EQ(bar.picks.size(), 1u);
    EXPECT_EQ(client.money, 1000);
    EXPECT_TRUE(client.drops.empty());
    EXPECT_EQ(UiMainWindow().CarriedObject(), &held) << "a refused pick-up leaves the pointer as it was";
    // The held item lives on the stack, so it must leave the pointer before the test returns.
    UiMainWindow().ClearCarriedItem();
}

// Without an own hero there is no place to drop the money at: the cell and
// the money shown keep it, and the server is asked for nothing.
TEST_F(AmountDialogTest, WithoutAnOwnHeroOkTakesNothing) {
    // OwnHeroTile still fills in a tile here, so the dialog must go by its return value, and do so
    // before it picks anything up.
    client.hasHero = false;
    Open();
    Enter("300");
    HostKey(platform::VK_RETURN);
    EXPECT_TRUE(bar.picks.empty());
    EXPECT_EQ(client.money, 1000);
    EXPECT_TRUE(client.drops.empty());
    EXPECT_EQ(UiMainWindow().CarriedObject(), nullptr);
    EXPECT_EQ(popup->GetParent(), nullptr) << "the popup closes all the same";
}

}  // namespace
