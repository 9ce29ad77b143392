#pragma once
// The movie reader: reads the game's cut-scene files through FFmpeg's
// demuxer and decoders, from any byte source (the media side hands it the
// bytes of a resource file). Frames come out as 8-bit indices with their
// 256-colour palette; audio as interleaved 16-bit samples.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class MovieByteSource {
public:
    virtual ~MovieByteSource() = default;
    // Up to n bytes into out; 0 at the end, negative on failure.
    virtual int Read(uint8_t* out, int n) = 0;
    // Absolute position; false when it cannot be reached.
    virtual bool Seek(int64_t position) = 0;
    virtual int64_t Size() const = 0;
};

// A byte source over memory that the caller keeps alive.
std::unique_ptr<MovieByteSource> MemoryMovieSource(const uint8_t* data, size_t size);

class MovieDecoder {
public:
    // Null, with the reason in error, when the bytes are not a movie the
    // decoders accept.
    static std::unique_ptr<MovieDecoder> Open(std::unique_ptr<MovieByteSource> source, std::string& error);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    int Width() const;
    int Height() const;
    int FrameCount() const;
    // Microseconds from one frame to the next, as the header gives them.
    int64_t FramePeriodUs() const;
    // Frames decoded so far: the number of the current frame plus one.
    int FrameNumber() const { return frameNumber_; }
    bool HasAudio() const;
    int AudioRate() const;
    int AudioChannels() const;

    // Decodes the next frame; false at the end or on damaged data (then
    // Error() says what).
    bool NextFrame();
    const std::string& Error() const { return error_; }
    // The current frame: Width() * Height() indices, rows top-down.
    const std::vector<uint8_t>& Indices() const { return indices_; }
    // 0x00RRGGBB per entry.
    const uint32_t* Palette() const { return palette_; }
    bool PaletteChanged() const { return paletteChanged_; }
    // Reads on until the pictures of this many frames after the current one
    // are waiting, or the movie ends: their audio can then be played ahead
    // of them. A damaged packet is reported by the NextFrame that reaches it.
    void ReadAhead(int frames);
    // The audio decoded since the last call, interleaved.
    std::vector<int16_t> TakeAudio();

    struct Impl;

private:
    explicit MovieDecoder(std::unique_ptr<Impl> impl);
    bool Fail(const std::string& what);

    std::unique_ptr<Impl> impl_;
    std::vector<uint8_t> indices_;
    uint32_t palette_[256] = {};
    bool paletteChanged_ = false;
    int frameNumber_ = 0;
    std::string error_;
};

}  // namespace platform
