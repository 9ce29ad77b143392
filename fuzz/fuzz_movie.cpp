// libs: platform platform_movie
// The movie reader opening and decoding arbitrary bytes to the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto movie = platform::MovieDecoder::Open(platform::MemoryMovieSource(data, size), error);
    if (!movie) return 0;
    // A damaged movie may claim many frames; a bounded number is enough.
    for (int i = 0; i < 64 && movie->NextFrame(); ++i) movie->TakeAudio();
    return 0;
}
