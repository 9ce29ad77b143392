/*
 * Checks a text against the arguments its caller supplies, then prints it field by field.
 * FormatFields reduces a format to a string of conversion letters, and FillDataFormat builds the
 * same kind of string from the argument types and compares the two. Only an exact match reaches
 * snprintf, so the fill loop can rely on what the check has proved. The set of texts already
 * logged lasts for the whole run.
 */
#include "campaign/inn_format.h"

#include <cstdio>
#include <set>

#include "platform/log.h"

// "%-5d of %s" yields "ds", "%ld" yields "?d", and a text ending in a lone '%' fails.
bool FormatFields(const std::string& format, std::string& fields) {
    fields.clear();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i >= format.size()) return false;
        if (format[i] == '%') continue;
        // Flags, width, precision and length modifiers of printf.
        while (i < format.size() && std::string("-+ #0123456789.hlLqjzt*").find(format[i]) != std::string::npos) {
            if (format[i] == '*' || format[i] == 'l' || format[i] == 'h' || format[i] == 'L' || format[i] == 'q' ||
                format[i] == 'j' || format[i] == 'z' || format[i] == 't') {
                fields += '?';  // a width argument or a length: not a field the inn gives
            }
            ++i;
        }
        if (i >= format.size()) return false;
        const char c = format[i];
        fields += c == 'd' || c == 'i' ? 'd' : c == 'u' ? 'u' : c == 's' ? 's' : '?';
    }
    return true;
}

std::string FillDataFormat(const std::string& format, const std::vector<InnTextArg>& args, const char* where) {
    std::string want;
    for (const InnTextArg& a : args) want += a.type == InnTextArg::kInt ? 'd' : a.type == InnTextArg::kUnsigned ? 'u' : 's';
    std::string have;
    if (!FormatFields(format, have) || have != want) {
        static std::set<std::string> logged;
        if (logged.insert(format).second)
            platform::LogWarning(std::string(where) + ": the text \"" + format + "\" has the fields \"" + have +
                                 "\" where \"" + want + "\" are given; shown as it stands");
        return format;
    }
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
        // No bounds check is needed here: the match has shown that each field ends in d, i, u or
        // s, and that length modifiers and '*' are absent.
        size_t end = i + 1;
        while (std::string("-+ #0123456789.").find(format[end]) != std::string::npos) ++end;
        const std::string spec = format.substr(i, end - i + 1);
        const InnTextArg& a = args[arg++];
        // A field longer than 511 characters is cut here; the literal text around it is not
        // limited.
        char buffer[512];
        if (a.type == InnTextArg::kString)
            std::snprintf(buffer, sizeof buffer, spec.c_str(), a.text.c_str());
        else if (a.type == InnTextArg::kUnsigned)
            std::snprintf(buffer, sizeof buffer, spec.c_str(), unsigned(a.number));
        else
            std::snprintf(buffer, sizeof buffer, spec.c_str(), int(a.number));
        out += buffer;
        i = end;
    }
    return out;
}
