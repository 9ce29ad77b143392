#include "media/draw_list.h"

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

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

// Workers wait for bands spinning a quarter of a millisecond, the gaps
// between a frame's phases, so that those start at once; then they sleep.
// Each band is claimed by a compare-and-swap raising its word to the run's
// generation, so a worker late from one run can never take a band of the
// next. A thread first claims the bands it drew in the run before, up to its
// share: a frame's runs cut the target the same way, and those rows are in
// its core's cache.
class BandPool {
public:
    static constexpr int kMaxBands = 256;

    ~BandPool() { Resize(1); }

    void Resize(int threads) {
        threads = std::clamp(threads, 1, 64);
        if (threads == int(workers_.size()) + 1) return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& w : workers_) w.join();
        workers_.clear();
        stop_ = false;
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
        run_.store(gen << 16 | uint64_t(count), std::memory_order_release);
        generation_.store(gen, std::memory_order_seq_cst);
        if (sleeping_.load(std::memory_order_seq_cst) > 0) {
            { std::lock_guard lock(mutex_); }
            wake_.notify_all();
        }
    }

    // The frame is out: workers waiting for the run after the last one sleep
    // at once instead of spinning.
    void Rest() { restAfter_.store(generation_.load(std::memory_order_relaxed), std::memory_order_relaxed); }

    void Finish() {
        if (!started_) {
            for (int i = 0; i < count_; ++i) band_(i);
        } else {
            Take(run_.load(std::memory_order_relaxed) >> 16, mine_);
            while (done_.load(std::memory_order_acquire) != count_) _mm_pause();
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
    void Take(uint64_t gen, Bands& b) {
        const uint64_t run = run_.load(std::memory_order_acquire);
        if ((run >> 16) != gen) return;
        const int count = int(run & 0xffff);
        b.spare.clear();
        auto draw = [&](int i) {
            band_(i);
            b.spare.push_back(i);
            done_.fetch_add(1, std::memory_order_release);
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
        uint64_t seen = generation_.load(std::memory_order_acquire);
        for (;;) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(250);
            uint64_t gen;
            for (int spins = 0; (gen = generation_.load(std::memory_order_acquire)) == seen; ++spins) {
                if (stop_) return;
                _mm_pause();
                if ((spins & 255) != 255) continue;
                // After a frame's last phase the next run is a frame away.
                if (restAfter_.load(std::memory_order_relaxed) < seen && std::chrono::steady_clock::now() < until)
                    continue;
                std::unique_lock lock(mutex_);
                sleeping_.fetch_add(1, std::memory_order_seq_cst);
                wake_.wait(lock, [&] { return stop_ || generation_.load(std::memory_order_seq_cst) != seen; });
                sleeping_.fetch_sub(1, std::memory_order_relaxed);
                if (stop_) return;
            }
            seen = gen;
            Take(gen, mine);
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> generation_{0}, run_{0};  // run_: generation << 16 | band count
    std::atomic<uint64_t> restAfter_{0};             // the last generation of a finished frame
    std::atomic<uint64_t> claims_[kMaxBands] = {};
    std::atomic<int> done_{0}, sleeping_{0};
    std::function<void(int)> band_;
    Bands mine_;  // this thread's
    int count_ = 0;
    bool started_ = false;
};

// Below four, the hand-offs and the rows moving between cores cost more
// than the bands save: one thread draws the frame pass by pass. The cores
// counted are those this process may run on: spinning workers beyond them
// take the drawing thread's own core. Asked once: every present asks
// before the pool exists.
int DefaultThreads() {
    static const int threads = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                      : int(std::thread::hardware_concurrency());
        return cores < 4 ? 1 : std::min(cores, 8);
    }();
    return threads;
}

int g_drawThreads = 0;  // 0 until set or first used: the default

BandPool& Pool() {
    static BandPool pool;
    if (g_drawThreads == 0) g_drawThreads = DefaultThreads();
    pool.Resize(g_drawThreads);
    return pool;
}

}  // namespace

void RunBands(int count, const std::function<void(int)>& band) {
    StartBands(count, band);
    FinishBands();
}

void StartBands(int count, std::function<void(int)> band) { Pool().Start(count, std::move(band)); }

void FinishBands() { Pool().Finish(); }

void RestBands() { Pool().Rest(); }

void SetDrawThreads(int threads) { g_drawThreads = threads <= 0 ? DefaultThreads() : std::min(threads, 64); }

int GetDrawThreads() { return g_drawThreads == 0 ? DefaultThreads() : g_drawThreads; }
