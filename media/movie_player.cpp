#include "media/movie_player.h"

#include <algorithm>
#include <cstring>

#include "media/sound.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/thread.h"
#include "resources/registry.h"
#include "resources/res_file.h"

namespace {

// The movie read through the resource file system, so one inside an
// archive plays as well as a loose file.
class ResFileSource final : public platform::MovieByteSource {
public:
    bool Open(const char* name) { return file_.Open(name, CFile::modeRead); }
    int Read(uint8_t* out, int n) override {
        try {
            return int(file_.Read(out, uint32_t(std::max(n, 0))));
        } catch (...) {
            return -1;
        }
    }
    bool Seek(int64_t position) override {
        if (position < 0 || uint64_t(position) > file_.GetLength()) return false;
        try {
            file_.Seek(position, CFile::begin);
            return true;
        } catch (...) {
            return false;
        }
    }
    int64_t Size() const override { return int64_t(file_.GetLength()); }

private:
    CResFile file_;
};

// "name.smk" -> "name.reg": everything from the first dot replaced.
std::string ScriptName(const char* movieName) {
    std::string s = movieName ? movieName : "";
    const size_t first = s.find_first_not_of(" \t");
    const size_t last = s.find_last_not_of(" \t");
    s = first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
    const size_t dot = s.find('.');
    if (dot != std::string::npos) s.resize(dot);
    return s + ".reg";
}

uint16_t ToDisplay(uint32_t rgb, uint32_t flags) {
    const unsigned r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    if ((flags & kMovieBlit565) == kMovieBlit565) return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    return uint16_t((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
}

}  // namespace

CMoviePlayer::CMoviePlayer() = default;

CMoviePlayer::~CMoviePlayer() { Reset(); }

uint32_t CMoviePlayer::GetBlitFlags(const platform::DisplayMasks& m, int bitsPerPixel) {
    if (bitsPerPixel == 8) return 0;
    if (m.red == 0xF800 && m.green == 0x07E0 && m.blue == 0x001F) return kMovieBlit565;
    if (m.red == 0x7C00 && m.green == 0x03E0 && m.blue == 0x001F) return kMovieBlit555;
    platform::MessageBox("Unsupported pixel format.", "Smacker Error");
    return 0;
}

void CMoviePlayer::SetSurface(platform::VideoSurface* surface, const platform::DisplayMasks& masks, int bitsPerPixel) {
    m_surface = surface;
    m_blitFlags = GetBlitFlags(masks, bitsPerPixel);
}

void CMoviePlayer::FreeScript() {
    m_name.clear();
    m_fades.clear();
    m_pans.clear();
    m_nextFade = m_nextPan = 0;
}

int CMoviePlayer::LoadScript(const char* movieName, int areaWidth, int areaHeight) {
    FreeScript();
    m_srcW = areaWidth;
    m_srcH = areaHeight;
    CRegistry script;
    script.Open(ScriptName(movieName).c_str());
    m_name = movieName ? movieName : "";
    m_startX = script.GetInt("Common", "startx", 0);
    m_startY = script.GetInt("Common", "starty", 0);
    // Counts come from a file: a negative or absurd one reads no records.
    const int fades = std::clamp(script.GetInt("Common", "nFadings", 0), 0, 1000);
    const int pans = std::clamp(script.GetInt("Common", "nPanaramings", 0), 0, 1000);
    for (int i = 1; i <= fades; ++i) {
        const std::string s = "Fading" + std::to_string(i);
        m_fades.push_back({script.GetInt(s.c_str(), "startframe", 0), script.GetInt(s.c_str(), "endframe", 0),
                           float(script.GetDouble(s.c_str(), "startfade", 0)),
                           float(script.GetDouble(s.c_str(), "endfade", 0))});
    }
    for (int i = 1; i <= pans; ++i) {
        const std::string s = "Panaraming" + std::to_string(i);
        m_pans.push_back({script.GetInt(s.c_str(), "startframe", 0), script.GetInt(s.c_str(), "endframe", 0),
                          script.GetInt(s.c_str(), "stepx", 0), script.GetInt(s.c_str(), "stepy", 0)});
    }
    if (!Open(m_name.c_str(), areaWidth, areaHeight)) return 0;
    // The script's start is in movie pixels: a doubled movie halves only
    // the rectangle's size and the destination.
    m_srcX = m_startX;
    m_srcY = m_startY;
    KeepSourceInside();
    return 1;
}

bool CMoviePlayer::Open(const char* name, int areaWidth, int areaHeight) {
    Close();
    auto source = std::make_unique<ResFileSource>();
    if (!source->Open(name)) {
        platform::LogError(std::string(name) + ": movie not found");
        return false;
    }
    std::string error;
    m_movie = platform::MovieDecoder::Open(std::move(source), error);
    if (!m_movie) {
        platform::LogError(std::string(name) + ": cannot open the movie: " + error);
        return false;
    }
    // The buffer is the movie's size; the movie sits centred in it.
    m_bufferW = m_movie->Width();
    m_bufferH = m_movie->Height();
    m_buffer.assign(size_t(m_bufferW) * size_t(m_bufferH), 0);
    if (2 * m_movie->Width() <= areaWidth || 2 * m_movie->Height() <= areaHeight) {
        m_doubleSize = true;
        m_srcX /= 2;
        m_srcY /= 2;
        m_srcW /= 2;
        m_srcH /= 2;
        m_destX /= 2;
        m_destY /= 2;
    }
    m_frame = 0;
    m_started = false;
    m_lastShown = false;
    m_soundOn = true;
    m_fading = false;
    m_fadeFactor = 1.0f;
    m_panStepX = m_panStepY = 0;
    OpenStream();
    return true;
}

void CMoviePlayer::OpenStream() {
    m_stream.reset();
    m_streamWrite = 0;
    if (!g_directSound || !m_movie->HasAudio()) return;
    const int rate = m_movie->AudioRate(), channels = m_movie->AudioChannels();
    if (rate < int(platform::kMinFrequency) || rate > int(platform::kMaxFrequency) || channels < 1 || channels > 2) {
        platform::LogInfo(m_name + ": the movie's audio cannot be played; it runs silent");
        return;
    }
    const platform::PcmFormat format = platform::PcmFormat::Pcm(uint32_t(rate), 16, uint16_t(channels));
    // Two seconds: a frame's audio is written well ahead of the cursor.
    m_stream = g_directSound->CreateBuffer(format, 2 * format.avgBytesPerSec);
}

int CMoviePlayer::AudioLeadFrames() const {
    // A quarter of a second: several of a device's chunks and a late frame.
    constexpr int64_t kLeadUs = 250000;
    const int64_t period = std::max<int64_t>(1, m_movie->FramePeriodUs());
    return int(std::clamp<int64_t>((kLeadUs + period - 1) / period, 1, 64));
}

void CMoviePlayer::WriteStream(const std::vector<int16_t>& samples) {
    if (!m_stream || samples.empty()) return;
    const uint32_t size = m_stream->Size(), align = m_stream->Format().blockAlign;
    // More than half the stream in one frame would overwrite what still plays.
    const uint32_t bytes = std::min<uint32_t>(uint32_t(samples.size() * 2), size / 2) / align * align;
    auto copy = [&](uint32_t at, uint32_t n, const uint8_t* from) {
        uint8_t *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        if (!m_stream->Lock(at, n, &p1, &n1, &p2, &n2)) return;
        if (from) {
            std::memcpy(p1, from, n1);
            if (p2) std::memcpy(p2, from + n1, n2);
        } else {
            std::memset(p1, 0, n1);
            if (p2) std::memset(p2, 0, n2);
        }
        m_stream->Unlock();
    };
    if (bytes == 0) return;
    copy(m_streamWrite, bytes, reinterpret_cast<const uint8_t*>(samples.data()));
    m_streamWrite = (m_streamWrite + bytes) % size;
    // Silence ahead, so a late frame leaves a gap rather than old sound.
    copy(m_streamWrite, size / 4 / align * align, nullptr);
    if (!m_stream->IsPlaying()) m_stream->Play(true);
}

bool CMoviePlayer::StreamPlayedOut() const {
    if (!m_stream || !m_stream->IsPlaying()) return true;
    // Past the written end the cursor runs into the silence behind it.
    const uint32_t size = m_stream->Size();
    const uint32_t ahead = (m_streamWrite + size - m_stream->GetCurrentPosition()) % size;
    return ahead == 0 || ahead > size / 2;
}

void CMoviePlayer::StopStream() {
    if (m_stream) m_stream->Stop();
}

void CMoviePlayer::SetSoundOn(bool on) {
    m_soundOn = on;
    if (!on) StopStream();
}

void CMoviePlayer::Close() {
    m_soundOn = false;
    StopStream();
    m_stream.reset();
    m_movie.reset();
    m_buffer.clear();
    m_bufferW = m_bufferH = 0;
    if (m_doubleSize) {
        m_srcX *= 2;
        m_srcY *= 2;
        m_srcW *= 2;
        m_srcH *= 2;
        m_destX *= 2;
        m_destY *= 2;
        m_doubleSize = false;
    }
}

void CMoviePlayer::Reset() {
    Close();
    FreeScript();
}

void CMoviePlayer::GetFrameSize(int& width, int& height) const {
    width = m_movie ? m_movie->Width() : 0;
    height = m_movie ? m_movie->Height() : 0;
}

std::vector<int16_t> CMoviePlayer::TakeAudio() {
    std::vector<int16_t> out;
    out.swap(m_audio);
    return out;
}

bool CMoviePlayer::FrameDue() const {
    return !m_started || int32_t(platform::TimeMs() - m_nextDueMs) >= 0;
}

void CMoviePlayer::WaitFrame() {
    if (FrameDue()) return;
    platform::Sleep(uint32_t(int32_t(m_nextDueMs - platform::TimeMs())));
}

int CMoviePlayer::PlayFrame(uint32_t flags) {
    if (!m_movie) return 0;
    if (flags & 1)
        WaitFrame();
    else if (!FrameDue())
        return 1;
    // The last frame was shown for its time, and the sound under it heard.
    if (m_lastShown) {
        // A device plays what it mixed a little later: the tail waits for it,
        // though not for one that stopped pulling.
        constexpr int32_t kTailWaitMs = 500;
        if (!StreamPlayedOut() && int32_t(platform::TimeMs() - m_nextDueMs) < kTailWaitMs) return 1;
        StopStream();
        return 0;
    }
    if (!g_appActive) return 1;

    if (m_nextFade < m_fades.size() && m_fades[m_nextFade].startFrame == m_frame) {
        const MovieFade& f = m_fades[m_nextFade++];
        // A fade that starts and ends on one frame lasts that frame.
        m_fadeFramesLeft = std::max(1, f.endFrame - f.startFrame);
        m_fadeFactor = f.startFactor;
        m_fadeStep = (f.endFactor - f.startFactor) / float(m_fadeFramesLeft);
        m_fading = true;
    }
    if (m_nextPan < m_pans.size()) {
        const MoviePan& p = m_pans[m_nextPan];
        if (p.startFrame == m_frame) {
            m_panStepX = p.stepX;
            m_panStepY = p.stepY;
        } else if (p.endFrame == m_frame) {
            m_panStepX = m_panStepY = 0;
            ++m_nextPan;
        }
    }

    // Decoding comes before the colours here: the decoder learns of a new
    // palette only with its frame.
    if (!m_movie->NextFrame()) {
        platform::LogError(m_name + ": " + (m_movie->Error().empty() ? "movie ends early" : m_movie->Error()));
        StopStream();
        return 0;
    }
    // A device mixes its chunks ahead of the clock: the sound of the next
    // frames must be in the stream before they are shown.
    if (m_soundOn && m_stream) m_movie->ReadAhead(AudioLeadFrames());
    const auto audio = m_movie->TakeAudio();
    if (m_soundOn && m_stream)
        WriteStream(audio);
    else if (m_soundOn)
        m_audio.insert(m_audio.end(), audio.begin(), audio.end());
    const uint32_t* own = m_movie->Palette();
    if (m_fading) {
        m_fadeFactor += m_fadeStep;
        for (int i = 0; i < 256; ++i) {
            uint32_t out = 0;
            for (int shift : {16, 8, 0}) {
                const float v = float(own[i] >> shift & 0xFF) * m_fadeFactor;
                out |= uint32_t(std::clamp(int(v), 0, 255)) << shift;
            }
            m_blitPalette[i] = out;
        }
        if (--m_fadeFramesLeft <= 0) m_fading = false;
    } else if (m_movie->PaletteChanged()) {
        std::memcpy(m_blitPalette, own, sizeof m_blitPalette);
    }
    const int ox = (m_bufferW - m_movie->Width()) / 2, oy = (m_bufferH - m_movie->Height()) / 2;
    for (int y = 0; y < m_movie->Height(); ++y)
        std::memcpy(&m_buffer[size_t(y + oy) * size_t(m_bufferW) + size_t(ox)],
                    &m_movie->Indices()[size_t(y) * size_t(m_movie->Width())], size_t(m_movie->Width()));

    if (!Blit()) {
        StopStream();
        return 0;
    }
    const uint32_t now = platform::TimeMs();
    const uint32_t period = uint32_t(std::max<int64_t>(1, m_movie->FramePeriodUs() / 1000));
    m_nextDueMs = (m_started ? m_nextDueMs : now) + period;
    m_started = true;
    ++m_frame;
    if (m_frame >= m_movie->FrameCount()) {
        m_lastShown = true;
        return 1;
    }
    m_srcX += m_panStepX;
    m_srcY += m_panStepY;
    KeepSourceInside();
    return 1;
}

// A pan or a script's start may put the rectangle past the movie: it is
// kept inside the buffer, which is all the blit may read.
void CMoviePlayer::KeepSourceInside() {
    const int w = std::clamp(m_srcW, 0, m_bufferW), h = std::clamp(m_srcH, 0, m_bufferH);
    m_srcX = std::clamp(m_srcX, 0, m_bufferW - w);
    m_srcY = std::clamp(m_srcY, 0, m_bufferH - h);
}

bool CMoviePlayer::Blit() {
    if (!m_surface) return false;
    platform::LockedRect lock;
    if (!m_surface->Lock(lock)) return false;
    KeepSourceInside();
    const int w = std::clamp(m_srcW, 0, m_bufferW), h = std::clamp(m_srcH, 0, m_bufferH);
    if (m_blitFlags) {
        uint16_t colours[256];
        for (int i = 0; i < 256; ++i) colours[i] = ToDisplay(m_blitPalette[i], m_blitFlags);
        const int scale = m_doubleSize ? 2 : 1;
        for (int y = 0; y < h * scale; ++y) {
            const int ty = m_destY * scale + y;
            if (ty < 0 || ty >= lock.height) continue;
            const uint8_t* src = &m_buffer[size_t(m_srcY + y / scale) * size_t(m_bufferW) + size_t(m_srcX)];
            auto* row = reinterpret_cast<uint16_t*>(lock.bits + ptrdiff_t(ty) * lock.pitch);
            for (int x = 0; x < w * scale; ++x) {
                const int tx = m_destX * scale + x;
                if (tx >= 0 && tx < lock.width) row[tx] = colours[src[x / scale]];
            }
        }
    }
    return m_surface->Unlock(lock.bits);
}
