#pragma once
// Pieces the session links share: the sinks of a channel, the serial
// frame format and its CRC-32.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/session.h"

namespace platform {

// A channel's sinks. A delivery holds the lock, so Clear waits for one in
// progress; the lock is recursive for a sink that closes its own channel.
class ChannelSinks {
public:
    void Set(SessionChannel::FrameSink frame, SessionChannel::EndSink end);
    void Clear();
    void Frame(const uint8_t* data, size_t size);
    // The first call only; an end before Set is passed on by Set.
    void End();

private:
    std::recursive_mutex mutex_;
    SessionChannel::FrameSink frame_;
    SessionChannel::EndSink end_;
    bool ended_ = false;
    bool endPassed_ = false;
};

// The largest frame a link carries: a kind byte and the largest message.
constexpr size_t kMaxSessionFrame = kMaxSessionMessage + 1;

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// Serial frames: 0x7E 0xA5, u16 length, the frame, u32 CRC-32 of length and
// frame. Damaged frames are dropped; the reader finds the next sync.
constexpr uint8_t kSerialSync0 = 0x7E;
constexpr uint8_t kSerialSync1 = 0xA5;
constexpr size_t kSerialOverhead = 2 + 2 + 4;
void EncodeSerialFrame(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

class SerialFrameReader {
public:
    // Feeds bytes; each whole, undamaged frame goes to onFrame. Bytes that
    // belong to no frame go to onJunk (a modem's result lines).
    template <class OnFrame, class OnJunk>
    void Feed(const uint8_t* data, size_t size, OnFrame&& onFrame, OnJunk&& onJunk);
    uint32_t Damaged() const { return damaged_; }

private:
    std::vector<uint8_t> buffer_;
    uint32_t damaged_ = 0;
};

template <class OnFrame, class OnJunk>
void SerialFrameReader::Feed(const uint8_t* data, size_t size, OnFrame&& onFrame, OnJunk&& onJunk) {
    buffer_.insert(buffer_.end(), data, data + size);
    size_t at = 0;
    while (true) {
        size_t sync = at;
        while (sync + 1 < buffer_.size() && !(buffer_[sync] == kSerialSync0 && buffer_[sync + 1] == kSerialSync1))
            ++sync;
        if (sync + 1 >= buffer_.size()) {
            // Keep a last byte that may begin a sync.
            size_t keep = !buffer_.empty() && buffer_.back() == kSerialSync0 && sync < buffer_.size() ? 1 : 0;
            size_t junkEnd = buffer_.size() - keep;
            if (junkEnd > at) onJunk(buffer_.data() + at, junkEnd - at);
            at = junkEnd;
            break;
        }
        if (sync > at) onJunk(buffer_.data() + at, sync - at);
        at = sync;
        if (buffer_.size() - at < 4) break;
        const size_t length = buffer_[at + 2] | buffer_[at + 3] << 8;
        if (length == 0 || length > kMaxSessionFrame) {
            ++damaged_;
            at += 1;
            continue;
        }
        if (buffer_.size() - at < length + kSerialOverhead) break;
        const uint8_t* p = buffer_.data() + at;
        const uint32_t want = p[4 + length] | p[5 + length] << 8 | p[6 + length] << 16 | uint32_t{p[7 + length]} << 24;
        if (Crc32(p + 2, length + 2) != want) {
            // Not a frame after all, or a damaged one: look for the next sync.
            ++damaged_;
            at += 1;
            continue;
        }
        onFrame(p + 4, length);
        at += length + kSerialOverhead;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(at));
}

uint32_t ModemGuardTime();

}  // namespace platform
