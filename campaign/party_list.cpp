/*
 * Filters a game view's objects down to the own player's units that carry the hero picture flag,
 * and holds them as borrowed pointers until the next fill.
 */
#include "campaign/party_list.h"

#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "media/sound.h"
#include "ui/toolkit/ui_host.h"

CPartyList g_partyList;

void CPartyList::Fill() { Fill(UiMainWindow().GetPanels().view); }

void CPartyList::Fill(const CGameView* view) {
    Clear();
    if (!view) return;
    for (const auto& [id, object] : view->objects) {
        if (!object || !object->IsKindOf(RUNTIME_CLASS(CUnit))) continue;
        // The run-time class check above is what makes this cast valid.
        auto* unit = static_cast<CUnit*>(object);
        if (unit->owner == view->ownPlayer && unit->deathStage == 0 && (unit->pictureFlags & kPicHero))
            m_heroes.push_back(unit);
    }
}

int CPartyList::OwnHeroIndex() const {
    for (size_t i = 0; i < m_heroes.size(); ++i)
        if (m_heroes[i]->pictureFlags & kPicOwnHero) return int(i);
    return -1;
}

int SelectCursorIfChanged(CAnimatedCursor* cursor) {
    if (!cursor || g_mousePointer.GetSprite() == cursor->GetSprites()) return 0;
    cursor->Select();
    return 1;
}

// Tests the slot pointer, then the sound in it, then its channel, so null at either level gives 0.
int IsUiSoundPlaying(CSoundEffect** slot) { return slot && *slot && (*slot)->GetPlayingChannel() ? 1 : 0; }
