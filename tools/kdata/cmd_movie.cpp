// kdata movie: cut-scene movies written from JSON sources and read back as
// the game's movie reader reads them; demo step "movies": data/movies/
// <path>.json becomes tree/video/movies/<path>.smk (video.res).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#if KESTRA_HAVE_SDL2
#include <SDL.h>
#endif

#include "media/movie_player.h"
#include "media/sound.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/movie.h"
#include "platform/thread.h"
#include "resources/registry.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tools/kdata/commands.h"
#include "tools/kdata/screen_video.h"
#include "tools/kit/movie_writer.h"
#include "tools/kit/output.h"

namespace kdata {
namespace {

namespace fs = std::filesystem;

// Writes cut-scene movies from JSON sources, lists what the decoder finds in a movie, and plays
// one through the game's own player. Info uses the decoder alone, while Play starts video, sound
// and resource lookup and relies on PlayScope to put those globals back. Play has two modes: in a
// window it runs on real time, and headless it drives a manual clock and can save each frame as a
// picture. The demo step builds a tree of movies and lists them.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{path + ": cannot read"};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The two try blocks are kept apart so that a fault in the JSON names the source and a failed
// write names the output. The movie is complete in memory before the output is touched.
void BuildOne(const std::string& source, const std::string& out) {
    const std::vector<uint8_t> text = ReadBytes(source);
    std::vector<uint8_t> movie;
    try {
        movie = kit::BuildMovie(kit::ReadMovieSource(std::string(text.begin(), text.end()), source));
    } catch (const std::invalid_argument& e) {
        throw Failure{source + ": " + e.what()};
    }
    try {
        kit::WriteOutputFile(out, movie);
    } catch (const CFileException& e) {
        throw Failure{out + ": " + CFileException::CauseText(e.m_cause)};
    }
}

int Info(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    std::string error;
    auto movie = platform::MovieDecoder::Open(platform::MemoryMovieSource(bytes.data(), bytes.size()), error);
    if (!movie) throw Failure{path + ": " + error};
    std::printf("%s: %dx%d, %d frames, %lld us per frame", path.c_str(), movie->Width(), movie->Height(),
                movie->FrameCount(), static_cast<long long>(movie->FramePeriodUs()));
    if (movie->HasAudio())
        std::printf(", audio %d Hz %d channel(s)\n", movie->AudioRate(), movie->AudioChannels());
    else
        std::printf(", no audio\n");
    // Decodes the whole movie, so damage in a late frame is found as well, not just a bad header.
    while (movie->NextFrame()) {
        // An order-sensitive checksum for comparing frames between two movies. Indices 1, 2, 3
        // give (1 * 31 + 2) * 31 + 3 = 1026, printed as 00000402; longer frames wrap at 32 bits.
        uint32_t sum = 0;
        for (uint8_t v : movie->Indices()) sum = sum * 31 + v;
        const size_t samples = movie->TakeAudio().size();
        std::printf("frame %d: %s, %zu samples, indices %08x\n", movie->FrameNumber() - 1,
                    movie->PaletteChanged() ? "new palette" : "same palette", samples, sum);
    }
    // NextFrame returns false both at the end and on a decoding error; only the error text tells
    // them apart.
    if (!movie->Error().empty()) throw Failure{path + ": " + movie->Error()};
    return 0;
}

constexpr int kPlayWidth = 640, kPlayHeight = 480;
const char kUsage[] =
    "usage: kdata movie build SOURCE.json OUT.smk | movie info FILE | movie play FILE [--window] [--frames DIR]";

struct PlayOptions {
    std::string file;
    bool window = false;
    std::string framesDir;
};

PlayOptions ParsePlay(const Args& a) {
    PlayOptions o;
    // Starts at 1 because a[0] is the word "play". One file name is accepted and a second is
    // refused. --frames takes the next argument whatever it looks like, and as the last argument
    // it ends in the usage text.
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "--window")
            o.window = true;
        else if (a[i] == "--frames" && i + 1 < a.size())
            o.framesDir = a[++i];
        else if (o.file.empty() && a[i].rfind("--", 0) != 0)
            o.file = a[i];
        else
            throw Failure{kUsage};
    }
    if (o.file.empty()) throw Failure{kUsage};
    return o;
}

// Puts back what playing changed in the game's globals however it ends.
struct PlayScope {
    // The clock lives in the scope because the global clock points at it during headless play. The
    // destructor body runs before members are destroyed, so the old clock is back before this one
    // goes.
    platform::ManualClock clock;
    platform::Clock* previousClock = nullptr;
    ~PlayScope() {
        ReleaseSound();
        ReleaseVideo();
        platform::SelectVideoBackend(platform::VideoBackend::Automatic);
        g_resourceManager.Reset();
        // A null previousClock means the clock was never replaced, as in window mode, and it is
        // then left alone.
        if (previousClock) platform::SetClock(previousClock == &platform::SystemClock() ? nullptr : previousClock);
    }
};

// True once a key, a click or closing the window asks the movie to stop.
bool StopAsked() {
#if KESTRA_HAVE_SDL2
    // Events are taken until one asks to stop; the others are dropped. Without SDL the movie plays
    // to its end.
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (e.type == SDL_QUIT || e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
            return true;
#endif
    return false;
}

// The movie through the game's player, in a window until a key or click,
// or headless on a clock that makes every frame due at once, each frame
// then written as DIR/frameNNNN.png.
int Play(const PlayOptions& o) {
    std::error_code ec;
    if (!fs::is_regular_file(o.file, ec)) throw Failure{o.file + ": no such movie file"};
    // Made absolute so that a bare file name has a parent folder, which becomes the search
    // directory below. LoadScript is then given the file name alone.
    const fs::path path = fs::absolute(o.file, ec);
    if (!o.framesDir.empty()) {
        fs::create_directories(o.framesDir, ec);
        if (!fs::is_directory(o.framesDir, ec)) throw Failure{o.framesDir + ": cannot make the frames directory"};
    }
    // Created before the first global is changed, so every later throw passes through its cleanup.
    PlayScope scope;
    g_resourceManager.Reset();
    try {
        AddSearchDirectory(path.parent_path().string().c_str());
    } catch (const CFileException& e) {
        throw Failure{o.file + ": " + e.what()};
    }
    const bool window = o.window && DisplayPresent();
    if (!StartVideo(window, kPlayWidth, kPlayHeight)) throw Failure{"video: cannot start"};
    // Asks which driver really started instead of trusting the request. The choice of clock, the
    // sleeping and the check for a stop all hang on this.
    const bool shown = g_directDraw && std::string(g_directDraw->Name()) == "sdl";
    if (shown)
        InitSound(nullptr, 0, nullptr);  // no device: the movie plays silent
    else
        scope.previousClock = platform::SetClock(&scope.clock);
    g_appActive = true;

    CMoviePlayer player;
    // 0x7C00 is the red mask of 5-5-5 pixels; any other value is treated as 5-6-5.
    const uint16_t red = ReadPixelFormat();
    player.SetSurface(g_backBuffer.get(), red == 0x7C00 ? platform::kMasks555 : platform::kMasks565);
    // The player logs why a movie does not open; here that is the one line
    // of the refusal.
    std::string why = "not a movie the player can open";
    // The sink holds a reference to why, and later errors overwrite earlier ones, so the last is
    // reported. Both the catch below and the normal path put the old sink back.
    const platform::LogSink previousSink = platform::SetLogSink([&why](platform::LogLevel level, const std::string& t) {
        if (level == platform::LogLevel::Error) why = t;
    });
    int opened = 0;
    try {
        opened = player.LoadScript(path.filename().string().c_str(), kPlayWidth, kPlayHeight);
    } catch (const CRegException& e) {
        platform::SetLogSink(previousSink);
        throw Failure{o.file + ": its script: " + e.Text()};
    }
    platform::SetLogSink(previousSink);
    if (opened != 1) throw Failure{o.file + ": " + why};
    int frames = 0;
    for (int go = 1; go;) {
        if (shown && StopAsked()) break;
        // Headless play never waits: each pass moves the manual clock on before a frame is asked
        // for.
        if (!shown) scope.clock.Advance(1000);
        // PlayFrame does not say whether it drew anything, so the frame number before and after
        // tells. If it is unchanged, the window mode sleeps briefly and both modes try again,
        // without counting or saving a frame.
        const int before = player.CurrentFrame();
        go = player.PlayFrame(0);
        // The end comes in a call of its own, after the last frame's time.
        if (!go) break;
        if (player.CurrentFrame() == before) {
            if (shown) platform::Sleep(2);
            continue;
        }
        // Presented first, because CaptureFront below takes the picture from the screen's front
        // side.
        PresentScreen();
        if (!o.framesDir.empty()) {
            char name[32];
            // Numbers start at 0, so the first file is frame0000.png, and the count printed at the
            // end is one more than the last number.
            std::snprintf(name, sizeof name, "frame%04d.png", frames);
            const std::string out = (fs::path(o.framesDir) / name).string();
            try {
                kit::WritePng(out, CaptureFront(kPlayWidth, kPlayHeight));
            } catch (const std::exception& e) {
                throw Failure{out + ": " + e.what()};
            }
        }
        ++frames;
    }
    std::printf("%s: %d frames played\n", o.file.c_str(), frames);
    return 0;
}

int RunMovie(const Args& a) {
    // Looked for in every position and before the commands, so "play --help" prints the usage
    // instead of failing in ParsePlay.
    for (const std::string& s : a)
        if (s == "--help") {
            std::printf("%s\n", kUsage);
            return 0;
        }
    if (!a.empty() && a[0] == "play") return Play(ParsePlay(a));
    if (a.size() == 3 && a[0] == "build") {
        BuildOne(a[1], a[2]);
        return 0;
    }
    if (a.size() == 2 && a[0] == "info") return Info(a[1]);
    throw Failure{kUsage};
}

void BuildMovies(const std::string& dataDir, const std::string& outDir) {
    const fs::path sources = fs::path(dataDir) / "movies";
    for (const auto& src : FilesWithExtension(sources, ".json")) {
        // The path below the movies folder is kept, so movies/intro/logo.json goes to
        // tree/video/movies/intro/logo.smk.
        fs::path rel = src.lexically_relative(sources);
        rel.replace_extension(".smk");
        BuildOne(src.string(), (fs::path(outDir) / "tree/video/movies" / rel).string());
    }
}

void ShowMovies(const std::string& outDir) {
    const fs::path root = fs::path(outDir) / "tree/video";
    std::error_code ec;
    // A missing folder means no movies were built, and the step then shows nothing.
    if (!fs::is_directory(root, ec)) return;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().extension() != ".smk") continue;
        const std::vector<uint8_t> bytes = ReadBytes(e.path().string());
        std::string error;
        auto movie = platform::MovieDecoder::Open(platform::MemoryMovieSource(bytes.data(), bytes.size()), error);
        // A movie that does not open ends the step, so the listing doubles as a check of what was
        // built.
        if (!movie) throw Failure{e.path().string() + ": " + error};
        std::printf("  %s: %dx%d, %d frames\n", fs::relative(e.path(), root).generic_string().c_str(), movie->Width(),
                    movie->Height(), movie->FrameCount());
    }
}

const Registrar kCommand{Command{
    "movie", "movie build SOURCE.json OUT.smk | movie info FILE | movie play FILE [--window] [--frames DIR]",
    &RunMovie}};
const Registrar kStep{DemoStep{650, "movies", &BuildMovies, &ShowMovies}};

}  // namespace

}  // namespace kdata
