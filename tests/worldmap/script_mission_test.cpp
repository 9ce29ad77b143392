// The map source's script section: records by name and word, and the
// mistakes it refuses.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/kit/map_source.h"

namespace {

// Wraps a script section in the smallest map source these tests need: 32 by 32 tiles whose terrain
// is one row of one character, stretched to the whole map by the scale of 32. The script text goes
// in unescaped, so it has to be a complete JSON object of its own.
std::string Source(const std::string& script) {
    return R"({"size": [32, 32], "terrain": {"rows": ["."], "scale": 32, "legend": {".": {"tile": 48}}},
               "script": )" +
           script + "}";
}

TEST(ScriptSource, RecordsByNameAndWord) {
    const kit::MapDescription m = kit::ParseMapSource(Source(R"({
        "drops": [[40, 12]],
        "checks": [{"name": "t", "kind": "copy", "args": [999]}, {"name": "five", "constant": 5},
                   {"name": "near", "kind": "distance", "args": [{"unit": 3}, 7, 8]}],
        "instants": [{"name": "go", "kind": "group-order", "args": [{"group": 2}, 4, 10, 11]},
                     {"name": "end", "kind": "unscript-group", "args": [{"group": 2}]}],
        "patterns": [{"if": [["t", ">=", "five"], ["near", "<=", "five"]], "do": ["go", "end"], "once": true}]})"),
                                                         "m.json");
    // The source names two instants but three come out. The drop at (40, 12) becomes a preset
    // record of type 65538 placed ahead of them, so "go" is instants[1] and "end" is instants[2].
    ASSERT_EQ(m.instants.size(), 3u);
    EXPECT_EQ(m.instants[0].type, 65538);
    EXPECT_EQ(m.instants[0].args[0], 40);
    EXPECT_EQ(m.instants[1].type, 6);
    EXPECT_EQ(m.instants[2].type, 39);
    EXPECT_EQ(m.instants[1].argKinds[0], 2);
    EXPECT_EQ(m.instants[1].args[3], 11);
    ASSERT_EQ(m.checks.size(), 3u);
    EXPECT_EQ(m.checks[1].type, 65538);
    EXPECT_EQ(m.checks[1].args[0], 5);
    EXPECT_EQ(m.checks[2].type, 7);
    EXPECT_EQ(m.checks[2].argKinds[0], 4);
    ASSERT_EQ(m.patterns.size(), 1u);
    // Reads a little-endian 32-bit word of the raw pattern record. Condition k keeps its check ids
    // at 128 + 8k and 132 + 8k and its operator at 168 + 4k; instant k is at 152 + 4k. So the
    // first check of condition 1, "near", is found at 128 + 8 = 136.
    auto word = [&](size_t at) {
        const uint8_t* b = m.patterns[0].bytes.data() + at;
        return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
    };
    EXPECT_EQ(word(128), m.checks[0].id);
    EXPECT_EQ(word(132), m.checks[1].id);
    EXPECT_EQ(word(136), m.checks[2].id);
    EXPECT_EQ(word(152), m.instants[1].id);
    EXPECT_EQ(word(156), m.instants[2].id);
    EXPECT_EQ(word(168), 4);
    EXPECT_EQ(word(172), 5);
    EXPECT_EQ(word(180), 1);
}

TEST(ScriptSource, MistakesNameTheFileAndEntry) {
    struct Case {
        const char* script;
        const char* message;
    };
    // Everything ahead of the mistake in a case is valid, so that parsing gets as far as the entry
    // the message names. The operator case, for example, first defines check "a", or the unknown
    // name would be a second mistake.
    const Case cases[] = {
        {R"({"checks": [{"name": "a", "kind": "nearby"}]})", "m.json: script.checks[0]: unknown check kind \"nearby\""},
        {R"({"instants": [{"name": "a", "kind": "explode"}]})",
         "m.json: script.instants[0]: unknown instant kind \"explode\""},
        {R"({"checks": [{"name": "a", "constant": 1}], "patterns": [{"if": [["a", "=>", "a"]]}]})",
         "m.json: script.patterns[0].if[0]: unknown operator \"=>\""},
        {R"({"checks": [{"name": "a", "constant": 1}], "patterns": [{"if": [["a", "==", "b"]]}]})",
         "m.json: script.patterns[0].if[0]: no a check named \"b\""},
        {R"({"checks": [{"name": "a", "constant": 1}], "patterns": [{"if": [["a", "==", "a"]], "do": ["x"]}]})",
         "m.json: script.patterns[0].do[0]: no an instant named \"x\""},
        {R"({"checks": [{"name": "a", "constant": 1}, {"name": "a", "constant": 2}]})",
         "m.json: script.checks[1]: \"a\" is named twice"},
        {R"({"instants": [{"name": "a", "kind": "message", "args": [{"hero": 1}]}]})",
         "m.json: script.instants[0].args[0]: unknown subject \"hero\""},
        {R"({"patterns": [{"do": []}]})", "m.json: script.patterns[0]: a pattern needs an \"if\""},
    };
    for (const Case& c : cases) {
        try {
            // The call has to throw. Coming back normally is reported as a failure, and an
            // exception of another type isn't caught here and fails the test too.
            kit::ParseMapSource(Source(c.script), "m.json");
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
