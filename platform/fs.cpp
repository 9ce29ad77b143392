/*
 * Wraps POSIX directory and file calls for paths that may carry game spelling: a path from a
 * caller goes through ResolvePath before it reaches the system. SetCurrentDirectory reports
 * failure by throwing, the other calls by false, None or an empty result. One static record holds
 * this process's scratch folder and the pid that made it, which decides whether to reuse, replace
 * or remove the folder. Both listings share List, which filters names through WildcardMatch.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/exceptions.h"
#include "platform/file.h"

namespace platform {

PathKind Probe(const std::string& path) {
    if (path.empty()) return PathKind::None;
    struct stat st {};
    if (::stat(ResolvePath(path).c_str(), &st) != 0) return PathKind::None;
    // Whatever exists and is not a directory counts as File, devices and sockets included; stat
    // follows links, so a link counts as its target.
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::File;
}

std::string CurrentDirectory() {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return ".";
    return buf;
}

void SetCurrentDirectory(const std::string& path) {
    if (::chdir(ResolvePath(path).c_str()) != 0)
        throw CFileException(CFileException::CauseFromErrno(errno), path, std::strerror(errno));
}

std::string TempDirectory() {
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one, which also keeps d non-empty for the back()
    // call below.
    std::string d = (t && *t) ? t : "/tmp";
    if (d.back() != '/') d += '/';
    return d;
}

namespace {
// Removes a folder tree without following links out of it.
void RemoveTree(const std::string& dir) {
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = dir + "/" + name;
            struct stat st {};
            // lstat describes the link itself, so a link to a folder is unlinked here instead of
            // being entered and emptied.
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(path);
            else
                ::unlink(path.c_str());
        }
        ::closedir(d);
    }
    ::rmdir(dir.c_str());
}

// The pid is kept beside the path because fork copies this record: the child holds the same path
// but fails the owner test, so it only forgets the folder.
struct ProcessTemp {
    std::string path;  // without the trailing '/'
    pid_t owner = 0;
    ~ProcessTemp() { Remove(); }
    void Remove() {
        // A forked child does not remove its parent's folder.
        if (!path.empty() && owner == ::getpid()) RemoveTree(path);
        path.clear();
    }
};

ProcessTemp& TheProcessTemp() {
    // Built on the first call and destroyed at normal exit, where the destructor removes the
    // folder.
    static ProcessTemp temp;
    return temp;
}
}  // namespace

std::string ProcessTempDirectory() {
    ProcessTemp& t = TheProcessTemp();
    if (t.path.empty() || t.owner != ::getpid()) {
        // As mkdtemp, but of lower-case letters and digits only: the resource
        // manager folds its search folders' names to lower case, and a name
        // folding changes is found only by reading the whole temp folder at
        // every look-up through it.
        static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        const std::string prefix = TempDirectory() + "kestra2-" + std::to_string(::getpid()) + "-";
        t.path.clear();  // a forked child's parent's is not its own
        for (int attempt = 0; attempt < 100 && t.path.empty(); ++attempt) {
            std::string path = prefix;
            // sizeof counts the terminating zero of kChars, so one is subtracted to draw from the
            // 36 real characters.
            for (int i = 0; i < 6; ++i) path += kChars[random() % (sizeof kChars - 1)];
            // mkdir fails with EEXIST when the name is taken, so success proves the folder is new
            // and ours. Only that error is worth another name; any other ends the search.
            if (::mkdir(path.c_str(), 0700) == 0)
                t.path = path;
            else if (errno != EEXIST)
                return {};
        }
        if (t.path.empty()) return {};
        t.owner = ::getpid();
    }
    return t.path + "/";
}

void RemoveProcessTempDirectory() { TheProcessTemp().Remove(); }

bool DeleteFile(const std::string& path) { return ::unlink(ResolvePath(path).c_str()) == 0; }

bool MakeDirectories(const std::string& path) {
    std::string p = ResolvePath(path);
    // Makes each prefix in turn: "a/b/c" gives "a", "a/b", "a/b/c". Starting at 1 skips the empty
    // prefix before a leading '/'.
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            std::string part = p.substr(0, i);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST is also what mkdir reports when a plain file has the name, so the result is checked
    // to be a directory.
    return Probe(p) == PathKind::Directory;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
    size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    // The cast keeps bytes above 127 from reaching tolower as negative values, which it does not
    // accept.
    auto low = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || low(pattern[p]) == low(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            // Mismatch after a star: let the star take one more character and retry from there.
            // For "*ab" against "aab", the star first takes nothing, 'b' fails against the second
            // 'a', then the star takes one 'a' and "ab" matches.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {

std::vector<DirEntry> List(const std::string& pattern, bool withTimes) {
    std::string p = pattern;
    std::replace(p.begin(), p.end(), '\\', '/');
    auto slash = p.rfind('/');
    // "maps\*.map" splits into "maps" and "*.map"; a pattern without a separator searches the
    // current directory, and "/x" keeps the root as its directory.
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
    std::vector<DirEntry> out;
    std::string real = ResolvePath(dir);
    DIR* d = ::opendir(real.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (!WildcardMatch(mask, n)) continue;
        // A link or an unknown kind is looked up, so it counts as what it names.
        if (!withTimes && e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) {
            out.push_back({n, e->d_type == DT_DIR, 0, 0});
            continue;
        }
        struct stat st {};
        // An entry that stat cannot reach, such as a link with no target, is still listed, as a
        // non-directory with zero times.
        const bool found = ::stat((real + "/" + n).c_str(), &st) == 0;
        const bool timed = found && withTimes;
        const int64_t ns = timed ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
        out.push_back({n, found && S_ISDIR(st.st_mode), timed ? static_cast<int64_t>(st.st_mtime) : 0, ns});
    }
    ::closedir(d);
    // Plain byte order, so "B" comes before "a"; readdir itself promises no order.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

}  // namespace

std::vector<DirEntry> ListDirectory(const std::string& pattern) { return List(pattern, true); }
std::vector<DirEntry> ListDirectoryNames(const std::string& pattern) { return List(pattern, false); }

namespace {

bool Refused(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool WriteFileReplacing(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
    const std::string target = platform::ResolvePath(path);
    // The temporary file sits in the target's own folder so that rename stays within one file
    // system, where it replaces the target in one step.
    const std::string temp = target + ".tmp";
    try {
        CFile f;
        CFileException e;
        if (!f.Open(temp.c_str(), CFile::modeCreate | CFile::modeWrite, &e))
            return Refused(error, path + ": cannot be created (" + e.what() + ")");
        f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        f.Flush();
        f.Close();
    } catch (const CException& e) {
        // The target has not been touched yet, so dropping the partial temporary file leaves the
        // old content in place.
        platform::DeleteFile(temp);
        return Refused(error, path + ": cannot be written (" + e.what() + ")");
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        platform::DeleteFile(temp);
        return Refused(error, path + ": cannot be replaced");
    }
    return true;
}

}  // namespace platform
