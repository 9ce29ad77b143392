#pragma once
// The map loader's warning texts, printf-formatted like the messages they
// reproduce; each fits a line of the server log.
#include <cstdio>
#include <string>

namespace map_loader_text {

inline std::string Format(const char* format, int a) {
    char line[200];
    std::snprintf(line, sizeof line, format, a);
    return line;
}
inline std::string Format(const char* format, int a, int b) {
    char line[200];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}
inline std::string Format(const char* format, int a, int b, int c) {
    char line[200];
    std::snprintf(line, sizeof line, format, a, b, c);
    return line;
}
inline std::string Format(const char* format, int a, const char* text) {
    char line[200];
    std::snprintf(line, sizeof line, format, a, text);
    return line;
}

}  // namespace map_loader_text
