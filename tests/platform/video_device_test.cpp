// The display device: backend choice, headless surfaces and their loss, and
// the SDL window on SDL's dummy driver.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include "platform/video.h"
#include "tests/support/env_guard.h"

#if KESTRA_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

using namespace platform;

using test_support::EnvGuard;

TEST(VideoBackendTest, ChoiceFollowsEnvironment) {
    const struct {
        const char* kestra;
        const char* sdlDriver;
        const char* display;
        VideoBackend expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, VideoBackend::Headless},  // a server without a display
        {"headless", "x11", ":0", VideoBackend::Headless},
#if KESTRA_HAVE_SDL2
        {nullptr, nullptr, ":0", VideoBackend::Sdl},
        {nullptr, "dummy", nullptr, VideoBackend::Sdl},
        {"sdl", nullptr, nullptr, VideoBackend::Sdl},
#endif
    };
    for (const auto& c : cases) {
        EnvGuard env;
        env.Set("KESTRA_VIDEO", c.kestra);
        env.Set("SDL_VIDEODRIVER", c.sdlDriver);
        env.Set("DISPLAY", c.display);
        env.Set("WAYLAND_DISPLAY", nullptr);
        EXPECT_EQ(ChosenVideoBackend(), c.expected)
            << (c.kestra ? c.kestra : "-") << " " << (c.sdlDriver ? c.sdlDriver : "-") << " " << (c.display ? c.display : "-");
    }
}

TEST(VideoBackendTest, ExplicitChoiceAndFactoryWin) {
    EnvGuard env;
    env.Set("KESTRA_VIDEO", "sdl");
    SelectVideoBackend(VideoBackend::Headless);
    EXPECT_EQ(ChosenVideoBackend(), VideoBackend::Headless);
    auto device = CreateVideoDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->Name(), "headless");
    SelectVideoBackend(VideoBackend::Automatic);

    HeadlessVideoDevice* made = nullptr;
    SetVideoDeviceFactory([&made] {
        auto d = std::make_unique<HeadlessVideoDevice>(HeadlessVideoDevice::Options{kMasks555, kMasks555});
        made = d.get();
        return d;
    });
    device = CreateVideoDevice();
    SetVideoDeviceFactory({});
    EXPECT_EQ(device.get(), made);
    EXPECT_EQ(device->PixelFormat().red, 0x7C00u);
}

TEST(HeadlessDeviceTest, LockGivesPixelsOnceAndChecksThePointer) {
    HeadlessVideoDevice device;
    auto surface = device.CreateSystemSurface(8, 5);
    ASSERT_NE(surface, nullptr);
    LockedRect r;
    ASSERT_TRUE(surface->Lock(r));
    EXPECT_EQ(r.pitch, 16);
    EXPECT_EQ(r.width, 8);
    EXPECT_EQ(r.height, 5);
    reinterpret_cast<uint16_t*>(r.bits + 4 * r.pitch)[7] = 0x1234;  // last pixel: the buffer is big enough

    LockedRect again;
    EXPECT_FALSE(surface->Lock(again));
    EXPECT_FALSE(surface->Unlock(r.bits + 2));
    EXPECT_TRUE(surface->Unlock(r.bits));
    EXPECT_FALSE(surface->Unlock(r.bits));
    EXPECT_EQ(static_cast<HeadlessSurface*>(surface.get())->Pixel(7, 4), 0x1234);
}

TEST(HeadlessDeviceTest, LostSurfaceRefusesLocksUntilRestored) {
    HeadlessVideoDevice device;
    auto surface = device.CreatePrimarySurface(4, 4);
    auto* s = static_cast<HeadlessSurface*>(surface.get());
    s->Lose();
    LockedRect r;
    EXPECT_FALSE(s->Lock(r));
    device.FailRestores(2);
    EXPECT_FALSE(s->Restore());
    EXPECT_FALSE(s->Restore());
    EXPECT_TRUE(s->Restore());
    EXPECT_TRUE(s->Lock(r));
    EXPECT_TRUE(s->Unlock(r.bits));
}

TEST(HeadlessDeviceTest, WindowEventsLoseTheDisplayOnlyInExclusiveMode) {
    const struct {
        bool exclusive;
        WindowEvent event;
        bool lost;
    } cases[] = {
        {false, WindowEvent::FocusLost, false},
        {true, WindowEvent::FocusLost, true},
        {true, WindowEvent::FocusGained, false},
        {false, WindowEvent::DeviceReset, true},
    };
    for (const auto& c : cases) {
        HeadlessVideoDevice device;
        device.SetCooperativeLevel(c.exclusive);
        auto primary = device.CreatePrimarySurface(4, 4);
        auto system = device.CreateSystemSurface(4, 4);
        device.OnWindowEvent(c.event);
        EXPECT_EQ(primary->IsLost(), c.lost) << static_cast<int>(c.event) << " exclusive " << c.exclusive;
        EXPECT_FALSE(system->IsLost());  // system memory survives everything
    }
}

TEST(HeadlessDeviceTest, FullScreenIs16BitWhateverTheDesktop) {
    HeadlessVideoDevice device(HeadlessVideoDevice::Options{kMasks8888, kMasks565});
    EXPECT_EQ(device.PixelFormat().red, 0x00FF0000u);
    EXPECT_FALSE(device.SetDisplayMode(640, 480, 32));
    EXPECT_TRUE(device.SetDisplayMode(640, 480, 16));
    EXPECT_EQ(device.PixelFormat().red, 0xF800u);
    EXPECT_TRUE(device.RestoreDisplayMode());
    EXPECT_EQ(device.PixelFormat().red, 0x00FF0000u);
}

TEST(HeadlessDeviceTest, SurfaceMayOutliveItsDevice) {
    std::unique_ptr<VideoSurface> surface;
    {
        HeadlessVideoDevice device;
        surface = device.CreatePrimarySurface(2, 2);
    }
    LockedRect r;
    EXPECT_TRUE(surface->Lock(r));
    EXPECT_TRUE(surface->Unlock(r.bits));
    EXPECT_TRUE(surface->Restore());
}

TEST(PhysicalMemoryTest, OverrideAndSystemFigure) {
    EXPECT_GT(TotalPhysicalMemory(), 0u);
    SetPhysicalMemoryOverride(16u << 20);
    EXPECT_EQ(TotalPhysicalMemory(), 16u << 20);
    SetPhysicalMemoryOverride(0);
    EXPECT_NE(TotalPhysicalMemory(), 16u << 20);
}

#if KESTRA_HAVE_SDL2
TEST(SdlDeviceTest, DummyDriverShowsTheFrontSurface) {
    EnvGuard env;
    env.Set("SDL_VIDEODRIVER", "dummy");
    auto device = CreateSdlVideoDevice("test");
    if (!device) GTEST_SKIP() << "SDL video cannot start here";
    EXPECT_EQ(device->PixelFormat().red, 0xF800u);
    auto primary = device->CreatePrimarySurface(64, 48);
    ASSERT_NE(primary, nullptr);
    EXPECT_NE(device->NativeWindow(), nullptr);
    auto back = device->CreateSystemSurface(64, 49);
    ASSERT_NE(back, nullptr);

    LockedRect r;
    ASSERT_TRUE(primary->Lock(r));
    EXPECT_EQ(r.pitch, 128);
    r.bits[0] = 0xFF;
    EXPECT_TRUE(primary->Unlock(r.bits));  // uploads and presents

    EXPECT_TRUE(device->SetCooperativeLevel(true));
    device->SetDisplayMode(64, 48, 16);
    EXPECT_FALSE(device->SetDisplayMode(64, 48, 32));
    device->OnWindowEvent(WindowEvent::DeviceReset);
    EXPECT_TRUE(primary->IsLost());
    EXPECT_FALSE(primary->Lock(r));
    EXPECT_TRUE(primary->Restore());
    ASSERT_TRUE(primary->Lock(r));
    EXPECT_TRUE(primary->Unlock(r.bits));
    device->RestoreDisplayMode();

}

TEST(SdlDeviceTest, WindowEventsMapToOurs) {
    const struct {
        uint8_t sdl;
        bool mapped;
        WindowEvent ours;
    } cases[] = {
        {SDL_WINDOWEVENT_FOCUS_GAINED, true, WindowEvent::FocusGained},
        {SDL_WINDOWEVENT_FOCUS_LOST, true, WindowEvent::FocusLost},
        {SDL_WINDOWEVENT_MINIMIZED, true, WindowEvent::Minimized},
        {SDL_WINDOWEVENT_RESTORED, true, WindowEvent::Restored},
        {SDL_WINDOWEVENT_EXPOSED, true, WindowEvent::Exposed},
        {SDL_WINDOWEVENT_MOVED, false, WindowEvent::FocusGained},
    };
    for (const auto& c : cases) {
        WindowEvent e = WindowEvent::FocusGained;
        EXPECT_EQ(MapSdlWindowEvent(c.sdl, e), c.mapped) << int(c.sdl);
        if (c.mapped) {
            EXPECT_EQ(e, c.ours) << int(c.sdl);
        }
    }
}
#endif

}  // namespace
