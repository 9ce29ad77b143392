#include "media/music.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/sound.h"
#include "media/video.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/game_tables.h"
#include "resources/random.h"
#include "resources/res_file.h"

CMusicPlayer* g_activeMusicPlayer = nullptr;

// The zone track the game view's music zones choose is g_currentTune
// (resources/game_tables.h): while it is 0 or more every track end opens it.

bool ReadMusicHeader(CFile& file, MusicHeader& out, std::string& error) {
    out = MusicHeader{};
    uint8_t b[24];  // offsets 20 to 43
    if (file.GetLength() < kMusicDataOffset) {
        error = "header cut short";
        return false;
    }
    file.Seek(20, CFile::begin);
    if (file.Read(b, 24) != 24) {
        error = "header cut short";
        return false;
    }
    platform::PcmFormat& f = out.format;
    f.formatTag = platform::LoadLE16(b);
    f.channels = platform::LoadLE16(b + 2);
    f.samplesPerSec = platform::LoadLE32(b + 4);
    f.avgBytesPerSec = platform::LoadLE32(b + 8);
    f.blockAlign = platform::LoadLE16(b + 12);
    f.bitsPerSample = platform::LoadLE16(b + 14);
    out.dataEnd = kMusicDataOffset + uint64_t{platform::LoadLE32(b + 20)};
    if (!f.IsPlayablePcm()) {
        error = "not a playable PCM format (tag " + std::to_string(f.formatTag) + ", " + std::to_string(f.channels) +
                " channels, " + std::to_string(f.bitsPerSample) + " bits, " + std::to_string(f.samplesPerSec) + " Hz)";
        return false;
    }
    return true;
}

uint32_t MusicBufferSize() { return g_lowMemoryGraphics ? kMusicBufferLowMemory : kMusicBuffer; }

void OnMusicIdle(platform::MessageWindow*) {
    if (g_activeMusicPlayer) g_activeMusicPlayer->Tick(platform::TimeMs());
}

CMusicPlayer::CMusicPlayer(uint32_t bufferSize)
    : m_bufferSize(bufferSize), m_trackEnd(bufferSize), m_halfBlock(bufferSize / 2) {
    // One buffer in the device's format for good: a track of another format
    // is converted as it is read, so a change of format mid-fill loses nothing.
    if (g_directSound) m_buffer = g_directSound->CreateBuffer(g_primaryFormat, m_bufferSize);
    if (g_directSound && !m_buffer)
        platform::LogWarning("music: no buffer of " + std::to_string(m_bufferSize) + " bytes; music is off");
    if (m_buffer) m_format = g_primaryFormat;
    g_activeMusicPlayer = this;
}

CMusicPlayer::~CMusicPlayer() {
    Stop();
    if (!m_timerStopped) StopTimer();
    CloseTrack();
    m_buffer.reset();
    if (g_activeMusicPlayer == this) g_activeMusicPlayer = nullptr;
}

void CMusicPlayer::PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (g_soundWindow) g_soundWindow->PostMessage(message, wParam, lParam);
}

void CMusicPlayer::RecomputeTickPeriod() {
    const uint32_t perSecond = std::max<uint32_t>(1, m_format.avgBytesPerSec);
    m_tickPeriod = std::clamp<uint32_t>(m_bufferSize / perSecond * 1000 / 16, 1, 100);
}

void CMusicPlayer::CloseTrack() {
    m_file.reset();
    m_trackOpen = false;
    m_openTrack = -1;
}

void CMusicPlayer::OpenTrack(int32_t index) {
    CloseTrack();
    // A track that cannot be opened or read is skipped: the window is told
    // to choose the next one, inside the tick as anywhere else.
    if (index < 0 || index >= GetTrackCount()) {
        platform::LogWarning("music: no track " + std::to_string(index) + " in a playlist of " +
                             std::to_string(GetTrackCount()));
        PostToWindow(platform::UM_MUSIC_FAILED, 0, 0);
        return;
    }
    const std::string& name = m_playlist[static_cast<size_t>(index)];
    MusicHeader header;
    std::string error;
    try {
        m_file = std::make_unique<CResFile>(name.c_str(), CFile::modeRead | CFile::shareDenyWrite);
        if (!ReadMusicHeader(*m_file, header, error)) m_file.reset();
    } catch (const CFileException& e) {
        m_file.reset();
        error = std::string("cannot open (") + FileExceptionText(e) + ")";
    }
    if (!m_file) {
        platform::LogWarning("music: " + name + ": " + error + "; skipped");
        PostToWindow(platform::UM_MUSIC_FAILED, 0, 0);
        return;
    }
    m_trackFormat = header.format;
    m_converted.clear();
    m_phase = 0;
    m_file->Seek(kMusicDataOffset, CFile::begin);
    m_dataEnd = header.dataEnd;
    m_trackOpen = true;
    m_openTrack = index;
    RecomputeTickPeriod();
}

namespace {

// A frame of either format as a stereo pair of 16-bit values.
void DecodeFrames(const uint8_t* in, size_t frames, const platform::PcmFormat& f, std::vector<int32_t>& out) {
    const size_t bytes = f.bitsPerSample / 8;
    for (size_t i = 0; i < frames; ++i) {
        int32_t v[2];
        for (int c = 0; c < f.channels; ++c) {
            const uint8_t* p = in + (i * f.channels + size_t(c)) * bytes;
            v[c] = bytes == 2 ? int16_t(uint16_t(p[0] | p[1] << 8)) : (int32_t(p[0]) - 128) << 8;
        }
        out.push_back(v[0]);
        out.push_back(f.channels == 2 ? v[1] : v[0]);
    }
}

uint8_t* EncodeFrame(uint8_t* out, int32_t left, int32_t right, const platform::PcmFormat& f) {
    const int32_t values[2] = {f.channels == 2 ? left : (left + right) / 2, right};
    for (int c = 0; c < f.channels; ++c) {
        const int32_t v = values[c];
        if (f.bitsPerSample == 16) {
            *out++ = uint8_t(v);
            *out++ = uint8_t(v >> 8);
        } else {
            *out++ = uint8_t((v >> 8) + 128);
        }
    }
    return out;
}

}  // namespace

bool CMusicPlayer::TrackExhausted() const {
    return m_file->GetPosition() >= m_dataEnd && (m_trackFormat == m_format || m_converted.size() / 2 <= (m_phase >> 32));
}

uint32_t CMusicPlayer::ReadTrack(uint8_t* out, uint32_t bytes) {
    const uint64_t position = m_file->GetPosition();
    const uint64_t available = m_dataEnd > position ? m_dataEnd - position : 0;
    if (m_trackFormat == m_format) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(available, bytes));
        return n ? m_file->Read(out, n) : 0;
    }
    // Another rate or layout: resampled linearly into the buffer's format.
    const uint32_t align = m_format.blockAlign, srcAlign = m_trackFormat.blockAlign;
    const uint64_t step = (uint64_t{m_trackFormat.samplesPerSec} << 32) / m_format.samplesPerSec;
    uint8_t* at = out;
    for (uint32_t frames = bytes / align; frames > 0; --frames) {
        size_t index = static_cast<size_t>(m_phase >> 32);
        if (index + 1 >= m_converted.size() / 2 && m_file->GetPosition() < m_dataEnd) {
            // What was played past is dropped; one frame stays to lead into the next.
            const size_t drop = std::min(index, m_converted.size() / 2);
            m_converted.erase(m_converted.begin(), m_converted.begin() + ptrdiff_t(2 * drop));
            m_phase -= uint64_t{drop} << 32;
            index -= drop;
            constexpr uint32_t kChunkFrames = 4096;
            const uint64_t left = m_dataEnd - m_file->GetPosition();
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, kChunkFrames * srcAlign)) / srcAlign * srcAlign;
            uint8_t chunk[kChunkFrames * 4];
            const uint32_t got = want ? m_file->Read(chunk, want) : 0;
            // A read that gives nothing, or a last piece of a frame, ends the data.
            if (got < srcAlign) m_dataEnd = m_file->GetPosition();
            DecodeFrames(chunk, got / srcAlign, m_trackFormat, m_converted);
        }
        const size_t have = m_converted.size() / 2;
        if (index >= have) break;
        int32_t left = m_converted[2 * index], right = m_converted[2 * index + 1];
        if (index + 1 < have) {
            const int64_t w = static_cast<int64_t>(m_phase & 0xFFFFFFFF);
            left += static_cast<int32_t>(((m_converted[2 * index + 2] - left) * w) >> 32);
            right += static_cast<int32_t>(((m_converted[2 * index + 3] - right) * w) >> 32);
        }
        at = EncodeFrame(at, left, right, m_format);
        m_phase += step;
    }
    // A piece of a frame left over from a track before: silence.
    if (bytes % align && uint32_t(at - out) == bytes / align * align) {
        std::memset(at, m_format.bitsPerSample == 8 ? 0x80 : 0, bytes - uint32_t(at - out));
        at = out + bytes;
    }
    return uint32_t(at - out);
}

void CMusicPlayer::FillHalf() {
    const uint32_t half = m_bufferSize / 2;
    uint32_t want = half;
    for (;;) {
        uint32_t got = 0;
        // A track whose data ended exactly with the last fill goes on into
        // the next track here; a track with no data at all cannot.
        bool endedBefore = false;
        if (m_trackOpen) {
            const bool exhausted = TrackExhausted();
            got = ReadTrack(m_halfBlock.data() + (half - want), want);
            endedBefore = exhausted && m_dataEnd > kMusicDataOffset;
        }
        if (got == 0 && !endedBefore) {
            // The rest of the block keeps its old bytes.
            if (m_trackOpen) {
                CloseTrack();
                PostToWindow(platform::UM_MUSIC_FAILED, 0, 0);
            }
            return;
        }
        want -= got;
        if (want == 0) return;
        m_switchedInFill = true;
        int32_t next;
        if (g_currentTune >= 0)
            next = g_currentTune;
        else if (Repeating())
            next = m_openTrack;
        else
            next = (m_openTrack + 1) % std::max(1, GetTrackCount());
        m_fillBoundaries.push_back({half - want, next});
        OpenTrack(next);
        if (!m_timerStopped) {
            StopTimer();
            StartTimer();
        }
    }
}

void CMusicPlayer::WriteHalf(uint32_t p) {
    const uint32_t half = m_bufferSize / 2;
    const uint32_t offset = p < half ? half : 0;
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!m_buffer->Lock(offset, half, &bytes, &size, nullptr, nullptr)) return;
    std::memcpy(bytes, m_halfBlock.data(), half);
    m_buffer->Unlock();
    QueueBoundaries(offset);
}

void CMusicPlayer::QueueBoundaries(uint32_t base) {
    // Boundaries still queued in the half just refilled were played past.
    const uint32_t half = m_bufferSize / 2;
    for (auto it = m_boundaries.begin(); it != m_boundaries.end();) {
        if (it->offset >= base && it->offset < base + half) {
            if (!Repeating()) m_currentTrack = it->track;
            it = m_boundaries.erase(it);
        } else {
            ++it;
        }
    }
    for (const Boundary& b : m_fillBoundaries) m_boundaries.push_back({base + b.offset, b.track});
    m_fillBoundaries.clear();
    m_trackEnd = m_boundaries.empty() ? m_bufferSize : m_boundaries.front().offset;
}

bool CMusicPlayer::Refill(uint32_t& p) {
    FillHalf();
    std::swap(m_refillLower, m_refillUpper);
    if (!m_buffer) return false;
    p = m_buffer->GetCurrentPosition();
    WriteHalf(p);
    return true;
}

void CMusicPlayer::PlayTrack(int32_t index) {
    if (!m_buffer) return;
    m_currentTrack = index;
    OpenTrack(index);
    if (!m_buffer) return;
    m_switchedInFill = false;
    m_boundaries.clear();
    m_fillBoundaries.clear();
    FillHalf();
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (m_buffer->Lock(0, m_bufferSize / 2, &bytes, &size, nullptr, nullptr)) {
        std::memcpy(bytes, m_halfBlock.data(), size);
        m_buffer->Unlock();
    }
    // A track shorter than the half leaves its boundaries in the lower half.
    QueueBoundaries(0);
    m_buffer->SetCurrentPosition(0);
    m_elapsed = 0;
    m_switchedInFill = false;
    m_refillUpper = true;
    m_refillLower = false;
}

void CMusicPlayer::SetPlaylist(const std::vector<std::string>& names) {
    Stop();
    // The repeated track was a place in the old list.
    m_repeatTrack = false;
    m_playlist = names;
    // Filled in order, so that the current track is what GetCurrentTrack tells.
    m_playOrder.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) m_playOrder[i] = static_cast<int32_t>(i);
    // The zone tune numbers the old list: cleared first, or a track shorter
    // than a half would be followed by that number at once.
    g_currentTune = -1;
    if (m_buffer && !names.empty()) PlayTrack(RandomDraw() % GetTrackCount());
}

void CMusicPlayer::Play() {
    if (!g_soundSettings.musicEnabled || !m_buffer || !m_trackOpen) return;
    RecomputeTickPeriod();
    if (m_timerStopped) StartTimer();
    m_buffer->Play(true);
}

void CMusicPlayer::Stop() {
    // Whoever stops the music wants silence, a talk's switch of tune or not:
    // only the end of the fade toward that tune starts it. A fade toward it
    // that is given up leaves the music at its own volume for the next tune.
    if (m_switchPending) {
        m_switchPending = false;
        m_fading = false;
        SetVolume(g_soundSettings.musicPosition);
    }
    if (!m_buffer || !m_trackOpen) return;
    StopTimer();
    m_buffer->Stop();
}

void CMusicPlayer::EndFade() {
    if (!m_switchPending) {
        Stop();
        return;
    }
    // The switch happens once; the new track then plays on and on.
    m_switchPending = false;
    m_repeatTrack = true;
    m_fading = false;
    PlayTrack(m_pendingTrack);
    SetVolume(g_soundSettings.musicPosition);
}

void CMusicPlayer::FadeOut(uint32_t ms, uint32_t floor) {
    if (!m_buffer || !m_trackOpen) return;
    // A floor of 0 would divide by zero in the fade curve.
    m_fadeFloor = std::max<uint32_t>(1, floor);
    m_fadeStartVolume = GetVolume();
    const uint64_t perSecond = std::max<uint32_t>(1, m_format.avgBytesPerSec);
    const uint64_t position = m_file->GetPosition();
    const uint64_t left = m_dataEnd > position ? m_dataEnd - position : 0;
    // What is left in the file is in the track's own format.
    uint64_t duration = std::min<uint64_t>(ms, left * 1000 / std::max<uint32_t>(1, m_trackFormat.avgBytesPerSec));
    if (m_trackEnd < m_bufferSize) {
        const uint32_t p = m_buffer->GetCurrentPosition();
        const uint64_t ahead = (uint64_t{m_trackEnd} + m_bufferSize - p) % m_bufferSize;
        duration = std::min(duration, ahead * 1000 / perSecond);
    }
    m_fadeDuration = static_cast<uint32_t>(duration);
    if (m_fadeDuration == 0) {
        // Nothing left to fade over: end it now rather than divide by zero.
        m_fading = false;
        EndFade();
        return;
    }
    m_fading = true;
}

void CMusicPlayer::FadeToTrack(int32_t index) {
    m_switchPending = true;
    // Set before the fade, which may end at once and start the track.
    m_pendingTrack = index;
    FadeOut(2000, 8000);
}

void CMusicPlayer::SetOption(int32_t) {
    if (m_buffer) m_switchPending = m_repeatTrack = false;
}

int CMusicPlayer::GetState() const {
    if (!m_buffer) return 5;
    if (!m_trackOpen) return 4;
    if (m_timerStopped) return 3;
    if (m_fading) return 2;
    return 1;
}

int32_t CMusicPlayer::GetVolume() const { return m_buffer ? m_buffer->GetVolume() : 0; }

void CMusicPlayer::SetVolume(int32_t attenuation) {
    if (m_buffer) m_buffer->SetVolume(std::clamp(attenuation, platform::kVolumeSilent, platform::kVolumeFull));
}

const std::string& CMusicPlayer::GetTrackName(int32_t index) const {
    static const std::string kNone;
    return index >= 0 && index < GetTrackCount() ? m_playlist[static_cast<size_t>(index)] : kNone;
}

int32_t CMusicPlayer::GetCurrentTrack() const {
    if (m_currentTrack >= 0 && m_currentTrack < static_cast<int32_t>(m_playOrder.size()))
        return m_playOrder[static_cast<size_t>(m_currentTrack)];
    return m_currentTrack;
}

void CMusicPlayer::StartTimer() {
    if (g_soundWindow) g_soundWindow->SetMusicHook(&OnMusicIdle);
    m_nextTickTime = platform::TimeMs() + m_tickPeriod;
    m_timerStopped = false;
}

void CMusicPlayer::StopTimer() {
    if (g_soundWindow && g_soundWindow->GetMusicHook() == &OnMusicIdle) g_soundWindow->SetMusicHook(nullptr);
    m_timerStopped = true;
}

int32_t CMusicPlayer::FadeVolume(int32_t v, uint32_t step) const {
    const double floor = m_fadeFloor;
    const uint64_t base = uint64_t{m_fadeFloor} * step / m_fadeDuration;
    const double scaled = static_cast<double>(base) * (floor + m_fadeStartVolume) / floor;
    const double k = 0.3 * std::pow(floor / 4 + v, 4) / std::pow(floor / 2, 4) + 0.9;
    // With a small floor the step rounds to 0; a fade must still move. A
    // step beyond the whole range is no bigger than the range.
    const double fall = std::min(std::trunc(k * scaled), 20000.0);
    return v - std::max<int32_t>(1, static_cast<int32_t>(fall));
}

void CMusicPlayer::Tick(uint32_t now) {
    if (!m_buffer) return;
    if (static_cast<int32_t>(now - m_nextTickTime) < 0) return;
    m_nextTickTime += m_tickPeriod;
    uint32_t p = m_buffer->GetCurrentPosition();
    const uint32_t half = m_bufferSize / 2;
    m_elapsed += m_tickPeriod;
    if (m_reportElapsed)
        PostToWindow(platform::UM_MUSIC_TIME, static_cast<uintptr_t>(m_currentTrack), m_trackOpen ? m_elapsed / 1000 : 0);
    if (p < half && m_refillUpper && !Refill(p)) return;
    if (p >= half && m_refillLower && !Refill(p)) return;
    m_switchedInFill = false;
    // Every boundary playback has passed: it has entered the track after it.
    while (!m_boundaries.empty()) {
        const uint32_t end = m_boundaries.front().offset;
        if (!((p < half && end < half && p > end) || (p > half && end >= half && p > end))) break;
        if (!Repeating()) m_currentTrack = m_boundaries.front().track;
        m_elapsed = 0;
        m_boundaries.pop_front();
    }
    m_trackEnd = m_boundaries.empty() ? m_bufferSize : m_boundaries.front().offset;
    if (m_fading) {
        const int32_t v = GetVolume();
        // A floor below silence is never passed: silence ends the fade too.
        if (int64_t{v} < -int64_t{m_fadeFloor} || v <= platform::kVolumeSilent)
            EndFade();
        else
            SetVolume(FadeVolume(v, m_tickPeriod));
    }
}
