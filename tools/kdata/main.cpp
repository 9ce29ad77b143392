// kdata: builds and inspects the game's data files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <malloc.h>
#include <vector>

#include "platform/fs.h"
#include "tools/kdata/commands.h"

namespace kdata {
namespace {
// The list lives inside the function so that it is constructed on first use. Registrar objects in
// other source files run during static initialization, in no set order between files, and a plain
// global vector might not exist yet when they push into it.
std::vector<Command>& Commands() {
    static std::vector<Command> c;
    return c;
}
std::vector<DemoStep>& Steps() {
    static std::vector<DemoStep> s;
    return s;
}

// Returns 1 so that main can pass the result straight on as the exit code; the help branch ignores
// it and returns 0. The commands are sorted by name in a copy, which leaves the registration list
// alone.
int Usage() {
    std::fprintf(stderr, "usage: kdata COMMAND ...\n");
    std::fprintf(stderr, "  demo OUTDIR            generate the demo data set\n");
    std::fprintf(stderr, "  show OUTDIR            list the demo data set through the game's readers\n");
    std::vector<Command> cs = Commands();
    std::sort(cs.begin(), cs.end(), [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
    for (const auto& c : cs) std::fprintf(stderr, "  %s\n", c.usage);
    return 1;
}

// The sort is stable, so steps with an equal order value keep the order in which they registered.
std::vector<DemoStep> SortedSteps() {
    std::vector<DemoStep> s = Steps();
    std::stable_sort(s.begin(), s.end(), [](const DemoStep& a, const DemoStep& b) { return a.order < b.order; });
    return s;
}

// Runs the build steps in ascending order. An exception from one step ends the run, and what the
// earlier steps wrote stays in OUTDIR.
int Demo(const Args& a) {
    if (a.size() != 1) throw Failure{"usage: kdata demo OUTDIR"};
    if (!platform::MakeDirectories(a[0])) throw Failure{a[0] + ": cannot create the directory"};
    for (const auto& s : SortedSteps()) {
        if (!s.build) continue;
        std::printf("demo: %s\n", s.name);
        s.build(DataDirectory(), a[0]);
    }
    return 0;
}

int Show(const Args& a) {
    if (a.size() != 1) throw Failure{"usage: kdata show OUTDIR"};
    for (const auto& s : SortedSteps()) {
        if (!s.show) continue;
        std::printf("== %s\n", s.name);
        s.show(a[0]);
    }
    return 0;
}
}  // namespace

Registrar::Registrar(const Command& c) { Commands().push_back(c); }
Registrar::Registrar(const DemoStep& s) { Steps().push_back(s); }

// A variable that is set but empty counts as unset.
std::string DataDirectory() {
    if (const char* d = std::getenv("KESTRA_DATA_DIR"); d && *d) return d;
    return std::string(KESTRA_SOURCE_DIR) + "/data";
}

// The extension includes its dot and is matched with case. A missing directory gives an empty
// list, and the sort makes the result independent of the order the file system reports.
std::vector<std::filesystem::path> FilesWithExtension(const std::filesystem::path& dir, const char* extension) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == extension) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kdata

int main(int argc, char** argv) {
    using namespace kdata;
    // A batch of many big, short-lived pictures: keep freed memory for the
    // next one instead of handing it back and faulting fresh pages in.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    if (argc < 2) return Usage();
    std::string name = argv[1];
    Args rest(argv + 2, argv + argc);
    try {
        if (name == "demo") return Demo(rest);
        if (name == "show") return Show(rest);
        // The built-in names are tested first, so a registered command called demo or show would
        // not be reached.
        for (const auto& c : Commands())
            if (name == c.name) return c.run(rest);
        if (name == "help" || name == "--help") {
            Usage();
            return 0;
        }
        std::fprintf(stderr, "kdata: unknown command '%s'\n", name.c_str());
        return Usage();
    } catch (const Failure& f) {
        std::fprintf(stderr, "kdata: %s\n", f.message.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kdata: %s\n", e.what());
    }
    return 1;
}
