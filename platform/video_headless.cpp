/*
 * Implements a video device with no window: surfaces are blocks of memory, mode changes are
 * recorded in fields, and input comes from a queue. The device hands ownership of each surface to
 * the caller and keeps raw pointers, so a surface reports its own destruction through Forget, and
 * a device that goes first orphans those left. A lost primary refuses Lock until Restore succeeds,
 * and the fail fields make chosen calls fail on demand.
 */
#include <algorithm>

#include "platform/input.h"
#include "platform/video.h"

namespace platform {

HeadlessVideoDevice::HeadlessVideoDevice() : input_(std::make_unique<InputQueue>()) {}
HeadlessVideoDevice::HeadlessVideoDevice(Options options) : options_(options), input_(std::make_unique<InputQueue>()) {}

HeadlessVideoDevice::~HeadlessVideoDevice() {
    // Surfaces normally die first; any left must not call back into us.
    for (VideoSurface* s : surfaces_) static_cast<HeadlessSurface*>(s)->Orphan();
    surfaces_.clear();
}

bool HeadlessVideoDevice::SetCooperativeLevel(bool exclusiveFullScreen) {
    exclusive_ = exclusiveFullScreen;
    return true;
}

bool HeadlessVideoDevice::SetDisplayMode(int32_t width, int32_t height, int32_t depth) {
    // Unlike failPrimary_ and failSystem_, failModes_ is not cleared here, so it keeps refusing. A
    // refusal leaves the previous mode in place.
    if (failModes_ || depth != 16 || width <= 0 || height <= 0) return false;
    fullScreen_ = true;
    modeWidth_ = width;
    modeHeight_ = height;
    return true;
}

bool HeadlessVideoDevice::RestoreDisplayMode() {
    fullScreen_ = false;
    modeWidth_ = modeHeight_ = 0;
    return true;
}

std::unique_ptr<VideoSurface> HeadlessVideoDevice::CreatePrimarySurface(int32_t width, int32_t height) {
    if (failPrimary_ || width <= 0 || height <= 0) {
        // The flag covers one call: this refusal uses it up, even when a bad size was the cause.
        failPrimary_ = false;
        return nullptr;
    }
    auto s = std::make_unique<HeadlessSurface>(this, width, height);
    primary_ = s.get();
    // The newest primary goes to the front, while system surfaces are appended.
    surfaces_.insert(surfaces_.begin(), s.get());
    return s;
}

std::unique_ptr<VideoSurface> HeadlessVideoDevice::CreateSystemSurface(int32_t width, int32_t height) {
    if (failSystem_ || width <= 0 || height <= 0) {
        failSystem_ = false;
        return nullptr;
    }
    auto s = std::make_unique<HeadlessSurface>(this, width, height);
    surfaces_.push_back(s.get());
    return s;
}

DisplayMasks HeadlessVideoDevice::PixelFormat() const { return fullScreen_ ? options_.fullScreen : options_.desktop; }

void HeadlessVideoDevice::OnWindowEvent(WindowEvent event) {
    // Leaving an exclusive full screen takes the display away from us.
    const bool losesDisplay = event == WindowEvent::DeviceReset || (exclusive_ && event == WindowEvent::FocusLost);
    // Only the primary is lost; without exclusive mode, a focus loss changes nothing.
    if (losesDisplay && primary_) static_cast<HeadlessSurface*>(primary_)->Lose();
}

// Uses up one planned failure per call: with failRestores_ at 2, two restores of a lost surface
// fail and the third succeeds.
bool HeadlessVideoDevice::TakeRestoreFailure() {
    if (failRestores_ <= 0) return false;
    --failRestores_;
    return true;
}

void HeadlessVideoDevice::Forget(VideoSurface* surface) {
    surfaces_.erase(std::remove(surfaces_.begin(), surfaces_.end(), surface), surfaces_.end());
    // An older primary may die after a newer one took its place; the comparison keeps the newer
    // pointer.
    if (primary_ == surface) primary_ = nullptr;
}

// The width is widened before multiplying, since 50000 x 50000 would overflow int32_t.
HeadlessSurface::HeadlessSurface(HeadlessVideoDevice* owner, int32_t width, int32_t height)
    : owner_(owner), width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {}

HeadlessSurface::~HeadlessSurface() {
    // The owner is null after Orphan, or when the surface was made without a device.
    if (owner_) owner_->Forget(this);
}

bool HeadlessSurface::Lock(LockedRect& out) {
    // Counted before the checks, so refused calls show up too.
    ++lockCalls_;
    if (lost_ || locked_) return false;
    locked_ = true;
    out.bits = reinterpret_cast<uint8_t*>(pixels_.data());
    out.pitch = Pitch();
    out.width = width_;
    out.height = height_;
    return true;
}

bool HeadlessSurface::Unlock(const void* bits) {
    ++unlockCalls_;
    // The pointer must be the one Lock gave out; a mismatch leaves the surface locked.
    if (!locked_ || bits != pixels_.data()) return false;
    locked_ = false;
    return true;
}

bool HeadlessSurface::Restore() {
    // An intact surface returns before TakeRestoreFailure, so it uses up no planned failure.
    if (!lost_) return true;
    if (owner_ && owner_->TakeRestoreFailure()) return false;
    lost_ = false;
    return true;
}

void HeadlessSurface::Fill(uint16_t c) { std::fill_n(pixels_.data(), pixels_.size(), c); }

bool HeadlessVideoDevice::PollInput(InputEvent& out) { return input_->Poll(out); }
bool HeadlessVideoDevice::InputPending() const { return input_->Pending() > 0; }
int32_t HeadlessVideoDevice::CursorX() const { return input_->CursorX(); }
int32_t HeadlessVideoDevice::CursorY() const { return input_->CursorY(); }
uint32_t HeadlessVideoDevice::MouseButtons() const { return input_->Buttons(); }
void HeadlessVideoDevice::ConfineCursor(const CursorRect* rect) { input_->Confine(rect); }
void HeadlessVideoDevice::WarpCursor(int32_t x, int32_t y) { input_->Warp(x, y); }
bool HeadlessVideoDevice::IsKeyDown(uint32_t vk) const { return input_->IsKeyDown(vk); }

}  // namespace platform
