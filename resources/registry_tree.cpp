// The entry tree shared by archives and registry files: names and lookups.
#include <algorithm>
#include <cstring>

#include "resources/reg_names.h"
#include "resources/registry.h"

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Folds only A to Z and ignores the locale, so bytes above 0x7F match only themselves.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// At most 15 characters count: two longer names that agree in their first 15 are equal, and byte
// 16 is never read.
bool RegNamesEqualNoCase(const char* a, const char* b) {
    for (int i = 0; i < 15; ++i) {
        char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
        if (x != y) return false;
        if (!x) return true;
    }
    return true;
}

// Bytes compare as unsigned, so a character above 0x7F sorts after the letters even where char is
// signed.
int RegCompareNames(const char* a, const char* b) {
    for (int i = 0; i < 15; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
    return 0;
}

CRegistry::CRegistry(CRegistry&& o) noexcept { *this = std::move(o); }

CRegistry& CRegistry::operator=(CRegistry&& o) noexcept {
    if (this == &o) return *this;
    root_ = o.root_;
    entries_ = std::move(o.entries_);
    capacity_ = o.capacity_;
    archive_ = std::move(o.archive_);
    dirOffset_ = o.dirOffset_;
    index_ = std::move(o.index_);
    pathNodes_ = std::move(o.pathNodes_);
    liveIndex_ = std::move(o.liveIndex_);
    plainLookups_ = o.plainLookups_;
    liveIndexRefused_ = o.liveIndexRefused_;
    // A memo pointing at the source's root must be turned to this root, because root_ is copied by
    // value. A pointer into entries_ stays good, since the moved vector keeps its storage.
    memo_ = (o.memo_ == &o.root_) ? &root_ : o.memo_;
    wasted_ = o.wasted_;
    data_ = std::move(o.data_);
    dataUsed_ = o.dataUsed_;
    o.CreateEmpty();
    return *this;
}

CRegistry::~CRegistry() = default;

// Leaves a usable tree: a nameless, live root directory without children. archive_ is not touched
// here.
void CRegistry::CreateEmpty() {
    DropIndex();
    root_ = RegEntry{};
    root_.reserved = kRegMagic;
    root_.flags = kRegDirectory;
    entries_.clear();
    entries_.shrink_to_fit();
    capacity_ = 0;
    Reserve(4);
    data_.assign(32, 0);
    dataUsed_ = 0;
    wasted_ = 0;
    memo_ = nullptr;
}

// Unlike CreateEmpty, this leaves root_ as it was, so its first and count may still describe
// children that are gone. The range check in FindChild then answers null.
void CRegistry::Free() {
    DropIndex();
    entries_.clear();
    entries_.shrink_to_fit();
    capacity_ = 0;
    data_.clear();
    data_.shrink_to_fit();
    dataUsed_ = 0;
    wasted_ = 0;
    memo_ = nullptr;
}

// Never shrinks. Growing can move the table, which invalidates every RegEntry pointer into it.
void CRegistry::Reserve(uint32_t capacity) {
    if (capacity <= capacity_ && entries_.capacity() >= capacity) return;
    capacity_ = std::max(capacity_, capacity);
    entries_.reserve(capacity_);
}

void CRegistry::SetName(RegEntry& entry, const char* name) {
    // Clearing the whole field ends every name with a NUL: a 20-character name keeps its first 15
    // and is flagged as cut.
    std::memset(entry.name, 0, sizeof entry.name);
    size_t n = name ? std::strlen(name) : 0;
    if (n > 15) {
        entry.flags |= kRegNameCut;
        n = 15;
    }
    if (n) std::memcpy(entry.name, name, n);
}

RegEntry* CRegistry::FindChild(RegEntry* directory, const char* name) {
    if (!directory || !name) return nullptr;
    uint32_t first = directory->first, count = directory->count;
    // Subtracting avoids the 32-bit wrap that first + count could have. In a table of 10 entries,
    // first 8 with count 3 fails because 3 > 2.
    if (count == 0 || first > entries_.size() || count > entries_.size() - first) return nullptr;
    RegEntry* kids = entries_.data() + first;
    if (directory->flags & kRegSorted) {
        // Probing as a plain binary search does, also where the children are
        // not in order or two share a name, for the same entry to be found.
        const RegNameKey key = RegKeyOfText(name);
        // With 5 children the first probe is index 2, so of twins at 1 and 2 the one at 2 is
        // returned. BuildIndex calls this method to learn which twin to index.
        uint32_t lo = 0, hi = count;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            int c = RegCompareKeys(RegKeyOfEntry(kids[mid].name), key);
            if (c == 0) return &kids[mid];
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return nullptr;
    }
    // Unsorted children are compared with case folded on both sides, and the first match wins; the
    // sorted branch above compares exactly.
    const RegNameKey key = RegFoldKey(RegKeyOfText(name));
    for (uint32_t i = 0; i < count; ++i)
        if (RegFoldKey(RegKeyOfEntry(kids[i].name)) == key) return &kids[i];
    return nullptr;
}

RegEntry* CRegistry::FindNext(RegEntry* current, const char*& cursor) { return WalkStep(current, cursor, false); }

RegEntry* CRegistry::WalkStep(RegEntry* current, const char*& cursor, bool foldLetters) {
    char comp[256];
    size_t n = 0;
    while (*cursor && !IsSeparator(*cursor)) {
        // An overlong component is cut to fit, but the cursor still runs to its end so the next
        // step starts at the right place.
        if (n < sizeof comp - 1) comp[n++] = foldLetters ? LowerAscii(*cursor) : *cursor;
        ++cursor;
    }
    comp[n] = 0;
    // Just one separator is skipped, so a doubled one yields an empty component on the next step.
    if (*cursor) ++cursor;
    return FindChild(current, comp);
}

RegEntry* CRegistry::FindPath(const char* path) { return Walk(path, false); }

RegEntry* CRegistry::Walk(const char* path, bool foldLetters) {
    if (!path) return nullptr;
    return index_.empty() ? PlainWalk(path, foldLetters) : IndexedWalk(path, foldLetters);
}

// foldLetters lowers the path only, never the root name or the names in sorted directories, which
// must already be lower case to match.
RegEntry* CRegistry::PlainWalk(const char* path, bool foldLetters) {
    auto at = [foldLetters](const char* q) { return foldLetters ? LowerAscii(*q) : *q; };
    // The first component names the tree itself.
    const char* p = path;
    const char* r = root_.name;
    int i = 0;
    // For a root named "data", the path "data\x" stops at the separator with i = 4 and goes on,
    // "database" is refused below as too long, and "dat" as too short.
    while (*p && !IsSeparator(*p) && i < 15 && r[i]) {
        if (at(p) != r[i]) return nullptr;
        ++p;
        ++i;
    }
    if (*p && !IsSeparator(*p)) {
        // The path's first component is longer than the root name.
        if (i < 15 && !r[i]) return nullptr;
        while (*p && !IsSeparator(*p)) ++p;  // names are significant to 15 characters
    } else if (i < 15 && r[i]) {
        return nullptr;  // the root name is longer than the component
    }
    if (*p) ++p;
    RegEntry* cur = &root_;
    // A trailing separator changes nothing: "data\" gives the root itself.
    while (*p) {
        // Checked before each step down, so the last entry is returned even if deleted; callers
        // test its flags.
        if (!cur->IsLiveDirectory()) return nullptr;
        cur = WalkStep(cur, p, foldLetters);
        if (!cur) return nullptr;
    }
    return cur;
}

RegEntry* CRegistry::FindFile(const char* path) { return FindFileIn(path, false); }

RegEntry* CRegistry::FindFileIn(const char* path, bool foldLetters) {
    RegEntry* e = Walk(path, foldLetters);
    // An unsorted directory still passes this test, which is why LocateFile checks for directories
    // itself.
    if (!e || (e->flags & (kRegDeleted | kRegSorted))) return nullptr;
    return e;
}

RegEntry* CRegistry::FindDirectory(const char* path) {
    RegEntry* e = FindPath(path);
    // A miss is thrown here rather than returned as null, and a null path is reported as an empty
    // name.
    if (!e) throw CFileException(CFileException::fileNotFound, path ? path : "");
    if (!(e->flags & (kRegDirectory | kRegDeleted))) throw CFileException(CFileException::badPath, path ? path : "");
    return e;
}
