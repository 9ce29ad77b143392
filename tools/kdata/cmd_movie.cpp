// kdata movie: cut-scene movies written from JSON sources and read back as
// the game's movie stand-in reads them; demo step "movies": data/movies/
// <path>.json becomes tree/video/movies/<path>.smk (video.res).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/movie.h"
#include "tools/kdata/commands.h"
#include "tools/kit/movie_writer.h"
#include "tools/kit/output.h"

namespace kdata {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{path + ": cannot read"};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
    while (movie->NextFrame()) {
        uint32_t sum = 0;
        for (uint8_t v : movie->Indices()) sum = sum * 31 + v;
        const size_t samples = movie->TakeAudio().size();
        std::printf("frame %d: %s, %zu samples, indices %08x\n", movie->FrameNumber() - 1,
                    movie->PaletteChanged() ? "new palette" : "same palette", samples, sum);
    }
    if (!movie->Error().empty()) throw Failure{path + ": " + movie->Error()};
    return 0;
}

int RunMovie(const Args& a) {
    if (a.size() == 3 && a[0] == "build") {
        BuildOne(a[1], a[2]);
        return 0;
    }
    if (a.size() == 2 && a[0] == "info") return Info(a[1]);
    throw Failure{"usage: kdata movie build SOURCE.json OUT.smk | movie info FILE"};
}

void BuildMovies(const std::string& dataDir, const std::string& outDir) {
    const fs::path sources = fs::path(dataDir) / "movies";
    std::error_code ec;
    if (!fs::is_directory(sources, ec)) return;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(sources))
        if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& src : files) {
        fs::path rel = fs::relative(src, sources);
        rel.replace_extension(".smk");
        BuildOne(src.string(), (fs::path(outDir) / "tree/video/movies" / rel).string());
    }
}

void ShowMovies(const std::string& outDir) {
    const fs::path root = fs::path(outDir) / "tree/video";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().extension() != ".smk") continue;
        const std::vector<uint8_t> bytes = ReadBytes(e.path().string());
        std::string error;
        auto movie = platform::MovieDecoder::Open(platform::MemoryMovieSource(bytes.data(), bytes.size()), error);
        if (!movie) throw Failure{e.path().string() + ": " + error};
        std::printf("  %s: %dx%d, %d frames\n", fs::relative(e.path(), root).generic_string().c_str(), movie->Width(),
                    movie->Height(), movie->FrameCount());
    }
}

const Registrar kCommand{Command{"movie", "movie build SOURCE.json OUT.smk | movie info FILE", &RunMovie}};
const Registrar kStep{DemoStep{650, "movies", &BuildMovies, &ShowMovies}};

}  // namespace

}  // namespace kdata
