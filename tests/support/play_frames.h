#pragma once
// The frames a play script wrote, read back: a rectangle of one, and how
// many pixels of two rectangles differ.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/png_file.h"
#include "tests/support/run_kdata.h"

namespace test_support {

// The frame's RGBA bytes; none (with the reason in error) when it cannot be read.
inline std::vector<uint8_t> ReadFrame(const std::string& pngPath, std::string& error) {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (!ReadPngFile(pngPath, w, h, rgba, error)) rgba.clear();
    return rgba;
}

// A rectangle's RGB bytes of a frame `width` pixels wide; none of a frame
// that was not read.
inline std::vector<uint8_t> Area(const std::vector<uint8_t>& rgba, int left, int top, int right, int bottom,
                                 int width = 800) {
    std::vector<uint8_t> area;
    if (rgba.size() < size_t(width) * size_t(bottom) * 4) return area;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            for (int k = 0; k < 3; ++k) area.push_back(rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(k)]);
    return area;
}

// How many pixels of two areas differ.
inline size_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size()) / 3;
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

// scripts/<script> played by kestra2 headless on a demo data set of its own,
// in a fresh folder <name>-<pid> of the temporary directory (data, config
// and frames under it); `before` goes ahead of the data and script options,
// and `prepare` sees the data folder before the program starts (and may
// rebuild files of its tree: the tree is its own then).
struct ScriptPlay {
    std::filesystem::path root;
    KdataRun run;  // status 0 when the script ran to its end
    std::string Frame(const std::string& name) const { return (root / "frames" / (name + ".png")).string(); }
    // The named frame's RGBA bytes; none, and a failure, when it cannot be read.
    std::vector<uint8_t> Read(const std::string& name) const {
        std::string error;
        std::vector<uint8_t> rgba = ReadFrame(Frame(name), error);
        EXPECT_FALSE(rgba.empty()) << name << ": " << error;
        return rgba;
    }
};
inline ScriptPlay PlayDemoScript(const std::string& name, const std::string& script,
                                 const std::vector<std::string>& before = {},
                                 const std::function<void(const std::filesystem::path& data)>& prepare = nullptr) {
    namespace fs = std::filesystem;
    ScriptPlay play;
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    play.root = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(play.root);
    fs::create_directories(play.root / "config");
    fs::create_directories(play.root / "frames");
    play.run = MakeDemoData(play.root.string(), (play.root / "data").string(), "", prepare != nullptr);
    if (!source || play.run.status != 0) {
        if (!source) play.run = {1, "", "KESTRA_SOURCE_DIR is not set: run through ctest"};
        return play;
    }
    if (prepare) prepare(play.root / "data");
    std::vector<std::string> args = before;
    for (const std::string& a : {std::string("--data"), (play.root / "data").string(), std::string("--play"),
                                 std::string(source) + "/scripts/" + script, std::string("--frames"),
                                 (play.root / "frames").string()})
        args.push_back(a);
    play.run = RunTool("kestra2", play.root.string(), args,
                       "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless "
                       "KESTRA_CLOCK=step:10 KESTRA_CONFIG_DIR=" +
                           ShellQuote((play.root / "config").string()));
    return play;
}

}  // namespace test_support
