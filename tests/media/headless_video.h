/*
 * Start installs a factory for the headless device, sets the screen size and only then calls
 * InitVideo, since both feed the start-up. Surface and its three callers expose the layer's global
 * surfaces in their headless type, and TearDown undoes everything after each test.
 */
#pragma once
// Starts the video layer on a headless device of a chosen format and screen
// size, and puts every global it touched back afterwards.
#include <gtest/gtest.h>

#include "media/pixel_format.h"
#include "media/video.h"
#include "platform/video.h"

class HeadlessVideo : public ::testing::Test {
protected:
    // Starts the layer; false when InitVideo failed.
    bool Start(int32_t width, int32_t height, platform::DisplayMasks desktop = platform::kMasks565,
               platform::DisplayMasks fullScreen = platform::kMasks565) {
        platform::SetVideoDeviceFactory([this, desktop, fullScreen] {
            auto d = std::make_unique<platform::HeadlessVideoDevice>(
                platform::HeadlessVideoDevice::Options{desktop, fullScreen});
            // The returned unique_ptr carries ownership away, so device_ only borrows the device
            // and is valid no longer than the device lives.
            device_ = d.get();
            return d;
        });
        SetScreenSize(width, height);
        return InitVideo() == 1;
    }
    void TearDown() override {
        ReleaseVideo();
        // The factory captured this, so leaving it installed would let a later start write through
        // a destroyed fixture.
        platform::SetVideoDeviceFactory({});
        platform::SetPhysicalMemoryOverride(0);
        g_bGuiConsole = g_bSafeVideo = false;
        g_appActive = true;
        g_presentPointerHooks = {};
        g_saveClipCursorHook = nullptr;
        g_pixelFormat = PixelFormat::FromMasks(kRgb565Masks[0], kRgb565Masks[1], kRgb565Masks[2]);
        SetScreenSize(640, 480);
    }

    platform::HeadlessSurface* Surface(const std::unique_ptr<platform::VideoSurface>& s) const {
        // The cast is unchecked: it holds only for surfaces made by the headless device. A null
        // surface stays null.
        return static_cast<platform::HeadlessSurface*>(s.get());
    }
    platform::HeadlessSurface* Front() const { return Surface(g_primarySurface); }
    platform::HeadlessSurface* Back() const { return Surface(g_backBuffer); }
    platform::HeadlessSurface* View() const { return Surface(g_viewBuffer); }

    platform::HeadlessVideoDevice* device_ = nullptr;
};
