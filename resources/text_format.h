#pragma once
// Texts of the data used as printf formats (quest descriptions, the server
// console's lines, the download percentage): a text is filled only when its
// fields are exactly the ones its caller gives, in number, kind and order,
// so a damaged or foreign text can never read a value that is not there.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FormatArg {
    enum Type { kNumber, kString } type;
    int64_t number = 0;
    std::string text;

    FormatArg(int64_t v) : type(kNumber), number(v) {}  // NOLINT: a list of values reads plainly
    FormatArg(std::string s) : type(kString), text(std::move(s)) {}  // NOLINT
    FormatArg(const char* s) : type(kString), text(s ? s : "") {}    // NOLINT
    static FormatArg Int(int64_t v) { return FormatArg(v); }
    static FormatArg Unsigned(uint32_t v) { return FormatArg(int64_t{v}); }
    static FormatArg String(std::string s) { return FormatArg(std::move(s)); }

    // The value as plain text.
    std::string Plain() const { return type == kString ? text : std::to_string(number); }
};

// The conversions of the format in order ('d' for %d, %i and %u, 's' for
// %s, '?' for any other and for width arguments and length modifiers);
// "%%" is none. False when a field is cut off at the end.
bool FormatFields(const std::string& format, std::string& fields);
// The format filled with the arguments when its fields match them; nothing
// otherwise. Flags, width and precision of a field are kept.
std::optional<std::string> FillFormat(const std::string& format, const std::vector<FormatArg>& args);
// The same, or the format as it stands when the fields do not match (logged
// once per text, naming `where`).
std::string FillDataFormat(const std::string& format, const std::vector<FormatArg>& args, const char* where);
