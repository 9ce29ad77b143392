#pragma once
// A display surface in plain memory that can be told to refuse its lock:
// what movie playback is tested and measured on.
#include <cstdint>
#include <vector>

#include "platform/video.h"

namespace test_support {

class MemorySurface : public platform::VideoSurface {
public:
    MemorySurface(int w, int h) : w_(w), h_(h), pixels_(size_t(w) * size_t(h), 0) {}
    int32_t Width() const override { return w_; }
    int32_t Height() const override { return h_; }
    bool Lock(platform::LockedRect& out) override {
        if (failLock) return false;
        out = {reinterpret_cast<uint8_t*>(pixels_.data()), w_ * 2, w_, h_};
        return true;
    }
    bool Unlock(const void*) override { return true; }
    bool IsLost() const override { return false; }
    bool Restore() override { return true; }
    uint16_t At(int x, int y) const { return pixels_[size_t(y) * size_t(w_) + size_t(x)]; }
    bool failLock = false;

private:
    int w_, h_;
    std::vector<uint16_t> pixels_;
};

}  // namespace test_support
