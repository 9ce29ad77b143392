// The decoder's glue to a connection's byte streams.
#include "net/hl_driver.h"
#include "net/messages.h"
#include "net/net_block.h"

namespace {

// A connection's output and received streams as a message sees them.
class ConnectionStream final : public NetSink, public NetSource {
public:
    explicit ConnectionStream(CBufferManager& c) : c_(c) {}
    void Write(const void* bytes, size_t n) override {
        if (n) c_.Write(bytes, static_cast<int>(n));
    }

private:
    // No window: every read goes to the connection's queue.
    bool Underflow(void* dst, size_t n) override { return n == 0 || c_.Read(dst, static_cast<int>(n)) == 1; }

private:
    CBufferManager& c_;
};

}  // namespace

void NetMessage::Write(CBufferManager& connection) {
    ConnectionStream s(connection);
    Write(static_cast<NetSink&>(s));
}

DecodeStatus NetMessage::Read(CBufferManager& connection) {
    ConnectionStream s(connection);
    return Read(static_cast<NetSource&>(s));
}

NetMessage* CHLDriver::DecodeMessage(uint8_t commandByte, CBufferManager* connection) {
    ConnectionStream stream(*connection);
    DecodeOrigin origin{IsServer() != 0, connection->GetPlayerId(), connection->GetConnectionId()};
    DecodeResult r = DecodeNetMessage(commandByte, stream, origin);
    switch (r.status) {
        case DecodeStatus::Ok:
            if (commandByte == kSegmentCommand) connection->ConsumeSegment();
            return r.message;
        case DecodeStatus::Unknown:
            return r.message;
        case DecodeStatus::Invalid:
            return nullptr;
        case DecodeStatus::Truncated:
        case DecodeStatus::TooLarge:
            // What follows cannot be told apart from garbage any more.
            connection->MarkProtocolError(DecodeStatusText(r.status));
            return nullptr;
    }
    return nullptr;
}
