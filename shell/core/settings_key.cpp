/*
 * Keeps a list of named, typed values and turns it into a line-based text file and back. Load
 * reads the file and passes it to Parse, which fills values_ and notes bad lines in skipped_; Save
 * writes what Format makes of values_. Between the two, the Query methods look a value up through
 * Find by name and type, and the Set methods change or add one through Slot. Names match without
 * regard to the case of ASCII letters.
 */
#include "shell/core/settings_key.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace shell {
namespace {

// Only A-Z are folded, by hand, so the result does not depend on the locale.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Dropping \r lets a file with CRLF line ends read like one with plain LF.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// -1 for anything that is not a hex digit; callers test for it before using the result.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A string value is written quoted; quotes, backslashes and every byte
// outside printable ASCII are escaped, so a value never spans lines.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    // Taken as unsigned so that bytes from 0x80 up meet the >= 0x7F test and print as two digits;
    // a tab becomes \x09.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The reverse of Quote, and strict: a bare quote inside, an unknown escape or a backslash with
// nothing after it fails. On failure out may hold the part decoded so far.
bool Unquote(const std::string& s, std::string& out) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    const std::string inner = s.substr(1, s.size() - 2);
    out.clear();
    for (size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        if (c == '"') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= inner.size()) return false;
        char e = inner[i];
        if (e == '"' || e == '\\') {
            out += e;
        } else if (e == 'x' && i + 2 < inner.size()) {
            // i stands on the x and both digits must lie inside the quotes: \x41 gives 4 * 16 + 1
            // = 65, the letter A.
            int h = HexDigit(inner[i + 1]), l = HexDigit(inner[i + 2]);
            if (h < 0 || l < 0) return false;
            out += static_cast<char>(h * 16 + l);
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// Takes signed and unsigned spellings, -2147483648 to 4294967295; the upper half wraps to
// negative, so 4294967295 gives -1. Trailing characters or a number too long for strtoll fail.
bool ParseDword(const std::string& s, int32_t& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end || v < INT32_MIN || v > UINT32_MAX) return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

bool ParseBinary(const std::string& s, std::string& out) {
    out.clear();
    // The first digit of a pair waits here, -1 meaning none. Blanks are skipped even within a
    // pair, and a digit left over at the end fails the whole value.
    int high = -1;
    for (char c : s) {
        if (c == ' ' || c == '\t') continue;
        int d = HexDigit(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            out += static_cast<char>(high * 16 + d);
            high = -1;
        }
    }
    return high < 0;
}

}  // namespace

// Values are gathered in a separate list and replace values_ only at the end. Lines starting with
// # are dropped, so a later Save does not bring them back.
bool CSettingsKey::Parse(const std::string& text, std::string* error) {
    std::vector<Value> parsed;
    skipped_.clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Counts the good lines, repeats included. An empty text, or one with only # lines, has none
    // but also nothing skipped, and passes as a key without values.
    size_t values = 0;
    // A bad line is skipped and named; the others stand.
    auto skip = [&](const char* what) { skipped_.push_back("line " + std::to_string(number) + ": " + what); };
    while (std::getline(in, line)) {
        ++number;
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        // The first = divides the line, so a quoted string may contain more of them.
        size_t eq = t.find('=');
        if (eq == std::string::npos) {
            skip("no '='");
            continue;
        }
        Value v;
        v.name = Trim(t.substr(0, eq));
        if (v.name.empty()) {
            skip("no value name");
            continue;
        }
        std::string rest = Trim(t.substr(eq + 1));
        // The type ends at the first space; the data after it may be absent, which is valid only
        // for binary, as an empty value.
        size_t sp = rest.find(' ');
        std::string type = rest.substr(0, sp);
        std::string data = sp == std::string::npos ? std::string() : Trim(rest.substr(sp + 1));
        const char* bad = nullptr;
        if (type == "dword") {
            v.type = Type::Dword;
            if (!ParseDword(data, v.dword)) bad = "not a dword";
        } else if (type == "sz") {
            v.type = Type::String;
            if (!Unquote(data, v.text)) bad = "not a quoted string";
        } else if (type == "binary") {
            v.type = Type::Binary;
            if (!ParseBinary(data, v.text)) bad = "not hex bytes";
        } else {
            bad = "unknown value type";
        }
        if (bad) {
            skip(bad);
            continue;
        }
        ++values;
        bool replaced = false;
        // A repeated name keeps the place of the first line but takes the value and spelling of
        // the last.
        for (Value& old : parsed) {
            if (SameName(old.name, v.name)) {
                old = v;
                replaced = true;
            }
        }
        if (!replaced) parsed.push_back(std::move(v));
    }
    // Nothing but bad lines is no settings file at all.
    if (values == 0 && !skipped_.empty()) {
        if (error) *error = skipped_.front();
        values_.clear();
        return false;
    }
    values_ = std::move(parsed);
    return true;
}

// Writes one line per value in the order held. Dwords come out signed, so one read as 4294967295
// is written as -1, which reads back the same.
std::string CSettingsKey::Format() const {
    std::string out = "# Kestra 2 settings: name = dword N | sz \"text\" | binary HEX\n";
    for (const Value& v : values_) {
        out += v.name + " = ";
        switch (v.type) {
        case Type::Dword:
            out += "dword " + std::to_string(v.dword);
            break;
        case Type::String:
            out += "sz " + Quote(v.text);
            break;
        case Type::Binary: {
            out += "binary";
            for (size_t i = 0; i < v.text.size(); ++i) {
                char buf[4];
                // A space goes before every fourth byte, so 20 bytes make five groups of eight
                // digits; ParseBinary skips the spaces.
                std::snprintf(buf, sizeof buf, "%s%02x", i % 4 == 0 ? " " : "",
                              static_cast<unsigned char>(v.text[i]));
                out += buf;
            }
            break;
        }
        }
        out += '\n';
    }
    return out;
}

// False with an empty error when the file cannot be opened, false with the first bad line when
// Parse refuses it. The old values are gone in both cases.
bool CSettingsKey::Load(const std::string& path, std::string* error) {
    if (error) error->clear();
    values_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), error);
}

bool CSettingsKey::Save(const std::string& path, std::string* error) const {
    // Written beside the target and renamed over it only when complete, so a failed write leaves
    // the old file as it was.
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            if (error) *error = temp + ": " + std::strerror(errno);
            return false;
        }
        out << Format();
        // Pushes buffered text out now, so that a write error shows in the check below, before the
        // rename.
        out.flush();
        if (!out) {
            if (error) *error = temp + ": write failed";
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// The first name match decides: a value stored under another type counts as missing. The pointer
// holds only until values_ changes.
const CSettingsKey::Value* CSettingsKey::Find(const std::string& name, Type type) const {
    for (const Value& v : values_)
        if (SameName(v.name, name)) return v.type == type ? &v : nullptr;
    return nullptr;
}

// A new value starts as dword 0, and a found one keeps its old type, so each caller sets the type
// itself. Adding another value may move the list and end the reference.
CSettingsKey::Value& CSettingsKey::Slot(const std::string& name) {
    for (Value& v : values_)
        if (SameName(v.name, name)) return v;
    values_.push_back(Value{name, Type::Dword, 0, {}});
    return values_.back();
}

// Like the other queries, leaves the caller's variable untouched on false, so a default put there
// beforehand stands.
bool CSettingsKey::QueryDword(const std::string& name, int32_t& value) const {
    const Value* v = Find(name, Type::Dword);
    if (!v) return false;
    value = v->dword;
    return true;
}

bool CSettingsKey::QueryString(const std::string& name, std::string& value, size_t maxLength) const {
    const Value* v = Find(name, Type::String);
    if (!v) return false;
    // Ends at the first 0 byte or at maxLength, whichever comes first; without a 0 byte find gives
    // npos and maxLength decides.
    value = v->text.substr(0, std::min(maxLength, v->text.find('\0')));
    return true;
}

bool CSettingsKey::QueryBinary(const std::string& name, void* buffer, size_t size) const {
    const Value* v = Find(name, Type::Binary);
    if (!v) return false;
    // Copies no more than either side holds. With a shorter stored value the rest of the buffer
    // keeps its contents, and the caller is not told how much was copied.
    std::memcpy(buffer, v->text.data(), std::min(size, v->text.size()));
    return true;
}

void CSettingsKey::SetDword(const std::string& name, int32_t value) {
    Value& v = Slot(name);
    v.type = Type::Dword;
    v.dword = value;
    v.text.clear();
}

void CSettingsKey::SetString(const std::string& name, const std::string& value) {
    Value& v = Slot(name);
    v.type = Type::String;
    v.text = value;
}

// The bytes are copied as they lie in memory, so integers are stored in the machine's own byte
// order.
void CSettingsKey::SetBinary(const std::string& name, const void* data, size_t size) {
    Value& v = Slot(name);
    v.type = Type::Binary;
    v.text.assign(static_cast<const char*>(data), size);
}

}  // namespace shell
