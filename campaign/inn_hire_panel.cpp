// The room in the middle of the inn: the innkeeper of the style, the figures
// of the talk list in a grid of 6 x 3 cells, or the network inn's offers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "campaign/campaign_helpers.h"
#include "campaign/inn_panels.h"
#include "campaign/inn_screen.h"
#include "client/objects/client_item.h"
#include "client/objects/unit.h"
#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/cstring.h"
#include "resources/random.h"
#include "resources/text_table.h"
#include "ui/panels/info_window.h"
#include "ui/panels/inventory_bar.h"
#include "ui/panels/panel_util.h"
#include "world/quest.h"

namespace {

using namespace inn_talk;

// Sets the caller's pointer to null, so the Free functions can run repeatedly, as they do before a
// load and again in the destructors.
template <typename T>
void Free(T*& p) {
    delete p;
    p = nullptr;
}

// The caller owns the result and releases it with Free. The mouse pointer is updated after each
// picture, so it keeps being serviced during a long run of loads.
CBmp64k* LoadPicture(const char* name) {
    auto* p = new CBmp64k(name);
    g_mousePointer.Update();
    return p;
}

CA16* LoadSet(const std::string& name) {
    auto* set = new CA16(name.c_str());
    set->BuildPalette(16, 4, false);
    g_mousePointer.Update();
    return set;
}

void DrawSeq(CPictureSequence& s, int x, int y) {
    if (CBmp64k* p = s.GetCurrent()) p->Draw(x, y, 0, 0, false);
}

// Draws at most w by h pixels from the picture's top left corner. The size is limited to the
// picture's own, so a smaller one is not read past its edge, and a null picture draws nothing.
void DrawTop(CBmp64k* picture, int x, int y, int w, int h) {
    if (picture) DrawPicturePart(picture, x, y, {0, 0, std::min(w, PictureWidth(picture)), std::min(h, PictureHeight(picture))}, false);
}

// Experience and money counts are in units of 250: a count of 6 is shown as 1500, after
// FormatThousands has treated the digits.
std::string Amount(int count) {
    CString text;
    text.Format("%d", count * 250);
    FormatThousands(text);
    return text.c_str();
}

// The result is a pause in milliseconds, but the innkeepers' next action is also taken from its
// remainder, so changing this formula changes which actions come up.
uint32_t IdlePause(uint32_t base) { return uint32_t(RandomDraw() / 16) + base; }

// The class timing of each style, kept for the whole run.
struct HumanTiming {
    bool started = false;
    // The clocks hold the time of the last step, not a time to come. They are compared by unsigned
    // subtraction, which stays right when the millisecond counter wraps.
    uint32_t idlePause = 0, figureClock = 0, animationClock = 0, innkeeperClock = 0, steamClock = 0;
    int state = 0;           // 0 idle, 1 drinking, 2 breathing
    // Set while the drinking sequence runs back from its last frame to its first.
    bool backward = false;
} g_human;

struct DruidTiming {
    bool started = false;
    uint32_t idlePause = 0, figureClock = 0, waterClock = 0, tavernerClock = 0;
    // -1 is idle, 1 and 2 play the two taverner sequences, 3 and 4 are two successive stages of
    // showing the still picture.
    int state = -1;
} g_druid;

struct VorunTiming {
    bool started = false;
    uint32_t figureClock = 0, tavernerClock = 0;
    // -1 asks for a new choice at the next draw, 1 to 4 play the sequence of that number, 5
    // follows the frame script.
    int state = -1;
} g_vorun;

// Points at the figure clock of the style whose DrawRoom ran last. DrawFigures steps through it,
// so the room has to be drawn before the figures.
uint32_t* g_figureClock = &g_human.figureClock;

// Lists frame numbers of the fifth Vorun sequence, one entry per step of a little over 100 ms. A
// repeated entry holds a frame: nine entries of 4 keep it for about 0.9 s. The 95 frames end with
// -1, which DrawRoom takes as the end mark.
std::vector<int> ScriptOf() {
    std::vector<int> s;
    auto run = [&](int v, int times) { s.insert(s.end(), size_t(times), v); };
    auto seq = [&](std::initializer_list<int> vs) { s.insert(s.end(), vs); };
    seq({0, 1, 2, 3});
    run(4, 9);
    seq({5, 6, 7});
    run(8, 12);
    seq({5, 6, 7, 8, 9, 10, 11, 12});
    run(13, 11);
    seq({14, 15, 16, 17, 18, 19});
    run(20, 11);
    seq({21, 22, 23});
    run(24, 10);
    seq({5, 6, 7});
    run(24, 11);
    seq({25, 26, 27, 28});
    s.push_back(-1);
    return s;
}

}  // namespace

// Both ends are included: first 1 and last 3 give three names. The pattern must take exactly one
// int, and names are cut at 159 characters.
std::vector<std::string> inn_art::SeriesNames(const Series& s) {
    std::vector<std::string> names;
    for (int i = s.first; i <= s.last; ++i) {
        char name[160];
        std::snprintf(name, sizeof name, s.pattern, i);
        names.push_back(name);
    }
    return names;
}

// ---- human -------------------------------------------------------------------

CInnHirePanel::CInnHirePanel(int32_t id, const CRect& rect, CInnScreen* owner)
    : CVisualObject(id, rect, nullptr), m_owner(owner) {}

// Virtual calls in a destructor don't reach derived classes, so a style with pictures of its own
// must free them in its own destructor. The calls are qualified to make that plain.
CInnHirePanel::~CInnHirePanel() {
    CInnHirePanel::FreeArt();
    CInnHirePanel::FreeFigures();
}

// Clearing the started flags makes the next DrawRoom of each style set its clocks afresh. The
// structs themselves stay in place, so g_figureClock remains valid.
void CInnHirePanel::ResetClassTiming() {
    g_human = {};
    g_druid = {};
    g_vorun = {};
}

int CInnHirePanel::HumanState() { return g_human.state; }
int CDruidInnHirePanel::State() { return g_druid.state; }
int CVorunInnHirePanel::State() { return g_vorun.state; }

// Cells are relative to the screen and fill from the bottom row up. With six columns, entry 0 is
// {176, 416, 224, 480} and entry 7, in row 1 and column 1, is {224, 352, 272, 416}.
CRect CInnHirePanel::FigureCell(int i) {
    const int r = i / kColumns, c = i % kColumns;
    return {176 + 48 * c, 416 - 64 * r, 176 + 48 * c + 48, 416 - 64 * r + 64};
}

// Three columns of 80 pixel squares, also from the bottom up: cell 4 is {280, 320, 360, 400}.
CRect CInnHirePanel::RewardCell(int i) {
    const int r = i / 3, c = i % 3;
    return {200 + 80 * c, 400 - 80 * r, 280 + 80 * c, 480 - 80 * r};
}

// Builds the sprite sets in the order of the owner's lists, with one frame counter per set.
// DrawFigures uses a set's index to look up the owner's quest figure, so this must run again
// whenever those lists change.
void CInnHirePanel::LoadFigures() {
    FreeFigures();
    if (!m_owner) return;
    for (CUnit* f : m_owner->QuestFigures()) {
        m_questSets.push_back(LoadSet(std::string("graphics\\interface\\inn\\Unit") + std::to_string(f->picture) +
                                      "\\sprites.16a"));
        m_questFrames.push_back(0);
    }
    for (CUnit* f : m_owner->NpcFigures()) {
        // Ordinary figures find their set by picture number. Heroes share two fixed sets, chosen
        // by the caster flag.
        std::string name;
        if (!(f->pictureFlags & kPicHero))
            name = std::string("graphics\\interface\\inn\\Unit") + std::to_string(f->picture) + "\\sprites.16a";
        else
            name = (f->pictureFlags & kPicCaster) ? inn_art::kHeroMageSet : inn_art::kHeroFighterSet;
        m_npcSets.push_back(LoadSet(name));
        m_npcFrames.push_back(0);
    }
}

// The counters are cleared along with the sets to keep both the same length, so after a reload the
// figures start from frame 0 again.
void CInnHirePanel::FreeFigures() {
    for (CA16*& s : m_questSets) Free(s);
    for (CA16*& s : m_npcSets) Free(s);
    m_questSets.clear();
    m_npcSets.clear();
    m_questFrames.clear();
    m_npcFrames.clear();
}

// Overwrites the picture pointers without freeing them, so callers run FreeArt first. The styles
// differ here just in the room picture they pass.
void CInnHirePanel::LoadCommonArt(const char* room) {
    m_questBack = LoadPicture(inn_art::kQuestBack);
    m_talkBack = LoadPicture(inn_art::kTalkBack);
    m_background = LoadPicture(room);
    m_leftUpper = LoadPicture(inn_art::kLeftUpper);
    m_leftLower = LoadPicture(inn_art::kLeftLower);
    m_rightUpper = LoadPicture(inn_art::kRightUpper);
    // The quest kind pictures are used by the network offers alone, so a single player inn leaves
    // their slots null.
    m_questKindsLoaded = m_owner && !m_owner->IsSinglePlayer();
    if (m_questKindsLoaded)
        for (int k = 1; k <= inn_art::kQuestKinds; ++k) {
            char name[96];
            std::snprintf(name, sizeof name, inn_art::kQuestKind, k);
            // Kinds count from 1 and slots from 0; DrawNetworkOffers makes the same shift.
            m_questKinds[size_t(k - 1)] = LoadPicture(name);
        }
}

void CInnHirePanel::LoadArt() {
    FreeArt();
    LoadCommonArt(inn_art::kHumanRoom);
}

void CInnHirePanel::FreeArt() {
    Free(m_questBack);
    Free(m_talkBack);
    Free(m_background);
    Free(m_leftUpper);
    Free(m_leftLower);
    Free(m_rightUpper);
    for (CBmp64k*& p : m_questKinds) Free(p);
    m_questKindsLoaded = false;
    // DrawNetworkOffers loads these on demand and keeps them by position in the reward list. A
    // slot keeps its picture until this point, so a changed list needs FreeArt before the new
    // pictures can appear.
    for (CA16*& p : m_rewardPictures) Free(p);
    m_rewardPictures.clear();
}

void CInnHirePanel::LoadSequences() {
    FreeSequences();
    m_candle.LoadAll(inn_art::SeriesNames(inn_art::kCandle));
    m_cauldron.LoadAll(inn_art::SeriesNames(inn_art::kCauldron));
    m_breath.LoadAll(inn_art::SeriesNames(inn_art::kBreath));
    m_drink.LoadAll(inn_art::SeriesNames(inn_art::kDrink));
}

void CInnHirePanel::FreeSequences() {
    m_candle.FreeAll();
    m_cauldron.FreeAll();
    m_breath.FreeAll();
    m_drink.FreeAll();
}

// Returns borrowed pointers in the container's order. Drawing and hit testing both number the
// cells by this order, which keeps a click on the quest that is seen there. Without an owner or a
// quest list the result is empty.
std::vector<Quest*> CInnHirePanel::OfferedQuests() const {
    std::vector<Quest*> out;
    if (m_owner && m_owner->Quests())
        for (const auto& [id, q] : m_owner->Quests()->quests) out.push_back(q);
    return out;
}

// Takes screen coordinates. The meaning of the result depends on the mode: a figure index in
// single player, a quest id while the network inn offers quests, otherwise a reward index. -1
// means nothing was hit, and entries beyond the last cell can't be hit.
int CInnHirePanel::EntryAt(int32_t x, int32_t y) const {
    if (!m_owner) return -1;
    const CRect o = m_owner->ScreenRect();
    const int px = x - o.left, py = y - o.top;
    if (m_owner->IsSinglePlayer()) {
        const int n = std::min(m_owner->EntryCount(), kCells);
        for (int i = 0; i < n; ++i)
            if (FigureCell(i).Contains(px, py)) return i;
        return -1;
    }
    const std::vector<Quest*> quests = OfferedQuests();
    if (!quests.empty()) {
        // The id is returned instead of the cell number, so it can't be used as an index into the
        // quests.
        for (size_t g = 0; g < quests.size() && g < size_t(kCells); ++g)
            if (FigureCell(int(g)).Contains(px, py)) return quests[g]->id;
        return -1;
    }
    const int n = std::min(int(m_owner->Rewards().size()), kRewardCells);
    for (int i = 0; i < n; ++i)
        if (RewardCell(i).Contains(px, py)) return i;
    return -1;
}

// Entries number the quest figures first and the others after them: with three quest figures,
// entry 5 is the third of the others. An entry out of range gives frame 0.
uint32_t CInnHirePanel::FigureFrame(int entry) const {
    const size_t nq = m_questFrames.size();
    if (entry < 0) return 0;
    if (size_t(entry) < nq) return m_questFrames[size_t(entry)];
    return size_t(entry) - nq < m_npcFrames.size() ? m_npcFrames[size_t(entry) - nq] : 0;
}

// Numbers entries as FigureFrame does; out of range gives null, and the set still belongs to the
// panel.
CA16* CInnHirePanel::FigureSet(int entry) const {
    const size_t nq = m_questSets.size();
    if (entry < 0) return nullptr;
    if (size_t(entry) < nq) return m_questSets[size_t(entry)];
    return size_t(entry) - nq < m_npcSets.size() ? m_npcSets[size_t(entry) - nq] : nullptr;
}

// Passes on whatever EntryAt found, index or quest id. A hit counts as handled even when there is
// no statistics panel to select it.
int CInnHirePanel::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    const int i = EntryAt(x, y);
    if (i < 0 || !m_owner) return 0;
    if (m_owner->StatsPanel()) m_owner->StatsPanel()->SelectEntry(i);
    return 1;
}

// Selects the entry first, then acts on the owner's selection. A successful first step also proves
// that m_owner is not null, which the rest relies on.
int CInnHirePanel::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    if (!CInnHirePanel::OnLButtonDown(keys, x, y)) return 0;
    if (m_owner->IsSinglePlayer()) {
        const int32_t sel = m_owner->SelectedEntry();
        const auto& quests = m_owner->QuestFigures();
        if (sel >= 0 && size_t(sel) < quests.size()) {
            // A quest figure without a talk code gives a negative index and is treated as not yet
            // taken.
            const int i = m_owner->FindTalkCode(quests[size_t(sel)]);
            if (i >= 0 && (m_owner->TalkCodes()[size_t(i)] & kTaken))
                m_owner->ReturnQuest();
            else
                m_owner->TakeQuest();
            if (m_owner->TalkPanel()) m_owner->TalkPanel()->UpdateCaptions();
        } else {
            m_owner->TalkToNpc();
        }
    } else {
        m_owner->ToggleNetworkChoice();
    }
    return 1;
}

const char* CInnHirePanel::GetText() {
    // Static because the returned pointer must outlive the call; the next item hint overwrites it.
    static std::string hint;
    if (!m_owner || m_owner->IsSinglePlayer() || m_owner->Rewards().empty()) return nullptr;
    // Quests take the place of rewards on the screen, so while there are some the reward cells
    // must give no hints.
    if (m_owner->Quests() && m_owner->Quests()->GetCount() > 0) return nullptr;
    const CRect o = m_owner->ScreenRect();
    const int px = g_mousePointer.GetX() - o.left, py = g_mousePointer.GetY() - o.top;
    const auto& rewards = m_owner->Rewards();
    for (int i = 0; i < int(rewards.size()) && i < kRewardCells; ++i) {
        if (!RewardCell(i).Contains(px, py)) continue;
        const uint16_t code = rewards[size_t(i)]->code;
        if (code == kAllyCode) return TextLine(kAllyLine);
        if (code == kExperienceCode) return TextLine(kExperienceLine);
        if (code == kMoneyCode) return TextLine(kMoneyLine);
        hint = rewards[size_t(i)]->GetDescription();
        return hint.empty() ? nullptr : hint.c_str();
    }
    return nullptr;
}

// Draws the current frames first and advances them afterwards, each on its own clock, so the speed
// doesn't depend on how often the screen is drawn. The innkeeper waits out idlePause in state 0,
// plays one action and returns to 0 with a new pause.
void CInnHirePanel::DrawRoom(int px, int py) {
    const uint32_t now = platform::TimeMs();
    HumanTiming& t = g_human;
    if (!t.started) {
        t.started = true;
        t.idlePause = IdlePause(3000);
        t.figureClock = t.animationClock = t.innkeeperClock = t.steamClock = now;
    }
    g_figureClock = &t.figureClock;
    if (now - t.steamClock > 10000) {
        if (m_owner) m_owner->PlaySound(CInnScreen::kSteam);
        t.steamClock = now;
    }
    DrawPicture(m_background, px, py);
    DrawSeq(m_candle, px + inn_art::kCandle.x, py + inn_art::kCandle.y);
    DrawSeq(m_cauldron, px + inn_art::kCauldron.x, py + inn_art::kCauldron.y);
    if (now - t.animationClock > 100) {
        m_candle.Cycle();
        m_cauldron.Cycle();
        t.animationClock = now;
    }
    if (t.state == 0 && now - t.innkeeperClock > t.idlePause) {
        // The parity of the pause just waited out picks the action: 3001 ms leads to drinking,
        // 3002 ms to breathing.
        if (t.idlePause % 2) {
            t.state = 1;
            t.backward = false;
        } else {
            t.state = 2;
            if (m_owner) {
                m_owner->PlaySound(CInnScreen::kChair);
                m_owner->PlaySound(CInnScreen::kBreath);
            }
        }
    }
    if (t.state == 1) {
        DrawSeq(m_drink, px + inn_art::kDrink.x, py + inn_art::kDrink.y);
        if (m_drink.GetCurIndex() == 30 && m_owner) m_owner->PlaySound(CInnScreen::kDrink);
    } else if (t.state == 2) {
        DrawSeq(m_breath, px + inn_art::kBreath.x, py + inn_art::kBreath.y);
    }
    // At 83 ms a step the innkeeper moves at about 12 frames a second. His clock was not reset
    // when the action began, so the first step counts from the end of the previous action.
    if (t.state != 0 && now - t.innkeeperClock > 83) {
        if (t.state == 2) {
            if (!m_breath.Next()) {
                t.state = 0;
                t.idlePause = IdlePause(3000);
                // Breathing runs one way and must be rewound for its next turn. Drinking needs no
                // rewind, as it ends by running back to the start.
                m_breath.SetCurIndex(0);
            }
        } else if (!t.backward) {
            // At the last frame the direction turns and Prev steps back at once, so the turn costs
            // no extra step.
            if (!m_drink.Next()) {
                t.backward = true;
                m_drink.Prev();
            }
        } else if (!m_drink.Prev()) {
            t.state = 0;
            t.backward = false;
            t.idlePause = IdlePause(3000);
            if (m_owner) m_owner->PlaySound(CInnScreen::kSwallow);
        }
        // Also set on the step that ends an action, so the next idle pause is counted from there.
        t.innkeeperClock = now;
    }
}

// Nothing is drawn until an entry is selected. The panels' figures share one clock, and just the
// selected one advances; the others stand still on the frame they had reached.
void CInnHirePanel::DrawFigures(int ox, int oy) {
    if (!m_owner || m_owner->SelectedEntry() < 0) return;
    const uint32_t now = platform::TimeMs();
    uint32_t& clock = *g_figureClock;
    const int32_t sel = m_owner->SelectedEntry();
    const int nq = int(m_questSets.size());
    // Wraps to frame 0 after the last one. The zero count case covers a missing or empty set and
    // avoids a division by zero.
    auto step = [&](uint32_t& frame, CA16* set) {
        if (now - clock > kFigureStepMs) {
            const int n = set ? set->GetFrameCount() : 0;
            frame = n > 0 ? (frame + 1) % uint32_t(n) : 0;
            clock = now;
        }
    };
    for (int i = 0; i < nq && i < kCells; ++i) {
        const CRect c = FigureCell(i);
        DrawPicture(m_questBack, ox + c.left, oy + c.top);
        CA16* set = m_questSets[size_t(i)];
        if (set && int(m_questFrames[size_t(i)]) < set->GetFrameCount())
            set->Draw(ox + c.left, oy + c.top, int(m_questFrames[size_t(i)]), 0, false);
        if (i == sel) step(m_questFrames[size_t(i)], set);
        // The taken mark is looked up at each draw, so it follows the talk codes without the
        // figures being loaded again.
        const int code = m_owner->FindTalkCode(m_owner->QuestFigures()[size_t(i)]);
        if (code >= 0 && (m_owner->TalkCodes()[size_t(code)] & kTaken) && g_font2)
            g_font2->DrawShadowed(ox + c.left + c.Width() / 2, oy + c.top + c.Height() / 2, TextLine(kTakenLine),
                                  kAlignCentre | kAlignMiddle, g_RedTextColors, 1);
    }
    // These continue the numbering after the quest figures and share the cell limit: with 18 cells
    // and 16 quest figures, two of them fit.
    for (int j = 0; j < int(m_npcSets.size()) && nq + j < kCells; ++j) {
        const CRect c = FigureCell(nq + j);
        CA16* set = m_npcSets[size_t(j)];
        if (nq + j == sel) step(m_npcFrames[size_t(j)], set);
        DrawPicture(m_talkBack, ox + c.left, oy + c.top);
        if (set && int(m_npcFrames[size_t(j)]) < set->GetFrameCount())
            set->Draw(ox + c.left, oy + c.top, int(m_npcFrames[size_t(j)]), 0, false);
    }
}

// Rewards are drawn only when no quest is offered, the same order of precedence as in EntryAt.
void CInnHirePanel::DrawNetworkOffers(int ox, int oy) {
    if (!m_owner) return;
    const std::vector<Quest*> quests = OfferedQuests();
    if (!quests.empty()) {
        for (size_t g = 0; g < quests.size() && g < size_t(kCells); ++g) {
            const CRect c = FigureCell(int(g));
            // A kind outside 1 to kQuestKinds has no slot, so its cell shows no picture but can
            // still carry the chosen mark.
            const int k = quests[g]->Kind();
            if (k >= 1 && k <= inn_art::kQuestKinds) DrawPicture(m_questKinds[size_t(k - 1)], ox + c.left, oy + c.top);
            // The choice holds a quest id here, but a reward index in the reward cells below.
            if (m_owner->NetworkChoice() == quests[g]->id && g_font2)
                g_font2->DrawShadowed(ox + c.left + c.Width() / 2, oy + c.top + c.Height() / 2, TextLine(kChosenQuestLine),
                                      kAlignCentre | kAlignMiddle, g_RedTextColors, 1);
        }
        return;
    }
    const auto& rewards = m_owner->Rewards();
    // Grown before the loop, so the reference taken into the vector below stays valid while a
    // picture is loaded through it.
    if (m_rewardPictures.size() < rewards.size()) m_rewardPictures.resize(rewards.size(), nullptr);
    auto text = [](int x, int y, const char* s, int align, const uint16_t* ramp) {
        if (g_font2) g_font2->DrawShadowed(x, y, s, align, ramp, 1);
    };
    for (int g = 0; g < int(rewards.size()) && g < kRewardCells; ++g) {
        const CClientItem& r = *rewards[size_t(g)];
        const CRect c = RewardCell(g);
        const int x = ox + c.left, y = oy + c.top;
        DrawPicture(g_pBackInv, x, y);
        // The tint marks the selected cell; the caption at the end of the loop marks the chosen
        // one, which may be another.
        if (m_owner->NetworkSelection() == g) TintRect(x, y, x + 80, y + 80, 2);
        if (r.code == kMoneyCode) {
            if (g_pMoneySprites) g_pMoneySprites->Draw(x, y, 0, 0, false);
            text(x + 3, y + 66, Amount(r.count).c_str(), 0, g_GoldTextColors);
        } else if (r.code == kExperienceCode) {
            text(x + 40, y + 35, TextLine(kExperienceLine), kAlignCentre, g_GoldTextColors);
            text(x + 3, y + 66, Amount(r.count).c_str(), 0, g_GoldTextColors);
        } else if (r.code == kAllyCode) {
            text(x + 40, y + 35, TextLine(kAllyLine), kAlignCentre, g_GoldTextColors);
        } else if (r.code <= kLastItemCode) {
            // Codes above the items' mark rewards; one of them unused here has no picture.
            CA16*& picture = m_rewardPictures[size_t(g)];
            // Loaded the first time the item is drawn and reused afterwards.
            if (!picture) picture = LoadSet("graphics\\inventory\\" + r.GetPictureName() + ".16a");
            if (picture && picture->GetFrameCount() > 0) picture->Draw(x, y, 0, 0, false);
            if (r.count > 1) text(x + 3, y + 66, std::to_string(r.count).c_str(), 0, g_GoldTextColors);
            if (r.flags & 0x20) {
                CItemGridPanel* bar = UiMainWindow().GetPanels().inventoryBar;
                if (bar) {
                    static constexpr int kWeights[7] = {63, 127, 191, 255, 191, 127, 63};
                    const uint32_t t = platform::TimeMs() / 120;
                    // Draws a moving trail of seven spots along the bar's path, one place further
                    // every 120 ms, brightest in the middle. At t = 1030 the indices run from 6
                    // down to 0. The test against t keeps the unsigned t - k from wrapping during
                    // the first steps.
                    for (uint32_t k = 0; k < 7 && k <= t; ++k) {
                        const int index = int((t - k) % 1024);
                        DrawGlowSpot(x + bar->SparkleX(index), y + bar->SparkleY(index), 255, 0, 255, kWeights[k]);
                    }
                    bar->DrawCell(x, y, g);
                }
            }
            // From the third reward on, an item that directly follows experience or money gets two
            // more lines of text.
            if (g > 1) {
                const uint16_t before = rewards[size_t(g - 1)]->code;
                if (before == kExperienceCode || before == kMoneyCode) {
                    text(x + 40, y + 35, TextLine(353), kAlignCentre, g_GoldTextColors);
                    text(x + 40, y + 45, TextLine(354), kAlignCentre, g_GoldTextColors);
                }
            }
        }
        if (m_owner->NetworkChoice() == g) text(x + 40, y + 15, TextLine(kChosenRewardLine), kAlignCentre, g_DefaultTextColors);
    }
}

// Two 16 pixel strips frame the room, each made of an upper part of 238 and a lower part of 242
// pixels, 480 together. The lower right part depends on whether the info window is open.
void CInnHirePanel::DrawBorders(int ox, int oy) {
    DrawTop(m_leftUpper, ox + 160, oy, 16, 238);
    DrawTop(m_leftLower, ox + 160, oy + 238, 16, 242);
    DrawTop(m_rightUpper, ox + 464, oy, 16, 238);
    const bool infoOpen = m_owner && m_owner->InfoPanel() && m_owner->InfoPanel()->IsOpen();
    DrawTop(infoOpen ? g_pHumanBackL : g_pTextBackL, ox + 464, oy + 238, 16, 242);
}

// The order matters: the room covers the area and sets the figure clock, the figures or offers go
// over it and the borders last. DrawRoom is called virtually, so a style replaces the room and
// keeps the rest.
void CInnHirePanel::Draw() {
    if (!m_owner || !m_owner->IsOpen()) return;
    const CRect o = m_owner->ScreenRect();
    const int ox = o.left, oy = o.top, px = ox + 160, py = oy;
    LockBackBuffer();
    DrawRoom(px, py);
    if (m_owner->IsSinglePlayer())
        DrawFigures(ox, oy);
    else
        DrawNetworkOffers(ox, oy);
    DrawBorders(ox, oy);
    UnlockBackBuffer();
    CVisualObject::Draw();
}

// ---- druid ---------------------------------------------------------------------

CDruidInnHirePanel::CDruidInnHirePanel(int32_t id, const CRect& rect, CInnScreen* owner)
    : CInnHirePanel(id, rect, owner) {
    // The bird clock belongs to the panel, not to the timing kept for the run. The first pause
    // lacks the 2000 ms added to later ones, so a new panel is heard sooner.
    m_birdClock = platform::TimeMs();
    m_birdPause = uint32_t(RandomIndex(2000));
}

CDruidInnHirePanel::~CDruidInnHirePanel() { CDruidInnHirePanel::FreeArt(); }

void CDruidInnHirePanel::LoadArt() {
    FreeArt();
    LoadCommonArt(inn_art::kDruidRoom);
    m_still = LoadPicture(inn_art::kDruidStill);
}

// Frees what this style adds, then the common pictures. LoadArt calls it first, so loading twice
// doesn't leak.
void CDruidInnHirePanel::FreeArt() {
    Free(m_still);
    CInnHirePanel::FreeArt();
}

void CDruidInnHirePanel::LoadSequences() {
    FreeSequences();
    m_waterDrop.LoadAll(inn_art::SeriesNames(inn_art::kWaterDrop));
    m_taverner1.LoadAll(inn_art::SeriesNames(inn_art::kDruidTaverner1));
    m_taverner2.LoadAll(inn_art::SeriesNames(inn_art::kDruidTaverner2));
}

void CDruidInnHirePanel::FreeSequences() {
    m_waterDrop.FreeAll();
    m_taverner1.FreeAll();
    m_taverner2.FreeAll();
}

void CDruidInnHirePanel::DrawRoom(int px, int py) {
    const uint32_t now = platform::TimeMs();
    DruidTiming& t = g_druid;
    // With an owner of another type the cast gives null, and the room is drawn without sounds.
    auto* owner = dynamic_cast<CDruidInnScreen*>(m_owner);
    auto play = [owner](int s) {
        if (owner) owner->PlayDruidSound(s);
    };
    if (!t.started) {
        t.started = true;
        t.idlePause = IdlePause(3200);
        t.figureClock = t.waterClock = t.tavernerClock = now;
    }
    g_figureClock = &t.figureClock;
    DrawPicture(m_background, px, py);
    DrawSeq(m_waterDrop, px + inn_art::kWaterDrop.x, py + inn_art::kWaterDrop.y);
    if (now - t.waterClock > 100) {
        // Tested inside the timed step, so a drop sounds once per pass of the sequence. One of
        // four consecutive sound numbers is taken, which requires them to stay adjacent.
        if (m_waterDrop.GetCurIndex() == 0) play(CDruidInnScreen::kWater1 + RandomIndex(4));
        m_waterDrop.Cycle();
        t.waterClock = now;
    }
    if (t.state == -1 && now - t.tavernerClock > t.idlePause) {
        // The remainder picks the action: a pause of 3200 gives 1, 3201 gives 2, and 3202 or 3203
        // give 3. A 4 is turned into 3 because 4 is the second stage of the still picture.
        t.state = int(t.idlePause % 4) + 1;
        if (t.state == 4) t.state = 3;
        if (t.state == 1) play(CDruidInnScreen::kDruid4);
        if (t.state == 2) play(CDruidInnScreen::kDruid3);
    }
    if (t.state == 1) {
        DrawSeq(m_taverner1, px + inn_art::kDruidTaverner1.x, py + inn_art::kDruidTaverner1.y);
        if (m_taverner1.GetCurIndex() == 30) play(CDruidInnScreen::kDruid41);
    } else if (t.state == 2) {
        DrawSeq(m_taverner2, px + inn_art::kDruidTaverner2.x, py + inn_art::kDruidTaverner2.y);
    } else if (t.state == 3 || t.state == 4) {
        DrawPicture(m_still, px + inn_art::kDruidStillX, py + inn_art::kDruidStillY);
    }
    // The clock isn't reset when an action starts, so its first step counts from the end of the
    // one before.
    if (t.state != -1 && now - t.tavernerClock > 100) {
        if (t.state == 1 || t.state == 2) {
            CPictureSequence& s = t.state == 1 ? m_taverner1 : m_taverner2;
            if (!s.Next()) {
                t.state = -1;
                t.idlePause = IdlePause(3200);
                s.SetCurIndex(0);
            }
            t.tavernerClock = now;
        } else if (t.state == 3) {
            // The pause for the next wait is drawn already here, from a shorter base than after
            // the sequences.
            t.state = 4;
            t.idlePause = IdlePause(1000);
            t.tavernerClock = now;
        } else {
            // The clock is left alone, so the coming pause counts from the start of state 4 and
            // includes the time the still picture was shown.
            t.state = -1;
        }
    }
}

void CDruidInnHirePanel::Draw() {
    CInnHirePanel::Draw();
    // The base Draw returns nothing to tell whether it drew, so the test is repeated to keep a
    // closed inn silent.
    if (!m_owner || !m_owner->IsOpen()) return;
    const uint32_t now = platform::TimeMs();
    if (now - m_birdClock > m_birdPause) {
        if (auto* owner = dynamic_cast<CDruidInnScreen*>(m_owner))
            owner->PlayDruidSound(CDruidInnScreen::kBird1 + RandomIndex(3));
        m_birdPause = uint32_t(RandomIndex(2000) + 2000);
        m_birdClock = now;
    }
}

// ---- vorun ---------------------------------------------------------------------

CVorunInnHirePanel::CVorunInnHirePanel(int32_t id, const CRect& rect, CInnScreen* owner)
    : CInnHirePanel(id, rect, owner) {
    // Dishes and voices have separate clocks and pauses, so the two kinds of sound drift apart.
    m_dishClock = m_voiceClock = platform::TimeMs();
    m_dishPause = uint32_t(RandomIndex(2000));
    m_voicePause = uint32_t(RandomIndex(2000));
}

CVorunInnHirePanel::~CVorunInnHirePanel() = default;

// Built at the first call and shared by the panels of this style afterwards.
const std::vector<int>& CVorunInnHirePanel::Script() {
    static const std::vector<int> kScript = ScriptOf();
    return kScript;
}

void CVorunInnHirePanel::LoadArt() {
    FreeArt();
    LoadCommonArt(inn_art::kVorunRoom);
}

void CVorunInnHirePanel::LoadSequences() {
    FreeSequences();
    // Sequence i belongs to state i + 1, and its place on the screen comes from the same entry of
    // kVorunTaverner.
    for (int i = 0; i < 5; ++i) m_taverner[size_t(i)].LoadAll(inn_art::SeriesNames(inn_art::kVorunTaverner[i]));
}

void CVorunInnHirePanel::FreeSequences() {
    for (CPictureSequence& s : m_taverner) s.FreeAll();
}

// Unlike the other styles there is no idle pause: when an action ends, the next draw chooses
// another.
void CVorunInnHirePanel::DrawRoom(int px, int py) {
    const uint32_t now = platform::TimeMs();
    VorunTiming& t = g_vorun;
    auto* owner = dynamic_cast<CVorunInnScreen*>(m_owner);
    if (!t.started) {
        t.started = true;
        t.figureClock = t.tavernerClock = now;
    }
    g_figureClock = &t.figureClock;
    DrawPicture(m_background, px, py);
    if (t.state == -1) {
        m_scriptPosition = 0;
        const int r = RandomInt(20) + 1;
        // 1, 2 and 5 are taken as they are, 3, 4 and 6 give state 3, and the rest give 4; a draw
        // of 12 therefore plays the fourth sequence.
        t.state = (r == 1 || r == 2 || r == 5) ? r : (r == 3 || r == 4 || r == 6) ? 3 : 4;
        if (owner && t.state == 1) owner->PlayVorunSound(CVorunInnScreen::kMan3);
        if (owner && t.state == 2) owner->PlayVorunSound(CVorunInnScreen::kMan2);
    }
    const std::vector<int>& script = Script();
    if (t.state >= 1 && t.state <= 4) {
        const inn_art::Series& s = inn_art::kVorunTaverner[t.state - 1];
        DrawSeq(m_taverner[size_t(t.state - 1)], px + s.x, py + s.y);
    } else if (t.state == 5) {
        const inn_art::Series& s = inn_art::kVorunTaverner[4];
        // The position is kept within the script, and the test below skips the -1 end mark and
        // frames the sequence doesn't have.
        const int frame = script[size_t(std::clamp(m_scriptPosition, 0, int(script.size()) - 1))];
        if (frame >= 0 && frame < m_taverner[4].GetSize()) m_taverner[4].DrawItem(px + s.x, py + s.y, frame);
    }
    if (now - t.tavernerClock > 100) {
        if (t.state >= 1 && t.state <= 4) {
            CPictureSequence& s = m_taverner[size_t(t.state - 1)];
            if (!s.Next()) {
                // The sequence is rewound as well, since the same one may be chosen again at once.
                t.state = -1;
                s.SetCurIndex(0);
            }
        } else if (t.state == 5) {
            ++m_scriptPosition;
            // Ends on the -1 mark; the size test covers a script without one.
            if (size_t(m_scriptPosition) >= script.size() || script[size_t(m_scriptPosition)] == -1) {
                t.state = -1;
                m_taverner[4].SetCurIndex(0);
            }
        }
        t.tavernerClock = now;
    }
    // After the room, before the figures, the voices and the dishes.
    if (owner) {
        // The first pause may be short, later ones have 2000 ms added. The clock restarts when a
        // voice is played, so pauses run from one start to the next.
        if (now - m_voiceClock > m_voicePause) {
            owner->PlayVorunSound(CVorunInnScreen::kVoice6 + RandomIndex(3));
            m_voicePause = uint32_t(RandomIndex(2000) + 2000);
            m_voiceClock = now;
        }
        if (now - m_dishClock > m_dishPause) {
            owner->PlayVorunSound(CVorunInnScreen::kDish1 + RandomIndex(4));
            m_dishPause = uint32_t(RandomIndex(2000) + 2000);
            m_dishClock = now;
        }
    }
}
