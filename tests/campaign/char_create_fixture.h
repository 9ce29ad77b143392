#pragma once
// The hero creation screen on the toolkit's own main window: its pictures drawn
// by the kit from the screen's layout, a game view whose own hero is the
// character profile's preview (a networked profile with a new hero), the
// side bar holding the info window, the alpha font, numbered text tables
// and a story text with the three tips sections.
#include <memory>
#include <string>

#include "campaign/char_create_panels.h"
#include "campaign/char_create_screen.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "resources/text_table.h"
#include "shell/core/character_profile.h"
#include "tests/ui/dialog_fixture.h"
#include "tests/world/demo_rules.h"
#include "tools/kdata/hero_creation_layout.h"
#include "tools/kit/reg_json.h"
#include "ui/panels/info_window.h"
#include "ui/toolkit/mission_text.h"
#include "ui/toolkit/text_dialog.h"

namespace chrgen_test {

using shell::CCharacterProfile;

constexpr uint32_t kHello = 0x5EED0061u;

class CharCreateTest : public ui_test::DialogTest {
protected:
    static void SetUpTestSuite() { world_test::LoadDemoRules(); }
    static void TearDownTestSuite() { g_staticData.Clear(); }

    void SetUp() override {
        DialogTest::SetUp();
        previousDir = platform::CurrentDirectory();
        platform::SetCurrentDirectory(dir.Path());
        kit::WriteHeroCreationArt(kdata::HeroCreationLayout(), nlohmann::json::object(),
                                  [this](const std::string& path, const std::vector<uint8_t>& bytes) { dir.Write(path, bytes); });
        g_npcNamesText.LoadFromBytes(ui_test::NumberedLines(31), "main\\text\\npcnames.txt");
        g_MissionText = "#tips5\r\nFighter tip\r\n#tips6\r\nMage tip\r\n#tips7\r\nSkill tip\r\n#end\r\n";
        // The alpha font: the test glyphs as alpha levels.
        dir.Write("ui/alpha.16a", kit::BuildFontGlyphFile(kit::FontFormat::kA16, ui_test::TestGlyphs()));
        dir.Write("ui/alpha.dat", kit::BuildFontWidthFile(ui_test::TestGlyphs()));
        alphaFont = std::make_unique<CGameFontA16>("ui\\alpha", 0);
        g_font4 = alphaFont.get();
        savedTips = g_tipsMode;
        g_tipsMode = 1;
        host.SetNetworkRole(NetworkRole::kClient);

        view = std::make_unique<CGameView>(0, 0, 480, 480);
        sideBar = std::make_unique<CVisualObject>(4, CRect{480, 0, 640, 480}, nullptr);
        info = new CInfoWindowPanel(7, {0, 238, 160, 480});
        sideBar->AddChild(info);
        MainWindowPanels panels;
        panels.view = view.get();
        panels.infoWindow = info;
        host.SetPanels(panels);

        profile.isSinglePlayer = [this] { return host.GetNetworkRole() == NetworkRole::kSinglePlayer; };
        profile.serverHello = [] { return kHello; };
        profile.view = view.get();
        screen = new CCharCreateScreen(CCharCreateScreen::kScreenId, 0, 0, 640, 480);
        screen->SetProfile(&profile);
    }
    void TearDown() override {
        if (screen && screen->GetParent()) root.RemoveChild(screen);
        delete screen;
        screen = nullptr;
        host.SetPanels({});
        sideBar.reset();
        view.reset();
        g_tipsMode = savedTips;
        g_font4 = nullptr;
        alphaFont.reset();
        g_MissionText = "";
        g_npcNamesText.Free();
        platform::SetCurrentDirectory(previousDir);
        DialogTest::TearDown();
    }

    // A new hero of the sex and class in the profile, its preview the template.
    void NewHero(uint32_t flags, const char* name = "Ann") {
        profile.ListFiles();
        profile.AddNewHero(flags, name);
        profile.heroFlags = flags;
        profile.ResetAttributes();
    }
    // As the main window opens it: a child of the root, shown, the flag set.
    void Open() {
        root.AddChild(screen);
        screen->Show();
        host.SetScreenFlags(host.GetScreenFlags() | CCharCreateScreen::kScreenFlag);
    }
    // As the main window does on 1100 (the toolkit's own main window takes the screen off the root).
    void TakeOff() {
        PumpHost();
        ASSERT_EQ(screen->GetParent(), nullptr);
        host.SetScreenFlags(host.GetScreenFlags() & ~CCharCreateScreen::kScreenFlag);
    }
    void WritePortraitLists(const std::string& json) { dir.Write("scenario/npc.reg", kit::BuildRegBytes(kit::RegJson::parse(json))); }

    CChrGenStatsPanel& Stats() const { return *screen->StatsPanel(); }
    CChrGenSkillPanel& Skill() const { return *screen->SkillPanel(); }
    CChrGenButtonsPanel& Buttons() const { return *screen->ButtonsPanel(); }
    // The centre of a part of a row of the attribute panel, on the display.
    static std::pair<int, int> StatPoint(int row, int part) {
        const CRect r = CChrGenStatsPanel::RowRect(row, part);
        return {r.left + r.Width() / 2, r.top + r.Height() / 2};
    }
    static std::pair<int, int> ChoicePoint(bool mage, int c) {
        const auto& k = CChrGenSkillPanel::kChoiceTable[mage ? 1 : 0][size_t(c)];
        return {k.x + k.width / 2, k.y + k.height / 2};
    }
    static std::pair<int, int> ButtonPoint(int b) {
        const CRect& r = CChrGenButtonsPanel::kButtonRects[size_t(b)];
        return {r.left + r.Width() / 2, r.top + r.Height() / 2};
    }
    void ClickAt(std::pair<int, int> p) {
        Press(p.first, p.second);
        Release();
    }
    size_t Closings() const { return root.Of(platform::UM_SCREEN_CLOSED).size(); }

    std::string previousDir;
    int32_t savedTips = 0;
    std::unique_ptr<CGameFont> alphaFont;
    std::unique_ptr<CGameView> view;
    std::unique_ptr<CVisualObject> sideBar;
    CInfoWindowPanel* info = nullptr;  // owned by the side bar
    CCharacterProfile profile;
    CCharCreateScreen* screen = nullptr;
};

}  // namespace chrgen_test
