// The pre-creation screen driven through its mask: the picture chosen gives
// the class-and-sex code, a default name follows the picture while a typed
// one stays, the name field's limits, OK only with a name, the network
// role's two fields, and what a mask or a random draw from outside cannot
// break.
#include "tests/campaign/hero_screens_fixture.h"
#include "media/sound.h"
#include "platform/audio.h"
#include "resources/random.h"
#include "tests/support/headless_audio.h"
#include "tools/kit/picture_writer.h"
#include "tools/kit/sound_writer.h"

namespace {

using namespace hero_screens_test;

using PreCreate = HeroScreensTest;

std::pair<int, int> HeroPoint(int k) { return Centre(CPreCreateScreen::kHeroRects[size_t(k)]); }
std::pair<int, int> LevelPoint(int l) {
    const CRect& r = CPreCreateScreen::kLevelRects[size_t(l)];
    return {r.left + r.Width() / 2, r.top + 10};
}
const std::pair<int, int> kAccept = Centre(CPreCreateScreen::kAcceptRect);

TEST_F(PreCreate, ThePictureChosenGivesItsClassAndSexCodeAndTheLevelIsKept) {
    host.SetNetworkRole(NetworkRole::kSinglePlayer);
    // A -1 means no click, so the first case checks an untouched screen: hero 0, the preset level
    // 1 and code 0. The codes do not run in picture order: heroes 0, 1, 2 and 3 give 0, 2, 3 and
    // 1.
    struct Case {
        int hero, level, code;
    };
    // Bit 0 mage, bit 1 female.
    const Case cases[] = {{-1, -1, 0}, {0, 0, 0}, {1, 2, 2}, {2, 1, 3}, {3, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hero);
        // One screen object serves all the cases, so the name and the level are set again before
        // each showing and no case depends on the clicks of the one before.
        pre->SetHeroName("Zed");
        pre->SetLevel(1);
        OpenPre();
        EXPECT_EQ(pre->HeroIndex(), 0) << "every showing starts with hero 1";
        EXPECT_EQ(pre->LevelState(1), CPreCreateScreen::kSelected);
        if (c.hero >= 0) ClickAt(HeroPoint(c.hero));
        if (c.level >= 0) ClickAt(LevelPoint(c.level));
        ClickAt(kAccept);
        Take(pre);
        EXPECT_EQ(pre->GetResult(), int32_t(platform::UM_OK));
        EXPECT_EQ(pre->GetHeroClassCode(), c.code);
        EXPECT_EQ(pre->GetLevel(), c.level >= 0 ? c.level : 1);
        EXPECT_EQ(pre->GetHeroName(), "Zed");
    }
}

TEST_F(PreCreate, ADefaultNameFollowsThePictureATypedOneStays) {
    host.SetNetworkRole(NetworkRole::kSinglePlayer);
    pre->SetHeroName("Unnamed");
    OpenPre();
    CPreCreateNameField& field = *pre->NameField();
    EXPECT_EQ(field.Text(), "L20") << "a reserved preset becomes the default name";
    for (int i = 0; i < 3; ++i) HostKey(platform::VK_BACK);
    // L23 is the first hero's default name, so although typed it still counts as a default and the
    // next picture replaces it.
    HostType("L23");
    ASSERT_EQ(field.Text(), "L23");
    // npc names 23, 24, 26, 25 belong to heroes 1-4.
    ClickAt(HeroPoint(1));
    EXPECT_EQ(field.Text(), "L24");
    ClickAt(HeroPoint(2));
    EXPECT_EQ(field.Text(), "L26");
    ClickAt(HeroPoint(2));
    EXPECT_EQ(field.Text(), "L26");
    // One more character makes the text no default name, so the fourth hero's L25 does not replace
    // it.
    HostType("x");
    ClickAt(HeroPoint(3));
    EXPECT_EQ(field.Text(), "L26x") << "a typed name stays";
    pre->Cancel();
    Take(pre);
    EXPECT_EQ(pre->GetResult(), int32_t(platform::UM_CANCEL));
    EXPECT_EQ(pre->GetHeroName(), "L26x") << "the name is taken out on cancel too";
}

TEST_F(PreCreate, TheNameFieldHoldsTenPrintableCharactersAndOkNeedsOne) {
    host.SetNetworkRole(NetworkRole::kSinglePlayer);
    pre->SetHeroName("");
    OpenPre();
    CPreCreateNameField& field = *pre->NameField();
    HostKey(platform::VK_BACK);
    EXPECT_EQ(field.Text(), "") << "Backspace on an empty field";
    // The button and the Return key are both tried with the field empty, and the screen must still
    // be a child of the root after them.
    ClickAt(kAccept);
    HostKey(platform::VK_RETURN);
    EXPECT_EQ(pre->GetParent(), &root) << "no OK without a name";
    // Code 7 is a control character. Had the field taken it, it would fill one of the ten places
    // and the text below would end in i instead of j.
    field.OnChar(7);
    HostType("abcdefghijkl");
    EXPECT_EQ(field.Text(), "abcdefghij");
    HostKey(platform::VK_BACK);
    EXPECT_EQ(field.Text(), "abcdefghi");
    HostKey(platform::VK_RETURN);
    Take(pre);
    EXPECT_EQ(pre->GetHeroName(), "abcdefghi");
}

TEST_F(PreCreate, NetworkRolesTypeANameAndAClanButOkNeedsOnlyTheName) {
    pre->SetHeroName("Ann");
    OpenPre();
    ASSERT_NE(pre->FindChild(CPreCreateScreen::kClanId), nullptr);
    EXPECT_EQ(pre->NameField()->GetRect().top, 422);
    // A full name field does not spill into the clan.
    HostType("nnnnnnnnnnnn");
    // Ann leaves room for seven of the twelve letters typed; the other five are dropped, not
    // passed on to the next field.
    EXPECT_EQ(pre->ClanField()->Text(), "");
    const auto clan = Centre(pre->ClanField()->GetRect());
    ClickAt(clan);
    HostType("Owls");
    HostKey(platform::VK_RETURN);
    Take(pre);
    EXPECT_EQ(pre->GetHeroName(), "Annnnnnnnn");
    EXPECT_EQ(pre->GetClan(), "Owls");
}

TEST_F(PreCreate, TipsMoveFromHeroesToLevelsToButtons) {
    pre->SetHeroName("Ann");
    OpenPre();
    ASSERT_NE(pre->TipsDialog(), nullptr);
    EXPECT_EQ(pre->TipStage(), 0);
    // A level click counts only once a hero has been clicked: here it leaves the stage at 0, later
    // the same kind of click moves it from 1 to 2.
    ClickAt(LevelPoint(0));
    EXPECT_EQ(pre->TipStage(), 0) << "a level before any hero";
    ClickAt(HeroPoint(2));
    EXPECT_EQ(pre->TipStage(), 1);
    ClickAt(LevelPoint(2));
    EXPECT_EQ(pre->TipStage(), 2);
    pre->OnMessage(platform::UM_TOGGLE_TIP, 0, 0);
    EXPECT_EQ(pre->TipsDialog(), nullptr);
    pre->Cancel();
    Take(pre);
}

TEST_F(PreCreate, AMaskOfAnotherWidthHasNoRegionsAndTheBlindStaysInItsRectangles) {
    kit::Palette grey{};
    dir.Write("graphics/interface/chrgen/PreCreate/Mask.bmp",
              kit::BuildBmp8(320, 480, std::vector<uint8_t>(320 * 480, CPreCreateScreen::kCodeHero2), grey));
    pre->SetHeroName("Ann");
    OpenPre();
    // Every pixel of this mask carries hero 2's code, so a screen that read it in spite of its 320
    // pixel width would not return -1 here.
    EXPECT_EQ(pre->MaskCodeAt(200, 100), -1);
    ClickAt(HeroPoint(1));
    EXPECT_EQ(pre->HeroIndex(), 0);
    pre->Cancel();
    Take(pre);

    // The largest and the smallest draws keep the spot inside.
    for (bool largest : {false, true}) {
        for (size_t r = 0; r < pre->BlindRects().size(); ++r) {
            int32_t x = 0, y = 0;
            size_t call = 0;
            // The first draw is answered with r, which puts the spot in the rectangle under test,
            // and later draws with 0 or n - 1, the two ends of their range. The counter starts
            // again for each spot because the order of the draws decides what they mean.
            CPreCreateScreen::PickBlindSpot(pre->BlindRects(), [&](int32_t n) { return call++ == 0 ? int32_t(r) : largest ? n - 1 : 0; }, x, y);
            EXPECT_TRUE(pre->BlindRects()[r].Contains(x, y)) << r;
        }
    }
}

// On the headless sound device: the screen closes in the same call that
// starts its OK sound, which must still be heard.
TEST_F(PreCreate, AcceptAndCancelAreHeardAfterTheScreenCloses) {
    platform::HeadlessAudioDevice* device = nullptr;
    test_support::UseHeadlessAudio(device);
    platform::MessageWindow soundWindow;
    ASSERT_EQ(InitSound(&soundWindow, 16, nullptr), 0);
    dir.Write("sfx/chrgen/ok.wav", kit::BuildWav(std::vector<int16_t>(2205, 2000), {}));
    // At twenty times the length of the OK sound, this one would still be playing at the check
    // after 1100 samples if closing the screen had not stopped it.
    dir.Write("sfx/chrgen/char.wav", kit::BuildWav(std::vector<int16_t>(44100, 1000), {}));
    // Counts the channels instead of stopping at the first match, so an OK sound started twice
    // fails the test as well as a missing one.
    auto okPlaying = [] {
        int n = 0;
        for (const CSoundChannel& c : g_soundChannels)
            n += c.owner && c.buffer && c.buffer->IsPlaying() && c.owner->FileName() == "SFX\\ChrGen\\Ok.wav";
        return n;
    };
    pre->SetHeroName("Ann");
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        OpenPre();
        ClickAt(HeroPoint(1));
        if (accept)
            ClickAt(kAccept);
        else
            pre->Cancel();
        Take(pre);
        EXPECT_EQ(okPlaying(), 1);
        device->Render(1100);
        EXPECT_EQ(okPlaying(), 1) << "a tenth of a second long, half of it heard";
        for (const CSoundChannel& c : g_soundChannels) {
            if (c.owner) {
                EXPECT_NE(c.owner->FileName(), "SFX\\ChrGen\\Char.wav") << "the picture's sound stops";
            }
        }
        // With the 1100 samples before, this makes 3305, past the sound's 2205, so the next round
        // starts with no OK sound left over.
        device->Render(2205);
        EXPECT_EQ(okPlaying(), 0);
    }
    // The sound system was given the address of the local soundWindow, so it is shut down before
    // that window goes out of scope.
    ReleaseSound();
    platform::SetAudioDeviceFactory({});
}

TEST_F(PreCreate, TheBlindFlashesWithinSecondsOfTheScreenOpening) {
    g_tipsMode = 0;
    // A fixed seed gives the same delays and spots on each run, so the count of changed frames
    // below does not vary by chance.
    SeedRandomWith(1);
    pre->SetHeroName("Ann");
    OpenPre();
    auto blindPixels = [&] {
        std::vector<uint16_t> out;
        for (const CRect& r : pre->BlindRects())
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) out.push_back(Back(x, y));
        return out;
    };
    auto drawFrame = [&] {
        LockBackBuffer();
        root.Draw();
        UnlockBackBuffer();
    };
    // The frame drawn before the clock moves is the reference; the later frames count as changed
    // when any pixel in the blind's rectangles differs from it.
    drawFrame();
    const std::vector<uint16_t> still = blindPixels();
    // A delay of 500 ms to about a second between flashes: a quarter of the
    // frames over 15 s show the blind somewhere.
    int changed = 0;
    for (int frame = 0; frame < 60; ++frame) {
        clock.Advance(250);
        drawFrame();
        changed += blindPixels() != still;
    }
    // A quarter of the 60 frames would be 15; the limit of 10 leaves room for longer delays.
    EXPECT_GE(changed, 10);
    pre->Cancel();
    Take(pre);
}

}  // namespace
