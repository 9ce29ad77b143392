#pragma once
// Sound effects on a fixed set of channels shared by every sound. An effect
// loads its file on first play into one buffer duplicated once per channel,
// so copies of one sound overlap; when every channel is busy a new sound
// takes the channel of the least important sound below its own priority.
// Volumes are attenuations in hundredths of a decibel (0 full, -10000
// silence), pan runs from -10000 (left) to 10000 (right).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/sound_wav.h"
#include "platform/audio.h"
#include "platform/message_queue.h"

class CSoundEffect;

class CSoundChannel {
public:
    // Plays the buffer from its current position.
    void Play(bool loop);
    // Stops the buffer and rewinds it; the channel keeps it.
    void StopAndRewind();
    // Stops the buffer and empties the channel.
    void StopAndClear();

    uint8_t priority = 0;
    platform::SoundBuffer* buffer = nullptr;
    CSoundEffect* owner = nullptr;
    // A control's press: it ends by itself, also when the map or the screen
    // it was pressed on goes in the same step.
    bool pressSound = false;
};

// Null when starting sound failed; every operation then does nothing.
extern std::unique_ptr<platform::AudioDevice> g_directSound;
extern platform::PcmFormat g_primaryFormat;
extern std::vector<CSoundChannel> g_soundChannels;
extern int32_t g_soundChannelCount;
// The window given to InitSound; the music player posts to it.
extern platform::MessageWindow* g_soundWindow;
// ADPCM files are decoded to 22,050 Hz 16-bit mono.
extern platform::PcmFormat g_adpcmTargetFormat;
// Called after each 64 KB block of a load so the pointer keeps moving.
extern void (*g_soundLoadProgressHook)();

// The sound-effect volume setting, an attenuation added to every interface
// and positional sound (0 full).
extern int32_t g_nSfxVolume;
// The speech volume setting, an attenuation added to every voice and spoken
// line (0 full).
extern int32_t g_speechVolume;

// The primary formats tried in turn.
extern const platform::PcmFormat kPrimaryFormats[4];

// Returns 0 on success, else non-zero (sound stays off; logged).
int InitSound(platform::MessageWindow* window, int32_t channelCount, const char* device);
void ReleaseSound();

class CSoundEffect {
public:
    explicit CSoundEffect(std::string fileName);
    ~CSoundEffect();
    CSoundEffect(const CSoundEffect&) = delete;
    CSoundEffect& operator=(const CSoundEffect&) = delete;

    // A missing file leaves the effect unloaded without a message; a damaged
    // one is logged, naming it.
    void Load();
    // The channel it plays on; null when it does not.
    CSoundChannel* Play(int32_t volume, int32_t pan, bool loop, uint8_t priority, uint32_t frequency);
    CSoundChannel* GetPlayingChannel();
    // Callers empty the channels first.
    void Unload();

    const std::string& FileName() const { return m_fileName; }
    bool IsLoaded() const { return m_loaded; }
    const std::vector<std::unique_ptr<platform::SoundBuffer>>& Copies() const { return m_copies; }

private:
    std::string m_fileName;
    bool m_loaded = false;
    std::vector<std::unique_ptr<platform::SoundBuffer>> m_copies;
};

// Takes the effect and deletes it once its copies that play once have
// ended; copies that loop are stopped now. An effect with nothing playing
// goes at once. Lets a screen that closes free a sound it just started.
void DeleteSoundEffectWhenDone(CSoundEffect* effect);
// An effect handed over by DeleteSoundEffectWhenDone that still sounds.
bool IsFinishingSoundEffect(const CSoundEffect* effect);

// A free channel, else the first of the lowest priority below the given
// one (stopped and emptied); null when there is none.
CSoundChannel* AllocSoundChannel(uint8_t priority);

// Slider position 0 .. range to attenuation -range .. 0 and back.
int32_t SliderToAttenuation(int32_t position, int32_t range);
int32_t AttenuationToSlider(int32_t attenuation, int32_t range);

class CFile;

// What a sound file becomes in memory: its PCM format (the file's own, or
// g_adpcmTargetFormat for ADPCM) and the size of the samples.
struct SoundFileInfo {
    WavHeader header;
    platform::PcmFormat format;
    uint32_t bytes = 0;
};
// Reads and checks the header; false with the reason in error.
bool PrepareSoundFile(CFile& file, SoundFileInfo& info, std::string& error);
// Reads (PCM) or decodes (ADPCM) the samples into dest, info.bytes long, in
// blocks of at most 64 KB with g_soundLoadProgressHook after each.
bool ReadSoundData(CFile& file, const SoundFileInfo& info, uint8_t* dest, std::string& error);
