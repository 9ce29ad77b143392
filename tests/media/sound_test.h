#pragma once
// Sound started on a headless device over a temporary directory of sound
// files made by the kit, and every global it touched put back afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/sound.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/headless_audio.h"
#include "tools/kit/sound_writer.h"

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_resourceManager.Reset();
        AddSearchDirectory(dir_.Path().c_str());
        oldClock_ = platform::SetClock(&clock_);
    }
    void TearDown() override {
        ReleaseSound();
        platform::SetAudioDeviceFactory({});
        g_soundLoadProgressHook = nullptr;
        g_soundWindow = nullptr;
        g_resourceManager.Reset();
        platform::SetClock(oldClock_ == &platform::SystemClock() ? nullptr : oldClock_);
    }

    // Starts sound; false when InitSound failed.
    bool Start(int32_t channels = 16, platform::HeadlessAudioDevice::Options options = {}) {
        test_support::UseHeadlessAudio(device_, options);
        return InitSound(&window_, channels, nullptr) == 0;
    }

    void Write(const std::string& gamePath, const std::vector<uint8_t>& bytes) {
        std::string rel = gamePath;
        for (char& c : rel)
            if (c == '\\') c = '/';
        dir_.Write(rel, bytes);
    }
    // A mono 16-bit 22,050 Hz PCM file of these samples.
    void WritePcm(const std::string& gamePath, const std::vector<int16_t>& samples, kit::WavLayout layout = {}) {
        Write(gamePath, kit::BuildWav(samples, layout));
    }

    res_test::TempDir dir_;
    platform::ManualClock clock_;
    platform::Clock* oldClock_ = nullptr;
    platform::MessageWindow window_;
    platform::HeadlessAudioDevice* device_ = nullptr;
};
