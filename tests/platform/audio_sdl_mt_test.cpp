// The SDL output on SDL's dummy driver: its thread pulls mixed frames while
// the game's thread plays, changes and drops buffers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/audio.h"
#include "tests/support/env_guard.h"

namespace {

using namespace platform;

#if KESTRA_HAVE_SDL2
std::unique_ptr<SoundBuffer> Constant(AudioDevice& d, int16_t value, uint32_t frames) {
    auto b = d.CreateBuffer(PcmFormat::Pcm(22050, 16, 1), frames * 2);
    uint8_t* p = nullptr;
    uint32_t n = 0;
    b->Lock(0, b->Size(), &p, &n, nullptr, nullptr);
    for (uint32_t i = 0; i < n; i += 2) std::memcpy(p + i, &value, 2);
    b->Unlock();
    return b;
}

// SDL's thread runs at its own pace; wait (bounded) for the cursor to move.
bool WaitForProgress(const SoundBuffer& b, uint32_t from) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (b.GetCurrentPosition() == from && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return b.GetCurrentPosition() != from;
}

TEST(SdlAudioTest, DummyDriverOpensPlaysAndAdvances) {
    test_support::EnvGuard env;
    env.Set("SDL_AUDIODRIVER", "dummy");
    auto device = CreateSdlAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->Name(), "sdl");
    ASSERT_TRUE(device->SetFormat(PcmFormat::Pcm(22050, 16, 2)));
    auto b = Constant(*device, 1000, 22050);
    b->Play(true);
    ASSERT_TRUE(WaitForProgress(*b, 0));
    EXPECT_TRUE(b->IsPlaying());
    // Changes and new buffers while the output's thread mixes.
    for (int i = 0; i < 50; ++i) {
        b->SetVolume(-100 * i);
        b->SetPan(i % 2 ? 3000 : -3000);
        b->SetFrequency(11025 + 200 * i);
        auto extra = b->Duplicate();
        extra->Play(false);
    }
    // Another format reopens the output; the buffer plays on.
    ASSERT_TRUE(device->SetFormat(PcmFormat::Pcm(22050, 8, 1)));
    EXPECT_EQ(device->Format(), PcmFormat::Pcm(22050, 8, 1));
    ASSERT_TRUE(WaitForProgress(*b, b->GetCurrentPosition()));
    b->Stop();
    const uint32_t stopped = b->GetCurrentPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(b->GetCurrentPosition(), stopped);
}
#endif

}  // namespace
