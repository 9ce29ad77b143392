// libs: media resources platform
// The sound file reader on arbitrary bytes, and whatever it accepts read or
// decoded (ADPCM) into a buffer of the size it announced.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/sound.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemFile file(std::vector<uint8_t>(data, data + size));
    SoundFileInfo info;
    std::string error;
    if (!PrepareSoundFile(file, info, error)) return 0;
    if (info.bytes > (64u << 20)) return 0;  // a real header can announce more than a fuzz run holds
    std::vector<uint8_t> samples(info.bytes);
    ReadSoundData(file, info, samples.data(), error);
    return 0;
}
