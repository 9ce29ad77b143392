// Archive directories: path lookups over every layout the writer produces,
// and damaged archives refused at mount.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/file.h"

#include "tests/resources/res_fixture.h"

namespace {
using namespace res_test;

struct Layout {
    const char* name;
    kit::ResWriteOptions options;
};

kit::ResWriteOptions SortedAfterHeader() { return {}; }
kit::ResWriteOptions SortedAtOffset() {
    kit::ResWriteOptions o;
    o.directoryAfterHeader = false;
    return o;
}
kit::ResWriteOptions Unsorted() {
    kit::ResWriteOptions o;
    o.sorted = false;
    return o;
}

class ArchiveLookup : public ResTest, public ::testing::WithParamInterface<Layout> {
protected:
    void SetUp() override {
        ResTest::SetUp();
        kit::ResWriteOptions o = GetParam().options;
        o.unsortedDirectories.push_back("maps");
        o.deleted = {"maps/old.txt", "gone"};
        dir_.Write("main.res", kit::BuildResArchive(
                                   {
                                       {"text/help.txt", Bytes("help")},
                                       {"text/heropicture.txt", Bytes("hero")},  // exactly 15 characters
                                       {"text/averyveryverylongname.txt", Bytes("long")},
                                       {"maps/m1.txt", Bytes("m1")},
                                       {"maps/old.txt", Bytes("old")},
                                       {"gone/x.txt", Bytes("x")},
                                       {"top.bin", Bytes("top")},
                                       {"text/\xC0\xE0.txt", Bytes("cp")},  // code page letters
                                   },
                                   o));
        AddSearchDirectory(dir_.Path().c_str());
        MountArchive("main");
    }
    TempDir dir_;
};

TEST_P(ArchiveLookup, PathsFindTheirMembers) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"main\\text\\help.txt", "help"},
        {"MAIN\\TEXT\\HELP.TXT", "help"},
        {"main/text/help.txt", "help"},
        {"Main/Text\\Help.Txt", "help"},
        {"main\\top.bin", "top"},
        {"main\\text\\heropicture.txt", "hero"},
        // A cut name is found by its first 15 characters, whatever follows.
        {"main\\text\\averyveryverylongname.txt", "long"},
        {"main\\text\\averyveryverylo", "long"},
        {"main\\text\\averyveryveryloZZZ", "long"},
        {"main\\text\\averyveryveryl", "cause 2"},
        {"main\\maps\\m1.txt", "m1"},
        {"main\\maps\\old.txt", "cause 2"},  // deleted
        {"main\\gone\\x.txt", "cause 2"},    // inside a deleted directory
        // Directories, sorted or not, are no members.
        {"main\\text", "cause 2"},
        {"main\\maps", "cause 2"},
        {"main", "cause 2"},
        {"mainx\\text\\help.txt", "cause 2"},
        {"mai\\text\\help.txt", "cause 2"},
        {"main\\text\\help.txt\\more", "cause 2"},
        {"main\\text\\nothere.txt", "cause 2"},
        // Letters above 0x7F are never folded.
        {"main\\text\\\xC0\xE0.txt", "cp"},
        {"MAIN\\TEXT\\\xC0\xE0.TXT", "cp"},
        {"main\\text\\\xE0\xE0.txt", "cause 2"},
        {"main\\text\\\xC0\xC0.txt", "cause 2"},
        // An empty component names no child; a separator at the end is no component.
        {"main\\text\\\\help.txt", "cause 2"},
        {"main//text/help.txt", "cause 2"},
        {"main\\text\\help.txt\\", "help"},
        {"main/text/help.txt/", "help"},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenAndRead(c.path), c.expected) << c.path;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ArchiveLookup,
                         ::testing::Values(Layout{"SortedAfterHeader", SortedAfterHeader()},
                                           Layout{"SortedAtOffset", SortedAtOffset()},
                                           Layout{"Unsorted", Unsorted()}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder packed from the disk holds the bytes the same members give in
// memory, in every layout: its members' bytes go from file to file.
TEST_P(ArchiveLookup, AFolderPackedFromTheDiskIsTheArchiveOfItsMembers) {
    TempDir tree, out;
    std::vector<uint8_t> big(3 << 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + i / 4096);
    const std::vector<kit::ResMember> members = {
        {"a/b/deep.txt", Bytes("deep")}, {"a/empty.txt", {}}, {"big.bin", big},
        {"maps/m1.txt", Bytes("m1")},    {"z.txt", Bytes("last")}, {"hollow", {}, true},
    };
    for (const auto& m : members) {
        if (m.directory) std::filesystem::create_directories(tree / m.path);
        else tree.Write(m.path, m.bytes);
    }
    kit::ResWriteOptions o = GetParam().options;
    o.unsortedDirectories.push_back("maps");
    kit::PackResDirectory(tree.Path(), out / "main.res", o);
    std::vector<kit::ResMember> sorted = members;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(platform::ReadWholeFile(out / "main.res"), kit::BuildResArchive(sorted, o));

    // A member that changed after the listing is refused, naming it.
    auto listed = kit::ListResTree(tree.Path());
    tree.Write("z.txt", "longer than listed");
    try {
        kit::WriteResArchive(out / "late.res", listed, o);
        FAIL() << "written";
    } catch (const CFileException& e) {
        EXPECT_NE(std::string(e.what()).find("z.txt"), std::string::npos) << e.what();
    }
}

// Into a file with no descriptor of its own the bytes go through memory.
TEST_F(ResTest, AFileCopiedIntoMemoryComesWhole) {
    TempDir dir;
    dir.Write("part.bin", "0123456789");
    CMemFile mem;
    mem.Write("<", 1);
    platform::CopyFileInto(mem, dir / "part.bin", 10);
    EXPECT_EQ(std::string(mem.Data().begin(), mem.Data().end()), "<0123456789");
    EXPECT_THROW(platform::CopyFileInto(mem, dir / "part.bin", 11), CFileException);
}

// Sorted directories compare bytes exactly; unsorted ones ignore the case of
// A-Z. Folding decides what reaches the comparison.
TEST_F(ResTest, SortedDirectoriesAreCaseExactUnsortedAreNot) {
    TempDir dir;
    kit::ResWriteOptions o;
    o.unsortedDirectories = {"u"};
    dir.Write("main.res", kit::BuildResArchive({{"s/Upper.txt", Bytes("S")}, {"u/Mixed.TXT", Bytes("U")}}, o));
    AddSearchDirectory(dir.Path().c_str());
    MountArchive("main");

    const struct {
        int fold;
        const char* path;
        const char* expected;
    } cases[] = {
        {1, "main\\s\\Upper.txt", "cause 2"},
        {1, "main\\u\\mixed.txt", "U"},
        {1, "main\\u\\MIXED.txt", "U"},
        {0, "main\\s\\Upper.txt", "S"},
        {0, "main\\s\\upper.txt", "cause 2"},
        {0, "main\\u\\mIxEd.TxT", "U"},
        {0, "MAIN\\u\\Mixed.TXT", "cause 2"},  // the root name is compared exactly
    };
    for (const auto& c : cases) {
        g_foldFileNames = c.fold;
        EXPECT_EQ(OpenAndRead(c.path), c.expected) << c.path << " fold " << c.fold;
    }
}

TEST_F(ResTest, OpenArchiveNamesTheRootAfterTheFileAndAddsTheExtension) {
    TempDir dir;
    dir.Write("world.res", kit::BuildResArchive({{"data/a.bin", Bytes("A")}}));
    dir.Write("plain.dat", kit::BuildResArchive({{"b.bin", Bytes("B")}}));

    CRegistry a;
    a.OpenArchive((dir.Path() + "/world").c_str());
    EXPECT_STREQ(a.Root().name, "world");
    std::unique_ptr<LocatedFile> f(a.LocateFile("world\\data\\a.bin"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->length, 1u);

    CRegistry b;
    b.OpenArchive((dir.Path() + "/plain.dat").c_str());
    EXPECT_STREQ(b.Root().name, "plain");

    CRegistry missing;
    try {
        missing.OpenArchive((dir.Path() + "/none").c_str());
        FAIL() << "a missing archive opened";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_NE(e.m_strFileName.find("none.res"), std::string::npos);
    }
}

// ------------------------------------------------------- damaged archives

// Root children: "a" (0, a directory holding "x.bin" at 2) and "b.bin" (1).
std::vector<uint8_t> GoodArchive() {
    return kit::BuildResArchive({{"a/x.bin", Bytes("xxx")}, {"b.bin", Bytes("bb")}});
}

struct Damage {
    const char* what;
    void (*apply)(std::vector<uint8_t>&);
    bool refused;
};

void Entry(std::vector<uint8_t>& b, uint32_t i, size_t field, uint32_t v) { kit::PatchU32(b, kit::ResEntryOffset(i) + field, v); }

const Damage kDamages[] = {
    {"wrong magic", [](auto& b) { kit::PatchU32(b, 0, 0x26594132); }, true},
    {"shorter than the header", [](auto& b) { b.resize(10); }, true},
    {"empty file", [](auto& b) { b.clear(); }, true},
    {"entry count past the end", [](auto& b) { kit::PatchU32(b, 20, 1000); }, true},
    {"entry count huge", [](auto& b) { kit::PatchU32(b, 20, 0xFFFFFFFF); }, true},
    {"directory offset past the end",
     [](auto& b) {
         kit::PatchU32(b, 12, 0x11);  // directory no longer follows the header
         kit::PatchU32(b, 16, 0xFFFFFF00);
     },
     true},
    {"root children past the table", [](auto& b) { kit::PatchU32(b, 8, 4); }, true},
    {"root first index wraps", [](auto& b) { kit::PatchU32(b, 4, 0xFFFFFFFF); }, true},
    {"directory children past the table", [](auto& b) { Entry(b, 0, kit::kResFirst, 3); }, true},
    {"directory range wraps",
     [](auto& b) {
         Entry(b, 0, kit::kResFirst, 0xFFFFFFFF);
         Entry(b, 0, kit::kResCount, 2);
     },
     true},
    {"directory holds itself", [](auto& b) { Entry(b, 0, kit::kResFirst, 0); }, true},
    {"two directories share a child", [](auto& b) { Entry(b, 0, kit::kResFirst, 1); }, true},
    {"member runs past the end", [](auto& b) { Entry(b, 1, kit::kResFirst, static_cast<uint32_t>(b.size() - 1)); },
     true},
    {"member size huge", [](auto& b) { Entry(b, 2, kit::kResCount, 0xFFFFFFFF); }, true},
    {"name without NUL",
     [](auto& b) {
         for (size_t k = 0; k < 16; ++k) b[kit::ResEntryOffset(1) + kit::kResName + k] = 'n';
     },
     true},
    // Entries no lookup reaches are left as they are.
    {"deleted member with a wild offset",
     [](auto& b) {
         Entry(b, 1, kit::kResFlags, kRegDeleted);
         Entry(b, 1, kit::kResFirst, 0xFFFFFFF0);
     },
     false},
    {"deleted directory with a wild range",
     [](auto& b) {
         Entry(b, 0, kit::kResFlags, kRegDirectory | kRegDeleted);
         Entry(b, 0, kit::kResFirst, 0xFFFFFFF0);
     },
     false},
};

TEST_F(ResTest, DamagedArchivesAreRefusedNamingTheFile) {
    for (const auto& d : kDamages) {
        SCOPED_TRACE(d.what);
        TempDir dir;
        auto bytes = GoodArchive();
        d.apply(bytes);
        dir.Write("main.res", bytes);
        CRegistry tree;
        if (!d.refused) {
            EXPECT_NO_THROW(tree.OpenArchive((dir / "main.res").c_str()));
            continue;
        }
        try {
            tree.OpenArchive((dir / "main.res").c_str());
            ADD_FAILURE() << "accepted";
        } catch (const CFileException& e) {
            EXPECT_NE(e.m_strFileName.find("main.res"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("main.res"), std::string::npos) << e.what();
        }
        EXPECT_EQ(tree.ArchiveFile(), nullptr);
    }
}

// A refused archive is passed over like a missing one: the next search
// directory's archive of that name is mounted.
TEST_F(ResTest, MountSkipsARefusedArchiveForTheNextDirectory) {
    for (const auto& d : kDamages) {
        if (!d.refused) continue;
        SCOPED_TRACE(d.what);
        g_resourceManager.Reset();
        TempDir bad, good;
        auto bytes = GoodArchive();
        d.apply(bytes);
        bad.Write("main.res", bytes);
        good.Write("main.res", kit::BuildResArchive({{"b.bin", Bytes("good")}}));
        AddSearchDirectory(bad.Path().c_str());
        AddSearchDirectory(good.Path().c_str());
        ASSERT_EQ(MountArchive("main"), 0);
        EXPECT_EQ(OpenAndRead("main\\b.bin"), "good");
    }
}

TEST_F(ResTest, MountWithNoValidArchiveThrowsFileNotFound) {
    TempDir bad;
    bad.Write("main.res", "not an archive at all, but long enough");
    AddSearchDirectory(bad.Path().c_str());
    try {
        MountArchive("main");
        FAIL() << "mounted";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_NE(std::string(e.what()).find("wrong magic"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(g_resourceManager.Archives().empty());
    EXPECT_THROW(MountArchive("absent"), CFileException);
}

}  // namespace
