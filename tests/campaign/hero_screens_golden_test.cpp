// The pre-creation and hero loader screens as they draw, against reviewed
// pictures: the network pre-creation with the female mage chosen and the
// pointer on hero 4, and the loader with its second hero selected and the
// delete question asked. Refresh with KESTRA_UPDATE_GOLDEN=1
// (tests/golden/README.md) and look before keeping.
#include "tests/campaign/hero_screens_fixture.h"
#include "tests/support/golden.h"

namespace {

using namespace hero_screens_test;

using HeroScreensGolden = HeroScreensTest;

TEST_F(HeroScreensGolden, PreCreateDrawsAsReviewed) {
    g_tipsMode = 0;
    pre->SetHeroName("Ann");
    OpenPre();
    ClickAt(Centre(CPreCreateScreen::kHeroRects[2]));
    ClickAt(Centre(CPreCreateScreen::kLevelRects[2]));
    MoveTo(Centre(CPreCreateScreen::kHeroRects[3]).first, Centre(CPreCreateScreen::kHeroRects[3]).second);
    LockBackBuffer();
    root.Draw();
    UnlockBackBuffer();
    EXPECT_TRUE(golden::MatchesGolden("precreate_network_565", *Snapshot(CRect{0, 0, 640, 480})));
    pre->Cancel();
    Take(pre);
}

TEST_F(HeroScreensGolden, HeroLoaderDrawsAsReviewed) {
    SaveHero("1_0.k2c", "Ann", kHello, 9, 2350);
    SaveHero("2_0.k2c", "Bran|Owls", kHello, 8, 800, CCharacterProfile::kMage);
    SaveHero("3_0.k2c", "Cara", kHello, 7, 12000, CCharacterProfile::kFemale);
    OpenLoader();
    ClickRow(1);
    ClickButton(CHeroLoaderButtonsPanel::kDelete);
    LockBackBuffer();
    root.Draw();
    UnlockBackBuffer();
    EXPECT_TRUE(golden::MatchesGolden("hero_loader_asking_565", *Snapshot(CRect{0, 0, 640, 480})));
    HostKey(platform::VK_ESCAPE);
    ClickButton(CHeroLoaderButtonsPanel::kBack);
    Take(loader);
}

}  // namespace
