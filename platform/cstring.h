/*
 * Holds the inline half of the string: construction, element access, comparison and joining, with
 * the longer operations only declared. A lone null char pointer reads as the empty string in
 * construction, +=, + and ==. Lengths and positions are int, and str() hands out the wrapped
 * std::string itself, so edits made through it change this object.
 */
#pragma once
// The game's byte string (code page 1251 text). A thin value type over
// std::string with the operations the game code is written against.
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char* s) : s_(s ? s : "") {}
    // Takes exactly n bytes, embedded nulls included, so s must point to at least that many.
    CString(const char* s, size_t n) : s_(s, n) {}
    CString(std::string s) : s_(std::move(s)) {}
    CString(std::string_view s) : s_(s) {}
    // A negative count gives an empty string instead of wrapping to a huge size_t.
    CString(char c, int count) : s_(count > 0 ? static_cast<size_t>(count) : 0, c) {}

    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    // The index is not checked: it must be from 0 to GetLength(), where the terminating null is
    // read.
    char GetAt(int i) const { return s_[static_cast<size_t>(i)]; }
    void SetAt(int i, char c) { s_[static_cast<size_t>(i)] = c; }
    char operator[](int i) const { return s_[static_cast<size_t>(i)]; }
    // The pointer belongs to this object and holds only until the string is changed or destroyed.
    operator const char*() const { return s_.c_str(); }
    const char* c_str() const { return s_.c_str(); }
    const std::string& str() const { return s_; }
    std::string& str() { return s_; }

    // -1 when absent.
    int Find(char c, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char c) const;
    CString Left(int n) const;
    CString Mid(int first) const;
    CString Mid(int first, int n) const;
    CString Right(int n) const;
    CString& TrimLeft();
    CString& TrimRight();
    CString& MakeLower();  // A-Z only: code page 1251 letters keep their case
    CString& MakeUpper();
    // Stops at the first null byte, whereas == between two CStrings compares their full lengths.
    // other must not be null.
    int Compare(const char* other) const { return std::strcmp(s_.c_str(), other); }
    int CompareNoCase(const char* other) const;
    // The format is argument 2 because the hidden this pointer counts as argument 1.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* fmt, va_list args);

    CString& operator+=(const CString& o) { s_ += o.s_; return *this; }
    CString& operator+=(const char* o) { s_ += o ? o : ""; return *this; }
    CString& operator+=(char c) { s_ += c; return *this; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
    friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
    friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

private:
    std::string s_;
};

// printf into a std::string.
std::string StringPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
