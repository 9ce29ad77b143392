/*
 * Checks the text helpers: conversion between UTF-8 and the two Cyrillic code pages, the string
 * class, formatting and wildcard matching. The conversions are followed byte by byte and back
 * again, and what has no counterpart must become a question mark. The rest is tried mainly at its
 * edges, such as counts beyond the end, long results and patterns that match nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/cstring.h"
#include "platform/fs.h"

namespace {

TEST(CodePage, CyrillicRoundTrips) {
    const std::string utf8 = "Привет, Ёж!";
    std::string cp1251 = platform::Utf8ToCp1251(utf8);
    // Eleven characters become eleven bytes, one each, although the UTF-8 text takes 19: two for
    // each of the eight Cyrillic letters and one for the other three.
    EXPECT_EQ(cp1251.size(), 11u);
    EXPECT_EQ(static_cast<unsigned char>(cp1251[0]), 0xCF);  // П in 1251
    std::string cp866 = platform::Cp1251ToCp866(cp1251);
    EXPECT_EQ(static_cast<unsigned char>(cp866[0]), 0x8F);  // П in 866
    EXPECT_EQ(static_cast<unsigned char>(cp866[8]), 0xF0);  // Ё in 866
    EXPECT_EQ(platform::Cp866ToCp1251(cp866), cp1251);
    EXPECT_EQ(platform::Cp1251ToUtf8(cp1251), utf8);
}

TEST(CodePage, UnmappableBecomesQuestionMark) {
    // The literals are split because a hex escape takes in every hex digit that follows, and b is
    // one.
    EXPECT_EQ(platform::Utf8ToCp1251("a\xE2\x82\xAC" "b"), "a\x88" "b");  // the euro sign exists in 1251
    EXPECT_EQ(platform::Utf8ToCp1251("\xE4\xB8\xAD"), "?");            // CJK does not
    EXPECT_EQ(platform::Utf8ToCp1251("\xC3"), "?");                    // cut sequence
    EXPECT_EQ(platform::Cp1251ToCp866("\x88"), "?");                   // no euro in 866
}

TEST(CString, SlicesAndCase) {
    CString s("  Hello World  ");
    s.TrimLeft().TrimRight();
    EXPECT_EQ(s, "Hello World");
    EXPECT_EQ(s.Find('o'), 4);
    EXPECT_EQ(s.Find("World"), 6);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(s.ReverseFind('o'), 7);
    EXPECT_EQ(s.Left(5), "Hello");
    EXPECT_EQ(s.Mid(6), "World");
    EXPECT_EQ(s.Mid(6, 2), "Wo");
    EXPECT_EQ(s.Right(3), "rld");
    // A count beyond the end gives the whole text, and a start beyond the end gives an empty one;
    // neither is an error.
    EXPECT_EQ(s.Left(100), "Hello World");
    EXPECT_EQ(s.Mid(50), "");
    CString c("\xC0" "AbC");  // a 1251 capital keeps its case
    // Only the ASCII letters are folded; the byte 0xC0 must come through unchanged.
    c.MakeLower();
    EXPECT_EQ(c, "\xC0" "abc");
    CString f;
    f.Format("%s-%04d", "Kestra", 7);
    EXPECT_EQ(f, "Kestra-0007");
}

// Text of every length comes out whole, either side of the short pass's buffer.
TEST(CString, FormatKeepsLongTextWhole) {
    for (const size_t length : {size_t(0), size_t(254), size_t(255), size_t(256), size_t(257), size_t(5000)}) {
        const std::string body(length, 'k');
        // The number after the body shows that the end survives too: a body of 5000 must give 5003
        // characters.
        EXPECT_EQ(StringPrintf("%s|%d", body.c_str(), 42), body + "|42") << length;
    }
}

TEST(Wildcards, Patterns) {
    // Letter case is ignored, a question mark stands for exactly one character, so game10.sav
    // fails, and a star may stand for nothing. The last a*b*c case fails because no c is left at
    // the end.
    struct {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.sav", "game1.sav", true}, {"game?.sav", "GAME1.SAV", true}, {"game?.sav", "game10.sav", false},
        {"*", "", true},              {"a*b*c", "aXXbYYc", true},      {"a*b*c", "aXXbYY", false},
        {"kestra-2-*.$$$", "kestra-2-77.$$$", true},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
