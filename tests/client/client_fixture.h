/*
 * Builds a small client world for each test and takes it down afterwards. SetUp puts a manual
 * clock at 1000 ms, a pixel format, a view, a map and two players in place; a test then adds
 * objects, registries or a font and calls the view's passes. Files written through the helpers
 * land in a temporary directory that is also a search directory, so the code under test loads them
 * by game path. The clock, the fonts and the registries are globals, which is why TearDown resets
 * them and why derived fixtures must call this SetUp first.
 */
#pragma once
// A game view of 20 x 15 tiles over a 64 x 64 map made in code, a manual
// clock, the 565 format with its shade tables and text ramps, and helpers
// that write registries and sprite sets with the kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/effects/flying_number.h"
#include "client/objects/game_object.h"
#include "client/objects/level_map.h"
#include "client/objects/projectile.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/projectile_registry.h"
#include "media/structure_registry.h"
#include "media/text_colors.h"
#include "media/unit_registry.h"
#include "platform/clock.h"
#include "resources/res_file.h"
#include "resources/text_table.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/golden.h"
#include "tools/kit/font_writer.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"
#include "tools/kit/reg_json.h"
#include "worldmap/cplayer.h"

namespace client_test {

// A text table of `count` lines "T<i>" but for the named ones.
inline void LoadLines(CTextTable& table, int count, const std::vector<std::pair<int, std::string>>& named) {
    // Each line ends in CR LF, the last included. If a number is named twice the later entry wins,
    // and a number of `count` or more is ignored.
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string line = "T" + std::to_string(i);
        for (const auto& [n, s] : named)
            if (n == i) line = s;
        text += line + "\r\n";
    }
    table.LoadFromBytes(std::vector<char>(text.begin(), text.end()), "table");
}

inline kit::RegJson Int(int v) { return {{"int", v}}; }
inline kit::RegJson Ints(std::vector<int> v) { return {{"ints", v}}; }
inline kit::RegJson Text(const char* s) { return {{"string", s}}; }

constexpr int kMapSide = 64;

class ClientTest : public res_test::ResTest {
protected:
    void SetUp() override {
        ResTest::SetUp();
        AddSearchDirectory(dir.Path().c_str());
        // The previous clock is kept so that TearDown can put it back; the manual one is a member
        // and dies with the fixture.
        oldClock_ = platform::SetClock(&clock);
        clock.Set(1000);
        golden::UseFormat(golden::Format565());
        BuildTextColours();
        view = std::make_unique<CGameView>(0, 0, 640, 480);
        map = std::make_unique<CLevelMap>();
        SetMapSide(kMapSide);
        view->levelMap = map.get();
        own = new CPlayer(CPlayer::CPlayerIdName(1, 2));
        own->relations[1] = CPlayer::kSelfRelation;
        view->players.push_back(own);
        view->ownPlayer = own;
        enemy = new CPlayer(CPlayer::CPlayerIdName(2, 3));
        view->players.push_back(enemy);
    }
    void TearDown() override {
        // Objects go while the view still exists, because deleting one also takes its flying
        // numbers out of the view's list.
        for (auto& [id, object] : view->objects) delete object;
        view->objects.clear();
        for (auto& [id, effect] : view->effects) delete effect;
        view->effects.clear();
        CFlyingNumberList::Clear(view->flyingNumbers);
        view->levelMap = nullptr;
        view.reset();
        map.reset();
        FreeUnitRegistry();
        FreeProjectileRegistry();
        FreeStructureRegistry();
        g_font1 = g_font2 = g_font3 = nullptr;
        font.reset();
        // The system clock is put back by passing null, another clock by its pointer.
        platform::SetClock(oldClock_ == &platform::SystemClock() ? nullptr : oldClock_);
        ResTest::TearDown();
    }

    // A square map of cleared planes, given to the view.
    void SetMapSide(int side, uint16_t tile = 0) {
        map->width = map->height = side;
        const size_t n = size_t(side) * size_t(side);
        map->tiles.assign(n, tile);
        map->altitudes.assign(n, 0);
        map->terrainObjects.assign(n, 0);
        map->light.assign(n, 0);
        // The planes are handed over after the vectors are refilled, so a test that changes the
        // side gives the view the new planes and not the old storage.
        view->SetMapPlanes(map->Planes());
    }

    // The object passes of one frame over cleared layers, into whatever the
    // render target is.
    void RunObjectPasses() {
        // The buffer size is in bytes at 4 to a cell, while fill counts cells. Old entries have to
        // go before PrepareObjects, or objects of an earlier frame would remain in the layers.
        const size_t cells = static_cast<size_t>(view->cellBufferBytes) / 4;
        for (auto& layer : view->cellLayers) std::fill(layer, layer + cells, nullptr);
        for (auto& [id, o] : view->objects) o->UpdateFog();
        view->PrepareObjects();
        view->hitCount = 0;
        view->DrawObjectPasses();
    }

    // Marks a block of tiles in view (bits 14 and 15) or explored only.
    void See(int x0, int y0, int x1, int y1, uint16_t bits = 0xC000) {
        // Both corners are included, and the bits are added to the tile, so its number stays and a
        // second call cannot take sight away.
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) map->tiles[map->Index(x, y)] |= bits;
    }

    // A font of 8-pixel glyphs 6 pixels apart (the blank 4) as g_font1-3.
    void MakeFont() {
        std::vector<kit::FontGlyph> glyphs;
        glyphs.emplace_back(4, 8, 4);
        for (int i = 1; i < kit::kFontGlyphCount; ++i) {
            kit::FontGlyph g(5, 8, 6);
            // Row 1 has level 15 and rows 2 to 6 level 11; rows 0 and 7 stay empty. Tests can thus
            // look for the brightest colour of a ramp.
            for (int y = 1; y < 7; ++y)
                for (int x = 0; x < 5; ++x) g.At(x, y) = static_cast<uint8_t>(y == 1 ? 15 : 11);
            glyphs.push_back(std::move(g));
        }
        dir.Write("client/font.16", kit::BuildFontGlyphFile(kit::FontFormat::k16, glyphs));
        std::vector<uint8_t> widths;
        for (const kit::FontGlyph& g : glyphs) kit::PutU32(widths, static_cast<uint32_t>(g.advance));
        dir.Write("client/font.dat", widths);
        font = std::make_unique<CGameFont16>("client\\font", 0);
        g_font1 = g_font2 = g_font3 = font.get();
    }

    template <class T>
    T* Add(T* object, uint16_t id) {
        // The view's map holds the object from here on and TearDown deletes it. A test that
        // deletes one itself must erase its id first, or it would be deleted twice.
        object->id = id;
        object->view = view.get();
        view->objects[id] = object;
        return object;
    }

    void Write(const std::string& gamePath, const std::vector<uint8_t>& bytes) {
        std::string rel = gamePath;
        // Game paths use backslashes and any case; the file on disk gets slashes and lower case.
        for (char& c : rel) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        dir.Write(rel, bytes);
    }

    void WriteRegistry(const std::string& gamePath, const kit::RegJson& json) {
        Write(gamePath, kit::BuildRegBytes(json));
    }

    res_test::TempDir dir;
    platform::ManualClock clock;
    platform::Clock* oldClock_ = nullptr;
    std::unique_ptr<CGameView> view;
    std::unique_ptr<CLevelMap> map;
    CPlayer* own = nullptr;
    CPlayer* enemy = nullptr;
    std::unique_ptr<CGameFont> font;
};

}  // namespace client_test
