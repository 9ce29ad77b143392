#pragma once
// A frame's sprite calls kept in order instead of drawn, then drawn band by
// band of the target, each band on whichever thread takes it. Every call
// keeps the clip it was made with, so a band draws exactly the pixels the
// calls would have drawn there, in the same order.
#include <cstdint>
#include <functional>
#include <vector>

#include "media/rle_job.h"
#include "media/video.h"

class DrawList {
public:
    // Keeps the sprite calls this thread makes into target until End; any
    // other drawing into it meanwhile marks the list broken (see Broken).
    void Begin(const RenderTarget& target);
    void End();
    // Something drew into the target directly while the list was kept: the
    // kept calls can no longer be drawn after it in the right order.
    bool Broken() const { return broken_; }
    size_t Size() const { return count_; }
    // Draws the kept calls that reach into band, within it, on the calling
    // thread.
    void DrawBand(const ClipRect& band) const;

    // Called by the sprite blitters: true when the job was kept.
    bool Keep(const RleJob& job);
    void MarkBroken() { broken_ = true; }
    const uint8_t* Target() const { return target_; }

private:
    // Whole cache lines and whole halves of a line, so that they can be
    // written past the cache.
    struct alignas(64) Entry {
        RleJob job;
    };
    struct alignas(16) Clip {
        ClipRect rect;
    };
    // The first count_ are kept: the calls, and apart the clips they had,
    // which every band reads through.
    template <class T, class U>
    static void Stream(const U& from, T& to);
    std::vector<Entry> entries_;
    std::vector<Clip> clips_;
    size_t count_ = 0;
    const uint8_t* target_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    bool broken_ = false;
};

// The list this thread is keeping, or null.
DrawList* KeptDrawList();
// Drawing routines that write pixels themselves call this first and draw
// nothing when it says so: into a target whose calls are being kept, a
// direct write would land before the kept calls and the passes under them.
// The list is marked broken and the frame drawn again pass by pass.
inline bool SuppressDirectDraw(const void* target = g_renderTarget.bits) {
    DrawList* list = KeptDrawList();
    if (!list || list->Target() != target || !target) return false;
    list->MarkBroken();
    return true;
}

// Runs band(0) .. band(count - 1), each once, on this thread and the drawing
// workers; returns when all are done. Bands must not touch shared state
// other than their own rows of a target.
void RunBands(int count, const std::function<void(int)>& band);
// The same in two halves: the workers start on the bands while this thread
// does something else, and FinishBands draws what they left and waits.
// Nothing may start bands in between.
void StartBands(int count, std::function<void(int)> band);
void FinishBands();
// Threads that draw bands, this one included: 1 draws every band here, 0
// goes back to the default: as many as the processor has (asked again now),
// at most 8, and 1 below 4.
void SetDrawThreads(int threads);
int GetDrawThreads();
// Whether the next frame is drawn in bands. With the default threads, by
// what a frame's row took lately each way (FrameDrawn) and by whether the
// workers drew their part of the last frames' bands: on a machine whose
// cores are taken by other work they cannot, and one thread draws the
// frame sooner. The slower way is tried again now and then as the load
// changes. A thread count set by SetDrawThreads always pays.
bool BandsPay();
void FrameDrawn(bool inBands, int64_t nanoseconds, int32_t rows);
// Bands run since the last frame and how many of them the workers drew.
struct BandTally {
    int bands = 0, helped = 0;
};
// The same with the tally given, not the one the bands run since the last
// frame left: the choice made from who drew, whatever the machine did.
void FrameDrawn(bool inBands, int64_t nanoseconds, int32_t rows, const BandTally& tally);
