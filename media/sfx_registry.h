#pragma once
// The game's numbered sound effects, listed in "sfx\sfx.reg", and the voice
// sets of the units that speak: one folder of eleven files each. Nothing is
// read from the sound files here; each effect loads on its first play, so a
// missing file only makes that sound silent.
#include <memory>
#include <string>
#include <vector>

#include "media/sound.h"

inline constexpr const char* kSfxRegistryFile = "sfx\\sfx.reg";

// Entry i is effect number i; entry 0 and effects without a name are null.
extern std::vector<std::unique_ptr<CSoundEffect>> g_soundEffects;
// Effect number n, null when the registry has none.
CSoundEffect* SoundEffectNumber(int32_t n);

class CVoiceSet {
public:
    enum Slot {
        kSelect1, kSelect2, kCommand1, kCommand2, kCommand3,
        kRetreat, kDefend, kIdle, kEasy, kHard, kDie, kSlotCount
    };
    // The eleven effects of "sfx\<folder>\" (names only).
    void Load(const std::string& folder);
    void Free();
    CSoundEffect* Get(int slot) const { return slot >= 0 && slot < kSlotCount ? m_effects[slot].get() : nullptr; }

private:
    std::unique_ptr<CSoundEffect> m_effects[kSlotCount];
};

// Peasants (m, f), then heroes (mf_hero, ff_hero).
extern CVoiceSet g_voiceSets[4];
extern CVoiceSet g_mercVoiceSets[2];
extern CVoiceSet g_mageVoiceSets[2];

// Throws the registry's CRegException when "sfx\sfx.reg" cannot be read.
void LoadSoundEffects();
void FreeSoundEffects();
