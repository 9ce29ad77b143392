#pragma once
// A transport that keeps what it is given: sent blocks are copied aside and
// returned to the driver's pool, drops mark the connection dead as the real
// one does.
#include <cstdint>
#include <deque>
#include <vector>

#include "net/hl_driver.h"
#include "net/net_block.h"

class FakeTransport : public BlockTransport {
public:
    struct Sent {
        uint32_t connectionId;
        NetBlock block;
    };

    explicit FakeTransport(CHLDriver& owner) : owner_(owner) {}

    int SendData(uint32_t connectionId, NetBlock* block) override {
        sent.push_back({connectionId, NetBlock()});
        sent.back().block.CopyFrom(*block);
        owner_.FreeBlock(block);
        return 1;
    }
    void ReapClosed(uint32_t connectionId) override { reaped.push_back(connectionId); }
    void DropClient(uint32_t connectionId) override {
        dropped.push_back(connectionId);
        for (CBufferManager* c : owner_.ActiveConnections())
            if (c->GetConnectionId() == connectionId) owner_.MarkDead(c);
    }
    void Poll() override { ++polls; }
    int IsStarted() override { return started; }
    int GetConnectionType() override { return 4; }

    std::deque<Sent> sent;  // references stay valid as it grows
    std::vector<uint32_t> reaped;
    std::vector<uint32_t> dropped;
    int polls = 0;
    int started = 1;

private:
    CHLDriver& owner_;
};

// A block as a transport's receive thread fills one.
inline NetBlock* MakeReceivedBlock(CHLDriver& driver, const std::vector<uint8_t>& payload, int segments) {
    NetBlock* b = driver.AllocBlock();
    b->Reset();
    b->packet.compressorId = 0;
    b->Append(payload.data(), static_cast<int>(payload.size()));
    b->packet.segmentCount = static_cast<uint8_t>(segments);
    b->packet.length = static_cast<uint16_t>(payload.size());
    return b;
}

// Command 100 with a 32-bit value, as it appears in a payload.
inline std::vector<uint8_t> SegmentBytes(uint32_t value) {
    return {100, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
