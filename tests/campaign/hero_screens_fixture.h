#pragma once
// The pre-creation and hero loader screens on the hero creation fixture,
// with their own pictures drawn by the kit, the three pre-creation tips
// sections, and saved heroes written straight as character files into the
// fixture's folder, each with the write time asked for.
#include <chrono>
#include <filesystem>
#include <map>

#include "campaign/hero_loader_screen.h"
#include "campaign/pre_create_screen.h"
#include "server/hero_file.h"
#include "tests/campaign/char_create_fixture.h"
#include "tools/kdata/hero_screens_layout.h"
#include "ui/toolkit/edit_field.h"

namespace hero_screens_test {

using chrgen_test::kHello;
using shell::CCharacterProfile;

inline std::pair<int, int> Centre(const CRect& r) { return {r.left + r.Width() / 2, r.top + r.Height() / 2}; }

class HeroScreensTest : public chrgen_test::CharCreateTest {
protected:
    void SetUp() override {
        CharCreateTest::SetUp();
        const kit::ArtSink sink = [this](const std::string& path, const std::vector<uint8_t>& bytes) { dir.Write(path, bytes); };
        kit::WritePreCreateArt(kdata::PreCreateLayout(), nlohmann::json::object(), sink);
        kit::WriteHeroLoaderArt(kdata::HeroLoaderLayout(), nlohmann::json::object(), sink);
        g_MissionText = "#tips8\r\nHero tip\r\n#tips9\r\nLevel tip\r\n#tips10\r\nButton tip\r\n#end\r\n";
        loader = new CHeroLoaderScreen(CHeroLoaderScreen::kScreenId, 0, 0, 640, 480);
        loader->SetProfile(&profile);
        pre = new CPreCreateScreen(CPreCreateScreen::kScreenId, 0, 0, 640, 480);
    }
    void TearDown() override {
        for (CDialogScreen* s : {static_cast<CDialogScreen*>(loader), static_cast<CDialogScreen*>(pre)}) {
            if (!s) continue;
            if (s->GetParent()) root.RemoveChild(s);
            delete s;
        }
        loader = nullptr;
        pre = nullptr;
        CharCreateTest::TearDown();
    }

    // A finished hero's file: its money and the four counters, made `hour`
    // hours into the day (later is newer).
    void SaveHero(const std::string& file, const std::string& name, uint32_t hello, int hour, int32_t money = 100,
                  uint8_t kind = 0) {
        HeroHeader h;
        h.heroFileIds[0] = static_cast<uint32_t>(files.size() + 1);
        h.serverId = hello;
        h.SetName(name);
        h.kind = kind;
        h.skillByte = 1;
        HeroStatistics s;
        s.money = money;
        s.statistics = {money / 10, 2, 0, 4};
        ASSERT_TRUE(WriteHeroFile(file, &h, &s, nullptr, nullptr, nullptr, nullptr, 0)) << file;
        files.push_back(file);
        std::filesystem::last_write_time(platform::ResolvePath(file), dayStart + std::chrono::hours(hour));
    }
    // Every file of the folder's top level with its bytes.
    std::map<std::string, std::vector<uint8_t>> Folder() const {
        std::map<std::string, std::vector<uint8_t>> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.is_regular_file()) out[e.path().filename().string()] = platform::ReadWholeFile(e.path().string());
        return out;
    }

    // Puts back every file as it was, write times too (the list's order).
    void Restore(const std::map<std::string, std::vector<uint8_t>>& folder,
                 const std::map<std::string, std::filesystem::file_time_type>& times) {
        for (const auto& [name, bytes] : folder) {
            dir.Write(name, bytes);
            if (times.count(name)) std::filesystem::last_write_time(platform::ResolvePath(name), times.at(name));
        }
    }
    std::map<std::string, std::filesystem::file_time_type> Times() const {
        std::map<std::string, std::filesystem::file_time_type> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) out[e.path().filename().string()] = e.last_write_time();
        return out;
    }

    void OpenLoader() {
        root.AddChild(loader);
        loader->Show();
        host.SetScreenFlags(host.GetScreenFlags() | CHeroLoaderScreen::kScreenFlag);
    }
    void OpenPre() {
        root.AddChild(pre);
        pre->Show();
    }
    void Take(CDialogScreen* s) {
        PumpHost();
        ASSERT_EQ(s->GetParent(), nullptr);
    }
    CHeroLoaderListPanel& List() const { return *loader->ListPanel(); }
    std::vector<std::string> Rows() const { return profile.names; }
    void ClickButton(int b) {
        const CRect& r = CHeroLoaderButtonsPanel::kButtonRects[size_t(b)];
        Press(r.left + r.Width() / 2, r.top + r.Height() / 2);
        Release();
    }
    // The middle of a visible row of the list.
    std::pair<int, int> RowPoint(int row) const {
        const CRect a = List().ListArea();
        const int h = List().RowHeight();
        return {a.left + 20, a.top + h * (row - List().top + 1) + h / 2};
    }
    void ClickRow(int row) {
        const auto p = RowPoint(row);
        Press(p.first, p.second);
        Release();
    }
    void ClickAt(std::pair<int, int> p) {
        Press(p.first, p.second);
        Release();
    }

    const std::filesystem::file_time_type dayStart = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::vector<std::string> files;
    CHeroLoaderScreen* loader = nullptr;
    CPreCreateScreen* pre = nullptr;
};

}  // namespace hero_screens_test
