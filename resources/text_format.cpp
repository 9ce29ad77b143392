/*
 * Checks a printf-style format against its arguments before any of it reaches snprintf.
 * FormatFields reduces the format to a string of kind letters, and FillFormat builds the same
 * string from its arguments and goes on only when the two are equal. It then formats field by
 * field, one argument per snprintf call. FillDataFormat wraps this for callers that need some text
 * in any case.
 */
#include "resources/text_format.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/log.h"

namespace {

bool IsFlagOrWidth(char c) { return std::string_view("-+ #0123456789.").find(c) != std::string_view::npos; }
bool IsStarOrLength(char c) { return std::string_view("*hlLqjzt").find(c) != std::string_view::npos; }

}  // namespace

// "%-5s %d%%" gives "sd", while "%ld" and "%*d" both give "?d". Arguments produce just 'd' and
// 's', so one '?' is enough to make a format fail the comparison.
bool FormatFields(const std::string& format, std::string& fields) {
    fields.clear();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i >= format.size()) return false;
        if (format[i] == '%') continue;
        for (; i < format.size() && (IsFlagOrWidth(format[i]) || IsStarOrLength(format[i])); ++i)
            if (IsStarOrLength(format[i])) fields += '?';  // a width argument or a length: never given
        if (i >= format.size()) return false;
        const char c = format[i];
        fields += c == 'd' || c == 'i' || c == 'u' ? 'd' : c == 's' ? 's' : '?';
    }
    return true;
}

std::optional<std::string> FillFormat(const std::string& format, const std::vector<FormatArg>& args) {
    std::string want;
    for (const FormatArg& a : args) want += a.type == FormatArg::kNumber ? 'd' : 's';
    std::string have;
    // This match lets the loop below index without bounds checks: a character follows each '%',
    // every field has a conversion letter, and args holds one entry per field.
    if (!FormatFields(format, have) || have != want) return std::nullopt;
    // Field by field: the literal text up to the next field, then the field.
    std::string out;
    size_t arg = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (IsFlagOrWidth(format[end])) ++end;
        const FormatArg& a = args[arg++];
        const char conversion = format[end];
        // The '%' with its flags, width and precision, without the conversion letter: "%05d"
        // leaves "%05" and becomes "%05lld", since numbers are passed as 64-bit values.
        std::string spec = format.substr(i, end - i);
        // snprintf cuts a single field at 511 characters; literal text is not limited by this.
        char buffer[512];
        if (a.type == FormatArg::kString) {
            spec += 's';
            std::snprintf(buffer, sizeof buffer, spec.c_str(), a.text.c_str());
        } else if (conversion == 'u') {
            spec += "llu";
            std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<unsigned long long>(a.number));
        } else {
            spec += "lld";
            std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<long long>(a.number));
        }
        out += buffer;
        // Stops on the conversion letter; the loop's own increment steps past it.
        i = end;
    }
    return out;
}

std::string FillDataFormat(const std::string& format, const std::vector<FormatArg>& args, const char* where) {
    if (std::optional<std::string> filled = FillFormat(format, args)) return *filled;
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::string have;
    FormatFields(format, have);
    std::string want;
    for (const FormatArg& a : args) want += a.type == FormatArg::kNumber ? 'd' : 's';
    std::lock_guard lock(mutex);
    // The set is keyed by the format alone, so the same text reached from another place is not
    // logged again.
    if (logged.insert(format).second)
        platform::LogWarning(std::string(where) + ": the text \"" + format + "\" has the fields \"" + have +
                             "\" where \"" + want + "\" are given; shown as it stands");
    return format;
}
