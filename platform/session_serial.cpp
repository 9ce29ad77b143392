// The serial and modem links: one line between two machines, frames with a
// length and a CRC-32 (a damaged one is dropped, so delivery is not
// guaranteed), and for a modem the AT commands that make and end the call.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <array>
#include <deque>

#include "platform/crc32.h"
#include "platform/log.h"
#include "platform/session_link.h"

namespace platform {

// Carries session frames over a serial cable or a modem call. Bytes from the device pass from
// SerialLine's reader thread through SerialFrameReader to the sinks of the current call; outgoing
// frames are encoded and written on the sender's thread. A SerialLine is either in data mode,
// where bytes are frames, or in command mode, where they are cut into the modem's result lines.
// NewCall starts data mode and makes one ChannelSinks current, and IsCurrent keeps older channels
// off the line. In both links Find must come before Connect, which takes over the call that Find
// left open.
void EncodeSerialFrame(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    out->resize(size + kSerialOverhead);
    uint8_t* p = out->data();
    p[0] = kSerialSync0;
    p[1] = kSerialSync1;
    p[2] = static_cast<uint8_t>(size);
    p[3] = static_cast<uint8_t>(size >> 8);
    std::memcpy(p + 4, data, size);
    // The CRC starts at the length, not at the sync. For a 3-byte frame it covers p[2] to p[6] and
    // is stored low byte first in p[7] to p[10], 11 bytes in all.
    const uint32_t crc = Crc32(p + 2, size + 2);
    for (int i = 0; i < 4; ++i) p[4 + size + i] = static_cast<uint8_t>(crc >> (8 * i));
}

void SerialFrameReader::Feed(const uint8_t* data, size_t size, const Sink& onFrame, const Sink& onJunk) {
    // Reads cut frames at random points, so bytes are gathered here and an unfinished frame waits
    // for a later Feed.
    buffer_.insert(buffer_.end(), data, data + size);
    size_t at = 0;
    while (true) {
        size_t sync = at;
        while (sync + 1 < buffer_.size() && !(buffer_[sync] == kSerialSync0 && buffer_[sync + 1] == kSerialSync1))
            ++sync;
        if (sync + 1 >= buffer_.size()) {
            // Keep a last byte that may begin a sync.
            const size_t keep = !buffer_.empty() && buffer_.back() == kSerialSync0 ? 1 : 0;
            // After a whole frame, at may equal the buffer's size while the last CRC byte happens
            // to be 0x7E. The max keeps at from stepping back into that used frame.
            const size_t junkEnd = std::max(at, buffer_.size() - keep);
            if (junkEnd > at) onJunk(buffer_.data() + at, junkEnd - at);
            at = junkEnd;
            break;
        }
        if (sync > at) onJunk(buffer_.data() + at, sync - at);
        at = sync;
        // Sync and length take four bytes; with fewer the length cannot be read yet.
        if (buffer_.size() - at < 4) break;
        const size_t length = buffer_[at + 2] | buffer_[at + 3] << 8;
        if (length == 0 || length > kMaxSessionFrame) {
            // A length of zero or one above the limit cannot come from a sender that keeps the
            // rules, so this sync is taken as chance bytes or damage.
            ++damaged_;
            at += 1;
            continue;
        }
        // The frame is not complete yet. The bytes stay from the sync on, and the next Feed tries
        // the same place again.
        if (buffer_.size() - at < length + kSerialOverhead) break;
        const uint8_t* p = buffer_.data() + at;
        // The top byte is widened to uint32_t first, since as a promoted int its shift by 24 could
        // reach the sign bit.
        const uint32_t want = p[4 + length] | p[5 + length] << 8 | p[6 + length] << 16 | uint32_t{p[7 + length]} << 24;
        if (Crc32(p + 2, length + 2) != want) {
            // Not a frame after all, or a damaged one: look for the next sync.
            ++damaged_;
            // One byte is skipped, not the whole claimed length: the length itself may be damaged,
            // and a good frame may begin inside that span.
            at += 1;
            continue;
        }
        // The pointer leads into buffer_, so a sink that keeps the bytes must copy them before it
        // returns.
        onFrame(p + 4, length);
        at += length + kSerialOverhead;
    }
    // Used bytes are removed once per Feed, which spares moving the rest of the buffer after each
    // frame.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(at));
}

namespace {

// Limit for one whole write, counted from its start and not from the last progress.
constexpr uint32_t kWriteLimitMs = 1000;
constexpr uint32_t kFindResendMs = 300;
constexpr uint32_t kDialLimitMs = 60000;
// Longest result line kept; further characters are dropped until the next CR or LF.
constexpr size_t kLineMax = 256;

// Linux line speeds. A speed the serial dialog offers that Linux lacks
// takes the nearest one (a tie the faster): 14400 runs at 19200, 56000 at
// 57600, 128000 at 115200, 256000 at 230400. Both ends of a cable map alike.
constexpr struct {
    uint32_t baud;
    speed_t speed;
} kLineSpeeds[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
                   {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
                   {230400, B230400}, {460800, B460800}, {921600, B921600}};

}  // namespace

uint32_t LineSpeedFor(uint32_t baud) {
    if (baud == 0) return 57600;
    uint32_t best = kLineSpeeds[0].baud;
    for (const auto& s : kLineSpeeds) {
        const uint32_t d = s.baud > baud ? s.baud - baud : baud - s.baud;
        const uint32_t bestD = best > baud ? best - baud : baud - best;
        // The table rises, so with <= the later and faster of two equally near speeds wins. For
        // 14400 both 9600 and 19200 are 4800 away, and 19200 replaces 9600.
        if (d <= bestD) best = s.baud;
    }
    return best;
}

namespace {

// Expects a speed from the table, which LineSpeedFor returns; the lookup is exact and does no
// rounding.
speed_t SpeedOf(uint32_t baud) {
    for (const auto& s : kLineSpeeds)
        if (s.baud == baud) return s.speed;
    return B57600;
}

// The count wraps after about 49.7 days. Callers subtract two values as unsigned numbers, which
// stays right across the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
uint32_t NowMs() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// One open serial device and its reader. In data mode bytes go through the
// frame reader to the current call's sinks; in command mode (a modem) they
// are cut into result lines.
class SerialLine {
public:
    // Returns null after logging the reason when the device cannot be opened or set up.
    // commandMode is the mode the line starts in; watchCarrier makes the reader look for the
    // modem's carrier message among the bytes outside frames.
    static std::shared_ptr<SerialLine> Open(const SerialSettings& s, bool commandMode, bool watchCarrier) {
        if (s.device.empty()) {
            LogWarning("serial: no device is set for this port");
            return nullptr;
        }
        // O_NONBLOCK keeps open from waiting for a carrier and makes later reads and writes return
        // at once. O_NOCTTY keeps the port from becoming the process's controlling terminal.
        int fd = ::open(s.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            LogWarning("serial: " + s.device + ": " + std::strerror(errno));
            return nullptr;
        }
        termios t{};
        const uint32_t baud = LineSpeedFor(s.baudRate);
        if (baud != s.baudRate && s.baudRate != 0)
            LogInfo("serial: " + s.device + ": " + std::to_string(s.baudRate) + " bits per second is no Linux line speed; " +
                    std::to_string(baud) + " is used");
        const speed_t speed = SpeedOf(baud);
        // Parity is 0 for none, 1 for odd and 2 for even. Stop bits 0 and 1 both give one stop
        // bit.
        if (s.parity > 2 || s.stopBits > 2 || ::tcgetattr(fd, &t) != 0) {
            LogWarning("serial: " + s.device + ": unsupported line settings (parity " + std::to_string(s.parity) +
                       ", stop bits " + std::to_string(s.stopBits) + ") or not a terminal");
            ::close(fd);
            return nullptr;
        }
        ::cfmakeraw(&t);
        // CLOCAL ignores the carrier wire, so a modem's lost call is noticed by its text instead.
        t.c_cflag |= CLOCAL | CREAD;
        // Cleared before the settings are applied, so that flags left by an earlier user of the
        // port do not stay on.
        t.c_cflag &= ~(CSTOPB | PARENB | PARODD | CRTSCTS);
        if (s.stopBits == 2) t.c_cflag |= CSTOPB;
        if (s.parity == 1) t.c_cflag |= PARENB | PARODD;
        if (s.parity == 2) t.c_cflag |= PARENB;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        // Flow control 1 is XON/XOFF by bytes in the stream; 2 and above use the RTS and CTS
        // wires.
        if (s.flowControl == 1) t.c_iflag |= IXON | IXOFF;
        if (s.flowControl >= 2) t.c_cflag |= CRTSCTS;
        // With both at zero a read returns at once with what is there; the waiting is done in
        // poll.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        if (::tcsetattr(fd, TCSANOW, &t) != 0) {
            LogWarning("serial: " + s.device + ": the line settings were refused");
            ::close(fd);
            return nullptr;
        }
        auto line = std::shared_ptr<SerialLine>(new SerialLine(fd, s.device, commandMode, watchCarrier));
        // The thread gets a plain pointer. A shared one would keep the line alive from its own
        // thread, and the destructor that stops that thread would not run.
        line->thread_.Start([line = line.get()] { line->ReadLoop(); });
        return line;
    }

    ~SerialLine() {
        // The reader sees stop_ after its poll of at most 50 ms. The descriptor is closed after
        // the join, so the reader cannot touch a number the system has given to another file.
        stop_ = true;
        thread_.Join();
        ::close(fd_);
    }

    const std::string& Device() const { return device_; }

    // A fresh call in data mode; the one before it ends.
    std::shared_ptr<ChannelSinks> NewCall() {
        std::shared_ptr<ChannelSinks> old;
        auto call = std::make_shared<ChannelSinks>();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Call and mode change under one lock, so the reader cannot pair the new call with the
            // old mode.
            old = std::move(call_);
            call_ = call;
            commandMode_ = false;
        }
        // Ended without mutex_, because the end sink may ask this line something that takes the
        // same lock.
        if (old) old->End();
        return call;
    }

    // False in command mode too, so a channel does not send frames to a modem that would read them
    // as commands.
    bool IsCurrent(const std::shared_ptr<ChannelSinks>& call) {
        std::lock_guard<std::mutex> guard(mutex_);
        return call_ == call && !commandMode_;
    }

    SessionResult SendFrame(const uint8_t* data, size_t size) {
        thread_local std::vector<uint8_t> wire;
        // Encoded before the lock is taken, in a buffer each thread keeps and reuses.
        EncodeSerialFrame(data, size, &wire);
        std::lock_guard<std::mutex> guard(writeMutex_);
        pollfd p{fd_, POLLOUT, 0};
        // A line whose buffer is full says so instead of blocking the caller.
        if (::poll(&p, 1, 0) == 0) return SessionResult::Busy;
        // Ok means the system took the bytes. Whether they arrive whole is not reported back.
        return WriteAll(wire.data(), wire.size()) ? SessionResult::Ok : SessionResult::Failed;
    }

    bool WriteText(const std::string& text) {
        // Shares the lock with SendFrame, so a command cannot land in the middle of a frame.
        std::lock_guard<std::mutex> guard(writeMutex_);
        return WriteAll(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    void DropLines() {
        std::lock_guard<std::mutex> guard(mutex_);
        // Whole lines go; one still being gathered in partial_ stays and is queued when its end
        // arrives.
        lines_.clear();
    }

    // The next result line starting with one of the words, within the time;
    // other lines (echoes, "OK") are passed over.
    bool WaitLine(const std::vector<std::string>& words, uint32_t timeoutMs, std::string* got,
                  const std::function<bool()>& keepGoing = nullptr) {
        // Words match as prefixes, so "CONNECT 57600" is found by "CONNECT", and got receives the
        // full line. Lines passed over are gone for later waits as well. False means the time ran
        // out, the device went, or keepGoing said stop.
        const uint32_t start = NowMs();
        std::unique_lock<std::mutex> guard(mutex_);
        while (NowMs() - start < timeoutMs && !gone_) {
            while (!lines_.empty()) {
                std::string line = std::move(lines_.front());
                lines_.pop_front();
                for (const std::string& w : words)
                    if (line.compare(0, w.size(), w) == 0) {
                        if (got) *got = line;
                        return true;
                    }
            }
            // The wait is short so that keepGoing and the time limit are looked at even when no
            // line arrives.
            cv_.wait_for(guard, std::chrono::milliseconds(20));
            if (keepGoing) {
                // keepGoing is the caller's code and may be slow or use this line, and the reader
                // needs the lock to queue lines meanwhile.
                guard.unlock();
                const bool go = keepGoing();
                guard.lock();
                if (!go) break;
            }
        }
        return false;
    }

    // Back to command mode: quiet, the escape, quiet, then ATH.
    void HangUp() {
        const uint32_t guardMs = ModemGuardTime();
        std::shared_ptr<ChannelSinks> call;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Taking the call away first makes IsCurrent false, so channel sends fail during the
            // silence the modem needs around the escape.
            call = std::move(call_);
        }
        Sleep(guardMs);
        // The escape goes without a CR: the modem knows it by the pauses before and after it.
        WriteText("+++");
        Sleep(guardMs);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Until now incoming bytes were still treated as frames. The queue is emptied so that
            // an old result line is not taken for the reply to ATH.
            commandMode_ = true;
            lines_.clear();
        }
        WriteText("ATH\r");
        // The reply is not checked: the call counts as ended even if the modem stays silent for
        // the 2 seconds.
        WaitLine({"OK", "NO CARRIER", "ERROR"}, 2000, nullptr);
        // When SerialChannel::Close led here its sinks are already cleared, and this calls
        // nothing.
        if (call) call->End();
    }

    bool Gone() {
        std::lock_guard<std::mutex> guard(mutex_);
        return gone_;
    }

private:
    SerialLine(int fd, std::string device, bool commandMode, bool watchCarrier)
        : fd_(fd), device_(std::move(device)), commandMode_(commandMode), watchCarrier_(watchCarrier) {}

    // The caller holds writeMutex_. On false a part may already have gone out; a frame cut like
    // that fails the receiver's checks.
    bool WriteAll(const uint8_t* p, size_t n) {
        const uint32_t start = NowMs();
        while (n > 0) {
            ssize_t w = ::write(fd_, p, n);
            if (w > 0) {
                p += w;
                n -= static_cast<size_t>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
            // Looked at when a write takes nothing; while bytes keep moving the loop goes on.
            if (NowMs() - start > kWriteLimitMs) return false;
            pollfd q{fd_, POLLOUT, 0};
            ::poll(&q, 1, 10);
        }
        return true;
    }

    void ReadLoop() {
        uint8_t buf[4096];
        while (!stop_.load()) {
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, 50);
            if (r == 0) continue;
            ssize_t n = r > 0 && (p.revents & POLLIN) ? ::read(fd_, buf, sizeof buf) : -1;
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                // The device has gone (a cable's far end closed): a pty
                // answers with a hang-up; wait a little so as not to spin.
                if (p.revents & (POLLHUP | POLLERR)) Sleep(20);
                // No data or a closed far end is not final: the loop goes on, so a far end that
                // opens again is heard.
                if (n == 0 || errno == EIO) {
                    Sleep(20);
                    continue;
                }
                break;
            }
            Consume(buf, static_cast<size_t>(n));
        }
        std::shared_ptr<ChannelSinks> call;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Set under the lock with a wake-up, so WaitLine gives up early and SerialLink::Find
            // knows to open the device anew.
            gone_ = true;
            call = call_;
            cv_.notify_all();
        }
        if (call) call->End();
    }

    void Consume(const uint8_t* data, size_t size) {
        bool command;
        std::shared_ptr<ChannelSinks> call;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Mode and call are copied together, and the whole chunk is handled by that copy even
            // if the mode changes meanwhile.
            command = commandMode_;
            call = call_;
        }
        if (command) {
            std::lock_guard<std::mutex> guard(mutex_);
            for (size_t i = 0; i < size; ++i) {
                const char c = static_cast<char>(data[i]);
                if (c == '\r' || c == '\n') {
                    // Empty lines are skipped, so "\r\nOK\r\n" yields the single line "OK".
                    if (!partial_.empty()) lines_.push_back(std::move(partial_));
                    // A moved-from string may hold anything, so it is emptied explicitly.
                    partial_.clear();
                } else if (partial_.size() < kLineMax) {
                    partial_ += c;
                }
            }
            while (lines_.size() > 32) lines_.pop_front();
            cv_.notify_all();
            return;
        }
        // Noted during Feed and acted on after it, so good frames in the same chunk are delivered
        // before the call ends.
        bool carrierLost = false;
        frames_.Feed(
            data, size, [&](const uint8_t* f, size_t n) { if (call) call->Frame(f, n); },
            [&](const uint8_t* j, size_t n) {
                if (!watchCarrier_) return;
                // The text may be split between reads, such as "NO CAR" and "RIER", so it is
                // joined here before the search.
                junk_.append(reinterpret_cast<const char*>(j), n);
                if (junk_.find("NO CARRIER") != std::string::npos) carrierLost = true;
                // The last 64 characters are ample to complete the 10 of "NO CARRIER".
                if (junk_.size() > 64) junk_.erase(0, junk_.size() - 64);
            });
        if (carrierLost) {
            // Otherwise the old message would end the next call on this line at its first junk.
            junk_.clear();
            {
                std::lock_guard<std::mutex> guard(mutex_);
                commandMode_ = true;
                // NewCall may have put another call in place since the copy was made, and that one
                // must stay.
                if (call_ == call) call_.reset();
            }
            if (call) call->End();
        }
    }

    int fd_;
    std::string device_;
    std::atomic<bool> stop_{false};
    Thread thread_;
    // Held for a whole write so that frames do not mix. It is apart from mutex_, so a slow write
    // does not stop the reader from queuing lines.
    std::mutex writeMutex_;
    // Guards the mode, gone_, the current call and the result lines.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool commandMode_;
    bool watchCarrier_;
    // Not reset once set; recovery takes a new SerialLine.
    bool gone_ = false;
    std::shared_ptr<ChannelSinks> call_;
    std::deque<std::string> lines_;
    std::string partial_;
    // Reader thread only.
    SerialFrameReader frames_;
    std::string junk_;
};

// One call on a line that may outlive it. After a newer call has begun, sends here fail and
// closing does not disturb the line.
class SerialChannel final : public SessionChannel {
public:
    SerialChannel(std::shared_ptr<SerialLine> line, std::shared_ptr<ChannelSinks> call, bool hangUpOnClose)
        : line_(std::move(line)), call_(std::move(call)), hangUp_(hangUpOnClose) {}
    ~SerialChannel() override { Close(); }
    // Frames that arrive before Start are lost, while an end is remembered and passed on here.
    void Start(FrameSink onFrame, EndSink onEnd) override { call_->Set(std::move(onFrame), std::move(onEnd)); }
    SessionResult Send(const uint8_t* data, size_t size) override {
        if (closed_ || size == 0 || size > kMaxSessionFrame || !line_->IsCurrent(call_)) return SessionResult::Failed;
        return line_->SendFrame(data, size);
    }
    void Close() override {
        // The destructor closes as well, so the exchange lets the body run once.
        if (closed_.exchange(true)) return;
        // Clearing comes first: it waits for a delivery in progress on another thread, and the
        // slow hang-up then cannot call into a session that is going away.
        call_->Clear();
        // Skipped when the carrier is already lost or another call runs, since the escape would
        // then cut a call that is not ours.
        if (hangUp_ && line_->IsCurrent(call_)) line_->HangUp();
    }
    std::string Describe() const override { return line_->Device(); }

private:
    std::shared_ptr<SerialLine> line_;
    std::shared_ptr<ChannelSinks> call_;
    bool hangUp_;
    std::atomic<bool> closed_{false};
};

// Sends find requests over a call until answers come or the time is up.
void FindOverCall(SerialLine& line, const std::shared_ptr<ChannelSinks>& call, const std::vector<uint8_t>& request,
                  uint32_t timeoutMs, const SessionLink::AnswerSink& onAnswer,
                  const std::function<bool()>& keepGoing) {
    // The reader thread fills the queue and this thread empties it, so onAnswer and keepGoing run
    // on the caller's thread with m unlocked.
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::vector<uint8_t>> answers;
    call->Set(
        [&](const uint8_t* d, size_t n) {
            std::lock_guard<std::mutex> guard(m);
            // Beyond 16 waiting answers new ones are dropped.
            if (answers.size() < 16) answers.emplace_back(d, d + n);
            cv.notify_all();
        },
        [&] { cv.notify_all(); });
    const uint32_t start = NowMs();
    uint32_t lastSent = 0;
    bool first = true;
    bool go = true;
    while (go && NowMs() - start < timeoutMs && line.IsCurrent(call)) {
        if (first || NowMs() - lastSent >= kFindResendMs) {
            // The result is ignored, since a busy or damaged attempt is made up for by the next
            // request 300 ms later.
            line.SendFrame(request.data(), request.size());
            lastSent = NowMs();
            first = false;
        }
        std::vector<uint8_t> a;
        {
            std::unique_lock<std::mutex> guard(m);
            cv.wait_for(guard, std::chrono::milliseconds(10), [&] { return !answers.empty(); });
            if (!answers.empty()) {
                a = std::move(answers.front());
                answers.pop_front();
            }
        }
        // The device name goes along as the address, and Connect later compares it with the line's
        // own.
        if (!a.empty() && !onAnswer(a.data(), a.size(), line.Device())) go = false;
        if (keepGoing && !keepGoing()) go = false;
    }
    // The sinks refer to local variables here, so they must be gone before the return; Clear also
    // waits for one still running.
    call->Clear();
}

// A byte takes 10 bits on the wire with its start and stop bit, so a frame is 2041 * 10 = 20410
// bits. At 57600 that gives 40820000 / 57600 = 708, plus 50, or 758 ms. The baud must not be zero,
// which LineSpeedFor ensures.
uint32_t SerialLatency(uint32_t baud) {
    // Time for a full frame to cross, twice, and a little more.
    const uint32_t bitsPerFrame = static_cast<uint32_t>((2032 + kSerialOverhead + 1) * 10);
    return 2 * bitsPerFrame * 1000 / baud + 50;
}

// A cable has no call to set up, so both sides open the line straight in data mode.
class SerialLink : public SessionLink {
public:
    explicit SerialLink(const SerialSettings& s) : s_(s) {}
    ~SerialLink() override { StopListening(); }

    SessionCaps Caps() const override {
        SessionCaps c;
        c.maxPlayers = 1;
        c.latencyMs = SerialLatency(LineSpeedFor(s_.baudRate));
        c.timeoutMs = 3000;
        return c;
    }

    bool Listen(PeerSink onPeer, FindAnswerer) override {
        line_ = SerialLine::Open(s_, false, false);
        if (!line_) return false;
        // The peer is handed over before Listen returns, whether or not a machine is at the other
        // end yet.
        onPeer(std::make_shared<SerialChannel>(line_, line_->NewCall(), false));
        return true;
    }
    // A channel holds its own share of the line, so the port stays open until that channel goes
    // too.
    void StopListening() override { line_.reset(); }

    void Find(const std::vector<uint8_t>& request, uint32_t timeoutMs, const AnswerSink& onAnswer,
              const std::function<bool()>& keepGoing) override {
        // The open line is reused between searches unless its reader has ended.
        if (!line_ || line_->Gone()) line_ = SerialLine::Open(s_, false, false);
        if (!line_) return;
        // This ends the call of an earlier search, including a channel made from it.
        call_ = line_->NewCall();
        FindOverCall(*line_, call_, request, timeoutMs, onAnswer, keepGoing);
    }

    std::shared_ptr<SessionChannel> Connect(const std::string& where) override {
        if (!line_ || !call_ || where != line_->Device() || !line_->IsCurrent(call_)) return nullptr;
        return std::make_shared<SerialChannel>(line_, call_, false);
    }

protected:
    SerialSettings s_;
    std::shared_ptr<SerialLine> line_;
    std::shared_ptr<ChannelSinks> call_;
};

// The answering side's line and call, shared by its answer thread and Rearm.
struct AnswerState {
    // AnswerLoop and Rearm copy the pointers under this lock and talk to the modem without it, as
    // that can take seconds.
    std::mutex mutex;
    std::shared_ptr<SerialLine> line;
    std::shared_ptr<ChannelSinks> call;
};

// The dialling side uses the base's line_ and call_, the answering side answer_ and its own
// thread.
class ModemLink final : public SerialLink {
public:
    ModemLink(const SerialSettings& s, std::string phone) : SerialLink(s), phone_(std::move(phone)) {}
    // The answer thread uses members of this class, so it must end here; in the base destructor
    // the virtual call would reach SerialLink's version.
    ~ModemLink() override { StopListening(); }

    SessionCaps Caps() const override {
        SessionCaps c = SerialLink::Caps();
        c.timeoutMs = kDialLimitMs;
        return c;
    }

    bool Listen(PeerSink onPeer, FindAnswerer) override {
        StopListening();
        std::shared_ptr<SerialLine> line = SerialLine::Open(s_, true, true);
        if (!line) return false;
        // Answering is ours: the modem itself must not pick up.
        line->WriteText("ATS0=0\r");
        // Takes the reply off the line; a modem that does not answer within a second is used all
        // the same.
        line->WaitLine({"OK"}, 1000, nullptr);
        {
            std::lock_guard<std::mutex> guard(answer_.mutex);
            answer_.line = line;
            answer_.call.reset();
        }
        onPeer_ = std::move(onPeer);
        listening_ = true;
        // Both flags and the sink are set before the thread starts, as it reads them at once.
        armed_ = true;
        answerer_.Start([this] { AnswerLoop(); });
        return true;
    }

    void StopListening() override {
        if (listening_.exchange(false)) {
            // Joined before the lock is taken: the answer thread takes the same lock, and holding
            // it here could block both for good.
            answerer_.Join();
            std::lock_guard<std::mutex> guard(answer_.mutex);
            answer_.line.reset();
            answer_.call.reset();
        }
    }

    void Rearm() override {
        std::shared_ptr<SerialLine> line;
        std::shared_ptr<ChannelSinks> call;
        {
            std::lock_guard<std::mutex> guard(answer_.mutex);
            line = answer_.line;
            call = answer_.call;
        }
        if (!listening_ || !line) return;
        // The answered call may still be up; the modem must be back in command mode before it can
        // report a ring.
        if (call && line->IsCurrent(call)) line->HangUp();
        // Rings of calls let go by while not armed are old news.
        line->DropLines();
        // Armed last, so the answer thread does not use the line during the hang-up.
        armed_ = true;
    }

    void Find(const std::vector<uint8_t>& request, uint32_t timeoutMs, const AnswerSink& onAnswer,
              const std::function<bool()>& keepGoing) override {
        if (!IsValidPhoneNumber(phone_)) {
            LogWarning("modem: \"" + phone_ + "\" is not a number to dial");
            return;
        }
        // A modem still in a call would send the dial command to the far end as data.
        if (call_ && line_ && line_->IsCurrent(call_)) line_->HangUp();
        line_ = SerialLine::Open(s_, true, true);
        if (!line_) return;
        // Dialling starts on a freshly opened line in command mode.
        line_->WriteText("ATDT" + phone_ + "\r");
        std::string result;
        if (!line_->WaitLine({"CONNECT", "BUSY", "NO CARRIER", "NO DIALTONE", "NO ANSWER", "ERROR"},
                             std::min(timeoutMs, kDialLimitMs), &result, keepGoing)) {
            LogWarning("modem: no answer to the call of " + phone_);
            line_.reset();
            return;
        }
        // The modem may add a speed after the word, so just the first 7 characters are compared.
        if (result.compare(0, 7, "CONNECT") != 0) {
            LogWarning("modem: the call of " + phone_ + " ended: " + result);
            line_.reset();
            return;
        }
        call_ = line_->NewCall();
        // The time starts anew here: with 5000 ms the search may take 5 seconds to connect and 5
        // more to ask.
        FindOverCall(*line_, call_, request, timeoutMs, onAnswer, keepGoing);
    }

    std::shared_ptr<SessionChannel> Connect(const std::string& where) override {
        if (!line_ || !call_ || where != line_->Device() || !line_->IsCurrent(call_)) return nullptr;
        return std::make_shared<SerialChannel>(line_, call_, true);
    }

private:
    void AnswerLoop() {
        while (listening_.load()) {
            std::shared_ptr<SerialLine> line;
            std::shared_ptr<ChannelSinks> current;
            {
                std::lock_guard<std::mutex> guard(answer_.mutex);
                line = answer_.line;
                current = answer_.call;
            }
            // Idle while there is no line, while not armed, or while the last answered call still
            // runs.
            if (!line || !armed_.load() || (current && line->IsCurrent(current))) {
                Sleep(20);
                continue;
            }
            std::string got;
            // The short wait lets the loop notice soon that listening has stopped.
            if (!line->WaitLine({"RING"}, 100, &got)) continue;
            line->DropLines();
            line->WriteText("ATA\r");
            if (!line->WaitLine({"CONNECT", "NO CARRIER", "ERROR"}, kDialLimitMs, &got,
                                [this] { return listening_.load(); }) ||
                got.compare(0, 7, "CONNECT") != 0)
                continue;
            // Cleared before the peer is handed over, because onPeer_ may lead to Rearm, whose
            // setting must not be overwritten.
            armed_ = false;
            std::shared_ptr<ChannelSinks> call = line->NewCall();
            {
                std::lock_guard<std::mutex> guard(answer_.mutex);
                // Stored before onPeer_ runs, so that Rearm can find the call to hang up.
                answer_.call = call;
            }
            onPeer_(std::make_shared<SerialChannel>(line, call, true));
        }
    }

    std::string phone_;
    PeerSink onPeer_;
    std::atomic<bool> listening_{false};
    // Set by Listen and Rearm and cleared by an answered call, so one arming admits one caller.
    std::atomic<bool> armed_{false};
    AnswerState answer_;
    Thread answerer_;
};

}  // namespace

std::unique_ptr<SessionLink> MakeSerialSessionLink(const SerialSettings& settings) {
    return std::make_unique<SerialLink>(settings);
}

// The device is not opened and the number not checked here; Find and Listen report such failures
// later.
std::unique_ptr<SessionLink> MakeModemSessionLink(const SerialSettings& settings, const std::string& phone) {
    return std::make_unique<ModemLink>(settings, phone);
}

}  // namespace platform
