/*
 * Runs a real game view with no real screen, so tests can drive it and check its state and pixels.
 * StartView must come first: it sets up the global video state, makes the terrain pictures and
 * creates the view, and SetMap then hands the view pointers into planes the fixture owns. Tests
 * edit those planes through the reference accessors and read the result from the locked back
 * buffer. Much of the state is global, so TearDown takes it down again before the next test.
 */
#pragma once
// A game view on the headless display over a small generated map: terrain
// pictures of a few kinds made in memory, planes the test edits, and the
// view's pixels read back from the back buffer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/view/game_view.h"
#include "media/interface_pictures.h"
#include "media/object_registry.h"
#include "media/structure_registry.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/video.h"
#include "platform/video.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tests/resources/res_fixture.h"
#include "tools/kit/picture_writer.h"
#include "ui/toolkit/ui_host.h"

class ViewFixture : public ::testing::Test {
protected:
    static constexpr int kKinds[] = {0, 1, 8, 9, 10, 11};

    // The view leaves 160 pixels free on the right: a 640 by 480 screen gives a view of 480 by
    // 480. A failed ASSERT only leaves this function, with view_ still null, so TearDown has to
    // cope with a view that was not made.
    void StartView(int32_t screenW, int32_t screenH, int32_t mapW, int32_t mapH) {
        platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
        SetScreenSize(screenW, screenH);
        ASSERT_EQ(InitVideo(), 1);
        window_.SetScreenFlags(1);
        SetUiMainWindow(&window_);
        MakeTerrain();
        view_ = std::make_unique<CGameView>(0, 0, screenW - 160, screenH);
        SetMap(mapW, mapH);
    }

    // assign may move the vectors' storage, so the view gets the pointers again on each call, and
    // references taken earlier from the accessors are no longer valid. The planes go in before the
    // loop below because Tile indexes by the view's own mapWidth.
    void SetMap(int32_t w, int32_t h) {
        tiles_.assign(size_t(w) * h, 0);
        altitudes_.assign(size_t(w) * h, 0);
        shade_.assign(size_t(w) * h, 20);
        decorations_.assign(size_t(w) * h, 0);
        view_->SetMapPlanes(ViewMapPlanes{w, h, tiles_.data(), altitudes_.data(), shade_.data(), decorations_.data()});
        // The pattern varies from tile to tile, so a misplaced tile shows. Tile (30, 30) gets bit
        // 6 from (10 + 15) & 1, no bit 4 as x is even, and 300 & 15 = 12: 0xc04c.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                Tile(x, y) = uint16_t(0xc000 | (((x / 3 + y / 2) & 1) << 6) | ((x & 1) << 4) | ((x * 7 + y * 3) & 15));
    }

    // Coordinates are not checked; x and y must lie inside the map last given to SetMap.
    uint16_t& Tile(int32_t x, int32_t y) { return tiles_[size_t(y) * view_->mapWidth + x]; }
    int8_t& Altitude(int32_t x, int32_t y) { return altitudes_[size_t(y) * view_->mapWidth + x]; }

    // Decoration kinds: 0 a tree of picture file "tree", 1 the same tree
    // swaying (frames 0 and 1 of that file), 2 the stump of file "stump"
    // that both become on a tile of bit 13.
    void AddDecorationKinds() {
        auto frame = [](int f) {
            kit::SpriteFrame frame(24, f == 2 ? 12 : 48);
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < 24; ++x) {
                    const bool trunk = x >= 9 && x < 15 && (f == 2 || y >= 30);
                    // The crown is a disc around (12, 16), rows 6 to 26, so it never meets the
                    // trunk that starts at row 30. Frame 1 moves it 4 pixels right, where the
                    // picture's edge cuts it off at column 23.
                    const int dx = x - 12 - (f == 1 ? 4 : 0), dy = y - 16;
                    if (f != 2 && dx * dx + dy * dy < 120) frame.At(x, y) = int16_t(40 + (x + y) % 8);
                    else if (trunk) frame.At(x, y) = int16_t(200 + y % 4);
                }
            return frame;
        };
        kit::Palette palette{};
        // Crown pixels use entries 40 to 47 and trunk pixels 200 to 203, so each part falls wholly
        // on one side of the split at 100 and has one flat colour.
        for (int i = 0; i < 256; ++i) kit::SetPaletteEntry(palette, i, {uint8_t(i < 100 ? 20 : 120), uint8_t(i < 100 ? 160 : 80), uint8_t(i < 100 ? 30 : 40)});
        const std::vector<kit::SpriteFrame> tree{frame(0), frame(1)}, stump{frame(2)};
        // The second set of a file is the soft shadow and the smoothing overlay.
        for (const char* b : {"", "b"}) {
            objectFiles_.Write(std::string("graphics/objects/tree") + b + ".256", kit::BuildFrameSet(kit::SpriteFormat::k256, tree, &palette));
            objectFiles_.Write(std::string("graphics/objects/stump") + b + ".256", kit::BuildFrameSet(kit::SpriteFormat::k256, stump, &palette));
        }
        g_resourceManager.Reset();
        AddSearchDirectory(objectFiles_.Path().c_str());
        // The kinds below name these files by position, tree 0 and stump 1, which holds only if
        // the registry was empty.
        g_objectSpriteFiles.push_back(std::make_unique<CObjectSpriteFile>("tree"));
        g_objectSpriteFiles.push_back(std::make_unique<CObjectSpriteFile>("stump"));
        struct K {
            int32_t file, dead, height;
            std::vector<int32_t> animation;
        } kinds[] = {{0, 2, 48, {}}, {0, 2, 48, {0, 0, 1, 1}}, {1, -1, 12, {}}};
        for (const K& k : kinds) {
            auto kind = std::make_unique<CObjectKind>();
            // The ID is the position the kind is about to take. DeadObject 2 therefore means the
            // stump only when these three are the first kinds registered.
            kind->ID = kind->section = int32_t(g_objectKinds.size());
            kind->File = k.file, kind->Index = 0, kind->DeadObject = k.dead;
            kind->Width = 24, kind->Height = k.height, kind->CenterX = 12, kind->CenterY = k.height - 8;
            kind->animation = k.animation;
            kind->animationLength = int32_t(k.animation.size());
            g_objectKinds.push_back(std::move(kind));
        }
    }
    uint8_t& Decoration(int32_t x, int32_t y) { return decorations_[size_t(y) * view_->mapWidth + x]; }

    // The view goes first, while the planes, pictures and registries it was given still exist. The
    // global tables and the main window pointer refer to members of this fixture, so they are
    // cleared before it is destroyed.
    void TearDown() override {
        view_.reset();
        FreeObjectRegistry();
        FreeStructureRegistry();
        g_resourceManager.Reset();
        for (auto& p : pictures_) p.reset();
        ClearTerrainTileTable();
        for (auto& p : g_terrainPalettes) p = nullptr;
        SetUiMainWindow(nullptr);
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
        g_viewSettings = ViewSettings{};
    }

    // The view's part of the back buffer.
    std::vector<uint16_t> ViewPixels() {
        // The result is row by row from the top left of the view, so pixel (x, y) of the view is
        // at y * width + x. BackPixel takes screen coordinates instead.
        const CRect r = view_->ScreenRect();
        std::vector<uint16_t> out;
        LockBackBuffer();
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                out.push_back(reinterpret_cast<const uint16_t*>(g_renderTarget.bits + ptrdiff_t(y) * g_renderTarget.pitch)[x]);
        UnlockBackBuffer();
        return out;
    }
    uint16_t BackPixel(int32_t x, int32_t y) {
        LockBackBuffer();
        const uint16_t p = reinterpret_cast<const uint16_t*>(g_renderTarget.bits + ptrdiff_t(y) * g_renderTarget.pitch)[x];
        UnlockBackBuffer();
        return p;
    }

    CRootWindow window_;
    std::unique_ptr<CGameView> view_;
    std::vector<uint16_t> tiles_;
    std::vector<int8_t> altitudes_;
    std::vector<uint8_t> shade_, decorations_;
    res_test::TempDir objectFiles_;

private:
    void MakeTerrain() {
        uint8_t raw[1024] = {};
        for (int i = 0; i < 256; ++i) {
            raw[i * 4 + 0] = uint8_t(i);            // blue
            raw[i * 4 + 1] = uint8_t(255 - i);      // green
            raw[i * 4 + 2] = uint8_t((i * 7) & 255);  // red
        }
        for (int k : kKinds)
            for (int v = 0; v < kTerrainPicturesPerKind; ++v) {
                auto p = std::make_unique<CBmp256>(32, 512);
                p->SetRawPalette(raw);
                uint8_t* bits = p->GetBits();
                // Values run from 1 to 250, so index 0 does not occur. The step depends on the
                // kind, the offset on the picture, and the pattern shifts by 5 after each 32 rows:
                // kind 0, picture 0, i = 1024 gives 3077 % 250 + 1 = 78.
                for (int i = 0; i < 32 * 512; ++i) bits[i] = uint8_t(1 + ((i * (k + 3) + v * 11 + i / 1024 * 5) % 250));
                p->BuildPalette(96, kRampShaded32, true);
                // The tables keep plain pointers while pictures_ owns the pictures. Moving the
                // unique_ptr below does not move the picture, so the pointers stay good.
                g_terrainTiles[kTerrainPicturesPerKind * k + v] = p.get();
                if (v == 0) g_terrainPalettes[k] = &p->GetPalette();
                pictures_.push_back(std::move(p));
            }
    }
    std::vector<std::unique_ptr<CBmp256>> pictures_;
};
