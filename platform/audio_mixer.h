#pragma once
// The mixer behind every audio device: the live buffers, the output format
// and the lock the output's thread shares with the game's calls. Private to
// the audio backends.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio.h"

namespace platform {

class MixerCore {
public:
    // Recursive: a buffer call catches the headless output up under the lock
    // it already holds.
    std::recursive_mutex mutex;
    PcmFormat output = PcmFormat::Pcm(22050, 16, 2);
    std::vector<SoundBuffer*> buffers;

    // Headless output: what was mixed, and the clock it follows.
    std::vector<uint8_t> kept;
    uint64_t framesMixed = 0;
    bool followClock = false;
    uint32_t chunkFrames = 0;  // mixed ahead of the clock in chunks of this many
    uint32_t anchorMs = 0;
    uint64_t anchorFrames = 0;

    // Sets the output format; the clock anchor starts again here.
    void SetOutput(const PcmFormat& format);
    // Mixes what the followed clock owes (lock held).
    void CatchUp();
    // Mixes frames of output into out (lock held).
    void Mix(uint8_t* out, uint32_t frames);
    // Mixes frames and appends them to kept (lock held).
    void MixAndKeep(uint32_t frames);

private:
    std::vector<int32_t> sum_;  // stereo accumulator
};

}  // namespace platform
