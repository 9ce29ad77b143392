#pragma once
// A numbered series of 24-bit pictures (an inn's candle, a cauldron) held
// loaded, with a current position stepped forwards, backwards or round.
#include <memory>
#include <string>
#include <vector>

#include "media/picture.h"

class CPictureSequence {
public:
    CPictureSequence() = default;
    ~CPictureSequence() { FreeAll(); }
    CPictureSequence(const CPictureSequence&) = delete;
    CPictureSequence& operator=(const CPictureSequence&) = delete;

    // One picture per name, in order; a missing file is the fatal load
    // error. Between pictures the main window's music hook and the pointer
    // run, so a long load does not stall them. Returns the first picture
    // (null for no names). The caller frees what was loaded before.
    CBmp64k* LoadAll(const std::vector<std::string>& names);
    void FreeAll();

    // Null and nothing changes at the last (or with nothing loaded).
    CBmp64k* Next();
    // Null and nothing changes at the first (or with nothing loaded).
    CBmp64k* Prev();
    // One on, back to the first after the last; nothing when empty.
    void Cycle();

    void DrawItem(int x, int y, int i);
    void DrawHeld(int x, int y);

    // -1 when nothing is loaded.
    int GetCurIndex() const { return m_index; }
    // Out of range is ignored.
    void SetCurIndex(int i);
    int GetSize() const { return static_cast<int>(m_pictures.size()); }
    CBmp64k* GetAt(int i) const;
    CBmp64k* GetCurrent() const { return m_current; }

private:
    CBmp64k* MoveTo(int i);

    std::vector<std::unique_ptr<CBmp64k>> m_pictures;
    CBmp64k* m_current = nullptr;
    int m_index = -1;
};

// Seam for the software pointer, which does not exist yet: whatever the
// pointer's Update becomes is set here; null does nothing.
extern void (*g_pictureLoadPointerUpdate)();
