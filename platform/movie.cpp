/*
 * Decodes a movie from a byte source with FFmpeg: two callbacks feed a custom AVIOContext, the smk
 * demuxer splits the bytes into packets, and one decoder per stream turns them into palette
 * pictures and 16-bit samples. Open builds this whole chain before a decoder object exists. Demux
 * alone reads packets: it decodes audio at once into samples but queues video packets until
 * NextFrame takes them, so sound can run ahead of the picture. One packet and one frame are reused
 * throughout, so whoever fills them releases them before the next use.
 */
#include "platform/movie.h"

#include <algorithm>
#include <cstring>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace platform {
namespace {

// Reads from memory it does not own. pos_ stays at or below size_, so the subtraction in Read
// cannot wrap.
class MemorySource final : public MovieByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int Read(uint8_t* out, int n) override {
        const size_t left = size_ - pos_;
        // A negative n counts as 0. With 10 bytes left, n = 32 gives 10 and the next call gives 0,
        // which ReadPacket turns into end of file.
        const size_t take = std::min(left, size_t(std::max(n, 0)));
        if (take) std::memcpy(out, data_ + pos_, take);
        pos_ += take;
        return int(take);
    }
    bool Seek(int64_t position) override {
        // A position equal to the size is accepted; the next Read then gives 0.
        if (position < 0 || uint64_t(position) > size_) return false;
        pos_ = size_t(position);
        return true;
    }
    int64_t Size() const override { return int64_t(size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

std::unique_ptr<MovieByteSource> MemoryMovieSource(const uint8_t* data, size_t size) {
    return std::make_unique<MemorySource>(data, size);
}

// FFmpeg's callbacks keep a raw pointer to this object, so it must stay at one address for as long
// as io exists. Moving the unique_ptr that owns it does not change that address.
struct MovieDecoder::Impl {
    std::unique_ptr<MovieByteSource> source;
    // The byte source cannot tell its offset, so it is tracked here for relative seeks.
    int64_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoStream = -1, audioStream = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<int16_t> samples;
    // Pictures read ahead of their frame, for the audio that came with them.
    std::deque<AVPacket*> pictures;
    bool atEnd = false;
    std::string readError;  // once set, every further read gives it

    // Also runs on a half-built object when Open fails, as these free functions accept null
    // members. The format goes before io, because closing the demuxer may still use it. The buffer
    // is freed through io->buffer, since FFmpeg may have replaced the one Open allocated.
    ~Impl() {
        for (AVPacket* p : pictures) av_packet_free(&p);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }

    static int ReadPacket(void* opaque, uint8_t* buf, int size) {
        auto* self = static_cast<Impl*>(opaque);
        const int n = self->source->Read(buf, size);
        if (n < 0) return AVERROR(EIO);
        // FFmpeg expects AVERROR_EOF at the end, not a count of 0.
        if (n == 0) return AVERROR_EOF;
        self->position += n;
        return n;
    }
    static int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<Impl*>(opaque);
        // A size query must not move the position. In the switch below the AVSEEK_FORCE bit is
        // masked off, as it is only a hint.
        if (whence & AVSEEK_SIZE) return self->source->Size();
        int64_t to = offset;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET: break;
            case SEEK_CUR: to = self->position + offset; break;
            case SEEK_END: to = self->source->Size() + offset; break;
            default: return -1;
        }
        // position changes only after the source has accepted the seek, so a refused seek leaves
        // the two in step.
        if (!self->source->Seek(to)) return -1;
        self->position = to;
        return to;
    }

    // Reads one packet: audio is decoded into samples, a picture queued.
    // False at the end or on failure (readError says which).
    bool Demux() {
        // Both the end and a failure are final: later calls return here without touching the
        // demuxer.
        if (atEnd || !readError.empty()) return false;
        const int rc = av_read_frame(format, packet);
        if (rc == AVERROR_EOF) {
            atEnd = true;
            return false;
        }
        if (rc < 0) {
            readError = AvError(rc);
            return false;
        }
        const int stream = packet->stream_index;
        if (stream == audioStream && audio) {
            const int sent = avcodec_send_packet(audio, packet);
            // The decoder holds its own reference to the data, so the shared packet is released
            // before the result is checked and no path leaks it.
            av_packet_unref(packet);
            if (sent < 0) {
                readError = "audio: " + AvError(sent);
                return false;
            }
            // Emptying the decoder after each packet keeps it ready to accept the next one;
            // otherwise a send could be refused with EAGAIN.
            DrainAudio();
        } else if (stream == videoStream) {
            AVPacket* picture = av_packet_alloc();
            if (!picture) {
                av_packet_unref(packet);
                readError = "out of memory";
                return false;
            }
            // Moves the reference instead of copying the data, and leaves packet blank for the
            // next read.
            av_packet_move_ref(picture, packet);
            pictures.push_back(picture);
        } else {
            av_packet_unref(packet);
        }
        return true;
    }

    // Appends the samples of every audio frame the decoder has ready.
    void DrainAudio() {
        // Normally ends with EAGAIN, when the decoder wants another packet.
        while (avcodec_receive_frame(audio, frame) == 0) {
            const int channels = audio->ch_layout.nb_channels;
            const int n = frame->nb_samples;
            const auto fmt = AVSampleFormat(frame->format);
            const bool planar = av_sample_fmt_is_planar(fmt);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) {
                    // Planar audio has one array per channel, packed audio a single interleaved
                    // one. In stereo, sample 3 of channel 1 is at index 3 of plane 1, or at 3 * 2
                    // + 1 = 7 of plane 0.
                    const int plane = planar ? c : 0;
                    const int at = planar ? i : i * channels + c;
                    int16_t v = 0;
                    // Mapping the format to its packed form lets one case serve both layouts.
                    switch (av_get_packed_sample_fmt(fmt)) {
                        case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(frame->extended_data[plane])[at]; break;
                        // Unsigned samples are centred on 128: 0 becomes -32768, 128 becomes 0 and
                        // 255 becomes 32512.
                        case AV_SAMPLE_FMT_U8: v = int16_t((frame->extended_data[plane][at] - 128) << 8); break;
                        case AV_SAMPLE_FMT_FLT: {
                            const float f = reinterpret_cast<const float*>(frame->extended_data[plane])[at];
                            // The clamp comes first because converting an out-of-range float to
                            // int16_t is undefined.
                            v = int16_t(std::clamp(f, -1.0f, 1.0f) * 32767.0f);
                            break;
                        }
                        default: break;
                    }
                    samples.push_back(v);
                }
            av_frame_unref(frame);
        }
    }
};

namespace {

// Returns a context the caller must free, or null with the reason in error. rc carries the first
// failure, a failed allocation included, to a single cleanup.
AVCodecContext* OpenCodec(AVStream* stream, std::string& error) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        error = std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id);
        return nullptr;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    int rc = c ? avcodec_parameters_to_context(c, stream->codecpar) : AVERROR(ENOMEM);
    if (rc >= 0) rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) {
        error = std::string(avcodec_get_name(stream->codecpar->codec_id)) + ": " + AvError(rc);
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

}  // namespace

// An early return destroys impl, which releases whatever was built up to then. The log level is
// global to FFmpeg, so it also quiets other users of the library in this process.
std::unique_ptr<MovieDecoder> MovieDecoder::Open(std::unique_ptr<MovieByteSource> source, std::string& error) {
    // Damaged files are reported by us, once, with the file's name.
    av_log_set_level(AV_LOG_QUIET);
    auto impl = std::make_unique<Impl>();
    impl->source = std::move(source);
    constexpr int kBuffer = 32768;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    impl->io = buffer ? avio_alloc_context(buffer, kBuffer, 0, impl.get(), &Impl::ReadPacket, nullptr, &Impl::SeekPacket)
                      : nullptr;
    if (!impl->io) {
        // No context took over the buffer, so it is freed here; av_free accepts null.
        av_free(buffer);
        error = "out of memory";
        return nullptr;
    }
    impl->format = avformat_alloc_context();
    if (!impl->format) {
        error = "out of memory";
        return nullptr;
    }
    impl->format->pb = impl->io;
    // Tells avformat_close_input to leave pb alone, as the Impl destructor frees it.
    impl->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const AVInputFormat* smk = av_find_input_format("smk");
    int rc = avformat_open_input(&impl->format, nullptr, smk, nullptr);
    if (rc < 0) {
        // A failed open frees the context.
        impl->format = nullptr;
        error = "not a movie (" + AvError(rc) + ")";
        return nullptr;
    }
    for (unsigned i = 0; i < impl->format->nb_streams; ++i) {
        const AVMediaType type = impl->format->streams[i]->codecpar->codec_type;
        // The first stream of each kind wins; Demux drops the packets of the others.
        if (type == AVMEDIA_TYPE_VIDEO && impl->videoStream < 0) impl->videoStream = int(i);
        if (type == AVMEDIA_TYPE_AUDIO && impl->audioStream < 0) impl->audioStream = int(i);
    }
    if (impl->videoStream < 0) {
        error = "no video";
        return nullptr;
    }
    AVStream* vs = impl->format->streams[impl->videoStream];
    // Bounds the index buffer at 4096 * 4096 bytes, 16 MiB, and rules out negative sizes before
    // the casts to size_t.
    if (vs->codecpar->width <= 0 || vs->codecpar->height <= 0 || vs->codecpar->width > 4096 ||
        vs->codecpar->height > 4096) {
        error = "bad frame size";
        return nullptr;
    }
    impl->video = OpenCodec(vs, error);
    if (!impl->video) return nullptr;
    // A movie may lack sound, but an audio stream that is present must open or the whole call
    // fails.
    if (impl->audioStream >= 0) {
        impl->audio = OpenCodec(impl->format->streams[impl->audioStream], error);
        if (!impl->audio) return nullptr;
    }
    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (!impl->packet || !impl->frame) {
        error = "out of memory";
        return nullptr;
    }
    std::unique_ptr<MovieDecoder> d(new MovieDecoder(std::move(impl)));
    d->indices_.assign(size_t(d->Width()) * size_t(d->Height()), 0);
    return d;
}

MovieDecoder::MovieDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MovieDecoder::~MovieDecoder() = default;

int MovieDecoder::Width() const { return impl_->format->streams[impl_->videoStream]->codecpar->width; }
int MovieDecoder::Height() const { return impl_->format->streams[impl_->videoStream]->codecpar->height; }
// Takes the duration as one frame per time-base tick. An unset duration is negative in FFmpeg and
// gives 0, as does one too large for int.
int MovieDecoder::FrameCount() const {
    const int64_t d = impl_->format->streams[impl_->videoStream]->duration;
    return d > 0 && d < INT32_MAX ? int(d) : 0;
}
int64_t MovieDecoder::FramePeriodUs() const {
    const AVRational tb = impl_->format->streams[impl_->videoStream]->time_base;
    // Multiplies before dividing, in 64 bits: a time base of 1/15 gives 66666.
    return tb.den > 0 ? int64_t(tb.num) * 1000000 / tb.den : 0;
}
bool MovieDecoder::HasAudio() const { return impl_->audio != nullptr; }
int MovieDecoder::AudioRate() const { return impl_->audio ? impl_->audio->sample_rate : 0; }
int MovieDecoder::AudioChannels() const { return impl_->audio ? impl_->audio->ch_layout.nb_channels : 0; }

// The swap hands over the buffer without copying and leaves samples empty for the next packets.
std::vector<int16_t> MovieDecoder::TakeAudio() {
    std::vector<int16_t> out;
    out.swap(impl_->samples);
    return out;
}

// frameNumber_ counts finished frames, so it is also the zero-based number of the one that failed:
// after 12 good frames the text starts with "frame 12".
bool MovieDecoder::Fail(const std::string& what) {
    error_ = "frame " + std::to_string(frameNumber_) + ": " + what;
    return false;
}

// A read error met here stays in readError and does not touch error_; NextFrame first works
// through the pictures already queued.
void MovieDecoder::ReadAhead(int frames) {
    Impl& m = *impl_;
    while (int(m.pictures.size()) < frames && m.Demux()) {
    }
}

bool MovieDecoder::NextFrame() {
    Impl& m = *impl_;
    for (;;) {
        while (m.pictures.empty())
            if (!m.Demux()) return m.readError.empty() ? false : Fail(m.readError);
        AVPacket* picture = m.pictures.front();
        m.pictures.pop_front();
        const int sent = avcodec_send_packet(m.video, picture);
        av_packet_free(&picture);
        if (sent < 0) return Fail("video: " + AvError(sent));
        const int got = avcodec_receive_frame(m.video, m.frame);
        // The decoder took the packet but has no picture yet, so it is fed the next one.
        if (got == AVERROR(EAGAIN)) continue;
        if (got < 0) return Fail("video: " + AvError(got));
        // The copies below rely on one byte per pixel and on indices_ having been sized from Width
        // and Height.
        if (m.frame->format != AV_PIX_FMT_PAL8 || m.frame->width != Width() || m.frame->height != Height()) {
            av_frame_unref(m.frame);
            return Fail("unexpected picture");
        }
        // Goes row by row because linesize may be larger than the width, or negative for a
        // bottom-up picture; ptrdiff_t keeps the sign.
        for (int y = 0; y < Height(); ++y)
            std::memcpy(&indices_[size_t(y) * size_t(Width())], m.frame->data[0] + ptrdiff_t(y) * m.frame->linesize[0],
                        size_t(Width()));
        const auto* pal = reinterpret_cast<const uint32_t*>(m.frame->data[1]);
        // Plane 1 of a PAL8 frame holds 256 ARGB entries; the mask drops the alpha byte.
        for (int i = 0; i < 256; ++i) palette_[i] = pal[i] & 0xFFFFFF;
        paletteChanged_ = m.frame->palette_has_changed != 0;
        av_frame_unref(m.frame);
        ++frameNumber_;
        return true;
    }
}

}  // namespace platform
