/*
 * Sets up an inn screen that runs without the real campaign library and drives it with mouse
 * messages. SetUp draws the art into the test's folder, loads the shared pictures and font, and
 * installs a table of fake scenario functions and a text recorder. A test fills campaign.table,
 * then calls Open, then clicks; the inn's calls land in the FakeCampaign, where the test reads
 * them back. The fakes reach that state through global pointers, which are valid just between
 * SetUp and TearDown.
 */
#pragma once
// The inn screens over the mission panels' small client state: their art
// drawn by the kit from the screens' own layout (as the demo step draws it),
// the alpha font, a campaign library of the test's own whose talk table each
// test sets, and the speech window's keys recorded instead of shown.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "campaign/inn_panels.h"
#include "campaign/inn_screen.h"
#include "media/unit_registry.h"
#include "shell/core/scenario_functions.h"
#include "tests/ui/panels_fixture.h"
#include "tools/kdata/hero_creation_layout.h"
#include "tools/kdata/inn_layout.h"
#include "tools/kit/font_writer.h"
#include "tools/kit/hero_creation_art.h"
#include "tools/kit/inn_art.h"
#include "ui/toolkit/mission_text.h"
#include "ui/toolkit/text_dialog.h"

namespace inn_test {

using namespace panels_test;
using namespace inn_talk;

// The values double as room numbers: SetUp draws the art of rooms 1 to 3, and Make picks the
// screen class by them.
enum Style { kHuman = 1, kVorun = 2, kDruid = 3 };

// Talk codes as the campaign library makes them.
inline uint32_t Person(int b, int a) { return uint32_t(a) << 16 | uint32_t(b); }
// The kind sits in the top four bits, the mission from bit 16 and the person in the low half:
// Offer(22, 20) is 0x30140016.
inline uint32_t Offer(int b, int mission) { return 0x30000000u | uint32_t(mission) << 16 | uint32_t(b); }
inline uint32_t OpenQuest(int q, bool taken = false) { return 0x10000000u | uint32_t(q) | (taken ? kTaken : 0); }
inline uint32_t DoneQuest(int q, bool taken = false) { return 0x20000000u | uint32_t(q) | (taken ? kTaken : 0); }

struct FakeCampaign {
    std::vector<uint32_t> table;  // what ScenarioEnterInn gives
    int32_t claimedCount = kNoClaim;  // a count of its own, else the table's size
    // The lowest int32 marks "no claim", so a test can still claim 0 or a negative count.
    static constexpr int32_t kNoClaim = INT32_MIN;
    std::map<int32_t, int32_t> vars;
    std::vector<uint32_t> talks;  // every ScenarioTalkTo code
    int enters = 0, leaves = 0;
};
// The fake functions capture nothing, so they find the running test's state through these two
// pointers.
inline FakeCampaign* g_campaign = nullptr;
inline std::vector<std::string>* g_texts = nullptr;

inline shell::ScenarioFunctions FakeFunctions() {
    shell::ScenarioFunctions f{};
    // An unset variable reads as 0 and is not added to the map by reading it.
    f.ScenarioGetVar = [](int32_t i) { return g_campaign->vars.count(i) ? g_campaign->vars.at(i) : 0; };
    f.ScenarioSetVar = [](int32_t i, int32_t v) { g_campaign->vars[i] = v; };
    f.ScenarioEnterInn = [](TalkCode* codes, int32_t* count) {
        ++g_campaign->enters;
        // The library fills at most 25 codes, whatever count it claims.
        const size_t n = std::min<size_t>(g_campaign->table.size(), 25);
        for (size_t i = 0; i < n; ++i) codes[i] = g_campaign->table[i];
        *count = g_campaign->claimedCount != FakeCampaign::kNoClaim ? g_campaign->claimedCount : int32_t(n);
    };
    f.ScenarioLeaveInn = [] { ++g_campaign->leaves; };
    f.ScenarioTalkTo = [](TalkCode code) {
        g_campaign->talks.push_back(code);
        // As the library does: kind 1 flips the quest's taken flag.
        if (KindOf(code) == kOpenQuest) {
            // Quest 6 uses variable 511 + 6 = 517. An unset one starts at 0, so the first talk
            // stores and returns 1 and the second goes back to 0.
            int32_t& taken = g_campaign->vars[511 + BOf(code)];
            taken = taken == 0 ? 1 : 0;
            return taken;
        }
        return 0;
    };
    return f;
}

// The demo's candle, from its drawings.
template <typename Sink>
void WriteCandle(const Sink& write) {
    const std::string drawings = golden::SourceDir() + "/data/graphics/drawings/candle/";
    // Ten frames, t0000 to t0009, each read from the source tree and written as a bitmap of the
    // same name.
    for (int i = 0; i <= 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "t%04d", i);
        std::ifstream in(drawings + name + ".json");
        std::stringstream text;
        text << in.rdbuf();
        write(std::string("graphics/interface/inn/candle/") + name + ".bmp",
              kit::BuildBmp24(kit::DrawPicture(text.str(), drawings + name)));
    }
}

class InnTest : public PanelsTest {
protected:
    void SetUp() override {
        PanelsTest::SetUp();
        const kit::ArtSink write = [this](const std::string& path, const std::vector<uint8_t>& bytes) {
            dir.Write(path, bytes);
        };
        kit::WriteInnCommonArt(kdata::InnCommonArt(), write);
        for (int style = 1; style <= 3; ++style) kit::WriteInnRoomArt(kdata::InnRoomOf(style), write);
        kit::WriteHeroCreationArt(kdata::HeroCreationLayout(), nlohmann::json::object(), write);
        WriteCandle(write);
        Picture("HumanBackL.bmp", 80, 242, {48, 40, 58});
        Picture("TextBackL.bmp", 80, 242, {42, 42, 42});
        // The picture files must be written before this, as they are loaded by name. The same
        // holds for the font files and alphaFont below.
        edgeOpen = std::make_unique<CBmp64k>("graphics\\interface\\HumanBackL.bmp");
        edgeClosed = std::make_unique<CBmp64k>("graphics\\interface\\TextBackL.bmp");
        // The globals borrow these objects and the fixture keeps ownership, so TearDown clears the
        // globals before it frees the pictures.
        g_pHumanBackL = edgeOpen.get();
        g_pTextBackL = edgeClosed.get();
        dir.Write("ui/alpha.16a", kit::BuildFontGlyphFile(kit::FontFormat::kA16, ui_test::TestGlyphs()));
        dir.Write("ui/alpha.dat", kit::BuildFontWidthFile(ui_test::TestGlyphs()));
        alphaFont = std::make_unique<CGameFontA16>("ui\\alpha", 0);
        g_font4 = alphaFont.get();

        g_campaign = &campaign;
        g_texts = &texts;
        campaign.vars[CInnScreen::kChapterVar] = 20;
        functions = FakeFunctions();
        CInnScreen::SetScenario(&functions);
        CInnScreen::SetTextWindow([](const char* key) { g_texts->push_back(key); });
        CInnHirePanel::ResetClassTiming();
        savedTips = g_tipsMode;
        g_tipsMode = 0;
        g_MissionText = "#tips2\r\nInn tip\r\n#end\r\n";
        window.SetNetworkRole(NetworkRole::kSinglePlayer);
    }
    // The inn is closed, taken from the root and destroyed first, while the fake functions, font
    // and pictures it may use still exist. Then the globals are cleared, and the base fixture goes
    // last.
    void TearDown() override {
        if (inn && inn->IsOpen()) inn->Close(0);
        if (inn && inn->GetParent()) root.RemoveChild(inn.get());
        inn.reset();
        CInnScreen::SetScenario(nullptr);
        CInnScreen::SetTextWindow(nullptr);
        g_tipsMode = savedTips;
        g_MissionText = "";
        g_font4 = nullptr;
        alphaFont.reset();
        g_pHumanBackL = g_pTextBackL = nullptr;
        edgeOpen.reset();
        edgeClosed.reset();
        g_unitKinds.clear();
        g_campaign = nullptr;
        g_texts = nullptr;
        PanelsTest::TearDown();
    }

    void Make(int style = kHuman) {
        switch (style) {
            case kHuman: inn = std::make_unique<CInnScreen>(CInnScreen::kScreenId, 0, 0, 640, 480); break;
            case kVorun: inn = std::make_unique<CVorunInnScreen>(CInnScreen::kScreenId, 0, 0, 640, 480); break;
            default: inn = std::make_unique<CDruidInnScreen>(CInnScreen::kScreenId, 0, 0, 640, 480); break;
        }
        inn->OnCreate();
    }
    // As the main window shows an inn over the town: a child of the root, the inn bit, opened.
    void Open(int style = kHuman, uint32_t flags = CInnScreen::kScreenFlag) {
        // An inn already built with Make is kept, and style is then ignored. A test calls Make
        // itself when it needs the screen before it is shown.
        if (!inn) Make(style);
        root.AddChild(inn.get());
        window.SetScreenFlags(flags);
        inn->Show();
    }
    // Unit kind k named for the info window.
    void Kind(int k, const char* infoPicture) {
        // The list only grows here: naming kind 3 in an empty list makes four slots, with 0 to 2
        // left null.
        if (g_unitKinds.size() <= size_t(k)) g_unitKinds.resize(size_t(k) + 1);
        g_unitKinds[size_t(k)] = std::make_unique<CUnitKind>();
        std::snprintf(g_unitKinds[size_t(k)]->InfoPicture, sizeof g_unitKinds[size_t(k)]->InfoPicture, "%s", infoPicture);
    }
    // A client unit of the view that a talk entry names by its type id.
    CUnit* ViewUnit(uint16_t id, int typeId, int kind, int number, uint32_t flags = 0) {
        // The view's table gets the raw pointer and nothing here frees it. An entry already under
        // this id is overwritten, so ids must differ within a test.
        auto* u = new CountingUnit();
        u->id = id;
        u->unitType = uint16_t(typeId);
        u->picture = kind;
        u->colourVariant = number;
        u->pictureFlags = flags;
        u->owner = own;
        u->view = view;
        view->objects[id] = u;
        return u;
    }

    void Send(uint32_t msg, uint32_t keys, std::pair<int, int> p) {
        // The pointer moves first, so code that asks for its position agrees with the point
        // carried in the message.
        g_mousePointer.MoveTo(p.first, p.second);
        root.OnMessage(msg, keys, platform::MakePointParam(p.first, p.second));
    }
    void Click(std::pair<int, int> p) {
        Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, p);
        Send(platform::WM_LBUTTONUP, 0, p);
    }
    void DoubleClick(std::pair<int, int> p) {
        // Follows the Windows order of down, up, double-click, up, so the target gets a complete
        // single click before the double one.
        Click(p);
        Send(platform::WM_LBUTTONDBLCLK, platform::MK_LBUTTON, p);
        Send(platform::WM_LBUTTONUP, 0, p);
    }
    static std::pair<int, int> Centre(const CRect& r) { return {r.left + r.Width() / 2, r.top + r.Height() / 2}; }
    static std::pair<int, int> Cell(int i) { return Centre(CInnHirePanel::FigureCell(i)); }
    static std::pair<int, int> Button(int b) { return Centre(CInnTalkPanel::kButtonRects[size_t(b)]); }
    CInnTalkPanel& Talk() const { return *inn->TalkPanel(); }
    std::vector<std::string> Captions() const { return {Talk().Caption(0), Talk().Caption(1), Talk().Caption(2)}; }
    void Draw() {
        LockBackBuffer();
        root.Draw();
        UnlockBackBuffer();
    }

    FakeCampaign campaign;
    std::vector<std::string> texts;
    // A member, because the inn class is given its address and keeps using it until TearDown sets
    // null.
    shell::ScenarioFunctions functions{};
    std::unique_ptr<CInnScreen> inn;
    std::unique_ptr<CBmp64k> edgeOpen, edgeClosed;
    std::unique_ptr<CGameFont> alphaFont;
    int32_t savedTips = 0;
};

}  // namespace inn_test
