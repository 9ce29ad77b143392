// libs: net
// Arbitrary bytes as a connection's received stream. Besides not crashing,
// whatever decodes must encode to bytes that decode to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/messages.h"
#include "platform/log.h"

namespace {

std::vector<uint8_t> EncodeMessage(NetMessage& m) {
    std::vector<uint8_t> out;
    NetByteSink sink(out);
    m.Write(sink);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetLogSink([](platform::LogLevel, const std::string&) {});
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;

    // The first byte picks the side and the connection's admission.
    DecodeOrigin origin{(data[0] & 1) != 0, static_cast<int16_t>(data[0] & 2 ? 17 : 0), data[0] * 0x01010101u};
    NetSpanSource in(data + 1, size - 1);
    uint8_t cmd;
    while (in.Read(&cmd, 1)) {
        DecodeResult r = DecodeNetMessage(cmd, in, origin);
        if (FramingLost(r.status)) break;
        if (r.status != DecodeStatus::Ok) continue;

        std::vector<uint8_t> first = EncodeMessage(*r.message);
        NetSpanSource again(first.data() + 1, first.size() - 1);
        DecodeResult r2 = DecodeNetMessage(first[0], again, origin);
        if (r2.status != DecodeStatus::Ok || again.Remaining() != 0) std::abort();
        if (EncodeMessage(*r2.message) != first) std::abort();
    }
    return 0;
}
