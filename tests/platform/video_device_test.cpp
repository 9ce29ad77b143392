// The display device: backend choice, headless surfaces and their loss, and
// the SDL window on SDL's dummy driver.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/video.h"
#include "tests/support/env_guard.h"

#if KESTRA_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

using namespace platform;

using test_support::EnvGuard;

// Each row gives the values of KESTRA_VIDEO, SDL_VIDEODRIVER and DISPLAY, in that order, and the
// backend they must lead to. The second row pins the priority: "headless" wins even though an SDL
// driver and a display are both named. Rows that expect SDL exist only in builds that have it.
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
        // Cleared for every row, so that a Wayland session on the machine running the test cannot
        // influence a row that expects no display.
        env.Set("WAYLAND_DISPLAY", nullptr);
        EXPECT_EQ(ChosenVideoBackend(), c.expected)
            << (c.kestra ? c.kestra : "-") << " " << (c.sdlDriver ? c.sdlDriver : "-") << " " << (c.display ? c.display : "-");
    }
}

// A backend selected in code has to beat the environment, which asks for "sdl" here. A registered
// factory then supplies the device itself.
TEST(VideoBackendTest, ExplicitChoiceAndFactoryWin) {
    EnvGuard env;
    env.Set("KESTRA_VIDEO", "sdl");
    SelectVideoBackend(VideoBackend::Headless);
    EXPECT_EQ(ChosenVideoBackend(), VideoBackend::Headless);
    auto device = CreateVideoDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->Name(), "headless");
    // The selection outlives the device and this test, so it goes back to Automatic before the
    // factory part and before other tests run.
    SelectVideoBackend(VideoBackend::Automatic);

    HeadlessVideoDevice* made = nullptr;
    // The lambda holds a reference to the local variable made, so it must not stay registered once
    // this test returns. The empty factory set after the creation removes it.
    SetVideoDeviceFactory([&made] {
        auto d = std::make_unique<HeadlessVideoDevice>(HeadlessVideoDevice::Options{kMasks555, kMasks555});
        made = d.get();
        return d;
    });
    device = CreateVideoDevice();
    SetVideoDeviceFactory({});
    // The same address shows that the factory's own device was handed back. Its red mask 0x7C00
    // covers bits 10 to 14, as the 555 masks passed in the options require.
    EXPECT_EQ(device.get(), made);
    EXPECT_EQ(device->PixelFormat().red, 0x7C00u);
}

TEST(HeadlessDeviceTest, LockGivesPixelsOnceAndChecksThePointer) {
    HeadlessVideoDevice device;
    auto surface = device.CreateSystemSurface(8, 5);
    ASSERT_NE(surface, nullptr);
    LockedRect r;
    ASSERT_TRUE(surface->Lock(r));
    // Headless surfaces hold 16-bit pixels, so 8 pixels take 16 bytes a row. The pitch counts
    // bytes, not pixels.
    EXPECT_EQ(r.pitch, 16);
    EXPECT_EQ(r.width, 8);
    EXPECT_EQ(r.height, 5);
    // Row 4 starts at byte 4 * 16 = 64 and pixel 7 lies 14 bytes further, so this writes bytes 78
    // and 79 of the 80 that 5 rows need.
    reinterpret_cast<uint16_t*>(r.bits + 4 * r.pitch)[7] = 0x1234;  // last pixel: the buffer is big enough

    LockedRect again;
    // A surface has one lock at a time: a second Lock fails while the first is held. Unlock wants
    // exactly the pointer that Lock gave. The refused attempt with bits + 2 leaves the lock in
    // place, which is why the correct pointer still works afterwards, and only once.
    EXPECT_FALSE(surface->Lock(again));
    EXPECT_FALSE(surface->Unlock(r.bits + 2));
    EXPECT_TRUE(surface->Unlock(r.bits));
    EXPECT_FALSE(surface->Unlock(r.bits));
    EXPECT_EQ(static_cast<HeadlessSurface*>(surface.get())->Pixel(7, 4), 0x1234);
}

TEST(HeadlessDeviceTest, LostSurfaceRefusesLocksUntilRestored) {
    HeadlessVideoDevice device;
    auto surface = device.CreatePrimarySurface(4, 4);
    // The cast reaches Lose, a test control that the general surface interface is not used for
    // here. It holds because a headless device made the surface.
    auto* s = static_cast<HeadlessSurface*>(surface.get());
    s->Lose();
    LockedRect r;
    EXPECT_FALSE(s->Lock(r));
    // The count is set on the device but used up by the surface's Restore calls: with 2, the first
    // two fail and the third succeeds. Only after that success does Lock work again.
    device.FailRestores(2);
    EXPECT_FALSE(s->Restore());
    EXPECT_FALSE(s->Restore());
    EXPECT_TRUE(s->Restore());
    EXPECT_TRUE(s->Lock(r));
    EXPECT_TRUE(s->Unlock(r.bits));
}

// Losing the focus costs the primary surface only when the device is exclusive, while a device
// reset costs it in a window too. Gaining the focus loses nothing in either role it is tried in
// here, the exclusive one.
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
        // A new device for each row keeps a loss from one row out of the next. The cooperative
        // level is set before the event, since it decides what the event does.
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
    // The first masks of the options describe the desktop and the second the full-screen mode.
    // PixelFormat therefore moves from the 8888 red mask to the 565 one with SetDisplayMode, and
    // back with RestoreDisplayMode. The refused 32-bit request comes first and does not prevent
    // the 16-bit one.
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
        // The inner scope destroys the device while the surface lives on. Lock, Unlock and Restore
        // must then work on state that does not die with the device.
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
    // The override replaces the system's figure with 16 * 1048576 = 16777216 bytes, and 0 removes
    // it again. The last check takes for granted that the machine does not have exactly that much
    // memory.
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
    // 64 pixels of 2 bytes each give 128 bytes a row, matching the 16-bit format whose red mask
    // was checked above.
    EXPECT_EQ(r.pitch, 128);
    r.bits[0] = 0xFF;
    EXPECT_TRUE(primary->Unlock(r.bits));  // uploads and presents

    EXPECT_TRUE(device->SetCooperativeLevel(true));
    device->SetDisplayMode(64, 48, 16);
    EXPECT_FALSE(device->SetDisplayMode(64, 48, 32));
    // A reset loses the primary surface, and Lock must refuse until Restore succeeds. The pointer
    // passed to the last Unlock comes from the new Lock, not from the one before the reset.
    device->OnWindowEvent(WindowEvent::DeviceReset);
    EXPECT_TRUE(primary->IsLost());
    EXPECT_FALSE(primary->Lock(r));
    EXPECT_TRUE(primary->Restore());
    ASSERT_TRUE(primary->Lock(r));
    EXPECT_TRUE(primary->Unlock(r.bits));
    device->RestoreDisplayMode();

}

// What the window's own surface holds: the dummy driver keeps it in memory.
struct WindowPixels {
    // Borrowed: SDL owns a window's surface and frees it with the window, so it is not freed here
    // and must not be used after the device is gone.
    SDL_Surface* out;
    // Works only for 4-byte pixels, which the test checks before the first read. The pitch is in
    // bytes, so the address is built on a byte pointer and cast last.
    uint32_t At(int x, int y) const {
        return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(out->pixels) + y * out->pitch + x * 4);
    }
    void Put(int x, int y, uint32_t v) {
        *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out->pixels) + y * out->pitch + x * 4) = v;
    }
    // Lets SDL convert one 565 pixel to the window's own format, so that comparisons need not know
    // the order of its channels. The 2 and 4 are the row sizes in bytes of a one-pixel image.
    uint32_t Of(uint16_t colour) const {
        uint32_t v = 0;
        SDL_ConvertPixels(1, 1, SDL_PIXELFORMAT_RGB565, &colour, 2, out->format->format, &v, 4);
        return v;
    }
};

// Neighbours differ by 997 across and 131 down, so a picture shifted by a pixel or a row shows up.
// The cast wraps large values: (63, 47) gives 62811 + 6157 + 1 = 68969, stored as 3433.
uint16_t Pattern(int x, int y) { return uint16_t(x * 997 + y * 131 + 1); }

// Without a graphics processor (the dummy driver's renderer is software) the
// window's surface is painted: only where the front surface changed, nothing
// when nothing did, and all of it again when the window was exposed; at
// twice the size a part painted equals the same part of a whole repaint.
TEST(SdlDeviceTest, WindowShowsWhatChangedAndAllOfItWhenExposed) {
    for (const char* scale : {"1", "2"}) {
        EnvGuard env;
        env.Set("SDL_VIDEODRIVER", "dummy");
        env.Set("KESTRA_VIDEO_PRESENT", nullptr);
        env.Set("KESTRA_VIDEO_SCALE", scale);
        auto device = CreateSdlVideoDevice("test");
        if (!device) GTEST_SKIP() << "SDL video cannot start here";
        const int k = std::atoi(scale), w = 64, h = 48;
        auto primary = device->CreatePrimarySurface(w, h);
        ASSERT_NE(primary, nullptr) << scale;
        auto* window = static_cast<SDL_Window*>(device->NativeWindow());
        WindowPixels shown{SDL_GetWindowSurface(window)};
        ASSERT_NE(shown.out, nullptr);
        if (shown.out->format->BytesPerPixel != 4) GTEST_SKIP() << "the dummy window is not 32-bit";
        ASSERT_EQ(shown.out->w, w * k);

        LockedRect r;
        // Writes the pattern plus add into a rectangle whose right and bottom edges are excluded;
        // Unlock then shows it. Indexing with y * w relies on rows without padding. A failed
        // ASSERT leaves only the lambda, not the test.
        auto draw = [&](int left, int top, int right, int bottom, uint16_t add) {
            ASSERT_TRUE(primary->Lock(r));
            auto* px = reinterpret_cast<uint16_t*>(r.bits);
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x) px[y * w + x] = uint16_t(Pattern(x, y) + add);
            ASSERT_TRUE(primary->Unlock(r.bits));
        };
        draw(0, 0, w, h, 0);
        // Integer division maps window pixels back to the surface: at scale 2, window pixels 0 and
        // 1 both show surface pixel 0, so each surface pixel must fill a 2x2 block.
        for (int y = 0; y < h * k; ++y)
            for (int x = 0; x < w * k; ++x) ASSERT_EQ(shown.At(x, y), shown.Of(Pattern(x / k, y / k))) << x << "," << y;

        // Marks on the window: what a paint reaches overwrites them.
        const uint32_t mark = 0x00123456;
        // The first mark lies outside the later patch and the second inside it, because surface
        // pixel (30, 20) falls within 28 to 32 by 18 to 22.
        shown.Put(1, 1, mark);
        shown.Put(30 * k, 20 * k, mark);
        draw(0, 0, w, h, 0);  // the same pixels again
        EXPECT_EQ(shown.At(1, 1), mark) << "nothing changed, nothing shown";
        EXPECT_EQ(shown.At(30 * k, 20 * k), mark);

        draw(28, 18, 33, 23, 7);  // a 5x5 patch over the second mark
        EXPECT_EQ(shown.At(1, 1), mark) << "outside the change";
        for (int y = 0; y < h * k; ++y)
            for (int x = 0; x < w * k; ++x) {
                if (x == 1 && y == 1) continue;
                // At scale 2 the patch covers window columns 56 to 65 and rows 36 to 45. Pixels
                // outside it must still hold the plain pattern.
                const bool patch = x / k >= 28 && x / k < 33 && y / k >= 18 && y / k < 23;
                ASSERT_EQ(shown.At(x, y), shown.Of(uint16_t(Pattern(x / k, y / k) + (patch ? 7 : 0))))
                    << scale << ": " << x << "," << y;
            }
        // Keeps the window as the partial paint left it, row by row, to compare with the full
        // repaint that follows.
        std::vector<uint32_t> partial;
        for (int y = 0; y < h * k; ++y)
            for (int x = 0; x < w * k; ++x) partial.push_back(shown.At(x, y));

        device->OnWindowEvent(WindowEvent::Exposed);
        EXPECT_EQ(shown.At(1, 1), shown.Of(Pattern(1 / k, 1 / k))) << "exposed: all of it again";
        // The index advances in the loop header together with x, so it stays in step when the
        // marked pixel is skipped. That pixel must be skipped because the copy still holds the
        // mark there.
        size_t i = 0;
        for (int y = 0; y < h * k; ++y)
            for (int x = 0; x < w * k; ++x, ++i) {
                if (x == 1 && y == 1) continue;
                ASSERT_EQ(shown.At(x, y), partial[i]) << scale << ": " << x << "," << y;
            }
    }
}

TEST(SdlDeviceTest, WindowEventsMapToOurs) {
    // Where mapped is false the last field only fills the row and is not compared. A size change
    // maps to Exposed as well, the event that paints the whole window again.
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
        {SDL_WINDOWEVENT_SIZE_CHANGED, true, WindowEvent::Exposed},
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
