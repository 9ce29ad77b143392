#pragma once
// An install folder for the game made from the demo data kdata writes: the
// archives and the loose tree, in a folder of the test's own.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tests/support/run_kdata.h"

namespace shell_test {

namespace fs = std::filesystem;

// Makes the demo data under root/data once; false when kdata failed.
inline bool MakeDemoInstall(const std::string& root) {
    fs::create_directories(root);
    return test_support::MakeDemoData(root, root + "/data").status == 0;
}

// The demo install a test suite makes once, in a temporary folder named
// after the suite and the process, removed with it.
struct SuiteInstall {
    explicit SuiteInstall(const std::string& name)
        : root(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))), ok(MakeDemoInstall(root)) {}
    ~SuiteInstall() { fs::remove_all(root); }
    std::string Data() const { return root + "/data"; }

    const std::string root;
    const bool ok;
};

// The install a suite of tests shares, in a folder of this process: made
// before its first test, removed after its last.
inline void MakeSuiteInstall(const std::string& name, std::string*& root, bool& ok) {
    root = new std::string((fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string());
    ok = MakeDemoInstall(*root);
}
inline void RemoveSuiteInstall(std::string*& root) {
    fs::remove_all(*root);
    delete root;
    root = nullptr;
}

// The demo data as the game's resources: its loose tree searched, its
// archives mounted.
inline void MountDemoData(const std::string& root) {
    g_resourceManager.Reset();
    AddSearchDirectory((root + "/data").c_str());
    for (const char* a : {"graphics.res", "main.res", "patch.res", "world.res", "sfx.res"}) MountArchive(a);
}

// A copy of the install folder without one file.
inline std::string InstallWithout(const std::string& root, const std::string& install, const std::string& file) {
    const std::string copy = root + "/without-" + file;
    fs::remove_all(copy);
    test_support::CopyDemoData(install, copy);
    fs::remove(fs::path(copy) / file);
    return copy;
}

}  // namespace shell_test
