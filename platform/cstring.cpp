/*
 * Searches, slices, trims, recases and formats the one std::string that a CString wraps. Positions
 * and counts out of range give -1, an empty string or a clamped slice instead of an exception.
 * Slices return new strings, while trimming and case changes work in place and return the object
 * for chaining. Format and StringPrintf both only gather their arguments and pass them to FormatV.
 */
#include "platform/cstring.h"

#include <cstdio>
#include <strings.h>

namespace {
// Spelled out instead of calling isspace, whose answer depends on the locale and which must not be
// given negative char values, as letters above 127 can be.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}

int CString::Find(char c, int start) const {
    // A start equal to the length is allowed: a character is then not found, but an empty
    // substring is found there.
    if (start < 0 || static_cast<size_t>(start) > s_.size()) return -1;
    auto p = s_.find(c, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* sub, int start) const {
    if (start < 0 || static_cast<size_t>(start) > s_.size()) return -1;
    auto p = s_.find(sub ? sub : "", static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char c) const {
    auto p = s_.rfind(c);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

CString CString::Left(int n) const {
    if (n <= 0) return {};
    return CString(s_.substr(0, static_cast<size_t>(n)));
}

CString CString::Mid(int first) const {
    if (first < 0) first = 0;
    // substr throws when the start lies beyond the end, so that case is answered here.
    if (static_cast<size_t>(first) >= s_.size()) return {};
    return CString(s_.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int n) const {
    if (first < 0) first = 0;
    if (n <= 0 || static_cast<size_t>(first) >= s_.size()) return {};
    return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(n)));
}

CString CString::Right(int n) const {
    if (n <= 0) return {};
    if (static_cast<size_t>(n) >= s_.size()) return *this;
    return CString(s_.substr(s_.size() - static_cast<size_t>(n)));
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && IsSpace(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    while (!s_.empty() && IsSpace(s_.back())) s_.pop_back();
    return *this;
}

CString& CString::MakeLower() {
    for (auto& c : s_)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return *this;
}

CString& CString::MakeUpper() {
    for (auto& c : s_)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return *this;
}

int CString::CompareNoCase(const char* other) const { return ::strcasecmp(s_.c_str(), other ? other : ""); }

void CString::FormatV(const char* fmt, va_list args) {
    // One pass into the stack serves the registries' short keys and names;
    // longer text is formatted again into a string of its length.
    char shortText[256];
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // the second pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(shortText, sizeof shortText, fmt, copy);
    va_end(copy);
    if (n < 0) {
        s_.clear();
        return;
    }
    // n leaves out the terminating null: 255 characters still fit the buffer, 256 need the second
    // pass.
    if (static_cast<size_t>(n) < sizeof shortText) {
        s_.assign(shortText, static_cast<size_t>(n));
        return;
    }
    // The extra byte holds the null vsnprintf writes; the resize below drops it again.
    s_.assign(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(s_.data(), s_.size(), fmt, args);
    s_.resize(static_cast<size_t>(n));
}

void CString::Format(const char* fmt, ...) {
    va_list a;
    va_start(a, fmt);
    FormatV(fmt, a);
    va_end(a);
}

std::string StringPrintf(const char* fmt, ...) {
    CString s;
    va_list a;
    va_start(a, fmt);
    s.FormatV(fmt, a);
    va_end(a);
    return s.str();
}
