/*
 * Builds the table of numbered effects and the voice sets, and empties them again.
 * LoadSoundEffects sizes the table from the registry's count, creates an effect for each named
 * entry, and then fills the voice sets from folder names fixed in the code. Lookups by number go
 * through SoundEffectNumber, which answers null for gaps and for numbers out of range.
 */
#include "media/sfx_registry.h"

#include <algorithm>

#include "platform/cstring.h"
#include "platform/log.h"
#include "resources/registry.h"

std::vector<std::unique_ptr<CSoundEffect>> g_soundEffects;
CVoiceSet g_voiceSets[4];
CVoiceSet g_mercVoiceSets[2];
CVoiceSet g_mageVoiceSets[2];

namespace {
// Effect numbers are 16-bit where the game sends them.
constexpr int32_t kMaxSfxCount = 65535;

// The order must match CVoiceSet::Slot, since Load uses the slot number as the index here.
const char* const kVoiceFiles[CVoiceSet::kSlotCount] = {
    "select1", "select2", "command1", "command2", "command3", "retreat", "defend", "idle", "easy", "hard", "die"};
}

CSoundEffect* SoundEffectNumber(int32_t n) {
    return n > 0 && static_cast<size_t>(n) < g_soundEffects.size() ? g_soundEffects[static_cast<size_t>(n)].get()
                                                                   : nullptr;
}

void CVoiceSet::Load(const std::string& folder) {
    // Loading a set again destroys the effects it held before.
    for (int i = 0; i < kSlotCount; ++i)
        m_effects[i] = std::make_unique<CSoundEffect>("sfx\\" + folder + "\\" + kVoiceFiles[i] + ".wav");
}

void CVoiceSet::Free() {
    for (auto& e : m_effects) e.reset();
}

void LoadSoundEffects() {
    CRegistry registry;
    registry.Open(kSfxRegistryFile);
    int32_t count = GetIntSetting(registry, kSfxRegistryFile, "Global", "SfxCount", 0);
    if (count < 0 || count > kMaxSfxCount) {
        // Logged before the clamp, so the message shows the number as the registry had it.
        platform::LogWarning(StringPrintf("%s: SfxCount %d is outside 0 .. %d; using %d", kSfxRegistryFile, count,
                                          kMaxSfxCount, count < 0 ? 0 : kMaxSfxCount));
        count = std::clamp(count, 0, kMaxSfxCount);
    }
    g_soundEffects.clear();
    // One extra entry lets effect numbers index directly: a count of 3 gives entries 0 to 3.
    g_soundEffects.resize(static_cast<size_t>(count) + 1);
    for (int32_t i = 1; i <= count; ++i) {
        char name[256];
        registry.GetAsString("Sfx", StringPrintf("Sfx%d", i).c_str(), "", name, sizeof name);
        if (name[0])
            g_soundEffects[static_cast<size_t>(i)] = std::make_unique<CSoundEffect>(std::string("sfx\\") + name + ".wav");
    }
    for (int s = 0; s < 2; ++s) {
        const std::string letter = s == 0 ? "m" : "f";
        // For s = 0 this puts mf_hero in entry 2, and m_peasant goes in entry 0 below; s = 1 fills
        // entries 3 and 1.
        g_voiceSets[2 + s].Load(letter + "f_hero");
        g_mercVoiceSets[s].Load(letter + "f_merc");
        g_mageVoiceSets[s].Load(letter + "_mage");
        g_voiceSets[s].Load(letter + "_peasant");
    }
}

void FreeSoundEffects() {
    g_soundEffects.clear();
    for (auto& v : g_voiceSets) v.Free();
    for (auto& v : g_mercVoiceSets) v.Free();
    for (auto& v : g_mageVoiceSets) v.Free();
}
