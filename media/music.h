#pragma once
// Streamed music: the tracks of a playlist, long PCM WAV files never loaded
// whole, flow through one looping buffer split in two halves. While one
// half plays the other is refilled from the open file; at the end of a
// track the next one follows in the same buffer without a gap. The player
// has no thread or timer: its tick runs from the main window's music hook.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/message_queue.h"
#include "platform/messages.h"

class CResFile;
class CFile;

// Buffer sizes the main window gives the player.
inline constexpr uint32_t kMusicBufferLowMemory = 0x56000;
inline constexpr uint32_t kMusicBuffer = 0xAC000;
// The size for this machine: the small one in low-memory mode.
uint32_t MusicBufferSize();

// The canonical 44-byte header of a music file.
struct MusicHeader {
    platform::PcmFormat format;
    uint64_t dataEnd = 0;  // 44 + the data size
};
inline constexpr uint32_t kMusicDataOffset = 44;
// Reads the format at 20 and the data size at 40; false with the reason.
bool ReadMusicHeader(CFile& file, MusicHeader& out, std::string& error);

class CMusicPlayer {
public:
    explicit CMusicPlayer(uint32_t bufferSize);
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    void SetPlaylist(const std::vector<std::string>& names);
    void PlayTrack(int32_t index);
    void Play();
    void Stop();
    void FadeOut(uint32_t ms, uint32_t floor);
    void FadeToTrack(int32_t index);
    void SetOption(int32_t value);
    // 5 no buffer, 4 no track open, 3 tick stopped, 2 fading, 1 playing.
    int GetState() const;
    int32_t GetVolume() const;
    void SetVolume(int32_t attenuation);
    void SetFading(bool on) { m_fading = on; }
    void SetReportElapsed(bool on) { m_reportElapsed = on; }
    const std::vector<std::string>& GetPlaylist() const { return m_playlist; }
    const std::string& GetTrackName(int32_t index) const;
    int32_t GetTrackCount() const { return static_cast<int32_t>(m_playlist.size()); }
    int32_t GetCurrentTrack() const;
    void Tick(uint32_t now);
    void StartTimer();
    void StopTimer();

    // For tests and tools.
    platform::SoundBuffer* Buffer() const { return m_buffer.get(); }
    bool IsTrackOpen() const { return m_trackOpen; }
    uint32_t TickPeriod() const { return m_tickPeriod; }
    uint32_t FadeDuration() const { return m_fadeDuration; }
    uint32_t Elapsed() const { return m_elapsed; }
    uint32_t BufferSize() const { return m_bufferSize; }

private:
    void OpenTrack(int32_t index);
    void CloseTrack();
    // Fills the half block; crosses into the next track when one ends.
    void FillHalf();
    // Copies the half block into the half not being played (p the cursor).
    void WriteHalf(uint32_t p);
    // Fills the half that was due and writes it; the other half is due
    // next. p is read again. False when the buffer went away.
    bool Refill(uint32_t& p);
    // Queues the half block's boundaries for the half written at base.
    void QueueBoundaries(uint32_t base);
    // The fade reached its floor: the pending track starts, or the music stops.
    void EndFade();
    bool Repeating() const { return m_switchPending || m_repeatTrack; }
    void RecomputeTickPeriod();
    int32_t FadeVolume(int32_t v, uint32_t step) const;
    // Up to bytes of the open track in the buffer's format; 0 at its end.
    uint32_t ReadTrack(uint8_t* out, uint32_t bytes);
    // Nothing of the open track is left to read.
    bool TrackExhausted() const;
    void PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam);

    uint32_t m_nextTickTime = 0;
    bool m_timerStopped = true;
    bool m_trackOpen = false;
    bool m_fading = false;
    bool m_switchPending = false;  // a fade toward m_pendingTrack is on
    bool m_repeatTrack = false;    // since that switch, the track plays again and again
    int32_t m_pendingTrack = 0;
    bool m_refillLower = false, m_refillUpper = false;
    std::vector<int32_t> m_playOrder;
    std::vector<std::string> m_playlist;
    uint32_t m_bufferSize;
    int32_t m_currentTrack = 0;
    int32_t m_openTrack = -1;      // the playlist entry whose file is open
    uint32_t m_tickPeriod = 100;
    uint32_t m_fadeDuration = 0;
    uint32_t m_fadeFloor = 0;
    bool m_reportElapsed = false;
    bool m_switchedInFill = false;
    uint32_t m_elapsed = 0;
    int32_t m_fadeStartVolume = 0;
    uint32_t m_trackEnd = 0;  // the first queued boundary, else the buffer size
    // Where in the buffer each queued track begins, in playing order; a
    // half holds several when tracks are short.
    struct Boundary {
        uint32_t offset;
        int32_t track;
    };
    std::deque<Boundary> m_boundaries;
    std::vector<Boundary> m_fillBoundaries;  // in the half block, not yet written
    uint64_t m_dataEnd = 0;
    std::unique_ptr<CResFile> m_file;
    platform::ZeroedBlock<uint8_t> m_halfBlock;
    platform::PcmFormat m_format;       // the buffer's
    platform::PcmFormat m_trackFormat;  // the open track's
    // A track of another format: its frames read and not yet played past,
    // as stereo pairs, and the place in them (32.32 frames).
    std::vector<int32_t> m_converted;
    uint64_t m_phase = 0;
    std::unique_ptr<platform::SoundBuffer> m_buffer;
};

extern CMusicPlayer* g_activeMusicPlayer;
// The music hook: ticks g_activeMusicPlayer with the millisecond clock.
void OnMusicIdle(platform::MessageWindow* window);
