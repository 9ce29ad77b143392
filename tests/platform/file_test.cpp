/*
 * Exercises path lookup, files, text lines, directory listings, memory files and error texts. The
 * disk tests run on a real directory: the fixture makes a fresh one before each test and removes
 * it afterwards, and the tests fill it through Make or by writing files themselves. Paths are
 * often given with backslashes and the wrong case, then compared with the spelling on disk. The
 * last two tests need no directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/fs.h"

namespace {

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char tmpl[] = "/tmp/kestra-platform-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    // Creates dir/rel with the given text, making the folders before the last slash first. It
    // splits at forward slashes only.
    void Make(const std::string& rel, const std::string& text) {
        auto slash = rel.rfind('/');
        if (slash != std::string::npos) platform::MakeDirectories(dir + "/" + rel.substr(0, slash));
        platform::WriteWholeFile(dir + "/" + rel, text.data(), text.size());
    }
    std::string dir;
};

TEST_F(TempDir, GamePathsResolveWithBackslashesAndAnyCase) {
    Make("World/Data/Data.bin", "x");
    EXPECT_EQ(platform::ResolvePath(dir + "\\world\\data\\data.BIN"), dir + "/World/Data/Data.bin");
    EXPECT_EQ(platform::Probe(dir + "\\WORLD\\DATA"), platform::PathKind::Directory);
    EXPECT_EQ(platform::Probe(dir + "\\world\\data\\data.bin"), platform::PathKind::File);
    // A missing component keeps the rest as given, so a new file can be created there.
    EXPECT_EQ(platform::ResolvePath(dir + "\\world\\new\\File.txt"), dir + "/World/new/File.txt");
}

TEST_F(TempDir, OpenFailuresCarryTheirCause) {
    Make("a.txt", "hello");
    CFileException e;
    CFile f;
    EXPECT_FALSE(f.Open((dir + "/missing.txt").c_str(), CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    // A file stands where a folder is needed, which is told apart from a name that is merely
    // missing.
    EXPECT_FALSE(f.Open((dir + "/a.txt/x").c_str(), CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::badPath);
    EXPECT_FALSE(f.Open(dir.c_str(), CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    try {
        // Without an exception object to fill, the constructor throws instead, and its text names
        // the file.
        CFile g((dir + "/missing.txt").c_str(), CFile::modeRead);
        FAIL();
    } catch (const CFileException& ex) {
        EXPECT_EQ(ex.m_cause, CFileException::fileNotFound);
        EXPECT_NE(std::string(ex.what()).find("missing.txt"), std::string::npos);
    }
}

TEST_F(TempDir, ReadWriteSeek) {
    std::string p = dir + "/f.bin";
    {
        CFile f(p.c_str(), CFile::modeCreate | CFile::modeReadWrite);
        f.Write("abcdef", 6);
        EXPECT_EQ(f.GetLength(), 6u);
        EXPECT_EQ(f.Seek(2, CFile::begin), 2u);
        char buf[8] = {};
        // Eight bytes are asked for but only four remain after offset 2. The short count is no
        // error, and the zeroed buffer ends the text for the comparison below.
        EXPECT_EQ(f.Read(buf, 8), 4u);
        EXPECT_STREQ(buf, "cdef");
        EXPECT_EQ(f.GetFileName(), "f.bin");
        EXPECT_EQ(f.GetFileTitle(), "f");
    }
    // The writer has been closed by the end of its scope, so this reads what really reached the
    // file.
    CFile r(p.c_str(), CFile::modeRead);
    EXPECT_EQ(r.SeekToEnd(), 6u);
}

TEST_F(TempDir, TextLinesEndWithLfOrCrLf) {
    Make("t.txt", "one\r\ntwo\nthree");
    CStdioFile f((dir + "/t.txt").c_str(), CFile::modeRead);
    std::string line;
    std::vector<std::string> lines;
    while (f.ReadString(line)) lines.push_back(line);
    // The carriage return is dropped with the line feed, and a last line without an ending still
    // counts.
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(TempDir, BothListingsMatchWildcardsWithoutCaseAndTellFoldersByWhatTheyName) {
    Make("game1.sav", "");
    Make("Game2.SAV", "");
    Make("other.txt", "");
    // Making the inner file creates a folder whose own name matches the pattern; inside.txt must
    // not be listed.
    Make("game3.sav/inside.txt", "");
    // Three links follow: to a folder, to a file and to nothing. A link is reported as what it
    // leads to, and a dangling one as no folder.
    ASSERT_EQ(::symlink((dir + "/game3.sav").c_str(), (dir + "/game4.sav").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/game1.sav").c_str(), (dir + "/game5.sav").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/nowhere").c_str(), (dir + "/game6.sav").c_str()), 0);
    // The order is by byte value, so the capital G comes before every small g although matching
    // ignores case.
    const std::vector<std::pair<std::string, bool>> expected = {{"Game2.SAV", false}, {"game1.sav", false},
                                                                {"game3.sav", true},  {"game4.sav", true},
                                                                {"game5.sav", false}, {"game6.sav", false}};
    for (const bool withTimes : {true, false}) {
        SCOPED_TRACE(withTimes ? "ListDirectory" : "ListDirectoryNames");
        const auto found = withTimes ? platform::ListDirectory(dir + "\\game*.sav")
                                     : platform::ListDirectoryNames(dir + "\\game*.sav");
        std::vector<std::pair<std::string, bool>> got;
        for (const auto& e : found) {
            got.emplace_back(e.name, e.isDirectory);
            // The dangling link has no time to give.
            if (e.name != "game6.sav") {
                // Only the listing with times may fill writeTime, so the flag itself is the
                // expected answer.
                EXPECT_EQ(e.writeTime > 0, withTimes) << e.name;
            }
        }
        EXPECT_EQ(got, expected);
    }
}

TEST(MemFile, GrowsAndSeeks) {
    CMemFile m;
    m.Write("abc", 3);
    // Seeking past the end is allowed. The write at 5 makes the length 6 and fills the gap at 3
    // and 4 with zeros, while a position below 0 throws.
    m.Seek(5, CFile::begin);
    m.Write("z", 1);
    EXPECT_EQ(m.GetLength(), 6u);
    EXPECT_EQ(m.Data()[3], 0);
    m.SeekToBegin();
    char b[6];
    EXPECT_EQ(m.Read(b, 6), 6u);
    EXPECT_EQ(b[5], 'z');
    EXPECT_THROW(m.Seek(-1, CFile::begin), CFileException);
}

TEST(FileExceptionText, KnownAndUnknownCauses) {
    EXPECT_STREQ(CFileException::CauseText(2), "The file could not be located.");
    EXPECT_STREQ(CFileException::CauseText(14), "The end of file was reached.");
    // A number without a text of its own gets the general message, not null.
    EXPECT_STREQ(CFileException::CauseText(99), "An unspecified error occurred.");
}

}  // namespace
