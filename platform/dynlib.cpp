/*
 * Finds, checks, opens and closes shared libraries, and locates folders relative to the running
 * program. Load turns a game library name into a Linux file name and tries it in a fixed list of
 * folders; each file present goes to LoadPath, which examines its ELF headers before dlopen sees
 * it. The resulting Library owns the handle, and ByOrdinal and ByName look functions up through
 * it.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>
#include <sys/stat.h>

#include "platform/ordinals.h"

namespace platform {

std::string ProgramDirectory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating null, so the string is built from the returned length.
    std::string p(buf, static_cast<size_t>(n));
    auto slash = p.rfind('/');
    // For a program directly under the root, "/game", this is the empty string, and adding "/" and
    // a name still gives a correct path.
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string InstalledDataDirectory() {
    const std::string bin = ProgramDirectory();
    const size_t slash = bin.rfind('/');
    // ProgramDirectory gives "." when the link cannot be read, which has no parent to search.
    // Otherwise "/usr/bin" leads to "/usr/share/kestra2".
    if (slash == std::string::npos) return "";
    const std::string dir = bin.substr(0, slash) + "/share/kestra2";
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? dir : "";
}

std::string Library::LinuxFileName(const std::string& name) {
    std::string base = name;
    auto slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    // Lowercasing comes before the suffix tests so that ".DLL" is recognised too:
    // "Data\Scenario.DLL" becomes "scenario.dll", then "scenario", then "libscenario.so". A name
    // already ending in ".so" is returned without a "lib" prefix.
    std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::tolower(c); });
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
    if (base.size() > 3 && base.compare(base.size() - 3, 3, ".so") == 0) return base;
    return "lib" + base + ".so";
}

namespace {

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
constexpr uint16_t kMachine = EM_NONE;
#endif

bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
    // pread leaves the descriptor's offset alone, and a short read counts as failure.
    return ::pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// Whether a table of count entries of size bytes at offset lies inside the file.
bool Inside(uint64_t offset, uint64_t count, uint64_t size, uint64_t fileSize) {
    // Dividing the room left avoids the overflow that count * size could have, and testing offset
    // first keeps the subtraction from wrapping. With offset 64, 10 entries of 56 bytes and a
    // 600-byte file, 536 / 56 gives 9, so the table does not fit.
    return offset <= fileSize && count <= (fileSize - offset) / (size ? size : 1);
}

// The loader maps a library's segments as its headers give them: a file cut
// short or not a library at all faults inside dlopen instead of failing.
// So the headers and every segment must lie within the file first.
bool CheckLibraryFile(const std::string& path, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = path + ": a folder, not a library";
        return false;
    }
    // Tested before open, because opening a named pipe for reading would wait for a writer.
    if (!S_ISREG(st.st_mode)) {
        why = path + ": not a regular file";
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Each refusal after the open goes through here, so the descriptor is closed on those paths.
    const auto fail = [&](const std::string& what) {
        ::close(fd);
        why = path + ": " + what;
        return false;
    };
    Elf64_Ehdr header {};
    if (!ReadAt(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return fail("not a shared library (no ELF header)");
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != kMachine)
        return fail("a library for another kind of machine");
    if (header.e_type == ET_EXEC) return fail("a program, not a shared library");
    if (header.e_type != ET_DYN) return fail("not a shared library (ELF type " + std::to_string(header.e_type) + ")");
    // The entry size must match exactly because the table is read straight into an array of
    // Elf64_Phdr.
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
        !Inside(header.e_phoff, header.e_phnum, sizeof(Elf64_Phdr), size))
        return fail("cut short or damaged: its program headers lie outside its " + std::to_string(size) + " bytes");
    // An offset of 0 means the file has no section table, which is allowed. Linkers usually put
    // the table near the end of the file, so this test also notices a lost tail.
    if (header.e_shoff != 0 &&
        (header.e_shentsize != sizeof(Elf64_Shdr) || !Inside(header.e_shoff, header.e_shnum, sizeof(Elf64_Shdr), size)))
        return fail("cut short or damaged: its section headers lie outside its " + std::to_string(size) + " bytes");
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!ReadAt(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff))
        return fail("cannot read its program headers");
    for (const Elf64_Phdr& p : segments) {
        // Position-independent programs are ET_DYN as well; the request for an interpreter tells
        // them from libraries.
        if (p.p_type == PT_INTERP) return fail("a program, not a shared library");
        // A segment with no bytes in the file, such as one holding only zeroed data, has nothing
        // to check.
        if (p.p_filesz > 0 && !Inside(p.p_offset, p.p_filesz, 1, size))
            return fail("cut short: a segment ends at byte " + std::to_string(p.p_offset + p.p_filesz) + " of " +
                        std::to_string(size));
    }
    ::close(fd);
    return true;
}

}  // namespace

std::unique_ptr<Library> Library::LoadPath(const std::string& path, std::string* error) {
    std::string why;
    if (!CheckLibraryFile(path, why)) {
        if (error) *error = why;
        return nullptr;
    }
    // RTLD_NOW resolves symbols here, so a missing function fails this call with a message and not
    // later in the middle of play. RTLD_LOCAL keeps the library's symbols from serving libraries
    // loaded afterwards.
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
        // A file that is present but refused does not end the search; its reason is kept, and the
        // last one is reported if no later candidate loads.
        if (auto lib = LoadPath(c, &lastError)) return lib;
    }
    if (error) *error = "can't find " + name + " (" + file + "): " + lastError;
    return nullptr;
}

Library::~Library() {
    // Function pointers obtained from this library must not be used after this.
    if (handle_) dlclose(handle_);
}

void* Library::ByOrdinal(unsigned ordinal) const {
    auto* table = static_cast<const OrdinalExports*>(dlsym(handle_, PLATFORM_ORDINAL_SYMBOL));
    // The ordinal is a direct index from 0, so a table with count 10 answers 0 to 9.
    if (!table || ordinal >= table->count || !table->entries) return nullptr;
    return reinterpret_cast<void*>(table->entries[ordinal]);
}

void* Library::ByName(const char* name) const { return dlsym(handle_, name); }

}  // namespace platform
