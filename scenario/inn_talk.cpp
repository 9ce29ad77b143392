// Inn talks, the talk list of a town's inn and the town's shop shelves.
#include "scenario/campaign_state.h"

namespace scenario {
namespace {

void OpenQuest(int q, int town) {
    State().SetVar(kQuestStateBase + q, 1);
    State().SetVar(kQuestTownBase + q, town);
}

const ShopAssortmentRow g_noShelves[SCENARIO_SHOP_ROWS] = {};

}  // namespace

// Returns 1 only when a quest has just been marked as taken; the other talks return 0. For
// example, 0x301E07D3 splits into kind 3, a = 30 and b = 2003, and opens mission 30.
int32_t TalkTo(TalkCode code) {
    CampaignState& s = State();
    const uint32_t kind = TALK_KIND(code);
    const int32_t a = static_cast<int32_t>(TALK_A(code));
    const int32_t b = static_cast<int32_t>(TALK_B(code));
    switch (kind) {
    case TALK_OPEN_QUEST: {
        // b comes back from the game's inn screen; only quest numbers name a flag.
        if (b < 1 || b > kQuestCount) return 0;
        // A toggle: talking about the same quest again in one visit takes the mark back.
        const int32_t taken = s.Var(kQuestTakenBase + b) == 0 ? 1 : 0;
        s.SetVar(kQuestTakenBase + b, taken);
        return taken;
    }
    case TALK_MISSION_OFFER:
        OfferMission(a);
        if (a == 10) s.SetVar(kMission10Offered, 1);
        if (b == 22 && a == 30) OpenQuest(2, 2);
        return 0;
    case TALK_SPEECH:
        if (b == 5) {
            OpenQuest(5, 3);
            // EnterInn lists this talk only while the variable is 1, so 2 retires it after one
            // hearing.
            s.SetVar(kTown3Person, 2);
        }
        if (b == 675 && a == 78) {
            s.SetVar(kTown3Talk, 2);
            s.g_shopAssortment[3][3].categoryMask |= 0x00080000;
        }
        return 0;
    default:
        return 0;
    }
}

int EnterInn(TalkCode* codes) {
    const CampaignState& s = State();
    if (!s.g_currentLocation) return 0;
    const int32_t here = s.g_currentLocation->id;
    const int32_t chapter = s.Var(kChapter);
    int n = 0;
    auto add = [&](TalkCode c) { codes[n++] = c; };

    if (chapter == 20) {
        add(0x30140016);
        add(0x000B083C);
        add(0x000C0836);
    } else if (chapter == 30) {
        add(0x301E07D3);
        add(0x001507D6);
        add(0x001607D4);
    }
    if (chapter > 60 && s.Var(kTown3Person) == 1 && here == 3) add(0x004F0005);
    if (chapter > 60 && s.Var(kTown3Talk) == 1 && here == 3) add(0x004E02A3);
    for (int q = 1; q <= kQuestCount; ++q) {
        // A quest that was never opened has town 0, which matches no place.
        if (s.Var(kQuestTownBase + q) != here) continue;
        const int32_t state = s.Var(kQuestStateBase + q);
        if (state != 1 && state != 2) continue;
        // Quest 5, open and taken, becomes 0x10000005 + 0x80000000 = 0x90000005. TALK_KIND masks
        // bit 31 away, so the mark does not change the kind when the code comes back to TalkTo.
        TalkCode c = static_cast<TalkCode>(q) + (state == 1 ? 0x10000000u : 0x20000000u);
        if (s.Var(kQuestTakenBase + q) > 0) c += TALK_TAKEN_MARK;
        add(c);
    }
    return n;
}

const ShopAssortmentRow* ShopAssortment() {
    const CampaignState& s = State();
    const CScenarioLocation* here = s.g_currentLocation;
    // The id range is checked because the id indexes the shelf table directly; anywhere but in a
    // town the caller gets four zero rows.
    if (!here || here->type != SCENARIO_LOCATION_TOWN || here->id < 1 || here->id >= SCENARIO_TOWN_COUNT)
        return g_noShelves;
    return s.g_shopAssortment[here->id];
}

}  // namespace scenario
