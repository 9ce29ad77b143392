#pragma once
// Loading a shared library by its game name and binding functions by ordinal.
#include <memory>
#include <string>

namespace platform {

class Library {
public:
    // "scenario.dll" is looked for as libscenario.so beside the program, in
    // ../lib from the program, then in build/release/lib under the current
    // directory. Null when not found; *error says why.
    static std::unique_ptr<Library> Load(const std::string& name, std::string* error = nullptr);
    // Opens exactly this file path.
    static std::unique_ptr<Library> LoadPath(const std::string& path, std::string* error = nullptr);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Null when the library has no such ordinal.
    void* ByOrdinal(unsigned ordinal) const;
    void* ByName(const char* name) const;
    const std::string& Path() const { return path_; }

    // The file names tried for a game library name, in order.
    static std::string LinuxFileName(const std::string& name);

private:
    Library(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::string path_;
};

// Directory of the running program, without a trailing '/'.
std::string ProgramDirectory();
// The data an installed copy carries: share/kestra2 beside the bin folder
// the program runs from; empty when there is none.
std::string InstalledDataDirectory();

}  // namespace platform
