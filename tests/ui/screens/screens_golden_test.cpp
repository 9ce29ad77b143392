// Each dialog screen as it draws, at 640x480 and 1024x768, against reviewed
// pictures. Refresh with KESTRA_UPDATE_GOLDEN=1 (tests/golden/README.md)
// and look at the result before committing it.
#include "tests/ui/dialog_fixture.h"
#include "tests/ui/fake_client_state.h"
#include "tests/ui/screens/fake_screen_client.h"
#include "tests/ui/screens/menu_art.h"
#include "ui/screens/screen_gallery.h"
#include "ui/toolkit/mission_text.h"

namespace {

using namespace ui_test;

// One picture to take: name and arg go to BuildGalleryScreen, quests is how many quests to put in
// the client state first, and golden is the middle part of the reference picture's name.
struct Shot {
    const char* name;
    const char* arg;
    int quests;
    const char* golden;
};

class ScreensGoldenTest : public DialogTest, public ::testing::WithParamInterface<std::tuple<Shot, int>> {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        MenuArt::WriteMenuArt(dir);
        WriteQuestIcons();
        // Sections start with # and a key; the "talk7" argument in the shot list matches the
        // second one here.
        g_MissionText = CString(
            "#tips1\r\nRest at an inn to heal your hero and hire help.\r\n"
            "#talk7\r\n<part=1 npc=00031>\r\nThe bridge burned last night; riders came from the woods.\r\n");
        client.players = {{"", 0}, {"Alric", 0}};
    }
    void TearDown() override {
        // The mission text is a global and would otherwise carry over into the next test.
        g_MissionText.Empty();
        DialogTest::TearDown();
    }
    FakeClientState state;
    FakeScreenClient client;
};

TEST_P(ScreensGoldenTest, ScreenDrawsAsReviewed) {
    const auto [shot, width] = GetParam();
    const int height = width == 1024 ? 768 : 480;
    if (width != 640) {
        // The wider size needs the video started again. The host's input device and the root's
        // rectangle are then set anew, before the screen is built on them.
        StopVideo();
        StartVideo(golden::Format565(), width, height);
        host.SetInputDevice(device);
        root.SetRectCoords(0, 0, width, height);
    }
    // Three quests get the kinds 8, 9 and 10 and the last values 0, 10 and 20.
    for (int i = 0; i < shot.quests; ++i) state.quests.push_back({i + 1, 8 + i, i, 0, 0, uint32_t(10 * i)});
    ASSERT_TRUE(BuildGalleryScreen(host, root, shot.name, shot.arg));
    // Messages posted while the screen was built are handled before the frame is drawn.
    PumpHost();
    LockBackBuffer();
    root.Draw();
    UnlockBackBuffer();
    const auto canvas = Snapshot(CRect{0, 0, width, height});
    // The menu_lit shot at 640 is compared with dialogs_menu_lit_640_565.
    EXPECT_TRUE(golden::MatchesGolden(std::string("dialogs_") + shot.golden + "_" + std::to_string(width) + "_565", *canvas));
}

const Shot kShots[] = {
    {"menu", "lit", 0, "menu_lit"},      {"menu", "pressed", 0, "menu_pressed"}, {"talk", "talk7", 0, "talk"},
    {"tips", "1", 0, "tips"},            {"objectives", "", 0, "objectives_none"}, {"objectives", "", 3, "objectives_three"},
    {"combo", "", 0, "combo_open"},      {"chat", "", 0, "chat"},                {"amount", "", 0, "amount"},
};

// Nine shots at two widths make 18 tests. GoogleTest needs a unique name for each, so the suffix
// uses golden, as the menu and objectives shots share their screen name.
INSTANTIATE_TEST_SUITE_P(Screens, ScreensGoldenTest, ::testing::Combine(::testing::ValuesIn(kShots), ::testing::Values(640, 1024)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).golden) + "_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
