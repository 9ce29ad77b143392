// A unit's sounds and voices, each where the unit stands: the attack and
// spell sounds of its kind, the reactions to a blow or a fall, and the
// voice that answers a selection or an order.
#include "client/objects/unit.h"

#include "client/view/game_view.h"
#include "media/sfx_registry.h"
#include "media/unit_registry.h"
#include "platform/clock.h"
#include "resources/random.h"

namespace {

// Milliseconds. All three are measured against the one lastVoiceTime, so a selection voice also
// holds back an order voice or a reaction.
constexpr uint32_t kReactionInterval = 1500, kOrderInterval = 3000, kSelectInterval = 2000;

// Entry i of the kind's sound list as an effect; null for none or 0.
CSoundEffect* KindSound(const CUnitKind* kind, size_t i) {
    return kind && i < kind->Sound.size() ? SoundEffectNumber(kind->Sound[i]) : nullptr;
}

}  // namespace

bool CUnit::VoiceDue(uint32_t interval) { return VoiceDue(interval, platform::TimeMs()); }

// Asking claims the slot: a true answer stamps the time at once, so call it only when a voice will
// follow. The unsigned difference stays right when the clock wraps past zero.
bool CUnit::VoiceDue(uint32_t interval, uint32_t now) {
    if (now - lastVoiceTime < interval) return false;
    lastVoiceTime = now;
    return true;
}

// The order of the tests decides: a caster who is also a hero gets the mage set, and equipment[0]
// counts only when neither flag is set.
const CVoiceSet& CUnit::VoiceSet() const {
    const int female = (pictureFlags & kPicFemale) ? 1 : 0;
    if (pictureFlags & kPicCaster) return g_mageVoiceSets[female];
    if (pictureFlags & kPicHero) return g_voiceSets[2 + female];
    if (equipment[0]) return g_mercVoiceSets[female];
    return g_voiceSets[female];
}

void CUnit::PlayAt(CSoundEffect* effect, int32_t setting) const {
    if (view) view->PlaySoundAt(effect, x, y, setting);
}

void CUnit::PlayVoice(int slot) const { PlayAt(VoiceSet().Get(slot), g_speechVolume); }

void CUnit::PlaySpellSound() { PlayAt(SoundEffectNumber(500 + castKind), g_nSfxVolume); }

void CUnit::PlayAttackSound() { PlayAt(KindSound(Kind(), 0), g_nSfxVolume); }

int CUnit::PlayReaction(int kind) {
    // Only kinds 1 and 2 are throttled, so the clock is read for them alone.
    return PlayReaction(kind, kind == 1 || kind == 2 ? platform::TimeMs() : 0);
}

int CUnit::PlayReaction(int kind, uint32_t now) {
    if (kind < 0 || kind > 3) return 0;
    if ((kind == 1 || kind == 2) && !VoiceDue(kReactionInterval, now)) return 0;
    if (kind == 0) {
        PlayAt(KindSound(Kind(), 1), g_nSfxVolume);
    } else if (pictureFlags & (kPicHero | kPicMercenary)) {
        // Kind 0 was handled above, so kind - 1 runs from 0 to 2.
        static constexpr int kSlots[] = {CVoiceSet::kEasy, CVoiceSet::kHard, CVoiceSet::kDie};
        PlayVoice(kSlots[kind - 1]);
    } else {
        // Entries 0 and 1 are the attack and kind 0, so kinds 1 to 3 use entries 2 to 4.
        PlayAt(KindSound(Kind(), static_cast<size_t>(kind) + 1), g_speechVolume);
    }
    return 1;
}

int CUnit::PlayCommandVoice() {
    if (!VoiceDue(kOrderInterval)) return 0;
    const int r = RandomDraw() / 8192;
    // The sets are told apart by address. Such a unit never answers with kDefend: r = 3 becomes 3
    // % 3 = 0, which is kCommand1.
    const bool peasant = &VoiceSet() == &g_voiceSets[0] || &VoiceSet() == &g_voiceSets[1];
    PlayVoice(r < 3 || peasant ? CVoiceSet::kCommand1 + r % 3 : CVoiceSet::kDefend);
    return 1;
}

int CUnit::PlayDefendVoice() { return PlayThrottledVoice(CVoiceSet::kDefend); }
int CUnit::PlayRetreatVoice() { return PlayThrottledVoice(CVoiceSet::kRetreat); }
int CUnit::PlayIdleVoice() { return PlayThrottledVoice(CVoiceSet::kIdle); }

int CUnit::PlayThrottledVoice(int slot) {
    if (!VoiceDue(kOrderInterval)) return 0;
    PlayVoice(slot);
    return 1;
}

int CUnit::PlaySelectVoice() {
    if (!VoiceDue(kSelectInterval)) return 0;
    PlayVoice(RandomDraw() / 16384 == 0 ? CVoiceSet::kSelect1 : CVoiceSet::kSelect2);
    return 1;
}
