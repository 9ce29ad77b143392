// kdata res: packs directory trees into .res archives and reads them back
// through the game's own resource layer.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tools/kdata/commands.h"
#include "tools/kit/output.h"
#include "tools/kit/res_writer.h"

namespace kdata {
namespace {

// Builds the full path by joining text: "out/a.res" run from "/work" becomes "/work/out/a.res".
// Parts such as ".." stay in it, and an empty path gives the directory with a trailing slash.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    return platform::CurrentDirectory() + "/" + path;
}

// Mounts the archive file itself (not a namesake from the search
// directories) and returns its tree.
CRegistry& MountFile(const std::string& archive) {
    const std::string path = Absolute(archive);
    if (platform::Probe(path) != platform::PathKind::File) throw Failure{archive + ": no such archive"};
    try {
        // The game's own reader first, for the exact reason a file is refused.
        CRegistry probe;
        // Opened only for the exception it may raise; the registry is a local that ends with this
        // block, and the mount below opens the archive again.
        probe.OpenArchive(path.c_str());
    } catch (const CFileException& e) {
        throw Failure{e.what()};
    }
    try {
        // The mount returns an index into the manager's list, and the reference handed out belongs
        // to the manager. List and Cat therefore call Reset before this function, not while they
        // still hold the tree.
        return *g_resourceManager.Archives()[MountArchive(path.c_str())];
    } catch (const CFileException& e) {
        throw Failure{e.what()};
    }
}

// The entry points into the archive's own table, so a member is of use only as long as its
// registry stays mounted.
struct Member {
    std::string path;  // '/'-joined from the root
    const RegEntry* entry;
};

// Live files, depth first in table order. The mount has checked the ranges
// and that no entry is reached twice, so the walk ends.
std::vector<Member> Members(CRegistry& tree) {
    std::vector<Member> out;
    // The root goes in with an empty path, so its children get their bare names and no leading
    // slash.
    std::vector<Member> stack{{"", &tree.Root()}};
    while (!stack.empty()) {
        Member m = std::move(stack.back());
        stack.pop_back();
        if (!m.entry->IsDirectory()) {
            out.push_back(std::move(m));
            continue;
        }
        if (!m.entry->IsLiveDirectory() || m.entry->count == 0) continue;
        const RegEntry* kids = tree.Entries() + m.entry->first;
        // Children are pushed last to first because the stack reverses them: pushing c, b, a makes
        // a come off first, and its whole subtree is listed before b.
        for (uint32_t i = m.entry->count; i-- > 0;) {
            if (kids[i].IsDeleted()) continue;
            stack.push_back({m.path.empty() ? std::string(kids[i].name) : m.path + "/" + kids[i].name, &kids[i]});
        }
    }
    return out;
}

std::string GamePath(const CRegistry& tree, const std::string& member) {
    size_t skip = member.find_first_not_of("/\\");
    return std::string(tree.Root().name) + "\\" + (skip == std::string::npos ? "" : member.substr(skip));
}

// Opens a member as the game does; refuses a loose file found in its place.
void OpenMember(CResFile& file, const std::string& archive, const CRegistry& tree, const std::string& member) {
    CFileException error;
    if (!file.Open(GamePath(tree, member).c_str(), CFile::modeRead, &error))
        throw Failure{archive + ": no member '" + member + "' (" + FileExceptionText(error) + ")"};
    // The open can succeed through a loose file on disk, which is not what the user asked about.
    // The count belongs to the whole manager, so the file is closed before the refusal.
    if (g_resourceManager.OpenLooseFileCount() != 0) {
        file.Close();
        throw Failure{archive + ": no member '" + member + "'"};
    }
}

// Returns what was really read, cut to that length. Cat compares the size with the file's length
// to notice a short read. An empty member skips the read call.
std::vector<uint8_t> ReadAll(CResFile& file) {
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
    uint32_t got = bytes.empty() ? 0 : file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    bytes.resize(got);
    return bytes;
}

// One warning a member: the break leaves the character loop at the first capital, so
// "Units/Big.bmp" is reported once.
void WarnCapitals(const std::vector<kit::ResFileMember>& members) {
    for (const auto& m : members) {
        for (char c : m.path) {
            if (c >= 'A' && c <= 'Z') {
                std::fprintf(stderr, "kdata: warning: %s: capital letters; the game asks for lower-case names\n",
                             m.path.c_str());
                break;
            }
        }
    }
}

int Pack(const Args& a) {
    if (a.size() < 3 || a.size() > 4 || (a.size() == 4 && a[3] != "--unsorted"))
        throw Failure{"usage: kdata res pack DIR OUT.res [--unsorted]"};
    kit::ResWriteOptions options;
    // The check above has left two forms, so three arguments, counting "pack" itself, mean sorted
    // and a fourth can only be --unsorted.
    options.sorted = a.size() == 3;
    std::vector<kit::ResFileMember> members;
    try {
        members = kit::ListResTree(a[1]);  // its errors name the directory
    } catch (const std::invalid_argument& e) {
        throw Failure{e.what()};
    }
    if (options.sorted) WarnCapitals(members);
    try {
        kit::WriteResArchive(a[2], members, options);
    } catch (const std::invalid_argument& e) {
        // The directory is put in front here because the writer's message lacks it, while errors
        // from the listing above already carry it.
        throw Failure{a[1] + ": " + e.what()};
    } catch (const CFileException& e) {
        throw Failure{e.what()};
    }
    return 0;
}

int List(const Args& a) {
    if (a.size() != 2) throw Failure{"usage: kdata res list ARCHIVE"};
    g_resourceManager.Reset();
    for (const auto& m : Members(MountFile(a[1]))) std::printf("%s\n", m.path.c_str());
    return 0;
}

int Cat(const Args& a) {
    if (a.size() != 3) throw Failure{"usage: kdata res cat ARCHIVE PATH"};
    g_resourceManager.Reset();
    CRegistry& tree = MountFile(a[1]);
    CResFile file;
    OpenMember(file, a[1], tree, a[2]);
    const auto bytes = ReadAll(file);
    // Checked before anything is written, so a member that reads short leaves stdout empty instead
    // of holding its first part.
    if (bytes.size() != file.GetLength()) throw Failure{a[1] + ": member '" + a[2] + "' could not be read whole"};
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        throw Failure{"stdout: write failed"};
    return 0;
}

// The subcommand stays in the list as a[0], which is why Pack, List and Cat count it in their size
// checks.
int RunRes(const Args& a) {
    if (a.empty()) throw Failure{"usage: kdata res pack|list|cat ..."};
    if (a[0] == "pack") return Pack(a);
    if (a[0] == "list") return List(a);
    if (a[0] == "cat") return Cat(a);
    throw Failure{"res: unknown subcommand '" + a[0] + "'"};
}

// ------------------------------------------------------------ demo step

// data/files/<archive>/... as they are into tree/<archive>/...
void CopyPlainFiles(const std::string& dataDir, const std::string& tree) {
    const std::filesystem::path source = std::filesystem::path(dataDir) / "files";
    std::error_code ec;
    // A data directory without a "files" folder is no error; the step goes on with whatever the
    // tree already holds.
    if (!std::filesystem::is_directory(source, ec)) return;
    for (const auto& e : std::filesystem::recursive_directory_iterator(source)) {
        const std::filesystem::path rel = e.path().lexically_relative(source);
        // Files need a folder above them to name their archive: "graphics/a.bmp" is copied, a bare
        // "README" is passed over.
        if (!e.is_regular_file() || !rel.has_parent_path()) continue;  // the folder's own README
        try {
            kit::WriteOutputFile((std::filesystem::path(tree) / rel).string(), platform::ReadWholeFile(e.path().string()));
        } catch (const CFileException& error) {
            throw Failure{e.path().string() + ": " + CFileException::CauseText(error.m_cause)};
        }
    }
}

// Each directory directly under the tree becomes one archive beside it, so OUT/tree/graphics is
// packed into OUT/graphics.res. Plain files at that level are skipped, and the copy must come
// first so that its files are packed too.
void BuildArchives(const std::string& dataDir, const std::string& outDir) {
    const std::string tree = outDir + "/tree";
    CopyPlainFiles(dataDir, tree);
    if (platform::Probe(tree) != platform::PathKind::Directory) return;
    for (const auto& d : platform::ListDirectory(tree + "/*")) {
        if (!d.isDirectory) continue;
        const std::string source = tree + "/" + d.name;
        try {
            kit::PackResDirectory(source, outDir + "/" + d.name + ".res");
        } catch (const std::invalid_argument& e) {
            throw Failure{source + ": " + e.what()};
        } catch (const CFileException& e) {
            throw Failure{e.what()};
        }
    }
}

void ShowArchives(const std::string& outDir) {
    for (const auto& f : platform::ListDirectory(outDir + "/*.res")) {
        if (f.isDirectory) continue;
        const std::string archive = outDir + "/" + f.name;
        CRegistry& tree = MountFile(archive);
        const auto members = Members(tree);
        std::printf("%s: %zu members\n", f.name.c_str(), members.size());
        for (const auto& m : members) {
            CResFile file;
            OpenMember(file, archive, tree, m.path);
            // The size printed counts the bytes actually read, so showing the list also reads each
            // member through the game's layer.
            std::printf("  %-40s %zu\n", m.path.c_str(), ReadAll(file).size());
        }
    }
}

// A namespace-scope object, built at program start; it passes on the address of RunRes, which
// nothing else here calls.
const Registrar kCommand{Command{"res", "res pack DIR OUT.res [--unsorted] | res list ARCHIVE | res cat ARCHIVE PATH",
                                 &RunRes}};
const Registrar kStep{DemoStep{1000, "archives", &BuildArchives, &ShowArchives}};

}  // namespace
}  // namespace kdata
