// Member lookups answer as the plain walk over the directory does: random
// archives (damaged ones too) and awkward spellings of their paths, one
// archive and through the manager's mount order and overrides.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/resources/reg_walk_reference.h"
#include "tests/resources/res_fixture.h"

namespace {
using namespace res_test;

// Names from a small alphabet, so that case twins, cut twins and code page
// letters meet often.
std::string RandomName(std::mt19937& rng) {
    static const char kLetters[] = {'a', 'A', 'b', 'B', 'z', 'Z', '.', '@', '[', '\xC0', '\xE0', '\x80'};
    std::string s(1 + rng() % 17, ' ');
    for (char& c : s) c = kLetters[rng() % sizeof kLetters];
    return s;
}

std::vector<kit::ResMember> RandomMembers(std::mt19937& rng) {
    std::vector<std::string> dirs{""};
    for (uint32_t d = rng() % 6; d > 0; --d) dirs.push_back(dirs[rng() % dirs.size()] + RandomName(rng) + "/");
    std::vector<kit::ResMember> members;
    for (uint32_t m = 1 + rng() % 40; m > 0; --m)
        members.push_back({dirs[rng() % dirs.size()] + RandomName(rng), {static_cast<uint8_t>(m)}});
    return members;
}

// The bytes of an archive a writer could not make: twins, deleted entries,
// sorted flags on unsorted children and the reverse, bytes after a NUL.
void Damage(std::mt19937& rng, std::vector<uint8_t>& bytes) {
    const uint32_t n = static_cast<uint32_t>((bytes.size() - kit::kResHeaderSize) / 32);
    uint32_t entries = 0;
    std::memcpy(&entries, bytes.data() + 20, 4);
    for (uint32_t i = 0; i < entries && i < n; ++i) {
        uint8_t* e = bytes.data() + kit::ResEntryOffset(i);
        uint32_t flags;
        std::memcpy(&flags, e + kit::kResFlags, 4);
        const uint32_t roll = rng() % 30;
        if (roll < 3) flags ^= kRegDeleted;
        if (roll == 3 && (flags & kRegDirectory)) flags ^= kRegSorted;
        if (roll >= 4 && roll < 7 && i > 0) std::memcpy(e + kit::kResName, e - 32 + kit::kResName, 16);
        if (roll == 7) {
            char* name = reinterpret_cast<char*>(e + kit::kResName);
            for (size_t k = strnlen(name, 15) + 1; k < 16; ++k) name[k] = static_cast<char>('a' + rng() % 26);
        }
        if (roll == 8) e[kit::kResName] ^= 0x20;  // another case, or another sort place
        std::memcpy(e + kit::kResFlags, &flags, 4);
    }
    if (rng() % 6 == 0) bytes[12] ^= kRegSorted;  // the root's flags
}

// A path as a caller might spell it.
std::string Spelling(std::mt19937& rng, const std::string& root, std::string path) {
    switch (rng() % 10) {
        case 0:
            path = reg_test::FlipSomeCase(rng, path);
            break;
        case 1:
            path += "zzzzzzzzzzzzzzzz";  // past 15 characters
            break;
        case 2:
            if (!path.empty()) path.pop_back();
            break;
        case 3:
            path += rng() % 2 ? "/" : "\\";
            break;
        case 4:
            path = RandomName(rng) + "/" + RandomName(rng);
            break;
        case 5: {
            size_t cut = path.find_last_of('/');
            if (cut != std::string::npos) path = path.substr(0, cut);  // the directory
            break;
        }
        case 6:
            path += "/x";  // below a member
            break;
        case 7:
            for (char& c : path)
                if (c == '/' && rng() % 2) c = '\\';
            break;
    }
    const char* roots[] = {"", "", "", "", "/", "x", "s"};
    std::string r = root;
    const char* change = roots[rng() % 7];
    if (*change == '/') r = "";
    if (*change == 'x') r += "x";
    if (*change == 's' && !r.empty()) r.pop_back();
    return r + (rng() % 2 ? "\\" : "/") + path;
}

TEST_F(ResTest, PathLookupsMatchThePlainWalk) {
    std::mt19937 rng(151);
    TempDir dir;
    int archives = 0, found = 0;
    for (int round = 0; round < 400; ++round) {
        auto members = RandomMembers(rng);
        kit::ResWriteOptions options;
        options.sorted = rng() % 3 != 0;
        if (rng() % 3 == 0) options.unsortedDirectories.push_back("");
        std::vector<uint8_t> bytes;
        try {
            bytes = kit::BuildResArchive(members, options);
        } catch (const std::invalid_argument&) {
            continue;  // twins the writer refuses
        }
        if (round % 2) Damage(rng, bytes);
        dir.Write("t.res", bytes);
        CRegistry tree;
        try {
            tree.OpenArchive((dir / "t.res").c_str());
        } catch (const CFileException&) {
            continue;
        }
        ++archives;
        for (int q = 0; q < 300; ++q) {
            const std::string path = Spelling(rng, "t", members[rng() % members.size()].path);
            ASSERT_EQ(tree.FindPath(path.c_str()), reg_test::FindPath(tree, path.c_str())) << "round " << round << ": " << path;
            ASSERT_EQ(tree.FindFile(path.c_str()), reg_test::FindFile(tree, path.c_str())) << path;
            found += tree.FindFile(path.c_str()) != nullptr;
        }
    }
    EXPECT_GT(archives, 200);
    EXPECT_GT(found, archives * 300 / 5);  // the spellings reach members, not only misses
}

// Where Locate should find a name: the first archive whose walk reaches a
// member, unless that member is overridden; then the disk.
std::string ExpectedLocation(const std::string& name) {
    const std::string folded = FoldFileName(name);
    const auto& archives = g_resourceManager.Archives();
    for (size_t i = 0; i < archives.size(); ++i) {
        const RegEntry* e = reg_test::FindFile(*archives[i], folded.c_str());
        if (!e || e->IsDirectory()) continue;
        if (e->flags & kRegOverridden) break;
        return "archive " + std::to_string(i) + " at " + std::to_string(e->first) + " size " + std::to_string(e->count);
    }
    return "not in an archive";
}

std::string Location(const std::string& name) {
    std::unique_ptr<LocatedFile> f;
    try {
        f.reset(g_resourceManager.Locate(name.c_str()));
    } catch (const CFileException&) {
        return "not in an archive";  // a path on disk that names something unreadable, as "/."
    }
    if (!f) return "not in an archive";
    const auto& archives = g_resourceManager.Archives();
    for (size_t i = 0; i < archives.size(); ++i)
        if (archives[i]->ArchiveFile() == f->file)
            return "archive " + std::to_string(i) + " at " + std::to_string(f->offset) + " size " +
                   std::to_string(f->length);
    g_resourceManager.ReleaseFile(f->file);
    return "not in an archive";  // a loose file: these tests write none
}

TEST_F(ResTest, LocateMatchesThePlainWalkAcrossArchivesAndOverrides) {
    std::mt19937 rng(1512);
    int found = 0;
    for (int round = 0; round < 30; ++round) {
        g_resourceManager.Reset();
        TempDir dir;
        // Two archives with the root name "main" (the first mounted answers
        // first) and one other.
        std::vector<std::pair<std::string, std::string>> paths;  // root name, member path
        std::vector<std::unique_ptr<TempDir>> dirs;
        const char* files[] = {"main.res", "main.dat", "other.res"};
        for (const char* file : files) {
            auto members = RandomMembers(rng);
            kit::ResWriteOptions options;
            options.sorted = rng() % 2;
            std::vector<uint8_t> bytes;
            try {
                bytes = kit::BuildResArchive(members, options);
            } catch (const std::invalid_argument&) {
                continue;
            }
            for (const auto& m : members) paths.emplace_back(file[0] == 'm' ? "main" : "other", m.path);
            dirs.push_back(std::make_unique<TempDir>());
            dirs.back()->Write(file, bytes);
            AddSearchDirectory(dirs.back()->Path().c_str());
            MountArchive(file);
        }
        if (paths.empty()) continue;
        std::string list;
        for (int k = 0; k < 4; ++k) {
            const auto& [root, path] = paths[rng() % paths.size()];
            list += Spelling(rng, root, path) + "\n";
        }
        dir.Write("update.lst", list);
        LoadUpdateList((dir / "update.lst").c_str());

        for (int q = 0; q < 150; ++q) {
            g_foldFileNames = rng() % 4 != 0;
            const auto& [root, path] = paths[rng() % paths.size()];
            const std::string name = Spelling(rng, root, path);
            const std::string expected = ExpectedLocation(name);
            ASSERT_EQ(Location(name), expected) << "round " << round << ": " << name;
            found += expected != "not in an archive";
        }
        g_foldFileNames = 1;
    }
    // Enough of the lookups land in an archive to mean something (the share
    // depends on the order the compiler draws the spellings' numbers in).
    EXPECT_GT(found, 30 * 150 / 8);
}

}  // namespace
