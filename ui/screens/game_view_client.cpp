/*
 * Answers the dialogs' questions from the live game view and passes their orders on to it. No
 * answer is cached here: each call reads m_view again, so two calls may differ if the game moved
 * on in between. Where a hero, quest list, object or player may be absent, the call gives a
 * neutral result such as 0, false or an empty record, so callers need no checks of their own.
 */
#include "ui/screens/game_view_client.h"

#include <algorithm>

#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/picture.h"
#include "world/quest.h"
#include "worldmap/cplayer.h"

namespace {

// The flags of the portrait unit the view makes when no unit of a type
// exists; answering with them makes (and leaks) no unit.
constexpr int32_t kPortraitUnitFlags = 0x56;

// The first match in the container's own order wins. A null entry or an object that is not a unit
// makes the cast yield null and is passed over.
const CUnit* FirstUnitOfType(const CGameView& view, int32_t type) {
    for (const auto& [id, object] : view.objects)
        if (const auto* unit = dynamic_cast<const CUnit*>(object); unit && unit->unitType == type) return unit;
    return nullptr;
}

}  // namespace

int32_t CGameViewClient::HeroPictureFlags() const { return m_view.ownHero ? int32_t(m_view.ownHero->pictureFlags) : 0; }

bool CGameViewClient::HasUnitOfType(int32_t type) const { return FirstUnitOfType(m_view, type) != nullptr; }

int32_t CGameViewClient::PictureFlagsOfType(int32_t type) {
    const CUnit* unit = FirstUnitOfType(m_view, type);
    return unit ? int32_t(unit->pictureFlags) : kPortraitUnitFlags;
}

int CGameViewClient::QuestCount() const { return m_view.quests ? m_view.quests->GetCount() : 0; }

// The index is a position in iteration order, not a quest id, so the same index can mean another
// quest after one is added or removed. The range check must come first, because stepping an
// iterator past the end is undefined.
UiQuestInfo CGameViewClient::Quest(int index) const {
    if (!m_view.quests || index < 0 || index >= m_view.quests->GetCount()) return {};
    auto it = m_view.quests->quests.begin();
    std::advance(it, index);
    const ::Quest& q = *it->second;
    return {q.id, q.Kind(), q.state, uint32_t(q.target), uint32_t(q.destination), uint32_t(q.GetTextValue())};
}

// Object ids are 16 bits wide. Without the range test 0x10005 would be cut to 5 and find an
// unrelated object. On false, out is left as it was.
bool CGameViewClient::FindObject(uint32_t id, UiObjectInfo& out) const {
    if (id > 0xFFFF) return false;
    auto it = m_view.objects.find(uint16_t(id));
    if (it == m_view.objects.end() || !it->second) return false;
    const CGameObject& o = *it->second;
    out = {o.picture, o.colourVariant, o.tileX, o.tileY};
    return true;
}

int32_t CGameViewClient::MapWidth() const { return m_view.mapWidth; }
int32_t CGameViewClient::MapHeight() const { return m_view.mapHeight; }

bool CGameViewClient::IsHoveredQuest(int32_t questId) const {
    return std::find(m_view.hoveredQuests.begin(), m_view.hoveredQuests.end(), questId) != m_view.hoveredQuests.end();
}

void CGameViewClient::SetViewDirty() { m_view.viewDirty = 1; }

CVisualObject* CGameViewClient::GameViewObject() { return &m_view; }

CBmp64k* CGameViewClient::GetInfoPicture(int32_t unitType) { return m_view.GetInfoPicture(unitType); }

// A null slot still yields an entry, which keeps positions equal to those in the view's array: {A,
// null, B} gives three entries with B at index 2.
std::vector<ScreenPlayer> CGameViewClient::Players() const {
    std::vector<ScreenPlayer> out;
    for (const CPlayer* p : m_view.players) out.push_back(p ? ScreenPlayer{p->name.str(), uint32_t(p->flags)} : ScreenPlayer{});
    return out;
}

void CGameViewClient::SendChatTo(const std::string& text, uint32_t extra, int32_t player) {
    m_view.SendChatTo(text.c_str(), extra, player);
}

void CGameViewClient::SendItemOrder35(uint32_t amount, uint32_t position) { m_view.SendItemOrder35(amount, position); }

int32_t CGameViewClient::ViewBottom() const { return m_view.GetRect().bottom; }

// A bar counts only if its panel exists and is open, and two open bars add up: heights of 40 and
// 60 give 100.
int32_t CGameViewClient::OpenBarsHeight() const {
    const CGameView::Panels& p = m_view.panels;
    int32_t h = 0;
    if (p.spellBar && m_view.IsSpellBarOpen()) h += p.spellBar->GetRect().Height();
    if (p.inventoryBar && m_view.IsInventoryOpen()) h += p.inventoryBar->GetRect().Height();
    return h;
}

bool CGameViewClient::OwnHeroTile(int32_t& tileX, int32_t& tileY) const {
    if (!m_view.ownHero) return false;
    tileX = m_view.ownHero->tileX;
    tileY = m_view.ownHero->tileY;
    return true;
}

void CGameViewClient::LowerOwnMoney(int32_t amount) {
    if (m_view.ownPlayer) m_view.ownPlayer->money -= amount;
}

void CGameViewClient::FadeToTrack(int32_t track) {
    // Calling an empty std::function throws, so a view client made without a fade stays silent
    // instead.
    if (m_fadeToTrack) m_fadeToTrack(track);
}
