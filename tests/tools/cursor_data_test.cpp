// The demo's still cursors, made by the built kdata and drawn by the game's
// pointer at the mouse: each one's tip (an arrow's point, a mark's centre)
// is the mouse's pixel, where a click acts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "platform/exceptions.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tests/media/headless_video.h"
#include "tests/support/run_kdata.h"

namespace {

class CursorData : public HeadlessVideo {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree_.error.empty()) << tree_.error;
        previous_ = SetFatalLoadHandler([this](const std::string& text) { fatal_.push_back(text); });
        g_resourceManager.Reset();
        AddSearchDirectory((tree_.dir + "/data").c_str());
        MountArchive("graphics");
        ASSERT_TRUE(Start(640, 480));
    }
    void TearDown() override {
        g_mousePointer.SetSprite(nullptr, 0, 0, 0, 0);
        while (g_mousePointer.GetShowLevel() > 0) g_mousePointer.Erase();
        FreeCursors();
        g_resourceManager.Reset();
        SetFatalLoadHandler(previous_);
        HeadlessVideo::TearDown();
    }
    test_support::DemoTree tree_{"kestra-cursor-data"};
    std::vector<std::string> fatal_;
    FatalLoadHandler previous_;
};

struct Drawn {
    int x, y;
};

constexpr int kMouseX = 300, kMouseY = 200;
constexpr uint16_t kGround = 0x0841;

// The pixels the cursor puts on a plain display with the mouse at
// (kMouseX, kMouseY), as offsets from the mouse.
std::vector<Drawn> DrawnAtMouse(platform::HeadlessSurface* front, CAnimatedCursor* cursor) {
    front->Fill(kGround);
    g_mousePointer.MoveTo(kMouseX, kMouseY);
    cursor->Select();
    g_mousePointer.Draw();
    std::vector<Drawn> drawn;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (front->Pixel(x, y) != kGround) drawn.push_back({x - kMouseX, y - kMouseY});
    g_mousePointer.Erase();
    return drawn;
}

TEST_F(CursorData, EachStillCursorsTipIsAtTheMouse) {
    LoadCursors();
    ASSERT_TRUE(fatal_.empty()) << fatal_[0];
    // Where each points: a direction (an arrow's tip is the drawn pixel
    // farthest that way), or none for a mark centred on the mouse.
    const struct {
        const char* name;
        int dx, dy;
    } cases[] = {
        {"default", -1, -1}, {"sdefault", -1, -1}, {"smove", -1, -1},   {"sattack", -1, -1},  {"sdefend", -1, -1},
        {"spatrol", -1, -1}, {"scast", -1, -1},    {"arrow0", 0, -1},   {"arrow1", 1, -1},    {"arrow2", 1, 0},
        {"arrow3", 1, 1},    {"arrow4", 0, 1},     {"arrow5", -1, 1},   {"arrow6", -1, 0},    {"arrow7", -1, -1},
        {"cantput", 0, 0},   {"town", 0, 0},
    };
    int checked = 0;
    for (int i = 0; i < kGameCursorCount; ++i) {
        const GameCursorFile& g = GameCursor(i);
        if (g.period != kNeverAdvances) continue;
        const std::string file = g.file;
        const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const auto& k) {
            return file.find(std::string("cursors\\") + k.name + (file.find(".256") == std::string::npos ? "\\" : ".")) !=
                   std::string::npos;
        });
        ASSERT_NE(c, std::end(cases)) << file;
        SCOPED_TRACE(file);
        ++checked;
        const std::vector<Drawn> drawn = DrawnAtMouse(Front(), GameCursorGlobal(i));
        ASSERT_FALSE(drawn.empty());
        EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const Drawn& d) { return d.x == 0 && d.y == 0; }))
            << "the mouse's pixel is drawn";
        if (c->dx || c->dy) {
            const auto reach = [&](const Drawn& d) { return d.x * c->dx + d.y * c->dy; };
            const Drawn far = *std::max_element(drawn.begin(), drawn.end(),
                                                [&](const Drawn& a, const Drawn& b) { return reach(a) < reach(b); });
            EXPECT_EQ(reach(far), 0) << "drawn " << far.x << "," << far.y << " beyond the mouse";
        } else {
            int left = 0, right = 0, top = 0, bottom = 0;
            for (const Drawn& d : drawn) {
                left = std::min(left, d.x), right = std::max(right, d.x);
                top = std::min(top, d.y), bottom = std::max(bottom, d.y);
            }
            EXPECT_EQ(left + right, 0) << "from " << left << " to " << right;
            EXPECT_EQ(top + bottom, 0) << "from " << top << " to " << bottom;
        }
    }
    EXPECT_EQ(checked, 17);
}

// The menus wait for a choice under the select cursor: it must point at the
// mouse, not look like the wait ring.
TEST_F(CursorData, TheMenusPointerIsAnArrowNotTheWaitRing) {
    LoadCursors();
    ASSERT_TRUE(fatal_.empty()) << fatal_[0];
    const std::vector<Drawn> select = DrawnAtMouse(Front(), g_cursorSelect);
    ASSERT_FALSE(select.empty());
    EXPECT_TRUE(std::any_of(select.begin(), select.end(), [](const Drawn& d) { return d.x == 0 && d.y == 0; }))
        << "the arrow's tip is the mouse's pixel";
    EXPECT_TRUE(std::all_of(select.begin(), select.end(), [](const Drawn& d) { return d.x >= 0 && d.y >= 0; }))
        << "nothing of it lies up or left of the mouse";
}

}  // namespace
