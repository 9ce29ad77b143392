#pragma once
// The next sound start opens a headless device, and `device` is pointed at
// it so that a test can read what was mixed. `device` must outlive the
// factory: reset it with platform::SetAudioDeviceFactory(nullptr).
#include <memory>

#include "platform/audio.h"

namespace test_support {

inline void UseHeadlessAudio(platform::HeadlessAudioDevice*& device,
                             platform::HeadlessAudioDevice::Options options = {}) {
    platform::SetAudioDeviceFactory([&device, options] {
        auto d = std::make_unique<platform::HeadlessAudioDevice>(options);
        device = d.get();
        return d;
    });
}

}  // namespace test_support
