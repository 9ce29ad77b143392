#include "platform/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <sys/stat.h>

#include "platform/ordinals.h"

namespace platform {

std::string ProgramDirectory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string InstalledDataDirectory() {
    const std::string bin = ProgramDirectory();
    const size_t slash = bin.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string dir = bin.substr(0, slash) + "/share/kestra2";
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? dir : "";
}

std::string Library::LinuxFileName(const std::string& name) {
    std::string base = name;
    auto slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::tolower(c); });
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
    if (base.size() > 3 && base.compare(base.size() - 3, 3, ".so") == 0) return base;
    return "lib" + base + ".so";
}

std::unique_ptr<Library> Library::LoadPath(const std::string& path, std::string* error) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        if (error) *error = dlerror();
        return nullptr;
    }
    return std::unique_ptr<Library>(new Library(h, path));
}

std::unique_ptr<Library> Library::Load(const std::string& name, std::string* error) {
    const std::string file = LinuxFileName(name);
    const std::string dir = ProgramDirectory();
    const std::string candidates[] = {dir + "/" + file, dir + "/../lib/" + file, "build/release/lib/" + file};
    std::string lastError = "not found";
    for (const auto& c : candidates) {
        struct stat st {};
        if (stat(c.c_str(), &st) != 0) continue;
        if (auto lib = LoadPath(c, &lastError)) return lib;
    }
    if (error) *error = "can't find " + name + " (" + file + "): " + lastError;
    return nullptr;
}

Library::~Library() {
    if (handle_) dlclose(handle_);
}

void* Library::ByOrdinal(unsigned ordinal) const {
    auto* table = static_cast<const OrdinalExports*>(dlsym(handle_, PLATFORM_ORDINAL_SYMBOL));
    if (!table || ordinal >= table->count || !table->entries) return nullptr;
    return reinterpret_cast<void*>(table->entries[ordinal]);
}

void* Library::ByName(const char* name) const { return dlsym(handle_, name); }

}  // namespace platform
