#pragma once
// Runs the built kdata as a separate process, the way a person would, and
// collects its exit status and both output streams.
#include <sys/wait.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace test_support {

struct KdataRun {
    int status = -1;
    std::string out, err;
};

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// kdata with the given arguments, started in workDir (the game's first
// search directory is the current one); env is put before the command
// (e.g. "env -u DISPLAY KESTRA_VIDEO=headless"). The streams go through
// files in workDir.
inline KdataRun RunKdata(const std::string& workDir, const std::vector<std::string>& args, const std::string& env = "");

// Any built program of bin/ the same way.
inline KdataRun RunTool(const std::string& tool, const std::string& workDir, const std::vector<std::string>& args,
                        const std::string& env = "") {
    const char* bin = std::getenv("KESTRA_BINARY_DIR");
    std::string cmd = "cd " + ShellQuote(workDir) + " && " + (env.empty() ? "" : env + " ") +
                      ShellQuote(std::string(bin ? bin : ".") + "/bin/" + tool);
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    cmd += " >" + ShellQuote(workDir + "/out") + " 2>" + ShellQuote(workDir + "/err");
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFileText(workDir + "/out"), ReadFileText(workDir + "/err")};
}

inline KdataRun RunKdata(const std::string& workDir, const std::vector<std::string>& args, const std::string& env) {
    return RunTool("kdata", workDir, args, env);
}

// What `kdata demo dest` makes, in dest: a copy of what the build made once
// (test-demo-data), or kdata run in workDir when the build has none. The
// loose tree (the kit's ten thousand sources of the archives, which the
// programs only read) is a link to the build's: copied for every test
// process it was most of the suites' disk writes. A test that rebuilds files
// of the tree asks for its own (ownTree).
inline KdataRun MakeDemoData(const std::string& workDir, const std::string& dest, const std::string& env = "",
                             bool ownTree = false) {
    namespace fs = std::filesystem;
    const char* bin = std::getenv("KESTRA_BINARY_DIR");
    const fs::path made = fs::path(bin ? bin : ".") / "test-demo-data";
    std::error_code ec;
    if (!fs::exists(made.string() + ".stamp", ec)) return RunKdata(workDir, {"demo", dest}, env);
    fs::create_directories(dest, ec);
    for (fs::directory_iterator it(made, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path to = fs::path(dest) / it->path().filename();
        if (it->path().filename() == "tree" && !ownTree) {
            if (!fs::exists(fs::symlink_status(to, ec))) fs::create_directory_symlink(it->path(), to, ec);
        } else {
            fs::copy(it->path(), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        }
        if (ec) break;
    }
    if (ec) return {1, "", "copying " + made.string() + " to " + dest + ": " + ec.message()};
    return {0, "", ""};
}

// A copy of a data folder MakeDemoData made, its tree still the one link.
inline void CopyDemoData(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// A scratch folder named after prefix whose "data" folder holds what
// `kdata demo` makes; removed with it. A failed run leaves error set.
class DemoTree {
public:
    explicit DemoTree(const std::string& prefix) {
        std::string t = platform::TempDirectory() + prefix + "-XXXXXX";
        if (!::mkdtemp(t.data())) {
            error = "mkdtemp failed";
            return;
        }
        dir = t;
        const KdataRun demo = MakeDemoData(dir, dir + "/data");
        if (demo.status != 0) error = "kdata demo: " + demo.err;
    }
    ~DemoTree() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    DemoTree(const DemoTree&) = delete;
    DemoTree& operator=(const DemoTree&) = delete;

    std::string dir, error;
};

}  // namespace test_support
