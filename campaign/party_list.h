#pragma once
// The player's living heroes as the inn and shop screens work on them, taken
// from the game view's objects each time a screen opens; and the small
// queries several campaign screens share.
#include <vector>

class CAnimatedCursor;
class CGameView;
class CSoundEffect;
class CUnit;

class CPartyList {
public:
    // Refills the list from the view the main window shows.
    void Fill();
    // The same from a given view; null leaves the list empty.
    void Fill(const CGameView* view);
    std::vector<CUnit*>& GetHeroes() { return m_heroes; }
    // The index of the player's own hero, -1 when it is not among them.
    int OwnHeroIndex() const;
    void Clear() { m_heroes.clear(); }

private:
    std::vector<CUnit*> m_heroes;  // the view's units, not owned
};

extern CPartyList g_partyList;

template <typename T>
void ClearPointerArray(std::vector<T*>& array) {
    array.clear();
}

// 1 when it made the cursor current, 0 when it was already (or is null).
int SelectCursorIfChanged(CAnimatedCursor* cursor);
// Non-zero while a copy of the slot's sound plays; 0 for an empty slot.
int IsUiSoundPlaying(CSoundEffect** slot);
