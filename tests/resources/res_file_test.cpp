// CResFile: a view that stays within its member, reads through the shared
// archive file, and refuses everything that would write.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/resources/res_fixture.h"

namespace {
using namespace res_test;

// The member under test sits between two neighbours, so a view that strays
// past either bound reads their bytes.
class ResFileTest : public ResTest {
protected:
    void SetUp() override {
        ResTest::SetUp();
        dir_.Write("main.res", kit::BuildResArchive({{"a_before.bin", Bytes("<<<<<<<<")},
                                                     {"b_member.bin", Bytes("0123456789")},
                                                     {"c_after.bin", Bytes(">>>>>>>>")}}));
        AddSearchDirectory(dir_.Path().c_str());
        MountArchive("main");
    }
    static std::string ReadUpTo(CResFile& f, uint32_t n) {
        std::string s(n, '\0');
        s.resize(f.Read(s.data(), n));
        return s;
    }
    TempDir dir_;
};

TEST_F(ResFileTest, SeeksStayWithinTheMember) {
    const struct {
        int64_t start;  // position before the seek
        int64_t offset;
        unsigned origin;
        int64_t position;  // -1: throws cause 9 and keeps the position
        const char* rest;  // what a read of up to 20 bytes then returns
    } cases[] = {
        {0, 0, CFile::begin, 0, "0123456789"},
        {0, 4, CFile::begin, 4, "456789"},
        {0, 10, CFile::begin, 10, ""},
        {0, 11, CFile::begin, -1, "0123456789"},
        {0, -1, CFile::begin, -1, "0123456789"},
        {3, 0, CFile::end, 10, ""},
        {3, -3, CFile::end, 7, "789"},
        {3, 1, CFile::end, -1, "3456789"},
        {3, -11, CFile::end, -1, "3456789"},
        {5, -2, CFile::current, 3, "3456789"},
        {5, 5, CFile::current, 10, ""},
        {5, 6, CFile::current, -1, "56789"},
        {5, 0, 7, -1, "56789"},  // no such origin
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.start << " seek " << c.offset << " origin " << c.origin);
        CResFile f("main\\b_member.bin", CFile::modeRead);
        f.Seek(c.start, CFile::begin);
        if (c.position < 0) {
            try {
                f.Seek(c.offset, c.origin);
                ADD_FAILURE() << "seek accepted";
            } catch (const CFileException& e) {
                EXPECT_EQ(e.m_cause, CFileException::badSeek);
            }
            EXPECT_EQ(f.GetPosition(), static_cast<uint64_t>(c.start));
        } else {
            EXPECT_EQ(f.Seek(c.offset, c.origin), static_cast<uint64_t>(c.position));
        }
        EXPECT_EQ(ReadUpTo(f, 20), c.rest);
    }
}

TEST_F(ResFileTest, ReadsEndAtTheMemberAndViewsShareTheArchiveFile) {
    CResFile a("main\\b_member.bin", CFile::modeRead);
    CResFile b("main\\c_after.bin", CFile::modeRead);
    EXPECT_EQ(a.GetLength(), 10u);
    EXPECT_EQ(a.SeekToEnd(), 10u);
    a.SeekToBegin();
    // Interleaved reads: each view seeks the shared file before it reads.
    EXPECT_EQ(ReadUpTo(a, 4), "0123");
    EXPECT_EQ(ReadUpTo(b, 3), ">>>");
    EXPECT_EQ(ReadUpTo(a, 4), "4567");
    EXPECT_EQ(ReadUpTo(a, 4), "89");
    EXPECT_EQ(ReadUpTo(a, 4), "");
    EXPECT_EQ(a.GetPosition(), 10u);
    EXPECT_EQ(g_resourceManager.OpenLooseFileCount(), 0u);
}

TEST_F(ResFileTest, NamesAreReportedAsFolded) {
    CResFile f("MAIN\\B_Member.bin", CFile::modeRead);
    EXPECT_EQ(f.GetFilePath(), "main\\b_member.bin");
    EXPECT_EQ(f.GetFileName(), "b_member.bin");
    EXPECT_EQ(f.GetFileTitle(), "b_member");
}

TEST_F(ResFileTest, WritingIsRefused) {
    CResFile f;
    CFileException untouched(CFileException::diskFull);
    EXPECT_FALSE(f.Open("main\\b_member.bin", CFile::modeWrite, &untouched));
    EXPECT_FALSE(f.Open("main\\b_member.bin", CFile::modeReadWrite, &untouched));
    EXPECT_EQ(untouched.m_cause, CFileException::diskFull);
    EXPECT_FALSE(f.IsOpen());

    ASSERT_TRUE(f.Open("main\\b_member.bin", CFile::modeRead));
    EXPECT_TRUE(f.IsOpen());
    const std::pair<const char*, void (*)(CResFile&)> refused[] = {
        {"Write", [](CResFile& v) { v.Write("x", 1); }},
        {"SetLength", [](CResFile& v) { v.SetLength(1); }},
        {"LockRange", [](CResFile& v) { v.LockRange(0, 1); }},
        {"UnlockRange", [](CResFile& v) { v.UnlockRange(0, 1); }},
        {"Duplicate", [](CResFile& v) { delete v.Duplicate(); }},
    };
    for (const auto& [name, op] : refused) {
        try {
            op(f);
            ADD_FAILURE() << name << " did not throw";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::accessDenied) << name;
        }
    }
    EXPECT_EQ(ReadUpTo(f, 3), "012");  // the view is still fine
}

TEST_F(ResFileTest, TheConstructorThrowsTheRealCause) {
    try {
        CResFile f("main\\missing.bin", CFile::modeRead);
        FAIL() << "opened";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_EQ(e.m_strFileName, "main\\missing.bin");
    }
    try {
        CResFile f("main\\b_member.bin", CFile::modeWrite);
        FAIL() << "opened for writing";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    }
}

TEST_F(ResFileTest, AClosedViewTouchesNothing) {
    CResFile never;
    EXPECT_FALSE(never.IsOpen());
    char c;
    EXPECT_THROW(never.Read(&c, 1), CFileException);
    EXPECT_THROW(never.Seek(0, CFile::begin), CFileException);

    dir_.Write("loose.bin", "abc");
    CResFile loose("loose.bin", CFile::modeRead);
    EXPECT_EQ(g_resourceManager.OpenLooseFileCount(), 1u);
    loose.Close();
    EXPECT_EQ(g_resourceManager.OpenLooseFileCount(), 0u);
    try {
        loose.Read(&c, 1);
        FAIL() << "read after close";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::invalidFile);
    }
    {
        CResFile again("loose.bin", CFile::modeRead);
        EXPECT_EQ(g_resourceManager.OpenLooseFileCount(), 1u);
    }
    EXPECT_EQ(g_resourceManager.OpenLooseFileCount(), 0u);
}

// A loose file that shrinks under an open view: the position follows the
// bytes that arrived, not the bytes asked for.
TEST_F(ResFileTest, AShortReadAdvancesByWhatArrived) {
    dir_.Write("grow.bin", "0123456789");
    CResFile f("grow.bin", CFile::modeRead);
    std::filesystem::resize_file(dir_ / "grow.bin", 4);
    EXPECT_EQ(f.GetLength(), 10u);
    EXPECT_EQ(ReadUpTo(f, 8), "0123");
    EXPECT_EQ(f.GetPosition(), 4u);
    EXPECT_EQ(ReadUpTo(f, 8), "");
}

}  // namespace
