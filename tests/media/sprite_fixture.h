/*
 * Turns small in-memory descriptions of sprites, bitmaps, palettes and registries into files that
 * the loaders read back by game path. SetUp registers the directory with the resource manager, so
 * a test first writes its files and then calls a loader. The typed writers build their bytes and
 * pass them to Write, which maps the game path to a disk path. TearDown frees what the loaders
 * filled in before it drops the search directories and lets the base class finish.
 */
#pragma once
// A temporary game directory of pictures, frame sets, palettes and registry
// files made by the kit, on a headless display, with a manual clock and
// every global of the pointer, cursors, pictures and registries put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "media/cursors.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/object_registry.h"
#include "media/picture.h"
#include "media/projectile_registry.h"
#include "media/structure_registry.h"
#include "media/unit_registry.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/message_queue.h"
#include "resources/resource_manager.h"
#include "tests/media/headless_video.h"
#include "tests/resources/res_fixture.h"
#include "tools/kit/picture_writer.h"
#include "tools/kit/reg_json.h"

class SpriteFixture : public HeadlessVideo {
protected:
    void SetUp() override {
        g_resourceManager.Reset();
        g_foldFileNames = 1;
        AddSearchDirectory(dir_.Path().c_str());
        // The handler captures this, so TearDown has to put the previous one back before the
        // fixture is destroyed.
        previousFatal_ = SetFatalLoadHandler([this](const std::string& text) { fatal.push_back(text); });
        oldClock_ = platform::SetClock(&clock_);
        g_pixelFormat = PixelFormat::FromMasks(kRgb565Masks[0], kRgb565Masks[1], kRgb565Masks[2]);
    }
    void TearDown() override {
        // Goes before FreeCursors, so that the pointer no longer refers to a cursor sprite when
        // the sets are freed.
        ResetPointer();
        FreeCursors();
        FreeObjectRegistry();
        FreeUnitRegistry();
        FreeProjectileRegistry();
        FreeStructureRegistry();
        FreeTerrainTiles();
        FreeInterfaceBitmaps();
        g_ambientTint = {};
        g_mainWindow = nullptr;
        g_leftButtonHeld = 0;
        SetFatalLoadHandler(previousFatal_);
        // clock_ is a member, so the global must stop pointing at it here. A previous system clock
        // is handed back as null.
        platform::SetClock(oldClock_ == &platform::SystemClock() ? nullptr : oldClock_);
        g_resourceManager.Reset();
        HeadlessVideo::TearDown();
    }

    // The one pointer back to its state after construction.
    static void ResetPointer() {
        if (g_mousePointer.IsRubberBandActive()) g_mousePointer.EndRubberBand();
        g_mousePointer.ClearHint();
        g_mousePointer.DisableHints();
        // With the sprite gone, the loops below bring the show level back to 0: a level of 2 takes
        // Erase calls, a level of -1 takes Draw calls.
        g_mousePointer.SetSprite(nullptr, 0, 0, 0, 0);
        while (g_mousePointer.GetShowLevel() > 0) g_mousePointer.Erase();
        while (g_mousePointer.GetShowLevel() < 0) g_mousePointer.Draw();
        g_mousePointer.MoveTo(0, 0);
        g_mousePointer.ResetMoveTimer();
    }

    void Write(const std::string& gamePath, const std::vector<uint8_t>& bytes) {
        std::string rel = gamePath;
        // Graphics\Oak.256 becomes graphics/oak.256. The cast to unsigned char is needed because
        // tolower is undefined for negative char values.
        for (char& c : rel) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        dir_.Write(rel, bytes);
    }
    void WriteRegistry(const std::string& gamePath, const kit::RegJson& json) {
        Write(gamePath, kit::BuildRegBytes(json));
    }

    // Entry i = (i, 2i, 3i) mod 256: every entry differs, so a palette row
    // shows which source it came from.
    static kit::Palette TestPalette(int shift = 0) {
        kit::Palette p{};
        // The shift moves only the first two channels: with shift 10, entry 250 is (4, 254, 238).
        for (int i = 0; i < 256; ++i)
            kit::SetPaletteEntry(p, i,
                                 {uint8_t((i + shift) & 255), uint8_t((2 * i + shift) & 255), uint8_t((3 * i) & 255)});
        return p;
    }
    // Frame f: w x h pixels of index f + 1 (alpha sets: level 15).
    static std::vector<uint8_t> FrameSet(kit::SpriteFormat format, int frames, int w, int h,
                                         const kit::Palette& palette) {
        std::vector<kit::SpriteFrame> list;
        for (int f = 0; f < frames; ++f) {
            kit::SpriteFrame frame(w, h);
            // Frame 0 holds index 1, and frame 255 wraps round to index 0.
            for (auto& p : frame.pixels) p = int16_t((f + 1) & 255);
            if (format == kit::SpriteFormat::kA16) frame.levels.assign(frame.pixels.size(), 15);
            list.push_back(frame);
        }
        return kit::BuildFrameSet(format, list, &palette);
    }
    void WriteSet256(const std::string& gamePath, int frames, int w = 4, int h = 4, int shift = 0) {
        Write(gamePath, FrameSet(kit::SpriteFormat::k256, frames, w, h, TestPalette(shift)));
    }
    void WriteSetA16(const std::string& gamePath, int frames, int w = 4, int h = 4) {
        Write(gamePath, FrameSet(kit::SpriteFormat::kA16, frames, w, h, TestPalette()));
    }
    void WriteBmp24(const std::string& gamePath, int w = 2, int h = 2) {
        kit::RgbaImage image(w, h);
        // The first two channels tell column and row. They stay distinct up to 6 and wrap at 7,
        // where 280 becomes 24.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = image.At(x, y);
                p[0] = uint8_t(40 * x);
                p[1] = uint8_t(40 * y);
                p[2] = 200;
                p[3] = 255;
            }
        Write(gamePath, kit::BuildBmp24(image));
    }
    void WriteBmp8(const std::string& gamePath, int w = 32, int h = 32, int shift = 0) {
        std::vector<uint8_t> indices(size_t(w) * size_t(h));
        // The index runs on across rows and wraps at 256, so the default 32 x 32 picture goes
        // through the palette four times, once in every eight rows.
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i);
        Write(gamePath, kit::BuildBmp8(w, h, indices, TestPalette(shift)));
    }
    void WritePalette(const std::string& gamePath, int shift) {
        const kit::Palette p = TestPalette(shift);
        Write(gamePath, kit::BuildPaletteFile(p, true));
    }

    // The 28 cursor sets: animated ones with 3 frames.
    void WriteCursorSets() {
        for (int i = 0; i < kGameCursorCount; ++i) {
            const GameCursorFile& c = GameCursor(i);
            const int frames = c.period == kNeverAdvances ? 1 : 3;
            // A name with 16a anywhere in it gets an alpha set, other names a 256-colour one.
            if (std::string(c.file).find("16a") != std::string::npos)
                WriteSetA16(c.file, frames, 8, 8);
            else
                WriteSet256(c.file, frames, 8, 8);
        }
    }

    res_test::TempDir dir_;
    platform::ManualClock clock_;
    platform::Clock* oldClock_ = nullptr;
    FatalLoadHandler previousFatal_;
    // Messages in the order they came. The handler returns after adding one, so a test can go on
    // and look at them.
    std::vector<std::string> fatal;
};
