/*
 * Owns a list of loaded pictures and moves a current position along it. A change of position goes
 * through MoveTo, which sets the index and the borrowed pointer together, and FreeAll resets both,
 * so DrawHeld finds a picture or null.
 */
#include "media/picture_sequence.h"

#include "media/sound.h"
#include "platform/message_queue.h"

void (*g_pictureLoadPointerUpdate)() = nullptr;

CBmp64k* CPictureSequence::LoadAll(const std::vector<std::string>& names) {
    // Appends to what is already held, so the move to position 0 below lands on an old picture
    // unless FreeAll ran first.
    m_pictures.reserve(m_pictures.size() + names.size());
    for (const std::string& name : names) {
        m_pictures.push_back(std::make_unique<CBmp64k>(name.c_str()));
        // g_soundWindow is the main window the layers below the shell know.
        if (g_soundWindow) g_soundWindow->RunMusicHook();
        if (g_pictureLoadPointerUpdate) g_pictureLoadPointerUpdate();
    }
    if (m_pictures.empty()) return nullptr;
    return MoveTo(0);
}

void CPictureSequence::FreeAll() {
    m_pictures.clear();
    m_current = nullptr;
    m_index = -1;
}

// Does no range check of its own: callers test i first.
CBmp64k* CPictureSequence::MoveTo(int i) {
    m_index = i;
    m_current = m_pictures[static_cast<size_t>(i)].get();
    return m_current;
}

CBmp64k* CPictureSequence::Next() {
    if (m_index < 0 || m_index + 1 >= GetSize()) return nullptr;
    return MoveTo(m_index + 1);
}

CBmp64k* CPictureSequence::Prev() {
    if (m_index <= 0 || m_pictures.empty()) return nullptr;
    return MoveTo(m_index - 1);
}

void CPictureSequence::Cycle() {
    if (m_pictures.empty()) return;
    // With three pictures, index 2 gives (2 + 1) % 3 = 0.
    MoveTo((m_index + 1) % GetSize());
}

void CPictureSequence::SetCurIndex(int i) {
    if (i >= 0 && i < GetSize()) MoveTo(i);
}

CBmp64k* CPictureSequence::GetAt(int i) const {
    return i >= 0 && i < GetSize() ? m_pictures[static_cast<size_t>(i)].get() : nullptr;
}

void CPictureSequence::DrawItem(int x, int y, int i) {
    if (CBmp64k* p = GetAt(i)) p->Draw(x, y, 0, 0, false);
}

void CPictureSequence::DrawHeld(int x, int y) {
    if (m_current) m_current->Draw(x, y, 0, 0, false);
}
