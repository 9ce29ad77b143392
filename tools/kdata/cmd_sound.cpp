// kdata sound and kdata listen: sound files synthesised from JSON sources,
// their chunks listed, and the demo sounds played through the game's mixer;
// demo step "sounds": data/sound/<archive>/<path>.json becomes
// tree/<archive>/<path>.wav, shown back through the game's readers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/music.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tools/kdata/commands.h"
#include "tools/kit/output.h"
#include "tools/kit/sound_writer.h"

namespace kdata {
namespace {

namespace fs = std::filesystem;

// The demo's two music tracks, named in tunes.txt.
const char* const kDemoTracks[] = {"music\\menu.wav", "music\\map.wav"};

// A file that cannot be opened and one that does not parse both end as a Failure that names the
// path, so callers need no JSON error handling of their own for reading.
nlohmann::json ReadJson(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw Failure{path + ": cannot read"};
    try {
        return nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw Failure{path + ": not JSON (" + e.what() + ")"};
    }
}

// The path is handed on with the parsed JSON as the builder's second argument. An invalid_argument
// from the builder becomes a Failure with its text unchanged: no path is put in front here.
std::vector<uint8_t> BuildFromFile(const std::string& source) {
    try {
        return kit::BuildSoundFromSource(ReadJson(source), source);
    } catch (const std::invalid_argument& e) {
        throw Failure{e.what()};
    }
}

// The argument count must match exactly as well as the first word, so "info" with two files falls
// through to the usage Failure.
int RunSound(const Args& a) {
    if (a.size() == 3 && a[0] == "build") {
        const std::vector<uint8_t> bytes = BuildFromFile(a[1]);
        try {
            kit::WriteOutputFile(a[2], bytes);
        } catch (const CFileException& e) {
            throw Failure{a[2] + ": " + CFileException::CauseText(e.m_cause)};
        }
        return 0;
    }
    if (a.size() == 2 && a[0] == "info") {
        std::vector<uint8_t> bytes;
        try {
            bytes = platform::ReadWholeFile(a[1]);
        } catch (const CFileException& e) {
            throw Failure{a[1] + ": " + CFileException::CauseText(e.m_cause)};
        }
        std::printf("%s\n", kit::DescribeWav(bytes).dump(2).c_str());
        return 0;
    }
    throw Failure{"usage: kdata sound build SOURCE.json OUT.wav | sound info FILE"};
}

// ------------------------------------------------------------ the game's side

// Starts sound on a device, mounts the demo's sound archives, and puts all
// of it back however the command ends.
struct SoundScope {
    // Members outlive the destructor's body, so the window and the clock still exist while sound
    // is being released there.
    platform::MessageWindow window;
    platform::ManualClock clock;
    // Set only by StartHeadless: the destructor resets the global clock only if this scope
    // replaced it.
    bool manualClock = false;
    // The order matters: effects go before the sound system they play on, and the clock is reset
    // only after sound has stopped using it.
    ~SoundScope() {
        FreeSoundEffects();
        ReleaseSound();
        platform::SetAudioDeviceFactory({});
        platform::SelectAudioBackend(platform::AudioBackend::Automatic);
        if (manualClock) platform::SetClock(nullptr);
        g_resourceManager.Reset();
    }
    // The reset comes first so that nothing mounted earlier can answer for a file of this
    // directory, and the directory is added before the archives that are looked up in it.
    void Mount(const std::string& dir) {
        g_resourceManager.Reset();
        try {
            AddSearchDirectory(dir.c_str());
            MountArchive("sfx");
            MountArchive("music");
        } catch (const CFileException& e) {
            throw Failure{dir + ": " + e.what() + " (run kdata demo first)"};
        }
    }
    // A headless device mixing as the manual clock moves; returns it.
    platform::HeadlessAudioDevice* StartHeadless() {
        // Set before anything can throw, so a device that fails to start still gets the clock put
        // back.
        manualClock = true;
        platform::SetClock(&clock);
        platform::HeadlessAudioDevice* device = nullptr;
        platform::SetAudioDeviceFactory([&device] {
            platform::HeadlessAudioDevice::Options o;
            o.followClock = true;
            auto d = std::make_unique<platform::HeadlessAudioDevice>(o);
            // The raw pointer is only borrowed: ownership leaves with the returned unique_ptr.
            device = d.get();
            return d;
        });
        if (InitSound(&window, 16, nullptr) != 0) throw Failure{"sound: the headless device did not start"};
        return device;
    }
};

void ShowSounds(const std::string& outDir) {
    SoundScope scope;
    scope.Mount(outDir);
    scope.StartHeadless();
    try {
        LoadSoundEffects();
    } catch (const CRegException& e) {
        throw Failure{e.Text()};
    }
    // An effect that does not load is listed as silent and is no failure. For a loaded one the
    // first copy's format and size are printed for all its copies.
    auto line = [](const std::string& label, CSoundEffect* e) {
        e->Load();
        if (!e->IsLoaded()) {
            std::printf("  %-28s %s: silent\n", label.c_str(), e->FileName().c_str());
            return;
        }
        const platform::SoundBuffer& b = *e->Copies()[0];
        std::printf("  %-28s %s: %u Hz %u-bit %s, %u bytes, %zu copies\n", label.c_str(), e->FileName().c_str(),
                    b.Format().samplesPerSec, b.Format().bitsPerSample, b.Format().channels == 2 ? "stereo" : "mono",
                    b.Size(), e->Copies().size());
    };
    // Index 0 is not counted and the loop starts at 1. Empty entries are counted here but skipped
    // below, so fewer lines than this number may follow.
    std::printf("effects: %zu numbers\n", g_soundEffects.size() - 1);
    for (size_t i = 1; i < g_soundEffects.size(); ++i)
        if (g_soundEffects[i]) line("effect " + std::to_string(i), g_soundEffects[i].get());
    for (int slot = 0; slot < CVoiceSet::kSlotCount; ++slot) line("voice mf_hero " + std::to_string(slot), g_voiceSets[2].Get(slot));
    for (const char* track : kDemoTracks) {
        try {
            CResFile file(track, CFile::modeRead);
            MusicHeader h;
            std::string error;
            if (!ReadMusicHeader(file, h, error)) throw Failure{std::string(track) + ": " + error};
            // The length is the data bytes over the bytes per second: 882000 bytes of 22050 Hz
            // 16-bit stereo, at 88200 a second, give 10.0 s.
            std::printf("  %-28s %u Hz %u-bit %s, %.1f s\n", track, h.format.samplesPerSec, h.format.bitsPerSample,
                        h.format.channels == 2 ? "stereo" : "mono",
                        double(h.dataEnd - kMusicDataOffset) / h.format.avgBytesPerSec);
        } catch (const CFileException& e) {
            throw Failure{std::string(track) + ": " + FileExceptionText(e)};
        }
    }
}

// An empty wav means that a real device is tried first; a name there means recording to that file.
struct ListenOptions {
    std::string dir, wav;
    double seconds = 8;
};

// An option without its value as the last word matches no branch, since it starts with "--", and
// ends in the usage text, as does a second directory.
ListenOptions ParseListen(const Args& a) {
    ListenOptions o;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--wav" && i + 1 < a.size()) {
            o.wav = a[++i];
        } else if (a[i] == "--seconds" && i + 1 < a.size()) {
            try {
                o.seconds = std::stod(a[++i]);
            } catch (const std::exception&) {
                // Out of range on purpose, so text that is no number meets the same Failure as a
                // bad value.
                o.seconds = -1;
            }
            // Written as a negated range because NaN, which stod accepts, fails every comparison
            // and is thus refused too. 0 is refused, 600 allowed.
            if (!(o.seconds > 0 && o.seconds <= 600)) throw Failure{"--seconds: must be a number of 0 .. 600"};
        } else if (o.dir.empty() && a[i].rfind("--", 0) != 0) {
            o.dir = a[i];
        } else {
            throw Failure{"usage: kdata listen OUTDIR [--wav FILE] [--seconds N]"};
        }
    }
    if (o.dir.empty()) throw Failure{"usage: kdata listen OUTDIR [--wav FILE] [--seconds N]"};
    return o;
}

int RunListen(const Args& a) {
    ListenOptions o = ParseListen(a);
    SoundScope scope;
    scope.Mount(o.dir);
    platform::HeadlessAudioDevice* headless = nullptr;
    if (o.wav.empty()) {
        platform::SelectAudioBackend(platform::AudioBackend::Sdl);
        if (InitSound(&scope.window, 16, nullptr) != 0) {
            // Drops the forced SDL choice before sound is started again. Filling in wav is what
            // sends the fallback down the recording path.
            platform::SelectAudioBackend(platform::AudioBackend::Automatic);
            o.wav = o.dir + "/listen.wav";
        }
    }
    if (!o.wav.empty()) headless = scope.StartHeadless();
    try {
        LoadSoundEffects();
    } catch (const CRegException& e) {
        throw Failure{e.Text()};
    }

    // Declared after the scope, so it is destroyed before the scope releases sound.
    CMusicPlayer player(kMusicBuffer);
    player.SetPlaylist({std::begin(kDemoTracks), std::end(kDemoTracks)});
    player.PlayTrack(0);
    player.SetVolume(-600);
    player.Play();

    // Effects over the music: numbered ones and the hero's voice, spread
    // across the stereo field at several volumes and rates.
    std::vector<CSoundEffect*> effects;
    // Borrowed pointers: the registries own the effects until the scope frees them, and gaps in
    // the numbering are left out.
    for (auto& e : g_soundEffects)
        if (e) effects.push_back(e.get());
    for (int slot = 0; slot < CVoiceSet::kSlotCount; ++slot) effects.push_back(g_voiceSets[2].Get(slot));
    // The tables have 5, 3 and 4 entries, so their combinations repeat only after 60 plays. The
    // eighth play (played = 7) takes volume -400, pan 6000 and rate 26000.
    const int32_t pans[] = {-6000, 0, 6000, -2500, 2500};
    const int32_t volumes[] = {0, -400, -800};
    const uint32_t rates[] = {0, 0, 18000, 26000};
    int played = 0;
    const uint32_t totalMs = static_cast<uint32_t>(o.seconds * 1000);
    const auto started = std::chrono::steady_clock::now();
    for (uint32_t t = 0; t < totalMs; t += 10) {
        // 350 must stay a multiple of the 10 ms step or plays would be missed. Eight seconds start
        // 23 effects, at 0, 350 ... 7700 ms.
        if (t % 350 == 0 && !effects.empty()) {
            effects[played % effects.size()]->Play(volumes[played % 3], pans[played % 5], false,
                                                   static_cast<uint8_t>(5 + played % 3), rates[played % 4]);
            ++played;
        }
        // The hook runs before the queue is drained, so a failure it posts is handled in the same
        // pass.
        scope.window.RunMusicHook();
        scope.window.Queue().Drain([&](const platform::WindowMessage& m) {
            if (m.message == platform::UM_MUSIC_FAILED) {
                // Moves on to the next track, wrapping: after track 1 of the two comes track 0.
                player.PlayTrack((player.GetCurrentTrack() + 1) % player.GetTrackCount());
                player.Play();
            }
        });
        // Recording moves the manual clock without waiting. Live playing sleeps until a time
        // counted from the start, so a late pass does not delay all the later ones.
        if (headless)
            scope.clock.Advance(10);
        else
            std::this_thread::sleep_until(started + std::chrono::milliseconds(t + 10));
    }
    if (headless) {
        // Brings the mix up to the clock's final time before the output is read.
        headless->CatchUp();
        kit::WavLayout layout;
        // Rate and channels come from the format actually in use; the bits are fixed at 16 to
        // match Output16.
        layout.rate = g_primaryFormat.samplesPerSec;
        layout.channels = g_primaryFormat.channels;
        layout.bits = 16;
        try {
            kit::WriteOutputFile(o.wav, kit::BuildWav(headless->Output16(), layout));
        } catch (const CFileException& e) {
            throw Failure{o.wav + ": " + CFileException::CauseText(e.m_cause)};
        }
        std::printf("listen: %.1f s, %d effects over the music, written to %s\n", o.seconds, played, o.wav.c_str());
    } else {
        std::printf("listen: %.1f s, %d effects over the music, on the %s device\n", o.seconds, played,
                    g_directSound->Name());
    }
    return 0;
}

// ------------------------------------------------------------ demo step

void BuildSounds(const std::string& dataDir, const std::string& outDir) {
    const fs::path sources = fs::path(dataDir) / "sound";
    for (const auto& src : FilesWithExtension(sources, ".json")) {
        // The first folder under data/sound is the archive: sfx/Door/Open.json becomes
        // tree/sfx/door/open.wav. A file directly in data/sound has no archive and is refused.
        fs::path rel = src.lexically_relative(sources);
        if (rel.parent_path().empty()) throw Failure{src.string() + ": a sound source belongs in data/sound/<archive>/"};
        rel.replace_extension(".wav");
        std::string out = rel.generic_string();
        // The whole path is lowered, archive included, so two sources differing only in case would
        // write the same file. The unsigned char parameter keeps tolower defined for bytes above
        // 127.
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
        kit::WriteOutputFile((fs::path(outDir) / "tree" / out).string(), BuildFromFile(src.string()));
    }
}

const Registrar kCommand{Command{"sound", "sound build SOURCE.json OUT.wav | sound info FILE", &RunSound}};
const Registrar kListen{Command{"listen", "listen OUTDIR [--wav FILE] [--seconds N]   play the demo sounds", &RunListen}};
const Registrar kStep{DemoStep{600, "sounds", &BuildSounds, &ShowSounds}};

}  // namespace
}  // namespace kdata
