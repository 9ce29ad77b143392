#pragma once
// Cut-scene playback: a movie decoded frame by frame into an off-screen
// buffer and blitted, at normal or double size, onto a display surface;
// the movie's script adds fades of the palette and pans of the shown part.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/movie.h"
#include "platform/video.h"

namespace platform {
class MessageWindow;
}

struct MovieFade {
    int startFrame = 0, endFrame = 0;
    float startFactor = 0, endFactor = 0;
};

struct MoviePan {
    int startFrame = 0, endFrame = 0;
    int stepX = 0, stepY = 0;
};

// Blit flag bits: the surface's 16-bit format, and the size mode.
inline constexpr uint32_t kMovieBlit565 = 0xC0000000;
inline constexpr uint32_t kMovieBlit555 = 0x80000000;
inline constexpr uint32_t kMovieBlitNormal = 1;
inline constexpr uint32_t kMovieBlitDouble = 2;

class CMoviePlayer {
public:
    CMoviePlayer();
    ~CMoviePlayer();
    CMoviePlayer(const CMoviePlayer&) = delete;
    CMoviePlayer& operator=(const CMoviePlayer&) = delete;

    void SetWindow(platform::MessageWindow* window) { m_window = window; }
    // The surface and the display format it has (16-bit masks, or 8 bits).
    void SetSurface(platform::VideoSurface* surface, const platform::DisplayMasks& masks, int bitsPerPixel = 16);
    // 0 and an error box for a format the blitter cannot write.
    static uint32_t GetBlitFlags(const platform::DisplayMasks& masks, int bitsPerPixel);
    void SetDestination(int x, int y) {
        m_destX = x;
        m_destY = y;
    }
    // Reads the movie's script (a missing or damaged one throws the
    // registry's exception) and opens the movie: 1, or 0 when it cannot be
    // opened.
    int LoadScript(const char* movieName, int areaWidth, int areaHeight);
    void GetFrameSize(int& width, int& height) const;
    void SetSourceSize(int width, int height) {
        m_srcW = width;
        m_srcH = height;
    }
    // 1 go on, 0 finished: the call after the last frame, once that frame's
    // time is over. Bit 1 of flags waits for the frame; without it a frame
    // not yet due returns at once, so the caller can check for a key.
    int PlayFrame(uint32_t flags);
    void WaitFrame();
    void Reset();

    // For tests and the kit: what the player holds.
    int SourceX() const { return m_srcX; }
    int SourceY() const { return m_srcY; }
    int SourceWidth() const { return m_srcW; }
    int SourceHeight() const { return m_srcH; }
    int DestinationX() const { return m_destX; }
    int DestinationY() const { return m_destY; }
    bool DoubleSize() const { return m_doubleSize; }
    float FadeFactor() const { return m_fadeFactor; }
    int CurrentFrame() const { return m_frame; }
    uint32_t BlitFlags() const { return m_blitFlags; }
    const std::vector<MovieFade>& Fades() const { return m_fades; }
    const std::vector<MoviePan>& Pans() const { return m_pans; }
    // The palette the last frame was blitted with, 0x00RRGGBB.
    const uint32_t* BlitPalette() const { return m_blitPalette; }
    // The movie's audio decoded so far and not yet handed to a sound stream
    // (all of it when there is no sound device).
    std::vector<int16_t> TakeAudio();
    // Sound off stops the movie's stream at once; its audio is then dropped.
    void SetSoundOn(bool on);
    bool SoundOn() const { return m_soundOn; }
    // The stream the movie's audio plays on; null without a sound device.
    const platform::SoundBuffer* Stream() const { return m_stream.get(); }

private:
    bool Open(const char* name, int areaWidth, int areaHeight);
    void Close();
    void FreeScript();
    bool FrameDue() const;
    bool Blit();
    void KeepSourceInside();
    void OpenStream();
    void WriteStream(const std::vector<int16_t>& samples);
    void StopStream();
    // The stream's cursor has reached the end of what was written.
    bool StreamPlayedOut() const;
    // How many frames ahead of the one shown the stream holds sound.
    int AudioLeadFrames() const;

    std::unique_ptr<platform::MovieDecoder> m_movie;
    std::vector<uint8_t> m_buffer;  // the off-screen buffer, movie centred in it
    int m_bufferW = 0, m_bufferH = 0;
    uint32_t m_blitFlags = 0;
    std::string m_name;
    std::vector<MovieFade> m_fades;
    size_t m_nextFade = 0;
    std::vector<MoviePan> m_pans;
    size_t m_nextPan = 0;
    int m_startX = 0, m_startY = 0;
    int m_srcX = 0, m_srcY = 0, m_srcW = 0, m_srcH = 0;
    int m_destX = 0, m_destY = 0;
    bool m_doubleSize = false;
    uint32_t m_blitPalette[256] = {};
    float m_fadeFactor = 1.0f;
    float m_fadeStep = 0;
    int m_fadeFramesLeft = 0;
    bool m_fading = false;
    int m_panStepX = 0, m_panStepY = 0;
    platform::MessageWindow* m_window = nullptr;
    platform::VideoSurface* m_surface = nullptr;
    int m_frame = 0;           // the current frame number
    uint32_t m_nextDueMs = 0;  // when the current frame is due
    bool m_started = false;
    bool m_lastShown = false;  // the next due call ends the movie
    bool m_soundOn = false;
    std::vector<int16_t> m_audio;
    std::unique_ptr<platform::SoundBuffer> m_stream;  // looping, written ahead of its play cursor
    uint32_t m_streamWrite = 0;
};
