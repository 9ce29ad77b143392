#pragma once
// Texts of the data used as formats: a line is filled only when its
// fields are exactly the ones its place gives it, in order; any other line
// is shown as it stands, and the mismatch is logged once per text.
#include <cstdint>
#include <string>
#include <vector>

struct InnTextArg {
    enum Type { kInt, kUnsigned, kString } type;
    int64_t number = 0;
    std::string text;
    static InnTextArg Int(int64_t v) { return {kInt, v, {}}; }
    static InnTextArg Unsigned(uint32_t v) { return {kUnsigned, int64_t(v), {}}; }
    static InnTextArg String(std::string s) { return {kString, 0, std::move(s)}; }
};

// The conversions of a printf format in order ('d' for %d and %i, 'u', 's',
// '?' for any other); "%%" is none. False when a field is cut off.
bool FormatFields(const std::string& format, std::string& fields);
// The format filled with the arguments when its fields match them; else the
// format as it stands (logged, naming `where`).
std::string FillDataFormat(const std::string& format, const std::vector<InnTextArg>& args, const char* where);
