#pragma once
// The plain lookups over an entry table, kept as the answers the fast ones
// must give: byte loops over the names, the binary searches probing in the
// same order, one path component after another.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "resources/registry.h"

namespace reg_test {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Some of the text's letters A-Z and a-z in the other case, as callers may spell a name.
inline std::string FlipSomeCase(std::mt19937& rng, std::string s) {
    for (char& c : s)
        if (rng() % 2) c = (c >= 'a' && c <= 'z') ? c - 32 : (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return s;
}

inline bool NamesEqualNoCase(const char* a, const char* b) {
    for (int i = 0; i < 15; ++i) {
        char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
        if (x != y) return false;
        if (!x) return true;
    }
    return true;
}

inline int CompareNames(const char* a, const char* b) {
    for (int i = 0; i < 15; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
    return 0;
}

inline const RegEntry* Children(const CRegistry& reg, const RegEntry* dir) {
    uint32_t first = dir->first, count = dir->count, n = reg.EntryCount();
    if (count == 0 || first > n || count > n - first) return nullptr;
    return reg.Entries() + first;
}

// The walk's step: sorted directories by a binary search that stops at the
// first equal name it meets, others by a scan ignoring the case of A-Z.
inline const RegEntry* FindChild(const CRegistry& reg, const RegEntry* dir, const char* name) {
    if (!dir || !name) return nullptr;
    const RegEntry* kids = Children(reg, dir);
    if (!kids) return nullptr;
    if (dir->flags & kRegSorted) {
        char key[16] = {};
        std::memcpy(key, name, strnlen(name, 15));
        uint32_t lo = 0, hi = dir->count;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            int c = CompareNames(kids[mid].name, key);
            if (c == 0) return &kids[mid];
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return nullptr;
    }
    for (uint32_t i = 0; i < dir->count; ++i)
        if (NamesEqualNoCase(kids[i].name, name)) return &kids[i];
    return nullptr;
}

// The store's step: the first live one among equal names.
inline const RegEntry* FindLiveChild(const CRegistry& reg, const RegEntry* dir, const char* name) {
    if (!dir || !name || !dir->IsLiveDirectory()) return nullptr;
    const RegEntry* kids = Children(reg, dir);
    if (!kids) return nullptr;
    const uint32_t count = dir->count;
    if (dir->flags & kRegSorted) {
        char wanted[16] = {};
        std::strncpy(wanted, name, 15);
        uint32_t lo = 0, hi = count;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (CompareNames(kids[mid].name, wanted) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (uint32_t i = lo; i < count && CompareNames(kids[i].name, wanted) == 0; ++i)
            if (!kids[i].IsDeleted()) return &kids[i];
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!kids[i].IsDeleted() && NamesEqualNoCase(kids[i].name, name)) return &kids[i];
    return nullptr;
}

// The key a getter reads: the section among the root's children, the key
// among the section's.
inline const RegEntry* FindValue(const CRegistry& reg, const char* section, const char* key) {
    const RegEntry* s = FindLiveChild(reg, &reg.Root(), section);
    if (!s || !s->IsLiveDirectory()) return nullptr;
    return FindLiveChild(reg, s, key);
}

// The first component names the tree; then one step per component.
inline const RegEntry* FindPath(const CRegistry& reg, const char* path) {
    if (!path) return nullptr;
    const char* p = path;
    const char* r = reg.Root().name;
    int i = 0;
    while (*p && !IsSeparator(*p) && i < 15 && r[i]) {
        if (*p != r[i]) return nullptr;
        ++p;
        ++i;
    }
    if (*p && !IsSeparator(*p)) {
        if (i < 15 && !r[i]) return nullptr;
        while (*p && !IsSeparator(*p)) ++p;
    } else if (i < 15 && r[i]) {
        return nullptr;
    }
    if (*p) ++p;
    const RegEntry* cur = &reg.Root();
    while (*p) {
        if (!cur->IsLiveDirectory()) return nullptr;
        char comp[256];
        size_t n = 0;
        while (*p && !IsSeparator(*p)) {
            if (n < sizeof comp - 1) comp[n++] = *p;
            ++p;
        }
        comp[n] = 0;
        if (*p) ++p;
        cur = FindChild(reg, cur, comp);
        if (!cur) return nullptr;
    }
    return cur;
}

inline const RegEntry* FindFile(const CRegistry& reg, const char* path) {
    const RegEntry* e = FindPath(reg, path);
    if (!e || (e->flags & (kRegDeleted | kRegSorted))) return nullptr;
    return e;
}

}  // namespace reg_test
