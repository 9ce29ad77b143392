#pragma once
// Pieces the session links share: the sinks of a channel, the serial
// frame format and its CRC-32.
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Serial frames: 0x7E 0xA5, u16 length, the frame, u32 CRC-32 of length and
// frame. Damaged frames are dropped; the reader finds the next sync.
constexpr uint8_t kSerialSync0 = 0x7E;
constexpr uint8_t kSerialSync1 = 0xA5;
constexpr size_t kSerialOverhead = 2 + 2 + 4;
void EncodeSerialFrame(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

class SerialFrameReader {
public:
    using Sink = std::function<void(const uint8_t*, size_t)>;
    // Feeds bytes; each whole, undamaged frame goes to onFrame. Bytes that
    // belong to no frame go to onJunk (a modem's result lines).
    void Feed(const uint8_t* data, size_t size, const Sink& onFrame, const Sink& onJunk);
    uint32_t Damaged() const { return damaged_; }

private:
    std::vector<uint8_t> buffer_;
    uint32_t damaged_ = 0;
};

uint32_t ModemGuardTime();

}  // namespace platform
