// libs: net
// Arbitrary bytes arriving as blocks on a server connection, read through
// the driver: no input may crash the reader, overrun a buffer or lose a block.
#include <cstddef>
#include <cstdint>

#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetLogSink([](platform::LogLevel, const std::string&) {});
        return true;
    }();
    (void)quiet;

    CHLDriver driver(1);
    int32_t counts[256];
    for (int i = 0; i < 256; ++i) counts[i] = (i * 37) % 101;
    driver.GetPacker(1).SetStatistics(counts);  // coded blocks decode as well
    CBufferManager* c = driver.CreateConnection(1);
    driver.Pump();
    c->SetPlayerId(1);

    // Each block: length (2 bytes), compressor, packed bits (2), segment
    // count, then up to length payload bytes of the input.
    size_t pos = 0;
    while (pos + 6 <= size) {
        int length = (data[pos] | data[pos + 1] << 8) % (kBlockPayload + 1);
        NetBlock* b = driver.AllocBlock();
        b->Reset();
        b->packet.compressorId = data[pos + 2] % 3;
        b->packet.packedBits = static_cast<uint16_t>(data[pos + 3] | data[pos + 4] << 8);
        b->packet.segmentCount = data[pos + 5];
        pos += 6;
        int n = static_cast<int>(size - pos) < length ? static_cast<int>(size - pos) : length;
        b->Append(data + pos, n);
        pos += n;
        c->ReceiveData(b);
        while (driver.Receive()) {
        }
    }
    driver.Pump();
    return 0;
}
