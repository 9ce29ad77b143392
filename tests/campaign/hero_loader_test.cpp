// The hero loader over a folder of character files: what it lists, how a
// delete asks before it removes one file and only that one, a clan rename
// applied with Enter or dropped with Esc, the list's scrolling at its edges,
// a new hero started from the last row, and the buttons standing apart.
#include "tests/campaign/hero_screens_fixture.h"

#include <array>
#include <set>

namespace {

using namespace hero_screens_test;

using HeroLoader = HeroScreensTest;

// Ann (newest), Bran|Owls and Cara under an older file name are this
// server's; Dag is another server's; two files are damaged, and Poor's,
// newer than all, reads but holds negative money.
class HeroLoaderFolder : public HeroLoader {
protected:
    // The hours decide the list's order, newest first: Poor 11, Dag 10, Ann 9, Bran|Owls 8, Cara
    // 7. The two newest saved heroes are thus ones the list has to skip, and Ann must still come
    // out as row 0. The damaged files keep their real write time, which is later than all five.
    void SetUp() override {
        HeroLoader::SetUp();
        SaveHero("poor.k2c", "Poor", kHello, 11, -5);
        SaveHero("1_0.k2c", "Ann", kHello, 9, 2350);
        SaveHero("2_0.k2c", "Bran|Owls", kHello, 8, 800, CCharacterProfile::kMage);
        SaveHero("cara.k2c", "Cara", kHello, 7, 12000, CCharacterProfile::kFemale);
        SaveHero("4_0.k2c", "Dag", kHello + 1, 10);
        dir.Write("broken.k2c", std::string("not a character file"));
        // The cut copy begins with Ann's good bytes and lacks the second half, so it differs from
        // broken.k2c, which is wrong from its start.
        const auto ann = platform::ReadWholeFile(platform::ResolvePath("1_0.k2c"));
        dir.Write("cut.k2c", std::vector<uint8_t>(ann.begin(), ann.begin() + ann.size() / 2));
        dir.Write("notes.txt", std::string("kept"));
    }
};

// Rows() reads the names the loader put into the shared profile, so the checks cover both the
// drawn list's state and what the profile holds for the selected row.
TEST_F(HeroLoaderFolder, ListsThisServersReadableHeroesNewestFirstWithTheNewHeroRowLast) {
    OpenLoader();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Ann", "Bran|Owls", "Cara", "L120"}));
    EXPECT_EQ(List().selected, 0);
    // Opening already loads row 0 into the profile, before a row is clicked.
    EXPECT_EQ(profile.heroName, "Ann");
    EXPECT_EQ(profile.money, 2350);
    // The borrowed info window sits at the lower right, shows Ann, and goes back after the visit.
    EXPECT_EQ(info->GetParent(), loader);
    EXPECT_EQ(info->GetRect().left, 480);
    EXPECT_EQ(view->firstSelected, loader->Hero());
    ClickRow(2);
    EXPECT_EQ(profile.heroName, "Cara");
    EXPECT_EQ(profile.money, 12000);
    ClickRow(3);
    EXPECT_TRUE(loader->IsNewHeroRow(List().selected));
    // The new-hero row stands for no saved file, so the unit that showed the hero gives up its
    // selection.
    EXPECT_EQ(loader->Hero()->selected, 0);
    ClickButton(CHeroLoaderButtonsPanel::kBack);
    // Take pumps the pending messages and requires the loader to have left the root, so the result
    // and the info window's place are read after the visit has really ended.
    Take(loader);
    EXPECT_EQ(loader->GetResult(), int32_t(platform::UM_CANCEL));
    EXPECT_EQ(info->GetParent(), sideBar.get());
    EXPECT_EQ(info->GetRect().left, 0);
}

// Poor's bytes are read before the loader opens and compared after each action that writes or
// removes a hero file: a rename, a delete, the accepted hero's reports and a new hero's first
// write.
TEST_F(HeroLoaderFolder, ARefusedHerosFileIsNeverListedNorWritten) {
    const auto poor = platform::ReadWholeFile(platform::ResolvePath("poor.k2c"));
    const auto unchanged = [&](const char* after) {
        EXPECT_EQ(platform::ReadWholeFile(platform::ResolvePath("poor.k2c")), poor) << after;
    };
    OpenLoader();
    ASSERT_EQ(Rows().front(), "Ann");
    // Four rows are the three listed heroes and the new-hero row.
    for (int row = 0; row < 4; ++row) ClickRow(row);
    unchanged("every row clicked");
    ClickRow(0);
    ClickButton(CHeroLoaderButtonsPanel::kRename);
    HostType("Wolf:3");
    HostKey(platform::VK_RETURN);
    EXPECT_EQ(Rows().front(), "Ann|Wolf");
    unchanged("a rename");
    ClickButton(CHeroLoaderButtonsPanel::kDelete);
    // The first press asks and the second deletes, so Ann's file goes and Bran|Owls moves up to
    // row 0.
    ClickButton(CHeroLoaderButtonsPanel::kDelete);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Bran|Owls", "Cara", "L120"}));
    unchanged("a delete");
    ClickButton(CHeroLoaderButtonsPanel::kOk);
    Take(loader);
    // The loader leaves the accepted hero in the shared profile, so these reports run against that
    // hero and must not reach Poor's file.
    profile.ReportStats();
    profile.ReportShortcuts();
    unchanged("the accepted hero's writes");
    OpenLoader();
    // Two heroes are left after the delete, in rows 0 and 1, so row 2 is now the new-hero row.
    ClickRow(2);
    ClickButton(CHeroLoaderButtonsPanel::kOk);
    Take(loader);
    profile.WriteNewHeroFile();
    unchanged("a new hero's first write");
}

// Each case opens the loader on the full folder, plays its steps, and compares the folder, the
// rows and the selection with what it expects. The folder is put back afterwards, so the cases
// don't depend on their order.
TEST_F(HeroLoaderFolder, DeleteAsksFirstAndThenRemovesOnlyTheSelectedHerosFile) {
    struct Case {
        const char* name;
        int row;
        std::vector<int> steps;  // a button, or -27 Esc, or -(100 + r) a click on row r
        const char* removed;     // "" none
        std::vector<std::string> rows;
        // The selection after the last step, which need not be the row first clicked: the case
        // that starts on row 0 and clicks row 1 ends on 1.
        int selected;
    };
    constexpr int kDel = CHeroLoaderButtonsPanel::kDelete, kEsc = -27;
    const std::vector<std::string> all{"Ann", "Bran|Owls", "Cara", "L120"};
    const Case cases[] = {
        {"one press only asks", 1, {kDel}, "", all, 1},
        {"two presses delete; the hero below moves up", 1, {kDel, kDel}, "2_0.k2c", {"Ann", "Cara", "L120"}, 1},
        {"Esc takes the question back", 1, {kDel, kEsc, kDel}, "", all, 1},
        {"another row takes the question back", 0, {kDel, -101, kDel}, "", all, 1},
        {"the last hero deleted selects the new-hero row", 2, {kDel, kDel}, "cara.k2c", {"Ann", "Bran|Owls", "L120"}, 2},
        {"the new-hero row has nothing to delete", 3, {kDel, kDel}, "", all, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are taken before the loader opens, as a delete loses the bytes and writing a file
        // again would give it a new time and so another place in the list.
        const auto before = Folder();
        const auto times = Times();
        OpenLoader();
        ClickRow(c.row);
        for (int s : c.steps) {
            if (s == kEsc)
                HostKey(platform::VK_ESCAPE);
            else if (s <= -100)
                ClickRow(-s - 100);
            else
                ClickButton(s);
        }
        auto expected = before;
        // The whole map is compared, bytes included, so a second file removed or changed fails as
        // surely as a missing delete. The damaged files and notes.txt count too.
        if (*c.removed) expected.erase(c.removed);
        EXPECT_EQ(Folder(), expected);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(List().selected, c.selected);
        // The first case gets here with the question still open, so this also shows that Back
        // closes the loader from that state.
        ClickButton(CHeroLoaderButtonsPanel::kBack);
        Take(loader);
        // The next case starts from the whole folder again.
        Restore(before, times);
    }
}

// Ann is selected on opening, being the newest, so Rename acts on her without a click on her row.
// Each case types a clan, ends with its key, and then reads the file back from the folder instead
// of trusting the list.
TEST_F(HeroLoaderFolder, ARenameRewritesOnlyThatHerosFileWithEnterAndNothingWithEsc) {
    struct Case {
        const char* typed;
        uint32_t finish;
        const char* row;
        // The number typed after the colon goes to the header's side field and not into the row's
        // text. "Wolf:3" stores 3; "Wolf:17" stores 0, yet the clan name Wolf is still applied.
        int clanNumber;  // -1: the file stays as it was
    };
    const Case cases[] = {
        {"Wolf:3", platform::VK_RETURN, "Ann|Wolf", 3},
        {"Wolf:17", platform::VK_RETURN, "Ann|Wolf", 0},
        {"Wolf:3", platform::VK_ESCAPE, "Ann", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.finish == platform::VK_RETURN ? " Enter" : " Esc"));
        const auto before = Folder();
        const auto times = Times();
        OpenLoader();
        ClickButton(CHeroLoaderButtonsPanel::kRename);
        ASSERT_EQ(List().renaming, 1);
        // While the rename runs the buttons and the rows do nothing.
        ClickButton(CHeroLoaderButtonsPanel::kDelete);
        ClickRow(1);
        EXPECT_FALSE(loader->ConfirmingDelete());
        EXPECT_EQ(List().selected, 0);
        HostType(c.typed);
        HostKey(c.finish);
        EXPECT_EQ(List().renaming, 0);
        EXPECT_EQ(Rows()[0], c.row);
        auto after = Folder();
        if (c.clanNumber < 0) {
            EXPECT_EQ(after, before);
        } else {
            HeroFileReader reader;
            // This refers to the map's own entry, so the checks on it must come before that entry
            // is erased below.
            const auto& bytes = after["1_0.k2c"];
            ASSERT_EQ(reader.Read(bytes.data(), bytes.size()), 1);
            EXPECT_EQ(reader.header->Name(), c.row);
            EXPECT_EQ(reader.header->side, c.clanNumber);
            // Ann's file is meant to differ, so it is taken out of both maps and the rest must
            // match byte for byte.
            after.erase("1_0.k2c");
            auto others = before;
            others.erase("1_0.k2c");
            EXPECT_EQ(after, others);
        }
        EXPECT_EQ(loader->GetParent(), &root) << "Enter that ends a rename does not accept";
        ClickButton(CHeroLoaderButtonsPanel::kBack);
        Take(loader);
        Restore(before, times);
    }
}

TEST_F(HeroLoader, TheListScrollsOneRowPastItsEdgesAndArrowsLightOnlyWhereAMoveIsPossible) {
    // Hours run from 20 down to 1 and then start again at 20, so H0 and H20 share a time. That
    // does no harm here, since the test looks at row numbers and not at names.
    for (int i = 0; i < 30; ++i) SaveHero(std::to_string(i + 1) + "_0.k2c", "H" + std::to_string(i), kHello, 20 - i % 20);
    OpenLoader();
    const int visible = List().VisibleRows(), rows = List().RowCount();
    ASSERT_EQ(rows, 31);
    // Without more rows than fit, nothing would scroll and the checks below would mean nothing.
    ASSERT_LT(visible, rows);
    HostKey(platform::VK_UP);
    EXPECT_EQ(List().selected, 0) << "Up on the first row";
    // From row 0 this many presses reach the last visible row. With 10 rows visible, 9 presses
    // select row 9 with top still 0; the next one selects row 10 and moves top to 1.
    for (int i = 0; i < visible - 1; ++i) HostKey(platform::VK_DOWN);
    EXPECT_EQ(List().top, 0) << "all of the first page without scrolling";
    HostKey(platform::VK_DOWN);
    EXPECT_EQ(List().top, 1);
    EXPECT_EQ(List().selected, visible);
    for (int i = 0; i < visible; ++i) HostKey(platform::VK_UP);
    EXPECT_EQ(List().selected, 0);
    EXPECT_EQ(List().top, 0);
    // Each arrow is tested with the pointer on it, so a missing picture comes from there being no
    // move to make and not from the pointer being elsewhere.
    const auto up = Centre(CHeroLoaderListPanel::kUpArrow), down = Centre(CHeroLoaderListPanel::kDownArrow);
    MoveTo(up.first, up.second);
    EXPECT_EQ(List().UpPicture(), nullptr) << "nothing above the first row";
    MoveTo(down.first, down.second);
    EXPECT_EQ(List().DownPicture(), List().ArrowPicture(CHeroLoaderListPanel::kDownShine));
    ClickAt(down);
    EXPECT_EQ(List().selected, 1);
    // From row 1, 29 presses reach the last row, 30. The two left over must leave the selection
    // there.
    for (int i = 0; i < rows; ++i) HostKey(platform::VK_DOWN);
    EXPECT_EQ(List().selected, rows - 1) << "Down on the new-hero row";
    MoveTo(down.first, down.second);
    EXPECT_EQ(List().DownPicture(), nullptr);
    ClickButton(CHeroLoaderButtonsPanel::kBack);
    Take(loader);
}

// What the buttons panel shows, as labels of its connected regions of
// anything that is not the panel's own grained colour, on screen.
class HeroLoaderButtonsLook : public HeroLoader {
protected:
    static constexpr int kLeft = 480, kTop = 0, kWidth = 160, kHeight = 238;
    // Draws the screen and gives each four-connected patch of ink a number from 1 up; 0 stays for
    // the panel's ground. Two buttons that touch therefore end up with the same number.
    void Label() {
        LockBackBuffer();
        root.Draw();
        UnlockBackBuffer();
        // Dividing by the mask scales a channel to 0-255 without knowing its shift. With a red
        // mask of 0xF800, a red part of 0x8000 gives 32768 * 255 / 63488 = 131.
        const auto rgb = [](uint16_t p) {
            const PixelFormat& f = g_pixelFormat;
            return std::array<int, 3>{(p & f.redMask) * 255 / f.redMask, (p & f.greenMask) * 255 / f.greenMask,
                                      (p & f.blueMask) * 255 / f.blueMask};
        };
        const std::array<int, 3> panel = rgb(Back(kLeft + 150, kTop + 225));  // below the buttons
        // A difference above 16 in one channel is enough. One step of a five-bit channel is about
        // 8 and passes as grain; three steps, about 24, count as ink.
        const auto ink = [&](int x, int y) {
            const std::array<int, 3> c = rgb(Back(kLeft + x, kTop + y));
            for (int k = 0; k < 3; ++k)
                if (std::abs(c[size_t(k)] - panel[size_t(k)]) > 16) return true;
            return false;
        };
        labels.assign(size_t(kWidth) * kHeight, 0);
        int next = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (labels[size_t(y * kWidth + x)] || !ink(x, y)) continue;
                ++next;
                std::vector<std::pair<int, int>> frontier{{x, y}};
                // A pixel is numbered when it is queued, not when it is taken out, so it can't
                // enter the frontier twice.
                labels[size_t(y * kWidth + x)] = next;
                while (!frontier.empty()) {
                    const auto [px, py] = frontier.back();
                    frontier.pop_back();
                    // Diagonal neighbours are left out, so patches that meet only at a corner stay
                    // apart.
                    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
                        int& l = labels[size_t(ny * kWidth + nx)];
                        if (l || !ink(nx, ny)) continue;
                        l = next;
                        frontier.emplace_back(nx, ny);
                    }
                }
            }
    }
    // Takes screen coordinates, which must lie inside the panel as there is no range check: (560,
    // 10) reads index 10 * 160 + 80 = 1680.
    int LabelAt(int x, int y) const { return labels[size_t((y - kTop) * kWidth + (x - kLeft))]; }
    // The screen rectangle a region covers.
    CRect Extent(int label) const {
        // Starts inside out, so the first matching pixel sets all four sides. Right and bottom are
        // one past the last pixel.
        CRect e{kWidth, kHeight, -1, -1};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (labels[size_t(y * kWidth + x)] == label)
                    e = {std::min(e.left, x), std::min(e.top, y), std::max(e.right, x + 1), std::max(e.bottom, y + 1)};
        return {e.left + kLeft, e.top + kTop, e.right + kLeft, e.bottom + kTop};
    }
    std::vector<int> labels;
};

// Each button, released or held, stands on its own inside its rectangle:
// it touches neither its neighbours nor the panel's frame.
TEST_F(HeroLoaderButtonsLook, EachButtonLiesApartInsideItsRectangle) {
    SaveHero("1_0.k2c", "Ann", kHello, 9);
    OpenLoader();
    for (int held : {-1, int(CHeroLoaderButtonsPanel::kOk), int(CHeroLoaderButtonsPanel::kDelete),
                     int(CHeroLoaderButtonsPanel::kRename), int(CHeroLoaderButtonsPanel::kBack)}) {
        SCOPED_TRACE(held < 0 ? std::string("none held") : "held " + std::to_string(held));
        if (held >= 0) {
            const auto c = Centre(CHeroLoaderButtonsPanel::kButtonRects[size_t(held)]);
            // There is no release yet, so the button is drawn in its held state.
            Press(c.first, c.second);
        }
        Label();
        std::set<int> seen;
        for (int i = 0; i < CHeroLoaderButtonsPanel::kButtons; ++i) {
            const CRect& r = CHeroLoaderButtonsPanel::kButtonRects[size_t(i)];
            const auto c = Centre(r);
            const int label = LabelAt(c.first, c.second);
            ASSERT_NE(label, 0) << "button " << i << " shows";
            // A number seen before means this button is joined by ink to an earlier one.
            EXPECT_TRUE(seen.insert(label).second) << "button " << i << " runs into another";
            // A button that touches the frame takes the frame into its patch, which then reaches
            // outside the button's rectangle.
            const CRect e = Extent(label);
            EXPECT_TRUE(e.left >= r.left && e.top >= r.top && e.right <= r.right && e.bottom <= r.bottom)
                << "button " << i << " covers " << e.left << "," << e.top << "-" << e.right << "," << e.bottom;
        }
        if (held < 0) continue;
        // Let go away from the button: nothing happens.
        MoveTo(20, 460);
        Release();
    }
    ClickButton(CHeroLoaderButtonsPanel::kBack);
    Take(loader);
}

TEST_F(HeroLoader, AcceptingTheNewHeroRowStartsANewHeroWithoutWritingAFile) {
    SaveHero("1_0.k2c", "Ann", kHello, 5);
    const auto before = Folder();
    OpenLoader();
    // With one saved hero the new-hero row is row 1, a single step down.
    HostKey(platform::VK_DOWN);
    ASSERT_TRUE(loader->IsNewHeroRow(List().selected));
    HostKey(platform::VK_RETURN);
    Take(loader);
    EXPECT_EQ(loader->GetResult(), int32_t(platform::UM_OK));
    EXPECT_EQ(profile.stateFlags, CCharacterProfile::kStateNew);
    // The profile already has a second file name for the new hero, while the folder is unchanged.
    EXPECT_EQ(profile.fileNames.size(), 2u);
    EXPECT_EQ(Folder(), before);

    // With a saved hero selected, Enter accepts that hero as it is.
    OpenLoader();
    HostKey(platform::VK_RETURN);
    Take(loader);
    EXPECT_EQ(profile.heroName, "Ann");
    EXPECT_EQ(profile.fileNames.size(), 1u);
}

TEST_F(HeroLoader, ClosingTheProgramWhileItIsShownLeavesTheInfoWindowToTheMainWindow) {
    OpenLoader();
    ASSERT_EQ(info->GetParent(), loader);
    // The main window's tear-down: the info window taken back and deleted
    // with the side bar before the screens go.
    loader->RemoveChild(info);
    delete info;
    info = nullptr;
    sideBar.reset();
    // The loader is still open here and goes without Back or OK, so its removal has to cope with
    // an info window and side bar that no longer exist.
    root.RemoveChild(loader);
    delete loader;
    // TearDown skips a null loader; a stale pointer would be deleted twice.
    loader = nullptr;
}

}  // namespace
