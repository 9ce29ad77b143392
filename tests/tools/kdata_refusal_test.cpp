// Every kdata refusal, as a person running it sees it: exit status 1 and
// one line on stderr that names the file and what is wrong with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/resources/res_fixture.h"
#include "tests/support/run_kdata.h"
#include "tools/kit/map_writer.h"

namespace {

using B = std::vector<uint8_t>;

B Text(const std::string& s) { return B(s.begin(), s.end()); }

// A small loadable map, then bytes of its header or blocks changed.
B Map(const std::function<void(kit::MapDescription&, kit::MapWriteOptions&)>& change = {},
      std::vector<kit::MapBlockSpan>* layout = nullptr) {
    // The description must agree with itself: 20 x 20 cells need 400 tiles and 400 altitudes.
    kit::MapDescription m;
    m.width = m.height = 20;
    m.tiles.assign(400, 0x30);
    m.altitudes.assign(400, 7);
    kit::MapWriteOptions o;
    // The change runs after the defaults are set, so it can override each of them. An empty
    // function is skipped, because calling one would throw.
    if (change) change(m, o);
    return kit::BuildMapFile(m, o, layout);
}

// Writes the four bytes low byte first into its own copy, so the caller's buffer stays as it was.
// The offset must leave room for all four: at + 3 has to lie inside the buffer.
B WithU32(B b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    return b;
}

// Builds the same small map with only the listed blocks. Leaving one id out is how the cases below
// get a map without tiles (0, 2, 5) or without altitudes (0, 1, 5).
B Blocks(std::vector<uint32_t> ids) {
    return Map([&](kit::MapDescription&, kit::MapWriteOptions& o) { o.blocks = ids; });
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    // When this is null nothing is written, and the check below expects the message to name
    // nowhere.alm instead.
    const char* file;  // written into the work directory first, when set
    B bytes;
    // An empty string is found in any text, so a case that leaves this empty checks only the
    // status, the single line and the file name.
    std::string problem;  // expected on the stderr line besides the file name
};

TEST(KdataRefusals, ExitOneWithOneLineNamingTheFileAndTheProblem) {
    // One player, and four bytes after its record that no field takes.
    std::vector<kit::MapBlockSpan> layout;
    // The builder reports through layout where each block landed, which is what lets the loop
    // below find the players block in the finished bytes.
    B grown = Map([](kit::MapDescription& m, kit::MapWriteOptions&) { m.players.resize(1); }, &layout);
    for (const auto& s : layout)
        if (s.id == kBlockPlayers) {
            // The declared size has to grow by the same four bytes that are inserted. The block is
            // then consistent in length, and what remains to refuse is that its fields end before
            // it does.
            grown = WithU32(grown, s.header + kit::kMapBlockSize, uint32_t(s.size + 4));
            // The iterator is taken after the assignment above, which replaced the buffer and left
            // older iterators dangling. From here on the spans of later blocks no longer match
            // grown, so the loop relies on a single block with this id.
            grown.insert(grown.begin() + ptrdiff_t(s.data + s.size), 4, 0);
        }

    // Each row spoils one thing. The version case writes 1301 at offset 16 of a map that otherwise
    // loads, and the cut hero file is 20 bytes long with the number 52 at offset 8, more than the
    // whole file holds.
    const RefusalCase cases[] = {
        {"map info: cut header", {"map", "info", "cut.alm"}, "cut.alm", Text("M7R"), "not a map file"},
        {"map info: wrong magic", {"map", "info", "magic.alm"}, "magic.alm", WithU32(Map(), 0, 0x2052374Du),
         "not a map file"},
        {"map info: too few blocks", {"map", "info", "few.alm"}, "few.alm", Blocks({1, 2}), "2 blocks"},
        {"map info: version too high", {"map", "info", "new.alm"}, "new.alm", WithU32(Map(), 16, 1301),
         "version 1301"},
        {"map info: no tiles", {"map", "info", "notiles.alm"}, "notiles.alm", Blocks({0, 2, 5}), "tiles"},
        {"map info: no altitudes", {"map", "info", "noalt.alm"}, "noalt.alm", Blocks({0, 1, 5}), "altitudes"},
        {"map info: block longer than its fields", {"map", "info", "long.alm"}, "long.alm", grown,
         "block 5 (players): 4 bytes follow its fields"},
        {"map info: missing file", {"map", "info", "nowhere.alm"}, nullptr, {}, "no such file"},
        {"map build: bad source", {"map", "build", "src.json", "out.alm"}, "src.json", Text("{"), ""},
        {"map build: an object and a unit with one id",
         {"map", "build", "ids.json", "out.alm"},
         "ids.json",
         Text(R"({"size": [32, 32], "terrain": {"scale": 32, "legend": {".": {"tile": "0x0030"}}, "rows": ["."]},
                  "objects": [{"tile": [12, 12], "kind": "A", "number": 1}],
                  "units": [{"tile": [20, 20], "type": 2002, "number": 1}]})"),
         "units[0]: number 1 gives id 0x6001, which objects[0] has already"},
        {"pic info: garbage", {"pic", "info", "junk.256"}, "junk.256", Text("xy"), ""},
        {"res list: not an archive", {"res", "list", "junk.res"}, "junk.res", Text("not an archive at all"), ""},
        {"reg dump: not a registry", {"reg", "dump", "junk.reg"}, "junk.reg", Text("nonsense"), ""},
        {"data dump: not a data file", {"data", "dump", "Data.bin"}, "Data.bin", Text("nonsense"), ""},
        {"font build: bad source", {"font", "build", "font.json", "out"}, "font.json", Text("[]"), ""},
        {"hero dump: not a hero file", {"hero", "dump", "junk.k2c"}, "junk.k2c", Text("nonsense"), "wrong magic"},
        {"hero dump: block past the end", {"hero", "dump", "cut.k2c"}, "cut.k2c",
         B{0x89, 0x79, 0x50, 0x04, 0xAA, 0xAA, 0xAA, 0xAA, 52, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "past the file's end"},
        {"hero build: bad source", {"hero", "build", "hero.json", "out.k2c"}, "hero.json", Text("{\"ids\": [1]}"),
         "\"ids\""},
        {"save info: not a save", {"save", "info", "junk.sav"}, "junk.sav", Text("nonsense file"), "not a save file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a directory of its own, so a file or an output of one case cannot be
        // found by the next.
        res_test::TempDir dir;
        if (c.file) dir.Write(c.file, c.bytes);
        const auto run = test_support::RunKdata(dir.Path(), c.args);
        EXPECT_EQ(run.status, 1);
        // One newline in total, together with the check below that it comes last, means exactly
        // one complete line: neither a second line nor an unfinished one can follow.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Emptiness is tested first because back() on an empty string is undefined.
        EXPECT_FALSE(run.err.empty() || run.err.back() != '\n') << run.err;
        const std::string named = c.file ? c.file : "nowhere.alm";
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
    }
}

}  // namespace
