// The search order: archives in mount order, update.lst overrides, then
// loose files in the search directories.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "tests/resources/res_fixture.h"

namespace {
using namespace res_test;

TEST_F(ResTest, LooseFilesComeFromTheFirstSearchDirectoryHoldingThem) {
    TempDir arc, one, two;
    arc.Write("main.res", kit::BuildResArchive({{"text/in.txt", Bytes("archive")}}));
    one.Write("main/text/first.txt", "one");
    two.Write("main/text/first.txt", "two");
    two.Write("main/text/second.txt", "two");
    two.Write("main/text/in.txt", "disk");
    for (const auto* d : {&arc, &one, &two}) AddSearchDirectory(d->Path().c_str());
    MountArchive("main");

    EXPECT_EQ(OpenAndRead("main\\text\\in.txt"), "archive");  // the archive comes before the disk
    EXPECT_EQ(OpenAndRead("MAIN\\TEXT\\FIRST.TXT"), "one");
    EXPECT_EQ(OpenAndRead("main/text/second.txt"), "two");
    EXPECT_EQ(OpenAndRead("main\\text\\none.txt"), "cause 2");
    EXPECT_EQ(g_resourceManager.OpenLooseFileCount(), 0u);  // every view closed its loose file
}

TEST_F(ResTest, ALooseOpenFailureOtherThanNotFoundStopsTheSearch) {
    TempDir one, two;
    one.Write("main/text/x.txt/inside", "a directory where a file is asked for");
    two.Write("main/text/x.txt", "two");
    AddSearchDirectory(one.Path().c_str());
    AddSearchDirectory(two.Path().c_str());
    EXPECT_EQ(OpenAndRead("main\\text\\x.txt"), "cause 5");
}

TEST_F(ResTest, UpdateListSendsMembersToDisk) {
    TempDir arc, disk, later, cwd;
    const std::string longLine = "main\\text\\" + std::string(244, 'z') + "main\\text\\e.txt";
    arc.Write("main.res", kit::BuildResArchive({{"text/a.txt", Bytes("arc-a")},
                                                {"text/b.txt", Bytes("arc-b")},
                                                {"text/c.txt", Bytes("arc-c")},
                                                {"text/d.txt", Bytes("arc-d")},
                                                {"text/e.txt", Bytes("arc-e")},
                                                {"text/f.txt", Bytes("arc-f")}}));
    later.Write("main.res", kit::BuildResArchive({{"text/b.txt", Bytes("later-b")}}));
    disk.Write("main/text/a.txt", "disk-a");
    disk.Write("main/text/c.txt", "disk-c");
    disk.Write("main/text/d.txt", "disk-d");
    disk.Write("main/text/e.txt", "disk-e");
    disk.Write("main/text/f.txt", "disk-f");
    cwd.Write("update.lst", std::string("main\\text\\a.txt\r\n") +  // a CR is cut
                                "main\\text\\b.txt\n" +
                                "MAIN\\TEXT\\C.TXT\n" +
                                longLine + "\n" +
                                "main\\text\\f.txt\n" +
                                "\n" +
                                "main\\text\\d.txt\n");
    AddSearchDirectory(arc.Path().c_str());
    AddSearchDirectory(disk.Path().c_str());
    MountArchive("main");
    MountArchive((later.Path() + "/main.res").c_str());
    LoadUpdateList((cwd.Path() + "/update.lst").c_str());

    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"main\\text\\a.txt", "disk-a"},
        {"main\\text\\f.txt", "disk-f"},
        // Overridden with no disk copy: not found, and the later archive is not asked.
        {"main\\text\\b.txt", "cause 2"},
        {"main\\text\\c.txt", "arc-c"},  // lines are not folded
        {"main\\text\\d.txt", "arc-d"},  // after the empty line that ends the list
        {"main\\text\\e.txt", "arc-e"},  // the tail of a long line marks nothing
    };
    for (const auto& c : cases) EXPECT_EQ(OpenAndRead(c.path), c.expected) << c.path;
}

TEST_F(ResTest, UpdateListStopsAtAControlCharacterAndMayBeMissing) {
    TempDir arc, disk, cwd;
    arc.Write("main.res", kit::BuildResArchive({{"a.txt", Bytes("arc-a")}, {"b.txt", Bytes("arc-b")}}));
    disk.Write("main/a.txt", "disk-a");
    disk.Write("main/b.txt", "disk-b");
    cwd.Write("update.lst", "main\\a.txt\n\tmain\\b.txt\n");
    AddSearchDirectory(arc.Path().c_str());
    AddSearchDirectory(disk.Path().c_str());
    MountArchive("main");
    EXPECT_NO_THROW(LoadUpdateList((cwd.Path() + "/missing.lst").c_str()));
    LoadUpdateList((cwd.Path() + "/update.lst").c_str());
    EXPECT_EQ(OpenAndRead("main\\a.txt"), "disk-a");
    EXPECT_EQ(OpenAndRead("main\\b.txt"), "arc-b");
}

TEST_F(ResTest, SearchDirectoriesMustExist) {
    TempDir dir;
    dir.Write("file.txt", "x");
    const struct {
        std::string path;
        int probe;
        bool accepted;
    } cases[] = {
        {dir.Path(), 2, true},
        {"/", 2, true},  // the one root Linux has
        {dir / "file.txt", 1, false},
        {dir / "missing", 0, false},
        {"C:\\", 0, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProbePath(c.path.c_str()), c.probe) << c.path;
        try {
            AddSearchDirectory(c.path.c_str());
            EXPECT_TRUE(c.accepted) << c.path;
        } catch (const CFileException& e) {
            EXPECT_FALSE(c.accepted) << c.path;
            EXPECT_EQ(e.m_cause, CFileException::badPath) << c.path;
        }
    }
    EXPECT_EQ(g_resourceManager.SearchDirectories().size(), 3u);  // the current directory and two more
}

TEST_F(ResTest, LocatedFilesStayDistinctWhileHeld) {
    // Located files come from a small per-thread cache of blocks: however
    // they are made and dropped, on one thread or across two, no two held at
    // once may share memory or see each other's fields.
    TempDir arc;
    arc.Write("main.res", kit::BuildResArchive({{"a.bin", Bytes("1")}, {"b.bin", Bytes("22")}, {"c.bin", Bytes("333")}}));
    AddSearchDirectory(arc.Path().c_str());
    MountArchive("main");
    const char* names[] = {"main\\a.bin", "main\\b.bin", "main\\c.bin"};
    auto locateMany = [&](size_t n) {
        std::vector<std::unique_ptr<LocatedFile>> held;
        for (size_t i = 0; i < n; ++i) held.emplace_back(g_resourceManager.Locate(names[i % 3]));
        return held;
    };
    auto check = [](const std::vector<std::unique_ptr<LocatedFile>>& held) {
        std::set<const LocatedFile*> seen;
        for (size_t i = 0; i < held.size(); ++i) {
            ASSERT_NE(held[i], nullptr);
            EXPECT_EQ(held[i]->length, i % 3 + 1) << i;
            EXPECT_TRUE(seen.insert(held[i].get()).second) << "block " << i << " handed out twice";
        }
    };
    for (int round = 0; round < 3; ++round) {
        auto held = locateMany(20);
        check(held);
        held.erase(held.begin() + 5, held.end());  // some back, some kept
        auto more = locateMany(20);
        check(more);
        for (const auto& h : held)
            for (const auto& m : more) EXPECT_NE(h.get(), m.get());
        // Dropped on another thread: the blocks land in that thread's cache.
        std::thread([&] { more.clear(); }).join();
    }
}

}  // namespace
