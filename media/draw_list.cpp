#include "media/draw_list.h"

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "media/rle_sprite.h"

namespace {

thread_local DrawList* t_kept = nullptr;

}  // namespace

DrawList* KeptDrawList() { return t_kept; }

void DrawList::Begin(const RenderTarget& target) {
    count_ = 0;
    target_ = target.bits;
    width_ = target.width, height_ = target.height;
    broken_ = false;
    t_kept = this;
}

void DrawList::End() {
    if (t_kept == this) t_kept = nullptr;
#if defined(__SSE2__)
    // The streamed entries reach memory before the workers are told of them.
    _mm_sfence();
#endif
}

// Writes from into the start of to, the rest zero, past the cache: the
// workers read these lines the frame before, and taking them back one store
// at a time cost more than the passes.
template <class T, class U>
void DrawList::Stream(const U& from, T& to) {
    static_assert(sizeof(U) <= sizeof(T) && sizeof(T) % 16 == 0 && alignof(T) % 16 == 0);
    alignas(16) unsigned char bytes[sizeof(T)] = {};
    std::memcpy(bytes, &from, sizeof(U));
#if defined(__SSE2__)
    auto* out = reinterpret_cast<__m128i*>(&to);
    for (size_t i = 0; i < sizeof(T) / 16; ++i)
        _mm_stream_si128(out + i, _mm_load_si128(reinterpret_cast<const __m128i*>(bytes) + i));
#else
    std::memcpy(&to, bytes, sizeof(T));
#endif
}

bool DrawList::Keep(const RleJob& job) {
    if (g_renderTarget.bits != target_ || !target_) return false;
    // What the job could reach now: nothing outside the clip it had.
    ClipRect clip{std::max(g_clipRect.left, 0), std::max(g_clipRect.top, 0), std::min(g_clipRect.right, width_),
                  std::min(g_clipRect.bottom, height_)};
    clip.top = std::max(clip.top, job.y);
    clip.bottom = std::min(clip.bottom, job.y + job.h);
    if (clip.right <= clip.left || clip.bottom <= clip.top) return true;
    if (count_ == entries_.size()) {
        entries_.resize(std::max<size_t>(256, entries_.size() * 2));
        clips_.resize(entries_.size());
    }
    Stream(job, entries_[count_]);
    Stream(clip, clips_[count_]);
    ++count_;
    return true;
}

void DrawList::DrawBand(const ClipRect& band) const {
    const ClipRect saved = g_clipRect;
    for (size_t i = 0; i < count_; ++i) {
        const ClipRect& c = clips_[i].rect;
        g_clipRect = ClipRect{std::max(c.left, band.left), std::max(c.top, band.top), std::min(c.right, band.right),
                              std::min(c.bottom, band.bottom)};
        if (g_clipRect.right > g_clipRect.left && g_clipRect.bottom > g_clipRect.top) DrawRleJob(entries_[i].job);
    }
    g_clipRect = saved;
}

// ---- the band workers ---------------------------------------------------------

namespace {

// Workers sleep until a run starts, never spinning: on a busy machine a
// spinning worker holds a core another program (or this one's drawing
// thread) wants. The thread that starts a run draws bands too, and takes
// every band no worker has taken yet, so a worker whose core is taken when
// the run starts costs the frame nothing; the frame waits only for bands
// already being drawn. Each band is claimed by a compare-and-swap raising
// its word to the run's generation, so a worker late from one run can never
// take a band of the next. A thread first claims the bands it drew in the
// run before, up to its share: a frame's runs cut the target the same way,
// and those rows are in its core's cache.
//
// Bands run with the workers since the last frame, and how many of them the
// workers drew, tell the chooser below whether the workers had cores.
BandTally g_bandTally;

class BandPool {
public:
    static constexpr int kMaxBands = 256;
    // How long a thread looks for the last bands before it sleeps.
    static constexpr std::chrono::microseconds kLook{200};

    ~BandPool() { Resize(1); }

    void Resize(int threads) {
        threads = std::clamp(threads, 1, 64);
        if (threads == int(workers_.size()) + 1) return;
        stop_.store(true, std::memory_order_release);
        wake_.fetch_add(1, std::memory_order_release);
        wake_.notify_all();
        for (auto& w : workers_) w.join();
        workers_.clear();
        stop_.store(false, std::memory_order_relaxed);
        for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    }

    // Hands the bands to the workers; Finish takes what they left and waits.
    void Start(int count, std::function<void(int)> band) {
        count = std::max(count, 0);
        band_ = std::move(band);
        count_ = count;
        if (workers_.empty() || count <= 1 || count > kMaxBands) return;
        const uint64_t gen = (run_.load(std::memory_order_relaxed) >> 16) + 1;
        started_ = true;
        done_.store(0, std::memory_order_relaxed);
        helped_.store(0, std::memory_order_relaxed);
        run_.store(gen << 16 | uint64_t(count), std::memory_order_release);
        wake_.fetch_add(1, std::memory_order_release);
        wake_.notify_all();
    }

    void Finish() {
        if (!started_) {
            for (int i = 0; i < count_; ++i) band_(i);
        } else {
            Take(run_.load(std::memory_order_relaxed) >> 16, mine_, false);
            // The bands left are being drawn: a short while of looking
            // keeps this thread's core, which a sleep gives away to
            // whatever else runs there, and on a busy machine getting it
            // back costs far more than the bands' last rows.
            const auto until = std::chrono::steady_clock::now() + kLook;
            while (done_.load(std::memory_order_acquire) != count_) {
                for (int i = 0; i < 64; ++i) _mm_pause();
                if (std::chrono::steady_clock::now() >= until) break;
            }
            for (int d; (d = done_.load(std::memory_order_acquire)) != count_;) done_.wait(d, std::memory_order_acquire);
            g_bandTally.bands += count_;
            g_bandTally.helped += helped_.load(std::memory_order_relaxed);
        }
        started_ = false;
        count_ = 0;
        band_ = nullptr;
    }

private:
    bool Claim(int index, uint64_t gen) {
        uint64_t v = claims_[index].load(std::memory_order_relaxed);
        while (v < gen)
            if (claims_[index].compare_exchange_weak(v, gen, std::memory_order_acq_rel, std::memory_order_relaxed))
                return true;
        return false;
    }

    // Draws what this thread can claim of run gen. Its bands of the run
    // before are in mine, and then those of this one (spare keeps the
    // other list's memory).
    struct Bands {
        std::vector<int> mine, spare;
    };
    void Take(uint64_t gen, Bands& b, bool worker) {
        const uint64_t run = run_.load(std::memory_order_acquire);
        if ((run >> 16) != gen) return;
        const int count = int(run & 0xffff);
        b.spare.clear();
        auto draw = [&](int i) {
            if (worker) helped_.fetch_add(1, std::memory_order_relaxed);
            band_(i);
            b.spare.push_back(i);
            if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) done_.notify_all();
        };
        // A thread that drew more than its share would keep the others waiting again.
        const size_t share = size_t((count + int(workers_.size())) / (int(workers_.size()) + 1));
        for (const int i : b.mine)
            if (b.spare.size() < share && i < count && Claim(i, gen)) draw(i);
        for (int i = 0; i < count; ++i)
            if (Claim(i, gen)) draw(i);
        b.mine.swap(b.spare);
    }

    void Work() {
        Bands mine;
        // A stop raised before this thread first looked is seen here: the
        // stop is set before the wake word is raised.
        uint32_t seen = wake_.load(std::memory_order_acquire);
        while (!stop_.load(std::memory_order_acquire)) {
            wake_.wait(seen, std::memory_order_acquire);
            seen = wake_.load(std::memory_order_acquire);
            if (!stop_.load(std::memory_order_acquire)) Take(run_.load(std::memory_order_acquire) >> 16, mine, true);
        }
    }

    std::vector<std::thread> workers_;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> wake_{0};   // raised for every run and for the stop
    std::atomic<uint64_t> run_{0};    // generation << 16 | band count
    std::atomic<uint64_t> claims_[kMaxBands] = {};
    std::atomic<int> done_{0};
    std::atomic<int> helped_{0};      // bands of the run the workers claimed
    std::function<void(int)> band_;
    Bands mine_;  // this thread's
    int count_ = 0;
    bool started_ = false;
};

// Below four, the hand-offs and the rows moving between cores cost more
// than the bands save: one thread draws the frame pass by pass. The cores
// counted are those this process may run on: workers beyond them only wait
// for the drawing thread's own core. Asked again only when the default is
// asked for again: every present asks.
int g_defaultThreads = 0;

int DefaultThreads() {
    if (g_defaultThreads == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                      : int(std::thread::hardware_concurrency());
        g_defaultThreads = cores < 4 ? 1 : std::min(cores, 8);
    }
    return g_defaultThreads;
}

int g_drawThreads = 0;  // 0 until set or first used: the default
bool g_threadsChosen = false;  // set by SetDrawThreads: bands whatever they cost

BandPool& Pool() {
    static BandPool pool;
    if (g_drawThreads == 0) g_drawThreads = DefaultThreads();
    pool.Resize(g_drawThreads);
    return pool;
}

// What a row of a frame took in its last frames drawn alone ([0]) and in
// bands ([1]), in nanoseconds. Their mean decides, the frames whose threads
// lost their cores included: those are what the bands cost on this machine.
struct RowCosts {
    static constexpr size_t kKept = 16;
    double last[kKept] = {};
    size_t count = 0, next = 0;
    void Add(double v) {
        last[next] = v;
        next = (next + 1) % kKept;
        count = std::min(count + 1, kKept);
    }
    double Mean() const {
        double sum = 0;
        for (size_t i = 0; i < count; ++i) sum += last[i];
        return count ? sum / double(count) : 0;
    }
};
RowCosts g_rowCosts[2];
// Now and then a few frames go the other way, to follow the machine's load:
// after 16 frames at first, twice as long after each try that did not turn
// the choice (up to 256), 16 again after one that did. A way is taken over
// only when it is clearly faster: frames on a busy machine vary a lot.
//
// Times alone decide slowly there, and a frame's time swings with the
// drawing thread's own turns on its core, whichever way it goes. What tells
// at once is who drew the bands: when the workers drew less than a quarter
// of a frame's, their cores were taken, the starting thread drew the frame
// alone in bands (dearer than in one piece), and the bands lose. Twice in a
// row ends bands chosen; once ends a try of them.
constexpr unsigned kFirstRetry = 16, kLastRetry = 256;
constexpr int kTryFrames = 4, kStarvedToTurn = 2;
constexpr double kMargin = 0.9;
struct Choice {
    bool bands = true;  // the way chosen
    int trying = 0;     // frames left in a try of the other way
    int starved = 0;    // banded frames in a row whose workers drew too little
    bool bandsLost = false;  // to starved workers: only a try of them, not times, takes them back
    unsigned since = 0, retry = kFirstRetry;
    bool Next() const { return trying > 0 ? !bands : bands; }
};
Choice g_choice;

// Whether the workers drew too little of the bands since the last frame.
// A frame of a few bands tells nothing: the first thread to come takes them.
bool WorkersStarved(const BandTally& t) { return t.bands >= 8 && t.helped * 4 < t.bands; }

}  // namespace

void RunBands(int count, const std::function<void(int)>& band) {
    StartBands(count, band);
    FinishBands();
}

void StartBands(int count, std::function<void(int)> band) { Pool().Start(count, std::move(band)); }

void FinishBands() { Pool().Finish(); }


void SetDrawThreads(int threads) {
    g_threadsChosen = threads > 0;
    if (!g_threadsChosen) g_defaultThreads = 0;
    g_drawThreads = threads <= 0 ? DefaultThreads() : std::min(threads, 64);
    g_rowCosts[0] = g_rowCosts[1] = RowCosts{};
    g_choice = Choice{};
}

bool BandsPay() { return GetDrawThreads() > 1 && (g_threadsChosen || g_choice.Next()); }

void FrameDrawn(bool inBands, int64_t nanoseconds, int32_t rows) {
    FrameDrawn(inBands, nanoseconds, rows, std::exchange(g_bandTally, BandTally{}));
}

void FrameDrawn(bool inBands, int64_t nanoseconds, int32_t rows, const BandTally& tally) {
    const bool starved = WorkersStarved(tally);
    if (rows <= 0 || nanoseconds <= 0) return;
    Choice& c = g_choice;
    RowCosts& costs = g_rowCosts[inBands ? 1 : 0];
    const RowCosts& other = g_rowCosts[inBands ? 0 : 1];
    const bool tried = c.trying > 0 && inBands != c.bands;
    // A try measures its way afresh: its old frames are of another load, and
    // its first frame (which wakes the workers from a long sleep, or takes
    // their rows back from their cores) is not measured.
    if (tried && c.trying == kTryFrames + 1) costs = RowCosts{};
    else costs.Add(double(nanoseconds) / rows);
    c.starved = inBands && starved ? c.starved + 1 : 0;
    if (inBands && !starved) c.bandsLost = false;
    if (c.starved > 0 && (tried || c.starved >= kStarvedToTurn)) {
        // Bands a worker could not help with: one thread, bands tried again later and later.
        c.bands = false;
        c.bandsLost = true;
        c.trying = 0;
        c.starved = 0;
        c.retry = std::min(c.retry * 2, kLastRetry);
        c.since = 0;
        return;
    }
    if (tried) {
        if (--c.trying > 0) return;
        const bool turn = other.count == 0 || costs.Mean() < kMargin * other.Mean();
        if (turn) c.bands = inBands;
        c.retry = turn ? kFirstRetry : std::min(c.retry * 2, kLastRetry);
        c.since = 0;
        return;
    }
    // A frame that could not go the way tried ends the try undecided.
    c.trying = 0;
    if (inBands != c.bands) return;
    // The way chosen grew slow: the other, as last measured, is taken.
    const bool timesDecide = !c.bandsLost;
    if (timesDecide && other.count > 0 && kMargin * costs.Mean() > other.Mean()) {
        c.bands = !inBands;
        c.retry = kFirstRetry;
        c.since = 0;
        return;
    }
    if ((timesDecide && other.count == 0) || ++c.since >= c.retry) {
        c.trying = kTryFrames + 1;
        c.since = 0;
    }
}

int GetDrawThreads() { return g_drawThreads == 0 ? DefaultThreads() : g_drawThreads; }
