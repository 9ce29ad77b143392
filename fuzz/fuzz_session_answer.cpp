// libs: platform
// Untrusted bytes where a session finder reads answers, and where a serial
// line reads frames: nothing may crash, an answer read is whole and named,
// and every frame handed on is one that passed its check.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "platform/log.h"
#include "platform/session.h"
#include "platform/session_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const platform::Guid app = [] {
        platform::SetLogSink([](platform::LogLevel, const std::string&) {});
        platform::Guid g{};
        g[0] = 'K';
        return g;
    }();

    platform::SessionAnswer answer;
    std::string why;
    if (platform::ReadSessionAnswer(data, size, app, &answer, &why)) {
        if (answer.desc.application != app || !platform::IsValidSessionName(answer.desc.name) ||
            answer.desc.currentPlayers > answer.desc.maxPlayers)
            std::abort();
        // What was read writes back to the same bytes.
        const std::vector<uint8_t> again = platform::EncodeSessionAnswer(answer);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }

    platform::SerialFrameReader reader;
    size_t framed = 0;
    for (size_t at = 0; at < size; at += 7)
        reader.Feed(
            data + at, std::min<size_t>(7, size - at),
            [&](const uint8_t*, size_t n) {
                if (n == 0 || n > platform::kMaxSessionFrame) std::abort();
                framed += n + platform::kSerialOverhead;
            },
            [](const uint8_t*, size_t) {});
    if (framed > size) std::abort();
    return 0;
}
