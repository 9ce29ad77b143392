// The hero creation screen as it draws, against reviewed pictures: a
// fighter just opened with the class tip, and a mage after the reset with a
// school chosen, the pointer on it and the OK button held. Refresh with
// KESTRA_UPDATE_GOLDEN=1 (tests/golden/README.md) and look before keeping.
#include "tests/campaign/char_create_fixture.h"
#include "tests/support/golden.h"

namespace {

using namespace chrgen_test;

using CharCreateGolden = CharCreateTest;

TEST_F(CharCreateGolden, ScreenDrawsAsReviewed) {
    struct Shot {
        const char* golden;
        uint32_t flags;
        bool act;
    };
    const Shot shots[] = {{"chrgen_fighter_open_565", 0, false}, {"chrgen_mage_chosen_565", CCharacterProfile::kMage, true}};
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.golden);
        NewHero(s.flags);
        Open();
        if (s.act) {
            ClickAt(ButtonPoint(CChrGenButtonsPanel::kReset));
            for (int i = 0; i < 3; ++i) ClickAt(StatPoint(3, CChrGenStatsPanel::kPartPlus));
            ClickAt(ChoicePoint(true, 2));
            const auto ok = ButtonPoint(CChrGenButtonsPanel::kOk);
            MoveTo(ChoicePoint(true, 2).first, ChoicePoint(true, 2).second);
            Press(ok.first, ok.second);
        }
        LockBackBuffer();
        root.Draw();
        UnlockBackBuffer();
        const auto canvas = Snapshot(CRect{0, 0, 640, 480});
        EXPECT_TRUE(golden::MatchesGolden(s.golden, *canvas));
        if (s.act) Release();
        screen->Cancel();
        TakeOff();
    }
}

}  // namespace
