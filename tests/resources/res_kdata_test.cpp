// kdata res: pack a tree, list it and read every member back through the
// game's resource layer, and fail cleanly on bad archives.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/resources/res_fixture.h"
#include "tests/support/run_kdata.h"

namespace {
using namespace res_test;

using Result = test_support::KdataRun;

// work_ holds the archives, while each test keeps its source tree in another TempDir, so an
// archive never lands inside the tree being packed.
class KdataRes : public ResTest {
protected:
    Result Kdata(const std::vector<std::string>& args) { return test_support::RunKdata(work_.Path(), args); }
    TempDir work_;
};

TEST_F(KdataRes, PackListAndCatRoundTrip) {
    TempDir src;
    // Covers a file and a directory that share the stem "a", bytes that include NUL and 0xFF, a
    // 25-character name and an empty file. The explicit length 4 is needed because a plain literal
    // would end at its first NUL.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "top a"},
        {"a/y.txt", "nested y"},
        {"a/deeper/z.bin", std::string("\0\1\2\xff", 4)},
        {"averyveryverylongname.txt", "long"},
        {"empty.bin", ""},
    };
    for (const auto& [path, bytes] : files) src.Write(path, bytes);
    // A directory with no files leaves no line in the expected listings.
    std::filesystem::create_directories(src / "hollow");

    // Both rounds write the same archive path, so the second pack also has to replace an existing
    // file.
    for (bool unsorted : {false, true}) {
        SCOPED_TRACE(unsorted ? "unsorted" : "sorted");
        const std::string archive = work_ / "pack.res";
        std::vector<std::string> pack = {"res", "pack", src.Path(), archive};
        if (unsorted) pack.push_back("--unsorted");
        Result p = Kdata(pack);
        ASSERT_EQ(p.status, 0) << p.err;

        // Sorted directories put "a" before "a.txt"; unsorted ones keep the
        // order the files were named in, where "a.txt" comes first.
        Result l = Kdata({"res", "list", archive});
        ASSERT_EQ(l.status, 0) << l.err;
        // The listing shows names cut to 15 characters: "averyveryverylongname.txt" appears as
        // "averyveryverylo".
        EXPECT_EQ(l.out, unsorted ? "a.txt\na/deeper/z.bin\na/y.txt\naveryveryverylo\nempty.bin\n"
                                  : "a/deeper/z.bin\na/y.txt\na.txt\naveryveryverylo\nempty.bin\n");

        // Reading back uses the full path, so the 25-character name must still reach its cut
        // entry.
        for (const auto& [path, bytes] : files) {
            Result c = Kdata({"res", "cat", archive, path});
            EXPECT_EQ(c.status, 0) << path << ": " << c.err;
            EXPECT_EQ(c.out, bytes) << path;
        }
        // Case and backslashes must not matter when a member is looked up.
        Result c = Kdata({"res", "cat", archive, "A\\DEEPER\\Z.BIN"});
        EXPECT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(c.out, std::string("\0\1\2\xff", 4));
    }
}

TEST_F(KdataRes, FailuresAreOneLineNamingTheFile) {
    TempDir src;
    src.Write("x.txt", "x");
    const std::string good = work_ / "good.res";
    ASSERT_EQ(Kdata({"res", "pack", src.Path(), good}).status, 0);
    auto bytes = platform::ReadWholeFile(good);
    auto damaged = bytes;
    // Entry 0 is the one packed file, so its count now claims 1000 bytes in an archive that holds
    // a single byte of data.
    kit::PatchU32(damaged, kit::ResEntryOffset(0) + kit::kResCount, 1000);  // x.txt runs past the end
    work_.Write("damaged.res", damaged);
    // 20 bytes end just before the header's entry count, which sits at offset 20.
    work_.Write("short.res", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20));
    // A loose file beside the archive must not pass for a member.
    work_.Write("good/loose.txt", "loose");

    // named is the text the error line must contain: the file or member at fault, or the unknown
    // subcommand in the last case.
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"res", "cat", good, "missing.txt"}, "missing.txt"},
        {{"res", "cat", good, "loose.txt"}, "loose.txt"},
        {{"res", "cat", work_ / "absent.res", "x.txt"}, "absent.res"},
        {{"res", "list", work_ / "absent.res"}, "absent.res"},
        {{"res", "list", work_ / "damaged.res"}, "damaged.res"},
        {{"res", "cat", work_ / "damaged.res", "x.txt"}, "damaged.res"},
        {{"res", "list", work_ / "short.res"}, "short.res"},
        {{"res", "pack", work_ / "nodir", work_ / "o.res"}, "nodir"},
        {{"res", "frobnicate"}, "frobnicate"},
    };
    for (const auto& c : cases) {
        Result r = Kdata(c.args);
        EXPECT_EQ(r.status, 1) << c.named;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // Nothing may reach standard output before the failure is noticed, not even part of a
        // listing.
        EXPECT_EQ(r.out, "") << c.named;
    }
}

}  // namespace
