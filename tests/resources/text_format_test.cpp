// Texts of the data used as formats: filled only with the fields given.
#include <gtest/gtest.h>

#include "resources/text_format.h"

namespace {

TEST(TextFormat, AFormatIsFilledOnlyWithTheFieldsItsCallerGives) {
    using A = FormatArg;
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* filled;  // null: refused, shown as it stands
    };
    const Case cases[] = {
        {"Kill %s in the %s near the %s", {A::String("Ann"), A::String("north"), A::String("inn")},
         "Kill Ann in the north near the inn"},
        {"Hold out %d:%02d", {A::Int(3), A::Int(7)}, "Hold out 3:07"},
        {"%u%% done", {A::Unsigned(40)}, "40% done"},
        {"%i players, %-4s|", {int64_t{12}, "ab"}, "12 players, ab  |"},
        {"%d gold", {int64_t{-5}}, "-5 gold"},
        {"%d of %d", {int64_t{1} << 40, int64_t{2}}, "1099511627776 of 2"},  // no cut to 32 bits
        {"no fields", {}, "no fields"},
        // Other fields, or too many or too few: shown as they stand.
        {"Slay %s of %d", {A::Int(5), A::String("wolves")}, nullptr},
        {"Gather %d gold %n", {A::Int(5)}, nullptr},
        {"Free the %s", {}, nullptr},
        {"Visit %d %d shrines", {A::Int(5)}, nullptr},
        {"Cut off %", {A::Int(5)}, nullptr},
        {"Cut off %0", {A::Int(5)}, nullptr},
        {"Wide %*d", {A::Int(5)}, nullptr},
        {"Long %ld", {A::Int(5)}, nullptr},
        {"none %d", {}, nullptr},
        {"extra", {A::Int(5)}, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> filled = FillFormat(c.format, c.args);
        if (c.filled) {
            EXPECT_EQ(filled.value_or("(refused)"), c.filled) << c.format;
            EXPECT_EQ(FillDataFormat(c.format, c.args, "test"), c.filled);
        } else {
            EXPECT_FALSE(filled) << c.format;
            EXPECT_EQ(FillDataFormat(c.format, c.args, "test"), c.format);
        }
    }
}

}  // namespace
